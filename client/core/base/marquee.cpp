/*
 * Scrolls coloured text by drawing it into an off-screen picture on each timer tick and copying
 * that picture to the widget when it paints. SetText cuts the markup into parts_, Step draws them
 * at offset_ and moves the offset on, and paintEvent adds the background and the bevels around the
 * picture. Changes of size, bevel or border go through Redraw, which drops the picture and resets
 * the offset, so no text shows until the next Step. SetActive and SetSpeed control the timer.
 */
#include "client/core/base/marquee.h"

#include <qdrawutil.h>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr int kSlowInterval = 100;
constexpr int kMediumInterval = 60;
constexpr int kFastInterval = 30;
constexpr int kStepPixels = 5;
constexpr int kPartGap = 5;
constexpr int kRightStart = 3;
constexpr int kInset = 4;

int IntervalOf(TScrollSpeed speed) {
  switch (speed) {
    case tsMedium:
      return kMediumInterval;
    case tsFast:
      return kFastInterval;
    case tsSlow:
      break;
  }
  return kSlowInterval;
}

// Splits `s` at its first `separator`: returns the text before it and leaves
// the rest in `s` (everything when there is no separator).
std::string CutFirst(std::string& s, char separator) {
  size_t at = s.find(separator);
  std::string head;
  if (at == std::string::npos) {
    head = std::move(s);
    s.clear();
  } else {
    head = s.substr(0, at);
    s.erase(0, at + 1);
  }
  return head;
}

}  // namespace

TMarquee::TMarquee(QWidget* parent) : QWidget(parent), timer_(this) {
  timer_.SetInterval(kSlowInterval);
  timer_.SetEnabled(false);
  timer_.OnTimer = [this] { Step(); };
  // Qt no longer clears the background for this widget, so paintEvent has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMarquee::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  timer_.SetEnabled(active);
}

void TMarquee::SetSpeed(TScrollSpeed speed) {
  if (speed == speed_) return;
  speed_ = speed;
  bool was_running = timer_.Enabled();
  timer_.SetEnabled(false);
  timer_.SetInterval(IntervalOf(speed));
  timer_.SetEnabled(was_running);
}

QColor TMarquee::ColorOfCode(int code) {
  switch (code) {
    case 1:
      return QColor(0x00, 0xFF, 0x00);
    case 2:
      return QColor(0xFF, 0xFF, 0x00);
    case 3:
      return QColor(0xFF, 0x00, 0x00);
    default:
      break;
  }
  // A colour value of the original platform: $00BBGGRR.
  auto value = static_cast<unsigned>(code);
  // The low byte is red, so 255 gives pure red and 0xFF0000 gives blue; the top byte is masked
  // away.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

std::string TMarquee::PlainText(const std::string& value) {
  std::string plain;
  plain.reserve(value.size());
  for (char c : value) {
    if (c != '|' && c != '%') plain.push_back(c);
  }
  return plain;
}

void TMarquee::SetText(const std::string& text) {
  if (active_) timer_.SetEnabled(false);
  parts_.clear();
  text_ = text;
  picture_.fill(color_);

  std::vector<std::string> pieces;
  if (text.find('|') == std::string::npos) {
    pieces.push_back(text);
  } else {
    std::string rest = text;
    while (true) {
      // Read before the cut, which removes the separator. An empty piece ends the loop: "a||b"
      // yields only "a", and the empty rest after "a|" adds nothing.
      bool last = rest.find('|') == std::string::npos;
      std::string piece = CutFirst(rest, '|');
      if (piece.empty()) break;
      pieces.push_back(std::move(piece));
      if (last) break;
    }
  }

  const QColor lime = ColorOfCode(1);
  for (const std::string& piece : pieces) {
    int count = 0;
    // Counts the pieces by cutting up a copy: "2%Hi" and "2%Hi%" both give 2, while "2%" gives 1
    // and "2%a%b" gives 3, and these last two are drawn with their percent signs.
    for (std::string rest = piece; !rest.empty(); ++count) CutFirst(rest, '%');
    if (count == 2) {
      std::string rest = piece;
      std::string code_text = CutFirst(rest, '%');
      std::string part_text = CutFirst(rest, '%');
      int code = StrToInt(code_text);  // the conversion error leaves the timer stopped
      parts_.push_back({part_text, ColorOfCode(code)});
    } else {
      parts_.push_back({piece, lime});
    }
  }
  if (active_) timer_.SetEnabled(true);
  update();
}

void TMarquee::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TMarquee::SetBevelInner(TBevelCut cut) {
  bevel_inner_ = cut;
  Redraw();
}

void TMarquee::SetBevelOuter(TBevelCut cut) {
  bevel_outer_ = cut;
  Redraw();
}

void TMarquee::SetBevelWidth(int width) {
  bevel_width_ = width;
  Redraw();
}

void TMarquee::SetBorderWidth(int width) {
  border_width_ = width;
  Redraw();
}

QRect TMarquee::DrawingArea() const {
  // With the default raised outer bevel of width 1 the inset is 0 + 4 + 1 = 5, so a 200 by 30
  // widget leaves 190 by 20.
  int inset = border_width_ + kInset;
  if (bevel_outer_ != bvNone) inset += bevel_width_;
  if (bevel_inner_ != bvNone) inset += bevel_width_;
  return rect().adjusted(inset, inset, -inset, -inset);
}

int TMarquee::TextWidth(const std::string& text) const {
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(text));
}

void TMarquee::Redraw() {
  offset_ = 0;
  picture_ = QImage();
  update();
}

void TMarquee::Step() {
  const QRect area = DrawingArea();
  // A widget smaller than its insets would give an empty size, and QPainter cannot draw on a null
  // image.
  QSize size = area.size().expandedTo(QSize(1, 1));
  if (picture_.size() != size) picture_ = QImage(size, QImage::Format_RGB32);
  picture_.fill(color_);
  QPainter painter(&picture_);
  painter.setFont(font());
  const int ascent = QFontMetrics(font()).ascent();

  if (direction_ == tdNone) {
    for (const Part& part : parts_) {
      painter.setPen(part.color);
      painter.drawText(QPoint(0, ascent), QString::fromStdString(part.text));
    }
    painter.end();
    update();
    return;
  }

  int x = direction_ == tdLeft ? width() - offset_ : offset_ + kRightStart;
  for (const Part& part : parts_) {
    painter.setPen(part.color);
    painter.drawText(QPoint(x, ascent), QString::fromStdString(part.text));
    x += TextWidth(part.text) + kPartGap;
  }
  // Finished before ProcessMessages runs, since a resize handled there would replace picture_
  // through Redraw.
  painter.end();

  offset_ += kStepPixels;
  if (direction_ == tdLeft) {
    // With width() 200 and a text 100 wide, a pass ends at offset 300, after 60 ticks. The whole
    // marked-up text_ is measured, not the parts and their gaps.
    if (offset_ >= width() + TextWidth(text_)) {
      offset_ = 0;
      TApplication::ProcessMessages();
    }
  } else if (offset_ >= area.right()) {
    // With area.left() 5 and a text 100 wide the next pass starts at offset -95, so the text
    // slides in from the left; a pass after Redraw starts in view at offset 0.
    offset_ = area.left() - TextWidth(text_);
  }
  update();
}

void TMarquee::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  QRect frame = rect().adjusted(border_width_, border_width_, -border_width_, -border_width_);
  auto shade = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    qDrawShadePanel(&painter, frame, palette(), cut == bvLowered, bevel_width_);
    frame.adjust(bevel_width_, bevel_width_, -bevel_width_, -bevel_width_);
  };
  shade(bevel_outer_);
  shade(bevel_inner_);
  if (!picture_.isNull()) painter.drawImage(DrawingArea().topLeft(), picture_);
}

void TMarquee::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Redraw();
}

}  // namespace dorvik

// TMarquee: a panel that scrolls a line of coloured text parts (the account
// banner of the main window, the connecting and processing notices).
//
// Text markup: parts are separated by "|"; a part "<code>%<text>" is drawn in
// ColorOfCode(code), any other part in lime. See SetText for the exact rules.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/timer.h"

namespace dorvik {

enum TScrollDirection { tdLeft, tdRight, tdNone };
enum TScrollSpeed { tsSlow, tsMedium, tsFast };
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TMarquee : public QWidget {
  Q_OBJECT

 public:
  struct Part {
    std::string text;
    QColor color;
  };

  explicit TMarquee(QWidget* parent = nullptr);

  bool Active() const { return active_; }
  // A new value starts or stops the scrolling timer.
  void SetActive(bool active);

  std::string Text() const { return text_; }
  // Splits the text into coloured parts: cut at each "|" from the left,
  // stopping at the first empty piece (a text without "|" is one piece, also
  // when empty). A piece with exactly two "%"-pieces ("code%text", the text
  // ending at a second "%") is drawn in ColorOfCode(code); any other piece is
  // drawn whole in lime. Raises EConvertError when such a code is not an
  // integer; the timer then stays stopped.
  void SetText(const std::string& text);

  TScrollDirection Direction() const { return direction_; }
  void SetDirection(TScrollDirection direction) { direction_ = direction; }
  TScrollSpeed Speed() const { return speed_; }
  // tsSlow 100 ms, tsMedium 60 ms, tsFast 30 ms per tick.
  void SetSpeed(TScrollSpeed speed);

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut cut);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut cut);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);

  // 1 lime, 2 yellow, 3 red; any other number is a colour value ($00BBGGRR).
  static QColor ColorOfCode(int code);
  // A field value with the markup characters "|" and "%" removed, so that a
  // value put into the text can neither split nor colour it.
  static std::string PlainText(const std::string& value);

  // One timer tick: draws the parts at the current offset and moves it on.
  void Step();

  const std::vector<Part>& Parts() const { return parts_; }
  int Offset() const { return offset_; }
  // The client area inset by border, bevels and 4 pixels.
  QRect DrawingArea() const;
  // The picture the last step drew (the size of the drawing area).
  const QImage& Picture() const { return picture_; }
  TTimer& Timer() { return timer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int TextWidth(const std::string& text) const;
  void Redraw();

  bool active_ = false;
  std::string text_;
  TScrollDirection direction_ = tdLeft;
  TScrollSpeed speed_ = tsSlow;
  QColor color_ = Qt::black;
  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
  int border_width_ = 0;
  std::vector<Part> parts_;
  int offset_ = 0;
  QImage picture_;
  TTimer timer_;
};

}  // namespace dorvik

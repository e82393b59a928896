/*
 * Searches, orders and paints the elements of a finished page, and supplies a font conversion and
 * a fixed-resolution device. The queries look only at kText elements; those that return pointers
 * point into the page's own vector, so a result lasts until that vector changes. PaintPage turns
 * millimetres into device pixels with one factor and draws in vector order, so a later element
 * covers an earlier one. Its changes to the painter's state lie between a save and a restore.
 */
#include "platform/office/reports/drawn_page.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "platform/office/reports/report_fonts_internal.h"

namespace dorvik {

namespace reports_internal {

QPaintDevice* LayoutDevice() {
  // Made on the first call and never deleted, so the pointer stays valid and no caller owns it.
  static QImage* device = [] {
    auto* image = new QImage(1, 1, QImage::Format_ARGB32);
    // QImage takes its resolution as whole dots per metre, hence the step from inches to
    // millimetres to metres and the rounding.
    int dots_per_meter = static_cast<int>(std::lround(kLayoutDpi / kMmPerInch * 1000));
    image->setDotsPerMeterX(dots_per_meter);
    image->setDotsPerMeterY(dots_per_meter);
    return image;
  }();
  return device;
}

QFont ToQFont(const TReportFont& font) {
  QFont result(QString::fromStdString(font.family));
  result.setPointSizeF(font.size);
  result.setBold(font.bold);
  result.setItalic(font.italic);
  result.setUnderline(font.underline);
  // Without hinting, glyph widths are not snapped to the pixel grid, so text keeps nearly the same
  // proportions at another resolution.
  result.setHintingPreference(QFont::PreferNoHinting);
  result.setStyleStrategy(QFont::PreferOutline);
  return result;
}

}  // namespace reports_internal

std::vector<const TDrawnElement*> TDrawnPage::ElementsOf(std::string_view item) const {
  std::vector<const TDrawnElement*> found;
  for (const TDrawnElement& element : elements) {
    if (element.kind == TDrawnKind::kText && element.item == item) found.push_back(&element);
  }
  // A stable sort leaves elements with equal tops in the order they have in the page.
  std::stable_sort(found.begin(), found.end(), [](const TDrawnElement* a, const TDrawnElement* b) {
    return a->rect.top < b->rect.top;
  });
  return found;
}

const TDrawnElement* TDrawnPage::FindText(std::string_view text) const {
  // Compares the whole text, case included, and takes the first in vector order, which need not be
  // the topmost.
  for (const TDrawnElement& element : elements) {
    if (element.kind == TDrawnKind::kText && element.text == text) return &element;
  }
  return nullptr;
}

// An empty needle matches as soon as the page has one text element.
bool TDrawnPage::ContainsText(std::string_view needle) const {
  for (const TDrawnElement& element : elements) {
    if (element.kind == TDrawnKind::kText && element.text.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string TDrawnPage::Text() const {
  std::vector<const TDrawnElement*> texts;
  for (const TDrawnElement& element : elements) {
    if (element.kind == TDrawnKind::kText) texts.push_back(&element);
  }
  std::stable_sort(texts.begin(), texts.end(), [](const TDrawnElement* a, const TDrawnElement* b) {
    // Texts on one line (their tops within a tenth of a millimetre) read left to right.
    if (std::abs(a->rect.top - b->rect.top) > 0.1) return a->rect.top < b->rect.top;
    return a->rect.left < b->rect.left;
  });
  std::string result;
  for (const TDrawnElement* element : texts) {
    result += element->text;
    result += '\n';
  }
  return result;
}

void PaintPage(QPainter& painter, const TDrawnPage& page, double dots_per_mm) {
  auto x = [dots_per_mm](double mm) { return mm * dots_per_mm; };
  auto box = [&x](const TRectMm& rect) {
    return QRectF(x(rect.left), x(rect.top), x(rect.width), x(rect.height));
  };
  const double device_dpi = painter.device() != nullptr ? painter.device()->logicalDpiY() : 72;
  // Qt sizes a font in points by the device's own resolution, so the size is corrected by the
  // ratio of the two. With 25.4 mm to the inch, 8 dots per mm is 203.2 dpi; on a 96 dpi device the
  // scale is about 2.117 and a 12 point font is set as 25.4 points.
  const double font_scale = dots_per_mm * reports_internal::kMmPerInch / device_dpi;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  TReportFont font_in_use;
  bool has_font = false;
  for (const TDrawnElement& element : page.elements) {
    QPen pen(element.pen_color);
    pen.setWidthF(std::max(x(element.pen_width), 0.0));
    switch (element.kind) {
      case TDrawnKind::kText: {
        // Most texts of a page share a few fonts: a font is made only when it changes.
        if (!has_font || !(element.font == font_in_use)) {
          QFont font = reports_internal::ToQFont(element.font);
          font.setPointSizeF(element.font.size * font_scale);
          painter.setFont(font);
          font_in_use = element.font;
          has_font = true;
        }
        painter.setPen(element.font.color);
        // drawText takes a point on the baseline, not the top of the box.
        painter.drawText(QPointF(x(element.rect.left), x(element.rect.top + element.baseline)),
                         QString::fromStdString(element.text));
        break;
      }
      case TDrawnKind::kLine:
        // Qt draws a pen of width 0 as a one-pixel line, so such a line must be skipped.
        if (element.pen_width <= 0) break;
        painter.setPen(pen);
        painter.drawLine(QPointF(x(element.rect.left), x(element.rect.top)),
                         QPointF(x(element.rect.Right()), x(element.rect.Bottom())));
        break;
      case TDrawnKind::kRectangle:
        painter.setPen(element.pen_width > 0 ? pen : QPen(Qt::NoPen));
        painter.setBrush(element.fill.isValid() ? QBrush(element.fill) : QBrush(Qt::NoBrush));
        painter.drawRect(box(element.rect));
        painter.setBrush(Qt::NoBrush);
        break;
      case TDrawnKind::kImage:
        if (!element.image.isNull()) painter.drawImage(box(element.rect), element.image);
        break;
      case TDrawnKind::kPicture: {
        // Leaves before the save below, so saves and restores stay paired.
        if (!element.picture || element.picture->isNull()) break;
        painter.save();
        // Moved before scaling, so the offset stays in device pixels and is not scaled itself.
        painter.translate(x(element.rect.left), x(element.rect.top));
        // Replaying scales a picture from its resolution to the device's; what is left is the
        // device's resolution to the one pages are painted at.
        const QPaintDevice* device = painter.device();
        painter.scale(device != nullptr
                          ? dots_per_mm * reports_internal::kMmPerInch / device->logicalDpiX()
                          : 1,
                      font_scale);
        painter.drawPicture(0, 0, *element.picture);
        painter.restore();
        has_font = false;
        break;
      }
      case TDrawnKind::kCheckBox: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QRectF rect = box(element.rect);
        painter.drawRect(rect);
        if (element.checked) {
          QPolygonF tick;
          // Shares of the box, y growing downwards: in a 10 by 10 box at the origin the tick runs
          // (2, 5.5), (4.2, 7.8), (8, 2.2).
          tick << QPointF(rect.left() + rect.width() * 0.2, rect.top() + rect.height() * 0.55)
               << QPointF(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.78)
               << QPointF(rect.left() + rect.width() * 0.8, rect.top() + rect.height() * 0.22);
          painter.drawPolyline(tick);
        }
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace dorvik

// The pages a report run draws: what each page holds and where, in millimetres from the paper's
// top left corner. Every device (preview, printer, PDF) paints these same pages, and tests read
// them without a display.
#pragma once

#include <QColor>
#include <QImage>
#include <QPicture>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/reports/report_types.h"

class QPainter;

namespace dorvik {

// kPicture: painter commands (a chart), replayed as vectors on every device.
enum class TDrawnKind { kText, kLine, kRectangle, kImage, kCheckBox, kPicture };

struct TDrawnElement {
  TDrawnKind kind = TDrawnKind::kText;
  // The item that drew it.
  std::string item;
  // kText: the text's box (its left is where the text starts); kLine: from (left, top) to
  // (Right(), Bottom()); the others: their box.
  TRectMm rect;
  // kText: one line (or one run of one format) of text, and its font.
  std::string text;
  TReportFont font;
  // kText: the baseline's distance below rect.top.
  double baseline = 0;
  // kLine, kRectangle, kCheckBox: the pen (width 0: no outline); kRectangle: the fill (invalid:
  // none).
  double pen_width = 0;
  QColor pen_color = Qt::black;
  QColor fill;
  bool checked = false;
  QImage image;
  // kPicture: the commands, from the box's top left corner in the units of a QPicture (its
  // default resolution). Shared, since a QPicture is costly to make for every element.
  std::shared_ptr<const QPicture> picture;
};

struct TDrawnPage {
  // 1-based.
  int number = 0;
  double width = 0;
  double height = 0;
  std::vector<TDrawnElement> elements;

  // The text elements drawn by `item`, top to bottom.
  std::vector<const TDrawnElement*> ElementsOf(std::string_view item) const;
  // The first text element whose text is `text`, or null.
  const TDrawnElement* FindText(std::string_view text) const;
  // True when some text element's text contains `needle`.
  bool ContainsText(std::string_view needle) const;
  // Every text on the page, top to bottom and left to right, one line per text element.
  std::string Text() const;
};

// Paints `page` onto `painter`'s device at `dots_per_mm` device pixels per millimetre, the
// paper's top left corner at the device's origin (fonts scaled to that resolution whatever the
// device's own).
void PaintPage(QPainter& painter, const TDrawnPage& page, double dots_per_mm);

}  // namespace dorvik

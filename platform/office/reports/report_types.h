// The small value types of the report layer: places and sizes in millimetres, fonts, paper,
// alignment, the output devices, and the layer's one error type.
#pragma once

#include <QColor>
#include <string>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// A report could not be built, printed, written or read; the message says which and why.
class EReportError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EReportError"; }
};

// A rectangle in millimetres: on a band, from the band's top left corner; on a drawn page, from
// the paper's top left corner.
struct TRectMm {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;

  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
  bool operator==(const TRectMm&) const = default;
};

// Fonts as the templates name them: a family (the desktop's fonts stand in for missing ones), a
// size in points and a style.
struct TReportFont {
  std::string family = "Arial";
  double size = 10;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  QColor color = Qt::black;

  bool operator==(const TReportFont&) const = default;
};

enum class TReportAlignment { kLeft, kCenter, kRight };

enum class TPaperKind { kLetter, kA4, kCustom };

// The paper and its margins, in millimetres. Bands span the width between the margins.
struct TPageSetup {
  TPaperKind paper = TPaperKind::kLetter;
  double width = 215.9;
  double height = 279.4;
  double margin_left = 6.35;
  double margin_top = 6.35;
  double margin_right = 6.35;
  double margin_bottom = 6.35;

  // Letter and A4 set their size; kCustom keeps the size as it is.
  void SetPaper(TPaperKind kind);
  double PrintableWidth() const { return width - margin_left - margin_right; }
  bool operator==(const TPageSetup&) const = default;
};

// Where Print() sends the pages: the preview window, a printer (after the print dialog) or a
// PDF file.
enum class TReportDevice { kScreen, kPrinter, kPdf };

}  // namespace dorvik

// Bar codes through libzint: a value encoded in a symbology and laid out as rectangles in
// millimetres inside an item's box.
#pragma once

#include <string>
#include <vector>

#include "platform/office/reports/report_components.h"

namespace dorvik::reports_internal {

// Where a bar code's parts go, from the item's top left corner.
struct TBarCodeLayout {
  std::vector<TRectMm> bars;
  // Human-readable texts: each at `x` (its centre, left or right end by `alignment`) on the
  // line from `text_top`.
  struct Text {
    std::string text;
    double x = 0;
    TReportAlignment alignment = TReportAlignment::kCenter;
  };
  std::vector<Text> texts;
  double text_top = 0;
};

// The libzint symbology (BARCODE_...) that draws `symbology` for `data` (EAN and UPC take the
// check digit or leave it to be computed).
int ZintSymbology(TBarCodeSymbology symbology, const std::string& data);

// Encodes values one after the other (a report's run): the library's symbol, large to make, is
// made once and cleared between values.
class TBarCodeEncoder {
 public:
  TBarCodeEncoder();
  ~TBarCodeEncoder();
  TBarCodeEncoder(const TBarCodeEncoder&) = delete;
  TBarCodeEncoder& operator=(const TBarCodeEncoder&) = delete;

  // Encodes `data` and lays it out in a box of `width` x `height` mm: linear and stacked codes
  // fill it (their text, when `text_height` > 0, on a line of that height at the foot), QR and
  // Data Matrix codes are square and placed across by `alignment`. False, with `error` the
  // library's reason (or ours for a value of the wrong length), when it cannot be encoded.
  bool LayOut(TBarCodeSymbology symbology, const std::string& data, double width, double height,
              double text_height, TReportAlignment alignment, TBarCodeLayout& layout,
              std::string& error);

 private:
  struct zint_symbol* symbol_;
};

}  // namespace dorvik::reports_internal

/*
 * Encodes a value with libzint and scales the library's vector drawing to an item's box, giving
 * bar rectangles and text positions in millimetres. LayOut first checks the digit count of EAN and
 * UPC values, then picks the library's symbology, encodes, asks for the vector output and scales
 * it. The encoder owns one library symbol and reuses it for each value, so calls on one encoder
 * must not overlap. A refused value comes back as false with a text in `error`.
 */
#include <zint.h>

#include <algorithm>
#include <cctype>

#include "platform/office/reports/report_barcode_internal.h"

namespace dorvik::reports_internal {

namespace {

// Symbologies whose modules must stay square; LayOut gives them one scale for both axes.
bool Square(TBarCodeSymbology symbology) {
  return symbology == TBarCodeSymbology::kQrCode || symbology == TBarCodeSymbology::kDataMatrix;
}

// EAN and UPC numbers have fixed lengths, with or without their check digit; libzint would read
// other lengths as other symbols (an EAN-13 of 5 digits is an add-on), so they are refused here.
struct DigitsRule {
  TBarCodeSymbology symbology;
  const char* name;
  std::size_t without_check;
  // `plain` has libzint compute the check digit; `with_check` has it verify the one given.
  int plain;
  int with_check;
};

constexpr DigitsRule kDigitRules[] = {
    {TBarCodeSymbology::kEan8, "EAN-8", 7, BARCODE_EANX, BARCODE_EANX_CHK},
    {TBarCodeSymbology::kEan13, "EAN-13", 12, BARCODE_EANX, BARCODE_EANX_CHK},
    {TBarCodeSymbology::kUpcA, "UPC-A", 11, BARCODE_UPCA, BARCODE_UPCA_CHK},
};

const DigitsRule* DigitRuleOf(TBarCodeSymbology symbology) {
  for (const DigitsRule& rule : kDigitRules) {
    if (rule.symbology == symbology) return &rule;
  }
  return nullptr;
}

}  // namespace

// Chooses by length: 13 characters for EAN-13 give BARCODE_EANX_CHK, 12 give BARCODE_EANX. Wrong
// lengths also end up as `plain`, so LayOut refuses them beforehand.
int ZintSymbology(TBarCodeSymbology symbology, const std::string& data) {
  if (const DigitsRule* rule = DigitRuleOf(symbology)) {
    return data.size() == rule->without_check + 1 ? rule->with_check : rule->plain;
  }
  switch (symbology) {
    case TBarCodeSymbology::kCode39:
      return BARCODE_CODE39;
    case TBarCodeSymbology::kCode93:
      return BARCODE_CODE93;
    case TBarCodeSymbology::kCode128:
      return BARCODE_CODE128;
    case TBarCodeSymbology::kInterleaved2Of5:
      return BARCODE_C25INTER;
    case TBarCodeSymbology::kQrCode:
      return BARCODE_QRCODE;
    case TBarCodeSymbology::kDataMatrix:
      return BARCODE_DATAMATRIX;
    case TBarCodeSymbology::kPdf417:
      return BARCODE_PDF417;
    default:
      return BARCODE_CODE128;
  }
}

// Creation can yield null; LayOut reports that as an error.
TBarCodeEncoder::TBarCodeEncoder() : symbol_(ZBarcode_Create()) {}

TBarCodeEncoder::~TBarCodeEncoder() {
  if (symbol_ != nullptr) ZBarcode_Delete(symbol_);
}

bool TBarCodeEncoder::LayOut(TBarCodeSymbology symbology, const std::string& data, double width,
                             double height, double text_height, TReportAlignment alignment,
                             TBarCodeLayout& layout, std::string& error) {
  // Cleared first, so a failed call does not leave the previous value's bars behind.
  layout = {};
  if (const DigitsRule* rule = DigitRuleOf(symbology)) {
    const bool digits = std::all_of(data.begin(), data.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    // An empty value passes the all-digits test but fails here on its length.
    if (!digits || (data.size() != rule->without_check && data.size() != rule->without_check + 1)) {
      error = std::string(rule->name) + " takes " + std::to_string(rule->without_check) +
              " digits, or " + std::to_string(rule->without_check + 1) + " with the check digit";
      return false;
    }
  }
  zint_symbol* symbol = symbol_;
  if (symbol == nullptr) {
    error = "there is no memory to draw it";
    return false;
  }
  // The last value's output goes, and the settings an encoding may change come back to the
  // library's defaults.
  ZBarcode_Clear(symbol);
  symbol->height = 0;
  symbol->option_1 = -1;
  symbol->option_2 = 0;
  symbol->option_3 = 0;
  symbol->symbology = ZintSymbology(symbology, data);
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = text_height > 0 ? 1 : 0;
  int result = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                               static_cast<int>(data.size()));
  // Results below ZINT_ERROR are warnings, and the symbol is still drawn.
  if (result < ZINT_ERROR) result = ZBarcode_Buffer_Vector(symbol, 0);
  if (result >= ZINT_ERROR || symbol->vector == nullptr) {
    error = symbol->errtxt[0] != '\0' ? symbol->errtxt : "it cannot be encoded";
    return false;
  }
  const zint_vector& vector = *symbol->vector;
  // Guards the divisions below; a box without area succeeds with no bars.
  if (vector.width <= 0 || vector.height <= 0 || width <= 0 || height <= 0) return true;

  double sx = width / vector.width;
  double sy = 0;
  double left = 0;
  if (Square(symbology)) {
    // The smaller scale wins: a 50 x 50 symbol in a 40 x 20 mm box gets min(0.8, 0.4) = 0.4, is 20
    // mm wide and leaves 20 mm of room, so centred it starts at 10.
    sx = std::min(width / vector.width, height / vector.height);
    sy = sx;
    const double room = width - vector.width * sx;
    left = alignment == TReportAlignment::kLeft    ? 0
           : alignment == TReportAlignment::kRight ? room
                                                   : room / 2;
  } else {
    // The bars (a guard bar's longer foot included) fill the box above the text line.
    double bars_bottom = 0;
    for (const zint_vector_rect* rect = vector.rectangles; rect != nullptr; rect = rect->next) {
      bars_bottom = std::max(bars_bottom, static_cast<double>(rect->y + rect->height));
    }
    const bool has_text = text_height > 0 && vector.strings != nullptr;
    // With a 20 mm box, a 4 mm text line and bars reaching 50 units down, the bars get 16 mm and
    // `sy` is 0.32. Text taller than the box leaves bars of height 0, not a negative one.
    const double bars_height = std::max(0.0, height - (has_text ? text_height : 0));
    sy = bars_bottom > 0 ? bars_height / bars_bottom : 0;
    if (has_text) {
      layout.text_top = bars_height;
      for (const zint_vector_string* text = vector.strings; text != nullptr; text = text->next) {
        TBarCodeLayout::Text part;
        part.text = reinterpret_cast<const char*>(text->text);
        part.x = text->x * sx;
        // libzint's halign is 0 for centred, 1 for left and 2 for right.
        part.alignment = text->halign == 1   ? TReportAlignment::kLeft
                         : text->halign == 2 ? TReportAlignment::kRight
                                             : TReportAlignment::kCenter;
        layout.texts.push_back(std::move(part));
      }
    }
  }
  for (const zint_vector_rect* rect = vector.rectangles; rect != nullptr; rect = rect->next) {
    layout.bars.push_back({left + rect->x * sx, rect->y * sy, rect->width * sx, rect->height * sy});
  }
  return true;
}

}  // namespace dorvik::reports_internal

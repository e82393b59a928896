/*
 * Finds and filters rows in a product dataset that the caller owns; FilterProducts takes its text
 * from ProductFilter.
 */
#include "client/sales/products/price_list_steps.h"

#include "platform/rtl/str_utils.h"

namespace dorvik {

bool LocateProductStarting(TDataSet& products, const char* field, const std::string& text) {
  if (text.empty()) return false;
  return products.Locate(field, Variant(text), loCaseInsensitive | loPartialKey);
}

std::string ProductFilter(const char* field, const std::string& value) {
  // The field name goes in unquoted, so it must be a column name, never typed text.
  return std::string(field) + " = " + QuotedStr(value) + " AND RecordState <> 'Deleted Record'";
}

void FilterProducts(TDataSet& products, const char* field, const std::string& value) {
  products.SetFilter(ProductFilter(field, value));
  products.SetFiltered(true);
}

}  // namespace dorvik

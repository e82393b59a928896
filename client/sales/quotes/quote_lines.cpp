/*
 * Renumbers a quotation's lines and finds products in a price list, in both cases re-sorting the
 * dataset on the way.
 */
#include "client/sales/quotes/quote_lines.h"

namespace dorvik {

void NumberLinesByKey(TRelayClientDataSet& lines) {
  struct SortBack {
    TRelayClientDataSet& lines;
    ~SortBack() {
      try {
        if (lines.State() == dsEdit) lines.Cancel();
        lines.SortOnFields("ItemNo");
      } catch (const std::exception&) {
      }
    }
  } sort_back{lines};
  // Sorting by the key keeps the walk stable: ItemNo changes inside the loop, and under an ItemNo
  // sort a renumbered row could move.
  lines.SortOnFields("QuoteDetailID");
  int item = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    lines.Edit();
    lines.FieldByName("ItemNo").SetAsInteger(++item);
  }
  if (lines.State() == dsEdit) lines.Post();
}

bool FindProduct(TRelayClientDataSet& products, const char* field, const std::string& text) {
  if (text.empty()) return false;
  const TLocateOptions options = loCaseInsensitive | loPartialKey;
  if (!products.Locate(field, Variant(text), options)) return false;
  products.SortOnFields("Description");
  // The sort can change the current row, so the search is repeated.
  products.Locate(field, Variant(text), options);
  return true;
}

}  // namespace dorvik

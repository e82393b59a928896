// The dataset steps of the quotations window that need no window: numbering a quotation's lines
// and finding a product of the price list. Shared by the window and the benchmark.
#pragma once

#include <string>

#include "relay/client_dataset.h"

namespace dorvik {

// Numbers the lines 1..n in the order of their keys (QuoteDetailID as text: the creator's user
// name, then the creation time), storing each line's edit by moving on, and posts the last one.
// The lines are sorted by ItemNo again afterwards, also when a step raised (which passes on).
// Sends nothing.
void NumberLinesByKey(TRelayClientDataSet& lines);

// Moves the product list to the first product whose `field` begins with `text`, ignoring case;
// when there is one, sorts the list by Description, stays on that product and answers true.
// An empty text finds nothing.
bool FindProduct(TRelayClientDataSet& products, const char* field, const std::string& text);

}  // namespace dorvik

// The dataset steps of the price-list windows that need no window: finding a product by the
// beginning of a field and narrowing the shared product list to one value of a field. Shared by
// the price list, its group dialog, the product picker and the benchmark.
#pragma once

#include <string>

#include "platform/db/dataset.h"

namespace dorvik {

// Moves the product list to the first product (in the list's order) whose `field` begins with
// `text`, ignoring case, and answers true; the list is not sorted. An empty text finds nothing.
bool LocateProductStarting(TDataSet& products, const char* field, const std::string& text);

// The client filter of the products whose `field` equals `value`, the value written as a string
// literal (inner quotes doubled): "<field> = '<value>' AND RecordState <> 'Deleted Record'".
std::string ProductFilter(const char* field, const std::string& value);

// Sets ProductFilter(field, value) on the list and switches it on. Raises what the dataset raises.
void FilterProducts(TDataSet& products, const char* field, const std::string& value);

}  // namespace dorvik

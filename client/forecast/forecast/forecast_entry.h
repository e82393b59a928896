// The arithmetic of adding a forecast item, apart from the window so that tests and the benchmark
// reach it: the entry boxes priced (the three cases of a net price, a discount or an own price),
// the list price a price-list row shows and the percentage of the plan an item stands for. The
// "item created" row every maker of items appends is in forecast_history.h.
#pragma once

#include <optional>
#include <string>

#include "client/forecast/forecast/forecast_history.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

// The texts of the entry boxes the price is worked from and written back to.
struct TEntryBoxes {
  std::string part_no;
  std::string qty;
  std::string list_price;
  std::string discount;
  std::string net;
  std::string override_price;
};

enum class TPricing {
  kPriced,           // the boxes hold a usable price
  kNoListPrice,      // no own price and a list price of 0 or none: nothing rewritten
  kCannotCalculate,  // an own price that could not be turned into a discount
  kFailed,           // the figures do not fit: nothing said, nothing rewritten
};

// Prices the boxes, read in the format `fs` (the quantity 1 when it is no whole number, the other
// boxes 0 when they are no number) and written back in its general format:
//  - no own price: the quantity, the list price rounded, the discount, and the net (quantity x
//    list less the discount) rounded; a list price of 0 is refused;
//  - an own price and a part number: the discount the own price stands for (the gross 1 when it
//    is 0), rounded, and the own price as the net;
//  - an own price without a part number: the quantity and the discount only.
// Rounding takes an exact half to the even neighbour.
TPricing PriceEntryBoxes(TEntryBoxes& boxes, const FormatSettings& fs = DefaultFormatSettings());

// The quantity the adding steps check: the box as a whole number, 0 when it is none.
int ReadAddedQuantity(const std::string& text);

// The list price a price-list row's unit cost shows: the nearest whole number, an exact half going
// up (10.5 shows 11, 11.5 shows 12).
Currency ListPriceOfUnitCost(Currency unit_cost);

// The whole percentage of `target` that `net` stands for (a half to the even neighbour); nullopt
// when the target is 0 or the percentage does not fit.
std::optional<double> PercentOfPlan(Currency net, Currency target);

}  // namespace dorvik::forecast

// The arithmetic of a priced line (a quotation line, a line of an account's install base): the
// net, discounted and total prices of a line from its unit cost, quantity, discount and other
// costs, the discount an override net price stands for, and the whole-number rounding of
// amounts. No dataset, no window: the quotations and account windows read the line's fields,
// call these and write the results back.
//
// Amounts are Currency (ten-thousandths). Quantities and discount percentages are doubles taken
// to four decimals, so that every product and quotient below is worked on exact decimals and an
// exact half of a cent or of a unit stays a half: Nearest rounds it to the even neighbour.
// Results that do not fit a Currency raise EConvertError.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

// The whole number nearest to `value`, an exact half going to the even neighbour
// (Nearest(2.5) = 2, Nearest(3.5) = 4, Nearest(-2.5) = -2).
Currency Nearest(Currency value);

// The whole number nearest to `part` / `whole` * 100, worked on the exact values, an exact half
// to the even neighbour (12.5 gives 12, 13.5 gives 14). Requires: whole is not zero.
std::int64_t WholePercent(Currency part, Currency whole);

// The whole number nearest to `gross` less `discount_percent` per cent of it, worked on the
// exact values (the percentage taken to four decimals), an exact half to the even neighbour.
// Raises EConvertError when the result does not fit.
Currency DiscountedWhole(Currency gross, double discount_percent);

// What a line is priced from.
struct TLinePriceInput {
  Currency unit_cost;
  double quantity = 1;
  double discount_percent = 0;
  Currency other_costs;
  // The override net price when one is in effect: it becomes the discounted price.
  std::optional<Currency> override_price;
  // RunningOptions\UseWholeNumbers: the unit cost is rounded before it is multiplied, the
  // discounted price is rounded to whole units and the other costs only where the total adds
  // them.
  bool whole_numbers = false;
};

// The priced line.
struct TLinePrice {
  double quantity = 1;  // 0 turned into 1; a negative quantity stays
  double discount_percent = 0;
  Currency net_price, disc_price, total;
  Currency other_costs;  // as entered, never rounded
};

// Prices a line. Raises EConvertError when an amount does not fit.
TLinePrice PriceLine(const TLinePriceInput& input);

// The whole discount percentage an override net price stands for on a line:
// Nearest(100 - override / gross * 100), gross being unit cost times quantity, or 1 when that
// is 0. Raises EConvertError when an amount does not fit.
double DiscountOfOverride(Currency override_price, Currency unit_cost, double quantity);

// The override box's text as an amount; nullopt when it is empty or is no number.
std::optional<Currency> ReadOverride(std::string_view text,
                                     const FormatSettings& fs = DefaultFormatSettings());

// A line whose unit cost is below this is saved at the override itself rather than priced.
inline constexpr Currency kLowestPricedUnitCost = Currency::FromRaw(1000);  // 0.1

}  // namespace dorvik

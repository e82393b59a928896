/*
 * Prices a forecast entry from the text of its boxes and writes the results back as text, beside
 * small helpers for quantities, list prices and the share of plan. Without an override price the
 * net follows from the discount; with one and a part number, the discount follows from the
 * override.
 */
#include "client/forecast/forecast/forecast_entry.h"

#include "client/core/base/line_pricing.h"
#include "client/forecast/plan/plan_figures.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik::forecast {

TPricing PriceEntryBoxes(TEntryBoxes& boxes, const FormatSettings& fs) {
  const int qty = ReadPlanQuantity(boxes.qty);
  const Currency list = ReadPlanAmount(boxes.list_price, fs);
  const double disc = ReadPlanPercent(boxes.discount, fs);
  if (boxes.override_price.empty()) {
    if (list == Currency()) return TPricing::kNoListPrice;
    try {
      // Worked before any box is written, so a throw here leaves them as typed. It takes the
      // unrounded list price, though the box then shows the whole one.
      const Currency net = DiscountedWhole(list * qty, disc);
      boxes.qty = std::to_string(qty);
      boxes.list_price = CurrToStr(Nearest(list), fs);
      boxes.discount = FloatToStr(disc, fs);
      boxes.net = CurrToStr(net, fs);
    } catch (const std::exception&) {
      return TPricing::kFailed;
    }
    return TPricing::kPriced;
  }
  if (!boxes.part_no.empty()) {
    try {
      const double discount =
          DiscountOfOverride(ReadPlanAmount(boxes.override_price, fs), list, qty);
      boxes.discount = FloatToStr(discount, fs);
      boxes.net = boxes.override_price;
    } catch (const std::exception&) {
      return TPricing::kCannotCalculate;
    }
    return TPricing::kPriced;
  }
  boxes.qty = std::to_string(qty);
  boxes.discount = FloatToStr(disc, fs);
  return TPricing::kPriced;
}

int ReadAddedQuantity(const std::string& text) {
  int qty = 0;
  return TryStrToInt(text, qty) ? qty : 0;
}

Currency ListPriceOfUnitCost(Currency unit_cost) {
  // For 2.5 the raw 25000 leaves 5000, so 2.51 is rounded and gives 3, where Nearest alone gives
  // 2. A negative half leaves -5000 and takes the plain path.
  const std::int64_t raw = unit_cost.Raw();
  // An exact half goes up: the nearest whole number of the half plus a hundredth.
  if (raw % Currency::kScale == Currency::kScale / 2) {
    return Nearest(unit_cost + Currency::FromRaw(Currency::kScale / 100));
  }
  return Nearest(unit_cost);
}

std::optional<double> PercentOfPlan(Currency net, Currency target) {
  if (target == Currency()) return std::nullopt;
  try {
    return static_cast<double>(WholePercent(net, target));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dorvik::forecast

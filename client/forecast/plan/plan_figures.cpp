/*
 * Reads the text of the plan's entry boxes as numbers and derives line values, discounts, the year
 * filter and the totals from such figures. Unreadable text gives a neutral value instead of an
 * error, except for a year, where the caller gets false. No state is kept between calls.
 */
#include "client/forecast/plan/plan_figures.h"

#include <array>

#include "client/core/base/line_pricing.h"
#include "client/forecast/stores/forecast_stores.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

constexpr std::array<std::string_view, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int ReadPlanQuantity(std::string_view text) {
  int quantity = 0;
  return TryStrToInt(text, quantity) ? quantity : 1;
}

double ReadPlanPercent(std::string_view text, const FormatSettings& fs) {
  double value = 0;
  return TryStrToFloat(text, value, fs) ? value : 0;
}

Currency ReadPlanAmount(std::string_view text, const FormatSettings& fs) {
  Currency value;
  return TryStrToCurr(text, value, fs) ? value : Currency();
}

std::string ReadPlanMonth(std::string_view text) {
  for (std::string_view month : kShortMonths) {
    if (text == month) return std::string(month);
  }
  return {};
}

bool ReadPlanYear(std::string_view text, int& year) {
  int value = 0;
  // The range is checked before year is written, so a refused text such as "0" or "10000" leaves
  // the caller's value as it was.
  if (!TryStrToInt(text, value) || value < 1 || value > 9999) return false;
  year = value;
  return true;
}

Currency PlanLineValue(Currency list_price, int quantity, double discount_percent) {
  // For example, 3 at 19.99 is 59.97 gross, and less 10 % that is 53.973, so the value is 54.
  return DiscountedWhole(list_price * quantity, discount_percent);
}

double PlanOverrideDiscount(Currency override_value, Currency list_price, int quantity) {
  // For example, an override of 150 on 2 at 100 gives 100 - 150 / 200 x 100 = 25.
  return DiscountOfOverride(override_value, list_price, quantity);
}

std::string PlanYearFilterText(int year, bool engine_dates, const FormatSettings& fs) {
  return DateRangeFilterText(EncodeDate(year, 1, 1), EncodeDate(year, 12, 31), engine_dates, fs) +
         " AND RecordState <> 'Deleted Record'";
}

void SumPlanLines(TDataSet& lines, TPlanTotals& totals) {
  TField& value = lines.FieldByName("Value");
  TField& quantity = lines.FieldByName("Qty");
  // The loop moves the dataset's own cursor and leaves it past the last row. Sums are added to
  // what totals already holds, so a fresh count needs a fresh struct.
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const Currency line_value = value.AsCurrency();
    totals.total += line_value;
    totals.quantity += quantity.AsInteger();
    if (line_value > totals.largest) totals.largest = line_value;
  }
}

std::string WholeDigits(Currency amount) {
  // Rounding first makes the raw scaled number a multiple of kScale, so the integer division loses
  // nothing: 2.5 gives "2" and 3.5 gives "4".
  return std::to_string(Nearest(amount).Raw() / Currency::kScale);
}

}  // namespace dorvik::forecast

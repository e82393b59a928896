// The forecast's arithmetic, without datasets or windows: fiscal months (the year's first day,
// the month names in fiscal order, an item's month column), the sales funnel against the plan's
// target, whole percentages and the money texts of the funnel, and the booked value to date of
// each fiscal month. The forecast window reads its items and calls these.
//
// Amounts are Currency (exact ten-thousandths): sums never drift, and a percentage or a whole
// number is rounded from the exact value, an exact half to the even neighbour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

// 1 for "January" (resp. "Jan") .. 12 for "December" ("Dec"), compared exactly (letter case
// included); 0 for any other text.
int LongMonthNumber(std::string_view name);
int ShortMonthNumber(std::string_view name);
// "Jan" .. "Dec" for 1 .. 12; empty otherwise.
std::string_view ShortMonthName(int month);

using TMonthNames = std::array<std::string, 12>;
// The abbreviations of fiscal months 1 .. 12 for a year starting with calendar month
// `start_month` (1 .. 12): April gives "Apr", "May", ..., "Mar".
TMonthNames FiscalMonthNames(int start_month);
// The 1st of `start_month` in `year`.
TDateTime FiscalYearStart(int year, int start_month);
// The last day of the fiscal year that starts on `start`: the day before the same date twelve
// months later.
TDateTime FiscalYearEnd(TDateTime start);
// The twelve-month grid's column of an item's `Month` (2 .. 13, column 2 the start month);
// -1 when the month is none of "Jan" .. "Dec" (exactly) or the start month none of 1 .. 12.
int MonthColumn(std::string_view item_month, int start_month);

// The sums of the funnel over the items of the year, added one item at a time.
struct TFunnelSums {
  Currency booked;     // class "B"
  Currency committed;  // stage 75
  Currency upside;     // stage below 75
  Currency weighted;   // stage x net / 100 over all items
  void Add(Currency net, int stage, std::string_view classification);
};

// The funnel's figures against the target (0: no plan for the year); the percentages are
// WholePercent's (client/core/base/line_pricing.h).
struct TFunnelFigures {
  Currency target, booked, committed, upside, weighted;
  Currency booked_and_committed, booked_and_weighted, amount_to_target, forecast_total;
  // Of the target, or of 1 when the target is 0.
  std::int64_t booked_percent = 0, booked_and_committed_percent = 0,
               booked_and_weighted_percent = 0;
};
TFunnelFigures ComputeFunnel(const TFunnelSums& sums, Currency target);

// An amount as the funnel shows it: rounded to a whole number (an exact half to the even
// neighbour), in the currency format with no decimals and with thousands separators (the
// client has no currency sign): 4300 is "4,300" with an English locale.
std::string MoneyText(Currency amount, const FormatSettings& fs = DefaultFormatSettings());
// A percentage label's text: "42%"; empty when there is no target.
std::string PercentText(std::int64_t percent, bool has_target);

// The booked value of each fiscal month counted from the first month of its quarter, and of each
// quarter.
struct TBookedToDate {
  std::array<Currency, 12> quarter_to_date{};
  std::array<Currency, 4> quarter_totals{};
  // One item: booked items (class "B") add their net value to their fiscal month; an item whose
  // month is none of `months` adds nothing.
  void Add(const TMonthNames& months, std::string_view item_month, Currency net,
           std::string_view classification);
  // Turns the month values into quarter-to-date sums and takes the quarter totals.
  void Finish();
};

}  // namespace dorvik::forecast

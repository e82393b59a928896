// The sales plan's arithmetic, apart from its windows so that tests and a benchmark reach it: the
// entry boxes read as numbers, a line's value and the discount an override value stands for, a
// year's filter and the totals over the lines a dataset shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/dataset.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

// The quantity box: its text as an integer, 1 when it is none.
int ReadPlanQuantity(std::string_view text);
// The discount box: its text as a number, 0 when it is none.
double ReadPlanPercent(std::string_view text, const FormatSettings& fs = DefaultFormatSettings());
// A money box (list price, value, override): its text as an amount, 0 when it is none.
Currency ReadPlanAmount(std::string_view text, const FormatSettings& fs = DefaultFormatSettings());
// The month box: the text when it is exactly one of "Jan" .. "Dec", else empty.
std::string ReadPlanMonth(std::string_view text);
// A plan year typed into a box: true with `year` when the text is a whole number a calendar date
// accepts (1 .. 9999).
bool ReadPlanYear(std::string_view text, int& year);

// A line's value: gross less the discount, gross = quantity x list price, rounded to a whole
// number (a half to the even neighbour). Raises EConvertError when it does not fit.
Currency PlanLineValue(Currency list_price, int quantity, double discount_percent);
// The whole discount an override value stands for: 100 - override / divisor x 100, the divisor
// being quantity x list price, or 1 when that is 0. Raises EConvertError when it does not fit.
double PlanOverrideDiscount(Currency override_value, Currency list_price, int quantity);

// "Date >= '<1 January>' AND Date <= '<31 December>' AND RecordState <> 'Deleted Record'": the
// dates in the short date format of `fs` for a client dataset, as "yyyy-mm-dd" for an engine
// table (`engine_dates`).
std::string PlanYearFilterText(int year, bool engine_dates,
                               const FormatSettings& fs = DefaultFormatSettings());

// The totals box of a year's lines.
struct TPlanTotals {
  Currency total;             // the sum of the values, unrounded
  std::int64_t quantity = 0;  // the sum of Qty
  Currency largest;           // the largest value, never below 0
};
// Adds every line the dataset shows, from its first row. Errors of the dataset pass on, the
// totals holding what they reached.
void SumPlanLines(TDataSet& lines, TPlanTotals& totals);
// An amount rounded to a whole number (a half to the even neighbour) as plain digits.
std::string WholeDigits(Currency amount);

}  // namespace dorvik::forecast

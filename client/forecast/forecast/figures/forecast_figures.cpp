/*
 * Computes fiscal months, funnel figures and booked-to-date sums from plain values, with the
 * running state held in two small structs. Items are added one at a time; afterwards ComputeFunnel
 * reads TFunnelSums, and Finish converts TBookedToDate in place. Month texts are matched exactly,
 * and one that matches nothing gives 0, -1 or no addition instead of an error.
 */
#include "client/forecast/forecast/figures/forecast_figures.h"

#include "client/core/base/line_pricing.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

constexpr std::string_view kLongMonths[12] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
constexpr std::string_view kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int LongMonthNumber(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (kLongMonths[i] == name) return i + 1;
  }
  return 0;
}

int ShortMonthNumber(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (kShortMonths[i] == name) return i + 1;
  }
  return 0;
}

std::string_view ShortMonthName(int month) {
  return month >= 1 && month <= 12 ? kShortMonths[month - 1] : std::string_view();
}

TMonthNames FiscalMonthNames(int start_month) {
  TMonthNames names;
  // Zero-based arithmetic wraps the year: with start month 4, k = 0 gives 4 (Apr) and k = 11 gives
  // (3 + 11) % 12 + 1 = 3 (Mar).
  for (int k = 0; k < 12; ++k) names[k] = ShortMonthName((start_month - 1 + k) % 12 + 1);
  return names;
}

TDateTime FiscalYearStart(int year, int start_month) { return EncodeDate(year, start_month, 1); }

TDateTime FiscalYearEnd(TDateTime start) { return IncMonth(start, 12) - 1; }

int MonthColumn(std::string_view item_month, int start_month) {
  const int month = ShortMonthNumber(item_month);
  if (month == 0 || start_month < 1 || start_month > 12) return -1;
  // Adding 12 keeps the remainder from going negative: with start month 4, Jan gives 2 + (1 - 4 +
  // 12) % 12 = 11.
  return 2 + (month - start_month + 12) % 12;
}

// Booked does not depend on the stage: a class "B" item at stage 75 counts as booked and
// committed, while a stage above 75 is neither committed nor upside.
void TFunnelSums::Add(Currency net, int stage, std::string_view classification) {
  if (classification == "B") booked += net;
  if (stage == 75) {
    committed += net;
  } else if (stage < 75) {
    upside += net;
  }
  // Multiplies first, since stage / 100 in whole numbers would be 0 below 100; a net of 200 at
  // stage 45 adds 90.
  weighted += net * static_cast<std::int64_t>(stage) / static_cast<std::int64_t>(100);
}

TFunnelFigures ComputeFunnel(const TFunnelSums& sums, Currency target) {
  TFunnelFigures f;
  f.target = target;
  f.booked = sums.booked;
  f.committed = sums.committed;
  f.upside = sums.upside;
  f.weighted = sums.weighted;
  const Currency divisor = target == Currency() ? Currency::FromInt(1) : target;
  f.booked_percent = WholePercent(f.booked, divisor);
  f.booked_and_committed = f.booked + f.committed;
  f.booked_and_committed_percent = WholePercent(f.booked_and_committed, divisor);
  f.booked_and_weighted = f.booked + f.weighted;
  f.booked_and_weighted_percent = WholePercent(f.booked_and_weighted, divisor);
  // Uses the real target, not the divisor: with target 0 this is the negated booked and committed
  // sum.
  f.amount_to_target = target - f.booked_and_committed;
  f.forecast_total = f.committed + f.upside;
  return f;
}

std::string MoneyText(Currency amount, const FormatSettings& fs) {
  // A layout that spaces the amount from its sign keeps that blank beside the empty sign.
  return Trim(CurrToStrF(Nearest(amount), ffCurrency, 0, fs));
}

std::string PercentText(std::int64_t percent, bool has_target) {
  return has_target ? std::to_string(percent) + "%" : std::string();
}

void TBookedToDate::Add(const TMonthNames& months, std::string_view item_month, Currency net,
                        std::string_view classification) {
  if (classification != "B") return;
  for (int k = 0; k < 12; ++k) {
    if (months[k] == item_month) {
      quarter_to_date[k] += net;
      return;
    }
  }
}

// Run once, after the last Add; a second run would accumulate the sums again. Month values 10, 20,
// 30 become 10, 30, 60, and the quarter total is 60.
void TBookedToDate::Finish() {
  for (int q = 0; q < 4; ++q) {
    const int a = 3 * q;
    quarter_to_date[a + 1] += quarter_to_date[a];
    quarter_to_date[a + 2] += quarter_to_date[a + 1];
    quarter_totals[q] = quarter_to_date[a + 2];
  }
}

}  // namespace dorvik::forecast

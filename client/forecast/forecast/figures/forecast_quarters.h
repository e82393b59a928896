// The forecast's quarter, summary and reliability views over its items, apart from the window so
// that a benchmark can run them: the quarter grids, the plan against the booked business of a
// quarter's months, the summaries of the year to date and of each quarter with the stage pie, and
// the knowledge-based engine's tables (how much of the forecast was booked on time, lost, late or
// early). Each reads the items' dataset from its first row to its end under the filter it has.
//
// Money is summed as Currency (exact ten-thousandths); the plan's shares are worked in doubles,
// as the target is. Every text is whole (discounts one decimal), an exact half to the even
// neighbour, in the currency format of the format settings with no sign.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/forecast/forecast/figures/forecast_figures.h"
#include "platform/db/dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/string_grid.h"

namespace dorvik::forecast {

// The dataset's filter and filtered state, put back as they were when this goes (errors of the
// dataset then are swallowed).
class TFilterKept {
 public:
  explicit TFilterKept(TDataSet& items);
  ~TFilterKept();
  TFilterKept(const TFilterKept&) = delete;
  TFilterKept& operator=(const TFilterKept&) = delete;
  const std::string& Filter() const { return filter_; }

 private:
  TDataSet& items_;
  std::string filter_;
  bool filtered_;
};

using TQuarterMonths = std::array<std::string, 3>;
// The abbreviations of fiscal quarter `quarter`'s three months (fiscal months 3q-2 .. 3q).
TQuarterMonths QuarterMonthNames(const TMonthNames& months, int quarter);

// ---- Quarter grids ------------------------------------------------------------------------------

inline constexpr int kQuarterMonthWidth = 75;

// The title row of quarter `quarter` ("Company", "Product", its three months, "Sales Cycle" ...
// "ForecastID"), columns 5 .. 13 hidden, 20 and 21 as in the twelve-month grid.
void SetupQuarterColumns(TStringGrid& grid, const TMonthNames& months, int quarter);
// Rebuilds the grid from the items the dataset shows: one row per item of the quarter's months
// (its `Month`, exactly) not flagged DeletedItem, its net value rounded to a whole number under
// its month, and a "Totals" row of the shown whole numbers; nothing but the emptied title row when
// no item is of the quarter. The titles are left to SetupQuarterColumns.
void FillQuarterGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months, int quarter);
// A quarter grid's cell: an item row red for stage 0 and 20, green for 45 and 55, blue for 75 and
// 100 on `background`; the grid's last row black on `info`; anything else the grid's own way.
void StyleQuarterCell(const TStringGrid& grid, int row, const QColor& background,
                      const QColor& info, TStringCellStyle& style);

// ---- Plan against actual
// -------------------------------------------------------------------------

// The booked value (class exactly "B", not flagged DeletedItem) of calendar months Jan .. Dec by
// the items' `Month`. Errors pass on.
using TCalendarMonthValues = std::array<Currency, 12>;
TCalendarMonthValues SumBookedByMonth(TDataSet& items);

// The quarters' shares of the year (fractions), from a plan's four trend percentages; a year
// without a plan gives the first quarter a quarter of the target and the others nothing.
using TQuarterTrends = std::array<double, 4>;
inline constexpr TQuarterTrends kNoPlanTrends = {0.25, 0, 0, 0};

struct TPlanVsActual {
  double month_plan = 0, month_percent = 0, ytd_plan = 0, ytd_percent = 0;
  Currency month_actual, ytd_actual;
};
// The figures of month `position` (1 .. 3) of quarter `quarter`: the plan and booked value of
// the quarter up to that month, and of the fiscal year up to it. A plan of exactly 0 divides by 1.
TPlanVsActual ComputePlanVsActual(double target, const TQuarterTrends& trends, int quarter,
                                  int position, const TMonthNames& months,
                                  const TCalendarMonthValues& booked_by_month,
                                  const TBookedToDate& booked);

// A whole amount or percentage: 87.6 is "88", 1234567 "1,234,567".
std::string WholeAmountText(double value, const FormatSettings& fs = DefaultFormatSettings());
// A discount to one decimal: 12.26 is "12.3".
std::string DiscountText(double value, const FormatSettings& fs = DefaultFormatSettings());

// ---- Summaries ----------------------------------------------------------------------------------

// The figures of a summary group, gathered one item at a time.
struct TSummaryFigures {
  std::int64_t line_items = 0;                                 // the items' quantities added
  std::vector<std::string> projects, companies, descriptions;  // each once, letter case ignored
  double highest_discount = 0;
  std::string highest_description;  // of equal discounts the later item's
  // The year to date's value by stage: 0 and 20, 45 and 55, 75, 100.
  std::array<Currency, 4> stage_totals{};
  // `skip_project` is a project name that is counted as none ("None Defined" in the quarters).
  void Add(const std::string& project, const std::string& company, const std::string& description,
           std::int64_t qty, double discount, std::string_view skip_project = {});
  void AddToStage(int stage, Currency net);
};

// The items dated up to `today` (an item dated today counts) not flagged DeletedItem, with their
// stage totals.
TSummaryFigures SumSummaryYtd(TDataSet& items, TDateTime today);
// The items of the quarter's months (exactly), whatever their date or flag, projects named
// "None Defined" not counted.
TSummaryFigures SumQuarterSummary(TDataSet& items, const TQuarterMonths& months);

// The product forecast most often among `descriptions` (in their order, the first of equal
// counts), counted among the items the dataset's filter joined to `condition` shows (its
// description matched exactly). The labels show it only when it was forecast more than once.
struct TMostForecasted {
  enum class TState { kNone, kShown, kFailed } state = TState::kNone;
  std::string description;
  Currency value;
};
// `condition` begins with " And " (" And DeletedItem <> TRUE And ..."). A filter the dataset
// cannot apply fails the search. The dataset's filter and filtered state come back whatever
// happens.
TMostForecasted FindMostForecasted(TDataSet& items, const std::vector<std::string>& descriptions,
                                   const std::string& condition);
// " And DeletedItem <> TRUE And Date < '<today>'": today in the short date form of `fs` for a
// client dataset, as "yyyy-mm-dd" for an engine table.
std::string YtdMostForecastedCondition(TDateTime today, bool engine_dates,
                                       const FormatSettings& fs = DefaultFormatSettings());
// " And DeletedItem <> TRUE And (Month = 'm1' Or Month = 'm2' Or Month = 'm3')".
std::string QuarterMostForecastedCondition(const TQuarterMonths& months);

// One slice of a pie.
struct TPieSlice {
  std::string label;
  Currency value;
  QColor colour;
};
// The stage pie: the four totals, each rounded to a whole number, as slices when not 0, ordered
// by ascending value (of equal values the stage order).
std::vector<TPieSlice> StagePieSlices(const std::array<Currency, 4>& stage_totals);

// ---- Knowledge-based engine -------------------------------------------------------------------

struct TKbeRow {
  Currency value;
  std::int64_t count = 0;
  void Add(Currency v) {
    value += v;
    ++count;
  }
};
struct TKbeFigures {
  TKbeRow total, on_time, lost, out, in;
  // One item; a date of 0 stands for an empty one. An item never booked is never on time.
  void Add(Currency net, TDateTime initial, TDateTime booked, std::string_view classification);
};
// Every item the dataset shows not flagged DeletedItem; with `need_initial`, items without an
// initial forecast date are left out too.
TKbeFigures SumKbe(TDataSet& items, bool need_initial);
// The titles of a KBE grid (row 0 and column 0).
void SetupKbeGrid(TStringGrid& grid);
// Rows 1 .. 5 of a KBE grid: values, item counts, percentages of the total.
void WriteKbeGrid(TStringGrid& grid, const TKbeFigures& figures,
                  const FormatSettings& fs = DefaultFormatSettings());
// "On Time", "Then Lost", "Out", "In", each when not 0, in that order.
std::vector<TPieSlice> KbePieSlices(const TKbeFigures& figures);

}  // namespace dorvik::forecast

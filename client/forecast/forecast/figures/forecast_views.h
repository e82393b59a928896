// The forecast window's views over its items, apart from the window so that a benchmark can run
// them: the year filter's text, the twelve-month grid (titles, one row per item, the totals row,
// the colours of the stages) and the sums of the funnel and of the booked value to date. Each
// reads the items' dataset from its first row to its end, with its controls held still.
#pragma once

#include <QColor>
#include <functional>
#include <string>

#include "client/forecast/forecast/figures/forecast_figures.h"
#include "platform/db/dataset.h"
#include "platform/ui/string_grid.h"

namespace dorvik::forecast {

// The twelve-month grid's columns.
inline constexpr int kGridColumns = 22;
inline constexpr int kFirstMonthColumn = 2;
inline constexpr int kLastMonthColumn = 13;
inline constexpr int kStageColumn = 14;
inline constexpr int kProjectColumn = 19;
inline constexpr int kPercentOfPlanColumn = 20;
inline constexpr int kForecastIdColumn = 21;
inline constexpr char kTotalsTitle[] = "Totals";

// "Date >= '<start>' AND Date <= '<end>' AND RecordState <> 'Deleted Record' AND
// Classification <> 'L'": the dates in the short date format of `fs` for a client dataset, as
// the engine's "yyyy-mm-dd" for an engine table (`engine_dates`).
std::string YearFilterText(TDateTime start, TDateTime end, bool engine_dates,
                           const FormatSettings& fs = DefaultFormatSettings());

// The title row: "Company", "Product", the fiscal months, "Sales Cycle", ... "ForecastID";
// column 21 is 1 pixel wide (hidden in effect), column 20 125.
void SetupTwelveMonthColumns(TStringGrid& grid, const TMonthNames& months);
// Rebuilds the grid from the items as the dataset shows them (its filter and order): one row per
// item not flagged DeletedItem, its net value rounded to a whole number in the column of its
// Month, and a "Totals" row of the month columns when any item was listed; only the title row
// when none. `start_month` is the fiscal year's first calendar month.
void FillTwelveMonthGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months,
                         int start_month);
// The full name of a user name (the consolidated grid's column 21).
using TFullNameOf = std::function<std::string(const std::string& user_name)>;
// As FillTwelveMonthGrid, but column 21 is "Entered By", 120 pixels wide, and shows the full name
// of each item's EnteredBy, asked again only when EnteredBy differs from the previous row's.
void FillConsolidatedGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months,
                          int start_month, const TFullNameOf& full_name_of);

// How a cell of the grid is drawn: an item row's text red for stage 0 and 20, green for 45 and
// 55, blue for 75 and 100 on `background`; the totals row black on `totals_background`; the
// title row and other stages the grid's own way.
void StyleTwelveMonthCell(const TStringGrid& grid, int row, const QColor& background,
                          const QColor& totals_background, TStringCellStyle& style);

// Adds every item the dataset shows to the funnel's sums. An error of the dataset passes on,
// the sums holding what they reached.
void SumFunnel(TDataSet& items, TFunnelSums& sums);
// The booked value of each fiscal month over every item the dataset shows. Errors pass on.
TBookedToDate SumBookedToDate(TDataSet& items, const TMonthNames& months);

}  // namespace dorvik::forecast

/*
 * Builds the year filter's text, fills and colours the twelve-month grids, and sums the funnel and
 * the booked value from the items' dataset. Both grids come from FillItemRows, which sets the
 * titles, writes the item rows, trims spare ones and appends the totals. The walks move the
 * caller's own dataset cursor, and the filter in force decides which items they see.
 */
#include "client/forecast/forecast/figures/forecast_views.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "client/forecast/forecast/figures/forecast_views_internal.h"
#include "client/forecast/stores/forecast_stores.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

using internal::ControlsHeld;

constexpr const char* kFixedTitles[] = {"Company", "Product"};
constexpr int kHiddenWidth = 1;
constexpr char kEnteredByTitle[] = "Entered By";
constexpr int kEnteredByWidth = 120;

}  // namespace

std::string YearFilterText(TDateTime start, TDateTime end, bool engine_dates,
                           const FormatSettings& fs) {
  return DateRangeFilterText(start, end, engine_dates, fs) +
         " AND RecordState <> 'Deleted Record'" + " AND Classification <> 'L'";
}

void SetupTwelveMonthColumns(TStringGrid& grid, const TMonthNames& months) {
  if (grid.ColCount() != kGridColumns) grid.SetColCount(kGridColumns);
  if (grid.RowCount() < 1) grid.SetRowCount(1);
  int col = 0;
  // One running column places the titles: 2 fixed ones, 12 months in columns 2 to 13 and 8 tail
  // titles in 14 to 21, together the 22 of kGridColumns.
  for (const char* title : kFixedTitles) grid.SetCell(col++, 0, title);
  for (const std::string& month : months) grid.SetCell(col++, 0, month);
  for (const char* title : internal::kTailTitles) grid.SetCell(col++, 0, title);
  grid.SetColWidth(kForecastIdColumn, kHiddenWidth);
  grid.SetColWidth(kPercentOfPlanColumn, internal::kPercentOfPlanWidth);
}

namespace {

// The twelve-month rows; with `full_name_of`, column 21 names who entered each item.
void FillItemRows(TDataSet& items, TStringGrid& grid, const TMonthNames& months, int start_month,
                  const TFullNameOf* full_name_of) {
  ControlsHeld held(items);
  // -1 when the dataset cannot tell: the rows then grow as the items are read.
  const int shown = items.RecordCount();
  // An unknown count of -1 leaves just the title row; a known one may be too high, since flagged
  // items are skipped below.
  grid.SetRowCount(std::max(shown, 0) + 1);
  grid.ClearCells();
  SetupTwelveMonthColumns(grid, months);
  // Has to follow SetupTwelveMonthColumns, which titles column 21 "ForecastID" and makes it 1
  // pixel wide.
  if (full_name_of != nullptr) {
    grid.SetCell(kForecastIdColumn, 0, kEnteredByTitle);
    grid.SetColWidth(kForecastIdColumn, kEnteredByWidth);
  }
  if (shown == 0) {
    grid.SetRowCount(1);
    return;
  }
  const internal::TItemRowFields fields(items);
  TField* entered_by = full_name_of != nullptr ? &items.FieldByName("EnteredBy") : nullptr;
  // Starts without a value, so the first row asks for a name even when its EnteredBy is empty.
  std::optional<std::string> last_user;
  std::string full_name;
  int row = 1;
  for (items.First(); !items.Eof(); items.Next()) {
    if (internal::Flagged(fields.deleted)) continue;
    if (row >= grid.RowCount()) grid.SetRowCount(row + 1);
    fields.Write(grid, row, MonthColumn(fields.month.AsString(), start_month));
    if (entered_by != nullptr) {
      const std::string user = entered_by->AsString();
      if (last_user != user) {
        full_name = (*full_name_of)(user);
        last_user = user;
      }
      // Write has just put the ForecastID in this column, so the name must come after it.
      grid.SetCell(kForecastIdColumn, row, full_name);
    }
    ++row;
  }
  // With 5 items shown and 2 of them flagged, row ends at 4 and 3 item rows are kept. The spare
  // rows must go first, because AppendTotalsRow writes at the current row count.
  const int filled = row - 1;
  grid.SetRowCount(filled + 1);
  if (filled == 0) return;
  internal::AppendTotalsRow(grid);
}

}  // namespace

void FillTwelveMonthGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months,
                         int start_month) {
  FillItemRows(items, grid, months, start_month, nullptr);
}

void FillConsolidatedGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months,
                          int start_month, const TFullNameOf& full_name_of) {
  FillItemRows(items, grid, months, start_month, &full_name_of);
}

void StyleTwelveMonthCell(const TStringGrid& grid, int row, const QColor& background,
                          const QColor& totals_background, TStringCellStyle& style) {
  if (row < grid.FixedRows()) return;
  // The totals row is known by its text alone; an item whose company is named "Totals" is told
  // apart by the text in its column 21.
  if (grid.Cell(0, row) == kTotalsTitle && grid.Cell(kForecastIdColumn, row).empty()) {
    style.text = Qt::black;
    style.background = totals_background;
    return;
  }
  int stage = 0;
  if (!TryStrToInt(grid.Cell(kStageColumn, row), stage)) return;
  const QColor text = internal::StageColour(stage);
  if (!text.isValid()) return;
  style.text = text;
  style.background = background;
}

// The sums are added to, not cleared first. DeletedItem is not looked at, so flagged items count
// unless the dataset's filter drops them.
void SumFunnel(TDataSet& items, TFunnelSums& sums) {
  ControlsHeld held(items);
  TField& net = items.FieldByName("NetSalesPrice");
  TField& stage = items.FieldByName("SalesCycle");
  TField& classification = items.FieldByName("Classification");
  for (items.First(); !items.Eof(); items.Next()) {
    sums.Add(net.AsCurrency(), stage.AsInteger(), classification.AsString());
  }
}

TBookedToDate SumBookedToDate(TDataSet& items, const TMonthNames& months) {
  ControlsHeld held(items);
  TBookedToDate booked;
  TField& net = items.FieldByName("NetSalesPrice");
  TField& month = items.FieldByName("Month");
  TField& classification = items.FieldByName("Classification");
  for (items.First(); !items.Eof(); items.Next()) {
    booked.Add(months, month.AsString(), net.AsCurrency(), classification.AsString());
  }
  booked.Finish();
  return booked;
}

}  // namespace dorvik::forecast

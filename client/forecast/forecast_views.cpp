/*
 * Turns the forecast items dataset into what the forecast window shows: filter expressions, a grid
 * with one row per item and a column per month, cell colours by sales cycle, and funnel and booked
 * sums. FillTwelveMonthGrid is the centre: it has SetupTwelveMonthColumns write the titles, walks
 * the items and appends a totals row. StyleTwelveMonthCell later works from the cell texts alone,
 * so the texts and columns written here are its input. The functions that walk the dataset leave
 * its cursor at the end; a caller that cares about the current record must keep it.
 */
#include "client/forecast/forecast_views.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "client/core/line_pricing.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

// The order of these titles fixes the column numbers. FillTwelveMonthGrid writes some cells by
// literal number, so moving a title means moving its cell too.
constexpr const char* kFixedTitles[] = {"Company", "Product"};
constexpr const char* kTailTitles[] = {"Sales Cycle", "Part No", "Qty",          "Disc.",
                                       "Competition", "Project Name", "Percentage of Plan (%)",
                                       "ForecastID"};
// The ForecastID column is kept one unit wide rather than removed, so a row's id can still be read
// from the grid.
constexpr int kHiddenWidth = 1;
constexpr int kPercentOfPlanWidth = 125;

// Holds the dataset's controls still while it is walked.
class ControlsHeld {
 public:
  // Paired with the destructor, so the controls come back on even when a field lookup or read
  // throws halfway.
  explicit ControlsHeld(TDataSet& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
  ~ControlsHeld() { dataset_.EnableControls(); }
  ControlsHeld(const ControlsHeld&) = delete;
  ControlsHeld& operator=(const ControlsHeld&) = delete;

 private:
  TDataSet& dataset_;
};

// A whole amount's text: 1234.5 is "1234" (an exact half to the even neighbour).
std::string WholeText(Currency amount) {
  return std::to_string(Nearest(amount).Raw() / Currency::kScale);
}

// Null gives an empty text, not "0". The difference shows in StyleTwelveMonthCell, where stage 0
// is painted red and an empty stage is left alone.
std::string IntegerText(const TField& field) {
  return field.IsNull() ? std::string() : std::to_string(field.AsInteger());
}

std::string GeneralText(const TField& field) {
  return field.IsNull() ? std::string() : FloatToStr(field.AsFloat());
}

// The cell's text as a whole number; 0 when it holds none.
std::int64_t CellNumber(const std::string& text) {
  std::int64_t value = 0;
  return TryStrToInt64(text, value) ? value : 0;
}

}  // namespace

// Both ends are included. The dates are quoted either as the engine's SQL literals or in the
// format of fs, depending on who evaluates the filter.
std::string DateRangeFilterText(TDateTime start, TDateTime end, bool engine_dates,
                                const FormatSettings& fs) {
  auto date = [&](TDateTime value) {
    return QuotedStr(engine_dates ? marl::DateToSqlStr(value) : DateToStr(value, fs));
  };
  return "Date >= " + date(start) + " AND Date <= " + date(end);
}

std::string YearFilterText(TDateTime start, TDateTime end, bool engine_dates,
                           const FormatSettings& fs) {
  return DateRangeFilterText(start, end, engine_dates, fs) +
         " AND RecordState <> 'Deleted Record'" + " AND Classification <> 'L'";
}

void SetupTwelveMonthColumns(TStringGrid& grid, const TMonthNames& months) {
  if (grid.ColCount() != kGridColumns) grid.SetColCount(kGridColumns);
  if (grid.RowCount() < 1) grid.SetRowCount(1);
  // One running column: the fixed titles take 0 and 1, the twelve months 2 to 13 and the tail
  // titles 14 to 21.
  int col = 0;
  for (const char* title : kFixedTitles) grid.SetCell(col++, 0, title);
  for (const std::string& month : months) grid.SetCell(col++, 0, month);
  for (const char* title : kTailTitles) grid.SetCell(col++, 0, title);
  grid.SetColWidth(kForecastIdColumn, kHiddenWidth);
  grid.SetColWidth(kPercentOfPlanColumn, kPercentOfPlanWidth);
}

void FillTwelveMonthGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months,
                         int start_month) {
  ControlsHeld held(items);
  // -1 when the dataset cannot tell: the rows then grow as the items are read.
  const int shown = items.RecordCount();
  grid.SetRowCount(std::max(shown, 0) + 1);
  // Clearing has to come before the titles are written, or it would wipe them.
  grid.ClearCells();
  SetupTwelveMonthColumns(grid, months);
  if (shown == 0) {
    grid.SetRowCount(1);
    return;
  }
  TField& deleted = items.FieldByName("DeletedItem");
  TField& company = items.FieldByName("Company");
  TField& description = items.FieldByName("Description");
  TField& month = items.FieldByName("Month");
  TField& net = items.FieldByName("NetSalesPrice");
  TField& stage = items.FieldByName("SalesCycle");
  TField& part_no = items.FieldByName("PartNumber");
  TField& qty = items.FieldByName("Qty");
  TField& discount = items.FieldByName("DiscPercent");
  TField& competitor = items.FieldByName("Competitor1");
  TField& project = items.FieldByName("ProjectName");
  TField& percent = items.FieldByName("PercentToPlan");
  TField& id = items.FieldByName("ForecastID");
  int row = 1;
  for (items.First(); !items.Eof(); items.Next()) {
    // A deleted item does not advance row, so the next one takes its place and no gap appears. A
    // null flag counts as not deleted.
    if (!deleted.IsNull() && deleted.AsBoolean()) continue;
    if (row >= grid.RowCount()) grid.SetRowCount(row + 1);
    grid.SetCell(0, row, company.AsString());
    grid.SetCell(1, row, description.AsString());
    // A month that maps to no column leaves the amount out of the row and so out of the totals;
    // the other cells are still filled.
    const int col = MonthColumn(month.AsString(), start_month);
    if (col >= 0) grid.SetCell(col, row, WholeText(net.AsCurrency()));
    grid.SetCell(kStageColumn, row, IntegerText(stage));
    grid.SetCell(15, row, part_no.AsString());
    grid.SetCell(16, row, IntegerText(qty));
    grid.SetCell(17, row, GeneralText(discount));
    grid.SetCell(18, row, competitor.AsString());
    grid.SetCell(kProjectColumn, row, project.AsString());
    grid.SetCell(kPercentOfPlanColumn, row, GeneralText(percent));
    grid.SetCell(kForecastIdColumn, row, id.AsString());
    ++row;
  }
  const int filled = row - 1;
  // Cuts the rows reserved for deleted items: 5 records with 2 deleted reserve 6 rows, row ends at
  // 4, and 4 rows remain with the title row.
  grid.SetRowCount(filled + 1);
  if (filled == 0) return;
  // Indexed by grid column. The sums are taken from the rounded cells, so they agree with what is
  // shown: 10.6 and 10.6 appear as 11 and 11 and total 22, not 21.
  std::array<std::int64_t, kLastMonthColumn + 1> totals{};
  for (int r = 0; r < grid.RowCount(); ++r) {
    for (int col = kFirstMonthColumn; col <= kLastMonthColumn; ++col) {
      totals[col] += CellNumber(grid.Cell(col, r));
    }
  }
  const int totals_row = grid.RowCount();
  grid.SetRowCount(totals_row + 1);
  grid.SetCell(0, totals_row, kTotalsTitle);
  for (int col = kFirstMonthColumn; col <= kLastMonthColumn; ++col) {
    grid.SetCell(col, totals_row, std::to_string(totals[col]));
  }
}

void StyleTwelveMonthCell(const TStringGrid& grid, int row, const QColor& background,
                          const QColor& totals_background, TStringCellStyle& style) {
  if (row < grid.FixedRows()) return;
  // Both tests are needed: a company that happens to bear the totals title still has a ForecastID
  // and is coloured as an item.
  if (grid.Cell(0, row) == kTotalsTitle && grid.Cell(kForecastIdColumn, row).empty()) {
    style.text = Qt::black;
    style.background = totals_background;
    return;
  }
  int stage = 0;
  if (!TryStrToInt(grid.Cell(kStageColumn, row), stage)) return;
  switch (stage) {
    case 0:
    case 20:
      style.text = Qt::red;
      break;
    case 45:
    case 55:
      style.text = QColor(0x00, 0x80, 0x00);
      break;
    case 75:
    case 100:
      style.text = Qt::blue;
      break;
    default:
      return;
  }
  style.background = background;
}

// Adds to whatever sums already holds and never resets it, so the caller decides where a sum
// starts.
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

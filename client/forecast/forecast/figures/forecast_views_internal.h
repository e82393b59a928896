// What the forecast's grids share: the dataset held still while it is walked, the texts of an
// item's cells, an item's row and the totals row of the month columns.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <string>

#include "client/core/base/line_pricing.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "platform/db/dataset.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/string_grid.h"

namespace dorvik::forecast::internal {

// Holds the dataset's controls still while it is walked.
class ControlsHeld {
 public:
  explicit ControlsHeld(TDataSet& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
  ~ControlsHeld() { dataset_.EnableControls(); }
  ControlsHeld(const ControlsHeld&) = delete;
  ControlsHeld& operator=(const ControlsHeld&) = delete;

 private:
  TDataSet& dataset_;
};

// A whole amount's text: 1234.5 is "1234" (an exact half to the even neighbour).
inline std::string WholeText(Currency amount) {
  return std::to_string(Nearest(amount).Raw() / Currency::kScale);
}

inline std::string IntegerText(const TField& field) {
  return field.IsNull() ? std::string() : std::to_string(field.AsInteger());
}

inline std::string GeneralText(const TField& field) {
  return field.IsNull() ? std::string() : FloatToStr(field.AsFloat());
}

// The cell's text as a whole number; 0 when it holds none.
inline std::int64_t CellNumber(const std::string& text) {
  std::int64_t value = 0;
  return TryStrToInt64(text, value) ? value : 0;
}

// True for an item flagged DeletedItem (an empty flag is no flag).
inline bool Flagged(const TField& deleted) { return !deleted.IsNull() && deleted.AsBoolean(); }

// The columns after the months, in the twelve-month grid as in a quarter's.
constexpr const char* kTailTitles[] = {"Sales Cycle",
                                       "Part No",
                                       "Qty",
                                       "Disc.",
                                       "Competition",
                                       "Project Name",
                                       "Percentage of Plan (%)",
                                       "ForecastID"};
constexpr int kPercentOfPlanWidth = 125;

// The fields of an item that its grid row shows.
struct TItemRowFields {
  explicit TItemRowFields(TDataSet& items)
      : deleted(items.FieldByName("DeletedItem")),
        company(items.FieldByName("Company")),
        description(items.FieldByName("Description")),
        month(items.FieldByName("Month")),
        net(items.FieldByName("NetSalesPrice")),
        stage(items.FieldByName("SalesCycle")),
        part_no(items.FieldByName("PartNumber")),
        qty(items.FieldByName("Qty")),
        discount(items.FieldByName("DiscPercent")),
        competitor(items.FieldByName("Competitor1")),
        project(items.FieldByName("ProjectName")),
        percent(items.FieldByName("PercentToPlan")),
        id(items.FieldByName("ForecastID")) {}

  // The item's cells of `row`, its whole net value in `month_col` (none when below 0).
  void Write(TStringGrid& grid, int row, int month_col) const {
    grid.SetCell(0, row, company.AsString());
    grid.SetCell(1, row, description.AsString());
    if (month_col >= 0) grid.SetCell(month_col, row, WholeText(net.AsCurrency()));
    grid.SetCell(kForecastIdColumn, row, id.AsString());
    grid.SetCell(kStageColumn, row, IntegerText(stage));
    grid.SetCell(15, row, part_no.AsString());
    grid.SetCell(kProjectColumn, row, project.AsString());
    grid.SetCell(16, row, IntegerText(qty));
    grid.SetCell(17, row, GeneralText(discount));
    grid.SetCell(18, row, competitor.AsString());
    grid.SetCell(kPercentOfPlanColumn, row, GeneralText(percent));
  }

  TField &deleted, &company, &description, &month, &net, &stage, &part_no, &qty, &discount,
      &competitor, &project, &percent, &id;
};

// An item's text colour by its stage: red for 0 and 20, green for 45 and 55, blue for 75 and
// 100; no colour (invalid) for any other stage.
inline QColor StageColour(int stage) {
  switch (stage) {
    case 0:
    case 20:
      return Qt::red;
    case 45:
    case 55:
      return QColor(0x00, 0x80, 0x00);
    case 75:
    case 100:
      return Qt::blue;
    default:
      return QColor();
  }
}

// Appends the "Totals" row: each month column's whole numbers added (a cell holding none counts 0).
inline void AppendTotalsRow(TStringGrid& grid) {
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

}  // namespace dorvik::forecast::internal

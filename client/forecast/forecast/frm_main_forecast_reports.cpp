// The forecast window's printouts: the report feeds of its grids and the twelve-month and quarter
// reports (rep_forecast.h) that print them.
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_feeds.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/forecast/rep_forecast.h"
#include "platform/office/reports/report_preview.h"
#include "platform/ui/form.h"

namespace dorvik {

// Holds what outlives a single print run: the two report objects, made once and used again. The
// row sets are replaced for each run, and the reports refer to them only by plain pointer.
struct TfrmMainForecast::TForecastReports {
  TReport twelve_month{forecast::kTwelveMonthReportName};
  TReport quarter{forecast::kQuarterReportName};
  // The rows of the run being prepared; each run makes its own.
  std::unique_ptr<TDataSet> twelve_month_rows, quarter_rows;
};

namespace {

// The grid's rows below its title row, every column's cell.
forecast::TCellRows GridCells(const TStringGrid& grid) {
  forecast::TCellRows rows;
  // Starts at 1 to leave out the title row, so a grid with nothing but titles gives an empty list.
  // The cells keep the grid's column order, which the row fields of the reports have to match.
  for (int row = 1; row < grid.RowCount(); ++row) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(grid.ColCount()));
    for (int col = 0; col < grid.ColCount(); ++col) cells.push_back(grid.Cell(col, row));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The reports print the texts as they stand on screen, so paper and window show the same figures
// in the same format.
std::string TextOf(const QLabel* label) { return label->text().toStdString(); }
std::string TextOf(const QLineEdit* box) { return box->text().toStdString(); }

// The preview maximised at 100 %.
void ShowPreviewFull(TReportPreview& preview) {
  preview.SetWindowState(wsMaximized);
  preview.SetZoomPercent(100);
}

// Runs `report` on `device`; whatever happens the rows it printed are let go, so that no run
// sees another's.
void RunReport(TReport& report, TReportDevice device, std::unique_ptr<TDataSet>& rows) {
  // A destructor does the cleaning up, so it also runs when Print throws. The pipelines go first
  // because they point at the rows; freeing the rows first would leave the report with dangling
  // pointers. `rows` refers to the field in reports_, so the reset empties that field.
  struct Release {
    TReport& report;
    std::unique_ptr<TDataSet>& rows;
    ~Release() {
      report.ClearPipelines();
      rows.reset();
    }
  } release{report, rows};
  report.DeviceType = device;
  report.Print();
}

}  // namespace

TReport& TfrmMainForecast::TwelveMonthReport() {
  // Makes the reports if need be, so callers can use reports_ freely once they have called either
  // of these two methods.
  MakeReports();
  return reports_->twelve_month;
}

TReport& TfrmMainForecast::QuarterReport() {
  MakeReports();
  return reports_->quarter;
}

void TfrmMainForecast::MakeReports() {
  // The reports are made at the first print and kept, so later calls return here and the preview
  // handlers are set just once.
  if (reports_) return;
  reports_ = std::make_shared<TForecastReports>();
  reports_->twelve_month.OnPreviewFormCreate = ShowPreviewFull;
  reports_->quarter.OnPreviewFormCreate = ShowPreviewFull;
}

void TfrmMainForecast::PrintPreview() { PrintShownView(TReportDevice::kScreen); }

void TfrmMainForecast::PrintReport() { PrintShownView(TReportDevice::kPrinter); }

void TfrmMainForecast::PrintShownView(TReportDevice device) {
  // The page in front decides the report: the twelve-month one for the summary page, the quarter's
  // own for a quarter tab. On any other page nothing is printed.
  QWidget* shown = BasePgeCtrl->currentWidget();
  if (shown == BaseTsSummary) {
    // The feed comes first, since it creates reports_ and the rows that RunReport is given and
    // later frees. The labels must be filled before the run prints them.
    WriteTwelveMonthReportFeed();
    FillTwelveMonthReportLabels();
    RunReport(TwelveMonthReport(), device, reports_->twelve_month_rows);
    return;
  }
  const QWidget* quarters[] = {tsQtr1, tsQtr2, tsQtr3, tsQtr4};
  for (int q = 1; q <= 4; ++q) {
    if (shown != quarters[q - 1]) continue;
    WriteQuarterReportFeed(q);
    FillQuarterReportLabels(q);
    RunReport(QuarterReport(), device, reports_->quarter_rows);
    return;
  }
}

void TfrmMainForecast::WriteTwelveMonthReportFeed() {
  TReport& report = TwelveMonthReport();
  // Old pipelines are dropped before the rows are replaced below, because that assignment destroys
  // the data set they would point at.
  report.ClearPipelines();
  const forecast::TCellRows rows = GridCells(*forecastgrid1);
  forecast::WriteReportFeed(GetForecastFolder() + forecast::kTwelveMonthFeedFile, rows);
  // File and data set are made from the same cells, so they hold the same rows. The field keeps
  // ownership; the pipeline gets only the bare pointer.
  reports_->twelve_month_rows = forecast::MakeReportRows(forecast::TwelveMonthRowFields(), rows);
  report.AddPipeline(forecast::kTwelveMonthPipeline, reports_->twelve_month_rows.get());
}

void TfrmMainForecast::WriteQuarterReportFeed(int q) {
  TReport& report = QuarterReport();
  report.ClearPipelines();
  // For a quarter outside 1 to 4, at() throws instead of reading past the array.
  const forecast::TCellRows rows = GridCells(*QuarterTabs.at(q - 1).strGrdQtr);
  forecast::WriteReportFeed(GetForecastFolder() + forecast::kQuarterFeedFile, rows);
  reports_->quarter_rows = forecast::MakeReportRows(forecast::QuarterRowFields(), rows);
  report.AddPipeline(forecast::kQuarterPipeline, reports_->quarter_rows.get());
}

void TfrmMainForecast::FillTwelveMonthReportLabels() {
  TReport& report = TwelveMonthReport();
  // The layout is built again for each run, and before the values, which need its elements in
  // place.
  forecast::BuildTwelveMonthReport(report);
  forecast::TTwelveMonthReportValues values;
  values.year = cboYear->currentText().toStdString();
  values.user = dm_.GetUserFullName();
  values.region = TdmDbiSoloDorvik::ReadRegion();
  // Eleven texts passed by position. Moving or inserting one would print figures under the wrong
  // captions unless SetTwelveMonthReportValues is changed along with it.
  values.funnel = {
      TextOf(lblSalesTarget),          TextOf(lblBkdYTDValue),         TextOf(lblBkdYTDPer),
      TextOf(lblBkdAndForcastedValue), TextOf(lblBkdAndForecastedPer), TextOf(lblTargetAmount),
      TextOf(lblFcstdCommitted),       TextOf(lblFCstdUpside),         TextOf(lblBktdAndWghtdValue),
      TextOf(lblWghtdForecastValue),   TextOf(lblBktAndWghtdPer)};
  for (int m = 0; m < 12; ++m) values.months[m] = FiscalMonthNames[m];
  forecast::SetTwelveMonthReportValues(report, values);
}

void TfrmMainForecast::FillQuarterReportLabels(int q) {
  TReport& report = QuarterReport();
  forecast::BuildQuarterReport(report);
  // The month and its figures come from the tab's own boxes, so the report prints the month the
  // user has picked, not the current one.
  const TQuarterTab& tab = QuarterTabs.at(q - 1);
  forecast::TQuarterReportValues values;
  values.quarter = q;
  values.year = cboYear->currentText().toStdString();
  values.user = dm_.GetUserFullName();
  values.region = TdmDbiSoloDorvik::ReadRegion();
  values.target = TextOf(tab.lblSalesTargetQtr);
  values.month = tab.cboMonthQtr->currentText().toStdString();
  values.plan = TextOf(tab.txtPlanForMonthQtr);
  values.actual = TextOf(tab.txtActualForMonthQtr);
  values.percent = TextOf(tab.txtPercentForMonthQtr);
  values.ytd_plan = TextOf(tab.txtYTDPlanQtr);
  values.ytd_actual = TextOf(tab.txtYTDActualQtr);
  values.ytd_percent = TextOf(tab.txtYTDPercentQtr);
  // The quarter's months in fiscal order: for q = 3 the indexes are 6, 7 and 8.
  for (int m = 0; m < 3; ++m) values.months[m] = FiscalMonthNames[3 * (q - 1) + m];
  forecast::SetQuarterReportValues(report, values);
}

}  // namespace dorvik

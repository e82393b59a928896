// The forecast window's year, twelve-month grid, tracker opening, fiscal months and funnel.
#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <algorithm>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::kNoPlan;

constexpr char kConsolidatedOnly[] =
    "You are currently viewing a consolidated forecast\rYou can only view a consolidated "
    "forecast in the grids";
constexpr char kTargetHint[] =
    "If you want to change the Sales Target, you must start the Sales Plan module\rThis can be "
    "started by selecting Sales Plan from the options menu";
// Date first, then price within the same date.
constexpr char kSortFields[] = "Date;NetSalesPrice";
// Room right of the widest text when a month column is sized to its cells.
constexpr int kAutoSizeMargin = 4;

// The tool tip's background: the grid's and the totals row's.
QColor InfoTipColour() { return QToolTip::palette().color(QPalette::ToolTipBase); }

}  // namespace

// ==== Fiscal months ===========================================================================

void TfrmMainForecast::ComputeFiscalYearStart() {
  const int month = forecast::LongMonthNumber(FiscalStartMonth);
  // Month 0 stands for a name that was not recognised; the previous FiscalYearStart is then kept.
  if (month == 0) return;
  FiscalYearStart = forecast::FiscalYearStart(SelectedYear, month);
}

void TfrmMainForecast::FillFiscalMonthNames() {
  const int month = forecast::LongMonthNumber(FiscalStartMonth);
  // As with the year's start, an unrecognised month name leaves the earlier list in place, so the
  // column headings keep their last usable names.
  if (month == 0) return;
  FiscalMonthNames = forecast::FiscalMonthNames(month);
}

void TfrmMainForecast::StoreCurrentMonthName() {
  CurrentMonthName = std::string(forecast::ShortMonthName(MonthOf(Date())));
}

void TfrmMainForecast::SumBookedToDate() {
  try {
    // A missing dataset is thrown so that it takes the same path as a sum that fails halfway.
    if (ForecastDataSet == nullptr) throw Exception("No forecast");
    BookedToDate = forecast::SumBookedToDate(*ForecastDataSet, FiscalMonthNames);
  } catch (const std::exception&) {
    // The months go to 0; the quarters keep what they held.
    BookedToDate.quarter_to_date.fill(Currency());
  }
}

// ==== The year filter and the grid ============================================================

bool TfrmMainForecast::FilterForecastYear() {
  // Without a selected year or a dataset the filter is left alone, but the sort and the grid
  // refill below still run. The result is true on every path, so it does not tell whether the
  // filter was set.
  if (SelectedYear != 0 && ForecastDataSet != nullptr) {
    try {
      // The start has to be worked out from SelectedYear first, since the end and the filter text
      // are both derived from it.
      ComputeFiscalYearStart();
      const TDateTime end = forecast::FiscalYearEnd(FiscalYearStart);
      // Filtering is off while the text is exchanged, so the new range takes effect in one step
      // when it is switched on again.
      ForecastDataSet->SetFiltered(false);
      ForecastDataSet->SetFilter(forecast::YearFilterText(FiscalYearStart, end, !PublicStore));
      ForecastDataSet->SetFiltered(true);
    } catch (const std::exception&) {
      // The filter stays as far as it got; the grid shows what the dataset shows.
    }
  }
  SortPublicItems();
  FillTwelveMonthGrid();
  return true;
}

void TfrmMainForecast::SortPublicItems() {
  // A private store's table is read through its index on the same two fields.
  if (!PublicStore) return;
  try {
    // Only a TRelayClientDataSet is sorted here. Another kind of dataset, or none at all, makes
    // the cast null and is left in its own order; a sort that throws is ignored, since the order
    // is not needed for the figures.
    if (auto* items = dynamic_cast<TRelayClientDataSet*>(ForecastDataSet)) {
      items->SortOnFields(kSortFields);
    }
  } catch (const std::exception&) {
  }
}

void TfrmMainForecast::SetupTwelveMonthColumns() {
  forecast::SetupTwelveMonthColumns(*forecastgrid1, FiscalMonthNames);
}

// Refills the grid from the rows the dataset currently shows, so a filter must be set before the
// call to have an effect on it.
void TfrmMainForecast::FillTwelveMonthGrid() {
  TCursorGuard busy(TCursor::crHourGlass);
  if (ForecastDataSet == nullptr || !ForecastDataSet->Active()) {
    // Without an open dataset the grid shrinks to one row. The cells are cleared before the
    // columns are set up, so that what the setup writes is not wiped again.
    forecastgrid1->SetRowCount(1);
    forecastgrid1->ClearCells();
    SetupTwelveMonthColumns();
    return;
  }
  forecast::FillTwelveMonthGrid(*ForecastDataSet, *forecastgrid1, FiscalMonthNames,
                                forecast::LongMonthNumber(FiscalStartMonth));
}

// The column plays no part: the style is decided for the row as a whole.
void TfrmMainForecast::forecastgrid1DrawCell(int /*col*/, int row, TStringCellStyle& style) {
  forecast::StyleTwelveMonthCell(*forecastgrid1, row, forecastgrid1->Color(), InfoTipColour(),
                                 style);
}

void TfrmMainForecast::BaseTsSummaryShow() {
  TCursorGuard busy(TCursor::crHourGlass);
  // When opening the forecast failed, there is nothing worth sorting or measuring, and the tab is
  // left as it is.
  if (OpenFailed) return;
  SortPublicItems();
  SetupTwelveMonthColumns();
  FillTwelveMonthGrid();
  // The month columns are sized after the fill, because the widths come from the texts now in the
  // cells. Row 0 is measured too. A widest text of 56 gives a column of 60 with the margin of 4.
  for (int col = forecast::kFirstMonthColumn; col <= forecast::kLastMonthColumn; ++col) {
    int widest = 0;
    for (int row = 0; row < forecastgrid1->RowCount(); ++row) {
      widest = std::max(widest, forecastgrid1->TextWidth(forecastgrid1->Cell(col, row)));
    }
    // A column whose cells are all blank keeps its width; otherwise it would shrink to the bare
    // margin.
    if (widest > 0) forecastgrid1->SetColWidth(col, widest + kAutoSizeMargin);
  }
}

// Opens the tracker for the row under the cursor. The consolidated view is refused first, since
// its rows are not to be opened from this grid.
void TfrmMainForecast::forecastgrid1DblClick() {
  if (ConsolidatedView) {
    Inform(kConsolidatedOnly);
    return;
  }
  const int row = forecastgrid1->Row();
  if (row < 0) return;
  // The id, stage and project are copied out of the cells before the tracker opens, because
  // OpenTracker can refill the grid and put other items in this row.
  const std::string id = forecastgrid1->Cell(forecast::kForecastIdColumn, row);
  int stage = -1;
  // A cell holding "45" gives 45; a blank or non-numeric one gives -1. The value is set again here
  // in case the failed conversion has changed it.
  if (!TryStrToInt(forecastgrid1->Cell(forecast::kStageColumn, row), stage)) stage = -1;
  const std::string project = forecastgrid1->Cell(forecast::kProjectColumn, row);
  OpenTracker(id, stage, project);
  // The id, not the row number, is what finds the item again after the refill.
  RefillAndSelectItem(id);
}

// Narrows the tracker's rows to one item's stage changes, leaving out month changes and deleted
// records. False, for a missing dataset or a filter that throws, makes OpenTracker give up before
// it creates the window.
bool TfrmMainForecast::FilterTrackerForItem(const std::string& forecast_id) {
  if (TrackerDataSet == nullptr) return false;
  try {
    TrackerDataSet->SetFiltered(false);
    TrackerDataSet->SetFilter("ForecastID = " + QuotedStr(forecast_id) +
                              " And MonthChanged <> TRUE" + " And SalesCycleChanged = TRUE" +
                              " And RecordState <> 'Deleted Record'");
    TrackerDataSet->SetFiltered(true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Narrows the forecast to the item's project, moves to the item, filters its tracker rows and then
// shows the tracker modally. Each early return leaves without a message, and the forecast's filter
// is put back on every way out.
void TfrmMainForecast::OpenTracker(const std::string& forecast_id, int stage,
                                   const std::string& project_name) {
  if (ForecastDataSet == nullptr) return;
  const std::string saved_filter = ForecastDataSet->Filter();
  // The destructor does the restoring, so it also covers the early returns and exceptions. It
  // swallows its own errors, because an exception leaving a destructor would end the program. It
  // holds a reference to saved_filter, which must stay declared before it.
  struct Restore {
    TDataSet& items;
    const std::string& filter;
    ~Restore() {
      try {
        items.SetFilter(filter);
        items.SetFiltered(true);
      } catch (const std::exception&) {
      }
    }
  } restore{*ForecastDataSet, saved_filter};
  ForecastDataSet->SetFiltered(false);
  // The project comes from the user's data: quoted, so that "O'Brien" is a name and no syntax.
  ForecastDataSet->SetFilter(
      saved_filter + (project_name.empty() ? std::string(" And ProjectName is null")
                                           : " And ProjectName = " + QuotedStr(project_name)));
  ForecastDataSet->SetFiltered(true);
  // This also makes the item the current record, which the Classification read further down
  // depends on.
  if (!ForecastDataSet->Locate("ForecastID", Variant(forecast_id), 0)) return;
  if (!FilterTrackerForItem(forecast_id)) return;
  // Being declared after the restore object, the tracker is freed before the forecast's filter
  // comes back.
  std::unique_ptr<TForm> tracker(CreateFormOfClass("TfrmForecastTracker", this));
  // Someone else's forecast, or the consolidated one, may be looked at but not changed from here.
  // A button that is not found by its name is passed over.
  if (ConsolidatedView || dm_.ViewingOtherForecast) {
    for (const char* name :
         {"cmdDelete", "cmdUpdateInfo", "cmdUpdateValues", "cmdSendToSalesMeeting"}) {
      if (auto* button = tracker->FindComponent<QWidget>(name)) button->setEnabled(false);
    }
  }
  // The window is created by class name, so it receives the item through Qt properties, and these
  // must be set before ShowModal.
  tracker->setProperty("CurrentStage", stage);
  tracker->setProperty("ItemForecastID", QString::fromStdString(forecast_id));
  const std::string classification = ForecastDataSet->FieldByName("Classification").AsString();
  // Just the first letter is passed on: "Upside" becomes "U". An empty classification stays empty,
  // as substr(0, 1) is valid on an empty string.
  tracker->setProperty("CurrentClass", QString::fromStdString(classification.substr(0, 1)));
  if (tracker->ShowModal() == mrOk) {
    TCursorGuard busy(TCursor::crHourGlass);
    SumSalesFunnel();
    ShowSalesFunnel();
    FillTwelveMonthGrid();
    // The project filter is still on at this point. The year change replaces it with the year's
    // filter and fills the grid again from the whole year, so it has to come last.
    cboYearChange(cboYear->findText(cboYear->currentText()));
  }
}

// A plan whose annual total is zero counts as no plan, just like a missing one. The lookup moves
// the plan dataset to the year's record.
bool TfrmMainForecast::HasPlanForYear(int year) {
  if (PlanInfoDataSet == nullptr || !PlanInfoDataSet->Active()) return false;
  try {
    return PlanInfoDataSet->Locate("Year", Variant(year), 0) &&
           PlanInfoDataSet->FieldByName("AnnualTotal").AsCurrency() != Currency();
  } catch (const std::exception&) {
    return false;
  }
}

// Switches the window to another year as one step that either completes or is taken back. A
// negative index means the text was typed, and it is looked up in the list first.
void TfrmMainForecast::cboYearChange(int index) {
  TCursorGuard busy(TCursor::crHourGlass);
  if (index < 0) index = cboYear->findText(cboYear->currentText());
  const int previous_year = SelectedYear;
  const int previous_index = shown_year_index_;
  try {
    // Text typed into the box that is no year of the list counts as a failed change.
    if (index < 0) throw Exception("No year of the list");
    // SelectedYear must change before FilterForecastYear, which reads it. An entry that is no
    // number throws here and is handled like an unknown year.
    SelectedYear = StrToInt(cboYear->itemText(index).toStdString());
    shown_year_index_ = index;
    FilterForecastYear();
    if (ConsolidatedView) {
      SetCaption("Consolidated Forecast");
      FillConsolidatedGrid();
      ShowOverdueItems();
      // The consolidated view stops here: the target, the funnel and the notice about a missing
      // plan belong to a single user's forecast.
      return;
    }
    SetCaption("Sales Forecast - " + cboYear->itemText(index).toStdString());
    LoadSalesTarget();
    SumSalesFunnel();
    ShowSalesFunnel();
    ShowOverdueItems();
    if (!HasPlanForYear(SelectedYear)) Inform(kNoPlan);
  } catch (const std::exception&) {
    SelectedYear = previous_year;
    shown_year_index_ = previous_index;
    // The text is set after the index, because setting the index rewrites the text of the box.
    // With no earlier index (-1) the box would otherwise end up blank.
    cboYear->setCurrentIndex(previous_index);
    cboYear->setEditText(QString::number(previous_year));
  }
}

// ==== Target and funnel =======================================================================

void TfrmMainForecast::LoadSalesTarget() {
  // The target starts at zero, so a closed plan dataset, a year without a plan and a failed read
  // all give zero, which ShowSalesFunnel takes as having no target.
  SalesTarget = Currency();
  if (PlanInfoDataSet == nullptr || !PlanInfoDataSet->Active()) return;
  try {
    if (PlanInfoDataSet->Locate("Year", Variant(SelectedYear), 0)) {
      SalesTarget = PlanInfoDataSet->FieldByName("AnnualTotal").AsCurrency();
    }
  } catch (const std::exception&) {
    SalesTarget = Currency();
  }
}

void TfrmMainForecast::SumSalesFunnel() {
  // Each call starts from nothing, so it may be repeated without adding up twice.
  FunnelSums = forecast::TFunnelSums();
  if (ForecastDataSet == nullptr) return;
  try {
    forecast::SumFunnel(*ForecastDataSet, FunnelSums);
  } catch (const std::exception&) {
    // The sums keep what they reached.
  }
}

// Works out the funnel from FunnelSums and SalesTarget and writes it to the labels. Both must be
// up to date, as nothing is read from the datasets here.
void TfrmMainForecast::ShowSalesFunnel() {
  Funnel = forecast::ComputeFunnel(FunnelSums, SalesTarget);
  // The percentages are shares of a target, so their text has to know when there is none.
  const bool has_target = SalesTarget != Currency();
  auto money = [](QLabel* label, Currency amount) {
    label->setText(QString::fromStdString(forecast::MoneyText(amount)));
  };
  auto percent = [has_target](QLabel* label, std::int64_t value) {
    label->setText(QString::fromStdString(forecast::PercentText(value, has_target)));
  };
  money(lblSalesTarget, Funnel.target);
  money(lblBkdYTDValue, Funnel.booked);
  percent(lblBkdYTDPer, Funnel.booked_percent);
  money(lblFcstdCommitted, Funnel.committed);
  money(lblFCstdUpside, Funnel.upside);
  money(lblWghtdForecastValue, Funnel.weighted);
  money(lblBkdAndForcastedValue, Funnel.booked_and_committed);
  percent(lblBkdAndForecastedPer, Funnel.booked_and_committed_percent);
  money(lblBktdAndWghtdValue, Funnel.booked_and_weighted);
  percent(lblBktAndWghtdPer, Funnel.booked_and_weighted_percent);
  lblTargetAmount->setText(
      QString::fromStdString(BracketNegative(forecast::MoneyText(Funnel.amount_to_target))));
  money(lblForecastTotal, Funnel.forecast_total);
}

// The order matters: the target and the sums are both inputs of the display.
void TfrmMainForecast::RefreshTargetAndFunnel() {
  LoadSalesTarget();
  SumSalesFunnel();
  ShowSalesFunnel();
}

void TfrmMainForecast::lblSalesTargetDblClick() { Inform(kTargetHint); }

// A QLabel has no double-click signal, so the target label's double-click is caught here.
// Returning true ends its handling; all other events go on to the base form.
bool TfrmMainForecast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblSalesTarget && event->type() == QEvent::MouseButtonDblClick) {
    RunGuarded([this] { lblSalesTargetDblClick(); });
    return true;
  }
  return TfrmSubForm::eventFilter(watched, event);
}

}  // namespace dorvik

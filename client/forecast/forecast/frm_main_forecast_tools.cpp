// The forecast window's smaller commands: the CSV export of the shown items, the sales-cycle
// filter and its removal, and the price list's searches, sort and the part-number box.
#include <QLineEdit>

#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_feeds.h"
#include "client/forecast/forecast/figures/forecast_other_views.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/forecast/frm_select_sales_cycle.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;

// Told after the CSV has been written without an exception; an error shows kExportFailed instead.
constexpr char kExported[] = "This forecast was exported successfully";
constexpr char kExportFailed[] = "Unable to create an Export file";
constexpr char kFilterFailed[] =
    "A problem occured while running the Sales Cycle filter\rPlease re-select a Sales Cycle and "
    "try again";

// True while a record is being changed or added. txtPartNoChange asks this so that typing on in
// the part-number box does not start a second insert.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

}  // namespace

// Wires the commands to their handlers, with RunGuarded around each handler that touches data or a
// dialog. The tool-tip handler is connected directly, as it only reads and sets the combo box.
void TfrmMainForecast::SetupToolHandlers() {
  connect(ExportForecastTocsv1, &QAction::triggered, this,
          [this] { RunGuarded([this] { ExportForecastTocsv1Click(); }); });
  connect(FilterBySalesCycle1, &QAction::triggered, this,
          [this] { RunGuarded([this] { FilterBySalesCycle1Click(); }); });
  connect(RemoveFilter1, &QAction::triggered, this,
          [this] { RunGuarded([this] { RemoveFilter1Click(); }); });
  cmdPartNumberSearch->OnClick = [this] { RunGuarded([this] { cmdPartNumberSearchClick(); }); };
  cmdDescriptionSearch->OnClick = [this] { RunGuarded([this] { cmdDescriptionSearchClick(); }); };
  // Enter in a search box clicks the button beside it, so the key and the mouse take the same
  // guarded path.
  connect(txtPartNumberSearch, &QLineEdit::returnPressed, this,
          [this] { cmdPartNumberSearch->click(); });
  connect(txtDescriptionSearch, &QLineEdit::returnPressed, this,
          [this] { cmdDescriptionSearch->click(); });
  dbGrdMainForecast->OnTitleClick = [this](TColumn& column) {
    RunGuarded([this, &column] { dbGrdMainForecastTitleClick(column); });
  };
  connect(txtPartNo, &QLineEdit::textChanged, this,
          [this] { RunGuarded([this] { txtPartNoChange(); }); });
  // The hint follows the company shown, so it is right whenever the pointer rests on the box.
  connect(DBcboCompany, &QComboBox::currentTextChanged, this, [this] { DBcboCompanyMouseMove(); });
}

// ==== CSV export ================================================================================

void TfrmMainForecast::ExportForecastTocsv1Click() {
  TSaveDialog Save1;
  Save1.Name = "Save1";
  Save1.Filter = "CSV File|*.csv|Text File|*.txt";
  Save1.DefaultExt = "csv";
  Save1.Options = ofOverwritePrompt | ofHideReadOnly;
  // A cancelled dialog ends the command silently, before the dataset is looked at or a file is
  // touched.
  if (!Save1.Execute() || Save1.FileName.empty()) return;
  if (ForecastDataSet == nullptr) return;
  try {
    // The guard lives inside the try block, so the hourglass is gone before either message box
    // appears.
    TCursorGuard hourglass(TCursor::crHourGlass);
    forecast::WriteForecastCsv(*ForecastDataSet, Save1.FileName, DefaultFormatSettings());
  } catch (const std::exception&) {
    ShowMessage(kExportFailed);
    return;
  }
  Inform(kExported);
}

// ==== The sales-cycle filter ====================================================================

void TfrmMainForecast::FilterBySalesCycle1Click() {
  RemoveFilter1->setEnabled(true);
  int stage = 0;
  {
    // The block ends the dialog's life before the query runs. The stage is therefore copied out
    // while the radios still exist, and on anything but mrOk the shown items stay as they are.
    TfrmSelectSalesCycle dialog(this);
    if (dialog.ShowModal() != mrOk) return;
    stage = dialog.ChosenStage();
  }
  ApplySalesCycleFilter(stage);
  const std::string year = cboYear->currentText().toStdString();
  if (ConsolidatedView) {
    SetCaption("Filtered Consolidated Forecast - " + year);
  } else if (dm_.ViewingOtherForecast) {
    SetCaption(Caption() + " (Filtered)");
  } else {
    SetCaption("Filtered Forecast");
  }
}

// Undoes the stage filter by reloading through ClearSalesCycleFilter, then picks the caption by
// the same three cases as the filter: consolidated view, another user's forecast, the user's own.
void TfrmMainForecast::RemoveFilter1Click() {
  RemoveFilter1->setEnabled(false);
  ClearSalesCycleFilter();
  const std::string year = cboYear->currentText().toStdString();
  if (ConsolidatedView) {
    SetCaption("Un-Filtered Consolidated Forecast - " + year);
  } else if (dm_.ViewingOtherForecast) {
    SetCaption("Un-Filtered Forecast");
  } else {
    SetCaption("Sales Forecast - " + year);
  }
}

// The condition is glued to the end of the forecast's SQL, so it brings its own leading space and
// AND, and that SQL must already have a WHERE clause and nothing after it. Stage 45 gives " AND
// SalesCycle = 45".
void TfrmMainForecast::ApplySalesCycleFilter(int stage) {
  RunSalesCycleFilter(" AND SalesCycle = " + std::to_string(stage));
}

// Removal takes the same route as filtering, so the funnel, the summary tab and the year filter
// are rebuilt here too.
void TfrmMainForecast::ClearSalesCycleFilter() { RunSalesCycleFilter(""); }

// Reloads the items with a condition added to the base statement. A failure is told to the user,
// and ShowFilteredItems still runs afterwards, so the window is redrawn from whatever the dataset
// then holds.
void TfrmMainForecast::RunSalesCycleFilter(const std::string& condition) {
  TRelayClientDataSet& items = dm_.cdsForecast;
  try {
    // The consolidated view has its own statement; otherwise the dataset's current text is the
    // base. This relies on that text having been put back after the previous run: choosing 45 and
    // then 75 must start from the plain statement, not from one that already ends in SalesCycle =
    // 45.
    UnfilteredForecastSql = ConsolidatedView ? ConsolidatedForecastSql : items.SQL();
    // With nobody else's name recorded, the viewed name becomes the current user's.
    if (ViewedUserName.empty()) ViewedUserName = dm_.CurrentUserName;
    // The dataset's own text and owner come back whatever happens, so that a later reload runs
    // the parameterised forecast again (a consolidated text has no owner to keep it).
    forecast::OpenWithSql(items, UnfilteredForecastSql + condition, [this, &items] {
      // The owner as the forecast was loaded by (SetForecastOwner), so that the filter keeps to
      // the same name's items.
      if (TParam* owner = items.Params().FindParam("sEnteredBy")) {
        // The viewed name counts only while another user's forecast is shown; otherwise the
        // parameter gets the current user's name, even if ViewedUserName still holds something
        // else.
        owner->SetAsString(
            ForecastOwnerName(dm_.ViewingOtherForecast ? ViewedUserName : dm_.CurrentUserName));
      }
    });
  } catch (const std::exception&) {
    Inform(kFilterFailed);
  }
  ShowFilteredItems();
}

void TfrmMainForecast::ShowFilteredItems() {
  // The funnel is summed twice, as the window always did after a filter.
  SumSalesFunnel();
  // SumSalesFunnel starts from fresh sums, so this second pass replaces the first and does not
  // double the amounts.
  SumSalesFunnel();
  ShowSalesFunnel();
  ShowTab(BaseTsSummary);
  // The year filter comes after the reload because it works on the dataset's new rows; it also
  // sorts them and refills the twelve-month grid.
  FilterForecastYear();
}

// ==== The price list ============================================================================

void TfrmMainForecast::cmdPartNumberSearchClick() {
  // A partial, case-blind match: "ab1" can land on "AB100". The result is not looked at, so a
  // search without a match gives no message.
  dm_.cdsProducts.Locate("PartNo", Variant(txtPartNumberSearch->text().toStdString()),
                         loCaseInsensitive | loPartialKey);
}

void TfrmMainForecast::cmdDescriptionSearchClick() {
  dm_.cdsProducts.Locate("Description", Variant(txtDescriptionSearch->text().toStdString()),
                         loCaseInsensitive | loPartialKey);
}

void TfrmMainForecast::dbGrdMainForecastTitleClick(TColumn& column) {
  // One flag serves all the columns, so a click on a different title carries on the alternation
  // instead of starting it again for that column.
  ProductSortDescending = !ProductSortDescending;
  SortGridColumn(*dbGrdMainForecast, column, ProductSortDescending);
}

void TfrmMainForecast::DBcboCompanyMouseMove() {
  const QString company = DBcboCompany->currentText();
  // An empty box sets no new tip, so the last company's tip remains.
  if (!company.isEmpty()) DBcboCompany->setToolTip(company);
}

// The first text entered in the box while the dataset is only being browsed opens a new record. Qt
// sends textChanged for text set by code as well as for typing, so filling the box from code gets
// here too.
void TfrmMainForecast::txtPartNoChange() {
  // Clearing the box must not start an item, and Insert needs an open dataset.
  if (txtPartNo->text().isEmpty() || ForecastDataSet == nullptr || !ForecastDataSet->Active()) {
    return;
  }
  if (!Editing(*ForecastDataSet)) ForecastDataSet->Insert();
}

}  // namespace dorvik

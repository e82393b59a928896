/*
 * Copies the rows of a private forecast into the user's public forecast after a question, and
 * reports the outcome. The click handler finds the open forecast window, takes the rows it shows
 * as the source, and hands them to the export with the public item and history datasets. The
 * export first sends older pending changes, then collects the new rows in both datasets and sends
 * them together. On failure it withdraws its rows and raises; the handler turns that into a
 * message and leaves the dialog open.
 */
#include "client/forecast/forecast/frm_forecast_export.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/posts_held.h"
#include "client/forecast/forecast/forecast_entry.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kQuestion[] =
    "All Items from this Forecast will be added to your Public Forecast\rAre you sure you want to "
    "continue with the export ?";
constexpr char kExported[] = "The Forecast data was exported successfully";
constexpr char kFailed[] = "An error occurred during the export process";

// Copied in this order; DateSaved comes between the competitors and the stage.
constexpr const char* kFirstFields[] = {
    "Date",        "Month",       "ProjectName", "Company",    "Contact",       "Description",
    "PartNumber",  "Qty",         "DiscPercent", "ListPrice",  "NetSalesPrice", "Competitor1",
    "Competitor2", "Competitor3", "Competitor4", "Competitor5"};
// The item's key is in neither list: the copy gets its own. The first forecast value and date are
// carried over, so the copy keeps the original's starting point.
constexpr const char* kLastFields[] = {"SalesCycle", "Classification", "FirstValueForecasted",
                                       "InitialForecastDate"};

}  // namespace

TfrmForecastExport::TfrmForecastExport(QWidget* owner) : TForm(owner) {
  SetName("frmForecastExport");
  SetCaption("Export Forecast");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  txtForecastName = NewControl<QLineEdit>(area, "txtForecastName");
  txtForecastName->setReadOnly(true);
  txtYear = NewControl<QLineEdit>(area, "txtYear");
  txtYear->setReadOnly(true);
  cmdStartExport = NewControl<TButton>(area, "cmdStartExport", "Start Export");
  cmdStartExport->SetHint("Begin the export process");
  cmdStartExport->OnClick = [this] { cmdStartExportClick(); };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* boxes = new QFormLayout;
  boxes->addRow("Forecast Name", txtForecastName);
  boxes->addRow("The Year Currently Selected - ", txtYear);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(boxes);
  layout->addLayout(ButtonRow({cmdStartExport, cmdCancel}));
  resize(380, 130);
}

// The two boxes are filled from ExportYear and ForecastName at each show, so both must be set
// before it. The focus starts on Cancel, so a stray key press does not start the export.
void TfrmForecastExport::showEvent(QShowEvent* event) {
  txtForecastName->setText(QString::fromStdString(ForecastName));
  txtYear->setText(QString::number(ExportYear));
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  cmdCancel->setFocus();
}

void TfrmForecastExport::ExportItems(TDataSet& source, TRelayClientDataSet& items,
                                     TRelayClientDataSet& history) {
  // Both datasets have to be open before anything is sent or inserted; one that is already open is
  // left as it is.
  if (!items.Active()) items.Open();
  if (!history.Active()) history.Open();
  // What a failed post left cached goes first and alone: a failed export then takes back its
  // own rows and nothing else.
  TRelayClientDataSet::ApplyUpdatesTogether({&items, &history});
  // The send of older changes stands outside this block on purpose of order: if it fails, the
  // handler below does not run and does not cancel those changes.
  try {
    {
      // One transaction for the whole year, not two round trips and commits an item; the keys
      // are given as each row is inserted, so each history row names its item already.
      const TPostsHeld held_items(items);
      // Both holds end with the inner block, before the joint send below, and also when a row
      // raises on the way.
      const TPostsHeld held_history(history);
      for (source.First(); !source.Eof(); source.Next()) {
        items.Insert();
        for (const char* field : kFirstFields) {
          items.FieldByName(field).SetAsVariant(source.FieldByName(field).AsVariant());
        }
        // The copy is stamped with the moment of the export, not with the source row's saving
        // time.
        items.FieldByName("DateSaved").SetAsDateTime(Now());
        for (const char* field : kLastFields) {
          items.FieldByName(field).SetAsVariant(source.FieldByName(field).AsVariant());
        }
        items.Post();
        // Runs after the item's Post, while the new item is still the current row, so its key and
        // stage can be read from there. The history row is dated today.
        forecast::AppendCreationRow(history, items.FieldByName("ForecastID").AsString(),
                                    items.FieldByName("SalesCycle").AsInteger(), Date());
      }
    }
    TRelayClientDataSet::ApplyUpdatesTogether({&items, &history});
  } catch (...) {
    // A row still open in insert or edit state is dropped with Cancel first; CancelUpdates then
    // removes the rows already posted but not sent. Since older changes went out beforehand, only
    // rows of this export are affected.
    for (TRelayClientDataSet* dataset : {&items, &history}) {
      if (dataset->State() == dsInsert || dataset->State() == dsEdit) dataset->Cancel();
      if (dataset->UpdatesPending()) dataset->CancelUpdates();
    }
    // Raised again so that the caller learns of the failure; the clean-up alone would look like
    // success.
    throw;
  }
}

// The year itself is not applied here: the rows exported are those the forecast window's dataset
// shows at this moment. Declining the question leaves everything as it was.
void TfrmForecastExport::cmdStartExportClick() {
  if (!AskYes(kQuestion)) return;
  bool exported = false;
  {
    // The guard's block ends before the messages, so the hourglass is gone by the time the user
    // has to answer one.
    TCursorGuard hourglass(TCursor::crHourGlass);
    try {
      TfrmMainForecast* forecast = OpenForecastWindow();
      // A missing window or dataset takes the same way out as a failed export, through the handler
      // below.
      if (forecast == nullptr || forecast->ForecastDataSet == nullptr) {
        throw Exception("No private forecast is shown");
      }
      TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
      ExportItems(*forecast->ForecastDataSet, dm.cdsForecast, dm.cdsDateTracker);
      exported = true;
    } catch (const std::exception&) {
      exported = false;
    }
  }
  if (!exported) {
    Inform(kFailed);
    return;
  }
  Inform(kExported);
  // Set only after success, so a failed export can be tried again from the same dialog.
  SetModalResult(mrOk);
}

}  // namespace dorvik

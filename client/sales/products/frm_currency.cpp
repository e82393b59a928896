/*
 * Maintains the list of currency rows, one at a time on the detail page or together in the grid.
 * The boxes, grid and navigator all work through dsCurrency on the data module's shared
 * cdsCurrency, and insert, save and cancel are handed to the data module under one module name.
 * The constructor builds the controls first and calls FormCreate last, because FormCreate binds
 * the boxes. SaveRecord and CancelEdit share refused_row_, which decides whether Cancel drops
 * unsent changes or takes the data module's usual route.
 */
#include "client/sales/products/frm_currency.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"

namespace dorvik {

namespace {

constexpr char kModule[] = "Currency";

}  // namespace

TfrmCurrency::TfrmCurrency(QWidget* owner) : TfrmBaseForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmCurrency");
  SetCaption("Currency");
  pnlSubForm->hide();  // no search panel
  txtCountry = NewControl<TDBEdit>(BaseTsDetail, "txtCountry");
  txtCurrency = NewControl<TDBEdit>(BaseTsDetail, "txtCurrency");
  auto* fields = new QGridLayout;
  fields->setContentsMargins(8, 8, 8, 8);
  fields->addWidget(BuddyLabel(BaseTsDetail, "lblCountry", "Country", txtCountry), 0, 0);
  fields->addWidget(txtCountry, 0, 1);
  fields->addWidget(BuddyLabel(BaseTsDetail, "lblCurrency", "Currency Or Symbol", txtCurrency), 1,
                    0);
  fields->addWidget(txtCurrency, 1, 1);
  fields->setColumnStretch(1, 1);
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  detail->insertLayout(1, fields);

  DbiMainGrid->SetDataSource(&dsCurrency);
  DbiMainGrid->Columns().Add("Country", "Country", 150);
  DbiMainGrid->Columns().Add("Currency", "Currency Or Symbol", 150);
  DBNavigator1->SetDataSource(&dsCurrency);
  dsCurrency.OnStateChange = [this](TDataSource&) { FormActivate(); };
  OnActivate = [this] { FormActivate(); };
  FormCreate();
}

TfrmCurrency::~TfrmCurrency() = default;

void TfrmCurrency::FormCreate() {
  TfrmBaseForm::FormCreate();
  // A failed open is swallowed and the binding below still runs, so the window is built even when
  // the list stays closed.
  try {
    if (!dm_.cdsCurrency.Active()) dm_.cdsCurrency.Open();
  } catch (const std::exception&) {
  }
  dsCurrency.SetDataSet(&dm_.cdsCurrency);
  txtCountry->SetDataSource(&dsCurrency);
  txtCountry->SetDataField("Country");
  txtCurrency->SetDataSource(&dsCurrency);
  txtCurrency->SetDataField("Currency");
}

void TfrmCurrency::FormActivate() {
  try {
    dm_.ShowDataSetState(dm_.cdsCurrency);
  } catch (const std::exception&) {
  }
}

void TfrmCurrency::SetupWindow() { resize(413, 246); }

bool TfrmCurrency::NewRecord() {
  const bool inserted = dm_.InsertModuleRecord(dm_.cdsCurrency, kModule);
  if (inserted) {
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    txtCountry->setFocus();
  }
  return inserted;
}

bool TfrmCurrency::CancelEdit() {
  if (refused_row_) {
    // The row the server refused is given up: its unsent insert or change goes with it.
    refused_row_ = false;
    DropUnsentChanges(dm_.cdsCurrency);
    return true;
  }
  return dm_.CancelModuleRecord(dm_.cdsCurrency, kModule);
}

bool TfrmCurrency::DeleteRecord() {
  dm_.Deletions().DeleteCurrentCurrency();
  return true;
}

bool TfrmCurrency::SaveRecord() {
  CommitBoxes({txtCountry, txtCurrency});
  // Two conditions make a save: the row was posted, and no change is left waiting in the cache. If
  // the post succeeds but the send leaves one change behind, ChangeCount() is 1 and the row is
  // taken back below instead of being reported as saved.
  if (dm_.PostModuleRecord(dm_.cdsCurrency, kModule) && dm_.cdsCurrency.ChangeCount() == 0) {
    refused_row_ = false;
    return true;
  }
  // A second row for a country is refused by the server's key: the data module has said so,
  // and the row goes back into editing instead of staying unsendable in the cache.
  if (!TakeBackRefusedRow(dm_.cdsCurrency).empty()) refused_row_ = true;
  return false;
}

void TfrmCurrency::ExportUploadHtml() { HtmlUploadNotAvailable(); }

}  // namespace dorvik

/*
 * Lets the user tick account captions, copy them to a second list and store that list in the local
 * table tblScrollFields. Transfer and Clear All change only the lists; the table is written when
 * Apply is clicked. FormCreate narrows the shared cdsFieldDefs before the captions are read, and
 * the destructor undoes that, so the filter lasts as long as the dialog object. The grid below
 * only displays another dataset, cdsScrollFields.
 */
#include "client/accounts/fields/frm_scrolling_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmScrollingText::TfrmScrollingText(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmScrollingText");
  SetCaption("Scrolling Banner Fields");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstAllFields = NewControl<QListWidget>(area, "lstAllFields");
  Button1 = NewControl<TButton>(area, "Button1", "&Transfer Fields >>");
  lstNewFields = NewControl<QListWidget>(area, "lstNewFields");
  cmdClearAll = NewControl<TButton>(area, "cmdClearAll", "C&lear All >>");
  cmdApply = NewControl<TButton>(area, "cmdApply", "&Apply");
  cmdApply->SetDefault(true);
  cmdApply->SetModalResult(mrOk);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  dsScrollFields.SetName("dsScrollFields");
  dsScrollFields.SetDataSet(&dm_.cdsScrollFields);
  DBGrid1 = NewControl<TDBGrid>(area, "DBGrid1");
  DBGrid1->SetDataSource(&dsScrollFields);
  DBGrid1->SetReadOnly(true);
  DBGrid1->setMaximumHeight(110);

  auto* all_label = NewControl<QLabel>(area, "lblAllFields", QStringLiteral("Account &Fields"));
  all_label->setBuddy(lstAllFields);
  auto* new_label = NewControl<QLabel>(area, "lblNewFields", QStringLiteral("&Banner Fields"));
  new_label->setBuddy(lstNewFields);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(Button1);
  middle->addWidget(cmdClearAll);
  middle->addStretch(1);
  auto* lists = new QGridLayout;
  lists->addWidget(all_label, 0, 0);
  lists->addWidget(new_label, 0, 2);
  lists->addWidget(lstAllFields, 1, 0);
  lists->addLayout(middle, 1, 1);
  lists->addWidget(lstNewFields, 1, 2);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdApply);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(lists, 1);
  layout->addWidget(DBGrid1);
  layout->addLayout(buttons);
  resize(520, 420);

  Button1->OnClick = [this] { Button1Click(); };
  cmdClearAll->OnClick = [this] { cmdClearAllClick(); };
  cmdApply->OnClick = [this] { cmdApplyClick(); };
  FormCreate();
}

// The catch is needed because an exception that leaves a destructor ends the program.
TfrmScrollingText::~TfrmScrollingText() {
  try {
    dm_.cdsFieldDefs.SetFilter(kept_filter_);
    dm_.cdsFieldDefs.SetFiltered(kept_filtered_);
  } catch (const std::exception&) {
  }
}

void TfrmScrollingText::FormCreate() {
  // Both values are kept before anything can fail or change, so the destructor has the dataset's
  // own state to put back even when opening raises.
  kept_filter_ = dm_.cdsFieldDefs.Filter();
  kept_filtered_ = dm_.cdsFieldDefs.Filtered();
  try {
    if (!dm_.cdsFieldDefs.Active()) dm_.cdsFieldDefs.Open();
    // The filter text becomes TableName = 'Accounts'.
    dm_.cdsFieldDefs.SetFilter("TableName = " + QuotedStr("Accounts"));
    dm_.cdsFieldDefs.SetFiltered(true);
  } catch (const std::exception&) {
    MessageBox("Can't open the Field Defs table", kDorvik, TMsgIcon::Information);
  }
  // Also runs after a failure: if the dataset is still closed, it leaves the list empty and the
  // dialog stays usable.
  FillAccountFieldCaptions();
}

void TfrmScrollingText::FillAccountFieldCaptions() {
  lstAllFields->clear();
  TDataSet& defs = dm_.cdsFieldDefs;
  if (!defs.Active()) return;
  for (defs.First(); !defs.Eof(); defs.Next()) {
    const std::string caption = defs.FieldByName("FieldCaption").AsString();
    // The test is on the caption users see, not on the field name, so the field would appear in
    // the list if its caption were changed.
    if (caption == "Account Number") continue;
    // Passing the list as parent adds the item to it and gives it ownership. Setting a check state
    // is what makes the tick box show; the flag lets the user change it.
    auto* item = new QListWidgetItem(QString::fromStdString(caption), lstAllFields);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // The loop has moved the cursor of a shared dataset to its end; this leaves it on the first
  // account row.
  defs.First();
}

void TfrmScrollingText::Button1Click() { TransferCheckedFields(); }

// Rebuilds the banner list on each call, so repeated transfers add no duplicates. The order is
// that of lstAllFields, not of ticking: ticking the third caption and then the first gives first,
// third.
void TfrmScrollingText::TransferCheckedFields() {
  lstNewFields->clear();
  for (int i = 0; i < lstAllFields->count(); ++i) {
    QListWidgetItem* item = lstAllFields->item(i);
    if (item->checkState() == Qt::Checked) lstNewFields->addItem(item->text());
  }
}

// The ticks in lstAllFields stay, so another transfer brings the same captions back.
void TfrmScrollingText::cmdClearAllClick() { lstNewFields->clear(); }

void TfrmScrollingText::cmdApplyClick() {
  SaveScrollFields();
  SetModalResult(mrOk);
}

void TfrmScrollingText::SaveScrollFields() {
  marl::TMarlTable& table = dm_.tblScrollFields;
  if (!table.Active()) table.Open();
  // The loop below has no Next: it relies on Delete moving on to the following row.
  table.First();
  while (!table.Eof()) table.Delete();
  // One row per caption, inserted in list order, which is the banner's order. With nothing chosen
  // the table stays empty.
  for (const std::string& caption : ChosenCaptions()) {
    table.Insert();
    table.FieldByName("FieldName").SetAsString(caption);
    table.Post();
  }
}

std::vector<std::string> TfrmScrollingText::ChosenCaptions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < lstNewFields->count(); ++i) {
    captions.push_back(lstNewFields->item(i)->text().toStdString());
  }
  return captions;
}

}  // namespace dorvik

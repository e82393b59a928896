/*
 * Shows declined to-do items and lets the user delete or forward them. Both windows bind to the
 * data module's one cdsDeclineToDo, so the row that is current in the notice is also the one the
 * forward dialog shows and changes, with no key handed over. A delete and a confirmed forward both
 * end in RefreshDeclinedToDos, which decides whether the notice stays open.
 */
#include "client/diary/intray/frm_decline_todo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

}  // namespace

// ---- TfrmDeclineToDo ---------------------------------------------------------------------------

TfrmDeclineToDo::TfrmDeclineToDo(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDeclineToDo");
  SetCaption("Item Declined");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsDeclineToDO.SetDataSet(&dm_.cdsDeclineToDo);
  BindDeclinedFields();
  resize(440, 340);
  CentreOnMainForm(*this);
}

TfrmDeclineToDo::~TfrmDeclineToDo() = default;

void TfrmDeclineToDo::BindDeclinedFields() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* form = new QFormLayout;
  TDataSource* s = &dsDeclineToDO;
  txtReference = AddShownEdit(area, form, "Reference", "txtReference", s, "Reference");
  txtCreatedDate = AddShownEdit(area, form, "Date Created", "txtCreatedDate", s, "CreatedDate");
  txtSentTo = AddShownEdit(area, form, "Sent To", "txtSentTo", s, "SendTo");
  // AddShownEdit leaves its edits read-only; this is the only one on the notice switched back to
  // editable.
  txtSentTo->SetReadOnly(false);
  memNotes = NewBoundMemo(area, "memNotes", s, "Notes");
  auto* notes = new QLabel(QStringLiteral("Notes"), area);
  notes->setBuddy(memNotes);
  form->addRow(notes, memNotes);
  txtReason = AddShownEdit(area, form, "Reason", "txtReason", s, "ShortNote");
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  DBNavigator1 = NewControl<TDBNavigator>(area, "DBNavigator1");
  DBNavigator1->SetDataSource(s);
  // Only moving between items is offered here. Deleting goes through cmdDelete, which also
  // refreshes the list and closes the notice after the last item.
  DBNavigator1->SetVisibleButtons({nbPrior, nbNext});
  buttons->addWidget(DBNavigator1);
  buttons->addStretch();
  cmdDelete = NewControl<TButton>(area, "cmdDelete", "Delete Item");
  cmdDelete->SetIconName("edit-delete");
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };
  cmdSendOn = NewControl<TButton>(area, "cmdSendOn", "Forward...");
  cmdSendOn->SetIconName("mail-forward");
  cmdSendOn->OnClick = [this] { cmdSendOnClick(); };
  buttons->addWidget(cmdDelete);
  buttons->addWidget(cmdSendOn);
  column->addLayout(buttons);
}

void TfrmDeclineToDo::cmdDeleteClick() {
  TRelayClientDataSet& declined = dm_.cdsDeclineToDo;
  // The creator's delete is a real one: the item has nobody left to act on it.
  if (declined.Active() && !declined.IsEmpty()) declined.Delete();
  // Runs even when there was no row to delete, so a click on an already empty list still closes
  // the notice.
  RefreshDeclinedToDos();
}

void TfrmDeclineToDo::cmdSendOnClick() {
  std::unique_ptr<TfrmSelectAccountTeam> forward(new TfrmSelectAccountTeam(this));
  // On mrOk the dialog has already posted the change, so only the list has to be read again. After
  // Cancel nothing was written and the notice stays on its row.
  if (forward->ShowModal() == mrOk) RefreshDeclinedToDos();
}

// Either condition alone ends the notice: being offline closes it even if rows remain. Online with
// two items, deleting one leaves done false and the notice open; deleting the second makes IsEmpty
// true and closes it.
void TfrmDeclineToDo::RefreshDeclinedToDos() {
  bool done = !dm_.IsOnline();
  TRelayClientDataSet& declined = dm_.cdsDeclineToDo;
  declined.Close();
  declined.Open();
  if (declined.IsEmpty()) done = true;
  if (!done) return;
  // A modal notice has to end through its modal result, so that the caller's ShowModal returns;
  // Close serves a notice that was shown without being modal.
  if (IsShownModal()) {
    SetModalResult(mrOk);
  } else {
    Close();
  }
}

// ---- TfrmSelectAccountTeam ---------------------------------------------------------------------

TfrmSelectAccountTeam::TfrmSelectAccountTeam(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSelectAccountTeam");
  SetCaption("Internal Employees");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsDeclineToDO.SetDataSet(&dm_.cdsDeclineToDo);
  dsUsers.SetDataSet(&dm_.cdsUsers);
  // The user list is shared through the data module, so it is opened only if it is still closed,
  // and this dialog leaves it open when it goes.
  if (!dm_.cdsUsers.Active()) dm_.cdsUsers.Open();
  BindForwardFields();
  resize(380, 420);
  CentreOnMainForm(*this);
}

TfrmSelectAccountTeam::~TfrmSelectAccountTeam() = default;

void TfrmSelectAccountTeam::BindForwardFields() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  lblAccountName = NewControl<TDBText>(area, "lblAccountName");
  lblAccountName->SetDataSource(&dsDeclineToDO);
  lblAccountName->SetDataField("AccountName");
  QFont bold = lblAccountName->font();
  bold.setBold(true);
  lblAccountName->setFont(bold);
  column->addWidget(lblAccountName);
  column->addWidget(new QLabel(QStringLiteral("Notes"), area));
  memNotes = NewBoundMemo(area, "memNotes", &dsDeclineToDO, "Notes");
  column->addWidget(memNotes);
  // Several rows can be marked although only one is accepted; cmdOKClick counts them and tells the
  // user.
  dbGridUsers = NewListGrid(area, "dbGridUsers", &dsUsers, true);
  dbGridUsers->Columns().Add("FullName", "Users Name", 300);
  column->addWidget(dbGridUsers, 1);
  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
}

void TfrmSelectAccountTeam::cmdOKClick() {
  const int selected = dbGridUsers->SelectedRows().Count();
  if (selected == 0) {
    Inform("You have not selected a Team member from the list");
    // cmdOK carries mrOk from AddOkCancel. Without this reset the dialog would close as if the
    // item had been forwarded, and the notice would refresh for nothing.
    SetModalResult(mrNone);
    return;
  }
  if (selected > 1) {
    Inform("You can only choose to forward this item to one user");
    SetModalResult(mrNone);
    return;
  }
  TRelayClientDataSet& declined = dm_.cdsDeclineToDo;
  // The five fields change between one Edit and one Post, so the new recipient and the reset state
  // are stored together.
  declined.Edit();
  declined.FieldByName("SendTo").SetAsString(dm_.cdsUsers.FieldByName("FullName").AsString());
  declined.FieldByName("CreatedBy").SetAsString(dm_.GetUserFullName());
  // The item goes out as not yet received. Declined and Completed are emptied rather than set to a
  // value, so no trace of the earlier refusal stays in them.
  declined.FieldByName("Received").SetAsBoolean(false);
  declined.FieldByName("Declined").Clear();
  declined.FieldByName("Completed").Clear();
  declined.Post();
}

}  // namespace dorvik

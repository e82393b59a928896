/*
 * Collects the account, the contact and the assignee of a to-do item and passes one row of cdsToDo
 * on to the dialogs that finish it. The selection lives in the cursors of cdsAccounts and
 * cdsContacts: the lookups move them, the detail edits show their current rows, and Next reads
 * numbers and role names from them. Next copies the numbers, resolves the assignee and then opens
 * the action and details dialogs; a refusal in the first two steps cancels the row, and the next
 * try inserts a fresh one. Timers suspended by the constructor are resumed once, by DoClose or by
 * the destructor.
 */
#include "client/diary/todo/frm_todo_main.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_picks.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "client/diary/calendar/todo_controls.h"
#include "client/diary/todo/frm_todo_dialogs.h"
#include "client/diary/todo/frm_todo_retieve_data.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// ResolveToDoAssignee compares GetUserFullName's answer with this text and treats a match like an
// empty name, so that the text is not stored as the person the item goes to.
constexpr const char* kNoFullName = "UnableToGetUsersFullName";

void Say(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsInsert || dataset.State() == dsEdit;
}

// A closed or empty dataset gives "" instead of a field access, so callers can treat "no current
// row" and "blank field" alike. TakeAccountAndContact relies on this to notice that no contact is
// chosen.
std::string ValueOf(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return "";
  return dataset.FieldByName(field).AsString();
}

}  // namespace

TfrmToDoMain::TfrmToDoMain(QWidget* owner)
    : TForm(owner, TFormStyle::fsMDIChild), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoMain");
  SetCaption("To Do Dialog");
  // Accounts use two datasets, a list for the lookup and cdsAccounts for the details, so a choice
  // in the list has to be carried over by AccountLookupChange. Contacts use cdsContacts for both,
  // so moving its cursor is enough to change the details.
  dsAccountList.SetDataSet(&dm_.AccountList());
  dsContactList.SetDataSet(&dm_.cdsContacts);
  dsAccounts.SetDataSet(&dm_.cdsAccounts);
  dsContacts.SetDataSet(&dm_.cdsContacts);
  SetupControls();
  resize(659, 392);
  move(0, 0);
  dm_.SuspendTimers();
  // Personal mode disables four of the six choices and leaves Dorvik and Myself. Myself is then
  // checked in either mode, so a user who goes straight to Next already has an assignee.
  if (dm_.PersonalMode) {
    rdoDorvik->setChecked(false);
    for (QRadioButton* b : {rdoGlobalDorvik, rdoIntSalesContact, rdoTechContact, rdoOtherAction}) {
      b->setEnabled(false);
    }
  }
  rdoMySelf->setChecked(true);
  // Insert needs an open dataset, so a closed cdsToDo is loaded first. The row stays in insert
  // state while the user works in the window, and the handlers below write into it only while it
  // is being edited.
  if (!dm_.cdsToDo.Active()) dm_.Checks().RefreshPendingToDos();
  dm_.cdsToDo.Insert();
  OnShow = [this] {
    // A window can be shown more than once in its life. The flag keeps a later showing from
    // repeating the save questions and resetting the user's choice in the lookups.
    if (shown_) return;
    shown_ = true;
    FormShow();
  };
}

TfrmToDoMain::~TfrmToDoMain() {
  // Covers a window destroyed without passing through DoClose. The data module is compared with
  // the one held since construction, so that dm_ is not used once that module is gone or replaced.
  if (!timers_resumed_ && dmDbiSoloDorvik() == &dm_) dm_.ResumeTimers();
}

void TfrmToDoMain::SetupControls() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;

  // The account, with its details.
  auto* account = new QFormLayout;
  account->setVerticalSpacing(2);
  auto* company_row = new QHBoxLayout;
  DbCboLckupAccounts = NewControl<TDBLookupComboBox>(area, "DbCboLckupAccounts");
  DbCboLckupAccounts->SetListSource(&dsAccountList);
  // Key and list field are both the name, so KeyValue() gives an account name and not a number.
  // AccountLookupChange has to find the AccountNo from it, and code that sets the lookup must pass
  // a name.
  DbCboLckupAccounts->SetKeyField("AccountName");
  DbCboLckupAccounts->SetListField("AccountName");
  DbCboLckupAccounts->OnChange = [this] { AccountLookupChange(); };
  cmdAddAccount = NewControl<TButton>(area, "cmdAddAccount", "+");
  cmdAddAccount->SetHint("Add a new account if not in the list");
  cmdAddAccount->setMaximumWidth(28);
  company_row->addWidget(DbCboLckupAccounts, 1);
  company_row->addWidget(cmdAddAccount);
  auto* company = new QLabel("Company", area);
  company->setBuddy(DbCboLckupAccounts);
  account->addRow(company, company_row);
  AddShownEdit(area, account, "Account Name", "txtAccountName", &dsAccounts, "AccountName", false);
  AddShownEdit(area, account, "Region", "txtRegion", &dsAccounts, "Region", false);
  AddShownEdit(area, account, "Address 1", "txtAddress1", &dsAccounts, "Address1", false);
  AddShownEdit(area, account, "Address 2", "txtAddress2", &dsAccounts, "Address2", false);
  AddShownEdit(area, account, "Address 3", "txtAddress3", &dsAccounts, "Address3", false);
  AddShownEdit(area, account, "Town", "txtCity", &dsAccounts, "City", false);
  AddShownEdit(area, account, "Postcode/Zip", "txtPostcode", &dsAccounts, "Postcode", false);
  top->addLayout(account, 1);

  // The contact, with its details.
  auto* contact = new QFormLayout;
  contact->setVerticalSpacing(2);
  auto* contact_row = new QHBoxLayout;
  DbCboLckUpContacts = NewControl<TDBLookupComboBox>(area, "DbCboLckUpContacts");
  DbCboLckUpContacts->SetListSource(&dsContactList);
  DbCboLckUpContacts->SetKeyField("FullName");
  DbCboLckUpContacts->SetListField("FullName");
  DbCboLckUpContacts->OnChange = [this] { ContactLookupChange(); };
  BitBtn2 = NewControl<TButton>(area, "BitBtn2", "+");
  BitBtn2->SetHint("Add a new contact if not in the list");
  BitBtn2->setMaximumWidth(28);
  contact_row->addWidget(DbCboLckUpContacts, 1);
  contact_row->addWidget(BitBtn2);
  auto* contact_label = new QLabel("Contact", area);
  contact_label->setBuddy(DbCboLckUpContacts);
  contact->addRow(contact_label, contact_row);
  AddShownEdit(area, contact, "Contact Name", "txtContactName", &dsContacts, "FullName", false);
  AddShownEdit(area, contact, "Job Title", "txtJobTitle", &dsContacts, "JobTitle", false);
  AddShownEdit(area, contact, "Switchboard", "txtSwitchBoard", &dsContacts, "SwitchBoard", false);
  AddShownEdit(area, contact, "Direct", "txtDirectDial", &dsContacts, "DirectDial", false);
  AddShownEdit(area, contact, "Mobile", "txtMobile", &dsContacts, "Mobile", false);
  AddShownEdit(area, contact, "E-mail ", "txtEMail", &dsContacts, "EMail", false);
  top->addLayout(contact, 1);
  column->addLayout(top);

  auto* bottom = new QHBoxLayout;
  auto* internal =
      NewControl<QGroupBox>(area, "grpInternalContacts", "Internal Contacts for Account");
  auto* roles = new QFormLayout(internal);
  roles->setVerticalSpacing(2);
  AddShownEdit(internal, roles, "Global Dorvik", "txtGlobalDorvikName", &dsAccounts,
               "GlobalDorvikName", false);
  AddShownEdit(internal, roles, "Dorvik", "txtDorvikName", &dsAccounts, "DorvikName", false);
  AddShownEdit(internal, roles, "Technical Contact", "txtTechSupportContactName", &dsAccounts,
               "TechSupportContactName", false);
  AddShownEdit(internal, roles, "Internal Sales Contact", "txtIntSalesContactName", &dsAccounts,
               "IntSalesContactName", false);
  bottom->addWidget(internal, 1);

  grpAssignAction = NewControl<QGroupBox>(area, "grpAssignAction", "Assign Action");
  auto* assign = new QGridLayout(grpAssignAction);
  rdoDorvik = NewControl<QRadioButton>(grpAssignAction, "rdoDorvik", "Dorvik");
  rdoGlobalDorvik = NewControl<QRadioButton>(grpAssignAction, "rdoGlobalDorvik", "Global Dorvik");
  rdoTechContact = NewControl<QRadioButton>(grpAssignAction, "rdoTechContact", "Technical Contact");
  rdoIntSalesContact =
      NewControl<QRadioButton>(grpAssignAction, "rdoIntSalesContact", "Internal Sales Contact");
  rdoOtherAction = NewControl<QRadioButton>(grpAssignAction, "rdoOtherAction", "Other");
  rdoMySelf = NewControl<QRadioButton>(grpAssignAction, "rdoMySelf", "Myself");
  assign->addWidget(rdoDorvik, 0, 0);
  assign->addWidget(rdoGlobalDorvik, 1, 0);
  assign->addWidget(rdoTechContact, 2, 0);
  assign->addWidget(rdoIntSalesContact, 0, 1);
  assign->addWidget(rdoOtherAction, 1, 1);
  assign->addWidget(rdoMySelf, 2, 1);
  connect(rdoOtherAction, &QRadioButton::clicked, this, [this] { rdoOtherActionClick(); });
  bottom->addWidget(grpAssignAction, 1);
  column->addLayout(bottom);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdNext = NewControl<TButton>(area, "cmdNext", "Next >>");
  cmdNext->SetDefault(true);
  cmdNext->SetIconName("go-next");
  cmdNext->OnClick = [this] { cmdNextClick(); };
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetIconName("dialog-cancel");
  cmdCancel->OnClick = [this] { cmdCancelClick(); };
  buttons->addWidget(cmdNext);
  buttons->addWidget(cmdCancel);
  column->addLayout(buttons);
  cmdAddAccount->OnClick = [this] { cmdAddAccountClick(); };
  BitBtn2->OnClick = [this] { BitBtn2Click(); };
}

// Leaves the dataset out of insert and edit state whichever way the user answers: Yes posts the
// row, and every other result cancels it. A dataset that is only browsing is left alone without a
// question.
void TfrmToDoMain::AskToSave(TDataSet& dataset, const char* module) {
  if (!Editing(dataset)) return;
  if (MessageBox(std::string("You have an unsaved record on the ") + module +
                     " Module\rDo you wish to save before possibly moving to another record ?",
                 kDorvik, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes) {
    dataset.Post();
  } else {
    dataset.Cancel();
  }
}

void TfrmToDoMain::FormShow() {
  // Both questions come before the lookups are set, because from then on a choice in a lookup
  // moves the cursors of these same datasets and an unsaved row would be in the way.
  AskToSave(dm_.cdsContacts, "Contacts");
  AskToSave(dm_.cdsAccounts, "Accounts");
  DbCboLckupAccounts->SetKeyValue(Variant(ValueOf(dm_.cdsAccounts, "AccountName")));
  DbCboLckupAccounts->setToolTip(QString::fromStdString(DbCboLckupAccounts->Text()));
  DbCboLckUpContacts->SetKeyValue(Variant(ValueOf(dm_.cdsContacts, "FullName")));
}

// Translates the chosen name into an AccountNo through the list, moves cdsAccounts to that account
// and opens its contacts. A name that is not in the list changes nothing. The contact lookup is
// refreshed last, when cdsContacts already holds the new account's rows, and shows its current
// one, or "" when the account has no contacts.
void TfrmToDoMain::AccountLookupChange() {
  TRelayClientDataSet& list = dm_.AccountList();
  const std::string name = DbCboLckupAccounts->KeyValue().AsString();
  if (!list.Locate("AccountName", Variant(name), 0)) return;
  const std::string account_no = list.FieldByName("AccountNo").AsString();
  dm_.Navigation().GotoAccount(account_no);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  // A contact number already in the row would belong to the previous account, so it is blanked;
  // TakeAccountAndContact fills it in again on Next.
  if (Editing(dm_.cdsToDo)) dm_.cdsToDo.FieldByName("ContactNo").SetAsString("");
  DbCboLckupAccounts->setToolTip(QString::fromStdString(name));
  DbCboLckUpContacts->RefreshList();
  DbCboLckUpContacts->SetKeyValue(Variant(ValueOf(dm_.cdsContacts, "FullName")));
}

void TfrmToDoMain::ContactLookupChange() {
  const std::string name = DbCboLckUpContacts->KeyValue().AsString();
  // Moving the cursor is the whole effect: the detail edits follow it, and Next later takes
  // ContactNo from the row it stands on.
  if (dm_.cdsContacts.Active()) dm_.cdsContacts.Locate("FullName", Variant(name), 0);
}

void TfrmToDoMain::rdoOtherActionClick() {
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmEmpSearch", this));
  auto* search = dynamic_cast<TEmployeePick*>(form.get());
  // Cancelling the search also forgets an employee picked earlier. With Other still checked,
  // ResolveToDoAssignee then finds an empty name and asks the user to choose again.
  if (form->ShowModal() == mrOk && search != nullptr) {
    OtherEmployeeFullName = search->PickedEmployeeName();
  } else {
    OtherEmployeeFullName.clear();
  }
}

void TfrmToDoMain::EnsureRow() {
  if (!Editing(dm_.cdsToDo)) dm_.cdsToDo.Insert();
}

void TfrmToDoMain::CancelRow() {
  // Does nothing when no edit is open, so it may be called twice on one path, as when
  // cmdCancelClick cancels the row and Close then leads to DoClose.
  if (Editing(dm_.cdsToDo)) dm_.cdsToDo.Cancel();
}

bool TfrmToDoMain::TakeAccountAndContact() {
  EnsureRow();
  TDataSet& todo = dm_.cdsToDo;
  // The numbers come from the current rows of cdsAccounts and cdsContacts. Both are written before
  // the contact is checked, so after a false return the row is half filled and the caller has to
  // cancel it.
  todo.FieldByName("AccountNo").SetAsString(ValueOf(dm_.cdsAccounts, "AccountNo"));
  const std::string contact_no = ValueOf(dm_.cdsContacts, "ContactNo");
  todo.FieldByName("ContactNo").SetAsString(contact_no);
  if (contact_no.empty()) {
    Say("You have not selected a Contact on which to base this event");
    return false;
  }
  return true;
}

bool TfrmToDoMain::ResolveToDoAssignee() {
  // Ties each role button to the text stored in ActionFor and to the account field that holds the
  // person's name. With Technical Contact checked, the role becomes "Technical Contact" and the
  // name is read from TechSupportContactName of the current account. A blank name is refused here,
  // since the item would have no receiver.
  const struct {
    QRadioButton* button;
    const char* role;
    const char* field;
  } roles[] = {{rdoDorvik, "Dorvik", "DorvikName"},
               {rdoGlobalDorvik, "Global Dorvik", "GlobalDorvikName"},
               {rdoTechContact, "Technical Contact", "TechSupportContactName"},
               {rdoIntSalesContact, "Internal Sales Contact", "IntSalesContactName"}};
  for (const auto& r : roles) {
    if (!r.button->isChecked()) continue;
    AssigneeRole = r.role;
    AssigneeFullName = ValueOf(dm_.cdsAccounts, r.field);
    if (Trim(AssigneeFullName).empty()) {
      Say(std::string("You have not selected an Internal Contact for the Account selected\rThere "
                      "is no ") +
          r.role + " assigned to this Account");
      return false;
    }
    return true;
  }
  if (rdoOtherAction->isChecked()) {
    AssigneeRole = "Other";
    AssigneeFullName = OtherEmployeeFullName;
    if (Trim(AssigneeFullName).empty()) {
      Say("You have not chosen the Employee to send this item to\rPlease click Other again and "
          "select an Employee");
      return false;
    }
    return true;
  }
  if (rdoMySelf->isChecked()) {
    // Myself is stored under the same role as a picked employee; only the name in SendTo tells the
    // two apart.
    AssigneeRole = "Other";
    AssigneeFullName = dm_.GetUserFullName();
    if (Trim(AssigneeFullName).empty() || AssigneeFullName == kNoFullName) {
      Say("Your full name could not be found\rThis item can not be sent to you");
      return false;
    }
    return true;
  }
  Say("You have not selected anyone to send this item to");
  return false;
}

void TfrmToDoMain::EnterToDoDetails() {
  try {
    // The kind of action is asked first because the details dialog takes its caption from it.
    // Cancelling either dialog drops the row but leaves this window open, so the user can press
    // Next again.
    TfrmToDoActionSelection selection(this);
    if (selection.ShowModal() != mrOk) {
      CancelRow();
      return;
    }
    TDataSet& todo = dm_.cdsToDo;
    EnsureRow();
    todo.FieldByName("AccountName").SetAsString(DbCboLckupAccounts->Text());
    todo.FieldByName("ContactName").SetAsString(DbCboLckUpContacts->Text());
    todo.FieldByName("CreatedBy").SetAsString(dm_.GetUserFullName());
    todo.FieldByName("ActionFor").SetAsString(AssigneeRole);
    todo.FieldByName("SendTo").SetAsString(AssigneeFullName);
    todo.FieldByName("ActionType").SetAsString(selection.ChosenActionType);
    // The details dialog works on this same cdsToDo row and posts it itself. An mrOk therefore
    // means that the item is already stored, and all that is left is to reload the pending items
    // and close.
    TfrmToDoRetieveData details(this);
    details.ActionType = selection.ChosenActionType;
    if (details.ShowModal() == mrOk) {
      dm_.Checks().RefreshPendingToDos();
      Close();
    } else {
      CancelRow();
    }
  } catch (const std::exception&) {
    Say("Unable to add another record in the To Do table");
  }
}

void TfrmToDoMain::cmdNextClick() {
  try {
    // The order matters: the assignee's name is read from the account just copied, and the second
    // step is skipped when the first has refused. Each step shows its own message, so here the row
    // is only cancelled.
    if (!TakeAccountAndContact() || !ResolveToDoAssignee()) {
      CancelRow();
      return;
    }
  } catch (const std::exception&) {
    CancelRow();
    throw;
  }
  EnterToDoDetails();
}

void TfrmToDoMain::cmdAddAccountClick() {
  TRelayClientDataSet& accounts = dm_.cdsAccounts;
  // The dialog's edits are bound to the current row of cdsAccounts, so the new row must exist
  // before the dialog is built. Cancelling the dialog takes the row away again.
  accounts.Insert();
  TfrmToDoAddAccount dialog(this);
  if (dialog.ShowModal() != mrOk) {
    if (Editing(accounts)) accounts.Cancel();
    return;
  }
  accounts.Post();
  const std::string name = accounts.FieldByName("AccountName").AsString();
  const std::string account_no = accounts.FieldByName("AccountNo").AsString();
  TRelayClientDataSet& list = dm_.AccountList();
  try {
    // The lookup reads from the list dataset and not from cdsAccounts, so the list is read again
    // and sorted by name before the new account is selected in it.
    list.Close();
    list.Open();
    list.SortOnFields("AccountName");
  } catch (const std::exception&) {
    // The list keeps the account the data module added after the post.
    if (!list.Active()) list.Open();
  }
  DbCboLckupAccounts->RefreshList();
  DbCboLckupAccounts->SetKeyValue(Variant(name));
  DbCboLckupAccounts->setToolTip(QString::fromStdString(name));
  dm_.Navigation().OpenContactsOfAccount(account_no);
  DbCboLckUpContacts->RefreshList();
  DbCboLckUpContacts->SetKeyValue(Variant(ValueOf(dm_.cdsContacts, "FullName")));
}

void TfrmToDoMain::BitBtn2Click() {
  TRelayClientDataSet& contacts = dm_.cdsContacts;
  // Unlike the account dialog, this one inserts its contact row itself when it is shown, and again
  // when another account is chosen there. Here the row is only posted or cancelled.
  TfrmToDoAddContact dialog(this);
  if (dialog.ShowModal() != mrOk) {
    if (Editing(contacts)) contacts.Cancel();
    return;
  }
  contacts.Post();
  // The user may have switched accounts inside the dialog, so both numbers are taken from the new
  // contact, and the account lookup is set again below.
  if (Editing(dm_.cdsToDo)) {
    dm_.cdsToDo.FieldByName("ContactNo").SetAsString(contacts.FieldByName("ContactNo").AsString());
    dm_.cdsToDo.FieldByName("AccountNo").SetAsString(contacts.FieldByName("AccountNo").AsString());
  }
  const std::string full_name = contacts.FieldByName("FullName").AsString();
  DbCboLckUpContacts->setEnabled(true);
  DbCboLckUpContacts->RefreshList();
  DbCboLckUpContacts->SetKeyValue(Variant(full_name));
  contacts.Locate("FullName", Variant(full_name), 0);
  const std::string account_name = ValueOf(dm_.cdsAccounts, "AccountName");
  DbCboLckupAccounts->SetKeyValue(Variant(account_name));
}

void TfrmToDoMain::cmdCancelClick() {
  CancelRow();
  Close();
}

void TfrmToDoMain::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  // An error while cancelling the row is swallowed so that closing goes on: the timers must still
  // be resumed and the window still freed. The flag tells the destructor that the timers have been
  // given back.
  try {
    CancelRow();
  } catch (const std::exception&) {
  }
  if (!timers_resumed_) {
    timers_resumed_ = true;
    dm_.ResumeTimers();
  }
  action = TCloseAction::caFree;
}

}  // namespace dorvik

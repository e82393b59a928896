/*
 * Provides three entry dialogs: choosing an action type, filling in a new account and filling in a
 * new contact. The account and contact dialogs edit the current record of the data module's shared
 * datasets through bound controls, so what the user types ends up in those records and not in the
 * dialogs. Their OK handlers first push pending edits into the record, then check the required
 * fields, and reset the modal result to keep the dialog open when something is missing. The
 * account dialog expects a record to be ready in cdsAccounts, while the contact dialog inserts its
 * own when shown. No handler here posts a record, so that is left to the code that opened the
 * dialog.
 */
#include "client/diary/todo/frm_todo_dialogs.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/diary/calendar/todo_controls.h"
#include "client/diary/todo/todo_rules.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Only creates and binds the control; placing it in a layout is a separate step, done by AddRow or
// by the caller.
TDBEdit* BoundEdit(QWidget* parent, const char* name, TDataSource* source, const char* field) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  return edit;
}

// A TLocalPicklist wraps an inner control, cboItemList, and it is this one that is bound to the
// field.
TLocalPicklist* BoundPicklist(QWidget* parent, const char* name, TDataSource* source,
                              const char* field) {
  auto* list = new TLocalPicklist(name, parent);
  list->cboItemList->SetDataSource(source);
  list->cboItemList->SetDataField(field);
  return list;
}

// The buddy differs from the field for picklists, where the focus has to go to the inner
// cboItemList and not to the wrapper around it.
void AddRow(QFormLayout* form, const char* label, QWidget* field, QWidget* buddy = nullptr) {
  auto* text = new QLabel(label);
  text->setBuddy(buddy != nullptr ? buddy : field);
  form->addRow(text, field);
}

}  // namespace

// ---- TfrmToDoActionSelection ------------------------------------------------------------------

TfrmToDoActionSelection::TfrmToDoActionSelection(QWidget* owner) : TForm(owner) {
  SetName("frmToDoActionSelection");
  SetCaption("Action Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  grpActionType = NewControl<QGroupBox>(area, "grpActionType", "Action Type");
  auto* types = new QGridLayout(grpActionType);
  // Runs parallel to ActionTypeCaptions(): the same order, and at least as many names as there are
  // captions, since i indexes it without a check.
  static const char* const kNames[] = {"rdoPhoneCall", "rdoMeeting",   "rdoCollateral",
                                       "rdoOther",     "rdoQuotation", "rdoSalesLead"};
  int i = 0;
  for (const TActionTypeCaption& caption : ActionTypeCaptions()) {
    auto* button = NewControl<QRadioButton>(grpActionType, kNames[i], caption.selection_caption);
    // Fills downwards in columns of three: index 2 lands in row 2 of column 0, index 3 in row 0 of
    // column 1, and index 4 in row 1 of column 1.
    types->addWidget(button, i % 3, i / 3);
    rdoActionTypes.push_back(button);
    ++i;
  }
  // Radio buttons in one group exclude each other, so starting with one checked means that OK
  // finds a choice. This needs at least one caption.
  rdoActionTypes.front()->setChecked(true);
  column->addWidget(grpActionType);
  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
  resize(340, 170);
}

// Maps the checked button back to its code by position, which works because the constructor added
// the buttons in the order of ActionTypeCaptions(). ChosenActionType is written only here, so
// cancelling leaves it as it was.
void TfrmToDoActionSelection::cmdOKClick() {
  for (std::size_t i = 0; i < rdoActionTypes.size(); ++i) {
    if (rdoActionTypes[i]->isChecked()) ChosenActionType = ActionTypeCaptions()[i].code;
  }
}

// ---- TfrmToDoAddAccount -----------------------------------------------------------------------

TfrmToDoAddAccount::TfrmToDoAddAccount(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoAddAccount");
  SetCaption("New Account Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsAccounts.SetDataSet(&dm_.cdsAccounts);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* columns = new QHBoxLayout;
  auto* left = new QFormLayout;
  TDataSource* s = &dsAccounts;
  txtAccountName = BoundEdit(area, "txtAccountName", s, "AccountName");
  txtAddress1 = BoundEdit(area, "txtAddress1", s, "Address1");
  txtAddress2 = BoundEdit(area, "txtAddress2", s, "Address2");
  txtAddress3 = BoundEdit(area, "txtAddress3", s, "Address3");
  txtCity = BoundEdit(area, "txtCity", s, "City");
  txtCounty = BoundEdit(area, "txtCounty", s, "County");
  txtPostcode = BoundEdit(area, "txtPostcode", s, "Postcode");
  pckCountry = BoundPicklist(area, "pckCountry", s, "Country");
  pckRegion = BoundPicklist(area, "pckRegion", s, "Region");
  txtSwitchBoard = BoundEdit(area, "txtSwitchBoard", s, "SwitchBoard");
  txtFax = BoundEdit(area, "txtFax", s, "Fax");
  txtWebAddress = BoundEdit(area, "txtWebAddress", s, "WebAddress");
  AddRow(left, "Account Name", txtAccountName);
  AddRow(left, "Address1", txtAddress1);
  AddRow(left, "Address2", txtAddress2);
  AddRow(left, "Address3", txtAddress3);
  AddRow(left, "City", txtCity);
  AddRow(left, "County", txtCounty);
  AddRow(left, "Postcode/Zip", txtPostcode);
  // The picklist goes into the row, but its inner control becomes the buddy.
  AddRow(left, "Country", pckCountry, pckCountry->cboItemList);
  AddRow(left, "Region", pckRegion, pckRegion->cboItemList);
  AddRow(left, "Switchboard", txtSwitchBoard);
  AddRow(left, "Fax", txtFax);
  AddRow(left, "Web Address", txtWebAddress);
  columns->addLayout(left, 1);

  auto* team = NewControl<QGroupBox>(area, "grpAccountTeam", "Account Team");
  auto* right = new QVBoxLayout(team);
  // Builds one team role: a read-only name and a button to change it. The edit and button
  // parameters are references to the dialog's members, so each call also fills in those two
  // pointers.
  auto member = [&](const char* label, const char* edit_name, const char* field,
                    const char* button_name, TDBEdit*& edit, TButton*& button) {
    edit = BoundEdit(team, edit_name, s, field);
    // Names can't be typed here; they are assigned through the Lookups() calls, which receive the
    // name of the field to fill.
    edit->SetReadOnly(true);
    // Double clicks reach TeamMemberDblClick through the dialog's eventFilter.
    edit->installEventFilter(this);
    edit->setToolTip("Double click to see this employee's details, or to choose one");
    button = NewControl<TButton>(team, button_name, "Change Name");
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    edit->setMinimumWidth(200);
    auto* text = new QLabel(label);
    text->setBuddy(edit);
    right->addWidget(text);
    right->addLayout(row);
    // A plain pointer copied into the handler, which runs long after this lambda and its reference
    // parameters are gone.
    TDBEdit* target = edit;
    button->OnClick = [this, target] { ChangeTeamMember(target); };
  };
  member("Dorvik Name", "txtManagerName", "DorvikName", "cmdChangeDorvikName", txtManagerName,
         cmdChangeDorvikName);
  member("Internal Sales Contact Name", "txtIntContactName", "IntSalesContactName",
         "cmdChangeIntSalesContact", txtIntContactName, cmdChangeIntSalesContact);
  member("Global Dorvik Name", "txtGlobalManagerName", "GlobalDorvikName", "cmdChangeGlobalDorvik",
         txtGlobalManagerName, cmdChangeGlobalDorvik);
  member("Technical Support Contact Name", "txtTechContactName", "TechSupportContactName",
         "cmdChangeTechSupContact", txtTechContactName, cmdChangeTechSupContact);
  columns->addWidget(team, 1, Qt::AlignTop);
  column->addLayout(columns);
  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
  resize(760, 420);
}

TfrmToDoAddAccount::~TfrmToDoAddAccount() = default;

// One handler serves all four roles: the edit's DataField, for example GlobalDorvikName, tells the
// lookup which field is meant, and its text tells who holds the role now.
void TfrmToDoAddAccount::ChangeTeamMember(TDBEdit* edit) {
  dm_.Lookups().PickAccountTeamMember(edit->text().toStdString(), edit->DataField());
}

// Behaves in two ways, depending on whether the role is filled. A name leads to that employee's
// details; an empty role leads to a search whose result is assigned to the field.
void TfrmToDoAddAccount::TeamMemberDblClick(TDBEdit* edit) {
  const std::string holder = edit->text().toStdString();
  TRelayClientDataSet& employees = dm_.cdsEmployees;
  if (!holder.empty()) {
    // cdsEmployees may not have been opened yet, and Locate needs it open.
    if (!employees.Active()) dm_.OpenEmployees();
    // Locate makes the match the current row before the details window is created. A name without
    // a match opens nothing.
    if (employees.Locate("FullName", Variant(holder), 0)) {
      std::unique_ptr<TForm> details(CreateFormOfClass("TfrmEmpDetails", this));
      details->ShowModal();
    }
  } else {
    std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", this));
    if (search->ShowModal() == mrOk) {
      // The search window hands its choice back as a dynamic property, which is read while search
      // still owns the window. Any result but mrOk leaves the role empty.
      dm_.Lookups().AssignAccountTeamMember(search->property("EmployeeID").toString().toStdString(),
                                            edit->DataField());
    }
  }
  edit->selectAll();
}

bool TfrmToDoAddAccount::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // Compares against the four team edits, so a double click on another watched object goes on to
    // the base class.
    for (TDBEdit* edit :
         {txtManagerName, txtIntContactName, txtGlobalManagerName, txtTechContactName}) {
      if (watched == edit) {
        TeamMemberDblClick(edit);
        // Returning true stops the event here, so the edit does not carry out its own double-click
        // selection; TeamMemberDblClick selects the whole text instead.
        return true;
      }
    }
  }
  return TForm::eventFilter(watched, event);
}

// Checks the record and not the controls, hence the update of each edit first. The team names are
// not in the list because they are read-only and have no typed text to push.
void TfrmToDoAddAccount::cmdOKClick() {
  for (TDBEdit* edit :
       {txtAccountName, txtAddress1, txtAddress2, txtAddress3, txtCity, txtCounty, txtPostcode,
        pckCountry->cboItemList, pckRegion->cboItemList, txtSwitchBoard, txtFax, txtWebAddress}) {
    // An edit that still has the focus may hold text that has not reached its field yet; without
    // this the checks could read an old value.
    edit->UpdateRecord();
  }
  TDataSet& accounts = dm_.cdsAccounts;
  // Trim makes a name of blanks count as missing, so "  " is refused just like "".
  if (Trim(accounts.FieldByName("AccountName").AsString()).empty() ||
      Trim(accounts.FieldByName("Region").AsString()).empty()) {
    Say("You must enter both an Account Name and a Region\rA new Account can not be created "
        "without this data");
    // Clears the result of the OK button, so the modal loop goes on and the user can complete the
    // entry.
    SetModalResult(mrNone);
  }
}

// ---- TfrmToDoAddContact -----------------------------------------------------------------------

TfrmToDoAddContact::TfrmToDoAddContact(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoAddContact");
  SetCaption("New Contact Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsContacts.SetDataSet(&dm_.cdsContacts);
  dsAccountList.SetDataSet(&dm_.AccountList());
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* top = new QHBoxLayout;
  DbCboAccount = NewControl<TDBLookupComboBox>(area, "DbCboAccount");
  DbCboAccount->SetListSource(&dsAccountList);
  // The box shows account names, but its key value is the AccountNo, which AccountChange passes on
  // to the navigation calls.
  DbCboAccount->SetKeyField("AccountNo");
  DbCboAccount->SetListField("AccountName");
  DbCboAccount->OnChange = [this] { AccountChange(); };
  auto* account_label = new QLabel("Account Name -", area);
  account_label->setBuddy(DbCboAccount);
  top->addWidget(account_label);
  top->addWidget(DbCboAccount, 1);
  column->addLayout(top);

  auto* form = new QFormLayout;
  TDataSource* s = &dsContacts;
  txtFirstName = BoundEdit(area, "txtFirstName", s, "FirstName");
  txtSurname = BoundEdit(area, "txtSurname", s, "Surname");
  pckSalutation = BoundPicklist(area, "pckSalutation", s, "Salutation");
  pckJobTitle = BoundPicklist(area, "pckJobTitle", s, "JobTitle");
  txtDirectDial = BoundEdit(area, "txtDirectDial", s, "DirectDial");
  txtMobile = BoundEdit(area, "txtMobile", s, "Mobile");
  txtHome = BoundEdit(area, "txtHome", s, "Home");
  txtEMail = BoundEdit(area, "txtEMail", s, "EMail");
  AddRow(form, "First Name", txtFirstName);
  AddRow(form, "Surname", txtSurname);
  AddRow(form, "Salutation", pckSalutation, pckSalutation->cboItemList);
  AddRow(form, "Job Title", pckJobTitle, pckJobTitle->cboItemList);
  AddRow(form, "Direct Dial", txtDirectDial);
  AddRow(form, "Mobile", txtMobile);
  AddRow(form, "Home", txtHome);
  AddRow(form, "EMail", txtEMail);
  column->addLayout(form);
  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
  // The record is inserted when the dialog is shown, so merely constructing it does not put
  // cdsContacts into insert state.
  OnShow = [this] { FormShow(); };
  resize(460, 340);
}

TfrmToDoAddContact::~TfrmToDoAddContact() = default;

// Starts from the current account when there is one. If cdsAccounts is closed or empty, no account
// is preselected and OK will ask for one.
void TfrmToDoAddContact::FormShow() {
  TDataSet& accounts = dm_.cdsAccounts;
  if (accounts.Active() && !accounts.IsEmpty()) {
    DbCboAccount->SetKeyValue(Variant(accounts.FieldByName("AccountNo").AsString()));
  }
  dm_.cdsContacts.Insert();
  txtFirstName->setFocus();
}

// Moves the dialog to another account. The order matters: the pending record is cancelled before
// the contacts are opened for the new account, and a new one is inserted only after that. Contact
// details typed before the change are dropped with the cancelled record.
void TfrmToDoAddContact::AccountChange() {
  TDataSet& contacts = dm_.cdsContacts;
  if (contacts.State() == dsInsert || contacts.State() == dsEdit) contacts.Cancel();
  const std::string account_no =
      DbCboAccount->KeyValue().IsNull() ? std::string() : DbCboAccount->KeyValue().AsString();
  dm_.Navigation().GotoAccount(account_no);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  contacts.Insert();
}

// The account is checked before the names, and each failure shows its own message and keeps the
// dialog open.
void TfrmToDoAddContact::cmdOKClick() {
  for (TDBEdit* edit : {txtFirstName, txtSurname, pckSalutation->cboItemList,
                        pckJobTitle->cboItemList, txtDirectDial, txtMobile, txtHome, txtEMail}) {
    // The picklists' inner controls can share this loop because cboItemList is itself a TDBEdit
    // pointer.
    edit->UpdateRecord();
  }
  if (DbCboAccount->KeyValue().IsNull() || DbCboAccount->KeyValue().AsString().empty()) {
    Say("You have not chosen an Account for this Contact\rYou must either choose an existing "
        "Account or create a new one");
    SetModalResult(mrNone);
    // Leaves at once, so a contact lacking both account and name brings up one message and not
    // two.
    return;
  }
  TDataSet& contacts = dm_.cdsContacts;
  // Either name missing is enough to refuse: a first name with a blank surname does not pass.
  if (Trim(contacts.FieldByName("FirstName").AsString()).empty() ||
      Trim(contacts.FieldByName("Surname").AsString()).empty()) {
    Say("You must enter both a first and last name for this contact");
    SetModalResult(mrNone);
  }
}

}  // namespace dorvik

/*
 * Shows, edits and lists sales visit reports on a detail page and a summary page, both fed by one
 * dataset, dm_.cdsVisitReport. Because the boxes, the two grids and the navigator share that
 * dataset, swapping its SQL or moving its cursor changes them together. The constructor builds the
 * controls, connects the events and then lets FormCreate open the data before binding it. Saving
 * runs in a fixed order: prepare the record, store its document, list again, return to the same
 * VisitID. Helpers that list or save swallow exceptions, so callers judge the outcome by the
 * dataset's state or a bool result.
 */
#include "client/sales/visits/frm_visit_report.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_picks.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/visits/frm_visit_report_templates.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// Settings section read when the form opens: it can name a single visit to show, or say whether
// the start came from an account or a contact.
constexpr char kOptions[] = "VisitReportOptions";
constexpr char kNoAccount[] =
    "You have not selected an Account to link this Visit Report with\rPlease select an Account "
    "from the Account list";
constexpr char kNoProjectAccount[] =
    "You must select an Account for this Visit Report to start the Project linking process";
constexpr char kExportQuestion[] =
    "Are you sure you want to export the Visit Report data in the summary grid to a HTML page ?";

// Deleted reports stay in the table with a RecordState mark, so each list has to filter them out.
// For account A12 the condition reads AccountNo = 'A12' And RecordState <> 'Deleted Record'. By
// SQL's rules a row whose RecordState is NULL fails the comparison too and is not listed.
std::string AccountListSql(const std::string& account_no) {
  return "Select * from VisitReport Where AccountNo = " + QuotedStr(account_no) +
         " And RecordState <> " + QuotedStr("Deleted Record");
}

// There is no account condition here: the list holds the contact's visits under whatever account
// they were entered.
std::string ContactListSql(const std::string& contact_no) {
  return "Select * from VisitReport Where ContactNo = " + QuotedStr(contact_no) +
         " And RecordState <> " + QuotedStr("Deleted Record");
}

QToolButton* PickerButton(QWidget* parent, const char* name) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setText(QStringLiteral("..."));
  return button;
}

}  // namespace

// ==== Construction =============================================================================

TfrmVisitReport::TfrmVisitReport(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  // The order matters: ConnectEvents dereferences the controls SetupControls creates, and
  // FormCreate binds those same controls to data.
  SetName("frmVisitReport");
  SetupControls();
  ConnectEvents();
  FormCreate();
}

TfrmVisitReport::~TfrmVisitReport() = default;

void TfrmVisitReport::SetupWindow() {
  // The parent is a QMdiSubWindow only when the form is hosted in an MDI area; otherwise the cast
  // gives null and the position is left alone.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  resize(659, 413);
  SetCaption("Visit Report");
}

void TfrmVisitReport::SetupControls() {
  pnlSubForm->hide();
  QWidget* page = NewControl<QWidget>(BaseTsDetail, "pnlVisitDetail");
  // The name boxes are read-only because a name must change together with its number; the picker
  // buttons write both.
  txtAccountName = ReadOnlyDBEdit(page, "txtAccountName");
  cmdAccount = PickerButton(page, "cmdAccount");
  txtContactName = ReadOnlyDBEdit(page, "txtContactName");
  cmdContact = PickerButton(page, "cmdContact");
  txtDateEntered = NewControl<TDBEdit>(page, "txtDateEntered");
  txtVisitTitle = NewControl<TDBEdit>(page, "txtVisitTitle");
  cmdCreateNewVisitReport = NewControl<QToolButton>(page, "cmdCreateNewVisitReport");
  cmdCreateNewVisitReport->setIcon(ThemeIcon("document-new"));
  cmdCreateNewVisitReport->setToolTip(QStringLiteral("Create the document of this visit report"));
  fcShapeBtn1 = NewControl<TButton>(page, "fcShapeBtn1", "Set Templates");
  Button1 = NewControl<TButton>(page, "Button1", "Refresh");
  DBGrid1 = NewControl<TDBGrid>(page, "DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetOptions(DBGrid1->Options() | dgRowSelect | dgAlwaysShowSelection);
  // The box starts hidden, yet its state still counts: PrepareVisitReportForSave writes the
  // inverse of it to OpenWithWord.
  chkBuiltInWriter = NewControl<QCheckBox>(
      page, "chkBuiltInWriter",
      QStringLiteral("Check this box to use the built in visit report writer"));
  chkBuiltInWriter->hide();
  cmdLinkToProject = NewControl<TButton>(page, "cmdLinkToProject", "Link");
  cmdLinkToProject->SetHint("Refresh after viewing a quote in MS Word");

  QGridLayout* grid = CompactGrid(page);
  auto pair = [page](QWidget* box, QWidget* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    // A stretch of 1 gives the spare width to the box and leaves the button at its own size.
    row->addWidget(box, 1);
    if (button != nullptr) row->addWidget(button);
    return row;
  };
  grid->addWidget(BuddyLabel(page, "lblAccount", "Account", txtAccountName), 0, 0);
  grid->addLayout(pair(txtAccountName, cmdAccount), 0, 1);
  grid->addWidget(BuddyLabel(page, "lblContact", "Contact", txtContactName), 1, 0);
  grid->addLayout(pair(txtContactName, cmdContact), 1, 1);
  grid->addWidget(BuddyLabel(page, "lblDate", "Date", txtDateEntered), 2, 0);
  grid->addWidget(txtDateEntered, 2, 1);
  grid->addWidget(BuddyLabel(page, "lblVisitTitle", "Visit Title", txtVisitTitle), 3, 0);
  grid->addLayout(pair(txtVisitTitle, cmdCreateNewVisitReport), 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fcShapeBtn1);
  buttons->addWidget(Button1);
  buttons->addStretch(1);
  buttons->addWidget(
      NewControl<QLabel>(page, "lblLinkToProject", QStringLiteral("Link To An Existing Project")));
  buttons->addWidget(cmdLinkToProject);
  grid->addLayout(buttons, 4, 0, 1, 2);
  grid->addWidget(BuddyLabel(page, "lblVisits", "Visits", DBGrid1), 5, 0, 1, 2);
  grid->addWidget(DBGrid1, 6, 0, 1, 2);
  grid->addWidget(chkBuiltInWriter, 7, 0, 1, 2);
  // Extra height goes to row 6, the visits grid, and extra width to the column of boxes.
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(1, 1);
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the item over to the caller, hence the delete. This relies on the stretch being
  // the last item in the base page's layout; an item added after it there would be removed in its
  // place.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->addWidget(page, 1);

  // The summary page: the two lists to view by, above the base form's grid.
  dbLckupAccountName = NewControl<TDBLookupComboBox>(BaseTsSummary, "dbLckupAccountName");
  dbLckUpContactName = NewControl<TDBLookupComboBox>(BaseTsSummary, "dbLckUpContactName");
  auto* lookups = new QHBoxLayout;
  lookups->setContentsMargins(4, 4, 4, 4);
  lookups->addWidget(
      BuddyLabel(BaseTsSummary, "lblViewByAccount", "View By Account", dbLckupAccountName));
  lookups->addWidget(dbLckupAccountName, 1);
  lookups->addWidget(
      BuddyLabel(BaseTsSummary, "lblViewByContact", "View By Contact", dbLckUpContactName));
  lookups->addWidget(dbLckUpContactName, 1);
  static_cast<QVBoxLayout*>(BaseTsSummary->layout())->insertLayout(0, lookups);
}

void TfrmVisitReport::ConnectEvents() {
  // The button and the member pointer are parameters of a call that is long over when a click
  // arrives, so the inner lambda copies the handler. Passing this as the context object ends the
  // connection when the form is destroyed.
  auto click = [this](QToolButton* button, void (TfrmVisitReport::*handler)()) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  click(cmdAccount, &TfrmVisitReport::cmdAccountClick);
  click(cmdContact, &TfrmVisitReport::cmdContactClick);
  click(cmdCreateNewVisitReport, &TfrmVisitReport::cmdCreateNewVisitReportClick);
  fcShapeBtn1->OnClick = [this] { fcShapeBtn1Click(); };
  Button1->OnClick = [this] { Button1Click(); };
  cmdLinkToProject->OnClick = [this] { cmdLinkToProjectClick(); };
  DBGrid1->OnDblClick = [this] { RunGuarded([this] { DBGrid1DblClick(); }); };
  // toggled also fires when code changes the box, so the setChecked call in
  // PrepareVisitReportForSave runs chkBuiltInWriterClick whenever it really flips the state.
  connect(chkBuiltInWriter, &QCheckBox::toggled, this,
          [this] { RunGuarded([this] { chkBuiltInWriterClick(); }); });
  // The signal comes for every page change; the lookups need setting only when the summary page is
  // the one now showing.
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this] {
    if (BasePgeCtrl->currentWidget() == BaseTsSummary) RunGuarded([this] { BaseTsSummaryShow(); });
  });
  dbLckupAccountName->OnChange = [this] { RunGuarded([this] { dbLckupAccountNameClick(); }); };
  dbLckUpContactName->OnChange = [this] { RunGuarded([this] { dbLckUpContactNameClick(); }); };
}

void TfrmVisitReport::BindFields() {
  const std::pair<TDBEdit*, const char*> bound[] = {{txtAccountName, "AccountName"},
                                                    {txtContactName, "ContactName"},
                                                    {txtDateEntered, "DateEntered"},
                                                    {txtVisitTitle, "Title"}};
  for (const auto& [box, field] : bound) {
    box->SetDataSource(&dm_.dsVisitReport);
    box->SetDataField(field);
  }
  for (TDBGrid* grid : {DBGrid1, DbiMainGrid}) {
    // A grid that already has its own columns keeps them, so the set below is not added on top.
    if (!grid->Columns().DefaultColumns()) continue;
    // Each entry is field, heading and width. The tuples deduce their literals as const char*,
    // which gives them all one type, as the braced list requires.
    for (const auto& [field, title, width] :
         {std::tuple{"DateEntered", "Date Entered", 80}, std::tuple{"Title", "Title", 200},
          std::tuple{"AccountName", "Account Name", 140},
          std::tuple{"ContactName", "Contact Name", 120},
          std::tuple{"Synchronise", "Synchronise", 70},
          std::tuple{"OpenWithWord", "OpenWithWord", 80},
          std::tuple{"EnteredBy", "EnteredBy", 110}}) {
      grid->Columns().Add(field, title, width);
    }
  }
  // The columns come first: a grid showing every field would fetch each listed document.
  DBGrid1->SetDataSource(&dm_.dsVisitReport);
  DbiMainGrid->SetDataSource(&dm_.dsVisitReport);
  DBNavigator1->SetDataSource(&dm_.dsVisitReport);
  dsAccountList.SetDataSet(&dm_.AccountList());
  dbLckupAccountName->SetListSource(&dsAccountList);
  // The account list is keyed by name while the contact list below is keyed by number. Code that
  // sets or reads a KeyValue has to follow suit: BaseTsSummaryShow passes a name to one and a
  // number to the other, and dbLckupAccountNameClick has to look the number up.
  dbLckupAccountName->SetKeyField("AccountName");
  dbLckupAccountName->SetListField("AccountName");
  dbLckUpContactName->SetListSource(&dm_.dsContacts);
  dbLckUpContactName->SetKeyField("ContactNo");
  dbLckUpContactName->SetListField("FullName");
}

void TfrmVisitReport::FormCreate() {
  TfrmSubForm::FormCreate();
  setProperty("HelpContext", 5050);
  bool from_history = false;
  {
    // The inner block ends the wait cursor before the controls are bound.
    TCursorGuard wait(TCursor::crHourGlass);
    from_history = OpenFromAccountHistory();
  }
  // The requested report is already open, so OpenVisitReports must not run: it would replace that
  // single report with a list.
  if (from_history) {
    BindFields();
    return;
  }
  OpenVisitReports();
  BindFields();
  ReadBuiltInWriterChoice();
}

void TfrmVisitReport::FormClose(TCloseAction& action) {
  // Pending edits are saved before the base class decides about closing. The result is not checked
  // here, so a refused save does not by itself stop the close.
  SaveIfEditing();
  TfrmSubForm::FormClose(action);
  // caNone means the window stays open, so timers it suspended must stay suspended.
  if (action == TCloseAction::caNone) return;
  ResumeDataModuleTimers();
}

// ==== Lists ====================================================================================

bool TfrmVisitReport::OpenFromAccountHistory() {
  TRegIniFile settings;
  // Both the flag and a non-empty id are needed; with either missing, FormCreate goes on to the
  // normal list.
  if (!settings.ReadBool(kOptions, "StartFromAHVisitReport", false)) return false;
  const std::string visit_id = settings.ReadString(kOptions, "AHVisitID", "");
  if (visit_id.empty()) return false;
  LoadVisitReportById(visit_id);
  // The request is good for one opening. Clearing it here makes the next opening start from the
  // usual list, and since LoadVisitReportById swallows its exceptions, the request is used up even
  // if the report did not open.
  settings.WriteBool(kOptions, "StartFromAHVisitReport", false);
  settings.WriteString(kOptions, "AHVisitID", "");
  return true;
}

void TfrmVisitReport::LoadVisitReportById(const std::string& visit_id) {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  try {
    visits.Close();
    // A single report is fetched together with its document, unlike the lists, which OpenList
    // opens without them. The switch has to be set before Open.
    visits.FetchBlobs = true;
    // The account history may name a report marked deleted: it shows all the same.
    visits.SetSQL("Select * from VisitReport Where VisitID = " + QuotedStr(visit_id));
    visits.Open();
  } catch (const std::exception&) {
  }
}

void TfrmVisitReport::OpenVisitReports() {
  TRegIniFile settings;
  const bool from_accounts = settings.ReadBool(kOptions, "StartedFromAccounts", false);
  const bool from_contacts = settings.ReadBool(kOptions, "StartedFromContacts", false);
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // A record already being inserted must survive the opening of this form, so its fields are
  // filled in and the function returns without listing; closing the dataset for a new list would
  // lose the insertion.
  if (visits.Active() && visits.State() == dsInsert) {
    // The main window's new report: the current account, and its contact unless told not to.
    visits.FieldByName("AccountNo").SetAsString(CurrentText(dm_.cdsAccounts, "AccountNo"));
    visits.FieldByName("AccountName").SetAsString(CurrentText(dm_.cdsAccounts, "AccountName"));
    if (!from_accounts) {
      visits.FieldByName("ContactNo").SetAsString(CurrentText(dm_.cdsContacts, "ContactNo"));
      visits.FieldByName("ContactName").SetAsString(CurrentText(dm_.cdsContacts, "FullName"));
    }
    return;
  }
  // If both flags are set the contact wins; with neither set the list falls back to the current
  // account.
  if (from_contacts) {
    ListVisitReportsOfContact(CurrentText(dm_.cdsContacts, "ContactNo"));
  } else {
    ListVisitReportsOfAccount(CurrentText(dm_.cdsAccounts, "AccountNo"));
  }
}

// Lists again by the numbers SaveRecord remembered, the contact taking precedence. After saving a
// report for account A3 and contact C7, the reload shows all of C7's visits rather than all of
// A3's; had the report no contact, it would show A3's.
void TfrmVisitReport::ReloadVisitReports() {
  if (!contact_no_.empty()) {
    ListVisitReportsOfContact(contact_no_);
  } else {
    ListVisitReportsOfAccount(account_no_);
  }
}

namespace {

// Opens a list without the documents (the data module's after-open switches blobs on again and
// sorts newest first); a statement that fails is replaced by the one before.
void OpenList(TRelayClientDataSet& visits, const std::string& sql) {
  // Read before anything changes, so the catch block has a statement to return to.
  const std::string kept = visits.SQL();
  try {
    TCursorGuard wait(TCursor::crSQLWait);
    visits.Close();
    visits.FetchBlobs = false;
    visits.SetSQL(sql);
    visits.Open();
  } catch (const std::exception&) {
    // The after-open step that turns blobs back on cannot be counted on when Open fails, so it is
    // done by hand here.
    visits.FetchBlobs = true;
    try {
      visits.Close();
      // Only the statement is put back; no Open follows, so the dataset stays closed. NewRecord
      // allows for this by opening it when it is not active.
      visits.SetSQL(kept);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void TfrmVisitReport::ListVisitReportsOfAccount(const std::string& account_no) {
  OpenList(dm_.cdsVisitReport, AccountListSql(account_no));
}

void TfrmVisitReport::ListVisitReportsOfContact(const std::string& contact_no) {
  OpenList(dm_.cdsVisitReport, ContactListSql(contact_no));
}

// A best effort: both a false result and an exception from SaveRecord are dropped. A caller that
// must know whether the edit is gone has to test IsEditing afterwards, as NewRecord does.
void TfrmVisitReport::SaveIfEditing() {
  if (!IsEditing(dm_.cdsVisitReport)) return;
  try {
    SaveRecord();
  } catch (const std::exception&) {
  }
}

// Meant for use after a reload, since reopening the dataset loses the row the user was on. An
// empty id leaves the cursor where it is.
void TfrmVisitReport::GotoVisit(const std::string& visit_id) {
  if (visit_id.empty()) return;
  try {
    dm_.cdsVisitReport.Locate("VisitID", Variant(visit_id), 0);
  } catch (const std::exception&) {
  }
}

void TfrmVisitReport::SuspendDataModuleTimers() {
  dm_.SuspendTimers();
  // Remembers that this window did the stopping; ResumeDataModuleTimers does nothing without it.
  timers_suspended_ = true;
}

void TfrmVisitReport::ResumeDataModuleTimers() {
  // Only what this window stopped starts again: timers kept off for another reason stay off.
  if (!timers_suspended_) return;
  // Clearing the flag makes repeated calls harmless: saving, cancelling and closing all end here,
  // and a save followed by a close resumes the timers once.
  timers_suspended_ = false;
  dm_.ResumeTimers();
}

// Showing the state is a side matter, so an error in it must not undo or interrupt the operation
// that has just finished.
void TfrmVisitReport::ReportState() {
  try {
    dm_.ShowDataSetState(dm_.cdsVisitReport);
  } catch (const std::exception&) {
  }
}

// ==== Record operations ========================================================================

void TfrmVisitReport::ExportUploadHtml() { UploadHtmlPage(kExportQuestion, "Visit Report.html"); }

bool TfrmVisitReport::NewRecord() {
  SaveIfEditing();
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // A report that could not be saved stays as it is (inserting now would post it unchecked).
  if (IsEditing(visits)) return false;
  // The values are copied out now because Insert moves the dataset to a blank record, where the
  // previous report's fields can no longer be read.
  std::string account_no, account_name, contact_no, contact_name;
  // All four values come from one source and are never mixed. If the current visit has account A3
  // but no contact, the new report gets A3 and an empty contact, not whichever contact happens to
  // be current elsewhere.
  if (!CurrentText(visits, "AccountNo").empty()) {
    account_no = CurrentText(visits, "AccountNo");
    account_name = CurrentText(visits, "AccountName");
    contact_no = CurrentText(visits, "ContactNo");
    contact_name = CurrentText(visits, "ContactName");
  } else {
    account_no = CurrentText(dm_.cdsAccounts, "AccountNo");
    account_name = CurrentText(dm_.cdsAccounts, "AccountName");
    contact_no = CurrentText(dm_.cdsContacts, "ContactNo");
    contact_name = CurrentText(dm_.cdsContacts, "FullName");
  }
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  // The dataset may be closed here, for instance after a list statement failed in OpenList.
  if (!visits.Active()) visits.Open();
  visits.Insert();
  visits.FieldByName("AccountNo").SetAsString(account_no);
  visits.FieldByName("AccountName").SetAsString(account_name);
  visits.FieldByName("ContactNo").SetAsString(contact_no);
  visits.FieldByName("ContactName").SetAsString(contact_name);
  return true;
}

bool TfrmVisitReport::CancelEdit() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // The id is read first, because both Cancel and the reload can move the dataset off this record.
  const std::string visit_id = CurrentText(visits, "VisitID");
  if (IsEditing(visits)) visits.Cancel();
  ReloadVisitReports();
  GotoVisit(visit_id);
  ResumeDataModuleTimers();
  return true;
}

bool TfrmVisitReport::DeleteRecord() {
  dm_.Deletions().DeleteCurrentVisitReport();
  // Listing again applies the RecordState filter afresh, so a report marked as deleted drops out
  // of view.
  ReloadVisitReports();
  return true;
}

// Returns true only when the record may be stored. Exceptions become false, so SaveRecord stops
// before it writes a document and the report stays in edit.
bool TfrmVisitReport::PrepareVisitReportForSave() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  if (!IsEditing(visits)) return false;
  try {
    // Just the two boxes that accept typing need committing; the name boxes are read-only.
    CommitBoxes({txtDateEntered, txtVisitTitle});
    // A stored report keeps its kind of document: the one the data module wrote for it.
    if (visits.State() == dsEdit) {
      // This makes the value survive the round trip: OpenWithWord true unticks the box, and the
      // next assignment writes true back. A report being inserted skips this step and takes its
      // kind from the box as it stands.
      chkBuiltInWriter->setChecked(!visits.FieldByName("OpenWithWord").AsBoolean());
    }
    visits.FieldByName("OpenWithWord").SetAsBoolean(!chkBuiltInWriter->isChecked());
    const std::string account_no = visits.FieldByName("AccountNo").AsString();
    // An account is compulsory, whereas a report without a contact is accepted below.
    if (account_no.empty()) {
      SalesInform(kNoAccount);
      return false;
    }
    // The names are taken afresh from the current account and contact when they are the
    // report's own; another current account must not lend the report its name.
    if (CurrentText(dm_.cdsAccounts, "AccountNo") == account_no) {
      visits.FieldByName("AccountName").SetAsString(CurrentText(dm_.cdsAccounts, "AccountName"));
    }
    const std::string contact_no = visits.FieldByName("ContactNo").AsString();
    // The empty test comes first because two empty numbers would otherwise count as a match.
    if (!contact_no.empty() && CurrentText(dm_.cdsContacts, "ContactNo") == contact_no) {
      visits.FieldByName("ContactName").SetAsString(CurrentText(dm_.cdsContacts, "FullName"));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmVisitReport::SaveRecord() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // Having nothing to save counts as success, so true does not mean that something was written.
  if (!IsEditing(visits)) return true;
  const std::string visit_id = CurrentText(visits, "VisitID");
  if (!PrepareVisitReportForSave()) return false;
  // Both numbers are copied while the dataset is still on this record, and reach the members only
  // after the document is stored. A failed save therefore leaves the choice used by
  // ReloadVisitReports as it was.
  const std::string account_no = CurrentText(visits, "AccountNo");
  const std::string contact_no = CurrentText(visits, "ContactNo");
  if (!StoreVisitReportDocument()) return false;
  account_no_ = account_no;
  contact_no_ = contact_no;
  ReloadVisitReports();
  GotoVisit(visit_id);
  // Reached only after a successful save; a refused one returns earlier and leaves the timers as
  // they are.
  ResumeDataModuleTimers();
  return true;
}

// ==== Account and contact ======================================================================

void TfrmVisitReport::cmdAccountClick() { ChooseAccountAndContact(true); }

void TfrmVisitReport::cmdContactClick() { ChooseAccountAndContact(false); }

// Serves two purposes, depending on the dataset's state after the dialog: a report in edit
// receives the picked account and contact, otherwise the pick chooses which visits to list.
// current_contact lets the account button offer the current contact when the report has none; the
// contact button starts blank instead.
void TfrmVisitReport::ChooseAccountAndContact(bool current_contact) {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // A new report is not saved first, because it may still lack the account this dialog is about to
  // supply, and PrepareVisitReportForSave would refuse it with a message. One in dsEdit is saved,
  // after which the pick normally changes the list instead of the report.
  if (visits.State() != dsInsert) SaveIfEditing();
  std::string account_name = CurrentText(visits, "AccountName");
  if (CurrentText(visits, "AccountNo").empty()) {
    account_name = CurrentText(dm_.cdsAccounts, "AccountName");
  }
  std::string contact_no = CurrentText(visits, "ContactNo");
  if (contact_no.empty() && current_contact) {
    contact_no = CurrentText(dm_.cdsContacts, "ContactNo");
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmSelectSingleContact", this));
  // The dialog is created by class name and used through the TContactPick interface. If creation
  // gives null or a form without that interface, the cast gives null and the click has no effect.
  // picker points into form, which keeps ownership.
  auto* picker = dynamic_cast<TContactPick*>(form.get());
  if (picker == nullptr) return;
  // With the contact optional, PickedContactNo may come back empty even after OK; the branches
  // below rely on that to tell a contact list from an account list.
  picker->SetContactOptional(true);
  picker->SetAccountOnly(false);
  picker->SetPreset(account_name, contact_no);
  if (form->ShowModal() != mrOk) return;
  if (IsEditing(visits)) {
    visits.FieldByName("AccountNo").SetAsString(picker->PickedAccountNo());
    visits.FieldByName("AccountName").SetAsString(picker->PickedAccountName());
    visits.FieldByName("ContactNo").SetAsString(picker->PickedContactNo());
    visits.FieldByName("ContactName").SetAsString(picker->PickedContactName());
  } else if (!picker->PickedContactNo().empty()) {
    ListVisitReportsOfContact(picker->PickedContactNo());
  } else {
    ListVisitReportsOfAccount(picker->PickedAccountNo());
  }
  ReportState();
}

// ==== Buttons ==================================================================================

void TfrmVisitReport::Button1Click() {
  if (IsEditing(dm_.cdsVisitReport)) SaveRecord();
}

void TfrmVisitReport::fcShapeBtn1Click() {
  TfrmVisitReportTemplates dialog(this);
  dialog.ShowModal();
}

void TfrmVisitReport::DBGrid1DblClick() {
  // Saved first, so that the document opened belongs to the stored record; SaveRecord returns to
  // the same VisitID after listing again.
  SaveIfEditing();
  OpenVisitReportDocument();
}

void TfrmVisitReport::cmdLinkToProjectClick() { LinkVisitReportToProject(); }

void TfrmVisitReport::LinkVisitReportToProject() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  // Without an open dataset there is no report to link, which is treated like a missing account.
  const std::string account_no = visits.Active() ? CurrentText(visits, "AccountNo") : "";
  if (account_no.empty()) {
    SalesInform(kNoProjectAccount);
    return;
  }
  TfrmLinkToProject picker(this);
  picker.GridLayoutName = "VPLinkToProject";
  // The dialog gets the account before it is shown, since the link starts from the report's
  // account.
  picker.InAccountNo = account_no;
  if (picker.ShowModal() != mrOk) return;
  // The state is kept from before Edit, which would turn dsBrowse into dsEdit; the later test
  // needs the original value to decide whether to post. A closed dataset matches none of the three
  // states and is left alone.
  const TDataSetState state = visits.State();
  if (state != dsBrowse && state != dsEdit && state != dsInsert) return;
  if (state == dsBrowse) visits.Edit();
  visits.FieldByName("ProjectID").SetAsString(picker.ProjectID);
  visits.FieldByName("ProjectName").SetAsString(picker.ProjectName);
  // A report only browsed keeps the link at once; one being edited saves it with the rest.
  if (state == dsBrowse) PostShowingRefusal(visits);
  ReportState();
}

// ==== The summary page =========================================================================

void TfrmVisitReport::BaseTsSummaryShow() {
  // Brings both lookups into line with the report now current on the detail page.
  dbLckupAccountName->SetKeyValue(Variant(txtAccountName->text().toStdString()));
  dbLckUpContactName->SetKeyValue(Variant(CurrentText(dm_.cdsVisitReport, "ContactNo")));
}

void TfrmVisitReport::dbLckupAccountNameClick() {
  SaveIfEditing();
  const Variant name = dbLckupAccountName->KeyValue();
  if (name.IsNull()) return;
  TRelayClientDataSet& accounts = dm_.AccountList();
  // The lookup yields a name, but the visits are listed by number, so the account has to be found
  // first. If it is not, the present list stays.
  if (!accounts.Active() || !accounts.Locate("AccountName", name, 0)) return;
  const std::string account_no = accounts.FieldByName("AccountNo").AsString();
  // Moving the data module to this account and opening its contacts refills the contact lookup,
  // which draws on dsContacts.
  dm_.Navigation().GotoAccount(account_no);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  ListVisitReportsOfAccount(account_no);
  // The list now covers the whole account, so a contact left showing in the other lookup would
  // misstate what is displayed.
  dbLckUpContactName->SetKeyValue(Variant());
}

void TfrmVisitReport::dbLckUpContactNameClick() {
  SaveIfEditing();
  const Variant contact = dbLckUpContactName->KeyValue();
  TRelayClientDataSet& contacts = dm_.cdsContacts;
  if (!contact.IsNull() && contacts.Active()) contacts.Locate("ContactNo", contact, 0);
  // The number comes from the contact the dataset stands on, not from the key. With a null key the
  // Locate is skipped and the contact already current is listed.
  ListVisitReportsOfContact(CurrentText(contacts, "ContactNo"));
}

}  // namespace dorvik

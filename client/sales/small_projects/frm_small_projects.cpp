/*
 * Runs the small projects window over the data module's shared cdsSmallProjects: detail boxes
 * bound to the current row and a summary grid over the same rows. The constructor binds the
 * controls and opens the current account's projects; FormShow then starts a new row or turns to
 * the grid. The pickers write into the row's fields, not into the boxes, and SaveRecord gathers
 * typed text, completes the contact and product numbers and posts. Changing the view closes the
 * dataset, replaces its SQL and opens it again. The window's own diary query supplies
 * appointments.
 */
#include "client/sales/small_projects/frm_small_projects.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <memory>

#include "client/core/base/cde_field_states.h"
#include "client/core/base/cde_picks.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/small_projects/frm_small_proj_select_diary_event.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

constexpr char kNoReport[] = "There is no report available for this Module";
constexpr char kOpenFailed[] = "An error occured trying to open the Projects Table";
constexpr char kBothSalesMade[] =
    "Please select either the Presentation Sale Made or the Demonstration Sale Made option";
constexpr char kExportQuestion[] =
    "Are you sure you want to export the Small Projects data in the summary grid to a HTML page ?";
// An account number no account has: the list of a cleared "View All Projects" is empty.
constexpr char kNoAccount[] = "SpuriousAccount";

// The customer's marker file, found as the data module finds it (its name in any case).
bool KelIniExists() {
  try {
    // A search that throws counts as "not found", so the window then takes its ordinary form.
    return FindFileIgnoringCase(ProgramFolder(), "kel.ini").has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ==== Construction =============================================================================

TfrmSmallProjects::TfrmSmallProjects(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSmallProjects");
  // Diary rows are only copied from here, so the query needs no editing.
  qryDiaryEvents.EditMode = emReadOnly;
  dsDiaryEvents.SetDataSet(&qryDiaryEvents);
  SmallProjectsFieldsEnabled.fill(kStateEnabled);
  SetupDetailView();
  SetupDetailView2();
  SetupSummary();
  ConnectEvents();
  // Runs last, after ConnectEvents, so the state and data-change handlers are in place before the
  // projects dataset is attached and opened.
  FormCreate();
}

TfrmSmallProjects::~TfrmSmallProjects() = default;

void TfrmSmallProjects::SetupWindow() {
  // Only a window inside an MDI area has a frame to move; elsewhere the cast gives null and just
  // the size and caption are set.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  resize(663, 477);
  SetCaption("Small Projects");
}

void TfrmSmallProjects::ConnectEvents() {
  // Connects a button to a member function through RunGuarded. The inner lambda copies `handler`
  // because it outlives this call; `click` itself is needed only here.
  auto click = [this](QToolButton* button, void (TfrmSmallProjects::*handler)()) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  click(cmdGetAccount, &TfrmSmallProjects::cmdGetAccountClick);
  click(cmdGetContact, &TfrmSmallProjects::cmdGetContactClick);
  click(cmdDecisionMaker, &TfrmSmallProjects::cmdDecisionMakerClick);
  click(cmdAppointmentDate, &TfrmSmallProjects::cmdAppointmentDateClick);
  click(cmdFollowUpDate, &TfrmSmallProjects::cmdFollowUpDateClick);
  click(cmdCVTSRenewalDate, &TfrmSmallProjects::cmdCVTSRenewalDateClick);
  click(IGARenewalDate, &TfrmSmallProjects::IGARenewalDateClick);
  click(cmdContractRnewalDate, &TfrmSmallProjects::cmdContractRnewalDateClick);
  click(cmdPOExpectedDate, &TfrmSmallProjects::cmdPOExpectedDateClick);
  click(cmdPOActualDate, &TfrmSmallProjects::cmdPOActualDateClick);
  click(cmdPOReceivedBy, &TfrmSmallProjects::cmdPOReceivedByClick);
  // Double-click and Enter in this box are caught in eventFilter, not through a signal.
  txtPOReceivedBy->installEventFilter(this);
  dbLckAccSearch->OnChange = [this] { RunGuarded([this] { dbLckAccSearchClick(); }); };
  // Qt's clicked answers the user's action but not a setChecked from code, so ticking the box in
  // code would not run the query.
  connect(chkGetAllProjects, &QCheckBox::clicked, this,
          [this] { RunGuarded([this] { chkGetAllProjectsClick(); }); });
  dbLckCboProduct->OnChange = [this] { FollowProductBox(); };
  NMFTP1.OnSuccess = [this] { NMFTP1Success(); };
  NMFTP1.OnFailure = [this] { NMFTP1Failure(); };
  DbiMainGrid->SetDataSource(&dsSmallProjects);
  DBNavigator1->SetDataSource(&dsSmallProjects);
  dsSmallProjects.OnStateChange = [this](TDataSource&) { ReportState(); };
  dsSmallProjects.OnDataChange = [this](TDataSource&, TField* field) {
    // A null field stands for a change of the row rather than of one field. The product list then
    // has to follow the new row; a change made in the product box itself arrives through its
    // OnChange.
    if (field == nullptr) FollowProductBox();
  };
}

void TfrmSmallProjects::BindSmallProjectFields() {
  dsSmallProjects.SetDataSet(&dm_.cdsSmallProjects);
  dsAccountList.SetDataSet(&dm_.AccountList());
  // Edits, check boxes and combo boxes share the TDBControlLink base, so one loop can bind them
  // all. A new bound box needs only a new pair here.
  const std::pair<TDBControlLink*, const char*> bound[] = {
      {txtAccountName, "AccountName"},
      {txtContactName, "ContactName"},
      {txtAppointmentDate, "AppointmentDate"},
      {dtpAppointmentTime, "AppointmentTime"},
      {dbLckCboProduct, "ProductName"},
      {pckSmlProjCallType->cboItemList, "CallType"},
      {DbChkPresentation, "Presentation"},
      {dbChkPresentationSalesMade, "PresentationSaleMade"},
      {dbChkDemonstration, "Demonstration"},
      {dbChkDemoSaleMade, "DemonstrationSaleMade"},
      {dbChkQuotationDone, "QuotationDone"},
      {txtFollowUpDate, "FollowUpDate"},
      {chkDBComputer, "Computer"},
      {dbChkGMS, "GMS"},
      {dbChkInfoPack, "InfoPackRequired"},
      {dbChkCVTSMember, "CVTSMember"},
      {txtCVTSRenewalDate, "CVTSRenewalDate"},
      {chkDbIGARMIMember, "IGARMIMember"},
      {txtIGARMIRenewalDate, "IGARMIRenewalDate"},
      {pckCompetitorSP->cboItemList, "KeyCompetitor"},
      {pckSPCompellingEvent->cboItemList, "CompellingEvent"},
      {txtDecisionMaker, "DecisionMaker"},
      {txtLastUpdated, "LastUpdated"},
      {txtContractRenewalDate, "ContractRenewalDate"},
      {DBChkEquipmentInPlace, "EquipmentInPlace"},
      {txtPOExpectedDate, "POExpectedDate"},
      {txtPOExpectedValue, "POExpectedValue"},
      {txtPOAcualDate, "POActualDate"},
      {txtPOActualValue, "POActualValue"},
      {txtPOReceivedBy, "POReceivedBy"},
      {pckSPLostOrder->cboItemList, "LostOrderReason"},
      {pckCompetitorLostTo->cboItemList, "LostToCompetitor"},
      {txtCompetitorPrice, "CompetitorPrice"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(&dsSmallProjects);
    control->SetDataField(field);
  }
  // The address boxes read dsAccounts, not the project row, which is why choosing an account is
  // followed by GotoAccount.
  const std::pair<TDBEdit*, const char*> address[] = {
      {txtAddress1, "Address1"}, {txtAddress2, "Address2"}, {txtAddress3, "Address3"},
      {txtCity, "City"},         {txtCounty, "County"},     {txtPostcode, "Postcode"}};
  for (const auto& [box, field] : address) {
    box->SetDataSource(&dm_.dsAccounts);
    box->SetDataField(field);
  }
  // Key and list field are both Description, so the box puts the product's text into the row;
  // SaveRecord adds the number.
  dbLckCboProduct->SetListSource(&dm_.dsProducts);
  dbLckCboProduct->SetKeyField("Description");
  dbLckCboProduct->SetListField("Description");
  // The search box gets a list but no bound field here: its key, the AccountNo, selects which
  // projects are shown and is not written to the row.
  dbLckAccSearch->SetListSource(&dsAccountList);
  dbLckAccSearch->SetKeyField("AccountNo");
  dbLckAccSearch->SetListField("AccountName");
  SetupGridColumns();
}

// The summary grid shows the fields that have a caption and are not hidden.
void TfrmSmallProjects::SetupGridColumns() {
  static const std::pair<const char*, const char*> kColumns[] = {
      {"AccountName", "Account Name"},
      {"ContactName", "Contact Name"},
      {"ProductName", "Product Name"},
      {"AppointmentTime", "Appointment Time"},
      {"AppointmentDate", "Appointment Date"},
      {"CallType", "Call Type"},
      {"Computer", "Computer"},
      {"GMS", "GMS"},
      {"InfoPackRequired", "Info Pack Required"},
      {"Presentation", "Presentation"},
      {"PresentationSaleMade", "Presentation Sale Made"},
      {"Demonstration", "Demonstration"},
      {"DemonstrationSaleMade", "Demonstration Sale Made"},
      {"CVTSMember", "CVTS Member"},
      {"CVTSRenewalDate", "CVTS Renewal Date"},
      {"IGARMIMember", "IGA/RMI Member"},
      {"IGARMIRenewalDate", "IGA/RMIRenewal Date"},
      {"QuotationDone", "Quotation Done"},
      {"FollowUpDate", "Follow Up Date"},
      {"RecordState", "RecordState"},
      {"KeyCompetitor", "Key Competitor"},
      {"CompellingEvent", "Compelling Event"},
      {"DecisionMaker", "Decision Maker"},
      {"LastUpdated", "Last Updated"},
      {"ContractRenewalDate", "Contract Renewal Date"},
      {"EquipmentInPlace", "Equipment In Place"},
      {"POExpectedDate", "P/O Expected Date"},
      {"POExpectedValue", "P/O Expected Value"},
      {"POActualDate", "P/O Actual Date"},
      {"POActualValue", "P/O Actual Value"},
      {"POReceivedBy", "P/O Received By"},
      {"LostOrderReason", "Lost Order Reason"},
      {"LostToCompetitor", "Lost To Competitor"},
      {"CompetitorPrice", "Competitor Price"}};
  // Columns are appended in table order and none are cleared first, so this must run once per
  // window, as it does through FormCreate.
  for (const auto& [field, title] : kColumns) DbiMainGrid->Columns().Add(field, title);
}

void TfrmSmallProjects::FormCreate() {
  TfrmSubForm::FormCreate();
  setProperty("HelpContext", 7400);
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  BindSmallProjectFields();
  // The product list only feeds a box; when it cannot be opened the window still comes up.
  try {
    if (!dm_.cdsProducts.Active()) dm_.cdsProducts.Open();
  } catch (const std::exception&) {
  }
  OpenCurrentAccountProjects();
  ApplyScreenConfiguration();
  ShowKelPanel();
}

void TfrmSmallProjects::FormShow() {
  TfrmSubForm::FormShow();
  try {
    TRelayClientDataSet& projects = dm_.cdsSmallProjects;
    // An account without projects starts on a blank row, one with projects starts on the summary.
    // When the open failed earlier the dataset is inactive and the page stays as it was.
    if (projects.Active()) {
      if (projects.IsEmpty()) {
        const std::string account_no = CurrentText(dm_.cdsAccounts, "AccountNo");
        if (!account_no.empty()) InsertForCurrentAccount();
      } else {
        BasePgeCtrl->setCurrentWidget(BaseTsSummary);
      }
    }
  } catch (const std::exception&) {
  }
  ReportState();
}

void TfrmSmallProjects::FormClose(TCloseAction& action) {
  TfrmSubForm::FormClose(action);
  // caNone means the close was called off: the window lives on and keeps its diary query.
  if (action == TCloseAction::caNone) return;
  try {
    qryDiaryEvents.Close();
  } catch (const std::exception&) {
  }
}

// ==== Record operations ========================================================================

void TfrmSmallProjects::ExportUploadHtml() {
  UploadHtmlPage(kExportQuestion, "Small Projects.html");
}

void TfrmSmallProjects::PrintPreview() { SalesInform(kNoReport); }

void TfrmSmallProjects::PrintReport() { SalesInform(kNoReport); }

// The result is false whether or not a row was inserted, so it tells the caller nothing about
// success; CancelEdit, DeleteRecord and SaveRecord answer in the same way.
bool TfrmSmallProjects::NewRecord() {
  try {
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    InsertForCurrentAccount();
  } catch (const std::exception&) {
  }
  return false;
}

void TfrmSmallProjects::InsertForCurrentAccount() {
  // Read before the insert: the new row's scroll moves the data module to its (empty) account.
  const std::string account_no = CurrentText(dm_.cdsAccounts, "AccountNo");
  const std::string account_name = CurrentText(dm_.cdsAccounts, "AccountName");
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  projects.Insert();
  // Without a current account the blank row stays in insert state and the user picks the account
  // later.
  if (account_no.empty()) return;
  projects.FieldByName("AccountNo").SetAsString(account_no);
  projects.FieldByName("AccountName").SetAsString(account_name);
  // Brings the data module back to the account that the insert moved it away from. The diary is
  // asked last because it fills only a row that is already being inserted or edited.
  dm_.Navigation().GotoAccount(account_no);
  TakeAppointmentFromDiary(account_no);
}

bool TfrmSmallProjects::CancelEdit() {
  if (IsEditing(dm_.cdsSmallProjects)) dm_.cdsSmallProjects.Cancel();
  return false;
}

bool TfrmSmallProjects::DeleteRecord() {
  dm_.Deletions().DeleteCurrentSmallProject();
  return false;
}

// The order matters: typed text goes into the fields first, then the checks and the numbers read
// those fields, and the post comes last. Posting earlier would leave out what the user has just
// typed.
bool TfrmSmallProjects::SaveRecord() {
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  try {
    // Qt gives focus to a box on a hidden page only once that page shows, so the summary is left
    // first. Moving the focus then makes the box being typed in lose it.
    if (BasePgeCtrl->currentWidget() == BaseTsSummary) {
      BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    }
    if (BasePgeCtrl->currentWidget() == BaseTsDetail) {
      txtAddress1->setFocus();
    } else {
      txtLastUpdated->setFocus();
    }
    CommitTypedValues();
  } catch (const std::exception&) {
  }
  // Applies only where kel.ini exists, and stands before the editing test, so the message also
  // appears for a row that is merely being viewed. With both sales ticked nothing is posted and
  // the row keeps its state; with one or none the save goes on.
  if (KelIniExists() && projects.Active() && !projects.IsEmpty() &&
      projects.FieldByName("PresentationSaleMade").AsBoolean() &&
      projects.FieldByName("DemonstrationSaleMade").AsBoolean()) {
    SalesInform(kBothSalesMade);
    return false;
  }
  if (!IsEditing(projects)) return false;
  const std::string contact_name = projects.FieldByName("ContactName").AsString();
  // The current contact is the row's contact only when the names agree: after a diary
  // appointment it is still the one the account window left current.
  if (!contact_name.empty() && CurrentText(dm_.cdsContacts, "FullName") == contact_name) {
    projects.FieldByName("ContactNo").SetAsString(CurrentText(dm_.cdsContacts, "ContactNo"));
  }
  if (!projects.FieldByName("ProductName").AsString().empty()) {
    // Takes PartNo from whichever row cdsProducts stands on, so it depends on FollowProductBox
    // having moved that dataset to the product of this row.
    projects.FieldByName("ProductNo").SetAsString(CurrentText(dm_.cdsProducts, "PartNo"));
  }
  // The result can be dropped: on a refusal the function has already shown the reason and put the
  // row back into editing.
  PostShowingRefusal(projects);
  return false;
}

// Covers the box being typed in even if the focus change did not. The calendar date boxes are not
// listed; PickDateIntoField writes straight to the field.
void TfrmSmallProjects::CommitTypedValues() {
  CommitBoxes({txtAccountName, txtContactName, pckSmlProjCallType->cboItemList,
               pckCompetitorSP->cboItemList, pckSPCompellingEvent->cboItemList, txtDecisionMaker,
               txtLastUpdated, txtPOExpectedValue, txtPOActualValue, txtPOReceivedBy,
               pckSPLostOrder->cboItemList, pckCompetitorLostTo->cboItemList, txtCompetitorPrice});
}

// Keeps cdsProducts on the row whose Description equals the key of the product box, because
// SaveRecord reads the number there. It runs both when the box changes and when the project row
// changes. A null key or a closed product list leaves the position as it was.
void TfrmSmallProjects::FollowProductBox() {
  try {
    const Variant product = dbLckCboProduct->KeyValue();
    if (product.IsNull() || !dm_.cdsProducts.Active()) return;
    dm_.cdsProducts.Locate("Description", product, 0);
  } catch (const std::exception&) {
  }
}

// ==== Accounts and contacts ====================================================================

bool TfrmSmallProjects::PickContact(std::string& account_no, std::string& account_name,
                                    std::string& contact_no, std::string& contact_name) {
  // The picker is created by its registered name and used through the TContactPick interface, so
  // this window does not depend on its class. Both pointers refer to one object that unique_ptr
  // frees on every return; `picker` must not be used after `form` is gone.
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmSelectSingleContact", this));
  auto* picker = dynamic_cast<TContactPick*>(form.get());
  if (picker == nullptr) return false;
  picker->SetAccountOnly(true);
  const std::string preset = CurrentText(dm_.cdsSmallProjects, "AccountName");
  // Starts the picker at the account already in the row; an empty name leaves it without a preset.
  if (!preset.empty()) picker->SetPreset(preset, "");
  if (form->ShowModal() != mrOk) return false;
  // The four results are written only after OK, so a cancelled pick leaves the caller's strings
  // empty.
  account_no = picker->PickedAccountNo();
  account_name = picker->PickedAccountName();
  contact_no = picker->PickedContactNo();
  contact_name = picker->PickedContactName();
  return true;
}

namespace {

// Sets numbers and names together, so that no number is left over from an earlier pick. The row
// must already be in edit or insert state.
void SetPick(TDataSet& row, const std::string& account_no, const std::string& account_name,
             const std::string& contact_no, const std::string& contact_name) {
  row.FieldByName("AccountNo").SetAsString(account_no);
  row.FieldByName("AccountName").SetAsString(account_name);
  row.FieldByName("ContactNo").SetAsString(contact_no);
  row.FieldByName("ContactName").SetAsString(contact_name);
}

}  // namespace

void TfrmSmallProjects::cmdGetAccountClick() {
  std::string account_no, account_name, contact_no, contact_name;
  if (!PickContact(account_no, account_name, contact_no, contact_name)) return;
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  // The button has two uses. While a row is being edited, the pick goes into that row. Otherwise
  // it selects whose projects to list, and an account without any gets a new row filled with the
  // pick.
  if (IsEditing(projects)) {
    SetPick(projects, account_no, account_name, contact_no, contact_name);
    TakeAppointmentFromDiary(account_no);
  } else {
    ShowAccountProjects(account_no);
    if (projects.Active()) {
      if (!projects.IsEmpty()) {
        BasePgeCtrl->setCurrentWidget(BaseTsSummary);
      } else {
        projects.Insert();
        SetPick(projects, account_no, account_name, contact_no, contact_name);
        TakeAppointmentFromDiary(account_no);
      }
    }
  }
  // Comes after the insert, which can move the data module to the new row's still empty account;
  // this turns it to the picked one.
  dm_.Navigation().GotoAccount(account_no);
  ReportState();
}

void TfrmSmallProjects::cmdGetContactClick() {
  std::string account_no, account_name, contact_no, contact_name;
  if (!PickContact(account_no, account_name, contact_no, contact_name)) return;
  // Unlike the account button, this changes the current row even when it was only being viewed,
  // and it does not ask the diary. The account fields are replaced along with the contact.
  EnsureEditing();
  SetPick(dm_.cdsSmallProjects, account_no, account_name, contact_no, contact_name);
  dm_.Navigation().GotoAccount(account_no);
  ReportState();
}

void TfrmSmallProjects::cmdDecisionMakerClick() {
  std::string account_no, account_name, contact_no, contact_name;
  if (!PickContact(account_no, account_name, contact_no, contact_name)) return;
  EnsureEditing();
  // Only the name is kept from this pick; the account and contact of the row stay as they are.
  dm_.cdsSmallProjects.FieldByName("DecisionMaker").SetAsString(contact_name);
  ReportState();
}

// ==== Dates and the employee ===================================================================

void TfrmSmallProjects::PickDateIntoField(const std::string& field) {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  // Called after the dialog, so that a cancelled choice does not put the row into editing.
  EnsureEditing();
  dm_.cdsSmallProjects.FieldByName(field).SetAsDateTime(dialog.SelectedDate);
  ReportState();
}

// An existing employee's name only opens that employee's details and gives an empty id, so the
// field changes only after a choice in the search.
void TfrmSmallProjects::txtPOReceivedByDblClick() {
  const std::string id = ShowOrPickEmployee(dm_, this, txtPOReceivedBy->text().toStdString());
  if (!id.empty()) SetReceivedByFromEmployee(id);
  txtPOReceivedBy->selectAll();
}

void TfrmSmallProjects::txtPOReceivedByKeyPress(char& key) {
  // eventFilter passes '\r' for both the Return key and the keypad's Enter.
  if (key == '\r') txtPOReceivedByDblClick();
}

// A name that no employee has ends here without a search. An empty name skips the lookup and goes
// straight to the search, as does a name that was found.
void TfrmSmallProjects::ChangeReceivedBy(const std::string& name) {
  if (!name.empty()) {
    dm_.OpenEmployees();
    if (!dm_.cdsEmployees.Locate("FullName", Variant(name), 0)) return;
  }
  const std::string id = PickEmployeeId(this);
  if (!id.empty()) SetReceivedByFromEmployee(id);
}

// When no employee has this id, the field keeps its value and the row is not put into editing.
void TfrmSmallProjects::SetReceivedByFromEmployee(const std::string& employee_id) {
  if (std::optional<std::string> name = EmployeeFullName(dm_, employee_id)) {
    EnsureEditing();
    dm_.cdsSmallProjects.FieldByName("POReceivedBy").SetAsString(*name);
  }
  ReportState();
}

bool TfrmSmallProjects::eventFilter(QObject* watched, QEvent* event) {
  // Answering true consumes the event, so the box does not act on it as well. Other keys, other
  // boxes and everything while ReceivedByReacts is false go on to the base class.
  if (watched == txtPOReceivedBy && ReceivedByReacts) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      RunGuarded([this] { txtPOReceivedByDblClick(); });
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        char enter = '\r';
        RunGuarded([this, &enter] { txtPOReceivedByKeyPress(enter); });
        return true;
      }
    }
  }
  return TfrmSubForm::eventFilter(watched, event);
}

// ==== The summary's views ======================================================================

std::string TfrmSmallProjects::AccountProjectsSql(const std::string& account_no) {
  // For account A1 this gives: Select * from SmallProjects Where AccountNo = 'A1' AND RecordState
  // <> 'Deleted Record'. Rows marked as deleted therefore stay in the table but out of the view.
  return "Select * from SmallProjects Where AccountNo = " + QuotedStr(account_no) +
         " AND RecordState <> " + QuotedStr("Deleted Record");
}

// Personal mode lists the projects of all accounts. Otherwise the joins keep only projects whose
// account lies in a region listed for the user, and :sUsername must be given a value before the
// query is opened.
std::string TfrmSmallProjects::AllProjectsSql(bool personal_mode) {
  if (personal_mode) return "Select * from SmallProjects Where RecordState <> 'Deleted Record'";
  return std::string("Select * from SmallProjects") +
         " JOIN Accounts A On SmallProjects.AccountNo = A.AccountNo " +
         " JOIN Regions R On R.Region = A.Region Where R.UserName = :sUsername " +
         " AND SmallProjects.RecordState <> " + QuotedStr("Deleted Record") + " NOJOINOPTIMIZE";
}

// Called while the window is being built, so a failure is reported and not passed on; FormShow
// then finds the dataset inactive and does nothing with it.
void TfrmSmallProjects::OpenCurrentAccountProjects() {
  try {
    ShowAccountProjects(CurrentText(dm_.cdsAccounts, "AccountNo"));
  } catch (const std::exception&) {
    SalesInform(kOpenFailed);
  }
}

// The SQL is replaced while the dataset is closed. The dataset belongs to the data module, so
// whatever else reads cdsSmallProjects sees the new selection too.
void TfrmSmallProjects::ShowAccountProjects(const std::string& account_no) {
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  projects.Close();
  projects.SetSQL(AccountProjectsSql(account_no));
  projects.Open();
}

void TfrmSmallProjects::ShowAllProjects() {
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  projects.Close();
  projects.SetSQL(AllProjectsSql(dm_.PersonalMode));
  // Only the joined SQL contains this parameter, so the condition must match the one in
  // AllProjectsSql. The value is set after SetSQL, which brings in the parameter, and before Open,
  // which needs it.
  if (!dm_.PersonalMode) {
    projects.Params().ParamByName("sUsername").SetAsString(dm_.CurrentUserName);
  }
  projects.Open();
}

void TfrmSmallProjects::dbLckAccSearchClick() {
  const Variant key = dbLckAccSearch->KeyValue();
  // A cleared search box has a null key, which is turned into an empty account number before it is
  // used.
  const std::string account_no = key.IsNull() ? std::string() : key.AsString();
  ShowAccountProjects(account_no);
  dm_.Navigation().GotoAccount(account_no);
}

void TfrmSmallProjects::chkGetAllProjectsClick() {
  // The guard lives until the function ends, so the hourglass covers the whole query, even when it
  // throws.
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (chkGetAllProjects->isChecked()) {
    ShowAllProjects();
  } else {
    ShowAccountProjects(kNoAccount);
  }
}

// ==== The customer panel and the upload ========================================================

void TfrmSmallProjects::ShowKelPanel() {
  // With kel.ini present the panel takes the place of the picture and bevel, and the second detail
  // page goes. FormShow runs later and may still bring the summary to the front.
  if (KelIniExists()) {
    pnlKEL->setVisible(true);
    imgSP->setVisible(false);
    bevelSP->setVisible(false);
    RemoveDetailView2();
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  } else {
    pnlKEL->setVisible(false);
  }
}

void TfrmSmallProjects::RemoveDetailView2() { RemovePage(tsDetailView2); }

void TfrmSmallProjects::RemovePage(QWidget* page) {
  try {
    // An index of -1 means that the page is already gone, so a second call does nothing. Qt's
    // removeTab does not delete the page, so its boxes still exist for code that uses them, such
    // as CommitTypedValues.
    const int index = BasePgeCtrl->indexOf(page);
    if (index >= 0) BasePgeCtrl->removeTab(index);
  } catch (const std::exception&) {
  }
}

void TfrmSmallProjects::NMFTP1Success() { SalesInform("File uploaded successfully"); }

// The FTP client only uploads, so every failure it reports is an upload's.
void TfrmSmallProjects::NMFTP1Failure() { SalesInform("The file could not be uploaded"); }

// ==== Helpers ==================================================================================

void TfrmSmallProjects::EnsureEditing() {
  // A row already being edited or inserted is left alone, so several picks in a row go into the
  // same unsaved change.
  if (!IsEditing(dm_.cdsSmallProjects)) dm_.cdsSmallProjects.Edit();
}

// Only reports the state, so its errors are swallowed: it is called from the data source's event
// and at the end of the picks, which must not fail because of it.
void TfrmSmallProjects::ReportState() {
  try {
    dm_.ShowDataSetState(dm_.cdsSmallProjects);
  } catch (const std::exception&) {
  }
}

// ==== The appointment from the diary ===========================================================

std::string TfrmSmallProjects::DiaryEventsSql(const std::string& account_no,
                                              const std::string& user_name, TDateTime today) {
  // Selects the user's own events for this account from today on. Only the date is compared, so an
  // event from earlier today still counts. The list holds just the five columns that the chooser
  // and TakeAppointmentFromDiary read, and a further field must be added here first.
  return std::string("Select ") + "StartDate" + "," + "StartTime" + "," + "ContactName" + "," +
         "Title" + "," + "ContactNo" + " From Diary Where " + "AccountNo" + " = " +
         QuotedStr(account_no) + " AND " + "UserName" + " = " + QuotedStr(user_name) +
         " AND RecordState <> " + QuotedStr("Deleted Record") + " AND " + "StartDate" +
         " >= " + QuotedStr(marl::DateToSqlStr(today));
}

// No event leaves the row alone, a single one is taken without asking, and with two or more the
// user chooses. A failed query counts as no event, so the diary cannot stop a new project from
// being started.
void TfrmSmallProjects::TakeAppointmentFromDiary(const std::string& account_no) {
  try {
    qryDiaryEvents.Close();
    qryDiaryEvents.SetSocket(dm_.cdsLiveQuery.Socket());
    qryDiaryEvents.SetSQL(DiaryEventsSql(account_no, dm_.CurrentUserName, Date()));
    qryDiaryEvents.Open();
  } catch (const std::exception&) {
    return;
  }
  // Puts the earliest event at the top for the chooser. If sorting fails the events can still be
  // chosen, in the order they came.
  try {
    qryDiaryEvents.SortOnFields("StartDate");
  } catch (const std::exception&) {
  }
  TDateTime date = 0, time = 0;
  std::string contact_no, contact_name;
  const int count = qryDiaryEvents.IsEmpty() ? 0 : qryDiaryEvents.RecordCount();
  if (count == 0) return;
  if (count == 1) {
    qryDiaryEvents.First();
    date = qryDiaryEvents.FieldByName("StartDate").AsDateTime();
    time = qryDiaryEvents.FieldByName("StartTime").AsDateTime();
    contact_no = qryDiaryEvents.FieldByName("ContactNo").AsString();
    contact_name = qryDiaryEvents.FieldByName("ContactName").AsString();
  } else {
    // The chooser reads qryDiaryEvents through dsDiaryEvents, so the query must stay open while
    // the dialog runs. It is closed by the next call or by FormClose.
    TfrmSmallProjSelectDiaryEvent chooser(this, &dsDiaryEvents);
    if (chooser.ShowModal() != mrOk) return;
    date = chooser.SelectedDate;
    time = chooser.SelectedTime;
    contact_no = chooser.SelectedContactNo;
    contact_name = chooser.SelectedContactName;
  }
  TRelayClientDataSet& projects = dm_.cdsSmallProjects;
  // The diary never puts a row into editing by itself; callers insert or edit first, or the event
  // is dropped here.
  if (!IsEditing(projects)) return;
  projects.FieldByName("AppointmentDate").SetAsDateTime(date);
  projects.FieldByName("AppointmentTime").SetAsDateTime(time);
  // An event without a contact must not wipe out one that was picked just before, as in
  // cmdGetAccountClick. Date and time have no such test and replace what the row had.
  if (!contact_no.empty()) projects.FieldByName("ContactNo").SetAsString(contact_no);
  if (!contact_name.empty()) projects.FieldByName("ContactName").SetAsString(contact_name);
}

}  // namespace dorvik

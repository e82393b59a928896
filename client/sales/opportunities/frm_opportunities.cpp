/*
 * Runs the opportunities window, where one dataset of the data module, cdsOpportunities, feeds
 * both a summary grid and a detail page through dsOpportunities. FormCreate binds the controls and
 * reads the hand-over values kept in the settings, FormShow picks the query from them, and
 * FormClose clears them. Most picker handlers follow one path: check the account, show a dialog,
 * enter edit state on OK, write the fields, report the state. Account lists are loaded without
 * memo texts, so memo boxes stay locked while their text is not fetched. BuildOpportunityNotes
 * turns a row into plain text and needs no window.
 */
#include "client/sales/opportunities/frm_opportunities.h"

#include <QMdiSubWindow>

#include "client/core/base/cde_captions.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/base/frm_single_notes_field.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/sales/products/frm_product_selection.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Settings section that tells the window what to open: an account, one opportunity by its id, or a
// new record. The same key names are read in FormCreate and FormShow and reset in FormClose, so a
// renamed key has to change in all three.
constexpr char kHandOver[] = "OpportunityInfo";
constexpr char kNoAccount[] = "You have not yet selected an Account for this opportunity";
constexpr char kNoReport[] = "There is no report available for this Module";
constexpr char kExportQuestion[] =
    "Are you sure you want to export the Opportunities data in the summary grid to a HTML page ?";

// The memo columns, each with its box's name.
constexpr const char* kMemoColumns[] = {
    "CommercialNote",      "CompellingEvent",    "OtherRequirements",   "SoftwareRequirment",
    "HardwareRequirement", "TechnicalStrengths", "TechnicalWeaknesses", "TechnicalNotes"};

// Query for the summary list: the account's rows that are neither marked deleted nor lost.
// QuotedStr doubles embedded quotes, so an account number A'1 becomes 'A''1' and does not end the
// literal early.
std::string AccountListSql(const std::string& account_no) {
  return "Select * from Opportunities Where AccountNo = " + QuotedStr(account_no) +
         " AND RecordState <> " + QuotedStr("Deleted Record") + " AND LostOpportunity <> TRUE";
}

}  // namespace

// ==== Construction =============================================================================

TfrmOpportunities::TfrmOpportunities(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  // The order matters: ConnectEvents dereferences the controls that SetupControls creates, and
  // FormCreate binds those same controls to their fields.
  SetName("frmOpportunities");
  SetupControls();
  ConnectEvents();
  FormCreate();
}

TfrmOpportunities::~TfrmOpportunities() = default;

void TfrmOpportunities::SetupWindow() {
  // The parent is a QMdiSubWindow only when the form is hosted in an MDI area; otherwise the cast
  // gives null and the position is left alone.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  resize(662, 474);
  SetCaption("Opportunities");
}

void TfrmOpportunities::ConnectEvents() {
  // Connects a tool button to a member function, running it through RunGuarded. Passing `this` as
  // context makes Qt drop the connection when the window is destroyed.
  auto click = [this](QToolButton* button, void (TfrmOpportunities::*handler)()) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  click(cmdAccountName, &TfrmOpportunities::cmdAccountNameClick);
  click(cmdMainProductInterest, &TfrmOpportunities::cmdMainProductInterestClick);
  click(cmdProductOrProcess, &TfrmOpportunities::cmdProductOrProcessClick);
  click(cmdSalesChannel, &TfrmOpportunities::cmdSalesChannelClick);
  click(cmdManufacturer, &TfrmOpportunities::cmdManufacturerClick);
  click(cmdKeyContact, &TfrmOpportunities::cmdKeyContactClick);
  click(cmdStrengths, &TfrmOpportunities::cmdStrengthsClick);
  click(cmdWeaknesses, &TfrmOpportunities::cmdWeaknessesClick);
  const std::pair<QToolButton*, const char*> dates[] = {
      {cmdLastVisit, "LastVisit"},
      {cmdNextVisit, "NextVisit"},
      {cmdTargetSignatureDate, "TargetSignatureDate"}};
  for (const auto& date : dates) {
    // A lambda may not capture a structured binding before clang 16.
    const char* const field = date.second;
    // The captured pointer refers to a string literal, so it stays valid after the local array of
    // dates is gone.
    connect(date.first, &QToolButton::clicked, this,
            [this, field] { RunGuarded([this, field] { DateButtonClick(field); }); });
  }
  // The confidence level's own button also keeps the level it replaces.
  QObject::disconnect(pckConfidenceLevel->cmdPickList, &QToolButton::clicked, pckConfidenceLevel,
                      nullptr);
  // The disconnect above removes only connections whose receiver is the picklist.
  // pckConfidenceLevelClick calls the picklist's own click handler itself, so leaving such a
  // connection in place would run it twice for one click.
  click(pckConfidenceLevel->cmdPickList, &TfrmOpportunities::pckConfidenceLevelClick);
  cmdAddToMyReports->OnClick = [this] { cmdAddToMyReportsClick(); };
  cmdMoveToProject->OnClick = [this] { cmdMoveToProjectClick(); };
  cmdWonOpportunity->OnClick = [this] { cmdWonOpportunityClick(); };
  cmdLostOpp->OnClick = [this] { cmdLostOppClick(); };
  DbiMainGrid->OnDblClick = [this] { RunGuarded([this] { OpportunityGridDblClick(); }); };
  // Enter in the grid opens the current row just as a double-click does; other keys are ignored
  // here.
  DbiMainGrid->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { OpportunityGridDblClick(); });
  };
  dsOpportunities.OnStateChange = [this](TDataSource&) { ReportState(); };
  // A null field means that the row or the whole dataset changed, not a single value. Only then
  // can the fetched state of the memos differ, so typing in one field does not recheck all boxes.
  dsOpportunities.OnDataChange = [this](TDataSource&, TField* field) {
    if (field == nullptr) UpdateMemoBoxes();
  };
}

void TfrmOpportunities::BindFields() {
  dsOpportunities.SetDataSet(&dm_.cdsOpportunities);
  // Pairs each control with its column. The names are looked up as text, so they must match the
  // dataset exactly, including the column spelled SoftwareRequirment, which belongs to
  // memSoftwareRequirement.
  const std::pair<TDBControlLink*, const char*> bound[] = {
      {txtAccountName, "AccountName"},
      {txtAccountNameAdd1, "AccountNameAdd1"},
      {txtMainProductInterest, "MainProductInterestDes"},
      {txtProductOrLicenseType, "ProductOrLicenseType"},
      {cboExpPriceCurrency, "ExpPriceCurrency"},
      {txtExpPriceValue, "ExpPriceValue"},
      {cboQuotedPriceCurrency, "QuotedPriceCurrency"},
      {txtQuotedPriceValue, "QuotedPriceValue"},
      {memCommercialNote, "CommercialNote"},
      {txtLastVisit, "LastVisit"},
      {pckConfidenceLevel->cboItemList, "ConfidenceLevel"},
      {txtTargetSignatureDate, "TargetSignatureDate"},
      {txtSalesChannel, "SalesChannelName"},
      {txtSalesChannelAdd1, "SalesChannelAdd1"},
      {txtCurrentVolume, "CurrentVolume"},
      {cboRoyaltyCurrency, "RoyaltyCurrency"},
      {txtRoyaltyValue, "RoyaltyValue"},
      {txtNextVisit, "NextVisit"},
      {txtPreviousLevel, "PreviousLevel"},
      {memCompellingEvent, "CompellingEvent"},
      {txtKeyContact, "KeyContactName"},
      {txtReportType, "ReportType"},
      {txtManufacturer, "ManufacturerName"},
      {txtProductOrProcess, "ProductOrProcess"},
      {txtMarket, "Market"},
      {pckCustomerType->cboItemList, "CustomerType"},
      {pckLocation->cboItemList, "Location"},
      {memOtherRequirements, "OtherRequirements"},
      {memSoftwareRequirement, "SoftwareRequirment"},
      {memHardwareRequirement, "HardwareRequirement"},
      {memTechnicalStrengths, "TechnicalStrengths"},
      {memTechnicalWeaknesses, "TechnicalWeaknesses"},
      {memTechnicalNotes, "TechnicalNotes"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(&dsOpportunities);
    control->SetDataField(field);
  }
  // Key and list field are both Currency, so the text the user picks is also the value stored in
  // the row.
  for (TDBLookupComboBox* box : {cboExpPriceCurrency, cboQuotedPriceCurrency, cboRoyaltyCurrency}) {
    box->SetListSource(&dm_.dsCurrency);
    box->SetKeyField("Currency");
    box->SetListField("Currency");
  }
  // Grid, navigator and detail boxes share one source: moving in the grid also changes the row
  // shown on the detail page.
  DbiMainGrid->SetDataSource(&dsOpportunities);
  DBNavigator1->SetDataSource(&dsOpportunities);
  SetupGridColumns();
}

// The summary grid's columns: the visible fields in the dataset's order, with ReportType last;
// the key, the change stamps and the project columns the client does not keep stay hidden.
void TfrmOpportunities::SetupGridColumns() {
  static const char* const kColumns[] = {"AccountNo",
                                         "AccountName",
                                         "KeyContactNo",
                                         "KeyContactName",
                                         "MainProductInterestNo",
                                         "MainProductInterestDes",
                                         "TargetSignatureDate",
                                         "ProductOrLicenseType",
                                         "SalesChannelNo",
                                         "SalesChannelName",
                                         "ExpPriceCurrency",
                                         "ExpPriceValue",
                                         "CurrentVolume",
                                         "QuotedPriceCurrency",
                                         "QuotedPriceValue",
                                         "RoyaltyCurrency",
                                         "RoyaltyValue",
                                         "CommercialNote",
                                         "LastVisit",
                                         "NextVisit",
                                         "ConfidenceLevel",
                                         "PreviousLevel",
                                         "CompellingEvent",
                                         "Strengths",
                                         "Weaknesses",
                                         "LostOpportunity",
                                         "ManufacturerNo",
                                         "ManufacturerName",
                                         "Market",
                                         "ProductOrProcess",
                                         "CustomerType",
                                         "Location",
                                         "OtherRequirements",
                                         "SoftwareRequirment",
                                         "HardwareRequirement",
                                         "TechnicalStrengths",
                                         "TechnicalWeaknesses",
                                         "TechnicalNotes",
                                         "ReportTemplate",
                                         "EnteredBy",
                                         "Insert_Date",
                                         "Update_Date",
                                         "RecordState",
                                         "IPLocation",
                                         "AccountNameAdd1",
                                         "SalesChannelAdd1",
                                         "Reason",
                                         "Competitor",
                                         "CompetitorPriceCurrency",
                                         "CompetitorPriceValue",
                                         "ContractRenewalDate",
                                         "WonOpportunity",
                                         "ReportType"};
  for (const char* field : kColumns) DbiMainGrid->Columns().Add(field);
}

void TfrmOpportunities::FormCreate() {
  TfrmSubForm::FormCreate();
  NewOpportunityFlag = false;
  BindFields();
  TRegIniFile settings;
  // The account and the new-record flag are copied into members here, for FormShow to use later.
  // OpenThisOpp and OppID are not copied; FormShow reads them from the settings itself.
  HandedAccountNo = settings.ReadString(kHandOver, "AccountNo", "");
  HandedAccountName = settings.ReadString(kHandOver, "AccountName", "");
  NewOpportunityFlag = settings.ReadBool(kHandOver, "NewOpportunity", false);
  setProperty("HelpContext", 9005);
  // The currency lookups are a convenience: if their dataset cannot be opened, the window still
  // comes up.
  try {
    if (!dm_.cdsCurrency.Active()) dm_.cdsCurrency.Open();
  } catch (const std::exception&) {
  }
}

// Chooses what to load, in order of priority: one opportunity by id, a new record for the handed
// account, or the list of an account. Errors derived from std::exception are swallowed, so the
// window appears even when the query fails.
void TfrmOpportunities::FormShow() {
  TfrmSubForm::FormShow();
  TRelayClientDataSet& opportunities = dm_.cdsOpportunities;
  try {
    TRegIniFile settings;
    if (settings.ReadBool(kHandOver, "OpenThisOpp", false)) {
      // With OpenThisOpp set but no id, no query is run and the dataset stays as it was; the
      // branches for a new record and for the list are not tried.
      const std::string id = settings.ReadString(kHandOver, "OppID", "");
      if (!id.empty()) {
        TCursorGuard wait(TCursor::crSQLWait);
        opportunities.Close();
        // The detail page shows the long texts, so this single row is loaded with memos and blobs.
        // FetchMemos and FetchBlobs are set before Open, so that they apply to this query.
        opportunities.FetchMemos = true;
        opportunities.FetchBlobs = true;
        opportunities.SetSQL("Select * from Opportunities Where OpportunityID = " + QuotedStr(id) +
                             " AND RecordState <> " + QuotedStr("Deleted Record"));
        opportunities.Open();
        BasePgeCtrl->setCurrentWidget(BaseTsDetail);
      }
    } else if (NewOpportunityFlag) {
      opportunities.Close();
      opportunities.FetchMemos = true;
      // The condition is false for every row, so the result is empty but still carries the columns
      // that Insert needs.
      opportunities.SetSQL("Select * from Opportunities Where 1=2");
      opportunities.Open();
      BasePgeCtrl->setCurrentWidget(BaseTsDetail);
      NewOpportunityForAccount(HandedAccountNo, HandedAccountName);
    } else {
      // A handed account wins; without one, the list follows the current row of cdsAccounts.
      const std::string account =
          !HandedAccountNo.empty() ? HandedAccountNo : CurrentText(dm_.cdsAccounts, "AccountNo");
      TCursorGuard wait(TCursor::crSQLWait);
      opportunities.Close();
      // A list may hold many rows, so their long texts are left out. UpdateMemoBoxes then locks
      // the memo boxes of a row whose texts are not held.
      opportunities.FetchMemos = false;
      opportunities.FetchBlobs = false;
      opportunities.SetSQL(AccountListSql(account));
      opportunities.Open();
      if (!opportunities.IsEmpty()) {
        BasePgeCtrl->setCurrentWidget(BaseTsSummary);
      } else {
        // There is nothing to list, so the window turns to the detail page, and memo fetching is
        // switched back on.
        opportunities.FetchMemos = true;
        BasePgeCtrl->setCurrentWidget(BaseTsDetail);
      }
    }
  } catch (const std::exception&) {
  }
  // These run after the try block, so the boxes and the reported state reflect whatever the
  // dataset ended up with, also after a failed open.
  UpdateMemoBoxes();
  ReportState();
}

void TfrmOpportunities::FormClose(TCloseAction& action) {
  TfrmSubForm::FormClose(action);
  // The base class may refuse the close by setting caNone. The window then stays open and its
  // hand-over values are kept.
  if (action == TCloseAction::caNone) return;
  try {
    // Resets the hand-over so that the next opening starts from the plain account list. A leftover
    // OpenThisOpp would otherwise send FormShow to the old opportunity again, since that flag is
    // tested first.
    TRegIniFile settings;
    settings.WriteString(kHandOver, "AccountNo", "");
    settings.WriteString(kHandOver, "AccountName", "");
    settings.WriteString(kHandOver, "OppID", "");
    settings.WriteBool(kHandOver, "NewOpportunity", false);
    settings.WriteBool(kHandOver, "OpenThisOpp", false);
  } catch (const std::exception&) {
  }
}

// ==== Record operations ========================================================================

void TfrmOpportunities::ExportUploadHtml() {
  UploadHtmlPage(kExportQuestion, "Opportunities.html");
}

void TfrmOpportunities::PrintPreview() { SalesInform(kNoReport); }

void TfrmOpportunities::PrintReport() { SalesInform(kNoReport); }

bool TfrmOpportunities::NewRecord() {
  TRelayClientDataSet& opportunities = dm_.cdsOpportunities;
  // A closed dataset is opened on an empty result first, because Insert needs an active one. If a
  // list is already open, the new row is inserted into it and the list stays loaded.
  if (!opportunities.Active()) {
    opportunities.FetchMemos = true;
    opportunities.SetSQL("Select * from Opportunities Where 1=2");
    opportunities.Open();
  }
  opportunities.Insert();
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  return true;
}

bool TfrmOpportunities::CancelEdit() {
  // Cancel is called only while a row is being edited or inserted; having nothing to cancel still
  // counts as success.
  if (IsEditing(dm_.cdsOpportunities)) dm_.cdsOpportunities.Cancel();
  return true;
}

bool TfrmOpportunities::DeleteRecord() {
  dm_.Deletions().DeleteCurrentOpportunity();
  return true;
}

bool TfrmOpportunities::SaveRecord() {
  TRelayClientDataSet& opportunities = dm_.cdsOpportunities;
  opportunities.FetchMemos = true;
  // Having nothing to save counts as saved. Otherwise the result comes from the post, so a refused
  // post reaches the caller as false.
  if (!IsEditing(opportunities)) return true;
  return PostShowingRefusal(opportunities);
}

// ==== The row's account ========================================================================

void TfrmOpportunities::NewOpportunityForAccount(const std::string& account_no,
                                                 const std::string& account_name) {
  // Insert comes first, because SetOpportunityAccount writes fields and does not put the row into
  // edit state itself.
  dm_.cdsOpportunities.Insert();
  SetOpportunityAccount(account_no, account_name);
}

void TfrmOpportunities::SetOpportunityAccount(const std::string& account_no,
                                              const std::string& account_name) {
  // Requires a row in edit or insert state. NewOpportunityForAccount provides one by inserting,
  // and cmdAccountNameClick gets here only after checking IsEditing. Besides number and name, the
  // address, last visit and market are looked up by account number.
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  row.FieldByName("AccountNo").SetAsString(account_no);
  row.FieldByName("AccountName").SetAsString(account_name);
  const std::string address = dm_.Lookups().GetAccountAddress1(account_no);
  if (!address.empty()) row.FieldByName("AccountNameAdd1").SetAsString(address);
  row.FieldByName("LastVisit").SetAsDateTime(dm_.Lookups().GetLastDiaryDateOfAccount(account_no));
  // The next visit starts out as the current day, which cmdNextVisit can replace.
  row.FieldByName("NextVisit").SetAsDateTime(Date());
  row.FieldByName("Market").SetAsString(dm_.Lookups().GetAccountMarket(account_no));
}

// Shared by the account, sales channel and manufacturer buttons, which all choose from accounts.
// Both output strings are written only after OK, so on false they hold what the caller put in
// them.
bool TfrmOpportunities::PickAccount(std::string& account_no, std::string& account_name) {
  TfrmQuotesAccountSelection picker(this);
  if (picker.ShowModal() != mrOk) return false;
  account_no = picker.AccountNo;
  account_name = picker.AccountName;
  return true;
}

void TfrmOpportunities::cmdAccountNameClick() {
  // Its destructor reports the state on each way out of the handler: after a cancelled picker,
  // after opening a list, after an assignment, or when an exception passes through.
  struct Refresh {
    TfrmOpportunities& window;
    ~Refresh() { window.ReportState(); }
  } refresh{*this};
  std::string account_no, account_name;
  // The button has two meanings. While the row is only browsed, the chosen account decides which
  // opportunities are listed; while it is being edited, the account is written into that row
  // instead.
  if (!IsEditing(dm_.cdsOpportunities)) {
    if (!PickAccount(account_no, account_name)) return;
    dm_.Navigation().OpenActiveOpportunitiesOfAccount(account_no);
    BasePgeCtrl->setCurrentWidget(BaseTsSummary);
    return;
  }
  if (!PickAccount(account_no, account_name)) return;
  SetOpportunityAccount(account_no, account_name);
}

// ==== Pickers ==================================================================================

bool TfrmOpportunities::HasAccount() {
  // Gate for the handlers that need an account. When the number is blank, the user is told so and
  // the handler returns before any dialog opens.
  if (!CurrentText(dm_.cdsOpportunities, "AccountNo").empty()) return true;
  SalesInform(kNoAccount);
  return false;
}

void TfrmOpportunities::EnsureEditing() {
  // Only a browsed row is switched to edit state. An inserted or edited row keeps its pending
  // values, and a closed dataset is left closed.
  if (dm_.cdsOpportunities.State() == dsBrowse) dm_.cdsOpportunities.Edit();
}

void TfrmOpportunities::cmdMainProductInterestClick() {
  if (!HasAccount()) return;
  TfrmProductSelection picker(this);
  if (picker.ShowModal() == mrOk) {
    // Editing starts only after OK, so a cancelled picker leaves a browsed row in browse state.
    // The product's number, description and type are written together to keep them from the same
    // choice.
    EnsureEditing();
    TRelayClientDataSet& row = dm_.cdsOpportunities;
    row.FieldByName("MainProductInterestNo").SetAsString(picker.PartNo);
    row.FieldByName("MainProductInterestDes").SetAsString(picker.Description);
    row.FieldByName("ProductOrLicenseType").SetAsString(picker.ProductType);
  }
  ReportState();
}

void TfrmOpportunities::cmdProductOrProcessClick() {
  if (!HasAccount()) return;
  TfrmProductSelection picker(this);
  if (picker.ShowModal() == mrOk) {
    EnsureEditing();
    // Only the description is kept for this field; the part number and type of the product are not
    // used.
    dm_.cdsOpportunities.FieldByName("ProductOrProcess").SetAsString(picker.Description);
  }
  ReportState();
}

void TfrmOpportunities::cmdSalesChannelClick() {
  if (!HasAccount()) return;
  std::string account_no, account_name;
  // A sales channel is itself an account, so the same picker serves, and the address is looked up
  // by the channel's number.
  if (PickAccount(account_no, account_name)) {
    EnsureEditing();
    TRelayClientDataSet& row = dm_.cdsOpportunities;
    row.FieldByName("SalesChannelNo").SetAsString(account_no);
    row.FieldByName("SalesChannelName").SetAsString(account_name);
    const std::string address = dm_.Lookups().GetAccountAddress1(account_no);
    if (!address.empty()) row.FieldByName("SalesChannelAdd1").SetAsString(address);
  }
  ReportState();
}

void TfrmOpportunities::cmdManufacturerClick() {
  if (!HasAccount()) return;
  std::string account_no, account_name;
  if (PickAccount(account_no, account_name)) {
    EnsureEditing();
    dm_.cdsOpportunities.FieldByName("ManufacturerNo").SetAsString(account_no);
    dm_.cdsOpportunities.FieldByName("ManufacturerName").SetAsString(account_name);
  }
  ReportState();
}

void TfrmOpportunities::cmdKeyContactClick() {
  if (!HasAccount()) return;
  TfrmQuotesContactSelection picker(this);
  // The picker is given the row's account before it is shown, so that it knows whose contacts are
  // wanted.
  picker.InAccountNo = CurrentText(dm_.cdsOpportunities, "AccountNo");
  picker.InAccountName = CurrentText(dm_.cdsOpportunities, "AccountName");
  if (picker.ShowModal() == mrOk) {
    EnsureEditing();
    TRelayClientDataSet& row = dm_.cdsOpportunities;
    // Name and number are checked separately: a blank one from the picker does not overwrite what
    // the row holds.
    if (!picker.ContactName.empty()) {
      row.FieldByName("KeyContactName").SetAsString(picker.ContactName);
    }
    if (!picker.ContactNo.empty()) row.FieldByName("KeyContactNo").SetAsString(picker.ContactNo);
  }
  ReportState();
}

void TfrmOpportunities::EditMemoColumn(const char* field_name, const char* title) {
  if (!HasAccount()) return;
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  TField& field = row.FieldByName(field_name);
  // The editor starts on the stored text, also for a row listed without its memos.
  row.FetchValue(field);
  // Kept as a copy so that the edited text can be compared with it once the editor closes.
  const std::string former = field.AsString();
  TfrmSingleNotesField editor(this);
  editor.NotesTitle = title;
  editor.NotesText = former;
  // OK on unchanged text does not start an edit, so merely reading a note leaves nothing to save.
  if (editor.ShowModal() == mrOk && editor.NotesText != former) {
    EnsureEditing();
    row.FieldByName(field_name).SetAsString(editor.NotesText);
  }
  ReportState();
}

void TfrmOpportunities::cmdStrengthsClick() { EditMemoColumn("Strengths", "Strengths"); }

void TfrmOpportunities::cmdWeaknessesClick() { EditMemoColumn("Weaknesses", "Weaknesses"); }

void TfrmOpportunities::cmdAddToMyReportsClick() {
  if (!HasAccount()) return;
  TdlgOpportunityReportType dialog(this);
  // OK with no report type ticked counts as no choice, and the row's stored type stays.
  if (dialog.ShowModal() == mrOk && !dialog.ReportType.empty()) {
    EnsureEditing();
    dm_.cdsOpportunities.FieldByName("ReportType").SetAsString(dialog.ReportType);
    // Unlike the other pickers, this one posts at once. The whole row is posted, so other edits
    // pending in it are saved too.
    PostShowingRefusal(dm_.cdsOpportunities);
  }
  ReportState();
}

void TfrmOpportunities::DateButtonClick(const char* field) {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  // No account is demanded here, so the dataset may still be closed when a date has been chosen;
  // the date is then dropped, since there is no row to take it.
  if (!row.Active()) return;
  EnsureEditing();
  row.FieldByName(field).SetAsDateTime(dialog.SelectedDate);
}

void TfrmOpportunities::pckConfidenceLevelClick() {
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  // Read before the picklist runs, because the picklist replaces this value.
  const std::string former = CurrentText(row, "ConfidenceLevel");
  pckConfidenceLevel->cmdPickListClick();
  const std::string shown = pckConfidenceLevel->cboItemList->text().toStdString();
  // If the level goes from Low to High, PreviousLevel becomes Low; choosing Low again changes
  // nothing. The IsEditing test is needed because a field can be written only in edit or insert
  // state.
  if (shown != former && IsEditing(row)) {
    row.FieldByName("PreviousLevel").SetAsString(former);
  }
}

void TfrmOpportunities::OpportunityGridDblClick() {
  const std::string id = CurrentText(dm_.cdsOpportunities, "OpportunityID");
  // Without a current row there is no id, so a double-click on an empty grid does nothing.
  if (id.empty()) return;
  dm_.Navigation().OpenOpportunity(id);
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
}

// ==== Helpers ==================================================================================

std::vector<TDBMemo*> TfrmOpportunities::MemoBoxes() const {
  // The order must match kMemoColumns, since UpdateMemoBoxes pairs the two by index: index 3 is
  // memSoftwareRequirement here and SoftwareRequirment there. A box added to one list needs its
  // column at the same place in the other.
  return {memCommercialNote,      memCompellingEvent,     memOtherRequirements,
          memSoftwareRequirement, memHardwareRequirement, memTechnicalStrengths,
          memTechnicalWeaknesses, memTechnicalNotes};
}

void TfrmOpportunities::UpdateMemoBoxes() {
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  const std::vector<TDBMemo*> boxes = MemoBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Boxes stay editable unless a memo is known to be missing: a closed or empty dataset, or an
    // absent column, leaves `held` true. For a row listed with FetchMemos off, IsFetched gives
    // false and the box becomes read-only, so that nobody types over a stored text that is not
    // being shown.
    bool held = true;
    if (row.Active() && !row.IsEmpty()) {
      if (TField* field = row.FindField(kMemoColumns[i])) held = row.IsFetched(*field);
    }
    boxes[i]->SetReadOnly(!held);
  }
}

void TfrmOpportunities::ReportState() {
  // Showing the state is secondary to the action that led here, so its errors are dropped. It also
  // runs from the Refresh destructor in cmdAccountNameClick, where an escaping exception would end
  // the program.
  try {
    dm_.ShowDataSetState(dm_.cdsOpportunities);
  } catch (const std::exception&) {
  }
}

// ==== The project notes ========================================================================

std::string BuildOpportunityNotes(TDataSet& opportunity) {
  // Any dataset is accepted, but only a TRelayClientDataSet can hold unfetched fields. For other
  // kinds the pointer is null and that check is skipped.
  auto* remote = dynamic_cast<TRelayClientDataSet*>(&opportunity);
  // Gives a column's value as display text, or an empty string if the column is unfetched, null or
  // cannot be read. One unreadable column therefore costs its own line, not the whole note.
  auto text = [&](const char* name) -> std::string {
    try {
      TField& field = opportunity.FieldByName(name);
      if (remote != nullptr && !remote->IsFetched(field)) return {};
      if (field.IsNull()) return {};
      // Dates, amounts and floats go through the formatting functions; other types use the field's
      // own text.
      switch (field.DataType()) {
        case ftDate:
        case ftDateTime:
          return DateToStr(field.AsDateTime());
        case ftCurrency:
        case ftBCD:
          return CurrToStr(field.AsCurrency());
        case ftFloat:
          return FloatToStr(field.AsFloat());
        default:
          return field.AsString();
      }
    } catch (const std::exception&) {
      return {};
    }
  };
  struct Line {
    const char* label;
    const char* column;
    const char* currency;  // amounts: the currency column
  };
  static const Line kLines[] = {{"Main Product Interest : ", "MainProductInterestDes", nullptr},
                                {"Target Signature Date : ", "TargetSignatureDate", nullptr},
                                {"Product / License Type : ", "ProductOrLicenseType", nullptr},
                                {"Sales Channel : ", "SalesChannelName", nullptr},
                                {"Sales Channel Address 1 : ", "SalesChannelAdd1", nullptr},
                                {"Customer Expected Price : ", "ExpPriceValue", "ExpPriceCurrency"},
                                {"Current Volume : ", "CurrentVolume", nullptr},
                                {"Quoted Price : ", "QuotedPriceValue", "QuotedPriceCurrency"},
                                {"Royalty : ", "RoyaltyValue", "RoyaltyCurrency"},
                                {"Commercial Note : ", "CommercialNote", nullptr},
                                {"Last Visit : ", "LastVisit", nullptr},
                                {"Next Visit : ", "NextVisit", nullptr},
                                {"Confidence Level : ", "ConfidenceLevel", nullptr},
                                {"Previous Level : ", "PreviousLevel", nullptr},
                                {"Compelling Event : ", "CompellingEvent", nullptr},
                                {"Strengths : ", "Strengths", nullptr},
                                {"Weaknesess : ", "Weaknesses", nullptr},
                                {"Manufacturer / Fabricator : ", "ManufacturerName", nullptr},
                                {"Market : ", "Market", nullptr},
                                {"Product / Process : ", "ProductOrProcess", nullptr},
                                {"Customer Type : ", "CustomerType", nullptr},
                                {"Location : ", "Location", nullptr},
                                {"Other Requirements : ", "OtherRequirements", nullptr},
                                {"Software Requirement : ", "SoftwareRequirment", nullptr},
                                {"Hardware Requirement : ", "HardwareRequirement", nullptr},
                                {"Technical Strengths : ", "TechnicalStrengths", nullptr},
                                {"Technical Weaknesses : ", "TechnicalWeaknesses", nullptr},
                                {"Technical Notes : ", "TechnicalNotes", nullptr}};
  std::string notes = "---Previous Opportunity Notes---\r\n";
  for (const Line& line : kLines) {
    const std::string value = text(line.column);
    // A blank value drops the whole line, its label and currency included, so a currency without
    // an amount does not appear.
    if (value.empty()) continue;
    notes += line.label;
    // The currency goes before the amount: EUR with 1500 gives "Customer Expected Price : EUR
    // 1500".
    if (line.currency != nullptr) notes += text(line.currency) + " ";
    notes += value + "\r\n";
  }
  // Both marker lines are written even if no column had a value, so the result is never empty and
  // the block can be recognised inside longer notes.
  notes += "---End Of Opportunity Notes---";
  return notes;
}

}  // namespace dorvik

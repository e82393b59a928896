// The data module's services that the start-up and the connection routines call: briefcase
// files and the after-login copies of the user, regions and user list, the user's full name,
// opening the account and employee datasets, the local user table, timers and record keys.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/main_window_hooks.h"
#include "client/core/data/navigation.h"
#include "client/core/data/pending_changes.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/data/record_rules.h"
#include "platform/os/processes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

// ---- The user -------------------------------------------------------------------------------

std::string TdmDbiSoloDorvik::GetUserFullName() {
  // Outside personal mode and online, the name is looked up in cdsUsers by CurrentUserName;
  // otherwise it comes from the local Users table. A failure is turned into a return value, so
  // callers may receive kUnableToGetFullName or an empty string where they expect a name.
  try {
    auto full_name = [](TDataSet& users) {
      return users.FieldByName("FirstName").AsString() + " " +
             users.FieldByName("Surname").AsString();
    };
    if (!PersonalMode && IsOnline()) {
      if (!cdsUsers.Active()) cdsUsers.Open();
      if (!cdsUsers.Locate("UserName", Variant(CurrentUserName), 0)) return kUnableToGetFullName;
      return full_name(cdsUsers);
    }
    if (!tblUsers.Active()) {
      try {
        tblUsers.SetTableName("Users");
        tblUsers.Open();
      } catch (const std::exception&) {
        // Only outside personal mode does a failed open give an empty name. In personal mode the
        // rethrow lands in the outer handler and ends as kUnableToGetFullName.
        if (!PersonalMode) return {};
        throw;
      }
    }
    // No search is made here: the name is that of the row the local table stands on.
    return full_name(tblUsers);
  } catch (const std::exception&) {
    return kUnableToGetFullName;
  }
}

std::string TdmDbiSoloDorvik::ReadLocalUserName() {
  // The table is not opened here, so an empty result can mean a closed table as well as one
  // without rows.
  if (!tblUsers.Active()) return {};
  if (tblUsers.IsEmpty()) return {};
  return tblUsers.FieldByName(PersonalMode ? "FullName" : "UserName").AsString();
}

bool TdmDbiSoloDorvik::SavePersonalUser(const std::string& first_name, const std::string& surname) {
  // A closed table is refused, not opened: the caller must have tblUsers open before it saves.
  if (!tblUsers.Active()) return false;
  const std::string name = first_name + " " + surname;
  // The old rows go first, so that readers which take the current row without a search, such as
  // GetUserFullName and ReadLocalUserName, find this user.
  dm_internal::DeleteAllRows(tblUsers);
  tblUsers.Insert();
  tblUsers.FieldByName("UserName").SetAsString(name);
  tblUsers.FieldByName("Password").SetAsString(ReadPersonalUserPassword());
  tblUsers.FieldByName("FirstName").SetAsString(first_name);
  tblUsers.FieldByName("Surname").SetAsString(surname);
  tblUsers.FieldByName("FullName").SetAsString(name);
  tblUsers.Post();
  return true;
}

// Copies the name in the current row of the local Users table into the employees, unless an
// employee with that first name and surname exists, so a repeated call adds no second row. A
// failure is swallowed and the caller is not told.
void TdmDbiSoloDorvik::AddUserAsEmployee() {
  try {
    if (!tblUsers.Active()) {
      tblUsers.SetTableName("Users");
      tblUsers.Open();
    }
    const std::string first = tblUsers.FieldByName("FirstName").AsString();
    const std::string surname = tblUsers.FieldByName("Surname").AsString();
    if (!cdsEmployees.Active()) cdsEmployees.Open();
    // Both names must match together: an employee Ann Jones does not keep Ann Smith from being
    // added.
    if (cdsEmployees.Locate("Firstname;Surname",
                            Variant::FromArray({Variant(first), Variant(surname)}), 0)) {
      return;
    }
    cdsEmployees.Insert();
    cdsEmployees.FieldByName("EmployeeID").SetAsString(rules_->NewRecordKey(first + surname));
    cdsEmployees.FieldByName("FirstName").SetAsString(first);
    cdsEmployees.FieldByName("Surname").SetAsString(surname);
    cdsEmployees.FieldByName("FullName").SetAsString(first + " " + surname);
    cdsEmployees.Post();  // its rule sends the row
  } catch (const std::exception&) {
  }
}

// ---- Datasets ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::SetUpdateTarget(TRelayClientDataSet& dataset, const std::string& prime_field,
                                       const std::string& update_table) {
  // The dataset is closed before its update settings change and it stays closed; opening it again
  // is up to the caller.
  if (dataset.Active()) dataset.Close();
  dataset.PrimeFields = prime_field;
  dataset.UpdateTable = update_table;
  dataset.EditMode = emAfterPost;
}

void TdmDbiSoloDorvik::ReRun(TDataSet& dataset) {
  // A closed dataset only needs opening; an open one must be closed first, or its query would not
  // run again.
  if (!dataset.Active()) {
    dataset.Open();
    return;
  }
  dataset.DisableControls();
  // The destructor enables the controls again even when Open throws; without it the bound controls
  // would stay frozen after a failed rerun.
  struct Enable {
    TDataSet& dataset;
    ~Enable() { dataset.EnableControls(); }
  } enable{dataset};
  dataset.Close();
  dataset.Open();
}

void TdmDbiSoloDorvik::RunLiveQuery(const std::string& sql) {
  // Each call drops the rows of the query before it, so a caller must be done with those before it
  // runs another.
  cdsLiveQuery.Close();
  cdsLiveQuery.SetSQL(sql);
  cdsLiveQuery.Open();
}

void TdmDbiSoloDorvik::OpenEmployees() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // An open dataset keeps the rows it has; ReRun is the way to fetch them afresh.
  if (!cdsEmployees.Active()) cdsEmployees.Open();
}

TRelayClientDataSet& TdmDbiSoloDorvik::AccountList() {
  // The list is opened on first use, and only once the connection reports it prepared. Callers can
  // get a closed dataset back and must check Active(); the next call then tries again.
  if (!cdsAccountList.Active() && connection_->AccountListPrepared()) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    try {
      connection_->OpenAccountList();
    } catch (const std::exception&) {
      // As when the start-up read it: a list that cannot be read stays closed.
    }
  }
  return cdsAccountList;
}

TDateTime TdmDbiSoloDorvik::DiaryStartDate() {
  int year = 0, month = 0, day = 0;
  // With today at 10 May 2024 the result is 10 May 2023. Only 29 February can fail to encode, so
  // the fallback may use a fixed day.
  DecodeDate(Today(), year, month, day);
  TDateTime result = 0;
  // A year before 29 February is 28 February: the year must not shrink to a day.
  return TryEncodeDate(year - 1, month, day, result) ? result : EncodeDate(year - 1, month, 28);
}

void TdmDbiSoloDorvik::SetAlarmQueryParams() {
  // The name is read at this moment, so the parameter must be set before the dataset opens. When
  // the name cannot be read, the parameter carries whatever GetUserFullName returned in its place.
  cdsToDoAlarmTable.Params().ParamByName("SendTo").SetAsString(GetUserFullName());
}

void TdmDbiSoloDorvik::EnableMemoFetching() {
  // Only the flag changes here; no dataset is opened or read again.
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts, &cdsContacts, &cdsDiary, &cdsProjects, &cdsToDo, &cdsQuotationDetails,
        &cdsDiaryInvitations, &cdsProducts, &cdsDeclineToDo, &cdsPendingHistory, &cdsActivityLog,
        &cdsToDoIncoming, &cdsToDoAlarmTable, &cdsInstallBase, &cdsQuotations, &cdsEMailHistory,
        &cdsForecastText}) {
    dataset->FetchMemos = true;
  }
}

void TdmDbiSoloDorvik::DisableBroadcasts() {
  // This list is not the one in EnableMemoFetching: cdsDiary, for one, is missing here and keeps
  // its setting. A new dataset has to be considered for each list separately.
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts, &cdsContacts, &cdsToDo, &cdsCompetitorInfo, &cdsQuotations,
        &cdsQuotationDetails, &cdsProjects, &cdsProjectParts, &cdsProjectTeam, &cdsProjectSalesTeam,
        &cdsProjectMilestones, &cdsProjectActivities, &cdsProducts, &cdsProductGroups, &cdsCurrency,
        &cdsEmployees, &cdsPicklist}) {
    dataset->ProviderBroadcasts = false;
  }
}

int TdmDbiSoloDorvik::CountOpenProjectActivities() {
  // Opening a dataset that is already open does nothing, so without this Close the count would be
  // that of the earlier date and user.
  cdsProjectActivityCount.Close();
  cdsProjectActivityCount.Params().ParamByName("dDate").SetAsDate(Today());
  cdsProjectActivityCount.Params().ParamByName("sUserFullName").SetAsString(GetUserFullName());
  cdsProjectActivityCount.Open();
  return cdsProjectActivityCount.RecordCount();
}

void TdmDbiSoloDorvik::SetupDataSetHandlers() {
  // The record handlers go in first, because the loop below asks rules_ for the rule of each
  // dataset.
  rules_->SetupRecordHandlers();
  SetupDataSources();
  for (TRelayClientDataSet* d : RemoteDataSets()) {
    const TDorvikRecordRules::TRecordRule* rule = rules_->RuleOf(*d);
    // The answer is copied into the handler, so a later change of the rule's flag has no effect. A
    // dataset without a rule counts as unstamped.
    const bool stamped = rule != nullptr && rule->change_stamps;
    d->AfterOpen = [this, d, stamped](TDataSet&) {
      // The fields are made afresh at each open: bind the change stamps to the new ones.
      if (stamped) rules_->AttachChangeStamps(*d);
      // The assignment of AfterOpen replaces a handler set earlier, so stamps and sorting share
      // this one.
      SortAfterOpen(*d);
    };
  }
  cdsAccountList.BeforeOpen = [this](TDataSet&) {
    // The check runs before each open, since the user name may have changed in between. Outside
    // personal mode, a user name equal to kPersonalVersion gets this SQL, which leaves out the
    // rows marked as deleted; in other cases the SQL already set is kept.
    if (!PersonalMode && UserNameForServer() == kPersonalVersion) {
      cdsAccountList.SetSQL(
          "Select AccountNo,AccountName,Address1,City from Accounts Where RecordState <> " +
          QuotedStr("Deleted Record"));
    }
  };
}

void TdmDbiSoloDorvik::SortAfterOpen(TRelayClientDataSet& d) {
  if (d.IsEmpty()) return;
  // Accounts, contacts and employees are sorted here; other datasets keep the order in which their
  // rows arrived.
  if (&d == &cdsAccounts || &d == &cdsContacts) {
    try {
      // The accounts' field comes from the settings and may name a column that does not exist,
      // hence the guard around the sort.
      d.SortOnFields(&d == &cdsAccounts ? ReadAccountSortField() : std::string("Surname"));
    } catch (const std::exception&) {
      // A sort field the rows lack leaves them in the server's order.
    }
  } else if (&d == &cdsEmployees) {
    d.SortOnFields("Surname");
  }
}

void TdmDbiSoloDorvik::SetupDataSources() {
  for (TDataSource* source : {&dsAccounts, &dsContacts, &dsEmployees, &dsProducts, &dsCurrency,
                              &dsCompetitorInfo, &dsCompetitors, &dsActivityLog, &dsSmallProjects,
                              &dsVisitReport, &dsInstallBase, &dsOpportunities}) {
    // The dataset is taken from the source now and kept by the handler. The sources must be bound
    // before this runs, and a source bound to another dataset later would still report the old
    // one.
    TDataSet* dataset = source->DataSet();
    source->OnStateChange = [this, dataset](TDataSource&) { ShowDataSetState(*dataset); };
  }
  // This replaces the handler the loop gave dsAccounts. The banner is not refreshed during an edit
  // or insert, so it has to be brought up to date when the dataset returns to browsing.
  dsAccounts.OnStateChange = [this](TDataSource&) {
    ShowDataSetState(cdsAccounts);
    if (cdsAccounts.State() == dsBrowse) ShowAccountScrollingText(cdsAccounts);
  };
  // A move to another account arrives here as a data change, which keeps the banner on the current
  // row.
  dsAccounts.OnDataChange = [this](TDataSource&, TField*) {
    ShowAccountScrollingText(cdsAccounts);
  };
}

// ---- Timers -----------------------------------------------------------------------------------

int TdmDbiSoloDorvik::ReadInvitesInterval() {
  std::string text = TRegIniFile().ReadString("RunningOptions", "InvitesInterval", "30000");
  int interval = 0;
  // A missing setting or text that is no number gives 30000, and zero gives 10000. Other numbers
  // pass unchanged: "5000" gives 5000, "abc" gives 30000 and "0" gives 10000.
  if (!TryStrToInt(text, interval)) return 30000;
  return interval == 0 ? 10000 : interval;
}

void TdmDbiSoloDorvik::SuspendTimers() {
  // This list and the one in ResumeTimers must stay the same, or a timer left out there would
  // remain stopped.
  for (TTimer* timer :
       {&InvitesTimer, &PendingTimer, &PendingAlarmTimer, &DeclinedToDoTimer, &ToDoIncoming}) {
    timer->SetEnabled(false);
  }
}

void TdmDbiSoloDorvik::ResumeTimers() {
  // The timers are switched on whether or not they ran before SuspendTimers. Calls do not nest:
  // one resume ends two suspends.
  for (TTimer* timer :
       {&InvitesTimer, &PendingTimer, &PendingAlarmTimer, &DeclinedToDoTimer, &ToDoIncoming}) {
    timer->SetEnabled(true);
  }
}

bool TdmDbiSoloDorvik::IsModalFormActive() {
  TApplication* app = ApplicationOrNull();
  // Without an application object there can be no modal form, so the answer is false.
  return app != nullptr && app->IsModalFormActive();
}

// ---- Services for the module windows ---------------------------------------------------------

bool TdmDbiSoloDorvik::InsertModuleRecord(TDataSet& dataset, const std::string& module) {
  try {
    dataset.Insert();
    return true;
  } catch (const std::exception&) {
    // The user is told here, so a caller that gets false only has to stop and needs no message of
    // its own.
    Inform("Cannot add another record in the " + module + " table");
    return false;
  }
}

bool TdmDbiSoloDorvik::CancelModuleRecord(TDataSet& dataset, const std::string& module) {
  try {
    dataset.Cancel();
    return true;
  } catch (const std::exception&) {
    Inform("Cannot cancel this record in the " + module + " table");
    return false;
  }
}

bool TdmDbiSoloDorvik::PostModuleRecord(TDataSet& dataset, const std::string& module) {
  try {
    TCursorGuard hourglass(TCursor::crHourGlass);
    dataset.Post();
    return true;
  } catch (const std::exception&) {
    // For these modules false is the only sign of a failed save.
    bool quiet = module == "Accounts" || module == "Quotations";
    if (module == "Contacts") {
      // The contact's own checks have spoken already when a name is missing.
      try {
        // Either name being empty silences the message; with both filled in, the failure has
        // another cause and is reported. If the fields cannot be read, quiet stays false and the
        // user is told.
        quiet = dataset.FieldByName("FirstName").AsString().empty() ||
                dataset.FieldByName("Surname").AsString().empty();
      } catch (const std::exception&) {
      }
    }
    if (!quiet) {
      Inform("Unable to save this record in the " + module +
             " table\rThere could be another record with the same primary key value");
    }
    return false;
  }
}

void TdmDbiSoloDorvik::ShowDataSetState(TDataSet& dataset) {
  // This runs inside the datasets' state changes, so an exception from the display would otherwise
  // travel into the edit or post that caused it.
  try {
    ShowTableState(dataset);
  } catch (const std::exception&) {
  }
}

void TdmDbiSoloDorvik::ShowAccountScrollingText(TDataSet& accounts) {
  TMainWindowHooks* main = MainFormHooks();
  // While an account is being edited or inserted the banner is left as it stands; the state
  // handler of dsAccounts calls again once browsing resumes.
  if (main == nullptr || accounts.State() == dsEdit || accounts.State() == dsInsert) return;
  std::string text;
  try {
    if (!tblScrollFields.Active()) tblScrollFields.Open();
    for (tblScrollFields.First(); !tblScrollFields.Eof(); tblScrollFields.Next()) {
      // The first column of each row holds a field caption, and the order of the rows is the order
      // in the banner.
      const std::string caption = tblScrollFields.Fields()[0].AsString();
      const std::string field = AccountFieldNameOfCaption(caption);
      // A caption without a field definition is skipped, so that it does not cost the banner its
      // remaining entries.
      if (field == "FieldNotFound") continue;
      const std::string value = accounts.FieldByName(field).AsString();
      // Town with the value Leeds, an empty Fax and Phone with 123 give "Town - Leeds - Phone -
      // 123 - ". The separator also ends the text.
      if (!value.empty()) text += caption + " - " + value + " - ";
    }
  } catch (const std::exception&) {
    // The banner shows what was gathered before the failure.
  }
  // With nothing gathered an empty string is sent without the prefix; otherwise the example above
  // goes out as "16777215%TOWN - LEEDS - PHONE - 123 - ".
  main->ShowScrollingText(text.empty() ? std::string() : AnsiUpperCase("16777215%" + text));
}

std::string TdmDbiSoloDorvik::AccountFieldNameOfCaption(const std::string& caption) {
  try {
    if (!cdsFieldDefs.Active()) cdsFieldDefs.Open();
    // The search moves the current row of cdsFieldDefs, so this must not be called from a loop
    // that walks that dataset, as the sample data methods do.
    if (cdsFieldDefs.Locate("TableName;FieldCaption",
                            Variant::FromArray({Variant("Accounts"), Variant(caption)}), 0)) {
      return cdsFieldDefs.FieldByName("FieldName").AsString();
    }
  } catch (const std::exception&) {
  }
  // Callers compare with this exact text, and it stands both for an unknown caption and for
  // definitions that could not be read.
  return "FieldNotFound";
}

std::string TdmDbiSoloDorvik::GetContactsCaption() {
  std::string name = GetAccountName();
  // No open account or a blank name gives an empty caption, not a bare "Contacts for ".
  return name.empty() ? std::string() : "Contacts for " + name;
}

std::string TdmDbiSoloDorvik::FullNameOfUserName(const std::string& user_name) {
  try {
    if (!cdsUsers.Active()) cdsUsers.Open();
    // The search leaves cdsUsers on the row found. GetUserFullName searches anew each time and
    // does not depend on that position.
    if (cdsUsers.Locate("UserName", Variant(user_name), 0)) {
      return cdsUsers.FieldByName("FullName").AsString();
    }
  } catch (const std::exception&) {
  }
  return kUnableToGetFullName;
}

bool TdmDbiSoloDorvik::OpenDocument(const std::string& document) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // The leading :: below selects the free function; inside this class the bare name would find
  // this method again and recurse without end.
  try {
    ::dorvik::OpenDocument(document);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TdmDbiSoloDorvik::IsFormOpen(const std::string& class_name) {
  TApplication* app = ApplicationOrNull();
  if (app == nullptr) return false;
  // Qt reports a class name together with its namespace, so a caller's bare TSomeForm also has to
  // be tried as dorvik::TSomeForm.
  const std::string qualified = "dorvik::" + class_name;
  for (TForm* form : app->Forms()) {
    // The walk up the base classes lets a form derived from the named class count as well.
    // Visibility is not checked.
    for (const QMetaObject* meta = form->metaObject(); meta != nullptr; meta = meta->superClass()) {
      if (class_name == meta->className() || qualified == meta->className()) return true;
    }
  }
  return false;
}

namespace {

TdmDbiSoloDorvik::TQuotationTotalsRule& QuotationTotalsRule() {
  // The rule is created on first use, so it can be set from another file's static initialisation
  // whatever the order. It belongs to the program, not to one data module.
  static TdmDbiSoloDorvik::TQuotationTotalsRule rule;
  return rule;
}

}  // namespace

void TdmDbiSoloDorvik::SetQuotationTotalsRule(TQuotationTotalsRule rule) {
  QuotationTotalsRule() = std::move(rule);
}

bool TdmDbiSoloDorvik::UpdateQuotationTotals() {
  const TQuotationTotalsRule& rule = QuotationTotalsRule();
  // False also comes back when no rule has been set, so callers cannot tell that from a rule that
  // returned false.
  return rule ? rule(*this) : false;
}

std::string TdmDbiSoloDorvik::NewQuoteNumber() { return rules_->NewRecordKey(); }

std::string TdmDbiSoloDorvik::GetRowCurrency() {
  try {
    return cdsCurrency.FieldByName("Currency").AsString();
  } catch (const std::exception&) {
    return {};
  }
}

void TdmDbiSoloDorvik::SetNewAccountDefaults() {
  // The fields are written without starting an edit, so cdsAccounts must already be in insert
  // state.
  cdsAccounts.FieldByName("AccountNo").SetAsString(rules_->NewRecordKey());
  std::string dorvik_name;
  // Personal mode takes the single FullName column; otherwise the name comes from GetUserFullName,
  // and for the company IsCarrowdenCompany recognises it stays empty.
  if (PersonalMode) {
    if (!tblUsers.Active()) tblUsers.Open();
    dorvik_name = tblUsers.FieldByName("FullName").AsString();
  } else if (!IsCarrowdenCompany()) {
    dorvik_name = GetUserFullName();
  }
  cdsAccounts.FieldByName("DorvikName").SetAsString(dorvik_name);
}

std::string TdmDbiSoloDorvik::AccountValue(const char* field) {
  try {
    // A closed dataset, an unreadable field and an empty value all give an empty string, so the
    // getters built on this can be called at any time.
    if (!cdsAccounts.Active()) return {};
    return cdsAccounts.FieldByName(field).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

std::string TdmDbiSoloDorvik::GetAccountName() { return AccountValue("AccountName"); }
std::string TdmDbiSoloDorvik::GetAccountSwitchboard() { return AccountValue("Switchboard"); }
std::string TdmDbiSoloDorvik::GetAccountFax() { return AccountValue("Fax"); }

bool TdmDbiSoloDorvik::IsAccountInserting() const { return cdsAccounts.State() == dsInsert; }

std::string TdmDbiSoloDorvik::ReadAccountSortField() {
  return TRegIniFile().ReadString("AccountScreen", "StartingIndex", "AccountName");
}

void TdmDbiSoloDorvik::InstallStartScreenServices() {
  TStartScreenServices& services = StartScreenServices();
  // The hooks reach checks_ and pending_changes_ through this object when they are called, not
  // when they are installed.
  services.CheckInvitations = [this] { checks_->CheckInvitations(); };
  services.ShowAccountScrollingText = [this](TDataSet& accounts) {
    ShowAccountScrollingText(accounts);
  };
  services.ApplyAllUpdates = [this] { pending_changes_->ApplyAllUpdates(); };
  services.RunSynchronise = [this] { pending_changes_->RunSynchronise(); };
  services.CancelAllUpdates = [this] { pending_changes_->CancelAllUpdates(); };
}

// ---- Module visibility ------------------------------------------------------------------------

bool TdmDbiSoloDorvik::IsModuleVisible(const std::string& module_name) {
  try {
    if (!tblDisplayDefs.Active()) {
      // A table name that is already set is kept; the default applies only to an unnamed table.
      if (tblDisplayDefs.TableName().empty()) tblDisplayDefs.SetTableName("DisplayDefs");
      tblDisplayDefs.Open();
    }
    for (tblDisplayDefs.First(); !tblDisplayDefs.Eof(); tblDisplayDefs.Next()) {
      // Only an explicit false hides a module: one without a row is shown, and among several rows
      // for the same module a single false is enough.
      if (tblDisplayDefs.FieldByName("ModuleName").AsString() == module_name &&
          !tblDisplayDefs.FieldByName("ModuleVisible").AsBoolean()) {
        return false;
      }
    }
  } catch (const std::exception&) {
    // No table or no such columns: the module shows.
  }
  return true;
}

// ---- The main window's hooks ------------------------------------------------------------------

// The invitation check is among the program's hooks (InstallStartScreenServices).
void TdmDbiSoloDorvik::FillStartScreenServices() {
  TStartScreenServices& services = StartScreenServices();
  services.IsModuleVisible = [this](const std::string& name) { return IsModuleVisible(name); };
  services.RefreshPendingToDos = [this] { checks_->RefreshPendingToDos(); };
  services.OpenProducts = [this] { Navigation().OpenProducts(); };
  services.OpenQuotationsOfCurrentAccount = [this] {
    Navigation().OpenQuotationsOfCurrentAccount();
  };
  // One data module exists at a time: its hooks go with it.
  connect(this, &QObject::destroyed, [] {
    // The hooks capture the data module and would reach a dead object after it. This handler
    // captures nothing, because destroyed is emitted when the derived part is already gone.
    TStartScreenServices& hooks = StartScreenServices();
    hooks.IsModuleVisible = nullptr;
    hooks.RefreshPendingToDos = nullptr;
    hooks.OpenProducts = nullptr;
    hooks.OpenQuotationsOfCurrentAccount = nullptr;
  });
}

// ---- Sample data of the test commands ---------------------------------------------------------

void TdmDbiSoloDorvik::AddSampleAccounts(int count) {
  cdsAccounts.DisableControls();
  struct Enable {
    TRelayClientDataSet& d;
    ~Enable() { d.EnableControls(); }
  } enable{cdsAccounts};
  cdsAccounts.Last();
  // Numbering goes on from the last row in the current order: after 41 the first new account is
  // 42. A number that cannot be read counts as 0, so numbering starts at 1.
  int next = cdsAccounts.IsEmpty() ? 1 : StrToIntDef(AccountValue("AccountNo"), 0) + 1;
  if (!cdsFieldDefs.Active()) cdsFieldDefs.Open();
  for (int i = 0; i <= count; ++i) {
    cdsAccounts.Append();
    cdsAccounts.FieldByName("AccountNo").SetAsString(IntToStr(next + i));
    for (cdsFieldDefs.First(); !cdsFieldDefs.Eof(); cdsFieldDefs.Next()) {
      if (cdsFieldDefs.FieldByName("TableName").AsString() != "Accounts") continue;
      const std::string name = cdsFieldDefs.FieldByName("FieldName").AsString();
      TField* field = cdsAccounts.FindField(name);
      // Definitions without a matching field are passed over, and AccountNo must keep the number
      // set above.
      if (field == nullptr || name == "AccountNo" || name == "TotalSpendToDate") continue;
      // The yes/no fields need real booleans; the filler text below would not suit them.
      if (name == "GlobalAccountYN" || name == "GlobalDorvikYN") {
        field->SetAsBoolean(true);
      } else if (name == "StrategicAccountYN") {
        field->SetAsBoolean(false);
      } else {
        field->SetAsString("TestData");
      }
    }
    cdsAccounts.Post();
  }
}

void TdmDbiSoloDorvik::AddSampleContacts(int count) {
  if (!cdsFieldDefs.Active()) cdsFieldDefs.Open();
  for (int pass = 0; pass <= count; ++pass) {
    for (cdsAccounts.First(); !cdsAccounts.Eof(); cdsAccounts.Next()) {
      cdsContacts.Append();
      for (cdsFieldDefs.First(); !cdsFieldDefs.Eof(); cdsFieldDefs.Next()) {
        if (cdsFieldDefs.FieldByName("TableName").AsString() != "Contacts") continue;
        const std::string name = cdsFieldDefs.FieldByName("FieldName").AsString();
        TField* field = cdsContacts.FindField(name);
        // The key fields and FullName are not given filler text.
        if (field == nullptr || name == "AccountNo" || name == "ContactNo" || name == "FullName") {
          continue;
        }
        field->SetAsString("ContactTestData");
      }
    }
    if (cdsContacts.State() == dsInsert) cdsContacts.Post();
  }
}

void TdmDbiSoloDorvik::DeleteSampleAccounts() {
  for (cdsAccounts.First(); !cdsAccounts.Eof();) {
    // The name is the only mark of a sample row, so it must match the filler text
    // AddSampleAccounts writes. A real account with this name would be deleted too.
    if (AccountValue("AccountName") == "TestData") {
      cdsAccounts.Delete();
    } else {
      // Delete already brings the following row into place, so Next is called only for a row that
      // stays; calling it after a delete would skip a row.
      cdsAccounts.Next();
    }
  }
}

void TdmDbiSoloDorvik::AddSampleDiaryEvents(int count) {
  try {
    const TDateTime now = ServerNow();
    for (int i = 1; i <= count; ++i) {
      cdsDiary.Append();
      // The whole part of a date-time is the day and the fraction the time. If now is 45000.75,
      // the first event gets the date 45001 and the time 0.75, which is 18:00.
      cdsDiary.FieldByName("StartDate").SetAsDateTime(std::floor(now) + i);
      cdsDiary.FieldByName("StartTime").SetAsDateTime(now - std::floor(now));
      cdsDiary.FieldByName("Duration").SetAsInteger(500);
      cdsDiary.FieldByName("Title").SetAsString("Test events");
      cdsDiary.FieldByName("ImageIndex").SetAsInteger(0);
      cdsDiary.FieldByName("CreatedBy").SetAsString("Dorvik Test Data");
      // The clock was read once, so all events of one call share this value. The invariant format
      // keeps the decimal sign independent of the user's locale.
      cdsDiary.FieldByName("ReminderID")
          .SetAsString("TestEvent" + FloatToStr(now, InvariantFormatSettings()));
      cdsDiary.Post();
    }
  } catch (const std::exception&) {
    // A failure partway drops the changes cdsDiary still holds and ends the run without a message.
    cdsDiary.CancelUpdates();
  }
}

}  // namespace dorvik

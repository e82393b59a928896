// The data module's services that the start-up and the connection routines call: briefcase
// files and the after-login copies of the user, regions and user list, the user's full name,
// opening the account and employee datasets, the local user table, timers and record keys.
#include <cctype>
#include <cmath>
#include <limits>

#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// Deletes every row of an open table, first to last.
void DeleteAllRows(TDataSet& table) {
  // Delete brings another row into place, so the loop tests IsEmpty and does not call Next. The
  // table must be open; an exception from Delete ends the walk with the remaining rows in place.
  table.First();
  while (!table.IsEmpty()) table.Delete();
}

// A name a statement may carry as it is: letters, digits and '_', not starting with a digit.
bool IsPlainIdentifier(const std::string& name) {
  // An empty name and "2Notes" are refused, "Account_No" passes. The cast matters because isdigit
  // and isalnum are undefined for negative char values, which bytes above 127 can be.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

// ---- Briefcase files and the after-login copies ----------------------------------------------

void TdmDbiSoloDorvik::SetBriefcaseFile(TRelayClientDataSet& dataset) {
  // The folder is joined without a separator, so GetLocalDataFolder must supply one. A dataset
  // named cdsToDo gets cdsToDo.sut, so names must differ between datasets.
  dataset.BriefcaseFileName = GetLocalDataFolder() + dataset.Name() + ".sut";
  dataset.SaveCachedUpdates = true;
}

// cdsAllUsers is not in the list, as SaveAllUsersFile gives it a path of its own.
void TdmDbiSoloDorvik::SetBriefcaseFiles() {
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts,         &cdsContacts,         &cdsToDo,          &cdsCompetitors,
        &cdsCompetitorInfo,   &cdsDiary,            &cdsDiaryInvitations, &cdsQuotations,
        &cdsQuotationDetails, &cdsLoggedOnUser,     &cdsUsers,         &cdsFieldDefs,
        &cdsTableDefs,        &cdsScrollFields,     &cdsProducts,      &cdsEmployees,
        &cdsCurrency,         &cdsPicklist,         &cdsProductGroups, &cdsPermissions,
        &cdsPlan,             &cdsPlanInfo,         &cdsForecast,      &cdsBusinessLost,
        &cdsDateTracker,      &cdsProjects,         &cdsProjectParts,  &cdsProjectTeam,
        &cdsProjectSalesTeam, &cdsProjectMilestones, &cdsProjectActivities}) {
    SetBriefcaseFile(*dataset);
  }
}

// Leaves a single row in tblUsers, which ReadLocalUserName and GetUserFullName then read without a
// search. The local table must already be open; it is not opened here.
void TdmDbiSoloDorvik::RefreshLocalUser() {
  if (CurrentUserName.empty() || !tblUsers.Active()) return;
  if (!cdsUsers.Active()) cdsUsers.Open();
  // Without the user's own row there is nothing to copy: another user's row must not take
  // its place.
  if (!cdsUsers.Locate("UserName", Variant(CurrentUserName), 0)) return;
  DeleteAllRows(tblUsers);
  tblUsers.Insert();
  for (const char* field : {"UserName", "Password", "FirstName", "Surname", "FullName"}) {
    tblUsers.FieldByName(field).SetAsString(cdsUsers.FieldByName(field).AsString());
  }
  tblUsers.Post();
}

void TdmDbiSoloDorvik::RefreshLocalRegions() {
  // The old rows go first, so a region the user no longer has does not linger. A failure is
  // reported to the user and not thrown on.
  try {
    tblRegions.SetTableName("Regions");
    if (!tblRegions.Active()) tblRegions.Open();
    DeleteAllRows(tblRegions);
    cdsRegions.Params().ParamByName("sUsername").SetAsString(CurrentUserName);
    if (!cdsRegions.Active()) cdsRegions.Open();
    for (cdsRegions.First(); !cdsRegions.Eof(); cdsRegions.Next()) {
      tblRegions.Insert();
      tblRegions.FieldByName("UserName").SetAsString(cdsRegions.FieldByName("UserName").AsString());
      tblRegions.FieldByName("Region").SetAsString(cdsRegions.FieldByName("Region").AsString());
      tblRegions.Post();
    }
    tblRegions.Close();
    tblRegions.SetExclusive(false);
  } catch (const std::exception&) {
    Inform(kRegionsFailed);
  }
}

// Replays locally recorded deletions on the server. A row with Contacts, ContactNo and C7 becomes
// Delete From Contacts Where ContactNo = 'C7'. The statements are all built before any is sent, so
// one bad name stops the whole batch and leaves the recorded rows.
void TdmDbiSoloDorvik::SendAuditedDeletes() {
  if (!tblAuditDeletes.Active()) {
    try {
      tblAuditDeletes.SetTableName("AuditDeletes");
      tblAuditDeletes.Open();
    } catch (const std::exception&) {
      Inform(kAuditTableUnavailable);
      return;
    }
  }
  if (tblAuditDeletes.IsEmpty()) return;
  std::vector<std::string> statements;
  for (tblAuditDeletes.First(); !tblAuditDeletes.Eof(); tblAuditDeletes.Next()) {
    std::string table = tblAuditDeletes.FieldByName("TableName").AsString();
    std::string key = tblAuditDeletes.FieldByName("PrimaryKeyName").AsString();
    // Names go into the statement as they are: only plain names may, so that no row can change
    // what the statement does. The key value is quoted.
    if (!IsPlainIdentifier(table) || !IsPlainIdentifier(key)) {
      throw EDatabaseError("AuditDeletes: '" + table + "." + key + "' is not a table and key name");
    }
    statements.push_back("Delete From " + table + " Where " + key + " = " +
                         QuotedStr(tblAuditDeletes.FieldByName("RecordID").AsString()));
  }
  cdsAuditDeletesUpdates.ExecSQLList("AuditDeletes", statements);
  // The record is cleared only once ExecSQLList has returned; if it throws, the rows stay for the
  // next call. Repeating a delete already done removes nothing more.
  DeleteAllRows(tblAuditDeletes);
}

void TdmDbiSoloDorvik::SaveAllUsersFile() {
  try {
    const std::string path = GetAllUsersFilePath();
    cdsAllUsers.BriefcaseFileName = path;
    cdsAllUsers.Close();
    cdsAllUsers.Open();
    // The saved list is read offline by the diary for names only: the passwords stay on the
    // server.
    TRelayClientDataSet list;
    for (int i = 0; i < cdsAllUsers.FieldDefs().Count(); ++i) {
      const TFieldDef& def = cdsAllUsers.FieldDefs()[i];
      if (SameText(def.Name, "Password")) continue;
      list.FieldDefs().Add(def.Name, def.DataType, def.Size);
    }
    list.CreateDataSet();
    for (cdsAllUsers.First(); !cdsAllUsers.Eof(); cdsAllUsers.Next()) {
      list.Append();
      for (int i = 0; i < list.FieldCount(); ++i) {
        // Fields are paired by name because leaving out Password shifts the positions: with
        // UserName, Password, FullName, the last is field 2 in cdsAllUsers but field 1 in the
        // list.
        TField& target = list.Fields()[i];
        target.SetValue(cdsAllUsers.FieldByName(target.FieldName()).Value());
      }
      list.Post();
    }
    list.SaveToFile(path);
    cdsAllUsers.Close();
  } catch (const std::exception&) {
  }
}

// ---- The user -------------------------------------------------------------------------------

std::string TdmDbiSoloDorvik::GetUserFullName() {
  // Online and outside personal mode the name comes from cdsUsers, else from the local table. Both
  // ways build it as first name, space, surname rather than reading the FullName field.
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
        // Outside personal mode an unreadable local table gives an empty text; in personal mode
        // the error goes to the outer catch and gives kUnableToGetFullName.
        if (!PersonalMode) return {};
        throw;
      }
    }
    return full_name(tblUsers);
  } catch (const std::exception&) {
    return kUnableToGetFullName;
  }
}

std::string TdmDbiSoloDorvik::ReadLocalUserName() {
  if (!tblUsers.Active()) return {};
  if (tblUsers.IsEmpty()) return {};
  return tblUsers.FieldByName(PersonalMode ? "FullName" : "UserName").AsString();
}

// Replaces the local user, or returns false with nothing changed when the table is closed.
// UserName and FullName get the same text: "First" and "Last" give "First Last" in both.
bool TdmDbiSoloDorvik::SavePersonalUser(const std::string& first_name, const std::string& surname) {
  if (!tblUsers.Active()) return false;
  const std::string name = first_name + " " + surname;
  DeleteAllRows(tblUsers);
  tblUsers.Insert();
  tblUsers.FieldByName("UserName").SetAsString(name);
  tblUsers.FieldByName("Password")
      .SetAsString(TRegIniFile().ReadString("StartupOptions", "PersonalUserPassword", "Lanterns"));
  tblUsers.FieldByName("FirstName").SetAsString(first_name);
  tblUsers.FieldByName("Surname").SetAsString(surname);
  tblUsers.FieldByName("FullName").SetAsString(name);
  tblUsers.Post();
  return true;
}

void TdmDbiSoloDorvik::AddUserAsEmployee() {
  try {
    if (!tblUsers.Active()) {
      tblUsers.SetTableName("Users");
      tblUsers.Open();
    }
    const std::string first = tblUsers.FieldByName("FirstName").AsString();
    const std::string surname = tblUsers.FieldByName("Surname").AsString();
    if (!cdsEmployees.Active()) cdsEmployees.Open();
    // This look-up keeps repeated calls from adding the user twice; two people with the same names
    // count as one employee.
    if (cdsEmployees.Locate("Firstname;Surname",
                            Variant::FromArray({Variant(first), Variant(surname)}), 0)) {
      return;
    }
    cdsEmployees.Insert();
    cdsEmployees.FieldByName("EmployeeID").SetAsString(NewRecordKey(first + surname));
    cdsEmployees.FieldByName("FirstName").SetAsString(first);
    cdsEmployees.FieldByName("Surname").SetAsString(surname);
    cdsEmployees.FieldByName("FullName").SetAsString(first + " " + surname);
    cdsEmployees.Post();
    cdsEmployees.ApplyUpdates();
  } catch (const std::exception&) {
  }
}

void TdmDbiSoloDorvik::ApplyFieldCaptions() {
  if (!tblGridFieldDefs.Active()) return;
  for (tblGridFieldDefs.First(); !tblGridFieldDefs.Eof(); tblGridFieldDefs.Next()) {
    const std::string table = tblGridFieldDefs.FieldByName("TableName").AsString();
    const std::string field = tblGridFieldDefs.FieldByName("FieldName").AsString();
    const std::string caption = tblGridFieldDefs.FieldByName("FieldCaption").AsString();
    // A row for the table Accounts goes to the dataset cdsAccounts; rows without such a dataset
    // are passed over.
    TRelayClientDataSet* dataset = FindRemoteDataSet("cds" + table);
    if (dataset == nullptr) continue;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      TField& target = dataset->Fields()[i];
      // A field is found by a label that still equals its field name, so one that already has
      // another label keeps it.
      if (target.DisplayLabel() == field) {
        target.SetDisplayLabel(caption);
        break;
      }
    }
  }
}

// ---- Datasets ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::SetUpdateTarget(TRelayClientDataSet& dataset, const std::string& prime_field,
                                       const std::string& update_table) {
  // The settings are changed on a closed dataset, which is left closed: the caller has to open it
  // again.
  if (dataset.Active()) dataset.Close();
  dataset.PrimeFields = prime_field;
  dataset.UpdateTable = update_table;
  dataset.EditMode = emAfterPost;
}

// An open dataset keeps the rows of its former parameters, so it has to be closed and opened for
// new ones to count. Nothing is asked here about a row in edit; ConfirmUnsavedRecord has to come
// before.
void TdmDbiSoloDorvik::ReRun(TDataSet& dataset) {
  if (!dataset.Active()) {
    dataset.Open();
    return;
  }
  dataset.DisableControls();
  // Enables the controls even when Open throws. Otherwise cdsProjectsAfterScroll would go on
  // taking each move for a mere walk and fetch no details.
  struct Enable {
    TDataSet& dataset;
    ~Enable() { dataset.EnableControls(); }
  } enable{dataset};
  dataset.Close();
  dataset.Open();
}

// The choice is only to save or to drop; unlike ConfirmSaveActiveRecord it has no answer that
// stops the move. An error from Post reaches the caller, so GotoAccount then goes no further.
void TdmDbiSoloDorvik::ConfirmUnsavedRecord(TDataSet& dataset, const std::string& module_name) {
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) return;
  TModalResult answer = MessageBox("You have an unsaved record on the " + module_name +
                                       " Module\rDo you wish to save before possibly moving to "
                                       "another record ?",
                                   kCaption, TMsgIcon::Question, TMsgButtons::YesNo);
  if (answer == mrYes) {
    dataset.Post();
  } else {
    dataset.Cancel();
  }
}

// Both questions come first, even when the account is already current. AccountNo is compared after
// them, since cancelling an insert changes which row is current.
void TdmDbiSoloDorvik::GotoAccount(const std::string& account_no) {
  ConfirmUnsavedRecord(cdsContacts, "Contacts");
  ConfirmUnsavedRecord(cdsAccounts, "Accounts");
  if (cdsAccounts.Active() && !cdsAccounts.IsEmpty() &&
      cdsAccounts.FieldByName("AccountNo").AsString() == account_no) {
    return;
  }
  TCursorGuard hourglass(TCursor::crHourGlass);
  cdsAccounts.Params().ParamByName("MethodType").SetAsString("AccountForAccountNo");
  cdsAccounts.Params().ParamByName("AccountParam").SetAsString(account_no);
  ReRun(cdsAccounts);
}

void TdmDbiSoloDorvik::OpenEmployees() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (!cdsEmployees.Active()) cdsEmployees.Open();
}

// Goes one year back from today. On 29 February 2024 the date 29 February 2023 does not exist, so
// TryEncodeDate fails and today is returned.
TDateTime TdmDbiSoloDorvik::DiaryStartDate() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Today(), year, month, day);
  TDateTime result = 0;
  return TryEncodeDate(year - 1, month, day, result) ? result : Today();
}

// Must run before the first CheckToDoAlarms, which sets only the two times before it opens the
// same dataset. DateEntered stays at the day of this call until the next one.
void TdmDbiSoloDorvik::SetAlarmQueryParams() {
  cdsToDoAlarmTable.Params().ParamByName("SendTo").SetAsString(GetUserFullName());
  cdsToDoAlarmTable.Params().ParamByName("DateEntered").SetAsDate(Today());
}

void TdmDbiSoloDorvik::EnableMemoFetching() {
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts, &cdsContacts, &cdsDiary, &cdsProjects, &cdsToDo, &cdsQuotationDetails,
        &cdsDiaryInvitations, &cdsProducts, &cdsDeclineToDo, &cdsPendingHistory, &cdsActivityLog,
        &cdsToDoIncoming, &cdsToDoAlarmTable, &cdsInstallBase, &cdsQuotations, &cdsEMailHistory,
        &cdsForecastText}) {
    dataset->FetchMemos = true;
  }
}

void TdmDbiSoloDorvik::DisableBroadcasts() {
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts, &cdsContacts, &cdsToDo, &cdsCompetitorInfo, &cdsQuotations,
        &cdsQuotationDetails, &cdsProjects, &cdsProjectParts, &cdsProjectTeam, &cdsProjectSalesTeam,
        &cdsProjectMilestones, &cdsProjectActivities, &cdsProducts, &cdsProductGroups, &cdsCurrency,
        &cdsEmployees, &cdsPicklist}) {
    dataset->ProviderBroadcasts = false;
  }
}

int TdmDbiSoloDorvik::CountOpenProjectActivities() {
  cdsProjectActivityCount.Close();
  cdsProjectActivityCount.Params().ParamByName("dDate").SetAsDate(Today());
  cdsProjectActivityCount.Params().ParamByName("sUserFullName").SetAsString(GetUserFullName());
  cdsProjectActivityCount.Open();
  return cdsProjectActivityCount.RecordCount();
}

// These assignments replace any AfterOpen already set. The casts hold because each handler is
// attached to a TRelayClientDataSet.
void TdmDbiSoloDorvik::SetupDataSetHandlers() {
  cdsAccounts.AfterOpen = [](TDataSet& dataset) {
    try {
      if (dataset.IsEmpty()) return;
      // The setting is read at each opening, so a new StartingIndex counts from the next one. If
      // the sort fails, the accounts stay open all the same.
      static_cast<TRelayClientDataSet&>(dataset).SortOnFields(
          TRegIniFile().ReadString("AccountScreen", "StartingIndex", "AccountName"));
    } catch (const std::exception&) {
    }
  };
  cdsContacts.AfterOpen = [](TDataSet& dataset) {
    try {
      if (!dataset.IsEmpty()) static_cast<TRelayClientDataSet&>(dataset).SortOnFields("Surname");
    } catch (const std::exception&) {
    }
  };
  cdsEmployees.AfterOpen = [](TDataSet& dataset) {
    if (!dataset.IsEmpty()) static_cast<TRelayClientDataSet&>(dataset).SortOnFields("Surname");
  };
  cdsAccountList.BeforeOpen = [this](TDataSet&) {
    // Before opening is the last moment to change the SQL text. Unless both conditions hold,
    // cdsAccountList keeps the text it has.
    if (!PersonalMode && UserNameForServer() == kPersonalVersion) {
      cdsAccountList.SetSQL(
          "Select AccountNo,AccountName,Address1,City from Accounts Where RecordState <> " +
          QuotedStr("Deleted Record"));
    }
  };
}

// ---- Timers -----------------------------------------------------------------------------------

int TdmDbiSoloDorvik::ReadInvitesInterval() {
  std::string text = TRegIniFile().ReadString("RunningOptions", "InvitesInterval", "30000");
  int interval = 0;
  // "abc" gives 30000, "0" gives 10000 and "5000" gives 5000, so callers never get a zero
  // interval.
  if (!TryStrToInt(text, interval)) return 30000;
  return interval == 0 ? 10000 : interval;
}

void TdmDbiSoloDorvik::SuspendTimers() {
  for (TTimer* timer :
       {&InvitesTimer, &PendingTimer, &PendingAlarmTimer, &DeclinedToDoTimer, &ToDoIncoming}) {
    timer->SetEnabled(false);
  }
}

// Starts all five timers, also one that was off before SuspendTimers. The pair keeps no count, so
// an inner pair would start them while an outer one still wants them stopped. Both lists must
// match.
void TdmDbiSoloDorvik::ResumeTimers() {
  for (TTimer* timer :
       {&InvitesTimer, &PendingTimer, &PendingAlarmTimer, &DeclinedToDoTimer, &ToDoIncoming}) {
    timer->SetEnabled(true);
  }
}

bool TdmDbiSoloDorvik::IsModalFormActive() {
  TApplication* app = ApplicationOrNull();
  return app != nullptr && app->IsModalFormActive();
}

void TdmDbiSoloDorvik::SetOpenToDoFilter() {
  const std::string name =
      PersonalMode && ReadFirstTimeUse() ? CurrentUserName : GetUserFullName();
  cdsToDo.SetFilter("SendTo = " + QuotedStr(name) + " And " + "(" +
                    "Completed <> TRUE AND Declined <> TRUE" + ")");
}

void TdmDbiSoloDorvik::CheckToDoAlarms() {
  cdsToDoAlarmTable.Close();
  TDateTime now = Now();
  cdsToDoAlarmTable.Params().ParamByName("CurrentDateTime").SetAsDateTime(now);
  // TDateTime counts days, so 90.0 / 86400.0 is 90 seconds: at 12:00:00 the limit is 12:01:30.
  cdsToDoAlarmTable.Params().ParamByName("BeforeTime").SetAsDateTime(now + 90.0 / 86400.0);
  cdsToDoAlarmTable.Open();
  // While another modal form is up, alarms wait for a later check.
  if (cdsToDoAlarmTable.IsEmpty() || IsModalFormActive()) return;
  // ShowModal keeps handling events, so running timers would fire behind the window. `resume` is
  // declared before `window` and so destroyed after it: the timers start again once the window is
  // gone, also after an exception.
  SuspendTimers();
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{*this};
  std::unique_ptr<TForm> window(CreateFormOfClass("TfrmToDoPendingAlarm", nullptr));
  window->ShowModal();
}

// ---- Keys -------------------------------------------------------------------------------------

std::string TdmDbiSoloDorvik::NewRecordKey(const std::string& user_name) {
  // Each key's time must be later than the one before. A clock set back also takes the branch
  // below, counting on from the last key.
  TDateTime now = Now();
  if (now <= last_key_time_) {
    // Two keys in one tick of the clock would be equal: take the next number the key's 15
    // significant digits can tell apart.
    double magnitude = std::floor(std::log10(std::fabs(last_key_time_)));
    // With last_key_time_ at 45000.5, log10 is about 4.65, so magnitude is 4 and the step 10^-10.
    // Five digits before the point and ten after make 15, giving 45000.5000000001.
    now = last_key_time_ + std::pow(10.0, magnitude - 14);
  }
  last_key_time_ = now;
  return user_name + FloatToStr(now, DefaultFormatSettings());
}

}  // namespace dorvik

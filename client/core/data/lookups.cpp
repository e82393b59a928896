// The small look-ups of the windows through the scratch query cdsLiveQuery, and picking an
// account's team members.
#include "client/core/data/lookups.h"

#include <memory>
#include <optional>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

constexpr char kFieldNotFound[] = "FieldNotFound";

// The stored name of one of the local database's own tables, matched without regard to case;
// nullopt for any other name. The central server's tables are the same.
std::optional<std::string> SystemTableName(const std::string& name) {
  // The name is checked before it goes into a file path here and into the statement in
  // CountTableRecords.
  if (!IsPlainSqlName(name)) return std::nullopt;
  // A table counts as the database's own when its .DAT file lies in the Marl folder; no catalogue
  // is asked.
  std::optional<std::string> file = FindFileIgnoringCase(GetMarlFolder(), name + ".DAT");
  if (!file.has_value()) return std::nullopt;
  std::string stored = ExtractFileName(*file);
  // Cutting by length works whatever the case of the extension: "accounts" may find
  // "Accounts.DAT", 12 characters, of which the first 8, "Accounts", stay.
  stored.resize(stored.size() - 4);  // ".DAT"
  return stored;
}

}  // namespace

// ---- Look-ups ---------------------------------------------------------------------------------

int TDorvikLookups::CountTableRecords(const std::string& table_name) {
  try {
    // The name becomes part of the statement: only a table of the database may.
    std::optional<std::string> table = SystemTableName(table_name);
    if (!table.has_value()) return 1;
    // This replaces the rows of cdsLiveQuery, which other code shares: the Inbox import walks its
    // contacts there, so no look-up through it may run during that walk.
    dm_.RunLiveQuery("Select Count(*) From " + *table);
    // An empty table still gives one row holding 0, so 0 is returned for it; 1 stands only for a
    // missing result.
    if (dm_.cdsLiveQuery.IsEmpty()) return 1;
    return dm_.cdsLiveQuery.Fields()[0].AsInteger();
  } catch (const std::exception&) {
    return 1;
  }
}

std::string TDorvikLookups::AccountNoOfName(const std::string& account_name) {
  TCursorGuard wait(TCursor::crSQLWait);
  try {
    // QuotedStr doubles quotes inside the name, so O'Neil stays one literal. Without an order in
    // the statement, the first row returned decides between accounts of the same name.
    dm_.RunLiveQuery(
        "Select AccountNo From Accounts Where AccountName = " + QuotedStr(account_name) +
        " AND RecordState <> " + QuotedStr("Deleted Record"));
    if (dm_.cdsLiveQuery.IsEmpty()) return "1";
    std::string account_no = dm_.cdsLiveQuery.Fields()[0].AsString();
    // A row with a blank number is answered like no row, so callers cannot tell "1" as a fallback
    // from an account numbered 1.
    return account_no.empty() ? std::string("1") : account_no;
  } catch (const std::exception&) {
    return "1";
  }
}

std::string TDorvikLookups::GetAccountAddress1(const std::string& account_no) {
  try {
    dm_.RunLiveQuery("Select Address1 From Accounts Where AccountNo = " + QuotedStr(account_no));
    if (dm_.cdsLiveQuery.IsEmpty()) return {};
    return dm_.cdsLiveQuery.FieldByName("Address1").AsString();
  } catch (const std::exception&) {
    return {};
  }
}

std::string TDorvikLookups::GetAccountMarket(const std::string& account_no) {
  try {
    dm_.RunLiveQuery("Select Market From Accounts Where AccountNo = " + QuotedStr(account_no));
    if (dm_.cdsLiveQuery.IsEmpty()) return {};
    return dm_.cdsLiveQuery.Fields()[0].AsString();
  } catch (const std::exception&) {
    return {};
  }
}

TDateTime TDorvikLookups::GetLastDiaryDateOfAccount(const std::string& account_no) {
  try {
    // The comparison is strict: with entries on the 3rd, 10th and 12th and today the 10th, the
    // answer is the 3rd.
    dm_.RunLiveQuery("Select Max(StartDate) From Diary Where AccountNo = " + QuotedStr(account_no) +
                     " AND StartDate < Current_Date");
    // Max over no rows still returns one row, holding null, so the null test is what catches an
    // account without earlier entries.
    if (dm_.cdsLiveQuery.IsEmpty() || dm_.cdsLiveQuery.Fields()[0].IsNull()) return Today();
    const TDateTime last = dm_.cdsLiveQuery.Fields()[0].AsDateTime();
    // A zero date counts as no date.
    return last == 0 ? Today() : last;
  } catch (const std::exception&) {
    return Today();
  }
}

std::string TDorvikLookups::UserNameOfFullName(const std::string& full_name) {
  // The given name is ignored here, and cdsUsers is not opened.
  if (dm_.PersonalMode) return dm_.CurrentUserName;
  try {
    if (!dm_.cdsUsers.Active()) dm_.cdsUsers.Open();
    // Locate with no options wants the exact name, case included, and moves the current row of
    // cdsUsers when it succeeds.
    if (dm_.cdsUsers.Locate("FullName", Variant(full_name), 0)) {
      return dm_.cdsUsers.FieldByName("UserName").AsString();
    }
  } catch (const std::exception&) {
    // The users cannot be read: the caller gets the answer for an unknown name.
  }
  return kUnableToGetFullName;
}

std::string TDorvikLookups::FieldNameOfCaption(const std::string& table_name,
                                               const std::string& caption) {
  try {
    if (!dm_.cdsFieldDefs.Active()) dm_.cdsFieldDefs.Open();
    // The values pair with the field names in order, and both must match in the same row.
    if (dm_.cdsFieldDefs.Locate("TableName;FieldCaption",
                                Variant::FromArray({Variant(table_name), Variant(caption)}), 0)) {
      return dm_.cdsFieldDefs.FieldByName("FieldName").AsString();
    }
  } catch (const std::exception&) {
  }
  return kFieldNotFound;
}

// ---- Account team members ---------------------------------------------------------------------

void TDorvikLookups::PickAccountTeamMember(const std::string& holder_full_name,
                                           const std::string& field_name) {
  // An empty holder skips the check, so a vacant post can be filled; a holder who is no employee
  // ends the call before the window is made.
  if (!holder_full_name.empty()) {
    dm_.OpenEmployees();
    if (!dm_.cdsEmployees.Locate("FullName", Variant(holder_full_name), 0)) return;
  }
  // The form must outlive ShowModal, as the chosen EmployeeID is read from it afterwards.
  std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", nullptr));
  if (search->ShowModal() != mrOk) return;
  AssignAccountTeamMember(search->property("EmployeeID").toString().toStdString(), field_name);
}

void TDorvikLookups::AssignAccountTeamMember(const std::string& employee_id,
                                             const std::string& field_name) {
  dm_.OpenEmployees();
  // The search comes before Edit, so an unknown ID leaves the account untouched.
  if (!dm_.cdsEmployees.Locate("EmployeeID", Variant(employee_id), 0)) return;
  const std::string full_name = dm_.cdsEmployees.FieldByName("FullName").AsString();
  const std::string email = dm_.cdsEmployees.FieldByName("EMail").AsString();
  // Fields can only be written in edit state. The caller has to post or cancel, even when
  // field_name matches no branch below and nothing was changed.
  dm_.cdsAccounts.Edit();
  auto set = [this](const char* field, const std::string& value) {
    dm_.cdsAccounts.FieldByName(field).SetAsString(value);
  };
  if (field_name == "DorvikName" || field_name == "IntSalesContactName") {
    set(field_name.c_str(), full_name);
  } else if (field_name == "GlobalDorvikName") {
    set("GlobalDorvikName", full_name);
    set("GlobalDorvikEMail", email);
  } else if (field_name == "TechSupportContactName") {
    set("TechSupportContactName", full_name);
    set("TechSupportContactEMail", email);
  }
}

}  // namespace dorvik

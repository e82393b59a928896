// Navigation between related records: the operations that move the shared datasets to the
// records of another account, contact, project or quotation, the questions asked before unsaved
// rows are left, the handlers that keep detail lists in step with their master, the sorts after
// opening, and the small look-ups through the scratch query cdsLiveQuery.
#include <QLineEdit>
#include <memory>
#include <optional>

#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// FieldNameOfCaption returns this text for an unknown caption and for a failed read alike; callers
// must compare with it before using the result as a field name.
constexpr char kFieldNotFound[] = "FieldNotFound";

// Runs `sort` after each opening of the dataset, after whatever else its after-open does.
void SortAfterOpening(TRelayClientDataSet& dataset,
                      std::function<void(TRelayClientDataSet&)> sort) {
  // The handler already in place is kept inside the new one and runs first. An AfterOpen assigned
  // later would replace both, so the sorts must be added last.
  TDataSet::TDataSetNotifyEvent previous = dataset.AfterOpen;
  dataset.AfterOpen = [previous, sort, &dataset](TDataSet& opened) {
    if (previous) previous(opened);
    sort(dataset);
  };
}

// Sorts a non-empty dataset by the fields; `quiet` swallows a sort field the rows lack.
void SortRows(TRelayClientDataSet& dataset, const char* fields, bool descending = false,
              bool quiet = false) {
  if (dataset.IsEmpty()) return;
  try {
    dataset.SortOnFields(fields, descending);
  } catch (const std::exception&) {
    if (!quiet) throw;
  }
}

// The stored name of one of the local database's own tables, matched without regard to case;
// nullopt for any other name. The central server's tables are the same.
std::optional<std::string> SystemTableName(const std::string& name) {
  // "accounts" with a file Accounts.DAT gives "Accounts.DAT", 12 characters, cut to the 8 of
  // "Accounts". The name is checked before it becomes part of a path.
  if (!IsPlainSqlName(name)) return std::nullopt;
  std::optional<std::string> file = FindFileIgnoringCase(GetMarlFolder(), name + ".DAT");
  if (!file.has_value()) return std::nullopt;
  std::string stored = ExtractFileName(*file);
  stored.resize(stored.size() - 4);  // ".DAT"
  return stored;
}

}  // namespace

// ---- Opening related records ------------------------------------------------------------------

void TdmDbiSoloDorvik::OpenContactsOfAccount(const std::string& account_no) {
  // ReRun closes the dataset, so a row still in edit must be posted or cancelled first. If that
  // Post throws, the former contacts stay open with their parameters unchanged.
  ConfirmUnsavedRecord(cdsContacts, "Contacts");
  TCursorGuard hourglass(TCursor::crHourGlass);
  cdsContacts.Params().ParamByName("MethodType").SetAsString("SearchForThisContacts");
  // An empty number is replaced, so the search is not run with an empty ContactParam.
  cdsContacts.Params()
      .ParamByName("ContactParam")
      .SetAsString(account_no.empty() ? std::string("Spurious Account") : account_no);
  ReRun(cdsContacts);
}

// Shares the parameters of cdsAccounts with GotoAccount, so both must set MethodType on every
// call. Unlike GotoAccount it refetches an account that is already current.
void TdmDbiSoloDorvik::OpenAccountOfContact(const std::string& account_no) {
  ConfirmUnsavedRecord(cdsAccounts, "Accounts");
  TCursorGuard hourglass(TCursor::crHourGlass);
  cdsAccounts.Params().ParamByName("MethodType").SetAsString("AccountForContact");
  cdsAccounts.Params().ParamByName("AccountParam").SetAsString(account_no);
  ReRun(cdsAccounts);
}

// An empty dataset cannot show which key it was opened for: a project without parts is queried
// again on each call, while one with parts is skipped when the current row already carries its
// key. `param` names the query parameter and `key_field` the column that holds the same key.
void TdmDbiSoloDorvik::OpenDetailsOf(TRelayClientDataSet& dataset, const char* param,
                                     const char* key_field, const std::string& key) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Rows already of that key are not fetched again.
  if (dataset.Active() && !dataset.IsEmpty() && CurrentText(dataset, key_field) == key) return;
  dataset.Params().ParamByName(param).SetAsString(key);
  ReRun(dataset);
}

void TdmDbiSoloDorvik::OpenProjectsOfAccount(const std::string& account_no) {
  OpenDetailsOf(cdsProjects, "sAccountNo", "AccountNo", account_no);
}

void TdmDbiSoloDorvik::OpenPartsOfProject(const std::string& project_id) {
  OpenDetailsOf(cdsProjectParts, "sProjectID", "ProjectID", project_id);
}

void TdmDbiSoloDorvik::OpenTeamOfProject(const std::string& project_id) {
  OpenDetailsOf(cdsProjectTeam, "sProjectID", "ProjectID", project_id);
}

void TdmDbiSoloDorvik::OpenSalesTeamOfProject(const std::string& project_id) {
  OpenDetailsOf(cdsProjectSalesTeam, "sProjectID", "ProjectID", project_id);
}

void TdmDbiSoloDorvik::OpenMilestonesOfProject(const std::string& project_id) {
  OpenDetailsOf(cdsProjectMilestones, "sProjectID", "ProjectID", project_id);
}

void TdmDbiSoloDorvik::OpenActivitiesOfProject(const std::string& project_id) {
  OpenDetailsOf(cdsProjectActivities, "sProjectID", "ProjectID", project_id);
}

// Makes up to five fetches in turn, each skipped when its rows already belong to the project. An
// exception from one ends the rest.
void TdmDbiSoloDorvik::OpenProjectDetails(const std::string& project_id) {
  OpenPartsOfProject(project_id);
  OpenTeamOfProject(project_id);
  OpenSalesTeamOfProject(project_id);
  OpenMilestonesOfProject(project_id);
  OpenActivitiesOfProject(project_id);
}

void TdmDbiSoloDorvik::OpenQuotationsOfAccount(const std::string& account_no) {
  cdsQuotations.Params().ParamByName("sAccountNo").SetAsString(account_no);
  cdsQuotations.FetchBlobs = false;
  ReRun(cdsQuotations);
}

// Takes the account from the current row of cdsAccounts, so that dataset must stand on the wanted
// account first. FetchBlobs stays as last set.
void TdmDbiSoloDorvik::OpenQuotationsOfCurrentAccount() {
  cdsQuotations.Params()
      .ParamByName("sAccountNo")
      .SetAsString(CurrentText(cdsAccounts, "AccountNo"));
  ReRun(cdsQuotations);
}

// Has no check for rows already of that quotation: each move in cdsQuotations reopens the lines,
// which are then sorted by ItemNo.
void TdmDbiSoloDorvik::OpenQuotationDetails(const std::string& quote_no) {
  cdsQuotationDetails.Params().ParamByName("sQuoteNo").SetAsString(quote_no);
  ReRun(cdsQuotationDetails);
}

// The after-open handler turns FetchBlobs on again after a successful opening, so it must be
// cleared here before each one.
void TdmDbiSoloDorvik::OpenDocumentsOfContact(const std::string& contact_no) {
  cdsDocuments.Close();
  cdsDocuments.FetchBlobs = false;
  cdsDocuments.Params().ParamByName("sContactNo").SetAsString(contact_no);
  try {
    cdsDocuments.Open();
  } catch (const std::exception&) {
    // The documents page shows an empty list.
  }
}

void TdmDbiSoloDorvik::OpenProducts() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (!cdsProducts.Active()) cdsProducts.Open();
}

// The three openers share cdsOpportunities, so each replaces the rows of the one before. Fetch
// flags stay on the dataset between openings; each opener therefore sets both. A list needs
// neither memos nor blobs.
void TdmDbiSoloDorvik::OpenActiveOpportunitiesOfAccount(const std::string& account_no) {
  TCursorGuard wait(TCursor::crSQLWait);
  cdsOpportunities.Close();
  cdsOpportunities.FetchMemos = false;
  cdsOpportunities.FetchBlobs = false;
  cdsOpportunities.SetSQL("Select * from Opportunities Where AccountNo = " + QuotedStr(account_no) +
                          " AND RecordState <> " + QuotedStr("Deleted Record") +
                          " AND LostOpportunity <> TRUE AND WonOpportunity <> TRUE");
  cdsOpportunities.Open();
}

// Unlike the list, this finds a won, lost or deleted opportunity too.
void TdmDbiSoloDorvik::OpenOpportunity(const std::string& opportunity_id) {
  TCursorGuard wait(TCursor::crSQLWait);
  cdsOpportunities.Close();
  cdsOpportunities.FetchMemos = true;
  cdsOpportunities.FetchBlobs = false;
  cdsOpportunities.SetSQL("Select * from Opportunities Where OpportunityID = " +
                          QuotedStr(opportunity_id));
  cdsOpportunities.Open();
}

void TdmDbiSoloDorvik::OpenOpportunityWithBlobs(const std::string& opportunity_id) {
  TCursorGuard wait(TCursor::crSQLWait);
  cdsOpportunities.Close();
  cdsOpportunities.FetchMemos = true;
  cdsOpportunities.FetchBlobs = true;
  cdsOpportunities.SetSQL("Select * from Opportunities Where OpportunityID = " +
                          QuotedStr(opportunity_id));
  cdsOpportunities.Open();
}

// False means the caller must stop and leave the dataset as it is. A dataset that is neither
// editing nor inserting gives true without a question.
bool TdmDbiSoloDorvik::ConfirmSaveActiveRecord(TDataSet& dataset) {
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) return true;
  const TModalResult answer = MessageBox(
      "You currently have an active record\rDo you want to save this record before continuing?",
      kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel);
  // Cancel means "not now": what was typed stays, and whatever asked goes no further.
  if (answer == mrCancel) return false;
  try {
    if (answer == mrYes) {
      dataset.Post();
    } else {
      dataset.Cancel();
    }
  } catch (const std::exception&) {
  }
  return true;
}

// ---- Look-ups ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::RunLiveQuery(const std::string& sql) {
  // The look-ups share this query, and each run discards the former result, so values must be read
  // out before the next look-up. Errors go to the caller, which turns them into its own fallback.
  cdsLiveQuery.Close();
  cdsLiveQuery.SetSQL(sql);
  cdsLiveQuery.Open();
}

// An unknown table, an empty result and a failed query all give 1, as does a table with one row.
// Only 0 tells for certain that the table is empty.
int TdmDbiSoloDorvik::CountTableRecords(const std::string& table_name) {
  try {
    // The name becomes part of the statement: only a table of the database may.
    std::optional<std::string> table = SystemTableName(table_name);
    if (!table.has_value()) return 1;
    RunLiveQuery("Select Count(*) From " + *table);
    if (cdsLiveQuery.IsEmpty()) return 1;
    return cdsLiveQuery.Fields()[0].AsInteger();
  } catch (const std::exception&) {
    return 1;
  }
}

// "1" stands for no match, an empty number and a failed query. If several accounts share the name,
// the first row returned counts.
std::string TdmDbiSoloDorvik::AccountNoOfName(const std::string& account_name) {
  TCursorGuard wait(TCursor::crSQLWait);
  try {
    RunLiveQuery("Select AccountNo From Accounts Where AccountName = " + QuotedStr(account_name) +
                 " AND RecordState <> " + QuotedStr("Deleted Record"));
    if (cdsLiveQuery.IsEmpty()) return "1";
    std::string account_no = cdsLiveQuery.Fields()[0].AsString();
    return account_no.empty() ? std::string("1") : account_no;
  } catch (const std::exception&) {
    return "1";
  }
}

// An unknown account, an empty address and a failed query all give an empty text. Unlike
// AccountNoOfName, it reads deleted accounts as well.
std::string TdmDbiSoloDorvik::GetAccountAddress1(const std::string& account_no) {
  try {
    RunLiveQuery("Select Address1 From Accounts Where AccountNo = " + QuotedStr(account_no));
    if (cdsLiveQuery.IsEmpty()) return {};
    return cdsLiveQuery.FieldByName("Address1").AsString();
  } catch (const std::exception&) {
    return {};
  }
}

std::string TdmDbiSoloDorvik::GetAccountMarket(const std::string& account_no) {
  try {
    RunLiveQuery("Select Market From Accounts Where AccountNo = " + QuotedStr(account_no));
    if (cdsLiveQuery.IsEmpty()) return {};
    return cdsLiveQuery.Fields()[0].AsString();
  } catch (const std::exception&) {
    return {};
  }
}

// Finds the latest start before today. With entries on 3 May and 10 May, and 10 May being today,
// the result is 3 May.
TDateTime TdmDbiSoloDorvik::GetLastDiaryDateOfAccount(const std::string& account_no) {
  try {
    RunLiveQuery("Select Max(StartDate) From Diary Where AccountNo = " + QuotedStr(account_no) +
                 " AND StartDate < Current_Date");
    // Max over no rows still gives one row, holding null, so IsEmpty alone would miss an account
    // without earlier entries.
    if (cdsLiveQuery.IsEmpty() || cdsLiveQuery.Fields()[0].IsNull()) return Today();
    const TDateTime last = cdsLiveQuery.Fields()[0].AsDateTime();
    return last == 0 ? Today() : last;
  } catch (const std::exception&) {
    return Today();
  }
}

// In personal mode the given name is not looked at. Otherwise an unknown name and unreadable users
// both give kUnableToGetFullName, which callers must test for.
std::string TdmDbiSoloDorvik::UserNameOfFullName(const std::string& full_name) {
  if (PersonalMode) return CurrentUserName;
  try {
    if (!cdsUsers.Active()) cdsUsers.Open();
    if (cdsUsers.Locate("FullName", Variant(full_name), 0)) {
      return cdsUsers.FieldByName("UserName").AsString();
    }
  } catch (const std::exception&) {
    // The users cannot be read: the caller gets the answer for an unknown name.
  }
  return kUnableToGetFullName;
}

std::string TdmDbiSoloDorvik::FieldNameOfCaption(const std::string& table_name,
                                                 const std::string& caption) {
  try {
    if (!cdsFieldDefs.Active()) cdsFieldDefs.Open();
    // The values follow the order of the field list. Both must match in one row, since a caption
    // alone does not name a table.
    if (cdsFieldDefs.Locate("TableName;FieldCaption",
                            Variant::FromArray({Variant(table_name), Variant(caption)}), 0)) {
      return cdsFieldDefs.FieldByName("FieldName").AsString();
    }
  } catch (const std::exception&) {
  }
  return kFieldNotFound;
}

// ---- Account team members ---------------------------------------------------------------------

void TdmDbiSoloDorvik::PickAccountTeamMember(const std::string& holder_full_name,
                                             const std::string& field_name) {
  // A named holder must be among the employees, or the form is not shown; Locate also leaves
  // cdsEmployees on that row. An empty name goes straight to the search.
  if (!holder_full_name.empty()) {
    OpenEmployees();
    if (!cdsEmployees.Locate("FullName", Variant(holder_full_name), 0)) return;
  }
  std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", nullptr));
  if (search->ShowModal() != mrOk) return;
  // `search` still owns the form here, so its property can be read after the modal loop has ended.
  AssignAccountTeamMember(search->property("EmployeeID").toString().toStdString(), field_name);
}

// The account is left in edit without a Post: the user can still drop the change, and
// ConfirmUnsavedRecord asks about it before GotoAccount fetches another account. Two of the four
// roles keep an e-mail address beside the name.
void TdmDbiSoloDorvik::AssignAccountTeamMember(const std::string& employee_id,
                                               const std::string& field_name) {
  OpenEmployees();
  if (!cdsEmployees.Locate("EmployeeID", Variant(employee_id), 0)) return;
  const std::string full_name = cdsEmployees.FieldByName("FullName").AsString();
  const std::string email = cdsEmployees.FieldByName("EMail").AsString();
  cdsAccounts.Edit();
  auto set = [this](const char* field, const std::string& value) {
    cdsAccounts.FieldByName(field).SetAsString(value);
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

// ---- Dataset handlers -------------------------------------------------------------------------

void TdmDbiSoloDorvik::cdsAccountsBeforeScroll(TDataSet&) {
  TForm* contacts = FindFormOfClass("TfrmContacts");
  if (contacts == nullptr) return;
  if (auto* search = contacts->findChild<QLineEdit*>(QStringLiteral("txtSearch"))) search->clear();
}

void TdmDbiSoloDorvik::cdsProjectsAfterScroll(TDataSet& dataset) {
  // A walk with the controls disabled (the project box reading every project, a cascade) is no
  // move to a project and comes back to its row: fetching each row's five detail lists on the
  // way would only cost requests.
  if (dataset.ControlsDisabled()) return;
  OpenProjectDetails(CurrentText(cdsProjects, "ProjectID"));
}

void TdmDbiSoloDorvik::ZBProjectsAfterScroll(TDataSet& dataset) { cdsProjectsAfterScroll(dataset); }

void TdmDbiSoloDorvik::cdsQuotationsAfterScroll(TDataSet&) {
  OpenQuotationDetails(CurrentText(cdsQuotations, "QuoteNo"));
}

// A move here can put questions to the user, because GotoAccount asks about unsaved contacts and
// accounts before anything else.
void TdmDbiSoloDorvik::cdsSmallProjectsAfterScroll(TDataSet&) {
  GotoAccount(CurrentText(cdsSmallProjects, "AccountNo"));
}

// The result depends on where cdsProjects stands when the filter runs, not on the query's
// parameter.
void TdmDbiSoloDorvik::cdsProjectActivitiesFilterRecord(TDataSet& dataset, bool& accept) {
  accept = dataset.FieldByName("ProjectID").AsString() == CurrentText(cdsProjects, "ProjectID");
}

void TdmDbiSoloDorvik::ZBProjectPartsFilterRecord(TDataSet& dataset, bool& accept) {
  accept = dataset.FieldByName("ProjectID").AsString() == CurrentText(cdsProjects, "ProjectID");
}

void TdmDbiSoloDorvik::cdsCompetitorInfoFilterRecord(TDataSet& dataset, bool& accept) {
  accept = dataset.FieldByName("ContactNo").AsString() == CurrentText(cdsContacts, "ContactNo");
}

// Events assigned outright here lose any former handler; the AfterOpen sorts and the OnNewRecord
// of cdsTableDefs wrap theirs, so other handlers for these must be set before this runs. Calling
// it twice would stack the sorts.
void TdmDbiSoloDorvik::SetupNavigationHandlers() {
  cdsAccounts.BeforeScroll = [this](TDataSet& d) { cdsAccountsBeforeScroll(d); };
  cdsProjects.AfterScroll = [this](TDataSet& d) { cdsProjectsAfterScroll(d); };
  cdsQuotations.AfterScroll = [this](TDataSet& d) { cdsQuotationsAfterScroll(d); };
  cdsSmallProjects.AfterScroll = [this](TDataSet& d) { cdsSmallProjectsAfterScroll(d); };
  cdsProjectActivities.SetOnFilterRecord(
      [this](TDataSet& d, bool& accept) { cdsProjectActivitiesFilterRecord(d, accept); });
  cdsCompetitorInfo.SetOnFilterRecord(
      [this](TDataSet& d, bool& accept) { cdsCompetitorInfoFilterRecord(d, accept); });
  // The rights come before the new row's own defaults.
  TDataSet::TDataSetNotifyEvent table_defs_new_record = cdsTableDefs.OnNewRecord;
  cdsTableDefs.OnNewRecord = [this, table_defs_new_record](TDataSet& d) {
    RestictedDatasetCheck(d);
    if (table_defs_new_record) table_defs_new_record(d);
  };

  SortAfterOpening(cdsProducts, [](TRelayClientDataSet& d) { SortRows(d, "Description"); });
  SortAfterOpening(cdsQuotationDetails, [](TRelayClientDataSet& d) { SortRows(d, "ItemNo"); });
  SortAfterOpening(cdsPlan, [](TRelayClientDataSet& d) { SortRows(d, "PlanID"); });
  // Rows of one date are ordered by net price.
  SortAfterOpening(cdsForecast, [](TRelayClientDataSet& d) { SortRows(d, "Date;NetSalesPrice"); });
  SortAfterOpening(cdsToDo, [](TRelayClientDataSet& d) { SortRows(d, "DateEntered"); });
  SortAfterOpening(cdsPendingHistory, [](TRelayClientDataSet& d) { SortRows(d, "DateEntered"); });
  // A failing sort is ignored here, and the log stays open in the order it came in.
  SortAfterOpening(cdsActivityLog,
                   [](TRelayClientDataSet& d) { SortRows(d, "Date", false, true); });
  // Lists are opened without their blobs; the next opening by other code carries them again.
  SortAfterOpening(cdsDocuments, [](TRelayClientDataSet& d) {
    // Set before the sort, so the flag comes back for an empty list and for one whose sort throws.
    d.FetchBlobs = true;
    SortRows(d, "DocumentName");
  });
  SortAfterOpening(cdsVisitReport, [](TRelayClientDataSet& d) {
    d.FetchBlobs = true;
    SortRows(d, "DateEntered", true);
  });
}

}  // namespace dorvik

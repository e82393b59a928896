// Navigation between related records: the operations that move the shared datasets to the
// records of another account, contact, project or quotation, the questions asked before unsaved
// rows are left, the handlers that keep detail lists in step with their master and the sorts
// after opening.
#include "client/core/data/navigation.h"

#include <QLineEdit>
#include <functional>

#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// Runs `sort` after each opening of the dataset, after whatever else its after-open does.
void SortAfterOpening(TRelayClientDataSet& dataset,
                      std::function<void(TRelayClientDataSet&)> sort) {
  // The handler already set is copied and called first, so sorts added later run after it. The
  // dataset is captured by reference because the event hands over a plain TDataSet, while the sort
  // needs a TRelayClientDataSet.
  TDataSet::TDataSetNotifyEvent previous = dataset.AfterOpen;
  dataset.AfterOpen = [previous, sort, &dataset](TDataSet& opened) {
    if (previous) previous(opened);
    sort(dataset);
  };
}

// Sorts a non-empty dataset by the fields; `quiet` swallows a sort field the rows lack.
void SortRows(TRelayClientDataSet& dataset, const char* fields, bool descending = false,
              bool quiet = false) {
  // An empty list has nothing to order, so a missing sort field cannot raise for it.
  if (dataset.IsEmpty()) return;
  try {
    dataset.SortOnFields(fields, descending);
  } catch (const std::exception&) {
    // With `quiet` any standard exception from the sort is dropped and the rows keep the order
    // they have; without it the error leaves the after-open handler.
    if (!quiet) throw;
  }
}

}  // namespace

// ---- Going to an account ---------------------------------------------------------------------

void TDorvikNavigation::ConfirmUnsavedRecord(TDataSet& dataset, const std::string& module_name) {
  // Only a row in edit or insert state raises the question; a browsing or closed dataset passes
  // straight through.
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) return;
  TModalResult answer = MessageBox("You have an unsaved record on the " + module_name +
                                       " Module\rDo you wish to save before possibly moving to "
                                       "another record ?",
                                   kDorvik, TMsgIcon::Question, TMsgButtons::YesNo);
  if (answer == mrYes) {
    dataset.Post();
  } else {
    // Every answer other than Yes discards the edits, so a caller that gets control back may
    // re-run the dataset.
    dataset.Cancel();
  }
}

void TDorvikNavigation::GotoAccount(const std::string& account_no) {
  // Contacts are settled before accounts. If posting the contact raises, the account is neither
  // asked about nor moved.
  ConfirmUnsavedRecord(dm_.cdsContacts, "Contacts");
  ConfirmUnsavedRecord(dm_.cdsAccounts, "Accounts");
  // This test comes after the questions, so they are asked even when no move follows. With "A12"
  // current, a call for "A12" may still post an edited contact, then returns without a request.
  if (dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty() &&
      dm_.cdsAccounts.FieldByName("AccountNo").AsString() == account_no) {
    return;
  }
  // Set only now, so that the questions above appear with the normal cursor; the guard ends with
  // the scope, on a return as well as on an exception.
  TCursorGuard hourglass(TCursor::crHourGlass);
  // OpenAccountOfContact uses the same two parameters with another method, so both must be set on
  // each call, or the re-run would use what the last caller left.
  dm_.cdsAccounts.Params().ParamByName("MethodType").SetAsString("AccountForAccountNo");
  dm_.cdsAccounts.Params().ParamByName("AccountParam").SetAsString(account_no);
  dm_.ReRun(dm_.cdsAccounts);
}

// ---- Opening related records ------------------------------------------------------------------

void TDorvikNavigation::OpenContactsOfAccount(const std::string& account_no) {
  // Only contacts are asked about, because the accounts dataset is not touched here.
  ConfirmUnsavedRecord(dm_.cdsContacts, "Contacts");
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.cdsContacts.Params().ParamByName("MethodType").SetAsString("SearchForThisContacts");
  dm_.cdsContacts.Params()
      .ParamByName("ContactParam")
      .SetAsString(account_no.empty() ? std::string("Spurious Account") : account_no);
  dm_.ReRun(dm_.cdsContacts);
}

void TDorvikNavigation::OpenAccountOfContact(const std::string& account_no) {
  // Unlike GotoAccount there is no test of the current row: the account is fetched again even when
  // it is already shown.
  ConfirmUnsavedRecord(dm_.cdsAccounts, "Accounts");
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.cdsAccounts.Params().ParamByName("MethodType").SetAsString("AccountForContact");
  dm_.cdsAccounts.Params().ParamByName("AccountParam").SetAsString(account_no);
  dm_.ReRun(dm_.cdsAccounts);
}

// `param` names the query's parameter and `key_field` the column of the rows, as in "sProjectID"
// and "ProjectID". With a row of project "P7" current, a call for "P7" returns at once and a call
// for "P8" sets the parameter and re-runs. An empty list has no row to compare, so it is fetched
// on every call.
void TDorvikNavigation::OpenDetailsOf(TRelayClientDataSet& dataset, const char* param,
                                      const char* key_field, const std::string& key) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Rows already of that key are not fetched again.
  if (dataset.Active() && !dataset.IsEmpty() && CurrentText(dataset, key_field) == key) return;
  dataset.Params().ParamByName(param).SetAsString(key);
  dm_.ReRun(dataset);
}

void TDorvikNavigation::OpenProjectsOfAccount(const std::string& account_no) {
  OpenDetailsOf(dm_.cdsProjects, "sAccountNo", "AccountNo", account_no);
  // Reopened with its controls disabled, the projects' scroll handler took the first row for a
  // walk and fetched none of its details: they are fetched here (lists already of that project
  // are kept).
  OpenProjectDetails(CurrentText(dm_.cdsProjects, "ProjectID"));
}

void TDorvikNavigation::OpenPartsOfProject(const std::string& project_id) {
  OpenDetailsOf(dm_.cdsProjectParts, "sProjectID", "ProjectID", project_id);
}

void TDorvikNavigation::OpenTeamOfProject(const std::string& project_id) {
  OpenDetailsOf(dm_.cdsProjectTeam, "sProjectID", "ProjectID", project_id);
}

void TDorvikNavigation::OpenSalesTeamOfProject(const std::string& project_id) {
  OpenDetailsOf(dm_.cdsProjectSalesTeam, "sProjectID", "ProjectID", project_id);
}

void TDorvikNavigation::OpenMilestonesOfProject(const std::string& project_id) {
  OpenDetailsOf(dm_.cdsProjectMilestones, "sProjectID", "ProjectID", project_id);
}

void TDorvikNavigation::OpenActivitiesOfProject(const std::string& project_id) {
  OpenDetailsOf(dm_.cdsProjectActivities, "sProjectID", "ProjectID", project_id);
}

// Each call compares its own list with the project, so a list that already matches is kept while
// the others are fetched. An exception from one leaves the later ones as they were.
void TDorvikNavigation::OpenProjectDetails(const std::string& project_id) {
  OpenPartsOfProject(project_id);
  OpenTeamOfProject(project_id);
  OpenSalesTeamOfProject(project_id);
  OpenMilestonesOfProject(project_id);
  OpenActivitiesOfProject(project_id);
}

void TDorvikNavigation::OpenQuotationsOfAccount(const std::string& account_no) {
  dm_.cdsQuotations.Params().ParamByName("sAccountNo").SetAsString(account_no);
  // Must be set before the re-run to have effect on it. SetupHandlers gives cdsQuotations no
  // handler that turns it back on, so a later OpenQuotationsOfCurrentAccount also runs without
  // blobs unless other code changes it.
  dm_.cdsQuotations.FetchBlobs = false;
  dm_.ReRun(dm_.cdsQuotations);
}

void TDorvikNavigation::OpenQuotationsOfCurrentAccount() {
  // The account number is read at the time of the call; moving to another account afterwards does
  // not change the list by itself.
  dm_.cdsQuotations.Params()
      .ParamByName("sAccountNo")
      .SetAsString(CurrentText(dm_.cdsAccounts, "AccountNo"));
  dm_.ReRun(dm_.cdsQuotations);
}

// Has no test for rows already loaded: each call is a new fetch, and cdsQuotationsAfterScroll
// makes one for each scroll it is told of.
void TDorvikNavigation::OpenQuotationDetails(const std::string& quote_no) {
  dm_.cdsQuotationDetails.Params().ParamByName("sQuoteNo").SetAsString(quote_no);
  dm_.ReRun(dm_.cdsQuotationDetails);
}

void TDorvikNavigation::OpenDocumentsOfContact(const std::string& contact_no) {
  // Closed first, so that a failed opening leaves no documents of the previous contact on show.
  dm_.cdsDocuments.Close();
  dm_.cdsDocuments.FetchBlobs = false;
  dm_.cdsDocuments.Params().ParamByName("sContactNo").SetAsString(contact_no);
  try {
    dm_.cdsDocuments.Open();
  } catch (const std::exception&) {
    // The documents page shows an empty list.
  }
}

void TDorvikNavigation::OpenProducts() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // A price list that is already open is kept as it is, not refreshed.
  if (!dm_.cdsProducts.Active()) dm_.cdsProducts.Open();
}

void TDorvikNavigation::OpenActiveOpportunitiesOfAccount(const std::string& account_no) {
  TCursorGuard wait(TCursor::crSQLWait);
  // The three opportunity operations share this one dataset, each replacing the rows of the last.
  // Each therefore sets the statement and both fetch flags itself instead of relying on what it
  // finds.
  dm_.cdsOpportunities.Close();
  dm_.cdsOpportunities.FetchMemos = false;
  dm_.cdsOpportunities.FetchBlobs = false;
  // The values go into the text of the statement, so they pass through QuotedStr, which doubles
  // inner quotes: O'Neil becomes 'O''Neil'.
  dm_.cdsOpportunities.SetSQL(
      "Select * from Opportunities Where AccountNo = " + QuotedStr(account_no) +
      " AND RecordState <> " + QuotedStr("Deleted Record") +
      " AND LostOpportunity <> TRUE AND WonOpportunity <> TRUE");
  dm_.cdsOpportunities.Open();
}

void TDorvikNavigation::OpenOpportunity(const std::string& opportunity_id) {
  TCursorGuard wait(TCursor::crSQLWait);
  dm_.cdsOpportunities.Close();
  // Memos are fetched here, unlike in the list of active opportunities, which leaves them out.
  dm_.cdsOpportunities.FetchMemos = true;
  dm_.cdsOpportunities.FetchBlobs = false;
  dm_.cdsOpportunities.SetSQL("Select * from Opportunities Where OpportunityID = " +
                              QuotedStr(opportunity_id));
  dm_.cdsOpportunities.Open();
}

// Differs from OpenOpportunity only in FetchBlobs; a change to the statement belongs in both.
void TDorvikNavigation::OpenOpportunityWithBlobs(const std::string& opportunity_id) {
  TCursorGuard wait(TCursor::crSQLWait);
  dm_.cdsOpportunities.Close();
  dm_.cdsOpportunities.FetchMemos = true;
  dm_.cdsOpportunities.FetchBlobs = true;
  dm_.cdsOpportunities.SetSQL("Select * from Opportunities Where OpportunityID = " +
                              QuotedStr(opportunity_id));
  dm_.cdsOpportunities.Open();
}

bool TDorvikNavigation::ConfirmSaveActiveRecord(TDataSet& dataset) {
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) return true;
  const TModalResult answer = MessageBox(
      "You currently have an active record\rDo you want to save this record before continuing?",
      kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel);
  // Cancel means "not now": what was typed stays, and whatever asked goes no further.
  if (answer == mrCancel) return false;
  // The answer true means "go on", not "saved": a post that raises ends up there too.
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

// ---- Dataset handlers -------------------------------------------------------------------------

void TDorvikNavigation::cdsAccountsBeforeScroll(TDataSet&) {
  // The window is found by its class name and the box by its Qt object name, so renaming either
  // turns the clearing off without an error. When no such window exists, nothing is done.
  TForm* contacts = FindFormOfClass("TfrmContacts");
  if (contacts == nullptr) return;
  if (auto* search = contacts->findChild<QLineEdit*>(QStringLiteral("txtSearch"))) search->clear();
}

void TDorvikNavigation::cdsProjectsAfterScroll(TDataSet& dataset) {
  // A walk with the controls disabled (the project box reading every project, a cascade) is no
  // move to a project and comes back to its row: fetching each row's five detail lists on the
  // way would only cost requests.
  if (dataset.ControlsDisabled()) return;
  // The project is read from cdsProjects, not from the dataset passed in, which matters when
  // ZBProjectsAfterScroll passes on another one.
  OpenProjectDetails(CurrentText(dm_.cdsProjects, "ProjectID"));
}

void TDorvikNavigation::ZBProjectsAfterScroll(TDataSet& dataset) {
  // The dataset given here only decides, by its disabled controls, whether the move counts.
  cdsProjectsAfterScroll(dataset);
}

void TDorvikNavigation::cdsQuotationsAfterScroll(TDataSet&) {
  // There is no test for disabled controls, unlike for projects.
  OpenQuotationDetails(CurrentText(dm_.cdsQuotations, "QuoteNo"));
}

void TDorvikNavigation::cdsSmallProjectsAfterScroll(TDataSet&) {
  // Moving in the small project list can therefore raise the unsaved-record questions. Between two
  // rows of the same account nothing is fetched, because GotoAccount finds it current.
  GotoAccount(CurrentText(dm_.cdsSmallProjects, "AccountNo"));
}

void TDorvikNavigation::cdsProjectActivitiesFilterRecord(TDataSet& dataset, bool& accept) {
  // Compared as text against the project current at the time of the call: with "P7" current, a row
  // of "P8" is refused.
  accept = dataset.FieldByName("ProjectID").AsString() == CurrentText(dm_.cdsProjects, "ProjectID");
}

void TDorvikNavigation::ZBProjectPartsFilterRecord(TDataSet& dataset, bool& accept) {
  // The same test for another dataset; it too follows cdsProjects.
  accept = dataset.FieldByName("ProjectID").AsString() == CurrentText(dm_.cdsProjects, "ProjectID");
}

void TDorvikNavigation::cdsCompetitorInfoFilterRecord(TDataSet& dataset, bool& accept) {
  // Here the master is the current contact, not the account.
  accept = dataset.FieldByName("ContactNo").AsString() == CurrentText(dm_.cdsContacts, "ContactNo");
}

void TDorvikNavigation::SetupHandlers() {
  // The scroll and filter handlers replace what was set before, while the new-record handler and
  // the sorts wrap it. A second call would therefore run the rights check and each sort twice.
  dm_.cdsAccounts.BeforeScroll = [this](TDataSet& d) { cdsAccountsBeforeScroll(d); };
  dm_.cdsProjects.AfterScroll = [this](TDataSet& d) { cdsProjectsAfterScroll(d); };
  dm_.cdsQuotations.AfterScroll = [this](TDataSet& d) { cdsQuotationsAfterScroll(d); };
  dm_.cdsSmallProjects.AfterScroll = [this](TDataSet& d) { cdsSmallProjectsAfterScroll(d); };
  dm_.cdsProjectActivities.SetOnFilterRecord(
      [this](TDataSet& d, bool& accept) { cdsProjectActivitiesFilterRecord(d, accept); });
  dm_.cdsCompetitorInfo.SetOnFilterRecord(
      [this](TDataSet& d, bool& accept) { cdsCompetitorInfoFilterRecord(d, accept); });
  // The rights come before the new row's own defaults.
  TDataSet::TDataSetNotifyEvent table_defs_new_record = dm_.cdsTableDefs.OnNewRecord;
  dm_.cdsTableDefs.OnNewRecord = [this, table_defs_new_record](TDataSet& d) {
    // If the check raises, the defaults are not filled in.
    dm_.Deletions().RestictedDatasetCheck(d);
    if (table_defs_new_record) table_defs_new_record(d);
  };

  SortAfterOpening(dm_.cdsProducts, [](TRelayClientDataSet& d) { SortRows(d, "Description"); });
  SortAfterOpening(dm_.cdsQuotationDetails, [](TRelayClientDataSet& d) { SortRows(d, "ItemNo"); });
  SortAfterOpening(dm_.cdsPlan, [](TRelayClientDataSet& d) { SortRows(d, "PlanID"); });
  // Orders by date first, then by price among rows of the same date.
  SortAfterOpening(dm_.cdsForecast,
                   [](TRelayClientDataSet& d) { SortRows(d, "Date;NetSalesPrice"); });
  SortAfterOpening(dm_.cdsToDo, [](TRelayClientDataSet& d) { SortRows(d, "DateEntered"); });
  SortAfterOpening(dm_.cdsPendingHistory,
                   [](TRelayClientDataSet& d) { SortRows(d, "DateEntered"); });
  // The last argument makes this sort quiet, the only one here that is.
  SortAfterOpening(dm_.cdsActivityLog,
                   [](TRelayClientDataSet& d) { SortRows(d, "Date", false, true); });
  // Lists are opened without their blobs; the next opening by other code carries them again.
  SortAfterOpening(dm_.cdsDocuments, [](TRelayClientDataSet& d) {
    // The rows are already loaded when this runs, so the flag affects only the next opening. It is
    // set before the sort, so that a failing sort cannot leave it off.
    d.FetchBlobs = true;
    SortRows(d, "DocumentName");
  });
  SortAfterOpening(dm_.cdsVisitReport, [](TRelayClientDataSet& d) {
    d.FetchBlobs = true;
    // Descending, so the newest report comes first.
    SortRows(d, "DateEntered", true);
  });
}

}  // namespace dorvik

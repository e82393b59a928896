// Deleting records: rows of the shared tables are marked "Deleted Record" rather than removed
// (in personal mode the current row itself is removed), and the detail rows of a removed parent
// are marked by statements the server runs as one named transaction.
#include "client/core/data/deletions.h"

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/navigation.h"
#include "client/core/data/record_rules.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

constexpr char kDeletedRecord[] = "Deleted Record";
constexpr char kConfirmAccountDelete[] =
    "If you delete this Account then all of its Contacts will also be deleted\rPlease confirm "
    "that you still want to delete the Account";
constexpr char kDeleteFailed[] = "Unable to delete this record";

// The detail tables of each cascade, in the order their statements are sent.
constexpr const char* kAccountDetails[] = {
    "Contacts",    "Diary",       "Quotations",    "Projects",     "SmallProjects", "ToDo",
    "InstallBase", "VisitReport", "Opportunities", "EMailHistory", "ContactDocs"};
constexpr const char* kContactDetails[] = {"ActivityLog",  "Documents",   "VisitReport",
                                           "EMailHistory", "ContactDocs", "ContactsNotePad"};
constexpr const char* kProjectDetails[] = {"ProjectParts", "ProjectTeam", "ProjectSalesTeam",
                                           "ProjectMilestones", "ProjectActivities"};

}  // namespace

// ---- Stamps and statements --------------------------------------------------------------------

TDateTime TDorvikDeletions::DeletionStamp() {
  dm_.Rules().ReadTimeDifference();
  return dm_.Rules().Shifted(dm_.ServerNow());
}

std::string TDorvikDeletions::MarkDetailsDeleted(const std::string& table,
                                                 const std::string& key_field,
                                                 const std::string& value) {
  if (!IsPlainSqlName(table) || !IsPlainSqlName(key_field)) {
    throw EDatabaseError("'" + table + "." + key_field + "' is not a table and field name");
  }
  const std::string stamp =
      FormatDateTime(dm_.SQLDateMask + " " + "hh:mm:ss", DeletionStamp(), DefaultFormatSettings());
  return "Update " + table + " SET " + table + ".Update_Date = " + QuotedStr(stamp) + "," + table +
         ".RecordState = " + QuotedStr(kDeletedRecord) + " Where " + table + "." + key_field +
         " = " + QuotedStr(value);
}

void TDorvikDeletions::SendCascade(const std::string& transaction,
                                   const std::vector<std::string>& statements) {
  dm_.cdsAuditDeletesUpdates.Close();
  dm_.cdsAuditDeletesUpdates.ExecSQLList(transaction, statements);
}

// ---- Cascades ---------------------------------------------------------------------------------

void TDorvikDeletions::MarkDetailAccountsDeleted(const std::string& account_no) {
  std::vector<std::string> statements;
  for (const char* table : kAccountDetails) {
    statements.push_back(MarkDetailsDeleted(table, "AccountNo", account_no));
  }
  SendCascade("MarkDetailAccountsDeleted", statements);
}

void TDorvikDeletions::MarkDetailContactsDeleted(const std::string& contact_no) {
  std::vector<std::string> statements;
  for (const char* table : kContactDetails) {
    statements.push_back(MarkDetailsDeleted(table, "ContactNo", contact_no));
  }
  SendCascade("MarkDetailContactsDeleted", statements);
}

void TDorvikDeletions::MarkDetailProjectsDeleted(const std::string& project_id) {
  std::vector<std::string> statements;
  for (const char* table : kProjectDetails) {
    statements.push_back(MarkDetailsDeleted(table, "ProjectID", project_id));
  }
  SendCascade("MarkDetailProjectsDeleted", statements);
}

void TDorvikDeletions::MarkDetailQuotationsDeleted(const std::string& quote_no) {
  SendCascade("MarkDetailQuotationsDeleted",
              {MarkDetailsDeleted("QuotationDetails", "QuoteNo", quote_no)});
}

void TDorvikDeletions::MarkEMailAttachmentsDeleted(const std::string& email_id) {
  // Sent under the quotations' name: the server's logs of existing installations know the
  // attachment cascade by it.
  SendCascade("MarkDetailQuotationsDeleted",
              {MarkDetailsDeleted("EMailAttachments", "EMailID", email_id)});
}

// ---- The soft delete --------------------------------------------------------------------------

bool TDorvikDeletions::SoftDeleteRecord(TRelayClientDataSet& dataset) {
  // Editing an empty dataset inserts a row: the mark would make a new, empty record.
  if (!dataset.Active() || dataset.IsEmpty()) return false;
  const TDateTime stamp = DeletionStamp();
  try {
    const bool has_change_stamp = dataset.FindField("RecordStateOU_D") != nullptr;
    if (dm_.PersonalMode) {
      dataset.Delete();
      dataset.ApplyUpdates();
      return true;
    }
    dataset.Edit();
    dataset.FieldByName("RecordState").SetAsString(kDeletedRecord);
    if (has_change_stamp) dataset.FieldByName("RecordStateOU_D").SetAsDateTime(stamp);
    dataset.Post();
    return true;
  } catch (const std::exception& error) {
    // A row left half marked in edit state would go with the next post of anything else.
    try {
      if (dataset.State() == dsEdit || dataset.State() == dsInsert) dataset.Cancel();
    } catch (const std::exception&) {
    }
    // A silent abort comes from a check that has spoken already, or from a send that keeps the
    // change for the next apply.
    if (dynamic_cast<const EAbort*>(&error) == nullptr) {
      Inform(std::string(kDeleteFailed) + "\r" + error.what());
    }
    return false;
  }
}

// ---- Delete routines --------------------------------------------------------------------------

bool TDorvikDeletions::DeleteCurrentAccount() {
  dm_.DeletingAccountNo = CurrentText(dm_.cdsAccounts, "AccountNo");
  if (dm_.DeletingAccountNo.empty()) return false;
  const std::string account_no = dm_.DeletingAccountNo;
  dm_.Navigation().OpenContactsOfAccount(account_no);
  if (MessageBox(kConfirmAccountDelete, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) !=
      mrYes) {
    return false;
  }
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // The account's details, the details of its projects and of its loaded contacts go in one
    // transaction: either all of them are marked or none, and the account only after them.
    std::vector<std::string> statements;
    for (const char* table : kAccountDetails) {
      statements.push_back(MarkDetailsDeleted(table, "AccountNo", account_no));
    }
    try {
      dm_.Navigation().OpenProjectsOfAccount(account_no);
      for (dm_.cdsProjects.First(); !dm_.cdsProjects.Eof(); dm_.cdsProjects.Next()) {
        if (dm_.cdsProjects.FieldByName("AccountNo").AsString() != account_no) continue;
        const std::string project_id = dm_.cdsProjects.FieldByName("ProjectID").AsString();
        for (const char* table : kProjectDetails) {
          statements.push_back(MarkDetailsDeleted(table, "ProjectID", project_id));
        }
      }
    } catch (const std::exception&) {
      // Projects that cannot be listed keep their details; the account's own go on.
    }
    try {
      for (dm_.cdsContacts.First(); !dm_.cdsContacts.Eof(); dm_.cdsContacts.Next()) {
        if (dm_.cdsContacts.FieldByName("AccountNo").AsString() != account_no) continue;
        const std::string contact_no = dm_.cdsContacts.FieldByName("ContactNo").AsString();
        for (const char* table : kContactDetails) {
          statements.push_back(MarkDetailsDeleted(table, "ContactNo", contact_no));
        }
      }
    } catch (const std::exception&) {
    }
    SendCascade("MarkDetailAccountsDeleted", statements);
    // The providers return no marked rows: fetched again, the lists hold none of the account.
    if (CurrentText(dm_.cdsProjects, "AccountNo") == account_no) dm_.ReRun(dm_.cdsProjects);
    dm_.Navigation().OpenQuotationsOfAccount(account_no);
  }
  if (!SoftDeleteRecord(dm_.cdsAccounts)) return false;
  // The account list is read-only: its row goes from memory and nothing is sent (after a real
  // delete the accounts' own after-delete has taken it out already).
  dm_.Rules().cdsAccountsAfterDelete(dm_.cdsAccounts);
  dm_.Navigation().OpenContactsOfAccount(CurrentText(dm_.cdsAccounts, "AccountNo"));
  return true;
}

void TDorvikDeletions::DeleteCurrentContact() {
  const std::string contact_no = CurrentText(dm_.cdsContacts, "ContactNo");
  if (contact_no.empty()) return;
  const std::string account_no = CurrentText(dm_.cdsContacts, "AccountNo");
  MarkDetailContactsDeleted(contact_no);
  SoftDeleteRecord(dm_.cdsContacts);
  dm_.Navigation().OpenContactsOfAccount(account_no);
}

// Without a current row there is nothing to delete; a cascade of an empty key would mark every
// detail row that has none.
void TDorvikDeletions::DeleteCurrentProject() {
  const std::string project_id = CurrentText(dm_.cdsProjects, "ProjectID");
  if (project_id.empty()) return;
  MarkDetailProjectsDeleted(project_id);
  SoftDeleteRecord(dm_.cdsProjects);
}

void TDorvikDeletions::DeleteCurrentQuotation() {
  const std::string quote_no = CurrentText(dm_.cdsQuotations, "QuoteNo");
  if (quote_no.empty()) return;
  MarkDetailQuotationsDeleted(quote_no);
  SoftDeleteRecord(dm_.cdsQuotations);
}

void TDorvikDeletions::DeleteCurrentEMail() {
  const std::string email_id = CurrentText(dm_.cdsEMailHistory, "EMailID");
  if (email_id.empty()) return;
  MarkEMailAttachmentsDeleted(email_id);
  SoftDeleteRecord(dm_.cdsEMailHistory);
}

void TDorvikDeletions::DeleteCurrentActivity() { SoftDeleteRecord(dm_.cdsActivityLog); }
void TDorvikDeletions::DeleteCurrentDocument() { SoftDeleteRecord(dm_.cdsDocuments); }
void TDorvikDeletions::DeleteCurrentContactDoc() { SoftDeleteRecord(dm_.cdsContactDocs); }
void TDorvikDeletions::DeleteCurrentAccountNote() { SoftDeleteRecord(dm_.cdsAccountsNotePad); }
void TDorvikDeletions::DeleteCurrentContactNote() { SoftDeleteRecord(dm_.cdsContactsNotePad); }
void TDorvikDeletions::DeleteCurrentQuotationLine() { SoftDeleteRecord(dm_.cdsQuotationDetails); }
void TDorvikDeletions::DeleteCurrentDiaryEvent() { SoftDeleteRecord(dm_.cdsDiary); }
void TDorvikDeletions::DeleteCurrentToDo() { SoftDeleteRecord(dm_.cdsToDo); }
void TDorvikDeletions::DeleteCurrentSmallProject() { SoftDeleteRecord(dm_.cdsSmallProjects); }
void TDorvikDeletions::DeleteCurrentProjectPart() { SoftDeleteRecord(dm_.cdsProjectParts); }
void TDorvikDeletions::DeleteCurrentProjectTeamMember() { SoftDeleteRecord(dm_.cdsProjectTeam); }
void TDorvikDeletions::DeleteCurrentProjectSalesTeamMember() {
  SoftDeleteRecord(dm_.cdsProjectSalesTeam);
}
void TDorvikDeletions::DeleteCurrentProjectMilestone() {
  SoftDeleteRecord(dm_.cdsProjectMilestones);
}
void TDorvikDeletions::DeleteCurrentProjectActivity() {
  SoftDeleteRecord(dm_.cdsProjectActivities);
}
void TDorvikDeletions::DeleteCurrentPicklistItem() { SoftDeleteRecord(dm_.cdsPicklist); }
void TDorvikDeletions::DeleteCurrentVisitReport() { SoftDeleteRecord(dm_.cdsVisitReport); }
void TDorvikDeletions::DeleteCurrentInstallBaseItem() { SoftDeleteRecord(dm_.cdsInstallBase); }
void TDorvikDeletions::DeleteCurrentOpportunity() { SoftDeleteRecord(dm_.cdsOpportunities); }
bool TDorvikDeletions::DeleteCurrentForecastItem() { return SoftDeleteRecord(dm_.cdsForecast); }
void TDorvikDeletions::DeleteCurrentPlanItem() { SoftDeleteRecord(dm_.cdsPlan); }

// ---- Master data and the rights guard ---------------------------------------------------------

bool TDorvikDeletions::HasFullRights() {
  try {
    dm_.Rules().CheckFullRights();
    return true;
  } catch (const EAbort&) {
    return false;
  }
}

void TDorvikDeletions::DeleteCurrentCurrency() {
  if (HasFullRights()) SoftDeleteRecord(dm_.cdsCurrency);
}
void TDorvikDeletions::DeleteCurrentEmployee() {
  if (HasFullRights()) SoftDeleteRecord(dm_.cdsEmployees);
}
void TDorvikDeletions::DeleteCurrentProductGroup() {
  if (HasFullRights()) SoftDeleteRecord(dm_.cdsProductGroups);
}
void TDorvikDeletions::DeleteCurrentProduct() {
  if (HasFullRights()) SoftDeleteRecord(dm_.cdsProducts);
}

void TDorvikDeletions::RestictedDatasetCheck(TDataSet& /*dataset*/) {
  dm_.Rules().CheckFullRights();
}

// ---- Clearing whole datasets (the hidden test commands) ---------------------------------------

bool TDorvikDeletions::DeleteEveryRow(TDataSet& dataset, const std::string& failure_message) {
  try {
    if (!dataset.Active()) dataset.Open();
    dm_internal::DeleteAllRows(dataset);
    return true;
  } catch (const std::exception&) {
    ShowMessage(failure_message);
    return false;
  }
}

void TDorvikDeletions::DeleteAllRows(TRelayClientDataSet& dataset) {
  DeleteEveryRow(dataset, "Error deleting " + dataset.Name());
}
void TDorvikDeletions::DeleteAllDiaryEvents() {
  DeleteEveryRow(dm_.cdsDiary, "Error deleting diary events");
}
void TDorvikDeletions::DeleteAllToDos() {
  DeleteEveryRow(dm_.cdsToDo, "Error deleting ToDo events");
}
void TDorvikDeletions::DeleteAllForecastItems() {
  DeleteEveryRow(dm_.cdsForecast, "Error deleting Forecast");
  DeleteAllRows(dm_.cdsDateTracker);
  DeleteAllRows(dm_.cdsBusinessLost);
}
void TDorvikDeletions::DeleteAllPlanItems() {
  DeleteEveryRow(dm_.cdsPlan, "Error deleting Plan");
  DeleteAllRows(dm_.cdsPlanInfo);
}

}  // namespace dorvik

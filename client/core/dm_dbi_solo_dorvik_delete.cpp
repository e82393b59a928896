// Deleting records: rows of the shared tables are marked "Deleted Record" rather than removed
// (in personal mode the current row itself is removed), and the detail rows of a removed parent
// are marked by statements the server runs as one named transaction.

#include "client/core/data/record_rules.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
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

TDateTime TdmDbiSoloDorvik::DeletionStamp() {
  rules_->ReadTimeDifference();
  return rules_->Shifted(ServerNow());
}

std::string TdmDbiSoloDorvik::MarkDetailsDeleted(const std::string& table,
                                                 const std::string& key_field,
                                                 const std::string& value) {
  if (!IsPlainSqlName(table) || !IsPlainSqlName(key_field)) {
    throw EDatabaseError("'" + table + "." + key_field + "' is not a table and field name");
  }
  const std::string stamp =
      FormatDateTime(SQLDateMask + " " + "hh:mm:ss", DeletionStamp(), DefaultFormatSettings());
  return "Update " + table + " SET " + table + ".Update_Date = " + QuotedStr(stamp) + "," + table +
         ".RecordState = " + QuotedStr(kDeletedRecord) + " Where " + table + "." + key_field +
         " = " + QuotedStr(value);
}

void TdmDbiSoloDorvik::SendCascade(const std::string& transaction,
                                   const std::vector<std::string>& statements) {
  cdsAuditDeletesUpdates.Close();
  cdsAuditDeletesUpdates.ExecSQLList(transaction, statements);
}

// ---- Cascades ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::MarkDetailAccountsDeleted(const std::string& account_no) {
  std::vector<std::string> statements;
  for (const char* table : kAccountDetails) {
    statements.push_back(MarkDetailsDeleted(table, "AccountNo", account_no));
  }
  SendCascade("MarkDetailAccountsDeleted", statements);
}

void TdmDbiSoloDorvik::MarkDetailContactsDeleted(const std::string& contact_no) {
  std::vector<std::string> statements;
  for (const char* table : kContactDetails) {
    statements.push_back(MarkDetailsDeleted(table, "ContactNo", contact_no));
  }
  SendCascade("MarkDetailContactsDeleted", statements);
}

void TdmDbiSoloDorvik::MarkDetailProjectsDeleted(const std::string& project_id) {
  std::vector<std::string> statements;
  for (const char* table : kProjectDetails) {
    statements.push_back(MarkDetailsDeleted(table, "ProjectID", project_id));
  }
  SendCascade("MarkDetailProjectsDeleted", statements);
}

void TdmDbiSoloDorvik::MarkDetailQuotationsDeleted(const std::string& quote_no) {
  SendCascade("MarkDetailQuotationsDeleted",
              {MarkDetailsDeleted("QuotationDetails", "QuoteNo", quote_no)});
}

void TdmDbiSoloDorvik::MarkEMailAttachmentsDeleted(const std::string& email_id) {
  // Sent under the quotations' name: the server's logs of existing installations know the
  // attachment cascade by it.
  SendCascade("MarkDetailQuotationsDeleted",
              {MarkDetailsDeleted("EMailAttachments", "EMailID", email_id)});
}

// ---- The soft delete --------------------------------------------------------------------------

bool TdmDbiSoloDorvik::SoftDeleteRecord(TRelayClientDataSet& dataset) {
  const TDateTime stamp = DeletionStamp();
  try {
    const bool has_change_stamp = dataset.FindField("RecordStateOU_D") != nullptr;
    if (PersonalMode) {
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

bool TdmDbiSoloDorvik::DeleteCurrentAccount() {
  DeletingAccountNo = CurrentText(cdsAccounts, "AccountNo");
  if (DeletingAccountNo.empty()) return false;
  const std::string account_no = DeletingAccountNo;
  OpenContactsOfAccount(account_no);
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
      OpenProjectsOfAccount(account_no);
      for (cdsProjects.First(); !cdsProjects.Eof(); cdsProjects.Next()) {
        if (cdsProjects.FieldByName("AccountNo").AsString() != account_no) continue;
        const std::string project_id = cdsProjects.FieldByName("ProjectID").AsString();
        for (const char* table : kProjectDetails) {
          statements.push_back(MarkDetailsDeleted(table, "ProjectID", project_id));
        }
      }
    } catch (const std::exception&) {
      // Projects that cannot be listed keep their details; the account's own go on.
    }
    try {
      for (cdsContacts.First(); !cdsContacts.Eof(); cdsContacts.Next()) {
        if (cdsContacts.FieldByName("AccountNo").AsString() != account_no) continue;
        const std::string contact_no = cdsContacts.FieldByName("ContactNo").AsString();
        for (const char* table : kContactDetails) {
          statements.push_back(MarkDetailsDeleted(table, "ContactNo", contact_no));
        }
      }
    } catch (const std::exception&) {
    }
    SendCascade("MarkDetailAccountsDeleted", statements);
    // The providers return no marked rows: fetched again, the lists hold none of the account.
    if (CurrentText(cdsProjects, "AccountNo") == account_no) ReRun(cdsProjects);
    OpenQuotationsOfAccount(account_no);
  }
  if (!SoftDeleteRecord(cdsAccounts)) return false;
  // The account list is read-only: its row goes from memory and nothing is sent (after a real
  // delete the accounts' own after-delete has taken it out already).
  rules_->cdsAccountsAfterDelete(cdsAccounts);
  OpenContactsOfAccount(CurrentText(cdsAccounts, "AccountNo"));
  return true;
}

void TdmDbiSoloDorvik::DeleteCurrentContact() {
  const std::string contact_no = CurrentText(cdsContacts, "ContactNo");
  if (contact_no.empty()) return;
  const std::string account_no = CurrentText(cdsContacts, "AccountNo");
  MarkDetailContactsDeleted(contact_no);
  SoftDeleteRecord(cdsContacts);
  OpenContactsOfAccount(account_no);
}

// Without a current row there is nothing to delete; a cascade of an empty key would mark every
// detail row that has none.
void TdmDbiSoloDorvik::DeleteCurrentProject() {
  const std::string project_id = CurrentText(cdsProjects, "ProjectID");
  if (project_id.empty()) return;
  MarkDetailProjectsDeleted(project_id);
  SoftDeleteRecord(cdsProjects);
}

void TdmDbiSoloDorvik::DeleteCurrentQuotation() {
  const std::string quote_no = CurrentText(cdsQuotations, "QuoteNo");
  if (quote_no.empty()) return;
  MarkDetailQuotationsDeleted(quote_no);
  SoftDeleteRecord(cdsQuotations);
}

void TdmDbiSoloDorvik::DeleteCurrentEMail() {
  const std::string email_id = CurrentText(cdsEMailHistory, "EMailID");
  if (email_id.empty()) return;
  MarkEMailAttachmentsDeleted(email_id);
  SoftDeleteRecord(cdsEMailHistory);
}

void TdmDbiSoloDorvik::DeleteCurrentActivity() { SoftDeleteRecord(cdsActivityLog); }
void TdmDbiSoloDorvik::DeleteCurrentDocument() { SoftDeleteRecord(cdsDocuments); }
void TdmDbiSoloDorvik::DeleteCurrentContactDoc() { SoftDeleteRecord(cdsContactDocs); }
void TdmDbiSoloDorvik::DeleteCurrentAccountNote() { SoftDeleteRecord(cdsAccountsNotePad); }
void TdmDbiSoloDorvik::DeleteCurrentContactNote() { SoftDeleteRecord(cdsContactsNotePad); }
void TdmDbiSoloDorvik::DeleteCurrentQuotationLine() { SoftDeleteRecord(cdsQuotationDetails); }
void TdmDbiSoloDorvik::DeleteCurrentDiaryEvent() { SoftDeleteRecord(cdsDiary); }
void TdmDbiSoloDorvik::DeleteCurrentToDo() { SoftDeleteRecord(cdsToDo); }
void TdmDbiSoloDorvik::DeleteCurrentSmallProject() { SoftDeleteRecord(cdsSmallProjects); }
void TdmDbiSoloDorvik::DeleteCurrentProjectPart() { SoftDeleteRecord(cdsProjectParts); }
void TdmDbiSoloDorvik::DeleteCurrentProjectTeamMember() { SoftDeleteRecord(cdsProjectTeam); }
void TdmDbiSoloDorvik::DeleteCurrentProjectSalesTeamMember() {
  SoftDeleteRecord(cdsProjectSalesTeam);
}
void TdmDbiSoloDorvik::DeleteCurrentProjectMilestone() { SoftDeleteRecord(cdsProjectMilestones); }
void TdmDbiSoloDorvik::DeleteCurrentProjectActivity() { SoftDeleteRecord(cdsProjectActivities); }
void TdmDbiSoloDorvik::DeleteCurrentPicklistItem() { SoftDeleteRecord(cdsPicklist); }
void TdmDbiSoloDorvik::DeleteCurrentVisitReport() { SoftDeleteRecord(cdsVisitReport); }
void TdmDbiSoloDorvik::DeleteCurrentInstallBaseItem() { SoftDeleteRecord(cdsInstallBase); }
void TdmDbiSoloDorvik::DeleteCurrentOpportunity() { SoftDeleteRecord(cdsOpportunities); }
void TdmDbiSoloDorvik::DeleteCurrentForecastItem() { SoftDeleteRecord(cdsForecast); }
void TdmDbiSoloDorvik::DeleteCurrentPlanItem() { SoftDeleteRecord(cdsPlan); }

// ---- Master data and the rights guard ---------------------------------------------------------

bool TdmDbiSoloDorvik::HasFullRights() {
  try {
    rules_->CheckFullRights();
    return true;
  } catch (const EAbort&) {
    return false;
  }
}

void TdmDbiSoloDorvik::DeleteCurrentCurrency() {
  if (HasFullRights()) SoftDeleteRecord(cdsCurrency);
}
void TdmDbiSoloDorvik::DeleteCurrentEmployee() {
  if (HasFullRights()) SoftDeleteRecord(cdsEmployees);
}
void TdmDbiSoloDorvik::DeleteCurrentProductGroup() {
  if (HasFullRights()) SoftDeleteRecord(cdsProductGroups);
}
void TdmDbiSoloDorvik::DeleteCurrentProduct() {
  if (HasFullRights()) SoftDeleteRecord(cdsProducts);
}

void TdmDbiSoloDorvik::RestictedDatasetCheck(TDataSet& /*dataset*/) { rules_->CheckFullRights(); }

// ---- Clearing whole datasets (the hidden test commands) ---------------------------------------

bool TdmDbiSoloDorvik::DeleteEveryRow(TDataSet& dataset, const std::string& failure_message) {
  try {
    if (!dataset.Active()) dataset.Open();
    dm_internal::DeleteAllRows(dataset);
    return true;
  } catch (const std::exception&) {
    ShowMessage(failure_message);
    return false;
  }
}

void TdmDbiSoloDorvik::DeleteAllRows(TRelayClientDataSet& dataset) {
  DeleteEveryRow(dataset, "Error deleting " + dataset.Name());
}
void TdmDbiSoloDorvik::DeleteAllDiaryEvents() {
  DeleteEveryRow(cdsDiary, "Error deleting diary events");
}
void TdmDbiSoloDorvik::DeleteAllToDos() { DeleteEveryRow(cdsToDo, "Error deleting ToDo events"); }
void TdmDbiSoloDorvik::DeleteAllForecastItems() {
  DeleteEveryRow(cdsForecast, "Error deleting Forecast");
  DeleteAllRows(cdsDateTracker);
  DeleteAllRows(cdsBusinessLost);
}
void TdmDbiSoloDorvik::DeleteAllPlanItems() {
  DeleteEveryRow(cdsPlan, "Error deleting Plan");
  DeleteAllRows(cdsPlanInfo);
}

}  // namespace dorvik

// TDorvikDeletions: deleting records. Rows of the shared tables are marked "Deleted Record"
// rather than removed (in personal mode the current row itself is removed), and the detail rows
// of a removed parent are marked by statements the server runs as one named transaction. Also
// the master-data rights guard and the hidden test commands' clears.
//
// The data module owns it (dm.Deletions()).
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

class TDataSet;
class TRelayClientDataSet;
class TdmDbiSoloDorvik;

class TDorvikDeletions {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikDeletions(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikDeletions(const TDorvikDeletions&) = delete;
  TDorvikDeletions& operator=(const TDorvikDeletions&) = delete;

  // Personal mode: deletes the current row and sends the deletion at once. Otherwise marks it
  // "Deleted Record" (and RecordStateOU_D with the shifted time when the dataset has it) and
  // posts it. Raises the platform's invalid-time error for a time difference of 24 hours or
  // more, before anything changes. A failure after that is reported in a message and the
  // row's edit is cancelled; the function then returns false. A closed or empty dataset: nothing
  // happens, false.
  bool SoftDeleteRecord(TRelayClientDataSet& dataset);
  // "Update T SET T.Update_Date = '<stamp>',T.RecordState = 'Deleted Record' Where T.K = '<V>'"
  // with the shifted time; the value is quoted with its quotes doubled. Raises EDatabaseError
  // for a table or key field that is not a plain name.
  std::string MarkDetailsDeleted(const std::string& table, const std::string& key_field,
                                 const std::string& value);
  // The cascades: one named transaction each that marks the detail rows of a parent. Raise the
  // middleware's error when the server refuses; then no statement took effect.
  void MarkDetailAccountsDeleted(const std::string& account_no);
  void MarkDetailContactsDeleted(const std::string& contact_no);
  void MarkDetailProjectsDeleted(const std::string& project_id);
  void MarkDetailQuotationsDeleted(const std::string& quote_no);
  void MarkEMailAttachmentsDeleted(const std::string& email_id);
  // Asks, then marks the account's details and the account in one transaction (all or
  // nothing), takes its projects, quotations and contacts out of the client datasets and
  // deletes the account (really in personal mode). Raises when the transaction fails (the
  // account is untouched); returns whether the account was deleted.
  bool DeleteCurrentAccount();
  // The contact's details, the contact, then the contacts of its account again. Raises when
  // the cascade fails.
  void DeleteCurrentContact();
  // The cascade of the row's key, then the row. Raise when the cascade fails.
  void DeleteCurrentProject();
  void DeleteCurrentQuotation();
  void DeleteCurrentEMail();
  // SoftDeleteRecord on the current row of their dataset; they ask nothing and never raise.
  void DeleteCurrentActivity();
  void DeleteCurrentDocument();
  void DeleteCurrentContactDoc();
  void DeleteCurrentAccountNote();
  void DeleteCurrentContactNote();
  void DeleteCurrentQuotationLine();
  void DeleteCurrentDiaryEvent();
  void DeleteCurrentToDo();
  void DeleteCurrentSmallProject();
  void DeleteCurrentProjectPart();
  void DeleteCurrentProjectTeamMember();
  void DeleteCurrentProjectSalesTeamMember();
  void DeleteCurrentProjectMilestone();
  void DeleteCurrentProjectActivity();
  void DeleteCurrentPicklistItem();
  void DeleteCurrentVisitReport();
  void DeleteCurrentInstallBaseItem();
  void DeleteCurrentOpportunity();
  void DeleteCurrentPlanItem();
  // As those, telling whether the item was marked (deleted in personal mode): the forecast's
  // history records a deletion only when there was one.
  bool DeleteCurrentForecastItem();
  // Master data: refused with the rights message unless GetAccessRights() is
  // "FullAccessRights".
  void DeleteCurrentCurrency();
  void DeleteCurrentEmployee();
  void DeleteCurrentProductGroup();
  void DeleteCurrentProduct();
  // The new-record handler of cdsTableDefs: without full rights, the rights message and a
  // silent abort (no row is made).
  void RestictedDatasetCheck(TDataSet& dataset);
  // The hidden test commands' clears: every row deleted with the dataset's own delete (cached
  // as deletes until its next apply where its rule does not send them at once). The first
  // failure ends a loop with its message: "Error deleting diary events", "Error deleting ToDo
  // events", "Error deleting Forecast", "Error deleting Plan", and "Error deleting " + the
  // dataset's name for DeleteAllRows; the follow-up clears run also after a failure.
  void DeleteAllDiaryEvents();
  void DeleteAllToDos();
  void DeleteAllForecastItems();
  void DeleteAllPlanItems();
  void DeleteAllRows(TRelayClientDataSet& dataset);

 private:
  // Shifted(ServerNow()) after re-reading the time difference: the deletion stamps.
  TDateTime DeletionStamp();
  // Sends the statements as one named transaction through cdsAuditDeletesUpdates.
  void SendCascade(const std::string& transaction, const std::vector<std::string>& statements);
  // The rights guard of the master-data deletes: CheckFullRights, false after its message.
  bool HasFullRights();
  // Deletes rows from the first on until the dataset is empty; the first failure shows
  // `failure_message` and answers false.
  bool DeleteEveryRow(TDataSet& dataset, const std::string& failure_message);

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

// TDorvikPendingChanges: the changes the client has not sent yet. Each remote dataset of the
// briefcase list keeps its cached changes in Data/LocalData/<name>.sut; this part sends them in
// a fixed order, undoes them, keeps what the user did not send for the next start and reads it
// back, sends the deletions of the local AuditDeletes table, and runs the synchronisation
// program and the re-synchronisation of the local tables.
//
// The data module owns it (dm.PendingChanges()); the start screen's commands and the program's
// end use it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/data/datasets.h"
#include "relay/relay_messages.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TDorvikPendingChanges {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikPendingChanges(TdmDbiSoloDorvik& dm);
  ~TDorvikPendingChanges();
  TDorvikPendingChanges(const TDorvikPendingChanges&) = delete;
  TDorvikPendingChanges& operator=(const TDorvikPendingChanges&) = delete;

  // The 31 datasets with a briefcase file Data/LocalData/<name>.sut, in set-up order.
  static const std::vector<TRelayClientDataSet TDorvikDataSets::*>& BriefcaseDataSets();
  void SetBriefcaseFile(TRelayClientDataSet& dataset);
  void SetBriefcaseFiles();
  // Reads the briefcase files that still hold unsent changes (kept at the last close) into
  // datasets of their own; AnyUpdatesPending counts them and ApplyAllUpdates sends them first.
  void ReadBackBriefcaseFiles();
  int KeptChangeCount() const;
  // At close: when changes are pending, asks whether to send them (Yes sends them); what is not
  // sent is saved with the briefcase files for the next start. True when nothing is left.
  bool OfferPendingUpdates();
  // True once OfferPendingUpdates has run (the main window's close offers; the program offers
  // after its message loop only when that did not happen, as when the client was ended).
  bool UpdatesOffered() const { return updates_offered_; }
  // True when a dataset of the pending-changes list (the 21, and products, product groups,
  // employees and currencies) or a kept briefcase holds unsent changes.
  bool AnyUpdatesPending();
  // Sends every cached change in the fixed order and saves the briefcase files. A failure
  // stops the sequence with the server's text shown; the rest stays pending; false then.
  bool ApplyAllUpdates();
  // Undoes every unsent change of every remote dataset (and of the kept briefcases).
  void CancelAllUpdates();
  void FilterContacts();

  void SendAuditedDeletes();
  // The statements for the rows of the open tblAuditDeletes: "Delete From <Table> Where <Key> =
  // :RecordID" with the row's RecordID bound. Raises EDatabaseError for a table or key that is
  // not one of the local database's own.
  std::vector<TRelayStatement> AuditedDeleteStatements();
  // The stored names of a table of the local database and of one of its columns, matched
  // without regard to case; nullopt when either is not there.
  static std::optional<std::pair<std::string, std::string>> SystemTableAndKey(
      const std::string& table, const std::string& key);

  void RunSynchronise();
  // Asks, starts DorvikSynchronize from the program folder and ends the client; false when not
  // asked to or when it cannot be started (with its message).
  bool StartSynchroniser();
  static void WriteLastSyncDate(const std::string& date_text);
  // Empties the chosen local tables from the chosen date for the synchronisation program;
  // RunningOptions\DoingResync is written only when every table was emptied.
  void ReSynchroniseTables();

 private:
  bool SendKeptChanges();

  TdmDbiSoloDorvik& dm_;
  std::vector<std::unique_ptr<TRelayClientDataSet>> kept_changes_;
  bool updates_offered_ = false;
};

}  // namespace dorvik

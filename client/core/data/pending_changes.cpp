// The pending changes: the briefcase files, sending every dataset's changes in a fixed order,
// undoing them, the changes kept from an earlier session, the audited deletions and the
// synchronisation commands.
#include "client/core/data/pending_changes.h"

#include <filesystem>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_windows_stuff.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/frm_re_synchronise.h"
#include "client/core/data/dialogs/frm_sending_updates.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

TDorvikPendingChanges::TDorvikPendingChanges(TdmDbiSoloDorvik& dm) : dm_(dm) {}

TDorvikPendingChanges::~TDorvikPendingChanges() = default;

// ---- Briefcase files --------------------------------------------------------------------------

const std::vector<TRelayClientDataSet TDorvikDataSets::*>&
TDorvikPendingChanges::BriefcaseDataSets() {
  using D = TDorvikDataSets;
  // Holds pointers to members, not datasets, so that one static list serves whichever data module
  // `dm_` refers to. The order matters beyond the files: ReadBackBriefcaseFiles collects kept
  // changes in it and SendKeptChanges sends them in it, so accounts go before contacts and
  // projects before their parts. A dataset left out gets no file name from SetBriefcaseFiles and
  // is not read back.
  static const std::vector<TRelayClientDataSet D::*> datasets = {&D::cdsAccounts,
                                                                 &D::cdsContacts,
                                                                 &D::cdsToDo,
                                                                 &D::cdsCompetitors,
                                                                 &D::cdsCompetitorInfo,
                                                                 &D::cdsDiary,
                                                                 &D::cdsDiaryInvitations,
                                                                 &D::cdsQuotations,
                                                                 &D::cdsQuotationDetails,
                                                                 &D::cdsLoggedOnUser,
                                                                 &D::cdsUsers,
                                                                 &D::cdsFieldDefs,
                                                                 &D::cdsTableDefs,
                                                                 &D::cdsScrollFields,
                                                                 &D::cdsProducts,
                                                                 &D::cdsEmployees,
                                                                 &D::cdsCurrency,
                                                                 &D::cdsPicklist,
                                                                 &D::cdsProductGroups,
                                                                 &D::cdsPermissions,
                                                                 &D::cdsPlan,
                                                                 &D::cdsPlanInfo,
                                                                 &D::cdsForecast,
                                                                 &D::cdsBusinessLost,
                                                                 &D::cdsDateTracker,
                                                                 &D::cdsProjects,
                                                                 &D::cdsProjectParts,
                                                                 &D::cdsProjectTeam,
                                                                 &D::cdsProjectSalesTeam,
                                                                 &D::cdsProjectMilestones,
                                                                 &D::cdsProjectActivities};
  return datasets;
}

void TDorvikPendingChanges::SetBriefcaseFile(TRelayClientDataSet& dataset) {
  // The dataset's name becomes the file name, so cdsToDo is kept in "cdsToDo.sut". Names must be
  // set before this runs and must differ, and the folder must already end in a separator.
  dataset.BriefcaseFileName = GetLocalDataFolder() + dataset.Name() + ".sut";
  dataset.SaveCachedUpdates = true;
}

void TDorvikPendingChanges::SetBriefcaseFiles() {
  for (auto member : BriefcaseDataSets()) SetBriefcaseFile(dm_.*member);
}

void TDorvikPendingChanges::ReadBackBriefcaseFiles() {
  // Starts from nothing, so that a second reading cannot queue the same changes twice.
  kept_changes_.clear();
  std::string unread;
  for (auto member : BriefcaseDataSets()) {
    TRelayClientDataSet& dataset = dm_.*member;
    // Without a file name there is nothing to look for, so SetBriefcaseFiles must have run before.
    // A list without a file is the plain case of nothing kept.
    if (dataset.BriefcaseFileName.empty() || !FileExists(dataset.BriefcaseFileName)) continue;
    try {
      // The file is loaded into a separate dataset, so the old changes do not mix with the rows
      // the live one opens. The copy takes over the settings of the live dataset, since it is this
      // copy that SendKeptChanges later applies.
      auto kept = std::make_unique<TRelayClientDataSet>();
      kept->SetName(dataset.Name());
      kept->SetSocket(dataset.Socket());
      if (!dataset.ProviderName().empty()) kept->SetProviderName(dataset.ProviderName());
      kept->EditMode = dataset.EditMode;
      kept->UpdateTable = dataset.UpdateTable;
      kept->PrimeFields = dataset.PrimeFields;
      kept->BriefcaseFileName = dataset.BriefcaseFileName;
      kept->LoadFromFile(dataset.BriefcaseFileName);
      // A file that holds rows but no changes is not queued; its copy is freed at the end of this
      // block.
      if (kept->UpdatesPending()) kept_changes_.push_back(std::move(kept));
    } catch (const std::exception&) {
      // Its changes are not sent, and the user must know: the file is kept aside, where the
      // next save cannot overwrite it.
      std::string kept_as;
      try {
        kept_as = MoveFileAside(dataset.BriefcaseFileName, "unread");
      } catch (const std::exception& error) {
        // When the move fails too, the message names the file where it still lies, with the
        // reason.
        kept_as = dataset.BriefcaseFileName + " (" + error.what() + ")";
      }
      // Collected, not shown at once, so that one unreadable file does not stop the reading of the
      // others and the user gets a single message.
      unread += "\r" + dataset.Name() + ": " + kept_as;
    }
  }
  if (!unread.empty()) {
    Inform(
        "The changes kept from an earlier session could not be read for these lists and "
        "were not sent; their files were kept as they are:" +
        unread);
  }
}

int TDorvikPendingChanges::KeptChangeCount() const {
  // Counts datasets, not changed rows: three changed contacts and one changed account give 2.
  return static_cast<int>(kept_changes_.size());
}

bool TDorvikPendingChanges::SendKeptChanges() {
  while (!kept_changes_.empty()) {
    // A reference into the first entry, valid only until the erase at the end of the round.
    TRelayClientDataSet& kept = *kept_changes_.front();
    // The socket copied when the file was read may no longer be the one in use, so the current one
    // is set just before sending.
    kept.SetSocket(&dm_.Connection().CurrentSocket());
    // If this raises, the entry and those behind it stay queued for another try, while the ones
    // already sent are gone from the list and are not sent again.
    kept.ApplyUpdates();
    // Sent: the file keeps the rows only.
    kept.SaveToFile(kept.BriefcaseFileName);
    kept_changes_.erase(kept_changes_.begin());
  }
  // Failure leaves as an exception; false is not returned.
  return true;
}

bool TDorvikPendingChanges::OfferPendingUpdates() {
  // Set before anything is asked, so it records that the offer was made, not that the changes were
  // sent.
  updates_offered_ = true;
  if (!AnyUpdatesPending()) return true;
  TModalResult answer = MessageBox(
      "You have changes that have not been sent to the Server\rDo you want to send them now?",
      kDorvik, TMsgIcon::Question, TMsgButtons::YesNo);
  // A No skips the sending altogether. A Yes whose sending fails has already shown its reason in
  // ApplyAllUpdates and goes on to the saving below, just like a No.
  if (answer == mrYes && ApplyAllUpdates()) return true;
  // Kept for the next start, which reads them back.
  for (auto member : BriefcaseDataSets()) {
    TRelayClientDataSet& dataset = dm_.*member;
    // Each dataset has its own try, so one file that cannot be written does not cost the others
    // their changes.
    try {
      if (dataset.Active() && dataset.UpdatesPending()) dataset.SaveToFile();
    } catch (const std::exception&) {
    }
  }
  return false;
}

// ---- Pending changes --------------------------------------------------------------------------

bool TDorvikPendingChanges::AnyUpdatesPending() {
  // Changes from an earlier session count even when no dataset is open.
  if (!kept_changes_.empty()) return true;
  // ApplyAllUpdates returns early on a false answer from here, so a dataset added to its sending
  // lists must be added here too, or its changes alone would not start a sending.
  for (TRelayClientDataSet* dataset : {&dm_.cdsAccounts,
                                       &dm_.cdsContacts,
                                       &dm_.cdsCompetitorInfo,
                                       &dm_.cdsCompetitors,
                                       &dm_.cdsQuotations,
                                       &dm_.cdsQuotationDetails,
                                       &dm_.cdsDiary,
                                       &dm_.cdsDiaryInvitations,
                                       &dm_.cdsToDo,
                                       &dm_.cdsPlan,
                                       &dm_.cdsPlanInfo,
                                       &dm_.cdsForecast,
                                       &dm_.cdsBusinessLost,
                                       &dm_.cdsDateTracker,
                                       &dm_.cdsProjects,
                                       &dm_.cdsPicklist,
                                       &dm_.cdsProjectParts,
                                       &dm_.cdsProjectTeam,
                                       &dm_.cdsProjectSalesTeam,
                                       &dm_.cdsProjectMilestones,
                                       &dm_.cdsProjectActivities,
                                       &dm_.cdsProducts,
                                       &dm_.cdsProductGroups,
                                       &dm_.cdsEmployees,
                                       &dm_.cdsCurrency}) {
    // Closed datasets are passed over, as they are when sending.
    if (dataset->Active() && dataset->UpdatesPending()) return true;
  }
  return false;
}

void TDorvikPendingChanges::FilterContacts() { dm_.cdsContacts.SetFiltered(true); }

bool TDorvikPendingChanges::ApplyAllUpdates() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Created before the test but shown only after it; with nothing pending it is destroyed unseen.
  // Being owned by this scope, it also goes away on every return.
  auto notice = std::make_unique<TfrmSendingUpdates>();
  if (!AnyUpdatesPending()) return true;
  notice->Show();
  // Gives the notice a chance to be painted before the sending occupies this thread.
  TApplication::ProcessMessages();
  auto apply = [](TRelayClientDataSet& dataset) {
    if (dataset.Active()) dataset.ApplyUpdates();
  };
  try {
    // Older changes go first, so that a later edit of the same row, made in this session, is
    // applied after the earlier one and not overwritten by it.
    SendKeptChanges();
    // The handler would switch the contacts filter back on at an account scroll, so it is taken
    // off before the filter is, and both stay off while accounts and contacts are sent.
    dm_.cdsAccounts.AfterScroll = nullptr;
    dm_.cdsContacts.SetFiltered(false);
    // An empty bookmark stands for a closed dataset and is skipped when the places are restored.
    TBookmark account = dm_.cdsAccounts.Active() ? dm_.cdsAccounts.GetBookmark() : TBookmark();
    TBookmark contact = dm_.cdsContacts.Active() ? dm_.cdsContacts.GetBookmark() : TBookmark();
    // Accounts go before contacts, so that a new account is sent before the contacts that belong
    // to it.
    apply(dm_.cdsAccounts);
    apply(dm_.cdsContacts);
    // Bound anew to FilterContacts, not restored from a saved copy, so any other handler set
    // earlier is replaced. Handler and filter are back before the bookmarks are used.
    dm_.cdsAccounts.AfterScroll = [this](TDataSet&) { FilterContacts(); };
    FilterContacts();
    // Losing the old place is no failure of the sending. Without this inner try the error would
    // reach the outer one and the remaining datasets would not be sent.
    try {
      if (!account.empty()) dm_.cdsAccounts.GotoBookmark(account);
      if (!contact.empty()) dm_.cdsContacts.GotoBookmark(contact);
    } catch (const std::exception&) {
    }
    // Masters stand before their details: projects before parts and teams, diary before
    // invitations, quotations before their lines. Keep that when adding one. The first dataset
    // that raises ends the sending, and those after it are not tried.
    for (TRelayClientDataSet* dataset :
         {&dm_.cdsPicklist, &dm_.cdsProjects, &dm_.cdsProjectParts, &dm_.cdsProjectTeam,
          &dm_.cdsProjectSalesTeam, &dm_.cdsProjectMilestones, &dm_.cdsProjectActivities,
          &dm_.cdsToDo, &dm_.cdsCompetitors, &dm_.cdsCompetitorInfo, &dm_.cdsDiary,
          &dm_.cdsDiaryInvitations, &dm_.cdsQuotations, &dm_.cdsQuotationDetails, &dm_.cdsPlan,
          &dm_.cdsPlanInfo, &dm_.cdsForecast, &dm_.cdsBusinessLost, &dm_.cdsDateTracker}) {
      apply(*dataset);
    }
    // The files are written only after all of the sends above have succeeded; an exception from
    // any of them skips this step for every dataset in the list.
    for (TRelayClientDataSet* dataset :
         {&dm_.cdsProjects, &dm_.cdsProjectParts, &dm_.cdsProjectTeam, &dm_.cdsProjectSalesTeam,
          &dm_.cdsProjectMilestones, &dm_.cdsProjectActivities, &dm_.cdsToDo, &dm_.cdsPlan,
          &dm_.cdsPlanInfo, &dm_.cdsForecast, &dm_.cdsBusinessLost, &dm_.cdsDateTracker,
          &dm_.cdsAccounts, &dm_.cdsContacts, &dm_.cdsPicklist, &dm_.cdsCompetitorInfo,
          &dm_.cdsDiary, &dm_.cdsQuotations, &dm_.cdsQuotationDetails}) {
      if (dataset->Active()) dataset->SaveToFile();
    }
    // These four lists are sent only online and with full rights. Otherwise they are passed over
    // and the result is still true.
    if (dm_.IsOnline() && dm_.GetAccessRights() == kFullAccessRights) {
      for (TRelayClientDataSet* dataset :
           {&dm_.cdsProducts, &dm_.cdsProductGroups, &dm_.cdsEmployees, &dm_.cdsCurrency}) {
        apply(*dataset);
      }
    }
    return true;
  } catch (const std::exception& error) {
    // What was sent stays sent, the rest stays cached: the user hears why it stopped.
    notice.reset();
    // The notice is taken down first, so that it does not stay up beside the message.
    Inform(error.what());
    return false;
  }
}

void TDorvikPendingChanges::CancelAllUpdates() {
  for (TRelayClientDataSet* dataset : dm_.RemoteDataSets()) {
    // A closed dataset is left alone, and its handler is not touched.
    if (!dataset->Active()) continue;
    // The cancel posts a row still being edited without its before-post checks.
    auto before_post = std::move(dataset->BeforePost);
    // Moving from a handler leaves it in an unspecified state, so it is cleared explicitly;
    // otherwise the checks might still run.
    dataset->BeforePost = nullptr;
    try {
      dataset->CancelUpdates();
    } catch (const std::exception&) {
    }
    // Reached after a failed cancel too, since the error is swallowed above; the dataset does not
    // lose its checks.
    dataset->BeforePost = std::move(before_post);
  }
  for (const auto& kept : kept_changes_) {
    try {
      kept->CancelUpdates();
      // The file is written again without the changes; otherwise the next ReadBackBriefcaseFiles
      // would queue them once more.
      kept->SaveToFile(kept->BriefcaseFileName);
    } catch (const std::exception&) {
    }
  }
  // From here on AnyUpdatesPending no longer counts them.
  kept_changes_.clear();
}

// ---- Audited deletions ----------------------------------------------------------------------

std::optional<std::pair<std::string, std::string>> TDorvikPendingChanges::SystemTableAndKey(
    const std::string& table, const std::string& key) {
  // The table name comes from a row of data and goes into a file name and a statement, so both
  // names are tested before either use.
  if (!IsPlainSqlName(table) || !IsPlainSqlName(key)) return std::nullopt;
  // The letter case may differ: "accounts" finds "ACCOUNTS.DAT", and the spelling of the file, not
  // that of the caller, is what is returned.
  std::optional<std::string> file = FindFileIgnoringCase(GetMarlFolder(), table + ".DAT");
  if (!file.has_value()) return std::nullopt;
  try {
    marl::TMarlTable columns;
    columns.SetTableName(*file);
    // The table is opened only to look up its columns, so read-only is enough.
    columns.SetReadOnly(true);
    columns.Open();
    TField* field = columns.FindField(key);
    if (field == nullptr) return std::nullopt;
    std::string stored_table = ExtractFileName(*file);
    // Cuts the four characters of the extension: "ACCOUNTS.DAT" has 12 and becomes "ACCOUNTS" with
    // 8. The length is sufficient because the file was found by a name ending in that extension.
    stored_table.resize(stored_table.size() - 4);  // ".DAT"
    return std::make_pair(stored_table, field->FieldName());
  } catch (const std::exception&) {
    // A table that cannot be opened gives the same answer as an unknown name, so the caller has a
    // single case to refuse.
    return std::nullopt;
  }
}

std::vector<TRelayStatement> TDorvikPendingChanges::AuditedDeleteStatements() {
  std::vector<TRelayStatement> statements;
  // Walks the table itself, so its current row is moved to the end. The rows are only read here;
  // SendAuditedDeletes removes them after the reply.
  for (dm_.tblAuditDeletes.First(); !dm_.tblAuditDeletes.Eof(); dm_.tblAuditDeletes.Next()) {
    const std::string table = dm_.tblAuditDeletes.FieldByName("TableName").AsString();
    const std::string key = dm_.tblAuditDeletes.FieldByName("PrimaryKeyName").AsString();
    // Only the system's own tables and key columns reach the statement; the key value is a
    // parameter, so no row of the table can change what the statement does.
    auto names = SystemTableAndKey(table, key);
    if (!names.has_value()) {
      // One unknown name stops the whole batch. This happens while the statements are still being
      // built, so nothing has been sent and all the audit rows remain.
      throw EDatabaseError("AuditDeletes: " + table + "." + key +
                           " is not a table and column of the database");
    }
    TRelayStatement statement;
    // For a row with Accounts, AccountNo and "A12" this gives "Delete From Accounts Where
    // AccountNo = :RecordID", with "A12" travelling as the parameter.
    statement.sql = "Delete From " + names->first + " Where " + names->second + " = :RecordID";
    statement.params.CreateParam(ftString, "RecordID", ptInput)
        .SetAsString(dm_.tblAuditDeletes.FieldByName("RecordID").AsString());
    statements.push_back(std::move(statement));
  }
  return statements;
}

void TDorvikPendingChanges::SendAuditedDeletes() {
  // The table is opened on first use and left open, so later calls skip this. When it cannot be
  // opened the user is told and the method returns normally, without an exception.
  if (!dm_.tblAuditDeletes.Active()) {
    try {
      dm_.tblAuditDeletes.SetTableName("AuditDeletes");
      dm_.tblAuditDeletes.Open();
    } catch (const std::exception&) {
      Inform(kAuditTableUnavailable);
      return;
    }
  }
  // An empty table ends here, without a request to the server.
  if (dm_.tblAuditDeletes.IsEmpty()) return;
  TRelayRequest request;
  request.kind = rmApply;
  request.transaction = "AuditDeletes";
  // All deletions travel in one request under one transaction name, which is why a single reply
  // decides about all the audit rows.
  request.statements = AuditedDeleteStatements();
  // A socket set on the updates dataset has priority; the connection's own one is the fallback.
  TRelayClientSocket& socket = dm_.cdsAuditDeletesUpdates.Socket() != nullptr
                                   ? *dm_.cdsAuditDeletesUpdates.Socket()
                                   : dm_.Connection().RelayClientSocket1;
  TRelayReply reply = socket.Request(request);
  // Raised before the audit rows are deleted, so a refused batch stays complete for the next
  // attempt.
  if (!reply.ok) throw ERelayError("[Relay] " + reply.text);
  // Must stay last. If the rows were deleted before a good reply, a failed request would lose the
  // record of what still has to be deleted on the server.
  dm_internal::DeleteAllRows(dm_.tblAuditDeletes);
}

// ---- Synchronisation --------------------------------------------------------------------------

void TDorvikPendingChanges::RunSynchronise() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Tested before the question, so that the user is not asked to agree to something that cannot
  // run.
  if (!dm_.IsOnline()) {
    Inform("You are not online at this time and cannot do a synchronization");
    return;
  }
  StartSynchroniser();
}

bool TDorvikPendingChanges::StartSynchroniser() {
  TModalResult answer = MessageBox(
      "Dorvik will now be shut down while the Synchronise program is running\rAre you "
      "sure you want to continue ?",
      kDorvik, TMsgIcon::Information, TMsgButtons::YesNoCancel);
  // No and Cancel are treated alike: nothing is started and the application goes on.
  if (answer != mrYes) return false;
  // The other program is started first and this one ends only when that worked; a failed start
  // leaves the user with a running application and a message.
  if (RunProgram(SynchroniserPath(), {})) {
    dm_.TerminateProgram();
    return true;
  }
  Inform(
      "A problem occured while running the synchronization program\rPlease contact technical "
      "support for furthur information");
  return false;
}

void TDorvikPendingChanges::WriteLastSyncDate(const std::string& date_text) {
  TRegIniFile reg;
  reg.WriteString("RunningOptions", "LastSyncDate", date_text);
  // The error mark is cleared together with the date. The value name is stored with this spelling,
  // so correcting it here would write a different value.
  reg.WriteBool("RunningOptions", "ErrorOcurred", false);
}

void TDorvikPendingChanges::ReSynchroniseTables() {
  // Tested before the dialog opens, so no tables are chosen in vain.
  if (dm_.Connection().IsLocalServerRunning()) {
    Inform(
        "The local server is running and needs to be shut down to re-synchronise\rRight click "
        "on the 'Local Dorvik Server' program in the windows task bar to close this program");
    return;
  }
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Stays in scope after it closes, because the chosen tables and the start date are read from it
  // below.
  TfrmReSynchronise dialog;
  // Anything but OK leaves the tables and the settings untouched.
  if (dialog.ShowModal() != mrOk) return;
  try {
    for (const std::string& table : dialog.ChosenTables) {
      // Lets waiting window messages be handled between two tables; a single long deletion still
      // blocks.
      TApplication::ProcessMessages();
      // The names are the dialog's own list; the date is the engine's literal form.
      marl::TMarlQuery query;
      query.SetDatabaseName("TempTables");
      // The start date itself is included: rows inserted on that day are deleted, those of the day
      // before stay.
      query.SetSQL("Delete From " + table + " Where Insert_Date >= '" +
                   marl::DateToSqlStr(dialog.StartDate) + "'");
      query.ExecSQL();
    }
  } catch (const std::exception& error) {
    // Nothing tells the synchronisation program to start over from a half-emptied set.
    Inform("The re-synchronisation could not empty the local tables\r" + std::string(error.what()));
    // Leaves before the settings are written. Tables emptied before the error stay emptied; the
    // loop does not put rows back.
    return;
  }
  // Reached only when every chosen table has been emptied. The start date is stored as the last
  // synchronisation, matching the point up to which the local rows were kept.
  WriteLastSyncDate(DateToStr(dialog.StartDate));
  // Only marks the re-synchronisation as under way; fetching the rows again is left to the program
  // the message names.
  TRegIniFile().WriteBool("RunningOptions", "DoingResync", true);
  Inform("You must now run the Synchronise Program to complete this process");
}

}  // namespace dorvik

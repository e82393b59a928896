// Cached changes: the briefcase files, sending every dataset's changes in a fixed order,
// undoing them, the changes kept from an earlier session, the small tables kept in step with
// the central server after each login, and the synchronisation commands.
#include <filesystem>

#include "client/core/cde_definitions.h"
#include "client/core/cde_windows_stuff.h"
#include "client/core/data/connection.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "client/core/frm_re_synchronise.h"
#include "client/core/frm_sending_updates.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// A name a statement may carry as it is: letters, digits and '_', not starting with a digit.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

// ---- Briefcase files --------------------------------------------------------------------------

const std::vector<TRelayClientDataSet TdmDbiSoloDorvik::*>& TdmDbiSoloDorvik::BriefcaseDataSets() {
  using D = TdmDbiSoloDorvik;
  // The entries are pointers to members, so this one static list serves through this->*member. Its
  // order matters: ReadBackBriefcaseFiles fills kept_changes_ in it and SendKeptChanges sends in
  // that same order, accounts before contacts and quotations before their details.
  static const std::vector<TRelayClientDataSet D::*> datasets = {
      &D::cdsAccounts,         &D::cdsContacts,          &D::cdsToDo,
      &D::cdsCompetitors,      &D::cdsCompetitorInfo,    &D::cdsDiary,
      &D::cdsDiaryInvitations, &D::cdsQuotations,        &D::cdsQuotationDetails,
      &D::cdsLoggedOnUser,     &D::cdsUsers,             &D::cdsFieldDefs,
      &D::cdsTableDefs,        &D::cdsScrollFields,      &D::cdsProducts,
      &D::cdsEmployees,        &D::cdsCurrency,          &D::cdsPicklist,
      &D::cdsProductGroups,    &D::cdsPermissions,       &D::cdsPlan,
      &D::cdsPlanInfo,         &D::cdsForecast,          &D::cdsBusinessLost,
      &D::cdsDateTracker,      &D::cdsProjects,          &D::cdsProjectParts,
      &D::cdsProjectTeam,      &D::cdsProjectSalesTeam,  &D::cdsProjectMilestones,
      &D::cdsProjectActivities};
  return datasets;
}

void TdmDbiSoloDorvik::SetBriefcaseFile(TRelayClientDataSet& dataset) {
  // The three parts are joined without a separator, so the folder text has to end with its own. A
  // dataset named cdsToDo gets cdsToDo.sut, and renaming a dataset would cut it off from the file
  // of earlier sessions.
  dataset.BriefcaseFileName = GetLocalDataFolder() + dataset.Name() + ".sut";
  dataset.SaveCachedUpdates = true;
}

void TdmDbiSoloDorvik::SetBriefcaseFiles() {
  for (auto member : BriefcaseDataSets()) SetBriefcaseFile(this->*member);
}

// Loads each file found into a separate dataset instead of the live one, so changes from an
// earlier session wait in kept_changes_ until SendKeptChanges or CancelAllUpdates deals with them.
// Clearing the list first keeps a second call from queueing the same file twice.
void TdmDbiSoloDorvik::ReadBackBriefcaseFiles() {
  kept_changes_.clear();
  std::string unread;
  for (auto member : BriefcaseDataSets()) {
    TRelayClientDataSet& dataset = this->*member;
    if (dataset.BriefcaseFileName.empty() || !FileExists(dataset.BriefcaseFileName)) continue;
    try {
      auto kept = std::make_unique<TRelayClientDataSet>();
      kept->SetName(dataset.Name());
      // The copy takes over the socket, provider and update settings of the live dataset because
      // it later applies its changes by itself.
      kept->SetSocket(dataset.Socket());
      if (!dataset.ProviderName().empty()) kept->SetProviderName(dataset.ProviderName());
      kept->EditMode = dataset.EditMode;
      kept->UpdateTable = dataset.UpdateTable;
      kept->PrimeFields = dataset.PrimeFields;
      kept->BriefcaseFileName = dataset.BriefcaseFileName;
      kept->LoadFromFile(dataset.BriefcaseFileName);
      // A file that holds rows but no unsent changes needs no further work: its copy is dropped
      // here and the file stays where it is.
      if (kept->UpdatesPending()) kept_changes_.push_back(std::move(kept));
    } catch (const std::exception&) {
      // Its changes are not sent, and the user must know: the file is kept aside, where the
      // next save cannot overwrite it.
      std::string kept_as;
      try {
        kept_as = MoveFileAside(dataset.BriefcaseFileName, "unread");
      } catch (const std::exception& error) {
        // If the file cannot be moved either, the user is given its present name together with the
        // reason, and the loop goes on to the next dataset.
        kept_as = dataset.BriefcaseFileName + " (" + error.what() + ")";
      }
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

int TdmDbiSoloDorvik::KeptChangeCount() const { return static_cast<int>(kept_changes_.size()); }

// Works from the front of the list and removes an entry only after its send and its save have
// returned. An exception from ApplyUpdates therefore leaves that entry and those behind it queued:
// with three entries and a refusal at the second, two remain. Failure reaches the caller as an
// exception, not as a false result.
bool TdmDbiSoloDorvik::SendKeptChanges() {
  while (!kept_changes_.empty()) {
    TRelayClientDataSet& kept = *kept_changes_.front();
    // The socket copied when the file was read may no longer be the one in use, so the current one
    // is set just before sending.
    kept.SetSocket(&connection_->CurrentSocket());
    kept.ApplyUpdates();
    // Sent: the file keeps the rows only.
    kept.SaveToFile(kept.BriefcaseFileName);
    kept_changes_.erase(kept_changes_.begin());
  }
  return true;
}

bool TdmDbiSoloDorvik::OfferPendingUpdates() {
  // Set before anything is asked, so it records that the offer was made, whatever the answer or
  // outcome.
  updates_offered_ = true;
  if (!AnyUpdatesPending()) return true;
  TModalResult answer = MessageBox(
      "You have changes that have not been sent to the Server\rDo you want to send them now?",
      kDorvik, TMsgIcon::Question, TMsgButtons::YesNo);
  // A "No" and a failed send end the same way: both fall through to the saving below and return
  // false, which tells the caller that changes were left unsent.
  if (answer == mrYes && ApplyAllUpdates()) return true;
  // Kept for the next start, which reads them back.
  for (auto member : BriefcaseDataSets()) {
    TRelayClientDataSet& dataset = this->*member;
    // The try stands inside the loop so that one file that cannot be written does not keep the
    // remaining datasets from being saved.
    try {
      if (dataset.Active() && dataset.UpdatesPending()) dataset.SaveToFile();
    } catch (const std::exception&) {
    }
  }
  return false;
}

// ---- Pending changes --------------------------------------------------------------------------

bool TdmDbiSoloDorvik::AnyUpdatesPending() {
  // Changes from an earlier session count even when no dataset is open, since they live outside
  // the datasets asked below.
  if (!kept_changes_.empty()) return true;
  for (TRelayClientDataSet* dataset :
       {&cdsAccounts, &cdsContacts, &cdsCompetitorInfo, &cdsCompetitors, &cdsQuotations,
        &cdsQuotationDetails, &cdsDiary, &cdsDiaryInvitations, &cdsToDo, &cdsPlan, &cdsPlanInfo,
        &cdsForecast, &cdsBusinessLost, &cdsDateTracker, &cdsProjects, &cdsPicklist,
        &cdsProjectParts, &cdsProjectTeam, &cdsProjectSalesTeam, &cdsProjectMilestones,
        &cdsProjectActivities, &cdsProducts, &cdsProductGroups, &cdsEmployees, &cdsCurrency}) {
    // UpdatesPending is asked of open datasets only; a closed one counts as having nothing to
    // send.
    if (dataset->Active() && dataset->UpdatesPending()) return true;
  }
  return false;
}

void TdmDbiSoloDorvik::FilterContacts() { cdsContacts.SetFiltered(true); }

// Sends the kept changes, then accounts and contacts, then the other lists, then saves files, and
// last sends the lists reserved for full access. The first exception ends the run and gives false;
// with nothing pending it returns true without showing the notice.
bool TdmDbiSoloDorvik::ApplyAllUpdates() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  auto notice = std::make_unique<TfrmSendingUpdates>();
  if (!AnyUpdatesPending()) return true;
  notice->Show();
  // Gives the notice a chance to paint before the sending occupies the program.
  TApplication::ProcessMessages();
  auto apply = [](TRelayClientDataSet& dataset) {
    if (dataset.Active()) dataset.ApplyUpdates();
  };
  try {
    // Kept changes are older than those of this session, so they go first; if they fail, nothing
    // of this session is sent.
    SendKeptChanges();
    // With the handler off, a move in the accounts during the send cannot switch the contacts
    // filter back on, and the contacts are sent unfiltered.
    cdsAccounts.AfterScroll = nullptr;
    cdsContacts.SetFiltered(false);
    // A closed dataset yields an empty bookmark, which the checks before GotoBookmark skip.
    TBookmark account = cdsAccounts.Active() ? cdsAccounts.GetBookmark() : TBookmark();
    TBookmark contact = cdsContacts.Active() ? cdsContacts.GetBookmark() : TBookmark();
    apply(cdsAccounts);
    apply(cdsContacts);
    cdsAccounts.AfterScroll = [this](TDataSet&) { FilterContacts(); };
    FilterContacts();
    // This inner try keeps a lost position apart from a failed send: without it, a bookmark that
    // no longer leads to a row would end the whole run with false.
    try {
      if (!account.empty()) cdsAccounts.GotoBookmark(account);
      if (!contact.empty()) cdsContacts.GotoBookmark(contact);
    } catch (const std::exception&) {
    }
    // Parents stand before their dependants, such as projects before project parts, competitors
    // before their info and quotations before their details. Keep that order when adding a
    // dataset, and note that an exception leaves those after it unsent.
    for (TRelayClientDataSet* dataset :
         {&cdsPicklist, &cdsProjects, &cdsProjectParts, &cdsProjectTeam, &cdsProjectSalesTeam,
          &cdsProjectMilestones, &cdsProjectActivities, &cdsToDo, &cdsCompetitors,
          &cdsCompetitorInfo, &cdsDiary, &cdsDiaryInvitations, &cdsQuotations,
          &cdsQuotationDetails, &cdsPlan, &cdsPlanInfo, &cdsForecast, &cdsBusinessLost,
          &cdsDateTracker}) {
      apply(*dataset);
    }
    // Saving comes after the sending so that the files written here no longer carry the sent
    // changes as pending, which ReadBackBriefcaseFiles would otherwise queue again at a later
    // start.
    for (TRelayClientDataSet* dataset :
         {&cdsProjects, &cdsProjectParts, &cdsProjectTeam, &cdsProjectSalesTeam,
          &cdsProjectMilestones, &cdsProjectActivities, &cdsToDo, &cdsPlan, &cdsPlanInfo,
          &cdsForecast, &cdsBusinessLost, &cdsDateTracker, &cdsAccounts, &cdsContacts,
          &cdsPicklist, &cdsCompetitorInfo, &cdsDiary, &cdsQuotations, &cdsQuotationDetails}) {
      if (dataset->Active()) dataset->SaveToFile();
    }
    // Without a connection or full access rights these four are passed over and their changes stay
    // cached.
    if (IsOnline() && GetAccessRights() == kFullAccessRights) {
      for (TRelayClientDataSet* dataset :
           {&cdsProducts, &cdsProductGroups, &cdsEmployees, &cdsCurrency}) {
        apply(*dataset);
      }
    }
    return true;
  } catch (const std::exception& error) {
    // What was sent stays sent, the rest stays cached: the user hears why it stopped.
    notice.reset();
    Inform(error.what());
    return false;
  }
}

void TdmDbiSoloDorvik::CancelAllUpdates() {
  for (TRelayClientDataSet* dataset : RemoteDataSets()) {
    if (!dataset->Active()) continue;
    // The cancel posts a row still being edited without its before-post checks.
    auto before_post = std::move(dataset->BeforePost);
    // A moved-from handler is not guaranteed to be empty, so it is cleared explicitly. It is put
    // back after the try block, which also covers a cancel that threw.
    dataset->BeforePost = nullptr;
    try {
      dataset->CancelUpdates();
    } catch (const std::exception&) {
    }
    dataset->BeforePost = std::move(before_post);
  }
  for (const auto& kept : kept_changes_) {
    try {
      kept->CancelUpdates();
      // The file is rewritten without the cancelled changes; otherwise the next
      // ReadBackBriefcaseFiles would bring them back.
      kept->SaveToFile(kept->BriefcaseFileName);
    } catch (const std::exception&) {
    }
  }
  kept_changes_.clear();
}

// ---- The after-login copies -------------------------------------------------------------------

void TdmDbiSoloDorvik::RefreshLocalUser() {
  // Opening tblUsers is left to the caller: if it is closed, or no user name is set, the local
  // copy stays as it was.
  if (CurrentUserName.empty() || !tblUsers.Active()) return;
  if (!cdsUsers.Active()) cdsUsers.Open();
  // Without the user's own row there is nothing to copy: another user's row must not take
  // its place.
  if (!cdsUsers.Locate("UserName", Variant(CurrentUserName), 0)) return;
  // Deleting comes only after Locate has found the user, and cdsUsers stays on that row for the
  // copying below. Afterwards the table holds this one user.
  dm_internal::DeleteAllRows(tblUsers);
  tblUsers.Insert();
  for (const char* field : {"UserName", "Password", "FirstName", "Surname", "FullName"}) {
    tblUsers.FieldByName(field).SetAsString(cdsUsers.FieldByName(field).AsString());
  }
  tblUsers.Post();
}

void TdmDbiSoloDorvik::RefreshLocalRegions() {
  try {
    tblRegions.SetTableName("Regions");
    if (!tblRegions.Active()) tblRegions.Open();
    // The old rows go first, so regions of an earlier login or ones since withdrawn do not mix
    // with the new list.
    dm_internal::DeleteAllRows(tblRegions);
    cdsRegions.Params().ParamByName("sUsername").SetAsString(CurrentUserName);
    if (!cdsRegions.Active()) cdsRegions.Open();
    for (cdsRegions.First(); !cdsRegions.Eof(); cdsRegions.Next()) {
      tblRegions.Insert();
      tblRegions.FieldByName("UserName").SetAsString(cdsRegions.FieldByName("UserName").AsString());
      tblRegions.FieldByName("Region").SetAsString(cdsRegions.FieldByName("Region").AsString());
      tblRegions.Post();
    }
    tblRegions.Close();
    // The table is closed before its exclusive flag is changed, so the next opening is a shared
    // one.
    tblRegions.SetExclusive(false);
  } catch (const std::exception&) {
    Inform(kRegionsFailed);
  }
}

std::optional<std::pair<std::string, std::string>> TdmDbiSoloDorvik::SystemTableAndKey(
    const std::string& table, const std::string& key) {
  if (!IsPlainIdentifier(table) || !IsPlainIdentifier(key)) return std::nullopt;
  std::optional<std::string> file = FindFileIgnoringCase(GetMarlFolder(), table + ".DAT");
  if (!file.has_value()) return std::nullopt;
  try {
    marl::TMarlTable columns;
    columns.SetTableName(*file);
    columns.SetReadOnly(true);
    columns.Open();
    TField* field = columns.FindField(key);
    if (field == nullptr) return std::nullopt;
    std::string stored_table = ExtractFileName(*file);
    stored_table.resize(stored_table.size() - 4);  // ".DAT"
    return std::make_pair(stored_table, field->FieldName());
  } catch (const std::exception&) {
    // A table that cannot be opened is treated like an unknown one, and AuditedDeleteStatements
    // then refuses the row.
    return std::nullopt;
  }
}

std::vector<TRelayStatement> TdmDbiSoloDorvik::AuditedDeleteStatements() {
  std::vector<TRelayStatement> statements;
  for (tblAuditDeletes.First(); !tblAuditDeletes.Eof(); tblAuditDeletes.Next()) {
    const std::string table = tblAuditDeletes.FieldByName("TableName").AsString();
    const std::string key = tblAuditDeletes.FieldByName("PrimaryKeyName").AsString();
    // Only the system's own tables and key columns reach the statement; the key value is a
    // parameter, so no row of the table can change what the statement does.
    auto names = SystemTableAndKey(table, key);
    if (!names.has_value()) {
      // One bad row stops the whole batch before anything is sent, and the local audit rows stay
      // in place.
      throw EDatabaseError("AuditDeletes: " + table + "." + key +
                           " is not a table and column of the database");
    }
    TRelayStatement statement;
    statement.sql = "Delete From " + names->first + " Where " + names->second + " = :RecordID";
    statement.params.CreateParam(ftString, "RecordID", ptInput)
        .SetAsString(tblAuditDeletes.FieldByName("RecordID").AsString());
    statements.push_back(std::move(statement));
  }
  return statements;
}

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
  TRelayRequest request;
  request.kind = rmApply;
  request.transaction = "AuditDeletes";
  // All deletes travel in one request under one transaction name, so there is a single reply to
  // judge them by.
  request.statements = AuditedDeleteStatements();
  TRelayClientSocket& socket = cdsAuditDeletesUpdates.Socket() != nullptr
                                   ? *cdsAuditDeletesUpdates.Socket()
                                   : connection_->RelayClientSocket1;
  TRelayReply reply = socket.Request(request);
  // Throwing here skips the clearing below, so a refused batch is still in the local table for
  // another attempt.
  if (!reply.ok) throw ERelayError("[Relay] " + reply.text);
  dm_internal::DeleteAllRows(tblAuditDeletes);
}

void TdmDbiSoloDorvik::SaveAllUsersFile() {
  try {
    const std::string path = GetAllUsersFilePath();
    cdsAllUsers.BriefcaseFileName = path;
    // Closing before opening makes the dataset fetch the list anew instead of reusing rows it
    // already holds.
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
        TField& target = list.Fields()[i];
        // Fields are matched by name because leaving out a column shifts the positions: with
        // UserName, Password, FullName, the last is at index 2 in the source but 1 in the list.
        target.SetValue(cdsAllUsers.FieldByName(target.FieldName()).Value());
      }
      list.Post();
    }
    list.SaveToFile(path);
    cdsAllUsers.Close();
  } catch (const std::exception&) {
  }
}

// ---- Synchronisation --------------------------------------------------------------------------

void TdmDbiSoloDorvik::RunSynchronise() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (!IsOnline()) {
    Inform("You are not online at this time and cannot do a synchronization");
    return;
  }
  StartSynchroniser();
}

bool TdmDbiSoloDorvik::StartSynchroniser() {
  TModalResult answer =
      MessageBox("Dorvik will now be shut down while the Synchronise program is running\rAre you "
                 "sure you want to continue ?",
                 kDorvik, TMsgIcon::Information, TMsgButtons::YesNoCancel);
  if (answer != mrYes) return false;
  // The program ends only once the synchroniser has started; if the start fails, it keeps running
  // and the user is told.
  if (RunProgram(SynchroniserPath(), {})) {
    TerminateProgram();
    return true;
  }
  Inform("A problem occured while running the synchronization program\rPlease contact technical "
         "support for furthur information");
  return false;
}

void TdmDbiSoloDorvik::WriteLastSyncDate(const std::string& date_text) {
  TRegIniFile reg;
  reg.WriteString("RunningOptions", "LastSyncDate", date_text);
  reg.WriteBool("RunningOptions", "ErrorOcurred", false);
}

void TdmDbiSoloDorvik::ReSynchroniseTables() {
  // Refuses before the dialog opens, so no table is touched while the local server is running.
  if (connection_->IsLocalServerRunning()) {
    Inform(
        "The local server is running and needs to be shut down to re-synchronise\rRight click "
        "on the 'Local Dorvik Server' program in the windows task bar to close this program");
    return;
  }
  TCursorGuard hourglass(TCursor::crHourGlass);
  TfrmReSynchronise dialog;
  if (dialog.ShowModal() != mrOk) return;
  try {
    for (const std::string& table : dialog.ChosenTables) {
      TApplication::ProcessMessages();
      // The names are the dialog's own list; the date is the engine's literal form.
      marl::TMarlQuery query;
      query.SetDatabaseName("TempTables");
      // Rows inserted on the start date or later go, older ones stay: with 1 March chosen, a row
      // of 28 February is kept. A row without an Insert_Date does not match and stays too.
      query.SetSQL("Delete From " + table + " Where Insert_Date >= '" +
                   marl::DateToSqlStr(dialog.StartDate) + "'");
      query.ExecSQL();
    }
  } catch (const std::exception& error) {
    // Nothing tells the synchronisation program to start over from a half-emptied set.
    Inform("The re-synchronisation could not empty the local tables\r" +
           std::string(error.what()));
    return;
  }
  // Setting the last synchronisation back to the chosen date matches the rows just removed. Both
  // entries are written only after every chosen table was emptied without an exception.
  WriteLastSyncDate(DateToStr(dialog.StartDate));
  TRegIniFile().WriteBool("RunningOptions", "DoingResync", true);
  Inform("You must now run the Synchronise Program to complete this process");
}

}  // namespace dorvik

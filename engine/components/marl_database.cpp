/*
 * Ties a named database to a session and to the engine directory it opens, and lets a session hand
 * out databases by name. Open binds the session, then takes a directory under the session's lock;
 * Close shuts the datasets first and then gives the directory back. TMarlSession::OpenDatabase
 * finds or creates a database and counts its use, and CloseDatabase must follow each successful
 * call, since the count decides when the database closes or is deleted. Names are compared without
 * case, and settings that shape the connection can change only while it is closed.
 */
#include <algorithm>

#include "engine/base/name_rules.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/db_dataset.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/db/db_error.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

bool IsDelimiterOrBlank(char c) { return c == '/' || c == '\\' || c == ' '; }

}  // namespace

TMarlDatabase::TMarlDatabase(TComponentOwner owner, TMarlSession* session) : owner_(owner) {
  // A session passed in wins, then the owner's automatic session, then the default one, so a new
  // database starts with a session.
  if (session == nullptr) session = Sessions().FindAutoSession(owner);
  if (session == nullptr) session = &Sessions().DefaultSession();
  session_ = session;
  session_name_ = session->SessionName();
  session_->AddDatabase(this);
  Sessions().RegisterDatabase(this);
}

TMarlDatabase::~TMarlDatabase() {
  // Set before Close, so that a CloseDatabase call arriving while the datasets shut does not
  // delete this object a second time.
  destroying_ = true;
  try {
    // An exception must not leave a destructor, so a failed close is handed to HandleDataException
    // and the database is still taken off both lists.
    Close();
  } catch (const std::exception& error) {
    HandleDataException(error);
  }
  if (session_ != nullptr) session_->RemoveDatabase(this);
  if (TMarlSessionList* list = SessionsIfAny()) list->UnregisterDatabase(this);
}

void TMarlDatabase::CheckClosed() const {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database.");
}

void TMarlDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database.");
}

bool TMarlDatabase::InTransaction() const {
  return directory_ != nullptr && directory_->InTransaction();
}

void TMarlDatabase::SetDatabaseName(std::string_view value) {
  if (value == database_name_) return;
  CheckClosed();
  // Only a temporary database may be named by a path, which is why OpenDatabase sets temporary_
  // before it names one.
  if (!value.empty() && ContainsPath(value) && !temporary_) {
    DatabaseErrorFmt("Database name %s is not valid.", {value});
  }
  database_name_ = value;
  CheckDatabaseName();
}

void TMarlDatabase::CheckDatabaseName() {
  if (session_ == nullptr || database_name_.empty()) return;
  // Walks a copy of the list, because deleting an unused temporary database removes it from the
  // session's own list.
  for (TMarlDatabase* other : std::vector<TMarlDatabase*>(session_->databases_)) {
    if (other == this || !SameText(other->database_name_, database_name_)) continue;
    // Databases that both share their handle may carry the same name; FindSharedDirectory relies
    // on this to find the directory to share.
    if (other->handle_shared_ && handle_shared_) continue;
    if (!other->temporary_ || other->use_count_ > 0) {
      // The name is copied for the message, then cleared, so the refused database is left unnamed
      // and does not clash with the other one.
      const std::string name = database_name_;
      database_name_.clear();
      DatabaseErrorFmt("Database name %s already exists.", {name});
    }
    // An unused temporary database gives way: this one takes its name.
    delete other;
  }
}

void TMarlDatabase::SetDirectory(std::string_view value) {
  CheckClosed();
  directory_path_ = value;
}

void TMarlDatabase::SetRemoteDatabase(std::string_view value) {
  CheckClosed();
  size_t first = 0;
  size_t last = value.size();
  while (first < last && IsDelimiterOrBlank(value[first])) ++first;
  while (last > first && IsDelimiterOrBlank(value[last - 1])) --last;
  // Slashes and blanks go from both ends only: "/Main Data/ " becomes "Main Data".
  remote_database_ = value.substr(first, last - first);
}

void TMarlDatabase::SetHandleShared(bool value) {
  CheckClosed();
  handle_shared_ = value;
}

void TMarlDatabase::SetKeepConnection(bool value) {
  keep_connection_ = value;
  // Turning this off closes at once a connection that was open merely because it was kept.
  if (!value && use_count_ == 0) Close();
}

void TMarlDatabase::SetSessionName(std::string_view value) {
  CheckClosed();
  if (value == session_name_) return;
  session_name_ = value;
  BindSession(false);
}

void TMarlDatabase::SetSessionDirect(TMarlSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveDatabase(this);
  session_ = session;
  if (session_ != nullptr) session_->AddDatabase(this);
}

void TMarlDatabase::BindSession(bool start) {
  // Starting requires the session and activates it; otherwise an unknown name leaves the present
  // session bound, and the name is looked up again by Open.
  TMarlSession* found =
      start ? &Sessions().GetSession(session_name_) : Sessions().FindSession(session_name_);
  if (found != nullptr) SetSessionDirect(found);
  CheckDatabaseName();
  if (start) session_->SetActive(true);
}

void TMarlDatabase::SessionDestroyed(TMarlSession* session) {
  if (session != session_) return;
  // Closes first, while session_ still leads to the engine session that must take the directory
  // back.
  Close();
  // The default session has no other to fall back on, so its databases end up with none; those of
  // other sessions move to the default one.
  if (session->IsDefault()) {
    SetSessionDirect(nullptr);
    return;
  }
  session_name_.clear();
  SetSessionDirect(&Sessions().DefaultSession());
}

void TMarlDatabase::Open() {
  if (Connected()) return;
  // Runs before the name is checked, so a handler can still supply the name.
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty() && !temporary_) DatabaseError("Database name is missing.");
  // Comes before the lock because binding can replace session_, and the lock must be on the
  // session that opens the directory.
  BindSession(true);
  TSessionLock lock(*session_);
  ConnectDirectory();
  // Only true is passed on; an unrestricted database leaves the directory's setting alone.
  if (restrict_table_names_) directory_->SetRestrictTableNames(true);
}

void TMarlDatabase::SetRestrictTableNames(bool value) {
  restrict_table_names_ = value;
  if (directory_ != nullptr) directory_->SetRestrictTableNames(value);
}

void TMarlDatabase::ConnectDirectory() {
  TDataSession& engine = *session_->EngineSession();
  if (handle_shared_) {
    if (TDataDirectory* shared = session_->FindSharedDirectory(database_name_)) {
      // Counted like any other open, so the directory outlives whichever database closes first.
      directory_ = OpenDataDirectory(engine, shared->Name(), shared->Path());
      shared_handle_ = true;
      return;
    }
  }
  // A local session opens the directory; a server's databases go by name and have no path here.
  const std::string name = ContainsPath(database_name_) ? std::string() : database_name_;
  directory_ = OpenDataDirectory(engine, TDatabasePlace{name, directory_path_, remote_database_});
}

void TMarlDatabase::Close() {
  if (!Connected()) return;
  CloseDataSets();
  if (session_ != nullptr && session_->EngineSession() != nullptr) {
    TSessionLock lock(*session_);
    CloseDataDirectory(*session_->EngineSession(), directory_);
  }
  directory_ = nullptr;
  shared_handle_ = false;
  // Closing ends every counted use at once; a later CloseDatabase finds 0 and does not count below
  // it.
  use_count_ = 0;
}

void TMarlDatabase::StartTransaction() {
  CheckConnected();
  TSessionLock lock(*session_);
  // Tested under the same lock as the start, so the answer still holds when the transaction
  // begins.
  if (directory_->InTransaction()) {
    DatabaseErrorFmt("Database %s already has an active transaction.", {database_name_});
  }
  directory_->StartTransaction();
}

void TMarlDatabase::Commit(bool flush) {
  CheckConnected();
  TSessionLock lock(*session_);
  if (!directory_->InTransaction()) {
    DatabaseErrorFmt("Database %s has no active transaction.", {database_name_});
  }
  directory_->Commit({.Flush = flush});
}

void TMarlDatabase::Rollback() {
  CheckConnected();
  TSessionLock lock(*session_);
  if (!directory_->InTransaction()) {
    DatabaseErrorFmt("Database %s has no active transaction.", {database_name_});
  }
  directory_->Rollback();
}

void TMarlDatabase::CloseDataSets() {
  // Closing one dataset can remove others from the list, so a copy is walked, last added first,
  // and each pointer is used only if the live list still has it.
  std::vector<TMarlDBDataSet*> datasets = datasets_;
  for (auto it = datasets.rbegin(); it != datasets.rend(); ++it) {
    if (std::find(datasets_.begin(), datasets_.end(), *it) != datasets_.end()) {
      (*it)->CloseDataSet();
    }
  }
}

void TMarlDatabase::AddDataSet(TMarlDBDataSet* dataset) { datasets_.push_back(dataset); }

void TMarlDatabase::RemoveDataSet(TMarlDBDataSet* dataset) {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

// ---- Session operations on databases ---------------------------------------------------------

TMarlDatabase* TMarlSession::FindDatabase(std::string_view name) const {
  for (TMarlDatabase* database : databases_) {
    // A database not yet named is skipped, so an empty name cannot match it.
    if (database->database_name_.empty() && !database->temporary_) continue;
    if (SameText(database->database_name_, name)) return database;
  }
  return nullptr;
}

TMarlDatabase* TMarlSession::FindOwnedDatabase(std::string_view name, TComponentOwner owner) const {
  // The owner's own shared database is preferred, since several shared ones may have the same
  // name; otherwise the first match in the session is taken.
  if (owner != nullptr) {
    for (TMarlDatabase* database : databases_) {
      if (database->owner_ == owner && database->handle_shared_ &&
          SameText(database->database_name_, name)) {
        return database;
      }
    }
  }
  return FindDatabase(name);
}

TDataDirectory* TMarlSession::FindSharedDirectory(std::string_view name) const {
  for (TMarlDatabase* database : databases_) {
    // A database that is just connecting is not yet connected, so it cannot find itself here.
    if (database->Connected() && database->handle_shared_ &&
        SameText(database->database_name_, name)) {
      return database->directory_;
    }
  }
  return nullptr;
}

TMarlDatabase* TMarlSession::OpenDatabase(std::string_view name, TComponentOwner owner) {
  TSessionLock lock(*this);
  TMarlDatabase* database = FindOwnedDatabase(name, owner);
  bool created = false;
  if (database == nullptr) {
    // Owned by the session: freed when it is released unused, or when the session stops.
    database = new TMarlDatabase(this, this);
    created = true;
    database->temporary_ = true;
    try {
      database->SetDatabaseName(name);
      // For other names the name doubles as the place: "data/sales" becomes the directory in a
      // local session and the remote database in a remote one. "Memory" gets no directory in a
      // local session.
      if (!SameText(name, "Memory")) {
        if (session_type_ == stRemote) {
          database->SetRemoteDatabase(name);
        } else {
          database->SetDirectory(name);
        }
      } else if (session_type_ == stRemote) {
        database->SetRemoteDatabase(name);
      }
      database->keep_connection_ = keep_connections_;
    } catch (...) {
      delete database;
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // Only a database made by this call is deleted; one found in the list may have other users.
    if (created) delete database;
    throw;
  }
  // Counted only after a successful open, so a failed call needs no CloseDatabase.
  ++database->use_count_;
  return database;
}

void TMarlSession::CloseDatabase(TMarlDatabase* database) {
  if (database == nullptr) return;
  // With two users the first call brings the count from 2 to 1 and nothing closes; the second
  // brings it to 0 and closes the database unless its connection is kept.
  if (database->use_count_ > 0) --database->use_count_;
  if (database->use_count_ > 0 || database->keep_connection_) return;
  if (database->temporary_) {
    // The caller's pointer is dead after this.
    if (!database->destroying_) delete database;
  } else {
    database->Close();
  }
}

std::vector<std::string> TMarlSession::GetTableNames(std::string_view database_name) {
  TMarlDatabase* database = OpenDatabase(database_name, nullptr);
  std::vector<std::string> names;
  try {
    TSessionLock lock(*this);
    // The names are copied out before the database is released, since releasing may delete it; the
    // error path releases it too, keeping the count even.
    names = database->Handle()->GetTableNames();
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
  return names;
}

}  // namespace dorvik::marl

/*
 * Connects a data session to a database server. RemoteSessionSide supplies the session's remote
 * behaviour, and its OpenDirectory finds an open TRemoteDirectory by name or makes one holding the
 * handle the server returned. The directory then sends that handle with its table queries,
 * transaction steps and closing request. Transaction steps go to the server before the base class
 * applies them locally, so a request that raises leaves the local step undone. With no_request
 * set, no request is sent and only the local part runs.
 */
#include "engine/remote/remote_directory.h"

#include "engine/base/name_rules.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_requests.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/remote_table.h"

namespace dorvik::marl {

namespace {

class TRemoteSessionSide final : public TSessionSide {
 public:
  TDataDirectory* OpenDirectory(TDataSession& session, const TDatabasePlace& place,
                                bool no_request) const override {
    // The trimmed name serves the search, the request and the new directory alike, so all three
    // agree on it. Both callbacks hold it by reference and must not outlive this call.
    const std::string name = TrimName(place.server_database);
    // The server is asked outside the directory list's lock: the reply may take the session's
    // whole reply wait.
    return FindOrAddDirectory(
        session, [&name](const TDataDirectory& open) { return SameName(open.Name(), name); },
        [&]() -> std::unique_ptr<TDataDirectory> {
          // A refusal by the server raises here, before the directory object exists, so a failed
          // open leaves no half-made directory.
          const int32_t handle =
              no_request ? 0 : RemoteOpenDataDirectory(RemoteClient(session), name);
          return std::make_unique<TRemoteDirectory>(session, name, handle);
        });
  }

  void AddPassword(TDataSession& session, std::string_view password) const override {
    RemoteClient(session).AddPassword(password);
  }

  void RemovePassword(TDataSession& session, std::string_view password) const override {
    RemoteClient(session).RemovePassword(password);
  }

  void RemoveAllPasswords(TDataSession& session) const override {
    RemoteClient(session).RemoveAllPasswords();
  }

  void ParamsChanged(TDataSession& session) const override {
    // Without a login or a client nothing is sent, and the change stays local to the session.
    if (session.IsLoggedIn() && RemoteClientIfAny(session) != nullptr) {
      RemoteClientIfAny(session)->SendSessionParams();
    }
  }

  bool RunsStatementsOnServer() const override { return true; }
};

}  // namespace

const TSessionSide& RemoteSessionSide() {
  // The side has no fields and takes the session as an argument, so one constant object can serve
  // many sessions.
  static const TRemoteSessionSide side;
  return side;
}

void SetRemoteSide(TDataSession& session, bool remote) {
  session.SetSide(remote ? RemoteSessionSide() : LocalSessionSide());
}

std::vector<std::string> GetRemoteDatabaseNames(TDataSession& session) {
  return RemoteGetDatabaseNames(RemoteClient(session));
}

TRemoteDirectory::TRemoteDirectory(TDataSession& session, std::string_view database_name,
                                   int32_t handle)
    : TDataDirectory(session, database_name, "") {
  SetRemoteHandle(handle);
}

const std::string& TRemoteDirectory::GetDatabaseName() const { return Name(); }

std::vector<std::string> TRemoteDirectory::GetTableNames() const {
  return RemoteGetTableNames(RemoteClient(Session()), RemoteHandle());
}

bool TRemoteDirectory::TableExists(std::string_view name, bool in_memory) const {
  return RemoteTableExists(RemoteClient(Session()), RemoteHandle(), name, in_memory);
}

void TRemoteDirectory::StartTransaction(bool no_request) {
  // A second start inside a transaction returns before any request, so the server is not asked
  // twice.
  if (InTransaction()) return;
  if (!no_request) RemoteStartTransaction(RemoteClient(Session()), RemoteHandle());
  TDataDirectory::StartTransaction(no_request);
}

void TRemoteDirectory::Commit(const TCommitOptions& options) {
  if (!options.NoRequest) {
    // The server gets only End and Flush; the base class below gets the whole options.
    RemoteCommit(RemoteClient(Session()), RemoteHandle(), options.End, options.Flush);
  }
  TDataDirectory::Commit(options);
}

void TRemoteDirectory::Rollback(bool no_request) {
  if (!no_request) RemoteRollback(RemoteClient(Session()), RemoteHandle());
  TDataDirectory::Rollback(no_request);
}

void TRemoteDirectory::MakeOwnCursor(std::unique_ptr<TDataCursor>& cursor) {
  cursor = std::make_unique<TRemoteCursor>(this);
}

std::unique_ptr<TDataTable> TRemoteDirectory::NewTable() {
  return std::make_unique<TRemoteTable>(this);
}

void TRemoteDirectory::LastClose(bool no_request) noexcept {
  if (no_request) return;
  // RemoteClientIfAny may give null, in which case there is no server to tell and the close ends
  // here.
  if (TRemoteSession* remote = RemoteClientIfAny(Session())) {
    RemoteCloseDataDirectory(*remote, RemoteHandle());
  }
}

}  // namespace dorvik::marl

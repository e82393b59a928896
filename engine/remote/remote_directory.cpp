#include "engine/remote/remote_directory.h"

#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_requests.h"
#include "engine/remote/remote_session.h"

namespace dorvik::marl {

TRemoteDirectory::TRemoteDirectory(TDataSession& session, std::string_view database_name,
                                   int32_t handle)
    : TDataDirectory(session, database_name, "") {
  SetRemoteHandle(handle);
}

const std::string& TRemoteDirectory::GetDatabaseName() const { return Name(); }

std::vector<std::string> TRemoteDirectory::GetTableNames() const {
  return RemoteGetTableNames(Session().Remote(), RemoteHandle());
}

bool TRemoteDirectory::TableExists(std::string_view name, bool in_memory) const {
  return RemoteTableExists(Session().Remote(), RemoteHandle(), name, in_memory);
}

void TRemoteDirectory::StartTransaction(bool no_request) {
  if (InTransaction()) return;
  if (!no_request) RemoteStartTransaction(Session().Remote(), RemoteHandle());
  TDataDirectory::StartTransaction(no_request);
}

void TRemoteDirectory::Commit(bool end, bool flush, bool no_request) {
  if (!no_request) RemoteCommit(Session().Remote(), RemoteHandle(), end, flush);
  TDataDirectory::Commit(end, flush, no_request);
}

void TRemoteDirectory::Rollback(bool no_request) {
  if (!no_request) RemoteRollback(Session().Remote(), RemoteHandle());
  TDataDirectory::Rollback(no_request);
}

std::unique_ptr<TDataCursor> TRemoteDirectory::NewCursor() {
  return std::make_unique<TRemoteCursor>(this);
}

void TRemoteDirectory::LastClose(bool no_request) noexcept {
  if (no_request) return;
  if (TRemoteSession* remote = Session().RemoteIfAny()) {
    RemoteCloseDataDirectory(*remote, RemoteHandle());
  }
}

}  // namespace dorvik::marl

// TRemoteDirectory: a database of a remote session. It has no path and no files: the table
// names, the existence of a table and the transaction steps are asked of the server (through the
// database's handle), and its cursors are TRemoteCursors. Made by the remote session side's
// OpenDirectory (OpenDataDirectory on a remote session); raises what the session raises (the
// server's codes with its texts, MARL_REMOTECOMMLOST).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/tables/database_directory.h"

namespace dorvik::marl {

class TRemoteDirectory final : public TDataDirectory {
 public:
  // `handle` is the server's handle of the database (0 when the server opened it already).
  TRemoteDirectory(TDataSession& session, std::string_view database_name, int32_t handle);

  // The database name: a remote database has no directory.
  const std::string& GetDatabaseName() const override;
  std::vector<std::string> GetTableNames() const override;
  bool TableExists(std::string_view name, bool in_memory) const override;
  // Each step is the server's first unless `no_request` says the server already did it (a
  // statement that ran it there), then the open tables' here.
  void StartTransaction(bool no_request = false) override;
  void Commit(const TCommitOptions& options) override;
  void Rollback(bool no_request = false) override;
  void MakeOwnCursor(std::unique_ptr<TDataCursor>& cursor) override;
  bool OpensLocalCursors() const override { return false; }

 protected:
  void LastClose(bool no_request) noexcept override;
  // A TRemoteTable.
  std::unique_ptr<TDataTable> NewTable() override;
};

// The side of a remote session (SetRemoteSide): databases by name, opened on the server;
// passwords and changed settings sent to it; SQL statements run there.
const TSessionSide& RemoteSessionSide();
// Installs the remote side (true) or the local one; ignored while connected.
void SetRemoteSide(TDataSession& session, bool remote);
// The names of the databases a remote session's server offers.
std::vector<std::string> GetRemoteDatabaseNames(TDataSession& session);

}  // namespace dorvik::marl

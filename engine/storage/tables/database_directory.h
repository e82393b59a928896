#pragma once
// TDataDirectory: a database as the engine sees it, one directory of table files on disk, or the
// engine's in-memory file space for the database "Memory". It keeps the open tables of its cursors
// so that every cursor of the database on one table shares one TDataTable, opens, creates, renames
// and deletes tables by name, and runs transactions over all its open tables at once.
//
// The table operations return 0 or a negated engine code (-MARL_OSEACCES for an exclusive
// conflict or a table that is open, -MARL_OSENOENT for closing a table that is not in the list)
// that the cursor raises; file errors are raised directly.
//
// Table names may carry a directory part for in-process callers. A directory that serves names
// from outside the process (SQL text through a server) sets RestrictTableNames: names with a
// directory part or ".." are then refused with MARL_OSEACCES, so nothing reaches outside it.
//
// Used by one thread at a time, under its session's lock.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

class TDataCursor;

// A remote session's directories are TRemoteDirectories (engine/remote/remote_directory.h): they
// ask the server where this class reads the files, and make remote cursors.
class TDataDirectory {
 public:
  // `path` is used as given (the opening routine trims it and adds the trailing "/").
  TDataDirectory(TDataSession& session, std::string_view database_name, std::string_view path);
  // Rolls back a running transaction (a remote database's server rolls back its own when it
  // drops the database), then frees every table (closing their files).
  virtual ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return *session_; }
  // The server's handle of the database (remote sessions; 0 before the server gave one).
  int32_t RemoteHandle() const { return remote_handle_; }
  const std::string& Name() const { return database_name_; }
  // With a trailing "/"; empty for the in-memory database opened without a directory.
  const std::string& Path() const { return path_; }
  // The database name for remote and server-side sessions, else the directory path; every error
  // about a table of this directory carries it.
  virtual const std::string& GetDatabaseName() const;
  // The database "Memory" (any letter case): its tables live in the engine's memory files.
  bool IsMemory() const;

  // Refuse table names with a directory part or ".." (set by servers).
  void SetRestrictTableNames(bool value) { restrict_names_ = value; }
  bool RestrictTableNames() const { return restrict_names_; }
  // False when the restriction refuses the name.
  bool AcceptsTableName(std::string_view name) const;
  // Raises MARL_OSEACCES naming the table when the restriction refuses the name.
  void CheckTableName(std::string_view name) const;

  // The names of the database's tables (data files), without extension; a remote database asks
  // its server.
  virtual std::vector<std::string> GetTableNames() const;
  // Whether the table's data file exists (among the memory files for an in-memory table); a remote
  // database asks its server. Raises MARL_OSEACCES when the directory refuses the look-up.
  virtual bool TableExists(std::string_view name, bool in_memory) const;
  // A name for a work table that does not exist yet: the first five digits of the thread id, a
  // counter from 0 and ".DAT".
  std::string GetTempTableName(bool in_memory) const;

  // The shared table of that name (trimmed, any case) and in-memory flag, or null.
  TDataTable* FindTable(std::string_view name, bool in_memory) const;
  // How a cursor opens a table: its order and ownership (a cursor in natural order or internal
  // to the engine is not counted as one of the table's cursors unless it is both), where the
  // table lives, and whether it is held exclusively (an exclusive clone joins its own
  // exclusive table).
  struct TOpenTableOptions {
    bool NaturalOrder = false;
    bool Internal = false;
    bool Temporary = false;
    bool InMemory = false;
    bool ExclusiveClone = false;
    bool Exclusive = false;
    // For a verification or repair (TDataTable::SetOpenForVerify).
    bool ForVerify = false;
  };
  int32_t OpenTable(std::string_view name, const TOpenTableOptions& options, TDataTable*& table);
  // How a cursor closes its table: `Release` trims the table's caches; a cursor in natural order
  // and an internal one (or neither) counted itself on the table when it opened it.
  struct TCloseTableOptions {
    bool Release = false;
    bool NaturalOrder = false;
    bool Internal = false;
  };
  int32_t CloseTable(TDataTable* table, const TCloseTableOptions& options);
  // Creates the files and leaves the table open (one open, held exclusively).
  int32_t CreateTable(std::string_view name, bool temporary, bool in_memory,
                      const TTableStructure& structure, TDataTable*& table);
  int32_t RenameTable(std::string_view name, std::string_view new_name, bool backup,
                      bool in_memory);
  int32_t DeleteTable(std::string_view name, bool in_memory);

  // Transactions over every open table. A table opened while the directory is in a transaction
  // joins it. A remote database tells its server first unless `no_request` says the server
  // already did the step (a statement that ran it there).
  struct TCommitOptions {
    // False: write everything and keep the tables (and the directory) in the transaction.
    bool End = true;
    // Flush the files to the disk.
    bool Flush = false;
    bool NoRequest = false;
  };
  virtual void StartTransaction(bool no_request = false);
  virtual void Commit(const TCommitOptions& options);
  virtual void Rollback(bool no_request = false);
  bool InTransaction() const { return in_transaction_; }
  // The transaction is one statement's own (it commits as it goes and ends with the statement):
  // its tables may hold their record locks as one span (TDataTable::TakeRecordLock).
  void MarkStatementTransaction() { statement_transaction_ = in_transaction_; }
  bool StatementTransaction() const { return statement_transaction_ && in_transaction_; }

  const std::vector<std::unique_ptr<TDataTable>>& Tables() const { return tables_; }
  // Tables whose last cursor closed: their files are closed, their buffers kept for the next
  // open of the same table (TDataTable::CloseKeepingBuffers), the most recently closed last. A
  // table whose files changed meanwhile, here or elsewhere, is read afresh when it opens.
  const std::vector<std::unique_ptr<TDataTable>>& IdleTables() const { return idle_; }
  static constexpr size_t kMaxIdleTables = 8;

  // Opens through OpenDataDirectory not yet closed.
  int16_t ReferenceCount() const { return reference_count_; }

  // A closed cursor of this directory's own kind into `cursor` (a remote database's); nothing
  // for a local directory, whose cursors are the plain ones TDataCursor::New makes itself.
  virtual void MakeOwnCursor(std::unique_ptr<TDataCursor>& /*cursor*/) {}
  // Whether a plain TDataCursor may open this directory's tables: a remote database's tables
  // are opened only by its own cursors (MakeOwnCursor's), a plain one raises MARL_NOTINITIALIZED.
  virtual bool OpensLocalCursors() const { return true; }

 protected:
  // A new table object of this directory's kind, not open: a TDataTable over the directory's
  // files here, a remote database's table in TRemoteDirectory.
  virtual std::unique_ptr<TDataTable> NewTable();
  // The last close through CloseDataDirectory, before the directory is freed: a remote database
  // is closed on the server unless `no_request`. Never raises.
  virtual void LastClose(bool /*no_request*/) noexcept {}
  void SetRemoteHandle(int32_t handle) { remote_handle_ = handle; }

 private:
  friend TDataDirectory* FindOrAddDirectory(
      TDataSession&, const std::function<bool(const TDataDirectory&)>&,
      const std::function<std::unique_ptr<TDataDirectory>()>&);
  friend void CloseDataDirectory(TDataSession&, TDataDirectory*, bool);
  void RemoveTable(TDataTable* table);
  // Writes the part of a commit of every table in the transaction: through the table's journal
  // when one table changed, else as one commit over several tables (commit_record.h), so that a
  // crash leaves all parts or none. Nothing counts when it fails before the parts are made to.
  void CommitTables(bool end, bool flush);
  // The end of a transaction's step on every table, the last opened first: `step` (EndCommit or
  // Rollback) for each, whatever the others raise; then the tables it left closed and out of the
  // transaction close, keeping their buffers, and retire. The first failure goes to `failure`
  // unless it holds one already.
  void EndTablesStep(const std::function<void(TDataTable&)>& step, std::exception_ptr& failure);
  // Takes a table out of the open list: kept among the idle tables when its buffers are kept,
  // else freed.
  void RetireTable(TDataTable* table);
  // The idle table of that name and in-memory flag, taken out of the idle list; null when none.
  std::unique_ptr<TDataTable> TakeIdleTable(std::string_view name, bool in_memory);
  // As FindTable and TakeIdleTable, for a name already made a base name (see BaseTableName).
  TDataTable* FindTableByBase(std::string_view base, bool in_memory) const;
  std::unique_ptr<TDataTable> TakeIdleTableByBase(std::string_view base, bool in_memory);
  void ForgetIdleTable(std::string_view name, bool in_memory);

  TDataSession* session_;
  std::string database_name_;
  std::string path_;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<std::unique_ptr<TDataTable>> idle_;
  int32_t remote_handle_ = 0;
  int16_t reference_count_ = 0;
  bool in_transaction_ = false;
  bool statement_transaction_ = false;
  bool restrict_names_ = false;
};

// The session's directory for the database: the path trimmed with a trailing "/"; an empty one
// gives the session's working directory, except for "Memory", which stays empty. An open directory
// of the same path (any case) is reused. Each open adds one reference.
// A remote session identifies databases by name (any case) and has no paths: a new one is opened
// on the server (its handle kept) unless `no_request` (the server opened it already).
// The session owns its directories: destroying it frees those still open (rolling back their
// transactions). Requires: every cursor of the directory is destroyed before its last close and
// before the session.
TDataDirectory* OpenDataDirectory(TDataSession& session, std::string_view database_name,
                                  std::string_view directory, bool no_request = false);
// The same for a database named apart for each kind of session (see TDatabasePlace).
TDataDirectory* OpenDataDirectory(TDataSession& session, const TDatabasePlace& place,
                                  bool no_request = false);
// Takes one reference; the last frees the directory (a remote one is closed on the server first
// unless `no_request`; a failure of that is ignored).
void CloseDataDirectory(TDataSession& session, TDataDirectory* directory, bool no_request = false);
// For the session sides: the session's open directory that `matches`, else the one `make`
// returns (made outside the list's lock, as a remote side asks its server), added to the
// session's list. One reference is taken either way.
TDataDirectory* FindOrAddDirectory(TDataSession& session,
                                   const std::function<bool(const TDataDirectory&)>& matches,
                                   const std::function<std::unique_ptr<TDataDirectory>()>& make);
// The side of a local session: directories of files, passwords kept by the session.
const TSessionSide& LocalSessionSide();

}  // namespace dorvik::marl

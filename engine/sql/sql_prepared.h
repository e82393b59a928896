// A prepared SQL text run against one database directory: it parses the text's statements one
// at a time with its own parser and runs each through the executor (sql_exec.cpp). A text may
// hold several statements separated by ";"; every execution runs them all from the first.
// On a directory of a remote session the text, the parameters and the execution go to the
// database server instead, through the link the remote client installs
// (SetRemoteStatementFactory).
//
// Errors are raised as EMarlEngineError: 11949 (the SQL error) with the message for parse and
// statement errors, the storage errors unchanged. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_select.h"
#include "engine/sql/sql_statement.h"
#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

class TDataDirectory;
class TPreparedInsert;

// One parameter value, in the binary form of its type (value_convert.h; strings may leave out
// their terminator).
struct TSqlParameter {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Scale = 0;
  bool IsNull = true;
  std::vector<uint8_t> Bytes;
};

// Told how far a running INSERT ... SELECT, UPDATE or DELETE has come (percent); setting stop
// ends the statement after the current row, keeping what it did.
using TSqlProgressHandler = std::function<void(int percent, bool& stop)>;

// What a remote statement asks its owner while a request is pending: a table password (true:
// one was supplied, try again) and the progress of the running statement (setting abort asks
// the server to stop).
struct TRemoteStatementHandlers {
  std::function<bool()> Password;
  std::function<void(int percent, bool& abort)> Progress;
};

// What the server reports when it moves to the next statement of a script (callback 13), and
// the kind and result flags of a remote statement after its parse.
struct TRemoteStatementState {
  uint8_t Kind = 0;
  bool LiveResult = false;
  bool ResultIsSourceCursor = false;
  bool SelectsAll = false;  // only from servers of version 30600 on
};

// The server's side of one statement of a remote session. Creating it makes the statement on the
// server; destroying it frees it there (errors ignored) together with its result.
class TRemoteStatementLink {
 public:
  virtual ~TRemoteStatementLink() = default;
  // Sends the text; answers the statement's kind and result flags after the server's parse.
  virtual TRemoteStatementState Prepare(std::string_view text, bool request_live,
                                        int32_t max_row_count) = 0;
  // Runs the prepared text with the parameters (bound by position). progress_assigned: the
  // owner has a progress handler. Keeps the directory's local transaction state in step with
  // the transaction statements the server ran.
  virtual void Execute(const std::vector<TSqlParameter>& parameters, bool progress_assigned) = 0;
  // The kind and flags of the statement the server ran last.
  virtual TRemoteStatementState State() const = 0;
  virtual double ExecutionTime() const = 0;
  virtual int32_t RowsAffected() const = 0;
  // The result of a SELECT run last, else null; owned by the link.
  virtual TDataCursor* ResultCursor() = 0;
};

// Makes the link of a statement on a directory of a remote session; the handlers outlive it.
using TRemoteStatementFactory = std::function<std::unique_ptr<TRemoteStatementLink>(
    TDataDirectory& directory, const TRemoteStatementHandlers& handlers)>;
// Installed by the remote client. Statements made before keep the factory they were made with.
void SetRemoteStatementFactory(TRemoteStatementFactory factory);

class TQueryStatement : public TQueryOwner {
 public:
  // Requires: directory (not owned) outlives the statement. On a remote session the statement
  // is made on the server; without an installed remote link that raises 11949.
  explicit TQueryStatement(TDataDirectory* directory);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // Takes a copy of text and parses its first statement: a parse error is raised here.
  void Prepare(std::string_view text);
  // Runs every statement of the text from the first. Parameters are bound by position in text
  // order across all statements; a marker left without a value raises 11949 "No value for
  // parameter". A parse error of a later statement is raised after the earlier ones ran (their
  // effects stay). Afterwards Kind, RowsAffected and ExecutionTime describe the run.
  // A text of one SELECT (no UNION, no INTO) run again with values of the types it last ran
  // with (strings no longer) keeps its parse, plan and source cursors; Result then stays the
  // same run, refilled. A text of one INSERT ... VALUES whose values are constants and
  // parameter markers keeps its parse and its open target table after a successful run.
  // Requires: Prepare succeeded.
  void Execute(const std::vector<TSqlParameter>& parameters = {});

  // Asked for before Prepare: a live result (edits reach the table) and a row limit (-1 none);
  // they apply to SELECT statements only.
  void SetRequestLive(bool value) { request_live_ = value; }
  // The row limit also reaches a SELECT already parsed.
  void SetMaxRowCount(int32_t value);
  // Which BLOB values a SELECT leaves unread (TDataQuery::BinaryBlobsUnread, MemosUnread); also
  // for a SELECT already parsed.
  void SetUnreadBlobs(bool binary, bool memos);
  void SetProgressHandler(TSqlProgressHandler handler) { progress_ = std::move(handler); }
  // Asked when an encrypted table is opened without a known password; true tries again (after
  // the handler added the password to the session).
  void SetPasswordHandler(TPasswordHandler handler) { password_ = std::move(handler); }
  const TPasswordHandler& PasswordHandler() const { return password_; }
  // The result of the last statement run when it was a SELECT, else null. Owned by the statement
  // until the next execution.
  TSelectRun* Result() const { return result_.get(); }
  // Names the run Result gives, never 0 while there is one: equal between two executions when
  // the second ran the same run again (its result columns are then those it had).
  uint64_t ResultId() const { return result_ != nullptr ? result_id_ : 0; }
  // A statement of a session whose statements run on the server (TSessionSide): the server's
  // result of the last statement run when it was a SELECT, else null. Owned by the statement.
  TDataCursor* RemoteResult() const {
    return remote_ != nullptr ? remote_->ResultCursor() : nullptr;
  }

  // Kind of the statement run (or parsed) last.
  uint8_t Kind() const { return kind_; }
  // Rows of the statements run; a ROLLBACK takes back what the rolled-back ones counted.
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }
  TDataDirectory* Directory() const { return directory_; }
  // Percent between two progress reports: the session's progress interval.
  uint16_t ProgressInterval() const;

  // TQueryOwner.
  TExpressionParser& Parser() override { return parser_; }
  TDataQuery* NewQuery() override;
  std::string DatabaseDirectory() const override;
  bool ConfineToDatabaseDirectory() const override;
  std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable& table, bool for_write) override;
  void AddParameter(TExpToken* token) override { parameters_.push_back(token); }
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override;

 private:
  void StartText();
  void ParseNext();
  // Closes every source table's cursor of the parsed queries.
  void CloseSources();
  void BindParameters(const std::vector<TSqlParameter>& values, size_t& next);
  // True when the last run's parse and plan can serve values: see Execute.
  bool CanRunAgain(const std::vector<TSqlParameter>& values) const;

  TDataDirectory* directory_;
  // Directories opened for tables in other directories or in memory; closed after every cursor.
  std::vector<TDataDirectory*> other_directories_;
  TExpressionParser parser_;
  std::string text_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<TExpToken*> parameters_;
  std::unique_ptr<TSelectRun> result_;
  // Unique in the process: a run made later never takes the id of one freed before.
  uint64_t result_id_ = 0;
  // A text of one INSERT ... VALUES that last ran successfully: its target stays open and runs
  // again with the new values (see TPreparedInsert).
  std::unique_ptr<TPreparedInsert> insert_;
  TSqlProgressHandler progress_;
  TPasswordHandler password_;
  TRemoteStatementHandlers remote_handlers_;
  std::unique_ptr<TRemoteStatementLink> remote_;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool binary_blobs_unread_ = false;
  bool memos_unread_ = false;
  // The first statement is parsed and not yet run.
  bool fresh_ = false;
  // The text is one SELECT (no UNION) whose last run succeeded: result_ can run again.
  bool reusable_ = false;
  // The parameters the reusable run was planned with (types; for strings the longest size the
  // plan's buffers hold, else the exact size).
  struct TBoundShape {
    uint8_t DataType;
    uint8_t SubType;
    uint8_t Scale;
    bool IsNull;
    size_t Size;
  };
  std::vector<TBoundShape> bound_shapes_;
  uint8_t kind_ = 0;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
};

// Runs one parsed statement's master query against directory (every kind but SELECT) and gives
// its affected rows (sql_exec.cpp). INSERT ... SELECT runs its SELECT through the statement that
// owns the query. Raises the statement's errors.
// Progress reports go to progress when it is set, every session progress interval.
int32_t ExecuteDataQuery(TDataQuery& query, TDataDirectory& directory,
                         const TSqlProgressHandler& progress = {});

}  // namespace dorvik::marl

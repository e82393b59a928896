/*
 * Runs SQL statements on the database server and gives the caller a cursor over a SELECT's result.
 * A statement handle is made on construction, and preparing and executing go out as requests on
 * the session's shared client. The result cursor is built from items of the reply still being
 * read, so it must be opened before another request replaces that reply. Bound values are turned
 * into descriptor, value and BLOB parts before they are sent.
 */
#include "engine/remote/remote_statement.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_session.h"
#include "engine/sql/sql_statement.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {

namespace {

// From this version on, the reply names a live result, and a live result of "*" carries no field
// definitions to read.
constexpr int64_t kResultNameVersion = 30600;
// From this version on, a SELECT's cursor is opened when the statement is prepared or reached in a
// script; with older servers it is opened after execution.
constexpr int64_t kResultStateVersion = 30900;
constexpr uint8_t kBlobType = 3;
constexpr uint8_t kStringType = 1;
const char kRemoteQueryDirectory[] = "Remote_Query";

// Keeps only pointers to the directory and the handlers, so both must outlive it. The callbacks
// capture this object and look up each handler when called; a missing password handler answers
// false.
class TRemoteStatement : public TRemoteStatementLink {
 public:
  TRemoteStatement(TDataDirectory& directory, const TRemoteStatementHandlers& handlers)
      : directory_(&directory), handlers_(&handlers) {
    callbacks_.Password = [this] { return handlers_->Password ? handlers_->Password() : false; };
    callbacks_.StatementProgress = [this](int percent, bool& abort) {
      if (handlers_->Progress) handlers_->Progress(percent, abort);
    };
    callbacks_.StatementChanged = [this](const TRemoteStatementState& state) {
      // The server moved on to the next statement of a script.
      state_ = state;
      if (Version() >= kResultStateVersion && state_.Kind == kSqlSelect) OpenResult();
      FollowTransaction(state_.Kind);
    };
    TRemoteSession& remote = RemoteClient(directory.Session());
    remote.EnsureConnected();
    handle_ = RemoteCreateStatement(remote, directory.RemoteHandle());
  }

  ~TRemoteStatement() override {
    try {
      FreeResult();
    } catch (...) {
      // Freeing is best effort, as is the request below.
    }
    // Looks up an existing client, since the other accessor would make a new one just to free a
    // handle. Without a client or a connection no request is sent.
    TRemoteSession* remote = RemoteClientIfAny(directory_->Session());
    if (remote != nullptr && directory_->Session().IsConnected()) {
      RemoteFreeStatement(*remote, handle_);
    }
  }

  TRemoteStatementState Prepare(std::string_view text, bool request_live,
                                int32_t max_row_count) override {
    state_ =
        RemotePrepareStatement(Remote(), handle_, text, request_live, max_row_count, &callbacks_);
    if (Version() >= kResultStateVersion && state_.Kind == kSqlSelect) OpenResult();
    return state_;
  }

  void Execute(const std::vector<TSqlParameter>& parameters, bool progress_assigned) override {
    const TRemoteExecution run = RemoteExecuteStatement(
        Remote(), handle_, RemoteStatementParams(parameters), progress_assigned, &callbacks_);
    execution_time_ = run.ExecutionTime;
    rows_affected_ = run.RowsAffected;
    // The kind is tested after the run because a script's callbacks may have replaced the state
    // meanwhile.
    if (state_.Kind == kSqlSelect) {
      if (Version() >= kResultStateVersion && cursor_ != nullptr) {
        // The cursor is already open, so only its state is read from this reply.
        cursor_->RemoteReadCursorState();
      } else {
        OpenResult();
      }
    } else {
      FreeResult();
    }
    FollowTransaction(state_.Kind);
  }

  TRemoteStatementState State() const override { return state_; }
  double ExecutionTime() const override { return execution_time_; }
  int32_t RowsAffected() const override { return rows_affected_; }
  TDataCursor* ResultCursor() override {
    // The link keeps ownership; the pointer is valid only until the result is freed or opened
    // again.
    return state_.Kind == kSqlSelect ? cursor_.get() : nullptr;
  }

 private:
  TRemoteSession& Remote() const { return RemoteClient(directory_->Session()); }
  int64_t Version() const { return directory_->Session().ServerVersion(); }

  // The result cursor from the reply being read: the result's name (live results, servers from
  // 30600 on), the cursor's information, and for a live result its field definitions.
  void OpenResult() {
    FreeResult();
    TDataSession& session = directory_->Session();
    std::string name = kRemoteQueryDirectory;
    // The name comes before the cursor information in the reply, so it has to be read first.
    if (Version() >= kResultNameVersion && state_.LiveResult) name = Remote().Reply().ReadText();
    // The server holds the result's database already: nothing to ask for it.
    result_directory_ = OpenDataDirectory(session, name, "", true);
    cursor_ = std::make_unique<TRemoteCursor>(result_directory_);
    cursor_->RemoteReadCursorInfo();
    if (!state_.LiveResult) return;
    // A live result of "*" is the table's own record: its fields are the table's, named by it.
    if (Version() >= kResultNameVersion && state_.SelectsAll) {
      cursor_->SetFieldOrigins();
    } else {
      cursor_->RemoteReadFieldDefs();
    }
  }

  void FreeResult() {
    // The cursor goes before the directory it was built on.
    cursor_.reset();
    if (result_directory_ != nullptr) {
      CloseDataDirectory(directory_->Session(), result_directory_, true);
      result_directory_ = nullptr;
    }
  }

  // The server ran a transaction statement: the directory's own state follows without asking.
  void FollowTransaction(uint8_t kind) {
    // The InTransaction tests make a repeated call harmless: a start already followed from a
    // script callback is ignored when the execution ends.
    if (kind == kSqlStartTransaction && !directory_->InTransaction()) {
      directory_->StartTransaction(true);
    } else if (kind == kSqlRollback && directory_->InTransaction()) {
      directory_->Rollback(true);
    } else if (kind == kSqlCommit && directory_->InTransaction()) {
      directory_->Commit({.NoRequest = true});
    }
  }

  TDataDirectory* directory_;
  const TRemoteStatementHandlers* handlers_;
  TRemoteCallbackHandlers callbacks_;
  int32_t handle_ = 0;
  TRemoteStatementState state_;
  double execution_time_ = 0;
  int32_t rows_affected_ = 0;
  TDataDirectory* result_directory_ = nullptr;
  std::unique_ptr<TRemoteCursor> cursor_;
};

}  // namespace

std::vector<TRemoteStatementParam> RemoteStatementParams(
    const std::vector<TSqlParameter>& parameters) {
  std::vector<TRemoteStatementParam> params;
  params.reserve(parameters.size());
  // Each value takes its size plus one byte: values of 4 and 3 bytes get offsets 0 and 5, and the
  // next would start at 9.
  uint16_t offset = 0;
  for (const TSqlParameter& parameter : parameters) {
    TRemoteStatementParam param;
    param.HasValue = !parameter.IsNull;
    // A BLOB of 1000 bytes gives a 4-byte value holding 1000, and its descriptor size is 4.
    if (parameter.DataType == kBlobType) {
      // The value is the BLOB's length; its bytes follow as an item of their own.
      const int32_t length = static_cast<int32_t>(parameter.Bytes.size());
      param.Value.resize(4);
      std::memcpy(param.Value.data(), &length, 4);
      param.IsBlob = true;
      param.Blob = parameter.Bytes;
    } else {
      param.Value = parameter.Bytes;
      // "ab" without a terminator becomes 3 bytes, an empty string becomes a single zero byte, and
      // a value already ending in zero is unchanged.
      if (parameter.DataType == kStringType && (param.Value.empty() || param.Value.back() != 0)) {
        param.Value.push_back(0);
      }
    }
    TFieldDesc desc;
    desc.SetType(parameter.DataType);
    desc.SetSubType(parameter.SubType);
    // The size field is one byte, so a 300-byte value is described as 255 while the value itself
    // keeps all its bytes.
    desc.SetPhysicalSize(static_cast<uint8_t>(std::min<size_t>(param.Value.size(), 255)));
    desc.SetDecimals(parameter.Scale);
    desc.SetOffset(offset);
    offset = static_cast<uint16_t>(offset + param.Value.size() + 1);
    param.Descriptor.assign(desc.bytes.begin(), desc.bytes.end());
    params.push_back(std::move(param));
  }
  return params;
}

std::unique_ptr<TRemoteStatementLink> MakeRemoteStatement(
    TDataDirectory& directory, const TRemoteStatementHandlers& handlers) {
  return std::make_unique<TRemoteStatement>(directory, handlers);
}

void InstallRemoteStatements() { SetRemoteStatementFactory(&MakeRemoteStatement); }

}  // namespace dorvik::marl

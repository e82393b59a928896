#include "engine/sql/sql_prepared.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_exec.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/clock.h"

namespace dorvik::marl {

namespace {

[[noreturn]] void SqlError(const std::string& message) {
  RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "", message);
}

TRemoteStatementFactory& RemoteStatementFactory() {
  static TRemoteStatementFactory factory;
  return factory;
}

// BLOB sub-type of memos: their bound values carry a zero after the text, as strings do.
constexpr uint8_t kBlobSubTypeMemo = 22;

// The size a value takes bound to its marker (BindParameters).
size_t BoundSize(const TSqlParameter& value) {
  const bool text = value.DataType == kExpTypeString ||
                    (value.DataType == kExpTypeBlob && value.SubType == kBlobSubTypeMemo);
  const bool terminate =
      text && (value.DataType == kExpTypeBlob || value.Bytes.empty() || value.Bytes.back() != 0);
  return value.Bytes.size() + (terminate ? 1 : 0);
}

// Whether a table's database name (either delimiter, trailing ones or not) names the directory
// at `own` (no trailing delimiter). Nearly every source table is in the statement's own
// directory: the names are compared as they stand, and a normalized copy is made only for
// another directory.
bool NamesDirectory(std::string_view written, std::string_view own) {
  size_t size = written.size();
  while (size > 1 && (written[size - 1] == '/' || written[size - 1] == '\\')) --size;
  if (size != own.size()) return false;
  for (size_t i = 0; i < size; ++i) {
    if ((written[i] == '\\' ? '/' : written[i]) != own[i]) return false;
  }
  return true;
}

uint64_t NextResultId() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

void SetRemoteStatementFactory(TRemoteStatementFactory factory) {
  RemoteStatementFactory() = std::move(factory);
}

TQueryStatement::TQueryStatement(TDataDirectory* directory) : directory_(directory), parser_(this) {
  if (!directory_->Session().Side().RunsStatementsOnServer()) return;
  if (!RemoteStatementFactory()) SqlError("Remote SQL statements are not available");
  // The handlers read the statement's current ones, so later Set...Handler calls apply.
  remote_handlers_.Password = [this]() {
    if (!password_) return false;
    TDataCursor cursor(directory_);
    return password_(cursor);
  };
  remote_handlers_.Progress = [this](int percent, bool& abort) {
    if (progress_) progress_(percent, abort);
  };
  remote_ = RemoteStatementFactory()(*directory_, remote_handlers_);
}

TQueryStatement::~TQueryStatement() {
  remote_.reset();
  insert_.reset();
  CloseSources();
  result_.reset();
  queries_.clear();
  for (TDataDirectory* directory : other_directories_) {
    CloseDataDirectory(directory->Session(), directory);
  }
}

void TQueryStatement::SetMaxRowCount(int32_t value) {
  max_row_count_ = value;
  if (!queries_.empty() && queries_.front()->Kind == kSqlSelect) {
    queries_.front()->MaxRowCount = value;
  }
}

void TQueryStatement::SetUnreadBlobs(bool binary, bool memos) {
  binary_blobs_unread_ = binary;
  memos_unread_ = memos;
  if (!queries_.empty() && queries_.front()->Kind == kSqlSelect) {
    queries_.front()->BinaryBlobsUnread = binary;
    queries_.front()->MemosUnread = memos;
  }
}

uint16_t TQueryStatement::ProgressInterval() const {
  return directory_->Session().GetProgressInterval();
}

TDataQuery* TQueryStatement::NewQuery() {
  queries_.push_back(std::make_unique<TDataQuery>(this));
  return queries_.back().get();
}

std::string TQueryStatement::DatabaseDirectory() const {
  std::string path = directory_->Path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool TQueryStatement::ConfineToDatabaseDirectory() const {
  return directory_->RestrictTableNames();
}

std::unique_ptr<TSqlCursor> TQueryStatement::OpenSourceCursor(const TSourceTable& table,
                                                              bool for_write) {
  TDataDirectory* directory = directory_;
  std::string_view own = directory_->Path();
  while (own.size() > 1 && own.back() == '/') own.remove_suffix(1);
  if (table.InMemory || (!table.DatabaseName.empty() && !NamesDirectory(table.DatabaseName, own))) {
    std::string wanted = table.DatabaseName;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    if (!table.InMemory) directory_->CheckTableName(wanted + "/" + table.TableName);
    directory = table.InMemory ? OpenDataDirectory(directory_->Session(), "Memory", "")
                               : OpenDataDirectory(directory_->Session(), "", wanted);
    other_directories_.push_back(directory);
  }
  std::unique_ptr<TDataCursor> cursor = TDataCursor::New(directory);
  if (password_) cursor->SetPasswordHandler(password_);
  cursor->SetTableName(table.TableName);
  cursor->SetInMemory(table.InMemory);
  cursor->SetReadOnly(!for_write);
  cursor->SetNaturalOrder(true);
  cursor->Open();
  return std::make_unique<TSqlDataCursor>(std::move(cursor));
}

TDataQuery* TQueryStatement::ParseSubSelect(TExpressionParser& parser) {
  return ParseSubSelectQuery(*this, parser);
}

void TQueryStatement::StartText() {
  parser_.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
  parser_.SetText(text_);
  parser_.NextToken();
  ParseNext();
  fresh_ = true;
}

void TQueryStatement::CloseSources() {
  // The tables' cursors go before the run: a run taking its filters back from cursors about to
  // close would rebuild their visible records for nothing.
  for (auto& query : queries_) {
    for (auto& table : query->SourceTables) table->Cursor.reset();
    for (auto& table : query->FunctionTables) table->Cursor.reset();
  }
}

void TQueryStatement::ParseNext() {
  reusable_ = false;
  insert_.reset();
  CloseSources();
  result_.reset();
  queries_.clear();
  parameters_.clear();
  TDataQuery* master = NewQuery();
  master->Parse(false, false, nullptr);
  kind_ = master->Kind;
  if (master->Kind == kSqlSelect) {
    master->RequestLive = request_live_;
    master->MaxRowCount = max_row_count_;
    master->BinaryBlobsUnread = binary_blobs_unread_;
    master->MemosUnread = memos_unread_;
  } else {
    master->RequestLive = true;
    master->MaxRowCount = -1;
  }
}

void TQueryStatement::Prepare(std::string_view text) {
  text_ = std::string(text);
  if (remote_ != nullptr) {
    kind_ = remote_->Prepare(text_, request_live_, max_row_count_).Kind;
    return;
  }
  StartText();
}

void TQueryStatement::BindParameters(const std::vector<TSqlParameter>& values, size_t& next) {
  for (TExpToken* token : parameters_) {
    if (next >= values.size()) SqlError("No value for parameter");
    const TSqlParameter& value = values[next++];
    // Strings and memos are held with a zero after their text.
    const size_t size = BoundSize(value);
    token->SetDataType(value.DataType);
    token->SetSubType(value.SubType);
    token->SetDecimals(value.DataType == kExpTypeBlob ? 0 : value.Scale);
    // Most runs bind values of the sizes bound before: no call to find the room unchanged.
    const auto bound = static_cast<int32_t>(size);
    if (token->DataSize() != bound) token->SetDataSize(bound);
    if (!value.Bytes.empty())
      std::memcpy(token->Data().data(), value.Bytes.data(), value.Bytes.size());
    if (size > value.Bytes.size()) token->Data()[value.Bytes.size()] = 0;
    token->SetNull(value.IsNull);
  }
}

bool TQueryStatement::CanRunAgain(const std::vector<TSqlParameter>& values) const {
  if (!reusable_ || result_ == nullptr || values.size() != bound_shapes_.size()) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    const TSqlParameter& value = values[i];
    const TBoundShape& shape = bound_shapes_[i];
    if (value.DataType != shape.DataType || value.SubType != shape.SubType ||
        value.Scale != shape.Scale || value.IsNull != shape.IsNull) {
      return false;
    }
    // Result columns and operator results were sized from the planned values: a shorter
    // string fits them, anything else must keep its size.
    const size_t size = BoundSize(value);
    if (value.DataType == kExpTypeString ? size > shape.Size : size != shape.Size) {
      return false;
    }
  }
  return true;
}

void TQueryStatement::Execute(const std::vector<TSqlParameter>& parameters) {
  if (remote_ != nullptr) {
    remote_->Execute(parameters, static_cast<bool>(progress_));
    kind_ = remote_->State().Kind;
    rows_affected_ = remote_->RowsAffected();
    execution_time_ = remote_->ExecutionTime();
    return;
  }
  // A lone SELECT run again with values of the same types keeps its parse, plan and open source
  // cursors (which keep their tables' caches): the run refreshes the cursors, so it sees what
  // others wrote since, and places its filters anew for the new values.
  if (!fresh_ && CanRunAgain(parameters)) {
    reusable_ = false;
    size_t next_parameter = 0;
    BindParameters(parameters, next_parameter);
    result_->SetProgressHandler(progress_);
    uint64_t start = GetTickCount();
    try {
      result_->Execute();
    } catch (...) {
      result_.reset();
      throw;
    }
    uint64_t end = GetTickCount();
    kind_ = kSqlSelect;
    rows_affected_ = result_->RowCount();
    execution_time_ = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    reusable_ = true;
    return;
  }
  if (!fresh_ && insert_ != nullptr) {
    size_t next_parameter = 0;
    BindParameters(parameters, next_parameter);
    uint64_t start = GetTickCount();
    try {
      rows_affected_ = insert_->Run();
    } catch (...) {
      // The next run parses the text and opens the table anew.
      insert_.reset();
      throw;
    }
    uint64_t end = GetTickCount();
    kind_ = kSqlInsert;
    execution_time_ = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    return;
  }
  // A second run starts the text again: every statement runs each time.
  if (!fresh_) StartText();
  fresh_ = false;
  size_t next_parameter = 0;
  int32_t running = 0;
  int32_t saved = 0;
  int32_t statements = 0;
  rows_affected_ = 0;
  execution_time_ = 0;
  for (;;) {
    BindParameters(parameters, next_parameter);
    ++statements;
    TDataQuery& master = *queries_.front();
    uint64_t start = GetTickCount();
    int32_t rows = 0;
    if (master.Kind == kSqlSelect) {
      result_ = RunSelectStatement(master, progress_);
      result_id_ = NextResultId();
      rows = result_->RowCount();
    } else if (statements == 1 && parser_.TokenKind() == kLexEnd) {
      // The text's only statement: an INSERT ... VALUES may stay ready for the next run.
      rows = ExecuteDataQuery(master, *directory_, progress_, &insert_);
    } else {
      rows = ExecuteDataQuery(master, *directory_, progress_);
    }
    uint64_t end = GetTickCount();
    execution_time_ += end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    if (master.Kind == kSqlStartTransaction) {
      saved = running;
    } else if (master.Kind == kSqlRollback) {
      running = saved;
    } else {
      running += rows;
    }
    rows_affected_ = running;
    if (parser_.TokenKind() == kLexEnd) break;
    ParseNext();
  }
  const TDataQuery& master = *queries_.front();
  reusable_ = statements == 1 && master.Kind == kSqlSelect && !master.HasUnion &&
              result_ != nullptr && !result_->HasTargetTable() &&
              parameters.size() == parameters_.size();
  bound_shapes_.clear();
  if (!reusable_) return;
  for (const TSqlParameter& value : parameters) {
    bound_shapes_.push_back(
        {value.DataType, value.SubType, value.Scale, value.IsNull, BoundSize(value)});
  }
}

}  // namespace dorvik::marl

// Execution of the statements that change data or structure: INSERT ... VALUES, UPDATE and
// DELETE over one table, the transaction statements, CREATE TABLE, CREATE INDEX, DROP TABLE and
// DROP INDEX. Each statement opens the cursors it needs and leaves no table open.
#include "engine/sql/sql_exec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

[[noreturn]] void SqlError(const std::string& message) {
  RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "", message);
}

// What the session's statement hook is told a data statement is about to change.
constexpr int kHookInsert = 1;
constexpr int kHookUpdate = 2;
constexpr int kHookDelete = 3;

std::string TrimSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The directory a statement's table lives in, opened for the statement when it is not the
// statement's own; closed again when the statement ends. Declared before the cursors on it so
// that they go first.
class TargetDirectory {
 public:
  TargetDirectory(TDataDirectory& own, bool in_memory, const std::string& database) {
    if (in_memory) {
      directory_ = OpenDataDirectory(own.Session(), "Memory", "");
      opened_ = true;
    } else if (!database.empty() && TrimSlashes(database) != TrimSlashes(own.Path())) {
      own.CheckTableName(database + "/x");
      directory_ = OpenDataDirectory(own.Session(), "", ToNativeDelimiters(database));
      opened_ = true;
    } else {
      directory_ = &own;
    }
  }
  ~TargetDirectory() {
    if (opened_) CloseDataDirectory(directory_->Session(), directory_);
  }
  TargetDirectory(const TargetDirectory&) = delete;
  TargetDirectory& operator=(const TargetDirectory&) = delete;
  TDataDirectory& operator*() const { return *directory_; }
  TDataDirectory* get() const { return directory_; }
  TDataDirectory* operator->() const { return directory_; }

 private:
  TDataDirectory* directory_ = nullptr;
  bool opened_ = false;
};

// Splits a data-definition statement's table name into its directory (empty for the
// statement's own) and the bare name.
void SplitTableName(const std::string& written, std::string& database, std::string& name) {
  std::string text = written;
  std::replace(text.begin(), text.end(), '/', '\\');
  size_t cut = text.find_last_of("\\:");
  if (cut == std::string::npos) {
    database.clear();
    name = text;
    return;
  }
  database = text.substr(0, cut + 1);
  while (!database.empty() && database.back() == '\\') database.pop_back();
  database = ToNativeDelimiters(database);
  name = text.substr(cut + 1);
}

// A cursor on a statement's table that asks the statement's password handler for the password
// of an encrypted table.
std::unique_ptr<TDataCursor> WorkCursor(const TDataQuery& query, TDataDirectory* directory,
                                        const std::string& name, bool in_memory, bool exclusive) {
  std::unique_ptr<TDataCursor> cursor = TDataCursor::New(directory);
  if (auto* statement = dynamic_cast<TQueryStatement*>(query.Statement);
      statement != nullptr && statement->PasswordHandler()) {
    cursor->SetPasswordHandler(statement->PasswordHandler());
  }
  cursor->SetTableName(name);
  cursor->SetExclusive(exclusive);
  cursor->SetInMemory(in_memory);
  cursor->SetTemporary(false);
  cursor->SetInternal(false);
  return cursor;
}

// ---- Columns and values ----

// Cursor field (1-based position) of a column name, 0 for none.
int FieldPosition(const TDataCursor& cursor, const std::string& name) {
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
    if (SameName(cursor.GetFieldDesc(n).Name(), name)) return n;
  }
  return 0;
}

// BLOB sub-type of memo fields: their values end in a zero byte that is not stored.
constexpr uint8_t kBlobSubTypeMemo = 22;

bool IsDateType(uint8_t type) {
  return type == kExpTypeDate || type == kExpTypeTime || type == kExpTypeTimestamp;
}

// What the statement's expressions read besides columns: the last auto-increment values of
// LASTAUTOINC() and IDENT_CURRENT(). INSERT ... VALUES reads no columns.
class StatementHost : public TExpressionHost {
 public:
  bool GetColumnValue(const uint8_t*, TExpToken& token) override {
    token.SetNull(true);
    return false;
  }
  int32_t LastAutoIncValue(const TExpToken& function) override {
    return FunctionTableAutoInc(function);
  }
};

struct TargetColumn {
  int Field = 0;
  TFieldDesc Desc;
};

// The type check of INSERT ... VALUES, whose values read no columns.
TypeCheckContext InsertValuesContext(TDataQuery& query) {
  TypeCheckContext check;
  check.error_code = MARL_SQLPARSE;
  check.source_text = "insert values";
  check.bind_function_table = FunctionTableBinder(query);
  return check;
}

std::vector<TargetColumn> ResolveTargets(TDataQuery& query, TDataCursor& cursor, bool insert,
                                         size_t value_count) {
  const TSourceTable& table = *query.SourceTables.front();
  std::vector<TargetColumn> targets;
  // A descriptor is large: one allocation per statement run, not one per growth.
  targets.reserve(value_count);
  for (const auto& column : query.UpdateFields) {
    bool table_ok = column->TableName.empty() || SameName(column->TableName, table.Alias) ||
                    SameName(column->TableName, table.TableName);
    if (column->ColumnName == "*" && insert && table_ok) {
      for (int n = 1; n <= cursor.GetFieldCount(); ++n)
        targets.push_back({n, cursor.GetFieldDesc(n)});
      continue;
    }
    int field =
        table_ok && column->ColumnName != "*" ? FieldPosition(cursor, column->ColumnName) : 0;
    if (field == 0) {
      SqlError("Invalid column name '" + column->ColumnName + "' or table correlation name '" +
               column->TableName + "' specified in table columns");
    }
    column->FieldNumber = static_cast<uint16_t>(field);
    column->ColumnName = cursor.GetFieldDesc(field).Name();
    column->ColumnText = column->ColumnName;
    targets.push_back({field, cursor.GetFieldDesc(field)});
  }
  if (targets.size() != value_count) {
    SqlError("The number of values must match the number of table columns");
  }
  return targets;
}

// parameters_only: the values were checked in an earlier run of the same parse, and only the
// parameter markers can have taken new values (and types) since.
void CheckValues(TDataQuery& query, const std::vector<TargetColumn>& targets,
                 const TypeCheckContext& context, bool parameters_only = false) {
  for (size_t i = 0; i < targets.size(); ++i) {
    TUpdateValue& value = *query.UpdateValues[i];
    if (parameters_only && !value.Expression->IsParam()) continue;
    if (parameters_only && value.Expression->Kind() == kTokenConstant) {
      // A marker standing alone as the value gives the type check no operand or column to look
      // into: it would only make the marker a root again. Its new type is checked against the
      // column's below.
      value.Expression->SetParent(nullptr);
    } else {
      CheckExpressionTypes(context, value.Expression, nullptr);
    }
    TExpToken& token = *value.Expression;
    const TFieldDesc& desc = targets[i].Desc;
    if (token.Kind() != kTokenConstant || token.IsNull() || token.DataType() == desc.Type())
      continue;
    if (token.DataType() == kExpTypeString && IsDateType(desc.Type())) {
      uint8_t buffer[kConvertBufferSize] = {};
      std::string text = token.DataString();
      std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), kConvertBufferSize - 1));
      if (!SqlTextToValue(buffer, desc.Type())) {
        SqlError("Date, time, or timestamp expression expected, instead found '" + value.ValueText +
                 "' in update values");
      }
      token.SetDataType(desc.Type());
      token.SetSubType(desc.SubType());
      token.SetDecimals(desc.Decimals());
      const int32_t size = FieldValueSize(desc.Type(), desc.Length());
      token.SetDataSize(size);
      std::memcpy(token.Data().data(), buffer, static_cast<size_t>(size));
    } else if (!BinaryOperandsValid(kOpEqual, desc.Type(), desc.SubType(), token.SubType(),
                                    token.DataType())) {
      SqlError("Type mismatch between column '" + desc.Name() + "' and constant '" +
               value.ValueText + "' in update values");
    }
  }
}

// Whether a value of the column's own type can be stored from the token's bytes as they are:
// the store reads no byte that the copy into a zeroed conversion buffer would have given
// otherwise. A text is read up to its zero, which must lie within its size; any other value is
// read to the column's width, which its size must cover (the bytes past it are not cleared).
bool ReadableInPlace(const TExpToken& value, const TFieldDesc& desc) {
  const int32_t size = value.DataSize();
  if (size > kConvertBufferSize || static_cast<size_t>(size) > value.Data().size()) return false;
  if (desc.Type() == kExpTypeString) {
    return size > 0 && value.Data()[static_cast<size_t>(size) - 1] == 0 &&
           desc.PhysicalSize() <= kConvertBufferSize;
  }
  return size >= desc.PhysicalSize();
}

// StoreValue of a value that is converted to the column's type, or read from a copy of its
// bytes in a zeroed buffer. Apart, so that the common store keeps no buffer on its stack.
[[gnu::noinline]] void StoreConverted(TDataCursor& cursor, uint8_t* record,
                                      const TargetColumn& target, const TExpToken* result,
                                      const std::string& value_text, const char* statement) {
  uint8_t buffer[kConvertBufferSize] = {};
  std::memcpy(buffer, result->Data().data(),
              static_cast<size_t>(std::clamp<int32_t>(result->DataSize(), 0, kConvertBufferSize)));
  if (result->DataType() != target.Desc.Type() &&
      !ConvertFieldValue(result->DataType(), result->DataSize(), result->Decimals(),
                         target.Desc.Type(),
                         FieldValueSize(target.Desc.Type(), target.Desc.Length()),
                         target.Desc.Decimals(), buffer)) {
    SqlError("Type mismatch between column " + target.Desc.Name() + " and constant value " +
             value_text + " in " + statement + " statement");
  }
  cursor.PutField(target.Field, record, false, false, buffer);
}

void StoreValue(TDataCursor& cursor, uint8_t* record, const TargetColumn& target,
                const TExpToken* result, const std::string& value_text, const char* statement,
                bool replace_blob) {
  if (result->IsNull()) {
    cursor.PutField(target.Field, record, false, false, nullptr);
    return;
  }
  if (target.Desc.Type() == kExpTypeBlob) {
    int32_t length = result->DataSize();
    if (result->DataType() == kExpTypeString ||
        (result->DataType() == kExpTypeBlob && result->SubType() == kBlobSubTypeMemo)) {
      length = std::max(length - 1, 0);
    }
    int32_t size = 0;
    cursor.CheckError(cursor.OpenBlob(target.Field, record, false, size, true, false, 2));
    if (replace_blob) cursor.CheckError(cursor.TruncateBlob(target.Field, record, false, 0));
    cursor.CheckError(
        cursor.PutBlob(target.Field, record, false, 0, length, result->Data().data()));
    return;
  }
  if (result->DataType() == target.Desc.Type() && ReadableInPlace(*result, target.Desc)) {
    cursor.PutField(target.Field, record, false, false, result->Data().data());
    return;
  }
  StoreConverted(cursor, record, target, result, value_text, statement);
}

// Every value of the statement, evaluated against the current rows before any of them is
// stored, so that a value reading a target column sees the column as the row had it.
std::vector<ExpTreeHolder> EvaluateValues(const TDataQuery& query, const uint8_t* record,
                                          TExpressionHost* host) {
  std::vector<ExpTreeHolder> values;
  values.reserve(query.UpdateValues.size());
  for (const auto& value : query.UpdateValues) {
    values.emplace_back(
        EvaluateExpression(*value->Expression, record, host, query.LanguageId, query.SortId));
  }
  return values;
}

void StoreValues(TDataCursor& cursor, uint8_t* record, const std::vector<TargetColumn>& targets,
                 const std::vector<ExpTreeHolder>& values, const TDataQuery& query,
                 const char* statement, bool replace_blob) {
  for (size_t i = 0; i < targets.size(); ++i) {
    StoreValue(cursor, record, targets[i], values[i].get(), query.UpdateValues[i]->ValueText,
               statement, replace_blob);
  }
}

// UPDATE's values, row after row: each value keeps a frame of result tokens for its tree, so a
// row's values take no tokens of their own. As EvaluateValues and StoreValues.
class RowValues {
 public:
  explicit RowValues(const TDataQuery& query) : frames_(query.UpdateValues.size()) {}

  void Store(TDataCursor& cursor, uint8_t* record, const std::vector<TargetColumn>& targets,
             const TDataQuery& query, TExpressionHost* host, const char* statement,
             bool replace_blob) {
    values_.clear();
    for (size_t i = 0; i < query.UpdateValues.size(); ++i) {
      values_.push_back(frames_[i].Evaluate(*query.UpdateValues[i]->Expression, nullptr, host,
                                            query.LanguageId, query.SortId));
    }
    for (size_t i = 0; i < targets.size(); ++i) {
      StoreValue(cursor, record, targets[i], &*values_[i], query.UpdateValues[i]->ValueText,
                 statement, replace_blob);
    }
    values_.clear();
  }

 private:
  std::vector<TExpressionFrame> frames_;
  std::vector<TExpressionValue> values_;
};

// ---- Transactions a statement owns ----

class CommitPolicy {
 public:
  CommitPolicy(TDataDirectory& directory, const TDataQuery& query, const TDataCursor& cursor)
      : directory_(directory), query_(query), owned_(!directory.InTransaction()) {
    const TBufferLimits& limits = directory.Session().BufferLimits();
    int32_t size = std::max<int32_t>(cursor.GetRecordSize(), 1);
    interval_ = query.CommitIntervalGiven
                    ? query.CommitInterval
                    : std::min(2 * limits.MaxDataBufferSize / size, limits.MaxDataBufferCount);
    if (owned_) {
      directory_.StartTransaction();
      directory_.MarkStatementTransaction();
    }
  }
  ~CommitPolicy() {
    if (owned_ && !finished_) {
      try {
        directory_.Rollback();
      } catch (...) {  // the failure that got us here is the one to report
      }
    }
  }
  CommitPolicy(const CommitPolicy&) = delete;
  CommitPolicy& operator=(const CommitPolicy&) = delete;

  void RowDone(int32_t rows, TDataCursor& cursor) {
    if (interval_ <= 0 || rows % interval_ != 0) return;
    if (!owned_ && !query_.CommitIntervalGiven) return;
    directory_.Commit({.End = false, .Flush = query_.CommitFlush});
    cursor.SaveChangeCounters();
  }
  void Finish() {
    if (owned_) directory_.Commit({.Flush = query_.CommitFlush});
    finished_ = true;
  }
  // How many rows after `rows` the next RowDone commits at; INT32_MAX when none will.
  int32_t RowsBeforeCommit(int32_t rows) const {
    if (interval_ <= 0 || (!owned_ && !query_.CommitIntervalGiven)) return INT32_MAX;
    return interval_ - rows % interval_;
  }

 private:
  TDataDirectory& directory_;
  const TDataQuery& query_;
  bool owned_;
  bool finished_ = false;
  int32_t interval_ = 0;
};

// ---- Progress ----

class Progress {
 public:
  Progress(const TSqlProgressHandler& handler, TDataDirectory& directory, int32_t total)
      : handler_(handler), total_(total) {
    // More than 100 steps would make the interval 0: every row then reports once it grew.
    interval_ = std::max<int>(1, directory.Session().GetProgressInterval());
  }
  // Reports row `row` of the total; true when the handler asked to stop.
  bool Step(int32_t row) {
    if (!handler_ || total_ <= 0) return false;
    int percent = static_cast<int>(static_cast<int64_t>(row) * 100 / total_);
    if (percent >= last_ + interval_) {
      handler_(percent, stop_);
      last_ = percent;
    }
    return stop_;
  }
  void Finish() {
    if (handler_ && last_ != 100) {
      bool ignored = false;
      handler_(100, ignored);
    }
  }
  bool Stopped() const { return stop_; }
  // Whether anyone hears of the steps (and may look at the tables between two of them).
  bool Reports() const { return static_cast<bool>(handler_); }

 private:
  const TSqlProgressHandler& handler_;
  int32_t total_;
  int interval_ = 100;
  int last_ = 0;
  bool stop_ = false;
};

// ---- INSERT, UPDATE, DELETE ----

struct TargetTable {
  TargetTable(TDataQuery& query, TDataDirectory& own)
      : table(*query.SourceTables.front()),
        directory(own, table.InMemory, table.DatabaseName),
        cursor(WorkCursor(query, directory.get(), table.TableName, table.InMemory, false)) {
    cursor->SetNaturalOrder(true);
    cursor->Open();
    record.assign(cursor->GetRecordSize(), 0);
    if (cursor->HasAutoIncField()) cursor->SetSuppressAutoInc(query.NoAutoInc);
  }
  const TSourceTable& table;
  TargetDirectory directory;
  std::unique_ptr<TDataCursor> cursor;
  std::vector<uint8_t> record;
};

int32_t ExecuteInsertSelect(TDataQuery& query, TDataDirectory& own,
                            const TSqlProgressHandler& handler) {
  TDataQuery& source = *query.InsertSource;
  // The rows are copied before the first one is written, so a table may be inserted into itself.
  source.RequestLive = false;
  std::unique_ptr<TSelectRun> run = RunSelectStatement(source);
  TargetTable target(query, own);
  TDataCursor& cursor = *target.cursor;
  own.Session().CallTransactionHook(target.directory.get(), kHookInsert);
  const std::vector<TResultColumnInfo>& result = run->Columns();
  std::vector<TargetColumn> columns = ResolveTargets(query, cursor, true, result.size());
  CommitPolicy commits(*target.directory, query, cursor);
  uint8_t* record = target.record.data();
  ExpTreeHolder holder(AcquireExpToken());
  TExpToken& value = *holder.get();
  Progress progress(handler, *target.directory, static_cast<int32_t>(run->Rows().size()));
  int32_t rows = 0;
  for (const TSqlRowSet::Row row : run->Rows()) {
    if (progress.Stopped()) break;
    progress.Step(rows + 1);
    cursor.InitRecordBuffer(record);
    for (size_t i = 0; i < columns.size(); ++i) {
      const TResultColumnInfo& info = result[i];
      const TSqlValueRef cell = row[i];
      value.SetKind(kTokenConstant);
      value.SetDataType(info.DataType);
      value.SetSubType(info.SubType);
      value.SetDecimals(info.Decimals);
      value.SetNull(cell.IsNull);
      bool text = info.DataType == kExpTypeString ||
                  (info.DataType == kExpTypeBlob && info.SubType == kBlobSubTypeMemo);
      int32_t size = static_cast<int32_t>(cell.Data.size()) + (text ? 1 : 0);
      value.SetDataSize(size);
      std::fill(value.Data().begin(), value.Data().end(), 0);
      if (!cell.Data.empty()) std::memcpy(value.Data().data(), cell.Data.data(), cell.Data.size());
      StoreValue(cursor, record, columns[i], &value, info.Name, "INSERT", false);
    }
    cursor.AppendRecord(record, true);
    ++rows;
    commits.RowDone(rows, cursor);
  }
  commits.Finish();
  progress.Finish();
  return rows;
}

}  // namespace

struct TPreparedInsert::TTarget : TargetTable {
  using TargetTable::TargetTable;
  std::vector<TargetColumn> columns;
  // The type check of the values, made at the first run: every later run checks the
  // parameter values again with it.
  std::optional<TypeCheckContext> check;
  // Every value is a constant (a parameter marker too): the values the first run checked stay
  // constants in every later run.
  bool constants = false;
};

TPreparedInsert::TPreparedInsert(TDataQuery& query, TDataDirectory& own)
    : query_(query), own_(own), target_(std::make_unique<TTarget>(query, own)) {}

TPreparedInsert::~TPreparedInsert() = default;

bool TPreparedInsert::Keepable() const {
  if (!query_.FunctionTables.empty()) return false;
  for (const auto& value : query_.UpdateValues) {
    // A bare value is checked and converted on its own; an expression's type check sizes its
    // operators' results for the values it was checked with, so it is checked on a fresh parse.
    if (value->Expression == nullptr || value->Expression->Kind() != kTokenConstant) return false;
  }
  return true;
}

int32_t TPreparedInsert::Run() {
  TDataCursor& cursor = *target_->cursor;
  uint8_t* record = target_->record.data();
  own_.Session().CallTransactionHook(target_->directory.get(), kHookInsert);
  std::vector<TargetColumn>& columns = target_->columns;
  if (!resolved_) {
    columns = ResolveTargets(query_, cursor, true, query_.UpdateValues.size());
    target_->check = InsertValuesContext(query_);
    CheckValues(query_, columns, *target_->check);
    target_->constants =
        std::all_of(query_.UpdateValues.begin(), query_.UpdateValues.end(), [](const auto& value) {
          return value->Expression != nullptr && value->Expression->Kind() == kTokenConstant;
        });
    resolved_ = true;
  } else {
    CheckValues(query_, columns, *target_->check, true);
  }
  RefreshFunctionTables(query_);
  StatementHost host;
  // COMMIT FLUSH asks for the row on disk: outside a transaction the statement then owns one and
  // commits it with the flush.
  std::optional<CommitPolicy> commits;
  if (query_.CommitFlush) commits.emplace(*target_->directory, query_, cursor);
  cursor.InitRecordBuffer(record);
  if (target_->constants) {
    // A constant (a bound parameter marker too) is its own value, as checked above: stored
    // straight from the statement instead of through a copy evaluated for every row.
    for (size_t i = 0; i < columns.size(); ++i) {
      const TUpdateValue& value = *query_.UpdateValues[i];
      StoreValue(cursor, record, columns[i], value.Expression, value.ValueText, "INSERT", false);
    }
  } else {
    StoreValues(cursor, record, columns, EvaluateValues(query_, record, &host), query_, "INSERT",
                false);
  }
  // The cursor is the statement's own and nothing reads where it stands: it is not placed on
  // the new record (a search of the table's order for every row).
  cursor.AppendRecord(record, false);
  if (commits) commits->Finish();
  return 1;
}

namespace {

int32_t ExecuteInsert(TDataQuery& query, TDataDirectory& own, const TSqlProgressHandler& handler,
                      std::unique_ptr<TPreparedInsert>* keep) {
  if (query.HasInsertSource && query.InsertSource != nullptr) {
    return ExecuteInsertSelect(query, own, handler);
  }
  auto insert = std::make_unique<TPreparedInsert>(query, own);
  const int32_t rows = insert->Run();
  if (keep != nullptr && insert->Keepable()) *keep = std::move(insert);
  return rows;
}

// ---- UPDATE and DELETE ----

// After a delete (or a change that took the record out of the cursor's filters) the cursor
// stands on the record that followed; one step back lets the next read deliver that record.
void StepBack(TDataCursor& cursor) { cursor.GetPriorRecord(nullptr); }

// The engine cursor under a source table that the statement opened.
TDataCursor& EngineCursor(const TSourceTable& table) {
  auto* cursor = dynamic_cast<TSqlDataCursor*>(table.Cursor.get());
  if (cursor == nullptr) SqlError("Internal error: table '" + table.TableName + "' is not open");
  return cursor->Cursor();
}

// Values read from the source tables' current rows; LASTAUTOINC() from the statement's function
// tables.
class JoinedRowsHost : public StatementHost {
 public:
  explicit JoinedRowsHost(TSelectRun& run) : run_(run) {}
  bool GetColumnValue(const uint8_t* record, TExpToken& token) override {
    return run_.GetColumnValue(record, token);
  }

 private:
  TSelectRun& run_;
};

// Whether a DELETE's rows are the records of its table alone, walked in natural order (see
// DeleteWalkingTable; a cursor whose records are elsewhere reads no run and queues nothing, so the
// walk goes record by record).
bool DeletesWalkingTable(const TDataQuery& query, const TSourceTable& target,
                         const TDataCursor& cursor) {
  return query.SourceTables.size() == 1 && query.SourceTables.front().get() == &target &&
         target.Joins.empty() && cursor.InNaturalOrder();
}

// DELETE of the table alone in natural order: the records the file's read-ahead run holds are
// taken where they lie and the condition tested there, instead of each read into the statement's
// record buffer through the join walk. A record that passes is queued with the cursor (pinned
// while the run still holds it) and the queue deleted in one go (each index's keys in key order)
// when it reaches the next commit, kQueuedDeletes records, or the end of the walk; nothing reads
// the table between, since the walk only goes on past the queued records. With a progress
// handler, which may look at the table between two rows, or a record the cursor cannot queue,
// each record goes at once: the cursor is placed on it, it is deleted while the run still holds
// it, and then the cursor goes back on the last record taken. A record the run does not hold is
// read the general way, which reads the run that follows.
int32_t DeleteWalkingTable(TDataQuery& query, TSelectRun& run, TSourceTable& target,
                           TDataCursor& cursor, CommitPolicy& commits, Progress& progress) {
  constexpr int32_t kRunRecords = 256;
  constexpr size_t kQueuedDeletes = 4096;
  const uint8_t* records[kRunRecords];
  int32_t numbers[kRunRecords];
  // Keeps the bytes of the records taken readable while the deletes move the file on.
  std::vector<std::shared_ptr<const void>> holds;
  std::vector<uint8_t> read(static_cast<size_t>(cursor.GetRecordSize()));
  // The condition reads the table's current row where the record lies; at the end the table
  // stands as after the last read of a walk.
  struct LeaveAtEnd {
    TSourceTable& table;
    ~LeaveAtEnd() {
      table.SetInPlaceRecord(nullptr);
      table.AtEnd = true;
    }
  } leave_at_end{target};
  const auto place = [&cursor](int32_t number) {
    uint8_t bookmark[4];
    PutLE32(bookmark, static_cast<uint32_t>(number));
    return cursor.SetToBookmark(bookmark);
  };
  int32_t rows = 0;
  const auto remove = [&](const uint8_t* record) {
    cursor.DeleteRecord(record, false);
    ++rows;
    commits.RowDone(rows, cursor);
  };
  // The numbers of the queued records, in walk order.
  std::vector<int32_t> queued;
  struct DropQueue {
    TDataCursor& cursor;
    ~DropQueue() { cursor.DropQueuedDeletes(); }
  } drop_queue{cursor};
  // Set when deleting the queue placed the cursor elsewhere than the walk left it.
  bool moved = false;
  std::vector<uint8_t> again(read.size());
  const auto delete_queued = [&] {
    if (queued.empty()) return;
    // Whatever happens, the queue is done with: a failure is not met twice.
    struct ClearQueued {
      std::vector<int32_t>& numbers;
      ~ClearQueued() { numbers.clear(); }
    } clear_queued{queued};
    const auto deleted = static_cast<size_t>(cursor.DeleteQueued());
    for (size_t i = 0; i < deleted; ++i) {
      ++rows;
      commits.RowDone(rows, cursor);
    }
    // Those it could not delete go one by one, as they would have gone without the queue; the
    // first of them says why, unless it is no longer there to delete.
    for (size_t i = deleted; i < queued.size(); ++i) {
      moved = true;
      if (!place(queued[i])) continue;
      cursor.GetCurrentRecord(again.data());
      remove(again.data());
    }
  };
  const bool queue = !progress.Reports();
  // Queues record `number`, deleting the queue when the next commit is due; false when the
  // record cannot be queued (the queue is deleted then, and the record is to go at once).
  const auto queue_delete = [&](int32_t number) {
    if (!cursor.QueueDelete(number)) {
      delete_queued();
      return false;
    }
    queued.push_back(number);
    const int64_t due = std::min<int64_t>(commits.RowsBeforeCommit(rows), kQueuedDeletes);
    if (static_cast<int64_t>(queued.size()) >= due) delete_queued();
    return true;
  };
  target.Cursor->SetToBegin();
  target.AtEnd = false;
  int32_t row_number = 0;
  try {
    while (!progress.Stopped()) {
      const int32_t count = cursor.ReadRunRecords(kRunRecords, records, numbers, holds);
      if (count == 0) {
        // The records taken before are done with: the file may read the next run into their
        // block.
        holds.clear();
        const uint16_t code = cursor.GetNextRecord(read.data());
        // As a walk's first read: the locks held since the refresh end here.
        if (!query.HeldReadLocks.empty()) query.ReleaseHeldReadLocks();
        if (code == MARL_EOF) break;
        if (code != 0) RaiseTableError(code, target.TableName, target.DatabaseName);
        progress.Step(++row_number);
        target.SetInPlaceRecord(read.data());
        if (!run.RowPasses()) continue;
        if (queue) {
          const int32_t number = cursor.GetRecordId();
          const bool queued_it = queue_delete(number);
          // The walk goes on from this record's number, deleted or not.
          if (std::exchange(moved, false) && !place(number)) {
            StepBack(cursor);
            continue;
          }
          if (queued_it) continue;
        }
        remove(read.data());
        continue;
      }
      const int32_t last = numbers[count - 1];
      int32_t standing = last;
      for (int32_t k = 0; k < count && !progress.Stopped(); ++k) {
        progress.Step(++row_number);
        target.SetInPlaceRecord(records[k]);
        if (!run.RowPasses()) continue;
        if (queue) {
          const bool queued_it = queue_delete(numbers[k]);
          if (std::exchange(moved, false)) standing = 0;
          if (queued_it) continue;
        }
        if (standing != numbers[k] && !place(numbers[k])) {
          // No longer there to delete; the cursor stands on what followed it.
          standing = 0;
          continue;
        }
        standing = numbers[k];
        remove(records[k]);
      }
      if (progress.Stopped()) break;
      // A deleted record's number is where the walk goes on from; else the last record taken,
      // stepping back from its follower should it no longer be there.
      if (standing != last && !place(last)) StepBack(cursor);
    }
    delete_queued();
  } catch (...) {
    // The rows that passed before the failure go, as they would have gone before it.
    delete_queued();
    throw;
  }
  return rows;
}

// The rows of an UPDATE or DELETE: the statement's tables (the target alone, or with FROM and
// joins) planned as for a copied SELECT, the joined rows walked from the driving table, a row
// used when both residues hold. Rows whose target record was met just before count once.
int32_t ExecuteUpdateOrDelete(TDataQuery& query, TDataDirectory& own,
                              const TSqlProgressHandler& handler) {
  const bool update = query.Kind == kSqlUpdate;
  TSourceTable& target = *query.SourceTables.front();
  TSelectRun run(query);
  run.PrepareDataChange();
  TDataCursor& cursor = EngineCursor(target);
  if (cursor.HasAutoIncField()) cursor.SetSuppressAutoInc(query.NoAutoInc);
  own.Session().CallTransactionHook(cursor.Directory(), update ? kHookUpdate : kHookDelete);
  std::vector<TargetColumn> columns;
  if (update) {
    columns = ResolveTargets(query, cursor, false, query.UpdateValues.size());
    TypeCheckContext context = run.SourceContext("update values");
    context.bind_function_table = FunctionTableBinder(query);
    CheckValues(query, columns, context);
  }
  // Also brings the LASTAUTOINC() tables up to date.
  run.PlaceDataChange(&target);
  JoinedRowsHost host(run);
  CommitPolicy commits(*cursor.Directory(), query, cursor);
  Progress progress(handler, *cursor.Directory(), cursor.GetRecordCount());
  if (!update && DeletesWalkingTable(query, target, cursor)) {
    const int32_t deleted = DeleteWalkingTable(query, run, target, cursor, commits, progress);
    commits.Finish();
    progress.Finish();
    return deleted;
  }
  const size_t record_size = static_cast<size_t>(cursor.GetRecordSize());
  std::vector<uint8_t> edit(record_size);
  RowValues row_values(query);
  // The image of the target record deleted last, or updated last when the change took it out of
  // the target cursor's filters: joined rows that still carry it are passed over.
  std::vector<uint8_t> left;
  TSourceTable& driver = *query.SourceTables.front();
  int32_t rows = 0;
  int32_t row_number = 0;
  int32_t last_seen = 0;
  int32_t last_changed = 0;
  bool found = driver.FirstMatch(kJoinLink);
  while (found && !progress.Stopped()) {
    uint8_t* record = target.RecordBuffer();
    const int32_t id = cursor.GetRecordId();
    if (id != last_seen) {
      last_seen = id;
      progress.Step(++row_number);
    }
    const bool gone = !left.empty() && std::memcmp(record, left.data(), record_size) == 0;
    if (gone || !run.RowPasses()) {
      found = driver.NextMatch();
      continue;
    }
    if (update) {
      std::memcpy(edit.data(), record, record_size);
      try {
        cursor.GetCurrentRecord(edit.data(), true);
        row_values.Store(cursor, edit.data(), columns, query, &host, "UPDATE", true);
        cursor.ModifyRecord(edit.data(), true, true);
      } catch (...) {
        cursor.CancelRecord();
        throw;
      }
      if (id != last_changed) ++rows;
      last_changed = id;
      commits.RowDone(rows, cursor);
      if (!cursor.Eof() && cursor.GetRecordId() == id) {
        cursor.GetCurrentRecord(record, false);
      } else {
        // The new values took the record out of the cursor's filters: it stands on what followed.
        StepBack(cursor);
        left.assign(record, record + record_size);
      }
      found = driver.NextMatch();
      continue;
    }
    // Walking the table itself in natural order, the cursor left on the deleted record's number
    // steps on to the record that followed it (the number is no longer among the visible ones);
    // in an index order, or driven from another table, it is set on the follower and steps back.
    const bool walk_on = &target == &driver && cursor.InNaturalOrder();
    cursor.DeleteRecord(record, !walk_on);
    ++rows;
    commits.RowDone(rows, cursor);
    if (walk_on) {
      found = driver.ContinueMatch();
    } else if (&target == &driver) {
      StepBack(cursor);
      found = driver.ContinueMatch();
    } else {
      StepBack(cursor);
      left.assign(record, record + record_size);
      found = driver.NextMatch();
    }
  }
  commits.Finish();
  progress.Finish();
  return rows;
}

// ---- Transactions ----

int32_t ExecuteTransaction(TDataQuery& query, TDataDirectory& directory) {
  std::string name = directory.GetDatabaseName();
  if (query.Kind == kSqlStartTransaction) {
    if (directory.InTransaction()) {
      SqlError("Transaction already in progress for database '" + name + "'");
    }
    directory.StartTransaction();
    return 0;
  }
  if (!directory.InTransaction())
    SqlError("Transaction not in progress for database '" + name + "'");
  if (query.Kind == kSqlRollback) {
    directory.Rollback();
  } else {
    directory.Commit({.Flush = query.CommitFlush});
  }
  return 0;
}

// ---- Data definition ----

uint16_t MatchColumn(const std::vector<TFieldDesc>& fields, const std::string& column,
                     const std::string& index_name, bool text_index) {
  for (const TFieldDesc& field : fields) {
    if (SameName(field.Name(), column)) return field.Number();
  }
  SqlError(text_index
               ? "Invalid field name '" + column + "' specified for text index"
               : "Invalid field name '" + column + "' specified for index '" + index_name + "'");
}

TIndexDescriptor BuildIndex(TCreateIndex& index, const std::vector<TFieldDesc>& fields) {
  if (index.ColumnNames.size() != index.Columns.size()) index.FillColumnNames();
  TIndexDescriptor descriptor;
  descriptor.Name = index.Name.substr(0, 30);
  descriptor.Unique = index.Unique;
  descriptor.Descending = index.Descending;
  descriptor.CaseInsensitive = index.NoCase;
  descriptor.Compression = index.Compression;
  size_t count = std::min<size_t>(index.ColumnNames.size(), kMaxKeyFields);
  descriptor.FieldCount = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    descriptor.FieldDescending[i] = index.Descending ? 1 : 0;
    descriptor.FieldNumbers[i] = MatchColumn(fields, index.ColumnNames[i], index.Name, false);
  }
  return descriptor;
}

TIndexDescriptor BuildTextIndex(TCreateIndex& index, const std::vector<TFieldDesc>& fields) {
  if (index.ColumnNames.size() != index.Columns.size()) index.FillColumnNames();
  TIndexDescriptor descriptor;
  descriptor.Name = "Sys Text";
  descriptor.Compression = kCompressFull;
  size_t count = std::min<size_t>(index.ColumnNames.size(), kMaxKeyFields);
  descriptor.FieldCount = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    descriptor.FieldNumbers[i] = MatchColumn(fields, index.ColumnNames[i], "", true);
  }
  return descriptor;
}

TFieldDesc FieldDescriptor(TCreateField& field, uint16_t number) {
  field.FillDescriptor(number);
  TFieldDesc desc;
  desc.SetNumber(number);
  desc.SetName(field.Name.substr(0, 30));
  desc.SetDescription(field.Description.substr(0, 50));
  desc.SetType(field.DataType);
  desc.SetSubType(field.SubType);
  desc.SetLength(static_cast<uint8_t>(std::clamp<int32_t>(field.Size, 0, 255)));
  desc.SetDecimals(field.Decimals);
  desc.SetRequired(field.Required);
  desc.SetCharCase(field.CharCase);
  desc.SetMinimum(field.MinimumText.substr(0, 50));
  desc.SetMaximum(field.MaximumText.substr(0, 50));
  desc.SetDefault(field.DefaultText.substr(0, 50));
  desc.SetComputed(false);
  return desc;
}

int32_t ExecuteCreateTable(TDataQuery& query, TDataDirectory& own) {
  std::string database, name;
  SplitTableName(query.TargetTableName, database, name);
  TargetDirectory directory(own, query.InMemoryTarget, database);
  TCreateTableParams params;
  for (size_t i = 0; i < query.CreateFields.size(); ++i) {
    params.Fields.push_back(FieldDescriptor(*query.CreateFields[i], static_cast<uint16_t>(i + 1)));
  }
  params.Indexes = {TIndexDescriptor{}};
  if (!query.CreateIndexes.empty())
    params.Indexes[0] = BuildIndex(*query.CreateIndexes[0], params.Fields);
  params.PrimaryKeyOptional = true;
  if (query.TextIndex != nullptr)
    params.TextIndex = BuildTextIndex(*query.TextIndex, params.Fields);
  if (query.IfNotExists && directory->TableExists(name, query.InMemoryTarget)) return 0;
  params.LanguageId = query.LanguageId;
  params.SortId = query.SortId;
  params.SpaceChars = query.SpaceChars;
  params.IncludeChars = query.IncludeChars;
  if (query.StopWordsGiven) params.StopWords = &query.StopWords;
  params.BlobBlockSize = static_cast<uint32_t>(query.BlobBlockSize);
  params.Description = query.Description;
  params.Password = query.Password;
  params.Encrypted = query.Encrypted;
  params.UserMajorVersion = static_cast<int16_t>(query.UserMajorVersion);
  params.UserMinorVersion = static_cast<int16_t>(query.UserMinorVersion);
  auto cursor = WorkCursor(query, directory.get(), name, query.InMemoryTarget, true);
  cursor->CreateTable(params);
  return 0;
}

std::vector<TFieldDesc> TableFields(const TDataCursor& cursor) {
  std::vector<TFieldDesc> fields;
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) fields.push_back(cursor.GetFieldDesc(n));
  return fields;
}

int32_t ExecuteCreateIndex(TDataQuery& query, TDataDirectory& own) {
  std::string database, name;
  SplitTableName(query.TargetTableName, database, name);
  TargetDirectory directory(own, query.InMemoryTarget, database);
  auto cursor = WorkCursor(query, directory.get(), name, query.InMemoryTarget, true);
  cursor->Open();
  TCreateIndex& index = *query.CreateIndexes.front();
  TIndexDescriptor descriptor = BuildIndex(index, TableFields(*cursor));
  if (query.IfNotExists && cursor->IndexExists(descriptor.Name)) return 0;
  cursor->AddIndex(descriptor);
  return 0;
}

int32_t ExecuteDropTable(TDataQuery& query, TDataDirectory& own) {
  std::string database, name;
  SplitTableName(query.TargetTableName, database, name);
  TargetDirectory directory(own, query.InMemoryTarget, database);
  if (query.IfExists && !directory->TableExists(name, query.InMemoryTarget)) return 0;
  auto cursor = WorkCursor(query, directory.get(), name, query.InMemoryTarget, true);
  cursor->DeleteTable();
  return 0;
}

int32_t ExecuteDropIndex(TDataQuery& query, TDataDirectory& own) {
  std::string database, name;
  SplitTableName(query.TargetTableName, database, name);
  TargetDirectory directory(own, query.InMemoryTarget, database);
  auto cursor = WorkCursor(query, directory.get(), name, query.InMemoryTarget, true);
  cursor->Open();
  if (SameText(query.IndexName, "PRIMARY")) {
    if (query.IfExists && cursor->HasNoPrimaryKey()) return 0;
    cursor->DeleteIndex("", true);
  } else {
    if (query.IfExists && !cursor->IndexExists(query.IndexName)) return 0;
    cursor->DeleteIndex(query.IndexName, true);
  }
  return 0;
}

size_t FindField(const std::vector<TFieldDesc>& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameName(fields[i].Name(), name)) return i;
  }
  SqlError("Column " + name + " not found");
}

// Moves fields[from] to the 1-based position (0 = where it is; beyond the end = last).
void MoveField(std::vector<TFieldDesc>& fields, size_t from, int32_t position) {
  if (position <= 0) return;
  TFieldDesc field = fields[from];
  fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(from));
  size_t to = std::min<size_t>(static_cast<size_t>(position - 1), fields.size());
  fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(to), field);
}

void RedefineField(TCreateField& action, TFieldDesc& desc) {
  if (action.DataType != 0) {
    desc.SetType(action.DataType);
    desc.SetSubType(action.SubType);
    desc.SetLength(static_cast<uint8_t>(std::clamp<int32_t>(action.Size, 0, 255)));
    desc.SetDecimals(action.Decimals);
  }
  if (!action.NewName.empty()) desc.SetName(action.NewName.substr(0, 30));
  if (action.DescriptionGiven) desc.SetDescription(action.Description.substr(0, 50));
  if (action.RequiredGiven) desc.SetRequired(action.Required);
  if (action.CharCaseGiven) desc.SetCharCase(action.CharCase);
  if (action.DefaultGiven) desc.SetDefault(action.DefaultText.substr(0, 50));
  if (action.MinimumGiven) desc.SetMinimum(action.MinimumText.substr(0, 50));
  if (action.MaximumGiven) desc.SetMaximum(action.MaximumText.substr(0, 50));
}

}  // namespace

std::function<void(TExpToken&, const std::string&)> FunctionTableBinder(TDataQuery& query) {
  return [&query](TExpToken& function, const std::string& table_name) {
    auto table = std::make_unique<TSourceTable>(&query);
    table->SetTableName(table_name);
    for (const auto& known : query.FunctionTables) {
      if (SameName(known->TableName, table->TableName) &&
          SameName(known->DatabaseName, table->DatabaseName)) {
        function.SetSourceTable(known.get());
        return;
      }
    }
    query.FunctionTables.push_back(std::move(table));
    TSourceTable& added = *query.FunctionTables.back();
    added.Open(false);
    function.SetSourceTable(&added);
  };
}

void RefreshFunctionTables(TDataQuery& query) {
  for (const auto& table : query.FunctionTables) {
    auto* cursor = dynamic_cast<TSqlDataCursor*>(table->Cursor.get());
    if (cursor == nullptr) SqlError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    cursor->Cursor().Refresh();
  }
}

int32_t FunctionTableAutoInc(const TExpToken& function) {
  auto* const* table = std::get_if<TSourceTable*>(&function.SourceTable());
  if (table == nullptr || *table == nullptr) return 0;
  auto* cursor = dynamic_cast<TSqlDataCursor*>((*table)->Cursor.get());
  return cursor != nullptr ? cursor->Cursor().GetLastAutoIncValue() : 0;
}

AlterStructure BuildAlterStructure(TDataQuery& query, TDataCursor& cursor) {
  AlterStructure alter;
  TCreateTableParams& params = alter.Params;
  params.Encrypted = query.EncryptedGiven ? query.Encrypted : cursor.IsEncrypted();
  params.Password = query.EncryptedGiven ? query.Password : cursor.GetPassword();
  params.LanguageId = query.LanguageGiven ? query.LanguageId : cursor.GetLanguageId();
  params.SortId = query.SortGiven ? query.SortId : cursor.GetSortId();
  params.BlobBlockSize = query.BlobBlockSizeGiven ? static_cast<uint32_t>(query.BlobBlockSize)
                                                  : cursor.GetBlobBlockSize();
  params.Description = query.DescriptionGiven ? query.Description : cursor.GetDescription();
  params.UserMajorVersion = query.UserMajorVersionGiven
                                ? static_cast<int16_t>(query.UserMajorVersion)
                                : cursor.GetUserMajorVersion();
  params.UserMinorVersion = query.UserMinorVersionGiven
                                ? static_cast<int16_t>(query.UserMinorVersion)
                                : cursor.GetUserMinorVersion();
  alter.LastAutoInc = query.LastAutoInc;

  std::vector<TFieldDesc>& fields = params.Fields;
  uint16_t highest = 0;
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
    fields.push_back(cursor.GetFieldDesc(n));
    highest = std::max(highest, fields.back().Number());
  }
  for (const auto& owned : query.CreateFields) {
    TCreateField& action = *owned;
    if (action.IsAdd) {
      ++highest;
      TFieldDesc desc = FieldDescriptor(action, highest);
      fields.push_back(desc);
      MoveField(fields, fields.size() - 1, action.Position);
    } else if (action.IsRedefine) {
      action.FillDescriptor(0);
      size_t at = FindField(fields, action.Name);
      RedefineField(action, fields[at]);
      MoveField(fields, at, action.Position);
    } else if (action.IsDrop) {
      action.FillDescriptor(0);
      size_t at = FindField(fields, action.Name);
      fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  const TIndexFile& index_file = cursor.Table()->Index();
  bool has_primary = !cursor.HasNoPrimaryKey();
  params.Indexes.assign(1, has_primary ? index_file.GetDescriptor(0) : TIndexDescriptor{});
  for (int n = 1; n <= cursor.GetIndexCount(); ++n)
    params.Indexes.push_back(index_file.GetDescriptor(n));
  bool primary_dropped = false;
  for (const auto& owned : query.CreateIndexes) {
    TCreateIndex& action = *owned;
    if (action.IsDrop) {
      params.Indexes[0] = TIndexDescriptor{};
      primary_dropped = true;
      continue;
    }
    if (action.IsAdd && has_primary && !primary_dropped) {
      SqlError("Cannot REDEFINE the primary key using the ADD keyword");
    }
    // The descending flags follow the statement's DESC, as CREATE TABLE sets them.
    params.Indexes[0] = BuildIndex(action, fields);
  }
  params.PrimaryKeyOptional = true;
  params.TextIndex = query.TextIndex != nullptr ? BuildTextIndex(*query.TextIndex, fields)
                                                : index_file.GetDescriptor(kSysTextSlot);
  // The character sets pass through whenever they were written; empty sets keep the defaults.
  params.SpaceChars = query.SpaceChars;
  params.IncludeChars = query.IncludeChars;
  if (query.StopWordsGiven) params.StopWords = &query.StopWords;
  return alter;
}

namespace {

int32_t ExecuteAlterTable(TDataQuery& query, TDataDirectory& own) {
  std::string database, name;
  SplitTableName(query.TargetTableName, database, name);
  TargetDirectory directory(own, query.InMemoryTarget, database);
  auto cursor = WorkCursor(query, directory.get(), name, query.InMemoryTarget, true);
  cursor->Open();
  AlterStructure alter = BuildAlterStructure(query, *cursor);
  cursor->Close();
  TRestructureParams restructure;
  restructure.Structure = std::move(alter.Params);
  restructure.LastAutoIncValue = alter.LastAutoInc;
  RestructureTable(*cursor, restructure);
  return 0;
}

}  // namespace

int32_t ExecuteDataQuery(TDataQuery& query, TDataDirectory& directory,
                         const TSqlProgressHandler& progress) {
  return ExecuteDataQuery(query, directory, progress, nullptr);
}

int32_t ExecuteDataQuery(TDataQuery& query, TDataDirectory& directory,
                         const TSqlProgressHandler& progress,
                         std::unique_ptr<TPreparedInsert>* keep) {
  switch (query.Kind) {
    case kSqlInsert:
      return ExecuteInsert(query, directory, progress, keep);
    case kSqlUpdate:
    case kSqlDelete:
      return ExecuteUpdateOrDelete(query, directory, progress);
    case kSqlCreateTable:
      return ExecuteCreateTable(query, directory);
    case kSqlCreateIndex:
      return ExecuteCreateIndex(query, directory);
    case kSqlDropTable:
      return ExecuteDropTable(query, directory);
    case kSqlDropIndex:
      return ExecuteDropIndex(query, directory);
    case kSqlAlterTable:
      return ExecuteAlterTable(query, directory);
    case kSqlStartTransaction:
    case kSqlRollback:
    case kSqlCommit:
      return ExecuteTransaction(query, directory);
    default:
      SqlError(StatementKindName(query.Kind) + " statements cannot be run by this statement");
  }
}

}  // namespace dorvik::marl

// SELECT preparation and execution: the result columns with their names and types, the
// live-or-copied decision, the copied rows, the whole-table aggregate, grouping with the HAVING
// test, DISTINCT, ORDER BY, TOP and the combination of UNIONed blocks.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_exec.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/thread_spare.h"
#include "engine/storage/database_directory.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_session.h"
#include "engine/storage/languages.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

constexpr size_t kMaxResultColumns = 1024;
constexpr size_t kResultNameMax = 30;
constexpr int32_t kMaxStringSize = 251;

template <typename T, typename Value>
T Read(const Value& value) {
  T result{};
  if (value.Data.size() >= sizeof(T)) std::memcpy(&result, value.Data.data(), sizeof(T));
  return result;
}

template <typename T>
void Write(TSqlValue& value, T number) {
  value.IsNull = false;
  value.Data.resize(sizeof(T));
  std::memcpy(value.Data.data(), &number, sizeof(T));
}

template <typename Value>
Currency ReadCurrency(const Value& value) {
  if (value.Data.size() < 34) return Currency();
  return BcdValueToCurrency(value.Data.data());
}

void WriteCurrency(TSqlValue& value, Currency amount, uint8_t decimals) {
  value.IsNull = false;
  value.Data.assign(34, 0);
  CurrencyToBcdValue(decimals, amount, value.Data.data());
}

int Sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// NULL sorts before every value. Strings compare under the statement's collation.
template <typename Value>
int CompareValues(uint8_t type, const Value& a, const Value& b, bool no_case, uint16_t language_id,
                  uint16_t sort_id) {
  if (a.IsNull || b.IsNull) return a.IsNull == b.IsNull ? 0 : (a.IsNull ? -1 : 1);
  switch (type) {
    case kExpTypeSmallInt:
    case kExpTypeBoolean:
      return Sign(Read<int16_t>(a), Read<int16_t>(b));
    case kExpTypeWord:
      return Sign(Read<uint16_t>(a), Read<uint16_t>(b));
    case kExpTypeInteger:
    case kExpTypeDate:
    case kExpTypeTime:
      return Sign(Read<int32_t>(a), Read<int32_t>(b));
    case kExpTypeLargeInt:
      return Sign(Read<int64_t>(a), Read<int64_t>(b));
    case kExpTypeFloat:
    case kExpTypeTimestamp:
      return Sign(Read<double>(a), Read<double>(b));
    case kExpTypeBcd:
      return Sign(ReadCurrency(a).Raw(), ReadCurrency(b).Raw());
    case kExpTypeString:
      if (language_id == 0 && !no_case) {
        // Byte order: the common part decides, else the shorter text is first unless the
        // longer one goes on with a zero byte (there the collation's rule answers).
        const size_t n = std::min(a.Data.size(), b.Data.size());
        const int c = n == 0 ? 0 : std::memcmp(a.Data.data(), b.Data.data(), n);
        if (c != 0) return c < 0 ? -1 : 1;
        if (a.Data.size() == b.Data.size()) return 0;
        const uint8_t next = a.Data.size() > n ? a.Data[n] : b.Data[n];
        if (next != 0) return a.Data.size() < b.Data.size() ? -1 : 1;
      }
      return Sign(
          LocaleCompareStr(
              language_id, sort_id,
              std::string_view(reinterpret_cast<const char*>(a.Data.data()), a.Data.size()),
              no_case, 0,
              std::string_view(reinterpret_cast<const char*>(b.Data.data()), b.Data.size())),
          0);
    default: {
      size_t n = std::min(a.Data.size(), b.Data.size());
      for (size_t i = 0; i < n; ++i) {
        if (a.Data[i] != b.Data[i]) return a.Data[i] < b.Data[i] ? -1 : 1;
      }
      return Sign(a.Data.size(), b.Data.size());
    }
  }
}

// The length of text cut to at most max_bytes without splitting a character (as CutUtf8).
size_t CutUtf8Length(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void SetNullValue(TSqlValue& value) {
  value.IsNull = true;
  value.Data.clear();
}

// A token's value in the column's type and size, into `value` (its buffer reused); strings keep
// at most the column's characters, and an empty string is NULL.
void StoreTokenValue(const TExpToken& token, const TResultColumnInfo& column, TSqlValue& value) {
  if (token.IsNull) {
    SetNullValue(value);
    return;
  }
  value.IsNull = false;
  const int32_t size =
      std::max(0, std::min<int32_t>(token.DataSize, static_cast<int32_t>(token.Data.size())));
  if (column.DataType == kExpTypeBlob || column.DataType == kExpTypeBytes ||
      column.DataType == kExpTypeVarBytes) {
    value.Data.assign(token.Data.begin(), token.Data.begin() + size);
    if (column.DataType == kExpTypeBlob &&
        (token.SubType == kExpSubTypeMemo || token.SubType == kExpSubTypeFormattedMemo)) {
      // A memo is kept without its terminator.
      value.Data.resize(
          strnlen(reinterpret_cast<const char*>(value.Data.data()), value.Data.size()));
    }
    if (column.DataType != kExpTypeBlob && static_cast<int32_t>(value.Data.size()) > column.Size) {
      value.Data.resize(static_cast<size_t>(column.Size));
    }
    return;
  }
  const bool convert = token.DataType != column.DataType ||
                       (column.DataType == kExpTypeBcd && token.Decimals != column.Decimals);
  if (!convert) {
    // Same type: the bytes as they are, without the conversion buffer.
    const auto* data = token.Data.data();
    if (column.DataType == kExpTypeString) {
      const size_t limit = static_cast<size_t>(std::min(size, kConvertBufferSize));
      size_t length = strnlen(reinterpret_cast<const char*>(data), limit);
      length = CutUtf8Length(std::string_view(reinterpret_cast<const char*>(data), length),
                             static_cast<size_t>(std::max(column.Size - 1, 0)));
      if (length == 0) {
        SetNullValue(value);
        return;
      }
      value.Data.assign(data, data + length);
      return;
    }
    const auto fixed = static_cast<size_t>(ExpTypeFixedSize(column.DataType));
    const size_t copied =
        std::min({fixed, static_cast<size_t>(size), static_cast<size_t>(kConvertBufferSize)});
    value.Data.assign(data, data + copied);
    value.Data.resize(fixed, 0);
    return;
  }
  uint8_t buffer[kConvertBufferSize] = {};
  std::memcpy(buffer, token.Data.data(), static_cast<size_t>(std::min(size, kConvertBufferSize)));
  if (token.DataType == kExpTypeString) buffer[kConvertBufferSize - 1] = 0;
  ConvertFieldValue(token.DataType, token.DataSize, token.Decimals, column.DataType, column.Size,
                    column.Decimals, buffer);
  if (column.DataType == kExpTypeString) {
    size_t length = strnlen(reinterpret_cast<const char*>(buffer), sizeof(buffer));
    length = CutUtf8Length(std::string_view(reinterpret_cast<const char*>(buffer), length),
                           static_cast<size_t>(std::max(column.Size - 1, 0)));
    if (length == 0) {
      SetNullValue(value);
      return;
    }
    value.Data.assign(buffer, buffer + length);
    return;
  }
  value.Data.assign(buffer, buffer + ExpTypeFixedSize(column.DataType));
}

template <typename Value>
void ValueToToken(const Value& value, const TResultColumnInfo& column, TExpToken& token) {
  token.DataType = column.DataType;
  token.SubType = column.SubType;
  token.Decimals = column.Decimals;
  token.IsNull = value.IsNull;
  const bool text = column.DataType == kExpTypeString;
  int32_t size = static_cast<int32_t>(value.Data.size()) + (text ? 1 : 0);
  token.SetDataSize(std::max(size, ExpTypeFixedSize(column.DataType)));
  std::fill(token.Data.begin(), token.Data.end(), 0);
  if (!value.Data.empty()) std::memcpy(token.Data.data(), value.Data.data(), value.Data.size());
}

// Reads result columns of a row (HAVING on a group row).
class TRowHost : public TExpressionHost {
 public:
  TRowHost(const TSqlRow& row, const std::vector<TResultColumnInfo>& columns)
      : row_(row), columns_(columns) {}
  bool GetColumnValue(const uint8_t*, TExpToken& token) override {
    if (token.FieldNo == 0 || token.FieldNo > row_.size()) {
      RaiseSelectError("Internal error: Column '" + token.ColumnName + "' specified illegally");
    }
    ValueToToken(row_[token.FieldNo - 1], columns_[token.FieldNo - 1], token);
    return true;
  }
  int32_t LastAutoIncValue(const TExpToken& function) override {
    return FunctionTableAutoInc(function);
  }

 private:
  const TSqlRow& row_;
  const std::vector<TResultColumnInfo>& columns_;
};

std::string AggregatePrefix(uint8_t aggregate) {
  switch (aggregate) {
    case kAggSum:
      return "Sum Of ";
    case kAggRunSum:
      return "Running Sum Of ";
    case kAggMin:
      return "Min Of ";
    case kAggMax:
      return "Max Of ";
    case kAggAvg:
      return "Average Of ";
    case kAggCount:
      return "Count Of ";
    default:
      return "";
  }
}

std::string LastBytes(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// a + b in the column's type (SUM, RUNSUM, AVG's sum); a NULL side gives the other.
TSqlValue AddValues(const TResultColumnInfo& column, const TSqlValue& a, const TSqlValue& b) {
  if (a.IsNull) return b;
  if (b.IsNull) return a;
  TSqlValue sum;
  switch (column.DataType) {
    case kExpTypeSmallInt:
      Write<int16_t>(sum, static_cast<int16_t>(Read<int16_t>(a) + Read<int16_t>(b)));
      break;
    case kExpTypeWord:
      Write<uint16_t>(sum, static_cast<uint16_t>(Read<uint16_t>(a) + Read<uint16_t>(b)));
      break;
    case kExpTypeInteger:
    case kExpTypeDate:
    case kExpTypeTime:
      Write<int32_t>(sum, static_cast<int32_t>(static_cast<uint32_t>(Read<int32_t>(a)) +
                                               static_cast<uint32_t>(Read<int32_t>(b))));
      break;
    case kExpTypeLargeInt:
      Write<int64_t>(sum, static_cast<int64_t>(static_cast<uint64_t>(Read<int64_t>(a)) +
                                               static_cast<uint64_t>(Read<int64_t>(b))));
      break;
    case kExpTypeFloat:
    case kExpTypeTimestamp:
      Write<double>(sum, Read<double>(a) + Read<double>(b));
      break;
    case kExpTypeBcd:
      try {
        WriteCurrency(sum, ReadCurrency(a) + ReadCurrency(b), column.Decimals);
      } catch (...) {
        return TSqlValue{};  // beyond the currency range
      }
      break;
    default:
      return a;
  }
  return sum;
}

// The room of a finished run's list of rows, kept by the thread (up to kMaxSpareListBytes) for
// the rows of the next run (see TThreadSpare).
struct SpareRowListTag {};
using SpareRowList = TThreadSpare<std::vector<const uint32_t*>, SpareRowListTag>;
constexpr size_t kMaxSpareListBytes = size_t{16} << 20;

// The first block of a finished run's rows, kept by the thread for the next run's first rows: a
// lookup or a short result then takes no new block for each run. Later blocks double in size up
// to kMaxRowBlock; a row larger than the block due gets a block of its own size.
struct SpareRowBlockTag {};
using SpareRowBlock = TThreadSpare<std::unique_ptr<uint8_t[]>, SpareRowBlockTag>;
constexpr size_t kFirstRowBlock = size_t{16} << 10;
constexpr size_t kMaxRowBlock = size_t{1} << 20;

// The work vectors of a sort (row order, key bytes), kept by the thread between sorts (see
// TThreadSpare). A sort takes them (a sort within a sort finds none and makes its own) and gives
// them back, unless they grew past kMaxSortScratchBytes.
struct SortScratch {
  std::vector<uint32_t> order;
  std::vector<uint8_t> key_bytes;
  std::vector<uint32_t> key_ends;
  std::vector<uint64_t> key_heads;
};
struct SortScratchTag {};
using SpareSortScratch = TThreadSpare<SortScratch, SortScratchTag>;
constexpr size_t kMaxSortScratchBytes = size_t{16} << 20;

SortScratch TakeSortScratch() {
  SortScratch* spare = SpareSortScratch::Get();
  return spare == nullptr ? SortScratch{} : std::exchange(*spare, SortScratch{});
}

void ReturnSortScratch(SortScratch& scratch) noexcept {
  SortScratch* spare = SpareSortScratch::Get();
  if (spare == nullptr) return;
  const size_t bytes = scratch.order.capacity() * sizeof(uint32_t) + scratch.key_bytes.capacity() +
                       scratch.key_ends.capacity() * sizeof(uint32_t) +
                       scratch.key_heads.capacity() * sizeof(uint64_t);
  if (bytes > kMaxSortScratchBytes) return;
  scratch.order.clear();
  scratch.key_bytes.clear();
  scratch.key_ends.clear();
  scratch.key_heads.clear();
  *spare = std::move(scratch);
}

}  // namespace

void TSqlRowSet::Row::CopyTo(TSqlRow& row) const {
  row.resize(columns_);
  for (size_t i = 0; i < columns_; ++i) {
    const TSqlValueRef value = (*this)[i];
    row[i].IsNull = value.IsNull;
    row[i].Data.assign(value.Data.begin(), value.Data.end());
  }
}

TSqlRowSet::TSqlRowSet(TSqlRowSet&& other) noexcept
    : columns_(other.columns_),
      rows_(std::move(other.rows_)),
      first_(std::exchange(other.first_, Block{})),
      blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)) {
  other.rows_.clear();
  other.blocks_.clear();
}

TSqlRowSet& TSqlRowSet::operator=(TSqlRowSet&& other) noexcept {
  if (this != &other) {
    Release();
    columns_ = other.columns_;
    rows_ = std::move(other.rows_);
    first_ = std::exchange(other.first_, Block{});
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    other.rows_.clear();
    other.blocks_.clear();
  }
  return *this;
}

void TSqlRowSet::Release() noexcept {
  // The first block and the list's room serve the thread's next run.
  if (first_.bytes != nullptr) {
    std::unique_ptr<uint8_t[]>* spare_block = SpareRowBlock::Get();
    if (spare_block != nullptr && *spare_block == nullptr && first_.size == kFirstRowBlock) {
      spare_block->reset(first_.bytes);
    } else {
      delete[] first_.bytes;
    }
    first_ = Block{};
  }
  for (Block& block : blocks_) delete[] block.bytes;
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
  rows_.clear();
  if (rows_.capacity() == 0) return;
  std::vector<const uint32_t*>* spare_list = SpareRowList::Get();
  if (spare_list != nullptr && rows_.capacity() > spare_list->capacity() &&
      rows_.capacity() * sizeof(const uint32_t*) <= kMaxSpareListBytes) {
    std::swap(rows_, *spare_list);
  }
}

void TSqlRowSet::Reset(size_t columns) {
  Release();
  columns_ = columns;
  std::vector<const uint32_t*>* spare_list = SpareRowList::Get();
  if (spare_list != nullptr && spare_list->capacity() > rows_.capacity()) {
    std::swap(rows_, *spare_list);
  }
}

void TSqlRowSet::RaiseRowTooLarge() { RaiseSelectError("A result row is too large"); }

void TSqlRowSet::Grow(size_t bytes, size_t kept) {
  const Block& last = blocks_.empty() ? first_ : blocks_.back();
  size_t size = last.bytes == nullptr ? kFirstRowBlock : std::min(last.size * 2, kMaxRowBlock);
  // A row larger than the block due takes a block of twice its room, as it may grow on.
  if (bytes > size) size = bytes * 2;
  std::unique_ptr<uint8_t[]> fresh;
  std::unique_ptr<uint8_t[]>* spare = SpareRowBlock::Get();
  if (size == kFirstRowBlock && spare != nullptr && *spare != nullptr) {
    fresh = std::move(*spare);
  } else {
    fresh.reset(new uint8_t[size]);
  }
  Block* block = &first_;
  if (first_.bytes != nullptr) {
    if (blocks_.size() == blocks_.capacity()) {
      blocks_.reserve(std::max<size_t>(8, blocks_.size() * 2));
    }
    block = &blocks_.emplace_back();
  }
  *block = Block{fresh.release(), size};
  if (kept != 0) std::memcpy(block->bytes, free_, kept);
  free_ = block->bytes;
  left_ = size;
}

void TSqlRowSet::BeginRow() {
  // The list grows before the row is ended, so an ended row always has its place.
  if (rows_.size() == rows_.capacity()) rows_.reserve(std::max<size_t>(64, rows_.size() * 2));
  open_at_ = 0;
  open_column_ = 0;
  if (HeadBytes() > left_) Grow(HeadBytes(), 0);
  reinterpret_cast<uint32_t*>(free_)[0] = 0;
}

void TSqlRowSet::EndRow() {
  const size_t bytes = HeadBytes() + ((static_cast<size_t>(open_at_) + 3) & ~size_t{3});
  rows_.push_back(reinterpret_cast<const uint32_t*>(free_));
  // The rounding past the values may run past the block: then nothing more fits in it.
  const size_t taken = std::min(bytes, left_);
  free_ += taken;
  left_ -= taken;
}

void TSqlRowSet::Append(const TSqlRow& row) {
  const size_t given = std::min(row.size(), columns_);
  BeginRow();
  for (size_t i = 0; i < columns_; ++i) {
    if (i >= given || row[i].IsNull) {
      PutNull();
      continue;
    }
    const TSqlBytes& data = row[i].Data;
    uint8_t* room = PutValue(data.size());
    if (!data.empty()) std::memcpy(room, data.data(), data.size());
  }
  EndRow();
}

void TSqlRowSet::Reorder(const std::vector<uint32_t>& order) {
  std::vector<const uint32_t*> ordered;
  ordered.reserve(order.size());
  for (uint32_t i : order) ordered.push_back(rows_[i]);
  rows_.swap(ordered);
}

void TSqlRowSet::Truncate(size_t count) {
  if (count < rows_.size()) rows_.resize(count);
}

TSelectRun::TSelectRun(TDataQuery& query) : query_(query), plan_(std::make_unique<Plan>()) {}

TSelectRun::~TSelectRun() {
  // Filters and join filters stay with the cursors of the statement's tables; take ours back.
  try {
    ClearPlacement();
  } catch (...) {
  }
  if (query_.EvaluationHost == this) query_.EvaluationHost = nullptr;
}

TSqlTableCursor* TSelectRun::LiveCursor() const {
  if (!live_ || query_.SourceTables.empty()) return nullptr;
  return static_cast<TSqlTableCursor*>(query_.SourceTables[0]->Cursor.get());
}

int32_t TSelectRun::RowCount() {
  if (live_) return LiveCursor()->RecordCount();
  return static_cast<int32_t>(rows_.size());
}

void TSelectRun::Prepare() {
  TDataQuery& q = query_;
  if (q.Kind != kSqlSelect || q.SourceTables.empty()) {
    RaiseSelectError("Internal error: the query is no SELECT with source tables");
  }
  if (q.HasGroupBy) q.Distinct = false;
  OpenSources();
  BuildResultColumns();
  if (!q.HasGroupBy) {
    if (q.HasHaving)
      RaiseSelectError("A GROUP BY clause must exist in order to use the HAVING clause");
    bool any_aggregate = false;
    bool all_aggregate = true;
    for (const Column& column : plan_->columns) {
      if (column.aggregate != kAggNone) {
        any_aggregate = true;
      } else if (!column.computed || HasColumnReference(column.field->Expression)) {
        all_aggregate = false;
      }
    }
    plan_->whole_table_aggregate = any_aggregate && all_aggregate;
    plan_->grouped = plan_->whole_table_aggregate;
  } else {
    plan_->grouped = true;
  }
  plan_->count_star = q.SourceTables.size() == 1 && plan_->columns.size() == 1 &&
                      plan_->columns[0].count_all && !ConditionHasSubSelect();
  if (q.Condition != nullptr) {
    CheckCorrelationNames(q.Condition);
    CheckExpressionTypes(ConditionContext("WHERE or JOIN clause"), q.Condition, nullptr);
    if (q.Condition->DataType != kExpTypeBoolean) {
      RaiseSelectError("WHERE or JOIN clause must be a boolean expression");
    }
  }
  FindOrderIndex();
  DecideLive();
  if (live_) {
    q.Condition = AnalyzeNode(q.Condition, false);
    if (plan_->order_index >= 0) {
      static_cast<TSqlTableCursor*>(q.SourceTables[0]->Cursor.get())
          ->SetOrderIndex(plan_->order_index);
    }
    for (size_t i = 0; i < plan_->columns.size(); ++i)
      columns_[i].LiveField = plan_->columns[i].field_no;
  } else {
    LinkTables();
    q.Condition = AnalyzeNode(q.Condition, false);
    PrepareHaving();
    OrderAndCleanTables();
    CheckOrderAndGroup();
  }
  prepared_ = true;
}

void TSelectRun::BuildResultColumns() {
  TDataQuery& q = query_;
  ExpandStarColumns();
  if (q.ResultFields.size() > kMaxResultColumns) {
    RaiseSelectError("Maximum number of columns (1024) in result set exceeded");
  }

  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = "source columns";
  context.bind_column = [this](TExpToken& token) { return BindSourceColumn(token); };
  context.bind_function_table = FunctionTableBinder(query_);
  context.column_names_in_strings = StringColumnNames::kQuotedOnly;

  plan_->columns.clear();
  plan_->direct_reads.clear();
  plan_->direct_decided = false;
  columns_.clear();
  plan_->columns.reserve(q.ResultFields.size());
  columns_.reserve(q.ResultFields.size());
  bool has_aggregate = false;
  bool reads_columns = false;
  for (auto& field : q.ResultFields) {
    AddResultColumn(*field, context, reads_columns);
    if (plan_->columns.back().aggregate != kAggNone) has_aggregate = true;
  }
  NameResultColumns();

  if (has_aggregate && reads_columns && !q.HasGroupBy && !q.IsInsertSource) {
    RaiseSelectError(
        "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
}

void TSelectRun::ExpandStarColumns() {
  TDataQuery& q = query_;
  const auto is_star = [](const std::unique_ptr<TResultField>& field) {
    return field->ColumnName == "*" && field->Aggregate == kAggNone;
  };
  // Most lists name their columns: the list is then kept as it is.
  if (std::none_of(q.ResultFields.begin(), q.ResultFields.end(), is_star)) return;
  std::vector<std::unique_ptr<TResultField>> expanded;
  expanded.reserve(q.ResultFields.size());
  for (auto& field : q.ResultFields) {
    if (!is_star(field)) {
      expanded.push_back(std::move(field));
      continue;
    }
    std::string written = field->TableName.empty() ? "*" : field->TableName + ".*";
    if (!field->AutoName && !field->ResultName.empty()) {
      RaiseSelectError("Invalid use of column correlation name '" + field->ResultName + "' for '" +
                       written + "' specified in source columns");
    }
    std::vector<TSourceTable*> tables;
    if (!field->TableName.empty()) {
      TSourceTable* table = FindTable(field->TableName);
      if (table == nullptr) {
        RaiseSelectError("Invalid column name '*' or table correlation name '" + field->TableName +
                         "' specified in source columns");
      }
      tables.push_back(table);
    } else {
      for (auto& table : q.SourceTables) tables.push_back(table.get());
      std::stable_sort(tables.begin(), tables.end(),
                       [](auto* a, auto* b) { return a->Number < b->Number; });
    }
    for (TSourceTable* table : tables) {
      auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
      for (uint16_t n = 1; n <= cursor->FieldCount(); ++n) {
        TSqlFieldInfo info = cursor->FieldInfo(n);
        if (info.Hidden) continue;
        auto column = std::make_unique<TResultField>(&q);
        column->TableName = table->Alias;
        column->SetColumnName(info.Name);
        column->Expression = AcquireExpToken();
        column->Expression->Kind = kTokenColumn;
        column->Expression->Text = info.Name;
        column->Expression->ColumnName = info.Name;
        column->Expression->TableName = table->Alias;
        expanded.push_back(std::move(column));
      }
    }
  }
  q.ResultFields = std::move(expanded);
}

namespace {

// The type an aggregate's result takes from its argument's: sums widen integers, an average of
// integers is a float, a count an integer.
void ApplyAggregateType(uint8_t aggregate, TResultColumnInfo& info) {
  switch (aggregate) {
    case kAggSum:
    case kAggRunSum:
      if (info.DataType == kExpTypeSmallInt || info.DataType == kExpTypeWord) {
        info.DataType = kExpTypeInteger;
      } else if (info.DataType == kExpTypeInteger) {
        info.DataType = kExpTypeLargeInt;
      }
      break;
    case kAggAvg:
      if (info.DataType == kExpTypeSmallInt || info.DataType == kExpTypeInteger ||
          info.DataType == kExpTypeWord || info.DataType == kExpTypeLargeInt) {
        info.DataType = kExpTypeFloat;
      }
      break;
    case kAggCount:
      info.DataType = kExpTypeInteger;
      info.SubType = 0;
      break;
    default:
      break;
  }
}

}  // namespace

void TSelectRun::AddResultColumn(TResultField& field, const TypeCheckContext& context,
                                 bool& reads_columns) {
  TDataQuery& q = query_;
  Column column;
  column.field = &field;
  column.aggregate = field.Aggregate;
  // Only HAVING looks back at the column as written: without one the copy is never read.
  if (q.HasHaving) column.original = ExpTreeHolder(CopyExpressionTree(field.Expression));
  TExpToken* argument = field.Expression;
  if (column.aggregate != kAggNone && argument != nullptr) argument = argument->GetArgument(0);
  column.count_all = column.aggregate == kAggCount && argument != nullptr &&
                     argument->Kind == kTokenColumn && argument->ColumnName == "*";
  TResultColumnInfo info;
  if (column.count_all) {
    column.table = field.TableName.empty() ? q.SourceTables[0].get() : FindTable(field.TableName);
    if (column.table == nullptr) {
      RaiseSelectError("Invalid column name '*' or table correlation name '" + field.TableName +
                       "' specified in source columns");
    }
    info.DataType = kExpTypeInteger;
    info.Size = 4;
  } else {
    BindValueColumn(field, context, column, info, reads_columns);
  }
  if (!column.computed && column.table != nullptr && column.field_no != 0) {
    // "Table.Column" built in its own string, which is cut only when longer than an origin.
    std::string& origin = info.Origin;
    origin.reserve(column.table->TableName.size() + 1 + field.ColumnName.size());
    origin.assign(column.table->TableName).push_back('.');
    origin.append(field.ColumnName);
    if (origin.size() > 100) origin = CutUtf8(origin, 100);
  }
  plan_->columns.push_back(std::move(column));
  columns_.push_back(std::move(info));
}

void TSelectRun::BindValueColumn(TResultField& field, const TypeCheckContext& context,
                                 Column& column, TResultColumnInfo& info, bool& reads_columns) {
  TDataQuery& q = query_;
  if (field.Expression == nullptr) {
    RaiseSelectError("Internal error: Column '" + field.ColumnName + "' specified illegally");
  }
  CheckExpressionTypes(context, field.Expression, nullptr);
  TExpToken* argument = field.Expression;
  if (column.aggregate != kAggNone) argument = argument->GetArgument(0);
  if (argument == nullptr) RaiseSelectError("Internal error: aggregate without argument");
  if (argument->Kind == kTokenColumn) {
    if (auto* const* table = std::get_if<TSourceTable*>(&argument->SourceTable)) {
      column.table = *table;
    }
    column.field_no = argument->FieldNo;
    if (column.table == nullptr || column.field_no == 0) {
      RaiseSelectError("Invalid column name '" + argument->ColumnName +
                       "' or table correlation name '" + argument->TableName +
                       "' specified in source columns");
    }
    if (field.IsExpression) {
      // A double-quoted name that turned out to be a column.
      field.IsExpression = false;
      field.TableName = column.table->Alias;
      field.ColumnName = argument->ColumnName;
      if (field.AutoName && column.aggregate == kAggNone) field.ResultName = argument->ColumnName;
    }
    reads_columns = reads_columns || column.aggregate == kAggNone;
  } else {
    column.computed = true;
    column.value_tree = argument;
    column.table = field.TableName.empty() ? q.SourceTables[0].get() : FindTable(field.TableName);
    if (column.table == nullptr) {
      RaiseSelectError("Invalid column name '" + field.ColumnName +
                       "' or table correlation name '" + field.TableName +
                       "' specified in source columns");
    }
    if (column.aggregate == kAggNone && HasColumnReference(argument)) reads_columns = true;
  }
  info.DataType = argument->DataType;
  info.SubType = argument->SubType == kExpSubTypeAutoInc ? 0 : argument->SubType;
  info.Size = argument->DataType == kExpTypeString
                  ? std::min<int32_t>(std::max(argument->DataSize, 1), kMaxStringSize)
                  : argument->DataSize;
  info.Decimals = argument->Decimals;
  ApplyAggregateType(column.aggregate, info);
  if (ExpTypeFixedSize(info.DataType) != 0) info.Size = ExpTypeFixedSize(info.DataType);
  if ((info.DataType == kExpTypeBytes || info.DataType == kExpTypeVarBytes) &&
      info.Size > kMaxStringSize - 1) {
    RaiseSelectError("Column expression '" + field.ExpressionText +
                     "' exceeds the maximum allowable field size");
  }
}

void TSelectRun::NameResultColumns() {
  // Names, column by column: earlier columns bear their final names, later ones still their
  // alias or column name.
  std::vector<std::string> names;
  names.reserve(query_.ResultFields.size());
  for (auto& field : query_.ResultFields) names.push_back(field->ResultName);
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const Column& column = plan_->columns[i];
    const TResultField& field = *column.field;
    std::string name;
    if (!field.AutoName && !field.ResultName.empty()) {
      name = field.ResultName;
    } else if (column.count_all) {
      name = "Count Of *";
    } else if (column.aggregate != kAggNone) {
      name = AggregatePrefix(column.aggregate) + (column.computed ? "Expr" : field.ColumnName);
    } else {
      name = column.computed ? "Expression" : field.ColumnName;
    }
    if (name.size() > kResultNameMax) name = LastBytes(name, kResultNameMax);
    auto taken = [&](const std::string& candidate) {
      for (size_t j = 0; j < names.size(); ++j) {
        if (j != i && SameText(names[j], candidate)) return true;
      }
      return false;
    };
    if (taken(name)) {
      for (int n = 1;; ++n) {
        std::string suffix = "_" + std::to_string(n);
        std::string candidate = LastBytes(name, kResultNameMax - suffix.size()) + suffix;
        if (!taken(candidate)) {
          name = candidate;
          break;
        }
      }
    }
    columns_[i].Name = name;
    names[i] = std::move(name);
  }
}

void TSelectRun::PrepareHaving() {
  if (!query_.HasHaving || query_.Having == nullptr) return;
  ExpTreeHolder having(CopyExpressionTree(query_.Having));
  // Each aggregate becomes a reference to the result column with the same function over the
  // same argument.
  auto replace = [this](auto& self, TExpToken* node) -> void {
    if (node == nullptr) return;
    uint8_t aggregate = AggregateKindOf(*node);
    if (aggregate == kAggNone) {
      self(self, node->Left);
      self(self, node->Right);
      for (TExpToken* argument : node->Arguments) self(self, argument);
      return;
    }
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      const Column& column = plan_->columns[i];
      const TExpToken* written = column.original.get();
      if (column.aggregate != aggregate || written == nullptr) continue;
      if (!TreesEqual(node->GetArgument(0), written->GetArgument(0))) continue;
      for (TExpToken*& argument : node->Arguments) FreeExpressionTree(argument);
      node->Arguments.clear();
      node->Kind = kTokenColumn;
      node->Code = 0;
      node->ColumnName = columns_[i].Name;
      node->TableName.clear();
      node->FieldNo = static_cast<uint16_t>(i + 1);
      return;
    }
    RaiseSelectError("Expression in HAVING clause not found in source columns");
  };
  replace(replace, having.get());
  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = "HAVING clause";
  context.bind_function_table = FunctionTableBinder(query_);
  context.wrap_boolean_columns = true;
  context.column_names_in_strings = StringColumnNames::kAlways;
  context.bind_column = [this](TExpToken& token) {
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      const TResultField& field = *plan_->columns[i].field;
      bool match;
      if (!token.TableName.empty()) {
        match = SameText(field.TableName, token.TableName) &&
                SameText(field.ColumnName, token.ColumnName);
      } else {
        match = SameText(field.ColumnName, token.ColumnName) ||
                SameText(columns_[i].Name, token.ColumnName);
      }
      if (!match) continue;
      token.FieldNo = static_cast<uint16_t>(i + 1);
      token.SourceTable = std::monostate{};
      token.DataType = columns_[i].DataType;
      token.SubType = columns_[i].SubType;
      token.DataSize = columns_[i].DataType == kExpTypeString
                           ? columns_[i].Size
                           : ExpTypeFixedSize(columns_[i].DataType);
      token.Decimals = columns_[i].Decimals;
      return true;
    }
    return false;
  };
  CheckExpressionTypes(context, having.get(), nullptr);
  if (having->DataType != kExpTypeBoolean) {
    RaiseSelectError("HAVING clause must be a boolean expression");
  }
  plan_->having = std::move(having);
}

namespace {

// The 0-based result column an ORDER BY or GROUP BY entry names; -1 when none.
template <typename Entry>
int FindResultColumn(const Entry& entry, const std::vector<TResultField*>& fields,
                     const std::vector<TResultColumnInfo>& columns) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const TResultField& field = *fields[i];
    if (!entry.TableName.empty()) {
      if (field.Aggregate == kAggNone && SameText(field.TableName, entry.TableName) &&
          SameText(field.ColumnName, entry.ColumnName)) {
        return static_cast<int>(i);
      }
    } else if ((field.Aggregate == kAggNone && !field.IsExpression &&
                SameText(field.ColumnName, entry.ColumnName)) ||
               SameText(columns[i].Name, entry.ColumnName)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

int TSelectRun::OrderByColumn(const TOrderByField& entry) const {
  std::vector<TResultField*> fields;
  fields.reserve(query_.ResultFields.size());
  for (auto& field : query_.ResultFields) fields.push_back(field.get());
  const int count = static_cast<int>(fields.size());
  int index;
  if (entry.ColumnNumber != 0 || entry.ColumnName.empty()) {
    index = entry.ColumnNumber - 1;
    if (index < 0 || index >= count ||
        columns_[static_cast<size_t>(index)].DataType == kExpTypeBlob) {
      RaiseSelectError("Invalid column number '" + std::to_string(entry.ColumnNumber) +
                       "' specified in ORDER BY clause");
    }
  } else {
    index = FindResultColumn(entry, fields, columns_);
    if (index < 0) {
      RaiseSelectError("Invalid column name '" + entry.ColumnName +
                       "' or table correlation name '" + entry.TableName +
                       "' specified in ORDER BY clause");
    }
  }
  return index;
}

// A live result keeps an ORDER BY that an index of its table gives: the columns are plain
// columns of the table that make up exactly that index's key, with the same directions and, for
// strings, the same case sensitivity as NOCASE asks.
void TSelectRun::FindOrderIndex() {
  const TDataQuery& q = query_;
  plan_->order_index = -1;
  if (!q.RequestLive || !q.HasOrderBy || q.Distinct || q.SourceTables.size() != 1 || q.HasGroupBy ||
      q.HasHaving || !q.TargetTableName.empty()) {
    return;
  }
  std::vector<std::pair<uint16_t, bool>> keys;
  for (const auto& entry : q.OrderByFields) {
    const Column& column = plan_->columns[static_cast<size_t>(OrderByColumn(*entry))];
    if (column.computed || column.aggregate != kAggNone || column.count_all ||
        column.table != q.SourceTables[0].get() || column.field_no == 0) {
      return;  // an expression: only sorting gives it
    }
    keys.emplace_back(column.field_no, entry->Descending);
  }
  auto* cursor = static_cast<TSqlTableCursor*>(q.SourceTables[0]->Cursor.get());
  plan_->order_index = cursor->FindOrderIndex(keys, q.OrderByNoCase);
}

void TSelectRun::CheckOrderAndGroup() {
  TDataQuery& q = query_;
  const int count = static_cast<int>(q.ResultFields.size());
  plan_->order_keys.clear();
  plan_->group_keys.clear();
  if (q.OrderByFields.size() > kMaxResultColumns) {
    RaiseSelectError("Maximum number of columns (1024) in ORDER BY clause exceeded");
  }
  for (const auto& entry : q.OrderByFields) {
    plan_->order_keys.emplace_back(OrderByColumn(*entry), entry->Descending);
  }
  if (plan_->grouped && !plan_->whole_table_aggregate) {
    if (q.GroupByFields.size() > kMaxResultColumns) {
      RaiseSelectError("Maximum number of columns (1024) in GROUP BY clause exceeded");
    }
    std::vector<TResultField*> fields;
    fields.reserve(q.ResultFields.size());
    for (auto& field : q.ResultFields) fields.push_back(field.get());
    for (const auto& entry : q.GroupByFields) {
      int index;
      if (entry->ColumnNumber != 0 || entry->ColumnName.empty()) {
        index = entry->ColumnNumber - 1;
        if (index < 0 || index >= count) {
          RaiseSelectError("Invalid column number '" + std::to_string(entry->ColumnNumber) +
                           "' specified in GROUP BY clause");
        }
      } else {
        index = FindResultColumn(*entry, fields, columns_);
        if (index < 0) {
          RaiseSelectError("Invalid column name '" + entry->ColumnName +
                           "' or table correlation name '" + entry->TableName +
                           "' specified in GROUP BY clause");
        }
      }
      if (columns_[static_cast<size_t>(index)].DataType == kExpTypeBlob) {
        RaiseSelectError("Invalid BLOB column '" + columns_[static_cast<size_t>(index)].Name +
                         "' specified in GROUP BY clause");
      }
      plan_->group_keys.push_back(index);
    }
  } else if (q.Distinct) {
    if (columns_.size() > kMaxResultColumns) {
      RaiseSelectError("Maximum number of columns (1024) in DISTINCT clause exceeded");
    }
    for (const TResultColumnInfo& column : columns_) {
      if (column.DataType == kExpTypeBlob) {
        RaiseSelectError("Invalid BLOB column '" + column.Name + "' specified in DISTINCT clause");
      }
    }
  }
  // Whether the GROUP BY or DISTINCT sort already gives the ORDER BY.
  plan_->order_given = false;
  if (q.HasOrderBy && !q.HasUnion && !q.OrderByNoCase &&
      std::none_of(plan_->order_keys.begin(), plan_->order_keys.end(),
                   [](const auto& key) { return key.second; })) {
    std::vector<int> order;
    for (const auto& key : plan_->order_keys) order.push_back(key.first);
    if (plan_->grouped && !plan_->whole_table_aggregate) {
      plan_->order_given = order == plan_->group_keys;
    } else if (q.Distinct) {
      std::vector<int> all;
      for (int i = 0; i < count; ++i) all.push_back(i);
      plan_->order_given = order == all;
    }
  }
}

void TSelectRun::DecideLive() {
  const TDataQuery& q = query_;
  bool computed_blob = false;
  bool computed = false;
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    if (plan_->columns[i].computed) {
      computed = true;
      if (columns_[i].DataType == kExpTypeBlob) computed_blob = true;
    }
  }
  live_ = q.RequestLive && q.TargetTableName.empty() && !q.Distinct && q.SourceTables.size() == 1 &&
          !plan_->grouped && !q.HasHaving && (!q.HasOrderBy || plan_->order_index >= 0) &&
          !computed_blob && q.Top < 0 && !q.HasUnion && !q.IsUnionMember && !q.IsSubSelect &&
          !ConditionHasSubSelect() &&
          // The live cursor keeps its table's fields: it has no place for a computed value.
          !computed &&
          std::none_of(plan_->columns.begin(), plan_->columns.end(),
                       [](const Column& c) { return c.aggregate != kAggNone; });
}

void TSelectRun::Execute() {
  ExecuteRows();
  executed_ = true;
}

void TSelectRun::ExecuteRows() {
  if (!prepared_) RaiseSelectError("Internal error: the query was not prepared");
  executed_ = false;
  result_table_.reset();
  ClearPlacement();
  // The refresh, the filter placement and the first record read share one read lock per source
  // (each would take and give back its own, a lock and the headers' change check each time); the
  // first record read or the end of the run gives them back, also when the run fails.
  struct GiveBackHeld {
    TDataQuery& query;
    ~GiveBackHeld() { query.ReleaseHeldReadLocks(); }
  } give_back{query_};
  // Sub-selects run whole, however long: no lock of this run is held across them.
  const bool hold_from_refresh = plan_->sub_selects.empty();
  if (hold_from_refresh) HoldSourceReadLocks();
  RefreshSources();
  // Sub-selects run first: the rows of this query test their results.
  for (auto& [sub_query, chain] : plan_->sub_selects) ExecuteSelectChain(chain);
  if (!hold_from_refresh) HoldSourceReadLocks();
  PlaceConditions();
  if (live_) return;
  OptimizeJoinOrder();
  PlaceDeferred();
  rows_.Reset(columns_.size());
  // The rows are copied out: nothing asks the source cursors where they stand until the next
  // run starts them again, so they read ahead by blocks and the rows are taken in place.
  struct InPlace {
    TDataQuery& query;
    ~InPlace() {
      for (auto& table : query.SourceTables) table->ReadInPlace(false);
    }
  } in_place{query_};
  for (auto& table : query_.SourceTables) table->ReadInPlace(true);
  // WITH LOCKS: every source keeps its read lock while the rows are produced, and gives it back
  // also when production fails.
  std::vector<TSqlTableCursor*> locked;
  struct Unlock {
    std::vector<TSqlTableCursor*>& cursors;
    ~Unlock() {
      for (TSqlTableCursor* cursor : cursors) cursor->EndReadLock();
    }
  } unlock{locked};
  if (query_.WithLocks) {
    for (auto& table : query_.SourceTables) {
      auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
      cursor->BeginReadLock();
      locked.push_back(cursor);
    }
  }
  if (plan_->whole_table_aggregate) {
    WholeTableAggregate();
    return;
  }
  const TDataQuery& q = query_;
  const bool hashed = GroupsByHash();
  if (hashed) {
    ProduceGroups();
  } else {
    ProduceRows();
  }
  const bool in_union = q.HasUnion || q.IsUnionMember;
  const int32_t sort_limit = (!q.HasOrderBy || plan_->order_given) && !in_union ? q.Top : -1;
  if (hashed) {
    if (sort_limit >= 0) rows_.Truncate(static_cast<size_t>(sort_limit));
  } else if (q.Distinct) {
    std::vector<std::pair<int, bool>> keys;
    for (size_t i = 0; i < columns_.size(); ++i) keys.emplace_back(static_cast<int>(i), false);
    SortRows(keys, false, true, sort_limit);
  } else if (plan_->grouped) {
    GroupRows();
    if (sort_limit >= 0) rows_.Truncate(static_cast<size_t>(sort_limit));
  }
  if (!in_union) SortResult();
}

void TSelectRun::HoldSourceReadLocks() {
  // WITH LOCKS holds the statement's own lock over the whole row production instead.
  if (query_.WithLocks) return;
  query_.HeldReadLocks.reserve(query_.SourceTables.size());
  for (auto& table : query_.SourceTables) {
    auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
    if (cursor == nullptr) continue;
    if (cursor->HoldReadLock()) query_.HeldReadLocks.push_back(cursor);
  }
}

void TSelectRun::SortResult() {
  const TDataQuery& q = query_;
  if (q.HasOrderBy) {
    if (!plan_->order_given || q.HasUnion) {
      SortRows(plan_->order_keys, q.OrderByNoCase, false, q.Top);
    }
  } else if (q.HasUnion && q.Top >= 0) {
    // TOP of a UNION without ORDER BY cuts the combined rows.
    rows_.Truncate(static_cast<size_t>(q.Top));
  }
}

void TSelectRun::DecideColumnSlot(size_t i) {
  Column& column = plan_->columns[i];
  column.slot = Column::Slot::kToken;
  if (column.computed || column.count_all || column.aggregate == kAggCount ||
      column.table == nullptr || column.table->Cursor == nullptr || column.field_no == 0) {
    return;
  }
  const uint8_t type = columns_[i].DataType;
  if (type != kExpTypeString && (ExpTypeFixedSize(type) == 0 || type == kExpTypeBcd)) return;
  auto* cursor = static_cast<TSqlTableCursor*>(column.table->Cursor.get());
  if (column.field_no > cursor->FieldCount() ||
      cursor->FieldInfo(column.field_no).DataType != type) {
    return;
  }
  uint16_t offset = 0;
  uint16_t size = 0;
  if (!cursor->FieldSlot(column.field_no, offset, size)) return;
  if (offset + 1 + size > cursor->RecordSize()) return;
  if (type != kExpTypeString && size != ExpTypeFixedSize(type)) return;
  if (type == kExpTypeString && size == 0) return;
  column.slot_offset = offset;
  column.slot_size = size;
  column.slot = Column::Slot::kDirect;
}

void TSelectRun::FillRow(TSqlRow& row, TSqlRowSet* set) {
  // Apart, each way keeps its own copies inline.
  if (set != nullptr) {
    FillRowTo<true>(row, set);
  } else {
    FillRowTo<false>(row, nullptr);
  }
}

void TSelectRun::DecideDirectReads() {
  plan_->direct_decided = true;
  std::vector<Plan::DirectRead>& reads = plan_->direct_reads;
  reads.clear();
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const Column& column = plan_->columns[i];
    if (column.count_all || column.slot != Column::Slot::kDirect) {
      reads.clear();
      return;
    }
    Plan::DirectRead read;
    read.table = column.table;
    read.offset = column.slot_offset;
    read.size = column.slot_size;
    read.text = columns_[i].DataType == kExpTypeString;
    read.text_bytes = static_cast<uint32_t>(std::max(columns_[i].Size - 1, 0));
    reads.push_back(read);
  }
}

bool TSelectRun::FillDirectRow(TSqlRowSet& set) {
  set.BeginRow();
  for (const Plan::DirectRead& read : plan_->direct_reads) {
    const uint8_t* record = read.table->RecordBuffer();
    if (record == nullptr) return false;
    const uint8_t* slot = record + read.offset;
    if (read.table->AtEnd || slot[0] == 0) {
      set.PutNull();
      continue;
    }
    const uint8_t* bytes = slot + 1;
    if (!read.text) {
      std::memcpy(set.PutValue(read.size), bytes, read.size);
      continue;
    }
    // As the column by column fill takes a text: up to its terminator, cut to the column's
    // characters, empty as NULL.
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                strnlen(reinterpret_cast<const char*>(bytes), read.size - 1u));
    const size_t length = CutUtf8Length(text, read.text_bytes);
    if (length == 0) {
      set.PutNull();
    } else {
      std::memcpy(set.PutValue(length), bytes, length);
    }
  }
  set.EndRow();
  return true;
}

template <bool kToSet>
void TSelectRun::FillRowTo(TSqlRow& row, TSqlRowSet* set) {
  if constexpr (kToSet) {
    if (!plan_->direct_reads.empty() && FillDirectRow(*set)) return;
  }
  // The row's value buffers are reused when the caller hands in the previous row.
  row.resize(plan_->columns.size());
  if constexpr (kToSet) set->BeginRow();
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    Column& column = plan_->columns[i];
    TSqlValue& out = row[i];
    // A value made in `out` goes on into the set's row.
    const auto put_out = [set, &out] {
      if constexpr (!kToSet) return;
      if (out.IsNull) {
        set->PutNull();
        return;
      }
      uint8_t* room = set->PutValue(out.Data.size());
      if (!out.Data.empty()) std::memcpy(room, out.Data.data(), out.Data.size());
    };
    if (column.count_all) {
      Write<int32_t>(out, 1);
      put_out();
      continue;
    }
    if (column.slot == Column::Slot::kUnknown) DecideColumnSlot(i);
    const uint8_t* record =
        column.slot == Column::Slot::kDirect ? column.table->RecordBuffer() : nullptr;
    if (record != nullptr) {
      // The same value the token path stores, taken from the record bytes (straight into the
      // set's row when there is one).
      const uint8_t* slot = record + column.slot_offset;
      if (column.table->AtEnd || slot[0] == 0) {
        if constexpr (kToSet) {
          set->PutNull();
        } else {
          SetNullValue(out);
        }
        continue;
      }
      const uint8_t* bytes = slot + 1;
      if (columns_[i].DataType == kExpTypeString) {
        const std::string_view text(
            reinterpret_cast<const char*>(bytes),
            strnlen(reinterpret_cast<const char*>(bytes), column.slot_size - 1u));
        const size_t length =
            CutUtf8Length(text, static_cast<size_t>(std::max(columns_[i].Size - 1, 0)));
        if constexpr (kToSet) {
          if (length == 0) {
            set->PutNull();
          } else {
            std::memcpy(set->PutValue(length), bytes, length);
          }
        } else if (length == 0) {
          SetNullValue(out);
        } else {
          out.IsNull = false;
          out.Data.assign(bytes, bytes + length);
        }
      } else if constexpr (kToSet) {
        std::memcpy(set->PutValue(column.slot_size), bytes, column.slot_size);
      } else {
        out.IsNull = false;
        out.Data.assign(bytes, bytes + column.slot_size);
      }
      continue;
    }
    ExpTreeHolder evaluated;
    const TExpToken* value = nullptr;
    if (column.computed) {
      evaluated = ExpTreeHolder(EvaluateExpression(*column.value_tree, nullptr, this,
                                                   plan_->language_id, plan_->sort_id));
      value = evaluated.get();
    } else if (columns_[i].DataType != kExpTypeBlob && column.aggregate != kAggCount) {
      // A plain column is read into the run's own token: no pooled token per value.
      if (!plan_->read_token) plan_->read_token = ExpTreeHolder(AcquireExpToken());
      TExpToken& token = *plan_->read_token.get();
      token.SourceTable = column.table;
      token.FieldNo = column.field_no;
      GetColumnValue(nullptr, token);
      value = &token;
    } else {
      evaluated = ExpTreeHolder(AcquireExpToken());
      evaluated->Kind = kTokenColumn;
      evaluated->ColumnName = column.field->ColumnName;
      evaluated->SourceTable = column.table;
      evaluated->FieldNo = column.field_no;
      GetColumnValue(nullptr, *evaluated.get());
      value = evaluated.get();
    }
    if (column.aggregate == kAggCount) {
      if (value->IsNull) {
        SetNullValue(out);
      } else {
        Write<int32_t>(out, 1);
      }
    } else {
      StoreTokenValue(*value, columns_[i], out);
    }
    put_out();
  }
  if constexpr (kToSet) {
    set->EndRow();
    // Every slot is decided by the end of the first row.
    if (!plan_->direct_decided) DecideDirectReads();
  }
}

namespace {

// Progress of a row production: percent of the driving table's records walked, reported every
// session progress interval; the handler may ask to stop after the current row.
class TProductionProgress {
 public:
  TProductionProgress(const TSelectProgressHandler& handler, const TDataQuery& query,
                      TSourceTable& driver)
      : handler_(handler), driver_(driver) {
    if (!handler_) return;
    total_ = static_cast<TSqlTableCursor*>(driver.Cursor.get())->RecordCount();
    if (auto* statement = dynamic_cast<TQueryStatement*>(query.Statement)) {
      const uint16_t steps = statement->Directory()->Session().ProgressSteps();
      interval_ = steps == 0 ? 100 : std::max(1, 100 / steps);
    }
  }
  // After each joined row: a new driving record counts one more.
  void Step() {
    if (!handler_ || total_ <= 0) return;
    const uint8_t* record = driver_.RecordBuffer();
    const size_t size = static_cast<size_t>(std::max(driver_.Cursor->RecordSize(), 0));
    if (record == nullptr) return;
    if (!last_record_.empty() && std::memcmp(last_record_.data(), record, size) == 0) return;
    last_record_.assign(record, record + size);
    ++row_;
    const int percent = static_cast<int>(static_cast<int64_t>(row_) * 100 / total_);
    if (percent >= last_ + interval_) {
      handler_(percent, stop_);
      last_ = percent;
    }
  }
  bool Stopped() const { return stop_; }
  // False when no handler is told: Step then does nothing and Stopped stays false.
  bool Reports() const { return handler_ && total_ > 0; }
  void Finish() {
    if (handler_ && last_ != 100) {
      bool ignored = false;
      handler_(100, ignored);
      last_ = 100;
    }
  }

 private:
  const TSelectProgressHandler& handler_;
  TSourceTable& driver_;
  int32_t total_ = 0;
  int interval_ = 1;
  int32_t row_ = 0;
  int last_ = 0;
  bool stop_ = false;
  std::vector<uint8_t> last_record_;
};

}  // namespace

void TSelectRun::ProduceRows() {
  const TDataQuery& q = query_;
  TSourceTable* driver = q.SourceTables[0].get();
  const bool top_stops =
      q.Top >= 0 && !q.HasOrderBy && !plan_->grouped && !q.Distinct && !q.HasUnion;
  TProductionProgress progress(progress_, q, *driver);
  // A single table's residue, when there is one, is a few comparisons of its record's fields
  // with constants: they are made here, on the record as read, without a call per row (the
  // evaluator still answers for a record that is not at hand).
  const bool single = q.SourceTables.size() == 1 && !plan_->join_residue;
  if (single && plan_->filter_residue && !plan_->residue_compiled) CompileFilterResidue();
  const bool no_residue = single && !plan_->filter_residue;
  bool tests_here = single && plan_->filter_residue && plan_->residue_fast;
  for (const Plan::FieldTest& test : plan_->residue_tests) {
    if (test.table != driver) tests_here = false;
  }
  const Plan::FieldTest* const tests = plan_->residue_tests.data();
  const size_t test_count = plan_->residue_tests.size();
  const uint16_t language_id = plan_->language_id;
  const uint16_t sort_id = plan_->sort_id;
  const auto tests_hold = [&](const uint8_t* record) {
    for (size_t t = 0; t < test_count; ++t) {
      if (!InPlaceComparisonHolds(tests[t], record + tests[t].offset, language_id, sort_id)) {
        return false;
      }
    }
    return true;
  };
  // The current record, which passed the residue, makes a row; false when production stops.
  // Values not copied straight from a record are made in the one row (its buffers reused).
  TSqlRow& row = plan_->row;
  const auto produce = [&]() -> bool {
    const auto produced = static_cast<int32_t>(rows_.size());
    if (q.MaxRowCount >= 0 && produced >= q.MaxRowCount) return false;
    if (top_stops && produced >= q.Top) return false;
    FillRow(row, &rows_);
    return true;
  };
  const auto take = [&]() -> bool {
    if (tests_here) {
      const uint8_t* record = driver->RecordBuffer();
      if (record != nullptr ? !tests_hold(record) : !ResiduesPass()) return true;
    } else if (!no_residue && !ResiduesPass()) {
      return true;
    }
    return produce();
  };
  // A single table read in place hands over the rest of each block at once: its records are
  // made current here one after another, without a call per record through the join walk, and
  // with the residue tested in place only a record that passes is made current at all. Progress
  // counts each record as it is read, so a run told of it goes record by record.
  const bool by_runs = single && !progress.Reports();
  for (bool found = driver->FirstMatch(kJoinLink); found && !progress.Stopped();
       found = driver->NextMatch()) {
    progress.Step();
    if (!take()) break;
    if (!by_runs) continue;
    const uint8_t* const* records = nullptr;
    const int32_t count = driver->TakeInPlaceRun(records);
    int32_t k = 0;
    if (tests_here) {
      for (; k < count; ++k) {
        const uint8_t* record = records[k];
        if (!tests_hold(record)) continue;
        driver->SetInPlaceRecord(record);
        if (!produce()) break;
      }
    } else {
      for (; k < count; ++k) {
        driver->SetInPlaceRecord(records[k]);
        if (!take()) break;
      }
    }
    if (k < count) break;
    // The block's last record is the current one, as after reading it.
    if (count > 0) driver->SetInPlaceRecord(records[count - 1]);
  }
  progress.Finish();
}

bool TSelectRun::GroupsByHash() const {
  if (!plan_->grouped || plan_->whole_table_aggregate || query_.Distinct) return false;
  // A running sum adds each group's first value to the previous group's total: it needs the
  // rows in group order.
  for (const Column& column : plan_->columns) {
    if (column.aggregate == kAggRunSum) return false;
  }
  // Hashing stands for the grouping comparison only where equal values are equal bytes.
  for (int index : plan_->group_keys) {
    switch (columns_[static_cast<size_t>(index)].DataType) {
      case kExpTypeString:
        if (plan_->language_id != 0) return false;
        break;
      case kExpTypeSmallInt:
      case kExpTypeWord:
      case kExpTypeBoolean:
      case kExpTypeInteger:
      case kExpTypeDate:
      case kExpTypeTime:
      case kExpTypeLargeInt:
      case kExpTypeBytes:
      case kExpTypeVarBytes:
        break;
      default:
        return false;
    }
  }
  return true;
}

void TSelectRun::ProduceGroups() {
  const TDataQuery& q = query_;
  TSourceTable* driver = q.SourceTables[0].get();
  TProductionProgress progress(progress_, q, *driver);
  struct Group {
    TSqlRow row;
    std::vector<int64_t> avg_counts;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> found;
  std::string key;
  TSqlRow row;
  int32_t produced = 0;
  // The current record counted into its group; false when production stops.
  const auto take = [&]() -> bool {
    if (!ResiduesPass()) return true;
    if (q.MaxRowCount >= 0 && produced >= q.MaxRowCount) return false;
    ++produced;
    FillRow(row);
    key.clear();
    for (int index : plan_->group_keys) {
      const TSqlValue& value = row[static_cast<size_t>(index)];
      key.push_back(value.IsNull ? '\0' : '\1');
      if (value.IsNull) continue;
      const auto size = static_cast<uint32_t>(value.Data.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(reinterpret_cast<const char*>(value.Data.data()), value.Data.size());
    }
    auto [entry, added] = found.try_emplace(key, groups.size());
    if (added) {
      groups.push_back(Group{TSqlRow(columns_.size()), std::vector<int64_t>(columns_.size(), 0)});
    }
    Group& group = groups[entry->second];
    Accumulate(added, row, group.row, group.avg_counts);
    return true;
  };
  // As ProduceRows: a single table read in place hands over the rest of each block at once.
  const bool by_runs = q.SourceTables.size() == 1 && !plan_->join_residue && !progress.Reports();
  for (bool more = driver->FirstMatch(kJoinLink); more && !progress.Stopped();
       more = driver->NextMatch()) {
    progress.Step();
    if (!take()) break;
    if (!by_runs) continue;
    const uint8_t* const* records = nullptr;
    const int32_t count = driver->TakeInPlaceRun(records);
    int32_t k = 0;
    for (; k < count; ++k) {
      driver->SetInPlaceRecord(records[k]);
      if (!take()) break;
    }
    if (k < count) break;
  }
  progress.Finish();
  // The groups in ascending order of their keys, as sorting the rows would give them.
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (int index : plan_->group_keys) {
      auto i = static_cast<size_t>(index);
      int c = CompareValues(columns_[i].DataType, groups[a].row[i], groups[b].row[i], false,
                            plan_->language_id, plan_->sort_id);
      if (c != 0) return c < 0;
    }
    return false;
  });
  rows_.Reset(columns_.size());
  for (size_t g : order) {
    FinishGroup(groups[g].row, groups[g].avg_counts);
    if (HavingPasses(groups[g].row)) rows_.Append(groups[g].row);
  }
}

void TSelectRun::Accumulate(bool first, const TSqlRow& record, TSqlRow& group,
                            std::vector<int64_t>& avg_counts) {
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const uint8_t aggregate = plan_->columns[i].aggregate;
    const TResultColumnInfo& column = columns_[i];
    const TSqlValue& value = record[i];
    if (first) {
      group[i] = value;
      if (aggregate == kAggCount && value.IsNull) Write<int32_t>(group[i], 0);
      if (aggregate == kAggAvg) avg_counts[i] = value.IsNull ? 0 : 1;
      continue;
    }
    if (aggregate == kAggNone || value.IsNull) continue;
    switch (aggregate) {
      case kAggSum:
      case kAggRunSum:
        group[i] = AddValues(column, group[i], value);
        break;
      case kAggAvg:
        group[i] = AddValues(column, group[i], value);
        ++avg_counts[i];
        break;
      case kAggMin:
        if (group[i].IsNull || CompareValues(column.DataType, value, group[i], false,
                                             plan_->language_id, plan_->sort_id) < 0) {
          group[i] = value;
        }
        break;
      case kAggMax:
        if (group[i].IsNull || CompareValues(column.DataType, value, group[i], false,
                                             plan_->language_id, plan_->sort_id) > 0) {
          group[i] = value;
        }
        break;
      case kAggCount:
        Write<int32_t>(group[i], Read<int32_t>(group[i]) + 1);
        break;
      default:
        break;
    }
  }
}

void TSelectRun::FinishGroup(TSqlRow& group, const std::vector<int64_t>& avg_counts) {
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    if (plan_->columns[i].aggregate != kAggAvg) continue;
    const TResultColumnInfo& column = columns_[i];
    const int64_t count = avg_counts[i];
    TSqlValue& value = group[i];
    switch (column.DataType) {
      case kExpTypeFloat:
      case kExpTypeTimestamp:
        Write<double>(value, count != 0 && !value.IsNull ? Read<double>(value) / count : 0.0);
        break;
      case kExpTypeDate:
      case kExpTypeTime:
        Write<int32_t>(value, count != 0 && !value.IsNull
                                  ? static_cast<int32_t>(Read<int32_t>(value) / count)
                                  : 0);
        break;
      case kExpTypeBcd:
        WriteCurrency(value, count != 0 && !value.IsNull ? ReadCurrency(value) / count : Currency(),
                      column.Decimals);
        break;
      default:
        break;
    }
  }
}

bool TSelectRun::HavingPasses(const TSqlRow& group) {
  if (!plan_->having) return true;
  TRowHost host(group, columns_);
  TExpToken* value =
      EvaluateExpression(*plan_->having.get(), nullptr, &host, plan_->language_id, plan_->sort_id);
  bool pass = !value->IsNull && value->Data.size() >= 2 && (value->Data[0] | value->Data[1]);
  ReleaseExpToken(value);
  return pass;
}

void TSelectRun::GroupRows() {
  std::vector<std::pair<int, bool>> keys;
  for (int index : plan_->group_keys) keys.emplace_back(index, false);
  SortRows(keys, false, false, -1);
  TSqlRowSet groups;
  groups.Reset(columns_.size());
  std::vector<int64_t> avg_counts(columns_.size(), 0);
  TSqlRow running;  // RUNSUM runs on over the groups in their order
  bool have_running = false;
  TSqlRow record;
  size_t start = 0;
  while (start < rows_.size()) {
    size_t end = start + 1;
    auto same_group = [&](const TSqlRowSet::Row& a, const TSqlRowSet::Row& b) {
      for (int index : plan_->group_keys) {
        auto i = static_cast<size_t>(index);
        if (CompareValues(columns_[i].DataType, a[i], b[i], false, plan_->language_id,
                          plan_->sort_id) != 0)
          return false;
      }
      return true;
    };
    while (end < rows_.size() && same_group(rows_[start], rows_[end])) ++end;
    TSqlRow group(columns_.size());
    rows_[start].CopyTo(record);
    Accumulate(true, record, group, avg_counts);
    for (size_t i = 0; i < plan_->columns.size() && have_running; ++i) {
      if (plan_->columns[i].aggregate == kAggRunSum) {
        group[i] = AddValues(columns_[i], running[i], group[i]);
      }
    }
    for (size_t r = start + 1; r < end; ++r) {
      rows_[r].CopyTo(record);
      Accumulate(false, record, group, avg_counts);
    }
    FinishGroup(group, avg_counts);
    running = group;
    have_running = true;
    if (HavingPasses(group)) groups.Append(group);
    start = end;
  }
  rows_ = std::move(groups);
}

void TSelectRun::WholeTableAggregate() {
  TSqlRow group(columns_.size());
  std::vector<int64_t> avg_counts(columns_.size(), 0);
  bool any = false;
  TSourceTable* driver = query_.SourceTables[0].get();
  TProductionProgress progress(progress_, query_, *driver);
  if (plan_->count_star) {
    Write<int32_t>(group[0], static_cast<TSqlTableCursor*>(driver->Cursor.get())->RecordCount());
    rows_.Append(group);
    progress.Finish();
    return;
  }
  TSqlRow row;
  for (bool found = driver->FirstMatch(kJoinLink); found && !progress.Stopped();
       found = driver->NextMatch()) {
    progress.Step();
    if (!ResiduesPass()) continue;
    FillRow(row);
    Accumulate(!any, row, group, avg_counts);
    any = true;
  }
  if (!any) {
    // Nothing qualified: every value NULL, except that AVG gives 0 and COUNT counts nothing.
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      if (plan_->columns[i].aggregate == kAggCount) Write<int32_t>(group[i], 0);
    }
  }
  FinishGroup(group, avg_counts);
  rows_.Append(group);
  progress.Finish();
}

// Byte strings whose order (memcmp, then length) is the order of the rows' key columns, where
// the columns allow one: NULL first, integers and dates as big-endian numbers with the sign bit
// flipped, strings without a language and case as their bytes and a zero; a descending column's
// bytes inverted. False (nothing built) for other types, collations and texts holding a zero.
bool TSelectRun::BuildSortKeys(const std::vector<std::pair<int, bool>>& keys, bool no_case,
                               std::vector<uint8_t>& bytes, std::vector<uint32_t>& ends) const {
  for (const auto& [index, descending] : keys) {
    switch (columns_[static_cast<size_t>(index)].DataType) {
      case kExpTypeString:
        if (plan_->language_id != 0 || no_case) return false;
        break;
      case kExpTypeSmallInt:
      case kExpTypeBoolean:
      case kExpTypeWord:
      case kExpTypeInteger:
      case kExpTypeDate:
      case kExpTypeTime:
      case kExpTypeLargeInt:
        break;
      default:
        return false;
    }
  }
  if (rows_.size() >= UINT32_MAX / 64) return false;
  bytes.clear();
  ends.clear();
  ends.reserve(rows_.size());
  auto put_number = [&bytes](uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
  };
  for (const TSqlRowSet::Row row : rows_) {
    for (const auto& [index, descending] : keys) {
      const auto i = static_cast<size_t>(index);
      const TSqlValueRef value = row[i];
      const size_t start = bytes.size();
      bytes.push_back(value.IsNull ? 0 : 1);
      if (!value.IsNull) {
        switch (columns_[i].DataType) {
          case kExpTypeString:
            if (std::memchr(value.Data.data(), 0, value.Data.size()) != nullptr) return false;
            bytes.insert(bytes.end(), value.Data.begin(), value.Data.end());
            bytes.push_back(0);
            break;
          case kExpTypeSmallInt:
          case kExpTypeBoolean:
            put_number(static_cast<uint16_t>(Read<int16_t>(value)) ^ 0x8000u, 2);
            break;
          case kExpTypeWord:
            put_number(Read<uint16_t>(value), 2);
            break;
          case kExpTypeLargeInt:
            put_number(static_cast<uint64_t>(Read<int64_t>(value)) ^ (uint64_t{1} << 63), 8);
            break;
          default:
            put_number(static_cast<uint32_t>(Read<int32_t>(value)) ^ 0x80000000u, 4);
            break;
        }
      }
      if (descending) {
        for (size_t k = start; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(~bytes[k]);
      }
    }
    if (bytes.size() > UINT32_MAX) return false;
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  return true;
}

void TSelectRun::SortRows(const std::vector<std::pair<int, bool>>& keys, bool no_case,
                          bool distinct, int32_t limit) {
  auto compare = [&](const TSqlRowSet::Row& a, const TSqlRowSet::Row& b) {
    for (const auto& [index, descending] : keys) {
      auto i = static_cast<size_t>(index);
      int c = CompareValues(columns_[i].DataType, a[i], b[i], no_case, plan_->language_id,
                            plan_->sort_id);
      if (c != 0) return descending ? -c : c;
    }
    return 0;
  };
  // The rows' positions are sorted, equal rows keeping their order, and the rows then put in
  // that order. The work vectors are the thread's (see SortScratch).
  SortScratch scratch = TakeSortScratch();
  struct GiveBack {
    SortScratch& scratch;
    ~GiveBack() { ReturnSortScratch(scratch); }
  } give_back{scratch};
  std::vector<uint32_t>& order = scratch.order;
  order.resize(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::vector<uint8_t>& key_bytes = scratch.key_bytes;
  std::vector<uint32_t>& key_ends = scratch.key_ends;
  const bool by_keys = BuildSortKeys(keys, no_case, key_bytes, key_ends);
  // The first 8 key bytes of each row as a big-endian number (zero-padded): most comparisons
  // end there.
  std::vector<uint64_t>& key_heads = scratch.key_heads;
  if (by_keys) {
    key_heads.resize(rows_.size());
    for (size_t r = 0; r < rows_.size(); ++r) {
      const uint32_t start = r == 0 ? 0 : key_ends[r - 1];
      uint64_t head = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        head = (head << 8) | (start + k < key_ends[r] ? key_bytes[start + k] : 0);
      }
      key_heads[r] = head;
    }
  }
  auto before = [&](uint32_t a, uint32_t b) {
    int c;
    if (by_keys && key_heads[a] != key_heads[b]) {
      c = key_heads[a] < key_heads[b] ? -1 : 1;
    } else if (by_keys) {
      const uint32_t a_start = a == 0 ? 0 : key_ends[a - 1];
      const uint32_t b_start = b == 0 ? 0 : key_ends[b - 1];
      const uint32_t a_size = key_ends[a] - a_start;
      const uint32_t b_size = key_ends[b] - b_start;
      c = std::memcmp(key_bytes.data() + a_start, key_bytes.data() + b_start,
                      std::min(a_size, b_size));
      if (c == 0) c = a_size < b_size ? -1 : (b_size < a_size ? 1 : 0);
    } else {
      c = compare(rows_[a], rows_[b]);
    }
    return c != 0 ? c < 0 : a < b;
  };
  if (!distinct && limit >= 0 && static_cast<size_t>(limit) < order.size()) {
    std::partial_sort(order.begin(), order.begin() + limit, order.end(), before);
    order.resize(static_cast<size_t>(limit));
  } else {
    std::sort(order.begin(), order.end(), before);
  }
  if (distinct) {
    // Of each run of equal rows the first stays.
    size_t kept = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      if (kept > 0 && compare(rows_[order[kept - 1]], rows_[order[k]]) == 0) continue;
      order[kept++] = order[k];
    }
    order.resize(kept);
  }
  if (limit >= 0 && static_cast<size_t>(limit) < order.size()) {
    order.resize(static_cast<size_t>(limit));
  }
  rows_.Reorder(order);
}

void TSelectRun::RemoveDuplicates() {
  std::vector<std::pair<int, bool>> keys;
  for (size_t i = 0; i < columns_.size(); ++i) keys.emplace_back(static_cast<int>(i), false);
  SortRows(keys, false, true, -1);
}

void TSelectRun::AppendUnionRows(TSelectRun& part) {
  TSqlRow row;
  for (const TSqlRowSet::Row source : part.rows_) {
    row.assign(columns_.size(), TSqlValue{});
    for (size_t i = 0; i < columns_.size() && i < source.size(); ++i) {
      const TSqlValueRef value = source[i];
      row[i].IsNull = value.IsNull;
      row[i].Data.assign(value.Data.begin(), value.Data.end());
      if (columns_[i].DataType == kExpTypeString && !row[i].IsNull) {
        std::string text(row[i].Data.begin(), row[i].Data.end());
        text = CutUtf8(text, static_cast<size_t>(std::max(columns_[i].Size - 1, 0)));
        row[i].Data.assign(text.begin(), text.end());
      }
    }
    rows_.Append(row);
  }
  if (!query_.UnionAll) RemoveDuplicates();
}

namespace {

// A result column as written: its expression text, else its (qualified) column name.
std::string ColumnText(const TResultField& field) {
  if (!field.ExpressionText.empty()) return field.ExpressionText;
  return field.TableName.empty() ? field.ColumnName : field.TableName + "." + field.ColumnName;
}

}  // namespace

std::vector<std::unique_ptr<TSelectRun>> PrepareSelectChain(TDataQuery& master) {
  std::vector<std::unique_ptr<TSelectRun>> runs;
  for (TDataQuery* query = &master; query != nullptr;
       query = query->HasUnion ? query->UnionNext : nullptr) {
    runs.push_back(std::make_unique<TSelectRun>(*query));
    runs.back()->Prepare();
  }
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const TSelectRun& run = *runs[i];
    const TSelectRun& part = *runs[i + 1];
    TDataQuery* query = &master;
    for (size_t k = 0; k < i; ++k) query = query->UnionNext;
    const std::string kind = query->UnionAll ? "UNION ALL" : "UNION";
    if (run.Columns().size() != part.Columns().size()) {
      RaiseSelectError("The number of columns  in the " + kind +
                       " query must match the  number of columns in the master query");
    }
    for (size_t c = 0; c < run.Columns().size(); ++c) {
      if (run.Columns()[c].DataType != part.Columns()[c].DataType) {
        RaiseSelectError("Type mismatch between column expression '" +
                         ColumnText(*query->UnionNext->ResultFields[c]) + "' in the " + kind +
                         " query and column expression '" + ColumnText(*query->ResultFields[c]) +
                         "' in the master query");
      }
    }
  }
  return runs;
}

void ExecuteSelectChain(std::vector<std::unique_ptr<TSelectRun>>& runs) {
  for (auto& run : runs) run->Execute();
  for (size_t i = runs.size(); i-- > 1;) runs[i - 1]->AppendUnionRows(*runs[i]);
  if (runs.size() > 1) runs[0]->SortResult();
  if (runs[0]->HasTargetTable()) runs[0]->ResultCursor();
}

std::unique_ptr<TSelectRun> RunSelectStatement(TDataQuery& master,
                                               const TSelectProgressHandler& progress) {
  std::vector<std::unique_ptr<TSelectRun>> runs = PrepareSelectChain(master);
  for (auto& run : runs) run->SetProgressHandler(progress);
  ExecuteSelectChain(runs);
  return std::move(runs[0]);
}

bool TSelectRun::SubSelectHasRows(TExpToken& condition) {
  if (condition.Left == nullptr || condition.Right == nullptr) return false;
  auto found = plan_->sub_selects.find(condition.Right->SubQuery);
  if (found == plan_->sub_selects.end() || found->second.empty()) return false;
  const TSelectRun& run = *found->second.front();
  if (condition.Left->IsNull || run.Columns().size() != 1) return false;
  const TResultColumnInfo& column = run.Columns()[0];
  ExpTreeHolder value(AcquireExpToken());
  ExpTreeHolder answer(AcquireExpToken());
  for (const TSqlRowSet::Row row : run.Rows()) {
    if (row.empty() || row[0].IsNull) continue;
    ValueToToken(row[0], column, *value.get());
    answer->Kind = kTokenConstant;
    answer->DataType = kExpTypeBoolean;
    answer->SetDataSize(2);
    EvaluateBinaryOperator(kOpEqual, *condition.Left, *value.get(), *answer.get(),
                           plan_->language_id, plan_->sort_id);
    if (!answer->IsNull && answer->DataAs<uint16_t>() != 0) return true;
  }
  return false;
}

}  // namespace dorvik::marl

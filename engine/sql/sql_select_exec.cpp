// SELECT preparation and execution: the run's stages in order (binding, ordering, grouping and
// union have their own files), the live-or-copied decision, the copied rows produced from the
// joined source records and the IN (SELECT ...) sub-selects of the WHERE.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_exec.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/sql_select_values.h"
#include "engine/sql/thread_spare.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

using select_values::ValueToToken;
using select_values::Write;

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
  if (token.IsNull()) {
    SetNullValue(value);
    return;
  }
  value.IsNull = false;
  const int32_t size =
      std::max(0, std::min<int32_t>(token.DataSize(), static_cast<int32_t>(token.Data().size())));
  if (column.DataType == kExpTypeBlob || column.DataType == kExpTypeBytes ||
      column.DataType == kExpTypeVarBytes) {
    value.Data.assign(token.Data().begin(), token.Data().begin() + size);
    if (column.DataType == kExpTypeBlob &&
        (token.SubType() == kExpSubTypeMemo || token.SubType() == kExpSubTypeFormattedMemo)) {
      // A memo is kept without its terminator.
      value.Data.resize(
          strnlen(reinterpret_cast<const char*>(value.Data.data()), value.Data.size()));
    }
    if (column.DataType != kExpTypeBlob && static_cast<int32_t>(value.Data.size()) > column.Size) {
      value.Data.resize(static_cast<size_t>(column.Size));
    }
    return;
  }
  const bool convert = token.DataType() != column.DataType ||
                       (column.DataType == kExpTypeBcd && token.Decimals() != column.Decimals);
  if (!convert) {
    // Same type: the bytes as they are, without the conversion buffer.
    const auto* data = token.Data().data();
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
  std::memcpy(buffer, token.Data().data(), static_cast<size_t>(std::min(size, kConvertBufferSize)));
  if (token.DataType() == kExpTypeString) buffer[kConvertBufferSize - 1] = 0;
  ConvertFieldValue(token.DataType(), token.DataSize(), token.Decimals(), column.DataType,
                    column.Size, column.Decimals, buffer);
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
    if (q.Condition->DataType() != kExpTypeBoolean) {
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
  // A run by key reads the one record through the index, whose lookup refreshes and locks
  // as its own operation: the table is neither refreshed nor filtered for it.
  const bool by_key = PrepareKeySeek();
  if (!by_key) {
    plan_->placement_clean = false;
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
  }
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
  const bool hashed = !by_key && GroupsByHash();
  if (by_key) {
    ProduceSeekRow();
  } else if (hashed) {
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
  plan_->direct_others = false;
  bool any_direct = false;
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const Column& column = plan_->columns[i];
    if (column.count_all || column.slot != Column::Slot::kDirect) {
      // Made as the column by column fill makes it, between the values read straight.
      Plan::DirectRead other;
      other.other = true;
      other.column = static_cast<uint32_t>(i);
      reads.push_back(other);
      plan_->direct_others = true;
      continue;
    }
    any_direct = true;
    Plan::DirectRead read;
    read.table = column.table;
    read.offset = column.slot_offset;
    read.size = column.slot_size;
    read.text = columns_[i].DataType == kExpTypeString;
    read.text_bytes = static_cast<uint32_t>(std::max(columns_[i].Size - 1, 0));
    reads.push_back(read);
  }
  if (!any_direct) reads.clear();
}

bool TSqlTableCursor::FieldIsNull(const uint8_t* record, uint16_t number) const {
  ExpTreeHolder token(AcquireExpToken());
  ReadField(record, number, *token.get());
  return token->IsNull();
}

bool TSelectRun::BlobLeftUnread(const Column& column, const TResultColumnInfo& info) const {
  if (info.DataType != kExpTypeBlob || column.computed || column.aggregate != kAggNone ||
      column.count_all || column.table == nullptr || column.field_no == 0) {
    return false;
  }
  const TDataQuery& q = query_;
  if (HasTargetTable() || q.HasUnion || q.IsUnionMember) return false;
  const bool memo = info.SubType == kExpSubTypeMemo || info.SubType == kExpSubTypeFormattedMemo;
  return memo ? q.MemosUnread : q.BinaryBlobsUnread;
}

bool TSelectRun::FillDirectRow(TSqlRow& row, TSqlRowSet& set) {
  // The row holds the values of the columns made otherwise (its buffers reused).
  if (plan_->direct_others) row.resize(plan_->columns.size());
  set.BeginRow();
  for (const Plan::DirectRead& read : plan_->direct_reads) {
    if (read.other) {
      FillColumn<true>(read.column, row, &set);
      continue;
    }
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
void TSelectRun::FillColumn(size_t i, TSqlRow& row, TSqlRowSet* set) {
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
    return;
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
      return;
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
    return;
  }
  if (BlobLeftUnread(column, columns_[i])) {
    // Present or NULL, as a value read would be; an empty value stands for one present.
    const auto* cursor = static_cast<const TSqlTableCursor*>(column.table->Cursor.get());
    if (column.table->AtEnd || cursor->FieldIsNull(column.table->RecordBuffer(), column.field_no)) {
      SetNullValue(out);
    } else {
      out.IsNull = false;
      out.Data.clear();
    }
    put_out();
    return;
  }
  ExpTreeHolder evaluated;
  std::optional<TExpressionValue> computed;
  const TExpToken* value = nullptr;
  if (column.computed) {
    if (!column.frame) column.frame = std::make_unique<TExpressionFrame>();
    computed.emplace(column.frame->Evaluate(*column.value_tree, nullptr, this, plan_->language_id,
                                            plan_->sort_id));
    value = &**computed;
  } else if (columns_[i].DataType != kExpTypeBlob && column.aggregate != kAggCount) {
    // A plain column is read into the run's own token: no pooled token per value.
    if (!plan_->read_token) plan_->read_token = ExpTreeHolder(AcquireExpToken());
    TExpToken& token = *plan_->read_token.get();
    token.SetSourceTable(column.table);
    token.SetFieldNo(column.field_no);
    GetColumnValue(nullptr, token);
    value = &token;
  } else {
    evaluated = ExpTreeHolder(AcquireExpToken());
    evaluated->SetKind(kTokenColumn);
    evaluated->SetColumnName(column.field->ColumnName);
    evaluated->SetSourceTable(column.table);
    evaluated->SetFieldNo(column.field_no);
    GetColumnValue(nullptr, *evaluated.get());
    value = evaluated.get();
  }
  if (column.aggregate == kAggCount) {
    if (value->IsNull()) {
      SetNullValue(out);
    } else {
      Write<int32_t>(out, 1);
    }
  } else {
    StoreTokenValue(*value, columns_[i], out);
  }
  put_out();
}

template <bool kToSet>
void TSelectRun::FillRowTo(TSqlRow& row, TSqlRowSet* set) {
  if constexpr (kToSet) {
    if (!plan_->direct_reads.empty() && FillDirectRow(row, *set)) return;
  }
  // The row's value buffers are reused when the caller hands in the previous row.
  row.resize(plan_->columns.size());
  if constexpr (kToSet) set->BeginRow();
  for (size_t i = 0; i < plan_->columns.size(); ++i) FillColumn<kToSet>(i, row, set);
  if constexpr (kToSet) {
    set->EndRow();
    // Every slot is decided by the end of the first row.
    if (!plan_->direct_decided) DecideDirectReads();
  }
}

TProductionProgress::TProductionProgress(const TSelectProgressHandler& handler,
                                         const TDataQuery& query, TSourceTable& driver)
    : handler_(handler), driver_(driver) {
  if (!handler_) return;
  total_ = static_cast<TSqlTableCursor*>(driver.Cursor.get())->RecordCount();
  if (auto* statement = dynamic_cast<TQueryStatement*>(query.Statement)) {
    const uint16_t steps = statement->Directory()->Session().ProgressSteps();
    interval_ = steps == 0 ? 100 : std::max(1, 100 / steps);
  }
}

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

bool TSelectRun::SubSelectHasRows(TExpToken& condition) {
  if (condition.Left() == nullptr || condition.Right() == nullptr) return false;
  auto found = plan_->sub_selects.find(condition.Right()->SubQuery());
  if (found == plan_->sub_selects.end() || found->second.empty()) return false;
  const TSelectRun& run = *found->second.front();
  if (condition.Left()->IsNull() || run.Columns().size() != 1) return false;
  const TResultColumnInfo& column = run.Columns()[0];
  ExpTreeHolder value(AcquireExpToken());
  ExpTreeHolder answer(AcquireExpToken());
  for (const TSqlRowSet::Row row : run.Rows()) {
    if (row.empty() || row[0].IsNull) continue;
    ValueToToken(row[0], column, *value.get());
    answer->SetKind(kTokenConstant);
    answer->SetDataType(kExpTypeBoolean);
    answer->SetDataSize(2);
    EvaluateBinaryOperator(kOpEqual, *condition.Left(), *value.get(), *answer.get(),
                           plan_->language_id, plan_->sort_id);
    if (!answer->IsNull() && answer->DataAs<uint16_t>() != 0) return true;
  }
  return false;
}

}  // namespace dorvik::marl

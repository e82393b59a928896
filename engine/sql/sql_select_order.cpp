// SELECT ordering: ORDER BY and GROUP BY entries found among the result columns, the index that
// gives a live result its order, and the sort of copied rows that serves ORDER BY, DISTINCT and
// TOP.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

using select_values::CompareValues;
using select_values::kMaxResultColumns;
using select_values::Read;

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

}  // namespace dorvik::marl

// SELECT grouping: rows gathered into groups (by a hash or by sorting on the group columns), the
// aggregates of each group and of a whole table, and the HAVING test of each group.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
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
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

using select_values::CompareValues;
using select_values::Read;
using select_values::ReadCurrency;
using select_values::ValueToToken;
using select_values::Write;
using select_values::WriteCurrency;

// Reads result columns of a row (HAVING on a group row).
class TRowHost : public TExpressionHost {
 public:
  // The host keeps references only, so the row and the column list must outlive it; HavingPasses
  // builds one on the stack for a single evaluation.
  TRowHost(const TSqlRow& row, const std::vector<TResultColumnInfo>& columns)
      : row_(row), columns_(columns) {}
  bool GetColumnValue(const uint8_t*, TExpToken& token) override {
    // Field numbers count from 1, so field 1 reads row_[0]. Zero is rejected as well as numbers
    // past the row's end, since 0 - 1 would wrap to a huge index.
    if (token.FieldNo() == 0 || token.FieldNo() > row_.size()) {
      RaiseSelectError("Internal error: Column '" + token.ColumnName() + "' specified illegally");
    }
    ValueToToken(row_[token.FieldNo() - 1], columns_[token.FieldNo() - 1], token);
    return true;
  }
  int32_t LastAutoIncValue(const TExpToken& function) override {
    return FunctionTableAutoInc(function);
  }

 private:
  const TSqlRow& row_;
  const std::vector<TResultColumnInfo>& columns_;
};

// a + b in the column's type (SUM, RUNSUM, AVG's sum); a NULL side gives the other.
TSqlValue AddValues(const TResultColumnInfo& column, const TSqlValue& a, const TSqlValue& b) {
  // With both sides NULL the result is NULL too, because b is returned as it is.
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
      // The addition is done unsigned because signed overflow is undefined in C++; unsigned it
      // wraps, so 2147483647 + 1 becomes -2147483648.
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

}  // namespace

// Tells whether groups can be gathered through a byte key in ProduceGroups. That needs plain
// grouping without DISTINCT, no running sum, and key columns whose equality can be judged from
// their bytes alone.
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
        // Under a nonzero language id, strings with different bytes may still compare equal, and a
        // byte key would split them into separate groups.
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
      // Other types may hold equal values in different bytes, as 0.0 and -0.0 do for doubles, so
      // they rule hashing out.
      default:
        return false;
    }
  }
  return true;
}

// Groups records while they are read, keeping one accumulated row per group instead of every
// source row. The map leads from a key's bytes to an index in groups; finished groups are sorted
// by key, tested by HAVING and put in rows_. If progress stops the scan early, the groups gathered
// so far are still delivered.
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
    // A record that fails the residual conditions is skipped, yet the answer is true so that the
    // scan goes on.
    if (!ResiduesPass()) return true;
    // The limit counts records taken into groups, not groups delivered, and a negative limit means
    // none. With a limit of 2, the third qualifying record ends the scan.
    if (q.MaxRowCount >= 0 && produced >= q.MaxRowCount) return false;
    ++produced;
    FillRow(row);
    key.clear();
    for (int index : plan_->group_keys) {
      const TSqlValue& value = row[static_cast<size_t>(index)];
      // The flag byte keeps NULL apart from an empty value, and all NULLs of a column share one
      // key. The length put before the data keeps neighbouring columns apart: without it "ab","c"
      // and "a","bc" would both give "abc".
      key.push_back(value.IsNull ? '\0' : '\1');
      if (value.IsNull) continue;
      const auto size = static_cast<uint32_t>(value.Data.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(reinterpret_cast<const char*>(value.Data.data()), value.Data.size());
    }
    // The index stored for a new key is the one the push_back below fills, so the two steps must
    // stay together. Indexes stay valid when the vector grows, where pointers would not; for the
    // same reason the reference to the group is taken only after the push_back.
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
      // The table is pointed at each record of the run in turn, so that take() tests and reads
      // that record.
      driver->SetInPlaceRecord(records[k]);
      if (!take()) break;
    }
    // A run left early means take() asked to stop, and the outer scan has to end as well.
    if (k < count) break;
  }
  progress.Finish();
  // The groups in ascending order of their keys, as sorting the rows would give them.
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only indexes are sorted, so the group rows themselves are not moved about.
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
    // Averages have to be finished before HAVING is tested, as until then an AVG column holds a
    // plain sum.
    FinishGroup(groups[g].row, groups[g].avg_counts);
    if (HavingPasses(groups[g].row)) rows_.Append(groups[g].row);
  }
}

// Adds one record to a group. The first record seeds every column, and columns without an
// aggregate keep that value from then on. Later records change only aggregate columns, and NULLs
// leave those untouched. avg_counts runs parallel to the columns and counts the non-NULL values
// behind each AVG.
void TSelectRun::Accumulate(bool first, const TSqlRow& record, TSqlRow& group,
                            std::vector<int64_t>& avg_counts) {
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const uint8_t aggregate = plan_->columns[i].aggregate;
    const TResultColumnInfo& column = columns_[i];
    const TSqlValue& value = record[i];
    if (first) {
      group[i] = value;
      // A non-NULL value is kept as the starting count, while a NULL one becomes 0 so that later
      // records can add 1 to a real number.
      if (aggregate == kAggCount && value.IsNull) Write<int32_t>(group[i], 0);
      if (aggregate == kAggAvg) avg_counts[i] = value.IsNull ? 0 : 1;
      continue;
    }
    if (aggregate == kAggNone || value.IsNull) continue;
    switch (aggregate) {
      case kAggSum:
      // Within a group RUNSUM adds up just as SUM does; GroupRows brings in the total of the
      // preceding groups.
      case kAggRunSum:
        group[i] = AddValues(column, group[i], value);
        break;
      case kAggAvg:
        group[i] = AddValues(column, group[i], value);
        ++avg_counts[i];
        break;
      case kAggMin:
        // The group's value is NULL when only NULLs have been seen so far, and then the first real
        // value is taken without a comparison.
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

// Turns the sums kept for AVG into averages, so it must run exactly once per group, after its last
// record. For the types handled here, a group with no non-NULL values gets 0 rather than NULL.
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
        // Integer division drops the fraction: a sum of 7 over 2 values gives 3.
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

// Without a HAVING clause every group passes. Otherwise the expression must give a non-NULL result
// of at least two bytes with either of the first two nonzero; a NULL result rejects the group.
bool TSelectRun::HavingPasses(const TSqlRow& group) {
  if (!plan_->having) return true;
  TRowHost host(group, columns_);
  // No record buffer is passed, since TRowHost ignores that argument and takes column values from
  // the group row.
  TExpToken* value =
      EvaluateExpression(*plan_->having.get(), nullptr, &host, plan_->language_id, plan_->sort_id);
  bool pass =
      !value->IsNull() && value->Data().size() >= 2 && (value->Data()[0] | value->Data()[1]);
  // The token is released here, so the result has to be read out of it beforehand.
  ReleaseExpToken(value);
  return pass;
}

// Groups rows already collected in rows_. Sorting by the group columns brings equal keys together,
// so each group is one stretch from start up to end, and a single pass builds the group rows that
// then replace rows_.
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
    // The running total is added right after the group is seeded, and skipped for the first group.
    // Groups summing to 10, 5 and 7 come out as 10, 15 and 22. A group whose own value is NULL
    // takes over the previous total.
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
    // The total is carried on before HAVING is tested, so a group that HAVING drops still counts
    // in the running sums after it.
    running = group;
    have_running = true;
    if (HavingPasses(group)) groups.Append(group);
    start = end;
  }
  rows_ = std::move(groups);
}

// Folds all qualifying records into a single row, which is delivered even when no record
// qualifies.
void TSelectRun::WholeTableAggregate() {
  TSqlRow group(columns_.size());
  std::vector<int64_t> avg_counts(columns_.size(), 0);
  bool any = false;
  TSourceTable* driver = query_.SourceTables[0].get();
  TProductionProgress progress(progress_, query_, *driver);
  // Here the cursor's record count answers the query without reading any records, and the result
  // goes into the first column.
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
    // The first qualifying record, not merely the first one read, seeds the group, which is why
    // any is set only after the residue test.
    Accumulate(!any, row, group, avg_counts);
    any = true;
  }
  if (!any) {
    // Nothing qualified: every value NULL, except that AVG gives 0 and COUNT counts nothing.
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      if (plan_->columns[i].aggregate == kAggCount) Write<int32_t>(group[i], 0);
    }
  }
  // This runs for an empty result too: with a count of 0, FinishGroup is what turns the NULL of an
  // AVG column into 0.
  FinishGroup(group, avg_counts);
  rows_.Append(group);
  progress.Finish();
}

}  // namespace dorvik::marl

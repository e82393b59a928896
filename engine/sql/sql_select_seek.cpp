// A copied SELECT of one table whose WHERE gives every field of a unique index one value
// ("key = :value", ANDed with anything): each run finds its record through the index alone and
// tests the whole condition on it. Placing the condition as a filter instead would mark the
// table's records anew for every run, a cost that grows with the table.
#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "engine/expr/expr_in_place.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/sql_table_cursor.h"

namespace dorvik::marl {

namespace {

// Calls `visit` with each of the ANDed conditions under `node` (an AND's operands, not the AND)
// until it returns true; whether it did. `pending` is room for the walk.
template <typename Visit>
bool AnyAndedCondition(const TExpToken* node, std::vector<const TExpToken*>& pending, Visit visit) {
  pending.assign(1, node);
  while (!pending.empty()) {
    const TExpToken* at = pending.back();
    pending.pop_back();
    if (at == nullptr) continue;
    if (IsConnective(*at, kOpAnd)) {
      pending.push_back(at->Left());
      pending.push_back(at->Right());
      continue;
    }
    if (visit(*at)) return true;
  }
  return false;
}

// The "field = constant" comparisons among the ANDed conditions of a prepared tree, for fields
// of `table`. A text compared without case, or by its leading characters, is left out: many
// stored texts are equal to the value then.
void CollectKeyEqualities(const TExpToken* node, const TSourceTable* table,
                          std::vector<TKeyEquality>& found,
                          std::vector<const TExpToken*>& pending) {
  AnyAndedCondition(node, pending, [&](const TExpToken& at) {
    if (!IsComparison(at) || (at.Code() & kCodeMask) != kOpEqual) return false;
    TInPlaceComparison shape;
    const TExpToken* constant = nullptr;
    const TExpToken* column = TakeInPlaceOperands(at, shape, constant);
    if (column == nullptr || shape.case_insensitive) return false;
    const auto* bound = std::get_if<TSourceTable*>(&column->SourceTable());
    if (bound == nullptr || *bound != table || column->FieldNo() == 0) return false;
    found.push_back({column->FieldNo(), constant});
    return false;
  });
}

// Whether any of the ANDed conditions of an unprepared tree is an "=" comparison: preparing
// keeps every comparison's operator (a LIKE it turns into "=" compares a prefix, never a key),
// so without one no key can be given whole, whatever the values.
bool HasEqualityAmongAnds(const TExpToken* node, std::vector<const TExpToken*>& pending) {
  return AnyAndedCondition(node, pending, [](const TExpToken& at) {
    return IsComparison(at) && (at.Code() & kCodeMask) == kOpEqual;
  });
}

}  // namespace

bool TSelectRun::PrepareKeySeek() {
  Plan::KeySeek& seek = plan_->seek;
  if (seek.decided && seek.index < 0) return false;
  const TDataQuery& q = query_;
  if (!seek.decided) {
    seek.decided = true;
    const bool shape = !live_ && q.Condition != nullptr && q.SourceTables.size() == 1 &&
                       q.SourceTables[0]->Joins.empty() && q.FunctionTables.empty() &&
                       plan_->sub_selects.empty() && !plan_->grouped &&
                       !plan_->whole_table_aggregate && !plan_->count_star && !q.WithLocks &&
                       !plan_->join_residue &&
                       dynamic_cast<TSqlDataCursor*>(q.SourceTables[0]->Cursor.get()) != nullptr;
    // A statement run once (its text sent anew each time) decides here, before its condition
    // is prepared a first time for nothing.
    if (!shape || !HasEqualityAmongAnds(q.Condition, plan_->pending_nodes)) return false;
  }
  TSourceTable* table = q.SourceTables[0].get();
  auto* cursor = static_cast<TSqlDataCursor*>(table->Cursor.get());
  ExpTreeHolder prepared(
      PrepareExpressionTree(*q.Condition, this, plan_->language_id, plan_->sort_id, false, false));
  std::vector<TKeyEquality>& equalities = seek.equalities;
  equalities.clear();
  CollectKeyEqualities(prepared.get(), table, equalities, plan_->pending_nodes);
  if (seek.index < 0) {
    // Which fields the condition gives values to depends on its form alone: the index is
    // chosen once.
    std::vector<uint16_t> fields;
    for (const TKeyEquality& equality : equalities) fields.push_back(equality.field);
    seek.index = cursor->UniqueIndexOver(fields, seek.fields);
    if (seek.index < 0) return false;
  }
  for (uint16_t field : seek.fields) {
    const auto given = std::find_if(equalities.begin(), equalities.end(),
                                    [field](const TKeyEquality& e) { return e.field == field; });
    // This run's values (a NULL, a value of another kind) are left to the filters.
    if (given == equalities.end() || !cursor->SetKeyValue(field, *given->value)) return false;
  }
  plan_->filter_residue = std::move(prepared);
  plan_->residue_compiled = false;
  return true;
}

void TSelectRun::ProduceSeekRow() {
  const TDataQuery& q = query_;
  TSourceTable* driver = q.SourceTables[0].get();
  auto* cursor = static_cast<TSqlDataCursor*>(driver->Cursor.get());
  std::vector<uint8_t>& record = plan_->seek.record;
  record.resize(static_cast<size_t>(cursor->RecordSize()));
  TProductionProgress progress(progress_, q, *driver);
  if (cursor->FindByKey(plan_->seek.index, record.data())) {
    driver->SetInPlaceRecord(record.data());
    driver->AtEnd = false;
    progress.Step();
    const bool top_stops = q.Top >= 0 && !q.HasOrderBy && !q.Distinct && !q.HasUnion;
    const bool room = q.MaxRowCount != 0 && !(top_stops && q.Top == 0);
    // The whole condition is tested: the key found only the record it could hold for.
    if (room && ResiduesPass()) FillRow(plan_->row, &rows_);
  }
  // As a walk to the end leaves the table.
  driver->SetInPlaceRecord(nullptr);
  driver->AtEnd = true;
  progress.Finish();
}

}  // namespace dorvik::marl

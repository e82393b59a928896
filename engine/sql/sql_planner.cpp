// Planning of a SELECT block: opening the source tables, binding the column references of
// conditions, turning two-table comparisons into join links with a direction, ordering the
// tables for the nested-loop walk, and placing what is left of the WHERE condition as cursor
// filters or as the residues evaluated on every joined row.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/expr_in_place.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/sql/sql_exec.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/sql_table_cursor.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

void RaiseSelectError(const std::string& message) {
  RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "", CutUtf8(message, kSqlNameMax));
}

bool IsComparison(const TExpToken& token) {
  if (token.Kind() != kTokenBinary && token.Kind() != kTokenStringComparison) return false;
  uint8_t code = token.Code() & kCodeMask;
  return code >= kOpEqual && code <= kOpLessOrEqual;
}

bool IsConnective(const TExpToken& token, uint8_t code) {
  if (code == kOpNot) return token.Kind() == kTokenUnary && (token.Code() & kCodeMask) == kOpNot;
  return token.Kind() == kTokenBinary && (token.Code() & kCodeMask) == code;
}

TExpToken* AndTrees(TExpToken* left, TExpToken* right) {
  if (left == nullptr) return right;
  if (right == nullptr) return left;
  TExpToken* node = AcquireExpToken();
  node->SetKind(kTokenBinary);
  node->SetCode(kOpAnd);
  node->SetText("AND");
  node->SetDataType(kExpTypeBoolean);
  node->SetDataSizeOnly(2);
  node->SetLeft(left);
  node->SetRight(right);
  left->SetParent(node);
  right->SetParent(node);
  return node;
}

namespace {

uint8_t MirroredComparison(uint8_t code) {
  uint8_t high = code & ~kCodeMask;
  switch (code & kCodeMask) {
    case kOpGreater:
      return high | kOpLess;
    case kOpLess:
      return high | kOpGreater;
    case kOpGreaterOrEqual:
      return high | kOpLessOrEqual;
    case kOpLessOrEqual:
      return high | kOpGreaterOrEqual;
    default:
      return code;
  }
}

std::string MirroredText(const std::string& text) {
  if (text == "<") return ">";
  if (text == ">") return "<";
  if (text == "<=") return ">=";
  if (text == ">=") return "<=";
  return text;
}

void Mirror(TExpToken& comparison) {
  comparison.SwapOperands();
  comparison.SetCode(MirroredComparison(comparison.Code()));
  comparison.SetText(MirroredText(comparison.Text()));
}

// The source tables a checked tree reads (column references bound by the type check).
void CollectTables(const TExpToken* token, std::set<TSourceTable*>& tables) {
  if (token == nullptr) return;
  if (token->Kind() == kTokenColumn) {
    if (auto* const* table = std::get_if<TSourceTable*>(&token->SourceTable())) {
      if (*table != nullptr) tables.insert(*table);
    }
    return;
  }
  CollectTables(token->Left(), tables);
  CollectTables(token->Right(), tables);
  CollectTables(token->Third(), tables);
  for (const TExpToken* argument : token->Arguments()) CollectTables(argument, tables);
}

std::set<TSourceTable*> TablesOf(const TExpToken* token) {
  std::set<TSourceTable*> tables;
  CollectTables(token, tables);
  return tables;
}

bool HasOuterJoinMark(const TExpToken* token) {
  if (token == nullptr) return false;
  if (IsComparison(*token) &&
      (token->JoinKind() == kJoinLeftOuter || token->JoinKind() == kJoinRightOuter)) {
    return true;
  }
  return HasOuterJoinMark(token->Left()) || HasOuterJoinMark(token->Right());
}

// An OR, or a NOT whose operand is no disjunction itself.
bool EffectivelyDisjunction(const TExpToken& token) {
  if (IsConnective(token, kOpOr)) return true;
  if (IsConnective(token, kOpNot)) {
    return token.Left() == nullptr || !EffectivelyDisjunction(*token.Left());
  }
  return false;
}

bool IsTargetOfConditionedJoin(const TDataQuery& query, const TSourceTable* table,
                               const TTableJoin* except = nullptr) {
  for (const auto& source : query.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join.get() != except && join->Target == table && join->Condition != nullptr) {
        return true;
      }
    }
  }
  return false;
}

// Whether `to` is `from` or lies on a chain of conditioned joins starting at `from`.
bool ReachesThroughJoins(const TSourceTable* from, const TSourceTable* to) {
  std::set<const TSourceTable*> seen{from};
  std::vector<const TSourceTable*> pending{from};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    if (table == to) return true;
    for (const auto& join : table->Joins) {
      if (join->Kind != kJoinLink && seen.insert(join->Target).second) {
        pending.push_back(join->Target);
      }
    }
  }
  return false;
}

bool IsOuterJoinTarget(const TDataQuery& query, const TSourceTable* table) {
  for (const auto& source : query.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join->Target == table && join->Kind == kJoinLeftOuter) return true;
    }
  }
  return false;
}

}  // namespace

void TSelectRun::OpenSources() {
  TDataQuery& q = query_;
  for (size_t i = 0; i < q.SourceTables.size(); ++i) {
    TSourceTable& table = *q.SourceTables[i];
    table.Level = static_cast<int32_t>(i) + 1;
    if (table.Cursor == nullptr) table.Open(q.RequestLive);
    if (dynamic_cast<TSqlTableCursor*>(table.Cursor.get()) == nullptr) {
      RaiseSelectError("Internal error: the cursor of table '" + table.TableName +
                       "' cannot serve a SELECT");
    }
    table.AllocRecordBuffer();
  }
  // The first table's collation is the statement's unless LANGUAGE or SORT was written.
  const auto* first = static_cast<TSqlTableCursor*>(q.SourceTables[0]->Cursor.get());
  plan_->language_id = q.LanguageGiven ? q.LanguageId : first->LanguageId();
  plan_->sort_id = q.LanguageGiven || q.SortGiven ? q.SortId : first->SortId();
  q.EvaluationHost = this;
  q.EvaluationLanguageId = plan_->language_id;
  q.EvaluationSortId = plan_->sort_id;
}

TSourceTable* TSelectRun::FindTable(const std::string& correlation) const {
  for (const auto& table : query_.SourceTables) {
    if (SameText(table->Alias, correlation)) return table.get();
  }
  return nullptr;
}

TSourceTable* TSelectRun::LookupColumn(const std::string& correlation, const std::string& column,
                                       uint16_t& field) const {
  field = 0;
  if (!correlation.empty()) {
    TSourceTable* table = FindTable(correlation);
    if (table == nullptr) return nullptr;
    if (column.empty() || column == "*") return table;
    field = table->FieldNumberOf(column);
    return field != 0 ? table : nullptr;
  }
  if (column == "*") return query_.SourceTables.empty() ? nullptr : query_.SourceTables[0].get();
  for (const auto& table : query_.SourceTables) {
    field = table->FieldNumberOf(column);
    if (field != 0) return table.get();
  }
  return nullptr;
}

bool TSelectRun::BindSourceColumn(TExpToken& token) {
  uint16_t field = 0;
  TSourceTable* table = LookupColumn(token.TableName(), token.ColumnName(), field);
  if (table == nullptr || field == 0) return false;
  auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
  TSqlFieldInfo info = cursor->FieldInfo(field);
  token.SetTableName(table->Alias);
  token.SetFieldNo(field);
  token.SetSourceTable(table);
  token.SetDataType(info.DataType);
  token.SetSubType(info.SubType);
  token.SetDataSizeOnly(info.Size);
  token.SetDecimals(info.Decimals);
  return true;
}

TypeCheckContext TSelectRun::ConditionContext(const std::string& source_text) {
  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = source_text;
  context.bind_column = [this](TExpToken& token) { return BindSourceColumn(token); };
  context.wrap_boolean_columns = true;
  context.column_names_in_strings = StringColumnNames::kAlways;
  context.bind_sub_select = [this](TExpToken& token, bool& bound) {
    return BindSubSelect(token, bound);
  };
  context.bind_function_table = FunctionTableBinder(query_);
  return context;
}

int32_t TSelectRun::LastAutoIncValue(const TExpToken& function) {
  return FunctionTableAutoInc(function);
}

// A sub-select is prepared when the condition is checked (its single column gives the token its
// type) and run before the rows of this query are produced.
int TSelectRun::BindSubSelect(TExpToken& token, bool& bound) {
  bound = false;
  if (token.SubQuery() == nullptr) return 0;
  auto& chain = plan_->sub_selects[token.SubQuery()];
  if (chain.empty()) chain = PrepareSelectChain(*token.SubQuery());
  const std::vector<TResultColumnInfo>& columns = chain.front()->Columns();
  if (columns.size() == 1) {
    token.SetDataType(columns[0].DataType);
    token.SetSubType(columns[0].SubType);
    token.SetDataSizeOnly(columns[0].Size);
    token.SetDecimals(columns[0].Decimals);
    bound = true;
  }
  return static_cast<int>(columns.size());
}

bool TSelectRun::GetColumnValue(const uint8_t*, TExpToken& token) {
  TSourceTable* table = nullptr;
  if (auto* const* bound = std::get_if<TSourceTable*>(&token.SourceTable())) table = *bound;
  if (table == nullptr || table->Cursor == nullptr) {
    token.SetNull(true);
    return false;
  }
  auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
  if (token.FieldNo() == 0 || token.FieldNo() > cursor->FieldCount()) {
    RaiseSelectError("Internal error: Column '" + token.ColumnName() + "' specified illegally");
  }
  cursor->ReadField(table->RecordBuffer(), token.FieldNo(), token);
  if (table->AtEnd) token.SetNull(true);  // the NULL row of an outer join
  return true;
}

namespace {

TSqlTableCursor* CursorOfColumn(const TExpToken& column) {
  TSourceTable* table = nullptr;
  if (auto* const* bound = std::get_if<TSourceTable*>(&column.SourceTable())) table = *bound;
  return table != nullptr ? static_cast<TSqlTableCursor*>(table->Cursor.get()) : nullptr;
}

}  // namespace

bool TSelectRun::TextSearch(const TExpToken& column, const std::string& search,
                            const std::string& text) {
  TSqlTableCursor* cursor = CursorOfColumn(column);
  return cursor != nullptr && cursor->TextSearch(search, text);
}

int32_t TSelectRun::TextOccurs(const TExpToken& column, const std::string& search,
                               const std::string& text) {
  TSqlTableCursor* cursor = CursorOfColumn(column);
  return cursor != nullptr ? cursor->TextOccurs(search, text) : 0;
}

void TSelectRun::CheckCorrelationNames(const TExpToken* token) const {
  if (token == nullptr) return;
  if (token->Kind() == kTokenColumn && !token->TableName().empty() &&
      FindTable(token->TableName()) == nullptr) {
    RaiseSelectError("Table correlation name '" + token->TableName() +
                     "' referenced in WHERE clause is not defined in the FROM clause");
  }
  CheckCorrelationNames(token->Left());
  CheckCorrelationNames(token->Right());
  for (const TExpToken* argument : token->Arguments()) CheckCorrelationNames(argument);
}

void TSelectRun::LinkTables() {
  auto& tables = query_.SourceTables;
  for (size_t i = 0; i + 1 < tables.size(); ++i) {
    tables[i]->AddJoin(kJoinLink, nullptr, tables[i + 1].get());
  }
}

// Returns what stays of node (null when it was consumed); takes ownership of node.
TExpToken* TSelectRun::AnalyzeNode(TExpToken* node, bool under_not) {
  if (node == nullptr) return nullptr;
  const bool is_and_or = IsConnective(*node, kOpAnd) || IsConnective(*node, kOpOr);
  const bool is_not = IsConnective(*node, kOpNot);
  if (is_and_or || is_not) {
    if (TablesOf(node).size() > 1 && !HasOuterJoinMark(node) && EffectivelyDisjunction(*node) &&
        !(is_not && under_not)) {
      plan_->join_residue = ExpTreeHolder(AndTrees(plan_->join_residue.release(), node));
      return nullptr;
    }
    if (is_not) {
      TExpToken* operand = AnalyzeNode(node->Left(), true);
      node->SetLeft(operand);
      if (operand == nullptr) {
        ReleaseExpToken(node);
        return nullptr;
      }
      return node;
    }
    // What the left operand gave away (to a join or the residue) leaves the tree before the right
    // one is analysed: a refusal there frees the tree without freeing it twice.
    TExpToken* left = AnalyzeNode(node->Left(), under_not);
    node->SetLeft(left);
    TExpToken* right = AnalyzeNode(node->Right(), under_not);
    node->SetRight(right);
    if (left == nullptr || right == nullptr) {
      TExpToken* rest = left != nullptr ? left : right;
      ReleaseExpToken(node);
      if (rest != nullptr) rest->SetParent(nullptr);
      return rest;
    }
    return node;
  }
  if (IsComparison(*node) && node->Left() != nullptr && node->Right() != nullptr) {
    const bool left_column = HasColumnReference(node->Left());
    const bool right_column = HasColumnReference(node->Right());
    if (query_.MultiTable && left_column && right_column) {
      if (AddJoinComparison(node)) return nullptr;
      return node;
    }
    if (!left_column && right_column) Mirror(*node);
    return node;
  }
  if ((node->Kind() == kTokenFunction || node->Kind() == kTokenPredicate) &&
      TablesOf(node).size() > 1) {
    plan_->join_residue = ExpTreeHolder(AndTrees(plan_->join_residue.release(), node));
    return nullptr;
  }
  return node;
}

// A comparison between two tables becomes a join condition; false when it stays (one table).
bool TSelectRun::AddJoinComparison(TExpToken* node) {
  std::set<TSourceTable*> left_tables = TablesOf(node->Left());
  std::set<TSourceTable*> right_tables = TablesOf(node->Right());
  if (left_tables.size() > 1 || right_tables.size() > 1) {
    RaiseSelectError(
        "The join condition cannot contain multiple table correlation names in either the left "
        "or right operand in WHERE or JOIN clause");
  }
  if (left_tables.empty() || right_tables.empty()) {
    RaiseSelectError(
        "Internal join error attempting to validate table correlation names involved in join");
  }
  TSourceTable* l = *left_tables.begin();
  TSourceTable* r = *right_tables.begin();
  if (l == r) return false;
  uint8_t kind = node->JoinKind();
  if (kind == 0) kind = kJoinInner;
  if (kind == kJoinRightOuter) kind = kJoinLeftOuter;
  bool turn = false;
  TSourceTable* changed = nullptr;
  if (l->HasJoinTo(r)) {
    if (r->Level < l->Level) {
      r->Level = l->Level + 1;
      changed = r;
    }
  } else if (r->HasJoinTo(l)) {
    turn = true;
    if (l->Level < r->Level) {
      l->Level = r->Level + 1;
      changed = l;
    }
  } else if (r->Level < l->Level) {
    if (kind == kJoinInner && IsTargetOfConditionedJoin(query_, l)) {
      r->Level = l->Level + 1;
      changed = r;
    } else {
      turn = true;
    }
  } else if (IsTargetOfConditionedJoin(query_, r) && kind == kJoinInner &&
             !IsTargetOfConditionedJoin(query_, l)) {
    l->Level = r->Level + 1;
    changed = l;
    turn = true;
  }
  if (turn) {
    Mirror(*node);
    std::swap(l, r);
  }
  // A join that closes a ring (a = b, b = c, c = a) has no table to start the walk from, and the
  // levels raised along it would never settle: refused as a table joined twice, as the same
  // comparisons written in another order are.
  if (!l->HasJoinTo(r) && ReachesThroughJoins(r, l)) {
    RaiseSelectError("Internal join error - table correlation name \"" + r->Alias +
                     "\" is target of multiple join conditions in WHERE or JOIN clause");
  }
  if (changed != nullptr) changed->SetJoinLevels();
  node->SetParent(nullptr);
  l->AddJoin(kind, node, r);
  return true;
}

void TSelectRun::OrderAndCleanTables() {
  auto& tables = query_.SourceTables;
  std::stable_sort(tables.begin(), tables.end(),
                   [](const auto& a, const auto& b) { return a->Level < b->Level; });
  for (size_t i = 0; i < tables.size(); ++i) tables[i]->Level = static_cast<int32_t>(i) + 1;
  for (auto& table : tables) {
    auto& joins = table->Joins;
    for (size_t i = joins.size(); i-- > 0;) {
      TTableJoin* join = joins[i].get();
      const bool shared_target = IsTargetOfConditionedJoin(query_, join->Target, join);
      if (shared_target && join->Condition != nullptr) {
        RaiseSelectError("Internal join error - table correlation name \"" + join->Target->Alias +
                         "\" is target of multiple join conditions in WHERE or JOIN clause");
      }
      if (join->Condition == nullptr && (shared_target || join->Target->Level == 1)) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  ConnectTables();
}

// The walk reads only what the joins lead to from the first table, so after the clean-up every
// table must hang from it in one tree. The clean-up can leave tables out: a first table whose
// only link went to a table a join reaches as well, or links that lead back into the joins they
// hang from (c -> d -> b joined, b -> c linked). A table that is the target of no join, or only of
// a link from a table it leads to, is linked anew from the driving table, which reads it for
// each of its rows as a link in the FROM list would; so the rows never depend on that list's order.
void TSelectRun::ConnectTables() {
  auto& tables = query_.SourceTables;
  if (tables.size() < 2) return;
  // The conditioned joins form no ring and lead to no table twice (refused before), so some
  // table is the target of none; the first of them drives.
  auto driver = std::find_if(tables.begin(), tables.end(), [&](const auto& table) {
    return !IsTargetOfConditionedJoin(query_, table.get());
  });
  assert(driver != tables.end());
  if (driver != tables.begin()) {
    std::rotate(tables.begin(), driver, driver + 1);
    for (size_t i = 0; i < tables.size(); ++i) tables[i]->Level = static_cast<int32_t>(i) + 1;
  }
  TSourceTable* first = tables.front().get();
  std::map<const TSourceTable*, TSourceTable*> owner;  // the table whose join leads to the key
  for (auto& table : tables) {
    auto& joins = table->Joins;
    for (size_t i = joins.size(); i-- > 0;) {
      if (joins[i]->Target == first) {
        // Only a link can lead to the driver: it is the target of no conditioned join.
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        owner[joins[i]->Target] = table.get();
      }
    }
  }
  std::set<const TSourceTable*> reached;
  const auto reach = [&](TSourceTable* top) {
    std::vector<TSourceTable*> pending{top};
    while (!pending.empty()) {
      TSourceTable* table = pending.back();
      pending.pop_back();
      reached.insert(table);
      for (auto& join : table->Joins) pending.push_back(join->Target);
    }
  };
  reach(first);
  for (auto& table : tables) {
    if (reached.contains(table.get())) continue;
    // The top of its chain of conditioned joins; a link leading there comes from below it.
    TSourceTable* top = table.get();
    while (IsTargetOfConditionedJoin(query_, top)) top = owner.at(top);
    if (auto linked = owner.find(top); linked != owner.end()) {
      auto& joins = linked->second->Joins;
      std::erase_if(joins, [&](const auto& join) { return join->Target == top; });
      owner.erase(linked);
    }
    first->AddJoin(kJoinLink, nullptr, top);
    owner[top] = first;
    reach(top);
  }
}

void TSelectRun::RefreshSources() {
  for (auto& table : query_.SourceTables) {
    if (table->Cursor != nullptr) static_cast<TSqlTableCursor*>(table->Cursor.get())->Refresh();
  }
  RefreshFunctionTables(query_);
}

namespace {

// The engine cursor under a source that is an engine table, else null.
TDataCursor* EngineCursorOf(TSourceTable& table) {
  auto* source = dynamic_cast<TSqlDataCursor*>(table.Cursor.get());
  return source != nullptr ? &source->Cursor() : nullptr;
}

}  // namespace

void TSelectRun::ClearPlacement() {
  plan_->filter_residue = ExpTreeHolder(nullptr);
  plan_->residue_compiled = false;
  // A run by key after a clear places nothing: its next run (often by key again, a prepared
  // lookup run per key) finds the cursors as they were left.
  if (plan_->placement_clean) return;
  // Every filter of a source cursor is this run's: they go at once (the join filters' handles
  // are then unknown to the cursors). An engine cursor rebuilds its visible records once for
  // the drop and the next placement's activation (or when anything reads it before).
  for (auto& table : query_.SourceTables) {
    if (table->Cursor == nullptr) continue;
    TDataCursor* engine_cursor = EngineCursorOf(*table);
    if (engine_cursor != nullptr) engine_cursor->HoldFilterDrops(true);
    try {
      static_cast<TSqlTableCursor*>(table->Cursor.get())->DropAllFilters();
    } catch (...) {
      if (engine_cursor != nullptr) engine_cursor->HoldFilterDrops(false);
      throw;
    }
    if (engine_cursor != nullptr) engine_cursor->HoldFilterDrops(false);
  }
  for (auto& table : query_.SourceTables) {
    for (auto& join : table->Joins) join->ReleaseFilter();
  }
  for (auto& [table, handle] : plan_->filters) {
    if (table->Cursor != nullptr) table->Cursor->DropFilter(handle);
  }
  plan_->filters.clear();
  plan_->deferred.clear();
  plan_->placement_clean = true;
}

void TSelectRun::PlaceConditions() {
  if (query_.Condition != nullptr) PlaceNode(*query_.Condition);
  // A source whose dropped filters no new active one replaced shows all its records again.
  for (auto& table : query_.SourceTables) {
    if (TDataCursor* engine_cursor = EngineCursorOf(*table)) engine_cursor->SettleFilters();
  }
}

void TSelectRun::PlaceNode(const TExpToken& node) {
  // One source table holds every column the condition reads: no set of them to build.
  if (query_.SourceTables.size() == 1) {
    PlaceOn(query_.SourceTables[0].get(), node);
    return;
  }
  std::set<TSourceTable*> tables = TablesOf(&node);
  if (tables.size() <= 1) {
    PlaceOn(tables.empty() ? query_.SourceTables[0].get() : *tables.begin(), node);
    return;
  }
  if (IsConnective(node, kOpAnd) || IsConnective(node, kOpOr)) {
    if (node.Left() != nullptr) PlaceNode(*node.Left());
    if (node.Right() != nullptr) PlaceNode(*node.Right());
    return;
  }
  RaiseSelectError("Internal table filter error");
}

namespace {

// Sub-selects are answered by the query that runs them, never by a table's own filter.
bool HasSubSelect(const TExpToken* token) {
  if (token == nullptr) return false;
  if (token->Kind() == kTokenSubSelect) return true;
  if (HasSubSelect(token->Left()) || HasSubSelect(token->Right()) || HasSubSelect(token->Third())) {
    return true;
  }
  for (const TExpToken* argument : token->Arguments()) {
    if (HasSubSelect(argument)) return true;
  }
  return false;
}

bool IsInnerJoinTarget(const TDataQuery& query, const TSourceTable* table) {
  for (const auto& source : query.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join->Target == table && join->Kind == kJoinInner) return true;
    }
  }
  return false;
}

}  // namespace

bool TSelectRun::ConditionHasSubSelect() const { return HasSubSelect(query_.Condition); }

// First placement: conditions an index of their table serves become filters at once, so the
// join order is chosen by filtered counts; the others wait for PlaceDeferred. A live result, the
// COUNT(*) of one table and JOIN-clause conditions filter their cursor directly.
void TSelectRun::PlaceOn(TSourceTable* table, const TExpToken& node) {
  ExpTreeHolder prepared(
      PrepareExpressionTree(node, this, plan_->language_id, plan_->sort_id, false, false));
  if (HasSubSelect(prepared.get())) {
    plan_->filter_residue =
        ExpTreeHolder(AndTrees(plan_->filter_residue.release(), prepared.release()));
    return;
  }
  const bool direct = live_ || plan_->count_star || node.JoinCondition();
  if (!direct && query_.SourceTables.size() > 1 && IsOuterJoinTarget(query_, table)) {
    plan_->filter_residue =
        ExpTreeHolder(AndTrees(plan_->filter_residue.release(), prepared.release()));
    return;
  }
  if (direct) {
    AddActiveFilter(table, prepared.release());
    return;
  }
  // The filter is analysed when added; it stays inactive (and costs nothing) unless an index
  // serves it now or the second placement makes it a filter after all.
  auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
  const int32_t handle = cursor->AddFilter(prepared.release());
  plan_->filters.emplace_back(table, handle);
  if (cursor->FilterServedByIndex(handle)) {
    cursor->ActivateFilter(handle);
    return;
  }
  // The analysis marks the filter's tree and may turn the operands of its ANDs around, so the
  // tree kept for evaluation is prepared afresh from the condition (as many tokens as a copy
  // would take) instead of copied beforehand for every condition, most of which an index serves.
  plan_->deferred.push_back({table,
                             ExpTreeHolder(PrepareExpressionTree(node, this, plan_->language_id,
                                                                 plan_->sort_id, false, false)),
                             handle});
}

// Conditions no index serves, after the join order is set: evaluated on every joined row when
// their table is walked again for each outer row (the target of an inner join) or is the only
// table; a filter of their table's cursor otherwise.
void TSelectRun::PlaceDeferred() {
  std::vector<Plan::Deferred> deferred = std::move(plan_->deferred);
  plan_->deferred.clear();
  for (Plan::Deferred& entry : deferred) {
    if (query_.SourceTables.size() == 1 || IsInnerJoinTarget(query_, entry.table)) {
      plan_->filter_residue =
          ExpTreeHolder(AndTrees(plan_->filter_residue.release(), entry.tree.release()));
    } else {
      entry.table->Cursor->ActivateFilter(entry.handle);
    }
  }
}

void TSelectRun::AddActiveFilter(TSourceTable* table, TExpToken* tree) {
  const int32_t handle = table->Cursor->AddFilter(tree);
  plan_->filters.emplace_back(table, handle);
  table->Cursor->ActivateFilter(handle);
}

namespace {

// The joins leading from `from` to `to` that can be turned around, in walk order: inner joins and
// links (a link is an inner join without condition); false when `to` is not reached through them
// alone. A left outer join cannot turn: its inner side would lose the rows kept without a match.
bool TurnablePath(TSourceTable* from, const TSourceTable* to, std::vector<TTableJoin*>& path) {
  if (from == to) return true;
  for (auto& join : from->Joins) {
    if (join->Kind == kJoinLeftOuter) continue;
    path.push_back(join.get());
    if (TurnablePath(join->Target, to, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

// The smallest filtered target of an inner join drives the walk when it is smaller than the
// first table: the chain of joins from the first table to it is turned around. A table below a
// left outer join cannot drive.
void TSelectRun::OptimizeJoinOrder(const TSourceTable* keep) {
  TDataQuery& q = query_;
  if (q.SourceTables.size() < 2 || q.NoJoinOptimize) return;
  TSourceTable* root = q.SourceTables[0].get();
  const auto position = [&](const TSourceTable* t) {
    for (size_t i = 0; i < q.SourceTables.size(); ++i) {
      if (q.SourceTables[i].get() == t) return i;
    }
    return q.SourceTables.size();
  };
  TSourceTable* winner = nullptr;
  int32_t smallest = 0;
  for (auto& table : q.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->Kind != kJoinInner) continue;
      TSourceTable* candidate = join->Target;
      std::vector<TTableJoin*> path;
      if (!TurnablePath(root, candidate, path)) continue;
      if (keep != nullptr) {
        // The table a data change writes keeps driving the tables its joins reach.
        path.clear();
        if (TurnablePath(const_cast<TSourceTable*>(keep), candidate, path)) continue;
      }
      int32_t count = static_cast<TSqlTableCursor*>(candidate->Cursor.get())->RecordCount();
      if (winner == nullptr || count < smallest ||
          (count == smallest && position(candidate) < position(winner))) {
        winner = candidate;
        smallest = count;
      }
    }
  }
  if (winner == nullptr) return;
  if (smallest >= static_cast<TSqlTableCursor*>(root->Cursor.get())->RecordCount()) return;
  std::vector<TTableJoin*> path;
  if (!TurnablePath(root, winner, path)) RaiseSelectError("Internal join optimization error");
  auto index_of = [&](TSourceTable* t) {
    for (size_t i = 0; i < q.SourceTables.size(); ++i) {
      if (q.SourceTables[i].get() == t) return i;
    }
    RaiseSelectError("Internal join optimization error");
  };
  for (TTableJoin* edge : path) {
    TSourceTable* parent = edge->Owner;
    TSourceTable* child = edge->Target;
    const bool parent_branches = parent->Joins.size() > 1;
    auto found = std::find_if(parent->Joins.begin(), parent->Joins.end(),
                              [&](const auto& join) { return join.get() == edge; });
    if (found == parent->Joins.end()) RaiseSelectError("Internal join optimization error");
    std::unique_ptr<TTableJoin> moved = std::move(*found);
    parent->Joins.erase(found);
    moved->ReleaseFilter();
    moved->Owner = child;
    moved->Target = parent;
    moved->MirrorComparisons();
    child->Joins.push_back(std::move(moved));
    const size_t p = index_of(parent);
    const size_t c = index_of(child);
    if (parent_branches) {
      std::unique_ptr<TSourceTable> holder = std::move(q.SourceTables[c]);
      q.SourceTables.erase(q.SourceTables.begin() + static_cast<std::ptrdiff_t>(c));
      q.SourceTables.insert(q.SourceTables.begin() + static_cast<std::ptrdiff_t>(p),
                            std::move(holder));
    } else {
      std::swap(q.SourceTables[p], q.SourceTables[c]);
    }
  }
  for (size_t i = 0; i < q.SourceTables.size(); ++i) {
    q.SourceTables[i]->Level = static_cast<int32_t>(i) + 1;
  }
}

void TSelectRun::PrepareDataChange() {
  TDataQuery& q = query_;
  if ((q.Kind != kSqlUpdate && q.Kind != kSqlDelete) || q.SourceTables.empty()) {
    RaiseSelectError("Internal error: the query is no UPDATE or DELETE with source tables");
  }
  OpenSources();
  if (q.Condition != nullptr) {
    CheckCorrelationNames(q.Condition);
    CheckExpressionTypes(ConditionContext("WHERE or JOIN clause"), q.Condition, nullptr);
    if (q.Condition->DataType() != kExpTypeBoolean) {
      RaiseSelectError("WHERE or JOIN clause must be a boolean expression");
    }
  }
  LinkTables();
  q.Condition = AnalyzeNode(q.Condition, false);
  OrderAndCleanTables();
  prepared_ = true;
}

void TSelectRun::PlaceDataChange(const TSourceTable* target) {
  if (!prepared_) RaiseSelectError("Internal error: the query was not prepared");
  ClearPlacement();
  plan_->placement_clean = false;
  RefreshSources();
  for (auto& [sub_query, chain] : plan_->sub_selects) ExecuteSelectChain(chain);
  PlaceConditions();
  OptimizeJoinOrder(target);
  PlaceDeferred();
}

TypeCheckContext TSelectRun::SourceContext(const std::string& source_text) {
  TypeCheckContext context = ConditionContext(source_text);
  context.wrap_boolean_columns = false;
  context.column_names_in_strings = StringColumnNames::kQuotedOnly;
  return context;
}

namespace {

bool ResiduePasses(const TExpToken& residue, TExpressionFrame& frame, TExpressionHost* host,
                   uint16_t language_id, uint16_t sort_id) {
  const TExpressionValue value = frame.Evaluate(residue, nullptr, host, language_id, sort_id);
  return !value->IsNull() && value->Data().size() >= 2 && (value->Data()[0] | value->Data()[1]);
}

}  // namespace

// A filter residue made only of ANDed comparisons between a field and a constant (what a
// condition on an unindexed column becomes) is tested on the record bytes in place: the same
// comparisons the evaluator makes, without copying each value into tokens and strings.
void TSelectRun::CompileFilterResidue() {
  plan_->residue_compiled = true;
  plan_->residue_fast = false;
  // The tests and the walk keep their room from run to run: a prepared statement compiles its
  // residue anew at every run.
  std::vector<Plan::FieldTest>& tests = plan_->residue_tests;
  tests.clear();
  if (!plan_->filter_residue) return;
  std::vector<const TExpToken*>& pending = plan_->pending_nodes;
  pending.assign(1, plan_->filter_residue.get());
  // A residue not made of such tests alone is evaluated whole.
  auto give_up = [&tests] { tests.clear(); };
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) return give_up();
    if (IsConnective(*node, kOpAnd)) {
      pending.push_back(node->Left());
      pending.push_back(node->Right());
      continue;
    }
    if (!IsComparison(*node)) return give_up();
    Plan::FieldTest& test = tests.emplace_back();
    const TExpToken* constant = nullptr;
    const TExpToken* column = TakeInPlaceOperands(*node, test, constant);
    if (column == nullptr) return give_up();
    auto* const* bound = std::get_if<TSourceTable*>(&column->SourceTable());
    if (bound == nullptr || *bound == nullptr || (*bound)->Cursor == nullptr) return give_up();
    test.table = *bound;
    auto* cursor = static_cast<TSqlTableCursor*>(test.table->Cursor.get());
    if (column->FieldNo() == 0 || column->FieldNo() > cursor->FieldCount()) return give_up();
    if (!cursor->FieldSlot(column->FieldNo(), test.offset, test.size)) return give_up();
    if (test.offset + 1 + test.size > cursor->RecordSize()) return give_up();
    test.type = cursor->FieldInfo(column->FieldNo()).DataType;
    test.text_room = static_cast<uint16_t>(test.size - 1u);
    if (!TakeInPlaceConstant(test, *constant)) return give_up();
  }
  plan_->residue_fast = true;
}

bool TSelectRun::FilterTestsPass() {
  for (const Plan::FieldTest& test : plan_->residue_tests) {
    if (!InPlaceComparisonHolds(test, test.table->RecordBuffer() + test.offset, plan_->language_id,
                                plan_->sort_id)) {
      return false;
    }
  }
  return true;
}

bool TSelectRun::ResiduesPass() {
  if (plan_->join_residue && !ResiduePasses(*plan_->join_residue.get(), plan_->join_frame, this,
                                            plan_->language_id, plan_->sort_id)) {
    return false;
  }
  if (!plan_->filter_residue) return true;
  if (!plan_->residue_compiled) CompileFilterResidue();
  if (plan_->residue_fast) {
    // The NULL row of an outer join and a table not read yet take the evaluator's way.
    bool in_place = true;
    for (const Plan::FieldTest& test : plan_->residue_tests) {
      if (test.table->AtEnd || test.table->RecordBuffer() == nullptr) {
        in_place = false;
        break;
      }
    }
    if (in_place) return FilterTestsPass();
  }
  return ResiduePasses(*plan_->filter_residue.get(), plan_->filter_frame, this, plan_->language_id,
                       plan_->sort_id);
}

}  // namespace dorvik::marl

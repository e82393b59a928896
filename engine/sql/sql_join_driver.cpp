// The nested-loop join driver: walks the rows of a table joined with the tables its links lead
// to. Each link filters its target's cursor with the link's condition bound to the current rows
// of the outer tables, so the inner cursor only ever offers matching records; the last link of
// a table turns fastest, like the last wheel of a counter.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/sql_table_cursor.h"

namespace dorvik::marl {

namespace {

// Tests by range, so it relies on no other operator having a code between kOpEqual and
// kOpLessOrEqual. The flag bits are masked off first, or a flagged comparison would fall outside
// the range.
bool IsComparisonToken(const TExpToken& token) {
  if (token.Kind() != kTokenBinary) return false;
  uint8_t code = token.Code() & kCodeMask;
  return code >= kOpEqual && code <= kOpLessOrEqual;
}

bool IsConnective(const TExpToken& token) {
  uint8_t code = token.Code() & kCodeMask;
  return token.Kind() == kTokenBinary && (code == kOpAnd || code == kOpOr);
}

// Gives the operator that keeps a comparison true when its operands change places: a > b becomes b
// < a. Equality and inequality read the same both ways and come back unchanged. The flag bits are
// carried over.
uint8_t MirroredCode(uint8_t code) {
  uint8_t flags = code & static_cast<uint8_t>(~kCodeMask);
  switch (code & kCodeMask) {
    case kOpGreater:
      return flags | kOpLess;
    case kOpLess:
      return flags | kOpGreater;
    case kOpGreaterOrEqual:
      return flags | kOpLessOrEqual;
    case kOpLessOrEqual:
      return flags | kOpGreaterOrEqual;
    default:
      return code;
  }
}

// Turns the signs character by character, so "<=" becomes ">=". It would turn "<>" into "><",
// which is why callers skip it for equality and inequality.
std::string MirroredText(std::string text) {
  for (char& c : text) {
    if (c == '<') {
      c = '>';
    } else if (c == '>') {
      c = '<';
    }
  }
  return text;
}

// Descends through NOT, AND and OR to the comparisons and rewrites them in place; other tokens,
// such as function calls, are left as they are.
void MirrorComparisonsBelow(TExpToken* token) {
  if (token == nullptr) return;
  uint8_t code = token->Code() & kCodeMask;
  if (token->Kind() == kTokenUnary && code == kOpNot) {
    MirrorComparisonsBelow(token->Left());
  } else if (IsConnective(*token)) {
    MirrorComparisonsBelow(token->Left());
    MirrorComparisonsBelow(token->Right());
  } else if (IsComparisonToken(*token)) {
    token->SwapOperands();
    token->SetCode(MirroredCode(token->Code()));
    if ((token->Code() & kCodeMask) != kOpEqual && (token->Code() & kCodeMask) != kOpNotEqual) {
      token->SetText(MirroredText(token->Text()));
    }
  }
}

// Sets the child's link back to its parent and returns the child, so that the call can stand
// inside SetLeft or SetArgument. A null child passes through.
TExpToken* Adopt(TExpToken* parent, TExpToken* child) {
  if (child != nullptr) child->SetParent(parent);
  return child;
}

struct Binder {
  TExpressionHost* host;
  uint16_t language_id;
  uint16_t sort_id;

  // Builds a separate tree, leaving the condition as it was, so that it can be bound again for the
  // next outer row. The caller owns the result.
  TExpToken* Bind(const TExpToken& condition) const {
    ExpTreeHolder copy(AcquireExpToken());
    copy->Assign(condition);
    // Assign shares the links and the argument list; the copy builds its own.
    copy->SetLeft(nullptr);
    copy->SetRight(nullptr);
    copy->SetThird(nullptr);
    copy->ResetArguments(0);
    copy->SetParent(nullptr);
    if (condition.Kind() == kTokenUnary) {
      if (condition.Left() != nullptr) copy->SetLeft(Adopt(copy.get(), Bind(*condition.Left())));
    } else if (IsComparisonToken(condition) && condition.Left() != nullptr &&
               condition.Right() != nullptr) {
      // The inner table's side stays a column; the outer side becomes today's value.
      copy->SetLeft(Adopt(copy.get(), Bind(*condition.Right())));
      // The left side must be in place before this call, because PrepareConstant is given the
      // inner column along with the outer expression it turns into a value.
      copy->SetRight(Adopt(copy.get(), PrepareConstant(*copy->Left(), *condition.Left(), host,
                                                       language_id, sort_id)));
      // The operands have changed places, so the operator must turn too: with 5 in the outer
      // column, outer.a < inner.b is bound as inner.b > 5.
      copy->SetCode(MirroredCode(condition.Code()));
      if ((copy->Code() & kCodeMask) != kOpEqual && (copy->Code() & kCodeMask) != kOpNotEqual) {
        copy->SetText(MirroredText(copy->Text()));
      }
    } else if (condition.Kind() == kTokenBinary || condition.Kind() == kTokenStringComparison) {
      // Connectives come here, and so do comparisons that lack an operand; the sides keep their
      // places.
      if (condition.Left() != nullptr) copy->SetLeft(Adopt(copy.get(), Bind(*condition.Left())));
      if (condition.Right() != nullptr) copy->SetRight(Adopt(copy.get(), Bind(*condition.Right())));
    } else if (condition.Kind() == kTokenFunction || condition.Kind() == kTokenPredicate) {
      for (int i = 0; i < condition.ArgumentCount(); ++i) {
        const TExpToken* argument = condition.GetArgument(i);
        if (argument == nullptr) {
          copy->SetArgument(i, nullptr);
        } else if (HasColumnReference(argument)) {
          copy->SetArgument(i, Adopt(copy.get(), Bind(*argument)));
        } else {
          // An argument without columns does not depend on a row, so its value is worked out now
          // and put in place of the expression.
          copy->SetArgument(i, Adopt(copy.get(), EvaluateExpression(*argument, nullptr, host,
                                                                    language_id, sort_id)));
        }
      }
    }
    return copy.release();
  }
};

}  // namespace

TExpToken* BindJoinCondition(const TExpToken& condition, TExpressionHost* host,
                             uint16_t language_id, uint16_t sort_id) {
  return Binder{host, language_id, sort_id}.Bind(condition);
}

// ---- TTableJoin ----

TTableJoin::TTableJoin(TSourceTable* owner, TSourceTable* target, TExpToken* condition,
                       uint8_t kind)
    : Owner(owner), Kind(kind), Target(target), Condition(condition) {}

// The filter goes first, while the target can still be reached: ReleaseFilter follows Target to
// its cursor, so Target must be null or still exist here.
TTableJoin::~TTableJoin() {
  ReleaseFilter();
  FreeExpressionTree(Condition);
}

// Takes ownership of the condition. A kJoinLink link is a placeholder that takes on the given kind
// and condition; a real link without a condition just receives this one; otherwise the two are
// joined under a connective.
void TTableJoin::AddCondition(uint8_t kind, TExpToken* condition) {
  if (Kind == kJoinLink || Condition == nullptr) {
    if (Kind == kJoinLink) Kind = kind;
    FreeExpressionTree(Condition);
    Condition = condition;
    return;
  }
  if (condition == nullptr) return;
  TExpToken* node = AcquireExpToken();
  node->SetKind(kTokenBinary);
  node->SetDataType(kExpTypeBoolean);
  // Read before Adopt gives the condition its new parent below. If the condition stood under an OR
  // in its old tree, the two are joined by OR, otherwise by AND.
  const TExpToken* connective = condition->Parent();
  if (connective != nullptr && IsConnective(*connective)) {
    node->SetText(connective->Text());
    node->SetCode(connective->Code());
  } else {
    node->SetText("AND");
    node->SetCode(kOpAnd);
  }
  node->SetLeft(Adopt(node, Condition));
  node->SetRight(Adopt(node, condition));
  Condition = node;
}

// Afterwards the former right operands stand on the left, the side that Bind evaluates to a value.
void TTableJoin::MirrorComparisons() { MirrorComparisonsBelow(Condition); }

// Binds the condition to the outer rows as they are now, so it must run again whenever those rows
// change. Without a condition the cursor is left unfiltered by this link.
void TTableJoin::ApplyFilter() {
  if (Condition == nullptr || Target->Cursor == nullptr) return;
  const TDataQuery* query = Owner->Query;
  TExpToken* bound =
      BindJoinCondition(*Condition, query != nullptr ? query->EvaluationHost : nullptr,
                        query != nullptr ? query->EvaluationLanguageId : 0,
                        query != nullptr ? query->EvaluationSortId : 0);
  // Handle 0 means that no filter has been added yet. Later calls replace the expression under the
  // same handle, so filters do not pile up on the cursor as the outer rows go by.
  if (FilterHandle != 0) {
    Target->Cursor->SetFilterExpression(FilterHandle, bound);
  } else {
    FilterHandle = Target->Cursor->AddFilter(bound);
    Target->Cursor->ActivateFilter(FilterHandle);
  }
}

void TTableJoin::ReleaseFilter() {
  if (FilterHandle != 0 && Target != nullptr && Target->Cursor != nullptr) {
    Target->Cursor->DropFilter(FilterHandle);
  }
  FilterHandle = 0;
}

// The filter has to be bound before FirstMatch, which rewinds the cursor and reads through it. A
// left outer link reports a match even when the target has no row, and the target is then left at
// its end.
bool TTableJoin::Match() {
  if (Kind != kJoinLink) ApplyFilter();
  bool matched = Target->FirstMatch(Kind);
  return matched || Kind == kJoinLeftOuter;
}

// ---- TDataQuery ----

void TDataQuery::ReleaseHeldReadLocks() noexcept {
  for (TSqlTableCursor* cursor : HeldReadLocks) cursor->ReleaseHeldReadLock();
  HeldReadLocks.clear();
}

// ---- TSourceTable ----

TTableJoin* TSourceTable::AddJoin(uint8_t kind, TExpToken* condition, TSourceTable* target) {
  // A link to the same target is reused if it has the same kind or is still a placeholder. An
  // inner and a left outer link to one target therefore stay separate.
  for (auto& join : Joins) {
    if (join->Target == target && (join->Kind == kind || join->Kind == kJoinLink)) {
      join->AddCondition(kind, condition);
      return join.get();
    }
  }
  Joins.push_back(std::make_unique<TTableJoin>(this, target, condition, kind));
  return Joins.back().get();
}

// Levels count the links from the starting table: from level 0, a target gets 1 and that target's
// own targets get 2. The links must not form a circle, or the recursion would not end.
void TSourceTable::SetJoinLevels() {
  for (auto& join : Joins) {
    if (join->Kind == kJoinLink) continue;
    join->Target->Level = Level + 1;
    join->Target->SetJoinLevels();
  }
}

// Looks at this table's own links and does not descend into their targets.
void TSourceTable::CheckJoinConditions(const TypeCheckContext& context) {
  for (auto& join : Joins) {
    if (join->Kind == kJoinLink || join->Condition == nullptr) continue;
    CheckExpressionTypes(context, join->Condition, nullptr);
    if (join->Condition->DataType() != kExpTypeBoolean) {
      RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "",
                       "WHERE or JOIN clause must be a boolean expression");
    }
  }
}

void TSourceTable::First() {
  assert(Cursor != nullptr);
  Cursor->SetToBegin();
  Next();
}

void TSourceTable::Next() {
  assert(Cursor != nullptr);
  if (record_buffer_.empty()) AllocRecordBuffer();
  int code = 0;
  // The cursor may have been replaced since ReadInPlace; the comparison then fails and records are
  // copied into the buffer again.
  if (in_place_cursor_ != nullptr && in_place_cursor_ == Cursor.get()) {
    in_place_ = in_place_cursor_->NextInPlace(code);
    // At the end the record is all zeros, as a read at the end leaves it.
    if (in_place_ == nullptr) std::fill(record_buffer_.begin(), record_buffer_.end(), 0);
  } else {
    in_place_ = nullptr;
    code = Cursor->GetNextRecord(RecordBuffer());
  }
  // The run's first record read ends the locks held since its refresh: what the run reads from
  // here on takes its own per operation.
  if (Query != nullptr && !Query->HeldReadLocks.empty()) Query->ReleaseHeldReadLocks();
  // The end of the rows is a state, not an error; other nonzero codes are raised.
  if (code == MARL_EOF) {
    AtEnd = true;
  } else if (code != 0) {
    RaiseTableError(static_cast<uint16_t>(code), TableName, DatabaseName);
  } else {
    AtEnd = false;
  }
}

// A cursor that is not a TSqlDataCursor gives null from the cast, and the table goes on reading by
// copying.
void TSourceTable::ReadInPlace(bool on) {
  TSqlDataCursor* cursor = on ? dynamic_cast<TSqlDataCursor*>(Cursor.get()) : nullptr;
  if (cursor == in_place_cursor_) return;
  if (in_place_ != nullptr) {
    // The current record stays readable where it was read before.
    if (record_buffer_.empty()) AllocRecordBuffer();
    std::memcpy(record_buffer_.data(), in_place_, record_buffer_.size());
    in_place_ = nullptr;
  }
  // The remembered pointer is followed only while it is still the table's cursor, since a replaced
  // cursor may no longer exist.
  if (in_place_cursor_ != nullptr && in_place_cursor_ == Cursor.get()) {
    in_place_cursor_->SetReadAhead(false);
  }
  in_place_cursor_ = cursor;
  if (cursor != nullptr) cursor->SetReadAhead(true);
}

// Hands over the records left in the current block at one go; 0 tells the caller to go on with
// Next. The last record handed over becomes the current one, so after a run of 5 that is
// records[4]. No links are matched here.
int32_t TSourceTable::TakeInPlaceRun(const uint8_t* const*& records) {
  if (in_place_ == nullptr || in_place_cursor_ == nullptr || in_place_cursor_ != Cursor.get()) {
    return 0;
  }
  const int32_t count = in_place_cursor_->TakeRestOfBlock(records);
  if (count == 0) return 0;
  in_place_ = const_cast<uint8_t*>(records[count - 1]);
  // As Next after each record read.
  if (Query != nullptr && !Query->HeldReadLocks.empty()) Query->ReleaseHeldReadLocks();
  return count;
}

bool TSourceTable::FirstMatch(uint8_t kind) {
  First();
  if (AtEnd) {
    // The inner tables of an outer table without rows are left without rows too.
    if (kind == kJoinLeftOuter) {
      for (auto& join : Joins) join->Match();
    }
    return false;
  }
  return MatchFromHere();
}

// Tries the links first, keeping this table's row; when they have no further combination, it steps
// to the next row and matches the links anew.
bool TSourceTable::NextMatch() {
  if (Joins.empty()) {
    Next();
    return !AtEnd;
  }
  bool matched = Advance(static_cast<int>(Joins.size()) - 1);
  while (!matched) {
    Next();
    if (AtEnd) break;
    matched = JoinsMatch();
  }
  return matched;
}

bool TSourceTable::JoinsMatch() {
  for (auto& join : Joins) {
    if (!join->Match()) return false;
  }
  return true;
}

// Expects a row to be current and accepts it if its links match, moving on only when they do not.
bool TSourceTable::MatchFromHere() {
  if (Joins.empty()) return true;
  while (!JoinsMatch()) {
    Next();
    if (AtEnd) return false;
  }
  return true;
}

// Steps the link at index and, when that runs out, the one before it, then rewinds this one. With
// 2 matches in the first link and 3 in the second, one outer row yields 6 combinations. The rewind
// calls FirstMatch, not Match, so the filter already bound for the owner's row stays in force.
bool TSourceTable::Advance(int index) {
  if (index < 0) return false;
  TTableJoin& join = *Joins[static_cast<size_t>(index)];
  if (join.Target->NextMatch()) return true;
  bool matched = Advance(index - 1);
  if (matched) {
    matched = join.Target->FirstMatch(join.Kind);
    if (!matched && join.Kind == kJoinLeftOuter) matched = true;
  }
  return matched;
}

// Unlike NextMatch, it drops the combinations still left for the current row and goes straight to
// the next one. At the end the links are matched once more, for their effect on the inner tables;
// the results are not used.
bool TSourceTable::ContinueMatch() {
  Next();
  if (AtEnd) {
    for (auto& join : Joins) join->Match();
    return false;
  }
  return MatchFromHere();
}

// Placeholders of kind kJoinLink do not count as joins.
bool TSourceTable::HasJoinTo(const TSourceTable* target) const {
  for (const auto& join : Joins) {
    if (join->Kind != kJoinLink && join->Target == target) return true;
  }
  return false;
}

}  // namespace dorvik::marl

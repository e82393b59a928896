#include "engine/storage/cursors/filter_object.h"

#include <algorithm>
#include <utility>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

namespace {

// A bitmap from the pool for the length of one step; returned on every path.
class PooledBitmap {
 public:
  PooledBitmap() : bitmap_(AcquireRecordsBitmap()) {}
  ~PooledBitmap() { ReleaseRecordsBitmap(bitmap_); }
  PooledBitmap(const PooledBitmap&) = delete;
  PooledBitmap& operator=(const PooledBitmap&) = delete;
  TRecordsBitmap& operator*() { return *bitmap_; }
  TRecordsBitmap* operator->() { return bitmap_; }

 private:
  TRecordsBitmap* bitmap_;
};

// Puts the table's current index back when a step that selected another one ends.
class IndexRestorer {
 public:
  explicit IndexRestorer(TFilterTable& table)
      : table_(table), number_(table.CurrentIndexNumber()) {}
  ~IndexRestorer() {
    if (table_.CurrentIndexNumber() != number_) table_.SelectIndex(number_);
  }
  IndexRestorer(const IndexRestorer&) = delete;
  IndexRestorer& operator=(const IndexRestorer&) = delete;

 private:
  TFilterTable& table_;
  int number_;
};

uint8_t Code(const TExpToken& token) { return token.Code() & kCodeMask; }

bool IsComparison(uint8_t code) { return code >= kOpEqual && code <= kOpLessOrEqual; }

// A constant an index can take for `field`: NULL, or a value of the field's own type. Preparation
// leaves a constant in another type where converting would change it (an integer column against
// 2.7), and such a comparison must be answered by reading records.
bool IndexableConstant(const TExpToken* constant, const TExpToken& field) {
  if (constant == nullptr || constant->Kind() != kTokenConstant) return false;
  if (constant->IsNull()) return true;
  return constant->DataType() == field.DataType();
}

void SetEstimates(TExpToken& token, uint8_t level, int32_t count, int32_t bytes, bool declined) {
  token.SetOptLevel(level);
  token.SetEstimatedCount(count);
  token.SetEstimatedCost(bytes);
  token.SetOptDeferred(declined);
}

// Level and estimates of one index-served condition whose field has an index current.
void RateIndexed(TFilterTable& table, TExpToken& token, const TIndexCondition* conditions,
                 int condition_count, bool smallest, bool apply_threshold, bool count_keys) {
  if (!count_keys) {
    SetEstimates(token, kFilterLevelFull, -1, -1, false);
    return;
  }
  int32_t count = -1;
  for (int i = 0; i < condition_count; ++i) {
    bool restart = false;
    int32_t n = 0;
    // A page read that finds the table changed starts the count again.
    for (int attempt = 0; attempt < 64; ++attempt) {
      restart = false;
      n = table.CountConditionKeys(conditions[i], restart);
      if (!restart) break;
    }
    if (count < 0) {
      count = n;
    } else {
      count = smallest ? std::min(count, n) : std::max(count, n);
    }
  }
  if (count < 0) count = 0;
  const int64_t bytes = static_cast<int64_t>(count) * table.IndexKeySize();
  const int32_t key_bytes = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
  const int64_t live = table.LiveRecordCount();
  // More than 90 percent of the live records (rounded): a scan reads them for less.
  if (apply_threshold && count > (live * 9 + 5) / 10) {
    SetEstimates(token, kFilterLevelNone, count, key_bytes, true);
    return;
  }
  SetEstimates(token, kFilterLevelFull, count, key_bytes, false);
}

int32_t SumBytes(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(a) + b, INT32_MAX));
}

int32_t PickCount(int32_t a, int32_t b, bool smaller) {
  if (a < 0) return b;
  if (b < 0) return a;
  return smaller ? std::min(a, b) : std::max(a, b);
}

uint8_t Analyse(TFilterTable& table, TExpToken* token, bool apply_threshold, bool count_keys);

// Whether comparing key images answers the operator as the evaluator does: Booleans compare
// only as equal or different, and byte fields by a length of the evaluator's own, so those are
// left to the evaluator.
bool KeyComparable(const TExpToken& field, uint8_t code) {
  if (field.DataType() == kExpTypeBytes || field.DataType() == kExpTypeVarBytes) return false;
  return field.DataType() != kExpTypeBoolean || code == kOpEqual || code == kOpNotEqual;
}

bool BooleanConstant(const TExpToken& constant) {
  return constant.Data().size() >= 2 && (constant.Data()[0] != 0 || constant.Data()[1] != 0);
}

// TEXTSEARCH alone, or compared (= or <>) with TRUE or FALSE, is answered from the text index
// when that holds the words of the searched field; no estimate.
uint8_t AnalyseTextSearch(TFilterTable& table, TExpToken& token, const TExpToken& search,
                          const TExpToken* constant, uint8_t code) {
  if (constant != nullptr &&
      ((code != kOpEqual && code != kOpNotEqual) || constant->Kind() != kTokenConstant ||
       constant->IsNull() || constant->DataType() != kExpTypeBoolean)) {
    return kFilterLevelNone;
  }
  const TExpToken* text = search.GetArgument(0);
  const TExpToken* column = search.GetArgument(1);
  if (text == nullptr || text->Kind() != kTokenConstant || text->IsNull() || column == nullptr ||
      column->Kind() != kTokenColumn || !table.TextIndexed(column->FieldNo())) {
    return kFilterLevelNone;
  }
  SetEstimates(token, kFilterLevelFull, -1, -1, false);
  return kFilterLevelFull;
}

// A comparison without case (LIKE a prefix, where the table has no language) asks for an index
// that keeps its texts in upper case. Where the field has none but has one that keeps case, that
// one serves it: the key walk folds the keys as it reads them (TDataCursor::FilterMarkKeys).
void ServeWithoutCaseOnKeptCase(TFilterTable& table, TIndexCondition& condition) {
  if (!condition.fold_case || !condition.case_insensitive || table.LanguageId() != 0) return;
  const uint16_t field = condition.field->FieldNo();
  if (table.HasIndexForField(field, true, false) || !table.HasIndexForField(field, false, false)) {
    return;
  }
  condition.case_insensitive = false;
}

uint8_t AnalyseIndexed(TFilterTable& table, TExpToken& token, const TExpToken* field,
                       bool case_insensitive, bool any_case, const TIndexCondition* conditions,
                       int condition_count, bool smallest, bool apply_threshold, bool count_keys) {
  if (field == nullptr || field->Kind() != kTokenColumn) return kFilterLevelNone;
  // Only counting the keys reads the index; without it, knowing there is one will do (a
  // lookup placed again and again would select it and go back each time for nothing).
  const bool indexed = count_keys
                           ? table.SelectIndexForField(field->FieldNo(), case_insensitive, any_case)
                           : table.HasIndexForField(field->FieldNo(), case_insensitive, any_case);
  if (!indexed) return kFilterLevelNone;
  RateIndexed(table, token, conditions, condition_count, smallest, apply_threshold, count_keys);
  return token.OptLevel();
}

uint8_t Analyse(TFilterTable& table, TExpToken* token, bool apply_threshold, bool count_keys) {
  if (token == nullptr) return kFilterLevelNone;
  SetEstimates(*token, kFilterLevelNone, -1, -1, false);
  const uint8_t code = Code(*token);
  switch (token->Kind()) {
    case kTokenBinary: {
      if (IsComparison(code)) {
        if (IsTextSearchFunction(token->Left())) {
          return AnalyseTextSearch(table, *token, *token->Left(), token->Right(), code);
        }
        bool ci = false;
        const TExpToken* field = IndexableField(token->Left(), ci);
        if (field == nullptr || !IndexableConstant(token->Right(), *field) ||
            !KeyComparable(*field, code)) {
          return kFilterLevelNone;
        }
        // Only equality turns a NULL constant into a null test; an ordering against NULL is
        // left to the evaluator.
        if (token->Right()->IsNull() && code != kOpEqual && code != kOpNotEqual) {
          return kFilterLevelNone;
        }
        TIndexCondition condition{code, field, ci, 0, token->Right(), nullptr};
        return AnalyseIndexed(table, *token, field, ci, false, &condition, 1, true, apply_threshold,
                              count_keys);
      }
      if (code == kOpAnd) {
        uint8_t left = Analyse(table, token->Left(), apply_threshold, count_keys);
        uint8_t right = Analyse(table, token->Right(), apply_threshold, count_keys);
        if (apply_threshold) {
          // A declined side is worth its index walk once the other side is fully served.
          if (left == kFilterLevelFull && token->Right()->OptDeferred()) {
            right = kFilterLevelFull;
            token->Right()->SetOptLevel(right);
          } else if (right == kFilterLevelFull && token->Left()->OptDeferred()) {
            left = kFilterLevelFull;
            token->Left()->SetOptLevel(left);
          }
        }
        uint8_t level = kFilterLevelNone;
        if (left == kFilterLevelFull && right == kFilterLevelFull) {
          level = kFilterLevelFull;
        } else if (left != kFilterLevelNone || right != kFilterLevelNone) {
          level = kFilterLevelPartial;
          if (right > left) token->SwapOperands();
        }
        SetEstimates(
            *token, level,
            PickCount(token->Left()->EstimatedCount(), token->Right()->EstimatedCount(), true),
            SumBytes(token->Left()->EstimatedCost(), token->Right()->EstimatedCost()), false);
        return level;
      }
      if (code == kOpOr) {
        uint8_t left = Analyse(table, token->Left(), apply_threshold, count_keys);
        uint8_t right = Analyse(table, token->Right(), apply_threshold, count_keys);
        const uint8_t level = left == kFilterLevelFull && right == kFilterLevelFull
                                  ? kFilterLevelFull
                                  : kFilterLevelNone;
        SetEstimates(
            *token, level,
            PickCount(token->Left()->EstimatedCount(), token->Right()->EstimatedCount(), false),
            SumBytes(token->Left()->EstimatedCost(), token->Right()->EstimatedCost()), false);
        return level;
      }
      return kFilterLevelNone;
    }
    case kTokenUnary: {
      if (code == kOpIsNull || code == kOpIsNotNull) {
        bool ci = false;
        const TExpToken* field = IndexableField(token->Left(), ci);
        if (field == nullptr || ci) return kFilterLevelNone;
        TIndexCondition condition{code, field, false, 0, nullptr, nullptr};
        return AnalyseIndexed(table, *token, field, false, true, &condition, 1, true,
                              apply_threshold, count_keys);
      }
      if (code == kOpNot || code == kOpNegate || code == kOpUnaryPlus) {
        Analyse(table, token->Left(), apply_threshold, count_keys);
        if (token->Left() == nullptr) return kFilterLevelNone;
        SetEstimates(*token, token->Left()->OptLevel(), token->Left()->EstimatedCount(),
                     token->Left()->EstimatedCost(), token->Left()->OptDeferred());
        return token->OptLevel();
      }
      return kFilterLevelNone;
    }
    case kTokenStringComparison: {
      bool upper = false;
      const TExpToken* field = IndexableField(token->Left(), upper);
      if (field == nullptr || field->DataType() != kExpTypeString ||
          !IndexableConstant(token->Right(), *field) || (code != kOpEqual && code != kOpNotEqual)) {
        return kFilterLevelNone;
      }
      const bool ci = upper || token->CaseInsensitive();
      TIndexCondition condition{code,
                                field,
                                ci,
                                token->PartialLength(),
                                token->Right(),
                                nullptr,
                                token->CaseInsensitive()};
      ServeWithoutCaseOnKeptCase(table, condition);
      return AnalyseIndexed(table, *token, field, condition.case_insensitive, false, &condition, 1,
                            true, apply_threshold, count_keys);
    }
    case kTokenPredicate: {
      bool ci = false;
      const TExpToken* field = IndexableField(token->GetArgument(0), ci);
      if (field == nullptr) return kFilterLevelNone;
      if ((code == kPredIn || code == kPredNotIn) && !KeyComparable(*field, kOpEqual)) {
        return kFilterLevelNone;
      }
      if (code == kPredIn || code == kPredNotIn) {
        std::vector<TIndexCondition> conditions;
        for (int i = 1; i < token->ArgumentCount(); ++i) {
          const TExpToken* constant = token->GetArgument(i);
          if (!IndexableConstant(constant, *field)) return kFilterLevelNone;
          conditions.push_back(TIndexCondition{kOpEqual, field, ci, 0, constant, nullptr});
        }
        if (conditions.empty()) return kFilterLevelNone;
        return AnalyseIndexed(table, *token, field, ci, false, conditions.data(),
                              static_cast<int>(conditions.size()), true, apply_threshold,
                              count_keys);
      }
      if (code == kPredBetween || code == kPredNotBetween) {
        const TExpToken* low = token->GetArgument(1);
        const TExpToken* high = token->GetArgument(2);
        if (!IndexableConstant(low, *field) || !IndexableConstant(high, *field) || low->IsNull() ||
            high->IsNull() || !KeyComparable(*field, kOpLess)) {
          return kFilterLevelNone;
        }
        TIndexCondition conditions[2] = {{kOpGreaterOrEqual, field, ci, 0, low, nullptr},
                                         {kOpLessOrEqual, field, ci, 0, high, nullptr}};
        return AnalyseIndexed(table, *token, field, ci, false, conditions, 2, true, apply_threshold,
                              count_keys);
      }
      return kFilterLevelNone;
    }
    case kTokenFunction:
      if (IsTextSearchFunction(token)) return AnalyseTextSearch(table, *token, *token, nullptr, 0);
      return kFilterLevelNone;
    default:
      return kFilterLevelNone;
  }
}

}  // namespace

const TExpToken* IndexableField(const TExpToken* side, bool& case_insensitive) {
  case_insensitive = false;
  if (side == nullptr) return nullptr;
  if (side->Kind() == kTokenColumn) return side;
  if (IsUpperOfColumn(side)) {
    case_insensitive = true;
    return side->GetArgument(0);
  }
  return nullptr;
}

uint8_t AnalyzeCondition(TFilterTable& table, TExpToken* token, bool apply_threshold,
                         bool count_keys) {
  IndexRestorer restore(table);
  return Analyse(table, token, apply_threshold, count_keys);
}

// ---- TFilter ----

TFilter::TFilter(TFilterTable& table, TFilterCallback callback, void* dataset, bool scan_threshold,
                 bool count_keys, bool evaluate_after_others, bool owns_tree, TExpToken* tree,
                 TRecordsBitmap* bitmap)
    : table_(table),
      owns_tree_(owns_tree),
      tree_(callback ? nullptr : tree),
      dataset_(dataset),
      callback_(std::move(callback)),
      is_callback_(static_cast<bool>(callback_)),
      evaluate_after_others_(evaluate_after_others),
      count_keys_(count_keys),
      scan_threshold_(scan_threshold) {
  if (is_callback_ && owns_tree && tree != nullptr) FreeExpressionTree(tree);
  if (table_.Remote()) {
    ReleaseRecordsBitmap(bitmap);
    return;
  }
  bitmap_ = bitmap != nullptr ? bitmap : AcquireRecordsBitmap();
  if (!is_callback_) {
    try {
      Analyse(scan_threshold_ && table_.ThresholdAllowed(), count_keys_);
    } catch (...) {
      if (owns_tree_) FreeExpressionTree(tree_);
      ReleaseRecordsBitmap(bitmap_);
      throw;
    }
  }
}

TFilter::~TFilter() {
  if (owns_tree_) FreeExpressionTree(tree_);
  // A dropped filter's bitmap usually stays with its list (TakeBitmap).
  if (bitmap_ != nullptr) ReleaseRecordsBitmap(bitmap_);
  active_ = false;
  level_ = kFilterLevelNone;
}

void TFilter::Analyse(bool apply_threshold, bool count_keys) {
  level_ = tree_ == nullptr ? kFilterLevelNone
                            : AnalyzeCondition(table_, tree_, apply_threshold, count_keys);
}

uint8_t TFilter::SetExpression(TExpToken* tree) {
  if (owns_tree_ && tree_ != tree) FreeExpressionTree(tree_);
  tree_ = tree;
  if (!table_.Remote()) Analyse(false, false);
  return level_;
}

void TFilter::Evaluate(bool& restart) {
  restart = false;
  if (bitmap_ == nullptr) return;
  if (is_callback_) {
    level_ = kFilterLevelNone;
    ScanRecords(*bitmap_, nullptr, restart, kFilterCandidateMode);
    return;
  }
  if (tree_ == nullptr) return;
  EvaluateCondition(*bitmap_, tree_, restart, kFilterCandidateMode);
}

void TFilter::EvaluateOver(const TRecordsBitmap& candidates, bool& restart) {
  restart = false;
  if (bitmap_ == nullptr) return;
  if (is_callback_ || tree_ == nullptr) {
    bitmap_->Assign(candidates);
    Evaluate(restart);
    return;
  }
  EvaluateCondition(*bitmap_, tree_, restart, kFilterCandidateMode, &candidates);
}

void TFilter::EvaluateRecord(int32_t record_no, const uint8_t* record) {
  if (record_no < 1 || bitmap_ == nullptr) return;
  const auto n = static_cast<uint32_t>(record_no);
  if (bitmap_->Size() < n) bitmap_->SetSize(n);
  bitmap_->SetBit(n);
  const bool pass = table_.EvaluateRecord(record, record_no, is_callback_ ? nullptr : tree_,
                                          is_callback_ ? &callback_ : nullptr, dataset_);
  if (!pass) bitmap_->ClearBit(n);
}

void TFilter::ClearRecord(int32_t record_no) {
  if (bitmap_ != nullptr && record_no >= 1 && static_cast<uint32_t>(record_no) <= bitmap_->Size()) {
    bitmap_->ClearBit(static_cast<uint32_t>(record_no));
  }
}

bool TFilter::UseIndex(const TExpToken& token, const TRecordsBitmap& bitmap) {
  if (token.OptLevel() == kFilterLevelNone) return false;
  if (token.EstimatedCost() < 0) return true;
  // Walking the keys must cost no more than reading the candidates still left: there must be at
  // least cost / record size of them (rounded up), and counting stops once there are.
  const int64_t record_size = table_.RecordSize();
  if (record_size <= 0) return token.EstimatedCost() == 0;
  const int64_t needed =
      (static_cast<int64_t>(token.EstimatedCost()) + record_size - 1) / record_size;
  if (needed == 0) return true;
  const auto limit = static_cast<uint32_t>(std::min<int64_t>(needed, UINT32_MAX));
  return bitmap.CountSetUpTo(limit) >= limit;
}

void TFilter::ScanRecords(TRecordsBitmap& bitmap, const TExpToken* token, bool& restart,
                          uint8_t mode) {
  table_.ScanFilter(bitmap, token, is_callback_ ? &callback_ : nullptr, dataset_, mode, restart);
}

bool TFilter::MarkOnIndex(TRecordsBitmap& bitmap, TIndexCondition condition, bool any_case,
                          bool invert, bool& restart) {
  IndexRestorer restore(table_);
  if (!table_.SelectIndexForField(condition.field->FieldNo(), condition.case_insensitive,
                                  any_case)) {
    return false;
  }
  table_.MarkCondition(bitmap, condition, scan_threshold_, restart);
  if (restart) return true;
  if (condition.field->DataType() == kExpTypeString &&
      (condition.op == kOpLess || condition.op == kOpLessOrEqual)) {
    // The evaluator compares a NULL text as the empty text, which is below every other: the
    // null keys belong to "less than" as well.
    PooledBitmap nulls;
    TIndexCondition null_test{kOpIsNull, condition.field, condition.case_insensitive,
                              0,         nullptr,         nullptr};
    if (!table_.SelectIndexForField(condition.field->FieldNo(), condition.case_insensitive,
                                    any_case)) {
      return false;
    }
    table_.MarkCondition(*nulls, null_test, scan_threshold_, restart);
    if (restart) return true;
    bitmap.OrWith(*nulls);
  }
  if (invert) bitmap.Invert();
  return true;
}

void TFilter::EvaluateTextSearch(TRecordsBitmap& bitmap, const TExpToken& search, bool invert,
                                 bool& restart) {
  PooledBitmap candidates;
  if (invert) candidates->Assign(bitmap);
  table_.MarkTextSearch(bitmap, search.GetArgument(1)->FieldNo(),
                        search.GetArgument(0)->DataString(), restart);
  if (restart || !invert) return;
  bitmap.Invert();
  bitmap.AndWith(*candidates);
}

void TFilter::EvaluateComparison(TRecordsBitmap& bitmap, TExpToken* token, bool& restart,
                                 uint8_t mode, const TRecordsBitmap*& pending) {
  const auto take_candidates = [&] { TakeCandidates(bitmap, pending); };
  if (IsTextSearchFunction(token->Left())) {
    take_candidates();
    if (!UseIndex(*token, bitmap)) return ScanRecords(bitmap, token, restart, mode);
    // = TRUE and <> FALSE keep the records holding the words; = FALSE and <> TRUE the others.
    const bool invert = (Code(*token) == kOpEqual) != BooleanConstant(*token->Right());
    return EvaluateTextSearch(bitmap, *token->Left(), invert, restart);
  }
  bool ci = false;
  const TExpToken* field = IndexableField(token->Left(), ci);
  if (field == nullptr || !UseIndex(*token, pending != nullptr ? *pending : bitmap)) {
    take_candidates();
    return ScanRecords(bitmap, token, restart, mode);
  }
  const uint8_t code = Code(*token);
  TIndexCondition condition{code, field, ci, 0, token->Right(), nullptr};
  const bool invert = code == kOpNotEqual && !token->Right()->IsNull();
  // The index may have gone since the analysis: then the records are read.
  if (!MarkOnIndex(bitmap, condition, false, invert, restart)) {
    take_candidates();
    ScanRecords(bitmap, token, restart, mode);
  }
}

void TFilter::EvaluateInList(TRecordsBitmap& bitmap, TExpToken* token, bool& restart,
                             uint8_t mode) {
  bool ci = false;
  const TExpToken* field = IndexableField(token->GetArgument(0), ci);
  if (field == nullptr || !UseIndex(*token, bitmap))
    return ScanRecords(bitmap, token, restart, mode);
  IndexRestorer restore(table_);
  if (!table_.SelectIndexForField(field->FieldNo(), ci, false)) {
    return ScanRecords(bitmap, token, restart, mode);
  }
  PooledBitmap one;
  for (int i = 1; i < token->ArgumentCount(); ++i) {
    TIndexCondition condition{kOpEqual, field, ci, 0, token->GetArgument(i), nullptr};
    TRecordsBitmap& target = i == 1 ? bitmap : *one;
    table_.MarkCondition(target, condition, scan_threshold_, restart);
    if (restart) return;
    if (i > 1) bitmap.OrWith(*one);
  }
  if (Code(*token) == kPredNotIn) bitmap.Invert();
}

bool TFilter::MarkBoundsPair(TRecordsBitmap& bitmap, const TExpToken& token, bool& restart,
                             const TRecordsBitmap*& pending) {
  const TExpToken* lower = nullptr;
  const TExpToken* upper = nullptr;
  for (const TExpToken* side : {token.Left(), token.Right()}) {
    if (side == nullptr || side->Kind() != kTokenBinary || side->OptLevel() != kFilterLevelFull) {
      return false;
    }
    const uint8_t code = Code(*side);
    const bool is_lower = code == kOpGreater || code == kOpGreaterOrEqual;
    const bool is_upper = code == kOpLess || code == kOpLessOrEqual;
    const TExpToken*& slot = is_lower ? lower : upper;
    if ((!is_lower && !is_upper) || slot != nullptr) return false;
    slot = side;
  }
  if (lower == nullptr || upper == nullptr) return false;
  bool lower_ci = false;
  bool upper_ci = false;
  const TExpToken* field = IndexableField(lower->Left(), lower_ci);
  const TExpToken* other = IndexableField(upper->Left(), upper_ci);
  // Texts keep their own rules (NULL below every text, prefixes, case): two walks as before.
  if (field == nullptr || other == nullptr || lower_ci || upper_ci ||
      field->FieldNo() != other->FieldNo() || field->DataType() == kExpTypeString ||
      other->DataType() != field->DataType() || !KeyComparable(*field, kOpLess)) {
    return false;
  }
  if (!IndexableConstant(lower->Right(), *field) || !IndexableConstant(upper->Right(), *field) ||
      lower->Right()->IsNull() || upper->Right()->IsNull()) {
    return false;
  }
  TIndexCondition condition{kPredBetween, field, false, 0, lower->Right(), upper->Right()};
  condition.low_exclusive = Code(*lower) == kOpGreater;
  condition.high_exclusive = Code(*upper) == kOpLess;
  if (pending != nullptr) {
    // The candidates are still elsewhere: the keys are marked in place and joined with them.
    if (!MarkOnIndex(bitmap, condition, false, false, restart)) return false;
    if (restart) return true;
    bitmap.AndWith(*pending);
    pending = nullptr;
    return true;
  }
  PooledBitmap marked;
  if (!MarkOnIndex(*marked, condition, false, false, restart)) return false;
  if (restart) return true;
  // As the two sides' marks would have been joined: with the candidates.
  marked->AndWith(bitmap);
  bitmap.Assign(*marked);
  return true;
}

void TFilter::TakeCandidates(TRecordsBitmap& bitmap, const TRecordsBitmap*& pending) {
  if (pending == nullptr) return;
  bitmap.Assign(*pending);
  pending = nullptr;
}

void TFilter::EvaluateCondition(TRecordsBitmap& bitmap, TExpToken* token, bool& restart,
                                uint8_t mode, const TRecordsBitmap* pending) {
  // With `pending` the candidates are not in the bitmap yet. A condition an index answers marks
  // its keys over the whole table and never looks at them, so they are copied in only where the
  // evaluation reads them: a lookup's one-key mark then costs its key, not the table's words.
  const TRecordsBitmap& candidates = pending != nullptr ? *pending : bitmap;
  const auto take_candidates = [&] { TakeCandidates(bitmap, pending); };
  if (candidates.Size() == 0 || token == nullptr) return take_candidates();
  const uint8_t code = Code(*token);
  switch (token->Kind()) {
    case kTokenUnary:
      if (code == kOpIsNull || code == kOpIsNotNull) {
        bool ci = false;
        const TExpToken* field = IndexableField(token->Left(), ci);
        if (field == nullptr || ci || !UseIndex(*token, candidates)) break;
        if (MarkOnIndex(bitmap, TIndexCondition{code, field, false, 0, nullptr, nullptr}, true,
                        false, restart)) {
          return;
        }
        break;
      }
      take_candidates();
      if ((code == kOpNot || code == kOpNegate || code == kOpUnaryPlus) &&
          UseIndex(*token, bitmap)) {
        PooledBitmap copy;
        copy->Assign(bitmap);
        EvaluateCondition(*copy, token->Left(), restart, code);
        if (restart) return;
        bitmap.Assign(*copy);
        // Every bit flips, also outside the candidates: the callers' AND takes those away.
        if (code == kOpNot) bitmap.Invert();
        return;
      }
      break;
    case kTokenBinary:
      if (IsComparison(code)) return EvaluateComparison(bitmap, token, restart, mode, pending);
      if (code == kOpAnd && UseIndex(*token, candidates)) {
        // "D >= x AND D < y": one walk over the keys between instead of two over each side.
        if (MarkBoundsPair(bitmap, *token, restart, pending)) return;
        take_candidates();
        const uint8_t left = token->Left()->OptLevel();
        const uint8_t right = token->Right()->OptLevel();
        if ((left == kFilterLevelNone && right != kFilterLevelNone) ||
            (left == kFilterLevelPartial && right == kFilterLevelFull)) {
          token->SwapOperands();
        }
        PooledBitmap a;
        a->Assign(bitmap);
        EvaluateCondition(*a, token->Left(), restart, kFilterCandidateMode);
        if (restart) return;
        a->AndWith(bitmap);
        PooledBitmap b;
        b->Assign(*a);
        EvaluateCondition(*b, token->Right(), restart, kFilterCandidateMode);
        if (restart) return;
        b->AndWith(*a);
        bitmap.Assign(*b);
        return;
      }
      take_candidates();
      if (code == kOpOr && token->OptLevel() == kFilterLevelFull && UseIndex(*token, bitmap)) {
        PooledBitmap a;
        a->Assign(bitmap);
        EvaluateCondition(*a, token->Left(), restart, kOpOr);
        if (restart) return;
        PooledBitmap b;
        b->Assign(*a);
        b->SetAll();
        EvaluateCondition(*b, token->Right(), restart, kOpOr);
        if (restart) return;
        b->OrWith(*a);
        bitmap.Assign(*b);
        return;
      }
      break;
    case kTokenStringComparison: {
      bool upper = false;
      const TExpToken* field = IndexableField(token->Left(), upper);
      if (field == nullptr || !UseIndex(*token, candidates)) break;
      TIndexCondition condition{
          code,           field,   upper || token->CaseInsensitive(), token->PartialLength(),
          token->Right(), nullptr, token->CaseInsensitive()};
      ServeWithoutCaseOnKeptCase(table_, condition);
      if (MarkOnIndex(bitmap, condition, false, code == kOpNotEqual && !token->Right()->IsNull(),
                      restart)) {
        return;
      }
      break;
    }
    case kTokenPredicate:
      if (code == kPredIn || code == kPredNotIn) {
        take_candidates();
        return EvaluateInList(bitmap, token, restart, mode);
      }
      if ((code == kPredBetween || code == kPredNotBetween) && UseIndex(*token, candidates)) {
        bool ci = false;
        const TExpToken* field = IndexableField(token->GetArgument(0), ci);
        if (field == nullptr) break;
        TIndexCondition condition{kPredBetween,         field, ci, 0, token->GetArgument(1),
                                  token->GetArgument(2)};
        if (MarkOnIndex(bitmap, condition, false, code == kPredNotBetween, restart)) return;
        break;
      }
      break;
    case kTokenFunction:
      take_candidates();
      if (IsTextSearchFunction(token) && UseIndex(*token, bitmap)) {
        return EvaluateTextSearch(bitmap, *token, false, restart);
      }
      break;
    default:
      break;
  }
  // Everything no index serves, including a bare Boolean column, a Boolean constant or a
  // function as the whole condition, is answered by reading the records.
  take_candidates();
  ScanRecords(bitmap, token, restart, mode);
}

}  // namespace dorvik::marl

#include "engine/storage/cursors/filter_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expression_parser.h"

namespace dorvik::marl {

namespace {

uint8_t Mirrored(uint8_t code) {
  switch (code) {
    case kOpLess:
      return kOpGreater;
    case kOpGreater:
      return kOpLess;
    case kOpLessOrEqual:
      return kOpGreaterOrEqual;
    case kOpGreaterOrEqual:
      return kOpLessOrEqual;
    default:
      return code;
  }
}

}  // namespace

void NormaliseFilterTree(TExpToken* token) {
  while (token != nullptr && token->Kind() == kTokenUnary) token = token->Left();
  if (token == nullptr || token->Kind() != kTokenBinary) return;
  const uint8_t code = token->Code() & kCodeMask;
  if (code < kOpEqual || code > kOpLessOrEqual) return;
  if (HasColumnReference(token->Left()) || !HasColumnReference(token->Right())) return;
  token->SwapOperands();
  token->SetCode(static_cast<uint8_t>((token->Code() & ~kCodeMask) | Mirrored(code)));
}

void TFilterList::Raise(uint16_t code, std::string_view message) const {
  RaiseEngineError(code, "", "", table_.DatabaseName(), table_.TableName(), "", "", message);
}

TExpToken* TFilterList::PrepareText(std::string_view text, bool no_partial_compare,
                                    bool case_insensitive) {
  // The names go with every error of the parse and of the type check: asked of the table once.
  TypeCheckContext context;
  context.database_name = table_.DatabaseName();
  context.table_name = table_.TableName();
  TExpressionParser parser;
  ExpTreeHolder parsed(parser.ParseFilter(text, context.table_name, context.database_name));
  if (parsed.get() == nullptr) Raise(MARL_INVALIDFILTER, "filter expression is empty");
  context.error_code = MARL_INVALIDFILTER;
  context.source_text = "filter expression";
  context.bind_column = [this](TExpToken& token) { return table_.BindColumn(token); };
  context.column_names_in_strings = StringColumnNames::kAlways;
  CheckExpressionTypes(context, parsed.get(), nullptr);
  if (parsed.get()->DataType() != kExpTypeBoolean) {
    Raise(MARL_INVALIDFILTER, "filter expression must be a boolean expression");
  }
  NormaliseFilterTree(parsed.get());
  return PrepareExpressionTree(*parsed.get(), table_.ExpressionHost(), table_.LanguageId(),
                               table_.SortId(), case_insensitive, no_partial_compare);
}

TFilterList::~TFilterList() {
  filters_.clear();
  ReleaseRecordsBitmap(spare_);
}

TRecordsBitmap* TFilterList::TakeSpare() {
  TRecordsBitmap* spare = spare_;
  spare_ = nullptr;
  if (spare != nullptr) spare->ClearAll();
  return spare;
}

void TFilterList::KeepSpare(TFilter& dropped) {
  if (spare_ == nullptr) spare_ = dropped.TakeBitmap();
}

TFilter* TFilterList::AddFilter(TFilterRequest request) {
  ExpTreeHolder given(request.owns_tree ? request.tree : nullptr);
  if (static_cast<int>(filters_.size()) >= kMaxCursorFilters) Raise(MARL_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  if (request.text.has_value()) {
    ExpTreeHolder prepared(
        PrepareText(*request.text, request.no_partial_compare, request.case_insensitive));
    TExpToken* tree = prepared.release();
    // The filter owns the tree prepared here; it frees it even when its analysis raises.
    filter.reset(new TFilter(table_, TFilterCallback{}, request.dataset, request.scan_threshold,
                             request.count_keys, request.evaluate_after_others, true, tree,
                             TakeSpare()));
  } else if (request.tree != nullptr) {
    given.release();
    filter.reset(new TFilter(table_, TFilterCallback{}, request.dataset, request.scan_threshold,
                             request.count_keys, request.evaluate_after_others, request.owns_tree,
                             request.tree, TakeSpare()));
  } else if (request.callback) {
    filter.reset(new TFilter(table_, std::move(request.callback), request.dataset,
                             request.scan_threshold, request.count_keys,
                             request.evaluate_after_others, false, nullptr, TakeSpare()));
  } else {
    Raise(MARL_INVALIDFILTER, "filter expression is invalid");
  }
  TFilter* added = filter.get();
  auto place = filters_.end();
  if (!added->EvaluateAfterOthers()) {
    place = std::find_if(filters_.begin(), filters_.end(),
                         [](const auto& f) { return f->EvaluateAfterOthers(); });
  }
  filters_.insert(place, std::move(filter));
  return added;
}

bool TFilterList::Contains(const TFilter* filter) const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [filter](const auto& f) { return f.get() == filter; });
}

void TFilterList::CheckListed(const TFilter* filter) const {
  if (filter != nullptr && !Contains(filter)) Raise(MARL_NOSUCHFILTER);
}

void TFilterList::DropFilter(TFilter* filter) {
  CheckListed(filter);
  if (filter == nullptr) {
    if (!filters_.empty()) KeepSpare(*filters_.front());
    filters_.clear();
    return;
  }
  KeepSpare(*filter);
  std::erase_if(filters_, [filter](const auto& f) { return f.get() == filter; });
}

void TFilterList::ActivateFilter(TFilter* filter) {
  CheckListed(filter);
  for (auto& f : filters_) {
    if (filter == nullptr || f.get() == filter) f->Activate();
  }
}

void TFilterList::DeactivateFilter(TFilter* filter) {
  CheckListed(filter);
  for (auto& f : filters_) {
    if (filter == nullptr || f.get() == filter) f->Deactivate();
  }
}

void TFilterList::SetFilterExpression(TExpToken* tree, TFilter* filter) {
  if (tree == nullptr) return;
  if (filter == nullptr || !Contains(filter) || !filter->Active() || filter->IsCallback()) {
    Raise(MARL_NOSUCHFILTER);
  }
  filter->SetExpression(tree);
}

bool TFilterList::AnyActive() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active(); });
}

bool TFilterList::EvaluateFilters(const TRecordsBitmap& live, const TRecordsBitmap* range,
                                  TFilter* only) {
  for (size_t i = 0; i < filters_.size(); ++i) {
    TFilter& filter = *filters_[i];
    if (!filter.Active() || (only != nullptr && only != &filter)) continue;
    const bool after_others = filter.EvaluateAfterOthers() && filter.Level() < kFilterLevelFull;
    bool restart = false;
    if (range == nullptr && !after_others) {
      // The live records are the candidates as they stand: an index mark does not copy them.
      filter.EvaluateOver(live, restart);
      if (restart) return false;
      continue;
    }
    TRecordsBitmap& bitmap = filter.Bitmap();
    bitmap.Assign(live);
    if (range != nullptr) bitmap.AndWith(*range);
    if (after_others) {
      // Reading records is paid only for those every earlier filter kept.
      for (size_t j = 0; j < i; ++j) {
        if (filters_[j]->Active()) bitmap.AndWith(filters_[j]->Bitmap());
      }
    }
    filter.Evaluate(restart);
    if (restart) return false;
  }
  return true;
}

int32_t TFilterList::BuildVisible(const TRecordsBitmap& live, const TRecordsBitmap* range,
                                  TRecordsBitmap& visible) const {
  // The same records in any order of the ANDs: starting from the set of the fewest words (a
  // lookup's one record), each AND costs that set's words, not the table's. A set that may hold
  // bits past its size does not start: they would show when the visible set grows.
  const TRecordsBitmap* start = &live;
  for (const auto& f : filters_) {
    const TRecordsBitmap& bits = f->Bitmap();
    if (f->Active() && bits.Size() == live.Size() && bits.SpanWithinSize() &&
        bits.SpanWords() < start->SpanWords()) {
      start = &bits;
    }
  }
  visible.Assign(*start);
  if (start != &live) {
    int32_t count = 0;
    if (KeepRecordsInAll(*start, live, range, visible, count)) return count;
  }
  if (start != &live) visible.AndWith(live);
  if (range != nullptr) visible.AndWith(*range);
  for (const auto& f : filters_) {
    if (!f->Active() || &f->Bitmap() == start) continue;
    const TRecordsBitmap& bits = f->Bitmap();
    if (bits.Size() == visible.Size()) {
      visible.AndWith(bits);
      continue;
    }
    // A filter bitmap of another size (a record added since it was built) is read bit by bit.
    for (uint32_t n = 1; n <= visible.Size(); ++n) {
      if (visible.GetBit(n) && (n > bits.Size() || !bits.GetBit(n))) visible.ClearBit(n);
    }
  }
  return static_cast<int32_t>(visible.CountSet());
}

bool TFilterList::KeepRecordsInAll(const TRecordsBitmap& start, const TRecordsBitmap& live,
                                   const TRecordsBitmap* range, TRecordsBitmap& visible,
                                   int32_t& count) const {
  // A filter's few records scattered over the table (a LIKE prefix's) span nearly every word:
  // each of them is looked up in the other sets instead, which costs the walk over the span's
  // empty words and a few tests a record, not an AND and a count of every word per set. The walk
  // stops once it has met more records than the span has words, where the ANDs cost less; the
  // records it cleared by then stay cleared, as the ANDs would clear them too.
  const TRecordsBitmap* others[kMaxCursorFilters + 1];
  size_t other_count = 0;
  others[other_count++] = &live;
  if (range != nullptr) others[other_count++] = range;
  for (const auto& f : filters_) {
    if (f->Active() && &f->Bitmap() != &start) others[other_count++] = &f->Bitmap();
  }
  const uint32_t budget = start.SpanWords();
  constexpr uint32_t kRun = 64;
  uint32_t numbers[kRun];
  uint32_t met = 0;
  uint32_t kept = 0;
  uint32_t after = 0;
  while (const uint32_t found = start.NextSetRun(after, numbers, kRun)) {
    met += found;
    if (met > budget) return false;
    for (uint32_t i = 0; i < found; ++i) {
      const uint32_t n = numbers[i];
      bool in_all = true;
      for (size_t k = 0; k < other_count && in_all; ++k) {
        in_all = n <= others[k]->Size() && others[k]->GetBit(n);
      }
      if (in_all) {
        ++kept;
      } else {
        visible.ClearBit(n);
      }
    }
    // A run shorter than asked for ends at the size.
    if (found < kRun) break;
    after = numbers[found - 1];
  }
  // The last word's bits past the size are not walked: cleared, as an AND with the live records
  // would leave them, so that they do not show when the set grows.
  visible.ClearPastSize();
  count = static_cast<int32_t>(kept);
  return true;
}

void TFilterList::RecordWritten(int32_t record_no, const uint8_t* record) {
  for (auto& f : filters_) {
    if (f->Active()) f->EvaluateRecord(record_no, record);
  }
}

void TFilterList::RecordDeleted(int32_t record_no) {
  for (auto& f : filters_) {
    if (f->Active()) f->ClearRecord(record_no);
  }
}

}  // namespace dorvik::marl

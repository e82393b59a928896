// Filter conditions answered from the cursor's indexes: the keys of an index whose first key
// field is the condition's field are walked leaf by leaf, and the records of the keys that match
// are counted or marked. Only the key bytes of that first field are compared, so an index over
// several fields serves as well as one over the field alone; no record is read.
#include <algorithm>
#include <cassert>
#include <functional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/exp_token.h"
#include "engine/storage/cursor_nav_state.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/field_key.h"
#include "engine/storage/languages.h"
#include "engine/storage/open_table.h"

namespace dorvik::marl {

namespace {

// Whether the index can answer conditions on its first field by comparing key bytes in the
// order the keys are stored.
bool Servable(const TIndexDescriptor& desc) {
  return desc.FieldCount > 0 && !desc.Descending && desc.FieldDescending[0] == 0;
}

// One condition in the form the key walk tests: the operator reduced to a null test, an
// ordering against one bound, or a range between two, and each bound in key form.
class TKeyTest {
 public:
  TKeyTest(const TIndexCondition& condition, const TFieldDesc& field,
           bool case_insensitive, uint16_t language_id, uint16_t sort_id,
           const std::function<void(const TExpToken&, uint8_t*)>& build_image)
      : width_(1 + GetKeyDataSize(field)),
        is_string_(field.Type() == field_type::kString),
        prefix_(condition.prefix_length) {
    op_ = condition.op;
    const bool no_value = condition.low == nullptr || condition.low->IsNull;
    if (op_ == kOpEqual && no_value) op_ = kOpIsNull;
    if (op_ == kOpNotEqual && no_value) op_ = kOpIsNotNull;
    // <> marks the equal keys: the filter inverts them.
    if (op_ == kOpNotEqual) op_ = kOpEqual;
    if (op_ == kOpIsNull || op_ == kOpIsNotNull) return;
    // An ordering or range against NULL is never true.
    if (no_value || (op_ == kPredBetween && (condition.high == nullptr || condition.high->IsNull))) {
      never_ = true;
      return;
    }
    const TExpToken* bounds[2] = {condition.low, op_ == kPredBetween ? condition.high : nullptr};
    for (int i = 0; i < 2; ++i) {
      if (bounds[i] == nullptr) continue;
      if (is_string_) {
        // Compared as text, not as a key image, so that a constant longer than the field is
        // not cut to the field's length.
        std::string text = bounds[i]->DataString();
        if (case_insensitive) text = LocaleUpperCase(language_id, sort_id, text);
        texts_[i] = std::move(text);
      } else {
        images_[i].assign(static_cast<size_t>(width_), 0);
        build_image(*bounds[i], images_[i].data());
      }
    }
  }

  // Keys are ordered by the first field with NULL first, so the matches form one run: the keys
  // before the start are a leading run, those past the end a trailing one, and a key matches
  // exactly when it is neither.
  bool BeforeStart(const uint8_t* key) const {
    const bool present = key[0] != 0;
    if (never_) return true;
    switch (op_) {
      case kOpIsNull:
        return false;
      case kOpIsNotNull:
      case kOpLess:
      case kOpLessOrEqual:
        return !present;
      case kOpGreater:
        return !present || Compare(key, 0) <= 0;
      case kOpEqual:
      case kOpGreaterOrEqual:
      case kPredBetween:
        return !present || Compare(key, 0) < 0;
      default:
        return true;
    }
  }
  bool PastEnd(const uint8_t* key) const {
    const bool present = key[0] != 0;
    if (!present) return false;
    switch (op_) {
      case kOpIsNull:
        return true;
      case kOpLess:
        return Compare(key, 0) >= 0;
      case kOpEqual:
      case kOpLessOrEqual:
        return Compare(key, 0) > 0;
      case kPredBetween:
        return Compare(key, 1) > 0;
      default:
        return false;
    }
  }

  bool Matches(const uint8_t* key) const {
    const bool present = key[0] != 0;
    if (op_ == kOpIsNull) return !present;
    if (op_ == kOpIsNotNull) return present;
    if (!present || never_) return false;
    switch (op_) {
      case kOpEqual:
        return Compare(key, 0) == 0;
      case kOpLess:
        return Compare(key, 0) < 0;
      case kOpGreater:
        return Compare(key, 0) > 0;
      case kOpLessOrEqual:
        return Compare(key, 0) <= 0;
      case kOpGreaterOrEqual:
        return Compare(key, 0) >= 0;
      case kPredBetween:
        return Compare(key, 0) >= 0 && Compare(key, 1) <= 0;
      default:
        return false;
    }
  }

 private:
  int Compare(const uint8_t* key, int bound) const {
    if (is_string_) {
      const auto* chars = reinterpret_cast<const char*>(key + 1);
      std::string_view value(chars, strnlen(chars, static_cast<size_t>(width_ - 1)));
      std::string_view constant(texts_[bound]);
      if (prefix_ > 0) {
        value = value.substr(0, static_cast<size_t>(prefix_));
        constant = constant.substr(0, static_cast<size_t>(prefix_));
      }
      const int c = value.compare(constant);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const int c = std::memcmp(key + 1, images_[bound].data() + 1, static_cast<size_t>(width_ - 1));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  int width_;
  bool is_string_;
  int32_t prefix_;
  uint8_t op_ = 0;
  bool never_ = false;
  std::string texts_[2];
  std::vector<uint8_t> images_[2];
};

// Pins one index page for a scope.
struct TPinned {
  explicit TPinned(TIndexFile& store) : store(store) {}
  ~TPinned() { Release(); }
  TPinned(const TPinned&) = delete;
  TPinned& operator=(const TPinned&) = delete;
  void Release() {
    if (page != nullptr) store.ReleasePage(page);
    page = nullptr;
  }
  TIndexFile& store;
  TPage* page = nullptr;
};

}  // namespace

bool TDataCursor::FilterSelectIndexForField(uint16_t field_no, bool case_insensitive,
                                            bool any_case) {
  TFieldDesc field;
  if (table_->Data().GetFieldDescByNumber(field_no, field) == 0) return false;
  if (field.Computed() || field.IsAutoInc() || field.Type() == field_type::kBlob) return false;
  const bool is_string = field.Type() == field_type::kString;
  // Text keys under a language follow its collation, which the walk does not compare by.
  if (is_string && language_id_ != 0) return false;
  TIndexFile& store = table_->Index();
  const int secondaries = store.GetIndexCount();
  for (int slot = 0; slot <= secondaries; ++slot) {
    const TIndexDescriptor desc = store.GetDescriptor(slot);
    if (!Servable(desc) || desc.FieldNumbers[0] != field_no) continue;
    if (is_string && !any_case && desc.CaseInsensitive != case_insensitive) continue;
    SelectIndex(slot);
    return true;
  }
  return false;
}

int32_t TDataCursor::FilterIndexKeySize() {
  if (InNaturalOrder() || index_number_ > table_->Index().GetIndexCount()) return 0;
  return table_->Index().GetDescriptor(index_number_).KeySize;
}

namespace {

// Calls `each(key, record number)` for the keys of the index slot in key order until it returns
// false, starting on the leaf that holds the first key for which `before_start` is false (the
// keys before it all are before the start as well); false (restart set) when the table changed
// before a page was read.
template <typename BeforeStart, typename Each>
bool WalkIndexKeys(TIndexFile& store, int slot, TIndexCursor& check, bool& restart,
                   const BeforeStart& before_start, const Each& each) {
  restart = false;
  int32_t number = store.GetRootPage(slot);
  if (number == 0) return true;
  TPinned pinned(store);
  for (int depth = 1;; ++depth) {
    if (depth > TPagePath::kMaxDepth) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (!store.GetPage(slot, number, pinned.page, false, &check)) {
      restart = true;
      return false;
    }
    if (pinned.page->KeyCount() == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (pinned.page->IsLeaf()) break;
    // A node's key is no smaller than the keys of the children left of it.
    int position = 1;
    while (position < pinned.page->KeyCount() && before_start(pinned.page->KeyAt(position + 1))) {
      ++position;
    }
    number = pinned.page->GetPointer(position);
    pinned.Release();
  }
  for (;;) {
    const TPage& page = *pinned.page;
    for (int position = 1; position <= page.KeyCount(); ++position) {
      if (!each(page.KeyAt(position), page.GetPointer(position))) return true;
    }
    const int32_t next = page.NextPage();
    pinned.Release();
    if (next == 0) return true;
    if (!store.GetPage(slot, next, pinned.page, false, &check)) {
      restart = true;
      return false;
    }
    if (!pinned.page->IsLeaf() || pinned.page->KeyCount() == 0) {
      store.RaiseIndexError(MARL_INDEXCORRUPT);
    }
  }
}

// The number of keys at the start of the index for which `before` holds (it holds for a leading
// run of keys), from the subtree counts of one descent; false (restart set) when the table
// changed before a page was read.
template <typename Before>
bool CountLeadingKeys(TIndexFile& store, int slot, TIndexCursor& check, bool& restart,
                      const Before& before, int32_t& leading) {
  restart = false;
  leading = 0;
  int32_t number = store.GetRootPage(slot);
  if (number == 0) return true;
  TPinned pinned(store);
  for (int depth = 1;; ++depth) {
    if (depth > TPagePath::kMaxDepth) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (!store.GetPage(slot, number, pinned.page, false, &check)) {
      restart = true;
      return false;
    }
    const TPage& page = *pinned.page;
    if (page.KeyCount() == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (page.IsLeaf()) {
      int position = 1;
      while (position <= page.KeyCount() && before(page.KeyAt(position))) ++position;
      leading += position - 1;
      return true;
    }
    int position = 1;
    while (position < page.KeyCount() && before(page.KeyAt(position + 1))) ++position;
    page.AddCount(leading, page.CountBefore(position));
    number = page.GetPointer(position);
    pinned.Release();
  }
}

}  // namespace

// Runs the condition's key test over the current index's keys; `on_match(record number)` for
// each key that matches.
template <typename OnMatch>
static void WalkCondition(TDataTable& table, int slot, TIndexCursor& check,
                          uint16_t language_id, uint16_t sort_id,
                          const TIndexCondition& condition, bool& restart,
                          const std::function<void(const TFieldDesc&, const TExpToken&, uint8_t*)>&
                              build_image,
                          const OnMatch& on_match) {
  restart = false;
  const TIndexDescriptor desc = table.Index().GetDescriptor(slot);
  TFieldDesc field;
  // The filter makes an index over the condition's field current before it asks.
  assert(condition.field != nullptr && Servable(desc) &&
         desc.FieldNumbers[0] == condition.field->FieldNo);
  if (table.Data().GetFieldDescByNumber(desc.FieldNumbers[0], field) == 0) {
    table.Index().RaiseIndexError(MARL_INDEXCORRUPT);
  }
  const TKeyTest test(condition, field, desc.CaseInsensitive, language_id, sort_id,
                      [&](const TExpToken& constant, uint8_t* image) {
                        build_image(field, constant, image);
                      });
  WalkIndexKeys(
      table.Index(), slot, check, restart,
      [&](const uint8_t* key) { return test.BeforeStart(key); },
      [&](const uint8_t* key, int32_t record) {
        if (test.PastEnd(key)) return false;
        if (test.Matches(key)) on_match(record);
        return true;
      });
}

// The key form of a constant of the field's own type: the value written as the field stores it,
// then turned into its ordered key bytes.
void TDataCursor::FilterConstantKeyImage(const TFieldDesc& field, const TExpToken& constant,
                                         uint8_t* image) {
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  WriteFieldValue(field, record.data(), false, constant.Data.data());
  image[0] = 1;
  BuildFieldKeyImage(field, record.data() + field.Offset() + 1, image, false, false, language_id_,
                     sort_id_);
}

int32_t TDataCursor::FilterCountKeys(const TIndexCondition& condition, bool& restart) {
  restart = false;
  const TIndexDescriptor desc = table_->Index().GetDescriptor(index_number_);
  if (!desc.Uncounted) {
    // Two counted descents: the keys before the start and the keys not past the end.
    TFieldDesc field;
    if (table_->Data().GetFieldDescByNumber(desc.FieldNumbers[0], field) == 0) {
      table_->Index().RaiseIndexError(MARL_INDEXCORRUPT);
    }
    const TKeyTest test(condition, field, desc.CaseInsensitive, language_id_, sort_id_,
                        [&](const TExpToken& constant, uint8_t* image) {
                          FilterConstantKeyImage(field, constant, image);
                        });
    int32_t before_start = 0;
    int32_t up_to_end = 0;
    if (!CountLeadingKeys(table_->Index(), index_number_, Nav(), restart,
                          [&](const uint8_t* key) { return test.BeforeStart(key); },
                          before_start) ||
        !CountLeadingKeys(table_->Index(), index_number_, Nav(), restart,
                          [&](const uint8_t* key) { return !test.PastEnd(key); }, up_to_end)) {
      return 0;
    }
    return std::max(up_to_end - before_start, 0);
  }
  int32_t count = 0;
  WalkCondition(*table_, index_number_, Nav(), language_id_, sort_id_, condition, restart,
                [this](const TFieldDesc& f, const TExpToken& c, uint8_t* image) {
                  FilterConstantKeyImage(f, c, image);
                }, [&](int32_t) { ++count; });
  return restart ? 0 : count;
}

void TDataCursor::FilterMarkKeys(TRecordsBitmap& bitmap, const TIndexCondition& condition,
                                 bool& restart) {
  const int32_t physical = std::max<int32_t>(table_->Data().PhysicalRecordCount(), 0);
  bitmap.SetSize(static_cast<uint32_t>(physical));
  bitmap.ClearAll();
  WalkCondition(*table_, index_number_, Nav(), language_id_, sort_id_, condition, restart,
                [this](const TFieldDesc& f, const TExpToken& c, uint8_t* image) {
                  FilterConstantKeyImage(f, c, image);
                }, [&](int32_t record) {
                  if (record >= 1 && record <= physical) bitmap.SetBit(static_cast<uint32_t>(record));
                });
}

}  // namespace dorvik::marl

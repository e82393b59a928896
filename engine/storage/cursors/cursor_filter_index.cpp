// Filter conditions answered from the cursor's indexes: the keys of an index whose first key
// field is the condition's field are walked leaf by leaf, and the records of the keys that match
// are counted or marked. Only the key bytes of that first field are compared, so an index over
// several fields serves as well as one over the field alone; no record is read. The same walks
// mark the live records from "Sys Deleted", the range of the current index and the words of a
// text search.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/key_bytes.h"
#include "engine/base/text.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/index_keys.h"
#include "engine/storage/formats/field_key.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

namespace {

constexpr size_t kTextWordBytes = 60;

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The first `count` characters of a UTF-8 text, as the evaluator cuts prefix comparisons.
std::string_view LeadingCharacters(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// The sign of LocaleUpperCase(0, 0, value).compare(text) without making the upper-case copy (a
// case-insensitive walk folds every key it looks at): ASCII letters, and the Latin-1 letters as
// the byte after 0xC3, fold as that mapping folds them, which keeps the length.
int CompareUpperCased(std::string_view value, std::string_view text) {
  const size_t common = std::min(value.size(), text.size());
  for (size_t i = 0; i < common; ++i) {
    auto c = static_cast<uint8_t>(value[i]);
    if (c >= 'a' && c <= 'z') {
      c = static_cast<uint8_t>(c - 0x20);
    } else if (c == 0xC3 && i + 1 < value.size()) {
      // The lead byte stays; the one after it folds when it is a lower-case letter's.
      if (c != static_cast<uint8_t>(text[i])) return c < static_cast<uint8_t>(text[i]) ? -1 : 1;
      if (++i == common) break;
      c = static_cast<uint8_t>(value[i]);
      if (c >= 0xA0 && c <= 0xBE && c != 0xB7) c = static_cast<uint8_t>(c - 0x20);
    }
    const auto t = static_cast<uint8_t>(text[i]);
    if (c != t) return c < t ? -1 : 1;
  }
  return value.size() < text.size() ? -1 : (value.size() > text.size() ? 1 : 0);
}

// A text constant's characters as TExpToken::DataString gives them (up to its first NUL), read
// in place: a lookup builds its condition's text from them once.
std::string_view ConstantText(const TExpToken& constant) {
  const size_t limit =
      std::min(constant.Data().size(), static_cast<size_t>(std::max(constant.DataSize(), 0)));
  const auto* chars = reinterpret_cast<const char*>(constant.Data().data());
  return {chars, strnlen(chars, limit)};
}

// How an index stores its first key field. Found from the key builder that record writes use,
// so that the walk reads the keys exactly as they were stored, whatever the index's direction
// and the table's language.
struct TFirstField {
  TFieldDesc field;
  int width = 0;  // not-null byte and key data bytes
  bool text = false;
  bool inverted = false;    // bytes stored complemented (descending without a language)
  bool descending = false;  // the index orders the values from high to low
};

TFirstField ProbeFirstField(TDataTable& table, int slot, const TIndexDescriptor& desc) {
  TFirstField shape;
  if (desc.FieldCount == 0 ||
      table.Data().GetFieldDescByNumber(desc.FieldNumbers[0], shape.field) == 0) {
    table.Index().RaiseIndexError(MARL_INDEXCORRUPT);
  }
  shape.width = 1 + GetKeyDataSize(shape.field);
  shape.text = shape.field.Type() == field_type::kString;
  const TIndexKeys keys(slot, desc, table.Data());
  std::vector<uint8_t> record(static_cast<size_t>(table.Data().RecordSize()), 0);
  std::vector<uint8_t> null_key(kMaxKeySize, 0);
  std::vector<uint8_t> value_key(kMaxKeySize, 0);
  keys.Build(record.data(), null_key.data());
  record[shape.field.Offset()] = 1;
  keys.Build(record.data(), value_key.data());
  // A NULL is stored with not-null byte 0 unless the bytes are complemented, and it comes
  // before every value in ascending order.
  shape.inverted = null_key[0] != 0;
  shape.descending = keys.CompareKeys(null_key.data(), value_key.data(), shape.width) > 0;
  return shape;
}

// A first key field's shape with what it was found for: finding it builds keys of a blank
// record, and the answer holds for the same index description, field (shape.field, as the
// file described it) and language.
struct TFirstFieldProbe {
  const TDataTable* table = nullptr;
  int slot = -1;
  uint16_t key_size = 0;
  bool index_descending = false;
  bool case_insensitive = false;
  uint8_t field_count = 0;
  uint8_t field_descending = 0;
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
  TFirstField shape;
};

// ProbeFirstField through the last answers of the thread, which a statement's new cursors and
// a table component's filters in turn ask again and again. The answer is the thread's kept
// copy: it holds until the thread's next call.
const TFirstField& ProbeFirstFieldKept(TDataTable& table, int slot, const TIndexDescriptor& desc,
                                       uint16_t language_id, uint16_t sort_id) {
  thread_local std::array<TFirstFieldProbe, 4> kept;
  thread_local size_t next = 0;
  // Compared where the file keeps it: a descriptor is too large to copy for every lookup.
  const TFieldDesc* field =
      desc.FieldCount != 0 ? table.Data().FindFieldDescByNumber(desc.FieldNumbers[0]) : nullptr;
  if (field != nullptr) {
    for (const TFirstFieldProbe& probe : kept) {
      if (probe.table == &table && probe.slot == slot && probe.key_size == desc.KeySize &&
          probe.index_descending == desc.Descending &&
          probe.case_insensitive == desc.CaseInsensitive && probe.field_count == desc.FieldCount &&
          probe.field_descending == desc.FieldDescending[0] && probe.language_id == language_id &&
          probe.sort_id == sort_id && probe.shape.field.bytes == field->bytes) {
        return probe.shape;
      }
    }
  }
  TFirstFieldProbe& probe = kept[next];
  // Probed before the entry changes: a failure leaves the kept answers as they were.
  TFirstField shape = ProbeFirstField(table, slot, desc);
  next = (next + 1) % kept.size();
  probe.table = &table;
  probe.slot = slot;
  probe.key_size = desc.KeySize;
  probe.index_descending = desc.Descending;
  probe.case_insensitive = desc.CaseInsensitive;
  probe.field_count = desc.FieldCount;
  probe.field_descending = desc.FieldDescending[0];
  probe.language_id = language_id;
  probe.sort_id = sort_id;
  probe.shape = shape;
  return probe.shape;
}

// The bytes a text's byte may have where the text folds, byte for byte, to a given upper-case
// text without a language (LocaleUpperCase(0, ...): ASCII letters, and the Latin-1 letters as
// the second byte after 0xC3): the byte itself and its lower-case form. Read with the byte
// before it, and a superset where the folding's pairing of bytes cannot be told, which only
// costs a look at keys that then do not match.
struct TByteVariants {
  uint8_t lowest = 0;
  uint8_t other = 0;  // == lowest when there is one variant

  bool Holds(uint8_t byte) const { return byte == lowest || byte == other; }
  // The least variant above `byte`, or -1.
  int Above(uint8_t byte) const {
    if (lowest > byte) return lowest;
    return other > byte ? other : -1;
  }
};

std::vector<TByteVariants> CaseVariants(std::string_view upper) {
  std::vector<TByteVariants> variants;
  variants.reserve(upper.size());
  for (size_t i = 0; i < upper.size(); ++i) {
    const auto byte = static_cast<uint8_t>(upper[i]);
    TByteVariants v{byte, byte};
    if (byte >= 'A' && byte <= 'Z') {
      v.other = static_cast<uint8_t>(byte + 0x20);
    } else if (i > 0 && static_cast<uint8_t>(upper[i - 1]) == 0xC3 && byte >= 0x80 &&
               byte <= 0x9E && byte != 0x97) {
      // U+00C0..U+00DE but the multiplication sign: U+00E0..U+00FE fold to them.
      v.other = static_cast<uint8_t>(byte + 0x20);
    }
    variants.push_back(v);
  }
  return variants;
}

// One condition in the form the key walk tests. Each key of the first field is placed before
// the matching keys, among them or after them in the index's order; where the matches cannot be
// one run (a prefix under a collation, a comparison without case on keys that keep it), every
// key is among them and Matches decides.
class TKeyTest {
 public:
  // `keys_fold_case`: the index keeps its texts in upper case.
  TKeyTest(const TIndexCondition& condition, const TFirstField& shape, bool keys_fold_case,
           uint16_t language_id, uint16_t sort_id, TDataCursor& cursor,
           void (TDataCursor::*build_image)(const TFieldDesc&, const TExpToken&, uint8_t*))
      : shape_{shape.width, shape.text, shape.inverted, shape.descending},
        language_id_(language_id),
        sort_id_(sort_id),
        fold_(condition.fold_case),
        // Without a language the comparison's case rule is the byte mapping of LocaleUpperCase:
        // the keys are folded as they are read.
        fold_keys_(condition.fold_case && shape.text && !keys_fold_case && language_id == 0),
        prefix_(shape.text ? condition.prefix_length : 0),
        low_exclusive_(condition.low_exclusive),
        high_exclusive_(condition.high_exclusive),
        // Only complemented keys are copied to be read (see Ascending).
        scratch_(shape.inverted ? static_cast<size_t>(shape.width) : 0, 0) {
    op_ = condition.op;
    const bool no_value = condition.low == nullptr || condition.low->IsNull();
    if (op_ == kOpEqual && no_value) op_ = kOpIsNull;
    if (op_ == kOpNotEqual && no_value) op_ = kOpIsNotNull;
    // <> marks the equal keys: the filter inverts them.
    if (op_ == kOpNotEqual) op_ = kOpEqual;
    if (op_ == kOpIsNull || op_ == kOpIsNotNull) return;
    // An ordering or range against NULL is never true.
    if (no_value ||
        (op_ == kPredBetween && (condition.high == nullptr || condition.high->IsNull()))) {
      never_ = true;
      return;
    }
    one_run_ = !(shape.text && prefix_ > 0 && language_id != 0) && !fold_keys_;
    equal_text_ = op_ == kOpEqual && shape.text && !shape.inverted && prefix_ == 0 &&
                  language_id == 0 && !fold_keys_;
    const TExpToken* bounds[2] = {condition.low, op_ == kPredBetween ? condition.high : nullptr};
    for (int i = 0; i < 2; ++i) {
      if (bounds[i] == nullptr) continue;
      if (shape.text) {
        // Compared as text, not as a key image, so that a constant longer than the field is
        // not cut to the field's length.
        std::string text(ConstantText(*bounds[i]));
        // Without a language the comparison's own case rule folds both sides to upper case,
        // and the keys of the case-insensitive index it runs on are upper case already.
        if (fold_ && language_id == 0) text = LocaleUpperCase(0, 0, text);
        if (prefix_ > 0) text = std::string(LeadingCharacters(text, static_cast<size_t>(prefix_)));
        texts_[i] = std::move(text);
        ascii_prefix_[i] = prefix_ > 0 && language_id == 0 && !fold_keys_ &&
                           texts_[i].size() == static_cast<size_t>(prefix_) &&
                           std::all_of(texts_[i].begin(), texts_[i].end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Equal to a prefix of single-byte characters, stored as it is: Classify's answer is
        // the prefix comparison's own.
        prefix_text_ = i == 0 && op_ == kOpEqual && !shape.inverted && ascii_prefix_[0];
      } else {
        images_[i].assign(static_cast<size_t>(shape.width), 0);
        (cursor.*build_image)(shape.field, *bounds[i], images_[i].data());
      }
    }
    if (fold_keys_ && op_ == kOpEqual && !shape.inverted && !shape.descending) {
      walks_variants_ = true;
      variants_ = CaseVariants(texts_[0]);
      // A prefix of single-byte characters, as long as the prefix: a key whose leading bytes
      // are variants of them folds to it there, so it matches (a letter's variants are its two
      // cases, any other byte is only itself).
      among_matches_ = prefix_ > 0 && texts_[0].size() == static_cast<size_t>(prefix_) &&
                       std::all_of(texts_[0].begin(), texts_[0].end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
  }

  bool Never() const { return never_; }
  bool OneRun() const { return one_run_; }

  // A comparison without case on ascending keys that keep it: the matching keys are found by
  // WalkCaseVariants, among the keys whose leading bytes are case variants of the text's.
  bool WalksCaseVariants() const { return walks_variants_; }

  // Where a key stands against the case variants of the folded text (the keys' byte order):
  // kAmong when each of its leading bytes is a variant of that byte, so that it may match;
  // otherwise `target` becomes the least text of variants above the key, kBefore, or kAfter
  // when there is none.
  enum class TVariantPlace { kAmong, kBefore, kAfter };
  TVariantPlace PlaceAmongVariants(const uint8_t* key, std::string& target) const {
    const size_t length = variants_.size();
    if (key[0] == 0) return TVariantPlace::kBefore;  // NULL, below every text: target stays
    const auto* chars = reinterpret_cast<const char*>(key + 1);
    const size_t stored = strnlen(chars, static_cast<size_t>(shape_.width - 1));
    // A text that ends before the variants compares by its terminator, 0.
    const auto byte_at = [&](size_t i) {
      return i < stored ? static_cast<uint8_t>(chars[i]) : uint8_t{0};
    };
    size_t differing = 0;
    while (differing < length && variants_[differing].Holds(byte_at(differing))) ++differing;
    if (differing == length) return TVariantPlace::kAmong;
    // The key's bytes before `differing` are variants: the next text of variants keeps as many
    // of them as it can and takes the next larger variant of the byte after.
    for (size_t i = differing + 1; i-- > 0;) {
      const int above = variants_[i].Above(byte_at(i));
      if (above < 0) continue;
      target.assign(chars, i);
      target.push_back(static_cast<char>(above));
      for (size_t k = i + 1; k < length; ++k)
        target.push_back(static_cast<char>(variants_[k].lowest));
      return TVariantPlace::kBefore;
    }
    return TVariantPlace::kAfter;
  }
  // Every key PlaceAmongVariants finds among the variants matches (Matches need not be asked).
  bool AmongMatches() const { return among_matches_; }
  // The least text of variants.
  std::string LowestVariant() const {
    std::string text;
    for (const TByteVariants& v : variants_) text.push_back(static_cast<char>(v.lowest));
    return text;
  }

  // -1 before the matching keys in the index's order, 0 among them, 1 after them.
  int Place(const uint8_t* key) const {
    if (equal_text_) {
      // A lookup's test, made at every step of its descent: NULL below the text.
      const int order = key[0] == 0 ? -1 : CompareWhole(key + 1, texts_[0]);
      return shape_.descending ? -order : order;
    }
    if (prefix_text_) {
      // A LIKE prefix's test, made at every step of its descent and at each key of its run.
      const int order = key[0] == 0 ? -1 : ComparePrefix(key + 1, texts_[0]);
      return shape_.descending ? -order : order;
    }
    return PlaceClassified(key);
  }
  bool Matches(const uint8_t* key) const { return Classify(Ascending(key)) == 0; }

 private:
  // Place for every other test, out of line so that a lookup's test stays small enough to be
  // made in the walk itself.
  __attribute__((noinline)) int PlaceClassified(const uint8_t* key) const {
    if (!one_run_) return 0;
    const int order = Classify(Ascending(key));
    return shape_.descending ? -order : order;
  }

  // The field's bytes as an ascending index stores them.
  const uint8_t* Ascending(const uint8_t* key) const {
    if (!shape_.inverted) return key;
    std::memcpy(scratch_.data(), key, scratch_.size());
    // A string keeps its last byte as it is.
    InvertBytes(scratch_.data(), shape_.text ? shape_.width - 1 : shape_.width);
    return scratch_.data();
  }

  // Where the value lies against the condition in value order, NULL lowest: -1 below the
  // matching values, 0 matching, 1 above.
  int Classify(const uint8_t* key) const {
    const bool present = key[0] != 0;
    switch (op_) {
      case kOpIsNull:
        return present ? 1 : 0;
      case kOpIsNotNull:
        return present ? 0 : -1;
      default:
        break;
    }
    if (never_ || !present) return -1;
    const int c = Compare(key, 0);
    switch (op_) {
      case kOpEqual:
        return c;
      case kOpLess:
        return c < 0 ? 0 : 1;
      case kOpLessOrEqual:
        return c <= 0 ? 0 : 1;
      case kOpGreater:
        return c > 0 ? 0 : -1;
      case kOpGreaterOrEqual:
        return c >= 0 ? 0 : -1;
      case kPredBetween: {
        if (c < 0 || (c == 0 && low_exclusive_)) return -1;
        const int high = Compare(key, 1);
        return high > 0 || (high == 0 && high_exclusive_) ? 1 : 0;
      }
      default:
        return -1;
    }
  }

  int Compare(const uint8_t* key, int bound) const {
    if (shape_.text) {
      if (prefix_ == 0 && language_id_ == 0 && !fold_keys_) {
        return CompareWhole(key + 1, texts_[bound]);
      }
      if (ascii_prefix_[bound]) return ComparePrefix(key + 1, texts_[bound]);
      const auto* chars = reinterpret_cast<const char*>(key + 1);
      std::string_view value(chars, strnlen(chars, static_cast<size_t>(shape_.width - 1)));
      if (prefix_ > 0) value = LeadingCharacters(value, static_cast<size_t>(prefix_));
      // Cut first and folded after, as the evaluator compares them (the folding keeps lengths).
      if (fold_keys_) return CompareUpperCased(value, texts_[bound]);
      if (language_id_ == 0) return Sign(value.compare(texts_[bound]));
      return LocaleCompareStr(language_id_, sort_id_, value, fold_, 0, texts_[bound]);
    }
    return Sign(
        std::memcmp(key + 1, images_[bound].data() + 1, static_cast<size_t>(shape_.width - 1)));
  }

  // A key's whole text against a text in byte order, as Compare's general form orders them
  // without a language, with one memcmp instead of measuring the key's text first: the text
  // holds no NUL (a constant's text ends at its first), so the bytes differ at the key's
  // terminator when the key's text ends first.
  int CompareWhole(const uint8_t* chars, const std::string& text) const {
    const size_t stored = static_cast<size_t>(shape_.width - 1);
    const size_t common = std::min(stored, text.size());
    if (const int c = std::memcmp(chars, text.data(), common); c != 0) return Sign(c);
    // Every stored byte matched a character of a longer text: the key's text is its prefix.
    if (text.size() > stored) return -1;
    return common == stored || chars[common] == 0 ? 0 : 1;
  }

  // A key's text against a prefix of single-byte characters as Compare's general form orders
  // them, byte by byte: every byte of the key up to the prefix's length lies within its leading
  // characters, since the bytes before it are as many characters.
  int ComparePrefix(const uint8_t* chars, const std::string& prefix) const {
    const size_t stored = static_cast<size_t>(shape_.width - 1);
    const size_t common = std::min(stored, prefix.size());
    for (size_t i = 0; i < common; ++i) {
      // The prefix holds no NUL: a key's text that ends before it does differs at its
      // terminator, below every character, and sorts first.
      const auto wanted = static_cast<uint8_t>(prefix[i]);
      if (chars[i] != wanted) return chars[i] < wanted ? -1 : 1;
    }
    // Every stored byte matched: a field shorter than the prefix sorts first.
    return common < prefix.size() ? -1 : 0;
  }

  // The shape's parts the walk reads (the descriptor serves the constructor only).
  struct {
    int width;
    bool text;
    bool inverted;
    bool descending;
  } shape_;
  uint16_t language_id_;
  uint16_t sort_id_;
  bool fold_;
  bool fold_keys_;  // compared without case on keys that keep it
  int32_t prefix_;
  bool low_exclusive_;
  bool high_exclusive_;
  uint8_t op_ = 0;
  bool never_ = false;
  bool one_run_ = true;
  bool equal_text_ = false;   // = on a whole text stored as it is, without a language
  bool prefix_text_ = false;  // = on a prefix of single-byte characters stored as it is
  std::string texts_[2];
  bool ascii_prefix_[2] = {false, false};
  std::vector<uint8_t> images_[2];
  mutable std::vector<uint8_t> scratch_;
  bool walks_variants_ = false;
  bool among_matches_ = false;
  std::vector<TByteVariants> variants_;  // one for each byte of the folded text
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

// The first position from `first` to `last` whose key `before` rejects, or last + 1; `before`
// holds for a leading run of the keys (the keys are ordered and it asks for a key's place
// against a condition), so halving finds the run's end in a few tests per page.
template <typename Before>
int FirstNotBefore(const TPage& page, int first, int last, const Before& before) {
  int low = first;
  int high = last + 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (before(page.KeyAt(middle))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Pins in `pinned` the leaf a descent from the slot's root reaches when it goes down left of
// each node's first key, from the second on, that `before` rejects (a node's key is no smaller
// than the keys of the children left of it); `passed(node, position)` sees each node on the way
// and the child taken. True with nothing pinned for an empty slot; false (restart set) when the
// table changed before a page was read.
template <typename Before, typename Passed>
bool DescendToLeaf(TIndexFile& store, int slot, TIndexCursor& check, bool& restart, TPinned& pinned,
                   const Before& before, const Passed& passed) {
  restart = false;
  int32_t number = store.GetRootPage(slot);
  if (number == 0) return true;
  for (int depth = 1;; ++depth) {
    if (depth > TPagePath::kMaxDepth) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (!store.GetPage(slot, number, pinned.page, false, &check)) {
      restart = true;
      return false;
    }
    const TPage& page = *pinned.page;
    if (page.KeyCount() == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
    if (page.IsLeaf()) return true;
    const int position = FirstNotBefore(page, 2, page.KeyCount(), before) - 1;
    passed(page, position);
    number = page.GetPointer(position);
    pinned.Release();
  }
}

// Moves `pinned` from its leaf to the next one; true with nothing pinned after the last leaf,
// false (restart set) when the table changed before the page was read.
bool NextLeaf(TIndexFile& store, int slot, TIndexCursor& check, bool& restart, TPinned& pinned) {
  const int32_t next = pinned.page->NextPage();
  pinned.Release();
  if (next == 0) return true;
  if (!store.GetPage(slot, next, pinned.page, false, &check)) {
    restart = true;
    return false;
  }
  if (!pinned.page->IsLeaf() || pinned.page->KeyCount() == 0) {
    store.RaiseIndexError(MARL_INDEXCORRUPT);
  }
  return true;
}

// Where a walk stands: the leaf, the key's position on it and the key's ordinal in the index
// (1 for its first key), the ordinal known only while `counted`.
struct TWalkPlace {
  bool counted = false;
  int32_t page = 0;
  int position = 0;
  int32_t ordinal = 0;
};

// Adds the keys of `page` before `position` to `before`, as a descent counts them; a damaged
// count ends the counting (the walk itself goes on as without it).
void CountKeysBefore(const TPage& page, int position, int32_t& before, bool& counted) {
  if (!counted) return;
  try {
    page.AddCount(before, page.CountBefore(position));
  } catch (const EMarlEngineError&) {
    counted = false;
  }
}

// Calls `each(key, record number)` for the keys of the index slot that `place` puts at 0, in
// the stored order: the walk starts on the leaf that holds the first key not placed before (-1)
// and ends at the first key placed after (1). With `where`, each call finds in it the key's
// place (its ordinal too when where->counted is set on entry and the subtree counts add up).
// The first `skip` keys from the walk's start, known to be placed at 0 by an earlier walk of the
// same run, are passed over without a call. False (restart set) when the table changed before a
// page was read.
template <typename Place, typename Each>
bool WalkRun(TIndexFile& store, int slot, TIndexCursor& check, bool& restart, const Place& place,
             const Each& each, TWalkPlace* where = nullptr, int32_t skip = 0) {
  TPinned pinned(store);
  bool counted = where != nullptr && where->counted;
  int32_t before = 0;  // keys left of the walk's leaf
  const auto placed_before = [&](const uint8_t* key) { return place(key) < 0; };
  if (!DescendToLeaf(store, slot, check, restart, pinned, placed_before,
                     [&](const TPage& node, int position) {
                       CountKeysBefore(node, position, before, counted);
                     })) {
    return false;
  }
  if (pinned.page == nullptr) return true;
  // On the first leaf the keys placed before are passed over at once.
  int start = FirstNotBefore(*pinned.page, 1, pinned.page->KeyCount(), placed_before);
  for (;;) {
    const TPage& page = *pinned.page;
    if (skip > 0) {
      const int passed = std::min(skip, page.KeyCount() - start + 1);
      start += passed;
      skip -= passed;
    }
    for (int position = start; position <= page.KeyCount(); ++position) {
      const int at = place(page.KeyAt(position));
      if (at > 0) return true;
      if (at != 0) continue;
      if (where != nullptr) {
        *where = {counted, page.Number(), position, before + position};
      }
      each(page.KeyAt(position), page.GetPointer(position));
    }
    CountKeysBefore(page, page.KeyCount() + 1, before, counted);
    start = 1;
    if (!NextLeaf(store, slot, check, restart, pinned)) return false;
    if (pinned.page == nullptr) return true;
  }
}

// Calls `each(key, record number)` for the keys of the index slot that `test` matches, a
// comparison without case on ascending keys that keep it (WalksCaseVariants), in the stored
// order. The matches lie among the keys whose leading bytes are case variants of the folded
// text's, which are as many runs as the keys have spellings of it: each run is found by a
// descent (or, when it starts on the same leaf, by halving the rest of the leaf) to the least
// text of variants above the last key, and only its keys are tested. False (restart set) when
// the table changed before a page was read.
template <typename Each>
bool WalkCaseVariants(TIndexFile& store, int slot, TIndexCursor& check, bool& restart,
                      const TKeyTest& test, int width, const Each& each) {
  restart = false;
  std::string target = test.LowestVariant();
  const size_t stored = static_cast<size_t>(width - 1);
  // Keys below the target: NULL, or a text that sorts before it (ending first, at a zero).
  const auto before = [&](const uint8_t* key) {
    if (key[0] == 0) return true;
    const size_t common = std::min(stored, target.size());
    const int c = std::memcmp(key + 1, target.data(), common);
    return c < 0 || (c == 0 && common < target.size());
  };
  for (;;) {
    TPinned pinned(store);
    if (!DescendToLeaf(store, slot, check, restart, pinned, before, [](const TPage&, int) {})) {
      return false;
    }
    if (pinned.page == nullptr) return true;
    int position = FirstNotBefore(*pinned.page, 1, pinned.page->KeyCount(), before);
    bool descend = false;
    while (!descend) {
      const TPage& page = *pinned.page;
      const int count = page.KeyCount();
      while (position <= count) {
        const uint8_t* key = page.KeyAt(position);
        const TKeyTest::TVariantPlace at = test.PlaceAmongVariants(key, target);
        if (at == TKeyTest::TVariantPlace::kAfter) return true;
        if (at == TKeyTest::TVariantPlace::kAmong) {
          if (test.AmongMatches() || test.Matches(key)) each(key, page.GetPointer(position));
          ++position;
          continue;
        }
        // The next run: on this leaf when its last key is not below the target.
        if (before(page.KeyAt(count))) {
          descend = true;
          break;
        }
        position = FirstNotBefore(page, position + 1, count, before);
      }
      if (descend) break;
      if (!NextLeaf(store, slot, check, restart, pinned)) return false;
      if (pinned.page == nullptr) return true;
      position = 1;
    }
  }
}

// The number of keys at the start of the index for which `before` holds (it holds for a leading
// run of keys), from the subtree counts of one descent; false (restart set) when the table
// changed before a page was read.
template <typename Before>
bool CountLeadingKeys(TIndexFile& store, int slot, TIndexCursor& check, bool& restart,
                      const Before& before, int32_t& leading) {
  leading = 0;
  TPinned pinned(store);
  if (!DescendToLeaf(store, slot, check, restart, pinned, before,
                     [&](const TPage& node, int position) {
                       node.AddCount(leading, node.CountBefore(position));
                     })) {
    return false;
  }
  if (pinned.page == nullptr) return true;
  leading += FirstNotBefore(*pinned.page, 1, pinned.page->KeyCount(), before) - 1;
  return true;
}

// Sets the record's bit when it lies within the bitmap.
void Mark(TRecordsBitmap& bitmap, int32_t record) {
  if (record >= 1 && static_cast<uint32_t>(record) <= bitmap.Size()) {
    bitmap.SetBit(static_cast<uint32_t>(record));
  }
}

void SizeCleared(TRecordsBitmap& bitmap, int32_t physical) {
  bitmap.SetSize(static_cast<uint32_t>(std::max(physical, 0)));
  bitmap.ClearAll();
}

// Inverts records 1 to Size() and keeps the bits after them clear: the cursor grows its record
// sets by a record at a time and takes a new bit as it finds it.
void InvertRecords(TRecordsBitmap& bitmap) {
  bitmap.Invert();
  bitmap.ClearPastSize();
}

}  // namespace

int TDataCursor::FilterFindIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) {
  // Read where the file keeps it: asked for every condition a filter places.
  const TFieldDesc* field = table_->Data().FindFieldDescByNumber(field_no);
  if (field == nullptr) return -1;
  if (field->Computed() || field->IsAutoInc() || field->Type() == field_type::kBlob) return -1;
  const bool is_string = field->Type() == field_type::kString;
  TIndexFile& store = table_->Index();
  const int secondaries = store.GetIndexCount();
  // Only three values of each description are asked: read from its bytes, not decoded whole.
  uint8_t bytes[kDescriptorSize];
  for (int slot = 0; slot <= secondaries; ++slot) {
    if (slot == kPrimarySlot && table_->NoPrimaryKey()) continue;
    store.GetDescriptorBytes(slot, bytes);
    if (bytes[kDescFieldCount] == 0 || GetLE16(bytes + kDescFieldNumbers) != field_no) continue;
    const bool slot_case_insensitive = bytes[kDescCaseInsensitive] != 0;
    if (is_string && !any_case && slot_case_insensitive != case_insensitive) continue;
    return slot;
  }
  return -1;
}

bool TDataCursor::FilterSelectIndexForField(uint16_t field_no, bool case_insensitive,
                                            bool any_case) {
  const int slot = FilterFindIndexForField(field_no, case_insensitive, any_case);
  if (slot < 0) return false;
  // The cursor's own index (a filter on its leading field) stays selected as it is.
  if (slot != index_number_) SelectIndex(slot);
  return true;
}

int32_t TDataCursor::FilterIndexKeySize() {
  if (InNaturalOrder() || index_number_ > table_->Index().GetIndexCount()) return 0;
  return table_->Index().GetDescriptor(index_number_).KeySize;
}

namespace {

// The keys of the index slot that match the test: from the subtree counts where the index keeps
// them and the matches are one run, else by walking the run.
int32_t CountMatchingKeys(TIndexFile& store, int slot, bool uncounted, TIndexCursor& check,
                          const TKeyTest& test, int width, bool& restart) {
  restart = false;
  if (test.Never()) return 0;
  if (test.WalksCaseVariants()) {
    int32_t count = 0;
    WalkCaseVariants(store, slot, check, restart, test, width,
                     [&](const uint8_t*, int32_t) { ++count; });
    return restart ? 0 : count;
  }
  if (!uncounted && test.OneRun()) {
    // Two counted descents: the keys before the run and the keys up to its end.
    int32_t before_start = 0;
    int32_t up_to_end = 0;
    if (!CountLeadingKeys(
            store, slot, check, restart, [&](const uint8_t* key) { return test.Place(key) < 0; },
            before_start) ||
        !CountLeadingKeys(
            store, slot, check, restart, [&](const uint8_t* key) { return test.Place(key) <= 0; },
            up_to_end)) {
      return 0;
    }
    return std::max(up_to_end - before_start, 0);
  }
  int32_t count = 0;
  const bool one_run = test.OneRun();
  WalkRun(
      store, slot, check, restart, [&](const uint8_t* key) { return test.Place(key); },
      [&](const uint8_t* key, int32_t) { count += one_run || test.Matches(key) ? 1 : 0; });
  return restart ? 0 : count;
}

}  // namespace

int32_t TDataCursor::FilterCountKeys(const TIndexCondition& condition, bool& restart) {
  restart = false;
  TIndexFile& store = table_->Index();
  // The filter makes an index over the condition's field current before it asks, and its
  // description is loaded with it.
  const TIndexDescriptor& desc = CurrentIndexDescriptor();
  assert(condition.field != nullptr && desc.FieldNumbers[0] == condition.field->FieldNo());
  const TFirstField& shape =
      ProbeFirstFieldKept(*table_, index_number_, desc, language_id_, sort_id_);
  // Taken before any page is read: a re-synchronisation on the way may load the description
  // again.
  const bool uncounted = desc.Uncounted;
  const TKeyTest test(condition, shape, desc.CaseInsensitive, language_id_, sort_id_, *this,
                      &TDataCursor::FilterConstantKeyImage);
  return CountMatchingKeys(store, index_number_, uncounted, Nav(), test, shape.width, restart);
}

void TDataCursor::FilterMarkKeys(TRecordsBitmap& bitmap, const TIndexCondition& condition,
                                 bool use_threshold, bool& restart) {
  restart = false;
  const int32_t physical = table_->Data().PhysicalRecordCount();
  SizeCleared(bitmap, physical);
  TIndexFile& store = table_->Index();
  const TIndexDescriptor& desc = CurrentIndexDescriptor();
  assert(condition.field != nullptr && desc.FieldNumbers[0] == condition.field->FieldNo());
  const TFirstField& shape =
      ProbeFirstFieldKept(*table_, index_number_, desc, language_id_, sort_id_);
  // Taken before any page is read: a re-synchronisation on the way may load the description
  // again.
  const bool uncounted = desc.Uncounted;
  const TKeyTest test(condition, shape, desc.CaseInsensitive, language_id_, sort_id_, *this,
                      &TDataCursor::FilterConstantKeyImage);
  if (test.Never()) return;
  if (test.WalksCaseVariants()) {
    const bool keep = Nav().BeginMarkedWalk(index_number_);
    WalkCaseVariants(store, index_number_, Nav(), restart, test, shape.width,
                     [&](const uint8_t* key, int32_t record) {
                       Mark(bitmap, record);
                       if (keep) Nav().KeepMarkedKey(key, record, false, 0, 0, 0);
                     });
    if (keep) Nav().EndMarkedWalk(restart);
    return;
  }
  if (use_threshold && language_id_ == 0 && !uncounted && test.OneRun()) {
    const int32_t live = GetLiveRecordCount();
    // A run no longer than this is marked by walking it at once (a lookup's one key, a prefix's
    // few dozen); a longer one is counted first, as the keys outside it may be fewer to walk.
    // The bound grows with the table so that the keys walked before giving up stay a small
    // share of those the marking then walks or the records it leaves to read, while the runs of
    // a selective condition are walked once instead of in part, counted and walked again.
    constexpr int32_t kShortRunKeys = 8;
    constexpr int32_t kShortRunShare = 64;
    const int32_t short_run = std::min(live / 2, std::max(kShortRunKeys, live / kShortRunShare));
    int32_t walked = 0;
    bool longer = false;
    const bool keep = Nav().BeginMarkedWalk(index_number_);
    TWalkPlace where{!uncounted};
    WalkRun(
        store, index_number_, Nav(), restart,
        [&](const uint8_t* key) {
          const int at = test.Place(key);
          if (at == 0 && walked >= short_run) {
            longer = true;
            return 1;
          }
          return at;
        },
        [&](const uint8_t* key, int32_t record) {
          ++walked;
          Mark(bitmap, record);
          if (keep)
            Nav().KeepMarkedKey(key, record, where.counted, where.page, where.position,
                                where.ordinal);
        },
        keep ? &where : nullptr);
    if (restart || !longer) {
      if (keep) Nav().EndMarkedWalk(restart);
      return;
    }
    const int32_t count =
        CountMatchingKeys(store, index_number_, uncounted, Nav(), test, shape.width, restart);
    if (restart) {
      // The next attempt walks and hands over the keys afresh.
      if (keep) Nav().UndoMarkedWalk();
      return;
    }
    if (live - count < count) {
      // Most records match: the keys before and after the run are fewer to walk.
      if (keep) Nav().UndoMarkedWalk();
      SizeCleared(bitmap, physical);
      const auto mark = [&](const uint8_t*, int32_t record) { Mark(bitmap, record); };
      if (!WalkRun(
              store, index_number_, Nav(), restart,
              [&](const uint8_t* key) { return test.Place(key) < 0 ? 0 : 1; }, mark) ||
          !WalkRun(
              store, index_number_, Nav(), restart,
              [&](const uint8_t* key) { return test.Place(key) > 0 ? 0 : -1; }, mark)) {
        return;
      }
      InvertRecords(bitmap);
      return;
    }
    // The rest of the run goes on from the keys already marked and handed over, passed over
    // without testing them again.
    WalkRun(
        store, index_number_, Nav(), restart, [&](const uint8_t* key) { return test.Place(key); },
        [&](const uint8_t* key, int32_t record) {
          Mark(bitmap, record);
          if (keep)
            Nav().KeepMarkedKey(key, record, where.counted, where.page, where.position,
                                where.ordinal);
        },
        keep ? &where : nullptr, walked);
    if (keep) Nav().EndMarkedWalk(restart);
    return;
  }
  // Where the matches are one run, every key the walk hands over is one of them.
  const bool one_run = test.OneRun();
  const bool keep = Nav().BeginMarkedWalk(index_number_);
  TWalkPlace where{!uncounted};
  WalkRun(
      store, index_number_, Nav(), restart, [&](const uint8_t* key) { return test.Place(key); },
      [&](const uint8_t* key, int32_t record) {
        if (!one_run && !test.Matches(key)) return;
        Mark(bitmap, record);
        if (keep)
          Nav().KeepMarkedKey(key, record, where.counted, where.page, where.position,
                              where.ordinal);
      },
      keep ? &where : nullptr);
  if (keep) Nav().EndMarkedWalk(restart);
}

// The key form of a constant of the field's own type: the value written as the field stores it,
// then turned into its ordered key bytes as an ascending index without a language keeps them.
void TDataCursor::FilterConstantKeyImage(const TFieldDesc& field, const TExpToken& constant,
                                         uint8_t* image) {
  // The thread's blank record: each condition of a filter builds one image or two.
  thread_local std::vector<uint8_t> record;
  record.assign(static_cast<size_t>(std::max<int>(record_size_, table_->Data().RecordSize())), 0);
  WriteFieldValue(field, record.data(), false, constant.Data().data());
  image[0] = 1;
  BuildFieldKeyImage(field, record.data() + field.Offset() + 1, image, false, false, 0, 0);
}

// ---- Text search ----

bool TDataCursor::FilterTextIndexed(uint16_t field_no) {
  const TIndexDescriptor desc = table_->Index().GetDescriptor(kSysTextSlot);
  if (desc.KeySize != kSysTextKeySize) return false;
  for (int k = 0; k < desc.FieldCount && k < kMaxKeyFields; ++k) {
    if (desc.FieldNumbers[k] == field_no) return true;
  }
  return false;
}

void TDataCursor::FilterMarkTextSearch(TRecordsBitmap& bitmap, uint16_t field_no,
                                       const std::string& search, bool& restart) {
  restart = false;
  TLanguageStringList words(language_id_, sort_id_);
  SplitWords(search, true, words);
  const TLanguageStringList& stop_words = GetStopWords();
  const int32_t physical = table_->Data().PhysicalRecordCount();
  std::vector<uint8_t> field_part = {1, static_cast<uint8_t>(field_no >> 8),
                                     static_cast<uint8_t>(field_no)};
  TRecordsBitmap* found = AcquireRecordsBitmap();
  struct Return {
    TRecordsBitmap* bitmap;
    ~Return() { ReleaseRecordsBitmap(bitmap); }
  } give_back{found};
  bool any_word = false;
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    const bool prefix = !word.empty() && word.back() == '*';
    int at = 0;
    if (prefix) {
      word.pop_back();
    } else if (stop_words.Find(word, at)) {
      continue;
    }
    any_word = true;
    // Words are stored upper case; without a language their bytes order the keys, so the
    // matching keys are one run. Under a language the keys of the field are tested one by one
    // with its collation, as the record's words are.
    const std::string upper =
        CutUtf8(LocaleUpperCase(language_id_, sort_id_, word), kTextWordBytes);
    const auto place = [&](const uint8_t* key) {
      const int field = Sign(std::memcmp(key, field_part.data(), 3));
      if (field != 0 || language_id_ != 0) return field;
      const auto* chars = reinterpret_cast<const char*>(key + 3);
      std::string_view stored(chars, strnlen(chars, kTextWordBytes + 1));
      if (prefix) stored = stored.substr(0, std::min(stored.size(), upper.size()));
      return Sign(stored.compare(upper));
    };
    const auto matches = [&](const uint8_t* key) {
      if (language_id_ == 0) return true;
      const auto* chars = reinterpret_cast<const char*>(key + 3);
      std::string_view stored(chars, strnlen(chars, kTextWordBytes + 1));
      if (prefix) {
        if (stored.size() < word.size()) return false;
        stored = stored.substr(0, word.size());
      }
      return LocaleCompareStr(language_id_, sort_id_, stored, true, 0, word) == 0;
    };
    SizeCleared(*found, physical);
    if (!WalkRun(table_->Index(), kSysTextSlot, Nav(), restart, place,
                 [&](const uint8_t* key, int32_t record) {
                   if (matches(key)) Mark(*found, record);
                 })) {
      return;
    }
    bitmap.AndWith(*found);
  }
  // Only stop words: nothing to look for, and nothing matches.
  if (!any_word) bitmap.ClearAll();
}

// ---- Live records and the range ----

bool TDataCursor::FilterMarkLiveRecords(TRecordsBitmap& live) {
  const int32_t physical = std::max(table_->Data().PhysicalRecordCount(), 0);
  const int32_t live_count = GetLiveRecordCount();
  SizeCleared(live, physical);
  if (live_count == physical) {
    InvertRecords(live);
    return true;
  }
  if (live_count > physical || live_count < 0) return false;
  // "Sys Deleted" keys start with the slot's status: the deleted slots are one run.
  bool restart = false;
  bool walked = false;
  try {
    walked = WalkRun(
        table_->Index(), kSysDeletedSlot, Nav(), restart,
        [](const uint8_t* key) {
          return key[0] < data_format::kRecordDeleted
                     ? -1
                     : (key[0] > data_format::kRecordDeleted ? 1 : 0);
        },
        [&](const uint8_t*, int32_t record) { Mark(live, record); });
  } catch (const EMarlEngineError&) {
    // A damaged record index must not keep the records from being read in their file order.
    return false;
  }
  if (!walked || live.CountSet() != static_cast<uint32_t>(physical - live_count)) return false;
  InvertRecords(live);
  return true;
}

bool TDataCursor::FilterMarkRangeRecords(TRecordsBitmap& range) {
  TNavState& nav = Nav();
  SizeCleared(range, static_cast<int32_t>(live_records_->Size()));
  const int32_t inside =
      range_first_ > 0 && range_last_ >= range_first_ ? range_last_ - range_first_ + 1 : 0;
  // A range over most records is marked from the keys outside it (same records, fewer keys).
  const bool complement = language_id_ == 0 && inside > GetLiveRecordCount() - inside;
  // Walks from where `seek` lands while `keep(key)` is not false for good: marks the keys it
  // accepts and stops at the first key `stop` rejects.
  const auto walk = [&](TNavState::Seek seek, const uint8_t* key, auto accept, auto stop) {
    TNavState::Location at;
    if (!nav.Descend(seek, key, 0, at)) return false;
    if (at.page == 0) return true;
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(at.page, page)) return false;
    int position = at.position;
    int32_t ordinal = at.ordinal;
    for (;;) {
      const uint8_t* current = page->KeyAt(position);
      if (stop(current)) return true;
      if (accept(current)) Mark(range, page->GetPointer(position));
      bool restart = false;
      if (!nav.Advance(page, position, ordinal, 1, restart)) return !restart;
    }
  };
  const auto below = [&](const uint8_t* key) { return nav.BelowRange(key); };
  const auto above = [&](const uint8_t* key) { return nav.AboveRange(key); };
  const auto never = [](const uint8_t*) { return false; };
  if (!complement) {
    return walk(
        nav.open_start ? TNavState::Seek::kFirst : TNavState::Seek::kAtLeast,
        range_start_key_.data(), [&](const uint8_t* key) { return !below(key); }, above);
  }
  if (!walk(TNavState::Seek::kFirst, nullptr, below,
            [&](const uint8_t* key) { return !below(key); })) {
    return false;
  }
  if (!nav.open_end && !walk(TNavState::Seek::kAtMost, range_end_key_.data(), above, never)) {
    return false;
  }
  InvertRecords(range);
  return true;
}

}  // namespace dorvik::marl

// The cursor's filters: the filter list, the table services the filters ask for, and the visible
// records that navigation follows.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_in_place.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/cursors/filter_list.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// A comparison of one stored table field with a constant, tested on the record bytes in place.
struct TInPlaceTest : TInPlaceComparison {
  uint16_t offset = 0;  // the field's not-null byte; the value follows
};

enum class TRecordTest { kPassed, kFailed, kRestart };

// A scan over candidates reads ahead only when at least one record in this many is one (a
// read-ahead run holds a few dozen records).
constexpr uint64_t kSparseCandidates = 16;

// Records found failing in record order, cleared from the bitmap a word at a time: when the
// next failing record lies in a later word, and when the scan ends, returns or raises.
class TFailedRecords {
 public:
  explicit TFailedRecords(TRecordsBitmap& bitmap) : bitmap_(bitmap) {}
  TFailedRecords(const TFailedRecords&) = delete;
  TFailedRecords& operator=(const TFailedRecords&) = delete;
  ~TFailedRecords() { Clear(); }

  // Requires: n above every record added before.
  void Add(uint32_t n) { InWord((n - 1) / 32) |= 1u << ((n - 1) % 32); }
  // The failing records of word w, to add to (bit b: record 32 * w + b + 1). Requires: w is
  // the last word added to or a later one.
  uint32_t& InWord(uint32_t w) {
    if (w != word_) {
      Clear();
      word_ = w;
    }
    return bits_;
  }

 private:
  void Clear() {
    if (bits_ != 0) bitmap_.ClearWordBits(word_, bits_);
    bits_ = 0;
  }

  TRecordsBitmap& bitmap_;
  uint32_t word_ = 0;
  uint32_t bits_ = 0;  // records of word_ not cleared yet
};

}  // namespace

// The cursor as filters see it: conditions on a field that leads an index are answered from its
// keys, the rest by reading records.
class TCursorFilterTable : public TFilterTable, public TExpressionHost {
 public:
  explicit TCursorFilterTable(TDataCursor& cursor) : cursor_(cursor) {}

  int32_t PhysicalRecordCount() override { return cursor_.GetPhysicalRecordCount(); }
  int32_t LiveRecordCount() override { return cursor_.GetLiveRecordCount(); }
  int32_t RecordSize() override { return cursor_.GetRecordSize(); }
  uint16_t LanguageId() override { return cursor_.language_id_; }
  uint16_t SortId() override { return cursor_.sort_id_; }
  std::string TableName() override { return cursor_.TableName(); }
  std::string DatabaseName() override { return cursor_.GetDatabaseName(); }
  bool ThresholdAllowed() override { return cursor_.natural_order_ && !cursor_.Internal(); }
  bool Remote() override { return !cursor_.FiltersEvaluatedHere(); }

  bool BindColumn(TExpToken& token) override {
    const int n = FieldNumberOf(token.ColumnName());
    if (n <= 0) return false;
    const TFieldDesc& desc = cursor_.TableFieldAt(n);
    token.SetFieldNo(static_cast<uint16_t>(n));
    token.SetDataType(desc.Type());
    token.SetSubType(desc.SubType());
    token.SetDataSize(desc.Type() == field_type::kString ? desc.Length() + 1
                                                         : std::max<int>(desc.PhysicalSize(), 1));
    token.SetDecimals(desc.Decimals());
    token.SetTableName("");
    return true;
  }
  TExpressionHost* ExpressionHost() override { return this; }

  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    if (std::holds_alternative<std::monostate>(token.SourceTable())) token.SetSourceTable(&cursor_);
    // Trees may come from a stream: the field number is checked before the record is read.
    if (token.FieldNo() < 1 || token.FieldNo() > cursor_.GetTableFieldCount()) {
      cursor_.CheckError(MARL_OUTOFRANGE, token.ColumnName());
    }
    const TFieldDesc& desc = cursor_.TableFieldAt(token.FieldNo());
    if (desc.Type() == field_type::kBlob) return ReadBlob(record_buffer, token, desc);
    token.SetDataSize(std::max<int32_t>(desc.PhysicalSize() + 1, 8));
    std::fill(token.Data().begin(), token.Data().end(), 0);
    bool is_null = false;
    cursor_.GetTableField(token.FieldNo(), record_buffer, is_null, token.Data().data());
    token.SetNull(is_null);
    if (desc.Type() == field_type::kString) {
      const auto* text = reinterpret_cast<const char*>(token.Data().data());
      token.SetDataSizeOnly(static_cast<int32_t>(strnlen(text, desc.PhysicalSize())) + 1);
    } else {
      token.SetDataSizeOnly(desc.PhysicalSize());
    }
    return true;
  }

  void ScanFilter(TRecordsBitmap& bitmap, const TExpToken* tree, const TFilterCallback* callback,
                  void* context, uint8_t mode, bool& restart) override {
    restart = false;
    TDataFile& data = cursor_.table_->Data();
    const int32_t count = data.PhysicalRecordCount();
    if (mode != kFilterCandidateMode) {
      bitmap.SetSize(static_cast<uint32_t>(std::max(count, 0)));
      bitmap.SetAll();
    }
    const int32_t last = std::min<int32_t>(count, static_cast<int32_t>(bitmap.Size()));
    in_place_.clear();
    const bool in_place = tree != nullptr && CompileInPlace(tree, data.RecordSize());
    // Outside candidate mode every bit was just set.
    const bool candidates = mode == kFilterCandidateMode;
    // Few candidates (an index condition's marks) lie scattered over the file: a read-ahead run
    // around each would copy dozens of records the scan never looks at (a name search over
    // 100,000 wide records read 128 KB for each of its 210 candidates). Each is read alone then,
    // and kept for its showing as a single read keeps it.
    bool read_ahead = true;
    if (candidates) {
      // Counted only as far as the answer needs, over the words that may hold marks (a word
      // at a time by a library call on the plain x86-64 target otherwise). Marks past the
      // file's records, if any, count too: this decides how to read, not what passes.
      const auto records = static_cast<uint64_t>(std::max(last, 0));
      const auto enough =
          static_cast<uint32_t>((records + kSparseCandidates - 1) / kSparseCandidates);
      read_ahead = bitmap.CountSetUpTo(enough) >= enough;
    }
    TDataCursor::TNavState& nav = cursor_.Nav();
    TRecordReadContext* reader = &nav;
    // A record read for the scan alone stays in the run it came with; one that passes is read
    // again soon after (its key listed, then shown), so the first of them are buffered now,
    // taken from the run's bytes. Those the buffer held already are made its newest before
    // each take, as the scan's own reads made the records after them newer: a take pushes out
    // the oldest. Between two takes nothing pushes a record out, so none of this reads.
    // Candidates read one by one are kept by their single reads already, where the showing
    // finds them: taking each into the buffer as well would copy it twice more for nothing.
    int32_t keep = read_ahead ? nav.PassedRecordsToKeep(last) : 0;
    passed_buffered_.clear();
    const auto touch = [&](int32_t number) {
      TRecord* record = nullptr;
      if (!data.GetRecord(reader, number, 1, false, false, record)) return false;
      // More passed records than the buffer holds push the first out again before they are
      // shown; the second cache keeps them from being read once more.
      data.KeepInCache(record);
      data.ReleaseRecord(record);
      return true;
    };
    const auto touch_passed_buffered = [&] {
      for (const int32_t number : passed_buffered_) {
        if (!touch(number)) return false;
      }
      passed_buffered_.clear();
      return true;
    };
    // The in-place tests run nothing between two records that could look at the bitmap, so
    // their failing records are cleared a word at a time; the evaluator's callbacks and
    // functions may reach the cursor, so its failures are cleared at once.
    TFailedRecords failed(bitmap);
    const uint16_t language_id = cursor_.language_id_;
    const uint16_t sort_id = cursor_.sort_id_;
    // The loop over the records, once for any filter and once more for the common one: a
    // single comparison tested in place. That one has the test's invariants in locals (a call
    // within the loop would otherwise have them read again for every record) and no
    // per-record branches for the other kinds.
    const auto scan = [&](auto single_test) {
      constexpr bool kSingle = decltype(single_test)::value;
      const TInPlaceTest* only = kSingle ? &in_place_.front() : nullptr;
      const uint16_t only_offset = kSingle ? only->offset : 0;
      // InPlaceComparisonHolds' own first answer: a text unlike the constant from its first
      // byte.
      const bool first_byte_decides = kSingle && only->first_byte_decides && language_id == 0;
      const uint8_t first_byte = kSingle ? only->first_byte : 0;
      const bool unlike_passes = kSingle && only->code == kOpNotEqual;
      // Whether record r passes; kRestart to start the scan again.
      const auto visit = [&](int32_t r) {
        const uint8_t* bytes = data.RunRecordBytes(r);
        if (bytes == nullptr && !data.ReadRecordBytes(reader, r, 1, false, read_ahead, bytes)) {
          return TRecordTest::kRestart;
        }
        bool pass = true;
        // Deleted records keep their bit: the live records take them away.
        if (bytes[data_format::kRecStatus] != data_format::kRecordLive) {
          // Kept.
        } else if (kSingle) {
          const uint8_t* slot = bytes + only_offset;
          if (first_byte_decides && slot[0] != 0 && slot[1] != first_byte) {
            pass = unlike_passes;
          } else {
            pass = InPlaceComparisonHoldsAt(*only, slot, language_id, sort_id);
          }
        } else if (in_place) {
          for (const TInPlaceTest& test : in_place_) {
            if (!InPlaceComparisonHolds(test, bytes + test.offset, language_id, sort_id)) {
              pass = false;
              break;
            }
          }
        } else {
          // A cursor with computed fields has a longer record than the file: its slots stay
          // zero (filters read table fields only).
          record_copy_.resize(cursor_.GetRecordSize());
          const size_t stored = std::min<size_t>(record_copy_.size(), data.RecordSize());
          std::memcpy(record_copy_.data(), bytes, stored);
          std::memset(record_copy_.data() + stored, 0, record_copy_.size() - stored);
          pass = EvaluateRecord(record_copy_.data(), r, tree, callback, context);
        }
        if (!pass) return TRecordTest::kFailed;
        if (keep > 0 && bytes[data_format::kRecStatus] == data_format::kRecordLive) {
          --keep;
          if (data.RunRecordBytes(r) != bytes) {
            passed_buffered_.push_back(r);
          } else if (!touch_passed_buffered() || !touch(r)) {
            return TRecordTest::kRestart;
          }
        }
        return TRecordTest::kPassed;
      };
      if constexpr (kSingle) {
        // Nothing but the test runs between two records: the candidates are taken a word at a
        // time (the bits of the records still to come are as the scan found them).
        const auto end = static_cast<uint32_t>(std::max(last, 0));
        for (uint32_t w = 0; w * 32 < end; ++w) {
          uint32_t bits = candidates ? bitmap.Word(w) : ~0u;
          if (end - w * 32 < 32) bits &= (1u << (end - w * 32)) - 1;
          if (bits == 0) continue;
          uint32_t& failing = failed.InWord(w);
          for (; bits != 0; bits &= bits - 1) {
            const auto b = static_cast<uint32_t>(std::countr_zero(bits));
            const TRecordTest test = visit(static_cast<int32_t>(w * 32 + b + 1));
            if (test == TRecordTest::kFailed) {
              failing |= 1u << b;
            } else if (test == TRecordTest::kRestart) {
              return false;
            }
          }
        }
      } else {
        for (int32_t r = 1; r <= last; ++r) {
          if (candidates) {
            // To the next candidate, by the bitmap as it is now (a callback may change it): a
            // word without one is passed whole.
            const auto bit = static_cast<uint32_t>(r - 1);
            const uint32_t ahead = bitmap.Word(bit / 32) >> (bit % 32);
            if (ahead == 0) {
              r = static_cast<int32_t>((bit / 32 + 1) * 32);
              continue;
            }
            r += std::countr_zero(ahead);
            if (r > last) break;
          }
          const TRecordTest test = visit(r);
          if (test == TRecordTest::kRestart) return false;
          if (test == TRecordTest::kPassed) continue;
          if (in_place) {
            failed.Add(static_cast<uint32_t>(r));
          } else {
            bitmap.ClearBit(static_cast<uint32_t>(r));
          }
        }
      }
      return true;
    };
    const bool single = in_place && in_place_.size() == 1;
    if (!(single ? scan(std::true_type{}) : scan(std::false_type{}))) {
      restart = true;
      return;
    }
    if (!touch_passed_buffered()) restart = true;
  }

  bool EvaluateRecord(const uint8_t* record, int32_t record_no, const TExpToken* tree,
                      const TFilterCallback* callback, void* context) override {
    if (tree == nullptr) {
      return callback != nullptr && (*callback)(context, &cursor_, record, record_no);
    }
    const TExpressionValue result =
        frame_.Evaluate(*tree, record, this, cursor_.language_id_, cursor_.sort_id_);
    return !result->IsNull() && std::any_of(result->Data().begin(), result->Data().begin() + 2,
                                            [](uint8_t b) { return b != 0; });
  }

  bool SelectIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) override {
    return cursor_.FilterSelectIndexForField(field_no, case_insensitive, any_case);
  }
  bool HasIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) override {
    return cursor_.FilterFindIndexForField(field_no, case_insensitive, any_case) >= 0;
  }
  int CurrentIndexNumber() override { return cursor_.CurrentIndexNumber(); }
  void SelectIndex(int number) override {
    if (number != cursor_.CurrentIndexNumber()) cursor_.SelectIndex(number);
  }
  int32_t IndexKeySize() override { return cursor_.FilterIndexKeySize(); }
  int32_t CountConditionKeys(const TIndexCondition& condition, bool& restart) override {
    return cursor_.FilterCountKeys(condition, restart);
  }
  void MarkCondition(TRecordsBitmap& bitmap, const TIndexCondition& condition, bool use_threshold,
                     bool& restart) override {
    cursor_.FilterMarkKeys(bitmap, condition, use_threshold, restart);
  }
  bool TextIndexed(uint16_t field_no) override { return cursor_.FilterTextIndexed(field_no); }
  void MarkTextSearch(TRecordsBitmap& bitmap, uint16_t field_no, const std::string& search,
                      bool& restart) override {
    cursor_.FilterMarkTextSearch(bitmap, field_no, search, restart);
  }

  // A search of stop words only finds nothing, whether the text index or the record answers.
  bool TextSearch(const TExpToken&, const std::string& search, const std::string& text) override {
    if (search != last_search_ || !search_known_) {
      last_search_ = search;
      search_known_ = true;
      search_has_words_ = HasSearchWords(search);
    }
    return search_has_words_ && cursor_.TextSearch(search, text);
  }
  int32_t TextOccurs(const TExpToken&, const std::string& search,
                     const std::string& text) override {
    return cursor_.TextOccurs(search, text);
  }

 private:
  // Compiles a tree of ANDed comparisons between a stored table field (or a text field's
  // beginning, SUBSTRING FROM 1) and a non-NULL constant into in_place_; false (the evaluator
  // reads every record) for anything else.
  bool CompileInPlace(const TExpToken* tree, uint16_t record_size) {
    std::vector<const TExpToken*> pending{tree};
    while (!pending.empty()) {
      const TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) return false;
      const uint8_t code = node->Code() & kCodeMask;
      if (node->Kind() == kTokenBinary && code == kOpAnd) {
        pending.push_back(node->Left());
        pending.push_back(node->Right());
        continue;
      }
      if (node->Kind() != kTokenStringComparison && node->Kind() != kTokenBinary) return false;
      if (code < kOpEqual || code > kOpLessOrEqual) return false;
      TInPlaceTest test;
      const TExpToken* constant = nullptr;
      const TExpToken* column = TakeInPlaceOperands(*node, test, constant);
      if (column == nullptr) column = TakeInPlacePrefixOperands(*node, test, constant);
      if (column == nullptr) return false;
      if (column->FieldNo() < 1 || column->FieldNo() > cursor_.GetTableFieldCount()) return false;
      const TFieldDesc& desc = cursor_.TableFieldAt(column->FieldNo());
      if (!desc.IsStored() || desc.Offset() + 1 + desc.PhysicalSize() > record_size) return false;
      test.offset = desc.Offset();
      test.type = desc.Type();
      if (test.prefix_characters >= 0 && test.type != kExpTypeString) return false;
      if (test.type == kExpTypeString) {
        test.text_room = static_cast<uint16_t>(desc.PhysicalSize() - 1);  // the terminator's byte
      }
      if (!TakeInPlaceConstant(test, *constant)) return false;
      in_place_.push_back(std::move(test));
    }
    return !in_place_.empty();
  }

  bool ReadBlob(const uint8_t* record_buffer, TExpToken& token, const TFieldDesc& desc) {
    std::vector<uint8_t> record(record_buffer, record_buffer + cursor_.GetRecordSize());
    bool is_null = false;
    cursor_.GetTableField(token.FieldNo(), record.data(), is_null, nullptr);
    token.SetNull(is_null);
    token.SetDataSize(1);
    std::fill(token.Data().begin(), token.Data().end(), 0);
    if (is_null) return true;
    int32_t size = 0;
    cursor_.CheckError(
        cursor_.OpenBlob(token.FieldNo(), record.data(), false, size, false, true, 1));
    const bool memo =
        desc.SubType() == kExpSubTypeMemo || desc.SubType() == kExpSubTypeFormattedMemo;
    token.SetDataSize(size + (memo ? 1 : 0));
    std::fill(token.Data().begin(), token.Data().end(), 0);
    int32_t read = 0;
    const uint16_t status = size > 0 ? cursor_.GetBlob(token.FieldNo(), record.data(), true, read,
                                                       size, token.Data().data(), 0)
                                     : 0;
    cursor_.FreeBlob(token.FieldNo(), record.data(), true);
    cursor_.CheckError(status);
    return true;
  }

  bool HasSearchWords(const std::string& search) {
    TLanguageStringList words(cursor_.language_id_, cursor_.sort_id_);
    cursor_.SplitWords(search, true, words);
    const TLanguageStringList& stop_words = cursor_.GetStopWords();
    for (int i = 0; i < words.Count(); ++i) {
      const std::string& word = words.Strings(i);
      int at = 0;
      if ((!word.empty() && word.back() == '*') || !stop_words.Find(word, at)) return true;
    }
    return false;
  }

  // GetTableFieldNumber through the field names read once: a filter's text names a few
  // columns, each of which type checking binds more than once, and its texts are tried as
  // column names too. The cursor's fields stay as they are while this object lives (it goes
  // with the opening).
  int FieldNumberOf(std::string_view name) {
    const size_t count = std::min<size_t>(cursor_.GetTableFieldCount(), cursor_.fields_.size());
    if (field_names_.size() != count) {
      field_names_.clear();
      name_lengths_ = 0;
      for (size_t i = 0; i < count; ++i) {
        field_names_.push_back(cursor_.fields_[i].Name());
        const std::string& field = field_names_.back();
        // A name beyond ASCII may match names of any length.
        name_lengths_ |= IsAsciiName(field) ? LengthBit(field.size()) : ~uint64_t{0};
      }
    }
    // Every text constant of a filter is tried as a column name: most are turned away by their
    // length alone.
    if ((name_lengths_ & LengthBit(name.size())) == 0 && IsAsciiName(name)) return 0;
    for (size_t i = 0; i < count; ++i) {
      if (SameName(field_names_[i], name)) {
        return static_cast<int>(i) + 1;
      }
    }
    return 0;
  }

  // One bit for each name length below 63, the last for all longer ones.
  static uint64_t LengthBit(size_t length) { return uint64_t{1} << std::min<size_t>(length, 63); }

  TDataCursor& cursor_;
  std::vector<std::string> field_names_;
  uint64_t name_lengths_ = 0;  // LengthBit of each of field_names_
  std::vector<uint8_t> record_copy_;
  // Records a scan passed that the buffer held already (ScanFilter).
  std::vector<int32_t> passed_buffered_;
  std::vector<TInPlaceTest> in_place_;
  // Values of the tree a scan judges records with (a frame takes the tree of each call).
  TExpressionFrame frame_;
  std::string last_search_;
  bool search_known_ = false;
  bool search_has_words_ = false;
};

struct TDataCursor::TFilterState {
  explicit TFilterState(TDataCursor& cursor) : table(cursor), list(table) {}
  TCursorFilterTable table;
  TFilterList list;
  bool rebuilding = false;
};

void TDataCursor::TFilterStateDeleter::operator()(TFilterState* state) const { delete state; }

TDataCursor::TFilterState& TDataCursor::Filters() {
  if (!filters_) filters_.reset(new TFilterState(*this));
  return *filters_;
}

TFilterList& TDataCursor::FilterList() { return Filters().list; }

int TDataCursor::FilterCount() const { return filters_ ? filters_->list.Count() : 0; }

TFilter* TDataCursor::AddFilter(void* dataset, const std::string* text, bool no_partial_compare,
                                bool case_insensitive, bool scan_threshold, bool count_keys,
                                bool evaluate_after_others, TFilterCallback callback,
                                bool owns_tree, TExpToken* tree) {
  TFilterRequest request;
  request.dataset = dataset;
  if (text != nullptr) request.text = *text;
  request.tree = tree;
  request.callback = std::move(callback);
  request.no_partial_compare = no_partial_compare;
  request.case_insensitive = case_insensitive;
  request.scan_threshold = scan_threshold;
  request.count_keys = count_keys;
  request.evaluate_after_others = evaluate_after_others;
  request.owns_tree = owns_tree;
  return Filters().list.AddFilter(std::move(request));
}

void TDataCursor::UpdateVisibleSetFlag() {
  visible_set_ = (filters_ && filters_->list.AnyActive()) || InNaturalOrder();
  if (!visible_set_) {
    visible_records_->SetSize(0);
    range_records_->SetSize(0);
    live_records_->SetSize(0);
  }
}

void TDataCursor::RefilterAndReposition(TFilter* only, bool to_begin) {
  (void)only;
  // Settles held drops too (and the operation scope below must not settle again).
  filters_unsettled_ = false;
  UpdateVisibleSetFlag();
  TOperationScope scope(*this, false);
  TNavState& nav = Nav();
  std::vector<uint8_t>& bookmark = nav.refilter_bookmark;
  if (!to_begin) {
    bookmark.assign(std::max<int>(nav.key_size, 4), 0);
    GetBookmark(bookmark.data());
  }
  if (visible_set_) {
    RebuildVisibleRecords();
  } else {
    RecomputeRangeBounds();
  }
  if (!to_begin) {
    SetToBookmark(bookmark.data(), true, true);
    return;
  }
  // As SetToBegin places the cursor, within this operation's lock.
  PlaceAtBegin();
}

namespace {

// A copied tree's column references that named the source cursor name the clone.
void RetargetColumns(TExpToken* token, const TDataCursor* from, TDataCursor* to) {
  if (token == nullptr) return;
  if (const auto* cursor = std::get_if<TDataCursor*>(&token->SourceTable());
      cursor != nullptr && *cursor == from) {
    token->SetSourceTable(to);
  }
  RetargetColumns(token->Left(), from, to);
  RetargetColumns(token->Right(), from, to);
  for (int i = 0; i < token->ArgumentCount(); ++i) RetargetColumns(token->GetArgument(i), from, to);
}

}  // namespace

void TDataCursor::CopyFiltersFrom(const TDataCursor& source) {
  if (!source.filters_) return;
  const TFilterList& from = source.filters_->list;
  for (int i = 0; i < from.Count(); ++i) {
    const TFilter* original = from.At(i);
    TFilterRequest request;
    request.dataset = original->Dataset();
    if (original->IsCallback()) {
      request.callback = original->Callback();
    } else {
      request.tree = CopyExpressionTree(original->Tree());
      RetargetColumns(request.tree, &source, this);
    }
    request.scan_threshold = original->ScanThreshold();
    request.count_keys = original->CountKeys();
    request.evaluate_after_others = original->EvaluateAfterOthers();
    request.owns_tree = true;
    TFilter* copy = Filters().list.AddFilter(std::move(request));
    if (original->Active()) Filters().list.ActivateFilter(copy);
  }
}

void TDataCursor::DropFilter(TFilter* filter) {
  Filters().list.DropFilter(filter);
  if (filter_drops_held_) {
    filters_unsettled_ = true;
    return;
  }
  RefilterAndReposition(nullptr);
}

void TDataCursor::ActivateFilter(TFilter* filter, bool to_begin) {
  Filters().list.ActivateFilter(filter);
  RefilterAndReposition(filter, to_begin);
}

void TDataCursor::ReplaceFilter(TFilter* dropped, TFilter* activated, bool to_begin) {
  if (dropped == nullptr || activated == nullptr) {
    if (dropped != nullptr) DropFilter(dropped);
    if (activated != nullptr) ActivateFilter(activated);
    return;
  }
  // The drop's reposition would land where the activation's starts from: both are made once.
  Filters().list.DropFilter(dropped);
  try {
    Filters().list.ActivateFilter(activated);
  } catch (...) {
    RefilterAndReposition(nullptr);
    throw;
  }
  RefilterAndReposition(activated, to_begin);
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  Filters().list.DeactivateFilter(filter);
  RefilterAndReposition(nullptr);
}

void TDataCursor::SetFilterExpression(TExpToken* tree, TFilter* filter) {
  if (tree == nullptr) return;
  Filters().list.SetFilterExpression(tree, filter);
  RefilterAndReposition(filter);
}

void TDataCursor::ApplyFilters() {
  constexpr int kMaxRestarts = 64;
  const TRecordsBitmap* range = nullptr;
  if (range_active_ && !InNaturalOrder()) {
    // The range as a set of records: those whose key lies within the range keys. A walk that
    // finds the table changed starts again.
    bool marked = false;
    for (int attempt = 0; attempt < kMaxRestarts && !marked; ++attempt) {
      marked = FilterMarkRangeRecords(*range_records_);
    }
    if (!marked) Raise(MARL_INDEXCORRUPT, {}, Nav().desc.Name);
    range = range_records_;
  } else {
    range_records_->SetSize(0);
  }
  if (!filters_ || !filters_->list.AnyActive() || filters_->rebuilding) {
    visible_records_->Assign(*live_records_);
    if (range != nullptr) visible_records_->AndWith(*range);
    // The same records without a range: the live records' count is mostly remembered from
    // marking them.
    filtered_count_ = static_cast<int32_t>(range != nullptr ? visible_records_->CountSet()
                                                            : live_records_->CountSet());
    return;
  }
  TFilterState& state = *filters_;
  TNavState& nav = Nav();
  state.rebuilding = true;
  try {
    // A read that finds the table changed starts the filters again; one that keeps finding it
    // leaves them as they are for the change check of the next operation.
    for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
      nav.ArmMarkedKeys();
      if (state.list.EvaluateFilters(*live_records_, range)) break;
    }
  } catch (...) {
    state.rebuilding = false;
    nav.DisarmMarkedKeys();
    throw;
  }
  state.rebuilding = false;
  filtered_count_ = state.list.BuildVisible(*live_records_, range, *visible_records_);
  nav.TakeMarkedKeys();
}

bool TDataCursor::FilterWrittenRecord(int32_t record_no, bool live, const uint8_t* record) {
  if (!filters_ || !filters_->list.AnyActive() || record_no < 1) return live;
  const auto bit = static_cast<uint32_t>(record_no);
  const bool ranged = range_active_ && !InNaturalOrder();
  if (!live) {
    filters_->list.RecordDeleted(record_no);
    if (ranged && bit <= range_records_->Size()) range_records_->ClearBit(bit);
    return false;
  }
  bool passes = true;
  if (ranged) {
    // A record written outside the range is not visible, whatever the filters say.
    TNavState& nav = Nav();
    std::vector<uint8_t> key(kMaxKeySize, 0);
    BuildKey(record, key.data());
    passes = !nav.BelowRange(key.data()) && !nav.AboveRange(key.data());
    if (range_records_->Size() < bit) range_records_->SetSize(bit);
    if (passes) {
      range_records_->SetBit(bit);
    } else {
      range_records_->ClearBit(bit);
    }
  }
  filters_->list.RecordWritten(record_no, record);
  for (int i = 0; i < filters_->list.Count(); ++i) {
    TFilter* filter = filters_->list.At(i);
    if (filter->Active() && !filter->Bitmap().GetBit(bit)) passes = false;
  }
  return passes;
}

}  // namespace dorvik::marl

/*
 * Presents one engine table as an editable dataset with a choice of index, key searches, ranges, a
 * master link, filters and Locate. Opening builds a chain: an engine cursor, the table cursor
 * around it, and a filter cursor on top that becomes the dataset's handle. Reads through that
 * handle skip records the filter expression or the record callback rejects, while maintenance work
 * and index lookups go straight to the engine cursor. The index choice, the filter and the
 * exclusive and read-only settings live in the table object and are handed to the chain each time
 * it opens. Locate searches the current index if it fits, then a cached clone on another index,
 * and otherwise leaves the search to the base class.
 */
#include "engine/sql/marl_table.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <functional>
#include <utility>
#include <vector>

#include "engine/sql/exp_token.h"
#include "engine/sql/expr_eval.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/expr_typecheck.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/marl_blob_stream.h"
#include "engine/sql/marl_table_cursor.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/database_directory.h"
#include "engine/storage/engine_errors.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

// Sizes are compared first, so the three-iterator std::equal cannot read past the end of b.
// Folding goes byte by byte with tolower.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower has undefined behaviour for negative values, so a char above 127 must pass
           // through unsigned char first.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Size of the raw buffer GetIndexDesc fills and TIndexDescriptor::Decode reads. Both places that
// list indexes use it, so it must cover the whole descriptor.
constexpr int kIndexDescriptorBytes = 120;

// The name of the first index of the open cursor whose fields are `fields` or start with them.
std::string IndexNameForFields(TDataCursor& cursor, std::string_view fields) {
  // The wanted list is lowercased and its blanks dropped, so "City; Name" is compared as
  // "city;name", the form the loop below builds for each index.
  std::string wanted;
  for (char c : fields) {
    if (c != ' ') wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (int slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
    // Slot 0 is the primary index and the slots after it are the secondary ones, hence the
    // inclusive loop bound. A table without a primary key has nothing to describe in slot 0.
    if (slot == 0 && cursor.HasNoPrimaryKey()) continue;
    uint8_t bytes[kIndexDescriptorBytes] = {};
    cursor.GetIndexDesc(slot, bytes);
    const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
    std::string names;
    for (int i = 0; i < index.FieldCount && i < kMaxKeyFields; ++i) {
      if (i > 0) names += ";";
      for (char c : cursor.GetFieldDescByNumber(index.FieldNumbers[i]).Name()) {
        names += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    // A longer index fits if the wanted list ends at a field boundary. For "city" against
    // "city;name" the character at position 4 is ';', so it matches; "cit" finds 'y' at position 3
    // and does not. The lowest matching slot wins, even if a later index matches exactly.
    if (names == wanted ||
        (names.size() > wanted.size() && names.compare(0, wanted.size(), wanted) == 0 &&
         names[wanted.size()] == ';')) {
      return index.Name;
    }
  }
  DatabaseErrorFmt(kSNoIndexForFields, {fields});
}

}  // namespace

// The table's cursor as the dataset sees it: every read passes the records through the filter
// expression (while active) and the record callback, so navigation, counts and searches see only
// the records that pass.
class TMarlFilterCursor : public TMarlCursor, public TExpressionHost {
 public:
  using TRecordCallback = std::function<bool(uint8_t* record)>;

  // Takes ownership of the table cursor. No expression is prepared and both switches are off, so
  // everything passes until CreateHandle sets the filter up.
  explicit TMarlFilterCursor(std::unique_ptr<TMarlTableCursor> inner) : inner_(std::move(inner)) {}
  ~TMarlFilterCursor() override { FreeExpressionTree(prepared_); }
  TMarlFilterCursor(const TMarlFilterCursor&) = delete;
  TMarlFilterCursor& operator=(const TMarlFilterCursor&) = delete;

  TDataCursor& Engine() const { return inner_->Cursor(); }

  // Parses, checks and prepares `text` against the table's fields; an empty text removes the
  // expression. Raises 10051 for a text that does not parse, does not check or is not Boolean;
  // the previous expression then stays.
  void SetExpression(const std::string& text, bool case_insensitive, bool no_partial_compare) {
    // The new tree is built completely in a local variable. It stays null for an empty text or a
    // parse that yields no tree, and the swap at the end then leaves no expression.
    TExpToken* prepared = nullptr;
    if (!text.empty()) {
      TDataCursor& cursor = Engine();
      TExpressionParser parser;
      ExpTreeHolder tree(parser.ParseFilter(text, cursor.TableName(), cursor.GetDatabaseName()));
      if (tree.get() != nullptr) {
        TypeCheckContext context;
        context.error_code = MARL_INVALIDFILTER;
        context.database_name = cursor.GetDatabaseName();
        context.table_name = cursor.TableName();
        context.source_text = "filter expression";
        // Columns are resolved to field numbers once, while the expression is checked. Evaluation
        // can then fetch values by number in GetColumnValue without looking up names for each
        // record.
        context.bind_column = [this](TExpToken& token) { return Bind(token); };
        context.wrap_boolean_columns = true;
        context.column_names_in_strings = StringColumnNames::kQuotedOnly;
        CheckExpressionTypes(context, tree.get(), nullptr);
        if (tree.get()->DataType != kExpTypeBoolean) {
          cursor.CheckError(MARL_INVALIDFILTER, "Filter expression is not a condition");
        }
        prepared = PrepareExpressionTree(*tree.get(), this, cursor.GetLanguageId(),
                                         cursor.GetSortId(), case_insensitive,
                                         no_partial_compare);
      }
    }
    // The swap comes last: everything that can reject the text has run by now, so the old tree is
    // released only when its replacement is ready.
    FreeExpressionTree(prepared_);
    prepared_ = prepared;
  }
  void SetExpressionActive(bool value) { expression_active_ = value; }
  bool ExpressionActive() const { return expression_active_; }
  bool CallbackActive() const { return callback_active_; }
  void SetRecordCallback(TRecordCallback callback) { callback_ = std::move(callback); }
  void SetCallbackActive(bool value) { callback_active_ = value; }

  // Whether the record passes the active expression and callback.
  bool Passes(uint8_t* record) {
    // The expression is asked first, and the callback sees just the records it accepts. Both must
    // agree when both are active.
    if (expression_active_ && prepared_ != nullptr) {
      TExpToken* result = EvaluateExpression(*prepared_, record, this, Engine().GetLanguageId(),
                                             Engine().GetSortId());
      // A NULL result rejects the record just as False does, so a condition whose outcome is
      // unknown never lets a record through. The result token is released before either return.
      const bool accepted = result != nullptr && !result->IsNull &&
                            result->DataType == kExpTypeBoolean &&
                            result->DataAs<uint16_t>() != 0;
      ReleaseExpToken(result);
      if (!accepted) return false;
    }
    if (callback_active_ && callback_) return callback_(record);
    return true;
  }

  // Called back by the expression evaluator to load a column's value from the record under test.
  // The field number comes from Bind and counts from 1; without a record or with a number out of
  // range there is no value and the answer is false.
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    TDataCursor& cursor = Engine();
    if (record_buffer == nullptr || token.FieldNo < 1 || token.FieldNo > cursor.GetFieldCount()) {
      return false;
    }
    const TFieldDesc& desc = cursor.GetFieldDesc(token.FieldNo);
    // The buffer has at least 8 bytes plus one spare zero byte: a physical size of 4 gives 9
    // bytes, one of 21 gives 22.
    std::vector<uint8_t> value(std::max<size_t>(desc.PhysicalSize(), 8) + 1, 0);
    bool is_null = true;
    cursor.GetField(token.FieldNo, record_buffer, is_null, value.data());
    token.IsNull = is_null;
    if (desc.Type() == field_type::kString) {
      // The length stops at the first zero byte or at the declared length. 'Leeds' in a CHAR(20)
      // field gives length 5 and a data size of 6, the five characters and the zero byte left by
      // the fill.
      const size_t length = strnlen(reinterpret_cast<const char*>(value.data()), desc.Length());
      token.SetDataSize(static_cast<int32_t>(length + 1));
      std::fill(token.Data.begin(), token.Data.end(), 0);
      std::memcpy(token.Data.data(), value.data(), length);
    } else if (desc.Type() == field_type::kBlob) {
      // BLOB contents are not read for record filters: such a column compares as NULL.
      token.IsNull = true;
      token.SetDataSize(1);
      std::fill(token.Data.begin(), token.Data.end(), 0);
    } else {
      token.SetDataSize(desc.PhysicalSize());
      std::fill(token.Data.begin(), token.Data.end(), 0);
      std::memcpy(token.Data.data(), value.data(), desc.PhysicalSize());
    }
    return true;
  }

  // ---- TMarlCursor: forwarded, reads filtered ----
  uint16_t GetRecordSize() const override { return inner_->GetRecordSize(); }
  uint16_t GetKeySize() const override { return inner_->GetKeySize(); }
  bool ReadOnly() const override { return inner_->ReadOnly(); }
  bool Internal() const override { return inner_->Internal(); }
  bool InNaturalOrder() const override { return inner_->InNaturalOrder(); }
  // An active expression without a prepared tree, or an active callback without a function, does
  // not count as a filter. A filtered dataset with an empty text and no handler therefore keeps
  // the direct paths for counts and block reads.
  bool HasActiveFilter() const override {
    return (expression_active_ && prepared_ != nullptr) || (callback_active_ && callback_);
  }
  void GetIndexInfo(TMarlIndexInfo& info) const override { inner_->GetIndexInfo(info); }
  uint16_t GetFieldCount() const override { return inner_->GetFieldCount(); }
  const TFieldDesc& GetFieldDesc(int n) const override { return inner_->GetFieldDesc(n); }
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const override {
    inner_->GetField(n, record, is_null, value);
  }
  void PutField(int n, uint8_t* record, const void* value) override {
    inner_->PutField(n, record, value);
  }
  void InitRecordBuffer(uint8_t* record) override { inner_->InitRecordBuffer(record); }
  void ClearRecordBuffer(uint8_t* record) const override { inner_->ClearRecordBuffer(record); }
  void SetToBegin() override { inner_->SetToBegin(); }
  void SetToEnd() override { inner_->SetToEnd(); }
  // Reads on until a record passes or the inner cursor returns a nonzero code. In the second case
  // the buffer may still hold the last rejected record, so callers must look at the code before
  // using it.
  int GetNextRecord(uint8_t* record) override {
    for (;;) {
      const int code = inner_->GetNextRecord(record);
      if (code != 0 || !HasActiveFilter() || Passes(record)) return code;
    }
  }
  int GetPriorRecord(uint8_t* record) override {
    for (;;) {
      const int code = inner_->GetPriorRecord(record);
      if (code != 0 || !HasActiveFilter() || Passes(record)) return code;
    }
  }
  // Not filtered: the record at the current position is returned whether or not it passes. Code
  // that needs to know has to ask Passes.
  int GetCurrentRecord(uint8_t* record, bool lock) override {
    return inner_->GetCurrentRecord(record, lock);
  }
  // Record numbers are the inner cursor's and take no account of the filter, so a number can be
  // higher than the filtered record count.
  int32_t GetRecordNumber() override { return inner_->GetRecordNumber(); }
  int32_t GetRecordCount() override {
    // Without a filter the engine's own count is used. With one, every call reads the whole table
    // or range, so the cost grows with the number of records.
    if (!HasActiveFilter()) return inner_->GetRecordCount();
    // Counted by reading; the position is restored from its bookmark afterwards.
    std::vector<uint8_t> bookmark(inner_->GetKeySize() + 8, 0);
    inner_->GetBookmark(bookmark.data());
    std::vector<uint8_t> record(inner_->GetRecordSize(), 0);
    int32_t count = 0;
    // The inner cursor is rewound, but the loop calls this class's GetNextRecord, so rejected
    // records are skipped and not counted.
    inner_->SetToBegin();
    while (GetNextRecord(record.data()) == 0) ++count;
    inner_->SetToBookmark(bookmark.data());
    return count;
  }
  void SetToRecordNumber(int32_t number) override { inner_->SetToRecordNumber(number); }
  void GetBookmark(uint8_t* bookmark) override { inner_->GetBookmark(bookmark); }
  bool SetToBookmark(const uint8_t* bookmark) override { return inner_->SetToBookmark(bookmark); }
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) override {
    return inner_->CompareBookmarks(a, b);
  }
  // On entry count is the number of records wanted, on return the number delivered. If 10 are
  // wanted and 3 pass before the end, count is 3 and the code of the failed read is returned. Each
  // record is read directly into its slot, and a rejected one is overwritten by the next read.
  int ReadRecordBlock(int32_t& count, uint8_t* records) override {
    if (!HasActiveFilter()) return inner_->ReadRecordBlock(count, records);
    const int32_t wanted = count;
    count = 0;
    while (count < wanted) {
      const int code =
          GetNextRecord(records + static_cast<size_t>(count) * inner_->GetRecordSize());
      if (code != 0) return code;
      ++count;
    }
    return 0;
  }
  void SetReadAhead(int32_t count) override { inner_->SetReadAhead(count); }
  void Refresh() override { inner_->Refresh(); }
  void AppendRecord(uint8_t* record) override { inner_->AppendRecord(record); }
  void ModifyRecord(uint8_t* record, bool release_lock) override {
    inner_->ModifyRecord(record, release_lock);
  }
  void DeleteRecord(uint8_t* record) override { inner_->DeleteRecord(record); }
  void CancelRecord() override { inner_->CancelRecord(); }
  void CloneCurrentRecord(uint8_t* record) override { inner_->CloneCurrentRecord(record); }
  void FreeRecordBlobs(uint8_t* record) override { inner_->FreeRecordBlobs(record); }
  void FreeAllBlobs() override { inner_->FreeAllBlobs(); }
  void FreeBlob(int n, uint8_t* record) override { inner_->FreeBlob(n, record); }
  void SetRange(const uint8_t* start, int32_t start_field_count, const uint8_t* end,
                int32_t end_field_count) override {
    inner_->SetRange(start, start_field_count, end, end_field_count);
  }
  void ResetRange() override { inner_->ResetRange(); }
  // The engine's search knows nothing of this cursor's filter: from the key it found, the
  // search goes on to the first record that passes, which must still carry the key unless the
  // search was for the nearest key.
  bool FindKey(const uint8_t* key_record, int32_t field_count, bool nearest,
               uint8_t partial_length, uint8_t* record_out) override {
    const bool found =
        inner_->FindKey(key_record, field_count, nearest, partial_length, record_out);
    // Without a filter the inner answer stands. A failed exact search is final too, but a failed
    // nearest search goes on, because the position it leaves may still lead to a record that
    // passes.
    if (!HasActiveFilter() || (!found && !nearest)) return found;
    if (inner_->GetCurrentRecord(record_out, false) == 0 && Passes(record_out)) return found;
    for (;;) {
      if (inner_->GetNextRecord(record_out) != 0) return false;
      // Records with equal keys lie next to each other in index order, so the first different key
      // ends an exact search. If three records carry the key and the first two are rejected, the
      // third is still found; a passing record with another key is not.
      if (!nearest && !KeyMatches(record_out, key_record, field_count, partial_length)) {
        return false;
      }
      if (Passes(record_out)) return true;
    }
  }

  void CheckError(int32_t code, std::string_view text) const override {
    inner_->CheckError(code, text);
  }
  void Close() override { inner_->Close(); }

 private:
  // Whether `record` carries the key of `key_record` over the leading index fields searched
  // (and the first `partial_length` characters of the next one).
  bool KeyMatches(const uint8_t* record, const uint8_t* key_record, int32_t field_count,
                  uint8_t partial_length) const {
    TMarlIndexInfo index;
    inner_->GetIndexInfo(index);
    const int fields = std::min<int>(index.FieldCount, 16);
    // A field count of 0 has two meanings: with a partial length no field is compared whole,
    // without one all index fields are. On an index over City and Name, a count of 1 with a
    // partial length of 3 compares all of City and the first 3 characters of Name.
    const int whole = field_count > 0 ? std::min<int>(field_count, fields)
                                      : (partial_length != 0 ? 0 : fields);
    const auto same = [&](int i, size_t prefix) {
      const int n = index.FieldNumbers[i];
      const TFieldDesc& desc = inner_->GetFieldDesc(n);
      std::vector<uint8_t> a(std::max<size_t>(desc.PhysicalSize(), 8) + 1, 0);
      std::vector<uint8_t> b(a.size(), 0);
      bool a_null = true;
      bool b_null = true;
      inner_->GetField(n, record, a_null, a.data());
      inner_->GetField(n, key_record, b_null, b.data());
      // Two NULLs count as the same key value, while a NULL and a real value differ.
      if (a_null || b_null) return a_null == b_null;
      // Fields that are not strings are compared by their stored bytes, and a prefix length has no
      // effect on them.
      if (desc.Type() != field_type::kString) {
        return std::memcmp(a.data(), b.data(), desc.PhysicalSize()) == 0;
      }
      const auto* x = reinterpret_cast<const char*>(a.data());
      const auto* y = reinterpret_cast<const char*>(b.data());
      const size_t limit = prefix != 0 ? prefix : desc.Length();
      // Case is ignored exactly when the current index ignores it, so this test agrees with the
      // search that found the first record.
      return (index.CaseInsensitive ? strncasecmp(x, y, limit) : std::strncmp(x, y, limit)) == 0;
    };
    for (int i = 0; i < whole; ++i) {
      if (!same(i, 0)) return false;
    }
    // The partial comparison uses the field after the whole ones. When all index fields have been
    // compared there is no such field, and the second test keeps the lookup inside the index's
    // field list.
    return partial_length == 0 || whole >= fields || same(whole, partial_length);
  }

  // Links a column token to the first field whose name matches without regard to case and copies
  // its type, subtype and decimals, which the type check needs. False means the table has no such
  // field.
  bool Bind(TExpToken& token) const {
    TDataCursor& cursor = Engine();
    for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
      const TFieldDesc& desc = cursor.GetFieldDesc(n);
      if (!SameNameNoCase(desc.Name(), token.ColumnName)) continue;
      token.FieldNo = static_cast<uint16_t>(n);
      token.DataType = desc.Type();
      token.SubType = desc.SubType();
      token.Decimals = desc.Decimals();
      // Strings get one byte more than their declared length for the closing zero.
      token.SetDataSize(desc.Type() == field_type::kString ? desc.Length() + 1
                                                            : desc.PhysicalSize());
      token.TableName.clear();
      return true;
    }
    return false;
  }

  std::unique_ptr<TMarlTableCursor> inner_;
  // Owned by this cursor: freed by the destructor and replaced in SetExpression. Null means there
  // is no expression.
  TExpToken* prepared_ = nullptr;
  bool expression_active_ = false;
  TRecordCallback callback_;
  bool callback_active_ = false;
};

// The link handlers and the index definition reader capture this object's address. Definitions are
// read when they are first needed, through ReadIndexDefs.
TMarlTable::TMarlTable(TComponentOwner owner)
    : TMarlDBDataSet(owner), master_link_(this), index_defs_([this] { ReadIndexDefs(); }) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

TMarlTable::~TMarlTable() {
  Destroying();
  master_link_.SetDataSource(nullptr);
}

// A path in the name is split at its last separator. "data\sales\orders" first becomes
// "data/sales/orders", then the database name is "data/sales/" and the table "orders". An
// in-memory table drops the path and keeps its database name.
void TMarlTable::SetTableName(std::string_view value) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name == table_name_) return;
  CheckInactive();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    if (!InMemory()) SetDatabaseName(name.substr(0, slash + 1));
    name = name.substr(slash + 1);
  }
  table_name_ = name;
  PropertyChanged();
}

void TMarlTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TMarlTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

// index_name_ holds either an index name or a list of fields, and by_fields_ tells which. The two
// must change together, and equality with the stored text means "no change" just when the kind is
// the same as well.
void TMarlTable::SetIndexName(std::string_view value) {
  if (!by_fields_ && value == index_name_) return;
  if (Active()) {
    CheckBrowseMode();
    // An unknown name raises here, with the old index still in use.
    EngineCursor()->SetIndexName(value);
  }
  index_name_ = std::string(value);
  by_fields_ = false;
  if (Active()) {
    // The bookmark size follows the index: the dataset's buffers are laid out again.
    Close();
    Open();
  }
}

void TMarlTable::SetIndexFieldNames(std::string_view value) {
  // An empty list goes through SetIndexName, so by_fields_ is never set with an empty index_name_;
  // CreateHandle can then resolve the list without checking it.
  if (value.empty()) {
    SetIndexName("");
    return;
  }
  if (by_fields_ && value == index_name_) return;
  if (Active()) {
    CheckBrowseMode();
    // The field list is resolved on the open cursor before anything is stored. If no index fits,
    // this raises and the previous setting stays.
    EngineCursor()->SetIndexName(IndexNameForFields(*EngineCursor(), value));
  }
  index_name_ = std::string(value);
  by_fields_ = true;
  if (Active()) {
    Close();
    Open();
  }
}

void TMarlTable::SetMasterSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(kSCircularDataLink);
  master_link_.SetDataSource(source);
}

void TMarlTable::SetMasterFields(std::string_view names) {
  master_link_.SetFieldNames(std::string(names));
}

// Null while the table is closed. The pointer belongs to the cursor chain and must not be kept
// across a close, which includes a change of index.
TDataCursor* TMarlTable::EngineCursor() const {
  return filter_cursor_ != nullptr ? &filter_cursor_->Engine() : nullptr;
}

// Returns a configured cursor that is not yet open, so callers can use it for the handle or for a
// short task of their own. The password handler keeps a plain pointer to the session, which has to
// outlive the cursor.
std::unique_ptr<TDataCursor> TMarlTable::NewEngineCursor(bool exclusive) {
  auto cursor = std::make_unique<TDataCursor>(Database()->Handle());
  cursor->SetTableName(table_name_);
  cursor->SetInMemory(InMemory());
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(read_only_);
  TMarlSession* session = &Database()->Session();
  cursor->SetPasswordHandler([session](TDataCursor&) { return PasswordCallback(*session); });
  return cursor;
}

TMarlCursor* TMarlTable::CreateHandle() {
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  index_defs_.SetUpdated(false);
  std::unique_ptr<TDataCursor> engine = NewEngineCursor(exclusive_);
  engine->Open();
  // The engine decides whether the open table can be written; its answer replaces the requested
  // setting and GetCanModify relies on it.
  read_only_ = engine->ReadOnly();
  // The index is chosen after the open, because finding one by its fields reads the descriptors of
  // the open cursor. With neither a name nor fields the cursor stays in the order it opened with.
  if (by_fields_) {
    engine->SetIndexName(IndexNameForFields(*engine, index_name_));
  } else if (!index_name_.empty()) {
    engine->SetIndexName(index_name_);
  }
  auto cursor = std::make_unique<TMarlFilterCursor>(
      std::make_unique<TMarlTableCursor>(std::move(engine)));
  cursor->SetRecordCallback([this](uint8_t* record) { return DoFilterRecord(record); });
  cursor->SetExpression(Filter(), (FilterOptions() & foCaseInsensitive) != 0,
                        (FilterOptions() & foNoPartialCompare) != 0);
  cursor->SetExpressionActive(Filtered());
  cursor->SetCallbackActive(Filtered() && OnFilterRecord() != nullptr);
  // Ownership passes to the caller with the returned pointer, and filter_cursor_ is a second,
  // non-owning view of the same object. It is set last, so a filter text that raises above leaves
  // no pointer to a destroyed cursor.
  filter_cursor_ = cursor.release();
  return filter_cursor_;
}

void TMarlTable::DestroyHandle() {
  // The lookup clone goes first and the non-owning pointer is cleared before the base class
  // disposes of the handle.
  FreeLookupCursor();
  filter_cursor_ = nullptr;
  TMarlDataSet::DestroyHandle();
}

void TMarlTable::PrepareCursor() { ApplyMasterRange(); }

void TMarlTable::FreeLookupCursor() {
  if (lookup_cursor_ != nullptr) lookup_cursor_->Close();
  lookup_cursor_.reset();
  lookup_fields_.clear();
}

// The lookup cursor is a separate clone, so refreshing the main cursor does not reach it.
void TMarlTable::InternalRefresh() {
  TMarlDBDataSet::InternalRefresh();
  if (lookup_cursor_ != nullptr) lookup_cursor_->Refresh();
}

void TMarlTable::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == dePropertyChange) index_defs_.SetUpdated(false);
  TMarlDBDataSet::DataEvent(event, info);
}

// The lookup cursor is dropped because LookupCursor decides on the filter state when it creates
// one. The expression is installed before the switches change, so a text that is refused leaves
// them as they were.
void TMarlTable::InstallFilter(const std::string& text, TFilterOptions options, bool active) {
  if (filter_cursor_ == nullptr) return;
  FreeLookupCursor();
  filter_cursor_->SetExpression(text, (options & foCaseInsensitive) != 0,
                                (options & foNoPartialCompare) != 0);
  filter_cursor_->SetExpressionActive(active);
  filter_cursor_->SetCallbackActive(active && OnFilterRecord() != nullptr);
}

void TMarlTable::SetFilterText(const std::string& text) {
  if (Active()) {
    CheckBrowseMode();
    // The cursor gets the new text before the base class stores it. If the text is refused, the
    // exception leaves the property with its old value, still matching the expression in use.
    if (text != Filter()) InstallFilter(text, FilterOptions(), Filtered());
  }
  TMarlDBDataSet::SetFilterText(text);
}

void TMarlTable::SetFilterOptions(TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (options != FilterOptions()) InstallFilter(Filter(), options, Filtered());
  }
  TMarlDBDataSet::SetFilterOptions(options);
}

void TMarlTable::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (filter_cursor_ != nullptr && value != Filtered()) {
      FreeLookupCursor();
      // The expression was prepared when the text was set, so turning the filter on or off needs
      // no new parse.
      filter_cursor_->SetExpressionActive(value);
      filter_cursor_->SetCallbackActive(value && OnFilterRecord() != nullptr);
    }
  }
  TMarlDBDataSet::SetFiltered(value);
}

void TMarlTable::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) {
    CheckBrowseMode();
    if (filter_cursor_ != nullptr) {
      FreeLookupCursor();
      // Just the switch changes here. The cursor's callback goes through DoFilterRecord on this
      // table, so it need not be replaced when the handler is.
      filter_cursor_->SetCallbackActive(Filtered() && handler != nullptr);
    }
  }
  TMarlDBDataSet::SetOnFilterRecord(std::move(handler));
}

std::unique_ptr<TStream> TMarlTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TDataCursor* cursor = EngineCursor();
  if (cursor == nullptr || field == nullptr) return nullptr;
  // The stream is told whether the record is being edited or inserted. Its change callback holds
  // this table and the field, so the stream must not outlive either of them.
  const bool editing = State() == dsEdit || State() == dsInsert;
  return std::make_unique<TMarlBlobStream>(
      *cursor, CurrentStateRecord(), *field, mode, editing,
      [this, field] { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field)); });
}

int64_t TMarlTable::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TDataCursor* cursor = EngineCursor();
  TField* field = FieldByNumber(field_no);
  if (cursor == nullptr || field == nullptr) return 0;
  // A value written in this edit lives in the BLOB open on the record buffer.
  if (BlobModified(*field)) return TMarlDBDataSet::GetBlobFieldData(field_no, buffer);
  return ReadWholeBlob(*cursor, CurrentStateRecord(), field_no, buffer);
}

// Searches with the filter switched on even when the dataset is not filtered, so an unfiltered
// view can step between the records that match. The position is brought to the current record
// first, which is where a search without restart begins.
bool TMarlTable::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  TMarlFilterCursor* cursor = filter_cursor_;
  const bool expression_was = cursor->ExpressionActive();
  const bool callback_was = cursor->CallbackActive();
  cursor->SetExpressionActive(true);
  cursor->SetCallbackActive(OnFilterRecord() != nullptr);
  bool found = false;
  try {
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    if (go_forward) {
      if (restart) cursor->SetToBegin();
      found = cursor->GetNextRecord(record.data()) == 0;
    } else {
      if (restart) cursor->SetToEnd();
      found = cursor->GetPriorRecord(record.data()) == 0;
    }
  } catch (...) {
    // The switches must go back on failure too, or the dataset would stay filtered after an
    // evaluation error or an exception from the handler.
    cursor->SetExpressionActive(expression_was);
    cursor->SetCallbackActive(callback_was);
    throw;
  }
  // Restored before Resync, so the records around the one found are read under the dataset's
  // normal filter setting.
  cursor->SetExpressionActive(expression_was);
  cursor->SetCallbackActive(callback_was);
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

bool TMarlTable::GetIsIndexField(TField* field) {
  if (field == nullptr || field->FieldNo() < 1) return false;
  for (int i = 0; i < IndexInfo().FieldCount && i < 16; ++i) {
    if (IndexInfo().FieldNumbers[i] == field->FieldNo()) return true;
  }
  return false;
}

bool TMarlTable::GetCanModify() { return TMarlDBDataSet::GetCanModify() && !read_only_; }

bool TMarlTable::Exists() {
  if (Active()) return true;
  if (table_name_.empty()) return false;
  SetDatabaseFlag(kMaintenance, true);
  bool exists = false;
  try {
    // Exists works on a closed table and needs no cursor, just the directory. The maintenance flag
    // is set before the handle is requested and cleared on both ways out.
    TDataDirectory* directory = Database() != nullptr ? Database()->Handle() : nullptr;
    exists = directory != nullptr && directory->TableExists(table_name_, InMemory());
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
  return exists;
}

void TMarlTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    TDataCursor* cursor = EngineCursor();
    if (cursor->Exclusive()) {
      cursor->EmptyTable();
    } else {
      // A shared table cannot be truncated under its other users: its records are deleted one
      // by one, every one through the engine's record checks, whatever the range shows.
      std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
      const bool had_range = ClearKeyRange();
      for (;;) {
        // Each round starts again at the beginning, so the loop does not depend on where a delete
        // leaves the position. It uses the engine cursor, so records hidden by the filter are
        // deleted as well.
        cursor->SetToBegin();
        if (cursor->GetNextRecord(record.data()) != 0) break;
        cursor->DeleteRecord(record.data(), false);
      }
      if (had_range) ApplyKeyRange();
    }
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    First();
    return;
  }
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kMaintenance, true);
  try {
    // A closed table is emptied through a temporary cursor opened for exclusive use, whatever the
    // Exclusive property says. If another user prevents that open, the error leaves through the
    // handler below.
    std::unique_ptr<TDataCursor> cursor = NewEngineCursor(true);
    cursor->Open();
    cursor->EmptyTable();
    cursor->Close();
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

// ---- Key searches and ranges -----------------------------------------------------------------

void TMarlTable::SetKey() { SetKeyBuffer(kiLookup, true); }

void TMarlTable::EditKey() { SetKeyBuffer(kiLookup, false); }

bool TMarlTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const bool found = FindKeyBuffer(false);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

void TMarlTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // The result is ignored: a nearest search moves the cursor even without an equal key. The resync
  // therefore omits rmExact, which GotoKey passes for a record it has found.
  FindKeyBuffer(true);
  Resync(rmCenter);
  DoAfterScroll();
}

bool TMarlTable::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  return GotoKey();
}

void TMarlTable::FindNearest(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

void TMarlTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }

void TMarlTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

void TMarlTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }

void TMarlTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TMarlTable::ApplyRange() {
  CheckBrowseMode();
  // The move to the first record happens only if ApplyKeyRange reports true; otherwise the current
  // position is kept.
  if (ApplyKeyRange()) First();
}

void TMarlTable::SetRange(const std::vector<Variant>& start_values,
                          const std::vector<Variant>& end_values) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, start_values);
  SetKeyFields(kiRangeEnd, end_values);
  ApplyRange();
}

void TMarlTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is placed on the current record before the range goes, so the resync can show the
  // wider set of records around that same one.
  UpdateCursorPos();
  if (ClearKeyRange()) Resync(0);
}

// ---- Master link -----------------------------------------------------------------------------

void TMarlTable::ApplyMasterRange() {
  // Runs through PrepareCursor as the table opens. Unlike MasterChanged it does not call First,
  // since it is part of opening and not a move within an open table.
  if (!master_link_.Active() || master_link_.Fields().empty()) return;
  SetRangeFromFields(master_link_.Fields());
  ApplyKeyRange();
}

void TMarlTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  SetRangeFromFields(master_link_.Fields());
  CheckBrowseMode();
  if (ApplyKeyRange()) First();
}

void TMarlTable::MasterDisabled() {
  if (!Active()) return;
  CheckBrowseMode();
  UpdateCursorPos();
  if (ClearKeyRange()) Resync(0);
}

void TMarlTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_link_.Fields().empty()) {
    const std::vector<TField*>& master_fields = master_link_.Fields();
    for (size_t i = 0; i < master_fields.size(); ++i) {
      // Master and index fields are paired by position: the first master value goes into the first
      // field of the current index, and so on. A new detail record thus falls inside the range its
      // master selects, and the values are in place before the base class's handling runs.
      IndexField(static_cast<int>(i))->SetValue(master_fields[i]->Value());
    }
  }
  TMarlDBDataSet::DoOnNewRecord();
}

void TMarlTable::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                     std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSource* source = master_link_.DataSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  master_fields = source->DataSet()->GetFieldList(MasterFields());
  UpdateIndexDefs();
  const TIndexDef* index = nullptr;
  // The detail side is the index in use: by name, by its field list, or the primary one if nothing
  // is set. With no primary index detail_fields stays empty although master_fields is filled.
  if (!by_fields_ && !index_name_.empty()) {
    index = &index_defs_.Find(index_name_);
  } else if (by_fields_) {
    index = &index_defs_.FindIndexForFields(index_name_);
  } else {
    for (const TIndexDef& def : index_defs_) {
      if ((def.Options & ixPrimary) != 0) {
        index = &def;
        break;
      }
    }
  }
  if (index != nullptr) detail_fields = GetFieldList(index->Fields);
}

// ---- Index definitions, Locate and Lookup ----------------------------------------------------

void TMarlTable::ReadIndexDefs() {
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kReadingIndexDefs, true);
  try {
    std::unique_ptr<TDataCursor> temporary;
    TDataCursor* cursor = EngineCursor();
    // A closed table can list its indexes too: a shared temporary cursor is opened for the read
    // and closed afterwards. If reading raises, its unique_ptr disposes of it.
    if (cursor == nullptr) {
      temporary = NewEngineCursor(false);
      temporary->Open();
      cursor = temporary.get();
    }
    index_defs_.Clear();
    for (int slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
      if (slot == 0 && cursor->HasNoPrimaryKey()) continue;
      uint8_t bytes[kIndexDescriptorBytes] = {};
      cursor->GetIndexDesc(slot, bytes);
      const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
      std::string fields;
      for (int i = 0; i < index.FieldCount && i < kMaxKeyFields; ++i) {
        const int n = index.FieldNumbers[i];
        if (n < 1 || n > cursor->GetFieldCount()) continue;
        if (!fields.empty()) fields += ";";
        fields += cursor->GetFieldDescByNumber(n).Name();
      }
      TIndexOptions options = 0;
      if (slot == 0) options |= ixPrimary;
      if (index.Descending) options |= ixDescending;
      if (index.CaseInsensitive) options |= ixCaseInsensitive;
      if (index.Unique) options |= ixUnique;
      index_defs_.Add(index.Name, fields, options);
    }
    if (temporary != nullptr) temporary->Close();
  } catch (...) {
    SetDatabaseFlag(kReadingIndexDefs, false);
    throw;
  }
  SetDatabaseFlag(kReadingIndexDefs, false);
}

bool TMarlTable::IndexCoversKeyFields(const std::vector<TField*>& fields,
                                      bool case_insensitive) const {
  const TMarlIndexInfo& index = IndexInfo();
  // The key fields must be the leading index fields in the same order. For an index over City and
  // Name, City alone or City with Name fits, while Name alone or Name with City does not.
  if (static_cast<int>(fields.size()) > index.FieldCount || fields.size() > 16) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldType type = fields[i]->DataType();
    // Case sensitivity matters only for text. A search over numbers or dates can use the index
    // whatever its case setting.
    if ((type == ftString || type == ftFixedChar) && index.CaseInsensitive != case_insensitive) {
      return false;
    }
    if (fields[i]->FieldNo() != index.FieldNumbers[i]) return false;
  }
  return !fields.empty();
}

TDataCursor* TMarlTable::LookupCursor(std::string_view key_fields, bool case_insensitive) {
  if (lookup_cursor_ != nullptr && lookup_fields_ == key_fields &&
      lookup_case_insensitive_ == case_insensitive) {
    return lookup_cursor_.get();
  }
  FreeLookupCursor();
  // No new lookup cursor is made while a range or a filter is in force. LocateRecord then falls
  // back to the base class, which works on the dataset's own view of the records.
  if (KeyBuffer(kiCurRangeStart).Modified || KeyBuffer(kiCurRangeEnd).Modified) return nullptr;
  if (filter_cursor_ == nullptr || filter_cursor_->HasActiveFilter()) return nullptr;
  UpdateIndexDefs();
  const TIndexDef* found = nullptr;
  // The first pass looks for an index over exactly the key fields, the second for one that starts
  // with them. For "City", an index over "City" wins over "City;Name" even if it comes later in
  // the list.
  for (int pass = 0; pass < 2 && found == nullptr; ++pass) {
    for (const TIndexDef& def : index_defs_) {
      if ((def.Options & (ixDescending | ixExpression)) != 0) continue;
      bool has_string = false;
      for (TField* field : GetFieldList(def.Fields)) {
        if (field->DataType() == ftString || field->DataType() == ftFixedChar) has_string = true;
      }
      if (has_string && ((def.Options & ixCaseInsensitive) != 0) != case_insensitive) continue;
      const std::string_view list = def.Fields;
      const bool fits =
          pass == 0 ? SameNameNoCase(list, key_fields)
                    : list.size() > key_fields.size() && list[key_fields.size()] == ';' &&
                          SameNameNoCase(list.substr(0, key_fields.size()), key_fields);
      if (fits) {
        found = &def;
        break;
      }
    }
  }
  if (found == nullptr) return nullptr;
  // The search runs on a clone, so the main cursor keeps its index and, until a match is found,
  // its position. The primary index is selected by an empty name.
  std::unique_ptr<TDataCursor> clone = EngineCursor()->Clone();
  clone->SetIndexName((found->Options & ixPrimary) != 0 ? std::string() : found->Name);
  lookup_cursor_ = std::move(clone);
  lookup_fields_ = std::string(key_fields);
  lookup_case_insensitive_ = case_insensitive;
  return lookup_cursor_.get();
}

bool TMarlTable::LocateRecord(std::string_view key_fields, const Variant& key_values,
                              TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  const bool case_insensitive = (options & loCaseInsensitive) != 0;
  const bool own = IndexCoversKeyFields(fields, case_insensitive);
  TDataCursor* lookup = own ? nullptr : LookupCursor(key_fields, case_insensitive);
  if (!own && lookup == nullptr) {
    return TMarlDBDataSet::LocateRecord(key_fields, key_values, options);
  }
  CursorPosChanged();
  // The key's values go into the temporary buffer's record image, as the key search reads it.
  TRecordBuffer buffer = TempBuffer();
  int32_t field_count = static_cast<int32_t>(fields.size());
  uint8_t partial_length = 0;
  {
    // The values are written with the ordinary field setters, but in filter state and into the
    // temporary buffer, so the current record is not changed. State and buffer are put back on
    // both ways out.
    TRecordBuffer saved_buffer = SetFilterBuffer(buffer);
    const TDataSetState saved = SetTempState(dsFilter);
    try {
      Handle()->ClearRecordBuffer(buffer);
      for (size_t i = 0; i < fields.size(); ++i) {
        // One field takes element 0 of an array, several take one element each, and at() raises if
        // the array is too short. A value that is not an array goes into each of the fields.
        const Variant& value = key_values.IsArray()
                                   ? key_values.AsArray().at(fields.size() == 1 ? 0 : i)
                                   : key_values;
        fields[i]->SetValue(value);
      }
      TField* last = fields.back();
      if ((options & loPartialKey) != 0 &&
          (last->DataType() == ftString || last->DataType() == ftFixedChar)) {
        // The last text field moves from the whole fields to the partial part. City and Name with
        // 'Leeds' and 'Sm' search with a field count of 1 and a partial length of 2. An empty last
        // text leaves a partial length of 0, and then City alone decides.
        --field_count;
        partial_length = static_cast<uint8_t>(
            std::min<size_t>(last->AsString().size(), static_cast<size_t>(last->Size())));
      }
    } catch (...) {
      RestoreState(saved);
      SetFilterBuffer(saved_buffer);
      throw;
    }
    RestoreState(saved);
    SetFilterBuffer(saved_buffer);
  }
  if (field_count == 0 && partial_length == 0) {
    // A partial search for an empty text matches every record: the first one in order.
    return TMarlDBDataSet::LocateRecord(key_fields, key_values, options);
  }
  // The key is copied out because the same buffer receives the record found; without the copy the
  // search would overwrite its own key while KeyMatches still needs it.
  const std::vector<uint8_t> key(buffer, buffer + Handle()->GetRecordSize());
  if (own) return Handle()->FindKey(key.data(), field_count, false, partial_length, buffer);
  if (!lookup->FindKey(false, key.data(), field_count, false, partial_length, buffer)) {
    return false;
  }
  // Moves the main cursor to the record the lookup cursor found, while the table keeps its own
  // index order. A nonzero code is handed to CheckError.
  const uint16_t code = EngineCursor()->SetToCursor(*lookup);
  if (code != 0) EngineCursor()->CheckError(code);
  return true;
}

}  // namespace dorvik::marl

#include "engine/storage/cursors/data_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/files/file_handler.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/formats/btree_page.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/records_bitmap.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/tables/database_directory.h"

namespace dorvik::marl {

namespace {

constexpr size_t kRangeKeySize = kMaxKeyFieldBytes;

// Holds the table's operation read lock for one step and gives it back on every way out.
class OperationReadLock {
 public:
  explicit OperationReadLock(TDataTable& table) : table_(table) {
    taken_ = !table.ReadLockHeld();
    if (taken_) table.ReadLock();
  }
  ~OperationReadLock() {
    try {
      if (taken_) table_.ReadUnlock();
    } catch (...) {
      // A failed release is reported by the next lock operation of the table.
    }
  }
  OperationReadLock(const OperationReadLock&) = delete;
  OperationReadLock& operator=(const OperationReadLock&) = delete;

 private:
  TDataTable& table_;
  bool taken_ = false;
};

// A buffer takes the spare one's room when that is larger; what it held does not matter (the
// caller fills it).
void TakeRoom(std::vector<uint8_t>& buffer, std::vector<uint8_t>& spare) {
  if (spare.capacity() > buffer.capacity()) buffer.swap(spare);
}

// A closed cursor's buffer becomes the spare when it is the larger; both are left empty.
void LeaveRoom(std::vector<uint8_t>& buffer, std::vector<uint8_t>& spare) {
  if (buffer.capacity() > spare.capacity()) buffer.swap(spare);
  buffer.clear();
  spare.clear();
}

std::string UnscrambledText(const uint8_t* slot, int max) {
  std::array<uint8_t, 64> copy{};
  std::copy_n(slot, max + 1, copy.begin());
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(copy.data() + 1, std::min<int>(copy[0], max), seeds.text_a, seeds.text_b);
  return data_format::GetShortString(copy.data(), max);
}

}  // namespace

TDataCursor::TDataCursor(TDataDirectory* directory) : directory_(directory) {
  // The tables of the database "Memory" live in the engine's memory files.
  in_memory_ = directory != nullptr && directory->IsMemory();
  // The pool is looked up once: each look-up takes the engine's global lock.
  TRecordsBitmapStack& pool = RecordsBitmapPool();
  visible_records_ = pool.Acquire();
  range_records_ = pool.Acquire();
  live_records_ = pool.Acquire();
  stop_words_.Sorted = true;
  stop_words_.DuplicatesMode = TLanguageStringList::Duplicates::kIgnore;
}

TDataCursor::~TDataCursor() {
  try {
    Close(true);
  } catch (...) {
    // Closing from a destructor cannot report; the directory still frees the table later.
  }
  TRecordsBitmapStack& pool = RecordsBitmapPool();
  pool.Release(visible_records_);
  pool.Release(range_records_);
  pool.Release(live_records_);
}

void TDataCursor::Raise(uint16_t code, std::string_view field, std::string_view index) const {
  RaiseEngineError(code, "", "", GetDatabaseName(), table_name_, field, index, "");
}

void TDataCursor::CheckError(int32_t code, std::string_view message) const {
  if (code == 0) return;
  RaiseEngineError(static_cast<uint16_t>(code), "", "", GetDatabaseName(), table_name_, "", "",
                   message);
}

void TDataCursor::CheckFieldError(int32_t code, std::string_view field_name) const {
  if (code == 0) return;
  Raise(static_cast<uint16_t>(code), field_name);
}

std::string TDataCursor::GetDatabaseName() const {
  return directory_ != nullptr ? directory_->GetDatabaseName() : std::string();
}

uint16_t TDataCursor::GetProgressInterval() const {
  return directory_->Session().GetProgressInterval();
}

// ---- Properties ----

void TDataCursor::SetTableName(std::string_view name) {
  CheckClosed();
  if (directory_ != nullptr) directory_->CheckTableName(name);
  table_name_ = ExtractBaseName(ToNativeDelimiters(name), ".DAT");
  // Trimmed as the directory compares names.
  while (!table_name_.empty() && static_cast<unsigned char>(table_name_.back()) <= ' ') {
    table_name_.pop_back();
  }
  size_t first = 0;
  while (first < table_name_.size() && static_cast<unsigned char>(table_name_[first]) <= ' ')
    ++first;
  table_name_.erase(0, first);
}

void TDataCursor::SetExclusive(bool value) {
  CheckClosed();
  exclusive_ = value;
}

void TDataCursor::SetExclusiveClone(bool value) {
  CheckClosed();
  exclusive_clone_ = value;
}

void TDataCursor::SetReadOnly(bool value) {
  CheckClosed();
  read_only_asked_ = value;
  read_only_ = value;
}

void TDataCursor::SetInMemory(bool value) {
  CheckClosed();
  in_memory_ = value;
}

void TDataCursor::SetNaturalOrder(bool value) {
  CheckClosed();
  natural_order_ = value;
}

void TDataCursor::SetTemporary(bool value) {
  CheckClosed();
  temporary_ = value;
}

void TDataCursor::SetSuppressAutoInc(bool value) {
  if (!has_auto_inc_ || suppress_auto_inc_ == value) return;
  suppress_auto_inc_ = value;
}

// ---- Opening and closing ----

std::unique_ptr<TDataCursor> TDataCursor::New(TDataDirectory* directory) {
  std::unique_ptr<TDataCursor> cursor;
  if (directory != nullptr) directory->MakeOwnCursor(cursor);
  if (cursor == nullptr) cursor = std::make_unique<TDataCursor>(directory);
  return cursor;
}

void TDataCursor::Open() {
  // A remote directory has no files here: its cursors are TRemoteCursors (see New).
  if (directory_ != nullptr && !directory_->OpensLocalCursors()) Raise(MARL_NOTINITIALIZED);
  if (open_) return;
  OpenTableOfCursor();
  try {
    read_only_ = read_only_asked_;
    no_lock_ = false;
    TakeTableReadOnly();
    if (verify_ || work_cursor_) {
      table_->CheckVersions();
    } else if (table_->OpenCount() == 1 &&
               (!table_->IsInTransaction() || !table_->HasWrittenData())) {
      if (table_->ReopenedUnchanged()) {
        // The reopen has just compared the headers with the files and nothing is left to
        // check: a lock round here would only read them once more. A change made since shows
        // at the first operation, as one made right after the round would.
        table_->CheckFiles();
      } else {
        OperationReadLock lock(*table_);
        table_->CheckFiles();
      }
    }
    if (table_->Data().Encrypted()) {
      while (!directory_->Session().HasPassword(table_->Data().GetPassword())) {
        if (!DoPassword()) Raise(MARL_NOTSUFFTABLERIGHTS);
      }
    }
    language_id_ = table_->Data().LanguageId();
    sort_id_ = table_->Data().SortId();
    GetLanguageCharMap(language_id_, sort_id_, char_map_);
    LoadFieldDefs();
    SaveChangeCounters();
    // Statements open a new cursor each time they run: the buffers come from the table's last
    // closed cursor where it left room enough.
    TDataTable::TCursorFields& room = table_->CursorFields();
    TakeRoom(current_record_, room.spare_record);
    TakeRoom(range_start_key_, room.spare_range_start);
    TakeRoom(range_end_key_, room.spare_range_end);
    current_record_.assign(record_size_, 0);
    slot_number_ = 1;
    sequence_number_ = 1;
    range_first_ = 1;
    range_last_ = GetLiveRecordCount();
    range_active_ = false;
    range_start_key_.assign(kRangeKeySize, 0);
    range_end_key_.assign(kRangeKeySize, 0);
    visible_set_ = false;
    filtered_count_ = 0;
    bof_ = eof_ = false;
    if (verify_) return;
    // An index file found missing and created empty gets its record index from the records
    // before anything reads through it.
    if (table_->TakeRecordIndexRebuild()) RebuildRecordIndex();
    index_number_ = natural_order_ ? kNaturalOrder : kPrimarySlot;
    if (InNaturalOrder()) visible_set_ = true;
    record_number_ = 0;
    bof_ = true;
    eof_ = false;
    // Reading the first record may take the table's read lock lazily; the open gives it back
    // as every operation does, or writers in other processes would wait for this cursor. A
    // failed first read gives it back too: the table stays open for its other cursors, and its
    // last close takes the journal's locks, which its own read lock would keep out for good.
    const bool held = table_->ReadLockHeld();
    try {
      ResetNavigation();
    } catch (...) {
      if (!held) ReleaseHeldReadLock();
      throw;
    }
    if (!held && table_->ReadLockHeld()) table_->ReadUnlock();
  } catch (...) {
    try {
      Close(true);
    } catch (...) {
      // The open's own error is the one to report.
    }
    throw;
  }
}

void TDataCursor::Close(bool release) {
  if (!open_) return;
  std::exception_ptr failure;
  // The open BLOBs, the filters and the record lock belong to this opening only.
  FreeAllBlobs(true);
  filters_.reset();
  if (const int32_t locked = LockedRecordNumber(); locked != 0 && table_ != nullptr) {
    try {
      UnlockRecord(locked);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  visible_records_->SetSize(0);
  range_records_->SetSize(0);
  live_records_->SetSize(0);
  ForgetPosition();
  if (text_params_changed_ && table_ != nullptr) {
    try {
      WriteTextIndexParams();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  const int32_t status = CloseTableOfCursor(release);
  if (failure) std::rethrow_exception(failure);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
}

int32_t TDataCursor::CloseTableOfCursor(bool release) {
  TDataTable* table = ForgetOpening();
  return directory_->CloseTable(
      table, {.Release = release, .NaturalOrder = natural_order_, .Internal = internal_});
}

void TDataCursor::OpenTableOfCursor() {
  fields_.clear();
  TDataTable* table = nullptr;
  const int32_t status = directory_->OpenTable(table_name_,
                                               {.NaturalOrder = natural_order_,
                                                .Internal = internal_,
                                                .Temporary = temporary_,
                                                .InMemory = in_memory_,
                                                .ExclusiveClone = exclusive_clone_,
                                                .Exclusive = exclusive_,
                                                .ForVerify = verify_},
                                               table);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
  table_ = table;
  open_ = true;
}

void TDataCursor::CreateTableOfCursor(const TTableStructure& structure) {
  TDataTable* table = nullptr;
  const int32_t status =
      directory_->CreateTable(table_name_, temporary_, in_memory_, structure, table);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
  table_ = table;
  open_ = true;
}

void TDataCursor::TakeTableReadOnly() {
  if (table_->ReadOnly()) read_only_ = true;
  if (table_->ReadOnlyAttribute()) no_lock_ = read_only_ = true;
}

void TDataCursor::CopyOpeningTo(TDataCursor& clone) const {
  clone.table_name_ = table_name_;
  clone.exclusive_ = exclusive_;
  clone.exclusive_clone_ = exclusive_;
  clone.read_only_asked_ = read_only_asked_;
  clone.in_memory_ = in_memory_;
  clone.internal_ = internal_;
  clone.natural_order_ = natural_order_;
}

void TDataCursor::ForgetPosition() {
  visible_set_ = false;
  range_active_ = false;
  range_start_key_.clear();
  range_end_key_.clear();
  current_record_.clear();
  slot_number_ = sequence_number_ = range_first_ = range_last_ = filtered_count_ = 0;
  record_number_ = 0;
  bof_ = eof_ = false;
}

TDataTable* TDataCursor::ForgetOpening() {
  text_params_changed_ = false;
  text_params_loaded_ = false;
  TDataTable* table = table_;
  table_ = nullptr;
  open_ = false;
  language_id_ = sort_id_ = 0;
  if (table != nullptr) {
    // The room goes to the table's next cursor (see LoadFieldDefs and Open).
    TDataTable::TCursorFields& room = table->CursorFields();
    if (fields_.capacity() > room.spare.capacity()) room.spare.swap(fields_);
    LeaveRoom(current_record_, room.spare_record);
    LeaveRoom(range_start_key_, room.spare_range_start);
    LeaveRoom(range_end_key_, room.spare_range_end);
  }
  fields_.clear();
  field_count_ = record_size_ = 0;
  has_validity_ = has_defaults_ = has_computed_ = has_auto_inc_ = false;
  index_number_ = 0;
  password_handler_ = nullptr;
  upgrade_message_handler_ = nullptr;
  upgrade_step_handler_ = nullptr;
  progress_handler_ = nullptr;
  data_lost_handler_ = nullptr;
  return table;
}

std::unique_ptr<TDataCursor> TDataCursor::Clone() {
  std::unique_ptr<TDataCursor> clone = New(directory_);
  CopyOpeningTo(*clone);
  clone->Open();
  if (open_) {
    OperationReadLock lock(*table_);
    clone->fields_ = fields_;
    clone->field_count_ = field_count_;
    clone->record_size_ = record_size_;
    clone->has_computed_ = has_computed_;
    clone->current_record_.assign(record_size_, 0);
    // The source's own navigation state is brought up to date before it is copied.
    PrepareNavigation();
    clone->index_number_ = index_number_;
    clone->range_active_ = range_active_;
    clone->range_start_key_ = range_start_key_;
    clone->range_end_key_ = range_end_key_;
    clone->Nav().open_start = Nav().open_start;
    clone->Nav().open_end = Nav().open_end;
    clone->ResetNavigation();
    clone->CopyFiltersFrom(*this);
    if (clone->FilterCount() > 0) {
      clone->UpdateVisibleSetFlag();
      if (clone->visible_set_) clone->RebuildVisibleRecords();
      clone->SetToBegin();
    }
    if (eof_) {
      clone->SetToEnd();
    } else if (!bof_ && GetRecordId() != 0) {
      clone->SetToCursor(*this);
    }
  }
  return clone;
}

namespace {

// The stored part of every descriptor as the file holds it now, against those the copies of
// `fields` were made from.
bool SameStoredFields(const TDataFile& data, const std::vector<TFieldDesc>& fields) {
  const std::vector<TFieldDesc>& stored = data.FieldDescs();
  if (static_cast<int>(fields.size()) != data.FieldCount() || stored.size() != fields.size()) {
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (std::memcmp(stored[i].bytes.data(), fields[i].bytes.data(), data_format::kFldStoredEnd) !=
        0) {
      return false;
    }
  }
  return true;
}

}  // namespace

void TDataCursor::LoadFieldDefs() {
  const TDataFile& data = table_->Data();
  field_count_ = data.FieldCount();
  record_size_ = data.RecordSize();
  // Each open compares the name with the one the copies were made for: no copy of it is made.
  static const std::string kNoDatabaseName;
  const std::string& database_name =
      internal_ || directory_ == nullptr ? kNoDatabaseName : directory_->GetDatabaseName();
  TDataTable::TCursorFields& made = table_->CursorFields();
  // The descriptors are compared only when the file may have changed them since the copies.
  if (made.internal == internal_ && made.natural_order == natural_order_ &&
      made.table_name == table_name_ && made.database_name == database_name &&
      ((made.fields_stamp == data.FieldsStamp() &&
        static_cast<int>(made.fields.size()) == data.FieldCount()) ||
       SameStoredFields(data, made.fields))) {
    made.fields_stamp = data.FieldsStamp();
    if (fields_.capacity() < made.fields.size()) fields_.swap(made.spare);
    fields_.clear();
    for (const TFieldDesc& desc : made.fields) fields_.push_back(desc);
    has_auto_inc_ = made.has_auto_inc;
    has_validity_ = made.has_validity;
    has_defaults_ = made.has_defaults;
    has_computed_ = false;
    return;
  }
  fields_.clear();
  fields_.reserve(field_count_);
  has_auto_inc_ = has_validity_ = has_defaults_ = has_computed_ = false;
  // The database name is the same in every field: its bytes are made once and copied.
  TFieldDesc database;
  if (!internal_) SetFieldDatabaseName(database, database_name);
  const auto database_bytes = database.bytes.begin() + cursor_field::kDatabaseName;
  // A value text is empty when its length byte is 0.
  const auto has_text = [](const TFieldDesc& desc, int offset) { return desc.bytes[offset] != 0; };
  // "Table.Field", built in one buffer.
  std::string origin;
  if (!internal_) {
    origin.reserve(table_name_.size() + 1 + data_format::kFldNameMax);
    origin.assign(table_name_).push_back('.');
  }
  const size_t origin_prefix = origin.size();
  for (int i = 1; i <= field_count_; ++i) {
    TFieldDesc& desc = fields_.emplace_back(data.FieldDescs()[static_cast<size_t>(i - 1)]);
    // Bytes past the stored part belong to this copy.
    std::fill(desc.bytes.begin() + data_format::kFldStoredEnd, desc.bytes.end(), 0);
    if (desc.IsAutoInc()) has_auto_inc_ = true;
    if (desc.Required() || has_text(desc, data_format::kFldMinimum) ||
        has_text(desc, data_format::kFldMaximum)) {
      has_validity_ = true;
    }
    if (has_text(desc, data_format::kFldDefault)) has_defaults_ = true;
    if (!internal_) {
      const uint8_t* name = &desc.bytes[data_format::kFldName];
      origin.resize(origin_prefix);
      origin.append(reinterpret_cast<const char*>(name + 1),
                    static_cast<size_t>(std::min<int>(name[0], data_format::kFldNameMax)));
      SetFieldOrigin(desc, origin);
      SetFieldSourceNumber(desc, static_cast<uint16_t>(i));
      std::copy(database_bytes, database_bytes + cursor_field::kDatabaseNameMax + 1,
                desc.bytes.begin() + cursor_field::kDatabaseName);
    } else if (!natural_order_) {
      SetFieldSourceNumber(desc, static_cast<uint16_t>(i));
    }
  }
  made.table_name = table_name_;
  made.database_name = database_name;
  made.internal = internal_;
  made.natural_order = natural_order_;
  made.has_auto_inc = has_auto_inc_;
  made.has_validity = has_validity_;
  made.has_defaults = has_defaults_;
  made.fields = fields_;
  made.fields_stamp = data.FieldsStamp();
}

// ---- Table information ----

void TDataCursor::ReadClosedHeader(TDataHeader& header) {
  TFileHandler file;
  file.FileName =
      (directory_ != nullptr ? directory_->Path() : std::string()) + table_name_ + ".DAT";
  file.InMemory = in_memory_;
  try {
    file.Open();
    file.Enter();
    file.Seek(0, 0);
    file.Read(header.bytes.data(), data_format::kHeaderSize);
    file.Leave();
  } catch (const EMarlEngineError& error) {
    file.Close();
    Raise(error.ErrorCode);
  }
  file.Close();
}

int32_t TDataCursor::GetLastAutoIncValue() {
  if (open_) return table_->Data().LastUniqueId();
  TDataHeader header;
  ReadClosedHeader(header);
  return header.LastRecordId();
}

uint16_t TDataCursor::GetBlobBlockSize() {
  uint32_t size = 0;
  if (open_) {
    size = table_->Data().Header().StoredBlobBlockSize();
  } else {
    TDataHeader header;
    ReadClosedHeader(header);
    size = header.StoredBlobBlockSize();
  }
  return static_cast<uint16_t>(size == 0 ? data_format::kDefaultBlobBlockSize : size);
}

uint16_t TDataCursor::GetBlobBlockDataSize() {
  return static_cast<uint16_t>(GetBlobBlockSize() - kBlockHeaderSize);
}

uint16_t TDataCursor::GetLanguageId() {
  if (open_) return language_id_;
  TDataHeader header;
  ReadClosedHeader(header);
  return header.LanguageId();
}

uint16_t TDataCursor::GetSortId() {
  if (open_) return sort_id_;
  TDataHeader header;
  ReadClosedHeader(header);
  return header.SortId();
}

int16_t TDataCursor::GetUserMajorVersion() {
  if (open_) return table_->Data().UserMajorVersion();
  TDataHeader header;
  ReadClosedHeader(header);
  return header.UserMajorVersion();
}

int16_t TDataCursor::GetUserMinorVersion() {
  if (open_) return table_->Data().UserMinorVersion();
  TDataHeader header;
  ReadClosedHeader(header);
  return header.UserMinorVersion();
}

std::string TDataCursor::GetTableVersion() {
  if (open_) return TableVersionText(table_->Data().FormatVersion());
  TDataHeader header;
  ReadClosedHeader(header);
  return TableVersionText(header.FormatVersion());
}

bool TDataCursor::IsEncrypted() {
  if (open_) return table_->Data().Encrypted();
  TDataHeader header;
  ReadClosedHeader(header);
  return header.Encrypted();
}

std::string TDataCursor::GetDescription() {
  if (open_) return table_->Data().GetDescription();
  TDataHeader header;
  ReadClosedHeader(header);
  const uint8_t* slot = &header.bytes[data_format::kHdrDescription];
  if (!header.Encrypted())
    return data_format::GetShortString(slot, data_format::kHdrDescriptionMax);
  return UnscrambledText(slot, data_format::kHdrDescriptionMax);
}

std::string TDataCursor::GetPassword() {
  if (open_) return table_->Data().GetPassword();
  TDataHeader header;
  ReadClosedHeader(header);
  if (!header.Encrypted()) return {};
  return UnscrambledText(&header.bytes[data_format::kHdrPassword], data_format::kHdrPasswordMax);
}

void TDataCursor::SaveChangeCounters() {
  if (!open_) return;
  change_counters_[0] = static_cast<uint32_t>(table_->Data().ChangeCounter());
  change_counters_[1] = static_cast<uint32_t>(table_->Index().GetChangeCounter());
  change_counters_[2] =
      table_->HasBlobFields() ? static_cast<uint32_t>(table_->Blob().GetChangeCounter()) : 0;
}

void TDataCursor::RefreshIfChanged() {
  if (NoChangeCheck()) return Refresh();
  // The lock handling is Refresh's: a read lock taken here goes at the end of the scope. Held
  // filter drops stay unsettled unless the table changed: an activation usually follows.
  TOperationScope scope(*this, false, false);
  const bool changed = !table_->ReadLockHeld() && table_->ReadLock();
  if (changed || CountersDiffer()) Resynchronise();
}

int32_t TDataCursor::GetPhysicalRecordCount() const {
  return open_ ? table_->Data().PhysicalRecordCount() : 0;
}

int32_t TDataCursor::GetLiveRecordCount() const {
  return open_ ? table_->Index().GetRecordCount() : 0;
}

int32_t TDataCursor::GetBlobBlockCount() const {
  return open_ && table_->HasBlobFields() ? table_->Blob().GetBlockCount() : 0;
}

// ---- Handlers ----

bool TDataCursor::DoPassword() { return password_handler_ ? password_handler_(*this) : false; }

void TDataCursor::DoUpgradeMessage(const std::string& text, int32_t number) {
  if (upgrade_message_handler_) upgrade_message_handler_(*this, text, number);
}

void TDataCursor::DoUpgradeStep(const std::string& text) {
  if (upgrade_step_handler_) upgrade_step_handler_(*this, text);
}

void TDataCursor::DoSteppedProgress(const std::string& step, int percent) {
  if (stepped_progress_handler_) stepped_progress_handler_(*this, step, percent);
}

void TDataCursor::DoLog(const std::string& line) {
  if (log_handler_) log_handler_(*this, line);
}

void TDataCursor::DoProgress(int percent) {
  if (progress_handler_) progress_handler_(*this, percent);
}

void TDataCursor::DoDataLost(int cause, const std::string& context, bool& stop_asking,
                             bool& go_on) {
  if (data_lost_handler_) data_lost_handler_(*this, cause, context, stop_asking, go_on);
}

// ---- Text-index parameters ----

void TDataCursor::LoadTextIndexParams() {
  if (text_params_loaded_) return;
  if (open_) {
    ReadTextIndexParams();
  } else {
    stop_words_ = TLanguageStringList(language_id_, sort_id_);
    stop_words_.Sorted = true;
    std::vector<std::string> words;
    InitTextIndexDefaults(words, space_chars_, include_chars_);
    for (const std::string& word : words) stop_words_.Add(word);
  }
  text_params_loaded_ = true;
}

// The parameter stream: the word count (4 bytes), then each word, the space characters and the
// include characters as items of a 4-byte length and their bytes, over the data areas of the
// text index's chain of parameter pages.
void TDataCursor::ReadTextIndexParams() {
  stop_words_ = TLanguageStringList(language_id_, sort_id_);
  stop_words_.Sorted = true;
  space_chars_.reset();
  include_chars_.reset();
  TIndexFile& index = table_->Index();
  OperationReadLock lock(*table_);
  std::vector<uint8_t> stream;
  TByteOrderCursor text_cursor(kSysTextSlot);
  int32_t number = index.GetParamPage(kSysTextSlot);
  if (number == 0) {
    std::vector<std::string> words;
    InitTextIndexDefaults(words, space_chars_, include_chars_);
    for (const std::string& word : words) stop_words_.Add(word);
    return;
  }
  int32_t pages = 0;
  while (number != 0) {
    if (++pages > index.GetPageCount()) Raise(MARL_INDEXCORRUPT);
    TPage* page = nullptr;
    index.GetPage(kSysTextSlot, number, page, false, &text_cursor);
    const bool param = page->Kind() == kPageParam;
    if (param) stream.insert(stream.end(), page->GetData(), page->GetData() + kPageDataSize);
    number = page->NextPage();
    index.ReleasePage(page);
    if (!param) Raise(MARL_INDEXCORRUPT);
  }
  size_t at = 0;
  auto read_u32 = [&](int32_t& value) {
    if (at + 4 > stream.size()) Raise(MARL_INDEXCORRUPT);
    value = data_format::GetI32(&stream[at]);
    at += 4;
  };
  auto read_item = [&]() {
    int32_t length = 0;
    read_u32(length);
    if (length < 0 || at + static_cast<size_t>(length) > stream.size()) Raise(MARL_INDEXCORRUPT);
    std::string item(reinterpret_cast<const char*>(&stream[at]), static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    return item;
  };
  int32_t count = 0;
  read_u32(count);
  if (count < 0) Raise(MARL_INDEXCORRUPT);
  for (int32_t i = 0; i < count; ++i) stop_words_.Add(read_item());
  space_chars_ = StrToCharSet(read_item());
  include_chars_ = StrToCharSet(read_item());
}

void TDataCursor::WriteTextIndexParams() {
  if (!text_params_changed_ || read_only_) return;
  std::vector<uint8_t> stream;
  auto put_u32 = [&stream](uint32_t value) {
    uint8_t bytes[4];
    data_format::PutU32(bytes, value);
    stream.insert(stream.end(), bytes, bytes + 4);
  };
  auto put_item = [&](std::string_view item) {
    item = item.substr(0, std::min<size_t>(item.size(), kPageDataSize));
    put_u32(static_cast<uint32_t>(item.size()));
    stream.insert(stream.end(), item.begin(), item.end());
  };
  put_u32(static_cast<uint32_t>(stop_words_.Count()));
  for (int i = 0; i < stop_words_.Count(); ++i) put_item(stop_words_.Strings(i));
  put_item(CharSetToStr(space_chars_));
  put_item(CharSetToStr(include_chars_));

  TIndexFile& index = table_->Index();
  table_->WriteLock();
  try {
    TByteOrderCursor text_cursor(kSysTextSlot);
    TPage* page = nullptr;
    const int32_t first = index.GetParamPage(kSysTextSlot);
    if (first != 0) {
      index.GetPage(kSysTextSlot, first, page, false, &text_cursor);
    } else {
      page = index.AllocatePage(kSysTextSlot);
      page->SetKind(kPageParam);
      index.SetParamPage(kSysTextSlot, page->Number());
    }
    for (size_t at = 0;;) {
      if (page->Kind() != kPageParam) {
        index.ReleasePage(page);
        Raise(MARL_INDEXCORRUPT);
      }
      const size_t chunk = std::min<size_t>(stream.size() - at, kPageDataSize);
      std::fill(page->GetData(), page->GetData() + kPageDataSize, 0);
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), chunk, page->GetData());
      page->SetChanged(true);
      at += chunk;
      if (at >= stream.size()) break;
      TPage* next = nullptr;
      if (page->NextPage() != 0) {
        index.GetPage(kSysTextSlot, page->NextPage(), next, false, &text_cursor);
      } else {
        next = index.AllocatePage(kSysTextSlot);
        next->SetKind(kPageParam);
        page->SetNextPage(next->Number());
        next->SetPrevPage(page->Number());
      }
      index.ReleasePage(page);
      page = next;
    }
    index.ReleasePage(page);
    index.MarkHeaderChanged();
    // Synced before it returns: the close that writes the settings reports them written, and
    // no commit may come later to sync them.
    table_->FlushDurably({.ForceIndex = true});
  } catch (...) {
    try {
      table_->WriteUnlock();
    } catch (...) {
      // The write's own error is the one to report.
    }
    throw;
  }
  table_->WriteUnlock();
  text_params_changed_ = false;
}

const TLanguageStringList& TDataCursor::GetStopWords() {
  LoadTextIndexParams();
  return stop_words_;
}

const TCharSet& TDataCursor::GetSpaceChars() {
  LoadTextIndexParams();
  return space_chars_;
}

const TCharSet& TDataCursor::GetIncludeChars() {
  LoadTextIndexParams();
  return include_chars_;
}

void TDataCursor::SetTextIndexParams(const std::vector<std::string>* stop_words,
                                     const TCharSet& space_chars, const TCharSet& include_chars) {
  stop_words_ = TLanguageStringList(language_id_, sort_id_);
  stop_words_.Sorted = true;
  if (stop_words != nullptr) {
    for (const std::string& word : *stop_words) stop_words_.Add(word);
  }
  space_chars_ = space_chars;
  include_chars_ = include_chars;
  text_params_loaded_ = true;
  text_params_changed_ = true;
}

}  // namespace dorvik::marl

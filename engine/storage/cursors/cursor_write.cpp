// Record insert, post, cancel and delete, and the field validity checks.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/expr/value_convert.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/cursors/cursor_write_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/formats/btree.h"
#include "engine/storage/formats/field_key.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {

using namespace data_format;

// ---- Write state ----

void TDataCursor::TWriteStateDeleter::operator()(TWriteState* state) const { delete state; }

TDataCursor::TWriteState& TDataCursor::Writes() {
  if (!writes_) writes_.reset(new TWriteState());
  writes_->Refresh(*table_);
  return *writes_;
}

void TDataCursor::InvalidateWriteIndexes() {
  if (writes_) {
    writes_->table = nullptr;
    writes_->current_number = -1;
  }
}

void TDataCursor::TWriteState::AfterWrite(TDataCursor& cursor, int32_t record_no, bool live,
                                          const uint8_t* record, bool reposition) {
  // The cursor's own write does not count as a change by another user (its flush saves the
  // change counters), so no re-synchronisation will bring its record sets, filters and range up
  // to date: that is done here for every write, re-positioned or not.
  if (cursor.visible_set_) {
    const auto bit = static_cast<uint32_t>(record_no);
    const bool passes = cursor.FilterWrittenRecord(record_no, live, record);
    for (TRecordsBitmap* set : {cursor.live_records_, cursor.visible_records_}) {
      if (set->Size() < bit) set->SetSize(bit);
      const bool was = set->GetBit(bit);
      const bool on = set == cursor.visible_records_ ? passes : live;
      if (on) {
        set->SetBit(bit);
      } else {
        set->ClearBit(bit);
      }
      if (set == cursor.visible_records_ && was != on) cursor.filtered_count_ += on ? 1 : -1;
    }
  }
  cursor.RecomputeRangeBounds();
  if (!reposition) return;
  // A deleted record is looked for by its key (or number): the cursor lands on what followed it.
  // The key is built on the stack: every positioned insert and post comes here.
  uint8_t bookmark[kMaxKeySize] = {};
  if (cursor.InNaturalOrder()) {
    PutLE32(bookmark, static_cast<uint32_t>(record_no));
  } else {
    cursor.BuildKey(record, bookmark);
  }
  cursor.SetToBookmark(bookmark, false, true);
}

bool TDataCursor::RecordChangedFlag() const { return writes_ && writes_->record_changed; }

void TDataCursor::TWriteState::Refresh(TDataTable& owner) {
  TIndexFile& index = owner.Index();
  const int count = index.GetIndexCount();
  const bool no_primary = owner.NoPrimaryKey();
  if (table == &owner && index_count == count && no_primary_key == no_primary) return;
  indexes.clear();
  const TDataFile& data = owner.Data();
  for (int slot = 0; slot <= count; ++slot) {
    const TIndexDescriptor desc = index.GetDescriptor(slot);
    if (slot == kPrimarySlot && (no_primary || desc.FieldCount == 0)) {
      indexes.push_back(nullptr);
    } else {
      indexes.push_back(std::make_unique<TIndexKeys>(slot, desc, data));
    }
  }
  deleted =
      std::make_unique<TIndexKeys>(kSysDeletedSlot, index.GetDescriptor(kSysDeletedSlot), data);
  const TIndexDescriptor text_desc = index.GetDescriptor(kSysTextSlot);
  text = std::make_unique<TIndexKeys>(kSysTextSlot, text_desc, data);
  text_fields.clear();
  for (int k = 0; k < text_desc.FieldCount && k < kMaxKeyFields; ++k) {
    TFieldDesc field;
    if (data.GetFieldDescByNumber(text_desc.FieldNumbers[k], field) != 0)
      text_fields.push_back(field);
  }
  new_keys.resize(size_t(count) + 1);
  old_keys.resize(size_t(count) + 1);
  for (int slot = 0; slot <= count; ++slot) {
    new_keys[size_t(slot)].assign(kMaxKeySize, 0);
    old_keys[size_t(slot)].assign(kMaxKeySize, 0);
  }
  table = &owner;
  index_count = count;
  no_primary_key = no_primary;
  current_number = -1;
}

TIndexKeys* TDataCursor::TWriteState::Keys(int slot) const {
  if (slot == kSysDeletedSlot) return deleted.get();
  if (slot == kSysTextSlot) return text.get();
  if (slot < 0 || size_t(slot) >= indexes.size()) return nullptr;
  return indexes[size_t(slot)].get();
}

void TDataCursor::TWriteState::Insert(TIndexKeys& keys, const uint8_t* key, int32_t record_number) {
  BTreeInsertKey(table->Index(), keys, key, record_number);
  if (tracking) TrackStep(keys, key, record_number, true);
}

void TDataCursor::TWriteState::Remove(TIndexKeys& keys, const uint8_t* key, int32_t record_number) {
  BTreeDeleteKey(table->Index(), keys, key);
  if (tracking) TrackStep(keys, key, record_number, false);
}

bool TDataCursor::TWriteState::Exists(TIndexKeys& keys, const uint8_t* key) {
  return BTreeFindKey(table->Index(), keys, key, false).Found;
}

void TDataCursor::TWriteState::Undo() {
  tracking = false;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const uint8_t* key = step_keys.data() + step->key_at;
    try {
      if (step->inserted) {
        BTreeDeleteKey(table->Index(), *step->keys, key);
      } else {
        BTreeInsertKey(table->Index(), *step->keys, key, step->record_number);
      }
    } catch (...) {
      // The error that started the undo is the one reported.
    }
  }
  ClearSteps();
}

namespace {

// Holds the table's write lock for one record write; taking it re-synchronises a cursor whose
// table another process changed.
class WriteLockScope {
 public:
  WriteLockScope(TDataCursor& cursor, TDataTable& table) : table_(table) {
    taken_ = !table.WriteLockHeld();
    if (!taken_) return;
    table.BeginRecordWrite();
    try {
      cursor.WriteLock();
    } catch (...) {
      table.EndRecordWrite();
      throw;
    }
  }
  ~WriteLockScope() {
    if (!taken_) return;
    table_.EndRecordWrite();
    try {
      table_.WriteUnlock();
    } catch (...) {
      // A failed release shows at the table's next lock operation.
    }
  }
  WriteLockScope(const WriteLockScope&) = delete;
  WriteLockScope& operator=(const WriteLockScope&) = delete;

 private:
  TDataTable& table_;
  bool taken_ = false;
};

// A pinned record of the data file, released on every way out.
class PinnedRecord {
 public:
  explicit PinnedRecord(TDataFile& data) : data_(data) {}
  ~PinnedRecord() { Release(); }
  PinnedRecord(const PinnedRecord&) = delete;
  PinnedRecord& operator=(const PinnedRecord&) = delete;
  void Release() {
    if (record != nullptr) data_.ReleaseRecord(record);
    record = nullptr;
  }
  TRecord* record = nullptr;

 private:
  TDataFile& data_;
};

// Tracks the index steps of one write; a write that ends without Commit takes them back.
template <class State>
class KeySteps {
 public:
  explicit KeySteps(State& state) : state_(state) {
    state_.ClearSteps();
    state_.tracking = true;
  }
  ~KeySteps() {
    if (state_.tracking) state_.Undo();
  }
  KeySteps(const KeySteps&) = delete;
  KeySteps& operator=(const KeySteps&) = delete;
  void Commit() {
    state_.tracking = false;
    state_.ClearSteps();
  }

 private:
  State& state_;
};

// The stored form of a validity text, for comparing with a stored value; false for a type that
// has no comparison.
bool StoredValueOf(const TFieldDesc& desc, const std::string& text, uint8_t* value) {
  switch (desc.Type()) {
    case field_type::kDate: {
      const int32_t v = DateTimeToDateValue(SqlStrToDate(text));
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kTime: {
      const int32_t v = DateTimeToTimeValue(SqlStrToTime(text));
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kTimestamp: {
      const double v = DateTimeToTimestampValue(SqlStrToDateTime(text));
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kSmallInt: {
      const auto v = static_cast<int16_t>(StrToInt(text));
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kInteger: {
      const int32_t v = StrToInt(text);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kWord: {
      const auto v = static_cast<uint16_t>(StrToInt(text));
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kLargeInt: {
      const int64_t v = StrToInt64(text);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kFloat: {
      const double v = SqlStrToFloat(text);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case field_type::kBcd:
      CurrencyToBcdValue(desc.Decimals() > 4 ? 4 : desc.Decimals(), SqlStrToCurr(text), value);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Validity checks ----

void TDataCursor::CheckRequirements(const uint8_t* buffer) const {
  if (!has_validity_) return;
  const int count = std::min<int>(GetTableFieldCount(), static_cast<int>(fields_.size()));
  for (int n = 0; n < count; ++n) {
    const TFieldDesc& desc = fields_[size_t(n)];
    const std::string minimum = desc.Minimum();
    const std::string maximum = desc.Maximum();
    if (!desc.Required() && minimum.empty() && maximum.empty()) continue;
    const bool auto_inc = desc.IsAutoInc();
    const uint8_t* value = auto_inc ? buffer + kRecId : buffer + desc.Offset() + 1;
    if (desc.Required() && !auto_inc && buffer[desc.Offset()] == 0) {
      CheckFieldError(MARL_REQDERR, desc.Name());
    }
    // A null field is compared by its stored value: zero, or the empty string.
    auto compare = [&](const std::string& text) -> int {
      if (desc.Type() == field_type::kString) {
        const char* chars = reinterpret_cast<const char*>(value);
        const std::string_view stored(chars, strnlen(chars, desc.PhysicalSize() - 1u));
        return LocaleCompareStr(language_id_, sort_id_, stored, false, 0, text);
      }
      uint8_t limit[64] = {};
      // The limits come from the table's header (or a server's description of it); one that
      // is not a value of its field means the header is damaged, not that the record is wrong.
      bool known = false;
      try {
        known = StoredValueOf(desc, text, limit);
      } catch (const EConvertError&) {
        CheckError(MARL_HEADERCORRUPT);
      }
      if (!known) return 0;
      uint8_t a[64] = {};
      uint8_t b[64] = {};
      BuildFieldKeyImage(desc, value, a, false, false, 0, 0);
      BuildFieldKeyImage(desc, limit, b, false, false, 0, 0);
      return std::memcmp(a + 1, b + 1, GetKeyDataSize(desc));
    };
    if (!minimum.empty() && compare(minimum) < 0) CheckFieldError(MARL_MINVALERR, desc.Name());
    if (!maximum.empty() && compare(maximum) > 0) CheckFieldError(MARL_MAXVALERR, desc.Name());
  }
}

// ---- Buffers ----

void TDataCursor::FlushBuffers(const TFlushOptions& options) {
  const bool force = options.Force;
  const bool clear = options.Clear;
  const bool data_changed = options.DataChanged;
  const bool index_changed = options.IndexChanged;
  const bool blob_changed = options.BlobChanged;
  // The table writes every dirty buffer; only the headers asked for get an advanced counter.
  const TDataTable::TFlushOptions table_options{
      .Release = clear,
      .ForceData = data_changed,
      .ForceFlush = force && directory_->Session().ForceBufferFlush(),
      .ForceBlob = blob_changed,
      .ForceIndex = index_changed};
  if (options.Durable) {
    table_->FlushDurably(table_options);
  } else {
    table_->FlushBuffers(table_options);
  }
  SaveChangeCounters();
}

// ---- Insert ----

void TDataCursor::AppendRecord(const uint8_t* buffer, bool reposition) {
  CheckWritable();
  CheckRequirements(buffer);
  WriteLockScope write_lock(*this, *table_);
  TWriteState& state = Writes();
  TDataFile& data = table_->Data();
  TIndexFile& index = table_->Index();

  state.record.assign(buffer, buffer + record_size_);
  uint8_t* record = state.record.data();
  int32_t id = GetI32(record + kRecId);
  if (!suppress_auto_inc_) {
    if (data.LastUniqueId() == INT32_MAX) Raise(MARL_FLDLIMIT);
    id = data.LastUniqueId() + 1;
    PutI32(record + kRecId, id);
  }
  record[kRecStatus] = kRecordLive;
  const int32_t record_no = data.NextFreeRecordNo();
  PutI32(record + kRecNumberOrNextFree, record_no);

  // Every check that can refuse the record comes before the first write.
  const bool check_unique = !internal_ || natural_order_;
  for (int slot = 0; slot <= state.index_count; ++slot) {
    TIndexKeys* keys = state.Keys(slot);
    if (keys == nullptr) continue;
    uint8_t* key = state.new_keys[size_t(slot)].data();
    keys->Build(record, key);
    if (check_unique && keys->Unique() && state.Exists(*keys, key)) {
      Raise(MARL_KEYVIOL, {}, keys->Descriptor().Name);
    }
  }
  uint8_t deleted_key[kSysDeletedKeySize];
  BuildDeletedIndexKey(kRecordLive, id, deleted_key);
  if (check_unique && suppress_auto_inc_ && state.Exists(*state.deleted, deleted_key)) {
    Raise(MARL_KEYVIOL, {}, kSysDeletedName);
  }

  const bool appended = record_no == data.NextRecordNo();
  const bool lockless = table_->Exclusive();
  if (!lockless) {
    if (table_->RecordCursorLocked(record_no)) Raise(MARL_RECLOCKFAILED);
    table_->LockRecord(record_no);
  }
  PinnedRecord slot(data);
  KeySteps<TWriteState> steps(state);
  bool slot_taken = false;
  bool blob_changed = false;
  int32_t old_id = 0;
  try {
    // Taking the slot can fail on a full file; it comes before any key.
    if (!data.GetNewRecord(nullptr, slot.record)) Raise(MARL_FILECORRUPT);
    slot_taken = true;
    old_id = slot.record->RecordId();
    if (!appended) {
      uint8_t old_key[kSysDeletedKeySize];
      BuildDeletedIndexKey(kRecordDeleted, old_id, old_key);
      state.Remove(*state.deleted, old_key, record_no);
    }
    state.Insert(*state.deleted, deleted_key, record_no);
    for (int slot_no = 0; slot_no <= state.index_count; ++slot_no) {
      TIndexKeys* keys = state.Keys(slot_no);
      if (keys != nullptr) state.Insert(*keys, state.new_keys[size_t(slot_no)].data(), record_no);
    }
    AddTextIndexEntries(record);
    // BLOB writes come after the keys, so that a failing one takes the keys back with it.
    if (table_->HasBlobFields() && OpenBlobCount() > 0) {
      AssignBlobRevisions(record, false);
      blob_changed = WriteChangedBlobs();
      ResetBlobFields(record, false);
    }

    slot.record->Clear(false);
    slot.record->SetStatus(kRecordLive);
    slot.record->SetData(record);
    slot.record->SetRecordId(id);
    if (!suppress_auto_inc_) {
      data.NextUniqueId();
    } else if (id > data.LastUniqueId()) {
      data.SetLastUniqueId(id);
    }
    index.IncRecordCount();
    steps.Commit();
  } catch (...) {
    state.Undo();
    if (slot_taken) {
      // The slot goes back to the free chain with its record-index key in the deleted form.
      try {
        slot.record->SetRecordId(appended ? 0 : old_id);
        data.FreeRecord(slot.record);
        if (appended) {
          uint8_t free_key[kSysDeletedKeySize];
          BuildDeletedIndexKey(kRecordDeleted, 0, free_key);
          BTreeInsertKey(index, *state.deleted, free_key, record_no);
        }
        slot.Release();
        FlushBuffers({.DataChanged = true, .IndexChanged = true});
      } catch (...) {
        // The first error is reported.
      }
    }
    if (!lockless) {
      try {
        table_->UnlockRecord(record_no);
      } catch (...) {
      }
    }
    throw;
  }
  std::memcpy(current_record_.data(), slot.record->Data(), record_size_);
  record_number_ = record_no;
  slot.Release();
  if (OpenBlobCount() > 0) FreeAllBlobs(false);
  FlushBuffers({.DataChanged = true, .IndexChanged = true, .BlobChanged = blob_changed});
  if (!lockless) table_->UnlockRecord(record_no);
  TWriteState::AfterWrite(*this, record_no, true, current_record_.data(), reposition);
}

// ---- Post ----

void TDataCursor::ModifyRecord(const uint8_t* buffer, bool unlock, bool reposition) {
  CheckWritable();
  CheckRequirements(buffer);
  const bool optimistic = directory_->Session().LockProtocol() == lpOptimistic;
  const std::vector<uint8_t> kept = current_record_;
  WriteLockScope write_lock(*this, *table_);
  TWriteState& state = Writes();
  TDataFile& data = table_->Data();
  const int32_t record_no = record_number_;
  if (record_no <= 0 || record_no > data.PhysicalRecordCount()) Raise(MARL_NOCURRREC);
  PinnedRecord current(data);
  if (!data.GetRecord(nullptr, record_no, 1, false, false, current.record)) Raise(MARL_NOCURRREC);
  const bool lockless = table_->Exclusive();
  bool locked_here = false;
  auto release_lock = [&] {
    if (locked_here) {
      try {
        UnlockRecord(record_no);
      } catch (...) {
      }
    }
  };
  if (current.record->Status() != kRecordLive) {
    if (optimistic) state.record_changed = true;
    Raise(MARL_KEYORRECDELETED);
  }
  if (optimistic && !exclusive_) {
    if (state.record_changed || !current.record->Equals(kept.data())) {
      state.record_changed = true;
      Raise(MARL_KEYORRECDELETED);
    }
    if (!lockless && LockedRecordNumber() != record_no) {
      LockRecord(record_no);
      locked_here = true;
    }
  } else if (!lockless && table_->RecordCursorLocked(record_no) &&
             LockedRecordNumber() != record_no) {
    // Another cursor of this process is editing the record.
    Raise(MARL_RECLOCKFAILED);
  }

  try {
    state.record.assign(buffer, buffer + record_size_);
    uint8_t* record = state.record.data();
    const uint8_t* old_record = current.record->Data();
    const int32_t old_id = current.record->RecordId();
    int32_t id = old_id;
    if (suppress_auto_inc_) {
      id = GetI32(record + kRecId);
      if (id > data.LastUniqueId()) data.SetLastUniqueId(id);
    } else {
      PutI32(record + kRecId, id);
    }
    record[kRecStatus] = kRecordLive;
    PutI32(record + kRecNumberOrNextFree, record_no);

    const bool check_unique = !internal_ || natural_order_;
    std::vector<bool> differs(size_t(state.index_count) + 1, false);
    for (int slot = 0; slot <= state.index_count; ++slot) {
      TIndexKeys* keys = state.Keys(slot);
      if (keys == nullptr) continue;
      // An edit of other fields leaves this index's key as it was: nothing to build or move.
      if (keys->SameKeySource(record, old_record)) continue;
      uint8_t* new_key = state.new_keys[size_t(slot)].data();
      uint8_t* old_key = state.old_keys[size_t(slot)].data();
      keys->Build(record, new_key);
      keys->Build(old_record, old_key);
      differs[size_t(slot)] = std::memcmp(new_key, old_key, keys->KeySize()) != 0;
      if (differs[size_t(slot)] && check_unique && keys->Unique() && state.Exists(*keys, new_key)) {
        Raise(MARL_KEYVIOL, {}, keys->Descriptor().Name);
      }
    }
    uint8_t new_deleted[kSysDeletedKeySize];
    uint8_t old_deleted[kSysDeletedKeySize];
    BuildDeletedIndexKey(kRecordLive, id, new_deleted);
    BuildDeletedIndexKey(kRecordLive, old_id, old_deleted);
    const bool id_changed = id != old_id;
    if (id_changed && check_unique && state.Exists(*state.deleted, new_deleted)) {
      Raise(MARL_KEYVIOL, {}, kSysDeletedName);
    }

    bool index_changed = false;
    KeySteps<TWriteState> steps(state);
    for (int slot = 0; slot <= state.index_count; ++slot) {
      if (!differs[size_t(slot)]) continue;
      TIndexKeys& keys = *state.Keys(slot);
      state.Remove(keys, state.old_keys[size_t(slot)].data(), record_no);
      state.Insert(keys, state.new_keys[size_t(slot)].data(), record_no);
      index_changed = true;
    }
    if (id_changed) {
      state.Remove(*state.deleted, old_deleted, record_no);
      state.Insert(*state.deleted, new_deleted, record_no);
      index_changed = true;
    }
    // The text index compares the record as read with the new one; the slot is still the old one.
    std::memcpy(current_record_.data(), old_record, record_size_);
    if (UpdateTextIndexEntries(record, current_record_.data())) index_changed = true;
    bool blob_changed = false;
    if (table_->HasBlobFields()) {
      // A value set to null without opening it (an UPDATE ... SET Notes = NULL) leaves its old
      // chain to be freed here; a value written through an open BLOB frees its own.
      for (const TFieldDesc& field : fields_) {
        if (field.Type() != field_type::kBlob || !field.IsStored()) continue;
        int32_t old_first = GetI32(old_record + field.Offset() + 1);
        if (old_first <= 0 || GetI32(record + field.Offset() + 1) != 0) continue;
        table_->Blob().FreeBlob(nullptr, old_first, true, record_no, 0);
        blob_changed = true;
      }
    }
    if (table_->HasBlobFields() && OpenBlobCount() > 0) {
      AssignBlobRevisions(record, false);
      if (WriteChangedBlobs()) blob_changed = true;
      ResetBlobFields(record, false);
    }
    steps.Commit();

    current.record->SetData(record);
    current.record->SetRecordId(id);
    std::memcpy(current_record_.data(), current.record->Data(), record_size_);
    current.Release();
    if (OpenBlobCount() > 0) FreeAllBlobs(false);
    FlushBuffers({.DataChanged = true, .IndexChanged = index_changed, .BlobChanged = blob_changed});
    if (unlock && !optimistic && !lockless && LockedRecordNumber() == record_no) {
      UnlockRecord(record_no);
    }
  } catch (...) {
    if (optimistic) release_lock();
    throw;
  }
  if (optimistic) release_lock();
  TWriteState::AfterWrite(*this, record_no, true, current_record_.data(), reposition);
}

// ---- Cancel ----

void TDataCursor::CancelRecord() {
  if (!open_) return;
  TWriteState& state = Writes();
  if (directory_->Session().LockProtocol() == lpOptimistic) {
    state.record_changed = false;
    return;
  }
  if (LockedRecordNumber() != 0) UnlockRecord(LockedRecordNumber());
}

// ---- Delete ----

// A change walking the whole table tests each record where the file's read-ahead run holds it
// and changes the few that pass, each the record the file read last: a block read further ahead
// would have moved the run past the records it changes, and each change read its record again.
int32_t TDataCursor::ReadRunRecords(int32_t count, const uint8_t** records, int32_t* numbers,
                                    std::vector<std::shared_ptr<const void>>& holds) {
  if (count <= 0) return 0;
  TOperationScope scope(*this, true);
  TDataFile& data = table_->Data();
  if (!InNaturalOrder() || has_computed_ || bof_ || eof_ || filtered_count_ <= 0 ||
      data.RecordSize() != record_size_) {
    return 0;
  }
  constexpr uint32_t kBatch = 128;
  uint32_t batch[kBatch];
  auto position = static_cast<uint32_t>(std::max(record_number_, 0));
  int32_t taken = 0;
  while (taken < count) {
    const uint32_t wanted = std::min(kBatch, static_cast<uint32_t>(count - taken));
    const uint32_t got = visible_records_->NextSetRun(position, batch, wanted);
    uint32_t k = 0;
    for (; k < got; ++k) {
      const uint8_t* bytes = data.RunRecordBytes(static_cast<int32_t>(batch[k]));
      if (bytes == nullptr) break;
      records[taken] = bytes;
      numbers[taken++] = static_cast<int32_t>(batch[k]);
    }
    if (k < wanted) break;
    position = batch[k - 1];
  }
  if (taken == 0) return 0;
  if (holds.empty() || holds.back().get() != data.RunBytesBlockId()) {
    holds.push_back(data.RunBytesBlock());
  }
  // Where reading the records one by one would have left the cursor.
  record_number_ = numbers[taken - 1];
  sequence_number_ = std::max(sequence_number_, 0) + taken;
  Nav().direction = 1;
  std::memcpy(current_record_.data(), records[taken - 1],
              std::min<size_t>(current_record_.size(), record_size_));
  return taken;
}

void TDataCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
  CheckWritable();
  WriteLockScope write_lock(*this, *table_);
  TWriteState& state = Writes();
  TDataFile& data = table_->Data();
  TIndexFile& index = table_->Index();
  const int32_t record_no = record_number_;
  if (record_no <= 0 || record_no > data.PhysicalRecordCount()) Raise(MARL_NOCURRREC);
  PinnedRecord current(data);
  if (!data.GetRecord(nullptr, record_no, 1, false, false, current.record)) Raise(MARL_NOCURRREC);
  if (current.record->Status() != kRecordLive) Raise(MARL_KEYORRECDELETED);
  const bool lockless = table_->Exclusive();
  bool locked_here = false;
  if (!lockless && table_->RecordCursorLocked(record_no)) {
    if (LockedRecordNumber() != record_no) Raise(MARL_RECLOCKFAILED);
    if (table_->HasBlobFields()) FreeAllBlobs(true);
  } else if (exclusive_ || current.record->Equals(buffer)) {
    if (!lockless) {
      table_->LockRecord(record_no);
      locked_here = true;
    }
  } else {
    Raise(MARL_KEYORRECDELETED);
  }

  try {
    const uint8_t* record = current.record->Data();
    const int32_t id = current.record->RecordId();
    KeySteps<TWriteState> steps(state);
    for (int slot = 0; slot <= state.index_count; ++slot) {
      TIndexKeys* keys = state.Keys(slot);
      if (keys == nullptr) continue;
      uint8_t* key = state.old_keys[size_t(slot)].data();
      keys->Build(record, key);
      state.Remove(*keys, key, record_no);
    }
    uint8_t live_key[kSysDeletedKeySize];
    uint8_t dead_key[kSysDeletedKeySize];
    BuildDeletedIndexKey(kRecordLive, id, live_key);
    BuildDeletedIndexKey(kRecordDeleted, id, dead_key);
    state.Remove(*state.deleted, live_key, record_no);
    state.Insert(*state.deleted, dead_key, record_no);
    RemoveTextIndexEntries(record);

    // The BLOB chains are freed last among the steps that can fail on a damaged file.
    bool blob_changed = false;
    if (table_->HasBlobFields()) {
      std::memcpy(current_record_.data(), record, record_size_);
      for (const TFieldDesc& field : fields_) {
        if (field.Type() != field_type::kBlob || !field.IsStored()) continue;
        uint8_t* slot = current_record_.data() + field.Offset();
        int32_t first = GetI32(slot + 1);
        if (first == 0) continue;
        table_->Blob().FreeBlob(nullptr, first, true, record_no, 0);
        std::memset(slot, 0, 5);
        blob_changed = true;
      }
    }
    index.DecRecordCount();
    steps.Commit();

    if (blob_changed) current.record->SetData(current_record_.data());
    data.FreeRecord(current.record);
    std::memcpy(current_record_.data(), current.record->Data(), record_size_);
    current.Release();
    if (OpenBlobCount() > 0) FreeAllBlobs(true);
    FlushBuffers({.DataChanged = true, .IndexChanged = true, .BlobChanged = blob_changed});
  } catch (...) {
    if (locked_here) {
      try {
        table_->UnlockRecord(record_no);
      } catch (...) {
      }
    }
    throw;
  }
  TWriteState::AfterWrite(*this, record_no, false, current_record_.data(), reposition);
  if (LockedRecordNumber() == record_no) UnlockRecord(record_no);
  if (locked_here) table_->UnlockRecord(record_no);
}

// ---- Deletes of a walk, gathered ----

// A DELETE walking its table in natural order takes out scattered records: one by one, each of
// their keys is removed from a leaf that is seldom the one the record before used, so nearly every
// removal loads a leaf that has gone cold. Gathered, each index's keys go in key order, and the
// removals on one leaf follow one another while it is at hand. The walk queues a record while the
// run it reads holds it (pinned, as DeleteRecord would pin it) and deletes the queue before
// anything could look at the table through it: a commit, the end of the walk or a failure.
// Only within a transaction: each record's change reaches the files at its end as before.

void TDataCursor::TWriteState::SortedSteps(TIndexKeys& keys, size_t count, size_t stride,
                                           const std::vector<TRecord*>& records, bool insert) {
  const uint8_t* base = batch_keys.data();
  const size_t size = keys.KeySize();
  const auto key_of = [&](uint32_t i) { return base + i * stride; };
  std::vector<uint32_t>& order = batch_order;
  order.resize(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  if (keys.ByteOrderKeys()) {
    // Most keys differ within their first eight bytes, compared as one number.
    std::vector<uint64_t>& heads = batch_heads;
    heads.resize(count);
    const size_t head = std::min<size_t>(size, 8);
    for (size_t i = 0; i < count; ++i) {
      uint64_t value = 0;
      const uint8_t* key = key_of(static_cast<uint32_t>(i));
      for (size_t b = 0; b < head; ++b) value |= uint64_t{key[b]} << (56 - 8 * b);
      heads[i] = value;
    }
    const auto before = [&](uint32_t a, uint32_t b) {
      if (heads[a] != heads[b]) return heads[a] < heads[b];
      return size > 8 && std::memcmp(key_of(a) + 8, key_of(b) + 8, size - 8) < 0;
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) {
      std::sort(order.begin(), order.end(), before);
    }
  } else {
    const auto before = [&](uint32_t a, uint32_t b) {
      return keys.CompareKeys(key_of(a), key_of(b), static_cast<int>(size)) < 0;
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) {
      std::sort(order.begin(), order.end(), before);
    }
  }
  if (insert) {
    for (const uint32_t i : order) Insert(keys, key_of(i), records[i]->RecordNo);
    return;
  }
  std::vector<const uint8_t*>& ordered = batch_ordered;
  ordered.resize(count);
  for (size_t n = 0; n < count; ++n) ordered[n] = key_of(order[n]);
  size_t removed = 0;
  const auto track = [&] {
    if (!tracking) return;
    for (size_t n = 0; n < removed; ++n) {
      TrackStep(keys, ordered[n], records[order[n]]->RecordNo, false);
    }
  };
  try {
    BTreeDeleteOrderedKeys(table->Index(), keys, ordered.data(), count, removed);
  } catch (...) {
    track();
    throw;
  }
  track();
}

bool TDataCursor::QueueDelete(int32_t record_no) {
  if (!open_ || !table_->IsInTransaction() || table_->HasBlobFields()) return false;
  TDataFile& data = table_->Data();
  if (record_no <= 0 || record_no > data.PhysicalRecordCount()) return false;
  TWriteState& state = Writes();
  if (state.queued_deletes.empty()) {
    state.queued_clears = data.BuffersCleared();
  } else if (state.queued_clears != data.BuffersCleared()) {
    return false;
  }
  state.queued_deletes.reserve(state.queued_deletes.size() + 1);
  TRecord* record = nullptr;
  if (!data.GetRecord(nullptr, record_no, 1, false, false, record)) return false;
  state.queued_deletes.push_back(record);
  return true;
}

void TDataCursor::DropQueuedDeletes() {
  if (!writes_ || writes_->queued_deletes.empty()) return;
  TWriteState& state = *writes_;
  // After a clear of the buffers the objects are no longer the file's to give back.
  if (table_ != nullptr && state.queued_clears == table_->Data().BuffersCleared()) {
    for (TRecord* record : state.queued_deletes) table_->Data().ReleaseRecord(record);
  }
  state.queued_deletes.clear();
}

int32_t TDataCursor::DeleteQueued() {
  if (!writes_ || writes_->queued_deletes.empty()) return 0;
  // Every way out lets go of the queue: the records deleted and those left to the caller.
  struct DropQueue {
    TDataCursor& cursor;
    ~DropQueue() { cursor.DropQueuedDeletes(); }
  } drop{*this};
  TWriteState& state = Writes();
  TDataFile& data = table_->Data();
  const std::vector<TRecord*>& records = state.queued_deletes;
  const auto cleared = [&] { return state.queued_clears != data.BuffersCleared(); };
  if (cleared()) return 0;
  CheckWritable();
  WriteLockScope write_lock(*this, *table_);
  if (cleared()) return 0;
  const bool lockless = table_->Exclusive();
  const size_t count = records.size();
  state.batch_locked.assign(count, 0);
  const auto unlock_taken = [&](size_t upto) {
    for (size_t i = 0; i < upto; ++i) {
      if (state.batch_locked[i] == 0) continue;
      try {
        table_->UnlockRecord(records[i]->RecordNo);
      } catch (...) {
      }
    }
  };
  // The records are locked in their order as DeleteRecord locks each; the first it would
  // refuse ends the batch (the caller takes it to DeleteRecord, which says why), a lock that
  // cannot be had after the records before it are deleted.
  size_t valid = 0;
  std::exception_ptr refused;
  for (; valid < count; ++valid) {
    TRecord* record = records[valid];
    const int32_t record_no = record->RecordNo;
    if (record->Status() != kRecordLive) break;
    if (lockless) continue;
    if (table_->RecordCursorLocked(record_no)) {
      if (LockedRecordNumber() != record_no) break;
      continue;
    }
    try {
      table_->LockRecord(record_no);
    } catch (...) {
      refused = std::current_exception();
      break;
    }
    state.batch_locked[valid] = 1;
    if (cleared()) {
      // Another writer's change found on the way let the buffers go: one by one, afresh.
      unlock_taken(valid + 1);
      return 0;
    }
  }
  if (valid > 0) {
    try {
      KeySteps<TWriteState> steps(state);
      // The steps' room at once: an index's removals, and each record's two record-index keys.
      size_t key_bytes = 2 * size_t(kSysDeletedKeySize);
      for (int slot = 0; slot <= state.index_count; ++slot) {
        if (const TIndexKeys* keys = state.Keys(slot)) key_bytes += keys->KeySize();
      }
      state.steps.reserve(valid * size_t(state.index_count + 3));
      state.step_keys.reserve(valid * key_bytes);
      for (int slot = 0; slot <= state.index_count; ++slot) {
        TIndexKeys* keys = state.Keys(slot);
        if (keys == nullptr) continue;
        // Each key is built where DeleteRecord builds it, and its bytes gathered.
        const size_t size = keys->KeySize();
        uint8_t* built = state.old_keys[size_t(slot)].data();
        state.batch_keys.resize(valid * size);
        for (size_t i = 0; i < valid; ++i) {
          keys->Build(records[i]->Data(), built);
          std::memcpy(state.batch_keys.data() + i * size, built, size);
        }
        state.SortedSteps(*keys, valid, size, records, false);
      }
      for (const uint8_t status : {kRecordLive, kRecordDeleted}) {
        state.batch_keys.resize(valid * size_t(kSysDeletedKeySize));
        for (size_t i = 0; i < valid; ++i) {
          BuildDeletedIndexKey(status, records[i]->RecordId(),
                               state.batch_keys.data() + i * size_t(kSysDeletedKeySize));
        }
        state.SortedSteps(*state.deleted, valid, size_t(kSysDeletedKeySize), records,
                          status == kRecordDeleted);
      }
      for (size_t i = 0; i < valid; ++i) RemoveTextIndexEntries(records[i]->Data());
      steps.Commit();
    } catch (...) {
      // The keys are back as they were. One by one the failure shows at the record it belongs
      // to, with the records before it deleted.
      unlock_taken(valid);
      return 0;
    }
    TIndexFile& index = table_->Index();
    for (size_t i = 0; i < valid; ++i) {
      index.DecRecordCount();
      data.FreeRecord(records[i]);
    }
    FlushBuffers({.DataChanged = true, .IndexChanged = true});
    for (size_t i = 0; i < valid; ++i) {
      TWriteState::AfterWrite(*this, records[i]->RecordNo, false, records[i]->Data(), false);
    }
    for (size_t i = 0; i < valid; ++i) {
      const int32_t record_no = records[i]->RecordNo;
      if (LockedRecordNumber() == record_no) UnlockRecord(record_no);
      if (state.batch_locked[i] != 0) table_->UnlockRecord(record_no);
    }
  }
  if (refused) std::rethrow_exception(refused);
  return static_cast<int32_t>(valid);
}

}  // namespace dorvik::marl

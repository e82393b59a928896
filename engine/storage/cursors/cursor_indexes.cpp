// Choosing the cursor's index, key maintenance of the current index, and adding, deleting and
// rebuilding indexes of a table.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_write_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/formats/btree.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

using namespace data_format;

namespace {

// Surrounding blanks do not count on either side, so a padded name still finds its index.
bool SameIndexName(std::string_view a, std::string_view b) { return SameText(Trim(a), Trim(b)); }

// Gives back a page and every page below it to the index's free chain.
void FreeIndexPages(TIndexFile& index, int slot, int32_t number, int depth) {
  // Callers start at depth 1 with the root. The limit ends the descent when damaged page pointers
  // form a loop, which would otherwise recurse without end.
  if (depth > TPagePath::kMaxDepth) index.RaiseIndexError(MARL_INDEXCORRUPT);
  TPage* page = nullptr;
  index.GetPage(slot, number, page, false, nullptr);
  try {
    if (!page->IsLeaf()) {
      // Child pointers are numbered from 1. The page stays held while its children are freed
      // because the loop still reads its pointers, so one page per level is held at a time.
      for (int n = 1; n <= page->KeyCount(); ++n) {
        FreeIndexPages(index, slot, page->GetPointer(n), depth + 1);
      }
    }
    index.FreePage(page);
  } catch (...) {
    index.ReleasePage(page);
    throw;
  }
  index.ReleasePage(page);
}

}  // namespace

// ---- Selection ----

// The descriptor alone is read and kept here: the write state's key objects are built when a
// write first asks for them (Writes), not for every read-only cursor that picks an order or
// answers a filter from an index.
const TIndexDescriptor& TDataCursor::CurrentIndexDescriptor() {
  // Natural order has no stored descriptor, so a shared empty one is returned and no write state
  // is created.
  if (index_number_ == kNaturalOrder) {
    static const TIndexDescriptor kNoIndex;
    return kNoIndex;
  }
  if (!writes_) writes_.reset(new TWriteState());
  const TWriteState& state = *writes_;
  // The kept description is good only for this index number, table, index count and primary key
  // flag; a change in one of them forces a reload. The returned reference points into the write
  // state, so a later load for another index overwrites what it shows.
  if (state.current_number != index_number_ || state.current_table != table_ ||
      state.current_index_count != table_->Index().GetIndexCount() ||
      state.current_no_primary_key != table_->NoPrimaryKey()) {
    LoadIndexProperties();
  }
  return state.current;
}

// A filter on an indexed field selects that index and goes back to natural order each time it
// is placed: natural order reads nothing and leaves the index's description kept, and selecting
// an index whose stored description is byte for byte the kept one does not decode it again.
void TDataCursor::LoadIndexProperties() {
  if (index_number_ == kNaturalOrder) return;
  if (!writes_) writes_.reset(new TWriteState());
  TWriteState& state = *writes_;
  TIndexFile& store = table_->Index();
  uint8_t bytes[kDescriptorSize];
  store.GetDescriptorBytes(index_number_, bytes);
  const int index_count = store.GetIndexCount();
  const bool no_primary_key = table_->NoPrimaryKey();
  // The byte comparison catches a descriptor rewritten under the same number, which the other four
  // values would not show.
  if (state.current_number == index_number_ && state.current_table == table_ &&
      state.current_index_count == index_count && state.current_no_primary_key == no_primary_key &&
      std::memcmp(state.current_bytes, bytes, kDescriptorSize) == 0) {
    return;
  }
  // Decoding comes before the identifying values are stored, so if it throws, the earlier
  // description still stands beside its own number.
  state.current = TIndexDescriptor::Decode(bytes);
  std::memcpy(state.current_bytes, bytes, kDescriptorSize);
  state.current_number = index_number_;
  state.current_table = table_;
  state.current_index_count = index_count;
  state.current_no_primary_key = no_primary_key;
}

// Changes only the number and its description. The cursor's position still belongs to the old
// index until the caller resets or re-seeks it.
void TDataCursor::SelectIndex(int number) {
  index_number_ = static_cast<uint8_t>(number);
  LoadIndexProperties();
}

// Makes `number` current with a fresh position on the record the cursor was on (nearest key).
static void SwitchIndexKeepingRecord(TDataCursor& cursor, int number, bool on_record,
                                     int32_t record_no, const std::vector<uint8_t>& record) {
  // The new index must be current before the bookmark is made, since the bookmark's form depends
  // on it. The reset drops the old position, which is why callers pass in a copy of the record.
  cursor.SelectIndex(number);
  cursor.ResetNavigation();
  if (!on_record) return;
  // In natural order the bookmark is the record number in little-endian form: record 258 gives the
  // bytes 02 01 00 00. In other orders it is the record's key in the new index.
  std::vector<uint8_t> bookmark(kMaxKeySize, 0);
  if (cursor.InNaturalOrder()) {
    PutLE32(bookmark.data(), static_cast<uint32_t>(record_no));
  } else {
    cursor.BuildKey(record.data(), bookmark.data());
  }
  cursor.SetToBookmark(bookmark.data(), true, true);
}

void TDataCursor::SetIndexName(std::string_view name) {
  // Naming the current index again keeps its range and position. The natural order test keeps the
  // empty placeholder descriptor from counting as a match.
  if (SameIndexName(name, CurrentIndexDescriptor().Name) && index_number_ != kNaturalOrder) return;
  // A new index starts without a range, also when the name turns out to be unknown.
  range_start_key_.assign(kMaxKeyFieldBytes, 0);
  range_end_key_.assign(kMaxKeyFieldBytes, 0xFF);
  range_active_ = false;
  const int count = GetIndexCount();
  // The count leaves out slot 0, so the loop includes its upper end: a count of 2 means slots 0, 1
  // and 2.
  for (int slot = 0; slot <= count; ++slot) {
    if (!SameIndexName(name, table_->Index().GetDescriptor(slot).Name)) continue;
    const bool on_record = !bof_ && !eof_ && record_number_ != 0;
    const std::vector<uint8_t> record = current_record_;
    // Set ahead of the switch so that the natural order test below answers for the new index and
    // not the old one.
    index_number_ = static_cast<uint8_t>(slot);
    if (InNaturalOrder()) visible_set_ = true;
    SwitchIndexKeepingRecord(*this, slot, on_record, record_number_, record);
    return;
  }
  Raise(MARL_INVALIDINDEXNAME, {}, name);
}

void TDataCursor::SetIndexNumber(int number) {
  if (number == index_number_) return;
  // Besides slots 0 to the index count, the two system slots and natural order may be chosen by
  // number. An unknown number raises only after the range is cleared, but leaves the current index
  // and position alone.
  const bool known = (number >= 0 && number <= GetIndexCount()) || number == kSysDeletedSlot ||
                     number == kSysTextSlot || number == kNaturalOrder;
  range_start_key_.assign(kMaxKeyFieldBytes, 0);
  range_end_key_.assign(kMaxKeyFieldBytes, 0xFF);
  range_active_ = false;
  if (!known) Raise(MARL_INVALIDINDEXNAME, {}, std::to_string(number));
  const bool on_record = !bof_ && !eof_ && record_number_ != 0;
  const std::vector<uint8_t> record = current_record_;
  index_number_ = static_cast<uint8_t>(number);
  if (InNaturalOrder()) visible_set_ = true;
  SwitchIndexKeepingRecord(*this, number, on_record, record_number_, record);
}

int TDataCursor::GetIndexCount() const { return table_->Index().GetIndexCount(); }

// The caller's buffer must have room for kDescriptorSize bytes; natural order fills it with zeros.
void TDataCursor::GetIndexDesc(int number, uint8_t* descriptor) const {
  if (number == kNaturalOrder) {
    std::memset(descriptor, 0, kDescriptorSize);
    return;
  }
  table_->Index().GetDescriptorBytes(number, descriptor);
}

// The caller's array must have room for kMaxKeyFields numbers. Natural order gives zeros, and a
// zero also ends a field list in AddIndex.
void TDataCursor::GetIndexFieldNumbers(int number, uint16_t* numbers) const {
  if (number == kNaturalOrder) {
    std::fill(numbers, numbers + kMaxKeyFields, uint16_t{0});
    return;
  }
  table_->Index().GetKeyFields(number, numbers);
}

bool TDataCursor::IndexExists(std::string_view name) const {
  return table_->Index().IndexNameExists(name);
}

bool TDataCursor::HasNoPrimaryKey() const { return table_->NoPrimaryKey(); }

// ---- Keys of the current index ----

void TDataCursor::InsertKey(const uint8_t* key, int32_t record_number) {
  TIndexKeys* keys = Writes().Keys(index_number_);
  if (keys == nullptr) Raise(MARL_INVALIDINDEXNAME, {}, std::to_string(index_number_));
  BTreeInsertKey(table_->Index(), *keys, key, record_number);
}

void TDataCursor::DeleteKey(const uint8_t* key) {
  TIndexKeys* keys = Writes().Keys(index_number_);
  if (keys == nullptr) Raise(MARL_INVALIDINDEXNAME, {}, std::to_string(index_number_));
  BTreeDeleteKey(table_->Index(), *keys, key);
}

void TDataCursor::ModifyKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_number) {
  TIndexKeys* keys = Writes().Keys(index_number_);
  if (keys == nullptr) Raise(MARL_INVALIDINDEXNAME, {}, std::to_string(index_number_));
  // The old key must be present before anything changes. If it is missing, index and records
  // disagree, and the error is raised with the tree untouched.
  if (!BTreeFindKey(table_->Index(), *keys, old_key, false).Found) {
    table_->Index().RaiseIndexError(MARL_INDEXCORRUPT);
  }
  // Deleting first means the tree never holds both entries for the record, which matters most when
  // the old and new keys are equal.
  BTreeDeleteKey(table_->Index(), *keys, old_key);
  BTreeInsertKey(table_->Index(), *keys, new_key, record_number);
}

// ---- Adding and deleting indexes ----

void TDataCursor::AddIndex(const TIndexDescriptor& descriptor, bool server) {
  (void)server;
  // A temporary index needs neither exclusive use nor a writable table.
  if (!descriptor.Temporary) {
    CheckExclusive();
    CheckWritable();
  }
  // Works on a copy, because the key size, field count and root page are worked out here and not
  // taken from the caller.
  TIndexDescriptor desc = descriptor;
  TDataFile& data = table_->Data();
  int count = 0;
  int key_size = 0;
  // The field list ends at the first zero or after kMaxKeyFields entries. Each field takes its
  // data size plus one byte, so fields of 4 and 10 bytes give 5 + 11 = 16.
  for (; count < kMaxKeyFields && desc.FieldNumbers[count] != 0; ++count) {
    TFieldDesc field;
    if (data.GetFieldDescByNumber(desc.FieldNumbers[count], field) == 0) {
      Raise(MARL_INVALIDIDXDESC, std::to_string(desc.FieldNumbers[count]), desc.Name);
    }
    key_size += GetKeyDataSize(field) + 1;
  }
  // The limit covers the field part alone; the record ID is added afterwards. A size of zero means
  // the descriptor named no fields.
  if (key_size == 0 || key_size > kMaxKeyFieldBytes) Raise(MARL_INVALIDKEY, {}, desc.Name);
  if (!desc.Unique) key_size += kRecordIdSize;
  desc.KeySize = static_cast<uint16_t>(key_size);
  desc.FieldCount = static_cast<uint8_t>(count);
  desc.RootPage = 0;

  TIndexFile& index = table_->Index();
  const int previous = index_number_;
  // A lock the caller already holds is left in place on both the normal and the failing way out.
  const bool had_write_lock = table_->WriteLockHeld();
  if (!had_write_lock) table_->WriteLock();
  try {
    index.AddIndex(desc);
    // Key objects made before the new index existed are dropped first, so the ones fetched below
    // match the new set. The new index sits in the last slot, whose number equals the count.
    InvalidateWriteIndexes();
    const int slot = index.GetIndexCount();
    TIndexKeys& keys = *Writes().Keys(slot);
    std::vector<uint8_t> key(kMaxKeySize, 0);
    const int32_t physical = data.PhysicalRecordCount();
    const int interval = std::max<int>(1, GetProgressInterval());
    int reported = -1;
    try {
      for (int32_t record_no = 1; record_no <= physical; ++record_no) {
        TRecord* record = nullptr;
        data.GetRecord(nullptr, record_no, 1, false, true, record);
        const bool live = record->Status() == kRecordLive;
        if (live) keys.Build(record->Data(), key.data());
        // The key is already in its own buffer, so the record can be released before the duplicate
        // check, which may raise.
        data.ReleaseRecord(record);
        if (live) {
          // Duplicates refuse the index: no record is dropped to make a key unique.
          if (keys.Unique() && BTreeFindKey(index, keys, key.data(), false).Found) {
            Raise(MARL_KEYVIOL, {}, desc.Name);
          }
          BTreeInsertKey(index, keys, key.data(), record_no);
        }
        // The product needs 64 bits: at record 30,000,000 it is 3,000,000,000, beyond a 32-bit
        // int.
        const int percent = static_cast<int>(int64_t{record_no} * 100 / physical);
        // With an interval of 10 and 200 records, the first report is 1 percent at record 2, then
        // 11 at record 22, and so on to 91. The call after the loop then supplies 100. An empty
        // table reports nothing.
        if (percent - reported >= interval || (reported < 0 && percent > 0)) {
          reported = percent;
          DoProgress(percent);
        }
      }
      if (physical > 0 && reported != 100) DoProgress(100);
    } catch (...) {
      // No half-built index is left behind.
      try {
        // The pages are freed while the slot still exists, since the root page is looked up
        // through it.
        if (index.GetRootPage(slot) != 0) {
          FreeIndexPages(index, slot, index.GetRootPage(slot), 1);
          index.SetRootPage(slot, 0);
        }
        index.DeleteIndex(slot, true);
        InvalidateWriteIndexes();
        FlushBuffers({.IndexChanged = true});
      } catch (...) {
        // The build error is the one reported.
      }
      throw;
    }
    // The index is reported made: it must outlast a power loss.
    FlushBuffers({.IndexChanged = true, .Durable = !desc.Temporary});
  } catch (...) {
    SelectIndex(previous);
    if (!had_write_lock) table_->WriteUnlock();
    ResetNavigation();
    throw;
  }
  // The index count has grown, so this reloads the previous index's description, and does so while
  // the write lock is still held.
  SelectIndex(previous);
  if (!had_write_lock) table_->WriteUnlock();
  // The cursor starts again before the first record of its index.
  ResetNavigation();
}

void TDataCursor::DeleteIndex(std::string_view name, bool remove_descriptor) {
  CheckExclusive();
  CheckWritable();
  const int count = GetIndexCount();
  int found = -1;
  for (int slot = 0; slot <= count && found < 0; ++slot) {
    if (SameIndexName(name, table_->Index().GetDescriptor(slot).Name)) found = slot;
  }
  if (found < 0) Raise(MARL_INVALIDINDEXNAME, {}, name);
  // The flag is turned round here: remove_descriptor asks for removal, while the called method
  // takes keep_descriptor.
  DeleteIndexByNumber(found, !remove_descriptor);
  // The cursor ends on the primary slot whichever index was current before.
  SelectIndex(kPrimarySlot);
  if (InNaturalOrder()) visible_set_ = true;
  ResetNavigation();
}

void TDataCursor::DeleteIndexByNumber(int number, bool keep_descriptor) {
  TIndexFile& index = table_->Index();
  const bool had_write_lock = table_->WriteLockHeld();
  if (!had_write_lock) table_->WriteLock();
  try {
    const int32_t root = index.GetRootPage(number);
    if (root != 0) {
      FreeIndexPages(index, number, root, 1);
      // Zero marks an index without a tree. With a kept descriptor this stops the slot from
      // pointing at pages already given back.
      index.SetRootPage(number, 0);
    }
    // The primary slot is deleted even when keep_descriptor is true; the flag matters only for
    // other slots.
    if (number == kPrimarySlot) {
      index.DeleteIndex(kPrimarySlot, true);
    } else if (!keep_descriptor) {
      index.DeleteIndex(number, true);
    }
    InvalidateWriteIndexes();
    FlushBuffers({.IndexChanged = true, .Durable = true});
  } catch (...) {
    // The tree may be partly freed by now, so the key objects are dropped on failure too.
    InvalidateWriteIndexes();
    if (!had_write_lock) table_->WriteUnlock();
    throw;
  }
  if (!had_write_lock) table_->WriteUnlock();
}

// Replaces the stored description only. This method builds no keys and takes no lock, and it does
// not flush.
void TDataCursor::SetIndexDescriptor(int number, const TIndexDescriptor& descriptor) {
  table_->Index().SetDescriptor(number, descriptor);
  InvalidateWriteIndexes();
}

void TDataCursor::SetIndexNameAndFields(int number, const TIndexDescriptor& descriptor) {
  table_->Index().SetNameAndFields(number, descriptor);
  InvalidateWriteIndexes();
}

// The count excludes slot 0, the same count that the name searches run up to.
void TDataCursor::SetSecondaryIndexCount(int count) {
  table_->Index().SetIndexCount(count);
  InvalidateWriteIndexes();
}

void TDataCursor::SetNoPrimaryKey(bool flag) {
  table_->Index().SetNoPrimaryKey(flag);
  InvalidateWriteIndexes();
}

void TDataCursor::RebuildRecordIndex() {
  const bool had_write_lock = table_->WriteLockHeld();
  if (!had_write_lock) table_->WriteLock();
  const int previous = index_number_;
  try {
    TIndexFile& index = table_->Index();
    TDataFile& data = table_->Data();
    // The flag is set before the key objects are fetched, so they are made for a table without a
    // primary key. It stays set when the rebuild ends.
    index.SetNoPrimaryKey(true);
    InvalidateWriteIndexes();
    TIndexKeys& keys = *Writes().Keys(kSysDeletedSlot);
    const int32_t physical = data.PhysicalRecordCount();
    int32_t live = 0;
    uint8_t key[kSysDeletedKeySize];
    for (int32_t record_no = 1; record_no <= physical; ++record_no) {
      TRecord* record = nullptr;
      data.GetRecord(nullptr, record_no, 1, false, true, record);
      const uint8_t status = record->Status();
      // Status and record ID are read into the key before the record is released. Records that are
      // not live get a key too, with their status as part of it.
      BuildDeletedIndexKey(status, record->RecordId(), key);
      data.ReleaseRecord(record);
      if (status == kRecordLive) ++live;
      BTreeInsertKey(index, keys, key, record_no);
    }
    // Only live records count: five physical records with two deleted give five keys but a record
    // count of 3.
    index.SetRecordCount(live);
    FlushBuffers({.IndexChanged = true});
  } catch (...) {
    SelectIndex(previous);
    if (!had_write_lock) table_->WriteUnlock();
    throw;
  }
  SelectIndex(previous);
  if (!had_write_lock) table_->WriteUnlock();
}

}  // namespace dorvik::marl

// Bookmarks and record blocks.
#include <algorithm>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

uint16_t TDataCursor::GetKeySize() {
  PrepareNavigation();
  return InNaturalOrder() ? 4 : Nav().key_size;
}

void TDataCursor::GetBookmark(uint8_t* buffer) {
  TNavState& nav = Nav();
  if (InNaturalOrder()) {
    PutLE32(buffer, static_cast<uint32_t>(record_number_));
    return;
  }
  // The private copy of the current key stands for the leaf page copy's current slot; an empty
  // cursor holds no page and gives zero bytes.
  if (nav.leaf_page == 0 && !nav.unplaced) {
    std::memset(buffer, 0, nav.key_size);
  } else {
    std::memcpy(buffer, nav.current_key.data(), nav.key_size);
  }
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keep_cracks, bool skip_check) {
  TOperationScope scope(*this, !skip_check);
  TNavState& nav = Nav();
  if (InNaturalOrder()) {
    const bool was_bof = bof_, was_eof = eof_;
    SetExplicitRecordNumber(GetLE32s(bookmark));
    if (keep_cracks && !(bof_ && eof_)) {
      if (was_bof && !was_eof) {
        bof_ = true;
      } else if (was_eof && !was_bof) {
        eof_ = true;
      }
    }
  } else {
    std::vector<uint8_t> key(bookmark, bookmark + nav.key_size);
    GotoKey(key.data(), true, keep_cracks);
  }
  LoadCurrentRecord(1);
  if (keep_cracks) return true;
  if (bof_ || eof_) return false;
  std::vector<uint8_t> now(std::max<int>(nav.key_size, 4), 0);
  GetBookmark(now.data());
  return CompareBookmarks(now.data(), bookmark) == 0;
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
  if (InNaturalOrder()) {
    const int32_t x = GetLE32s(a), y = GetLE32s(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  PrepareNavigation();
  return CompareKeys(a, b, Nav().key_size);
}

uint16_t TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffer) {
  std::vector<std::shared_ptr<const void>> no_holds;
  return ReadRecordRefs(count, buffer, nullptr, no_holds);
}

// One ReadRecordRefs call's state: where the records go (slots, or references into the file's
// read-ahead run), the copy of a span still to be made, and the batch of visible records taken
// from the set. Its steps are inlined into ReadRecordRefs, and nothing takes the object's
// address: its members stay in registers as the locals of one function would, which a read of
// a block's every record needs. The batch lies beside it (`batch`), as the set's look-up
// writes into it.
class TDataCursor::TBlockRead {
 public:
  TBlockRead(TDataCursor& cursor, uint8_t* buffer, const uint8_t** records,
             std::vector<std::shared_ptr<const void>>& holds, uint32_t* batch)
      : cursor_(cursor),
        data_(cursor.table_->Data()),
        nav_(cursor.Nav()),
        buffer_(buffer),
        records_(records),
        holds_(holds),
        natural_(cursor.InNaturalOrder()),
        stored_(std::min<size_t>(cursor.record_size_, data_.RecordSize())),
        by_reference_(records != nullptr && stored_ == cursor.record_size_),
        walk_visible_(natural_ && !cursor.has_computed_ && stored_ == cursor.record_size_),
        held_block_(holds.empty() ? nullptr : holds.back().get()),
        batch_(batch) {}

  uint8_t* SlotOf(int32_t i) const {
    return buffer_ + static_cast<size_t>(i) * cursor_.record_size_;
  }
  // The cursor stands in a non-empty visible set in natural order, with plain records.
  bool CanWalkVisible() const {
    return walk_visible_ && !cursor_.bof_ && !cursor_.eof_ && cursor_.filtered_count_ > 0;
  }
  // Takes the records after record i that the read-ahead run holds, a batch of the visible set
  // at a time, and moves the cursor to the last one taken: the index of the next record to read.
  [[gnu::always_inline]] int32_t WalkVisible(int32_t i, int32_t count);
  // Moves the cursor to its next record (the batch's or the set's next, else by a call): false
  // at the end.
  [[gnu::always_inline]] bool StepToNext();
  // Puts the cursor's record into slot i, or refers to it.
  [[gnu::always_inline]] void ReadCurrent(int32_t i, uint8_t* slot);
  // The pending span copied, and the cursor's own copy of its current record made from the last
  // record read.
  [[gnu::always_inline]] void KeepLast();
  static constexpr uint32_t kBatch = 128;

 private:
  // With `records`, a record the read-ahead run holds is given where the run holds it, and the
  // run's block is held so that later reads leave it alone.
  void Refer(int32_t i, const uint8_t* bytes) {
    if (data_.RunBytesBlockId() != held_block_) {
      holds_.push_back(data_.RunBytesBlock());
      held_block_ = data_.RunBytesBlockId();
    }
    records_[i] = bytes;
  }
  void CopySpan() {
    if (span_bytes_ != 0) std::memcpy(span_to_, span_from_, span_bytes_);
    span_bytes_ = 0;
  }
  void AddToSpan(const uint8_t* bytes, uint8_t* slot) {
    if (span_bytes_ != 0 && span_from_ + span_bytes_ == bytes && span_to_ + span_bytes_ == slot) {
      span_bytes_ += stored_;
      return;
    }
    CopySpan();
    span_from_ = bytes;
    span_to_ = slot;
    span_bytes_ = stored_;
  }
  // The cursor's current record's bytes read from the file after the read-ahead run missed it:
  // where they were read to, or the slot zeroed when two reads gave nothing (as a single read
  // leaves it). Static: the object's address is not to be taken (see above).
  [[gnu::always_inline]] static const uint8_t* ReadMissed(TDataCursor& cursor, TDataFile& data,
                                                          TNavState& nav, bool natural,
                                                          uint8_t* slot);
  bool BatchHoldsNext() const {
    return batch_next_ < batch_count_ && batch_set_ == cursor_.visible_records_ &&
           batch_version_ == cursor_.visible_records_->Version() &&
           batch_after_ == static_cast<uint32_t>(std::max(cursor_.record_number_, 0));
  }
  TDataCursor& cursor_;
  TDataFile& data_;
  TNavState& nav_;
  uint8_t* const buffer_;
  const uint8_t** const records_;
  std::vector<std::shared_ptr<const void>>& holds_;
  const bool natural_;
  const size_t stored_;
  const bool by_reference_;
  const bool walk_visible_;
  const void* held_block_;
  // Without `records`, records lying one after another in the read-ahead run's bytes go into
  // their slots in one copy. The run's bytes stay until the next read that misses or moves the
  // cursor by a call, so the pending copy is made before any of those.
  const uint8_t* span_from_ = nullptr;
  uint8_t* span_to_ = nullptr;
  size_t span_bytes_ = 0;
  // The last record read, where it lies: the cursor's current record is copied from it.
  const uint8_t* last_ = nullptr;
  // In natural order the visible records are taken from the set a batch at a time, and those
  // the read-ahead run holds are given in one loop without a call each. A batch serves while
  // the set is the one it came from, unchanged, and the cursor stands where the batch left it:
  // a read's lock may find the table changed and rebuild the set.
  uint32_t* const batch_;  // kBatch records
  uint32_t batch_count_ = 0;
  uint32_t batch_next_ = 0;
  uint32_t batch_after_ = 0;  // batch_[batch_next_] is the first set record after this one
  const TRecordsBitmap* batch_set_ = nullptr;
  uint64_t batch_version_ = 0;
  // The first batches are short: an inner table of a join takes a few records of its block
  // before it moves on, and a batch taken further than that is wasted.
  uint32_t batch_room_ = 16;
};

inline const uint8_t* TDataCursor::TBlockRead::ReadMissed(TDataCursor& cursor, TDataFile& data,
                                                          TNavState& nav, bool natural,
                                                          uint8_t* slot) {
  const int32_t record_no = cursor.record_number_;
  const size_t record_size = cursor.record_size_;
  const uint8_t* bytes = nullptr;
  for (int attempt = 0; bytes == nullptr; ++attempt) {
    if (attempt == 2) {
      std::memset(slot, 0, record_size);
      return slot;
    }
    if (record_no <= 0 || record_no > data.PhysicalRecordCount()) cursor.Raise(MARL_FILECORRUPT);
    if (!data.ReadRecordBytes(&nav, record_no, 1, !natural, true, bytes)) bytes = nullptr;
  }
  return bytes;
}

inline int32_t TDataCursor::TBlockRead::WalkVisible(int32_t i, int32_t count) {
  TDataCursor& c = cursor_;
  if (!BatchHoldsNext()) batch_next_ = batch_count_ = 0;
  auto position = static_cast<uint32_t>(std::max(c.record_number_, 0));
  int32_t sequence = std::max(c.sequence_number_, 0);
  int32_t taken = i;
  // The batch's records the run holds, found first into this frame's own array: with no other
  // store in the loop, what the file's look-up reads stays in registers throughout.
  const uint8_t* run_records[kBatch];
  while (taken < count) {
    if (batch_next_ == batch_count_) {
      batch_next_ = 0;
      batch_count_ = c.visible_records_->NextSetRun(
          position, batch_, std::min(batch_room_, static_cast<uint32_t>(count - taken)));
      batch_room_ = std::min(batch_room_ * 2, kBatch);
      batch_set_ = c.visible_records_;
      batch_version_ = c.visible_records_->Version();
      if (batch_count_ == 0) break;
    }
    const uint32_t room =
        std::min(batch_count_ - batch_next_, static_cast<uint32_t>(count - taken));
    uint32_t found = 0;
    while (found < room) {
      const uint8_t* bytes =
          data_.RunRecordBytes(static_cast<int32_t>(batch_[batch_next_ + found]));
      if (bytes == nullptr) break;
      run_records[found++] = bytes;
    }
    if (found == 0) break;
    if (by_reference_) {
      Refer(taken, run_records[0]);
      std::memcpy(records_ + taken, run_records, found * sizeof(run_records[0]));
      last_ = run_records[found - 1];
    } else {
      for (uint32_t k = 0; k < found; ++k) {
        uint8_t* slot = SlotOf(taken + static_cast<int32_t>(k));
        AddToSpan(run_records[k], slot);
        last_ = slot;
      }
    }
    batch_next_ += found;
    position = batch_[batch_next_ - 1];
    sequence += static_cast<int32_t>(found);
    taken += static_cast<int32_t>(found);
    // A record the run does not hold is read the general way.
    if (found < room) break;
  }
  batch_after_ = position;
  if (taken != i) {
    c.record_number_ = static_cast<int32_t>(position);
    c.sequence_number_ = sequence;
    nav_.direction = 1;
  }
  return taken;
}

inline bool TDataCursor::TBlockRead::StepToNext() {
  TDataCursor& c = cursor_;
  uint32_t next = 0;
  if (!c.bof_ && natural_ && !c.eof_ && c.filtered_count_ > 0) {
    // Under these conditions the walk has just run and left the batch, where it holds records,
    // starting at the cursor's next one.
    if (batch_next_ < batch_count_) {
      next = batch_[batch_next_++];
      batch_after_ = next;
    } else {
      next = c.visible_records_->NextSet(static_cast<uint32_t>(std::max(c.record_number_, 0)));
    }
  }
  if (next != 0) {
    // MoveBy(1)'s step in natural order, without the call: the next visible record.
    c.record_number_ = static_cast<int32_t>(next);
    c.sequence_number_ = std::max(c.sequence_number_, 0) + 1;
  } else {
    // The run's bytes may not outlast a move by a call.
    CopySpan();
    if (c.bof_) {
      c.GotoFirst();
    } else {
      c.MoveBy(1);
    }
  }
  return !c.eof_;
}

inline void TDataCursor::TBlockRead::ReadCurrent(int32_t i, uint8_t* slot) {
  TDataCursor& c = cursor_;
  last_ = slot;
  if (c.has_computed_) {
    // A field computer may look at the cursor's current record: loaded as a single read loads it.
    last_ = nullptr;
    c.LoadCurrentRecord(1);
    std::memcpy(slot, c.current_record_.data(), c.record_size_);
    return;
  }
  nav_.direction = 1;
  const uint8_t* bytes = data_.RunRecordBytes(c.record_number_);
  if (bytes != nullptr && by_reference_) {
    Refer(i, bytes);
    last_ = bytes;
    return;
  }
  if (bytes != nullptr && stored_ == c.record_size_) {
    AddToSpan(bytes, slot);
    return;
  }
  CopySpan();
  if (bytes == nullptr) {
    bytes = ReadMissed(c, data_, nav_, natural_, slot);
  }
  if (by_reference_ && bytes == data_.RunRecordBytes(c.record_number_)) {
    // A miss read the run that holds the record.
    Refer(i, bytes);
    last_ = bytes;
    return;
  }
  if (bytes != slot) {
    std::memcpy(slot, bytes, stored_);
    if (stored_ < c.record_size_) std::memset(slot + stored_, 0, c.record_size_ - stored_);
  }
}

inline void TDataCursor::TBlockRead::KeepLast() {
  CopySpan();
  if (last_ == nullptr) return;
  std::vector<uint8_t>& current = cursor_.current_record_;
  const size_t size = std::min<size_t>(current.size(), cursor_.record_size_);
  std::memcpy(current.data(), last_, size);
  std::fill(current.begin() + static_cast<std::ptrdiff_t>(size), current.end(), 0);
}

uint16_t TDataCursor::ReadRecordRefs(int32_t& count, uint8_t* buffer, const uint8_t** records,
                                     std::vector<std::shared_ptr<const void>>& holds) {
  TOperationScope scope(*this, true);
  // Each record goes from the file's buffers straight into its slot (with `records`, where the
  // read-ahead run holds it, that run's block held); records lying one after another in the
  // run go into their slots in one copy. The cursor's copy of its current record is made once,
  // from the last record.
  uint32_t batch[TBlockRead::kBatch];
  TBlockRead read(*this, buffer, records, holds, batch);
  for (int32_t i = 0; i < count; ++i) {
    if (read.CanWalkVisible()) {
      i = read.WalkVisible(i, count);
      if (i == count) break;
    }
    // One record the general way: the step may move by a call, the record may need a read.
    uint8_t* slot = read.SlotOf(i);
    if (records != nullptr) records[i] = slot;
    if (!read.StepToNext()) {
      std::memset(slot, 0, record_size_);
      count = i;
      read.KeepLast();
      return MARL_EOF;
    }
    read.ReadCurrent(i, slot);
  }
  read.KeepLast();
  return 0;
}

}  // namespace dorvik::marl

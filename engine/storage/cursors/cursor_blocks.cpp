// Bookmarks and record blocks.
#include <algorithm>
#include <cstring>

#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/engine_errors.h"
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
  if (nav.leaf_page == 0) {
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

uint16_t TDataCursor::ReadRecordRefs(int32_t& count, uint8_t* buffer, const uint8_t** records,
                                     std::vector<std::shared_ptr<const void>>& holds) {
  TOperationScope scope(*this, true);
  // Each record goes from the file's buffers straight into its slot; the cursor's copy of its
  // current record is made once, from the last record. A field computer may look at the
  // cursor's current record, so with computed fields each record is loaded as a single read
  // loads it.
  TDataFile& data = table_->Data();
  TNavState& nav = Nav();
  const bool natural = InNaturalOrder();
  const size_t stored = std::min<size_t>(record_size_, data.RecordSize());
  // With `records`, a record the read-ahead run holds is given where the run holds it, and the
  // run's block is held so that later reads leave it alone.
  const bool by_reference = records != nullptr && stored == record_size_;
  const void* held_block = holds.empty() ? nullptr : holds.back().get();
  const auto refer = [&](int32_t i, const uint8_t* bytes) {
    if (data.RunBytesBlockId() != held_block) {
      holds.push_back(data.RunBytesBlock());
      held_block = data.RunBytesBlockId();
    }
    records[i] = bytes;
  };
  // Otherwise records lying one after another in the read-ahead run's bytes go into their slots
  // in one copy. The run's bytes stay until the next read that misses or moves the cursor by a
  // call, so the pending copy is made before any of those.
  const uint8_t* span_from = nullptr;
  uint8_t* span_to = nullptr;
  size_t span_bytes = 0;
  const auto copy_span = [&] {
    if (span_bytes != 0) std::memcpy(span_to, span_from, span_bytes);
    span_bytes = 0;
  };
  const auto add_to_span = [&](const uint8_t* bytes, uint8_t* slot) {
    if (span_bytes != 0 && span_from + span_bytes == bytes && span_to + span_bytes == slot) {
      span_bytes += stored;
      return;
    }
    copy_span();
    span_from = bytes;
    span_to = slot;
    span_bytes = stored;
  };
  const uint8_t* last = nullptr;
  const auto keep_last = [&] {
    copy_span();
    if (last == nullptr) return;
    const size_t size = std::min<size_t>(current_record_.size(), record_size_);
    std::memcpy(current_record_.data(), last, size);
    std::fill(current_record_.begin() + static_cast<std::ptrdiff_t>(size), current_record_.end(),
              0);
  };
  // In natural order the visible records are taken from the set a batch at a time, and those
  // the read-ahead run holds are given in one loop without a call each. A batch serves while
  // the set is the one it came from, unchanged, and the cursor stands where the batch left it:
  // a read's lock may find the table changed and rebuild the set.
  constexpr uint32_t kBatch = 128;
  uint32_t batch[kBatch];
  const uint8_t* run_records[kBatch];
  uint32_t batch_count = 0;
  uint32_t batch_next = 0;
  uint32_t batch_after = 0;  // batch[batch_next] is the first set record after this one
  const TRecordsBitmap* batch_set = nullptr;
  uint64_t batch_version = 0;
  // The first batches are short: an inner table of a join takes a few records of its block
  // before it moves on, and a batch taken further than that is wasted.
  uint32_t batch_room = 16;
  const auto batch_holds_next = [&] {
    return batch_next < batch_count && batch_set == visible_records_ &&
           batch_version == visible_records_->Version() &&
           batch_after == static_cast<uint32_t>(std::max(record_number_, 0));
  };
  const bool walk_visible = natural && !has_computed_ && stored == record_size_;
  for (int32_t i = 0; i < count; ++i) {
    if (walk_visible && !bof_ && !eof_ && filtered_count_ > 0) {
      if (!batch_holds_next()) batch_next = batch_count = 0;
      auto position = static_cast<uint32_t>(std::max(record_number_, 0));
      int32_t sequence = std::max(sequence_number_, 0);
      int32_t taken = i;
      while (taken < count) {
        if (batch_next == batch_count) {
          batch_next = 0;
          batch_count = visible_records_->NextSetRun(
              position, batch, std::min(batch_room, static_cast<uint32_t>(count - taken)));
          batch_room = std::min(batch_room * 2, kBatch);
          batch_set = visible_records_;
          batch_version = visible_records_->Version();
          if (batch_count == 0) break;
        }
        // The batch's records the run holds, found first into this frame's own array: with no
        // other store in the loop, what the file's look-up reads stays in registers throughout.
        const uint32_t room =
            std::min(batch_count - batch_next, static_cast<uint32_t>(count - taken));
        uint32_t found = 0;
        while (found < room) {
          const uint8_t* bytes =
              data.RunRecordBytes(static_cast<int32_t>(batch[batch_next + found]));
          if (bytes == nullptr) break;
          run_records[found++] = bytes;
        }
        if (found == 0) break;
        if (by_reference) {
          refer(taken, run_records[0]);
          std::memcpy(records + taken, run_records, found * sizeof(run_records[0]));
          last = run_records[found - 1];
        } else {
          for (uint32_t k = 0; k < found; ++k) {
            const uint8_t* bytes = run_records[k];
            uint8_t* slot = buffer + (static_cast<size_t>(taken) + k) * record_size_;
            add_to_span(bytes, slot);
            last = slot;
          }
        }
        batch_next += found;
        position = batch[batch_next - 1];
        sequence += static_cast<int32_t>(found);
        taken += static_cast<int32_t>(found);
        // A record the run does not hold is read the general way.
        if (found < room) break;
      }
      batch_after = position;
      if (taken != i) {
        record_number_ = static_cast<int32_t>(position);
        sequence_number_ = sequence;
        nav.direction = 1;
        i = taken;
        if (i == count) break;
      }
    }
    // One record the general way: the step may move by a call, the record may need a read.
    uint8_t* slot = buffer + static_cast<size_t>(i) * record_size_;
    if (records != nullptr) records[i] = slot;
    uint32_t next = 0;
    if (!bof_ && natural && !eof_ && filtered_count_ > 0) {
      // Under these conditions the walk above has just run and left the batch, where it holds
      // records, starting at the cursor's next one.
      if (batch_next < batch_count) {
        next = batch[batch_next++];
        batch_after = next;
      } else {
        next = visible_records_->NextSet(static_cast<uint32_t>(std::max(record_number_, 0)));
      }
    }
    if (next != 0) {
      // MoveBy(1)'s step in natural order, without the call: the next visible record.
      record_number_ = static_cast<int32_t>(next);
      sequence_number_ = std::max(sequence_number_, 0) + 1;
    } else {
      copy_span();
      if (bof_) {
        GotoFirst();
      } else {
        MoveBy(1);
      }
    }
    if (eof_) {
      std::memset(slot, 0, record_size_);
      count = i;
      keep_last();
      return MARL_EOF;
    }
    last = slot;
    if (has_computed_) {
      last = nullptr;
      LoadCurrentRecord(1);
      std::memcpy(slot, current_record_.data(), record_size_);
      continue;
    }
    nav.direction = 1;
    const uint8_t* bytes = data.RunRecordBytes(record_number_);
    if (bytes != nullptr && by_reference) {
      refer(i, bytes);
      last = bytes;
      continue;
    }
    if (bytes != nullptr && stored == record_size_) {
      add_to_span(bytes, slot);
      continue;
    }
    copy_span();
    for (int attempt = 0; bytes == nullptr; ++attempt) {
      if (attempt == 2) {
        // As a single read leaves it: nothing read, the slot zero.
        std::memset(slot, 0, record_size_);
        bytes = slot;
        break;
      }
      if (record_number_ <= 0 || record_number_ > data.PhysicalRecordCount()) {
        Raise(MARL_FILECORRUPT);
      }
      if (!data.ReadRecordBytes(&nav, record_number_, 1, !natural, true, bytes)) {
        bytes = nullptr;
      }
    }
    if (by_reference && bytes == data.RunRecordBytes(record_number_)) {
      // A miss read the run that holds the record.
      refer(i, bytes);
      last = bytes;
      continue;
    }
    if (bytes != slot) {
      std::memcpy(slot, bytes, stored);
      if (stored < record_size_) std::memset(slot + stored, 0, record_size_ - stored);
    }
  }
  keep_last();
  return 0;
}

}  // namespace dorvik::marl

// Bookmarks and record blocks.
#include <algorithm>
#include <cstring>

#include "engine/storage/cursor_nav_state.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/open_table.h"

namespace dorvik::marl {

// A bookmark is the 4-byte record number in natural order and the index's whole key otherwise, so
// callers must ask again after the order changes.
uint16_t TDataCursor::GetKeySize() {
  if (IsRemote()) return RemoteKeySize();
  PrepareNavigation();
  return InNaturalOrder() ? 4 : Nav().key_size;
}

void TDataCursor::GetBookmark(uint8_t* buffer) {
  if (IsRemote()) return RemoteGetBookmark(buffer);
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
  if (IsRemote()) return RemoteSetToBookmark(bookmark, keep_cracks, skip_check);
  TOperationScope scope(*this, !skip_check);
  TNavState& nav = Nav();
  if (InNaturalOrder()) {
    const bool was_bof = bof_, was_eof = eof_;
    SetExplicitRecordNumber(GetLE32s(bookmark));
    // A cursor that stood at just one end gets that mark back after the move, unless both marks
    // are now set.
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
  // At least 4 bytes, because a natural-order bookmark takes 4 whatever key_size holds.
  std::vector<uint8_t> now(std::max<int>(nav.key_size, 4), 0);
  GetBookmark(now.data());
  // The move may land on a neighbour when the bookmarked key is gone, so success means the new
  // position gives the same bookmark.
  return CompareBookmarks(now.data(), bookmark) == 0;
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
  if (InNaturalOrder()) {
    const int32_t x = GetLE32s(a), y = GetLE32s(b);
    // Compared rather than subtracted, since the difference of two 32-bit numbers can overflow.
    return x < y ? -1 : x > y ? 1 : 0;
  }
  PrepareNavigation();
  return CompareKeys(a, b, Nav().key_size);
}

// On entry count is the number of records wanted, and at the end of the data it becomes the number
// read. With 5 wanted and 3 left, slots 0 to 2 are filled, slot 3 is zeroed, count becomes 3 and
// MARL_EOF is returned.
uint16_t TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffer) {
  if (IsRemote()) return RemoteReadRecordBlock(count, buffer);
  TOperationScope scope(*this, true);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* slot = buffer + static_cast<size_t>(i) * record_size_;
    // At the start mark the first record is still unread; elsewhere the current record is skipped
    // and reading begins with the next.
    if (bof_) {
      GotoFirst();
    } else {
      MoveBy(1);
    }
    if (eof_) {
      std::memset(slot, 0, record_size_);
      count = i;
      return MARL_EOF;
    }
    LoadCurrentRecord(1);
    std::memcpy(slot, current_record_.data(), record_size_);
  }
  return 0;
}

}  // namespace dorvik::marl

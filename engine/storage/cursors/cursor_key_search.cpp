// Keys of record buffers, key search in the current index, and ranges of keys.
#include <algorithm>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/formats/field_key.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

using data_format::kRecId;
using data_format::kRecStatus;

namespace {
// Bounds how often a search starts over after the table changed during its descent; GotoKey and
// KeyExists raise MARL_INDEXCORRUPT once it is used up.
constexpr int kMaxRestarts = 64;
}  // namespace

// The layout follows the current order: a 4-byte number in natural order, a status byte and record
// id for kSysDeletedSlot, otherwise the index's own fields. PrepareNavigation comes first because
// the key fields and key size must be those of index_number_.
void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) {
  PrepareNavigation();
  TNavState& nav = Nav();
  if (InNaturalOrder()) {
    PutLE32(key, GetLE32(record + data_format::kRecNumberOrNextFree));
    return;
  }
  if (index_number_ == kSysDeletedSlot) return BuildDeletedKey(record, key);
  nav.BuildIndexKey(record, key);
}

void TDataCursor::TNavState::BuildIndexKey(const uint8_t* record, uint8_t* key) const {
  const TDataCursor& c = *owner;
  std::memset(key, 0, key_size);
  // The same bytes as the index stores for the record (see KeyFieldInverted).
  for (size_t i = 0; i < key_fields.size(); ++i) {
    BuildRecordFieldKey(key_fields[i], record, key + key_offsets[i], desc.CaseInsensitive,
                        KeyFieldInverted(desc, int(i), c.language_id_), c.language_id_, c.sort_id_);
  }
  // The record id at the end gives records with equal field values different keys, so in such an
  // index even a full set of field values is only a prefix of the key.
  if (!desc.Unique && key_size >= kRecordIdSize) {
    PutKeyRecordId(key + key_size - kRecordIdSize, GetLE32s(record + kRecId));
  }
}

void TDataCursor::BuildDeletedKey(const uint8_t* record, uint8_t* key) const {
  key[0] = record[kRecStatus];
  PutKeyRecordId(key + 1, GetLE32s(record + kRecId));
}

void TDataCursor::FillKeyLow(uint8_t* key, int length) { FillKeyTail(key, length, 0x00); }

void TDataCursor::FillKeyHigh(uint8_t* key, int length) { FillKeyTail(key, length, 0xFF); }

void TDataCursor::FillKeyTail(uint8_t* key, int length, uint8_t bound) {
  PrepareNavigation();
  TNavState& nav = Nav();
  const int size = nav.key_size;
  if (length >= size) return;
  // Strings of a table language sort by their character map, so their lowest or highest
  // character is the map's entry for the bound byte, not the byte itself.
  const uint8_t string_bound = char_map_[bound];
  if (index_number_ == kSysTextSlot) {
    // `length` counts one byte before the characters where this key has three, hence the 2:
    // FindKey passes 6 for a five-character prefix, whose characters take bytes 3 to 7, and
    // filling starts at byte 8.
    if (length + 2 <= 64) {
      for (int i = std::max(length + 2, 3); i < 64 && i < size; ++i) key[i] = string_bound;
    }
    for (int i = 64; i < size; ++i) key[i] = bound;
    return;
  }
  if (!nav.has_language || index_number_ == kSysDeletedSlot) {
    std::memset(key + length, bound, static_cast<size_t>(size - length));
    return;
  }
  int end = 0;
  // A 4-byte number and a 10-byte string take bytes 0 to 4 and 5 to 15, not-null bytes included.
  // With length 8 the number is kept whole and the string is filled from byte 8 to 15.
  for (size_t i = 0; i < nav.key_fields.size(); ++i) {
    const int start = nav.key_offsets[i];
    end = start + 1 + GetKeyDataSize(nav.key_fields[i]);
    if (end <= length) continue;
    const uint8_t fill = nav.key_fields[i].Type() == field_type::kString ? string_bound : bound;
    for (int b = std::max(start, length); b < end; ++b) key[b] = fill;
  }
  // Bytes after the last field, such as a record id, belong to no string and take the plain bound.
  for (int b = std::max(end, length); b < size; ++b) key[b] = bound;
}

// Returns true only when an equal key of a visible record is found. A key outside the range puts
// the cursor on the first or last visible key and returns false. On a miss within the range,
// `nearest` moves to a neighbour; without it no new position is stored.
bool TDataCursor::GotoKey(const uint8_t* key, bool nearest, bool keep_cracks) {
  if (InNaturalOrder()) return false;
  TNavState& nav = Nav();
  // RecomputeRangeBounds leaves both bounds 0 for a range without keys, which the subtraction
  // alone would count as 0 - 0 + 1 = 1 record.
  const int32_t records =
      visible_set_ ? filtered_count_
                   : (range_first_ <= 0 || range_last_ <= 0 ? 0 : range_last_ - range_first_ + 1);
  if (records <= 0) {
    SetEmpty();
    return false;
  }
  // The moves below overwrite both flags, and keep_cracks needs them as they were on entry.
  const bool was_bof = bof_, was_eof = eof_;
  bool found = false;
  if (nav.BelowRange(key)) {
    GotoFirst();
  } else if (nav.AboveRange(key)) {
    GotoLast();
  } else {
    bool done = false;
    for (int attempt = 0; attempt < kMaxRestarts && !done; ++attempt) {
      TNavState::Location at;
      if (!nav.Descend(TNavState::Seek::kAtLeast, key, 0, at)) continue;
      if (at.page == 0) {
        SetEmpty();
        return false;
      }
      TNavState::THeldPage held(nav);
      TPage*& page = held.page;
      if (!nav.Fetch(at.page, page)) continue;
      int position = at.position;
      int32_t ordinal = at.ordinal;
      const int c = CompareKeys(page->KeyAt(position), key, nav.key_size);
      found = c == 0;
      if (found && IsRecordVisible(page->GetPointer(position))) {
        StoreIndexPosition(*page, position, ordinal);
        nav.Release(page);
        bof_ = eof_ = false;
        done = true;
        break;
      }
      if (!nearest) {
        nav.Release(page);
        return false;
      }
      bool past_end = false;
      // Here the descent stopped on a key before the sought one, so the next key is the nearest.
      // At the end of the index Advance moves nothing, and the last key is stored with eof_ set.
      if (c < 0) {
        bool restart = false;
        if (!nav.Advance(page, position, ordinal, 1, restart)) {
          if (restart) {
            nav.Release(page);
            continue;
          }
          past_end = true;
        }
      }
      // Stored even if hidden or beyond the range, because StepToVisible starts from the stored
      // position.
      StoreIndexPosition(*page, position, ordinal);
      nav.Release(page);
      bof_ = false;
      eof_ = past_end;
      // With keys 10, 20 and 30, a search for 15 stands on 20. If 20 is hidden the step forward
      // takes 30, and if that is hidden too the step back takes 10.
      if (!past_end && (visible_set_ || nav.AboveRange(nav.current_key.data()))) {
        if (!StepToVisible(1) && !StepToVisible(-1)) {
          SetEmpty();
          return false;
        }
      }
      found = false;
      done = true;
    }
    if (!done) Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
  }
  // A cursor that stood on a crack returns to it only if the new position is at that end: the step
  // outward then sets the flag again, otherwise the opposite step undoes it.
  if (keep_cracks) {
    if (was_bof) {
      MoveBy(-1);
      if (!bof_) MoveBy(1);
    } else if (was_eof) {
      MoveBy(1);
      if (!eof_) MoveBy(-1);
    } else {
      bof_ = eof_ = false;
    }
  }
  return found;
}

bool TDataCursor::FindKey(bool raw, const uint8_t* key_or_record, int32_t field_count, bool nearest,
                          uint8_t partial_length, uint8_t* record_out) {
  if (!open_ || InNaturalOrder()) return false;
  TOperationScope scope(*this, true);
  if (InNaturalOrder()) return false;
  TNavState& nav = Nav();
  std::vector<uint8_t> key(kMaxKeySize, 0);
  if (raw) {
    std::memcpy(key.data(), key_or_record, nav.key_size);
  } else {
    BuildKey(key_or_record, key.data());
  }
  const int32_t fields = nav.desc.FieldCount;
  // A search is partial when the given values may leave the end of the key open, which holds for
  // every index that is not unique.
  const bool partial = (field_count >= 1 && field_count <= fields - 1) || !nav.desc.Unique ||
                       (field_count == 0 && partial_length != 0);
  if (!nav.desc.Unique && field_count == 0 && partial_length == 0) field_count = fields;
  bool result;
  if (partial) {
    // One whole field of data size 4 and a partial_length of 3 give 4 + 5 = 9: the first field,
    // then the next one's not-null byte and three characters.
    int match = partial_length != 0 ? partial_length + 1 : 0;
    for (int32_t i = 0; i < field_count && i < static_cast<int32_t>(nav.key_fields.size()); ++i) {
      match += 1 + GetKeyDataSize(nav.key_fields[static_cast<size_t>(i)]);
    }
    match = std::min<int>(match, nav.key_size);
    // The fill must give the first key in index order with this prefix. Descending order reverses
    // the comparison, so there the highest bytes come first.
    if (nav.desc.Descending) {
      FillKeyHigh(key.data(), match);
    } else {
      FillKeyLow(key.data(), match);
    }
    // The filled key itself need not be in the index, so the nearest key is taken and only its
    // first `match` bytes decide the result.
    GotoKey(key.data(), true, false);
    result =
        !(bof_ && eof_) && !eof_ && CompareKeys(nav.current_key.data(), key.data(), match) == 0;
  } else {
    result = GotoKey(key.data(), nearest, false);
  }
  // A search that ran past the end leaves the cursor on the last visible record, without the eof_
  // flag.
  if (eof_ && !bof_) GotoLast();
  LoadCurrentRecord(1);
  if (record_out != nullptr) std::memcpy(record_out, current_record_.data(), record_size_);
  return result;
}

bool TDataCursor::FindUniqueKey(const uint8_t* record, uint8_t* record_out) {
  if (!open_ || InNaturalOrder()) return false;
  TOperationScope scope(*this, true);
  if (InNaturalOrder()) return false;
  TNavState& nav = Nav();
  if (!nav.desc.Unique) return false;
  // A miss reads no record: FindKey would load the one the cursor stood on.
  uint8_t key[kMaxKeySize] = {};
  BuildKey(record, key);
  if (!GotoKey(key, false, false)) return false;
  LoadCurrentRecord(1);
  std::memcpy(record_out, current_record_.data(), record_size_);
  return true;
}

// Asks the index alone: range and filters are not consulted, and the search stores no position.
bool TDataCursor::KeyExists(const uint8_t* key) {
  TOperationScope scope(*this, false);
  if (InNaturalOrder()) return false;
  TNavState& nav = Nav();
  if (!nav.desc.Unique && index_number_ != kSysDeletedSlot && index_number_ != kSysTextSlot) {
    return false;
  }
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::Location at;
    if (!nav.Descend(TNavState::Seek::kAtLeast, key, 0, at)) continue;
    if (at.page == 0) return false;
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(at.page, page)) continue;
    const bool equal = CompareKeys(page->KeyAt(at.position), key, nav.key_size) == 0;
    nav.Release(page);
    return equal;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

void TDataCursor::SetRange(bool raw, const uint8_t* start, int32_t start_field_count,
                           const uint8_t* end, int32_t end_field_count) {
  if (!open_ || InNaturalOrder()) return;
  TOperationScope scope(*this, true);
  TNavState& nav = Nav();
  const int32_t fields = nav.desc.FieldCount;
  const bool descending = nav.desc.Descending;
  // The bytes the given leading fields take; the rest of the key is filled.
  const auto given_length = [&](int32_t count) {
    // A count of 0 or one beyond the index's fields stands for all fields.
    if (count <= 0 || count > fields) count = fields;
    int length = 0;
    for (int32_t i = 0; i < count; ++i) {
      length += 1 + GetKeyDataSize(nav.key_fields[static_cast<size_t>(i)]);
    }
    return length;
  };
  const auto partial = [&](int32_t count) {
    return (count >= 1 && count <= fields - 1) || !nav.desc.Unique;
  };
  std::vector<uint8_t> low(kMaxKeySize, 0), high(kMaxKeySize, 0xFF);
  nav.open_start = start == nullptr;
  nav.open_end = end == nullptr;
  if (start != nullptr) {
    if (raw) {
      std::memcpy(low.data(), start, nav.key_size);
    } else {
      BuildKey(start, low.data());
    }
    std::fill(low.begin() + nav.key_size, low.end(), 0);
    if (partial(start_field_count)) {
      const int length = given_length(start_field_count);
      // The start bound must come before every key sharing its prefix and the end bound after
      // them, so the two fills change places in a descending index.
      if (descending) {
        FillKeyHigh(low.data(), length);
      } else {
        FillKeyLow(low.data(), length);
      }
    }
  }
  if (end != nullptr) {
    if (raw) {
      std::memcpy(high.data(), end, nav.key_size);
    } else {
      BuildKey(end, high.data());
    }
    std::fill(high.begin() + nav.key_size, high.end(), 0);
    if (partial(end_field_count)) {
      const int length = given_length(end_field_count);
      if (descending) {
        FillKeyLow(high.data(), length);
      } else {
        FillKeyHigh(high.data(), length);
      }
    }
  }
  range_start_key_ = std::move(low);
  range_end_key_ = std::move(high);
  // Set before RecomputeRangeBounds, which otherwise counts the whole index; GotoKey in turn
  // relies on the new bounds.
  range_active_ = true;
  RecomputeRangeBounds();
  if (visible_set_) RebuildVisibleRecords();
  // A copy, since GotoKey overwrites current_key while it still uses the key passed in.
  std::vector<uint8_t> here(nav.current_key.begin(), nav.current_key.end());
  GotoKey(here.data(), true, true);
  LoadCurrentRecord(1);
}

void TDataCursor::ResetRange() {
  if (!open_ || InNaturalOrder()) return;
  TOperationScope scope(*this, true);
  TNavState& nav = Nav();
  range_start_key_.assign(kMaxKeySize, 0);
  range_end_key_.assign(kMaxKeySize, 0xFF);
  nav.open_start = nav.open_end = false;
  range_active_ = false;
  // The same bounds RecomputeRangeBounds gives without a range, so no descent is needed.
  range_first_ = 1;
  range_last_ = GetLiveRecordCount();
  if (visible_set_) RebuildVisibleRecords();
  std::vector<uint8_t> here(nav.current_key.begin(), nav.current_key.end());
  // Stays on the current key where it is visible, else goes to a neighbour, and keeps a crack that
  // still applies.
  GotoKey(here.data(), true, true);
  LoadCurrentRecord(1);
}

}  // namespace dorvik::marl

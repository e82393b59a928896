#pragma once
// The cursor's private state for record writes, index maintenance and the text index: the key
// layout of every index of the table (rebuilt when the set of indexes changes) and the
// optimistic-locking flag. Not a public header: only those files include it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/index_keys.h"

namespace dorvik::marl {

struct TDataCursor::TWriteState {
  // What the key layouts were built for.
  TDataTable* table = nullptr;
  int index_count = -1;
  bool no_primary_key = false;
  // Slots 0 to the secondary count (null for a primary index without key fields), then "Sys
  // Deleted" and "Sys Text".
  std::vector<std::unique_ptr<TIndexKeys>> indexes;
  std::unique_ptr<TIndexKeys> deleted;
  std::unique_ptr<TIndexKeys> text;
  // The table fields whose words the text index holds.
  std::vector<TFieldDesc> text_fields;
  TIndexDescriptor current;
  uint8_t current_bytes[kDescriptorSize] = {};  // as stored, `current` decoded from them
  int current_number = -1;
  // What `current` was read for besides its number, checked as the key layouts are: a table
  // whose set of indexes changed numbers them anew.
  const TDataTable* current_table = nullptr;
  int current_index_count = -1;
  bool current_no_primary_key = false;

  // A failed optimistic post; cleared by a cancel.
  bool record_changed = false;

  // Work buffers, kept between writes.
  std::vector<uint8_t> record;
  std::vector<std::vector<uint8_t>> new_keys;
  std::vector<std::vector<uint8_t>> old_keys;

  // A key entered (or removed) by the running write, to be taken back when it fails. The keys'
  // bytes lie one after another in step_keys, so a write allocates nothing for them.
  struct TKeyStep {
    TIndexKeys* keys;
    size_t key_at;  // offset in step_keys
    int32_t record_number;
    bool inserted;
  };
  std::vector<TKeyStep> steps;
  std::vector<uint8_t> step_keys;
  bool tracking = false;
  void TrackStep(TIndexKeys& keys, const uint8_t* key, int32_t record_number, bool inserted) {
    const size_t at = step_keys.size();
    step_keys.insert(step_keys.end(), key, key + keys.KeySize());
    steps.push_back({&keys, at, record_number, inserted});
  }
  // Forgets the tracked steps (their room is kept).
  void ClearSteps() {
    steps.clear();
    step_keys.clear();
  }

  // Records queued for DeleteQueued, each pinned, and the data file's count of buffer clears
  // when the first was queued (a clear lets pinned objects go).
  std::vector<TRecord*> queued_deletes;
  uint64_t queued_clears = 0;
  // Work room of DeleteQueued: keys of one index for every record, their order, which records
  // the batch locked itself.
  std::vector<uint8_t> batch_keys;
  std::vector<uint32_t> batch_order;
  std::vector<uint64_t> batch_heads;
  std::vector<const uint8_t*> batch_ordered;
  std::vector<uint8_t> batch_locked;

  // Rebuilds the key layouts when the table or its set of indexes changed.
  void Refresh(TDataTable& owner);
  TIndexKeys* Keys(int slot) const;
  void Insert(TIndexKeys& keys, const uint8_t* key, int32_t record_number);
  void Remove(TIndexKeys& keys, const uint8_t* key, int32_t record_number);
  bool Exists(TIndexKeys& keys, const uint8_t* key);
  // Enters (or removes) `count` keys of `keys`, lying `stride` bytes apart in batch_keys, in the
  // index's order; key i is that of records[i].
  void SortedSteps(TIndexKeys& keys, size_t count, size_t stride,
                   const std::vector<TRecord*>& records, bool insert);
  // Brings the cursor's record sets, filters and range up to date for a record written (`live`)
  // or deleted by the cursor itself; with `reposition` also positions it on that record (or what
  // followed it).
  static void AfterWrite(TDataCursor& cursor, int32_t record_no, bool live, const uint8_t* record,
                         bool reposition);
  // Takes back the tracked steps in reverse order; failures on the way are swallowed, the first
  // error being the one reported.
  void Undo();
  // Enters (or removes) the text key of every word that is not a stop word and not in `skip`;
  // true when any key was touched.
  bool ChangeWordKeys(uint16_t language_id, uint16_t sort_id, const TLanguageStringList& stop_words,
                      uint16_t field_number, const TLanguageStringList& words,
                      const TLanguageStringList* skip, int32_t record_id, int32_t record_number,
                      bool insert);
};

}  // namespace dorvik::marl

#pragma once
// The cursor's private position and BLOB state, shared by the files that implement navigation,
// key search, bookmarks and BLOB access. Not a public header: only those files include it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/formats/btree_page.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/records_bitmap.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

// A BLOB field's slot in a record buffer: not-null byte, then the first block (or the negated
// handle of an open BLOB), then the revision.
inline constexpr int kBlobValue = 1;
inline constexpr int kBlobRevision = 5;

struct TDataCursor::TNavState : public TIndexCursor,
                                public TRecordReadContext,
                                public TBlobReadContext {
  explicit TNavState(TDataCursor* cursor) : owner(cursor) {}

  // ---- TIndexCursor ----
  int IndexSlot() const override { return owner->index_number_; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override {
    return owner->CompareKeys(a, b, length);
  }
  // As CompareKeys decides: plain bytes without a language, except descending indexes.
  bool ByteOrderKeys() const override {
    const TDataCursor& c = *owner;
    if (c.InNaturalOrder()) return false;
    if (c.index_number_ == kSysDeletedSlot) return true;
    if (c.index_number_ == kSysTextSlot) return c.language_id_ == 0;
    return table == c.table_ && index == c.index_number_ && !has_language && !desc.Descending;
  }
  TPagePath& PagePath() override { return path; }
  bool TableChangedBeforeRead() override { return owner->TakeLazyReadLock(); }
  // ---- TRecordReadContext / TBlobReadContext ----
  bool ReadLock() override { return owner->TakeLazyReadLock(); }
  int32_t IndexReadAheadRun(int32_t read_ahead_count) override;
  int32_t VisibleReadAheadRun(int32_t record_no, int32_t run, int direction) override;
  int NextVisibleRecords(int32_t record_no, int32_t* numbers, int max) override;

  // A leaf position found by a descent: page 0 when the index is empty.
  struct Location {
    int32_t page = 0;
    int position = 0;
    int32_t ordinal = 0;
  };
  enum class Seek { kFirst, kLast, kAtLeast, kAtMost, kOrdinal };
  // Descends from the root; false when the table changed on the way (start again).
  bool Descend(Seek seek, const uint8_t* key, int32_t target, Location& at);
  // The pinned leaf `number` of the current index; false when the table changed first.
  bool Fetch(int32_t number, TPage*& page);
  void Release(TPage*& page);
  // Holds a fetched leaf until the scope ends, so a raise on the way (a damaged page read while
  // advancing, say) does not leave it pinned; an explicit Release before then is fine.
  class THeldPage {
   public:
    explicit THeldPage(TNavState& nav) : nav_(nav) {}
    ~THeldPage() { nav_.Release(page); }
    THeldPage(const THeldPage&) = delete;
    THeldPage& operator=(const THeldPage&) = delete;
    TPage* page = nullptr;

   private:
    TNavState& nav_;
  };
  // One key forward (+1) or back (-1), across leaves. False at the end of the index (nothing
  // moved) or, with `restart` set, when the table changed before the next leaf was read.
  bool Advance(TPage*& page, int& position, int32_t& ordinal, int direction, bool& restart);
  const uint8_t* RangeStart() const { return owner->range_start_key_.data(); }
  const uint8_t* RangeEnd() const { return owner->range_end_key_.data(); }
  bool BelowRange(const uint8_t* key) const;
  bool AboveRange(const uint8_t* key) const;

  // ---- Few visible records among many keys ----
  // True when the visible set is so sparse against the index that reading every visible
  // record's key costs less than stepping over the keys between two of them (index order, no
  // range).
  bool SparseVisible() const;
  enum class Jump { kFound, kNone, kWalk };
  // Stands on the visible record nearest to the stored position in `direction` (the stored key
  // itself too with `inclusive`) or, without `from_current`, on the first one from the end the
  // direction starts at: the keys of the visible records are built from the records and the
  // nearest one is found by one descent. kNone when there is none; kWalk (nothing stored) when
  // the position, the records or the index did not agree, so the caller steps as usual.
  Jump JumpToVisible(int direction, bool from_current, bool inclusive);
  // Stands on the first visible entry of `key` in `direction` found by one descent; kWalk
  // (nothing stored) when the key is not in the index, none of its entries is visible or, with
  // `record` not 0, that entry is not of `record`.
  Jump LandOnKey(const uint8_t* key, int direction, int32_t record);
  // The key of `record` in the current index, as BuildKey builds it for a prepared cursor in an
  // index order other than natural order and "Sys Deleted".
  void BuildIndexKey(const uint8_t* record, uint8_t* key) const;
  // Reads visible record `number` and builds its key in jump_key (sized by the caller).
  // kChanged: the table changed and the cursor caught up with it (a new visible set); kNotLive:
  // the record is not a live one.
  enum class KeyRead { kKey, kChanged, kNotLive };
  KeyRead ReadVisibleKey(uint32_t number);
  // How many of the records a filter scan over `records` records passes are worth taking into
  // the record buffer as the scan meets them: as many as may still be listed by key (or shown)
  // one by one afterwards, each of which would otherwise be read from the file again.
  int32_t PassedRecordsToKeep(int32_t records) const;

  // ---- The visible records' keys, kept in index order ----
  // A move among a few visible records then costs a search of this list and one descent,
  // instead of reading every visible record again. The list holds while its stamp does: the
  // visible set's version moves with every change of the set, the table's change counters with
  // every record written (by any cursor, in a transaction too) and every change another process
  // made, so an equal stamp means the records still have the keys listed.
  struct ListStamp {
    const TDataTable* table = nullptr;
    int index = -1;
    const TRecordsBitmap* set = nullptr;
    uint64_t version = 0;
    int32_t data_counter = 0;
    int32_t index_counter = 0;
    bool operator==(const ListStamp&) const = default;
  };
  ListStamp CurrentListStamp() const;

  // ---- Keys a filter's index walk met ----
  // A condition answered by walking the keys of the cursor's own index meets the keys of the
  // records it marks in index order. Collected while the visible records are worked out, they
  // become the list above when they turn out to be exactly the visible records, and the list
  // then reads no record. A second walk of that index in the same working out (an IN list, a
  // NULL run added to "less than") or an inverted mark spoils them: the list is built by reading.
  struct MarkedKeys {
    bool armed = false;
    bool spoiled = false;
    int walks = 0;
    int32_t data_counter = 0;
    int32_t index_counter = 0;
    std::vector<uint8_t> keys;
    std::vector<int32_t> records;
    // Where the walk met each key, while it could count every key's ordinal.
    bool placed = true;
    std::vector<Location> places;
  };
  MarkedKeys marked;
  std::vector<int32_t> marked_sorted;  // scratch of TakeMarkedKeys
  void ClearMarkedKeys();
  void ArmMarkedKeys();
  void DisarmMarkedKeys();
  // A walk of index `slot` that is about to mark keys: true when it is to hand them over through
  // KeepMarkedKey, and then EndMarkedWalk once it finished without a restart.
  bool BeginMarkedWalk(int slot);
  // `page`, `position` and `ordinal` place the key as a descent would, when `counted`.
  void KeepMarkedKey(const uint8_t* key, int32_t record, bool counted, int32_t page, int position,
                     int32_t ordinal);
  void EndMarkedWalk(bool restarted);
  // Forgets the keys of a walk whose marks are made again by the next walk.
  void UndoMarkedWalk();
  void SpoilMarkedKeys() { marked.spoiled = true; }
  // Takes the collected keys as the visible keys' list when they are the visible records
  // (called once the visible set is built), and disarms the collection.
  void TakeMarkedKeys();
  // True when the list fits the visible set now, building it first when it is stale; false
  // when it cannot serve (equal keys among the visible records, a record not live, the table
  // changed while reading).
  bool VisibleKeysListed();
  bool ListUsableNow() const { return listed_usable && listed_for == CurrentListStamp(); }
  bool ListRefusedNow() const { return !listed_usable && listed_for == CurrentListStamp(); }
  void ForgetVisibleKeys();
  Jump JumpByList(int direction, bool from_current, bool inclusive);

  // What the live records were last marked from: the record counts, the table's change
  // counters (see ListStamp) and the set's own version. An equal stamp means the set still
  // holds the live records, so a rebuild of the visible records (a filter placed again) does
  // not mark them again.
  struct LiveStamp {
    const TDataTable* table = nullptr;
    const TRecordsBitmap* set = nullptr;
    uint64_t version = 0;
    int32_t physical = -1;
    int32_t live = -1;
    int32_t data_counter = 0;
    int32_t index_counter = 0;
    bool operator==(const LiveStamp&) const = default;
  };
  LiveStamp CurrentLiveStamp() const;
  LiveStamp live_for;

  TDataCursor* owner;
  // What the properties below were loaded for.
  TDataTable* table = nullptr;
  int index = -1;
  TIndexDescriptor desc;
  uint16_t key_size = 0;
  // For each key field: its table descriptor and the offset of its not-null byte in the key.
  std::vector<TFieldDesc> key_fields;
  std::vector<uint16_t> key_offsets;
  bool has_language = false;
  TPagePath path;
  // The index position: leaf page, the current key (a private copy) and the read-ahead direction.
  int32_t leaf_page = 0;
  // The cursor stands on listed key `current_pick` (its record and key are the cursor's) without
  // that key's place in the index: leaf_page is 0 and the cursor's slot and sequence numbers are
  // not set. Reading the record and moving on by the list need no place, so a reader going
  // through the listed records descends the index for none of them; whatever walks the index
  // from the key or asks for its ordinal finds the place first (TDataCursor::PlaceCurrentKey).
  bool unplaced = false;
  std::vector<uint8_t> current_key = std::vector<uint8_t>(kMaxKeySize, 0);
  int direction = 1;
  // A range bound given as nil is open: no key lies beyond it.
  bool open_start = false;
  bool open_end = false;
  // Set while a re-synchronisation runs, so that it does not start another.
  bool resynchronising = false;
  // Set while the visible records are worked out: every record is read then, so read-ahead
  // runs are not cut at the (old) visible ones.
  bool reading_all = false;
  int32_t locked_record = 0;
  // Set while the current record is read without a read-ahead run.
  bool single_read = false;
  // Scratch of RefilterAndReposition.
  std::vector<uint8_t> refilter_bookmark;
  // Scratch of JumpToVisible.
  std::vector<uint8_t> jump_key;
  std::vector<uint8_t> jump_best;
  // The visible records' keys (key_size bytes each) in index order, and their records.
  ListStamp listed_for;
  bool listed_usable = false;
  std::vector<uint8_t> listed_keys;
  std::vector<int32_t> listed_records;
  std::vector<uint32_t> listed_order;
  // Scratch of VisibleKeysListed: the keys and records in the order they were read.
  std::vector<uint8_t> listing_keys;
  std::vector<int32_t> listing_records;
  // Where each listed key stands in the index (page 0: not known yet), while the list's stamp
  // holds: a move to a listed key with a place takes it without a descent. A walk that counted
  // its keys' ordinals gives every place at once (empty otherwise).
  std::vector<Location> listed_places;
  // A listed key whose place is wanted (PlaceListedKey) places a run of the keys from it on in
  // `direction`, each found by a descent or on the leaf found for the key before, all under the
  // read lock of that one step. The runs grow with the keys placed so far: a reader that asks
  // every record's place (its record number) takes the lock (and reads the file headers again)
  // for a few runs instead of for every record's leaf, and one that asks a few places few keys.
  // False when the key could not be placed so (the index disagrees with the list, or the table
  // changed on the way).
  size_t places_made = 0;
  bool PlaceListedRun(size_t pick, int direction);
  // The inner pages a forward run of listed keys went down through, held (pinned) for the run,
  // with the entry taken on each and the index's keys left of that entry. The keys come in
  // ascending order: the next one moves on from the entries the last one took, a few separators
  // on, instead of descending from the root with a binary search and a sum of the counts left of
  // its path on every page.
  struct RunPath {
    explicit RunPath(TNavState& nav) : nav(nav) {}
    ~RunPath() { Cut(0); }
    RunPath(const RunPath&) = delete;
    RunPath& operator=(const RunPath&) = delete;
    // Lets go of the pages from `depth` down.
    void Cut(int depth);
    TNavState& nav;
    int depth = 0;
    TPage* pages[TPagePath::kMaxDepth] = {};
    int positions[TPagePath::kMaxDepth] = {};
    int32_t before[TPagePath::kMaxDepth] = {};
  };
  // The leaf place of the first key at least `key`, as Descend(Seek::kAtLeast) finds it, from
  // the path a smaller or equal key took before (from the root when the path is empty), with
  // that leaf pinned in `leaf` for the caller to release (null in an empty index). False when
  // the table changed on the way.
  bool DescendAlong(RunPath& path, const uint8_t* key, Location& at, TPage*& leaf);
  // The place of listed key `pick`, on which the cursor stands unplaced, found from the list
  // (a run placed from it on): false, nothing changed, when the list is not current or the
  // index does not agree with it there.
  bool PlaceListedKey(size_t pick);
  // The listed key a move by the list last stood the cursor on; while the cursor stands on its
  // record, the next move takes a neighbour in the list without searching it.
  size_t current_pick = SIZE_MAX;

  struct OpenBlob {
    int32_t handle = 0;
    std::unique_ptr<TBlobBuffer> buffer;
  };
  std::vector<OpenBlob> blobs;
  int32_t next_handle = 1;

  // Opens once more the BLOB a slot names by its negated handle (`value`);
  // MARL_INVALIDBLOBOFFSET when no open BLOB has that handle.
  uint16_t ReopenBlob(int32_t value, bool free_after_post, uint8_t mode, int32_t& size);
  // A buffer for the BLOB of `slot` in `record`, not yet read.
  static std::unique_ptr<TBlobBuffer> NewBlobBuffer(const TFieldDesc& desc, const uint8_t* record,
                                                    const uint8_t* slot, bool free_after_post,
                                                    uint8_t mode);
  // Takes a filled buffer as an open BLOB: its negated handle goes into the slot, which becomes
  // not-null when the BLOB holds bytes.
  int32_t HoldBlob(std::unique_ptr<TBlobBuffer> buffer, uint8_t* slot, int32_t& size);
};

// Releases the read lock an operation took (by its change check or a lazy page or record read),
// on every way out.
class TDataCursor::TOperationScope {
 public:
  // `settle`: held filter drops are settled first (after the change check, whose
  // re-synchronisation settles them too).
  TOperationScope(TDataCursor& cursor, bool check, bool settle = true) : cursor_(cursor) {
    if (!cursor.open_) cursor.Raise(MARL_NOCURRREC);
    held_ = cursor.table_->ReadLockHeld();
    try {
      cursor.PrepareNavigation();
      if (check) cursor.CheckForChanges();
      if (settle) cursor.SettleFilters();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~TOperationScope() { Release(); }
  TOperationScope(const TOperationScope&) = delete;
  TOperationScope& operator=(const TOperationScope&) = delete;

 private:
  void Release() {
    if (held_ || cursor_.table_ == nullptr || !cursor_.table_->ReadLockHeld()) return;
    try {
      cursor_.table_->ReadUnlock();
    } catch (...) {
      // A failed release shows at the table's next lock operation.
    }
  }
  TDataCursor& cursor_;
  bool held_ = false;
};

}  // namespace dorvik::marl

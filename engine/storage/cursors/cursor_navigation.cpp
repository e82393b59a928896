// Cursor navigation and record reading: positions in index or natural order, movements, record
// counts and numbers, change detection and re-synchronisation.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

using data_format::kRecId;

// ---- Private state ----

namespace {

// The room of the thread's last navigation state let go: a statement's cursors are made and
// dropped one after another, and a state is too large for the allocator's quick lists. Once
// the thread's exit has freed it, states let go later free their own room.
struct TSpareNavRoom {
  void* room = nullptr;
  ~TSpareNavRoom();
};
thread_local TSpareNavRoom spare_nav_room;
thread_local bool spare_nav_room_gone = false;

TSpareNavRoom::~TSpareNavRoom() {
  ::operator delete(room);
  room = nullptr;
  spare_nav_room_gone = true;
}

}  // namespace

void TDataCursor::TNavStateDeleter::operator()(TNavState* state) const {
  if (state == nullptr) return;
  state->~TNavState();
  if (!spare_nav_room_gone && spare_nav_room.room == nullptr) {
    spare_nav_room.room = state;
  } else {
    ::operator delete(state);
  }
}

TDataCursor::TNavState& TDataCursor::MakeNav() {
  static_assert(alignof(TNavState) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* room = spare_nav_room_gone ? nullptr : std::exchange(spare_nav_room.room, nullptr);
  if (room == nullptr) room = ::operator new(sizeof(TNavState));
  try {
    nav_.reset(new (room) TNavState(this));
  } catch (...) {
    ::operator delete(room);
    throw;
  }
  return *nav_;
}

namespace {

// Pins one leaf for a scope.
struct PinnedPage {
  explicit PinnedPage(TIndexFile& store) : store(store) {}
  ~PinnedPage() {
    if (page != nullptr) store.ReleasePage(page);
  }
  PinnedPage(const PinnedPage&) = delete;
  PinnedPage& operator=(const PinnedPage&) = delete;
  TIndexFile& store;
  TPage* page = nullptr;
};

constexpr int kMaxRestarts = 64;

// A visible set of at most this many records may be navigated by their keys, each move
// reading every visible record again...
constexpr int64_t kSparseVisibleLimit = 64;
// ...when visible x visible x this is at most the table's records: reading a record and
// building its key costs about as much as stepping over this many keys, and a move that does not
// meet a visible record within visible x this keys reads every visible record once.
constexpr int64_t kSparseKeySteps = 96;
// With the visible records' keys listed once (at most this many), a set is navigated by its keys
// when visible x kSparseKeySteps is at most the table's records: listing costs a read per visible
// record, each move then one descent.
constexpr int64_t kListedVisibleLimit = 8192;
// Keys stepped over before the visible keys are looked up (a descent costs about this).
constexpr int64_t kListedWalk = 16;
// What such a walk from an end of the index costs, in visible records listed (reading the record
// and building its key).
constexpr int64_t kEndWalkReads = 2;
// Listed keys placed together by the first move that needs a place, and at most by any move
// (the runs grow with the keys placed so far).
constexpr size_t kFirstPlacedRun = 8;
constexpr size_t kLongestPlacedRun = 1024;
}  // namespace

bool TDataCursor::TNavState::Fetch(int32_t number, TPage*& page) {
  page = nullptr;
  return table->Index().GetPage(index, number, page, false, this);
}

void TDataCursor::TNavState::Release(TPage*& page) {
  if (page != nullptr) table->Index().ReleasePage(page);
  page = nullptr;
}

bool TDataCursor::TNavState::Descend(Seek seek, const uint8_t* key, int32_t target, Location& at) {
  TIndexFile& store = table->Index();
  at = {};
  int32_t number = store.GetRootPage(index);
  if (number == 0) return true;
  int32_t before = 0;  // keys left of the path
  for (int depth = 1;; ++depth) {
    if (depth > TPagePath::kMaxDepth) store.RaiseIndexError(MARL_INDEXCORRUPT);
    PinnedPage pinned(store);
    if (!store.GetPage(index, number, pinned.page, false, this)) return false;
    const TPage& page = *pinned.page;
    const int count = page.KeyCount();
    if (count == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
    int position = 1;
    // The key searches count the keys before the position themselves.
    bool counted = false;
    switch (seek) {
      case Seek::kFirst:
        position = 1;
        break;
      case Seek::kLast:
        position = count;
        break;
      case Seek::kAtLeast:
        page.FindFirstAtLeast(*this, key, position, before);
        counted = true;
        break;
      case Seek::kAtMost:
        page.FindLastAtMost(*this, key, position, before);
        counted = true;
        break;
      case Seek::kOrdinal:
        if (page.IsLeaf()) {
          position = std::clamp(target - before, 1, count);
        } else {
          position = count;
          int32_t passed = before;
          for (int i = 1; i <= count; ++i) {
            if (int64_t(passed) + page.GetCount(i) >= target || i == count) {
              position = i;
              break;
            }
            page.AddCount(passed, page.GetCount(i));
          }
        }
        break;
    }
    if (!counted) page.AddCount(before, page.CountBefore(position));
    if (page.IsLeaf()) {
      at = {number, position, before + 1};
      return true;
    }
    number = page.GetPointer(position);
  }
}

bool TDataCursor::TNavState::Advance(TPage*& page, int& position, int32_t& ordinal, int direction,
                                     bool& restart) {
  restart = false;
  if (direction > 0 && position < page->KeyCount()) {
    ++position;
    ++ordinal;
    return true;
  }
  if (direction < 0 && position > 1) {
    --position;
    --ordinal;
    return true;
  }
  const int32_t next = direction > 0 ? page->NextPage() : page->PrevPage();
  if (next == 0) return false;
  TPage* other = nullptr;
  if (!Fetch(next, other)) {
    restart = true;
    return false;
  }
  if (other->KeyCount() == 0 || !other->IsLeaf()) {
    Release(other);
    table->Index().RaiseIndexError(MARL_INDEXCORRUPT);
  }
  Release(page);
  page = other;
  position = direction > 0 ? 1 : page->KeyCount();
  ordinal += direction > 0 ? 1 : -1;
  return true;
}

bool TDataCursor::TNavState::BelowRange(const uint8_t* key) const {
  return owner->range_active_ && !open_start && owner->CompareKeys(key, RangeStart(), key_size) < 0;
}

bool TDataCursor::TNavState::AboveRange(const uint8_t* key) const {
  return owner->range_active_ && !open_end && owner->CompareKeys(key, RangeEnd(), key_size) > 0;
}

bool TDataCursor::TNavState::SparseVisible() const {
  const TDataCursor& c = *owner;
  if (!c.visible_set_ || c.InNaturalOrder() || c.range_active_ || !c.FiltersEvaluatedHere()) {
    return false;
  }
  if (c.index_number_ == kSysDeletedSlot || c.index_number_ == kSysTextSlot) return false;
  const int64_t visible = c.filtered_count_;
  const int64_t records = static_cast<int64_t>(c.visible_records_->Size());
  if (visible <= 0) return false;
  if (visible <= kSparseVisibleLimit && visible * visible * kSparseKeySteps <= records) {
    return true;
  }
  // Beyond that only by a list of their keys, unless this very set could not be listed.
  return visible <= kListedVisibleLimit && visible * kSparseKeySteps <= records &&
         !ListRefusedNow();
}

TDataCursor::TNavState::ListStamp TDataCursor::TNavState::CurrentListStamp() const {
  const TDataCursor& c = *owner;
  ListStamp stamp;
  stamp.table = c.table_;
  stamp.index = c.index_number_;
  stamp.set = c.visible_records_;
  if (c.visible_records_ != nullptr) stamp.version = c.visible_records_->Version();
  if (c.table_ != nullptr) {
    stamp.data_counter = c.table_->Data().ChangeCounter();
    stamp.index_counter = c.table_->Index().GetChangeCounter();
  }
  return stamp;
}

TDataCursor::TNavState::LiveStamp TDataCursor::TNavState::CurrentLiveStamp() const {
  const TDataCursor& c = *owner;
  LiveStamp stamp;
  stamp.table = c.table_;
  stamp.set = c.live_records_;
  if (c.live_records_ != nullptr) stamp.version = c.live_records_->Version();
  if (c.table_ != nullptr) {
    stamp.physical = c.table_->Data().PhysicalRecordCount();
    stamp.live = c.table_->Index().GetRecordCount();
    stamp.data_counter = c.table_->Data().ChangeCounter();
    stamp.index_counter = c.table_->Index().GetChangeCounter();
  }
  return stamp;
}

void TDataCursor::TNavState::ForgetVisibleKeys() {
  listed_for = {};
  listed_usable = false;
  listed_keys.clear();
  listed_records.clear();
  listed_places.clear();
  places_made = 0;
  current_pick = SIZE_MAX;
}

TDataCursor::TNavState::KeyRead TDataCursor::TNavState::ReadVisibleKey(uint32_t number) {
  TDataFile& data = table->Data();
  // Without read-ahead: the visible records lie far apart.
  const uint8_t* bytes = nullptr;
  if (!data.ReadRecordBytes(this, static_cast<int32_t>(number), 1, false, false, bytes)) {
    return KeyRead::kChanged;
  }
  if (bytes[data_format::kRecStatus] != data_format::kRecordLive) return KeyRead::kNotLive;
  // The key fields lie within the stored record: the key is built where the record was read.
  // Only a set SparseVisible lets be listed is read so (an index order of a local cursor).
  BuildIndexKey(bytes, jump_key.data());
  return KeyRead::kKey;
}

int32_t TDataCursor::TNavState::PassedRecordsToKeep(int32_t records) const {
  // A denser set is not listed: navigation then reads its records by read-ahead runs.
  const int64_t listed = std::min<int64_t>(kListedVisibleLimit, records / kSparseKeySteps);
  return static_cast<int32_t>(std::max<int64_t>(listed, kSparseVisibleLimit));
}

bool TDataCursor::TNavState::VisibleKeysListed() {
  const ListStamp stamp = CurrentListStamp();
  if (stamp == listed_for) return listed_usable;
  ForgetVisibleKeys();
  TDataCursor& c = *owner;
  const size_t ks = key_size;
  jump_key.assign(kMaxKeySize, 0);
  std::vector<uint8_t>& keys = listing_keys;
  std::vector<int32_t>& records = listing_records;
  keys.clear();
  records.clear();
  bool usable = true;
  // The visible records are taken from the set a run at a time. A change caught up with while
  // reading them ends the listing (kChanged, or the stamp compared below), so numbers taken
  // ahead are never used for another set.
  constexpr uint32_t kNumbersRun = 64;
  uint32_t numbers[kNumbersRun];
  uint32_t after = 0;
  for (uint32_t taken = 0;
       usable && (taken = c.visible_records_->NextSetRun(after, numbers, kNumbersRun)) != 0;) {
    after = numbers[taken - 1];
    for (uint32_t i = 0; i < taken; ++i) {
      const KeyRead read = ReadVisibleKey(numbers[i]);
      if (read == KeyRead::kChanged) return false;
      if (read == KeyRead::kNotLive) {
        usable = false;
        break;
      }
      const size_t end = keys.size();
      keys.resize(end + ks);
      std::memcpy(keys.data() + end, jump_key.data(), ks);
      records.push_back(static_cast<int32_t>(numbers[i]));
    }
    // A short run went through to the end of the set.
    if (taken < kNumbersRun) break;
  }
  // Reading may have caught up with another process's change: then the set is a new one.
  if (CurrentListStamp() != stamp) return false;
  if (usable) {
    listed_order.resize(records.size());
    for (size_t i = 0; i < listed_order.size(); ++i) listed_order[i] = static_cast<uint32_t>(i);
    const int length = static_cast<int>(ks);
    // Keys without a language nor descending order compare as their bytes (as CompareKeys
    // decides first), which the sort then compares as bytes alone.
    const bool byte_order = c.language_id_ == 0 && !has_language && !desc.Descending;
    const uint8_t* base = keys.data();
    if (byte_order) {
      std::sort(listed_order.begin(), listed_order.end(), [base, ks](uint32_t a, uint32_t b) {
        return CompareKeyBytes(base + a * ks, base + b * ks, ks) < 0;
      });
    } else {
      std::sort(listed_order.begin(), listed_order.end(), [&](uint32_t a, uint32_t b) {
        return c.CompareKeys(base + a * ks, base + b * ks, length) < 0;
      });
    }
    listed_keys.resize(keys.size());
    listed_records.resize(records.size());
    for (size_t i = 0; i < listed_order.size(); ++i) {
      const uint32_t from = listed_order[i];
      std::memcpy(&listed_keys[i * ks], &keys[from * ks], ks);
      listed_records[i] = records[from];
      // Equal keys (an index without record ids) keep the index's own order among them, which
      // the list cannot tell.
      if (i > 0) {
        const uint8_t* previous = &listed_keys[(i - 1) * ks];
        const uint8_t* key = &listed_keys[i * ks];
        if (byte_order ? CompareKeyBytes(previous, key, ks) == 0
                       : c.CompareKeys(previous, key, length) == 0) {
          usable = false;
        }
      }
    }
  }
  if (!usable) {
    listed_keys.clear();
    listed_records.clear();
  }
  listed_for = stamp;
  listed_usable = usable;
  return usable;
}

void TDataCursor::TNavState::ClearMarkedKeys() {
  marked.keys.clear();
  marked.records.clear();
  marked.places.clear();
  marked.placed = true;
}

void TDataCursor::TNavState::ArmMarkedKeys() {
  marked.armed = true;
  marked.spoiled = false;
  marked.walks = 0;
  ClearMarkedKeys();
}

void TDataCursor::TNavState::DisarmMarkedKeys() {
  marked.armed = false;
  ClearMarkedKeys();
}

bool TDataCursor::TNavState::BeginMarkedWalk(int slot) {
  const TDataCursor& c = *owner;
  if (!marked.armed || marked.spoiled || table != c.table_ || slot != index) return false;
  if (owner->index_number_ != slot || key_size == 0) return false;
  if (++marked.walks > 1) {
    marked.spoiled = true;
    return false;
  }
  ClearMarkedKeys();
  return true;
}

void TDataCursor::TNavState::KeepMarkedKey(const uint8_t* key, int32_t record, bool counted,
                                           int32_t page, int position, int32_t ordinal) {
  if (marked.spoiled) return;
  // A set this large is not navigated by a list of its keys.
  if (marked.records.size() >= static_cast<size_t>(kListedVisibleLimit)) {
    marked.spoiled = true;
    return;
  }
  marked.keys.insert(marked.keys.end(), key, key + key_size);
  marked.records.push_back(record);
  if (!counted) marked.placed = false;
  if (marked.placed) marked.places.push_back({page, position, ordinal});
}

void TDataCursor::TNavState::EndMarkedWalk(bool restarted) {
  if (restarted) {
    // The next attempt of the working out arms the collection again.
    marked.spoiled = true;
    return;
  }
  const TDataCursor& c = *owner;
  marked.data_counter = c.table_->Data().ChangeCounter();
  marked.index_counter = c.table_->Index().GetChangeCounter();
}

void TDataCursor::TNavState::UndoMarkedWalk() {
  if (marked.walks > 0) --marked.walks;
  ClearMarkedKeys();
}

void TDataCursor::TNavState::TakeMarkedKeys() {
  TDataCursor& c = *owner;
  const bool collected = marked.armed && !marked.spoiled && marked.walks == 1;
  marked.armed = false;
  if (!collected || table != c.table_ || index != c.index_number_ || c.InNaturalOrder() ||
      !c.visible_set_) {
    return DisarmMarkedKeys();
  }
  const ListStamp stamp = CurrentListStamp();
  const size_t count = marked.records.size();
  const size_t ks = key_size;
  // Equal counts with every collected record visible and no record twice: the same records.
  bool same = stamp.data_counter == marked.data_counter &&
              stamp.index_counter == marked.index_counter &&
              count == static_cast<size_t>(std::max(c.filtered_count_, 0)) &&
              marked.keys.size() == count * ks;
  for (size_t i = 0; same && i < count; ++i) {
    same = c.IsRecordVisible(marked.records[i]);
    // In index order, each key above the one before: equal keys keep an order among them that
    // the list cannot tell.
    if (same && i > 0) {
      same =
          c.CompareKeys(&marked.keys[(i - 1) * ks], &marked.keys[i * ks], static_cast<int>(ks)) < 0;
    }
  }
  if (same) {
    // No record met twice (a damaged index could hold one under two keys).
    marked_sorted.assign(marked.records.begin(), marked.records.end());
    std::sort(marked_sorted.begin(), marked_sorted.end());
    same = std::adjacent_find(marked_sorted.begin(), marked_sorted.end()) == marked_sorted.end();
  }
  if (!same) return DisarmMarkedKeys();
  ForgetVisibleKeys();
  listed_keys.swap(marked.keys);
  listed_records.swap(marked.records);
  if (marked.placed && marked.places.size() == count) listed_places.swap(marked.places);
  listed_for = stamp;
  listed_usable = true;
  DisarmMarkedKeys();
}

TDataCursor::TNavState::Jump TDataCursor::TNavState::LandOnKey(const uint8_t* key, int direction,
                                                               int32_t record) {
  TDataCursor& c = *owner;
  const int ks = key_size;
  const bool forward = direction > 0;
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    Location at;
    if (!Descend(forward ? Seek::kAtLeast : Seek::kAtMost, key, 0, at)) continue;
    if (at.page == 0) return Jump::kWalk;
    THeldPage held(*this);
    TPage*& page = held.page;
    if (!Fetch(at.page, page)) continue;
    int position = at.position;
    int32_t ordinal = at.ordinal;
    bool restart = false;
    for (;;) {
      if (c.CompareKeys(page->KeyAt(position), key, ks) != 0) return Jump::kWalk;
      const int32_t pointer = page->GetPointer(position);
      if (c.IsRecordVisible(pointer)) {
        if (record != 0 && pointer != record) return Jump::kWalk;
        c.StoreIndexPosition(*page, position, ordinal);
        return Jump::kFound;
      }
      if (!Advance(page, position, ordinal, direction, restart)) break;
    }
    if (!restart) return Jump::kWalk;
  }
  return Jump::kWalk;
}

TDataCursor::TNavState::Jump TDataCursor::TNavState::JumpByList(int direction, bool from_current,
                                                                bool inclusive) {
  TDataCursor& c = *owner;
  const size_t ks = key_size;
  const int length = static_cast<int>(ks);
  const size_t count = listed_records.size();
  if (count == 0) return Jump::kNone;
  const bool forward = direction > 0;
  size_t pick = forward ? 0 : count - 1;
  if (from_current && current_pick < count && listed_records[current_pick] == c.record_number_) {
    // The cursor stands on a listed key (no other visible record has it): the answer is that
    // key or its neighbour.
    if (inclusive) {
      pick = current_pick;
    } else if (forward) {
      if (current_pick + 1 == count) return Jump::kNone;
      pick = current_pick + 1;
    } else {
      if (current_pick == 0) return Jump::kNone;
      pick = current_pick - 1;
    }
  } else if (from_current) {
    // The first listed key beyond the current one (or equal to it, `inclusive`).
    const uint8_t* current = current_key.data();
    const auto beyond = [&](size_t i) {
      const int side = c.CompareKeys(&listed_keys[i * ks], current, length);
      return forward ? (inclusive ? side >= 0 : side > 0) : (inclusive ? side <= 0 : side < 0);
    };
    // Forward: entries beyond form a tail of the list; backward: a head.
    size_t low = 0, high = count;  // the boundary lies in [low, high]
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (beyond(middle) == forward) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    if (forward) {
      if (low == count) return Jump::kNone;
      pick = low;
    } else {
      if (low == 0) return Jump::kNone;
      pick = low - 1;
    }
  }
  const auto place_at = [&](int32_t page, int position, int32_t ordinal) {
    current_pick = pick;
    unplaced = false;
    leaf_page = page;
    c.slot_number_ = position;
    c.sequence_number_ = ordinal;
    c.record_number_ = listed_records[pick];
    std::memcpy(current_key.data(), &listed_keys[pick * ks], ks);
    return Jump::kFound;
  };
  // The list is current (its stamp was checked by the caller): a key placed before, by the
  // walk that listed it or with a run of its neighbours, is where it was placed.
  if (listed_places.size() == count && listed_places[pick].page != 0) {
    const Location& at = listed_places[pick];
    return place_at(at.page, at.position, at.ordinal);
  }
  // Otherwise the cursor stands on the listed record without its place: reading the record and
  // the next move by the list need none, and a descent for every record a reader goes through
  // (a leaf read each where the index is larger than its page cache) would be spent on nothing.
  current_pick = pick;
  unplaced = true;
  leaf_page = 0;
  c.slot_number_ = 0;
  c.sequence_number_ = 0;
  c.record_number_ = listed_records[pick];
  std::memcpy(current_key.data(), &listed_keys[pick * ks], ks);
  return Jump::kFound;
}

bool TDataCursor::TNavState::PlaceListedKey(size_t pick) {
  TDataCursor& c = *owner;
  const size_t count = listed_records.size();
  if (pick >= count || listed_records[pick] != c.record_number_ || !ListUsableNow()) return false;
  if (!(listed_places.size() == count && listed_places[pick].page != 0) &&
      !PlaceListedRun(pick, 1)) {
    // The index disagrees with the list: it is not trusted again for this set.
    if (ListUsableNow()) listed_usable = false;
    return false;
  }
  // Placing the run may have caught up with a change, which placed the cursor anew.
  if (!unplaced) return true;
  const Location& at = listed_places[pick];
  unplaced = false;
  leaf_page = at.page;
  c.slot_number_ = at.position;
  c.sequence_number_ = at.ordinal;
  return true;
}

void TDataCursor::TNavState::RunPath::Cut(int from) {
  for (int d = from; d < depth; ++d) nav.Release(pages[d]);
  depth = std::min(depth, from);
}

bool TDataCursor::TNavState::DescendAlong(RunPath& path, const uint8_t* key, Location& at,
                                          TPage*& leaf) {
  TIndexFile& store = table->Index();
  TDataCursor& c = *owner;
  const int length = static_cast<int>(key_size);
  const bool bytes = ByteOrderKeys();
  // Separator `n` of `page` is at most the key: the key lies in that entry's subtree or beyond.
  const auto reached = [&](const TPage& page, int n) {
    const uint8_t* separator = page.KeyAt(n);
    const int side =
        bytes ? CompareKeyBytes(separator, key, key_size) : c.CompareKeys(separator, key, length);
    return side <= 0;
  };
  at = {};
  leaf = nullptr;
  // The first level whose entry moves on: the levels below it are left for a fresh search.
  int level = 0;
  for (; level < path.depth; ++level) {
    const TPage& page = *path.pages[level];
    const int position = path.positions[level];
    const int count = page.KeyCount();
    if (position >= count || !reached(page, position + 1)) continue;
    // The last separator at most the key: probed 1, 2, 4, ... entries on, then searched for
    // between the last probe reached and the first not, so a near key costs a compare or two
    // and a far one no more than a search of the page. The keys passed are counted once.
    int low = position + 1;  // reached
    int high = count + 1;    // the first not reached (past the end: none)
    for (int step = 1; low + step <= count; step *= 2) {
      if (!reached(page, low + step)) {
        high = low + step;
        break;
      }
      low += step;
    }
    while (high - low > 1) {
      const int middle = low + (high - low) / 2;
      (reached(page, middle) ? low : high) = middle;
    }
    int32_t before = path.before[level];
    page.AddCount(before, page.CountBetween(position, low));
    path.positions[level] = low;
    path.before[level] = before;
    ++level;
    break;
  }
  // A path that moved nowhere leads to the leaf the last key was found on.
  path.Cut(level);
  int32_t number = 0;
  int32_t before = 0;
  if (level == 0) {
    number = store.GetRootPage(index);
    if (number == 0) return true;
  } else {
    const TPage& parent = *path.pages[level - 1];
    number = parent.GetPointer(path.positions[level - 1]);
    before = path.before[level - 1];
  }
  for (int depth = level + 1;; ++depth) {
    if (depth > TPagePath::kMaxDepth) store.RaiseIndexError(MARL_INDEXCORRUPT);
    TPage* page = nullptr;
    if (!store.GetPage(index, number, page, false, this)) return false;
    if (page->KeyCount() == 0) {
      store.ReleasePage(page);
      store.RaiseIndexError(MARL_INDEXCORRUPT);
    }
    int position = 1;
    if (page->IsLeaf()) {
      page->FindFirstAtLeast(*this, key, position, before, bytes);
      at = {number, position, before + 1};
      leaf = page;
      return true;
    }
    // An inner page stays held on the path with the entry taken and the keys left of that entry.
    path.pages[path.depth] = page;
    ++path.depth;
    page->FindFirstAtLeast(*this, key, position, before, bytes);
    path.positions[path.depth - 1] = position;
    path.before[path.depth - 1] = before;
    number = page->GetPointer(position);
  }
}

bool TDataCursor::TNavState::PlaceListedRun(size_t pick, int direction) {
  TDataCursor& c = *owner;
  const size_t count = listed_records.size();
  const size_t ks = key_size;
  const int length = static_cast<int>(ks);
  if (pick >= count || !ListUsableNow()) return false;
  if (listed_places.size() != count) listed_places.assign(count, Location{});
  const ListStamp stamp = listed_for;
  const bool forward = direction > 0;
  const size_t run = std::clamp<size_t>(places_made, kFirstPlacedRun, kLongestPlacedRun);
  THeldPage held(*this);
  TPage*& page = held.page;
  RunPath path(*this);
  // As CompareKeys decides, asked once for the run.
  const bool bytes = ByteOrderKeys();
  const auto compare = [&](const uint8_t* a, const uint8_t* b) {
    return bytes ? CompareKeyBytes(a, b, ks) : c.CompareKeys(a, b, length);
  };
  int32_t before = 0;  // the index's keys left of the held leaf
  size_t placed = 0;
  // Backward the position wraps past 0 to a value no smaller than the count, which ends the run.
  for (size_t i = pick; i < count && placed < run && listed_places[i].page == 0;
       i = forward ? i + 1 : i - 1) {
    const uint8_t* key = &listed_keys[i * ks];
    int position = 0;
    // The held leaf holds the key placed last, and the list ascends: a key taken forward is not
    // below the leaf's first key, and one taken backward not above its last.
    if (page != nullptr && (forward || compare(key, page->KeyAt(1)) >= 0) &&
        (!forward || compare(key, page->KeyAt(page->KeyCount())) <= 0)) {
      int32_t ignored = 0;
      page->FindFirstAtLeast(*this, key, position, ignored, bytes);
    } else {
      Release(page);
      Location at;
      // A false descent or fetch caught up with a change: the list may be gone already.
      if (forward) {
        if (!DescendAlong(path, key, at, page)) return false;
      } else {
        if (!Descend(Seek::kAtMost, key, 0, at)) return false;
        if (at.page != 0 && !Fetch(at.page, page)) return false;
      }
      if (at.page == 0) break;
      if (page->KeyCount() == 0 || !page->IsLeaf()) break;
      position = at.position;
      before = at.ordinal - at.position;
    }
    // Each listed key is that of one visible record, which no other visible record has: the
    // entry found must be it, as a descent to the key and its record would find it.
    if (position < 1 || position > page->KeyCount() || compare(page->KeyAt(position), key) != 0 ||
        page->GetPointer(position) != listed_records[i]) {
      break;
    }
    listed_places[i] = {page->Number(), position, before + position};
    ++placed;
  }
  if (listed_for != stamp || CurrentListStamp() != stamp) return false;
  places_made += placed;
  return listed_places[pick].page != 0;
}

TDataCursor::TNavState::Jump TDataCursor::TNavState::JumpToVisible(int direction, bool from_current,
                                                                   bool inclusive) {
  TDataCursor& c = *owner;
  const int ks = key_size;
  const bool forward = direction > 0;
  const bool listed = ListUsableNow();
  const int64_t visible = c.filtered_count_;
  const int64_t records = static_cast<int64_t>(c.visible_records_->Size());
  // With the keys listed, a move from one end needs no walk, and neither does a move on from a
  // visible record: no other visible record has its key, and the listed visible keys lie about
  // kSparseKeySteps keys apart or more, so a walk of kListedWalk keys seldom meets one. Unlisted,
  // a walk from an end spares the listing only when it meets a visible record, about
  // kListedWalk x visible / records of the time: it is made only where the records it spares
  // listing on average outweigh its own cost.
  const bool walk = from_current ? !listed || inclusive || !c.IsRecordVisible(c.record_number_)
                                 : !listed && visible > 0 &&
                                       visible * kListedWalk > records * kEndWalkReads / visible;
  if (walk) {
    // First a short walk: a near visible record is found by it, and so are keys equal to the
    // current one (only an index without record ids has them).
    THeldPage held(*this);
    TPage*& page = held.page;
    int position = 0;
    int32_t ordinal = 0;
    if (from_current) {
      c.PlaceCurrentKey();
      if (leaf_page == 0) return Jump::kWalk;
      if (!Fetch(leaf_page, page)) return Jump::kWalk;
      if (page->KeyCount() == 0 || !page->IsLeaf()) return Jump::kWalk;
      position = std::clamp(c.slot_number_, 1, page->KeyCount());
      ordinal = c.sequence_number_;
      if (c.CompareKeys(page->KeyAt(position), current_key.data(), ks) != 0) return Jump::kWalk;
    } else {
      Location at;
      if (!Descend(forward ? Seek::kFirst : Seek::kLast, nullptr, 0, at) || at.page == 0) {
        return Jump::kWalk;
      }
      if (!Fetch(at.page, page)) return Jump::kWalk;
      position = at.position;
      ordinal = at.ordinal;
      inclusive = true;
    }
    const int64_t budget = kListedWalk;
    bool restart = false;
    bool equal_run = from_current;
    for (int64_t steps = 0;; ++steps) {
      if ((inclusive || steps > 0) && c.IsRecordVisible(page->GetPointer(position))) {
        c.StoreIndexPosition(*page, position, ordinal);
        return Jump::kFound;
      }
      if (!Advance(page, position, ordinal, direction, restart)) {
        return restart ? Jump::kWalk : Jump::kNone;
      }
      if (equal_run) {
        equal_run = c.CompareKeys(page->KeyAt(position), current_key.data(), ks) == 0;
      }
      if (!equal_run && steps >= budget) break;
    }
    // The walk passed every key equal to the current one: the next visible key lies beyond it.
    inclusive = false;
  }
  // Without a walk nothing was read since the list was found current above.
  if ((listed && !walk) || VisibleKeysListed()) {
    return JumpByList(direction, from_current, inclusive);
  }
  // Not listed: only a set small enough to be read at every move is.
  if (visible > kSparseVisibleLimit || visible * visible * kSparseKeySteps > records) {
    return Jump::kWalk;
  }
  // The nearest visible key beyond the current one (or the first from the end).
  jump_key.assign(kMaxKeySize, 0);
  jump_best.assign(kMaxKeySize, 0);
  bool have = false;
  uint32_t number = 0;
  while ((number = c.visible_records_->NextSet(number)) != 0) {
    if (ReadVisibleKey(number) != KeyRead::kKey) return Jump::kWalk;
    if (from_current) {
      const int side = c.CompareKeys(jump_key.data(), current_key.data(), ks);
      if (forward ? side <= 0 : side >= 0) continue;
    }
    if (!have || c.CompareKeys(jump_key.data(), jump_best.data(), ks) == (forward ? -1 : 1)) {
      jump_best.swap(jump_key);
      have = true;
    }
  }
  if (!have) return Jump::kNone;
  // One descent to that key, then its first visible entry among equal keys.
  return LandOnKey(jump_best.data(), direction, 0);
}

int32_t TDataCursor::TNavState::IndexReadAheadRun(int32_t read_ahead_count) {
  if (owner->InNaturalOrder() || leaf_page == 0) return 1;
  THeldPage held(*this);
  TPage*& page = held.page;
  // The page is the current leaf, read under the lock the record read has just taken.
  table->Index().GetPage(index, leaf_page, page, false, nullptr);
  if (page == nullptr) return 1;
  const int run = page->CountConsecutiveRecords(std::max(read_ahead_count, 1),
                                                direction == 2 ? -1 : 1, owner->slot_number_);
  Release(page);
  return std::max(run, 1);
}

int32_t TDataCursor::TNavState::VisibleReadAheadRun(int32_t record_no, int32_t run, int direction) {
  // A few hidden records between two visible ones cost less to read along than another read;
  // past more than this many the run ends after the last visible record.
  constexpr int32_t kHiddenGap = 8;
  if (!owner->visible_set_ || reading_all || run <= 1) return run;
  const TRecordsBitmap& visible = *owner->visible_records_;
  // The records the run may take that lie within the set, found once so that the loop below
  // only tests bits: asked at every read of a scattered record.
  const int64_t size = visible.Size();
  int64_t room = 0;
  if (direction == 1) {
    if (record_no >= 0) room = size - record_no;
  } else if (int64_t{record_no} - 1 <= size) {
    room = int64_t{record_no} - 1;
  }
  const int32_t ahead = static_cast<int32_t>(std::clamp<int64_t>(room, 0, run - 1));
  const uint32_t first = static_cast<uint32_t>(record_no);
  int32_t last = 0;
  int32_t from = 1;
  if (ahead > kHiddenGap) {
    // The records within the gap are tested together, without a branch each: a filter's
    // scattered records mostly have none there, and the run is then this record alone. Every
    // visible one there is within the gap of the one before, so the last of them is `last`.
    uint32_t seen = 0;
    for (uint32_t i = 1; i <= kHiddenGap + 1; ++i) {
      seen |= uint32_t{visible.GetBit(direction == 1 ? first + i : first - i)} << i;
    }
    if (seen == 0) return 1;
    last = static_cast<int32_t>(std::bit_width(seen)) - 1;
    from = kHiddenGap + 2;
  }
  if (direction == 1) {
    for (int32_t i = from; i <= ahead && i - last <= kHiddenGap + 1; ++i) {
      if (visible.GetBit(first + static_cast<uint32_t>(i))) last = i;
    }
  } else {
    for (int32_t i = from; i <= ahead && i - last <= kHiddenGap + 1; ++i) {
      if (visible.GetBit(first - static_cast<uint32_t>(i))) last = i;
    }
  }
  return last + 1;
}

int TDataCursor::TNavState::NextVisibleRecords(int32_t record_no, int32_t* numbers, int max) {
  if (!owner->InNaturalOrder() || !owner->visible_set_ || reading_all || record_no < 0) return 0;
  int count = 0;
  uint32_t number = static_cast<uint32_t>(record_no);
  while (count < max && (number = owner->visible_records_->NextSet(number)) != 0) {
    numbers[count++] = static_cast<int32_t>(number);
  }
  return count;
}

// ---- Preparation, change checks and re-synchronisation ----

void TDataCursor::PrepareNavigation() {
  TNavState& nav = Nav();
  // A cursor just opened (or cloned) stands before its first record without a record number.
  const bool fresh = bof_ && !eof_ && record_number_ == 0 && sequence_number_ == 1;
  if (fresh || nav.table != table_) {
    // BLOBs and the record lock of an earlier opening went with its close.
    nav.blobs.clear();
    nav.locked_record = 0;
  }
  if (fresh || nav.table != table_ || nav.index != index_number_) ResetNavigation();
}

void TDataCursor::ResetNavigation() {
  TNavState& nav = Nav();
  // Leaves the just-opened state at once, so that nothing below prepares again.
  SetEmpty();
  nav.table = table_;
  nav.index = index_number_;
  nav.leaf_page = 0;
  nav.key_fields.clear();
  nav.key_offsets.clear();
  nav.ForgetVisibleKeys();
  nav.has_language = language_id_ != 0;
  std::fill(nav.current_key.begin(), nav.current_key.end(), 0);
  if (InNaturalOrder()) {
    nav.desc = TIndexDescriptor{};
    nav.key_size = 4;
  } else {
    nav.desc = table_->Index().GetDescriptor(index_number_);
    nav.key_size = std::min<uint16_t>(nav.desc.KeySize, kMaxKeySize);
    uint16_t offset = 0;
    for (int i = 0; i < nav.desc.FieldCount && i < kMaxKeyFields; ++i) {
      TFieldDesc field;
      if (table_->Data().GetFieldDescByNumber(nav.desc.FieldNumbers[i], field) == 0) {
        Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
      }
      nav.key_fields.push_back(field);
      nav.key_offsets.push_back(offset);
      offset = static_cast<uint16_t>(offset + 1 + GetKeyDataSize(field));
    }
  }
  if (range_active_) {
    // A clone takes its original's range.
    range_start_key_.resize(kMaxKeySize, 0);
    range_end_key_.resize(kMaxKeySize, 0xFF);
  } else {
    nav.open_start = nav.open_end = false;
    range_start_key_.assign(kMaxKeySize, 0);
    range_end_key_.assign(kMaxKeySize, 0xFF);
  }
  SaveChangeCounters();
  RecomputeRangeBounds();
  if (InNaturalOrder()) visible_set_ = true;
  if (visible_set_) RebuildVisibleRecords();
  GotoFirst();
  // In natural order nothing visible lies before the first visible record.
  if (InNaturalOrder()) {
    if (!(bof_ && eof_)) bof_ = true;
  } else {
    MoveBy(-1);
  }
  // The record at the crack is read alone: a cursor just opened is mostly given its filters or
  // position next, and a read-ahead run from its first record would go unused.
  nav.single_read = true;
  try {
    LoadCurrentRecord(1);
  } catch (...) {
    nav.single_read = false;
    throw;
  }
  nav.single_read = false;
}

bool TDataCursor::NoChangeCheck() const { return no_lock_ || (exclusive_ && !exclusive_clone_); }

bool TDataCursor::CountersDiffer() const {
  if (static_cast<uint32_t>(table_->Data().ChangeCounter()) != change_counters_[0]) return true;
  if (static_cast<uint32_t>(table_->Index().GetChangeCounter()) != change_counters_[1]) return true;
  return table_->HasBlobFields() &&
         static_cast<uint32_t>(table_->Blob().GetChangeCounter()) != change_counters_[2];
}

bool TDataCursor::CheckForChanges() {
  if (NoChangeCheck()) return false;
  TNavState& nav = Nav();
  if (nav.resynchronising) return false;
  bool changed = false;
  if (directory_->Session().StrictChangeDetection() && !table_->ReadLockHeld()) {
    changed = table_->ReadLock();
  }
  if (changed || CountersDiffer()) {
    Resynchronise();
    return true;
  }
  return false;
}

bool TDataCursor::TakeLazyReadLock() {
  if (NoChangeCheck() || table_->ReadLockHeld() || table_->WriteLockHeld() ||
      table_->StatementReadLockHeld() || table_->TransactionLockHeld()) {
    return false;
  }
  const bool changed = table_->ReadLock();
  if (Nav().resynchronising) return changed;
  if (changed || CountersDiffer()) {
    Resynchronise();
    return true;
  }
  return false;
}

void TDataCursor::Resynchronise() {
  TNavState& nav = Nav();
  // The navigation is made ready for the cursor's index before the bookmark is taken, as
  // SetToBookmark below makes it ready: a walk of an index just selected (a filter marking its
  // keys) comes here before any move, and its bookmark must be a key of that index, as long.
  PrepareNavigation();
  std::vector<uint8_t> bookmark(std::max<int>(nav.key_size, 4), 0);
  GetBookmark(bookmark.data());
  nav.resynchronising = true;
  try {
    if (filters_unsettled_) {
      // The rebuild below is the one held filter drops left.
      filters_unsettled_ = false;
      UpdateVisibleSetFlag();
    }
    SaveChangeCounters();
    RecomputeRangeBounds();
    if (visible_set_) RebuildVisibleRecords();
    SetToBookmark(bookmark.data(), true, true);
  } catch (...) {
    nav.resynchronising = false;
    throw;
  }
  nav.resynchronising = false;
}

void TDataCursor::Refresh() {
  TOperationScope scope(*this, false);
  if (!NoChangeCheck() && !table_->ReadLockHeld()) table_->ReadLock();
  Resynchronise();
}

// ---- Visible records and range bounds ----

bool TDataCursor::IsRecordVisible(int32_t record_no) const {
  if (!visible_set_) return true;
  return record_no >= 1 && static_cast<uint32_t>(record_no) <= visible_records_->Size() &&
         visible_records_->GetBit(static_cast<uint32_t>(record_no));
}

void TDataCursor::RebuildVisibleRecords() {
  TNavState& nav = Nav();
  TDataFile& data = table_->Data();
  struct ReadingAll {
    TNavState& nav;
    const bool was = nav.reading_all;
    ~ReadingAll() { nav.reading_all = was; }
  } reading_all{nav};
  nav.reading_all = true;
  // Unchanged since they were last marked: the live records stand.
  const TNavState::LiveStamp before = nav.CurrentLiveStamp();
  if (before == nav.live_for) return ApplyFilters();
  nav.live_for = {};
  // The record index "Sys Deleted" names the deleted slots without a record read; the record
  // headers are read only where it cannot.
  for (int attempt = 0; !FilterMarkLiveRecords(*live_records_); ++attempt) {
    const int32_t count = data.PhysicalRecordCount();
    live_records_->SetSize(static_cast<uint32_t>(std::max(count, 0)));
    live_records_->ClearAll();
    bool restart = false;
    for (int32_t r = 1; r <= count; ++r) {
      const uint8_t* bytes = nullptr;
      if (!data.ReadRecordBytes(&nav, r, 1, false, true, bytes)) {
        restart = true;
        break;
      }
      if (bytes[data_format::kRecStatus] == data_format::kRecordLive) {
        live_records_->SetBit(static_cast<uint32_t>(r));
      }
    }
    if (!restart || attempt >= kMaxRestarts) break;
  }
  // Kept only when the table did not change while they were marked.
  TNavState::LiveStamp after = nav.CurrentLiveStamp();
  TNavState::LiveStamp expected = before;
  expected.version = after.version;
  if (after == expected) nav.live_for = after;
  // Filters narrow the visible records further; without one they are the live records.
  ApplyFilters();
}

void TDataCursor::RecomputeRangeBounds() {
  if (InNaturalOrder() || !range_active_) {
    range_first_ = 1;
    range_last_ = GetLiveRecordCount();
    return;
  }
  TNavState& nav = Nav();
  const int ks = nav.key_size;
  range_first_ = range_last_ = 0;
  if (!nav.open_start && !nav.open_end &&
      CompareKeys(range_start_key_.data(), range_end_key_.data(), ks) > 0) {
    return;
  }
  const auto start_seek = nav.open_start ? TNavState::Seek::kFirst : TNavState::Seek::kAtLeast;
  const auto end_seek = nav.open_end ? TNavState::Seek::kLast : TNavState::Seek::kAtMost;
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::Location at;
    if (!nav.Descend(start_seek, range_start_key_.data(), 0, at)) continue;
    if (at.page == 0) return;
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(at.page, page)) continue;
    int position = at.position;
    int32_t ordinal = at.ordinal;
    bool restart = false;
    bool found = true;
    if (nav.BelowRange(page->KeyAt(position))) {
      found = nav.Advance(page, position, ordinal, 1, restart);
    }
    if (restart) {
      nav.Release(page);
      continue;
    }
    if (!found || nav.AboveRange(page->KeyAt(position))) {
      nav.Release(page);
      return;
    }
    nav.Release(page);
    const int32_t first = ordinal;
    if (!nav.Descend(end_seek, range_end_key_.data(), 0, at)) continue;
    if (at.page == 0) return;
    if (!nav.Fetch(at.page, page)) continue;
    position = at.position;
    ordinal = at.ordinal;
    found = true;
    if (nav.AboveRange(page->KeyAt(position))) {
      found = nav.Advance(page, position, ordinal, -1, restart);
    }
    nav.Release(page);
    if (restart) continue;
    if (!found) return;
    range_first_ = first;
    range_last_ = ordinal;
    return;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

// ---- Positions ----

void TDataCursor::SetEmpty() {
  bof_ = eof_ = true;
  sequence_number_ = 0;
  record_number_ = 0;
  slot_number_ = 0;
  TNavState& nav = Nav();
  nav.leaf_page = 0;
  nav.unplaced = false;
  std::fill(nav.current_key.begin(), nav.current_key.end(), 0);
}

void TDataCursor::StoreIndexPosition(const TPage& page, int position, int32_t ordinal) {
  TNavState& nav = Nav();
  nav.unplaced = false;
  nav.leaf_page = page.Number();
  slot_number_ = position;
  sequence_number_ = ordinal;
  record_number_ = page.GetPointer(position);
  std::memcpy(nav.current_key.data(), page.KeyAt(position), nav.key_size);
}

void TDataCursor::PlaceCurrentKey() {
  TNavState& nav = Nav();
  if (!nav.unplaced || nav.PlaceListedKey(nav.current_pick) || !nav.unplaced) return;
  // The list no longer serves (a change caught up with, or an index that disagrees with it): the
  // key is looked for as a bookmark's is, on the same record where the index still has it.
  std::vector<uint8_t> key(nav.current_key.begin(), nav.current_key.end());
  if (nav.LandOnKey(key.data(), 1, record_number_) == TNavState::Jump::kFound || !nav.unplaced) {
    return;
  }
  nav.unplaced = false;
  GotoKey(key.data(), true, true);
}

// Moves from the stored position in `direction` to the nearest visible key within the range,
// the stored key included; false (nothing stored) when there is none.
bool TDataCursor::StepToVisible(int direction) {
  TNavState& nav = Nav();
  if (nav.SparseVisible()) {
    const TNavState::Jump jump = nav.JumpToVisible(direction, true, true);
    if (jump != TNavState::Jump::kWalk) return jump == TNavState::Jump::kFound;
  }
  PlaceCurrentKey();
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (nav.leaf_page == 0) return false;
    if (!nav.Fetch(nav.leaf_page, page)) continue;
    int position = std::clamp(slot_number_, 1, page->KeyCount());
    int32_t ordinal = sequence_number_;
    bool restart = false;
    for (;;) {
      const uint8_t* key = page->KeyAt(position);
      const bool before = direction > 0 ? nav.BelowRange(key) : nav.AboveRange(key);
      const bool beyond = direction > 0 ? nav.AboveRange(key) : nav.BelowRange(key);
      if (beyond) break;
      if (!before && IsRecordVisible(page->GetPointer(position))) {
        StoreIndexPosition(*page, position, ordinal);
        nav.Release(page);
        return true;
      }
      if (!nav.Advance(page, position, ordinal, direction, restart)) break;
    }
    nav.Release(page);
    if (!restart) return false;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

void TDataCursor::GotoFirst() {
  if (InNaturalOrder()) {
    if (filtered_count_ <= 0) return SetEmpty();
    const uint32_t first = visible_records_->NextSet(0);
    if (first == 0) return SetEmpty();
    record_number_ = static_cast<int32_t>(first);
    sequence_number_ = 1;
    bof_ = eof_ = false;
    return;
  }
  GotoIndexEnd(1);
}

void TDataCursor::GotoLast() {
  if (InNaturalOrder()) {
    if (filtered_count_ <= 0) return SetEmpty();
    uint32_t position = visible_records_->Size() + 1, counted = 0;
    if (!visible_records_->SkipBackward(position, 1, counted)) return SetEmpty();
    record_number_ = static_cast<int32_t>(position);
    sequence_number_ = filtered_count_;
    bof_ = eof_ = false;
    return;
  }
  GotoIndexEnd(-1);
}

// The first (direction 1) or last (-1) visible key within the range: descend to the range's end
// on that side, step inward past keys outside it or of invisible records, and stop at the far
// end of the range.
void TDataCursor::GotoIndexEnd(int direction) {
  TNavState& nav = Nav();
  const bool forward = direction > 0;
  if ((visible_set_ ? filtered_count_ : range_last_ - range_first_ + 1) <= 0 || range_first_ <= 0) {
    return SetEmpty();
  }
  if (nav.SparseVisible() && nav.JumpToVisible(direction, false, true) == TNavState::Jump::kFound) {
    bof_ = eof_ = false;
    return;
  }
  const auto before = [&](const uint8_t* key) {
    return forward ? nav.BelowRange(key) : nav.AboveRange(key);
  };
  const auto beyond = [&](const uint8_t* key) {
    return forward ? nav.AboveRange(key) : nav.BelowRange(key);
  };
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::Location at;
    const bool bounded = range_active_ && !(forward ? nav.open_start : nav.open_end);
    const bool ok =
        bounded ? nav.Descend(forward ? TNavState::Seek::kAtLeast : TNavState::Seek::kAtMost,
                              (forward ? range_start_key_ : range_end_key_).data(), 0, at)
                : nav.Descend(forward ? TNavState::Seek::kFirst : TNavState::Seek::kLast, nullptr,
                              0, at);
    if (!ok) continue;
    if (at.page == 0) return SetEmpty();
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(at.page, page)) continue;
    int position = at.position;
    int32_t ordinal = at.ordinal;
    bool restart = false;
    bool found = true;
    if (before(page->KeyAt(position))) {
      found = nav.Advance(page, position, ordinal, direction, restart);
    }
    while (found && !beyond(page->KeyAt(position)) &&
           !IsRecordVisible(page->GetPointer(position))) {
      found = nav.Advance(page, position, ordinal, direction, restart);
    }
    if (restart) {
      nav.Release(page);
      continue;
    }
    if (!found || beyond(page->KeyAt(position))) {
      nav.Release(page);
      return SetEmpty();
    }
    StoreIndexPosition(*page, position, ordinal);
    nav.Release(page);
    bof_ = eof_ = false;
    return;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

void TDataCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  TNavState& nav = Nav();
  const int direction = n > 0 ? 1 : -1;
  if (InNaturalOrder()) {
    if (filtered_count_ <= 0) return SetEmpty();
    uint32_t position = static_cast<uint32_t>(std::max(record_number_, 0));
    uint32_t sequence = static_cast<uint32_t>(std::max(sequence_number_, 0));
    if (n == 1) {
      // The next visible record, found a word at a time (a scan's every step).
      const uint32_t next = visible_records_->NextSet(position);
      if (next != 0) {
        record_number_ = static_cast<int32_t>(next);
        sequence_number_ = static_cast<int32_t>(sequence + 1);
        bof_ = eof_ = false;
        return;
      }
    }
    const uint32_t steps = static_cast<uint32_t>(n > 0 ? n : -static_cast<int64_t>(n));
    // A step forward that found nothing after the position leaves it where it is.
    const bool ok = n == 1          ? false
                    : direction > 0 ? visible_records_->SkipForward(position, steps, sequence)
                                    : visible_records_->SkipBackward(position, steps, sequence);
    record_number_ = static_cast<int32_t>(position);
    sequence_number_ = static_cast<int32_t>(sequence);
    bof_ = !ok && direction < 0;
    eof_ = !ok && direction > 0;
    if (record_number_ == 0) {
      // Nothing visible behind a BOF crack: stand on the first visible record's number.
      GotoFirst();
      bof_ = true;
    }
    return;
  }
  if (nav.leaf_page == 0 && !nav.unplaced) {
    // No key held (an empty cursor that now has records): start from the matching end.
    if (direction > 0) {
      GotoFirst();
      if (!bof_ && !eof_ && n > 1) MoveBy(n - 1);
    } else {
      GotoLast();
      if (!bof_ && !eof_ && n < -1) MoveBy(n + 1);
    }
    return;
  }
  if (nav.SparseVisible()) {
    // From one visible record to the next by their keys; at the end the cursor stands on the
    // last visible record that way with the crack flag set, as a walk leaves it.
    while (n != 0) {
      const TNavState::Jump jump = nav.JumpToVisible(direction, true, false);
      if (jump == TNavState::Jump::kWalk) break;
      if (jump == TNavState::Jump::kNone) {
        if (!IsRecordVisible(record_number_) &&
            nav.JumpToVisible(-direction, false, true) != TNavState::Jump::kFound) {
          break;
        }
        bof_ = direction < 0;
        eof_ = direction > 0;
        return;
      }
      n -= direction;
    }
    if (n == 0) {
      bof_ = eof_ = false;
      return;
    }
  }
  PlaceCurrentKey();
  if (nav.leaf_page == 0) return;
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(nav.leaf_page, page)) continue;
    if (page->KeyCount() == 0 || !page->IsLeaf()) {
      // The leaf was emptied or reused since: find the key again.
      nav.Release(page);
      std::vector<uint8_t> key(nav.current_key.begin(), nav.current_key.end());
      GotoKey(key.data(), true, true);
      if (nav.leaf_page == 0) return;
      continue;
    }
    int position = std::clamp(slot_number_, 1, page->KeyCount());
    int32_t ordinal = sequence_number_;
    int64_t remaining = n > 0 ? n : -static_cast<int64_t>(n);
    bool restart = false, hit_bof = false, hit_eof = false, off_tree = false;
    while (remaining > 0) {
      if (!nav.Advance(page, position, ordinal, direction, restart)) {
        if (restart) break;
        off_tree = true;
        (direction > 0 ? hit_eof : hit_bof) = true;
        break;
      }
      const uint8_t* key = page->KeyAt(position);
      if (direction > 0 && nav.AboveRange(key)) {
        hit_eof = true;
        break;
      }
      if (direction < 0 && nav.BelowRange(key)) {
        hit_bof = true;
        break;
      }
      if (IsRecordVisible(page->GetPointer(position))) --remaining;
    }
    if (restart) {
      nav.Release(page);
      continue;
    }
    StoreIndexPosition(*page, position, ordinal);
    nav.Release(page);
    bof_ = hit_bof;
    eof_ = hit_eof;
    if (off_tree && !range_active_ && visible_set_ && !IsRecordVisible(record_number_)) {
      StepToVisible(-direction);
    }
    return;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

void TDataCursor::GotoRecordNumber(int32_t n) {
  if (InNaturalOrder()) {
    GotoFirst();
    if (bof_ && eof_) return;
    if (n < 1) {
      bof_ = true;
      return;
    }
    if (n > 1) MoveBy(n - 1);
    return;
  }
  GotoFirst();
  if (bof_ && eof_) return;
  if (n < GetRecordNumber()) {
    bof_ = true;
    return;
  }
  GotoLast();
  if (n > GetRecordNumber()) {
    eof_ = true;
    return;
  }
  TNavState& nav = Nav();
  const int32_t target = n + (range_active_ ? range_first_ - 1 : 0);
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    TNavState::Location at;
    if (!nav.Descend(TNavState::Seek::kOrdinal, nullptr, target, at)) continue;
    if (at.page == 0) return SetEmpty();
    TNavState::THeldPage held(nav);
    TPage*& page = held.page;
    if (!nav.Fetch(at.page, page)) continue;
    StoreIndexPosition(*page, at.position, at.ordinal);
    nav.Release(page);
    bof_ = eof_ = false;
    if (visible_set_ && !IsRecordVisible(record_number_) && !StepToVisible(1) &&
        !StepToVisible(-1)) {
      SetEmpty();
    }
    return;
  }
  Raise(MARL_INDEXCORRUPT, {}, nav.desc.Name);
}

void TDataCursor::SetExplicitRecordNumber(int32_t n) {
  const int32_t physical = table_->Data().PhysicalRecordCount();
  if (filtered_count_ <= 0 || physical <= 0) return SetEmpty();
  n = std::clamp(n, 1, physical);
  uint32_t position = static_cast<uint32_t>(n);
  if (!IsRecordVisible(n)) {
    uint32_t counted = 0;
    position = visible_records_->NextSet(static_cast<uint32_t>(n));
    if (position == 0) {
      position = static_cast<uint32_t>(n);
      if (!visible_records_->SkipBackward(position, 1, counted)) return SetEmpty();
    }
  }
  record_number_ = static_cast<int32_t>(position);
  sequence_number_ = static_cast<int32_t>(visible_records_->CountSetBefore(position)) + 1;
  bof_ = eof_ = false;
}

// ---- Reading ----

void TDataCursor::LoadCurrentRecord(int direction) {
  TNavState& nav = Nav();
  nav.direction = direction;
  if (record_number_ == 0) {
    std::fill(current_record_.begin(), current_record_.end(), 0);
  } else {
    TDataFile& data = table_->Data();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (record_number_ <= 0 || record_number_ > data.PhysicalRecordCount()) {
        Raise(MARL_FILECORRUPT);
      }
      const uint8_t* bytes = nullptr;
      if (!data.ReadRecordBytes(&nav, record_number_, direction, !InNaturalOrder(),
                                !nav.single_read, bytes)) {
        continue;
      }
      const size_t size = std::min<size_t>(current_record_.size(), data.RecordSize());
      std::memcpy(current_record_.data(), bytes, size);
      if (size < current_record_.size()) {
        std::fill(current_record_.begin() + static_cast<std::ptrdiff_t>(size),
                  current_record_.end(), 0);
      }
      break;
    }
  }
  if (has_computed_) ComputeFields(current_record_.data());
}

uint16_t TDataCursor::ReadCurrentInto(uint8_t* buffer) {
  if (bof_ || eof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return bof_ && eof_ ? MARL_NOCURRREC : bof_ ? MARL_BOF : MARL_EOF;
  }
  LoadCurrentRecord(1);
  if (buffer != nullptr) std::memcpy(buffer, current_record_.data(), record_size_);
  return 0;
}

void TDataCursor::SetToBegin() {
  TOperationScope scope(*this, true);
  PlaceAtBegin();
}

void TDataCursor::SetToBeginForBlocks() {
  if (bof_ && !eof_) return;
  SetToBegin();
}

void TDataCursor::PlaceAtBegin() {
  GotoFirst();
  // In natural order nothing visible lies before the first visible record.
  if (InNaturalOrder()) {
    if (!(bof_ && eof_)) bof_ = true;
  } else {
    MoveBy(-1);
  }
  LoadCurrentRecord(1);
}

void TDataCursor::SetToEnd() {
  TOperationScope scope(*this, true);
  GotoLast();
  // In natural order nothing visible lies after the last visible record.
  if (InNaturalOrder()) {
    if (!(bof_ && eof_)) eof_ = true;
  } else {
    MoveBy(1);
  }
  LoadCurrentRecord(2);
}

uint16_t TDataCursor::GetNextRecord(uint8_t* buffer) {
  TOperationScope scope(*this, true);
  if (bof_) {
    GotoFirst();
  } else {
    MoveBy(1);
  }
  if (eof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return MARL_EOF;
  }
  LoadCurrentRecord(1);
  if (buffer != nullptr) std::memcpy(buffer, current_record_.data(), record_size_);
  return 0;
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* buffer) {
  TOperationScope scope(*this, true);
  if (eof_) {
    GotoLast();
  } else {
    MoveBy(-1);
  }
  if (bof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return MARL_BOF;
  }
  LoadCurrentRecord(2);
  if (buffer != nullptr) std::memcpy(buffer, current_record_.data(), record_size_);
  return 0;
}

uint16_t TDataCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
  TOperationScope scope(*this, true);
  if (lock && !bof_ && !eof_ && !no_lock_) {
    const bool pessimistic = directory_->Session().LockProtocol() == lpPessimistic;
    const size_t compared = std::min<size_t>(record_size_, table_->Data().RecordSize());
    if (pessimistic) {
      LockRecord(0);
      const int32_t locked = LockedRecordNumber();
      LoadCurrentRecord(1);
      if (!exclusive_ && buffer != nullptr &&
          std::memcmp(current_record_.data(), buffer, compared) != 0) {
        UnlockRecord(locked);
        Raise(MARL_KEYORRECDELETED);
      }
    } else {
      LoadCurrentRecord(1);
      if (buffer != nullptr && std::memcmp(current_record_.data(), buffer, compared) != 0) {
        Raise(MARL_KEYORRECDELETED);
      }
    }
  }
  return ReadCurrentInto(buffer);
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* buffer) {
  TOperationScope scope(*this, true);
  if (bof_ && eof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return MARL_NOCURRREC;
  }
  LoadCurrentRecord(1);
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, record_size_);
  std::vector<uint8_t> source(current_record_);
  std::vector<uint8_t> value(256);
  for (int i = 1; i <= field_count_; ++i) {
    const TFieldDesc& desc = GetFieldDesc(i);
    if (desc.IsAutoInc()) continue;
    bool is_null = true;
    GetField(i, source.data(), is_null, nullptr);
    if (is_null) continue;
    if (desc.Type() != field_type::kBlob) {
      GetField(i, source.data(), is_null, value.data());
      PutField(i, buffer, false, false, value.data());
      continue;
    }
    int32_t size = 0;
    CheckError(OpenBlob(i, source.data(), false, size, false, false, 1));
    std::vector<uint8_t> contents(static_cast<size_t>(std::max(size, 0)));
    int32_t count = 0;
    uint16_t status =
        size > 0 ? GetBlob(i, source.data(), false, count, size, contents.data(), 0) : 0;
    if (status == 0) {
      int32_t ignored = 0;
      status = OpenBlob(i, buffer, false, ignored, false, false, 2);
    }
    if (status == 0 && size > 0) status = PutBlob(i, buffer, false, 0, size, contents.data());
    const uint16_t freed = FreeBlob(i, source.data(), false);
    CheckError(status);
    CheckError(freed);
  }
  if (suppress_auto_inc_) std::memcpy(buffer + kRecId, source.data() + kRecId, 4);
  return 0;
}

// ---- Record numbers and counts ----

bool TDataCursor::SetToRecordNumber(int32_t n) {
  TOperationScope scope(*this, true);
  GotoRecordNumber(n);
  LoadCurrentRecord(1);
  return !bof_ && !eof_ && GetRecordNumber() == n;
}

bool TDataCursor::RecordNumberKnown() const {
  const TNavState* nav = NavIfAny();
  return nav == nullptr || !nav->unplaced || InNaturalOrder();
}

int32_t TDataCursor::GetRecordNumber() {
  if (InNaturalOrder()) return sequence_number_;
  if (!RecordNumberKnown() && open_) {
    TOperationScope scope(*this, false, false);
    PlaceCurrentKey();
  }
  if (sequence_number_ <= 0) return 0;
  return sequence_number_ - (range_active_ ? range_first_ : 1) + 1;
}

int32_t TDataCursor::GetRecordId() const {
  if (bof_ && eof_) return 0;
  return record_number_;
}

int32_t TDataCursor::GetRecordCount() {
  TOperationScope scope(*this, true);
  if (visible_set_) return filtered_count_;
  if (!range_active_) return GetLiveRecordCount();
  if (range_first_ <= 0 || range_last_ <= 0) return 0;
  return range_last_ - range_first_ + 1;
}

uint16_t TDataCursor::SetToCursor(TDataCursor& other) {
  TOperationScope scope(*this, true);
  uint16_t status = 0;
  if (InNaturalOrder()) {
    const int32_t wanted = other.record_number_;
    SetExplicitRecordNumber(wanted);
    if (record_number_ != wanted) status = MARL_RECNOTFOUND;
  } else {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    BuildKey(other.CurrentRecord(), key.data());
    if (!GotoKey(key.data(), false, false)) status = MARL_RECNOTFOUND;
  }
  LoadCurrentRecord(1);
  return status;
}

// ---- Key order ----

int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, int length) const {
  const TNavState* nav = NavIfAny();
  const auto bytes = [](const uint8_t* x, const uint8_t* y, int n) {
    return n > 0 ? CompareKeyBytes(x, y, static_cast<size_t>(n)) : 0;
  };
  // Without a language and a descending index every order below is the bytes' order: asked
  // first, as searches and key lists compare keys many times a move.
  if (nav != nullptr && language_id_ == 0 && !nav->has_language && !nav->desc.Descending) {
    return bytes(a, b, length);
  }
  if (index_number_ == kSysDeletedSlot || index_number_ == kSysTextSlot || InNaturalOrder() ||
      nav == nullptr) {
    if (index_number_ == kSysTextSlot && language_id_ != 0 && length > 3) {
      int c = bytes(a, b, 3);
      if (c != 0) return c;
      const int word = std::min(length, 64) - 3;
      c = LocaleCompareStr(language_id_, sort_id_,
                           std::string_view(reinterpret_cast<const char*>(a + 3), word), false,
                           static_cast<uint16_t>(word),
                           std::string_view(reinterpret_cast<const char*>(b + 3), word));
      if (c != 0) return c < 0 ? -1 : 1;
      return length > 64 ? bytes(a + 64, b + 64, length - 64) : 0;
    }
    return bytes(a, b, length);
  }
  const bool descending = nav->desc.Descending;
  if (!nav->has_language) {
    const int c = bytes(a, b, length);
    return descending ? -c : c;
  }
  int offset = 0;
  for (size_t i = 0; i < nav->key_fields.size() && offset < length; ++i) {
    const TFieldDesc& field = nav->key_fields[i];
    const int width = 1 + GetKeyDataSize(field);
    const int take = std::min(width, length - offset);
    const bool field_descending = descending || nav->desc.FieldDescending[i] != 0;
    int c;
    if (field.Type() == field_type::kString) {
      c = bytes(a + offset, b + offset, 1);
      if (c == 0 && take > 1) {
        const auto* ta = reinterpret_cast<const char*>(a + offset + 1);
        const auto* tb = reinterpret_cast<const char*>(b + offset + 1);
        const size_t la = strnlen(ta, static_cast<size_t>(take - 1));
        const size_t lb = strnlen(tb, static_cast<size_t>(take - 1));
        c = LocaleCompareStr(language_id_, sort_id_, std::string_view(ta, la), false,
                             static_cast<uint16_t>(take - 1), std::string_view(tb, lb));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
      }
    } else {
      c = bytes(a + offset, b + offset, take);
    }
    if (c != 0) return field_descending ? -c : c;
    offset += width;
  }
  if (offset < length) {
    const int c = bytes(a + offset, b + offset, length - offset);
    return descending ? -c : c;
  }
  return 0;
}

TIndexCursor& TDataCursor::IndexCursor() {
  PrepareNavigation();
  return Nav();
}

}  // namespace dorvik::marl

#pragma once
// One B-tree page of an index in memory (TPage), the pool of idle page objects (TPageStack), and
// the two seams the page operations work through: the store that owns the pages (the index file)
// and the cursor that searches and edits the tree (its key comparison and its descent path).
//
// In memory every entry is unpacked and takes key size + 10 bytes: the key, a 32-bit pointer
// (record number in a leaf, child page in an inner page), a 32-bit subtree count (inner pages of
// counted indexes), the count of leading bytes shared with the previous entry and the count of
// trailing zero bytes left out on disk. Positions are 1-based.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/storage/formats/index_format.h"

namespace dorvik::marl {

class TPage;

// The sign of memcmp(a, b, n) as -1, 0 or 1, eight bytes at a time. Keys are a few words long and
// a search compares one at every step: read as big-endian words they order as their bytes do,
// without a call out for each.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// The cursor's path from the root to a leaf: for every level (1 = root) the position in the page
// of that level and the page number of its parent (0 at the root).
struct TPagePath {
  static constexpr int kMaxDepth = 64;
  int Depth = 0;
  int Positions[kMaxDepth + 1] = {};
  int32_t Parents[kMaxDepth + 1] = {};

  // The last key inserted along this path went at the very end of the index (the last entry of
  // the rightmost leaf): the next insertion first tries the end again (keys that ascend, such
  // as the record index's, go there every time).
  bool Appending = false;

  int Position() const { return Positions[Depth]; }
  void SetPosition(int position) { Positions[Depth] = position; }
  int32_t Parent() const { return Parents[Depth]; }
  // One level up; never below level 1.
  void Pop() {
    if (Depth > 1) --Depth;
  }
  // One level down below `parent`; false when the path would pass 64 levels.
  bool Push(int32_t parent, int position = 0) {
    if (Depth >= kMaxDepth) return false;
    ++Depth;
    Parents[Depth] = parent;
    Positions[Depth] = position;
    return true;
  }
  void Reset() { Depth = 0; }
};

// What the page operations ask of the cursor that drives them.
class TIndexCursor {
 public:
  virtual ~TIndexCursor() = default;
  // The index slot (0-32) the cursor works on.
  virtual int IndexSlot() const = 0;
  // -1, 0 or 1: the index's key order over the first `length` bytes.
  virtual int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const = 0;
  // True when CompareKeys is plain unsigned byte order for every length: a page search then
  // compares the bytes in place instead of calling it for every key.
  virtual bool ByteOrderKeys() const { return false; }
  virtual TPagePath& PagePath() = 0;
  // Asked before a search reads a page that is not cached: true when the table was changed by
  // another process and the cursor re-synchronised; the search then starts again from the root.
  virtual bool TableChangedBeforeRead() = 0;
};

// A cursor over raw bytes: keys compare as unsigned bytes (reversed for a descending index), no
// change detection. Enough for the internal indexes and tables without a language.
class TByteOrderCursor : public TIndexCursor {
 public:
  explicit TByteOrderCursor(int slot, bool descending = false)
      : slot_(slot), descending_(descending) {}
  int IndexSlot() const override { return slot_; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override;
  bool ByteOrderKeys() const override { return !descending_; }
  TPagePath& PagePath() override { return path_; }
  bool TableChangedBeforeRead() override { return false; }

 private:
  int slot_;
  bool descending_;
  TPagePath path_;
};

// The store that owns the pages of every index of one table (the index file). Page objects it hands
// out are pinned; every operation releases the pages it got, also on failure.
class TPageStore {
 public:
  virtual ~TPageStore() = default;
  // The pinned page `number` of index `slot`. `new_page`: the page is being appended at the index's
  // next page number. When the page is not cached and `check` is given,
  // check->TableChangedBeforeRead() is asked first; when it says the table changed, returns false
  // and no page. Raises 8965 for page 0 or a page carrying another number, 9479 past the file size
  // limits.
  virtual bool GetPage(int slot, int32_t number, TPage*& page, bool new_page,
                       TIndexCursor* check) = 0;
  virtual void ReleasePage(TPage* page) = 0;
  // A pinned, cleared page for `slot`: the head of its free chain, else a page appended to the
  // file.
  virtual TPage* AllocatePage(int slot) = 0;
  // Puts the page at the head of its index's free chain. The caller still releases it.
  virtual void FreePage(TPage* page) = 0;
  virtual int32_t GetRootPage(int slot) const = 0;
  virtual void SetRootPage(int slot, int32_t page) = 0;
  // Raises `code` naming the table (8965 MARL_INDEXCORRUPT, 9479 MARL_TABLEFULL, ...).
  [[noreturn]] virtual void RaiseIndexError(uint16_t code) const = 0;
};

// Properties a page takes from its index's descriptor when it is bound to the index.
struct TPageProps {
  uint16_t KeySize = 0;
  uint8_t Slot = 0;
  bool Descending = false;
  bool Unique = false;
  bool Uncounted = false;
  uint8_t Compression = kCompressNone;
};

class TPage {
 public:
  explicit TPage(TPageStore* owner) : owner_(owner) {}
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;

  // Binds the page object to an index (its descriptor properties); entries keep their bytes.
  void Bind(const TPageProps& props);
  const TPageProps& Props() const { return props_; }
  TPageStore* Owner() const { return owner_; }

  int32_t Number() const { return number_; }
  void SetNumber(int32_t number) { number_ = number; }
  uint8_t Kind() const { return kind_; }
  bool IsLeaf() const { return kind_ == kPageLeaf || kind_ == kPageRootLeaf; }
  bool IsRoot() const { return kind_ == kPageRootNode || kind_ == kPageRootLeaf; }
  bool IsCompressedLeaf() const { return IsLeaf() && props_.Compression != kCompressNone; }
  bool IsCounted() const { return !props_.Uncounted && props_.Slot != kSysTextSlot; }
  int KeyCount() const { return count_; }
  int BytesUsed() const { return bytes_used_; }
  int32_t PrevPage() const { return prev_; }
  int32_t NextPage() const { return next_; }
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }
  bool Freed() const { return freed_; }
  void SetFreed(bool freed) {
    freed_ = freed;
    changed_ = true;
    NoteAllChanged();
  }
  int Pins() const { return pins_; }
  void Pin() { ++pins_; }
  void Unpin() {
    if (pins_ > 0) --pins_;
  }
  void ClearPins() { pins_ = 0; }

  // Maximum entry count: inner pages 4083 div (key size + 8), or + 4 when uncounted; uncompressed
  // leaves 4083 div (key size + 4); compressed leaves 0 (bytes decide).
  int Capacity() const;
  bool IsOverfull() const;
  void SetKeyCount(int n);
  void SetPrevPage(int32_t n);
  void SetNextPage(int32_t n);
  void SetKind(uint8_t kind);
  // Copies number, kind, counts, links, properties, entries and the changed flag of `other`.
  void Assign(const TPage& other);
  // No entries; kind, counts, links, freed and changed cleared.
  void Clear();
  // As Clear, but leaves the entry bytes for Decode to overwrite: a page object taken for reading
  // another page is not zero-filled twice.
  void ClearBeforeDecode();

  // Unpacks a 4096-byte page image (already unscrambled). A new page gets no entries. Raises 8965
  // through the owner when the image does not describe a sound page of this index.
  void Decode(const uint8_t* image, bool new_page);
  // Packs the page into 4096 bytes (to be scrambled by the caller) and clears the changed flag.
  // Raises 8965 when the entries do not fit.
  void Encode(uint8_t* image);

  // A page rewritten again and again (an inner page of a counted index changes one subtree
  // count at every insert under it) is packed over its last packing: only the head and the
  // entries changed since are written, and only they need comparing with what the file holds.
  // The page notes which entries its edits touched since MarkEncoded.
  //
  // Whether EncodeOver may pack the page: fixed-width entries (an inner page or an uncompressed
  // leaf, neither freed nor a parameter page) and every edit since MarkEncoded noted.
  bool EncodesOver() const;
  // As Encode, into `image` that holds exactly what Encode gave when MarkEncoded followed it.
  // [from, to) receives the bytes past the head that may now differ from what `image` held
  // (empty when none do); the head is written whole.
  void EncodeOver(uint8_t* image, size_t& from, size_t& to);
  // The page's last packing is what its store keeps of it: edits are noted from here on.
  void MarkEncoded() {
    encoded_ = true;
    touched_first_ = kNoneTouched;
    touched_last_ = 0;
  }
  // Recomputes every entry's shared and trailing counts and the bytes used.
  void ComputeCompression();

  const uint8_t* KeyAt(int n) const { return Entry(n); }
  // The bytes from one entry's key to the next one's.
  size_t EntryStride() const { return size_t(Stride()); }
  int32_t GetPointer(int n) const;
  void SetPointer(int n, int32_t value);
  int32_t GetCount(int n) const;
  void SetCount(int n, int32_t value);
  int32_t TotalCount() const;
  int32_t CountBefore(int n) const;
  // The keys under entries from .. to - 1 (1 <= from <= to <= count + 1): their subtree counts
  // on an inner page, one each on a leaf. Raises 8965 as CountBefore does for damaged counts.
  int32_t CountBetween(int from, int to) const;
  // Adds a subtree count to a key ordinal; raises 8965 when the sum can be no ordinal.
  void AddCount(int32_t& ordinal, int64_t count) const;
  // The raw 4083-byte area of a parameter page.
  uint8_t* GetData();
  uint8_t LeadingCount(int n) const { return Entry(n)[props_.KeySize + 8]; }
  uint8_t TrailingCount(int n) const { return Entry(n)[props_.KeySize + 9]; }

  // Raw edits (all mark the page changed and keep the compression counts current).
  // Inserts after `position` (0 = at the front); `position` becomes the new entry's.
  void InsertEntry(const uint8_t* key, int& position);
  void ReplaceKey(const uint8_t* key, int n);
  // Removes entry `position`; when that is now beyond the count it becomes the count.
  void RemoveEntry(int& position);

  // Binary searches (see btree_page.cpp for the position each leaves when no entry is equal).
  bool FindKey(const TIndexCursor& cursor, const uint8_t* key, int& position) const;
  void FindEntry(const TIndexCursor& cursor, const uint8_t* key, int& position) const;
  int FindInsertPosition(const TIndexCursor& cursor, const uint8_t* key) const;
  // True when the page has entries and `key` orders after the last one.
  bool AfterLastKey(const TIndexCursor& cursor, const uint8_t* key) const;
  void FindFirstAtLeast(const TIndexCursor& cursor, const uint8_t* key, int& position,
                        int32_t& ordinal) const;
  // As above with the cursor's ByteOrderKeys() asked once by a caller that searches many times.
  void FindFirstAtLeast(const TIndexCursor& cursor, const uint8_t* key, int& position,
                        int32_t& ordinal, bool byte_order) const;
  void FindRangeStart(const TIndexCursor& cursor, const uint8_t* key, int& position,
                      int32_t& ordinal) const {
    FindFirstAtLeast(cursor, key, position, ordinal);
  }
  void FindLastAtMost(const TIndexCursor& cursor, const uint8_t* key, int& position,
                      int32_t& ordinal) const;
  void FindRangeEnd(const TIndexCursor& cursor, const uint8_t* key, int& position,
                    int32_t& ordinal) const {
    FindLastAtMost(cursor, key, position, ordinal);
  }
  bool FindKeyCounted(const TIndexCursor& cursor, const uint8_t* key, bool nearest, int& position,
                      int32_t& ordinal) const;
  int FirstPosition() const { return 1; }
  int LastPosition(int32_t& ordinal) const;

  // Linear scans on one page.
  bool ScanToKey(const TIndexCursor& cursor, const uint8_t* key, bool strict, int& position,
                 int32_t& ordinal, const uint8_t* bound_key) const;
  int CountConsecutiveRecords(int limit, int direction, int position) const;
  using TRecordTest = std::function<bool(int32_t record_number)>;
  using TRecordMark = std::function<void(int32_t record_number)>;
  bool SkipForwardToBitmap(int32_t& ordinal, int& position, const TRecordTest& in_bitmap) const;
  bool SkipBackwardToBitmap(int32_t& ordinal, int& position, const TRecordTest& in_bitmap) const;
  bool SkipForwardToBitmapBounded(const TIndexCursor& cursor, int32_t& ordinal, int& position,
                                  const TRecordTest& in_bitmap, const uint8_t* bound_key) const;
  bool SkipBackwardToBitmapBounded(const TIndexCursor& cursor, int32_t& ordinal, int& position,
                                   const TRecordTest& in_bitmap, const uint8_t* bound_key) const;
  bool MarkRangeInBitmap(const TIndexCursor& cursor, const uint8_t* end_key, int& position,
                         const TRecordMark& mark) const;

  // Tree operations on the page at the cursor path's current level (see btree_page.cpp).
  void InsertKey(TIndexCursor& cursor, const uint8_t* key, int32_t count, int32_t pointer);
  void DeleteKey(TIndexCursor& cursor);
  void PropagateFirstKey(TIndexCursor& cursor, const uint8_t* key);
  void Split(TPage& new_page);
  void BalanceWithLeft(TPage& left);
  void BalanceWithRight(TPage& right);
  void MergeIntoLeft(TIndexCursor& cursor, TPage& left);
  void MergeIntoRight(TIndexCursor& cursor, TPage& right);

  // What the file holds at the page's place as its store last read or wrote it (the bytes as
  // stored), for a write to be compared with instead of the file; the store alone knows when it
  // holds (its tag, and the page number it was taken for). Neither Clear nor Assign touch it.
  std::vector<uint8_t> HeldImage;
  uint64_t HeldTag = 0;
  int32_t HeldNumber = 0;
  // Lets the image go, with its memory.
  void ReleaseHeldImage() {
    std::vector<uint8_t>().swap(HeldImage);
    HeldTag = 0;
  }
  // Links of a shared page budget's chain of the pages holding an image, the image kept last
  // first (kept by the budget).
  TPage* ImageNext = nullptr;
  TPage* ImagePrev = nullptr;
  bool InImageChain = false;

  // Out of the cache while still pinned; the store drops it at the last release.
  bool Detached = false;
  // Links of the cache's most-recently-used chain (kept by the page cache).
  TPage* MruNext = nullptr;
  TPage* MruPrev = nullptr;
  // Links of a shared page budget's recency chain, and the bytes it counts for the page (kept by
  // the budget).
  TPage* BudgetNext = nullptr;
  TPage* BudgetPrev = nullptr;
  int64_t BudgetBytes = 0;
  bool InBudget = false;

  // The memory the page object holds: itself, its unpacked entries and its held image.
  int64_t MemoryBytes() const {
    return int64_t(sizeof(TPage) + entries_.capacity() + HeldImage.capacity());
  }

 private:
  int Stride() const { return props_.KeySize + 10; }
  uint8_t* Entry(int n) { return entries_.data() + size_t(n - 1) * size_t(Stride()); }
  const uint8_t* Entry(int n) const { return entries_.data() + size_t(n - 1) * size_t(Stride()); }
  void Reserve(int n);
  // Sizes the entries for the `n` a page read from the file holds (see Decode).
  void FitDecoded(int n);
  // Widens the bound of the bytes that may be non-zero to the entries in use, before the count
  // drops or the entry layout changes without clearing them.
  void NoteUsedBytes() { dirty_ = std::max(dirty_, size_t(count_) * size_t(Stride())); }
  // Zeroes the bytes from `from` up to the bound, which then ends there at most.
  void ZeroFrom(size_t from);
  int EntryLength(int n) const;
  // The subtree counts of entries first..last of an inner page; raises 8965 for a count below
  // zero or a sum past the largest ordinal.
  int32_t SumCounts(int first, int last) const;
  void ComputeEntry(int n);
  void RecomputeAround(int n);
  bool SplitsRecordId(int leading) const;
  [[noreturn]] void Corrupt() const;
  // Notes entries first..last as edited (last kAllAfter: every entry from first on moved, and
  // the count may have changed), or the whole page.
  void NoteTouched(int first, int last) {
    touched_first_ = std::min(touched_first_, first);
    touched_last_ = std::max(touched_last_, last);
  }
  void NoteAllChanged() { encoded_ = false; }
  static constexpr int kNoneTouched = 1 << 30;
  static constexpr int kAllAfter = 1 << 30;
  // Moves entry `from` of `src` to position `to` (1-based) of this page.
  void TakeEntry(TPage& src, int from, int to);
  // Moves the last `m` entries of `src` before this page's first, or its first `m` after this
  // page's last, with their pointers and counts.
  void TakeLastEntries(TPage& src, int m);
  void TakeFirstEntries(TPage& src, int m);
  void SettleMovedEntries(int first, int m);

  TPageStore* owner_;
  TPageProps props_;
  bool changed_ = false;
  int pins_ = 0;
  int32_t number_ = 0;
  int bytes_used_ = 0;
  int count_ = 0;
  int32_t prev_ = 0;
  int32_t next_ = 0;
  uint8_t kind_ = 0;
  bool freed_ = false;
  std::vector<uint8_t> entries_;
  // Every byte of entries_ from here on is zero (Decode clears only what lies before it).
  size_t dirty_ = 0;
  // Since MarkEncoded (encoded_): the entries edited, touched_first_ to touched_last_.
  bool encoded_ = false;
  int touched_first_ = kNoneTouched;
  int touched_last_ = 0;
};

// Pool of idle page objects; keeps at most four.
class TPageStack {
 public:
  explicit TPageStack(TPageStore* owner) : owner_(owner) {}
  ~TPageStack() { Clear(); }
  TPageStack(const TPageStack&) = delete;
  TPageStack& operator=(const TPageStack&) = delete;

  void Clear();
  // The last pooled object, cleared and unpinned, or a new one. The caller owns it.
  TPage* GetPage();
  // Keeps the page when fewer than four are pooled, else frees it; `page` becomes null.
  void PutPage(TPage*& page);
  int Pooled() const { return int(pages_.size()); }

 private:
  static constexpr int kPoolSize = 4;
  TPageStore* owner_;
  std::vector<TPage*> pages_;
};

}  // namespace dorvik::marl

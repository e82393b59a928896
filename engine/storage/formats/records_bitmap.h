#pragma once
// A set of physical record numbers (1-based), one bit each in 32-bit words: the currency between
// filters, cursors and the SQL engine. Bit b of word w stands for record 32 * w + b + 1. None of
// its operations raises. Bits beyond the size in the last word are padding: whole-word operations
// change them, counting and moving never look at them. The set keeps the span of words that may
// hold set bits (all others are zero), so a set of a few records costs its span, not the table's
// size, to clear, copy, combine, count and search. Up to 64 set records are also listed in
// order, so that a set of a few records scattered over a large table (an index lookup's) is
// searched and counted without walking the words between them.

#include <cassert>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dorvik::marl {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // N records; the buffer grows in 256-byte steps and never shrinks; kept bits stay, new bytes 0.
  void SetSize(uint32_t n);
  // Requires: 1 <= n <= Size(). Inline: filters and navigation test and change a bit per record.
  bool GetBit(uint32_t n) const {
    assert(n >= 1 && (n - 1) / 32 < buffer_.size());
    return (buffer_[(n - 1) / 32] >> ((n - 1) % 32) & 1u) != 0;
  }
  void SetBit(uint32_t n) {
    assert(n >= 1 && (n - 1) / 32 < buffer_.size());
    ++version_;
    const uint32_t w = (n - 1) / 32;
    uint32_t& word = buffer_[w];
    const uint32_t mask = 1u << ((n - 1) % 32);
    const bool was_clear = (word & mask) == 0;
    word |= mask;
    Cover(w, w + 1);
    if (n <= watched_last_ && was_clear) {
      if (n <= counted_last_) ++counted_;
      if (listed_) List(n);
    }
  }
  void ClearBit(uint32_t n) {
    assert(n >= 1 && (n - 1) / 32 < buffer_.size());
    ++version_;
    uint32_t& word = buffer_[(n - 1) / 32];
    const uint32_t mask = 1u << ((n - 1) % 32);
    const bool was_set = (word & mask) != 0;
    word &= ~mask;
    if (n <= watched_last_ && was_set) {
      if (n <= counted_last_) --counted_;
      if (listed_) Unlist(n);
    }
  }
  // Word w's bits (bit b: record 32 * w + b + 1), padding included. Requires: w < WordCount().
  uint32_t Word(uint32_t w) const {
    assert(w < word_count_);
    return buffer_[w];
  }
  // ClearBit of each record whose bit is set in `mask`, all in word w (bit b: record
  // 32 * w + b + 1), w within the buffer: a scan that tests the records in order clears those
  // that fail a word at a time. The count and the list follow as they would record by record.
  void ClearWordBits(uint32_t w, uint32_t mask) {
    assert(w < buffer_.size());
    ++version_;
    uint32_t& word = buffer_[w];
    const uint32_t cleared = word & mask;
    word &= ~mask;
    // A set filled or copied for a scan watches no record: most clearings end here.
    if (cleared != 0 && uint64_t{w} * 32 < watched_last_) ForgetCleared(w, cleared);
  }
  // Clears the last word's bits past Size() (padding an AND with a set of this size clears).
  void ClearPastSize();
  // Fill the whole allocated buffer (padding included).
  void ClearAll();
  void SetAll();
  // Complements the WordCount() words.
  void Invert();
  // Word by word over this bitmap's words. Requires: `other` has at least as many words.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // Takes the other's capacity, size and whole buffer.
  void Assign(const TRecordsBitmap& other);
  // Set bits among records 1 to Size().
  uint32_t CountSet() const;
  // CountSet, or `limit` when there are at least that many (counting stops there).
  uint32_t CountSetUpTo(uint32_t limit) const;
  // The first set record after record n (n 0: from record 1) up to Size(); 0 when there is none.
  // Empty words are passed a word at a time.
  uint32_t NextSet(uint32_t n) const;
  // The set records after record n (n 0: from record 1) up to Size(), in order, into `numbers`,
  // at most `max` of them; returns how many. A word's records are taken without a search each,
  // so a scan over many visible records walks them for a few instructions a record.
  uint32_t NextSetRun(uint32_t n, uint32_t* numbers, uint32_t max) const;
  // Set bits among records 1 to n - 1 (0 for n below 2). The last answer is remembered, so a
  // cursor that asks again near the same record (an append asks for the end every time) counts
  // only the words between; single-bit changes, clearing and inverting keep the remembered
  // count (or know it anew), setting all, copying, combining and shrinking drop it. Not for
  // readers on several threads at once.
  uint32_t CountSetBefore(uint32_t n) const;
  // Moves `position` over the next `count` set records after it (position 0 starts at record 1),
  // adding 1 to `record_number` per set record passed. False when Size() comes first.
  bool SkipForward(uint32_t& position, uint32_t count, uint32_t& record_number) const;
  // The same towards record 1, subtracting. False at once (nothing changed) for a position
  // below 2, or when record 1 is passed first.
  bool SkipBackward(uint32_t& position, uint32_t count, uint32_t& record_number) const;

  uint32_t Size() const { return size_; }
  uint32_t RoundedSize() const { return rounded_size_; }
  uint32_t WordCount() const { return word_count_; }
  // Bytes allocated.
  uint32_t Capacity() const { return static_cast<uint32_t>(buffer_.size() * 4); }
  // Goes up with every call that may change a bit or the size (never down), so a reader can
  // tell that what it worked out from the set still holds.
  uint64_t Version() const { return version_; }
  // Words the whole-set operations visit: from the first to the last word that may hold a set
  // bit (0 for a set known empty).
  uint32_t SpanWords() const { return high_ > low_ ? high_ - low_ : 0; }
  // No word past the size's last word may hold a set bit (one after SetAll may).
  bool SpanWithinSize() const { return high_ <= word_count_; }

 private:
  std::vector<uint32_t> buffer_;
  uint32_t size_ = 0;
  uint32_t rounded_size_ = 0;
  uint32_t word_count_ = 0;
  uint64_t version_ = 0;
  // Words [low_, high_) may hold set bits (padding included); every other word is zero. Empty:
  // both 0.
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  // The AND of the words, with the span narrowed to the words left set (counts and list as the
  // caller leaves them).
  void AndWords(const TRecordsBitmap& other);
  // Widens the span to hold words [first, last).
  void Cover(uint32_t first, uint32_t last) {
    if (first >= last) return;
    if (low_ >= high_) {
      low_ = first;
      high_ = last;
      return;
    }
    if (first < low_) low_ = first;
    if (last > high_) high_ = last;
  }
  // The word holding record n + 1, with the bits up to record n cleared, into `word` and its
  // index into `w` (from the span's first word when n lies before it); false when no word of
  // the first `count` is left.
  bool WordFrom(uint32_t n, uint32_t count, uint32_t& w, uint32_t& word) const;
  // The first word after `w` holding a set bit, or `count` when none of the first `count` does.
  uint32_t NextWordInUse(uint32_t w, uint32_t count) const;
  // Records 1 to counted_last_ hold counted_ set bits (counted_last_ 0: nothing remembered).
  // Changed through KeepCounted only.
  mutable uint32_t counted_last_ = 0;
  mutable uint32_t counted_ = 0;
  // A single-bit change of a record after this one changes neither the count nor the list:
  // counted_last_, or every record while listed_. One test then spares a scan that clears most
  // records' bits the other two.
  mutable uint32_t watched_last_ = UINT32_MAX;
  void KeepCounted(uint32_t last) const {
    counted_last_ = last;
    watched_last_ = listed_ ? UINT32_MAX : last;
  }
  void KeepListed(bool listed) {
    listed_ = listed;
    watched_last_ = listed ? UINT32_MAX : counted_last_;
  }

  // While listed_, the set bits of the whole buffer (padding and words past the size included)
  // are exactly few_[0, few_count_), in ascending order. Single-bit changes keep the list (one
  // more than kFew set bits drops it); whole-word changes drop it, except clearing, which
  // empties it, copying, which copies it, an OR of two listed sets, which merges them, and an
  // AND with either set listed, which keeps that list's records still set.
  // Changed through KeepListed only.
  static constexpr uint32_t kFew = 64;
  bool listed_ = true;
  uint32_t few_count_ = 0;
  uint32_t few_[kFew];
  // Zeroes every word that may hold a set bit and empties the span (the list is left as it is).
  void ClearWords();
  // Adds record n, whose bit was clear, to the list (or drops the list when it is full).
  void List(uint32_t n);
  // Takes record n, whose bit was set, out of the list.
  void Unlist(uint32_t n);
  // The count and the list without the `cleared` records of word w, which were set.
  void ForgetCleared(uint32_t w, uint32_t cleared);
  // The listed records from the first after n, and the end of those up to Size().
  const uint32_t* ListedAfter(uint32_t n) const;
  const uint32_t* ListedEnd() const;
};

// The process-wide pool of idle bitmaps (at most 64), shared by all threads.
class TRecordsBitmapStack {
 public:
  static constexpr size_t kMaxIdle = 64;
  TRecordsBitmapStack() { idle_.reserve(kMaxIdle); }
  ~TRecordsBitmapStack() { Clear(); }
  TRecordsBitmapStack(const TRecordsBitmapStack&) = delete;
  TRecordsBitmapStack& operator=(const TRecordsBitmapStack&) = delete;

  // The most recently released bitmap with all bits cleared (it keeps its last size), or a new
  // empty one. The caller owns it until Release.
  TRecordsBitmap* Acquire();
  // Pools the bitmap, or frees it when 64 are idle; sets the reference to nullptr.
  void Release(TRecordsBitmap*& bitmap);
  // Frees every pooled bitmap, last first.
  void Clear();
  size_t IdleCount();

 private:
  std::mutex lock_;
  std::vector<TRecordsBitmap*> idle_;
};

// The engine's pool, made when missing, so that code that runs before the engine's start (tests,
// tools) still finds one. MakeRecordsBitmapPool makes it at the start (InitEngineGlobals);
// FreeRecordsBitmapPool frees it. Requires for FreeRecordsBitmapPool: no other thread is using
// the engine.
TRecordsBitmapStack& RecordsBitmapPool();
void MakeRecordsBitmapPool();
void FreeRecordsBitmapPool();
TRecordsBitmap* AcquireRecordsBitmap();
void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap);

}  // namespace dorvik::marl

#pragma once
// The page cache of one index: the cached page objects sorted by page number, and a chain through
// the same objects from the most to the least recently used. The index file keeps one per index
// slot; it decides when pages are read, written or reused, this class only keeps them in order.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/formats/btree_page.h"

namespace dorvik::marl {

// What the page caches of one index file did since the file opened (for tuning and benchmarks).
struct TPageCacheStats {
  int64_t Requests = 0;  // GetPage calls for pages already in the file
  int64_t Hits = 0;      // found cached (of which QuickHits among the most recent few)
  int64_t QuickHits = 0;
  int64_t Misses = 0;  // had to be read
  int64_t PagesRead = 0;
  int64_t WriteRuns = 0;  // writes of consecutive dirty pages
  int64_t PagesWritten = 0;
  int64_t PagesAppended = 0;  // new pages at the end of the file
  int64_t PagesReused = 0;    // pages taken back from a free chain
};

class TPageCache {
 public:
  TPageCache() = default;
  TPageCache(const TPageCache&) = delete;
  TPageCache& operator=(const TPageCache&) = delete;
  // A moved-from cache is empty.
  TPageCache(TPageCache&& other) noexcept { *this = std::move(other); }
  TPageCache& operator=(TPageCache&& other) noexcept {
    if (this != &other) {
      pages_ = std::move(other.pages_);
      numbers_ = std::move(other.numbers_);
      by_number_ = std::move(other.by_number_);
      changed_ = std::move(other.changed_);
      changed_count_ = other.changed_count_;
      changed_low_ = other.changed_low_;
      changed_high_ = other.changed_high_;
      head_ = other.head_;
      tail_ = other.tail_;
      Capacity = other.Capacity;
      other.pages_.clear();
      other.numbers_.clear();
      other.by_number_.clear();
      other.changed_.clear();
      other.changed_count_ = 0;
      other.changed_low_ = kNoWord;
      other.changed_high_ = 0;
      other.head_ = other.tail_ = nullptr;
    }
    return *this;
  }

  // The page among the kQuickPages most recently used, or null. A descent through one index
  // touches its root, an inner page or two and a leaf: the next descent finds the upper levels
  // here without a search.
  static constexpr int kQuickPages = 4;
  TPage* QuickFind(int32_t number) const {
    TPage* page = head_;
    for (int i = 0; i < kQuickPages && page; ++i, page = page->MruNext)
      if (page->Number() == number) return page;
    return nullptr;
  }
  // Binary search; when not found, `position` is where the page belongs.
  bool Find(int32_t number, int& position) const;
  // The cached page of that number, or null. A descent that moves on to another leaf asks for a
  // page beyond the few most recent: a low number is looked up directly instead of searched for.
  TPage* Lookup(int32_t number) const {
    if (number >= 0 && number < kDirectNumbers) {
      const size_t at = size_t(number);
      return at < by_number_.size() ? by_number_[at] : nullptr;
    }
    int position = 0;
    return Find(number, position) ? At(position) : nullptr;
  }
  TPage* At(int position) const { return pages_[size_t(position)]; }
  // Adds the page at `position` of the sorted list and at the front of the chain.
  void Insert(int position, TPage* page);
  // Takes the page out of the list and the chain, and forgets it as changed.
  void Remove(TPage* page);
  void MoveToFront(TPage* page) {
    if (head_ == page) return;
    Unchain(page);
    page->MruNext = head_;
    if (head_) head_->MruPrev = page;
    head_ = page;
    if (!tail_) tail_ = page;
  }
  // The least recently used page that is neither changed nor pinned, or null.
  TPage* FindReusable() const;
  // Empties the cache and hands back its page objects.
  std::vector<TPage*> TakeAll();

  // The changed pages. Pages change only while held, so the index file notes a page each time it
  // is given back changed; a write then takes the noted pages instead of looking at every cached
  // page (a cache holds up to a thousand). A bit per page number: noting is a bit test, and the
  // pages come out in ascending numbers.
  void NoteChanged(int32_t number) {
    const size_t word = size_t(uint32_t(number)) >> 6;
    const uint64_t bit = uint64_t(1) << (uint32_t(number) & 63);
    if (word < changed_.size() && (changed_[word] & bit) != 0) return;
    NoteNewlyChanged(number);
  }
  // How many pages are noted.
  int ChangedCount() const { return changed_count_; }
  bool IsNotedChanged(int32_t number) const;
  // Appends the noted pages still changed and not held to `out`, in ascending page numbers, and
  // forgets the noted pages no longer changed or no longer cached.
  void CollectChanged(std::vector<TPage*>& out);
  // Forgets a page noted (one just written).
  void ForgetChanged(int32_t number);

  int Count() const { return int(pages_.size()); }
  const std::vector<TPage*>& Pages() const { return pages_; }
  TPage* Head() const { return head_; }
  // How many pages the cache keeps before it reuses objects.
  int Capacity = 0;

 private:
  void Unchain(TPage* page) {
    if (page->MruPrev)
      page->MruPrev->MruNext = page->MruNext;
    else
      head_ = page->MruNext;
    if (page->MruNext)
      page->MruNext->MruPrev = page->MruPrev;
    else
      tail_ = page->MruPrev;
    page->MruNext = page->MruPrev = nullptr;
  }
  void NoteNewlyChanged(int32_t number);
  static constexpr size_t kNoWord = ~size_t(0);
  // Pages numbered below this are also found by number in by_number_ (at most 512 KB of it).
  static constexpr int32_t kDirectNumbers = 1 << 16;
  std::vector<TPage*> pages_;  // sorted by page number
  // The numbers of pages_, in the same order: a search through thousands of pages (a
  // transaction keeps every changed page) reads these instead of each page object.
  std::vector<int32_t> numbers_;
  // Entry n: the cached page numbered n (n below kDirectNumbers), or null; no longer than the
  // highest such number cached so far.
  std::vector<TPage*> by_number_;
  // The noted changed pages: bit n of word n / 64 for page n, their count, and the lowest and
  // highest words that may hold one.
  std::vector<uint64_t> changed_;
  int changed_count_ = 0;
  size_t changed_low_ = kNoWord;
  size_t changed_high_ = 0;
  TPage* head_ = nullptr;  // most recently used
  TPage* tail_ = nullptr;
};

}  // namespace dorvik::marl

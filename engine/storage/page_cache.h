#pragma once
// The page cache of one index: the cached page objects sorted by page number, and a chain through
// the same objects from the most to the least recently used. The index file keeps one per index
// slot; it decides when pages are read, written or reused, this class only keeps them in order.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/btree_page.h"

namespace dorvik::marl {

// What the page caches of one index file did since the file opened (for tuning and benchmarks).
struct TPageCacheStats {
  int64_t Requests = 0;     // GetPage calls for pages already in the file
  int64_t Hits = 0;         // found cached (of which QuickHits among the most recent few)
  int64_t QuickHits = 0;
  int64_t Misses = 0;       // had to be read
  int64_t PagesRead = 0;
  int64_t WriteRuns = 0;    // writes of consecutive dirty pages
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
      head_ = other.head_;
      tail_ = other.tail_;
      Capacity = other.Capacity;
      other.pages_.clear();
      other.numbers_.clear();
      other.head_ = other.tail_ = nullptr;
    }
    return *this;
  }

  // The page among the kQuickPages most recently used, or null. A descent through one index
  // touches its root, an inner page or two and a leaf: the next descent finds the upper levels
  // here without a search.
  static constexpr int kQuickPages = 4;
  TPage* QuickFind(int32_t number) const;
  // Binary search; when not found, `position` is where the page belongs.
  bool Find(int32_t number, int& position) const;
  TPage* At(int position) const { return pages_[size_t(position)]; }
  // Adds the page at `position` of the sorted list and at the front of the chain.
  void Insert(int position, TPage* page);
  // Takes the page out of the list and the chain.
  void Remove(TPage* page);
  void MoveToFront(TPage* page);
  // The least recently used page that is neither changed nor pinned, or null.
  TPage* FindReusable() const;
  // Empties the cache and hands back its page objects.
  std::vector<TPage*> TakeAll();

  int Count() const { return int(pages_.size()); }
  const std::vector<TPage*>& Pages() const { return pages_; }
  TPage* Head() const { return head_; }
  // How many pages the cache keeps before it reuses objects.
  int Capacity = 0;

 private:
  void Unchain(TPage* page);
  std::vector<TPage*> pages_;  // sorted by page number
  // The numbers of pages_, in the same order: a search through thousands of pages (a
  // transaction keeps every changed page) reads these instead of each page object.
  std::vector<int32_t> numbers_;
  TPage* head_ = nullptr;      // most recently used
  TPage* tail_ = nullptr;
};

}  // namespace dorvik::marl

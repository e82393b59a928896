/*
 * Keeps one set of pages in step in several structures: parallel vectors sorted by number, a table
 * indexed by low numbers, and a recency chain through links inside the pages. Find yields the
 * position that Insert needs, and Insert and Remove update the structures together. A bit set
 * apart from these notes changed pages by number, and CollectChanged turns its bits back into page
 * pointers while dropping stale ones. The cache holds plain pointers and deletes no page.
 */
#include "engine/storage/files/page_cache.h"

#include <algorithm>
#include <cassert>

namespace dorvik::marl {

bool TPageCache::Find(int32_t number, int& position) const {
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
  position = int(it - numbers_.begin());
  return it != numbers_.end() && *it == number;
}

void TPageCache::Insert(int position, TPage* page) {
  assert(position >= 0 && position <= Count());
  pages_.insert(pages_.begin() + position, page);
  const int32_t number = page->Number();
  numbers_.insert(numbers_.begin() + position, number);
  if (number >= 0 && number < kDirectNumbers) {
    if (size_t(number) >= by_number_.size()) by_number_.resize(size_t(number) + 1, nullptr);
    by_number_[size_t(number)] = page;
  }
  page->MruPrev = nullptr;
  page->MruNext = head_;
  if (head_) head_->MruPrev = page;
  head_ = page;
  if (!tail_) tail_ = page;
}

void TPageCache::Remove(TPage* page) {
  int position = 0;
  // If the page's number changed after it was cached, the search misses it or meets another page,
  // so the vector is scanned for the pointer itself.
  if (!Find(page->Number(), position) || pages_[size_t(position)] != page) {
    const auto at = std::find(pages_.begin(), pages_.end(), page);
    position = at == pages_.end() ? -1 : int(at - pages_.begin());
  }
  if (position >= 0) {
    // The number the page was cached under, which is where it is found by number.
    const int32_t number = numbers_[size_t(position)];
    if (number >= 0 && size_t(number) < by_number_.size()) by_number_[size_t(number)] = nullptr;
    if (changed_count_ > 0) ForgetChanged(number);
    pages_.erase(pages_.begin() + position);
    numbers_.erase(numbers_.begin() + position);
  }
  Unchain(page);
}

TPage* TPageCache::FindReusable() const {
  // Walks from the least recent end, so the first page that passes is the one unused for longest.
  for (TPage* page = tail_; page; page = page->MruPrev)
    if (!page->Changed() && page->Pins() == 0) return page;
  return nullptr;
}

std::vector<TPage*> TPageCache::TakeAll() {
  std::vector<TPage*> all;
  all.swap(pages_);
  numbers_.clear();
  by_number_.clear();
  if (changed_count_ > 0) std::fill(changed_.begin(), changed_.end(), uint64_t(0));
  changed_count_ = 0;
  changed_low_ = kNoWord;
  changed_high_ = 0;
  for (TPage* page : all) page->MruNext = page->MruPrev = nullptr;
  head_ = tail_ = nullptr;
  return all;
}

bool TPageCache::IsNotedChanged(int32_t number) const {
  const size_t word = size_t(uint32_t(number)) >> 6;
  return word < changed_.size() && (changed_[word] >> (uint32_t(number) & 63) & 1) != 0;
}

// The bit must still be clear, as NoteChanged has checked; otherwise the count would rise twice
// for one page. Page 70 goes to word 1, bit 6.
void TPageCache::NoteNewlyChanged(int32_t number) {
  const size_t word = size_t(uint32_t(number)) >> 6;
  if (word >= changed_.size()) changed_.resize(word + 1, 0);
  changed_[word] |= uint64_t(1) << (uint32_t(number) & 63);
  ++changed_count_;
  if (word < changed_low_) changed_low_ = word;
  if (word > changed_high_) changed_high_ = word;
}

void TPageCache::ForgetChanged(int32_t number) {
  const size_t word = size_t(uint32_t(number)) >> 6;
  const uint64_t bit = uint64_t(1) << (uint32_t(number) & 63);
  if (word >= changed_.size() || !(changed_[word] & bit)) return;
  changed_[word] &= ~bit;
  // The bounds are reset only when nothing is noted. Until then they may span words that are
  // already zero, which CollectChanged tightens.
  if (--changed_count_ == 0) {
    changed_low_ = kNoWord;
    changed_high_ = 0;
  }
}

void TPageCache::CollectChanged(std::vector<TPage*>& out) {
  if (changed_count_ == 0) return;
  // The bits ascend as the cached numbers do: each is looked for after the one before it.
  auto from = numbers_.begin();
  size_t low = kNoWord;
  size_t high = 0;
  for (size_t w = changed_low_; w <= changed_high_; ++w) {
    uint64_t bits = changed_[w];
    while (bits != 0) {
      const int b = __builtin_ctzll(bits);
      bits &= bits - 1;
      const int32_t number = int32_t(w * 64 + size_t(b));
      from = std::lower_bound(from, numbers_.end(), number);
      TPage* page = from != numbers_.end() && *from == number
                        ? pages_[size_t(from - numbers_.begin())]
                        : nullptr;
      if (!page || !page->Changed()) {
        changed_[w] &= ~(uint64_t(1) << b);
        --changed_count_;
        continue;
      }
      // A pinned page is passed over but keeps its bit, so a later call can still collect it.
      if (page->Pins() == 0) out.push_back(page);
    }
    // Rebuilds the bounds from words that kept a bit. If none did, they end as kNoWord and 0, the
    // empty state.
    if (changed_[w] != 0) {
      if (low == kNoWord) low = w;
      high = w;
    }
  }
  changed_low_ = low;
  changed_high_ = high;
}

}  // namespace dorvik::marl

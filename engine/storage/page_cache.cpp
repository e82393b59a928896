/*
 * Keeps two views of the same page objects in step: parallel arrays searched by number, and a
 * doubly linked chain through the pages' own links. Insert and Remove change both, while
 * MoveToFront relinks only the chain. Nothing here allocates or frees a page.
 */
#include "engine/storage/page_cache.h"

#include <algorithm>
#include <cassert>

namespace dorvik::marl {

TPage* TPageCache::QuickFind(int32_t number) const {
  TPage* page = head_;
  for (int i = 0; i < kQuickPages && page; ++i, page = page->MruNext)
    if (page->Number() == number) return page;
  return nullptr;
}

bool TPageCache::Find(int32_t number, int& position) const {
  // With numbers 3, 7, 9, looking for 8 gives position 2 and false; inserting there keeps the
  // order.
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
  position = int(it - numbers_.begin());
  return it != numbers_.end() && *it == number;
}

void TPageCache::Insert(int position, TPage* page) {
  // Only the range is checked: a position not taken from Find for this number would break later
  // binary searches.
  assert(position >= 0 && position <= Count());
  pages_.insert(pages_.begin() + position, page);
  numbers_.insert(numbers_.begin() + position, page->Number());
  page->MruPrev = nullptr;
  page->MruNext = head_;
  if (head_) head_->MruPrev = page;
  head_ = page;
  if (!tail_) tail_ = page;
}

void TPageCache::Unchain(TPage* page) {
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

void TPageCache::Remove(TPage* page) {
  int position = 0;
  // The number may lead to no page or to a different object, so the page is then sought by
  // address.
  if (!Find(page->Number(), position) || pages_[size_t(position)] != page) {
    const auto at = std::find(pages_.begin(), pages_.end(), page);
    position = at == pages_.end() ? -1 : int(at - pages_.begin());
  }
  if (position >= 0) {
    pages_.erase(pages_.begin() + position);
    numbers_.erase(numbers_.begin() + position);
  }
  Unchain(page);
}

void TPageCache::MoveToFront(TPage* page) {
  if (head_ == page) return;
  Unchain(page);
  page->MruNext = head_;
  if (head_) head_->MruPrev = page;
  head_ = page;
  if (!tail_) tail_ = page;
}

TPage* TPageCache::FindReusable() const {
  // Walks from the oldest end; the page returned is still in the list and the chain.
  for (TPage* page = tail_; page; page = page->MruPrev)
    if (!page->Changed() && page->Pins() == 0) return page;
  return nullptr;
}

std::vector<TPage*> TPageCache::TakeAll() {
  std::vector<TPage*> all;
  all.swap(pages_);
  numbers_.clear();
  for (TPage* page : all) page->MruNext = page->MruPrev = nullptr;
  head_ = tail_ = nullptr;
  return all;
}

}  // namespace dorvik::marl

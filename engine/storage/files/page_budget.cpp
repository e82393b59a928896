/*
 * Keeps two linked lists threaded through the pages themselves, one by recency of use and one by
 * age of held image, plus a byte total that borrowed room also counts in. Since the links live in
 * the page, it must be removed before it is destroyed. The total is only as current as each page's
 * last recount.
 */
#include "engine/storage/files/page_budget.h"

#include <algorithm>
#include <cassert>

namespace dorvik::marl {

TPageBudget::~TPageBudget() {
  assert(pages_ == 0 && used_ == 0 && images_ == 0 && borrowers_.empty());
}

void TPageBudget::Join(TBudgetBorrower* borrower) {
  if (std::find(borrowers_.begin(), borrowers_.end(), borrower) == borrowers_.end())
    borrowers_.push_back(borrower);
}

void TPageBudget::Leave(TBudgetBorrower* borrower) {
  borrowers_.erase(std::remove(borrowers_.begin(), borrowers_.end(), borrower), borrowers_.end());
}

// The position survives between calls, so successive requests rotate among borrowers; one
// fruitless round ends the search.
bool TPageBudget::Reclaim() {
  for (size_t tried = 0; tried < borrowers_.size(); ++tried) {
    if (next_borrower_ >= borrowers_.size()) next_borrower_ = 0;
    if (borrowers_[next_borrower_++]->GiveBack()) return true;
  }
  return false;
}

void TPageBudget::Overdraw(int64_t at_least) {
  // With limit 100, used 120 and at_least 10, the overdraft is 20 + 60 = 80, so Allowed() becomes
  // 180, 60 above current use.
  overdraft_ = std::max(used_ - limit_, int64_t{0}) + std::max(at_least, used_ / 2);
}

void TPageBudget::Add(TPage* page) {
  assert(!page->InBudget);
  page->InBudget = true;
  page->BudgetBytes = page->MemoryBytes();
  used_ += page->BudgetBytes;
  ++pages_;
  Chain(page);
}

void TPageBudget::Remove(TPage* page) {
  if (!page->InBudget) return;
  UnchainImage(page);
  Unchain(page);
  // Subtracts the bytes last counted, not the page's present size, which may have changed since.
  used_ -= page->BudgetBytes;
  page->BudgetBytes = 0;
  page->InBudget = false;
  --pages_;
}

void TPageBudget::HoldImage(TPage* page) {
  assert(page->InBudget);
  if (image_head_ == page) return;
  // Unlinking first moves an already chained page to the head without counting its image twice.
  UnchainImage(page);
  page->InImageChain = true;
  page->ImagePrev = nullptr;
  page->ImageNext = image_head_;
  if (image_head_) image_head_->ImagePrev = page;
  image_head_ = page;
  if (!image_tail_) image_tail_ = page;
  ++images_;
}

void TPageBudget::UnchainImage(TPage* page) {
  if (!page->InImageChain) return;
  if (page->ImagePrev)
    page->ImagePrev->ImageNext = page->ImageNext;
  else
    image_head_ = page->ImageNext;
  if (page->ImageNext)
    page->ImageNext->ImagePrev = page->ImagePrev;
  else
    image_tail_ = page->ImagePrev;
  page->ImageNext = page->ImagePrev = nullptr;
  page->InImageChain = false;
  --images_;
}

bool TPageBudget::DropOldestImage() {
  TPage* page = image_tail_;
  if (!page) return false;
  UnchainImage(page);
  // Whether the page is changed or held does not matter: its next write compares with the file.
  page->ReleaseHeldImage();
  Recount(page);
  return true;
}

TPage* TPageBudget::LeastRecentReusable() const {
  // Walks from the least recently used end, passing over changed or pinned pages; the page found
  // stays counted.
  for (TPage* page = tail_; page; page = page->BudgetPrev)
    if (!page->Changed() && page->Pins() == 0) return page;
  return nullptr;
}

}  // namespace dorvik::marl

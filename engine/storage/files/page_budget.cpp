#include "engine/storage/files/page_budget.h"

#include <algorithm>
#include <cassert>

namespace dorvik::marl {

TPageBudget::~TPageBudget() { assert(pages_ == 0 && used_ == 0 && borrowers_.empty()); }

void TPageBudget::Join(TBudgetBorrower* borrower) {
  if (std::find(borrowers_.begin(), borrowers_.end(), borrower) == borrowers_.end())
    borrowers_.push_back(borrower);
}

void TPageBudget::Leave(TBudgetBorrower* borrower) {
  borrowers_.erase(std::remove(borrowers_.begin(), borrowers_.end(), borrower), borrowers_.end());
}

bool TPageBudget::Reclaim() {
  for (size_t tried = 0; tried < borrowers_.size(); ++tried) {
    if (next_borrower_ >= borrowers_.size()) next_borrower_ = 0;
    if (borrowers_[next_borrower_++]->GiveBack()) return true;
  }
  return false;
}

void TPageBudget::Overdraw(int64_t at_least) {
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
  Unchain(page);
  used_ -= page->BudgetBytes;
  page->BudgetBytes = 0;
  page->InBudget = false;
  --pages_;
}

TPage* TPageBudget::LeastRecentReusable() const {
  for (TPage* page = tail_; page; page = page->BudgetPrev)
    if (!page->Changed() && page->Pins() == 0) return page;
  return nullptr;
}

}  // namespace dorvik::marl

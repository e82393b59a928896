#pragma once
// TPageBudget: one memory budget for the index page caches of every table a session has open.
//
// A page cache per index with a fixed size leaves a large index reading its leaves from the file
// while the caches of small or idle indexes stand half empty. The index files of a session
// instead count their cached pages against this one budget: each open index file adds its share
// (the session's index buffer limit for every index slot it uses), so the total never exceeds what
// the per-index limits add up to, and the pages least recently used across all of them give way
// first, whichever index or table they belong to.
//
// Pages are counted at the memory they hold (the page object, its unpacked entries and the image
// of the file's bytes it keeps), not at a nominal page size. The budget only keeps the count and
// the order; the index files decide when pages are read, written and dropped (index_file.cpp).
// Like the session, a budget is used by one thread at a time.
//
// An image only spares a write the read of what the file holds (a page read for a lookup is
// never written): when the pages need room, the images give way first, the one kept longest
// first, and a page stays cached without its image.

#include <cstdint>
#include <vector>

#include "engine/storage/formats/btree_page.h"

namespace dorvik::marl {

// A cache that borrows room of the budget the pages leave unused (a data file's record cache) and
// gives it back when pages need it.
class TBudgetBorrower {
 public:
  virtual ~TBudgetBorrower() = default;
  // Gives back one piece of what it borrowed (TPageBudget::Repay); false when it holds none.
  virtual bool GiveBack() = 0;
};

class TPageBudget {
 public:
  TPageBudget() = default;
  TPageBudget(const TPageBudget&) = delete;
  TPageBudget& operator=(const TPageBudget&) = delete;
  // Requires: every page left the budget (its index files closed or gone).
  ~TPageBudget();

  // The sum of the members' shares, in bytes.
  int64_t Limit() const { return limit_; }
  // The memory the counted pages hold, in bytes.
  int64_t Used() const { return used_; }
  int Pages() const { return pages_; }
  // An index file's share changed by `delta` bytes (it opened, closed or changed its indexes).
  void AddShare(int64_t delta) { limit_ += delta; }

  // What may be used before pages have to give way: the limit, plus what was allowed past it
  // while every counted page was changed or held (Overdraw); Settle ends that allowance.
  int64_t Allowed() const { return limit_ + overdraft_; }
  // Allows more past the limit: half of what is used, at least `at_least` bytes. A change that
  // keeps thousands of pages changed (a transaction) then looks for a page to give way only now
  // and then, not at every new page.
  void Overdraw(int64_t at_least);
  // Drops the allowance past the limit, or what of it is no longer used.
  void Settle() { overdraft_ = used_ > limit_ ? used_ - limit_ : 0; }

  // Counts the page (at its memory now) as the most recently used. Requires: not counted.
  void Add(TPage* page);
  // The page becomes the most recently used. Requires: counted.
  void Touch(TPage* page) {
    if (head_ == page) return;
    Unchain(page);
    Chain(page);
  }
  // Counts the page at its memory now (its entries or image grew or shrank since). Nothing when
  // it is not counted.
  void Recount(TPage* page) {
    if (!page->InBudget) return;
    const int64_t bytes = page->MemoryBytes();
    used_ += bytes - page->BudgetBytes;
    page->BudgetBytes = bytes;
  }
  // Stops counting the page. Nothing when it is not counted.
  void Remove(TPage* page);

  // ---- Images of the file's bytes the counted pages hold ----
  // The counted page holds a new image: its image is the last to give way. The caller recounts
  // the page.
  void HoldImage(TPage* page);
  // Lets the image kept longest go (recounting its page); false when no counted page holds one.
  bool DropOldestImage();
  // The counted pages holding an image.
  int Images() const { return images_; }

  // ---- Room lent to other caches ----
  // What is neither used nor allowed past the limit: what a borrower may take.
  int64_t Room() const { return limit_ - used_; }
  int64_t Borrowed() const { return borrowed_; }
  void Borrow(int64_t bytes) {
    used_ += bytes;
    borrowed_ += bytes;
  }
  void Repay(int64_t bytes) {
    used_ -= bytes;
    borrowed_ -= bytes;
  }
  // Registers a borrower, which must leave (repaying first) before it goes.
  void Join(TBudgetBorrower* borrower);
  void Leave(TBudgetBorrower* borrower);
  // Asks the borrowers in turn for one piece back; false when none holds any.
  bool Reclaim();
  // The least recently used counted page that is neither changed nor held, or null.
  TPage* LeastRecentReusable() const;

 private:
  void Chain(TPage* page) {
    page->BudgetPrev = nullptr;
    page->BudgetNext = head_;
    if (head_) head_->BudgetPrev = page;
    head_ = page;
    if (!tail_) tail_ = page;
  }
  void Unchain(TPage* page) {
    if (page->BudgetPrev)
      page->BudgetPrev->BudgetNext = page->BudgetNext;
    else
      head_ = page->BudgetNext;
    if (page->BudgetNext)
      page->BudgetNext->BudgetPrev = page->BudgetPrev;
    else
      tail_ = page->BudgetPrev;
    page->BudgetNext = page->BudgetPrev = nullptr;
  }

  void UnchainImage(TPage* page);

  int64_t limit_ = 0;
  int64_t used_ = 0;
  int64_t borrowed_ = 0;
  std::vector<TBudgetBorrower*> borrowers_;
  size_t next_borrower_ = 0;
  int64_t overdraft_ = 0;
  int pages_ = 0;
  TPage* head_ = nullptr;  // most recently used
  TPage* tail_ = nullptr;
  int images_ = 0;
  TPage* image_head_ = nullptr;  // kept last
  TPage* image_tail_ = nullptr;
};

}  // namespace dorvik::marl

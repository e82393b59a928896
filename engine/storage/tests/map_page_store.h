#pragma once
// A page store for tests: every page of every index stays in memory as a page object, with the
// same free-chain and page-numbering rules as the index file. `Reload` pushes each page through
// its disk image and back, so the packing is checked along the way.

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/formats/btree_page.h"

namespace dorvik::marl::testing {

class MapPageStore : public TPageStore {
 public:
  explicit MapPageStore(TPageProps props) : props_(props) {}

  bool GetPage(int slot, int32_t number, TPage*& page, bool new_page,
               TIndexCursor* check) override {
    if (number == 0) RaiseIndexError(MARL_INDEXCORRUPT);
    if (check && change_every_ > 0 && ++reads_ % change_every_ == 0 &&
        check->TableChangedBeforeRead()) {
      page = nullptr;
      return false;
    }
    auto it = pages_.find(number);
    if (it == pages_.end()) {
      if (!new_page || number != next_page_) RaiseIndexError(MARL_INDEXCORRUPT);
      auto fresh = std::make_unique<TPage>(this);
      fresh->Bind(Props(slot));
      fresh->SetNumber(number);
      ++next_page_;
      ++appended_;
      it = pages_.emplace(number, std::move(fresh)).first;
    }
    page = it->second.get();
    page->Pin();
    return true;
  }
  void ReleasePage(TPage* page) override {
    if (page) page->Unpin();
  }
  TPage* AllocatePage(int slot) override {
    TPage* page = nullptr;
    if (free_head_ != 0) {
      GetPage(slot, free_head_, page, false, nullptr);
      free_head_ = page->NextPage();
      ++reused_;
    } else {
      GetPage(slot, next_page_, page, true, nullptr);
    }
    page->Clear();
    page->Bind(Props(slot));
    page->SetChanged(true);
    return page;
  }
  void FreePage(TPage* page) override {
    page->SetNextPage(free_head_);
    page->SetFreed(true);
    free_head_ = page->Number();
  }
  int32_t GetRootPage(int) const override { return root_; }
  void SetRootPage(int, int32_t page) override { root_ = page; }
  [[noreturn]] void RaiseIndexError(uint16_t code) const override {
    RaiseTableError(code, "TEST", "memory");
  }

  // Every page through Encode and Decode into a fresh object; fails the caller's check through
  // the returned flag when a page does not come back the same.
  bool Reload() {
    bool same = true;
    for (auto& [number, page] : pages_) {
      if (page->Pins() != 0) return false;
      uint8_t image[kIndexPageSize];
      page->Encode(image);
      auto fresh = std::make_unique<TPage>(this);
      fresh->Bind(page->Props());
      fresh->SetNumber(number);
      fresh->Decode(image, false);
      if (page->Freed()) {
        same = same && fresh->KeyCount() == 0 && fresh->NextPage() == page->NextPage();
        fresh->SetFreed(true);
        fresh->SetChanged(false);
      } else {
        same = same && fresh->Kind() == page->Kind() && fresh->KeyCount() == page->KeyCount() &&
               fresh->PrevPage() == page->PrevPage() && fresh->NextPage() == page->NextPage() &&
               fresh->BytesUsed() == page->BytesUsed();
        for (int i = 1; same && i <= page->KeyCount(); ++i) {
          same = std::memcmp(fresh->KeyAt(i), page->KeyAt(i), page->Props().KeySize) == 0 &&
                 fresh->GetPointer(i) == page->GetPointer(i) &&
                 (page->IsLeaf() || !page->IsCounted() || fresh->GetCount(i) == page->GetCount(i));
        }
      }
      page = std::move(fresh);
    }
    return same;
  }

  TPage* Peek(int32_t number) {
    auto it = pages_.find(number);
    return it == pages_.end() ? nullptr : it->second.get();
  }
  int32_t NextPageNumber() const { return next_page_; }
  int32_t FreeHead() const { return free_head_; }
  int64_t Appended() const { return appended_; }
  int64_t Reused() const { return reused_; }
  int TotalPins() const {
    int pins = 0;
    for (auto& [n, p] : pages_) pins += p->Pins();
    return pins;
  }
  // Every `n`-th page request of a search asks the cursor whether the table changed (0: never).
  void SetChangeCheckEvery(int n) { change_every_ = n; }

 private:
  TPageProps Props(int slot) const {
    TPageProps p = props_;
    p.Slot = uint8_t(slot);
    return p;
  }

  TPageProps props_;
  std::map<int32_t, std::unique_ptr<TPage>> pages_;
  int32_t root_ = 0;
  int32_t free_head_ = 0;
  int32_t next_page_ = 1;
  int64_t appended_ = 0;
  int64_t reused_ = 0;
  int change_every_ = 0;
  int64_t reads_ = 0;
};

}  // namespace dorvik::marl::testing

#include "engine/storage/formats/btree.h"

#include <array>
#include <optional>

#include "engine/base/errors.h"

namespace dorvik::marl {

namespace {

// The pages of one descent, pinned until the operation ends (also on failure), so that the edits
// made after the descent find them in the cache.
class DescentPages {
 public:
  explicit DescentPages(TPageStore& store) : store_(store) {}
  ~DescentPages() {
    for (size_t i = 0; i < count_; ++i) store_.ReleasePage(pages_[i]);
  }
  DescentPages(const DescentPages&) = delete;
  DescentPages& operator=(const DescentPages&) = delete;
  void Add(TPage* page) { pages_[count_++] = page; }
  TPage* operator[](size_t i) const { return pages_[i]; }
  size_t size() const { return count_; }

 private:
  TPageStore& store_;
  // One page per level of the path (TPagePath refuses deeper ones): no allocation per descent.
  // Only the first count_ are ever read, so the array is left uninitialised: clearing all 64
  // slots on every descent cost about as much as the descent's own work on cached pages.
  std::array<TPage*, TPagePath::kMaxDepth> pages_;
  size_t count_ = 0;
};

enum class Walk { kInsert, kDelete };

// Walks from the root to a leaf, recording the path; returns with every page of the path pinned.
// A delete walk returns whether the leaf holds the key exactly at the position recorded.
bool Descend(TPageStore& store, TIndexCursor& cursor, const uint8_t* key, Walk walk,
             DescentPages& pages) {
  const int slot = cursor.IndexSlot();
  TPagePath& path = cursor.PagePath();
  path.Reset();
  int32_t number = store.GetRootPage(slot);
  int32_t parent = 0;
  for (;;) {
    if (!path.Push(parent)) store.RaiseIndexError(MARL_INDEXCORRUPT);
    TPage* page = nullptr;
    store.GetPage(slot, number, page, false, nullptr);
    pages.Add(page);
    if (page->KeyCount() == 0 || (path.Depth == 1) != page->IsRoot())
      store.RaiseIndexError(MARL_INDEXCORRUPT);
    int pos;
    bool found = false;
    if (walk == Walk::kInsert) {
      // Along the rightmost path a key beyond the page's last goes after it, where the search
      // would have put it (no entry equals it); tried first only while keys keep going there.
      pos = path.Appending && page->NextPage() == 0 && page->AfterLastKey(cursor, key)
                ? page->KeyCount()
                : page->FindInsertPosition(cursor, key);
      if (!page->IsLeaf() && pos == 0) pos = 1;
    } else {
      // The search that places a delete on the leaf also tells whether the key is there, so the
      // leaf's key need not be compared again.
      found = page->FindKey(cursor, key, pos);
    }
    path.SetPosition(pos);
    if (page->IsLeaf()) return found;
    parent = number;
    number = page->GetPointer(pos);
  }
}

}  // namespace

void BTreeInsertKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key,
                    int32_t record_number) {
  const int slot = cursor.IndexSlot();
  if (store.GetRootPage(slot) == 0) {
    TPage* page = store.AllocatePage(slot);
    page->SetKind(kPageRootLeaf);
    page->SetChanged(true);
    int pos = 0;
    page->InsertEntry(key, pos);
    page->SetPointer(pos, record_number);
    store.SetRootPage(slot, page->Number());
    TPagePath& path = cursor.PagePath();
    path.Reset();
    path.Push(0, pos);
    store.ReleasePage(page);
    return;
  }
  DescentPages pages(store);
  Descend(store, cursor, key, Walk::kInsert, pages);
  TPagePath& path = cursor.PagePath();
  const TPage* leaf = pages[pages.size() - 1];
  path.Appending = leaf->NextPage() == 0 && path.Position() == leaf->KeyCount();
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    const int pos = path.Positions[i + 1];
    int32_t count = pages[i]->GetCount(pos);
    pages[i]->AddCount(count, 1);
    pages[i]->SetCount(pos, count);
  }
  pages[pages.size() - 1]->InsertKey(cursor, key, 0, record_number);
}

void BTreeDeleteKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key) {
  const int slot = cursor.IndexSlot();
  if (store.GetRootPage(slot) == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
  DescentPages pages(store);
  if (!Descend(store, cursor, key, Walk::kDelete, pages)) store.RaiseIndexError(MARL_INDEXCORRUPT);
  TPagePath& path = cursor.PagePath();
  TPage* leaf = pages[pages.size() - 1];
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    const int pos = path.Positions[i + 1];
    int32_t count = pages[i]->GetCount(pos);
    if (count == 0 && pages[i]->IsCounted()) store.RaiseIndexError(MARL_INDEXCORRUPT);
    pages[i]->SetCount(pos, count - 1);
  }
  leaf->DeleteKey(cursor);
}

void BTreeDeleteOrderedKeys(TPageStore& store, TIndexCursor& cursor, const uint8_t* const* keys,
                            size_t count, size_t& removed) {
  const int slot = cursor.IndexSlot();
  TPagePath& path = cursor.PagePath();
  // The path of the last removal, pinned while it can serve the next key.
  std::optional<DescentPages> pages;
  bool kept = false;
  removed = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* key = keys[i];
    TPage* leaf = kept ? (*pages)[pages->size() - 1] : nullptr;
    // Keys come in order, and the key before lay on this leaf past its first entry: this one
    // lies here too unless it is beyond the leaf's last key.
    if (leaf != nullptr &&
        cursor.CompareKeys(key, leaf->KeyAt(leaf->KeyCount()), leaf->Props().KeySize) > 0) {
      leaf = nullptr;
    }
    kept = false;
    if (leaf != nullptr) {
      int pos = 0;
      if (!leaf->FindKey(cursor, key, pos)) store.RaiseIndexError(MARL_INDEXCORRUPT);
      path.SetPosition(pos);
    } else {
      pages.reset();
      if (store.GetRootPage(slot) == 0) store.RaiseIndexError(MARL_INDEXCORRUPT);
      pages.emplace(store);
      if (!Descend(store, cursor, key, Walk::kDelete, *pages)) {
        store.RaiseIndexError(MARL_INDEXCORRUPT);
      }
      leaf = (*pages)[pages->size() - 1];
    }
    for (size_t level = 0; level + 1 < pages->size(); ++level) {
      TPage* page = (*pages)[level];
      const int pos = path.Positions[level + 1];
      const int32_t keys = page->GetCount(pos);
      if (keys == 0 && page->IsCounted()) store.RaiseIndexError(MARL_INDEXCORRUPT);
      page->SetCount(pos, keys - 1);
    }
    const int pos = path.Position();
    const bool root = path.Parent() == 0;
    leaf->DeleteKey(cursor);
    removed = i + 1;
    // The leaf kept its place and its first key: nothing above it changed.
    kept = pos > 1 && leaf->KeyCount() > 0 &&
           (root || leaf->IsCompressedLeaf() || leaf->KeyCount() >= leaf->Capacity() / 2);
  }
}

TKeyLocation BTreeFindKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key,
                          bool nearest) {
  const int slot = cursor.IndexSlot();
  TPagePath& path = cursor.PagePath();
  for (;;) {
    path.Reset();
    int32_t number = store.GetRootPage(slot);
    if (number == 0) return {};
    int32_t parent = 0;
    int32_t ordinal = 0;
    bool restart = false;
    for (;;) {
      if (!path.Push(parent)) store.RaiseIndexError(MARL_INDEXCORRUPT);
      TPage* page = nullptr;
      if (!store.GetPage(slot, number, page, false, &cursor)) {
        restart = true;
        break;
      }
      int pos = 0;
      bool found;
      try {
        found = page->FindKeyCounted(cursor, key, nearest, pos, ordinal);
      } catch (...) {
        store.ReleasePage(page);
        throw;
      }
      path.SetPosition(pos);
      if (page->IsLeaf()) {
        TKeyLocation at{found, number, pos, ordinal + 1, page->GetPointer(pos)};
        store.ReleasePage(page);
        return at;
      }
      parent = number;
      number = page->GetPointer(pos);
      store.ReleasePage(page);
    }
    if (!restart) return {};
  }
}

int32_t BTreeKeyCount(TPageStore& store, TIndexCursor& cursor) {
  const int slot = cursor.IndexSlot();
  for (;;) {
    const int32_t root = store.GetRootPage(slot);
    if (root == 0) return 0;
    TPage* page = nullptr;
    if (!store.GetPage(slot, root, page, false, &cursor)) continue;
    const int32_t total = page->TotalCount();
    store.ReleasePage(page);
    return total;
  }
}

}  // namespace dorvik::marl

#pragma once
// Structural check of one index's B-tree through any page store: page kinds, first keys and
// subtree counts of inner entries, fill limits, the doubly linked chain of every level, and that
// the tree's pages and the free chain together are exactly the pages of the file.

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/formats/btree_page.h"

namespace dorvik::marl::testing {

struct LeafEntry {
  std::string key;
  int32_t record;
};

struct TreeReport {
  std::string error;               // empty when sound
  std::vector<LeafEntry> entries;  // the leaf level in chain order
  int depth = 0;
  int pages = 0;
};

// Reads page `number` pinned and copies what the check needs; releases it at once.
struct PageCopy {
  int32_t number = 0;
  uint8_t kind = 0;
  int count = 0;
  int32_t prev = 0;
  int32_t next = 0;
  int capacity = 0;
  int bytes_used = 0;
  bool compressed_leaf = false;
  bool counted = false;
  bool freed = false;
  std::vector<std::string> keys;
  std::vector<int32_t> pointers;
  std::vector<int32_t> counts;
};

inline PageCopy CopyPage(TPageStore& store, int slot, int32_t number) {
  TPage* page = nullptr;
  store.GetPage(slot, number, page, false, nullptr);
  PageCopy c;
  c.number = number;
  c.kind = page->Kind();
  c.count = page->KeyCount();
  c.prev = page->PrevPage();
  c.next = page->NextPage();
  c.capacity = page->Capacity();
  c.bytes_used = page->BytesUsed();
  c.compressed_leaf = page->IsCompressedLeaf();
  c.counted = page->IsCounted();
  c.freed = page->Freed();
  const int k = page->Props().KeySize;
  for (int i = 1; i <= c.count; ++i) {
    c.keys.emplace_back(reinterpret_cast<const char*>(page->KeyAt(i)), size_t(k));
    c.pointers.push_back(page->GetPointer(i));
    c.counts.push_back(page->IsLeaf() ? 1 : page->GetCount(i));
  }
  store.ReleasePage(page);
  return c;
}

// `page_count`: pages in the file; `free_head`: head of this index's free chain. With only one
// index in the store every page must be in the tree or on the chain.
inline TreeReport CheckTree(TPageStore& store, int slot, int32_t page_count, int32_t free_head,
                            bool whole_file = true) {
  TreeReport r;
  std::set<int32_t> seen;
  std::vector<std::vector<int32_t>> levels;
  const int32_t root = store.GetRootPage(slot);
  auto fail = [&](const std::string& what, int32_t page) {
    if (r.error.empty()) r.error = what + " (page " + std::to_string(page) + ")";
  };
  // Returns the subtree's key count; `first` receives its first key.
  std::function<int32_t(int32_t, int, std::string*)> walk = [&](int32_t number, int level,
                                                                std::string* first) -> int32_t {
    if (!r.error.empty()) return 0;
    if (number <= 0 || number >= page_count + 1) {
      fail("child outside the file", number);
      return 0;
    }
    if (!seen.insert(number).second) {
      fail("page reached twice", number);
      return 0;
    }
    if (int(levels.size()) <= level) levels.resize(size_t(level) + 1);
    levels[size_t(level)].push_back(number);
    PageCopy c = CopyPage(store, slot, number);
    const bool is_root = level == 0;
    const bool leaf = c.kind == kPageLeaf || c.kind == kPageRootLeaf;
    if (is_root != (c.kind == kPageRootNode || c.kind == kPageRootLeaf)) fail("root kind", number);
    if (c.freed) fail("freed page in tree", number);
    if (c.count == 0) fail("empty page in tree", number);
    if (!is_root) {
      if (c.compressed_leaf) {
        if (c.bytes_used > kPageDataSize) fail("compressed leaf over 4083 bytes", number);
      } else if (c.count < c.capacity / 2) {
        fail("page below half capacity", number);
      }
    } else if (!leaf && c.count < 2) {
      fail("root node with one entry", number);
    }
    if (!c.compressed_leaf && c.count > c.capacity) fail("overfull page", number);
    for (int i = 1; i < c.count; ++i)
      if (std::memcmp(c.keys[size_t(i - 1)].data(), c.keys[size_t(i)].data(), c.keys[0].size()) > 0)
        fail("keys out of order", number);
    if (first && c.count > 0) *first = c.keys[0];
    if (leaf) {
      if (r.depth == 0) r.depth = level + 1;
      if (r.depth != level + 1) fail("leaves at different depths", number);
      return c.count;
    }
    int32_t total = 0;
    for (int i = 0; i < c.count && r.error.empty(); ++i) {
      std::string child_first;
      const int32_t sub = walk(c.pointers[size_t(i)], level + 1, &child_first);
      if (child_first != c.keys[size_t(i)]) fail("inner key is not the child's first key", number);
      if (c.counted && sub != c.counts[size_t(i)]) fail("subtree count", number);
      total += sub;
    }
    return total;
  };
  if (root != 0) walk(root, 0, nullptr);
  // Level chains: in key order, doubly linked, ends open.
  for (auto& level : levels) {
    for (size_t i = 0; i < level.size() && r.error.empty(); ++i) {
      PageCopy c = CopyPage(store, slot, level[i]);
      const int32_t want_prev = i == 0 ? 0 : level[i - 1];
      const int32_t want_next = i + 1 == level.size() ? 0 : level[i + 1];
      if (c.prev != want_prev || c.next != want_next) fail("level chain", level[i]);
    }
  }
  if (!levels.empty() && r.error.empty()) {
    for (int32_t number : levels.back()) {
      PageCopy c = CopyPage(store, slot, number);
      for (int i = 0; i < c.count; ++i)
        r.entries.push_back({c.keys[size_t(i)], c.pointers[size_t(i)]});
    }
  }
  // Free chain: freed pages, no page twice, none in the tree.
  int32_t free_page = free_head;
  int guard = 0;
  while (free_page != 0 && r.error.empty()) {
    if (free_page < 0 || free_page > page_count) {
      fail("free chain leaves the file", free_page);
      break;
    }
    if (!seen.insert(free_page).second) fail("free page also in use", free_page);
    PageCopy c = CopyPage(store, slot, free_page);
    if (c.count != 0) fail("free page with entries", free_page);
    free_page = c.next;
    if (++guard > page_count) fail("free chain loops", free_page);
  }
  r.pages = int(seen.size());
  if (whole_file && r.error.empty() && int32_t(seen.size()) != page_count)
    fail("pages lost: tree and free chain hold " + std::to_string(seen.size()) + " of", page_count);
  return r;
}

}  // namespace dorvik::marl::testing

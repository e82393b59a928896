#pragma once
// Descents through one index's B-tree: inserting and deleting a key with the subtree counts kept on
// the way down, and the counted search that gives a key's ordinal. The cursor's key maintenance and
// key searches are built on these.

#include <cstddef>
#include <cstdint>

#include "engine/storage/formats/btree_page.h"

namespace dorvik::marl {

// Inserts `key` with its record number into the cursor's index; an empty index gets a root leaf.
// Requires: the table's write lock (mutations never re-check the table for changes).
// Raises 8965 for a damaged tree or a path deeper than 64 levels, 9479 when the file is full.
void BTreeInsertKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key,
                    int32_t record_number);

// Removes `key` (which must be in the index exactly, else 8965) from the cursor's index.
// Requires: the table's write lock.
void BTreeDeleteKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key);

// Removes the `count` keys of `keys`, given in the index's order (each in the index exactly, else
// 8965), each as BTreeDeleteKey would; `removed` counts those out so far, also when one fails. A
// key on the leaf that the key before it left is found there without a descent from the root,
// unless that removal changed the path (a leaf's first key went, or the leaf came out short).
// Requires: the table's write lock, and nothing else changing the index meanwhile.
void BTreeDeleteOrderedKeys(TPageStore& store, TIndexCursor& cursor, const uint8_t* const* keys,
                            size_t count, size_t& removed);

struct TKeyLocation {
  bool Found = false;   // an equal key is in the index
  int32_t Page = 0;     // the leaf reached (0: the index is empty)
  int Position = 0;     // the entry on that leaf
  int32_t Ordinal = 0;  // 1-based ordinal of that entry among all keys of the index
  int32_t Record = 0;   // the entry's record number
};

// Descends from the root with the counted search (nearest: stop on the first larger key where no
// key is equal). Starts again from the root whenever the cursor reports that the table changed
// before a page was read. Leaves the cursor's path at the leaf.
TKeyLocation BTreeFindKey(TPageStore& store, TIndexCursor& cursor, const uint8_t* key,
                          bool nearest);

// The number of keys in the cursor's index (the root's total count; counted indexes only).
int32_t BTreeKeyCount(TPageStore& store, TIndexCursor& cursor);

}  // namespace dorvik::marl

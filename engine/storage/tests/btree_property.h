#pragma once
// Random inserts and deletes against std::multimap over any page store: after each run of
// operations the tree must hold exactly the model's keys in order, every ordinal and subtree count
// must agree, every level must be one doubly linked chain, and no page may be lost or leak while
// freed pages are reused before the file grows. Searches are made to start again now and then, as
// when another process changed the table.
//
// DORVIK_BTREE_LONG=1 runs ten times as many operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/formats/btree.h"
#include "engine/storage/tests/btree_checker.h"

namespace dorvik::marl::testing {

// A byte-order cursor that now and then reports that another process changed the table, so that
// searches have to start again from the root.
class RestartingCursor : public TIndexCursor {
 public:
  explicit RestartingCursor(uint32_t seed) : rng_(seed) {}
  int IndexSlot() const override { return 1; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override {
    int c = std::memcmp(a, b, size_t(length));
    return c < 0 ? -1 : c > 0;
  }
  TPagePath& PagePath() override { return path_; }
  bool TableChangedBeforeRead() override {
    const bool changed = rng_() % 3 == 0;
    restarts += changed;
    return changed;
  }
  int64_t restarts = 0;

 private:
  std::mt19937 rng_;
  TPagePath path_;
};

struct Config {
  const char* name;
  uint8_t compression;
  bool unique;
  int field_bytes;  // the key's field part; non-unique keys add the 4-byte record id
  int ops;
};

// Field parts built to share prefixes and end in zeros, so that every compression has work to do.
class KeyMaker {
 public:
  KeyMaker(int field_bytes, uint32_t seed) : field_bytes_(field_bytes), rng_(seed) {
    for (int i = 0; i < 12; ++i) {
      std::string prefix;
      const int len = int(rng_() % uint32_t(field_bytes_ + 1));
      for (int j = 0; j < len; ++j) prefix.push_back(char(kAlphabet[rng_() % sizeof kAlphabet]));
      prefixes_.push_back(prefix);
    }
  }
  std::string Field() {
    const int tail = std::min(int(rng_() % 7), field_bytes_);
    std::string f = prefixes_[rng_() % prefixes_.size()];
    if (int(f.size()) > field_bytes_ - tail) f.resize(size_t(field_bytes_ - tail));
    for (int j = 0; j < tail; ++j) f.push_back(char(kAlphabet[rng_() % sizeof kAlphabet]));
    if (rng_() % 4 == 0 && !f.empty()) f[rng_() % f.size()] = char(rng_() % 256);
    f.resize(size_t(field_bytes_), '\0');
    return f;
  }

 private:
  static constexpr uint8_t kAlphabet[] = {0x00, 0x01, 'A', 'B', 'C', 0x7F, 0x80, 0xFF};
  int field_bytes_;
  std::mt19937 rng_;
  std::vector<std::string> prefixes_;
};

inline std::string FullKey(const Config& c, const std::string& field, int32_t id) {
  std::string key = field;
  if (!c.unique) {
    uint8_t rid[4];
    PutKeyRecordId(rid, id);
    key.append(reinterpret_cast<const char*>(rid), 4);
  }
  return key;
}

inline const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

inline int OpsScale() {
  const char* v = std::getenv("DORVIK_BTREE_LONG");
  return v && *v && *v != '0' ? 10 : 1;
}

// What the runner needs of a page store besides the pages themselves.
class StoreAccess {
 public:
  virtual ~StoreAccess() = default;
  virtual TPageStore& Store() = 0;
  virtual int32_t NextPageNumber() = 0;
  virtual int32_t FreeHead() = 0;
  virtual int64_t Appended() = 0;
  virtual int64_t Reused() = 0;
  // Sends every page through its disk image; false when one comes back different.
  virtual bool Reload() = 0;
  virtual int TotalPins() = 0;
};

inline TPageProps PropsFor(const Config& c) {
  TPageProps props;
  props.KeySize = uint16_t(c.field_bytes + (c.unique ? 0 : 4));
  props.Unique = c.unique;
  props.Compression = c.compression;
  props.Slot = 1;
  return props;
}

// Runs the configured operations and checks; fails the current test on the first difference.
inline void RunBTreeProperty(const Config& c, StoreAccess& access) {
  TPageStore& store_pages = access.Store();
  RestartingCursor cursor(1234 + c.compression);
  KeyMaker keys(c.field_bytes, 99 + c.compression);
  std::mt19937 rng(4321 + c.compression * 17 + (c.unique ? 1 : 0));

  // Model: field part -> (record id, record number). Record ids are given out rising, so equal
  // field parts keep the tree's order (the id ends the key) in the multimap's insertion order.
  std::multimap<std::string, std::pair<int32_t, int32_t>> model;
  std::vector<std::pair<std::string, int32_t>> live;  // (field, id) for picking deletions
  int32_t next_id = 1;
  int64_t inserts = 0, deletes = 0;
  int max_depth = 0, max_pages = 0;

  auto full_check = [&](int op) {
    ASSERT_EQ(access.TotalPins(), 0) << "op " << op;
    ASSERT_TRUE(access.Reload()) << "page image round trip, op " << op;
    auto report = CheckTree(store_pages, 1, access.NextPageNumber() - 1, access.FreeHead());
    ASSERT_EQ(report.error, "") << c.name << " op " << op;
    max_depth = std::max(max_depth, report.depth);
    max_pages = std::max(max_pages, report.pages);
    ASSERT_EQ(report.entries.size(), model.size()) << "op " << op;
    size_t i = 0;
    for (auto& [field, v] : model) {
      ASSERT_EQ(report.entries[i].key, FullKey(c, field, v.first))
          << "order at " << i << " op " << op;
      ASSERT_EQ(report.entries[i].record, v.second) << "record at " << i << " op " << op;
      ++i;
    }
    ASSERT_EQ(BTreeKeyCount(store_pages, cursor), int32_t(model.size()));
    // Ordinals of a sample of keys, and the nearest position of keys that are not in the tree.
    for (int s = 0; s < 60 && !report.entries.empty(); ++s) {
      const size_t at = rng() % report.entries.size();
      const TKeyLocation loc =
          BTreeFindKey(store_pages, cursor, Bytes(report.entries[at].key), false);
      ASSERT_TRUE(loc.Found);
      ASSERT_EQ(loc.Ordinal, int32_t(at + 1)) << "ordinal, op " << op;
      ASSERT_EQ(loc.Record, report.entries[at].record);
      const std::string probe = FullKey(c, keys.Field(), next_id + 1000000);
      const TKeyLocation near = BTreeFindKey(store_pages, cursor, Bytes(probe), true);
      const size_t lower =
          size_t(std::lower_bound(
                     report.entries.begin(), report.entries.end(), probe,
                     [](const testing::LeafEntry& e, const std::string& k) { return e.key < k; }) -
                 report.entries.begin());
      const bool present = lower < report.entries.size() && report.entries[lower].key == probe;
      ASSERT_EQ(near.Found, present);
      if (present) {
        ASSERT_EQ(near.Ordinal, int32_t(lower + 1));
        continue;
      }
      // On its leaf, nearest stops on the first larger key, or on the last key of a leaf whose
      // keys are all smaller.
      ASSERT_TRUE(near.Ordinal == int32_t(lower + 1) || near.Ordinal == int32_t(lower))
          << "nearest ordinal " << near.Ordinal << " lower " << lower;
    }
  };

  const int ops = c.ops * OpsScale();
  int phase_len = 0;
  bool growing = true;
  for (int op = 1; op <= ops; ++op) {
    if (phase_len-- <= 0) {
      growing = !growing || model.empty();
      phase_len = int(rng() % 4000) + 200;
    }
    const bool insert = model.empty() || (rng() % 100) < (growing ? 80u : 35u);
    if (insert) {
      const std::string field = keys.Field();
      const int32_t id = next_id++;
      const std::string key = FullKey(c, field, id);
      if (c.unique) {
        // A unique index takes no second equal key: the search must say it is there.
        const bool in_model = model.count(field) > 0;
        const TKeyLocation loc = BTreeFindKey(store_pages, cursor, Bytes(key), false);
        ASSERT_EQ(loc.Found, in_model) << "op " << op;
        if (in_model) continue;
      }
      const int32_t record = int32_t(rng() % 1000000) + 1;
      const int64_t appended = access.Appended();
      BTreeInsertKey(store_pages, cursor, Bytes(key), record);
      model.emplace(field, std::make_pair(id, record));
      live.emplace_back(field, id);
      ++inserts;
      if (access.Appended() != appended) {
        ASSERT_EQ(access.FreeHead(), 0) << "file grew while free pages were left, op " << op;
      }
    } else {
      const size_t at = rng() % live.size();
      const auto [field, id] = live[at];
      live[at] = live.back();
      live.pop_back();
      BTreeDeleteKey(store_pages, cursor, Bytes(FullKey(c, field, id)));
      auto range = model.equal_range(field);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second.first == id) {
          model.erase(it);
          break;
        }
      ++deletes;
    }
    if (op % 5000 == 0 || op == ops) {
      full_check(op);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // Empty the tree completely: the root goes, every page lands on the free chain, and refilling
  // takes them back before the file grows.
  for (auto& [field, id] : live) BTreeDeleteKey(store_pages, cursor, Bytes(FullKey(c, field, id)));
  live.clear();
  model.clear();
  EXPECT_EQ(store_pages.GetRootPage(1), 0);
  full_check(ops + 1);
  const int32_t pages_before = access.NextPageNumber();
  const int64_t reused_before = access.Reused();
  for (int i = 0; i < 50; ++i) {
    const std::string field = keys.Field();
    const std::string key = FullKey(c, field, next_id);
    if (c.unique && model.count(field)) continue;
    BTreeInsertKey(store_pages, cursor, Bytes(key), i + 1);
    model.emplace(field, std::make_pair(next_id++, i + 1));
  }
  EXPECT_EQ(access.NextPageNumber(), pages_before);
  EXPECT_GT(access.Reused(), reused_before);
  full_check(ops + 2);
  EXPECT_GT(inserts, 0);
  EXPECT_GT(deletes, 0);
  EXPECT_GT(cursor.restarts, 0);
  std::printf("%s: %lld inserts, %lld deletes, depth %d, pages %d, restarts %lld\n", c.name,
              (long long)inserts, (long long)deletes, max_depth, max_pages,
              (long long)cursor.restarts);
}

}  // namespace dorvik::marl::testing

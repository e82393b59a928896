// The B-tree property run over the in-memory page store, for every compression level.

#include "engine/storage/tests/btree_property.h"

#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/tests/map_page_store.h"

namespace dorvik::marl::testing {
namespace {

class MapAccess : public StoreAccess {
 public:
  explicit MapAccess(TPageProps props) : store_(props) { store_.SetChangeCheckEvery(7); }
  TPageStore& Store() override { return store_; }
  int32_t NextPageNumber() override { return store_.NextPageNumber(); }
  int32_t FreeHead() override { return store_.FreeHead(); }
  int64_t Appended() override { return store_.Appended(); }
  int64_t Reused() override { return store_.Reused(); }
  bool Reload() override { return store_.Reload(); }
  int TotalPins() override { return store_.TotalPins(); }

 private:
  MapPageStore store_;
};

class BTreeProperty : public ::testing::TestWithParam<Config> {};

TEST_P(BTreeProperty, MatchesMultimap) {
  MapAccess access(PropsFor(GetParam()));
  RunBTreeProperty(GetParam(), access);
}

// Per compression level well over 100,000 operations: a small-key unique index (large pages, few
// levels) and a long non-unique key (seven or so entries an inner page, deep trees, heavy merging).
INSTANTIATE_TEST_SUITE_P(
    EveryCompression, BTreeProperty,
    ::testing::Values(Config{"none_small", kCompressNone, true, 8, 60000},
                      Config{"none_long", kCompressNone, false, 400, 60000},
                      Config{"leading_small", kCompressLeading, true, 8, 60000},
                      Config{"leading_long", kCompressLeading, false, 400, 60000},
                      Config{"trailing_small", kCompressTrailing, false, 12, 60000},
                      Config{"trailing_long", kCompressTrailing, true, 400, 60000},
                      Config{"full_small", kCompressFull, false, 12, 60000},
                      Config{"full_long", kCompressFull, false, 400, 60000}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

// Keys removed in the index's order in batches, most of them from a leaf the key before left:
// each batch leaves the tree sound (counts, chains, half-full pages, first keys handed up) with
// exactly the model's keys and every page given back, each key counted out. A key the tree does
// not hold fails the batch there, the keys before it out and counted, those after it kept.
TEST_P(BTreeProperty, OrderedRemovalsMatchTheModel) {
  const Config& c = GetParam();
  MapAccess access(PropsFor(c));
  TPageStore& store = access.Store();
  TByteOrderCursor cursor(1);
  KeyMaker maker(c.field_bytes, 7 + c.compression);
  std::mt19937 rng(55 + c.compression);
  std::map<std::string, int32_t> model;  // full key -> record number
  for (int32_t id = 1; id <= 6000; ++id) {
    const std::string key = FullKey(c, maker.Field(), id);
    if (!model.emplace(key, id).second) continue;
    BTreeInsertKey(store, cursor, Bytes(key), id);
  }
  const auto expect_model = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(access.TotalPins(), 0);
    const TreeReport report = CheckTree(store, 1, access.NextPageNumber() - 1, access.FreeHead());
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.entries.size(), model.size());
    size_t i = 0;
    for (const auto& [key, record] : model) {
      ASSERT_EQ(report.entries[i].key, key) << i;
      ASSERT_EQ(report.entries[i].record, record) << i;
      ++i;
    }
    ASSERT_EQ(BTreeKeyCount(store, cursor), int32_t(model.size()));
  };
  // Every tenth key, then every third, then runs of neighbours, then all that is left.
  const std::vector<std::function<bool(size_t)>> batches = {
      [](size_t i) { return i % 10 == 3; },
      [](size_t i) { return i % 3 == 0; },
      [&](size_t i) { return (i / 40) % 2 == 1; },
      [](size_t) { return true; },
  };
  for (const auto& take : batches) {
    std::vector<std::string> gone;
    size_t i = 0;
    for (const auto& entry : model) {
      if (take(i++)) gone.push_back(entry.first);
    }
    std::vector<const uint8_t*> ordered;
    for (const std::string& key : gone) ordered.push_back(Bytes(key));
    size_t removed = gone.size() + 1;
    BTreeDeleteOrderedKeys(store, cursor, ordered.data(), ordered.size(), removed);
    ASSERT_EQ(removed, gone.size());
    for (const std::string& key : gone) model.erase(key);
    expect_model("after a batch");
  }
  EXPECT_EQ(store.GetRootPage(1), 0);

  for (int32_t id = 1; id <= 3000; ++id) {
    const std::string key = FullKey(c, maker.Field(), 100000 + id);
    if (!model.emplace(key, id).second) continue;
    BTreeInsertKey(store, cursor, Bytes(key), id);
  }
  std::vector<std::string> gone;
  size_t i = 0;
  for (const auto& entry : model) {
    if (i++ % 4 == 1) gone.push_back(entry.first);
  }
  ASSERT_GT(gone.size(), 100u);
  const size_t missing_at = gone.size() / 2;
  BTreeDeleteKey(store, cursor, Bytes(gone[missing_at]));
  model.erase(gone[missing_at]);
  std::vector<const uint8_t*> ordered;
  for (const std::string& key : gone) ordered.push_back(Bytes(key));
  size_t removed = 0;
  try {
    BTreeDeleteOrderedKeys(store, cursor, ordered.data(), ordered.size(), removed);
    ADD_FAILURE() << "a key the tree does not hold was removed";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_INDEXCORRUPT);
  }
  EXPECT_EQ(removed, missing_at);
  for (size_t n = 0; n < missing_at; ++n) model.erase(gone[n]);
  expect_model("after a failed batch");
}

// Keys that mostly ascend, as record numbers and dates of new records do, with every way out of
// the run of appends: a key below the last, one equal to the last field (after it by its record
// id, or refused by a unique index), the last keys removed so that the end moves back, and a
// second cursor appending beside the first. The tree holds exactly the model's keys throughout.
TEST_P(BTreeProperty, AscendingInsertsWithKeysBetweenMatchTheModel) {
  const Config& c = GetParam();
  MapAccess access(PropsFor(c));
  TPageStore& store = access.Store();
  TByteOrderCursor cursor(1);
  TByteOrderCursor other(1);
  std::mt19937 rng(77 + c.compression);
  std::map<std::string, int32_t> model;  // full key -> record number
  // The field of step n: n big-endian, then filler that ends in zeros.
  const auto field = [&](uint32_t n) {
    std::string f(size_t(c.field_bytes), '\0');
    for (int b = 0; b < 4 && b < c.field_bytes; ++b) f[size_t(b)] = char(n >> (24 - 8 * b));
    for (int b = 4; b < c.field_bytes && b < 9; ++b) f[size_t(b)] = char('A' + n % 7);
    return f;
  };
  int32_t id = 0;
  const auto insert = [&](TIndexCursor& by, const std::string& f) {
    const std::string key = FullKey(c, f, ++id);
    if (c.unique) {
      const bool held = model.count(key) > 0;
      ASSERT_EQ(BTreeFindKey(store, by, Bytes(key), false).Found, held);
      if (held) return;
    }
    ASSERT_TRUE(model.emplace(key, id).second);
    BTreeInsertKey(store, by, Bytes(key), id);
  };
  const auto check = [&](uint32_t step) {
    ASSERT_EQ(access.TotalPins(), 0);
    const TreeReport report = CheckTree(store, 1, access.NextPageNumber() - 1, access.FreeHead());
    ASSERT_EQ(report.error, "") << "step " << step;
    ASSERT_EQ(report.entries.size(), model.size()) << "step " << step;
    size_t i = 0;
    for (const auto& [key, record] : model) {
      ASSERT_EQ(report.entries[i].key, key) << "step " << step << " at " << i;
      ASSERT_EQ(report.entries[i].record, record) << "step " << step << " at " << i;
      ++i;
    }
    ASSERT_EQ(BTreeKeyCount(store, cursor), int32_t(model.size()));
  };
  uint32_t last = 0;
  for (uint32_t step = 1; step <= 3000; ++step) {
    const uint32_t pick = rng() % 100;
    if (pick < 70) {
      insert(cursor, field(last += 2));
    } else if (pick < 78) {
      insert(cursor, field(rng() % (last + 1)));
    } else if (pick < 86) {
      insert(cursor, field(last));
    } else if (pick < 92) {
      insert(other, field(last += 2));
    } else if (!model.empty()) {
      // The greatest keys go, and the next key lands past the new end.
      for (int n = int(rng() % 40); n > 0 && !model.empty(); --n) {
        const std::string key = std::prev(model.end())->first;
        BTreeDeleteKey(store, cursor, Bytes(key));
        model.erase(key);
      }
    }
    if (::testing::Test::HasFatalFailure()) return;
    if (step % 500 == 0) {
      check(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  check(0);
}

}  // namespace
}  // namespace dorvik::marl::testing

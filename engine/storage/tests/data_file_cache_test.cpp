#include "engine/storage/files/data_file_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace dorvik::marl {
namespace {

using TPutMode = TRecordBytesCache::TPutMode;

// Record bytes telling their record number and a version apart.
std::vector<uint8_t> Bytes(uint16_t size, int32_t record_no, int version) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(record_no * 31 + version * 7 + static_cast<int>(i));
  }
  return bytes;
}

bool Holds(TRecordBytesCache& cache, int32_t record_no, const std::vector<uint8_t>& bytes) {
  const uint8_t* held = cache.Find(record_no, static_cast<uint16_t>(bytes.size()));
  return held != nullptr && std::memcmp(held, bytes.data(), bytes.size()) == 0;
}

TEST(RecordBytesCacheTest, PutModesStoreUpdateAndLeaveOutAsAsked) {
  constexpr uint16_t kSize = 40;
  TRecordBytesCache cache(4 * kSize);
  EXPECT_EQ(cache.Capacity(kSize), 4u);
  EXPECT_EQ(cache.Find(1, kSize), nullptr);
  // Nothing held: an update stores nothing.
  cache.Put(1, Bytes(kSize, 1, 0).data(), kSize, TPutMode::kUpdateOnly);
  EXPECT_EQ(cache.Count(), 0u);
  for (int32_t n = 1; n <= 4; ++n) {
    cache.Put(n, Bytes(kSize, n, 0).data(), kSize, TPutMode::kIfRoom);
  }
  EXPECT_EQ(cache.Count(), 4u);
  // Full: a new record is left out unless it may replace one; a held one is updated.
  cache.Put(5, Bytes(kSize, 5, 0).data(), kSize, TPutMode::kIfRoom);
  cache.Put(2, Bytes(kSize, 2, 1).data(), kSize, TPutMode::kUpdateOnly);
  cache.Put(3, Bytes(kSize, 3, 1).data(), kSize, TPutMode::kIfRoom);
  EXPECT_EQ(cache.Find(5, kSize), nullptr);
  EXPECT_TRUE(Holds(cache, 2, Bytes(kSize, 2, 1)));
  EXPECT_TRUE(Holds(cache, 3, Bytes(kSize, 3, 1)));
  // Records 2 and 3 were found just now, 1 and 4 not: those go first.
  cache.Put(6, Bytes(kSize, 6, 0).data(), kSize, TPutMode::kReplace);
  cache.Put(7, Bytes(kSize, 7, 0).data(), kSize, TPutMode::kReplace);
  EXPECT_EQ(cache.Count(), 4u);
  EXPECT_EQ(cache.Find(1, kSize), nullptr);
  EXPECT_EQ(cache.Find(4, kSize), nullptr);
  EXPECT_TRUE(Holds(cache, 2, Bytes(kSize, 2, 1)));
  EXPECT_TRUE(Holds(cache, 3, Bytes(kSize, 3, 1)));
  EXPECT_TRUE(Holds(cache, 6, Bytes(kSize, 6, 0)));
  EXPECT_TRUE(Holds(cache, 7, Bytes(kSize, 7, 0)));
  // Asked at another size, nothing is found; put at another size, the old records go.
  EXPECT_EQ(cache.Find(2, kSize + 1), nullptr);
  cache.Put(9, Bytes(kSize + 1, 9, 0).data(), kSize + 1, TPutMode::kIfRoom);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Find(2, kSize), nullptr);
  EXPECT_TRUE(Holds(cache, 9, Bytes(kSize + 1, 9, 0)));
  // Record numbers below 1 are no records.
  cache.Put(0, Bytes(kSize + 1, 0, 0).data(), kSize + 1, TPutMode::kReplace);
  cache.Put(-3, Bytes(kSize + 1, -3, 0).data(), kSize + 1, TPutMode::kReplace);
  EXPECT_EQ(cache.Count(), 1u);
}

// Random puts of every mode against a model: the bound holds, and every record found holds the
// bytes last put for it (the index stays whole as records replace others).
TEST(RecordBytesCacheTest, StaysWithinItsBoundAndFindsWhatWasLastPut) {
  struct Case {
    uint16_t record_size;
    size_t max_bytes;
    int32_t numbers;  // records drawn from 1..numbers
  };
  const Case cases[] = {{36, 36 * 50, 400}, {620, 620 * 1000, 3000}, {36, size_t{8} << 20, 90000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record_size);
    TRecordBytesCache cache(c.max_bytes);
    const size_t capacity = cache.Capacity(c.record_size);
    ASSERT_GT(capacity, 0u);
    EXPECT_LE(capacity * c.record_size, c.max_bytes);
    EXPECT_LE(capacity, TRecordBytesCache::kMaxRecords);
    std::map<int32_t, int> version;  // what was last put for each record
    std::mt19937 random(7);
    const int steps = static_cast<int>(3 * c.numbers);
    for (int step = 0; step < steps; ++step) {
      const int32_t n = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(c.numbers));
      const TPutMode mode = step % 5 == 0   ? TPutMode::kUpdateOnly
                            : step % 5 == 1 ? TPutMode::kIfRoom
                                            : TPutMode::kReplace;
      const bool held = cache.Find(n, c.record_size) != nullptr;
      cache.Put(n, Bytes(c.record_size, n, step).data(), c.record_size, mode);
      const bool stored = cache.Find(n, c.record_size) != nullptr;
      if (held || mode == TPutMode::kReplace) {
        ASSERT_TRUE(stored) << n;
      }
      if (stored) version[n] = step;
      ASSERT_LE(cache.Count(), capacity);
    }
    size_t found = 0;
    for (int32_t n = 1; n <= c.numbers; ++n) {
      if (cache.Find(n, c.record_size) == nullptr) continue;
      ++found;
      ASSERT_TRUE(version.count(n)) << n;
      EXPECT_TRUE(Holds(cache, n, Bytes(c.record_size, n, version[n]))) << n;
    }
    EXPECT_EQ(found, cache.Count());
    EXPECT_EQ(cache.Count(), capacity);
  }
}

TEST(RecordBytesCacheTest, ClearAndReleaseForgetEverythingAndTheCacheServesAgain) {
  constexpr uint16_t kSize = 620;
  TRecordBytesCache cache(size_t{8} << 20);
  // Whole blocks of 2 MB only.
  EXPECT_EQ(cache.Capacity(kSize), 4u * ((size_t{2} << 20) / kSize));
  for (int round = 0; round < 2; ++round) {
    for (int32_t n = 1; n <= 5000; ++n) {
      cache.Put(n, Bytes(kSize, n, round).data(), kSize, TPutMode::kIfRoom);
    }
    EXPECT_EQ(cache.Count(), 5000u);
    EXPECT_TRUE(Holds(cache, 4321, Bytes(kSize, 4321, round)));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    for (int32_t n : {1, 2500, 5000}) EXPECT_EQ(cache.Find(n, kSize), nullptr);
    cache.Put(17, Bytes(kSize, 17, 9).data(), kSize, TPutMode::kIfRoom);
    EXPECT_TRUE(Holds(cache, 17, Bytes(kSize, 17, 9)));
    EXPECT_EQ(cache.Find(18, kSize), nullptr);
    cache.Release();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Find(17, kSize), nullptr);
  }
}

// The index grows with the records held: a cache of a small table lays out (and touches) a
// small index, a full one an index for all it may hold, and every record is found across the
// growths, also once records replace others and after a clear.
TEST(RecordBytesCacheTest, TheIndexGrowsWithTheRecordsHeld) {
  constexpr uint16_t kSize = 36;
  TRecordBytesCache cache(size_t{8} << 20);
  const size_t capacity = cache.Capacity(kSize);
  ASSERT_GT(capacity, size_t{9000});
  for (int32_t n = 1; n <= 50; ++n)
    cache.Put(n, Bytes(kSize, n, 0).data(), kSize, TPutMode::kIfRoom);
  const size_t small = cache.IndexBytes();
  EXPECT_LE(small, size_t{64} << 10);
  for (int32_t n = 51; n <= int32_t(capacity) + 5000; ++n)
    cache.Put(n, Bytes(kSize, n, 0).data(), kSize, TPutMode::kReplace);
  EXPECT_EQ(cache.Count(), capacity);
  EXPECT_GE(cache.IndexBytes(), 2 * capacity * 8);
  size_t found = 0;
  for (int32_t n = 1; n <= int32_t(capacity) + 5000; ++n) {
    if (cache.Find(n, kSize) == nullptr) continue;
    ++found;
    EXPECT_TRUE(Holds(cache, n, Bytes(kSize, n, 0))) << n;
  }
  EXPECT_EQ(found, capacity);
  cache.Clear();
  for (int32_t n = 1; n <= 9000; ++n)
    cache.Put(n, Bytes(kSize, n, 1).data(), kSize, TPutMode::kIfRoom);
  for (int32_t n : {1, 4096, 4097, 9000}) EXPECT_TRUE(Holds(cache, n, Bytes(kSize, n, 1))) << n;
}

// Under a page budget a full cache borrows whole blocks of the room the budget leaves, gives the
// last one back with its records when the budget asks, and borrows nothing while there is no
// room (a new record then replaces another); cleared, or leaving the budget, it owes nothing.
TEST(RecordBytesCacheTest, BorrowsTheRoomABudgetLeavesAndGivesItBackWithItsRecords) {
  constexpr uint16_t kSize = 1000;
  constexpr int64_t kBlock = int64_t{TRecordBytesCache::kBlockBytes};
  const int32_t per_block = int32_t(TRecordBytesCache::kBlockBytes / kSize);
  TPageBudget budget;
  budget.AddShare(3 * kBlock + 1000);
  TRecordBytesCache cache(TRecordBytesCache::kBlockBytes);
  cache.SetBudget(&budget);
  ASSERT_EQ(cache.Capacity(kSize), size_t(per_block));
  for (int32_t n = 1; n <= 5 * per_block; ++n)
    cache.Put(n, Bytes(kSize, n, 0).data(), kSize, TPutMode::kIfRoom);
  EXPECT_EQ(cache.BorrowedBlocks(), 3u);
  EXPECT_EQ(cache.Count(), size_t(4 * per_block));
  EXPECT_EQ(budget.Used(), 3 * kBlock);
  EXPECT_EQ(budget.Borrowed(), 3 * kBlock);
  EXPECT_TRUE(Holds(cache, 1, Bytes(kSize, 1, 0)));
  EXPECT_TRUE(Holds(cache, 4 * per_block, Bytes(kSize, 4 * per_block, 0)));
  EXPECT_EQ(cache.Find(4 * per_block + 1, kSize), nullptr);

  // Asked for room: the records of the last block go, the others stay.
  EXPECT_TRUE(budget.Reclaim());
  EXPECT_EQ(cache.BorrowedBlocks(), 2u);
  EXPECT_EQ(cache.Count(), size_t(3 * per_block));
  EXPECT_EQ(budget.Used(), 2 * kBlock);
  EXPECT_EQ(cache.Find(3 * per_block + 1, kSize), nullptr);
  EXPECT_TRUE(Holds(cache, 3 * per_block, Bytes(kSize, 3 * per_block, 0)));
  EXPECT_TRUE(Holds(cache, 1, Bytes(kSize, 1, 0)));

  // No room left: a new record replaces one instead of borrowing.
  budget.AddShare(-3 * kBlock);
  cache.Put(9 * per_block, Bytes(kSize, 9 * per_block, 0).data(), kSize, TPutMode::kReplace);
  EXPECT_EQ(cache.BorrowedBlocks(), 2u);
  EXPECT_EQ(cache.Count(), size_t(3 * per_block));
  EXPECT_TRUE(Holds(cache, 9 * per_block, Bytes(kSize, 9 * per_block, 0)));

  cache.Clear();
  EXPECT_EQ(cache.BorrowedBlocks(), 0u);
  EXPECT_EQ(budget.Used(), 0);
  budget.AddShare(3 * kBlock);
  for (int32_t n = 1; n <= 2 * per_block; ++n)
    cache.Put(n, Bytes(kSize, n, 1).data(), kSize, TPutMode::kIfRoom);
  EXPECT_EQ(cache.BorrowedBlocks(), 1u);
  cache.SetBudget(nullptr);
  EXPECT_EQ(budget.Used(), 0);
  EXPECT_EQ(budget.Borrowed(), 0);
  EXPECT_FALSE(budget.Reclaim());
}

}  // namespace
}  // namespace dorvik::marl

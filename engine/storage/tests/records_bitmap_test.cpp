#include "engine/storage/formats/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

namespace dorvik::marl {
namespace {

void SetBits(TRecordsBitmap& bitmap, std::initializer_list<uint32_t> bits) {
  for (uint32_t b : bits) bitmap.SetBit(b);
}

TEST(RecordsBitmapTest, SizesRoundToWholeWordsAndGrowInSteps) {
  struct Case {
    uint32_t size, rounded, words, capacity;
  };
  const Case cases[] = {{0, 0, 0, 0},     {1, 32, 1, 256},       {33, 64, 2, 256},
                        {64, 64, 2, 256}, {2048, 2048, 64, 256}, {2049, 2080, 65, 512}};
  for (const Case& c : cases) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(c.size);
    EXPECT_EQ(bitmap.RoundedSize(), c.rounded) << c.size;
    EXPECT_EQ(bitmap.WordCount(), c.words) << c.size;
    EXPECT_EQ(bitmap.Capacity(), c.capacity) << c.size;
  }
  // Bits survive growth and the buffer never shrinks.
  TRecordsBitmap bitmap;
  bitmap.SetSize(40);
  SetBits(bitmap, {3, 40});
  bitmap.SetSize(5000);
  EXPECT_TRUE(bitmap.GetBit(3));
  EXPECT_TRUE(bitmap.GetBit(40));
  EXPECT_FALSE(bitmap.GetBit(4999));
  const uint32_t capacity = bitmap.Capacity();
  bitmap.SetSize(10);
  EXPECT_EQ(bitmap.Capacity(), capacity);
}

TEST(RecordsBitmapTest, CountingIgnoresPadding) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(33);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSet(), 33u);
  bitmap.Invert();
  EXPECT_EQ(bitmap.CountSet(), 0u);
  bitmap.ClearAll();
  SetBits(bitmap, {2, 5, 9});
  struct Case {
    uint32_t n, before;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {9, 2}, {10, 3}, {100, 3}};
  for (const Case& c : cases) EXPECT_EQ(bitmap.CountSetBefore(c.n), c.before) << c.n;
  bitmap.ClearBit(5);
  EXPECT_EQ(bitmap.CountSet(), 2u);
}

TEST(RecordsBitmapTest, CountsOverManyWordsAndStopsAtALimit) {
  // Sizes around the counting's steps of eight words; every third record set.
  for (uint32_t size : {1u, 31u, 32u, 255u, 256u, 257u, 300u, 1000u}) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    bitmap.SetAll();  // the padding beyond the size is set too and must not count
    for (uint32_t n = 1; n <= size; ++n) {
      if (n % 3 != 0) bitmap.ClearBit(n);
    }
    const uint32_t set = size / 3;
    EXPECT_EQ(bitmap.CountSet(), set) << size;
    EXPECT_EQ(bitmap.CountSetBefore(size), (size - 1) / 3) << size;
    for (uint32_t limit : {0u, 1u, set / 2, set, set + 1, 5000u}) {
      EXPECT_EQ(bitmap.CountSetUpTo(limit), std::min(limit, set)) << size << " " << limit;
    }
  }
}

TEST(RecordsBitmapTest, RememberedCountsFollowEveryChange) {
  // A fixed pseudo-random walk of single-bit changes, size changes and whole-word operations,
  // asking for counts near the last one and far from it; each answer checked bit by bit.
  std::mt19937 random(21);
  TRecordsBitmap bitmap, other;
  bitmap.SetSize(300);
  other.SetSize(300);
  for (uint32_t n = 1; n <= 300; n += 7) other.SetBit(n);
  auto expected = [&](uint32_t n) {
    uint32_t count = 0;
    for (uint32_t r = 1; r < n && r <= bitmap.Size(); ++r) count += bitmap.GetBit(r) ? 1 : 0;
    return count;
  };
  uint32_t asked = 1;
  for (int step = 0; step < 3000; ++step) {
    const uint32_t size = bitmap.Size();
    const uint32_t r = size == 0 ? 0 : random() % size + 1;
    switch (random() % 40) {
      case 0:
        bitmap.SetSize(random() % 400);  // shrinks or grows
        break;
      case 1:
        bitmap.Invert();
        break;
      case 2:
        bitmap.AndWith(other);
        break;
      case 3:
        bitmap.OrWith(other);
        break;
      case 4:
        bitmap.ClearAll();
        break;
      case 5:
        bitmap.SetAll();
        break;
      default:
        if (r == 0) break;
        if (random() % 2 == 0) {
          bitmap.SetBit(r);
        } else {
          bitmap.ClearBit(r);
        }
    }
    if (other.Size() < bitmap.Size()) other.SetSize(bitmap.Size());
    // Near the last question, or anywhere (past the size too).
    asked = random() % 3 == 0 ? random() % 420 : std::min<uint32_t>(asked + random() % 40, 420);
    ASSERT_EQ(bitmap.CountSetBefore(asked), expected(asked)) << "step " << step;
    if (step % 10 == 0) {
      ASSERT_EQ(bitmap.CountSet(), expected(bitmap.Size() + 1)) << "step " << step;
    }
  }
}

TEST(RecordsBitmapTest, NextSetFindsTheSetRecordsInOrderWithinTheSize) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(100);
  EXPECT_EQ(bitmap.NextSet(0), 0u);
  SetBits(bitmap, {1, 32, 33, 64, 97, 100});
  std::vector<uint32_t> found;
  for (uint32_t n = bitmap.NextSet(0); n != 0; n = bitmap.NextSet(n)) found.push_back(n);
  EXPECT_EQ(found, (std::vector<uint32_t>{1, 32, 33, 64, 97, 100}));
  EXPECT_EQ(bitmap.NextSet(33), 64u);
  EXPECT_EQ(bitmap.NextSet(100), 0u);
  EXPECT_EQ(bitmap.NextSet(5000), 0u);
  // Padding bits beyond the size are never reported.
  bitmap.SetSize(98);
  bitmap.SetBit(100);
  EXPECT_EQ(bitmap.NextSet(97), 0u);
}

TEST(RecordsBitmapTest, SetOperationsWorkWordByWord) {
  TRecordsBitmap a, b, c;
  for (TRecordsBitmap* m : {&a, &b}) m->SetSize(70);
  SetBits(a, {1, 33, 70});
  SetBits(b, {33, 34, 70});
  c.Assign(a);
  EXPECT_EQ(c.Size(), 70u);
  c.AndWith(b);
  EXPECT_EQ(c.CountSet(), 2u);
  EXPECT_TRUE(c.GetBit(33) && c.GetBit(70));
  c.Assign(a);
  c.OrWith(b);
  EXPECT_EQ(c.CountSet(), 4u);
  c.Invert();
  EXPECT_EQ(c.CountSet(), 66u);
  EXPECT_FALSE(c.GetBit(34));
}

TEST(RecordsBitmapTest, SkippingMovesOverSetRecordsOnly) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(200);
  SetBits(bitmap, {40, 41, 150});
  for (uint32_t r = 65; r <= 128; ++r) bitmap.SetBit(r);  // two full words
  struct Case {
    bool forward;
    uint32_t position, count;
    bool result;
    uint32_t end_position;
    int32_t moved;  // change of the record number
  };
  const Case cases[] = {
      {true, 0, 1, true, 40, 1},
      {true, 40, 1, true, 41, 1},
      {true, 41, 64, true, 128, 64},   // across both full words
      {true, 41, 30, true, 94, 30},    // stops inside a full word
      {true, 41, 66, false, 150, 65},  // the end comes first
      {true, 150, 1, false, 150, 0},
      {false, 1, 1, false, 1, 0},  // nothing before record 1
      {false, 151, 1, true, 150, -1},
      {false, 150, 64, true, 65, -64},
      {false, 150, 3, true, 126, -3},
      {false, 65, 2, true, 40, -2},
      {false, 65, 3, false, 40, -2},
      {false, 500, 1, true, 150, -1},  // positions beyond the size start at its end
  };
  for (const Case& c : cases) {
    uint32_t position = c.position;
    uint32_t record_number = 1000;
    const bool result = c.forward ? bitmap.SkipForward(position, c.count, record_number)
                                  : bitmap.SkipBackward(position, c.count, record_number);
    EXPECT_EQ(result, c.result) << c.forward << " " << c.position << " " << c.count;
    EXPECT_EQ(position, c.end_position) << c.forward << " " << c.position << " " << c.count;
    EXPECT_EQ(static_cast<int32_t>(record_number) - 1000, c.moved)
        << c.forward << " " << c.position << " " << c.count;
  }
}

// Skips and searches over random sets (padding set beyond the size) land where one record at a
// time lands.
TEST(RecordsBitmapTest, SkippingAgreesWithARecordByRecordWalk) {
  std::mt19937 random(21);
  for (const uint32_t size : {1u, 31u, 32u, 33u, 95u, 200u, 1000u}) {
    for (const int density : {2, 30, 90}) {
      TRecordsBitmap bitmap;
      bitmap.SetSize(size + 40);
      bitmap.SetAll();
      bitmap.SetSize(size);
      std::vector<bool> set(size + 1, true);
      for (uint32_t r = 1; r <= size; ++r) {
        if (int(random() % 100) >= density) {
          bitmap.ClearBit(r);
          set[r] = false;
        }
      }
      for (int trial = 0; trial < 200; ++trial) {
        const bool forward = trial % 2 == 0;
        const uint32_t start = random() % (size + 3);
        const uint32_t count = 1 + random() % 70;
        // The expected end: record by record.
        uint32_t expected_position = start;
        uint32_t passed = 0;
        if (forward) {
          for (uint32_t r = start + 1; r <= size && passed < count; ++r) {
            if (set[r]) ++passed, expected_position = r;
          }
        } else if (start >= 2) {
          for (uint32_t r = std::min(start - 1, size); r >= 1 && passed < count; --r) {
            if (set[r]) ++passed, expected_position = r;
          }
        }
        uint32_t position = start;
        uint32_t record_number = 5000;
        const bool result = forward ? bitmap.SkipForward(position, count, record_number)
                                    : bitmap.SkipBackward(position, count, record_number);
        SCOPED_TRACE(testing::Message() << "size " << size << " density " << density
                                        << (forward ? " forward from " : " back from ") << start
                                        << " count " << count);
        EXPECT_EQ(result, passed == count);
        EXPECT_EQ(position, expected_position);
        EXPECT_EQ(record_number, forward ? 5000 + passed : 5000 - passed);
        uint32_t next_set = 0;
        for (uint32_t r = start + 1; r <= size && next_set == 0; ++r) next_set = set[r] ? r : 0;
        EXPECT_EQ(bitmap.NextSet(start), next_set);
      }
    }
  }
}

// A run of set records from a position is what NextSet gives one call after another, cut at
// `max`: over sets sparse and dense, with padding set past the size, with a span starting after
// the position (after a combination), from positions before, within and past the set.
TEST(RecordsBitmapTest, RunsOfSetRecordsAreNextSetInTurn) {
  std::mt19937 random(7);
  const auto walk = [](const TRecordsBitmap& bitmap, uint32_t from, uint32_t max) {
    std::vector<uint32_t> found;
    for (uint32_t n = bitmap.NextSet(from); n != 0 && found.size() < max; n = bitmap.NextSet(n)) {
      found.push_back(n);
    }
    return found;
  };
  for (const uint32_t size : {1u, 31u, 32u, 33u, 64u, 95u, 300u, 2000u}) {
    for (const int density : {0, 1, 5, 60, 100}) {
      TRecordsBitmap bitmap;
      bitmap.SetSize(size + 40);
      bitmap.SetAll();  // padding past the size stays set
      bitmap.SetSize(size);
      for (uint32_t r = 1; r <= size; ++r) {
        if (int(random() % 100) >= density) bitmap.ClearBit(r);
      }
      // Records 1..64 cleared through a combination: the span then starts after them.
      TRecordsBitmap mask;
      mask.SetSize(size);
      mask.SetAll();
      for (uint32_t r = 1; r <= std::min(size, 64u); ++r) mask.ClearBit(r);
      for (const bool masked : {false, true}) {
        if (masked) bitmap.AndWith(mask);
        for (int trial = 0; trial < 60; ++trial) {
          const uint32_t from = trial == 0 ? 0 : random() % (size + 3);
          const uint32_t max = trial % 3 == 0 ? 1 + random() % 5 : 1 + random() % 400;
          SCOPED_TRACE(testing::Message()
                       << "size " << size << " density " << density << (masked ? " masked" : "")
                       << " from " << from << " max " << max);
          std::vector<uint32_t> numbers(max + 1, 0xDEADu);
          const uint32_t count = bitmap.NextSetRun(from, numbers.data(), max);
          ASSERT_LE(count, max);
          EXPECT_EQ(numbers[count], 0xDEADu) << "nothing written past the run";
          numbers.resize(count);
          EXPECT_EQ(numbers, walk(bitmap, from, max));
        }
      }
    }
  }
  // Whole words of set records, cut at and around their ends.
  TRecordsBitmap full;
  full.SetSize(100);
  full.SetAll();
  for (const uint32_t max : {31u, 32u, 33u, 64u, 99u}) {
    std::vector<uint32_t> numbers(max + 1, 0xDEADu);
    ASSERT_EQ(full.NextSetRun(0, numbers.data(), max), max);
    EXPECT_EQ(numbers[max], 0xDEADu) << max;
    for (uint32_t i = 0; i < max; ++i) EXPECT_EQ(numbers[i], i + 1) << max;
  }
  std::vector<uint32_t> rest(200, 0);
  ASSERT_EQ(full.NextSetRun(40, rest.data(), 200), 60u);
  EXPECT_EQ(rest[0], 41u);
  EXPECT_EQ(rest[59], 100u);
  TRecordsBitmap empty;
  uint32_t number = 0;
  EXPECT_EQ(empty.NextSetRun(0, &number, 1), 0u);
  empty.SetSize(10);
  empty.SetBit(4);
  EXPECT_EQ(empty.NextSetRun(0, &number, 0), 0u) << "no room, nothing taken";
  EXPECT_EQ(empty.NextSetRun(0, &number, 1), 1u);
  EXPECT_EQ(number, 4u);
}

TEST(RecordsBitmapTest, ClearingPastTheSizeLeavesTheRecordsAndTheirCount) {
  // Sizes ending inside a word, on a word's end and within the first word; the set full up to
  // the buffer's end, or holding a few records near the size.
  struct Case {
    uint32_t size;
    bool full;
  };
  const Case cases[] = {{33, true}, {64, true}, {100, true}, {1, true}, {95, false}, {3001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TRecordsBitmap bitmap;
    bitmap.SetSize(c.size + 40);
    if (c.full) {
      bitmap.SetAll();
    } else {
      bitmap.ClearAll();
      for (uint32_t n = c.size > 3 ? c.size - 3 : 1; n <= c.size + 40; ++n) bitmap.SetBit(n);
    }
    bitmap.SetSize(c.size);
    const uint32_t count = bitmap.CountSet();
    const uint64_t version = bitmap.Version();
    bitmap.ClearPastSize();
    EXPECT_EQ(bitmap.CountSet(), count);
    EXPECT_EQ(bitmap.Version() > version, c.size % 32 != 0) << "only a change raises it";
    // Grown again: the records up to the size are there, none of the last word's padding.
    const uint32_t padded_end = bitmap.RoundedSize();
    bitmap.SetSize(padded_end);
    for (uint32_t n = 1; n <= padded_end; ++n) {
      const bool expected = n <= c.size && (c.full || n + 3 >= c.size);
      ASSERT_EQ(bitmap.GetBit(n), expected) << n;
    }
  }
}

TEST(RecordsBitmapTest, EveryChangeRaisesTheVersion) {
  TRecordsBitmap bitmap, other;
  other.SetSize(64);
  uint64_t last = bitmap.Version();
  const auto raised = [&] {
    const bool up = bitmap.Version() > last;
    last = bitmap.Version();
    return up;
  };
  bitmap.SetSize(64);
  EXPECT_TRUE(raised());
  bitmap.SetBit(3);
  EXPECT_TRUE(raised());
  bitmap.SetBit(3);  // already set: still counted as a change
  EXPECT_TRUE(raised());
  bitmap.ClearBit(3);
  EXPECT_TRUE(raised());
  bitmap.SetAll();
  EXPECT_TRUE(raised());
  bitmap.ClearAll();
  EXPECT_TRUE(raised());
  bitmap.Invert();
  EXPECT_TRUE(raised());
  bitmap.AndWith(other);
  EXPECT_TRUE(raised());
  bitmap.OrWith(other);
  EXPECT_TRUE(raised());
  bitmap.Assign(other);
  EXPECT_TRUE(raised());
  // Reading leaves it.
  bitmap.CountSet();
  bitmap.NextSet(0);
  uint32_t position = 0, number = 0;
  bitmap.SkipForward(position, 1, number);
  EXPECT_FALSE(raised());
}

// The words of a set as plain whole-word operations leave them (the buffer growing in steps of
// 64 words, never shrinking): what the sets' spans must answer alike.
struct WordModel {
  std::vector<uint32_t> words;
  uint32_t size = 0;
  uint32_t WordCount() const { return (size + 31) / 32; }
  void SetSize(uint32_t n) {
    size = n;
    if (WordCount() > words.size()) words.resize((WordCount() + 63) / 64 * 64, 0);
  }
  bool Bit(uint32_t n) const { return (words[(n - 1) / 32] >> ((n - 1) % 32) & 1u) != 0; }
};

// Random walks of every operation over sets of a few records and of many, each answer held to
// the plain words: growing the size afterwards shows the padding words too.
TEST(RecordsBitmapTest, SparseAndDenseSetsAnswerAsTheirWords) {
  std::mt19937 random(7);
  constexpr int kSets = 3;
  TRecordsBitmap sets[kSets];
  WordModel models[kSets];
  for (int step = 0; step < 1500; ++step) {
    const int i = static_cast<int>(random() % kSets);
    const int j = static_cast<int>(random() % kSets);
    TRecordsBitmap& set = sets[i];
    WordModel& model = models[i];
    const uint32_t size = model.size;
    const uint32_t r = size == 0 ? 0 : random() % size + 1;
    switch (random() % 24) {
      case 0:
      case 1: {
        const uint32_t n = random() % 3 == 0 ? random() % 40 : random() % 2000;
        set.SetSize(n);
        model.SetSize(n);
        break;
      }
      case 2:
        set.ClearAll();
        std::fill(model.words.begin(), model.words.end(), 0u);
        break;
      case 3:
        set.SetAll();
        std::fill(model.words.begin(), model.words.end(), 0xFFFFFFFFu);
        break;
      case 4:
        set.Invert();
        for (uint32_t w = 0; w < model.WordCount(); ++w) model.words[w] = ~model.words[w];
        break;
      case 5:
      case 6:
        if (models[j].words.size() < model.WordCount()) break;
        set.AndWith(sets[j]);
        for (uint32_t w = 0; w < model.WordCount(); ++w) model.words[w] &= models[j].words[w];
        break;
      case 7:
        if (models[j].words.size() < model.WordCount()) break;
        set.OrWith(sets[j]);
        for (uint32_t w = 0; w < model.WordCount(); ++w) model.words[w] |= models[j].words[w];
        break;
      case 8:
        if (i == j) break;
        set.Assign(sets[j]);
        model.words.resize(std::max(model.words.size(), models[j].words.size()), 0);
        std::fill(model.words.begin(), model.words.end(), 0u);
        std::copy(models[j].words.begin(), models[j].words.end(), model.words.begin());
        model.size = models[j].size;
        break;
      default:
        if (r == 0) break;
        // Mostly a few records in one stretch, at times anywhere.
        if (random() % 3 != 0) {
          set.SetBit(r);
          model.words[(r - 1) / 32] |= 1u << ((r - 1) % 32);
        } else {
          set.ClearBit(r);
          model.words[(r - 1) / 32] &= ~(1u << ((r - 1) % 32));
        }
    }
    if (step % 25 == 0) {
      // Show the padding and the buffer's far words as records.
      const uint32_t whole = static_cast<uint32_t>(model.words.size() * 32);
      set.SetSize(whole);
      model.SetSize(whole);
    }
    SCOPED_TRACE(testing::Message() << "step " << step << " set " << i);
    ASSERT_EQ(set.Size(), model.size);
    uint32_t count = 0;
    std::vector<uint32_t> on;
    for (uint32_t n = 1; n <= model.size; ++n) {
      ASSERT_EQ(set.GetBit(n), model.Bit(n)) << "record " << n;
      if (model.Bit(n)) {
        ++count;
        on.push_back(n);
      }
    }
    ASSERT_EQ(set.CountSet(), count);
    ASSERT_EQ(set.CountSetUpTo(count / 2 + 1), std::min(count, count / 2 + 1));
    const uint32_t from = random() % (model.size + 2);
    const auto after = std::upper_bound(on.begin(), on.end(), from);
    ASSERT_EQ(set.NextSet(from), after == on.end() ? 0u : *after) << "from " << from;
    ASSERT_EQ(set.CountSetBefore(from),
              static_cast<uint32_t>(std::lower_bound(on.begin(), on.end(), from) - on.begin()));
    const uint32_t skip = 1 + random() % 5;
    uint32_t position = from, number = 100;
    const size_t ahead = static_cast<size_t>(on.end() - after);
    ASSERT_EQ(set.SkipForward(position, skip, number), ahead >= skip);
    if (ahead > 0) {
      ASSERT_EQ(position, *(after + std::min<size_t>(ahead, skip) - 1));
    }
    uint32_t run[8];
    const uint32_t taken = set.NextSetRun(from, run, 8);
    ASSERT_EQ(taken, std::min<size_t>(ahead, 8));
    ASSERT_TRUE(std::equal(run, run + taken, after));
    position = from;
    number = 100;
    const auto before = std::lower_bound(on.begin(), on.end(), from);
    const size_t behind = static_cast<size_t>(before - on.begin());
    ASSERT_EQ(set.SkipBackward(position, skip, number), from >= 2 && behind >= skip);
    if (from >= 2 && behind > 0) {
      ASSERT_EQ(position, *(before - static_cast<std::ptrdiff_t>(std::min<size_t>(behind, skip))));
    }
  }
}

// A set of a few records spans the words around them only, whatever the table's size, through
// clearing, combining with a full set, copying and pooling.
TEST(RecordsBitmapTest, AFewRecordsSpanTheirWordsOnly) {
  TRecordsBitmap live, few, copy;
  for (TRecordsBitmap* set : {&live, &few, &copy}) set->SetSize(100000);
  live.SetAll();
  EXPECT_EQ(live.SpanWords(), live.Capacity() / 4);  // the padding words too
  EXPECT_FALSE(live.SpanWithinSize());
  live.ClearAll();
  live.Invert();  // as the live records are marked
  EXPECT_EQ(live.SpanWords(), live.WordCount());
  EXPECT_TRUE(live.SpanWithinSize());
  few.SetBit(50000);
  few.SetBit(50001);
  EXPECT_EQ(few.SpanWords(), 1u);
  copy.Assign(live);
  copy.AndWith(few);
  EXPECT_EQ(copy.SpanWords(), 1u);
  EXPECT_EQ(copy.CountSet(), 2u);
  EXPECT_EQ(copy.NextSet(0), 50000u);
  copy.Assign(few);
  copy.SetBit(70000);
  EXPECT_EQ(copy.SpanWords(), (70000u - 1) / 32 - (50000u - 1) / 32 + 1);
  copy.ClearBit(70000);
  copy.AndWith(few);  // the span shrinks to the words still holding records
  EXPECT_EQ(copy.SpanWords(), 1u);
  copy.ClearAll();
  EXPECT_EQ(copy.SpanWords(), 0u);
  EXPECT_EQ(copy.NextSet(0), 0u);
  EXPECT_EQ(copy.CountSet(), 0u);
}

// Combining keeps exactly the words still holding records as the span, whichever end of it
// (or none) they lie at, and leaves alone the padding words a full set spans.
TEST(RecordsBitmapTest, AndWithSpansTheWordsLeftSet) {
  struct Case {
    std::vector<uint32_t> mine, other;
    bool other_full;
    uint32_t span, count, first;
  };
  const Case cases[] = {
      {{5, 500, 990}, {500}, false, 1, 1, 500},       // one middle word left
      {{5, 990}, {6, 991}, false, 0, 0, 0},           // nothing in common
      {{1, 999}, {1, 999}, false, 32, 2, 1},          // the first and the last word
      {{1, 2, 33}, {2, 33, 64}, false, 2, 2, 2},      // the span's first words
      {{968, 999, 1000}, {1000}, false, 1, 1, 1000},  // the last word alone
      {{40, 41, 700}, {}, true, 21, 3, 40},           // a full other set changes nothing
      {{}, {7}, false, 0, 0, 0},                      // an empty set stays empty
  };
  for (const Case& c : cases) {
    TRecordsBitmap mine, other;
    mine.SetSize(1000);
    other.SetSize(1000);
    for (uint32_t n : c.mine) mine.SetBit(n);
    if (c.other_full) other.SetAll();
    for (uint32_t n : c.other) other.SetBit(n);
    mine.AndWith(other);
    EXPECT_EQ(mine.SpanWords(), c.span) << c.mine.size() << " " << c.first;
    EXPECT_EQ(mine.CountSet(), c.count) << c.first;
    EXPECT_EQ(mine.NextSet(0), c.first);
    for (uint32_t n = 1; n <= 1000; ++n) {
      const bool both = std::count(c.mine.begin(), c.mine.end(), n) > 0 &&
                        (c.other_full || std::count(c.other.begin(), c.other.end(), n) > 0);
      ASSERT_EQ(mine.GetBit(n), both) << n;
    }
  }
  // A full set combined keeps its padding words in its span, its records cut to the other's.
  TRecordsBitmap full, few;
  full.SetSize(1000);
  few.SetSize(1000);
  full.SetAll();
  few.SetBit(300);
  few.SetBit(999);
  full.AndWith(few);
  EXPECT_FALSE(full.SpanWithinSize());
  EXPECT_EQ(full.CountSet(), 2u);
  EXPECT_EQ(full.NextSet(0), 300u);
  EXPECT_EQ(full.NextSet(300), 999u);
  EXPECT_EQ(full.NextSet(999), 0u);
  // A few records, one of them in a word past the size's words, combined with a set holding
  // none there: that one stays where the AND does not reach, as in a set of many records.
  for (const bool many : {false, true}) {
    TRecordsBitmap mine, other;
    mine.SetSize(1000);
    other.SetSize(1000);
    for (uint32_t n : {10u, 500u, 1500u}) mine.SetBit(n);
    if (many) {
      for (uint32_t n = 3; n <= 1000; n += 10) mine.SetBit(n);
    }
    other.SetBit(500);
    other.SetBit(10);
    mine.AndWith(other);
    EXPECT_TRUE(mine.GetBit(1500));
    EXPECT_FALSE(mine.SpanWithinSize());
    EXPECT_EQ(mine.CountSet(), 2u);
    EXPECT_EQ(mine.NextSet(10), 500u);
    EXPECT_EQ(mine.NextSet(500), 0u);
    mine.SetSize(1600);
    EXPECT_EQ(mine.NextSet(500), 1500u);
    EXPECT_EQ(mine.CountSet(), 3u);
  }
}

// Every search and count of a set against its records as a sorted list, the records within
// the size only.
void ExpectRecords(const TRecordsBitmap& set, std::vector<uint32_t> records, std::mt19937& random) {
  std::sort(records.begin(), records.end());
  records.erase(std::upper_bound(records.begin(), records.end(), set.Size()), records.end());
  const auto count = static_cast<uint32_t>(records.size());
  ASSERT_EQ(set.CountSet(), count);
  ASSERT_EQ(set.CountSetUpTo(count / 2 + 1), std::min(count, count / 2 + 1));
  std::vector<uint32_t> froms = {0, set.Size(), set.Size() + 1};
  for (uint32_t r : records) {
    for (uint32_t near : {r - 1, r, r + 1}) froms.push_back(near);
  }
  for (int i = 0; i < 20; ++i) froms.push_back(random() % (set.Size() + 2));
  for (uint32_t from : froms) {
    SCOPED_TRACE(testing::Message() << "from " << from);
    const auto after = std::upper_bound(records.begin(), records.end(), from);
    const auto ahead = static_cast<uint32_t>(records.end() - after);
    ASSERT_EQ(set.NextSet(from), ahead == 0 ? 0u : *after);
    const auto before = std::lower_bound(records.begin(), records.end(), from);
    const auto behind = static_cast<uint32_t>(before - records.begin());
    ASSERT_EQ(set.CountSetBefore(from), behind);
    for (uint32_t max : {1u, 3u, 64u, 200u}) {
      std::vector<uint32_t> numbers(max + 1, 0xDEADu);
      const uint32_t taken = set.NextSetRun(from, numbers.data(), max);
      ASSERT_EQ(taken, from >= set.Size() ? 0u : std::min(ahead, max)) << "max " << max;
      ASSERT_EQ(numbers[taken], 0xDEADu);
      ASSERT_TRUE(std::equal(numbers.begin(), numbers.begin() + taken, after));
    }
    for (uint32_t skip : {1u, 2u, 70u}) {
      uint32_t position = from, number = 1000;
      ASSERT_EQ(set.SkipForward(position, skip, number), ahead >= skip);
      const uint32_t moved = std::min(ahead, skip);
      ASSERT_EQ(position, moved == 0 ? from : *(after + moved - 1));
      ASSERT_EQ(number, 1000 + moved);
      position = from;
      number = 1000;
      ASSERT_EQ(set.SkipBackward(position, skip, number), from >= 2 && behind >= skip);
      const uint32_t back = from >= 2 ? std::min(behind, skip) : 0;
      ASSERT_EQ(position, back == 0 ? from : *(before - back));
      ASSERT_EQ(number, 1000 - back);
    }
  }
}

// Sets of a few records scattered over a large table, set in any order, and sets of more than
// such a set lists: every answer is the records' own, through single-bit changes, clearing past
// the size, growing over the padding, copying, combining and clearing.
TEST(RecordsBitmapTest, FewAndManyScatteredRecordsAnswerAsTheirList) {
  std::mt19937 random(11);
  constexpr uint32_t kSize = 100000 - 7;  // the last word holds padding
  for (const uint32_t count : {0u, 1u, 2u, 19u, 63u, 64u, 65u, 300u}) {
    SCOPED_TRACE(testing::Message() << count << " records");
    TRecordsBitmap set;
    set.SetSize(kSize);
    std::vector<uint32_t> records;
    while (records.size() < count) {
      // Now and then the size's first and last records and those just past it.
      const uint32_t edges[] = {1, kSize, kSize + 1, kSize + 7};
      const uint32_t r = random() % 8 == 0 ? edges[random() % 4] : 1 + random() % kSize;
      if (std::count(records.begin(), records.end(), r) != 0) continue;
      set.SetBit(r);
      set.SetBit(r);  // set again: still one record
      records.push_back(r);
    }
    ExpectRecords(set, records, random);
    // Taken away in any order, and one never set.
    std::shuffle(records.begin(), records.end(), random);
    for (size_t k = 0; k < records.size() / 2; ++k) set.ClearBit(records[k]);
    records.erase(records.begin(),
                  records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2));
    if (std::count(records.begin(), records.end(), 5u) == 0) set.ClearBit(5);
    ExpectRecords(set, records, random);
    // A copy answers alike and changes alone.
    TRecordsBitmap copy;
    copy.SetSize(10);
    copy.SetBit(3);
    copy.Assign(set);
    ExpectRecords(copy, records, random);
    copy.SetBit(77);
    ExpectRecords(set, records, random);
    TRecordsBitmap dense;
    dense.SetSize(kSize);
    dense.SetAll();
    dense.Assign(set);
    ExpectRecords(dense, records, random);
    set.Assign(dense);
    ExpectRecords(set, records, random);
    // An OR with a few other records, some already held.
    TRecordsBitmap other;
    other.SetSize(kSize);
    std::vector<uint32_t> both = records;
    for (uint32_t r : {2u, 50000u, kSize - 1}) {
      other.SetBit(r);
      if (std::count(both.begin(), both.end(), r) == 0) both.push_back(r);
    }
    if (!records.empty()) other.SetBit(records.front());
    copy.Assign(set);
    copy.OrWith(other);
    ExpectRecords(copy, both, random);
    // An AND keeps the records both sets hold, whichever of them is the few: with a dense set
    // lacking a third of them, a set of many records holding them all, a few other records and
    // an empty set; and a full set, whose padding words past the size stay set, with these.
    TRecordsBitmap mask;
    mask.SetSize(kSize);
    mask.SetAll();
    std::vector<uint32_t> kept;
    for (size_t k = 0; k < records.size(); ++k) {
      if (k % 3 == 0) {
        mask.ClearBit(records[k]);
      } else {
        kept.push_back(records[k]);
      }
    }
    copy.Assign(set);
    copy.AndWith(mask);
    ExpectRecords(copy, kept, random);
    copy.SetBit(4321);
    if (std::count(kept.begin(), kept.end(), 4321u) == 0) kept.push_back(4321);
    ExpectRecords(copy, kept, random);
    TRecordsBitmap many;
    many.SetSize(kSize);
    for (uint32_t r = 3; r < kSize; r += 997) many.SetBit(r);
    for (uint32_t r : records) many.SetBit(r);
    many.AndWith(set);
    ExpectRecords(many, records, random);
    copy.Assign(set);
    copy.AndWith(other);
    std::vector<uint32_t> shared;
    for (uint32_t r : records) {
      if (r == 2 || r == 50000 || r == kSize - 1 || r == records.front()) shared.push_back(r);
    }
    ExpectRecords(copy, shared, random);
    TRecordsBitmap none;
    none.SetSize(kSize);
    copy.Assign(set);
    copy.AndWith(none);
    ExpectRecords(copy, {}, random);
    TRecordsBitmap full;
    full.SetSize(kSize);
    full.SetAll();
    full.AndWith(set);
    ExpectRecords(full, records, random);
    if (!records.empty()) {
      full.ClearBit(records.back());
      ExpectRecords(full, std::vector<uint32_t>(records.begin(), records.end() - 1), random);
    }
    // The records past the size go with the padding; growing then shows none of them.
    set.ClearPastSize();
    set.SetSize(kSize + 7);
    std::erase_if(records, [](uint32_t r) { return r > kSize; });
    ExpectRecords(set, records, random);
    // Cleared, the set takes a few records again.
    set.ClearAll();
    ExpectRecords(set, {}, random);
    set.SetBit(9);
    set.SetBit(4);
    ExpectRecords(set, {4, 9}, random);
  }
}

// Clearing and inverting keep the set's count known; every count after a whole-set change is
// the records' own, with single-bit changes before and after.
TEST(RecordsBitmapTest, WholeSetChangesKeepTheCountRight) {
  TRecordsBitmap set, copy;
  set.SetSize(1000);
  SetBits(set, {1, 500, 999, 1000});
  EXPECT_EQ(set.CountSet(), 4u);
  set.Invert();
  EXPECT_EQ(set.CountSet(), 996u);
  EXPECT_EQ(set.CountSetBefore(501), 498u);
  set.ClearBit(2);
  set.SetBit(1);
  EXPECT_EQ(set.CountSet(), 996u);
  copy.Assign(set);
  EXPECT_EQ(copy.CountSet(), 996u);
  copy.ClearBit(3);
  EXPECT_EQ(copy.CountSet(), 995u);
  EXPECT_EQ(set.CountSet(), 996u);
  set.SetAll();
  EXPECT_EQ(set.CountSet(), 1000u);
  set.ClearBit(1000);
  EXPECT_EQ(set.CountSet(), 999u);
  set.ClearAll();
  EXPECT_EQ(set.CountSet(), 0u);
  set.SetBit(7);
  set.Invert();
  EXPECT_EQ(set.CountSet(), 999u);
  EXPECT_FALSE(set.GetBit(7));
  // The padding the inversion set is not counted, and growing over it shows it.
  set.SetSize(1010);
  EXPECT_EQ(set.CountSet(), 999u + 10u);
}

// Clearing a word's bits at once leaves a set that answers as one whose bits were cleared one
// at a time, and as its plain records: from a full set (as a scan starts), a few listed records,
// many records with a count remembered inside a word or at the end, an inverted set and a copy;
// over words before, at and after the remembered count, the size's last word (padding bits
// too) and the buffer's words past the size.
TEST(RecordsBitmapTest, ClearingWordBitsAnswersAsClearingEachBit) {
  enum class Start { kFull, kFew, kManyCounted, kInverted, kCopied };
  struct Case {
    Start start;
    uint32_t counted;  // CountSetBefore asked for it before the first clearing (0: not asked)
  };
  const Case cases[] = {{Start::kFull, 0},          {Start::kFull, 500},
                        {Start::kFew, 0},           {Start::kFew, 700},
                        {Start::kManyCounted, 1},   {Start::kManyCounted, 337},
                        {Start::kManyCounted, 993}, {Start::kInverted, 0},
                        {Start::kInverted, 64},     {Start::kCopied, 0}};
  constexpr uint32_t kSize = 1000 - 7;  // the last word holds padding
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "start " << static_cast<int>(c.start) << " counted " << c.counted);
    TRecordsBitmap set, twin, source;
    for (TRecordsBitmap* b : {&set, &twin, &source}) b->SetSize(kSize);
    const auto start = [&](TRecordsBitmap& b) {
      switch (c.start) {
        case Start::kFull:
          b.SetAll();
          break;
        case Start::kFew:
          for (uint32_t n : {1u, 31u, 32u, 33u, 400u, 401u, 500u, 990u, 993u}) b.SetBit(n);
          break;
        case Start::kManyCounted:
          for (uint32_t n = 1; n <= kSize; n += 1 + n % 3) b.SetBit(n);
          break;
        case Start::kInverted:
          b.SetBit(77);
          b.Invert();
          break;
        case Start::kCopied:
          for (uint32_t n = 5; n <= kSize; n += 2) source.SetBit(n);
          b.Assign(source);
          break;
      }
      if (c.counted != 0) b.CountSetBefore(c.counted);
    };
    start(set);
    start(twin);
    const uint32_t buffer_words = set.Capacity() / 4;
    for (int step = 0; step < 60; ++step) {
      // Mostly the size's words, at times a word past them; a few bits, many, all or none.
      const uint32_t w = step % 10 == 9
                             ? set.WordCount() + random() % (buffer_words - set.WordCount())
                             : random() % set.WordCount();
      const uint32_t kinds[] = {1u << (random() % 32), static_cast<uint32_t>(random()), 0xFFFFFFFFu,
                                0u};
      const uint32_t mask = kinds[random() % 4];
      const uint64_t version = set.Version();
      set.ClearWordBits(w, mask);
      EXPECT_GT(set.Version(), version) << "word " << w;
      for (uint32_t b = 0; b < 32; ++b) {
        if ((mask >> b & 1u) != 0) twin.ClearBit(w * 32 + b + 1);
      }
      // Asked alike of both, so that each remembers a count at the same record.
      if (step % 4 == 0) {
        const uint32_t asked = random() % (kSize + 2);
        ASSERT_EQ(set.CountSetBefore(asked), twin.CountSetBefore(asked)) << "step " << step;
      }
      std::vector<uint32_t> records;
      for (uint32_t n = 1; n <= kSize; ++n) {
        ASSERT_EQ(set.GetBit(n), twin.GetBit(n)) << "record " << n << " step " << step;
        if (set.GetBit(n)) records.push_back(n);
      }
      ASSERT_EQ(set.SpanWords(), twin.SpanWords());
      if (step % 15 == 14) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        ExpectRecords(set, records, random);
      }
    }
    // Grown over the buffer: the padding and the far words agree too.
    set.SetSize(buffer_words * 32);
    twin.SetSize(buffer_words * 32);
    std::vector<uint32_t> records;
    for (uint32_t n = 1; n <= set.Size(); ++n) {
      ASSERT_EQ(set.GetBit(n), twin.GetBit(n)) << "record " << n;
      if (twin.GetBit(n)) records.push_back(n);
    }
    ExpectRecords(set, records, random);
  }
}

TEST(RecordsBitmapTest, PoolRecyclesClearedBitmapsUpToSixtyFour) {
  TRecordsBitmapStack pool;
  TRecordsBitmap* full = pool.Acquire();
  full->SetSize(100);
  full->SetAll();
  TRecordsBitmap* kept = full;
  pool.Release(full);
  EXPECT_EQ(full, nullptr);
  TRecordsBitmap* again = pool.Acquire();
  EXPECT_EQ(again, kept);
  EXPECT_EQ(again->Size(), 100u);  // keeps its size
  EXPECT_EQ(again->CountSet(), 0u);
  std::vector<TRecordsBitmap*> many;
  for (int i = 0; i < 65; ++i) many.push_back(pool.Acquire());
  for (TRecordsBitmap*& m : many) pool.Release(m);
  EXPECT_EQ(pool.IdleCount(), 64u);  // the 65th was freed
  pool.Release(again);
  EXPECT_EQ(pool.IdleCount(), 64u);
  TRecordsBitmap* none = nullptr;
  pool.Release(none);

  TRecordsBitmap* global = AcquireRecordsBitmap();
  ASSERT_NE(global, nullptr);
  ReleaseRecordsBitmap(global);
  EXPECT_EQ(global, nullptr);
}

}  // namespace
}  // namespace dorvik::marl

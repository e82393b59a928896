// The journal ranges: a file read through them is the file as the records left it, whatever the
// records wrote, cut or extended, and a checkpoint that writes them leaves the file so.

#include "engine/storage/files/journal_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace dorvik::marl {
namespace {

constexpr int64_t kSpan = 4096;

// A file of bytes, read as a file is (short at its end).
struct TBytesFile {
  std::vector<uint8_t> bytes;
  int taken_whole = 0;  // reads through the ranges that one range held whole
  int64_t Read(int64_t offset, uint8_t* buffer, int64_t count) const {
    const int64_t size = int64_t(bytes.size());
    if (offset >= size) return 0;
    const int64_t got = std::min(count, size - offset);
    std::copy_n(bytes.begin() + offset, got, buffer);
    return got;
  }
  // A read of the file through the ranges.
  std::vector<uint8_t> ReadThrough(const TJournalRanges& ranges, int64_t offset, int64_t count) {
    std::vector<uint8_t> buffer(size_t(count), 0xEE);
    const int64_t got = Read(offset, buffer.data(), count);
    const int64_t held = ranges.Complete(TJournalTarget::kData, offset, buffer.data(), count, got);
    buffer.resize(size_t(held));
    // A read one range holds whole, taken without the file, is the same.
    std::vector<uint8_t> whole(static_cast<size_t>(count));
    if (ranges.TakeWhole(TJournalTarget::kData, offset, whole.data(), count)) {
      EXPECT_EQ(whole, buffer) << offset << " + " << count;
      ++taken_whole;
    }
    return buffer;
  }
  // What a checkpoint does to the file.
  void TakeCheckpoint(const TJournalRanges& ranges) {
    const TJournalRanges::TFilePlan plan = ranges.Plan(TJournalTarget::kData);
    if (plan.cut_first >= 0) bytes.resize(size_t(plan.cut_first));
    ranges.ForEachRange(TJournalTarget::kData, int64_t(bytes.size()),
                        [&](int64_t offset, const uint8_t* range, size_t length) {
                          if (bytes.size() < size_t(offset) + length) {
                            bytes.resize(size_t(offset) + length);
                          }
                          std::copy_n(range, length, bytes.begin() + offset);
                        });
    if (plan.final_length >= 0) bytes.resize(size_t(plan.final_length));
  }
};

// Random writes, cuts and extensions over a file of a few kilobytes, each applied to a plain copy
// of the file (the model) and to the ranges; reads through the ranges and the checkpoint's result
// are the model's, with or without ends set, reads reaching past every end; bytes written into
// the file itself meanwhile (as past the journal) show through the ranges holding them too.
TEST(JournalRangesTest, ReadsAndTheCheckpointGiveTheFileAsTheRecordsLeftIt) {
  int taken_whole = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TBytesFile file;
    file.bytes.resize(size_t(random() % (5 * kSpan)));
    for (uint8_t& byte : file.bytes) byte = uint8_t(random());
    std::vector<uint8_t> model = file.bytes;
    TJournalRanges ranges;
    const bool with_ends = seed % 3 == 0;
    for (int step = 0; step < 40; ++step) {
      if (with_ends && random() % 8 == 0) {
        const int64_t end = int64_t(random() % (7 * kSpan));
        ranges.SetEnd(TJournalTarget::kData, end);
        model.resize(size_t(end), 0);
        continue;
      }
      const int64_t offset = int64_t(random() % (7 * kSpan));
      const size_t length = 1 + random() % (random() % 4 == 0 ? 3 * kSpan : 300);
      std::vector<uint8_t> bytes(length);
      for (uint8_t& byte : bytes) byte = uint8_t(random());
      if (random() % 10 == 0 &&
          size_t(offset) + length <= std::min(model.size(), file.bytes.size())) {
        // Into the file itself, where the file and the model hold the same length.
        std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + offset);
        ranges.Patch(TJournalTarget::kData, offset, bytes.data(), length);
      } else {
        ranges.Write(TJournalTarget::kData, offset, bytes.data(), length);
      }
      if (model.size() < size_t(offset) + length) model.resize(size_t(offset) + length, 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
    }
    ASSERT_EQ(ranges.Size(TJournalTarget::kData, int64_t(file.bytes.size())),
              int64_t(model.size()));
    for (int read = 0; read < 40; ++read) {
      const int64_t offset = int64_t(random() % (8 * kSpan));
      const int64_t count = 1 + int64_t(random() % (2 * kSpan));
      const std::vector<uint8_t> got = file.ReadThrough(ranges, offset, count);
      const int64_t from = std::min<int64_t>(offset, int64_t(model.size()));
      const int64_t to = std::min<int64_t>(offset + count, int64_t(model.size()));
      ASSERT_EQ(got, std::vector<uint8_t>(model.begin() + from, model.begin() + to))
          << "read of " << count << " at " << offset;
    }
    // Short reads, which one range often holds whole.
    for (int read = 0; read < 40; ++read) {
      const int64_t offset = int64_t(random() % (7 * kSpan));
      const int64_t count = 1 + int64_t(random() % 64);
      const std::vector<uint8_t> got = file.ReadThrough(ranges, offset, count);
      const int64_t from = std::min<int64_t>(offset, int64_t(model.size()));
      const int64_t to = std::min<int64_t>(offset + count, int64_t(model.size()));
      ASSERT_EQ(got, std::vector<uint8_t>(model.begin() + from, model.begin() + to))
          << "read of " << count << " at " << offset;
    }
    taken_whole += file.taken_whole;
    file.TakeCheckpoint(ranges);
    EXPECT_EQ(file.bytes, model) << "after the checkpoint";
  }
  EXPECT_GT(taken_whole, 0) << "no read was held whole by one range";
}

// Writes that overlap or meet become one range, written by a checkpoint as one; bytes written
// into the file itself reach only the ranges that hold them, taking no new range in.
TEST(JournalRangesTest, WritesThatMeetAreOneRangeAndTheFilesWritesTakeNoneIn) {
  TJournalRanges ranges;
  EXPECT_FALSE(ranges.Holds(TJournalTarget::kData));
  const uint8_t a[4] = {1, 2, 3, 4};
  ranges.Write(TJournalTarget::kData, 100, a, 4);
  ranges.Write(TJournalTarget::kData, 104, a, 4);  // meets the first at its end
  ranges.Write(TJournalTarget::kData, 96, a, 4);   // and at its start
  ranges.Write(TJournalTarget::kData, 300, a, 2);
  EXPECT_TRUE(ranges.Holds(TJournalTarget::kData));
  EXPECT_FALSE(ranges.Holds(TJournalTarget::kIndex));
  EXPECT_EQ(ranges.MemoryBytes(), 14u);
  const uint8_t b[2] = {9, 9};
  ranges.Patch(TJournalTarget::kData, 106, b, 2);
  ranges.Patch(TJournalTarget::kData, 200, b, 2);
  EXPECT_EQ(ranges.MemoryBytes(), 14u) << "a write into the file held nowhere takes nothing in";
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> written;
  ranges.ForEachRange(TJournalTarget::kData, 1000,
                      [&](int64_t offset, const uint8_t* bytes, size_t length) {
                        written.emplace_back(offset, std::vector<uint8_t>(bytes, bytes + length));
                      });
  const std::vector<std::pair<int64_t, std::vector<uint8_t>>> expected = {
      {96, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 9, 9}}, {300, {1, 2}}};
  EXPECT_EQ(written, expected);
  ranges.Clear();
  EXPECT_TRUE(ranges.Empty());
  EXPECT_EQ(ranges.MemoryBytes(), 0u);
}

}  // namespace
}  // namespace dorvik::marl

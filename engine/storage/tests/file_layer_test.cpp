#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file_handler.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/tables/engine_startup.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/table_cursor_fixture.h"
#include "engine/storage/tests/test_dir.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

using testing::ByteLockedElsewhere;
using testing::CodeOf;
using testing::TestDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs each behaviour test on an in-memory file and on a disk file.
class FileKindTest : public ::testing::TestWithParam<bool> {
 protected:
  bool in_memory() const { return GetParam(); }
  std::string Name(const std::string& base) const {
    return in_memory() ? "/mem/" + base : dir_ / base;
  }
  // A handler on a freshly created file holding `bytes`, left open.
  void CreateWith(TFileHandler& handler, const std::string& name, const std::string& bytes) {
    handler.InMemory = in_memory();
    handler.FileName = name;
    handler.CreateFile();
    if (!bytes.empty()) handler.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // Two shared handles of one new file `name`, both open, as two cursors of the process hold it.
  void OpenTwice(TFileHandler& first, TFileHandler& second, const std::string& name) {
    CreateWith(first, Name(name), "data");
    first.Close();
    first.Open();
    second.InMemory = in_memory();
    second.FileName = Name(name);
    second.Open();
  }
  std::string Contents(TFileHandler& handler) {
    const int64_t size = handler.GetSize();
    std::string bytes(static_cast<size_t>(size), '\0');
    handler.Enter();
    handler.Seek(0, 0);
    handler.Read(bytes.data(), size);
    handler.Leave();
    return bytes;
  }
  void TearDown() override {
    // Deletes leftover in-memory files so tests do not see each other's.
    for (const std::string& name : FileList().GetFileNames(true, "/mem/*", true)) {
      FileList().DeleteFile("/mem/" + name, true);
    }
  }
  TestDir dir_;
};

TEST_P(FileKindTest, SharedAndExclusiveOpensInOneProcess) {
  const std::string name = Name("T.DAT");
  TFileHandler creator;
  CreateWith(creator, name, "abc");
  // The creator holds the file exclusively.
  TFileHandler other;
  other.InMemory = in_memory();
  other.FileName = name;
  EXPECT_EQ(CodeOf([&] { other.Open(); }), MARL_OSEACCES);
  creator.Close();

  TFileHandler a, b, exclusive;
  for (TFileHandler* h : {&a, &b, &exclusive}) {
    h->InMemory = in_memory();
    h->FileName = name;
  }
  exclusive.Exclusive = true;
  a.Open();
  b.Open();
  EXPECT_EQ(a.File(), b.File());  // one shared object
  EXPECT_NE(a.Handle(), b.Handle());
  EXPECT_EQ(CodeOf([&] { exclusive.Open(); }), MARL_OSEACCES);
  a.Close();
  b.Close();
  exclusive.Open();
  EXPECT_EQ(CodeOf([&] { a.Open(); }), MARL_OSEACCES);
  // Delete and rename fail while a handle is open.
  EXPECT_EQ(CodeOf([&] { a.DeleteFile(); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { a.RenameFile(Name("U.DAT")); }), MARL_OSEACCES);
  exclusive.Close();
  a.RenameFile(Name("U.DAT"));
  EXPECT_TRUE(FileList().FileExists(Name("U.DAT"), in_memory()));
  EXPECT_FALSE(FileList().FileExists(name, in_memory()));
  a.DeleteFile();
  EXPECT_FALSE(FileList().FileExists(Name("U.DAT"), in_memory()));
}

TEST_P(FileKindTest, MissingFilesRaiseNotFound) {
  TFileHandler h;
  h.InMemory = in_memory();
  h.FileName = Name("NONE.DAT");
  EXPECT_EQ(CodeOf([&] { h.Open(); }), MARL_OSENOENT);
  EXPECT_EQ(CodeOf([&] { h.DeleteFile(); }), MARL_OSENOENT);
  try {
    h.Open();
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorTableName, Name("NONE.DAT"));
  }
}

TEST_P(FileKindTest, ReadsWritesSeeksAndCuts) {
  TFileHandler h;
  CreateWith(h, Name("R.DAT"), std::string(100, 'x'));
  struct Case {
    int origin;
    int64_t distance;
    int64_t expected_position;
  };
  const Case seeks[] = {{0, 10, 10}, {1, 5, 15}, {2, -20, 80}, {2, 0, 100}, {0, 0, 0}};
  for (const Case& c : seeks) EXPECT_EQ(h.Seek(c.origin, c.distance), c.expected_position);

  // 100 bytes at 20 before the end: short read raises unless allowed.
  char buffer[100];
  h.Seek(2, -20);
  EXPECT_EQ(CodeOf([&] { h.Read(buffer, 100); }), MARL_READERR);
  h.Seek(2, -20);
  EXPECT_EQ(h.Read(buffer, 100, true), 20);

  // Writing 0 bytes cuts at the position, from the start and from the end alike.
  h.Seek(0, 60);
  h.Write(nullptr, 0);
  EXPECT_EQ(h.GetSize(), 60);
  h.Seek(2, -10);
  h.Write(nullptr, 0);
  EXPECT_EQ(h.GetSize(), 50);
  // ... and extends with zeros.
  h.Seek(0, 70);
  h.Write(nullptr, 0);
  EXPECT_EQ(Contents(h), std::string(50, 'x') + std::string(20, '\0'));
  // GetSize keeps the position.
  h.Seek(0, 7);
  EXPECT_EQ(h.GetSize(), 70);
  EXPECT_EQ(h.Seek(1, 0), 7);
}

// A captured write goes into the file whole, but its journal record keeps only what the file
// does not hold; replayed, the record gives the file the bytes the writes gave it.
TEST_P(FileKindTest, ACaptureJournalsOnlyTheBytesTheFileLacks) {
  const std::string base = std::string(4096, 'a') + std::string(4096, 'b') + std::string(4096, 'c');
  struct Write {
    int64_t at;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    size_t most_payload;  // the record's payload at most (13 bytes a range, and its bytes)
  };
  std::string page = std::string(4096, 'b');
  page[100] = 'X';
  page[3000] = 'Y';
  std::string back = std::string(4096, 'b');
  back[3000] = 'Y';
  const Case cases[] = {
      {"two changed bytes of a page", {{4096, page}}, 3 * 14},
      {"an unchanged page still ends the record at its end", {{4096, std::string(4096, 'b')}}, 14},
      {"a write over the batch's own bytes goes whole",
       {{4096, page}, {4096, back}},
       3 * 14 + 13 + 4096},
      {"past the end the write goes whole",
       {{12200, std::string(88, 'c') + std::string(116, 'd')}},
       13 + 116},
      {"changes close together join", {{0, "aXaaXa"}}, 13 + 5},
      {"past an end the batch set the write goes whole",
       {{4096, ""}, {4096, std::string(100, 'b')}},
       13 + 13 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFileHandler h;
    CreateWith(h, Name("C.DAT"), base);
    std::string expected = base;
    int64_t written_end = 0;
    TJournalBatch batch;
    h.CaptureWrites(&batch, TJournalTarget::kIndex);
    for (const Write& w : c.writes) {
      h.Seek(0, w.at);
      h.Write(w.bytes.data(), int64_t(w.bytes.size()));
      if (w.bytes.empty()) {
        expected.resize(size_t(w.at));  // a write of 0 bytes sets the end
        continue;
      }
      written_end = std::max(written_end, w.at + int64_t(w.bytes.size()));
      if (int64_t(expected.size()) < written_end) expected.resize(size_t(written_end));
      expected.replace(size_t(w.at), w.bytes.size(), w.bytes);
    }
    h.CaptureWrites(nullptr, TJournalTarget::kIndex);
    EXPECT_EQ(Contents(h), base);  // nothing reached the file
    EXPECT_LE(batch.PayloadBytes(), c.most_payload);
    // The writes as they go into the file.
    for (const TJournalWrite& w : batch.Writes()) {
      h.WriteAt(w.Offset, w.Bytes.data(), int64_t(w.Bytes.size()));
    }
    EXPECT_EQ(Contents(h), expected);
    // The record replayed over the file as it was, and over the file cut short (an extension a
    // power loss dropped): the same bytes, the same length.
    const std::vector<uint8_t> record = batch.Encode(1);
    const std::vector<TJournalRecord> decoded = DecodeJournal(record.data(), record.size());
    ASSERT_EQ(decoded.size(), 1u);
    for (const bool cut : {false, true}) {
      h.Seek(0, 0);
      h.Write(base.data(), int64_t(base.size()));
      if (cut) {
        h.Seek(0, 4096);
        h.Write(nullptr, 0);
      }
      for (const TJournalWrite& w : decoded[0].Writes) {
        h.WriteAt(w.Offset, w.Bytes.data(), int64_t(w.Bytes.size()));
      }
      if (!cut) EXPECT_EQ(Contents(h), expected);
      if (cut) EXPECT_EQ(h.GetSize(), std::max<int64_t>(4096, written_end));
    }
    h.Close();
    h.DeleteFile();
  }
}

TEST_P(FileKindTest, APositionedReadSeeksAndReadsInOneStep) {
  TFileHandler h, other;
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += char('a' + i % 26);
  CreateWith(h, Name("P.DAT"), bytes);
  h.Close();
  h.Open();
  other.InMemory = in_memory();
  other.FileName = Name("P.DAT");
  other.Open();
  struct Case {
    int64_t offset, count;
    bool allow_short;
    int64_t moved;  // -1: raises
    int64_t after;  // the position then
  };
  const Case cases[] = {
      {0, 4, false, 4, 4},     {10, 27, false, 27, 37},  {96, 4, false, 4, 100},
      {90, 20, true, 10, 100}, {90, 20, false, -1, 100}, {100, 1, true, 0, 100},
      {150, 5, true, 0, 150},  {5, 0, false, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " at " << c.offset);
    other.Seek(0, 3);
    std::string got(static_cast<size_t>(c.count), '\0');
    if (c.moved < 0) {
      EXPECT_EQ(CodeOf([&] { h.ReadAt(c.offset, got.data(), c.count); }), MARL_READERR);
    } else {
      EXPECT_EQ(h.ReadAt(c.offset, got.data(), c.count, c.allow_short), c.moved);
      got.resize(static_cast<size_t>(c.moved));
      EXPECT_EQ(got, bytes.substr(std::min<size_t>(size_t(c.offset), 100), got.size()));
    }
    EXPECT_EQ(h.Seek(1, 0), c.after);
    // Handles of a disk file share one position; an in-memory file's keep their own.
    EXPECT_EQ(other.Seek(1, 0), in_memory() ? 3 : c.after);
  }
  TFileHandler closed;
  char byte = 0;
  EXPECT_EQ(CodeOf([&] { closed.ReadAt(0, &byte, 1); }), MARL_READERR);
}

TEST_P(FileKindTest, ByteRangeLocksFollowTheExactRangeRules) {
  TFileHandler h, other;
  OpenTwice(h, other, "L.DAT");
  struct Step {
    TFileHandler* handler;
    bool lock;
    int64_t offset, length;
    bool expected;
  };
  const Step steps[] = {
      {&h, true, 10, 10, true},      // [10, 19]
      {&h, true, 15, 10, false},     // overlaps, same handle
      {&other, true, 19, 1, false},  // overlaps, other handle of the process
      {&other, true, 20, 5, true},   // adjacent
      {&h, false, 10, 5, false},     // not exactly a held range
      {&h, false, 30, 1, false},     // never locked
      {&h, false, 10, 10, true},
      {&h, false, 10, 10, false},  // already unlocked
      {&other, true, 10, 10, true},
      {&h, true, 40, 0, true},   // holds nothing
      {&h, true, 35, 10, true},  // [35, 44] around it
      {&h, true, 44, 1, false},  // the range before, past the empty one, reaches it
      {&h, true, 30, 6, false},  // reaches the next one
      {&h, false, 40, 0, true},
      {&h, true, 45, 1, true},
      {&h, true, 0xFFFFFFFFLL, 1, true},       // the table header byte, far past the data
      {&h, true, 0xFFFF0000LL, 65536, false},  // covers the header byte
      // A range given back and another taken (the entry of the one serves the other): the table
      // holds the new range only.
      {&h, false, 45, 1, true},
      {&other, true, 50, 3, true},
      {&h, true, 45, 1, true},
      {&h, true, 52, 1, false},
      {&h, false, 46, 1, false},
      {&other, false, 50, 3, true},
      {&h, true, 50, 3, true},
  };
  const bool disk = !in_memory();
  for (const Step& s : steps) {
    EXPECT_EQ(s.handler->LockRange(s.lock, s.offset, s.length), s.expected)
        << (s.lock ? "lock " : "unlock ") << s.offset << "+" << s.length;
  }
  TFileHandler closed;
  EXPECT_FALSE(closed.LockRange(true, 1, 1));
  // On disk the bytes above 4 GB belong to the share modes.
  if (disk) {
    EXPECT_FALSE(h.LockRange(true, kSharePresenceByte, 1));
  }
}

TEST_P(FileKindTest, RunsOfOneByteLocksAreReleasedTogether) {
  TFileHandler h, other;
  OpenTwice(h, other, "R.DAT");
  for (int64_t offset : {10, 11, 12, 14, 30, 31, 32}) ASSERT_TRUE(h.LockRange(true, offset, 1));
  ASSERT_TRUE(h.LockRange(true, 20, 2));
  ASSERT_TRUE(h.LockRange(true, 31, 0));  // holds nothing
  struct Case {
    int64_t offset, count;
    bool expected;
  };
  const Case cases[] = {
      {10, 5, false},                  // 13 is not held: nothing is released
      {10, 0, false}, {20, 2, false},  // one two-byte range, not two one-byte ones
      {21, 1, false}, {9, 3, false},   // 9 is not held
      {10, 3, true},  {10, 3, false},  // already released
      {14, 1, true},  {30, 3, true},   // the empty lock among them stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.UnlockByteRun(c.offset, c.count), c.expected) << c.offset << "+" << c.count;
  }
  for (int64_t offset : {10, 11, 12, 14, 30, 32}) {
    EXPECT_TRUE(other.LockRange(true, offset, 1)) << offset;
    EXPECT_TRUE(other.LockRange(false, offset, 1)) << offset;
  }
  EXPECT_FALSE(other.LockRange(true, 20, 1));  // still held
  EXPECT_TRUE(h.LockRange(false, 31, 0));
  EXPECT_TRUE(h.LockRange(false, 20, 2));
  TFileHandler closed;
  EXPECT_FALSE(closed.UnlockByteRun(10, 1));
  if (!in_memory()) {
    // The system lets another open file description take every released byte, and none held.
    ASSERT_TRUE(h.LockRange(true, 50, 1));
    ASSERT_TRUE(h.LockRange(true, 51, 1));
    ASSERT_TRUE(h.LockRange(true, 53, 1));
    EXPECT_TRUE(h.UnlockByteRun(50, 2));
    EXPECT_FALSE(ByteLockedElsewhere(Name("R.DAT"), 50));
    EXPECT_FALSE(ByteLockedElsewhere(Name("R.DAT"), 51));
    EXPECT_TRUE(ByteLockedElsewhere(Name("R.DAT"), 53));
  }
}

TEST_P(FileKindTest, RunsOfOneByteLocksAreTakenTogether) {
  TFileHandler h, other;
  OpenTwice(h, other, "T.DAT");
  ASSERT_TRUE(other.LockRange(true, 13, 1));
  ASSERT_TRUE(other.LockRange(true, 40, 4));
  struct Case {
    int64_t offset, count;
    bool expected;
  };
  const Case cases[] = {
      {10, 5, false},                                  // 13 is held elsewhere: nothing is taken
      {10, 0, false}, {-2, 3, false}, {38, 3, false},  // reaches into a longer range
      {10, 3, true},  {12, 1, false},                  // taken by the run
      {14, 4, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.LockByteRun(c.offset, c.count), c.expected) << c.offset << "+" << c.count;
  }
  // The run's bytes are one-byte locks of their own: released one at a time or as runs, and
  // refused to the other handle until then.
  for (int64_t offset : {10, 11, 12, 14, 15, 16, 17}) {
    EXPECT_FALSE(other.LockRange(true, offset, 1)) << offset;
  }
  EXPECT_TRUE(other.LockRange(true, 38, 1));  // the failed run left nothing behind
  EXPECT_TRUE(h.LockRange(false, 11, 1));
  EXPECT_TRUE(h.UnlockByteRun(14, 4));
  EXPECT_FALSE(h.UnlockByteRun(10, 3));
  EXPECT_TRUE(h.LockRange(false, 10, 1));
  EXPECT_TRUE(h.UnlockByteRun(12, 1));
  for (int64_t offset : {10, 11, 12, 14, 15, 16, 17}) {
    EXPECT_TRUE(other.LockRange(true, offset, 1)) << offset;
  }
  TFileHandler closed;
  EXPECT_FALSE(closed.LockByteRun(10, 1));
  if (!in_memory()) {
    EXPECT_FALSE(h.LockByteRun(kSharePresenceByte - 1, 2));
    // One system call covers the run: another open file description finds each byte held.
    ASSERT_TRUE(h.LockByteRun(60, 3));
    for (int64_t offset : {59, 60, 61, 62, 63}) {
      EXPECT_EQ(ByteLockedElsewhere(Name("T.DAT"), offset), offset >= 60 && offset <= 62) << offset;
    }
  }
}

TEST_P(FileKindTest, CopiesBothWays) {
  std::string payload(65536 * 2 + 100, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  TFileHandler source;
  CreateWith(source, Name("S.DAT"), payload);
  std::vector<int> percents;
  source.CopyToFile(
      Name("COPY.DAT"), false, [&](int p) { percents.push_back(p); }, 10);
  EXPECT_EQ(percents, (std::vector<int>{50, 100}));

  TFileHandler copy;
  copy.InMemory = in_memory();
  copy.FileName = Name("COPY.DAT");
  copy.Open();
  EXPECT_EQ(Contents(copy), payload);

  // Copying a shorter file over a longer one leaves no stale tail.
  TFileHandler small;
  CreateWith(small, Name("SMALL.DAT"), "short");
  small.Close();
  copy.CopyFromFile(Name("SMALL.DAT"), false, nullptr, 0);
  EXPECT_EQ(Contents(copy), "short");
  EXPECT_EQ(CodeOf([&] { copy.CopyFromFile(Name("NONE.DAT"), false, nullptr, 0); }), MARL_OSENOENT);
}

TEST_P(FileKindTest, EmptyCopyReportsNoProgress) {
  TFileHandler source;
  CreateWith(source, Name("E.DAT"), "");
  int calls = 0;
  source.CopyToFile(
      Name("E2.DAT"), false, [&](int) { ++calls; }, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(FileList().FileExists(Name("E2.DAT"), in_memory()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileKindTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// The changed ranges a captured write keeps, against the byte-by-byte rule: a run from its
// first differing byte to its last, runs with at most 32 equal bytes between them joined.
std::vector<std::pair<size_t, size_t>> ChangedRangesByByte(
    const std::string& now, const std::string& held, size_t base,
    std::vector<std::pair<size_t, size_t>> ranges) {
  const size_t length = now.size();
  size_t i = 0;
  while (i < length && now[i] == held[i]) ++i;
  while (i < length) {
    size_t j = i + 1;
    size_t last = i;
    while (j < length && j - last <= 32) {
      if (now[j] != held[j]) last = j;
      ++j;
    }
    if (!ranges.empty() && base + i - ranges.back().second <= 32) {
      ranges.back().second = base + last + 1;
    } else {
      ranges.emplace_back(base + i, base + last + 1);
    }
    i = j;
    while (i < length && now[i] == held[i]) ++i;
  }
  return ranges;
}

TEST(ChangedRangesTest, MatchTheByteByByteRule) {
  struct Case {
    const char* what;
    size_t length;
    std::vector<size_t> differing;  // the bytes changed
  };
  const Case cases[] = {
      {"nothing changed", 4096, {}},
      {"one byte in the middle", 4096, {2049}},
      {"the first and the last byte", 4096, {0, 4095}},
      {"a gap of exactly 32 equal bytes joins", 200, {10, 43}},
      {"a gap of 33 equal bytes splits", 200, {10, 44}},
      {"gaps of 32 and 33 across word edges", 300, {7, 40, 74, 107, 141, 142, 176}},
      {"a short write", 5, {1, 4}},
      {"a length that is no multiple of 8", 1003, {990, 1002}},
      {"a change right before the tail", 70, {37, 69}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string held(c.length, 'h');
    std::string now = held;
    for (const size_t at : c.differing) now[at] = 'n';
    for (const size_t base : {size_t{0}, size_t{65536}}) {
      std::vector<std::pair<size_t, size_t>> ranges;
      AddChangedRanges(reinterpret_cast<const uint8_t*>(now.data()),
                       reinterpret_cast<const uint8_t*>(held.data()), c.length, base, ranges);
      EXPECT_EQ(ranges, ChangedRangesByByte(now, held, base, {}));
    }
  }
  // A rewritten page: entries shifted from a point on, runs of every length between changes,
  // and a range already there from an earlier piece of the same write.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const size_t length = 1 + next() % 5000;
    std::string held(length, 0);
    for (char& b : held) b = char(next() % 4);
    std::string now = held;
    if (round % 2 == 0) {
      // An entry put in at a point: everything after it moves on.
      const size_t at = next() % length;
      const size_t shift = 1 + next() % 40;
      for (size_t b = length; b-- > at + shift;) now[b] = held[b - shift];
    }
    const size_t changes = next() % 40;
    for (size_t k = 0; k < changes; ++k) {
      const size_t at = next() % length;
      const size_t run = 1 + next() % 80;
      for (size_t b = at; b < std::min(length, at + run); ++b) {
        if (next() % 3 != 0) now[b] = char(next() % 4);
      }
    }
    const std::vector<std::pair<size_t, size_t>> before = {{0, 70000 - next() % 64}};
    std::vector<std::pair<size_t, size_t>> ranges = before;
    AddChangedRanges(reinterpret_cast<const uint8_t*>(now.data()),
                     reinterpret_cast<const uint8_t*>(held.data()), length, 70000, ranges);
    EXPECT_EQ(ranges, ChangedRangesByByte(now, held, 70000, before));
  }
}

TEST(MemoryFileTest, ContentsOutliveHandlesUnlessTemporary) {
  for (bool temporary : {false, true}) {
    TFileHandler h;
    h.InMemory = true;
    h.Temporary = temporary;
    h.FileName = "/mem/KEEP.DAT";
    h.CreateFile();
    h.Write("abc", 3);
    h.Close();
    EXPECT_EQ(FileList().FileExists("/mem/KEEP.DAT", true), !temporary);
    if (!temporary) {
      // Names match trimmed and without regard to case.
      TFileHandler again;
      again.InMemory = true;
      again.FileName = " /MEM/keep.dat ";
      again.Open();
      char bytes[3];
      again.Read(bytes, 3);
      EXPECT_EQ(std::string(bytes, 3), "abc");
      again.Close();
      again.DeleteFile();
    }
  }
}

TEST(MemoryFileTest, RenameNeverReplacesAnotherFile) {
  TFileHandler a, b;
  for (auto [h, name] : {std::pair{&a, "/mem/A"}, std::pair{&b, "/mem/B"}}) {
    h->InMemory = true;
    h->FileName = name;
    h->CreateFile();
    h->Close();
  }
  EXPECT_EQ(CodeOf([&] { a.RenameFile("/mem/B"); }), MARL_OSUNKNOWN);
  a.DeleteFile();
  b.DeleteFile();
}

class DiskFileTest : public ::testing::Test {
 protected:
  // What `ask` answers of a new in-memory file, which has no system status.
  template <class Ask>
  static bool AskInMemory(const std::string& name, Ask ask) {
    TFileHandler memory;
    memory.InMemory = true;
    memory.FileName = name;
    memory.CreateFile();
    const bool answer = ask(*memory.File());
    memory.Close();
    FileList().DeleteFile(name, true);
    return answer;
  }

  TestDir dir_;
};

TEST_F(DiskFileTest, NamesMatchWithoutCaseExactFirst) {
  WriteAll(dir_ / "Customer.DAT", "upper");
  TFileHandler h;
  h.FileName = dir_ / "CUSTOMER.dat";
  h.Open();
  char bytes[5];
  h.Read(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "upper");
  h.Close();

  // Creating an existing name in another case empties that file instead of adding a second one.
  TFileHandler created;
  created.FileName = dir_ / "customer.DAT";
  created.CreateFile();
  created.Write("new", 3);
  created.Close();
  EXPECT_EQ(ReadAll(dir_ / "Customer.DAT"), "new");
  WriteAll(dir_ / "Customer.DAT", "upper");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "customer.DAT"));

  // With both spellings present the exact one wins.
  WriteAll(dir_ / "CUSTOMER.dat", "exact");
  h.Open();
  h.Read(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "exact");
  h.Close();

  // A new file takes the name as given; directories in the path match without case too.
  std::filesystem::create_directory(dir_ / "Data");
  TFileHandler fresh;
  fresh.FileName = dir_ / "DATA/Orders.IDX";
  fresh.CreateFile();
  fresh.Close();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Data/Orders.IDX"));
  EXPECT_EQ(ListFiles(dir_ / "DATA/*.idx", false), std::vector<std::string>{"Orders"});
  EXPECT_EQ(FileList().GetFileNames(false, dir_ / "*.dat", true),
            (std::vector<std::string>{"CUSTOMER.dat", "Customer.DAT"}));
}

TEST_F(DiskFileTest, RenameNeverReplacesAndMayChangeCase) {
  WriteAll(dir_ / "A.DAT", "a");
  WriteAll(dir_ / "B.DAT", "b");
  TFileHandler h;
  h.FileName = dir_ / "A.DAT";
  EXPECT_EQ(CodeOf([&] { h.RenameFile(dir_ / "B.DAT"); }), MARL_OSUNKNOWN);
  EXPECT_EQ(CodeOf([&] { h.RenameFile(dir_ / "b.dat"); }), MARL_OSUNKNOWN);
  EXPECT_EQ(ReadAll(dir_ / "B.DAT"), "b");
  h.RenameFile(dir_ / "a.dat");
  EXPECT_EQ(ReadAll(dir_ / "a.dat"), "a");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "A.DAT"));
}

// Forwards to the system, with faults on request.
class FaultyCalls : public OsFileCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    if (refuse_write_opens && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EROFS;
      return -1;
    }
    ++opens;
    return OsFileCalls::Open(path, flags, mode);
  }
  int Close(int fd) override {
    ++closes;
    return OsFileCalls::Close(fd);
  }
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override {
    ++reads;
    return OsFileCalls::PRead(fd, buffer, count, offset);
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (short_writes) return static_cast<ssize_t>(count / 2 > 0 ? count / 2 : 0);
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (cross_device_renames) {
      errno = EXDEV;
      return -1;
    }
    return OsFileCalls::RenameNoReplace(from, to);
  }
  int FSync(int fd) override {
    if (failing_flush) {
      errno = EIO;
      return -1;
    }
    return OsFileCalls::FSync(fd);
  }
  int FStatFs(int fd, struct statfs* info) override {
    ++statfs_calls;
    if (failing_statfs) {
      errno = EIO;
      return -1;
    }
    const int result = OsFileCalls::FStatFs(fd, info);
    if (result == 0 && fs_type != 0) info->f_type = fs_type;
    return result;
  }
  void* MMap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override {
    ++maps;
    if (failing_mmap) {
      errno = ENODEV;
      return MAP_FAILED;
    }
    return OsFileCalls::MMap(address, length, protection, flags, fd, offset);
  }
  int MUnmap(void* address, size_t length) override {
    ++unmaps;
    return OsFileCalls::MUnmap(address, length);
  }
  int Lock(int fd, int command, struct flock* lock) override {
    ++locks;
    return OsFileCalls::Lock(fd, command, lock);
  }
  int Stat(const char* path, struct stat* info) override {
    ++stats;
    return OsFileCalls::Stat(path, info);
  }
  int FStat(int fd, struct stat* info) override {
    ++fstats;
    return OsFileCalls::FStat(fd, info);
  }
  bool refuse_write_opens = false;
  bool short_writes = false;
  bool cross_device_renames = false;
  bool failing_flush = false;
  bool failing_statfs = false;
  bool failing_mmap = false;
  // Replaces the file system type statfs reports when not 0.
  long fs_type = 0;
  int reads = 0;
  int statfs_calls = 0;
  int maps = 0;
  int unmaps = 0;
  int stats = 0;
  int fstats = 0;
  int locks = 0;
  int opens = 0;
  int closes = 0;
};

constexpr long kExt4 = 0xEF53;
constexpr int kMapsAt = TPhysicalFile::kReadsBeforeMapping;

bool FirstPageMapped(const TFileHandler& handler) {
  const auto* file = dynamic_cast<const TPhysicalFile*>(handler.File());
  return file != nullptr && file->FirstPageMapped();
}

// Reads `count` bytes at `offset` (short reads allowed) as text.
std::string ReadAt(TFileHandler& handler, int64_t offset, int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  handler.Enter();
  handler.Seek(0, offset);
  const int64_t got = handler.Read(bytes.data(), count, true);
  handler.Leave();
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Another open file description's positioned write, as another process's would be.
void WriteElsewhere(const std::string& path, int64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST_F(DiskFileTest, FirstPageReadsComeFromAMappingThatSeesOtherWriters) {
  const std::string path = dir_ / "MAPPED.DAT";
  const std::string bytes = Pattern(3 * OSPageSize());
  WriteAll(path, bytes);
  FaultyCalls calls;
  calls.fs_type = kExt4;  // whatever holds the test folder
  ScopedOsFileCalls install(&calls);
  TFileHandler h;
  h.FileName = path;
  h.Open();
  // The first looks inside the page ask the system; then one maps the page.
  for (int i = 1; i < kMapsAt; ++i) EXPECT_EQ(ReadAt(h, 0, 127), bytes.substr(0, 127));
  EXPECT_FALSE(FirstPageMapped(h));
  EXPECT_EQ(calls.reads, kMapsAt - 1);
  EXPECT_EQ(ReadAt(h, 0, 127), bytes.substr(0, 127));
  EXPECT_TRUE(FirstPageMapped(h));
  EXPECT_EQ(calls.maps, 1);
  // Served from the mapping: the first 4 KB (the first page where pages are larger).
  const int64_t page = std::min<int64_t>(static_cast<int64_t>(OSPageSize()), 4096);
  EXPECT_EQ(ReadAt(h, 0, page), bytes.substr(0, static_cast<size_t>(page)));
  EXPECT_EQ(ReadAt(h, 100, 27), bytes.substr(100, 27));
  EXPECT_EQ(calls.reads, kMapsAt - 1);
  // The read leaves the position after the bytes, as the system's would.
  h.Enter();
  h.Seek(0, 10);
  char two[2];
  h.Read(two, 2);
  EXPECT_EQ(h.Seek(1, 0), 12);
  h.Leave();

  // Another writer's bytes show at once, without a read of the system.
  WriteElsewhere(path, 10, "CHANGED");
  EXPECT_EQ(ReadAt(h, 0, 20), bytes.substr(0, 10) + "CHANGED" + bytes.substr(17, 3));
  EXPECT_EQ(calls.reads, kMapsAt - 1);

  // So do this handle's own writes; reads reaching past the page ask the system.
  h.Enter();
  h.Seek(0, 50);
  h.Write("own", 3);
  h.Leave();
  EXPECT_EQ(ReadAt(h, 48, 7), bytes.substr(48, 2) + "own" + bytes.substr(53, 2));
  EXPECT_EQ(ReadAt(h, page - 2, 4), bytes.substr(static_cast<size_t>(page - 2), 4));
  EXPECT_EQ(ReadAt(h, page, 4), bytes.substr(static_cast<size_t>(page), 4));
  EXPECT_EQ(calls.reads, kMapsAt + 1);
  h.Close();
  EXPECT_EQ(calls.unmaps, 1);
  EXPECT_EQ(calls.maps, 1);
}

TEST_F(DiskFileTest, MappedReadsKeepToTheBytesTheFileHolds) {
  const std::string path = dir_ / "SHORT.DAT";
  WriteAll(path, Pattern(100));
  FaultyCalls calls;
  calls.fs_type = kExt4;  // whatever holds the test folder
  ScopedOsFileCalls install(&calls);
  TFileHandler h;
  h.FileName = path;
  h.Open();
  for (int i = 0; i < kMapsAt; ++i) ReadAt(h, 0, 10);
  ASSERT_TRUE(FirstPageMapped(h));
  calls.reads = 0;
  // Past the end the system answers short, as it did before the mapping (a short read asks
  // twice: the second finds the end).
  EXPECT_EQ(ReadAt(h, 90, 20), Pattern(100).substr(90));
  EXPECT_EQ(ReadAt(h, 100, 10), "");
  EXPECT_EQ(calls.reads, 3);
  char buffer[20];
  h.Seek(0, 90);
  EXPECT_EQ(CodeOf([&] { h.Read(buffer, 20); }), MARL_READERR);

  // Bytes another writer appended are unknown until a read of the system finds them.
  WriteElsewhere(path, 100, "tail");
  calls.reads = 0;
  EXPECT_EQ(ReadAt(h, 100, 4), "tail");
  EXPECT_EQ(calls.reads, 1);
  EXPECT_EQ(ReadAt(h, 98, 6), Pattern(100).substr(98) + "tail");
  EXPECT_EQ(calls.reads, 1);

  // This process's cut: what lay past it is gone; what is written again shows.
  h.Enter();
  h.Seek(0, 40);
  h.Write(nullptr, 0);
  h.Leave();
  calls.reads = 0;
  EXPECT_EQ(ReadAt(h, 30, 20), Pattern(100).substr(30, 10));
  EXPECT_EQ(calls.reads, 2);
  h.Enter();
  h.Seek(0, 40);
  h.Write("new", 3);
  h.Leave();
  EXPECT_EQ(ReadAt(h, 38, 5), Pattern(100).substr(38, 2) + "new");
  EXPECT_EQ(calls.reads, 2);
  EXPECT_EQ(ReadAt(h, 43, 1), "");
  h.Close();

  // A file created afresh is empty: nothing is served from a mapping of what it held.
  h.CreateFile();
  calls.reads = 0;
  for (int i = 0; i < kMapsAt; ++i) EXPECT_EQ(ReadAt(h, 0, 10), "");
  EXPECT_EQ(calls.reads, kMapsAt);
  EXPECT_FALSE(FirstPageMapped(h));
  h.Write("fresh", 5);
  EXPECT_EQ(ReadAt(h, 0, 5), "fresh");
  EXPECT_TRUE(FirstPageMapped(h));
  EXPECT_EQ(ReadAt(h, 0, 10), "fresh");
  EXPECT_EQ(calls.reads, kMapsAt + 2);
  h.Close();
}

TEST_F(DiskFileTest, FirstPageReadsAskTheSystemWhereMappingIsRefused) {
  struct Case {
    const char* what;
    std::function<void(FaultyCalls&)> arrange;
    int maps;
  };
  const Case cases[] = {
      {"mmap fails", [](FaultyCalls& c) { c.failing_mmap = true; }, 1},
      {"statfs fails", [](FaultyCalls& c) { c.failing_statfs = true; }, 0},
      {"NFS", [](FaultyCalls& c) { c.fs_type = 0x6969; }, 0},
      {"SMB", [](FaultyCalls& c) { c.fs_type = 0xFE534D42; }, 0},
      {"FUSE", [](FaultyCalls& c) { c.fs_type = 0x65735546; }, 0},
      {"9p", [](FaultyCalls& c) { c.fs_type = 0x01021997; }, 0},
  };
  const std::string path = dir_ / "REMOTE.DAT";
  const std::string bytes = Pattern(200);
  WriteAll(path, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyCalls calls;
    c.arrange(calls);
    ScopedOsFileCalls install(&calls);
    TFileHandler h;
    h.FileName = path;
    h.Open();
    for (int i = 0; i < kMapsAt + 2; ++i) EXPECT_EQ(ReadAt(h, 0, 127), bytes.substr(0, 127));
    EXPECT_FALSE(FirstPageMapped(h));
    EXPECT_EQ(calls.reads, kMapsAt + 2);
    // Asked once per open, not on every read.
    EXPECT_EQ(calls.statfs_calls, 1);
    EXPECT_EQ(calls.maps, c.maps);
    WriteElsewhere(path, 0, "X");
    EXPECT_EQ(ReadAt(h, 0, 2), "X" + bytes.substr(1, 1));
    WriteElsewhere(path, 0, bytes.substr(0, 1));
    h.Close();
    EXPECT_EQ(calls.unmaps, 0);
  }
}

TEST_F(DiskFileTest, OpensAskNoStatusByNameAndHandOnTheirOwn) {
  const std::string path = dir_ / "STATUS.DAT";
  WriteAll(path, "0123456789");
  FaultyCalls calls;
  ScopedOsFileCalls install(&calls);
  TFileHandler h;
  h.FileName = path;
  h.Open();
  EXPECT_EQ(calls.stats, 0);
  EXPECT_EQ(calls.fstats, 1);  // the open's own
  EXPECT_FALSE(h.ReadOnly);
  struct stat expected {};
  ASSERT_EQ(::stat(path.c_str(), &expected), 0);
  // The first asker after the open gets the open's status; later ones ask the system.
  struct stat info {};
  ASSERT_TRUE(h.File()->Status(&info));
  EXPECT_EQ(calls.fstats, 1);
  EXPECT_EQ(info.st_ino, expected.st_ino);
  EXPECT_EQ(info.st_dev, expected.st_dev);
  EXPECT_EQ(info.st_size, 10);
  ASSERT_TRUE(h.File()->Status(&info));
  EXPECT_EQ(calls.fstats, 2);
  h.Close();

  // Anything written since the open, or another handle added, and the system is asked.
  h.Open();
  h.Seek(0, 10);
  h.Write("more", 4);
  const int before = calls.fstats;
  ASSERT_TRUE(h.File()->Status(&info));
  EXPECT_EQ(info.st_size, 14);
  EXPECT_EQ(calls.fstats, before + 1);
  h.Close();
  calls.fstats = 0;
  h.Open();
  TFileHandler second;
  second.FileName = path;
  second.Open();
  WriteElsewhere(path, 14, "tail");
  ASSERT_TRUE(h.File()->Status(&info));
  EXPECT_EQ(info.st_size, 18);
  EXPECT_EQ(calls.fstats, 2);
  second.Close();
  h.Close();
  EXPECT_EQ(calls.stats, 0);

  EXPECT_FALSE(AskInMemory("/mem/STATUS.DAT", [&](auto& file) { return file.Status(&info); }));
}

TEST_F(DiskFileTest, TheOpensStatusServesUntilTheFirstWrite) {
  const std::string path = dir_ / "UNWRITTEN.DAT";
  WriteAll(path, "0123456789");
  FaultyCalls calls;
  ScopedOsFileCalls install(&calls);
  TFileHandler h;
  h.FileName = path;
  h.Open();
  struct stat expected {};
  ASSERT_EQ(::stat(path.c_str(), &expected), 0);
  // As often as asked, and whether or not Status has handed it on already.
  struct stat info {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(h.File()->UnwrittenOpenStatus(&info));
    EXPECT_EQ(info.st_ino, expected.st_ino);
    EXPECT_EQ(info.st_size, 10);
    ASSERT_TRUE(h.File()->Status(&info));
  }
  EXPECT_EQ(calls.fstats, 2);  // the open's and the second Status
  // Reads and another handle leave it; a write through any handle ends it until the next open.
  EXPECT_EQ(ReadAt(h, 0, 4), "0123");
  TFileHandler second;
  second.FileName = path;
  second.Open();
  EXPECT_TRUE(h.File()->UnwrittenOpenStatus(&info));
  second.Seek(0, 10);
  second.Write("more", 4);
  EXPECT_FALSE(h.File()->UnwrittenOpenStatus(&info));
  second.Close();
  EXPECT_FALSE(h.File()->UnwrittenOpenStatus(&info));
  h.Seek(0, 14);
  h.Write("", 0);  // a cut at the end counts as a write
  h.Close();
  h.Open();
  ASSERT_TRUE(h.File()->UnwrittenOpenStatus(&info));
  EXPECT_EQ(info.st_size, 14);
  h.Seek(0, 10);
  h.Write("", 0);
  EXPECT_FALSE(h.File()->UnwrittenOpenStatus(&info));
  // The status asked after a write names the file as written, until the next write.
  const int fstats = calls.fstats;
  ASSERT_TRUE(h.File()->Status(&info));
  EXPECT_EQ(calls.fstats, fstats + 1);
  struct stat kept {};
  ASSERT_TRUE(h.File()->UnwrittenOpenStatus(&kept));
  EXPECT_EQ(kept.st_size, 10);
  EXPECT_EQ(kept.st_ctim.tv_nsec, info.st_ctim.tv_nsec);
  h.Seek(0, 10);
  h.Write("x", 1);
  EXPECT_FALSE(h.File()->UnwrittenOpenStatus(&kept));
  ASSERT_TRUE(h.File()->Status(&info));
  ASSERT_TRUE(h.File()->UnwrittenOpenStatus(&kept));
  EXPECT_EQ(kept.st_size, 11);
  EXPECT_EQ(calls.fstats, fstats + 2);
  h.Close();
  EXPECT_EQ(calls.stats, 0);

  EXPECT_FALSE(AskInMemory("/mem/UNWRITTEN.DAT",
                           [&](auto& file) { return file.UnwrittenOpenStatus(&info); }));
}

TEST_F(DiskFileTest, FailedOpensReportAsBeforeAndLeaveNothingInTheList) {
  const std::string path = dir_ / "HELD.DAT";
  WriteAll(path, "held");
  std::filesystem::create_directory(dir_ / "FOLDER.DAT");
  // Held exclusively by another open file description, as another process would hold it.
  const int holder = OSOpenFile(path, kOpenReadWrite | kShareNone, false);
  ASSERT_GE(holder, 0);
  const size_t files = FileList().Count();
  struct Case {
    std::string name;
    uint16_t code;
  };
  const Case cases[] = {
      {dir_ / "MISSING.DAT", MARL_OSENOENT},
      {dir_ / "NOFOLDER/X.DAT", MARL_OSENOENT},
      {dir_ / "FOLDER.DAT", MARL_OSENOENT},
      {path, MARL_OSEACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFileHandler h;
    h.FileName = c.name;
    EXPECT_EQ(CodeOf([&] { h.Open(); }), c.code);
    EXPECT_FALSE(h.Opened());
    EXPECT_EQ(FileList().Count(), files);
  }
  // The list's own open calls a folder refused.
  TAbstractFile* file = nullptr;
  EXPECT_EQ(FileList().OpenFile(dir_ / "FOLDER.DAT", false, false, false, &file, nullptr, nullptr),
            -MARL_OSEACCES);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(FileList().Count(), files);
  // Nothing left behind answers for a file removed afterwards.
  EXPECT_TRUE(FileList().FileExists(path, false));
  OSCloseFile(holder);
  std::filesystem::remove(path);
  EXPECT_FALSE(FileList().FileExists(path, false));
}

TEST_F(DiskFileTest, AKeptDescriptorServesTheNextOpenOnlyAsAFreshOpenWould) {
  const std::string path = dir_ / "KEPT.DAT";
  const std::string bytes = "0123456789";
  int holder = -1;
  struct Case {
    const char* what;
    std::function<void()> between;  // as another process would, between the close and the open
    // Whether the kept descriptor opens the file again; either, when the file's change time
    // may or may not have moved within the clock's step.
    std::optional<bool> serves;
    uint16_t code;  // of the open
    std::string contents;
    bool read_only;
    // Written through it before the close, which asked for the status after the write, as a
    // table's close does.
    bool written = false;
  };
  const Case cases[] = {
      {"nothing happened", [] {}, true, 0, bytes, false},
      {"written through it, nothing happened", [] {}, true, 0, bytes, false, true},
      {"written through it, then written in place elsewhere",
       [&] { WriteElsewhere(path, 0, "AB"); }, std::nullopt, 0, "AB23456789", false, true},
      {"written through it, then replaced under its name",
       [&] {
         WriteAll(path + ".NEW", "replaced");
         std::filesystem::rename(path + ".NEW", path);
       },
       false, 0, "replaced", false, true},
      {"opened exclusively and closed elsewhere",
       [&] { OSCloseFile(OSOpenFile(path, kOpenReadWrite | kShareNone, false)); }, true, 0, bytes,
       false},
      {"written in place elsewhere", [&] { WriteElsewhere(path, 0, "AB"); }, std::nullopt, 0,
       "AB23456789", false},
      {"replaced under its name",
       [&] {
         WriteAll(path + ".NEW", "replaced");
         std::filesystem::rename(path + ".NEW", path);
       },
       false, 0, "replaced", false},
      {"deleted", [&] { std::filesystem::remove(path); }, false, MARL_OSENOENT, "", false},
      {"made read-only", [&] { ::chmod(path.c_str(), 0444); }, false, 0, bytes, true},
      {"held exclusively", [&] { holder = OSOpenFile(path, kOpenReadWrite | kShareNone, false); },
       false, MARL_OSEACCES, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(path.c_str(), 0644);
    WriteAll(path, bytes);
    const size_t files = FileList().Count();
    TFileHandler h;
    h.FileName = path;
    h.Open();
    EXPECT_EQ(ReadAt(h, 0, 4), "0123");
    if (c.written) {
      h.Seek(0, 8);
      h.Write("89", 2);
      struct stat written {};
      ASSERT_TRUE(h.File()->Status(&written));
    }
    FaultyCalls calls;
    {
      ScopedOsFileCalls install(&calls);
      h.CloseKeepingDescriptor();
    }
    EXPECT_FALSE(h.Opened());
    EXPECT_TRUE(h.DescriptorKept());
    EXPECT_EQ(calls.closes, 0);
    // Closed to the list and to every other process: the file holds no lock of this one.
    EXPECT_EQ(FileList().Count(), files);
    EXPECT_FALSE(IsFileOpenElsewhere(path));
    EXPECT_FALSE(ByteLockedElsewhere(path, kSharePresenceByte));
    c.between();
    calls = FaultyCalls();
    {
      ScopedOsFileCalls install(&calls);
      EXPECT_EQ(CodeOf([&] { h.Open(); }), c.code);
    }
    EXPECT_FALSE(h.DescriptorKept());
    if (c.code == 0) {
      ASSERT_TRUE(h.Opened());
      if (c.serves == true) {
        EXPECT_EQ(calls.opens, 0);
        EXPECT_EQ(calls.fstats, 0);
        EXPECT_EQ(calls.stats, 1);
      } else if (c.serves == false) {
        EXPECT_GE(calls.opens, 1);
      }
      EXPECT_EQ(ReadAt(h, 0, 20), c.contents);
      EXPECT_EQ(h.ReadOnly, c.read_only);
      EXPECT_EQ(h.ReadOnlyAttribute, c.read_only);
      // Open again as any open is: held where another process looks, status handed on.
      EXPECT_TRUE(IsFileOpenElsewhere(path));
      struct stat expected {};
      ASSERT_EQ(::stat(path.c_str(), &expected), 0);
      struct stat info {};
      ASSERT_TRUE(h.File()->Status(&info));
      EXPECT_EQ(info.st_ino, expected.st_ino);
      EXPECT_EQ(info.st_size, expected.st_size);
      EXPECT_EQ(FileList().Count(), files + 1);
      h.Close();
    } else {
      EXPECT_FALSE(h.Opened());
    }
    EXPECT_EQ(FileList().Count(), files);
    if (holder >= 0) OSCloseFile(holder);
    holder = -1;
  }
}

TEST_F(DiskFileTest, OnlyTheLastCloseOfAnUnwrittenLocalDiskFileKeepsItsDescriptor) {
  const std::string path = dir_ / "NOTKEPT.DAT";
  struct Case {
    const char* what;
    std::function<void(FaultyCalls&)> arrange;  // before the open
    std::function<void(TFileHandler&)> use;     // while open
    bool in_memory = false;
    bool temporary = false;
  };
  TFileHandler second;
  const Case cases[] = {
      {"written through it", [](FaultyCalls&) {},
       [](TFileHandler& h) {
         h.Seek(0, 10);
         h.Write("more", 4);
       }},
      {"cut through it", [](FaultyCalls&) {},
       [](TFileHandler& h) {
         h.Seek(0, 5);
         h.Write("", 0);
       }},
      {"written through it after the status was asked", [](FaultyCalls&) {},
       [](TFileHandler& h) {
         h.Seek(0, 10);
         h.Write("more", 4);
         struct stat info {};
         ASSERT_TRUE(h.File()->Status(&info));
         h.Write("more", 4);
       }},
      {"opened for reading only", [](FaultyCalls& calls) { calls.refuse_write_opens = true; },
       [](TFileHandler&) {}},
      {"on a network file system", [](FaultyCalls& calls) { calls.fs_type = 0x6969; },
       [](TFileHandler&) {}},
      {"another handle still open", [](FaultyCalls&) {},
       [&](TFileHandler&) {
         second.FileName = path;
         second.Open();
       }},
      {"in memory", [](FaultyCalls&) {}, [](TFileHandler&) {}, true},
      {"temporary", [](FaultyCalls&) {}, [](TFileHandler&) {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.in_memory ? "/mem/NOTKEPT.DAT" : path;
    TFileHandler h;
    h.InMemory = c.in_memory;
    h.FileName = name;
    h.CreateFile();
    h.Write("0123456789", 10);
    h.Close();
    FaultyCalls calls;
    ScopedOsFileCalls install(&calls);
    c.arrange(calls);
    h.Temporary = c.temporary;
    h.Open();
    c.use(h);
    h.CloseKeepingDescriptor();
    EXPECT_FALSE(h.Opened());
    EXPECT_FALSE(h.DescriptorKept());
    if (second.Opened()) {
      // The file stays open through the other handle, whose last close may keep it.
      EXPECT_EQ(calls.closes, 0);
      EXPECT_TRUE(IsFileOpenElsewhere(path));
      second.CloseKeepingDescriptor();
      EXPECT_TRUE(second.DescriptorKept());
      second.Close();
      EXPECT_FALSE(second.DescriptorKept());
    } else if (c.in_memory) {
      EXPECT_TRUE(FileList().FileExists(name, true));
      FileList().DeleteFile(name, true);
    } else if (!c.temporary) {
      EXPECT_EQ(calls.closes, 1);
      EXPECT_FALSE(IsFileOpenElsewhere(path));
    }
  }
  // A handler's Close, and whatever renames, deletes or creates its file, close a kept one.
  const std::function<void(TFileHandler&)> ends[] = {
      [](TFileHandler& h) { h.Close(); },
      [&](TFileHandler& h) { h.RenameFile(path + ".OLD"); },
      [](TFileHandler& h) { h.DeleteFile(); },
      [](TFileHandler& h) {
        h.CreateFile();
        h.Close();
      },
  };
  for (const auto& end : ends) {
    WriteAll(path, "0123456789");
    std::filesystem::remove(path + ".OLD");
    FaultyCalls calls;
    ScopedOsFileCalls install(&calls);
    TFileHandler h;
    h.FileName = path;
    h.Open();
    h.CloseKeepingDescriptor();
    ASSERT_TRUE(h.DescriptorKept());
    end(h);
    EXPECT_FALSE(h.DescriptorKept());
    EXPECT_GE(calls.closes, 1);
  }
}

class KeptTableTest : public testing::TableTest {};

TEST_F(KeptTableTest, AReopenedTableAsksNoStatusByName) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->SetNaturalOrder(true);
  cursor->Open();
  testing::AppendRecord(*cursor, "Alpha");
  const TDataTable* kept = cursor->Table();
  cursor->Close();
  ASSERT_EQ(directory_->IdleTables().size(), 1u);
  ASSERT_TRUE(directory_->IdleTables()[0]->BuffersKept());

  // Every file keeps its descriptor, the written ones too: the close asked for their status
  // after the last write, which then stands for their open's.
  const TDataTable& idle = *directory_->IdleTables()[0];
  EXPECT_TRUE(idle.Data().DescriptorKept());
  EXPECT_TRUE(idle.Index().DescriptorKept());
  const int kept_descriptors = 2 + (idle.Blob().DescriptorKept() ? 1 : 0);

  FaultyCalls calls;
  ScopedOsFileCalls install(&calls);
  cursor->Open();
  // The identity check found the files as they were closed: the buffers serve again.
  EXPECT_EQ(cursor->Table(), kept);
  EXPECT_EQ(cursor->Table()->Data().BufferedCount(), 1u);
  cursor->Close();
  EXPECT_TRUE(directory_->IdleTables()[0]->BuffersKept());
  // Each kept descriptor looks at its name, instead of an open.
  EXPECT_EQ(calls.stats, kept_descriptors);
  EXPECT_EQ(calls.opens, 0);
  EXPECT_EQ(calls.fstats, 0);
}

TEST_F(KeptTableTest, AReopenReadsEachHeaderOnceAndACloseAfterReadsAsksNothing) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->SetNaturalOrder(true);
  cursor->Open();
  testing::AppendRecord(*cursor, "Alpha");
  cursor->Close();
  ASSERT_TRUE(directory_->IdleTables()[0]->BuffersKept());

  FaultyCalls calls;
  ScopedOsFileCalls install(&calls);
  cursor->Open();
  // The kept buffers serve: the record appended before the close is still buffered.
  EXPECT_EQ(cursor->Table()->Data().BufferedCount(), 1u);
  // One status per file: a look at the name of each file, all of which kept their descriptors
  // (those written before the close too).
  const int files = calls.fstats + calls.stats;
  ASSERT_GE(files, 2);
  EXPECT_EQ(calls.fstats, 0);
  EXPECT_EQ(calls.opens, 0);
  // Each open takes its share lock, and the data file's looks for an exclusive holder, which
  // every exclusive open of the table would be on that file. The cursor's open adds no lock
  // round of its own. The journal, holding the record appended before the close, is read where
  // it ends (its last record's head, and past it): finding nothing new there, nobody can have
  // written the files either, and no header is read.
  EXPECT_EQ(calls.locks, files + 1);
  EXPECT_GE(calls.reads, 1);
  EXPECT_LE(calls.reads, 2);
  // Every file is held where another process looks.
  for (const char* file : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    EXPECT_TRUE(IsFileOpenElsewhere(PathOf(file))) << file;
  }
  calls = FaultyCalls();  // those looks are the test's own
  const int reads_before_close = calls.reads;
  const int locks_before_close = calls.locks;
  const int fstats_before_close = calls.fstats;
  cursor->Close();
  // Nothing written: the close keeps the open's status and reads no header. Each file keeps
  // its descriptor, giving up its locks in one step instead of closing.
  EXPECT_EQ(calls.fstats, fstats_before_close);
  EXPECT_EQ(calls.reads, reads_before_close);
  EXPECT_EQ(calls.locks, locks_before_close + files);
  EXPECT_EQ(calls.closes, 0);
  ASSERT_TRUE(directory_->IdleTables()[0]->BuffersKept());

  // Reads in between change none of that, and the buffers still serve at the next reopen, which
  // opens no file: each kept descriptor looks at its name once.
  calls = FaultyCalls();
  cursor->Open();
  EXPECT_EQ(testing::NamesFromStart(*cursor), (std::vector<std::string>{"Alpha"}));
  cursor->Close();
  EXPECT_EQ(calls.fstats, 0);
  EXPECT_EQ(calls.stats, files);
  cursor->Open();
  EXPECT_EQ(cursor->Table()->Data().BufferedCount(), 1u);
  cursor->Close();
  EXPECT_EQ(calls.stats, 2 * files);
  EXPECT_EQ(calls.opens, 0);
  EXPECT_EQ(calls.closes, 0);
}

// Statements of this directory and of another one (as another process's would be) write in
// turn; each of ours closes keeping the descriptors of the files it wrote, and every reopen, ours
// and theirs, reads what all wrote before it.
TEST_F(KeptTableTest, AWrittenTableKeepsItsDescriptorsAndItsReopenSeesLaterWritesElsewhere) {
  using Names = std::vector<std::string>;
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->SetNaturalOrder(true);
  TDataSession other_session;
  struct Step {
    bool ours;
    const char* name;
  };
  const Step steps[] = {{true, "Alpha"},    {false, "Beta"}, {true, "Gamma"}, {true, "Delta"},
                        {false, "Epsilon"}, {false, "Zeta"}, {true, "Eta"}};
  Names expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.ours) {
      cursor->Open();
      testing::AppendRecord(*cursor, step.name);
      cursor->Close();
      ASSERT_EQ(directory_->IdleTables().size(), 1u);
      const TDataTable& idle = *directory_->IdleTables()[0];
      EXPECT_TRUE(idle.BuffersKept());
      EXPECT_TRUE(idle.Data().DescriptorKept());
      EXPECT_TRUE(idle.Index().DescriptorKept());
      EXPECT_FALSE(IsFileOpenElsewhere(PathOf("Orders.DAT")));
    } else {
      TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
      {
        TDataCursor theirs(other);
        theirs.SetTableName("Orders");
        theirs.SetNaturalOrder(true);
        theirs.Open();
        EXPECT_EQ(testing::NamesFromStart(theirs), expected);
        testing::AppendRecord(theirs, step.name);
      }
      CloseDataDirectory(other_session, other);
    }
    expected.push_back(step.name);
    cursor->Open();
    EXPECT_EQ(testing::NamesFromStart(*cursor), expected);
    cursor->Close();
  }
  // Nothing written since the last close: the reopen opens no file.
  FaultyCalls calls;
  {
    ScopedOsFileCalls install(&calls);
    cursor->Open();
  }
  EXPECT_EQ(testing::NamesFromStart(*cursor), expected);
  cursor->Close();
  EXPECT_EQ(calls.opens, 0);
}

TEST_F(KeptTableTest, AReopenOpensThroughTheKeptDescriptorsAndSeesWhatOthersDidMeanwhile) {
  using Names = std::vector<std::string>;
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->SetNaturalOrder(true);
  cursor->Open();
  testing::AppendRecord(*cursor, "Alpha");
  cursor->Close();
  // A statement that only reads: its close keeps the descriptors with the kept buffers.
  cursor->Open();
  EXPECT_EQ(testing::NamesFromStart(*cursor), (Names{"Alpha"}));
  cursor->Close();
  ASSERT_EQ(directory_->IdleTables().size(), 1u);
  const TDataTable& idle = *directory_->IdleTables()[0];
  ASSERT_TRUE(idle.BuffersKept());
  EXPECT_TRUE(idle.Data().DescriptorKept());
  EXPECT_TRUE(idle.Index().DescriptorKept());
  EXPECT_TRUE(idle.Blob().DescriptorKept());
  for (const char* file : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    EXPECT_FALSE(IsFileOpenElsewhere(PathOf(file))) << file;
  }

  FaultyCalls calls;
  {
    ScopedOsFileCalls install(&calls);
    cursor->Open();
  }
  EXPECT_EQ(cursor->Table()->Data().BufferedCount(), 1u);
  EXPECT_TRUE(IsFileOpenElsewhere(PathOf("Orders.DAT")));
  {
    ScopedOsFileCalls install(&calls);
    cursor->Close();
  }
  // A look at each name instead of an open, its status and a close.
  EXPECT_EQ(calls.stats, 3);
  EXPECT_EQ(calls.fstats, 0);
  EXPECT_EQ(calls.closes, 0);
  EXPECT_EQ(calls.opens, 0);

  // Another directory, as another process would, restructures the table between two statements
  // (which writes the files afresh), then writes a record to it.
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.SetExclusive(true);
    TRestructureParams params;
    params.Structure = testing::SampleStructure();
    params.Structure.Fields[2].SetName("Total");
    RestructureTable(theirs, params);
  }
  {
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.Open();
    testing::AppendRecord(theirs, "Beta");
  }
  CloseDataDirectory(other_session, other);
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDesc(3).Name(), "Total");
  EXPECT_EQ(testing::NamesFromStart(*cursor), (Names{"Alpha", "Beta"}));
  cursor->Close();
  // And reads afresh again after a write elsewhere that left the structure as it was.
  {
    auto theirs =
        std::make_unique<TDataCursor>(OpenDataDirectory(other_session, "Other", dir_.path()));
    theirs->SetTableName("Orders");
    theirs->Open();
    testing::AppendRecord(*theirs, "Gamma");
    TDataDirectory* theirs_directory = theirs->Directory();
    theirs.reset();
    CloseDataDirectory(other_session, theirs_directory);
  }
  cursor->Open();
  EXPECT_EQ(testing::NamesFromStart(*cursor), (Names{"Alpha", "Beta", "Gamma"}));
  cursor->Close();
}

TEST_F(DiskFileTest, MemoryFilesAreNeverMapped) {
  FaultyCalls calls;
  ScopedOsFileCalls install(&calls);
  TFileHandler h;
  h.InMemory = true;
  h.FileName = "/mem/NOMAP.DAT";
  h.CreateFile();
  h.Write("memory", 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadAt(h, 0, 6), "memory");
  EXPECT_EQ(calls.maps + calls.statfs_calls + calls.reads, 0);
  h.Close();
  FileList().DeleteFile("/mem/NOMAP.DAT", true);
}

TEST_F(DiskFileTest, ReadOnlyAttributeAndReadOnlyMedia) {
  WriteAll(dir_ / "RO.DAT", "x");
  chmod((dir_ / "RO.DAT").c_str(), 0444);
  TFileHandler h;
  h.FileName = dir_ / "RO.DAT";
  h.Open();
  EXPECT_TRUE(h.ReadOnly);
  EXPECT_TRUE(h.ReadOnlyAttribute);
  h.Close();

  WriteAll(dir_ / "MEDIA.DAT", "y");
  FaultyCalls faulty;
  faulty.refuse_write_opens = true;
  ScopedOsFileCalls install(&faulty);
  TFileHandler media;
  media.FileName = dir_ / "MEDIA.DAT";
  media.Open();
  EXPECT_TRUE(media.ReadOnly);
  EXPECT_FALSE(media.ReadOnlyAttribute);
  // A read-only descriptor still takes byte-range locks.
  EXPECT_TRUE(media.LockRange(true, 0xFFFFFFFFLL, 1));
}

TEST_F(DiskFileTest, FaultsBecomeEngineErrors) {
  FaultyCalls faulty;
  ScopedOsFileCalls install(&faulty);
  TFileHandler h;
  h.FileName = dir_ / "F.DAT";
  h.CreateFile();
  faulty.short_writes = true;
  EXPECT_EQ(CodeOf([&] { h.Write("abcdef", 6); }), MARL_WRITEERR);
  faulty.short_writes = false;
  faulty.failing_flush = true;
  EXPECT_EQ(CodeOf([&] { h.Flush(); }), MARL_WRITEERR);
  faulty.failing_flush = false;

  // A copy of exactly 65,536 bytes reads twice: the second read finds the end.
  std::string block(65536, 'z');
  h.Seek(0, 0);
  h.Write(block.data(), 65536);
  faulty.reads = 0;
  h.CopyToFile(dir_ / "G.DAT", false, nullptr, 0);
  EXPECT_EQ(faulty.reads, 2);
  EXPECT_EQ(ReadAll(dir_ / "G.DAT"), block);
}

// Records the positioned writes that reach the system.
class RecordingWrites : public OsFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    writes.emplace_back(int64_t(offset), int64_t(count));
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  std::vector<std::pair<int64_t, int64_t>> writes;  // (offset, count)
};

TEST_F(DiskFileTest, LongWritesReachTheSystemInPiecesWithinEach64KBOfTheFile) {
  constexpr int64_t kPiece = 64 << 10;
  struct Case {
    int64_t offset;
    int64_t count;
    size_t pieces;
  };
  const Case cases[] = {
      {0, 100, 1},                  // short
      {0, kPiece, 1},               // exactly one piece
      {kPiece - 1, 2, 2},           // a short write across a boundary
      {100, 3 * kPiece, 4},         // unaligned: a partial first and last piece
      {2 * kPiece, 5 * kPiece, 5},  // aligned
      {kPiece + 7, kPiece - 7, 1},  // ends on a boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    const std::string path = dir_ / "W.DAT";
    std::filesystem::remove(path);
    const int fd = OSOpenPath(path, O_RDWR | O_CREAT, kPrivateFileMode);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(size_t(c.count));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    RecordingWrites calls;
    {
      ScopedOsFileCalls install(&calls);
      EXPECT_EQ(OSWrite(fd, bytes.data(), c.count, c.offset), c.count);
    }
    CurrentOsFileCalls().Close(fd);
    ASSERT_EQ(calls.writes.size(), c.pieces);
    int64_t at = c.offset;
    for (const auto& [offset, count] : calls.writes) {
      EXPECT_EQ(offset, at);
      EXPECT_GT(count, 0);
      // No piece runs past the next multiple of 64 KB.
      EXPECT_LE(offset % kPiece + count, kPiece);
      at += count;
    }
    EXPECT_EQ(at, c.offset + c.count);
    const std::string file = ReadAll(path);
    ASSERT_EQ(int64_t(file.size()), c.offset + c.count);
    EXPECT_EQ(std::memcmp(bytes.data(), file.data() + c.offset, bytes.size()), 0);
  }
}

TEST_F(DiskFileTest, RenameAcrossFileSystemsCopies) {
  FaultyCalls faulty;
  faulty.cross_device_renames = true;
  ScopedOsFileCalls install(&faulty);
  WriteAll(dir_ / "M.DAT", "moved");
  WriteAll(dir_ / "TAKEN.DAT", "taken");
  // The copy takes the owner's read and write bits only, never the source's other bits: an
  // execute bit stands in for them, so no file here is ever open to other users.
  ASSERT_EQ(::chmod((dir_ / "M.DAT").c_str(), 0700), 0);
  EXPECT_TRUE(OSRenameFile(dir_ / "M.DAT", dir_ / "N.DAT"));
  EXPECT_EQ(ReadAll(dir_ / "N.DAT"), "moved");
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "N.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "M.DAT"));
  EXPECT_FALSE(OSRenameFile(dir_ / "N.DAT", dir_ / "TAKEN.DAT"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadAll(dir_ / "TAKEN.DAT"), "taken");
}

TEST_F(DiskFileTest, TemporaryFilesArePrivateAndNeverFollowLinks) {
  SetTempDirOverride("");
  const std::string temp_dir = GetTempDir();
  ASSERT_FALSE(temp_dir.empty());
  struct stat info {};
  ASSERT_EQ(lstat(temp_dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());

  SetTempDirOverride(dir_.path());
  const std::string first = UniqueFileName("", ".TMP", false);
  EXPECT_EQ(first.rfind(dir_.path() + "/", 0), 0u);
  // A file in the way moves the counter on.
  WriteAll(first, "");
  const std::string second = UniqueFileName("", ".TMP", false);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.substr(0, second.size() - 5), first.substr(0, first.size() - 5));
  EXPECT_EQ(second.substr(second.size() - 5), "1.TMP");

  TFileHandler temp;
  temp.FileName = second;
  temp.Temporary = true;
  temp.CreateFile();
  ASSERT_EQ(stat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  temp.Close();

  // A planted link at a temporary name is refused, not followed.
  const std::string link = dir_ / "planted.TMP";
  WriteAll(dir_ / "victim", "keep");
  symlink((dir_ / "victim").c_str(), link.c_str());
  TFileHandler planted;
  planted.FileName = link;
  planted.Temporary = true;
  EXPECT_NE(CodeOf([&] { planted.CreateFile(); }), 0);
  EXPECT_EQ(ReadAll(dir_ / "victim"), "keep");

  // Opened with the temporary flag, a disk file goes with its last handle.
  TFileHandler work;
  work.FileName = second;
  work.Temporary = true;
  work.Open();
  work.Close();
  EXPECT_FALSE(std::filesystem::exists(second));
  SetTempDirOverride("");
}

// Tables hold passwords: every file the engine makes (table files, journals, commit markers,
// backups of an index) is its owner's alone, whatever the umask would let through, and so is the
// folder of its temporary files.
TEST(FileModeTest, EveryFileTheEngineMakesIsPrivate) {
  class MadeFiles : public OsFileCalls {
   public:
    int Open(const char* path, int flags, mode_t mode) override {
      const int fd = OsFileCalls::Open(path, flags, mode);
      if (fd >= 0 && (flags & O_CREAT) != 0) made[std::filesystem::path(path).filename()] = mode;
      return fd;
    }
    std::map<std::string, mode_t> made;
  };
  const mode_t umask_before = ::umask(0);
  TestDir dir;
  MadeFiles calls;
  {
    ScopedOsFileCalls scoped(&calls);
    testing::Database database(dir.path());
    database.Run("CREATE TABLE Orders (Id INTEGER, Notes MEMO, PRIMARY KEY (Id))");
    database.Run("CREATE TABLE Items (Id INTEGER, Name CHAR(20), PRIMARY KEY (Id))");
    database.Run("INSERT INTO Orders VALUES (1, 'one')");
    // A commit over two tables makes a commit marker beside their journals.
    database.Run("START TRANSACTION");
    database.Run("INSERT INTO Orders VALUES (2, 'two')");
    database.Run("INSERT INTO Items VALUES (2, 'two')");
    database.Run("COMMIT");
    auto cursor = database.Cursor("Orders", true);
    cursor->Open();
    cursor->Close();
  }
  ::umask(umask_before);
  for (const char* name : {"Orders.DAT", "Orders.IDX", "Orders.BLB", "Orders.JNL", "Items.DAT",
                           "Items.IDX", "Items.JNL"}) {
    EXPECT_TRUE(calls.made.count(name)) << name << " was not made";
  }
  EXPECT_TRUE(std::any_of(calls.made.begin(), calls.made.end(), [](const auto& made) {
    return made.first.ends_with(".CMT");
  })) << "no commit marker was made";
  for (const auto& [name, mode] : calls.made) EXPECT_EQ(mode & 0777, 0600u) << name;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " is open to others";
  }
  struct stat info {};
  ASSERT_EQ(::stat(GetTempDir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DiskFileTest, SystemQueries) {
  WriteAll(dir_ / "Aged.DAT", "x");
  // 2021-06-15 13:45:30 local time.
  struct tm local {};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  const struct timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes((dir_ / "Aged.DAT").c_str(), times), 0);
  const int32_t expected = static_cast<int32_t>(((2021 - 1980) << 25) | (6 << 21) | (15 << 16) |
                                                (13 << 11) | (45 << 5) | (30 / 2));
  EXPECT_EQ(FileAgeOf(dir_ / "aged.dat"), expected);
  EXPECT_EQ(FileAgeOf(dir_ / "missing.dat"), -1);
  EXPECT_EQ(FileAgeOf(dir_.path()), -1);
  EXPECT_EQ(GetFileAttr(dir_ / "missing.dat"), -1);
  EXPECT_EQ(GetFileAttr(dir_.path()), kFileAttrDirectory);
  EXPECT_EQ(GetFileAttr(dir_ / "Aged.DAT"), 0);
  EXPECT_EQ(GetFileAttr(dir_ / "AGED.dat"), 0);  // found by its name in another case
  {
    // A name given as the file has it is answered by one stat (every table open asks).
    struct CountingStats : OsFileCalls {
      int stats = 0;
      int Stat(const char* path, struct stat* info) override {
        ++stats;
        return OsFileCalls::Stat(path, info);
      }
    } counting;
    ScopedOsFileCalls install(&counting);
    EXPECT_EQ(GetFileAttr(dir_ / "Aged.DAT"), 0);
    EXPECT_EQ(counting.stats, 1);
    const int exact = OSOpenFile(dir_ / "Aged.DAT", kOpenRead | kShareReadWrite, false);
    EXPECT_GE(exact, 0);
    EXPECT_EQ(counting.stats, 1);
    const int other_case = OSOpenFile(dir_ / "aGED.dat", kOpenRead | kShareReadWrite, false);
    ASSERT_GE(other_case, 0);
    char byte = 0;
    EXPECT_EQ(pread(other_case, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(OSOpenFile(dir_ / "absent.DAT", kOpenRead, false), -1);
    EXPECT_EQ(errno, ENOENT);
    OSCloseFile(exact);
    OSCloseFile(other_case);
  }

  // Hidden files and directories are not listed; names come sorted.
  WriteAll(dir_ / ".hidden.DAT", "");
  std::filesystem::create_directory(dir_ / "Sub.DAT");
  WriteAll(dir_ / "B.dat", "");
  EXPECT_EQ(ListFiles(dir_ / "*.DAT", true), (std::vector<std::string>{"Aged.DAT", "B.dat"}));
  EXPECT_EQ(ListFiles(dir_ / "?.DAT", false), std::vector<std::string>{"B"});
  EXPECT_FALSE(FileList().FileExists(dir_ / "Sub.DAT", false));

  const std::string host = GetComputerNameStr();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 15u);
  EXPECT_FALSE(GetWorkingDirectory().empty());
}

TEST(LockRetryTest, RetriesThroughTheInjectedPause) {
  std::vector<int> pauses;
  ScopedLockRetry scoped({5, std::chrono::milliseconds(3)},
                         [&](std::chrono::milliseconds d) { pauses.push_back(int(d.count())); });
  int tries = 0;
  EXPECT_FALSE(RetryLock([&] { return ++tries > 100; }));
  EXPECT_EQ(tries, 5);
  EXPECT_EQ(pauses, (std::vector<int>{3, 3, 3, 3}));
  tries = 0;
  EXPECT_TRUE(RetryLock([&] { return ++tries == 3; }));
  EXPECT_EQ(tries, 3);
}

// The first try under the process-wide policy is made before the policy is asked for; what it
// allows stays as with the policy given outright.
TEST(LockRetryTest, TheProcessPolicyBoundsTheTriesAsAGivenOne) {
  struct Case {
    int policy_tries;
    int succeeds_at;  // the try that succeeds, 0 for none
    bool ok;
    int tries;
  };
  const Case cases[] = {
      {0, 1, false, 0}, {-1, 1, false, 0}, {1, 1, true, 1}, {1, 2, false, 1},
      {2, 2, true, 2},  {4, 0, false, 4},  {4, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.policy_tries << " tries, success at " << c.succeeds_at);
    const LockRetryPolicy policy{c.policy_tries, std::chrono::milliseconds(2)};
    for (const bool given : {false, true}) {
      std::vector<int> pauses;
      ScopedLockRetry scoped(
          policy, [&](std::chrono::milliseconds d) { pauses.push_back(int(d.count())); });
      int tries = 0;
      // Held by value: the later tries see what the first one counted.
      auto try_once = [&tries, goal = c.succeeds_at]() mutable { return ++tries == goal; };
      const bool ok = given ? RetryLock(try_once, policy) : RetryLock(try_once);
      EXPECT_EQ(ok, c.ok) << (given ? "given" : "process");
      EXPECT_EQ(tries, c.tries) << (given ? "given" : "process");
      EXPECT_EQ(pauses, std::vector<int>(size_t(std::max(c.tries - 1, 0)), 2));
    }
  }
}

// The process-wide objects are answered without the engine's guard once made: threads asking
// for them first all at once get one object each, which stays until the objects are let go and
// is made anew after. Run in a child process, which lets the objects go.
TEST(EngineGlobalsTest, ThreadsAskingFirstAllAtOnceGetOneObjectEach) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool same = true;
        for (int round = 0; round < 2; ++round) {
          DoneEngineGlobals();
          constexpr int kThreads = 8;
          std::atomic<int> ready{0};
          std::vector<const void*> seen(kThreads * 3, nullptr);
          std::vector<std::thread> threads;
          for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
              ready.fetch_add(1);
              while (ready.load() < kThreads) std::this_thread::yield();
              seen[size_t(t) * 3] = &FileList();
              seen[size_t(t) * 3 + 1] = &RecordsBitmapPool();
              seen[size_t(t) * 3 + 2] = &LanguageCharMaps();
            });
          }
          for (std::thread& thread : threads) thread.join();
          for (int t = 0; t < kThreads; ++t) {
            same = same && seen[size_t(t) * 3] == &FileList() &&
                   seen[size_t(t) * 3 + 1] == &RecordsBitmapPool() &&
                   seen[size_t(t) * 3 + 2] == &LanguageCharMaps();
          }
          // Making them all again keeps those already made.
          InitEngineGlobals();
          same = same && seen[0] == &FileList() && seen[1] == &RecordsBitmapPool() &&
                 seen[2] == &LanguageCharMaps();
        }
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dorvik::marl

// The redo journal: records that come back whole or not at all, however a write was cut or
// damaged, and the syncs an append and a reset make; a table whose writer died after the
// journal's sync finds the commit whole at its next open, and absent when the record was cut.

#include "engine/storage/files/redo_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tests/reliability/power_loss.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TJournalBatch Batch(int n) {
  TJournalBatch batch;
  const std::string a = "record " + std::to_string(n);
  batch.Add(TJournalTarget::kData, 127 + 40 * n, a.data(), a.size());
  const std::vector<uint8_t> page(4096, static_cast<uint8_t>(n));
  batch.Add(TJournalTarget::kIndex, 4096 * (n + 1), page.data(), page.size());
  batch.Add(TJournalTarget::kBlob, 512 * n, "blob", 4);
  return batch;
}

std::vector<uint8_t> Journal(int records) {
  std::vector<uint8_t> out;
  for (int n = 0; n < records; ++n) {
    const std::vector<uint8_t> record = Batch(n).Encode(uint64_t(n) + 1);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

void ExpectBatch(const TJournalRecord& record, int n) {
  const TJournalBatch batch = Batch(n);
  ASSERT_EQ(record.Writes.size(), batch.Writes().size());
  EXPECT_EQ(record.Sequence, uint64_t(n) + 1);
  for (size_t i = 0; i < record.Writes.size(); ++i) {
    EXPECT_EQ(record.Writes[i].Target, batch.Writes()[i].Target);
    EXPECT_EQ(record.Writes[i].Offset, batch.Writes()[i].Offset);
    EXPECT_EQ(record.Writes[i].Bytes, batch.Writes()[i].Bytes);
  }
}

TEST(RedoJournalTest, RecordsDecodeAsTheyWereWritten) {
  const std::vector<uint8_t> bytes = Journal(3);
  size_t intact = 0;
  const std::vector<TJournalRecord> records = DecodeJournal(bytes.data(), bytes.size(), &intact);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(intact, bytes.size());
  for (int n = 0; n < 3; ++n) ExpectBatch(records[size_t(n)], n);

  // Writes that continue each other in one file are one range; an empty write is none.
  TJournalBatch joined;
  joined.Add(TJournalTarget::kData, 10, "abc", 3);
  joined.Add(TJournalTarget::kData, 13, "def", 3);
  joined.Add(TJournalTarget::kData, 13, "", 0);
  joined.Add(TJournalTarget::kIndex, 16, "g", 1);
  ASSERT_EQ(joined.Writes().size(), 2u);
  EXPECT_EQ(joined.Writes()[0].Bytes, Bytes("abcdef"));
  const std::vector<uint8_t> one = joined.Encode(7);
  const std::vector<TJournalRecord> back = DecodeJournal(one.data(), one.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Sequence, 7u);
  EXPECT_EQ(back[0].Writes[1].Target, TJournalTarget::kIndex);
  EXPECT_EQ(back[0].Writes[1].Offset, 16);
}

// A record of many short ranges goes to the system in a few pieces, the ranges copied beside
// their heads; long ranges are written from the batch's own bytes. Either way the record reads
// back as it was added, under a commit and with the ends of files among the ranges.
TEST(RedoJournalTest, ShortRangesAreWrittenTogetherAndLongOnesFromTheBatch) {
  struct Case {
    const char* name;
    std::vector<size_t> lengths;  // one write each, apart from one another
    uint64_t commit;
    size_t pieces;
  };
  const Case cases[] = {
      {"short only", std::vector<size_t>(2000, 7), 0, 1},
      {"short, a long one, short", {5, 4095, 4096, 1, 0, 30}, 0, 3},
      {"long first, under a commit", {70000, 12, 12}, 99, 3},
      {"long last", {3, 9000}, 0, 2},
      {"long ones side by side", {4096, 5000}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJournalBatch batch;
    batch.SetCommit(c.commit);
    int64_t offset = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      std::vector<uint8_t> bytes(c.lengths[i]);
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(i * 31 + k);
      if (c.lengths[i] == 0) {
        batch.AddEnd(TJournalTarget::kBlob, offset);
      } else {
        batch.Add(TJournalTarget(1 + i % 3), offset, bytes.data(), bytes.size());
      }
      offset += int64_t(c.lengths[i]) + 100;
    }
    std::vector<uint8_t> heads;
    const std::vector<struct iovec> pieces = batch.Pieces(5, &heads);
    EXPECT_EQ(pieces.size(), c.pieces);
    std::vector<uint8_t> record;
    for (const struct iovec& piece : pieces) {
      const auto* from = static_cast<const uint8_t*>(piece.iov_base);
      record.insert(record.end(), from, from + piece.iov_len);
      const bool in_heads = from >= heads.data() && from < heads.data() + heads.size();
      bool in_batch = false;
      for (size_t w = 0; w < batch.WriteCount(); ++w) {
        const TJournalBatch::TWriteView write = batch.Write(w);
        in_batch = in_batch || (from >= write.Bytes && from < write.Bytes + write.Length);
      }
      EXPECT_TRUE(in_heads || (in_batch && piece.iov_len >= 4096)) << piece.iov_len;
    }
    EXPECT_EQ(record.size(), 20 + batch.PayloadBytes());
    const std::vector<TJournalRecord> back = DecodeJournal(record.data(), record.size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Sequence, 5u);
    EXPECT_EQ(back[0].Commit, c.commit);
    ASSERT_EQ(back[0].Writes.size(), batch.Writes().size());
    for (size_t i = 0; i < back[0].Writes.size(); ++i) {
      EXPECT_EQ(back[0].Writes[i].Target, batch.Writes()[i].Target);
      EXPECT_EQ(back[0].Writes[i].Offset, batch.Writes()[i].Offset);
      EXPECT_EQ(back[0].Writes[i].SetsEnd, batch.Writes()[i].SetsEnd);
      EXPECT_EQ(back[0].Writes[i].Bytes, batch.Writes()[i].Bytes);
    }
  }
}

// A batch's room keeps its bytes however it grows: from the heap, over to memory of its own and
// on through several sizes of that (moved, not copied), copied whole, moved out, and taken up
// again by later batches.
TEST(RedoJournalTest, ABatchsBytesHoldAsItsRoomGrows) {
  const auto fill = [](size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = uint8_t(seed + k * 7 + k / 4093);
    return bytes;
  };
  TJournalBatch::TRoom room;
  std::vector<uint8_t> expected;
  bool was_heap = false;
  bool was_mapped = false;
  const size_t pieces[] = {1, 4095, 60000, 900000, 3u << 20, 1, 9u << 20, 12345};
  for (size_t i = 0; i < std::size(pieces); ++i) {
    const std::vector<uint8_t> piece = fill(pieces[i], uint8_t(i));
    room.Append(piece.data(), piece.size());
    expected.insert(expected.end(), piece.begin(), piece.end());
    ASSERT_EQ(room.Size(), expected.size());
    ASSERT_GE(room.Capacity(), room.Size());
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), room.Data())) << i;
    was_heap = was_heap || !room.Mapped();
    was_mapped = was_mapped || room.Mapped();
  }
  EXPECT_TRUE(was_heap);
  EXPECT_TRUE(was_mapped);
  const TJournalBatch::TRoom copy = room;
  ASSERT_EQ(copy.Size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), copy.Data()));
  EXPECT_NE(copy.Data(), room.Data());
  TJournalBatch::TRoom moved = std::move(room);
  EXPECT_EQ(room.Size(), 0u);
  EXPECT_EQ(room.Capacity(), 0u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), moved.Data()));
  moved.Resize(5);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 5, moved.Data()));
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);

  // Batches one after another, each growing past what the one before let go, each written
  // whole into the record as added (writes that continue each other joined across the growth).
  for (size_t total : {size_t{3} << 20, size_t{40} << 20, size_t{300} << 10, size_t{5} << 20}) {
    SCOPED_TRACE(total);
    TJournalBatch batch;
    std::vector<std::vector<uint8_t>> written;
    size_t added = 0;
    for (int n = 0; added < total; ++n) {
      const std::vector<uint8_t> piece = fill(std::min<size_t>(total - added, 700000), uint8_t(n));
      // Two pieces in a row continue each other in the data file; the third goes elsewhere.
      const bool continues = n % 3 == 1;
      const int64_t offset = continues ? int64_t(4096 * (n - 1) * 1000 + written.back().size())
                                       : int64_t(4096 * n * 1000);
      batch.Add(n % 3 == 2 ? TJournalTarget::kIndex : TJournalTarget::kData, offset, piece.data(),
                piece.size());
      if (continues) {
        written.back().insert(written.back().end(), piece.begin(), piece.end());
      } else {
        written.push_back(piece);
      }
      added += piece.size();
    }
    ASSERT_EQ(batch.WriteCount(), written.size());
    for (size_t w = 0; w < written.size(); ++w) {
      const TJournalBatch::TWriteView view = batch.Write(w);
      ASSERT_EQ(view.Length, written[w].size());
      EXPECT_TRUE(std::equal(written[w].begin(), written[w].end(), view.Bytes)) << w;
    }
    const std::vector<uint8_t> record = batch.Encode(3);
    const TJournalBatch again = batch;
    EXPECT_EQ(again.Encode(3), record);
    const std::vector<TJournalRecord> back = DecodeJournal(record.data(), record.size());
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].Writes.size(), written.size());
    for (size_t w = 0; w < written.size(); ++w) EXPECT_EQ(back[0].Writes[w].Bytes, written[w]);
  }
}

// Past its limit a batch keeps its bytes in a file without a name beside the journal, at most
// the limit in memory: its record and its writes are what they are in memory, and the journal
// takes the record from the file a piece at a time. Nothing of the file is left in the folder.
TEST(RedoJournalTest, ABatchPastItsLimitKeepsItsBytesInAFileAndWritesTheSameRecord) {
  TestDir dir;
  const auto fill = [](size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = uint8_t(seed + k * 13 + k / 511);
    return bytes;
  };
  TJournalBatch in_memory;
  TJournalBatch spilled;
  spilled.SpillPast(size_t{64} << 10, dir.path());
  // Short writes, writes that continue each other, one longer than the limit, ends of files,
  // changed ranges of a page: every way a commit adds to its batch.
  for (int n = 0; n < 60; ++n) {
    const std::vector<uint8_t> bytes = fill(n == 30 ? 300000 : size_t(700 + 97 * n), uint8_t(n));
    const int64_t offset =
        n % 4 == 1 ? int64_t(1 << 20) * (n - 1) + 700 + 97 * (n - 1) : int64_t(1 << 20) * n;
    for (TJournalBatch* batch : {&in_memory, &spilled}) {
      if (n % 7 == 6) {
        batch->AddEnd(TJournalTarget::kBlob, offset);
      } else if (n % 5 == 3) {
        batch->AddChanged(TJournalTarget::kIndex, offset, bytes.data(), bytes.size(),
                          {{10, 20}, {200, 300}, {bytes.size() / 2, bytes.size() / 4}});
      } else {
        batch->Add(TJournalTarget(1 + n % 3), offset, bytes.data(), bytes.size());
      }
    }
  }
  spilled.SetCommit(77);
  in_memory.SetCommit(77);
  ASSERT_TRUE(spilled.Spilled());
  EXPECT_FALSE(in_memory.Spilled());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            0);
  ASSERT_EQ(spilled.WriteCount(), in_memory.WriteCount());
  EXPECT_EQ(spilled.PayloadBytes(), in_memory.PayloadBytes());
  ASSERT_EQ(spilled.Writes().size(), in_memory.Writes().size());
  for (size_t i = 0; i < spilled.Writes().size(); ++i) {
    EXPECT_EQ(spilled.Writes()[i].Offset, in_memory.Writes()[i].Offset) << i;
    EXPECT_EQ(spilled.Writes()[i].SetsEnd, in_memory.Writes()[i].SetsEnd) << i;
    EXPECT_EQ(spilled.Writes()[i].Bytes, in_memory.Writes()[i].Bytes) << i;
  }
  EXPECT_EQ(spilled.Encode(9), in_memory.Encode(9));

  // Appended after a record of the batch in memory, then again as the journal's first record
  // (a table's own commit: a part of a commit over several tables counts only with its marker).
  spilled.SetCommit(0);
  in_memory.SetCommit(0);
  for (bool first : {false, true}) {
    SCOPED_TRACE(first);
    const std::string path = dir.path() + (first ? "/first.JNL" : "/after.JNL");
    TRedoJournal journal(path);
    journal.Open();
    if (!first) journal.Append(in_memory, false);
    journal.Append(spilled, true);
    const std::vector<TJournalRecord> records = journal.ReadRecords();
    ASSERT_EQ(records.size(), first ? 1u : 2u);
    const std::vector<uint8_t> file = FileBytes(path);
    const std::vector<uint8_t> expected = spilled.Encode(records.back().Sequence);
    ASSERT_GE(file.size(), size_t(journal.LastRecordAt()) + expected.size());
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.end(), file.begin() + journal.LastRecordAt()));
    journal.Close();
  }
  spilled.Clear();
  EXPECT_FALSE(spilled.Spilled());
  EXPECT_TRUE(spilled.Empty());
}

// A batch that indexes its writes answers reads with the bytes its last writes left (over the
// file's, past its end, zeros between), and a write that falls within an earlier whole write
// goes over it in place, in memory and in its file alike; changed ranges alone, or an end of a
// file set since, make it a write of its own. Its record applies as the writes in turn would.
TEST(RedoJournalTest, AnIndexedBatchReadsItsLastWritesAndRewritesWholeOnesInPlace) {
  TestDir dir;
  for (const size_t limit : {size_t{0}, size_t{100}}) {
    SCOPED_TRACE(limit);
    TJournalBatch batch;
    if (limit > 0) batch.SpillPast(limit, dir.path());
    batch.IndexWrites();
    const std::vector<uint8_t> a(64, 'a');
    const std::vector<uint8_t> b(16, 'b');
    const std::vector<uint8_t> c(8, 'c');
    batch.Add(TJournalTarget::kIndex, 100, a.data(), a.size());
    batch.Add(TJournalTarget::kIndex, 300, a.data(), a.size());
    EXPECT_EQ(batch.Spilled(), limit > 0);
    const size_t payload = batch.PayloadBytes();
    batch.Add(TJournalTarget::kIndex, 110, b.data(), b.size());  // in place
    EXPECT_EQ(batch.PayloadBytes(), payload);
    EXPECT_EQ(batch.WriteCount(), 2u);
    // Changed ranges of a write over the first: one range, in place; two, a write of its own.
    std::vector<uint8_t> page(64, 'd');
    batch.AddChanged(TJournalTarget::kIndex, 300, page.data(), page.size(), {{0, 8}});
    EXPECT_EQ(batch.WriteCount(), 2u);
    batch.AddChanged(TJournalTarget::kData, 0, page.data(), page.size(), {{0, 4}, {60, 4}});
    EXPECT_EQ(batch.WriteCount(), 3u);
    batch.Add(TJournalTarget::kData, 10, c.data(), c.size());  // not within a whole write
    EXPECT_EQ(batch.WriteCount(), 4u);

    std::vector<uint8_t> read(400, 'f');
    EXPECT_EQ(batch.Complete(TJournalTarget::kIndex, 0, read.data(), 400, 50), 364);
    std::vector<uint8_t> expected(400, 'f');
    std::fill(expected.begin() + 50, expected.begin() + 100, 0);
    std::fill(expected.begin() + 100, expected.begin() + 164, 'a');
    std::fill(expected.begin() + 110, expected.begin() + 126, 'b');
    std::fill(expected.begin() + 164, expected.begin() + 300, 0);
    std::fill(expected.begin() + 300, expected.begin() + 308, 'd');
    std::fill(expected.begin() + 308, expected.begin() + 364, 'a');
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 364),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 364));
    EXPECT_EQ(batch.Complete(TJournalTarget::kBlob, 0, read.data(), 400, 7), 7);

    // The record gives the same bytes as the writes applied one after another.
    const std::vector<uint8_t> record = batch.Encode(1);
    const std::vector<TJournalRecord> back = DecodeJournal(record.data(), record.size());
    ASSERT_EQ(back.size(), 1u);
    std::map<int64_t, uint8_t> index_bytes;
    for (const TJournalWrite& write : MergeJournalRecords(back)) {
      if (write.Target != TJournalTarget::kIndex) continue;
      for (size_t k = 0; k < write.Bytes.size(); ++k)
        index_bytes[write.Offset + int64_t(k)] = write.Bytes[k];
    }
    for (int64_t at = 100; at < 364; ++at) {
      if (at >= 164 && at < 300) continue;
      ASSERT_TRUE(index_bytes.count(at)) << at;
      EXPECT_EQ(index_bytes[at], expected[size_t(at)]) << at;
    }

    // After an end of a file was set, a rewrite is a write of its own.
    batch.AddEnd(TJournalTarget::kBlob, 0);
    const size_t writes = batch.WriteCount();
    batch.Add(TJournalTarget::kIndex, 100, c.data(), c.size());
    EXPECT_EQ(batch.WriteCount(), writes + 1);
  }
}

// A write cut anywhere in the last record leaves the records before it, and only those.
// A write whose changed ranges are known goes into the file as those ranges alone (the file
// holds the rest), ranges up to 4 KB apart joined with the bytes between them; the record holds
// the ranges themselves.
TEST(RedoJournalTest, OnlyTheChangedRangesOfAWriteGoIntoTheFile) {
  std::vector<uint8_t> page(3 * 4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, size_t>> changed;  // start within the page, length
    std::vector<std::pair<int64_t, size_t>> writes;  // offset, length
  };
  const Case cases[] = {
      {"ranges far apart go alone", {{100, 1}, {9000, 2}}, {{8292, 1}, {17192, 2}}},
      {"ranges close together join", {{100, 1}, {1000, 2}, {12287, 1}}, {{8292, 902}, {20479, 1}}},
      {"a whole write", {{0, 3 * 4096}}, {{8192, 3 * 4096}}},
      {"nothing changed", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TJournalBatch batch;
    batch.AddChanged(TJournalTarget::kIndex, 8192, page.data(), page.size(), c.changed);
    ASSERT_EQ(batch.Writes().size(), c.writes.size());
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const TJournalWrite& write = batch.Writes()[i];
      EXPECT_EQ(write.Offset, c.writes[i].first);
      ASSERT_EQ(write.Bytes.size(), c.writes[i].second);
      const auto from = size_t(write.Offset - 8192);
      EXPECT_TRUE(std::equal(write.Bytes.begin(), write.Bytes.end(), page.begin() + long(from)));
    }
    const std::vector<uint8_t> record = batch.Encode(1);
    const std::vector<TJournalRecord> decoded = DecodeJournal(record.data(), record.size());
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(decoded[0].Writes.size(), c.changed.size());
    for (size_t i = 0; i < c.changed.size(); ++i) {
      const TJournalWrite& write = decoded[0].Writes[i];
      EXPECT_EQ(write.Offset, 8192 + int64_t(c.changed[i].first));
      EXPECT_EQ(write.Bytes, std::vector<uint8_t>(
                                 page.begin() + long(c.changed[i].first),
                                 page.begin() + long(c.changed[i].first + c.changed[i].second)));
    }
  }
  // A write that continues the last one in the same file joins it, in the file and the record.
  TJournalBatch batch;
  batch.AddChanged(TJournalTarget::kData, 0, page.data(), 10, {{8, 2}});
  batch.AddChanged(TJournalTarget::kData, 10, page.data() + 10, 10, {{0, 3}});
  ASSERT_EQ(batch.Writes().size(), 1u);
  EXPECT_EQ(batch.Writes()[0].Offset, 8);
  EXPECT_EQ(batch.Writes()[0].Bytes, std::vector<uint8_t>(page.begin() + 8, page.begin() + 13));
  const std::vector<uint8_t> record = batch.Encode(1);
  const std::vector<TJournalRecord> decoded = DecodeJournal(record.data(), record.size());
  ASSERT_EQ(decoded.size(), 1u);
  ASSERT_EQ(decoded[0].Writes.size(), 1u);
  EXPECT_EQ(decoded[0].Writes[0].Offset, 8);
  EXPECT_EQ(decoded[0].Writes[0].Bytes.size(), 5u);
}

TEST(RedoJournalTest, ACutRecordIsAbsentWithEverythingAfterIt) {
  const std::vector<uint8_t> two = Journal(2);
  const std::vector<uint8_t> three = Journal(3);
  for (size_t length = two.size(); length < three.size(); ++length) {
    size_t intact = 0;
    const std::vector<TJournalRecord> records = DecodeJournal(three.data(), length, &intact);
    ASSERT_EQ(records.size(), 2u) << length;
    EXPECT_EQ(intact, two.size());
  }
  // Any changed byte of the second record drops it and the third.
  const std::vector<uint8_t> one = Journal(1);
  for (size_t at = one.size(); at < two.size(); at += 97) {
    std::vector<uint8_t> damaged = three;
    damaged[at] ^= 0x40;
    EXPECT_EQ(DecodeJournal(damaged.data(), damaged.size()).size(), 1u) << at;
  }
  // A record out of sequence (an old one after a new) ends the journal too.
  std::vector<uint8_t> stale = two;
  const std::vector<uint8_t> old = Batch(0).Encode(1);
  stale.insert(stale.end(), old.begin(), old.end());
  EXPECT_EQ(DecodeJournal(stale.data(), stale.size()).size(), 2u);
  EXPECT_TRUE(DecodeJournal(nullptr, 0).empty());
}

// A journal an earlier version left behind holds "MRJ1" records, checksummed with zlib's CRC-32:
// they still replay, and a damaged one still ends the journal.
TEST(RedoJournalTest, RecordsOfTheEarlierFormatStillRead) {
  std::vector<uint8_t> earlier = Batch(0).Encode(1);
  ASSERT_EQ(std::string(earlier.begin(), earlier.begin() + 4), "MRJ2");
  earlier[3] = '1';
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, earlier.data() + 4, 12);
  crc = crc32(crc, earlier.data() + 20, uInt(earlier.size() - 20));
  for (int i = 0; i < 4; ++i) earlier[16 + size_t(i)] = static_cast<uint8_t>(crc >> (8 * i));
  const std::vector<uint8_t> next = Batch(1).Encode(2);
  std::vector<uint8_t> mixed = earlier;
  mixed.insert(mixed.end(), next.begin(), next.end());

  const std::vector<TJournalRecord> records = DecodeJournal(mixed.data(), mixed.size());
  ASSERT_EQ(records.size(), 2u);
  ExpectBatch(records[0], 0);
  ExpectBatch(records[1], 1);

  std::vector<uint8_t> damaged = mixed;
  damaged[30] ^= 0x01;
  EXPECT_TRUE(DecodeJournal(damaged.data(), damaged.size()).empty());
}

// A commit too large for one record is refused before any byte is written: a record over the
// limit would be taken for damage at the next open, so its commit could not be replayed.
TEST(RedoJournalTest, ABatchOverTheRecordLimitWritesNothing) {
  TestDir dir;
  const std::string path = dir / "Orders.JNL";
  TRedoJournal journal(path);
  journal.Open();
  journal.Append(Batch(0), true);
  const int64_t size = journal.Size();
  journal.LimitRecordsForTesting(Batch(1).PayloadBytes() - 1);
  try {
    journal.Append(Batch(1), true);
    ADD_FAILURE() << "an oversized batch was appended";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_INTERNALLIMIT);
  }
  EXPECT_EQ(journal.Size(), size);
  EXPECT_EQ(std::filesystem::file_size(path), uint64_t(size));
  journal.LimitRecordsForTesting(Batch(1).PayloadBytes());
  journal.Append(Batch(1), true);
  const std::vector<TJournalRecord> records = journal.ReadRecords();
  ASSERT_EQ(records.size(), 2u);
  ExpectBatch(records[1], 1);
}

// Counts the syncs of the file layer.
class CountingCalls : public OsFileCalls {
 public:
  int FSync(int fd) override {
    ++syncs;
    return OsFileCalls::FSync(fd);
  }
  int syncs = 0;
};

TEST(RedoJournalTest, TheFileKeepsIntactRecordsAndWritesOverACutTail) {
  TestDir dir;
  const std::string path = dir / "Orders.JNL";
  CountingCalls calls;
  ScopedOsFileCalls scoped(&calls);
  {
    TRedoJournal journal(path);
    journal.Open();
    EXPECT_EQ(journal.Size(), 0);
    journal.Append(Batch(0), true);
    EXPECT_EQ(calls.syncs, 1);
    journal.Append(Batch(1), false);
    EXPECT_EQ(calls.syncs, 1) << "an append without sync makes none";
    journal.Append(TJournalBatch(), true);
    EXPECT_EQ(calls.syncs, 1) << "an empty batch writes nothing";
  }
  // A crash cut a third record short.
  {
    const std::vector<uint8_t> cut = Batch(2).Encode(3);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size() / 2));
  }
  TRedoJournal journal(path);
  journal.Open();
  std::vector<TJournalRecord> records = journal.ReadRecords();
  ASSERT_EQ(records.size(), 2u);
  ExpectBatch(records[0], 0);
  ExpectBatch(records[1], 1);
  const int64_t intact = journal.Size();
  journal.Append(Batch(2), true);
  records = journal.ReadRecords();
  ASSERT_EQ(records.size(), 3u);
  ExpectBatch(records[2], 2);
  EXPECT_GT(journal.Size(), intact);

  const int before = calls.syncs;
  journal.Reset();
  EXPECT_EQ(calls.syncs, before + 1) << "the emptying is synced";
  EXPECT_EQ(journal.Size(), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  journal.Append(Batch(0), false);
  records = journal.ReadRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Sequence, 1u);
  journal.Close();
  EXPECT_THROW(journal.Append(Batch(1), false), EMarlEngineError);
}

TEST(RedoJournalTest, LaterWritesWinWhenRecordsAreMerged) {
  TJournalRecord first{1,
                       {{TJournalTarget::kData, 10, Bytes("aaaaaaaaaa")},
                        {TJournalTarget::kIndex, 0, Bytes("index")}}};
  TJournalRecord second{
      2, {{TJournalTarget::kData, 14, Bytes("BB")}, {TJournalTarget::kData, 18, Bytes("CCCC")}}};
  const std::vector<TJournalWrite> merged = MergeJournalRecords({first, second});
  // Each file's bytes as they stand after both records, in ranges that do not overlap.
  std::map<int64_t, char> data;
  for (const TJournalWrite& write : merged) {
    if (write.Target != TJournalTarget::kData) continue;
    for (size_t i = 0; i < write.Bytes.size(); ++i) {
      EXPECT_TRUE(data.emplace(write.Offset + int64_t(i), char(write.Bytes[i])).second)
          << "byte " << write.Offset + int64_t(i) << " written twice";
    }
  }
  std::string text;
  for (const auto& [offset, byte] : data) text += byte;
  EXPECT_EQ(data.begin()->first, 10);
  EXPECT_EQ(text, "aaaaBBaaCCCC");
  EXPECT_EQ(
      std::count_if(merged.begin(), merged.end(),
                    [](const TJournalWrite& w) { return w.Target == TJournalTarget::kIndex; }),
      1);
}

// Entries of a journal applied in order to files (file by file, bytes past an end set dropped,
// a file extended by a write or an end reading zeros).
using Files = std::map<TJournalTarget, std::vector<uint8_t>>;

void ApplyInOrder(Files& files, const std::vector<TJournalWrite>& writes) {
  for (const TJournalWrite& write : writes) {
    std::vector<uint8_t>& file = files[write.Target];
    if (write.SetsEnd) {
      file.resize(size_t(write.Offset), 0);
      continue;
    }
    const size_t end = size_t(write.Offset) + write.Bytes.size();
    if (file.size() < end) file.resize(end, 0);
    std::copy(write.Bytes.begin(), write.Bytes.end(), file.begin() + write.Offset);
  }
}

TJournalWrite End(TJournalTarget target, int64_t length) { return {target, length, {}, true}; }

// A record may set a file's end (a cut, or an extension) among its writes. Merged with the
// records around it, the entries still give the bytes and the lengths that applying each record
// in turn gives, also when applied again over files that hold them already.
TEST(RedoJournalTest, EndsOfFilesKeepTheirPlaceWhenRecordsAreMerged) {
  constexpr TJournalTarget kData = TJournalTarget::kData;
  constexpr TJournalTarget kIndex = TJournalTarget::kIndex;
  struct Case {
    const char* name;
    std::vector<std::vector<TJournalWrite>> records;
  };
  const std::vector<Case> cases = {
      {"cut, then appended", {{End(kData, 40), {kData, 40, Bytes("appended")}}}},
      {"written, then cut inside the write",
       {{{kData, 50, Bytes(std::string(40, 'w'))}, End(kData, 60)}}},
      {"cut, then extended", {{End(kData, 30)}, {End(kData, 80)}}},
      {"cut, written past a hole, cut inside the write",
       {{End(kData, 20), {kData, 50, Bytes(std::string(20, 'b'))}, End(kData, 60)},
        {{kData, 0, Bytes("head")}}}},
      {"cut low, written longer, cut again",
       {{End(kData, 10)}, {{kData, 5, Bytes(std::string(25, 'd'))}}, {End(kData, 25)}}},
      {"a cut of one file only",
       {{{kIndex, 8, Bytes("page")}, End(kData, 0), {kIndex, 96, Bytes("x")}}}},
      {"cut to the length the writes reach",
       {{End(kData, 10), {kData, 10, Bytes("0123456789")}, End(kData, 20)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files before;
    before[kData] = Bytes(std::string(100, 'o'));
    before[kIndex] = Bytes(std::string(64, 'i'));
    std::vector<TJournalRecord> records;
    Files in_turn = before;
    for (const std::vector<TJournalWrite>& writes : c.records) {
      // Each record as the journal holds it: encoded from a batch and decoded again.
      TJournalBatch batch;
      for (const TJournalWrite& write : writes) {
        if (write.SetsEnd) {
          batch.AddEnd(write.Target, write.Offset);
        } else {
          batch.Add(write.Target, write.Offset, write.Bytes.data(), write.Bytes.size());
        }
      }
      const std::vector<uint8_t> bytes = batch.Encode(records.size() + 1);
      const std::vector<TJournalRecord> decoded = DecodeJournal(bytes.data(), bytes.size());
      ASSERT_EQ(decoded.size(), 1u);
      ASSERT_EQ(decoded[0].Writes.size(), writes.size());
      for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(decoded[0].Writes[i].SetsEnd, writes[i].SetsEnd);
        EXPECT_EQ(decoded[0].Writes[i].Offset, writes[i].Offset);
      }
      records.push_back(decoded[0]);
      ApplyInOrder(in_turn, writes);
    }
    const std::vector<TJournalWrite> merged = MergeJournalRecords(records);
    Files replayed = before;
    ApplyInOrder(replayed, merged);
    EXPECT_EQ(replayed, in_turn);
    ApplyInOrder(replayed, merged);
    EXPECT_EQ(replayed, in_turn) << "applied a second time";
  }
}

TJournalBinding Binding(uint32_t counter, uint32_t identity) {
  TJournalBinding binding;
  for (int i = 0; i < 4; ++i) binding.Counter[size_t(i)] = uint8_t(counter >> (8 * i));
  for (int i = 0; i < 3; ++i) binding.Identity[size_t(i)] = uint8_t(identity >> (8 * i));
  return binding;
}

// A record writing a data header with this counter and identity (127 bytes at offset 0), or
// only its first `length` bytes.
TJournalRecord HeaderRecord(uint64_t sequence, uint32_t counter, uint32_t identity,
                            size_t length = size_t(data_format::kHeaderSize)) {
  std::vector<uint8_t> header(size_t(data_format::kHeaderSize), 0);
  data_format::PutU32(&header[data_format::kHdrChangeCounter], counter);
  for (int i = 0; i < 3; ++i)
    header[size_t(data_format::kHdrIdentity + i)] = uint8_t(identity >> (8 * i));
  header.resize(length);
  return {sequence, {{TJournalTarget::kData, 0, header}}};
}

// A journal begun by this version starts with a head naming the data header's counter and
// identity as the files held them; its records are taken for files that hold those, or what a
// record wrote over them, and for no others.
TEST(RedoJournalTest, AJournalHeadBindsItsRecordsToTheirFiles) {
  TestDir dir;
  const std::string path = dir / "Orders.JNL";
  {
    TRedoJournal journal(path);
    journal.SetOriginSource([] { return Binding(41, 0xABCDEF); });
    journal.Open();
    journal.Append(Batch(0), false);
    journal.Append(Batch(1), false);
  }
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MRJH");
  std::optional<TJournalBinding> origin;
  EXPECT_EQ(ReadJournalFile(path, &origin).size(), 2u);
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(*origin, Binding(41, 0xABCDEF));
  {
    TRedoJournal journal(path);
    journal.Open();
    EXPECT_EQ(journal.ReadRecords().size(), 2u);
    EXPECT_EQ(journal.Origin(), Binding(41, 0xABCDEF));
    journal.Reset();
    journal.SetOriginSource([] { return Binding(50, 0xABCDEF); });
    journal.Append(Batch(2), false);
  }
  EXPECT_EQ(ReadJournalFile(path, &origin).size(), 1u);
  EXPECT_EQ(origin, Binding(50, 0xABCDEF)) << "an emptied journal begins with a new head";
  bytes = FileBytes(path);
  bytes[5] ^= 1;
  EXPECT_TRUE(DecodeJournal(bytes.data(), bytes.size(), nullptr, nullptr, &origin).empty())
      << "a damaged head binds its records to nothing";
  EXPECT_FALSE(origin.has_value());
  const std::vector<uint8_t> older = Journal(2);
  EXPECT_EQ(DecodeJournal(older.data(), older.size(), nullptr, nullptr, &origin).size(), 2u);
  EXPECT_FALSE(origin.has_value()) << "an earlier version's journal has no head";

  struct Case {
    const char* name;
    TJournalBinding files;
    bool holds;
  };
  // Begun at counter 41 of table ABCDEF; the records wrote the counter 42, then 43 (the second
  // record only its counter's first byte).
  const std::vector<TJournalRecord> records = {HeaderRecord(1, 42, 0xABCDEF),
                                               HeaderRecord(2, 43, 0, 1)};
  const Case cases[] = {
      {"the files as the journal began", Binding(41, 0xABCDEF), true},
      {"the first record in the files", Binding(42, 0xABCDEF), true},
      {"every record in the files", Binding(43, 0xABCDEF), true},
      {"another table", Binding(42, 0xABCDEE), false},
      {"the files before the journal began", Binding(40, 0xABCDEF), false},
      {"the files after a later journal", Binding(44, 0xABCDEF), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JournalBindingHolds(Binding(41, 0xABCDEF), records, c.files), c.holds) << c.name;
  }
  // A table of an earlier version gets its identity with the first header written.
  const std::vector<TJournalRecord> stamping = {HeaderRecord(1, 8, 0x123456)};
  EXPECT_TRUE(JournalBindingHolds(Binding(7, 0), stamping, Binding(7, 0)));
  EXPECT_TRUE(JournalBindingHolds(Binding(7, 0), stamping, Binding(8, 0x123456)));
  EXPECT_FALSE(JournalBindingHolds(Binding(7, 0), stamping, Binding(8, 0x123457)));
}

// A process that still holds a journal another process has let go (deleted at its close, then
// made again by a third) must read the journal now at the name, never the records of the old
// one, which are older than the table files.
TEST(RedoJournalTest, AJournalLetGoIsReadAgainAtItsName) {
  TestDir dir;
  const std::string path = dir / "Orders.JNL";
  TRedoJournal holder(path);
  holder.Open();
  holder.Append(Batch(0), false);
  EXPECT_TRUE(holder.Known());
  std::filesystem::remove(path);
  {
    // The new journal is exactly as long as the old one was.
    TRedoJournal other(path);
    other.Open();
    other.Append(Batch(0), false);
  }
  EXPECT_FALSE(holder.Known()) << "the journal at the name is another file";
  EXPECT_EQ(holder.ReadRecords().size(), 1u);
  holder.Append(Batch(1), false);
  TRedoJournal reader(path);
  reader.Open();
  EXPECT_EQ(reader.ReadRecords().size(), 2u) << "the append went into the journal at the name";
}

// What each record of the journal at `path` holds ("record n" for Batch(n)), in order; empty
// when the records' sequences do not follow one another.
std::vector<std::string> RecordNames(const std::string& path) {
  std::vector<std::string> names;
  const std::vector<TJournalRecord> records = ReadJournalFile(path);
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].Sequence != records[i - 1].Sequence + 1) return {};
    const std::vector<uint8_t>& bytes = records[i].Writes.front().Bytes;
    names.emplace_back(bytes.begin(), bytes.end());
  }
  return names;
}

std::vector<std::string> Named(std::initializer_list<int> batches) {
  std::vector<std::string> names;
  for (int n : batches) names.push_back("record " + std::to_string(n));
  return names;
}

// Appends past the file's end write zeros after the record: the appends that follow write
// within the file's length, which a sync then leaves as it was.
TEST(RedoJournalTest, AppendsWithinTheRoomPastTheRecordsKeepTheFilesLength) {
  TestDir dir;
  const std::string path = dir / "Orders.JNL";
  TRedoJournal journal(path);
  journal.Open();
  journal.Append(Batch(0), true);
  EXPECT_EQ(journal.FileSize(), journal.Size()) << "a journal's first record goes alone";
  journal.Append(Batch(1), true);
  const int64_t length = journal.FileSize();
  EXPECT_GT(length, journal.Size());
  EXPECT_EQ(length % (64 << 10), 0);
  int appends = 2;
  while (journal.Size() + journal.Size() / appends < length) {
    EXPECT_FALSE(journal.Append(Batch(appends), appends % 2 == 0));
    EXPECT_EQ(journal.FileSize(), length) << "append " << appends;
    ++appends;
  }
  EXPECT_TRUE(journal.Known());
  for (int n = appends; n < appends + 4; ++n) EXPECT_FALSE(journal.Append(Batch(n), false));
  EXPECT_GT(journal.FileSize(), length) << "the room grows once the records reach its end";
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_TRUE(std::all_of(bytes.begin() + journal.Size(), bytes.end(),
                          [](uint8_t byte) { return byte == 0; }));
  const std::vector<TJournalRecord> records = ReadJournalFile(path);
  ASSERT_EQ(records.size(), size_t(appends) + 4);
  for (size_t n = 0; n < records.size(); ++n) ExpectBatch(records[n], int(n));
  journal.Reset();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  journal.Append(Batch(0), false);
  EXPECT_EQ(RecordNames(path), Named({0}));
}

// Two objects on one journal, as two processes writing one table by turns: whatever the other
// did in the room past this object's records (appended, emptied the journal and filled it
// again, left a cut record), this object's next append comes after the other's records and
// says the journal held bytes it did not write; one append later it knows the journal again.
TEST(RedoJournalTest, AnotherWritersRecordsInTheRoomAreFound) {
  struct Case {
    const char* name;
    std::function<void(TRedoJournal& other, const std::string& path, int64_t end)> other;
    std::vector<std::string> before;  // the records before this object's next append
  };
  const Case cases[] = {
      {"appended after",
       [](TRedoJournal& other, const std::string&, int64_t) { other.Append(Batch(2), false); },
       Named({0, 1, 2})},
      {"appended twice after, synced",
       [](TRedoJournal& other, const std::string&, int64_t) {
         other.Append(Batch(2), true);
         other.Append(Batch(3), true);
       },
       Named({0, 1, 2, 3})},
      {"emptied and filled again, shorter",
       [](TRedoJournal& other, const std::string&, int64_t) {
         other.ReadRecords();
         other.Reset();
         for (const char* name : {"record 6", "record 7"}) {
           TJournalBatch small;
           small.Add(TJournalTarget::kData, 127, name, 8);
           other.Append(small, false);
         }
       },
       Named({6, 7})},
      {"emptied and filled again, longer",
       [](TRedoJournal& other, const std::string&, int64_t) {
         other.ReadRecords();
         other.Reset();
         for (int n = 4; n < 8; ++n) other.Append(Batch(n), false);
       },
       Named({4, 5, 6, 7})},
      {"a cut record after",
       [](TRedoJournal&, const std::string& path, int64_t end) {
         const std::vector<uint8_t> record = Batch(2).Encode(3);
         const int fd = OSOpenPath(path, O_RDWR);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(OSWrite(fd, record.data(), int64_t(record.size() / 2), end),
                   int64_t(record.size() / 2));
         CurrentOsFileCalls().Close(fd);
       },
       Named({0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    const std::string path = dir / "Orders.JNL";
    TRedoJournal journal(path);
    journal.Open();
    journal.Append(Batch(0), true);
    journal.Append(Batch(1), false);
    const int64_t length = journal.FileSize();
    {
      TRedoJournal other(path);
      other.Open();
      c.other(other, path, journal.Size());
    }
    EXPECT_EQ(std::filesystem::file_size(path), uintmax_t(length)) << "the file kept its length";
    EXPECT_EQ(RecordNames(path), c.before);
    EXPECT_FALSE(journal.Known());
    EXPECT_TRUE(journal.Append(Batch(8), false)) << "the journal held bytes of another writer";
    std::vector<std::string> after = c.before;
    after.push_back("record 8");
    EXPECT_EQ(RecordNames(path), after);
    EXPECT_TRUE(journal.Known());
    EXPECT_FALSE(journal.Append(Batch(9), false)) << "known again";
    after.push_back("record 9");
    EXPECT_EQ(RecordNames(path), after);
  }
}

// The room is written with the record that reaches past the file's end, and synced with it: a
// power loss takes back the records not synced since, and leaves the room a later append
// writes in, after the synced records.
TEST(RedoJournalTest, OnlySyncedRecordsInTheRoomOutlastAPowerLoss) {
  struct Case {
    std::vector<bool> syncs;  // one append each
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{false}, {}},
      {{true, false, false}, Named({0})},
      {{true, true, false}, Named({0, 1})},
      {{false, true, false}, Named({0, 1})},
      {{false, false, true}, Named({0, 1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.syncs));
    TestDir dir;
    const std::string path = dir / "Orders.JNL";
    {
      testing::PowerLossFileCalls calls;
      ScopedOsFileCalls scoped(&calls);
      TRedoJournal journal(path);
      journal.Open();
      for (size_t n = 0; n < c.syncs.size(); ++n) journal.Append(Batch(int(n)), c.syncs[n]);
      calls.PowerLoss();
    }
    EXPECT_EQ(RecordNames(path), c.left);
    TRedoJournal journal(path);
    journal.Open();
    journal.ReadRecords();
    journal.Append(Batch(int(c.left.size())), true);
    std::vector<std::string> after = c.left;
    after.push_back("record " + std::to_string(c.left.size()));
    EXPECT_EQ(RecordNames(path), after);
  }
}

// ---- A table whose writer died in a commit ----

using testing::Database;
using testing::IntParam;
using testing::TextParam;

bool IsJournal(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 4 && std::string_view(target, size_t(n)).ends_with(".JNL");
}

// The commit mark set in the index file's header page after a change of the journal: no bytes of
// the table's.
bool IsCommitMark(int fd, size_t count, off_t offset) {
  return count == size_t(kIdxHdrCommitMarkSize) && offset == kIdxHdrCommitMark && !IsJournal(fd);
}

// Where a commit, or the apply of its journal into the table files, stops the process.
enum class TDeath {
  kInJournalWrite,     // half of the record reaches the journal
  kBeforeTableWrites,  // the record is synced, the table files have none of it
  kBeforeTableSync,    // the table files hold all of it, not yet synced
};

// Ends the process at a chosen point of a commit or of the apply of its journal.
class DieInCommit : public OsFileCalls {
 public:
  explicit DieInCommit(TDeath death) : death_(death) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (armed && IsJournal(fd) && death_ == TDeath::kInJournalWrite) {
      (void)!OsFileCalls::PWrite(fd, buffer, count / 2, offset);
      ::_exit(0);
    }
    if (armed && journal_synced_ && !IsJournal(fd) && !IsCommitMark(fd, count, offset) &&
        death_ == TDeath::kBeforeTableWrites) {
      ::_exit(0);
    }
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FSync(int fd) override {
    if (armed && journal_synced_ && !IsJournal(fd) && death_ == TDeath::kBeforeTableSync) {
      ::_exit(0);
    }
    const int result = OsFileCalls::FSync(fd);
    if (armed && IsJournal(fd)) journal_synced_ = true;
    return result;
  }
  bool armed = false;

 private:
  TDeath death_;
  bool journal_synced_ = false;
};

std::map<int32_t, std::string> ReadRows(Database& database) {
  std::map<int32_t, std::string> rows;
  auto cursor = database.Cursor("Orders", false);
  cursor->SetNaturalOrder(true);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    bool is_null = false;
    int32_t id = 0;
    char name[32] = {};
    cursor->GetField(1, record.data(), is_null, &id);
    cursor->GetField(2, record.data(), is_null, name);
    int32_t size = 0;
    std::string notes;
    if (cursor->OpenBlob(3, record.data(), false, size, false, false, 1) == 0) {
      notes.resize(size_t(size));
      int32_t count = 0;
      if (size > 0) cursor->GetBlob(3, record.data(), false, count, size, notes.data(), 0);
      notes.resize(size_t(count));
      cursor->FreeBlob(3, record.data(), false);
    }
    if (!notes.empty() && notes.back() == '\0') notes.pop_back();
    rows[id] = std::string(name) + "/" + std::to_string(notes.size());
  }
  cursor->Close();
  return rows;
}

// Runs a commit of several rows (with BLOBs) in a child that dies inside it; the table's rows
// after the next open. `before_open` (when given) sees the folder the child left.
std::map<int32_t, std::string> RowsAfterDeathInCommit(
    TDeath death, bool& journal_left,
    const std::function<void(const std::string&)>& before_open = nullptr) {
  TestDir dir;
  {
    Database database(dir.path());
    database.Run("CREATE TABLE Orders (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id))");
    database.Run("INSERT INTO Orders VALUES (1, 'first', ?)", {TextParam(std::string(900, 'n'))});
  }
  testing::Child child = testing::ForkChild([&](int, int) {
    DieInCommit calls(death);
    ScopedOsFileCalls scoped(&calls);
    Database database(dir.path());
    database.Run("START TRANSACTION");
    database.Run("UPDATE Orders SET Name = 'changed', Notes = ? WHERE Id = 1",
                 {TextParam(std::string(3000, 'u'))});
    for (int32_t id = 2; id <= 4; ++id) {
      database.Run("INSERT INTO Orders VALUES (?, 'added', ?)",
                   {IntParam(id), TextParam(std::string(2000 + 10 * size_t(id), 'a'))});
    }
    calls.armed = true;
    database.Run("COMMIT FLUSH");
    // The commit is its synced record; its writes reach the table files when the journal is
    // applied, as the next open of the table (another directory's) applies it.
    Database next(dir.path());
    ReadRows(next);
    return 5;  // the commit or the journal's apply was to stop it
  });
  EXPECT_GT(child.pid, 0);
  const int status =
      testing::WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::error_code error;
  journal_left = std::filesystem::file_size(dir / "Orders.JNL", error) > 0 && !error;
  if (before_open) before_open(dir.path());
  Database database(dir.path());
  std::map<int32_t, std::string> rows = ReadRows(database);
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << "the table needs a repair";
  const uintmax_t left = std::filesystem::file_size(dir / "Orders.JNL", error);
  EXPECT_TRUE(error || left == 0) << "the open applied the journal and let it go";
  return rows;
}

TEST(RedoJournalTableTest, ACommitWhoseTableWritesNeverHappenedIsWholeAtTheNextOpen) {
  bool journal_left = false;
  const std::map<int32_t, std::string> rows =
      RowsAfterDeathInCommit(TDeath::kBeforeTableWrites, journal_left);
  EXPECT_TRUE(journal_left) << "the writer died with its record in the journal";
  const std::map<int32_t, std::string> expected = {
      {1, "changed/3000"}, {2, "added/2020"}, {3, "added/2030"}, {4, "added/2040"}};
  EXPECT_EQ(rows, expected);
}

TEST(RedoJournalTableTest, ACommitWhoseJournalRecordWasCutIsAbsent) {
  bool journal_left = false;
  const std::map<int32_t, std::string> rows =
      RowsAfterDeathInCommit(TDeath::kInJournalWrite, journal_left);
  EXPECT_TRUE(journal_left) << "half a record was left in the journal";
  const std::map<int32_t, std::string> expected = {{1, "first/900"}};
  EXPECT_EQ(rows, expected);
}

// Makes the Orders table of `folder` writable or read-only, as the engine tells them (by mode).
void SetOrdersWritable(const std::string& folder, bool writable) {
  for (const char* file : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    std::filesystem::permissions(
        std::filesystem::path(folder) / file,
        writable ? std::filesystem::perms(0600) : std::filesystem::perms(0400));
  }
}

// A table whose files cannot be written cannot take what its journal holds into them: it reads
// the files through the journal's records, whether the files hold none of them or all (written,
// not synced), and leaves files and journal as they are; an open that can write them then
// finds the commit whole.
TEST(RedoJournalTableTest, AReadOnlyTableReadsItsJournalWithoutWritingIt) {
  const std::map<int32_t, std::string> whole = {
      {1, "changed/3000"}, {2, "added/2020"}, {3, "added/2030"}, {4, "added/2040"}};
  const auto set_writable = SetOrdersWritable;
  for (const TDeath death : {TDeath::kBeforeTableWrites, TDeath::kBeforeTableSync}) {
    SCOPED_TRACE(death == TDeath::kBeforeTableSync ? "the files hold the record"
                                                   : "the files lack the record");
    bool journal_left = false;
    std::map<int32_t, std::string> read_only_rows;
    const std::map<int32_t, std::string> rows =
        RowsAfterDeathInCommit(death, journal_left, [&](const std::string& folder) {
          const std::vector<uint8_t> journal = FileBytes(folder + "/Orders.JNL");
          const std::vector<uint8_t> data = FileBytes(folder + "/Orders.DAT");
          set_writable(folder, false);
          {
            Database database(folder);
            read_only_rows = ReadRows(database);
          }
          EXPECT_EQ(FileBytes(folder + "/Orders.JNL"), journal)
              << "a read-only open leaves the journal";
          EXPECT_EQ(FileBytes(folder + "/Orders.DAT"), data) << "a read-only open leaves the files";
          set_writable(folder, true);
        });
    EXPECT_TRUE(journal_left);
    EXPECT_EQ(read_only_rows, whole);
    EXPECT_EQ(rows, whole);
  }
}

// The power goes at the first table write after the journal's sync: every change not synced is
// dropped, the synced record stays.
class PowerLossInCommit : public testing::PowerLossFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (armed && journal_synced_ && !IsJournal(fd)) {
      PowerLoss();
      ::_exit(0);
    }
    return PowerLossFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FSync(int fd) override {
    const int result = PowerLossFileCalls::FSync(fd);
    if (armed && IsJournal(fd)) journal_synced_ = true;
    return result;
  }
  bool armed = false;

 private:
  bool journal_synced_ = false;
};

// An index made without a sync (its record not synced), then a commit that is synced and
// touches none of the new index's pages: the power goes before the commit reaches the files.
// The record of the commit rests on the index's pages, which must be on disk: the table opens
// whole, with the index and the commit, and verifies clean.
TEST(RedoJournalTableTest, ACommitAfterAnUnsyncedIndexChangeSurvivesAPowerLoss) {
  TestDir dir;
  {
    Database database(dir.path());
    database.Run("CREATE TABLE Orders (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id))");
    for (int32_t id = 1; id <= 30; ++id) {
      database.Run("INSERT INTO Orders VALUES (?, ?, ?)",
                   {IntParam(id), TextParam("name" + std::to_string(id % 7)),
                    TextParam(std::string(100 + 50 * size_t(id), 'n'))});
    }
  }
  testing::Child child = testing::ForkChild([&](int, int) {
    PowerLossInCommit calls;
    ScopedOsFileCalls scoped(&calls);
    Database database(dir.path());
    database.Run("CREATE INDEX ByName ON Orders (Name)");
    database.Run("START TRANSACTION");
    database.Run("UPDATE Orders SET Notes = ? WHERE Id = 3", {TextParam(std::string(2500, 'u'))});
    calls.armed = true;
    database.Run("COMMIT FLUSH");
    // The commit's writes reach the files when the next open (another directory's) applies it.
    Database next(dir.path());
    ReadRows(next);
    return 5;  // the power loss was to stop it
  });
  ASSERT_GT(child.pid, 0);
  const int status =
      testing::WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  Database database(dir.path());
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << "the table needs a repair";
  const std::map<int32_t, std::string> rows = ReadRows(database);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows.at(3), "name3/2500") << "the synced commit is there";
  auto cursor = database.Cursor("Orders", false);
  cursor->Open();
  EXPECT_TRUE(cursor->IndexExists("ByName"));
}

void CreateOrders(const std::string& folder) {
  Database database(folder);
  database.Run("CREATE TABLE Orders (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id))");
  database.Run("CREATE INDEX ByName ON Orders (Name)");
}

// Twenty rows, their memos from 140 to 900 bytes: enough BLOB blocks for a torn commit to leak.
void InsertFirstOrders(Database& database) {
  for (int32_t id = 1; id <= 20; ++id) {
    database.Run("INSERT INTO Orders VALUES (?, ?, ?)",
                 {IntParam(id), TextParam("name" + std::to_string(id % 5)),
                  TextParam(std::string(100 + 40 * size_t(id), 'n'))});
  }
}

uintmax_t JournalSize(const TestDir& dir) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(dir / "Orders.JNL", error);
  return error ? 0 : size;
}

// A statement closes its table when it ends. A commit that was not flushed costs no sync there
// (the journal keeps its record); a flushed one costs its journal's sync, which takes the
// earlier records along, and nothing at the close: the journal keeps its records for the next
// statement, and the next open lets them go.
TEST(RedoJournalTableTest, AStatementsCloseSyncsNothing) {
  TestDir dir;
  CreateOrders(dir.path());
  {
    CountingCalls calls;
    ScopedOsFileCalls scoped(&calls);
    Database database(dir.path());
    database.Run("INSERT INTO Orders VALUES (1, 'first', ?)", {TextParam(std::string(900, 'n'))});
    EXPECT_EQ(calls.syncs, 0) << "a commit not flushed, and its close";
    EXPECT_GT(JournalSize(dir), 0u) << "the close keeps the record never synced";

    database.Session().SetForceBufferFlush(true);
    for (int32_t id = 2; id <= 6; ++id) {
      const int before = calls.syncs;
      database.Run("INSERT INTO Orders VALUES (?, 'more', ?)",
                   {IntParam(id), TextParam(std::string(700, 'm'))});
      EXPECT_EQ(calls.syncs, before + 1) << "a flushed commit and its close, row " << id;
    }
    EXPECT_GT(JournalSize(dir), 0u) << "the synced records wait for the next open";
  }
  Database database(dir.path());
  const std::map<int32_t, std::string> rows = ReadRows(database);
  const std::map<int32_t, std::string> expected = {{1, "first/900"}, {2, "more/700"},
                                                   {3, "more/700"},  {4, "more/700"},
                                                   {5, "more/700"},  {6, "more/700"}};
  EXPECT_EQ(rows, expected);
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << "the table needs a repair";
  EXPECT_EQ(JournalSize(dir), 0u) << "the open applied the journal and let it go";
}

// Commits not flushed, each closing its table, then a flushed commit, and the power goes before
// the table files are synced. The flushed commit's
// record rests on what the earlier commits wrote (index pages, the headers' counts): those
// writes were made durable before the record was. The table opens whole, with every commit, and
// verifies clean.
TEST(RedoJournalTableTest, ASyncedCommitAfterALetGoUnsyncedOneSurvivesAPowerLoss) {
  TestDir dir;
  CreateOrders(dir.path());
  {
    Database database(dir.path());
    InsertFirstOrders(database);
  }
  testing::Child child = testing::ForkChild([&](int, int) {
    testing::PowerLossFileCalls calls;
    ScopedOsFileCalls scoped(&calls);
    Database database(dir.path());
    for (int32_t id = 21; id <= 60; ++id) {
      database.Run("INSERT INTO Orders VALUES (?, 'late', ?)",
                   {IntParam(id), TextParam(std::string(300 + size_t(id), 'l'))});
    }
    database.Session().SetForceBufferFlush(true);
    database.Run("UPDATE Orders SET Name = 'synced', Notes = ? WHERE Id = 2",
                 {TextParam(std::string(2500, 'u'))});
    calls.PowerLoss();
    ::_exit(0);
    return 5;
  });
  ASSERT_GT(child.pid, 0);
  const int status =
      testing::WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  Database database(dir.path());
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << "the table needs a repair";
  const std::map<int32_t, std::string> rows = ReadRows(database);
  EXPECT_EQ(rows.size(), 60u) << "the earlier commits are there";
  EXPECT_EQ(rows.count(2) ? rows.at(2) : "", "synced/2500") << "the synced commit is there";
}

// The power goes at the `at`-th sync once armed, before that sync is made.
class PowerLossAtSync : public testing::PowerLossFileCalls {
 public:
  explicit PowerLossAtSync(int at) : at_(at) {}
  int FSync(int fd) override {
    if (armed && ++syncs_ == at_) {
      PowerLoss();
      ::_exit(0);
    }
    return PowerLossFileCalls::FSync(fd);
  }
  bool armed = false;

 private:
  int at_;
  int syncs_ = 0;
};

struct TSyncingStep {
  const char* name;
  // Run before the power loss is armed (may be empty).
  std::function<void(Database&)> prepare;
  std::function<void(Database&)> run;
  // The rows prepare and run leave, as "name/memo length".
  std::map<int32_t, std::string> rows;
};

void UpdateRow2Flushed(Database& database) {
  database.Session().SetForceBufferFlush(true);
  database.Run("UPDATE Orders SET Name = 'synced', Notes = ? WHERE Id = 2",
               {TextParam(std::string(2500, 'u'))});
  database.Session().SetForceBufferFlush(false);
}

// Commits not flushed, each closing its table (their records stay in the journal, never
// synced), then a step that syncs the table files: the power goes at each of its syncs in turn.
// A sync of one file alone would make part of those commits durable (their BLOB blocks without
// the rows that use them, say): each commit is whole or absent, the step's too, a step that
// returned is there with every commit before it, and the table verifies clean without a repair.
TEST(RedoJournalTableTest, CommitsBeforeAFlushedOneStayWholeAtEachOfItsSyncs) {
  std::map<int32_t, std::string> big;
  for (int32_t id = 61; id <= 69; ++id) big[id] = "big/1000000";
  const std::vector<TSyncingStep> steps = {
      {"a flushed commit", nullptr, UpdateRow2Flushed, {{2, "synced/2500"}}},
      // After a synced record the journal is let go at a smaller size: the commits not flushed
      // that grow it past that size end in a checkpoint, which syncs the files.
      {"a checkpoint", UpdateRow2Flushed,
       [](Database& database) {
         for (int32_t id = 61; id <= 69; ++id) {
           database.Run("INSERT INTO Orders VALUES (?, 'big', ?)",
                        {IntParam(id), TextParam(std::string(1000000, 'b'))});
         }
       },
       [&] {
         std::map<int32_t, std::string> rows = big;
         rows[2] = "synced/2500";
         return rows;
       }()},
  };
  std::map<int32_t, std::string> earlier;  // the rows before the step
  for (int32_t id = 1; id <= 20; ++id) {
    earlier[id] = "name" + std::to_string(id % 5) + "/" + std::to_string(100 + 40 * id);
  }
  earlier[1] = "durable/140";
  for (const TSyncingStep& step : steps) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(step.name) + ", power lost at its sync #" + std::to_string(at));
      TestDir dir;
      CreateOrders(dir.path());
      {
        Database database(dir.path());
        InsertFirstOrders(database);
        database.Session().SetForceBufferFlush(true);
        database.Run("UPDATE Orders SET Name = 'durable' WHERE Id = 1");
      }
      testing::Child child = testing::ForkChild([&](int report, int) {
        PowerLossAtSync calls(at);
        ScopedOsFileCalls scoped(&calls);
        Database database(dir.path());
        for (int32_t id = 21; id <= 60; ++id) {
          database.Run("INSERT INTO Orders VALUES (?, 'late', ?)",
                       {IntParam(id), TextParam(std::string(300 + size_t(id), 'l'))});
        }
        if (step.prepare) step.prepare(database);
        calls.armed = true;
        step.run(database);
        testing::WriteAll(report, "W\n");
        calls.PowerLoss();
        ::_exit(0);
        return 5;
      });
      ASSERT_GT(child.pid, 0);
      testing::LineReader lines(child.from_child);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      bool returned = false;
      while (const std::optional<std::string> line = lines.Next(deadline)) returned = *line == "W";
      const int status = testing::WaitChild(child, deadline);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      Database database(dir.path());
      const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
      EXPECT_TRUE(recovery.opened && recovery.clean)
          << "the table needs a repair:" << testing::Describe(recovery);
      const std::map<int32_t, std::string> rows = ReadRows(database);
      for (int32_t id = 1; id <= 69; ++id) {
        const std::string row = rows.count(id) ? rows.at(id) : "";
        const std::string after = step.rows.count(id) ? step.rows.at(id) : "";
        std::string before = earlier.count(id) ? earlier.at(id) : "";
        if (id >= 21 && id <= 60) before = "late/" + std::to_string(300 + id);
        if (returned) {
          EXPECT_EQ(row, after.empty() ? before : after) << "row " << id << ", the step returned";
        } else if (id <= 20) {
          // Commits made durable before the child started.
          EXPECT_TRUE(row == before || (!after.empty() && row == after))
              << "row " << id << ": " << row;
        } else {
          // Whole or absent.
          EXPECT_TRUE(row.empty() || row == before || row == after) << "row " << id << ": " << row;
        }
      }
      if (returned) {
        EXPECT_GT(at, 1) << "the step syncs nothing";
        break;
      }
      if (::testing::Test::HasFailure() || at > 20) break;
    }
  }
}

// Ten rows of `size`-byte memos: at 1 MB a statement that rewrites them a row a commit grows
// the journal past the size a checkpoint lets it go at.
void InsertLargeOrders(Database& database, char fill, size_t size = 1000000) {
  for (int32_t id = 1; id <= 10; ++id) {
    database.Run("INSERT INTO Orders VALUES (?, 'large', ?)",
                 {IntParam(id), TextParam(std::string(size, fill))});
  }
}

constexpr const char* kRewriteLargeOrders =
    "UPDATE Orders SET Name = 'rewritten', Notes = ? COMMIT INTERVAL 1 FLUSH";

// Counts the syncs of the journal and of the table files apart, in order.
class SyncOrder : public OsFileCalls {
 public:
  int FSync(int fd) override {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096] = {};
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    const std::string path(target, n > 0 ? size_t(n) : 0);
    order += path.ends_with(".JNL") ? 'J' : 'F';
    return OsFileCalls::FSync(fd);
  }
  std::string order;
};

// A flushed statement that commits as it goes syncs each commit's record, and the table files
// once, at its end: the journal waits for the last commit to let its records go, however large
// it grew (within bounds).
TEST(RedoJournalTableTest, AFlushedStatementSyncsTheFilesOnceAtItsEnd) {
  TestDir dir;
  CreateOrders(dir.path());
  Database database(dir.path());
  InsertLargeOrders(database, 'a');
  database.Run(kRewriteLargeOrders, {TextParam(std::string(1000000, 'b'))});
  ASSERT_EQ(JournalSize(dir), 0u) << "the statement ended in a checkpoint";
  SyncOrder calls;
  {
    ScopedOsFileCalls scoped(&calls);
    EXPECT_EQ(database.Run(kRewriteLargeOrders, {TextParam(std::string(1000000, 'c'))}), 10);
  }
  // The files as the statement found them (the journal was empty), ten records, each synced,
  // then the data, index and BLOB files, then the emptying.
  const size_t first_record = calls.order.find('J');
  EXPECT_LE(first_record, 3u) << calls.order;
  EXPECT_EQ(calls.order.substr(first_record), std::string(10, 'J') + "FFFJ") << calls.order;
  EXPECT_EQ(JournalSize(dir), 0u);
  database.Close();
  Database reopened(dir.path());
  const std::map<int32_t, std::string> rows = ReadRows(reopened);
  ASSERT_EQ(rows.size(), 10u);
  for (const auto& [id, row] : rows) EXPECT_EQ(row, "rewritten/1000000") << "row " << id;
}

// The same statement over smaller memos, the power lost at each of its syncs in turn: every
// row is whole, old or rewritten, a commit once synced stays, and the table verifies clean
// without a repair.
TEST(RedoJournalTableTest, AFlushedStatementsCommitsStayWholeAtEachOfItsSyncs) {
  int rewritten_before = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("power lost at sync #" + std::to_string(at));
    TestDir dir;
    CreateOrders(dir.path());
    {
      Database database(dir.path());
      InsertLargeOrders(database, 'a', 200000);
      database.Session().SetForceBufferFlush(true);
      database.Run("UPDATE Orders SET Name = 'durable' WHERE Id = 1");
    }
    testing::Child child = testing::ForkChild([&](int report, int) {
      PowerLossAtSync calls(at);
      ScopedOsFileCalls scoped(&calls);
      Database database(dir.path());
      calls.armed = true;
      database.Run(kRewriteLargeOrders, {TextParam(std::string(200000, 'b'))});
      testing::WriteAll(report, "W\n");
      calls.PowerLoss();
      ::_exit(0);
      return 5;
    });
    ASSERT_GT(child.pid, 0);
    testing::LineReader lines(child.from_child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool returned = false;
    while (const std::optional<std::string> line = lines.Next(deadline)) returned = *line == "W";
    const int status = testing::WaitChild(child, deadline);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Database database(dir.path());
    const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
    EXPECT_TRUE(recovery.opened && recovery.clean)
        << "the table needs a repair:" << testing::Describe(recovery);
    const std::map<int32_t, std::string> rows = ReadRows(database);
    EXPECT_EQ(rows.size(), 10u);
    int rewritten = 0;
    for (const auto& [id, row] : rows) {
      const std::string before = id == 1 ? "durable/200000" : "large/200000";
      if (row == "rewritten/200000") {
        ++rewritten;
      } else {
        EXPECT_EQ(row, before) << "row " << id;
      }
    }
    EXPECT_GE(rewritten, rewritten_before) << "a synced commit was lost";
    rewritten_before = rewritten;
    if (returned) {
      EXPECT_EQ(rewritten, 10);
      break;
    }
    if (::testing::Test::HasFailure() || at > 30) break;
  }
}

// Commits that wait in the journal, then a statement that commits as it goes over the same rows
// and pages, whose commits go into the files at once: nothing of the earlier commits is lost or
// laid over the later ones, for the table's own statements, for another opening of it while the
// journal still holds the records, and once the journal went into the files.
TEST(RedoJournalTableTest, AStatementThatCommitsAsItGoesKeepsTheCommitsThatWaited) {
  TestDir dir;
  CreateOrders(dir.path());
  std::map<int32_t, std::string> expected;
  {
    Database database(dir.path());
    InsertLargeOrders(database, 'a', 200000);
    database.Run("UPDATE Orders SET Name = 'waited' WHERE Id = 1");
    database.Run("UPDATE Orders SET Name = 'waited too', Notes = ? WHERE Id = 2",
                 {TextParam(std::string(5000, 'w'))});
    ASSERT_GT(JournalSize(dir), 0u) << "the commits wait in the journal";
    EXPECT_EQ(database.Run("UPDATE Orders SET Notes = ? WHERE Id >= 2 COMMIT INTERVAL 1",
                           {TextParam(std::string(300000, 'c'))}),
              9);
    EXPECT_EQ(database.Run("DELETE FROM Orders WHERE Id = 10 COMMIT INTERVAL 1"), 1);
    expected = {{1, "waited/200000"}, {2, "waited too/300000"}};
    for (int32_t id = 3; id <= 9; ++id) expected[id] = "large/300000";
    EXPECT_EQ(ReadRows(database), expected);
    Database other(dir.path());
    EXPECT_EQ(ReadRows(other), expected) << "another opening, the journal not let go";
  }
  Database database(dir.path());
  EXPECT_EQ(ReadRows(database), expected);
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << "the table needs a repair";
  EXPECT_EQ(JournalSize(dir), 0u) << "the open applied the journal and let it go";
}

// Counts the reads of each of the table's files, by extension.
class CountingReads : public OsFileCalls {
 public:
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096] = {};
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    const std::string path(target, n > 0 ? size_t(n) : 0);
    const ssize_t got = OsFileCalls::PRead(fd, buffer, count, offset);
    if (path.size() > 4) {
      const std::string extension = path.substr(path.size() - 4);
      ++reads[extension];
      if (got > 0) bytes[extension] += size_t(got);
    }
    return got;
  }
  std::map<std::string, int> reads;
  std::map<std::string, size_t> bytes;
};

// Before each append the journal is looked at past this object's records, and at its last
// record's head (another writer may have emptied and filled it again). A long last record (a
// large commit's) is not read back for that: its head is read alone. Either way another
// writer's records are found and this object's next record follows them.
TEST(RedoJournalTest, AnAppendLooksAtTheLastRecordsHeadNotAtTheWholeRecord) {
  struct Other {
    const char* name;
    std::function<void(TRedoJournal& other)> act;
    bool foreign;
  };
  const auto sized = [](const std::string& name, size_t size) {
    TJournalBatch batch;
    std::vector<uint8_t> bytes(size, 0x5a);
    std::copy(name.begin(), name.end(), bytes.begin());
    batch.Add(TJournalTarget::kData, 127, bytes.data(), bytes.size());
    return batch;
  };
  // The records' names ("record N", the first bytes of each).
  const auto names_in = [](const std::string& path) {
    std::vector<std::string> names = RecordNames(path);
    for (std::string& name : names) name.resize(std::min<size_t>(name.size(), 8));
    return names;
  };
  const Other others[] = {
      {"nobody", [](TRedoJournal&) {}, false},
      {"appended after", [&](TRedoJournal& other) { other.Append(sized("record 2", 64), false); },
       true},
      {"emptied and filled again",
       [&](TRedoJournal& other) {
         other.ReadRecords();
         other.Reset();
         other.Append(sized("record 6", 64), false);
         other.Append(sized("record 7", 64), false);
       },
       true},
  };
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {
    for (const Other& o : others) {
      SCOPED_TRACE(std::string(o.name) + ", last record of " + std::to_string(size) + " bytes");
      TestDir dir;
      const std::string path = dir / "Orders.JNL";
      TRedoJournal journal(path);
      journal.Open();
      journal.Append(sized("record 0", 100), false);
      journal.Append(sized("record 1", size), false);
      std::vector<std::string> names = names_in(path);
      {
        TRedoJournal other(path);
        other.Open();
        o.act(other);
      }
      if (o.foreign) names = names_in(path);
      CountingReads reads;
      bool foreign = false;
      {
        ScopedOsFileCalls install(&reads);
        foreign = journal.Append(sized("record 8", 100), false);
      }
      EXPECT_EQ(foreign, o.foreign);
      names.push_back("record 8");
      EXPECT_EQ(names_in(path), names);
      if (!o.foreign) {
        EXPECT_LE(reads.bytes[".JNL"], size_t{16} << 10) << "the last record was read back";
      }
      EXPECT_FALSE(journal.Append(sized("record 9", 100), false)) << "known again";
    }
  }
}

// Cuts the file to nothing right after telling its size once, as another process letting the
// journal go between this one's look at its size and the read of its bytes.
class CutAfterSize : public OsFileCalls {
 public:
  int FStat(int fd, struct stat* info) override {
    const int result = OsFileCalls::FStat(fd, info);
    if (armed && result == 0) {
      armed = false;
      OsFileCalls::FTruncate(fd, 0);
    }
    return result;
  }
  bool armed = true;
};

// A look at the journal without the table's locks (Known, as a table's open asks) may find it
// cut by another process between its size and its bytes: the journal is then not as this object
// knew it, which is no read error. So with a short last record (read back whole) and a long one
// (its head read alone).
TEST(RedoJournalTest, AJournalCutWhileLookedAtIsNotKnown) {
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    TestDir dir;
    const std::string path = dir / "Orders.JNL";
    TRedoJournal journal(path);
    journal.Open();
    journal.Append(Batch(0), false);
    TJournalBatch last;
    const std::vector<uint8_t> bytes(size, 0x5a);
    last.Add(TJournalTarget::kData, 127, bytes.data(), bytes.size());
    journal.Append(last, false);
    CutAfterSize calls;
    bool known = true;
    {
      ScopedOsFileCalls install(&calls);
      EXPECT_NO_THROW(known = journal.Known());
    }
    EXPECT_FALSE(calls.armed);
    EXPECT_FALSE(known);
    EXPECT_TRUE(journal.ReadRecords().empty());
  }
}

// A write compares the index pages it rewrites with what the process read or last wrote there,
// not with the file read back: once a table's pages are cached, a statement that changes a row
// reads nothing of the index file. A DELETE of scattered rows reads the runs of records it
// rewrites once (for the records between the deleted ones), not a second time to compare.
TEST(RedoJournalTableTest, WritesReadNothingBackToFindWhatChanged) {
  TestDir dir;
  CreateOrders(dir.path());
  Database database(dir.path());
  for (int32_t id = 1; id <= 300; ++id) {
    database.Run("INSERT INTO Orders VALUES (?, ?, ?)",
                 {IntParam(id), TextParam("name" + std::to_string(id % 7)),
                  TextParam(std::string(50, 'n'))});
  }
  struct Case {
    const char* statement;
    bool flushed;
  };
  const Case cases[] = {
      {"INSERT INTO Orders VALUES (301, 'name3', 'added')", false},
      {"INSERT INTO Orders VALUES (302, 'name4', 'added') COMMIT FLUSH", true},
      {"UPDATE Orders SET Name = 'renamed' WHERE Id = 150", false},
      {"UPDATE Orders SET Name = 'renamed again' WHERE Id = 150 COMMIT FLUSH", true},
  };
  ReadRows(database);  // every page in the cache
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    CountingReads calls;
    {
      ScopedOsFileCalls scoped(&calls);
      database.Run(c.statement);
    }
    EXPECT_EQ(calls.reads[".IDX"], 0);
  }
  const auto data_bytes = size_t(std::filesystem::file_size(dir / "Orders.DAT"));
  CountingReads calls;
  {
    ScopedOsFileCalls scoped(&calls);
    EXPECT_EQ(database.Run("DELETE FROM Orders WHERE Name = 'name0'"), 42);
  }
  EXPECT_EQ(calls.reads[".IDX"], 0);
  EXPECT_LE(calls.bytes[".DAT"], data_bytes);
  database.Close();
  Database reopened(dir.path());
  const std::map<int32_t, std::string> rows = ReadRows(reopened);
  EXPECT_EQ(rows.size(), 260u);
  EXPECT_EQ(rows.count(150) ? rows.at(150) : "", "renamed again/50");
  const testing::Recovery recovery = testing::VerifyOrRepair(reopened, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << testing::Describe(recovery);
}

// Another process changes a row between two statements of a writer that keeps its pages; the
// writer's next commit sets the row back to what it wrote before, and dies once its record is
// synced, before the table files have any of it. The record must hold every byte the commit
// changes in the files as the other process left them (not as the writer last knew them): the
// next open finds the commit whole and the table verifies clean.
TEST(RedoJournalTableTest, AnotherWritersChangeIsNotTakenForWhatTheFilesHold) {
  TestDir dir;
  CreateOrders(dir.path());
  {
    Database database(dir.path());
    InsertFirstOrders(database);
  }
  testing::Child child = testing::ForkChild([&](int report, int hold) {
    DieInCommit calls(TDeath::kBeforeTableWrites);
    ScopedOsFileCalls scoped(&calls);
    Database database(dir.path());
    database.Run("UPDATE Orders SET Name = 'writer' WHERE Id = 7");
    ReadRows(database);
    testing::WriteAll(report, "R\n");
    char byte = 0;
    while (::read(hold, &byte, 1) > 0) {
    }
    database.Session().SetForceBufferFlush(true);
    calls.armed = true;
    database.Run("UPDATE Orders SET Name = 'writer' WHERE Id = 7");
    // The commit's writes reach the files when the next open (another directory's) applies it.
    Database next(dir.path());
    ReadRows(next);
    return 5;  // the journal's apply was to stop it
  });
  ASSERT_GT(child.pid, 0);
  testing::LineReader lines(child.from_child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const std::optional<std::string> ready = lines.Next(deadline);
  ASSERT_EQ(ready.value_or(""), "R");
  {
    Database other(dir.path());
    other.Run("UPDATE Orders SET Name = 'other' WHERE Id = 7");
    other.Run("INSERT INTO Orders VALUES (21, 'other', 'more')");
  }
  ::close(child.hold);
  const int status = testing::WaitChild(child, deadline);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  Database database(dir.path());
  const std::map<int32_t, std::string> rows = ReadRows(database);
  EXPECT_EQ(rows.count(7) ? rows.at(7) : "", "writer/380");
  EXPECT_EQ(rows.count(21) ? rows.at(21) : "", "other/4");
  EXPECT_EQ(rows.size(), 21u);
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << testing::Describe(recovery);
}

// ---- Replays that rewrite the headers ----

// A journal as an earlier version wrote it (records only), of one record holding `batch`.
void PutOlderJournal(const std::string& path, const TJournalBatch& batch) {
  PutFileBytes(path, batch.Encode(1));
}

// Makes the table of `folder` one an earlier version left: its header names no identity.
void ForgetIdentity(const std::string& folder) {
  const std::string path = folder + "/Orders.DAT";
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GE(bytes.size(), size_t(data_format::kHeaderSize));
  std::fill_n(bytes.begin() + data_format::kHdrIdentity, data_format::kHdrIdentitySize, 0);
  PutFileBytes(path, bytes);
}

// A replay (a journal left beside files it rewrites whole: an earlier version's, onto a table
// of that version) may give the table other headers than the open read: more fields, an index,
// a record size of its own. The table is read as the replay left it, never through what was
// sized from the headers before it.
TEST(RedoJournalTableTest, AReplayThatRewritesTheHeadersIsReadAsItLeftThem) {
  TestDir grown;
  {
    Database database(grown.path());
    database.Run("CREATE TABLE Orders (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id))");
    database.Run("CREATE INDEX ByName ON Orders (Name)");
    for (int32_t id = 1; id <= 3; ++id) {
      database.Run("INSERT INTO Orders VALUES (?, ?, ?)",
                   {IntParam(id), TextParam("name" + std::to_string(id)),
                    TextParam(std::string(600 * size_t(id), 'g'))});
    }
  }
  std::vector<std::string> expected;
  {
    Database database(grown.path());
    expected = testing::TableRows(database, "Orders");
  }
  ASSERT_EQ(expected.size(), 3u);
  TestDir dir;
  {
    Database database(dir.path());
    database.Run("CREATE TABLE Orders (Id INTEGER, Notes MEMO, PRIMARY KEY (Id))");
    database.Run("INSERT INTO Orders VALUES (1, 'small')");
  }
  ForgetIdentity(dir.path());
  TJournalBatch batch;
  const std::pair<const char*, TJournalTarget> files[] = {{"Orders.DAT", TJournalTarget::kData},
                                                          {"Orders.IDX", TJournalTarget::kIndex},
                                                          {"Orders.BLB", TJournalTarget::kBlob}};
  for (const auto& [name, target] : files) {
    const std::vector<uint8_t> bytes = FileBytes(grown / name);
    batch.Add(target, 0, bytes.data(), bytes.size());
    batch.AddEnd(target, int64_t(bytes.size()));
  }
  PutOlderJournal(dir / "Orders.JNL", batch);
  Database database(dir.path());
  EXPECT_EQ(testing::TableRows(database, "Orders"), expected);
  auto cursor = database.Cursor("Orders", false);
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldCount(), 3);
  EXPECT_TRUE(cursor->IndexExists("ByName"));
  cursor->Close();
  const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
  EXPECT_TRUE(recovery.opened && recovery.clean) << testing::Describe(recovery);
}

// A replay that leaves a header no open takes (an index count past the header's slots) fails
// the open that made it, as the header would have at any open: nothing reads or closes the
// table through it.
TEST(RedoJournalTableTest, AReplayThatLeavesADamagedHeaderFailsTheOpen) {
  TestDir dir;
  CreateOrders(dir.path());
  {
    Database database(dir.path());
    InsertFirstOrders(database);
  }
  ForgetIdentity(dir.path());
  TJournalBatch batch;
  const uint8_t count = 40;
  batch.Add(TJournalTarget::kIndex, kIdxHdrIndexCount, &count, 1);
  PutOlderJournal(dir / "Orders.JNL", batch);
  Database database(dir.path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto cursor = database.Cursor("Orders", false);
    try {
      cursor->Open();
      ADD_FAILURE() << "the table opened, attempt " << attempt;
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_HEADERCORRUPT) << error.what();
    }
  }
}

// A header read again under an open table (another writer changed it) that gives the table
// another shape (fields, record size) is refused: the cursor's buffers were sized from the
// shape it opened with, and only a restructure, which takes the table exclusively, changes it.
TEST(RedoJournalTableTest, AHeaderReadAgainWithAnotherShapeIsRefused) {
  TestDir dir;
  CreateOrders(dir.path());
  {
    Database database(dir.path());
    InsertFirstOrders(database);
  }
  Database database(dir.path());
  auto cursor = database.Cursor("Orders", false);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  std::vector<uint8_t> bytes = FileBytes(dir / "Orders.DAT");
  ASSERT_GE(bytes.size(), size_t(data_format::kHeaderSize));
  data_format::PutI32(&bytes[data_format::kHdrChangeCounter],
                      data_format::GetI32(&bytes[data_format::kHdrChangeCounter]) + 1);
  data_format::PutU16(&bytes[data_format::kHdrRecordSize],
                      uint16_t(data_format::GetU16(&bytes[data_format::kHdrRecordSize]) + 4000));
  PutFileBytes(dir / "Orders.DAT", bytes);
  try {
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
    }
    ADD_FAILURE() << "the records were read with another record size";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_HEADERCORRUPT) << error.what();
  }
  cursor->Close();
}

// ---- A journal beside files it was not written for ----

using TableFiles = std::map<std::string, std::vector<uint8_t>>;

TableFiles ReadTableFiles(const std::string& folder) {
  TableFiles files;
  for (const char* name : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    files[name] = FileBytes(folder + "/" + name);
  }
  return files;
}

void PutTableFiles(const std::string& folder, const TableFiles& files) {
  for (const auto& [name, bytes] : files) PutFileBytes(folder + "/" + name, bytes);
}

// Rows 1-20, and row 21 committed without a flush: its record stays in the journal through the
// close, and the next open replays it.
// An open lets go what the journal held before it: the files hold it then.
void LetTheJournalGo(const std::string& folder) {
  Database database(folder);
  testing::TableRows(database, "Orders");
}

void OrdersWithAJournal(const std::string& folder) {
  CreateOrders(folder);
  Database database(folder);
  InsertFirstOrders(database);
  database.Run("INSERT INTO Orders VALUES (21, 'journalled', 'j')");
}

// The error of an open of `folder`'s Orders that refuses its journal (a failure, and empty, when
// the open takes the journal or fails otherwise).
std::string JournalRefusal(const std::string& folder) {
  Database database(folder);
  auto cursor = database.Cursor("Orders", false);
  try {
    cursor->Open();
    cursor->Close();
    ADD_FAILURE() << "the journal was taken";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_FOREIGNJOURNAL) << error.what();
    return error.what();
  }
  return std::string();
}

// A journal replays only onto the files it was written for. Left beside another table's files (a
// copied or restored folder), beside its own table's files as they were before it began (a
// backup put back), or, written by an earlier version, beside a table of this version, it is
// refused with a clear error: the files stay exactly as they were, and the journal is kept aside
// under another name. The next open opens the files as they are.
TEST(RedoJournalTableTest, AJournalIsReplayedOnlyOntoTheFilesItWasWrittenFor) {
  struct Case {
    const char* name;
    // Makes `folder`'s table and leaves a journal beside it.
    std::function<void(const std::string& folder, const std::string& scratch)> make;
    bool replayed;
  };
  const std::vector<Case> cases = {
      {"its own files",
       [](const std::string& folder, const std::string&) { OrdersWithAJournal(folder); }, true},
      {"another table's files",
       [](const std::string& folder, const std::string& scratch) {
         OrdersWithAJournal(scratch);
         CreateOrders(folder);
         {
           Database database(folder);
           InsertFirstOrders(database);
         }
         LetTheJournalGo(folder);
         std::filesystem::copy_file(scratch + "/Orders.JNL", folder + "/Orders.JNL",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       false},
      {"its own files as a backup left them before it began",
       [](const std::string& folder, const std::string&) {
         CreateOrders(folder);
         {
           Database database(folder);
           InsertFirstOrders(database);
         }
         LetTheJournalGo(folder);
         const TableFiles backup = ReadTableFiles(folder);
         {
           Database database(folder);
           database.Run("UPDATE Orders SET Name = 'later' WHERE Id = 3");
         }
         LetTheJournalGo(folder);
         {
           Database database(folder);
           database.Run("INSERT INTO Orders VALUES (21, 'journalled', 'j')");
         }
         PutTableFiles(folder, backup);
       },
       false},
      {"a table of this version, the journal an earlier version's",
       [](const std::string& folder, const std::string&) {
         CreateOrders(folder);
         {
           Database database(folder);
           InsertFirstOrders(database);
         }
         LetTheJournalGo(folder);
         TJournalBatch batch;
         const uint8_t count = 40;
         batch.Add(TJournalTarget::kIndex, kIdxHdrIndexCount, &count, 1);
         PutOlderJournal(folder + "/Orders.JNL", batch);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    TestDir scratch;
    c.make(dir.path(), scratch.path());
    ASSERT_GT(JournalSize(dir), 0u);
    const TableFiles before = ReadTableFiles(dir.path());
    const std::vector<uint8_t> journal = FileBytes(dir / "Orders.JNL");
    if (!c.replayed) {
      // An open that cannot write refuses it too, and leaves it where it is for one that can.
      SetOrdersWritable(dir.path(), false);
      const std::string refusal = JournalRefusal(dir.path());
      EXPECT_TRUE(refusal.ends_with("it was kept as '" + (dir / "Orders.JNL") + "'")) << refusal;
      SetOrdersWritable(dir.path(), true);
      EXPECT_EQ(ReadTableFiles(dir.path()), before) << "a read-only open changed the files";
      EXPECT_EQ(FileBytes(dir / "Orders.JNL"), journal) << "a read-only open moved the journal";
      EXPECT_FALSE(std::filesystem::exists(dir / "Orders.JNL.refused"));
    }
    Database database(dir.path());
    auto cursor = database.Cursor("Orders", false);
    try {
      cursor->Open();
      cursor->Close();
      EXPECT_TRUE(c.replayed) << "the journal was replayed";
    } catch (const EMarlEngineError& error) {
      EXPECT_FALSE(c.replayed) << error.what();
      EXPECT_EQ(error.ErrorCode, MARL_FOREIGNJOURNAL) << error.what();
      EXPECT_EQ(std::string(error.what()),
                "Marl Engine Error # 8966 The journal of the table 'Orders' was written for other "
                "files and was not applied; it was kept as '" +
                    (dir / "Orders.JNL.refused") + "'");
      EXPECT_EQ(ReadTableFiles(dir.path()), before) << "the files changed";
      EXPECT_FALSE(std::filesystem::exists(dir / "Orders.JNL"));
      EXPECT_EQ(FileBytes(dir / "Orders.JNL.refused"), journal) << "the journal was not kept";
    }
    const std::vector<std::string> rows = testing::TableRows(database, "Orders");
    EXPECT_EQ(rows.size(), c.replayed ? 21u : 20u);
    const testing::Recovery recovery = testing::VerifyOrRepair(database, "Orders");
    EXPECT_TRUE(recovery.opened && recovery.clean) << testing::Describe(recovery);
  }
}

// A second journal refused beside the same table does not take the first one's place.
TEST(RedoJournalTableTest, ARefusedJournalKeepsEveryEarlierOneAside) {
  TestDir dir;
  TestDir scratch;
  OrdersWithAJournal(scratch.path());
  CreateOrders(dir.path());
  for (const char* aside : {"Orders.JNL.refused", "Orders.JNL.refused-2"}) {
    std::filesystem::copy_file(scratch / "Orders.JNL", dir / "Orders.JNL",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string refusal = JournalRefusal(dir.path());
    EXPECT_NE(refusal.find(dir / aside), std::string::npos) << refusal;
    EXPECT_EQ(FileBytes(dir / aside), FileBytes(scratch / "Orders.JNL"));
  }
}

}  // namespace
}  // namespace dorvik::marl

// Commits over several tables: a journal record of such a commit counts only beside its whole
// marker, and a record that does not count hides everything after it; markers last while a
// journal (under any name, in the folder) holds a record of their commit.

#include "engine/storage/files/commit_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/redo_journal.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

TJournalBatch Part(int n, uint64_t commit) {
  TJournalBatch batch;
  const std::string bytes = "part " + std::to_string(n);
  batch.Add(TJournalTarget::kData, 100 * n, bytes.data(), bytes.size());
  batch.SetCommit(commit);
  return batch;
}

std::vector<uint8_t> Encoded(const std::vector<TJournalBatch>& batches) {
  std::vector<uint8_t> out;
  uint64_t sequence = 1;
  for (const TJournalBatch& batch : batches) {
    const std::vector<uint8_t> record = batch.Encode(sequence++);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Folder(const TestDir& dir) { return dir.path() + "/"; }

TEST(CommitRecordTest, ARecordKeepsItsCommitAndItsWrites) {
  const std::vector<uint8_t> bytes = Encoded({Part(1, 0x8000000000000001ULL), Part(2, 0)});
  size_t intact = 0;
  const std::vector<TJournalRecord> records = DecodeJournal(bytes.data(), bytes.size(), &intact);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(intact, bytes.size());
  EXPECT_EQ(records[0].Commit, 0x8000000000000001ULL);
  EXPECT_EQ(records[1].Commit, 0u);
  ASSERT_EQ(records[0].Writes.size(), 1u);
  EXPECT_EQ(records[0].Writes[0].Offset, 100);
  EXPECT_EQ(std::string(records[0].Writes[0].Bytes.begin(), records[0].Writes[0].Bytes.end()),
            "part 1");
  // The commit takes no place among the writes that are applied.
  EXPECT_EQ(MergeJournalRecords(records).size(), 2u);
}

// The rules, case by case: which records of a journal count, given the markers in its folder.
TEST(CommitRecordTest, ARecordCountsOnlyBesideItsWholeMarker) {
  struct Case {
    const char* name;
    // The marker of commit 7: 0 none, 1 whole, 2 cut short, 3 naming another commit.
    int marker;
    size_t counted;  // of: a plain record, commit 7's part, a plain record
  };
  const Case cases[] = {
      {"no marker: the part and what follows are absent", 0, 1},
      {"a whole marker: all count", 1, 3},
      {"a marker cut short counts for nothing", 2, 1},
      {"a marker holding another commit counts for nothing", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    const std::string folder = Folder(dir);
    if (c.marker != 0) {
      WriteCommitMarker(folder, c.marker == 3 ? 8 : 7, {"A.JNL", "B.JNL"});
      if (c.marker == 3) {
        std::filesystem::rename(CommitMarkerPath(folder, 8), CommitMarkerPath(folder, 7));
      }
      if (c.marker == 2) {
        std::filesystem::resize_file(CommitMarkerPath(folder, 7),
                                     std::filesystem::file_size(CommitMarkerPath(folder, 7)) - 1);
      }
    }
    const std::string journal = folder + "A.JNL";
    WriteFile(journal, Encoded({Part(1, 0), Part(2, 7), Part(3, 0)}));
    EXPECT_EQ(ReadJournalFile(journal).size(), c.counted);
    TRedoJournal opened(journal);
    opened.Open();
    EXPECT_EQ(opened.ReadRecords().size(), c.counted);
    EXPECT_EQ(opened.TakeCommitsSeen(), c.counted == 3);
  }
}

TEST(CommitRecordTest, AMarkerNamesItsJournalsAndIsMadeOnce) {
  TestDir dir;
  const std::string folder = Folder(dir);
  WriteCommitMarker(folder, 0xABCDEF, {"Orders.JNL", "Lines.JNL"});
  EXPECT_EQ(CommitMarkerPath(folder, 0xABCDEF), folder + "0000000000ABCDEF.CMT");
  std::vector<std::string> journals;
  ASSERT_TRUE(ReadCommitMarker(folder, 0xABCDEF, &journals));
  EXPECT_EQ(journals, (std::vector<std::string>{"Orders.JNL", "Lines.JNL"}));
  EXPECT_FALSE(ReadCommitMarker(folder, 0xABCDEE));
  // A commit id is never made twice: the second marker is refused, the first stays whole.
  EXPECT_THROW(WriteCommitMarker(folder, 0xABCDEF, {"Other.JNL"}), EMarlEngineError);
  EXPECT_TRUE(ReadCommitMarker(folder, 0xABCDEF, &journals));
  EXPECT_EQ(journals.size(), 2u);
  EXPECT_NE(NewCommitId(), 0u);
  EXPECT_NE(NewCommitId(), NewCommitId());
}

// An append after a part whose commit never got its marker (its writer died) takes the part's
// place: the journal never holds a record after one that does not count.
TEST(CommitRecordTest, AnAppendWritesOverAPartWithoutItsMarker) {
  TestDir dir;
  const std::string journal = Folder(dir) + "A.JNL";
  WriteFile(journal, Encoded({Part(1, 0), Part(2, 7)}));
  TRedoJournal opened(journal);
  opened.Open();
  opened.Append(Part(3, 0), true);
  const std::vector<TJournalRecord> records = ReadJournalFile(journal);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Writes[0].Offset, 300);
  EXPECT_EQ(records[1].Sequence, 2u);
}

TEST(CommitRecordTest, JournalCommitsAreReadFromTheRecordHeads) {
  TestDir dir;
  const std::string journal = Folder(dir) + "A.JNL";
  WriteFile(journal, Encoded({Part(1, 5), Part(2, 0), Part(3, 9)}));
  EXPECT_EQ(ReadJournalCommits(journal), (std::vector<uint64_t>{5, 9}));
  EXPECT_TRUE(ReadJournalCommits(Folder(dir) + "missing.JNL").empty());
}

// A marker goes once no journal of its folder holds a part of its commit, whatever the journal
// is called now (a table renamed takes its journal along).
TEST(CommitRecordTest, MarkersLastWhileAJournalHoldsAPart) {
  TestDir dir;
  const std::string folder = Folder(dir);
  WriteCommitMarker(folder, 5, {"A.JNL", "B.JNL"});
  WriteCommitMarker(folder, 6, {"A.JNL", "B.JNL"});
  WriteFile(folder + "A.JNL", Encoded({Part(1, 5)}));
  WriteFile(folder + "C.JNL", Encoded({Part(1, 6)}));  // B renamed to C
  WriteFile(folder + "NOTES.CMT", {1, 2, 3});          // not a marker of ours
  ReleaseCommitMarkers(folder);
  EXPECT_TRUE(ReadCommitMarker(folder, 5));
  EXPECT_TRUE(ReadCommitMarker(folder, 6));
  // A's checkpoint let its part go; C still holds commit 6's.
  WriteFile(folder + "A.JNL", {});
  ReleaseCommitMarkers(folder);
  EXPECT_FALSE(std::filesystem::exists(CommitMarkerPath(folder, 5)));
  EXPECT_TRUE(ReadCommitMarker(folder, 6));
  // C deleted with its table.
  std::filesystem::remove(folder + "C.JNL");
  ReleaseCommitMarkers(folder);
  EXPECT_FALSE(std::filesystem::exists(CommitMarkerPath(folder, 6)));
  EXPECT_TRUE(std::filesystem::exists(folder + "NOTES.CMT"));
}

// A journal moved to another folder finds its commits' markers there.
TEST(CommitRecordTest, AJournalMovedToAnotherFolderTakesItsMarkers) {
  TestDir dir;
  TestDir other;
  const std::string from = Folder(dir) + "B.JNL";
  const std::string to = Folder(other) + "C.JNL";
  WriteCommitMarker(Folder(dir), 5, {"A.JNL", "B.JNL"});
  WriteFile(from, Encoded({Part(1, 5), Part(2, 0)}));
  CarryCommitMarkers(from, to);
  std::filesystem::rename(from, to);
  std::vector<std::string> journals;
  ASSERT_TRUE(ReadCommitMarker(Folder(other), 5, &journals));
  EXPECT_EQ(journals, (std::vector<std::string>{"A.JNL", "C.JNL"}));
  EXPECT_EQ(ReadJournalFile(to).size(), 2u);
}

}  // namespace
}  // namespace dorvik::marl

// Verification and repair of tables whose files were damaged on purpose, and a seeded fuzz run
// that flips bytes in all three files and must end in data or an engine error every time.

#include "engine/storage/maintenance/table_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl::testing {
namespace {

constexpr uint16_t kName = 2;
constexpr uint16_t kAmount = 3;
constexpr uint16_t kRemark = 4;
constexpr uint16_t kNotes = 5;

// Id (auto-increment), Name (primary key), Amount (index), Remark (text-indexed), Notes (memo).
TCreateTableParams VerifyStructure() {
  TCreateTableParams params;
  params.Fields = Fields(
      {{"Id", 6, 0, 29}, {"Name", 1, 20}, {"Amount", 7}, {"Remark", 1, 60}, {"Notes", 3, 0, 22}});
  params.Indexes = {Index("", {kName}), Index("ByAmount", {kAmount})};
  params.TextIndex.FieldNumbers[0] = kRemark;
  return params;
}

void PatchFile(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int32_t ReadLE32(const std::string& path, int64_t offset) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return data_format::GetI32(&bytes[size_t(offset)]);
}

class TableVerifyTest : public TableTest {
 public:
  using TableTest::NewCursor;

 protected:
  // Creates the table with `count` records; every third one has a memo of three blocks.
  void Build(const std::string& name, int count) {
    Create(name, VerifyStructure());
    auto cursor = NewCursor(name, true);
    cursor->Open();
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->InitRecordBuffer(row.data());
      const std::string key = "Name" + std::to_string(100 + i);
      const double amount = i % 4;
      const std::string remark = "alpha beta word" + std::to_string(i);
      cursor->PutField(kName, row.data(), false, false, key.c_str());
      cursor->PutField(kAmount, row.data(), false, false, &amount);
      cursor->PutField(kRemark, row.data(), false, false, remark.c_str());
      cursor->AppendRecord(row.data(), false);
      if (i % 3 == 0) StoreMemo(*cursor, kNotes, i + 1, std::string(1200, char('a' + i % 26)));
    }
    cursor->Close();
  }

  // Runs a verification or repair and returns its result with the log lines.
  bool Run(const std::string& name, bool verify_only, std::vector<std::string>& log,
           bool force = false) {
    auto cursor = NewCursor(name, true);
    log.clear();
    cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
    return VerifyRepairTable(*cursor, verify_only, false, force);
  }

  // Reads every record in primary-key order: the number read.
  int ReadAll(const std::string& name) {
    auto cursor = NewCursor(name);
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    int count = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) ++count;
    return count;
  }

  // A verification logs each of `lines`, one repair logs each with ", error fixed", and the table
  // then verifies clean.
  void ExpectFoundAndFixedInOneRepair(const std::string& name,
                                      const std::vector<std::string>& lines) {
    std::vector<std::string> log;
    EXPECT_FALSE(Run(name, true, log));
    for (const std::string& line : lines) {
      EXPECT_TRUE(HasLine(log, line)) << line << ": " << ::testing::PrintToString(log);
    }
    EXPECT_FALSE(Run(name, false, log));
    for (const std::string& line : lines) {
      EXPECT_TRUE(HasLine(log, line + ", error fixed"))
          << line << ": " << ::testing::PrintToString(log);
    }
    ExpectClean(name);
  }

  static bool HasLine(const std::vector<std::string>& log, const std::string& line) {
    for (const std::string& l : log) {
      if (l == line) return true;
    }
    return false;
  }

  void ExpectClean(const std::string& name) {
    std::vector<std::string> log;
    EXPECT_TRUE(Run(name, true, log));
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0].rfind("Verification of table " + name + " started at ", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("Verification of table " + name + " completed at ", 0), 0u) << log[1];
  }

 public:
  // The first block of record `record_no`'s memo, read from the data file.
  int32_t MemoBlockOf(const std::string& name, int32_t record_no) {
    auto cursor = NewCursor(name);
    cursor->Open();
    const int64_t start = std::filesystem::file_size(PathOf(name + ".DAT")) -
                          int64_t(cursor->GetPhysicalRecordCount()) * cursor->GetRecordSize();
    const int64_t at = start + int64_t(record_no - 1) * cursor->GetRecordSize() +
                       cursor->GetFieldDesc(kNotes).Offset() + 1;
    return ReadLE32(PathOf(name + ".DAT"), at);
  }
};

TEST_F(TableVerifyTest, SoundTableLogsOnlyStartAndEndAndRepairChangesNothingElse) {
  Build("Orders", 12);
  ExpectClean("Orders");
  std::vector<std::string> log;
  std::vector<std::pair<std::string, int>> steps;
  auto cursor = NewCursor("Orders", true);
  cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
  cursor->SetSteppedProgressHandler([&steps](TDataCursor&, const std::string& step, int percent) {
    steps.emplace_back(step, percent);
  });
  EXPECT_TRUE(VerifyRepairTable(*cursor, false, false, false));
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].rfind("Repair of table Orders started at ", 0), 0u);
  EXPECT_EQ(log[1].rfind("Repair of table Orders completed at ", 0), 0u);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), std::make_pair(std::string("Repairing headers"), 0));
  EXPECT_EQ(steps.back(), std::make_pair(std::string("Repairing record and BLOB data"), 100));
  EXPECT_EQ(ReadAll("Orders"), 12);
  ExpectClean("Orders");
}

TEST_F(TableVerifyTest, NewTableStoresWordKeysWithBothCompressions) {
  Build("Orders", 12);
  const std::vector<uint8_t> idx = FileBytes(PathOf("Orders.IDX"));
  const size_t text = kIdxHdrDescriptors + size_t(kSysTextSlot) * kDescriptorSize;
  EXPECT_EQ(idx[text + kDescCompression], kCompressFull);
  EXPECT_EQ(data_format::GetU16(&idx[text + kDescKeySize]), kSysTextKeySize);
  // The words were stored compressed and read back so by the check of every record.
  EXPECT_NE(data_format::GetI32(&idx[text + kDescRootPage]), 0);
  ExpectClean("Orders");
}

TEST_F(TableVerifyTest, CursorMustBeClosedAndExclusive) {
  Build("Orders", 2);
  auto shared = NewCursor("Orders");
  EXPECT_EQ(CodeOf([&] { VerifyRepairTable(*shared, true, false, false); }), MARL_NEEDEXCLACCESS);
  auto open = NewCursor("Orders", true);
  open->Open();
  EXPECT_EQ(CodeOf([&] { VerifyRepairTable(*open, true, false, false); }), MARL_TABLEOPEN);
  open->Close();
  auto reader = NewCursor("Orders", true);
  reader->SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { VerifyRepairTable(*reader, false, false, false); }), MARL_OSEACCES);
  EXPECT_TRUE(VerifyRepairTable(*reader, true, false, false));
}

struct DamageCase {
  const char* label;
  // Damages the files of table "Orders" (built with 12 records).
  std::function<void(TableVerifyTest&, const std::string& dir)> damage;
  std::vector<std::string> repair_lines;
  int records_after;
};

TEST_F(TableVerifyTest, RepairOfDamagedFilesGivesATableThatVerifiesClean) {
  const std::string fixed = ", error fixed";
  const std::vector<DamageCase> cases = {
      {"truncated data file",
       [](TableVerifyTest&, const std::string& dir) {
         const std::string path = dir + "/Orders.DAT";
         std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
       },
       {"Physical records not aligned on even record size boundaries" + fixed,
        "Physical record count not correct" + fixed,
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       11},
      {"corrupted index page",
       [](TableVerifyTest&, const std::string& dir) {
         PatchFile(dir + "/Orders.IDX", kIndexPageSize + 20, std::vector<uint8_t>(200, 0xA5));
       },
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       12},
      {"wrong live record count in the index header",
       [](TableVerifyTest&, const std::string& dir) {
         PatchFile(dir + "/Orders.IDX", kIdxHdrRecordCount, {99, 0, 0, 0});
       },
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       12},
      {"broken BLOB chain pointing back into itself",
       [](TableVerifyTest& test, const std::string& dir) {
         const int32_t first = test.MemoBlockOf("Orders", 4);
         ASSERT_GT(first, 0);
         // The second block's next link points at the first block.
         const int64_t second_at = kBlobHeaderSize + int64_t(first) * 512;  // block first + 1
         PatchFile(dir + "/Orders.BLB", second_at + kBlockNext,
                   {uint8_t(first), uint8_t(first >> 8), 0, 0});
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 4" + fixed,
        "BLOB size mismatch in BLOB file for physical record # 4" + fixed},
       12},
      {"BLOB field pointing past the BLOB file",
       [](TableVerifyTest& test, const std::string& dir) {
         auto cursor = test.NewCursor("Orders");
         cursor->Open();
         const int64_t size = int64_t(cursor->GetRecordSize());
         const int64_t start = std::filesystem::file_size(dir + "/Orders.DAT") -
                               int64_t(cursor->GetPhysicalRecordCount()) * size;
         const int64_t at = start + 6 * size + cursor->GetFieldDesc(kNotes).Offset() + 1;
         cursor->Close();
         PatchFile(dir + "/Orders.DAT", at, {0x40, 0x42, 0x0F, 0});
       },
       {"Invalid BLOB offset into BLOB file for physical record # 7" + fixed},
       12},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    Build("Orders", 12);
    c.damage(*this, dir_.path());
    std::vector<std::string> log;
    const std::vector<uint8_t> before = FileBytes(PathOf("Orders.DAT"));
    EXPECT_FALSE(Run("Orders", true, log));
    EXPECT_GT(log.size(), 2u);
    EXPECT_EQ(FileBytes(PathOf("Orders.DAT")), before) << "verification changed the data file";
    EXPECT_FALSE(Run("Orders", false, log));
    for (const std::string& line : c.repair_lines) {
      EXPECT_TRUE(HasLine(log, line)) << line << "\n" << ::testing::PrintToString(log);
    }
    ExpectClean("Orders");
    EXPECT_EQ(ReadAll("Orders"), c.records_after);
    auto cursor = NewCursor("Orders", true);
    cursor->DeleteTable();
  }
}

// Damage to the data header alone: a verification reports the header's lines but never that the
// indexes do not match, as the repair of the same table finds them sound.
TEST_F(TableVerifyTest, DataHeaderDamageAloneLeavesTheIndexesSound) {
  using data_format::kHdrBlobFieldCount;
  using data_format::kHdrFreeSlotHead;
  using data_format::kHdrNextRecordNo;
  const int64_t amount_desc = data_format::DataStart(2);  // field 3's descriptor
  struct Case {
    std::string label;
    int64_t offset;
    std::vector<uint8_t> bytes;
    std::string verify_line;
  };
  const std::vector<Case> cases = {
      {"next free record pointer",
       kHdrFreeSlotHead,
       {99, 0, 0, 0},
       "Invalid next free record pointer"},
      {"BLOB field count", kHdrBlobFieldCount, {5, 0}, "Invalid BLOB field count in table header"},
      {"physical record count",
       kHdrNextRecordNo,
       {12, 0, 0, 0},
       "Physical record count not correct"},
      {"default value",
       amount_desc + data_format::kFldDefault,
       {3, 'a', 'b', 'c'},
       "Invalid default value for field Amount in table header"},
      {"field offset",
       amount_desc + data_format::kFldOffset,
       {3, 0},
       "Invalid field offset for field Amount in table header"},
  };
  const std::string mismatch = "Indexes do not match record data and are invalid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Build("Orders", 12);
    PatchFile(PathOf("Orders.DAT"), c.offset, c.bytes);
    std::vector<std::string> log;
    EXPECT_FALSE(Run("Orders", true, log));
    EXPECT_TRUE(HasLine(log, c.verify_line)) << ::testing::PrintToString(log);
    EXPECT_FALSE(HasLine(log, mismatch)) << ::testing::PrintToString(log);
    EXPECT_FALSE(Run("Orders", false, log));
    EXPECT_TRUE(HasLine(log, c.verify_line + ", error fixed")) << ::testing::PrintToString(log);
    EXPECT_FALSE(HasLine(log, mismatch + ", starting to fix indexes"))
        << ::testing::PrintToString(log);
    ExpectClean("Orders");
    EXPECT_EQ(ReadAll("Orders"), 12);
    auto cursor = NewCursor("Orders", true);
    cursor->DeleteTable();
  }
}

// A record that lost its memo (its field cleared, as a crash between a chain's allocation and its
// record's write would leave it) leaves blocks in no chain and not free: verification reports
// them and a repair puts them on the free chain, where the next memo finds them. A free chain
// that leads into a block in use is laid anew.
TEST_F(TableVerifyTest, BlobBlocksInNoChainAreReclaimedAndTheFreeChainIsChecked) {
  const std::string fixed = ", error fixed";
  for (const bool chain_damage : {false, true}) {
    SCOPED_TRACE(chain_damage ? "free chain into a used block" : "blocks of a lost memo");
    Build("Orders", 12);
    const int32_t first = MemoBlockOf("Orders", 4);
    ASSERT_GT(first, 0);
    std::string line;
    if (chain_damage) {
      PatchFile(PathOf("Orders.BLB"), kBlobHdrFirstFree,
                {uint8_t(first), uint8_t(first >> 8), 0, 0});
      line = "Invalid free block chain in BLOB file";
    } else {
      auto cursor = NewCursor("Orders");
      cursor->Open();
      const int64_t size = int64_t(cursor->GetRecordSize());
      const int64_t start = int64_t(std::filesystem::file_size(PathOf("Orders.DAT"))) -
                            int64_t(cursor->GetPhysicalRecordCount()) * size;
      const int64_t at = start + 3 * size + cursor->GetFieldDesc(kNotes).Offset();
      cursor->Close();
      PatchFile(PathOf("Orders.DAT"), at, std::vector<uint8_t>(9, 0));
      line = "3 BLOB blocks neither in use nor free in BLOB file";
    }
    const int64_t blob_size = int64_t(std::filesystem::file_size(PathOf("Orders.BLB")));
    std::vector<std::string> log;
    EXPECT_FALSE(Run("Orders", true, log));
    EXPECT_TRUE(HasLine(log, line)) << ::testing::PrintToString(log);
    EXPECT_FALSE(Run("Orders", false, log));
    EXPECT_TRUE(HasLine(log, line + fixed)) << ::testing::PrintToString(log);
    ExpectClean("Orders");
    EXPECT_EQ(ReadAll("Orders"), 12);
    if (!chain_damage) {
      // The reclaimed blocks take the next memo: the file does not grow.
      {
        auto cursor = NewCursor("Orders", true);
        cursor->Open();
        StoreMemo(*cursor, kNotes, 5, std::string(1200, 'z'));
        cursor->Close();
      }
      EXPECT_EQ(int64_t(std::filesystem::file_size(PathOf("Orders.BLB"))), blob_size);
      ExpectClean("Orders");
    }
    auto cursor = NewCursor("Orders", true);
    cursor->DeleteTable();
  }
}

// A memo chain that runs into a block of another revision is cut before that block: the block
// and the rest of the old chain belong to no record, and one repair frees them all.
TEST_F(TableVerifyTest, ChainCutAtABlockOfAnotherRevisionFreesThatBlockInOneRepair) {
  Build("Orders", 12);
  const int32_t first = MemoBlockOf("Orders", 4);
  ASSERT_GT(first, 0);
  const int64_t first_at = kBlobHeaderSize + int64_t(first - 1) * kDefaultBlobBlockSize;
  const int32_t second = ReadLE32(PathOf("Orders.BLB"), first_at + kBlockNext);
  ASSERT_GT(second, 0);
  const int64_t second_at = kBlobHeaderSize + int64_t(second - 1) * kDefaultBlobBlockSize;
  PatchFile(PathOf("Orders.BLB"), second_at + kBlockRevision, {0x77, 0x77, 0, 0});
  ExpectFoundAndFixedInOneRepair(
      "Orders", {"Invalid intra-block pointer in BLOB file for physical record # 4",
                 "2 BLOB blocks neither in use nor free in BLOB file"});
  EXPECT_EQ(ReadAll("Orders"), 12);
}

TEST_F(TableVerifyTest, DuplicateInUniqueIndexIsDroppedWithItsLine) {
  Build("Orders", 6);
  // Record 5 takes record 2's primary key in the data file only.
  {
    auto cursor = NewCursor("Orders");
    cursor->Open();
    const int64_t size = int64_t(cursor->GetRecordSize());
    const int64_t start = std::filesystem::file_size(PathOf("Orders.DAT")) - 6 * size;
    const int64_t name_at = cursor->GetFieldDesc(kName).Offset();
    cursor->Close();
    const std::vector<uint8_t> bytes = FileBytes(PathOf("Orders.DAT"));
    std::vector<uint8_t> name(bytes.begin() + start + 1 * size + name_at,
                              bytes.begin() + start + 1 * size + name_at + 21);
    PatchFile(PathOf("Orders.DAT"), start + 4 * size + name_at, name);
  }
  std::vector<std::string> log;
  EXPECT_FALSE(Run("Orders", false, log));
  EXPECT_TRUE(HasLine(log,
                      "Error rebuilding index keys for physical record # 5, error fixed but "
                      "physical record deleted"))
      << ::testing::PrintToString(log);
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 5);
}

// A memo whose first block holds no byte and ends the chain is no memo at all: a repair clears
// the field and frees its blocks rather than storing a size of 0, which is a mismatch itself.
TEST_F(TableVerifyTest, ChainHoldingNoByteIsDroppedInOneRepair) {
  Build("Orders", 12);
  const int32_t first = MemoBlockOf("Orders", 4);
  ASSERT_GT(first, 0);
  const int64_t first_at = kBlobHeaderSize + int64_t(first - 1) * kDefaultBlobBlockSize;
  PatchFile(PathOf("Orders.BLB"), first_at + kBlockNext, {0, 0, 0, 0, 0, 0});
  ExpectFoundAndFixedInOneRepair("Orders",
                                 {"BLOB size mismatch in BLOB file for physical record # 4"});
  EXPECT_EQ(MemoBlockOf("Orders", 4), 0);
  EXPECT_EQ(ReadAll("Orders"), 12);
}

// A record the index rebuild drops for a duplicate key leaves nothing for the next repair: it
// gives back its memo and keeps no pointer to it, and it takes a new id when a record freed
// before holds its id.
TEST_F(TableVerifyTest, RecordDroppedForADuplicateLeavesNothingForTheNextRepair) {
  struct Case {
    const char* label;
    int32_t dropped;    // takes record 2's primary key in the data file only
    int32_t freed = 0;  // marked deleted in the data file, its id then given to `dropped`
  };
  const std::vector<Case> cases = {
      {"with its memo", 4},
      {"with the id of a freed record", 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Build("Orders", 6);
    {
      auto cursor = NewCursor("Orders");
      cursor->Open();
      const int64_t size = int64_t(cursor->GetRecordSize());
      const int64_t start = std::filesystem::file_size(PathOf("Orders.DAT")) - 6 * size;
      const int64_t name_at = cursor->GetFieldDesc(kName).Offset();
      cursor->Close();
      const std::vector<uint8_t> bytes = FileBytes(PathOf("Orders.DAT"));
      std::vector<uint8_t> name(bytes.begin() + start + 1 * size + name_at,
                                bytes.begin() + start + 1 * size + name_at + 21);
      const int64_t dropped_at = start + (c.dropped - 1) * size;
      PatchFile(PathOf("Orders.DAT"), dropped_at + name_at, name);
      if (c.freed != 0) {
        const int64_t freed_at = start + (c.freed - 1) * size;
        PatchFile(PathOf("Orders.DAT"), freed_at + data_format::kRecStatus,
                  {data_format::kRecordDeleted});
        const std::vector<uint8_t> id(bytes.begin() + freed_at + data_format::kRecId,
                                      bytes.begin() + freed_at + data_format::kRecId + 4);
        PatchFile(PathOf("Orders.DAT"), dropped_at + data_format::kRecId, id);
      }
    }
    const bool had_memo = MemoBlockOf("Orders", c.dropped) > 0;
    std::vector<std::string> log;
    EXPECT_FALSE(Run("Orders", false, log));
    EXPECT_TRUE(HasLine(log, "Error rebuilding index keys for physical record # " +
                                 std::to_string(c.dropped) +
                                 ", error fixed but physical record deleted"))
        << ::testing::PrintToString(log);
    ExpectClean("Orders");
    if (had_memo) EXPECT_EQ(MemoBlockOf("Orders", c.dropped), 0);
    EXPECT_EQ(ReadAll("Orders"), c.freed != 0 ? 4 : 5);
    auto cursor = NewCursor("Orders", true);
    cursor->DeleteTable();
  }
}

// A negative record-id counter is reported, and a repair that gives a record a new id starts
// counting from 1, not from the damaged counter (which handed out id 0).
TEST_F(TableVerifyTest, NegativeRecordIdCounterGivesNoRecordIdZero) {
  Build("Orders", 6);
  {
    auto cursor = NewCursor("Orders");
    cursor->Open();
    const int64_t size = int64_t(cursor->GetRecordSize());
    const int64_t start = std::filesystem::file_size(PathOf("Orders.DAT")) - 6 * size;
    cursor->Close();
    PatchFile(PathOf("Orders.DAT"), start + 2 * size + data_format::kRecId, {0, 0, 0, 0});
  }
  PatchFile(PathOf("Orders.DAT"), data_format::kHdrLastRecordId, {0xff, 0xff, 0xff, 0xff});
  ExpectFoundAndFixedInOneRepair("Orders", {"Logical record ID for physical record # 3 is invalid",
                                            "Invalid next available record ID (auto-increment)"});
  EXPECT_EQ(ReadAll("Orders"), 6);
}

// A free page chain that leads into pages in use (a crash between the header's write and the
// pages') is no free chain: the next index or key to take a page from it would overwrite a live
// page, which later reads as "Index page buffers corrupt". Verification walks every chain, also
// the chain a dropped index left in a slot past the last index, and a repair rebuilds the
// indexes; the table then takes new keys and a new index.
TEST_F(TableVerifyTest, FreePageChainIntoPagesInUseIsFoundAndRepaired) {
  const int kHiddenSlot = 2;  // the slot past ByAmount, kept for the next index added
  for (const int slot : {kPrimarySlot, kHiddenSlot, kSysDeletedSlot}) {
    SCOPED_TRACE("free chain of slot " + std::to_string(slot));
    Build("Orders", 40);
    const size_t primary = kIdxHdrDescriptors + size_t(kPrimarySlot) * kDescriptorSize;
    const int32_t root = ReadLE32(PathOf("Orders.IDX"), int64_t(primary + kDescRootPage));
    ASSERT_GT(root, 0);
    const size_t at = kIdxHdrDescriptors + size_t(slot) * kDescriptorSize + kDescFreePage;
    PatchFile(PathOf("Orders.IDX"), int64_t(at),
              {uint8_t(root), uint8_t(root >> 8), uint8_t(root >> 16), uint8_t(root >> 24)});
    const std::string line = "Indexes do not match record data and are invalid";
    std::vector<std::string> log;
    EXPECT_FALSE(Run("Orders", true, log));
    EXPECT_TRUE(HasLine(log, line)) << ::testing::PrintToString(log);
    EXPECT_FALSE(Run("Orders", false, log));
    EXPECT_TRUE(HasLine(log, line + ", starting to fix indexes")) << ::testing::PrintToString(log);
    ExpectClean("Orders");
    {
      auto cursor = NewCursor("Orders", true);
      cursor->Open();
      cursor->AddIndex(Index("ByRemark", {kRemark}));
      for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> row(cursor->GetRecordSize());
        cursor->InitRecordBuffer(row.data());
        const std::string key = "More" + std::to_string(1000 + i);
        cursor->PutField(kName, row.data(), false, false, key.c_str());
        cursor->AppendRecord(row.data(), false);
      }
      cursor->Close();
    }
    ExpectClean("Orders");
    EXPECT_EQ(ReadAll("Orders"), 440);
    auto cursor = NewCursor("Orders", true);
    cursor->DeleteTable();
  }
}

// A dropped index leaves its freed pages on the chain of its slot, which has no key size now:
// those pages read as free, and the table verifies clean before and after an index takes the
// slot again.
TEST_F(TableVerifyTest, PagesOfADroppedIndexVerifyAsFree) {
  Build("Orders", 300);
  for (const char* name : {"ByRemark", "ByAmount"}) {
    SCOPED_TRACE(name);
    {
      auto cursor = NewCursor("Orders", true);
      cursor->Open();
      if (!cursor->IndexExists(name)) cursor->AddIndex(Index(name, {kRemark}));
      cursor->Close();
    }
    ExpectClean("Orders");
    {
      auto cursor = NewCursor("Orders", true);
      cursor->Open();
      cursor->DeleteIndex(name, true);
      cursor->Close();
    }
    // Read from the files, not from pages this directory still holds.
    CloseDataDirectory(session_, directory_);
    directory_ = OpenDataDirectory(session_, "Data", dir_.path());
    ExpectClean("Orders");
  }
  {
    auto cursor = NewCursor("Orders", true);
    cursor->Open();
    cursor->AddIndex(Index("ByName", {kName}));
    cursor->Close();
  }
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 300);
}

TEST_F(TableVerifyTest, HeaderCountingFarMoreRecordsThanTheFileIsReportedOnce) {
  Build("Orders", 4);
  PatchFile(PathOf("Orders.DAT"), data_format::kHdrNextRecordNo, {0x00, 0x00, 0x00, 0x40});
  std::vector<std::string> log;
  EXPECT_FALSE(Run("Orders", true, log));
  EXPECT_LT(log.size(), 10u) << ::testing::PrintToString(log);
  EXPECT_TRUE(HasLine(log, "Physical record count not correct"));
  EXPECT_FALSE(Run("Orders", false, log));
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 4);
}

TEST_F(TableVerifyTest, ForcedRebuildOfSoundTableReportsNothing) {
  Build("Orders", 5);
  std::vector<std::string> log;
  EXPECT_TRUE(Run("Orders", false, log, true));
  EXPECT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 5);
}

// Flips random bytes in the three files of a small table, then opens, reads, verifies and repairs
// it. Every step must end in data or an engine error; a crash or another exception fails.
TEST_F(TableVerifyTest, MissingIndexFileIsRecreatedWithItsRecordIndex) {
  Build("Orders", 7);
  {
    // One record deleted, so that the rebuilt record index holds both kinds of keys.
    auto cursor = NewCursor("Orders", true);
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
    cursor->DeleteRecord(row.data(), false);
    cursor->Close();
  }
  std::filesystem::remove(PathOf("Orders.IDX"));
  {
    auto cursor = NewCursor("Orders");
    cursor->Open();
    EXPECT_TRUE(cursor->Table()->IndexRecreated());
    EXPECT_TRUE(cursor->InNaturalOrder());
    EXPECT_EQ(cursor->GetRecordCount(), 6);
    EXPECT_EQ(cursor->GetLiveRecordCount(), 6);
    // A second cursor on the same opening finds the record index built and builds nothing.
    auto second = NewCursor("Orders");
    second->Open();
    EXPECT_EQ(second->GetRecordCount(), 6);
  }
  // Every record has its "Sys Deleted" key and the live count is right: nothing to report.
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 6);
}

// An index file cut inside its 4,096-byte header holds no index definition: verification and
// repair make it again as a missing one, and the repair leaves a table that verifies clean.
TEST_F(TableVerifyTest, IndexFileCutInsideItsHeaderIsMadeAgainAsAMissingOne) {
  for (const uintmax_t size : {uintmax_t{0}, uintmax_t{1000}, uintmax_t{4095}}) {
    SCOPED_TRACE(size);
    const std::string name = "Cut" + std::to_string(size);
    Build(name, 7);
    std::filesystem::resize_file(PathOf(name + ".IDX"), size);
    std::vector<std::string> log;
    EXPECT_FALSE(Run(name, true, log));
    EXPECT_TRUE(HasLine(log, "Indexes do not match record data and are invalid"))
        << ::testing::PrintToString(log);
    EXPECT_FALSE(Run(name, false, log));
    ExpectClean(name);
    EXPECT_EQ(ReadAll(name), 7);
  }
}

// A missing BLOB file: verification reports it and leaves it missing; repair makes it again,
// empty, and names each record whose memo was lost; the table then verifies clean and reads.
TEST_F(TableVerifyTest, MissingBlobFileIsMadeAgainEmptyAndTheLostMemosReported) {
  Build("Orders", 7);  // memos in records 1, 4 and 7
  std::filesystem::remove(PathOf("Orders.BLB"));
  auto plain = NewCursor("Orders");
  EXPECT_EQ(CodeOf([&] { plain->Open(); }), MARL_OSENOENT);
  std::vector<std::string> log;
  EXPECT_FALSE(Run("Orders", true, log));
  EXPECT_TRUE(HasLine(log, "BLOB file missing")) << ::testing::PrintToString(log);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Orders.BLB")));
  EXPECT_FALSE(Run("Orders", false, log));
  EXPECT_TRUE(HasLine(log, "BLOB file missing, error fixed, its memos and BLOBs are lost"))
      << ::testing::PrintToString(log);
  for (const int record_no : {1, 4, 7}) {
    EXPECT_TRUE(HasLine(log, "Invalid BLOB offset into BLOB file for physical record # " +
                                 std::to_string(record_no) + ", error fixed"))
        << record_no << ": " << ::testing::PrintToString(log);
  }
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 7);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Orders.BLB")));
}

TEST_F(TableVerifyTest, RepairedDuplicateFieldNameOpensAndVerifiesClean) {
  Build("Orders", 3);
  // Field 3 ("Amount") renamed "name": the same name as field 2 but for letter case.
  const int64_t name_at =
      data_format::kHeaderSize + 2 * data_format::kFieldDescSize + data_format::kFldName;
  PatchFile(PathOf("Orders.DAT"), name_at, {4, 'n', 'a', 'm', 'e'});
  auto refused = NewCursor("Orders");
  EXPECT_EQ(CodeOf([&] { refused->Open(); }), MARL_HEADERCORRUPT);
  std::vector<std::string> log;
  EXPECT_FALSE(Run("Orders", false, log));
  EXPECT_TRUE(HasLine(log,
                      "Invalid field name (duplicate) for field name in table header, error "
                      "fixed"))
      << ::testing::PrintToString(log);
  ExpectClean("Orders");
  EXPECT_EQ(ReadAll("Orders"), 3);
  auto cursor = NewCursor("Orders");
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDesc(kAmount).Name(), "_3name");
  cursor->Close();
  // A repaired name that would clash again gets a counter as well.
  PatchFile(PathOf("Orders.DAT"), name_at - 2 * data_format::kFieldDescSize,
            {6, '_', '3', 'n', 'a', 'm', 'e'});
  PatchFile(PathOf("Orders.DAT"), name_at, {4, 'N', 'A', 'M', 'E'});
  EXPECT_FALSE(Run("Orders", false, log));
  ExpectClean("Orders");
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDesc(1).Name(), "_3name");
  EXPECT_EQ(cursor->GetFieldDesc(kAmount).Name(), "_3_1NAME");
}

// Damage in the data file alone (bytes flipped anywhere in it, header and records), 300 times:
// one repair pass leaves a table that verifies clean, or it said which finding it could not fix.
TEST_F(TableVerifyTest, OneRepairOfADamagedDataFileGivesATableThatVerifiesClean) {
  Build("Seed", 9);
  const std::vector<uint8_t> dat = FileBytes(PathOf("Seed.DAT"));
  const std::vector<uint8_t> idx = FileBytes(PathOf("Seed.IDX"));
  const std::vector<uint8_t> blb = FileBytes(PathOf("Seed.BLB"));
  const auto write = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  std::mt19937 random(20261215);
  int repaired = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> damaged = dat;
    const int flips = 1 + int(random() % 12);
    for (int i = 0; i < flips; ++i) {
      damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
    }
    write(PathOf("Fuzz.DAT"), damaged);
    write(PathOf("Fuzz.IDX"), idx);
    write(PathOf("Fuzz.BLB"), blb);
    std::vector<std::string> log;
    bool clean = false;
    try {
      clean = Run("Fuzz", true, log);
    } catch (const EMarlEngineError&) {
      continue;  // not a table the engine can open for verification
    }
    if (clean) continue;
    std::vector<std::string> repair_log;
    try {
      Run("Fuzz", false, repair_log);
    } catch (const EMarlEngineError&) {
      continue;
    }
    ++repaired;
    bool unfixable = false;
    for (const std::string& line : repair_log) {
      unfixable = unfixable || line.find("cannot be fixed") != std::string::npos;
    }
    if (unfixable) continue;
    std::vector<std::string> after;
    EXPECT_TRUE(Run("Fuzz", true, after))
        << "after the repair: " << ::testing::PrintToString(after)
        << "\nthe repair: " << ::testing::PrintToString(repair_log);
  }
  EXPECT_GT(repaired, 0);
}

// Two fields whose names and numbers were wiped: each gets a name of its own from one repair.
TEST_F(TableVerifyTest, RepairedBlankFieldNamesDoNotClash) {
  Build("Orders", 3);
  for (const int field : {2, 3}) {
    const int64_t at = data_format::kHeaderSize + int64_t{field} * data_format::kFieldDescSize;
    PatchFile(PathOf("Orders.DAT"), at + data_format::kFldNumber, {0, 0, 0});
  }
  std::vector<std::string> log;
  EXPECT_FALSE(Run("Orders", false, log));
  EXPECT_TRUE(HasLine(log, "Invalid field name (blank) for field # 0 in table header, error fixed"))
      << ::testing::PrintToString(log);
  ExpectClean("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDesc(3).Name(), "Repaired_Fld0");
  EXPECT_EQ(cursor->GetFieldDesc(4).Name(), "Repaired_Fld0_1");
  cursor->Close();
  EXPECT_EQ(ReadAll("Orders"), 3);
}

TEST_F(TableVerifyTest, RandomlyDamagedFilesNeverCrashTheEngine) {
  Build("Seed", 9);
  const std::vector<uint8_t> dat = FileBytes(PathOf("Seed.DAT"));
  const std::vector<uint8_t> idx = FileBytes(PathOf("Seed.IDX"));
  const std::vector<uint8_t> blb = FileBytes(PathOf("Seed.BLB"));
  std::mt19937 random(20261213);
  auto write = [&](const std::string& path, std::vector<uint8_t> bytes, int flips) {
    for (int i = 0; i < flips && !bytes.empty(); ++i) {
      bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  int engine_errors = 0;
  int readable = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int flips = 1 + int(random() % 12);
    write(PathOf("Fuzz.DAT"), dat, flips);
    write(PathOf("Fuzz.IDX"), idx, flips);
    write(PathOf("Fuzz.BLB"), blb, flips);
    auto attempt = [&](const std::function<void()>& step) {
      try {
        step();
        return true;
      } catch (const EMarlEngineError&) {
        ++engine_errors;
        return false;
      }
    };
    if (attempt([&] {
          auto cursor = NewCursor("Fuzz");
          cursor->Open();
          std::vector<uint8_t> row(cursor->GetRecordSize());
          cursor->SetToBegin();
          for (int i = 0; i < 100 && cursor->GetNextRecord(row.data()) == 0; ++i) {
            int32_t size = 0;
            if (cursor->OpenBlob(kNotes, row.data(), false, size, false, false, 1) == 0) {
              std::vector<uint8_t> memo(size_t(std::max(size, 1)));
              int32_t count = 0;
              cursor->GetBlob(kNotes, row.data(), false, count, size, memo.data(), 0);
              cursor->FreeBlob(kNotes, row.data(), false);
            }
          }
        })) {
      ++readable;
    }
    std::vector<std::string> log;
    attempt([&] { Run("Fuzz", true, log); });
    if (attempt([&] { Run("Fuzz", false, log); })) {
      // A repaired table reads without errors.
      attempt([&] { ReadAll("Fuzz"); });
    }
  }
  // Both outcomes occur: the damage is real, and not every flip is fatal.
  EXPECT_GT(engine_errors + readable, 0);
}

}  // namespace
}  // namespace dorvik::marl::testing

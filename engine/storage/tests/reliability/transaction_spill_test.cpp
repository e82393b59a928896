// A transaction whose changes pass their bound in memory: they go out to the journal batch (and
// its file) before the commit, and the transaction reads them back from there. Its commit holds
// every change, a rollback leaves none, and a kill or a power loss anywhere in it (in a spill,
// in the commit) leaves the table as it was before or as the commit left it, verifying clean;
// nothing of the spilled changes is left in the folder.

#include <climits>
#include <filesystem>
#include <map>

#include "engine/storage/tables/open_table.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Big";
// Far below the changes of the transaction: it spills many times over.
constexpr int64_t kBound = 8 << 10;

// The bound lowered for one test.
class LowBound {
 public:
  explicit LowBound(int64_t bound = kBound) { TDataTable::SetTransactionMemoryForTesting(bound); }
  ~LowBound() { TDataTable::SetTransactionMemoryForTesting(0); }
  LowBound(const LowBound&) = delete;
  LowBound& operator=(const LowBound&) = delete;
};

std::string Name(int32_t id, int round) {
  return "name " + std::to_string((id * 7919 + round * 31) % 1000) + " of " + std::to_string(id);
}

void CreateTable(const std::string& folder) {
  Database database(folder);
  database.Run(
      "CREATE TABLE Big (Id INTEGER, Name CHAR(40), Notes CHAR(200), PRIMARY KEY (Id)); "
      "CREATE INDEX ByName ON Big (Name)");
  for (int32_t id = 1; id <= 40; ++id) {
    database.Run("INSERT INTO Big VALUES (?, ?, ?)",
                 {IntParam(id), TextParam(Name(id, 0)), TextParam(std::string(150, 'a'))});
  }
}

// The transaction: new rows, earlier rows changed (their index keys too) and deleted, and rows
// it added changed again after they were spilled.
void RunChanges(Database& database) {
  // Caches of a few pages and records: the index pages overdraw their budget too, go out with
  // the records and are read back from the batch.
  TBufferLimits limits = database.Session().BufferLimits();
  limits.MaxIndexBufferSize = 16 << 10;
  limits.MaxDataBufferSize = 4 << 10;
  database.Session().SetBufferLimits(limits);
  database.Run("START TRANSACTION");
  for (int32_t id = 41; id <= 400; ++id) {
    database.Run("INSERT INTO Big VALUES (?, ?, ?)",
                 {IntParam(id), TextParam(Name(id, 1)), TextParam(std::string(180, 'b'))});
  }
  database.Run("UPDATE Big SET Name = ?, Notes = 'changed' WHERE Id <= 20", {TextParam("renamed")});
  database.Run("DELETE FROM Big WHERE Id > 30 AND Id <= 35");
  database.Run("UPDATE Big SET Notes = 'again' WHERE Id > 390");
}

// The rows in key order and in the order of the name index, as "id:name:notes length".
std::string Rows(Database& database) {
  std::string rows;
  for (const char* index : {"", "ByName"}) {
    auto cursor = database.Cursor(kTable, false);
    cursor->Open();
    cursor->SetIndexName(index);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      bool is_null = false;
      int32_t id = 0;
      char name[64] = {};
      char notes[256] = {};
      cursor->GetField(1, record.data(), is_null, &id);
      cursor->GetField(2, record.data(), is_null, name);
      cursor->GetField(3, record.data(), is_null, notes);
      rows += std::to_string(id) + ":" + name + ":" + std::to_string(strnlen(notes, 256)) + " ";
    }
    cursor->Close();
    rows += "| ";
  }
  return rows;
}

// The table's rows, after a verification that must find it clean without a repair.
std::string ReadTable(const std::string& folder) {
  Database database(folder);
  const Recovery recovery = VerifyOrRepair(database, kTable);
  EXPECT_TRUE(recovery.opened && recovery.clean) << Describe(recovery);
  return Rows(database);
}

// The table before and after the transaction, committed with the bound as it is by default.
std::pair<std::string, std::string> Expected() {
  TestDir dir;
  CreateTable(dir.path());
  const std::string before = ReadTable(dir.path());
  {
    Database database(dir.path());
    RunChanges(database);
    database.Run("COMMIT");
  }
  return {before, ReadTable(dir.path())};
}

// The files the table's folder holds.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TransactionSpillTest, ATransactionReadsWhatItSpilledAndItsCommitOrRollbackTakesItAll) {
  const auto [before, after] = Expected();
  ASSERT_NE(before, after);
  const LowBound bound;
  for (const char* end : {"COMMIT", "COMMIT FLUSH", "ROLLBACK"}) {
    SCOPED_TRACE(end);
    TestDir dir;
    CreateTable(dir.path());
    const std::vector<std::string> files = Files(dir.path());
    {
      Database database(dir.path());
      RunChanges(database);
      TDataTable* table = database.Directory()->FindTable(kTable, false);
      ASSERT_NE(table, nullptr);
      EXPECT_TRUE(table->TransactionSpilled());
      // Inside the transaction its changes read as they will be after the commit, through the
      // primary and the secondary index, although the caches let them go.
      EXPECT_EQ(Rows(database), after);
      // The batch's file has no name: the folder holds what it held.
      EXPECT_EQ(Files(dir.path()), files);
      database.Run(end);
      EXPECT_FALSE(table->TransactionSpilled());
      EXPECT_EQ(Rows(database), std::string(end) == "ROLLBACK" ? before : after);
    }
    EXPECT_EQ(ReadTable(dir.path()), std::string(end) == "ROLLBACK" ? before : after);
  }
}

// After a rollback the table goes on as before: a second transaction spills and commits.
TEST(TransactionSpillTest, ATransactionAfterARolledBackSpillCommitsWhole) {
  const auto [before, after] = Expected();
  const LowBound bound;
  TestDir dir;
  CreateTable(dir.path());
  {
    Database database(dir.path());
    RunChanges(database);
    database.Run("ROLLBACK");
    RunChanges(database);
    database.Run("COMMIT");
  }
  EXPECT_EQ(ReadTable(dir.path()), after);
}

// The record objects a spill lets go serve the records the transaction takes next, and go with
// the transaction: a table that took part in one large transaction holds no more than any other.
TEST(TransactionSpillTest, ASpillKeepsTheRecordObjectsItLetGoForItsTransactionOnly) {
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    SCOPED_TRACE(end);
    TestDir dir;
    CreateTable(dir.path());
    Database database(dir.path());
    {
      // A spill of some hundreds of records, far more than a buffer keeps spare.
      const LowBound bound(256 << 10);
      TBufferLimits limits = database.Session().BufferLimits();
      limits.MaxDataBufferSize = 4 << 10;
      database.Session().SetBufferLimits(limits);
      database.Run("START TRANSACTION");
      TDataTable* table = nullptr;
      for (int32_t id = 41; id <= 2000 && (table == nullptr || !table->TransactionSpilled());
           ++id) {
        database.Run("INSERT INTO Big VALUES (?, ?, ?)",
                     {IntParam(id), TextParam(Name(id, 1)), TextParam(std::string(180, 'b'))});
        table = database.Directory()->FindTable(kTable, false);
      }
      ASSERT_NE(table, nullptr);
      ASSERT_TRUE(table->TransactionSpilled());
      EXPECT_GT(table->Data().SpareRecords(), TRecordStack::kCapacity);
      database.Run(end);
      EXPECT_LE(table->Data().SpareRecords(), TRecordStack::kCapacity);
    }
  }
}

struct Outcome {
  std::string rows;
  bool committed = false;  // the COMMIT returned
};

// The transaction and the close in a child killed at its k-th change of a file.
Outcome KilledAt(int k, const std::string& end) {
  TestDir dir;
  CreateTable(dir.path());
  const std::vector<std::string> files = Files(dir.path());
  Outcome outcome;
  outcome.committed = RunKilledAt(dir.path(), k, [&](Database& database, int report) {
    const LowBound bound;
    RunChanges(database);
    database.Run(end);
    WriteAll(report, "C\n");
  });
  outcome.rows = ReadTable(dir.path());
  // Whatever the child left, the open took it in or let it go.
  EXPECT_EQ(Files(dir.path()), files);
  return outcome;
}

// The same in this process, the power going off before the k-th call of `kind` (never, for k
// INT_MAX); `calls` receives how many such calls were made.
Outcome PowerLossAt(FaultKind kind, int k, const std::string& end, int* calls = nullptr) {
  TestDir dir;
  CreateTable(dir.path());
  Outcome outcome;
  {
    const LowBound bound;
    outcome.committed = RunWithPowerLossAt(
        dir.path(), kind, k,
        [&](Database& database) {
          RunChanges(database);
          database.Run(end);
        },
        calls);
  }
  outcome.rows = ReadTable(dir.path());
  return outcome;
}

// The ks to try out of `count`: all of a short run, else every one of the first and last ten
// and an even spread between (each round forks and runs the whole transaction).
std::vector<int> Stops(int count) {
  std::vector<int> stops;
  const int step = std::max(1, count / 60);
  for (int k = 1; k <= count + 1; ++k) {
    if (k <= 10 || k > count - 10 || k % step == 0) stops.push_back(k);
  }
  return stops;
}

class TransactionSpillCrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TransactionSpillCrashTest, KilledAnywhereTheTransactionIsWholeOrAbsent) {
  const std::string end = GetParam();
  const auto [before, after] = Expected();
  int changes = 0;
  {
    TestDir dir;
    CreateTable(dir.path());
    const LowBound bound;
    KillAtChange counting(INT_MAX);
    ScopedOsFileCalls installed(&counting);
    Database database(dir.path());
    RunChanges(database);
    database.Run(end);
    database.Close();
    changes = counting.Changes();
  }
  ASSERT_GT(changes, 0);
  int whole = 0;
  for (const int k : Stops(changes)) {
    SCOPED_TRACE("killed at change #" + std::to_string(k));
    const Outcome outcome = KilledAt(k, end);
    EXPECT_TRUE(outcome.rows == before || outcome.rows == after) << outcome.rows;
    if (outcome.committed) EXPECT_EQ(outcome.rows, after);
    if (outcome.rows == after) ++whole;
    if (::testing::Test::HasFailure()) break;
  }
  // The kills before the commit's record lose the transaction, the last ones keep it.
  EXPECT_GT(whole, 0);
  EXPECT_EQ(KilledAt(1, end).rows, before);
  std::printf("%s killed at %d changes: the transaction there in %d\n", end.c_str(), changes,
              whole);
}

TEST_P(TransactionSpillCrashTest, PowerLossAnywhereTheTransactionIsWholeOrAbsent) {
  const std::string end = GetParam();
  const auto [before, after] = Expected();
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kFlush}) {
    int calls = 0;
    EXPECT_EQ(PowerLossAt(kind, INT_MAX, end, &calls).rows, after);
    ASSERT_GT(calls, 0);
    for (const int k : Stops(calls)) {
      SCOPED_TRACE("power loss before " + std::string(FaultKindName(kind)) + " #" +
                   std::to_string(k));
      const Outcome outcome = PowerLossAt(kind, k, end);
      EXPECT_TRUE(outcome.rows == before || outcome.rows == after) << outcome.rows;
      if (outcome.committed && end == "COMMIT FLUSH") EXPECT_EQ(outcome.rows, after);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, TransactionSpillCrashTest,
                         ::testing::Values("COMMIT FLUSH", "COMMIT"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "COMMIT" ? "Commit" : "CommitFlush";
                         });

}  // namespace
}  // namespace dorvik::marl::testing

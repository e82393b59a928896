// A transaction over two tables, stopped at every write, cut and sync it makes: by a kill (the
// process ends there and what it wrote stays) and by a power loss (what was not synced goes
// too). Afterwards both tables hold the transaction or neither does, a commit that returned is
// there (after a power loss: one with FLUSH), and both tables verify clean without a repair. The
// tables are opened one at a time, in two sessions, as two other processes would.
// Then the cases around a stopped commit's marker: a table renamed before it is opened again, a
// read-only open, a commit whose marker was never made, and the 8 MB checkpoint inside a commit.

#include <climits>
#include <filesystem>
#include <map>

#include "engine/storage/files/commit_record.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kOrders[] = "Orders";
constexpr char kLines[] = "Lines";

void CreateTables(const std::string& folder) {
  Database database(folder);
  database.Run(
      "CREATE TABLE Orders (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id)); "
      "CREATE TABLE Lines (Id INTEGER, OrderId INTEGER, Notes MEMO, PRIMARY KEY (Id)); "
      "CREATE INDEX ByOrder ON Lines (OrderId)");
  database.Run("INSERT INTO Orders VALUES (1, 'first', ?)", {TextParam(std::string(600, 'f'))});
  database.Run("INSERT INTO Lines VALUES (1, 1, 'one'); INSERT INTO Lines VALUES (2, 1, 'two')");
}

// The transaction: rows with memos into both tables, an update and a delete; `end` commits it.
void RunTransaction(Database& database, const std::string& end) {
  database.Run("START TRANSACTION");
  database.Run("INSERT INTO Orders VALUES (2, 'second', ?)", {TextParam(std::string(1800, 'o'))});
  database.Run("UPDATE Orders SET Name = 'changed' WHERE Id = 1");
  for (int32_t id = 3; id <= 5; ++id) {
    database.Run("INSERT INTO Lines VALUES (?, 2, ?)",
                 {IntParam(id), TextParam(std::string(700 * size_t(id), 'l'))});
  }
  database.Run("DELETE FROM Lines WHERE Id = 1");
  database.Run(end);
}

// A table's rows as "id:field 2:memo length", in key order.
std::string Rows(Database& database, const std::string& table) {
  auto cursor = database.Cursor(table, false);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  std::string rows;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    bool is_null = false;
    int32_t id = 0;
    char second[64] = {};
    cursor->GetField(1, record.data(), is_null, &id);
    cursor->GetField(2, record.data(), is_null, second);
    int32_t size = 0;
    if (cursor->OpenBlob(3, record.data(), false, size, false, false, 1) == 0) {
      cursor->FreeBlob(3, record.data(), false);
    }
    int32_t number = 0;
    std::memcpy(&number, second, sizeof number);
    const std::string field = cursor->GetFieldDesc(2).Type() == field_type::kInteger
                                  ? std::to_string(number)
                                  : std::string(second, strnlen(second, sizeof second));
    rows += std::to_string(id) + ":" + field + ":" + std::to_string(size) + " ";
  }
  cursor->Close();
  return rows;
}

struct Tables {
  std::string orders;
  std::string lines;
  bool operator==(const Tables&) const = default;
};

// Opens the tables one at a time, each in a session of its own (Lines first: its replay runs
// while Orders still holds its part), and checks that each verifies clean without a repair.
Tables ReadTables(const std::string& folder) {
  Tables tables;
  for (const char* table : {kLines, kOrders}) {
    Database database(folder);
    const Recovery recovery = VerifyOrRepair(database, table);
    EXPECT_TRUE(recovery.opened && recovery.clean) << table << Describe(recovery);
    (table == std::string(kLines) ? tables.lines : tables.orders) = Rows(database, table);
  }
  return tables;
}

// The tables before and after the transaction.
std::pair<Tables, Tables> Expected() {
  TestDir dir;
  CreateTables(dir.path());
  const Tables before = ReadTables(dir.path());
  {
    Database database(dir.path());
    RunTransaction(database, "COMMIT");
  }
  return {before, ReadTables(dir.path())};
}

struct Outcome {
  Tables tables;
  bool committed = false;  // the COMMIT returned
};

// Runs the transaction and the close in a child killed at its k-th change.
Outcome KilledAt(int k, const std::string& end) {
  TestDir dir;
  CreateTables(dir.path());
  Outcome outcome;
  outcome.committed = RunKilledAt(dir.path(), k, [&](Database& database, int report) {
    RunTransaction(database, end);
    WriteAll(report, "C\n");
  });
  outcome.tables = ReadTables(dir.path());
  return outcome;
}

// Runs the transaction and the close with the power going off before the k-th call of `kind`
// (never, for k INT_MAX); `calls` receives how many such calls were made.
Outcome PowerLossAt(FaultKind kind, int k, const std::string& end, int* calls = nullptr) {
  TestDir dir;
  CreateTables(dir.path());
  Outcome outcome;
  outcome.committed = RunWithPowerLossAt(
      dir.path(), kind, k, [&](Database& database) { RunTransaction(database, end); }, calls);
  outcome.tables = ReadTables(dir.path());
  return outcome;
}

class MultiTableCommitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MultiTableCommitTest, KilledAtEveryChangeBothTablesOrNeither) {
  const std::string end = GetParam();
  const auto [before, after] = Expected();
  ASSERT_NE(before.orders, after.orders);
  ASSERT_NE(before.lines, after.lines);
  int changes = 0;
  {
    TestDir dir;
    CreateTables(dir.path());
    KillAtChange counting(INT_MAX);
    ScopedOsFileCalls installed(&counting);
    Database database(dir.path());
    RunTransaction(database, end);
    database.Close();
    changes = counting.Changes();
  }
  ASSERT_GT(changes, 0);
  int whole = 0;
  for (int k = 1; k <= changes + 1; ++k) {
    SCOPED_TRACE("killed at change #" + std::to_string(k));
    const Outcome outcome = KilledAt(k, end);
    EXPECT_TRUE(outcome.tables == before || outcome.tables == after)
        << "Orders: " << outcome.tables.orders << "\nLines: " << outcome.tables.lines;
    // A kill keeps every write: a commit that returned is there.
    if (outcome.committed) EXPECT_EQ(outcome.tables, after);
    if (outcome.tables == after) ++whole;
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%s killed at %d changes: the transaction there in %d\n", end.c_str(), changes,
              whole);
}

TEST_P(MultiTableCommitTest, PowerLossAtEveryWriteAndSyncBothTablesOrNeither) {
  const std::string end = GetParam();
  const auto [before, after] = Expected();
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kFlush}) {
    int calls = 0;
    EXPECT_EQ(PowerLossAt(kind, INT_MAX, end, &calls).tables, after);
    ASSERT_GT(calls, 0);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("power loss before " + std::string(FaultKindName(kind)) + " #" +
                   std::to_string(k));
      const Outcome outcome = PowerLossAt(kind, k, end);
      EXPECT_TRUE(outcome.tables == before || outcome.tables == after)
          << "Orders: " << outcome.tables.orders << "\nLines: " << outcome.tables.lines;
      if (outcome.committed && end == "COMMIT FLUSH") EXPECT_EQ(outcome.tables, after);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, MultiTableCommitTest, ::testing::Values("COMMIT FLUSH", "COMMIT"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "COMMIT" ? "Commit" : "CommitFlush";
                         });

// ---- A stopped commit's marker ----

bool IsTableFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 4) return false;
  const std::string extension(target + n - 4, 4);
  return extension == ".DAT" || extension == ".IDX" || extension == ".BLB";
}

// Ends the process just before the commit's marker is made, or at the first table file write
// after it was (the parts synced in the journals, none in the table files): the writes of the
// journals' apply, which the next open makes.
class DieAroundMarker : public OsFileCalls {
 public:
  explicit DieAroundMarker(bool after) : after_(after) {}
  int Open(const char* path, int flags, mode_t mode) override {
    const std::string name(path);
    if (armed && name.size() > 4 && name.substr(name.size() - 4) == ".CMT") {
      if (!after_) ::_exit(0);
      marker_made_ = true;
    }
    return OsFileCalls::Open(path, flags, mode);
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (marker_made_ && IsTableFile(fd)) ::_exit(0);
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  bool armed = false;

 private:
  bool after_;
  bool marker_made_ = false;
};

void DieInCommit(const std::string& folder, bool after_marker) {
  Child child = ForkChild([&](int, int) {
    DieAroundMarker calls(after_marker);
    ScopedOsFileCalls installed(&calls);
    Database database(folder);
    calls.armed = true;
    RunTransaction(database, "COMMIT");
    Database next(folder);
    Rows(next, kOrders);
    return 5;  // the commit or the journals' apply was to stop it
  });
  const int status = WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

std::vector<std::string> Markers(const std::string& folder) {
  return ListFiles(folder + "/*.CMT", true);
}

void SetWritable(const std::string& folder, const char* table, bool writable) {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::filesystem::permissions(
        std::filesystem::path(folder) / (table + std::string(extension)),
        writable ? std::filesystem::perms(0600) : std::filesystem::perms(0400));
  }
}

// The marker was made, no table file written: a read-only open shows the table with its part,
// read through its journal; a table renamed meanwhile keeps its part (and the marker stays for
// it while the other table's open lets its own part go); the marker goes with the last part.
TEST(CommitMarkerTest, PartsOfAMarkedCommitComeBackWholeAlsoUnderANewName) {
  const auto [before, after] = Expected();
  TestDir dir;
  CreateTables(dir.path());
  DieInCommit(dir.path(), true);
  ASSERT_EQ(Markers(dir.path()).size(), 1u);
  SetWritable(dir.path(), kOrders, false);
  {
    Database database(dir.path());
    EXPECT_EQ(Rows(database, kOrders), after.orders);
  }
  SetWritable(dir.path(), kOrders, true);
  {
    Database database(dir.path());
    ASSERT_EQ(database.Directory()->RenameTable(kLines, "Items", false, false), 0);
  }
  {
    Database database(dir.path());
    EXPECT_EQ(Rows(database, kOrders), after.orders);
  }
  EXPECT_EQ(Markers(dir.path()).size(), 1u) << "Items.JNL still holds its part";
  {
    Database database(dir.path());
    EXPECT_EQ(Rows(database, "Items"), after.lines);
    const Recovery recovery = VerifyOrRepair(database, "Items");
    EXPECT_TRUE(recovery.opened && recovery.clean) << Describe(recovery);
  }
  EXPECT_TRUE(Markers(dir.path()).empty());
}

// The parts were synced in both journals, the marker never made: the commit is absent for every
// kind of open, the read-only one too, and the journals are emptied.
TEST(CommitMarkerTest, PartsWithoutTheirMarkerAreAbsent) {
  const auto [before, after] = Expected();
  TestDir dir;
  CreateTables(dir.path());
  DieInCommit(dir.path(), false);
  EXPECT_GT(std::filesystem::file_size(dir / "Orders.JNL"), 0u);
  EXPECT_GT(std::filesystem::file_size(dir / "Lines.JNL"), 0u);
  SetWritable(dir.path(), kOrders, false);
  {
    Database database(dir.path());
    EXPECT_EQ(Rows(database, kOrders), before.orders);
  }
  SetWritable(dir.path(), kOrders, true);
  EXPECT_EQ(ReadTables(dir.path()), before);
  EXPECT_TRUE(Markers(dir.path()).empty());
  // The tables go on: the next commit over both is whole.
  {
    Database database(dir.path());
    RunTransaction(database, "COMMIT");
  }
  EXPECT_EQ(ReadTables(dir.path()), after);
}

// A commit whose part in Orders passes 8 MB: Orders' journal is checkpointed inside the commit
// (its files synced, its part let go), while Lines' part is still only in its journal. A power
// loss then must not take Lines' part: the marker stays for it.
TEST(CommitMarkerTest, TheEightMegabyteCheckpointKeepsTheMarkerForTheOtherTable) {
  TestDir dir;
  CreateTables(dir.path());
  Child child = ForkChild([&](int, int) {
    PowerLossFileCalls calls;
    ScopedOsFileCalls installed(&calls);
    Database database(dir.path());
    database.Run("START TRANSACTION");
    database.Run("INSERT INTO Orders VALUES (3, 'large', ?)",
                 {TextParam(std::string(size_t{9} << 20, 'L'))});
    database.Run("INSERT INTO Lines VALUES (9, 3, 'line')");
    database.Run("COMMIT");
    calls.PowerLoss();
    ::_exit(0);
    return 0;
  });
  const int status = WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(std::filesystem::file_size(dir / "Orders.JNL"), 0u) << "Orders was checkpointed";
  const Tables tables = ReadTables(dir.path());
  EXPECT_NE(tables.orders.find("3:large:9437184"), std::string::npos) << tables.orders;
  EXPECT_NE(tables.lines.find("9:3:"), std::string::npos) << tables.lines;
}

}  // namespace
}  // namespace dorvik::marl::testing

// I/O faults: a small scripted workload runs over a file layer that fails its k-th write, flush,
// truncation or allocation (a write or truncation growing a file fails with "no space"), once or
// from then on, for every k the workload reaches. Every failure must reach the caller as an
// engine error (never a crash, a hang or a silent success), and the table must afterwards open
// and verify clean, or verify clean after a repair. The power-loss cases drop every change not
// synced before the k-th write or sync: each commit is then whole or absent, none that was
// synced is lost, and every table verifies clean without a repair.
// DORVIK_RELIABILITY_LONG=1 runs longer workloads that reach every flush and cut the engine
// makes.

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/storage/maintenance/table_contents.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Faults";

void CreateTable(const std::string& folder) {
  Database database(folder);
  database.Run(
      "CREATE TABLE Faults (Id INTEGER, Name CHAR(20), Amount INTEGER, Notes MEMO, "
      "PRIMARY KEY (Id)); CREATE INDEX ByName ON Faults (Name)");
  database.Run("INSERT INTO Faults VALUES (1, 'One', 10, 'first')");
}

// One step of the workload: a statement with its parameters, or another use of the engine.
struct Step {
  std::string text;
  std::vector<StatementArg> params;
  std::function<void(Database&)> run;  // instead of the statement when set
  bool outside = false;                // `run` works on the files with the folder closed
};

// The workload's statements in order; each runs on its own, a failing one is rolled back when it
// was in a transaction, and the rest go on.
std::vector<Step> ShortScript() {
  return {
      {"START TRANSACTION", {}},
      {"INSERT INTO Faults VALUES (2, 'Two', 20, ?)", {TextParam(std::string(1500, 'm'))}},
      {"INSERT INTO Faults VALUES (3, 'Three', 30, 'third')", {}},
      {"UPDATE Faults SET Name = 'Uno' WHERE Id = 1", {}},
      {"COMMIT FLUSH", {}},
      {"UPDATE Faults SET Notes = ? WHERE Id = 2", {TextParam(std::string(700, 'n'))}},
      {"DELETE FROM Faults WHERE Id = 3", {}},
      {"CREATE INDEX ByAmount ON Faults (Amount)", {}},
      {"INSERT INTO Faults VALUES (4, 'Four', 40, ?)", {TextParam(std::string(900, 'q'))}},
      {"UPDATE Faults SET Amount = Amount + 1", {}},
      {"DROP INDEX Faults.ByAmount", {}},
      {"ALTER TABLE Faults ADD COLUMN Extra INTEGER", {}},
      {"UPDATE Faults SET Extra = Id WHERE Id < 3", {}},
      {"CREATE TABLE Scratch (A INTEGER, B MEMO)", {}},
      {"INSERT INTO Scratch VALUES (1, 'scratch')", {}},
      {"DROP TABLE Scratch", {}},
  };
}

// The second table of the long form, emptied and repaired by it.
constexpr char kMended[] = "Mends";

// Appends to a file that exists (a failed creation may have left none).
void AppendTo(const std::string& path, size_t count) {
  if (!std::filesystem::exists(path)) return;
  std::ofstream(path, std::ios::app | std::ios::binary) << std::string(count, 'x');
}

// The long form reaches the engine's other flushes and cuts too: the session flushes every write
// at once (so every header, record, page and block write is followed by its flush), a table is
// emptied (each of its three files cut and flushed), and a repair cuts half a record from its data
// file and half a block from its BLOB file and rebuilds its indexes (the index file cut).
std::vector<Step> LongScript(const std::string& folder) {
  std::vector<Step> steps;
  steps.push_back(
      {"", {}, [](Database& database) { database.Session().SetForceBufferFlush(true); }});
  for (Step& step : ShortScript()) steps.push_back(std::move(step));
  const auto fill = [&steps](int first) {
    for (int id = first; id < first + 2; ++id) {
      steps.push_back({"INSERT INTO Mends VALUES (?, 'm', ?)",
                       {IntParam(id), TextParam(std::string(size_t(600 * id), 'b'))}});
    }
  };
  steps.push_back(
      {"CREATE TABLE Mends (Id INTEGER, Name CHAR(10), Notes MEMO, "
       "PRIMARY KEY (Id)); CREATE INDEX ByName ON Mends (Name)",
       {}});
  fill(1);
  steps.push_back({"", {}, [](Database& database) {
                     auto cursor = database.Cursor(kMended, true);
                     cursor->Open();
                     EmptyTable(*cursor);
                     cursor->Close();
                   }});
  // A writer that ends without closing leaves its journal behind: the next open applies it,
  // syncs the files and empties it. The child writes past the fault layer.
  steps.push_back({"", {}, [folder](Database&) {
                     Child child = ForkChild([&folder](int, int) {
                       OsFileCalls plain;
                       ScopedOsFileCalls installed(&plain);
                       Database writer(folder);
                       auto cursor = writer.Cursor(kMended, false);
                       cursor->Open();
                       writer.Run("INSERT INTO Mends VALUES (9, 'm', 'left')");
                       ::_exit(0);
                       return 0;
                     });
                     WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(60));
                   }});
  fill(3);
  steps.push_back({"",
                   {},
                   [folder](Database&) {
                     AppendTo(folder + "/Mends.DAT", 3);
                     AppendTo(folder + "/Mends.BLB", 100);
                   },
                   true});
  steps.push_back({"", {}, [](Database& database) {
                     // A repair reports a failure within a record by its log line.
                     auto cursor = database.Cursor(kMended, true);
                     uint16_t failed = 0;
                     cursor->SetLogHandler([&failed](TDataCursor&, const std::string& line) {
                       constexpr char kUnexpected[] = "Unexpected error ";
                       if (failed == 0 && line.rfind(kUnexpected, 0) == 0) {
                         failed = uint16_t(std::atoi(line.c_str() + sizeof(kUnexpected) - 1));
                       }
                     });
                     VerifyRepairTable(*cursor, false, false, true);
                     if (failed != 0) RaiseTableError(failed, kMended);
                   }});
  steps.push_back({"UPDATE Mends SET Name = 'n' WHERE Id = 3", {}});
  return steps;
}

std::vector<Step> Script(const std::string& folder) {
  return LongRun() ? LongScript(folder) : ShortScript();
}

struct Outcome {
  int errors = 0;
  std::string first_error;
};

Outcome RunScript(const std::string& folder) {
  Outcome outcome;
  auto note = [&](const EMarlEngineError& error) {
    if (outcome.errors++ == 0)
      outcome.first_error = std::to_string(error.ErrorCode) + " " + error.what();
  };
  auto database = std::make_unique<Database>(folder);
  const auto close = [&] {
    try {
      database->Close();
    } catch (const EMarlEngineError& error) {
      note(error);
    }
  };
  for (const Step& step : Script(folder)) {
    if (step.outside) {
      const bool forced = database->Session().ForceBufferFlush();
      close();
      step.run(*database);
      database = std::make_unique<Database>(folder);
      database->Session().SetForceBufferFlush(forced);
      continue;
    }
    try {
      if (step.run) {
        step.run(*database);
      } else {
        database->Run(step.text, step.params);
      }
    } catch (const EMarlEngineError& error) {
      note(error);
      if (database->Directory()->InTransaction()) {
        try {
          database->Run("ROLLBACK");
        } catch (const EMarlEngineError& rollback_error) {
          note(rollback_error);
        }
      }
    }
  }
  close();
  return outcome;
}

// The tables the workload leaves: the long form's second one when its data file exists.
std::vector<std::string> TablesLeft(const std::string& folder) {
  std::vector<std::string> tables = {kTable};
  if (std::filesystem::exists(folder + "/" + kMended + ".DAT")) tables.push_back(kMended);
  return tables;
}

struct FaultCase {
  FaultKind kind;
  bool persistent;
};

class IoFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(IoFaultTest, EveryFailingCallIsAnEngineErrorAndTheTableRecovers) {
  const FaultCase fault = GetParam();
  // How many calls of the kind the workload makes when nothing fails.
  int total = 0;
  {
    TestDir dir;
    CreateTable(dir.path());
    FaultyFileCalls counting(fault.kind, INT_MAX, false);
    ScopedOsFileCalls installed(&counting);
    const Outcome outcome = RunScript(dir.path());
    ASSERT_EQ(outcome.errors, 0) << outcome.first_error;
    total = counting.Count(fault.kind);
  }
  ASSERT_GT(total, 0);
  int repaired = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(std::string(FaultKindName(fault.kind)) + " #" + std::to_string(k) +
                 (fault.persistent ? " and later" : " once"));
    TestDir dir;
    CreateTable(dir.path());
    Outcome outcome;
    bool fired = false;
    {
      FaultyFileCalls failing(fault.kind, k, fault.persistent);
      ScopedOsFileCalls installed(&failing);
      outcome = RunScript(dir.path());
      fired = failing.Fired();
    }
    if (fired) {
      EXPECT_GT(outcome.errors, 0) << "a failed call was reported as success";
    }
    Database database(dir.path());
    for (const std::string& table : TablesLeft(dir.path())) {
      const Recovery recovery = VerifyOrRepair(database, table);
      EXPECT_TRUE(RecoveredClean(recovery))
          << table << ": " << outcome.first_error << Describe(recovery);
      if (!recovery.clean) ++repaired;
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%s faults (%s): %d positions, %d tables repaired\n", FaultKindName(fault.kind),
              fault.persistent ? "persistent" : "once", total, repaired);
}

// A table creation that fails at any write, flush, cut or allocation leaves either a table that
// verifies clean or none: no data file without its header, no index or BLOB file without its.
TEST(FailedCreationTest, LeavesATableOrNone) {
  for (const FaultKind kind :
       {FaultKind::kWrite, FaultKind::kFlush, FaultKind::kTruncate, FaultKind::kAllocation}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(FaultKindName(kind)) + " #" + std::to_string(k));
      TestDir dir;
      bool fired = false;
      bool failed = false;
      {
        FaultyFileCalls failing(kind, k, true);
        ScopedOsFileCalls installed(&failing);
        Database database(dir.path());
        database.Session().SetForceBufferFlush(true);
        try {
          database.Run("CREATE TABLE Made (Id INTEGER, Notes MEMO, PRIMARY KEY (Id))");
        } catch (const EMarlEngineError&) {
          failed = true;
        }
        database.CloseQuietly();
        fired = failing.Fired();
      }
      EXPECT_EQ(failed, fired);
      const bool left = std::filesystem::exists(dir.path() + "/Made.DAT");
      if (left) {
        Database database(dir.path());
        const Recovery recovery = VerifyOrRepair(database, "Made");
        EXPECT_TRUE(recovery.opened && recovery.clean) << Describe(recovery);
      } else {
        EXPECT_TRUE(failed);
        for (const char* extension : {".IDX", ".BLB"}) {
          EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Made" + extension)) << extension;
        }
      }
      if (!fired || ::testing::Test::HasFailure()) break;
    }
  }
}

// A repair that cannot write what it mended says so: it raises, or logs the record it could not
// mend, whichever write fails. It never ends as if its mends were written.
TEST(FailedRepairTest, EveryFailedWriteIsReported) {
  const auto damaged = [](const std::string& folder) {
    CreateTable(folder);
    {
      Database database(folder);
      database.Run("INSERT INTO Faults VALUES (2, 'Two', 20, ?)",
                   {TextParam(std::string(900, 'b'))});
    }
    AppendTo(folder + "/Faults.DAT", 3);
    AppendTo(folder + "/Faults.BLB", 100);
  };
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kFlush, FaultKind::kTruncate}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(FaultKindName(kind)) + " #" + std::to_string(k));
      TestDir dir;
      damaged(dir.path());
      bool fired = false;
      bool reported = false;
      {
        FaultyFileCalls failing(kind, k, false);
        ScopedOsFileCalls installed(&failing);
        Database database(dir.path());
        database.Session().SetForceBufferFlush(true);
        auto cursor = database.Cursor(kTable, true);
        cursor->SetLogHandler([&reported](TDataCursor&, const std::string& line) {
          if (line.rfind("Unexpected error ", 0) == 0) reported = true;
        });
        try {
          VerifyRepairTable(*cursor, false, false, true);
        } catch (const EMarlEngineError&) {
          reported = true;
        }
        cursor.reset();
        database.CloseQuietly();
        fired = failing.Fired();
      }
      EXPECT_EQ(reported, fired);
      Database database(dir.path());
      const Recovery recovery = VerifyOrRepair(database, kTable);
      EXPECT_TRUE(RecoveredClean(recovery)) << Describe(recovery);
      if (!fired || ::testing::Test::HasFailure()) break;
    }
  }
}

std::string ReadNotes(Database& database, int32_t id) {
  auto cursor = database.Cursor(kTable, false);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  std::string notes = "(no row)";
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    bool is_null = false;
    int32_t row_id = 0;
    cursor->GetField(1, record.data(), is_null, &row_id);
    if (row_id != id) continue;
    notes = BlobText(*cursor, 4, record);
    if (!notes.empty() && notes.back() == '\0') notes.pop_back();
  }
  cursor->Close();
  return notes;
}

// A memo rewrite whose writing stops at any write (every later write failing, as when the process
// dies there) leaves the old value or the new one, never a cut one: the new value goes to new
// blocks, the record follows them and the old blocks are freed last.
TEST(MemoRewriteTest, StoppedAtAnyWriteKeepsTheOldValueOrTheNew) {
  const std::string old_notes(1500, 'o');
  for (const std::string& new_notes : {std::string(1400, 'n'), std::string(300, 's')}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE("new value of " + std::to_string(new_notes.size()) + " bytes, write #" +
                   std::to_string(k));
      TestDir dir;
      CreateTable(dir.path());
      {
        Database database(dir.path());
        database.Run("UPDATE Faults SET Notes = ? WHERE Id = 1", {TextParam(old_notes)});
      }
      bool fired = false;
      {
        FaultyFileCalls failing(FaultKind::kWrite, k, true);
        ScopedOsFileCalls installed(&failing);
        Database database(dir.path());
        try {
          database.Run("UPDATE Faults SET Notes = ? WHERE Id = 1", {TextParam(new_notes)});
        } catch (const EMarlEngineError&) {
        }
        database.CloseQuietly();
        fired = failing.Fired();
      }
      Database database(dir.path());
      const Recovery recovery = VerifyOrRepair(database, kTable);
      ASSERT_TRUE(RecoveredClean(recovery)) << Describe(recovery);
      const std::string notes = ReadNotes(database, 1);
      EXPECT_TRUE(notes == old_notes || notes == new_notes)
          << "memo of " << notes.size() << " bytes" << (recovery.clean ? "" : " (repaired)");
      if (!fired || ::testing::Test::HasFailure()) break;
    }
  }
}

// ---- Power loss ----

// A transaction of the power-loss workload: its statements and how it ends.
struct Statement {
  std::string text;
  std::vector<StatementArg> params;
};
struct Transaction {
  std::vector<Statement> statements;
  const char* end = "COMMIT FLUSH";  // "COMMIT" (not synced) or "ROLLBACK"
};

// Multi-row transactions with memos: synced commits, one that is not synced and a rollback. The
// long form runs them again on other rows, with a second table in the same transactions.
std::vector<Transaction> PowerLossWorkload() {
  std::vector<Transaction> work;
  const int rounds = LongRun() ? 3 : 1;
  for (int round = 0; round < rounds; ++round) {
    const int32_t base = 10 * round;
    const auto id = [base](int32_t n) { return IntParam(base + n); };
    const auto memo = [round](size_t size, char fill) {
      return TextParam(std::string(size, char(fill + round)));
    };
    work.push_back(
        {{{"INSERT INTO Faults VALUES (?, 'Two', 20, ?)", {id(2), memo(1500, 'a')}},
          {"INSERT INTO Faults VALUES (?, 'Three', 30, 'third')", {id(3)}},
          {"UPDATE Faults SET Name = 'Uno', Notes = ? WHERE Id = 1", {memo(300, 'c')}}}});
    work.push_back({{{"UPDATE Faults SET Notes = ? WHERE Id = ?", {memo(700, 'e'), id(2)}},
                     {"DELETE FROM Faults WHERE Id = ?", {id(3)}},
                     {"INSERT INTO Faults VALUES (?, 'Four', 40, ?)", {id(4), memo(900, 'g')}}}});
    work.push_back({{{"UPDATE Faults SET Amount = Amount + 1", {}},
                     {"INSERT INTO Faults VALUES (?, 'Five', 50, ?)", {id(5), memo(2500, 'i')}}}});
    work.push_back({{{"INSERT INTO Faults VALUES (?, 'Six', 60, ?)", {id(6), memo(1200, 'k')}},
                     {"DELETE FROM Faults WHERE Id = ?", {id(2)}}},
                    "ROLLBACK"});
    work.push_back({{{"UPDATE Faults SET Notes = NULL, Name = 'Cinq' WHERE Id = ?", {id(5)}},
                     {"DELETE FROM Faults WHERE Id = ?", {id(4)}},
                     {"INSERT INTO Faults VALUES (?, 'Seven', 70, ?)", {id(7), memo(40, 'm')}}}});
    if (LongRun()) {
      work.back().statements.push_back(
          {"INSERT INTO Mends VALUES (?, 'm', ?)", {id(1), memo(800, 'o')}});
    }
  }
  return work;
}

std::vector<std::string> PowerLossTables() {
  return LongRun() ? std::vector<std::string>{kTable, kMended} : std::vector<std::string>{kTable};
}

void CreatePowerLossTables(const std::string& folder) {
  CreateTable(folder);
  if (!LongRun()) return;
  Database database(folder);
  database.Run("CREATE TABLE Mends (Id INTEGER, Name CHAR(10), Notes MEMO, PRIMARY KEY (Id))");
}

using Snapshot = std::vector<std::vector<std::string>>;  // the rows of each table

Snapshot Take(Database& database) {
  Snapshot snapshot;
  for (const std::string& table : PowerLossTables()) snapshot.push_back(TableRows(database, table));
  return snapshot;
}

// Runs the workload until a statement fails (the power went off); how many transactions ended
// and how many of those ended with a synced commit (the last such one's number).
struct PowerLossRun {
  int ended = 0;
  int last_synced = 0;
};

PowerLossRun RunPowerLossWorkload(const std::string& folder, std::vector<Snapshot>* snapshots) {
  PowerLossRun run;
  Database database(folder);
  try {
    if (snapshots != nullptr) snapshots->push_back(Take(database));
    for (const Transaction& transaction : PowerLossWorkload()) {
      database.Run("START TRANSACTION");
      for (const Statement& statement : transaction.statements) {
        database.Run(statement.text, statement.params);
      }
      database.Run(transaction.end);
      ++run.ended;
      if (std::string(transaction.end) == "COMMIT FLUSH") run.last_synced = run.ended;
      if (snapshots != nullptr) snapshots->push_back(Take(database));
    }
  } catch (const EMarlEngineError&) {
  }
  database.CloseQuietly();
  return run;
}

class PowerLossTest : public ::testing::TestWithParam<FaultKind> {};

// The power goes off before each write, sync or cut the workload makes, in turn. Afterwards every
// table opens and verifies clean without a repair, and the tables hold what they held after one
// transaction of the workload: each commit is whole or absent, and none is lost that was synced
// before the power went.
TEST_P(PowerLossTest, EachCommitWholeOrAbsentAndNoSyncedCommitLost) {
  const FaultKind kind = GetParam();
  int total = 0;
  std::vector<Snapshot> after;  // after[j]: the tables after the workload's first j transactions
  {
    TestDir dir;
    CreatePowerLossTables(dir.path());
    FaultyFileCalls counting(kind, INT_MAX, FaultEffect::kPowerLoss);
    ScopedOsFileCalls installed(&counting);
    const PowerLossRun run = RunPowerLossWorkload(dir.path(), &after);
    ASSERT_EQ(run.ended, int(PowerLossWorkload().size()));
    total = counting.Count(kind);
  }
  ASSERT_GT(total, 0);
  int in_flight_whole = 0;
  int split_across_tables = 0;
  // The last round has no power loss: the workload's own end verifies too.
  for (int k = 1; k <= total + 1; ++k) {
    SCOPED_TRACE("power loss before " + std::string(FaultKindName(kind)) + " #" +
                 std::to_string(k));
    TestDir dir;
    CreatePowerLossTables(dir.path());
    PowerLossRun run;
    {
      FaultyFileCalls failing(kind, k, FaultEffect::kPowerLoss);
      ScopedOsFileCalls installed(&failing);
      run = RunPowerLossWorkload(dir.path(), nullptr);
      ASSERT_TRUE(failing.PoweredOff() || run.ended == int(after.size()) - 1);
    }
    Database database(dir.path());
    for (const std::string& table : PowerLossTables()) {
      const Recovery recovery = VerifyOrRepair(database, table);
      EXPECT_TRUE(recovery.opened && recovery.clean)
          << table << " after " << run.ended << " transactions:" << Describe(recovery);
    }
    if (::testing::Test::HasFailure()) break;
    const Snapshot actual = Take(database);
    // Each table holds what it held after one of the transactions from the last synced one to
    // the one in flight.
    const int newest = std::min(run.ended + 1, int(after.size()) - 1);
    const auto held_after = [&](size_t table) {
      for (int j = run.last_synced; j <= newest; ++j) {
        if (actual[table] == after[size_t(j)][table]) return j;
      }
      return -1;
    };
    std::vector<int> held(actual.size());
    for (size_t table = 0; table < actual.size(); ++table) {
      held[table] = held_after(table);
      EXPECT_GE(held[table], 0) << PowerLossTables()[table] << ": a torn or lost commit after "
                                << run.ended << " transactions, the last synced #"
                                << run.last_synced;
    }
    if (::testing::Test::HasFailure()) break;
    if (held[0] > run.ended) ++in_flight_whole;
    // A transaction over two tables commits both tables' parts or neither.
    if (std::any_of(held.begin(), held.end(), [&](int j) { return after[size_t(j)] != actual; })) {
      bool whole = false;
      for (int j = run.last_synced; j <= newest; ++j) whole = whole || actual == after[size_t(j)];
      if (!whole) ++split_across_tables;
      EXPECT_TRUE(whole) << "a transaction over two tables came back in part after " << run.ended
                         << " transactions";
    }
  }
  std::printf(
      "power loss before a %s: %d positions, the commit in flight whole in %d; %d transactions "
      "over two tables split\n",
      FaultKindName(kind), total, in_flight_whole, split_across_tables);
}

// ---- Power loss around a change of structure ----

// A change of a table's structure, run between two commits that are not synced.
struct StructureChange {
  const char* name;
  const char* statement;
  // The change makes this table (which the state then holds once it opens).
  const char* made = nullptr;
};

void PrintTo(const StructureChange& change, std::ostream* out) { *out << change.name; }

constexpr char kMade[] = "Made";

// The state the power-loss checks compare: each table's rows, which of the two secondary indexes
// exist, and whether the made table is there (empty, opened clean).
std::string StructureState(Database& database, const StructureChange& change) {
  std::string state;
  for (const std::string& row : TableRows(database, kTable)) state += row + "\n";
  auto cursor = database.Cursor(kTable, false);
  cursor->Open();
  for (const char* index : {"ByName", "ByAmount"}) {
    state += std::string(index) + (cursor->IndexExists(index) ? " yes\n" : " no\n");
  }
  cursor->Close();
  if (change.made != nullptr &&
      std::filesystem::exists(database.Directory()->Path() + std::string(change.made) + ".DAT")) {
    state += std::string(change.made) + " with " +
             std::to_string(TableRows(database, change.made).size()) + " rows\n";
  }
  return state;
}

// The workload: a synced commit, the change, a commit not synced. How many of the three ended
// before the power went.
int RunStructureChange(const std::string& folder, const StructureChange& change,
                       std::vector<std::string>* states) {
  int ended = 0;
  Database database(folder);
  try {
    if (states != nullptr) states->push_back(StructureState(database, change));
    const std::vector<std::vector<Statement>> steps = {
        {{"START TRANSACTION", {}},
         {"INSERT INTO Faults (Id, Name, Amount, Notes) VALUES (2, 'Two', 20, ?)",
          {TextParam(std::string(1500, 'a'))}},
         {"COMMIT FLUSH", {}}},
        {{change.statement, {}}},
        {{"INSERT INTO Faults (Id, Name, Amount, Notes) VALUES (3, 'Three', 30, ?)",
          {TextParam(std::string(700, 'b'))}}}};
    for (const std::vector<Statement>& step : steps) {
      for (const Statement& statement : step) database.Run(statement.text, statement.params);
      ++ended;
      if (states != nullptr) states->push_back(StructureState(database, change));
    }
  } catch (const EMarlEngineError&) {
  }
  database.CloseQuietly();
  return ended;
}

class StructureChangePowerLossTest
    : public ::testing::TestWithParam<std::tuple<StructureChange, FaultKind>> {};

// The power goes off before each write, sync or cut of the workload in turn. The tables verify
// clean without a repair and hold the state after one of the workload's steps; once the change
// was reported done, it is there (an index made or dropped, a column added, a table made), also
// when the commit after it is lost.
TEST_P(StructureChangePowerLossTest, AReportedChangeIsNeverLost) {
  const auto [change, kind] = GetParam();
  int total = 0;
  std::vector<std::string> after;  // after[j]: the state after the workload's first j steps
  {
    TestDir dir;
    CreateTable(dir.path());
    ASSERT_EQ(RunStructureChange(dir.path(), change, &after), 3);
  }
  // Counted as the failing runs go, without the reads of the states between the steps (a read
  // that closes the table last may write what its journal holds into the files).
  {
    TestDir dir;
    CreateTable(dir.path());
    FaultyFileCalls counting(kind, INT_MAX, FaultEffect::kPowerLoss);
    ScopedOsFileCalls installed(&counting);
    ASSERT_EQ(RunStructureChange(dir.path(), change, nullptr), 3);
    total = counting.Count(kind);
  }
  ASSERT_EQ(after.size(), 4u);
  ASSERT_NE(after[1], after[2]) << "the change changes the state";
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(std::string(change.name) + ", power loss before " + FaultKindName(kind) + " #" +
                 std::to_string(k));
    TestDir dir;
    CreateTable(dir.path());
    int ended = 0;
    {
      FaultyFileCalls failing(kind, k, FaultEffect::kPowerLoss);
      ScopedOsFileCalls installed(&failing);
      ended = RunStructureChange(dir.path(), change, nullptr);
      ASSERT_TRUE(failing.PoweredOff());
    }
    Database database(dir.path());
    std::vector<std::string> tables = {kTable};
    // A table whose making was not reported may be left half made, as after a failed creation.
    if (change.made != nullptr && ended >= 2) tables.push_back(change.made);
    for (const std::string& table : tables) {
      const Recovery recovery = VerifyOrRepair(database, table);
      EXPECT_TRUE(recovery.opened && recovery.clean)
          << table << " after " << ended << " steps:" << Describe(recovery);
    }
    if (::testing::Test::HasFailure()) break;
    if (change.made != nullptr && ended < 2) {
      std::filesystem::remove(dir / (std::string(change.made) + ".DAT"));
    }
    const std::string actual = StructureState(database, change);
    // What ended is there: the synced commit, and the change once it was reported.
    const int oldest = std::min(ended, 2);
    bool held = false;
    for (int j = oldest; j <= std::min(ended + 1, 3); ++j)
      held = held || actual == after[size_t(j)];
    EXPECT_TRUE(held) << "after " << ended << " steps the tables hold:\n"
                      << actual << "the change made:\n"
                      << after[2];
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StructureChangePowerLossTest,
    ::testing::Combine(
        ::testing::Values(
            StructureChange{"CreateIndex", "CREATE INDEX ByAmount ON Faults (Amount)"},
            StructureChange{"DropIndex", "DROP INDEX Faults.ByName"},
            StructureChange{"AddColumn", "ALTER TABLE Faults ADD COLUMN Extra INTEGER"},
            StructureChange{"CreateTable",
                            "CREATE TABLE Made (Id INTEGER, Notes MEMO, PRIMARY KEY (Id))", kMade}),
        ::testing::Values(FaultKind::kWrite, FaultKind::kFlush)),
    [](const ::testing::TestParamInfo<std::tuple<StructureChange, FaultKind>>& info) {
      return std::string(std::get<0>(info.param).name) + FaultKindName(std::get<1>(info.param));
    });

INSTANTIATE_TEST_SUITE_P(Kinds, PowerLossTest,
                         ::testing::Values(FaultKind::kWrite, FaultKind::kFlush),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                           return std::string(FaultKindName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(
    Kinds, IoFaultTest,
    ::testing::Values(FaultCase{FaultKind::kWrite, false}, FaultCase{FaultKind::kWrite, true},
                      FaultCase{FaultKind::kFlush, false}, FaultCase{FaultKind::kFlush, true},
                      FaultCase{FaultKind::kTruncate, false}, FaultCase{FaultKind::kTruncate, true},
                      FaultCase{FaultKind::kAllocation, false},
                      FaultCase{FaultKind::kAllocation, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      return std::string(FaultKindName(info.param.kind)) +
             (info.param.persistent ? "Persistent" : "Once");
    });

}  // namespace
}  // namespace dorvik::marl::testing

// I/O faults: a small scripted workload runs over a file layer that fails its k-th write, flush,
// truncation or allocation (a write or truncation growing a file fails with "no space"), once or
// from then on, for every k the workload reaches. Every failure must reach the caller as an
// engine error (never a crash, a hang or a silent success), and the table must afterwards open
// and verify clean, or verify clean after a repair.

#include <climits>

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

// The workload's statements in order; each runs on its own, a failing one is rolled back when it
// was in a transaction, and the rest go on.
const std::vector<std::pair<std::string, std::vector<TSqlParameter>>>& Script() {
  static const auto* script = new std::vector<std::pair<std::string, std::vector<TSqlParameter>>>{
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
  return *script;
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
  Database database(folder);
  for (const auto& [text, params] : Script()) {
    try {
      database.Run(text, params);
    } catch (const EMarlEngineError& error) {
      note(error);
      if (database.Directory()->InTransaction()) {
        try {
          database.Run("ROLLBACK");
        } catch (const EMarlEngineError& rollback_error) {
          note(rollback_error);
        }
      }
    }
  }
  try {
    database.Close();
  } catch (const EMarlEngineError& error) {
    note(error);
  }
  return outcome;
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
    const Recovery recovery = VerifyOrRepair(database, kTable);
    EXPECT_TRUE(RecoveredClean(recovery)) << outcome.first_error << Describe(recovery);
    if (!recovery.clean) ++repaired;
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%s faults (%s): %d positions, %d tables repaired\n", FaultKindName(fault.kind),
              fault.persistent ? "persistent" : "once", total, repaired);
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
    notes.clear();
    int32_t size = 0;
    if (cursor->OpenBlob(4, record.data(), false, size, false, false, 1) == 0) {
      notes.resize(size_t(size));
      int32_t count = 0;
      if (size > 0) cursor->GetBlob(4, record.data(), false, count, size, notes.data(), 0);
      notes.resize(size_t(count));
      cursor->FreeBlob(4, record.data(), false);
    }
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

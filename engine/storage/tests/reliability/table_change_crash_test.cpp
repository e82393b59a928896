// Changes of a whole table that are no commit, stopped by a kill at every change of a file they
// make and by a power loss before every write, cut and sync: emptying a table (its three files
// cut, its text index's settings kept) and writing the text index's settings at a cursor's
// close. Afterwards the table verifies clean without a repair and holds its rows or none, and a
// change that returned is there.

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/maintenance/table_contents.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Emptied";
constexpr int kRows = 30;

const std::vector<std::string>& StopWords() {
  static const std::vector<std::string> words = {"alpha", "beta", "gamma"};
  return words;
}

void SetStopWords(Database& database, const std::vector<std::string>& words) {
  auto cursor = database.Cursor(kTable, false);
  cursor->Open();
  cursor->SetTextIndexParams(&words, StrToCharSet(" ,"), StrToCharSet("_"));
  cursor->Close();
}

// A table of rows with memos, a secondary index and text-index settings of its own.
void CreateFilled(const std::string& folder) {
  Database database(folder);
  database.Run(
      "CREATE TABLE Emptied (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id)); "
      "CREATE INDEX ByName ON Emptied (Name)");
  for (int32_t id = 1; id <= kRows; ++id) {
    database.Run("INSERT INTO Emptied VALUES (?, ?, ?)",
                 {IntParam(id), TextParam("name" + std::to_string(id % 7)),
                  TextParam(std::string(200 + 40 * size_t(id), 'n'))});
  }
  SetStopWords(database, StopWords());
}

struct TableState {
  int rows = -1;
  int stop_words = -1;
};

// The table's rows and stop words, after a verification that must find it clean.
TableState ReadState(const std::string& folder) {
  TableState state;
  Database database(folder);
  const Recovery recovery = VerifyOrRepair(database, kTable);
  EXPECT_TRUE(recovery.opened && recovery.clean)
      << "the table needs a repair:" << Describe(recovery);
  auto cursor = database.Cursor(kTable, false);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  state.rows = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) ++state.rows;
  state.stop_words = cursor->GetStopWords().Count();
  cursor->Close();
  return state;
}

// Empties the table through an exclusive cursor; `emptied` (when given) is called once the
// emptying returned.
void EmptyIt(const std::string& folder, const std::function<void()>& emptied = nullptr) {
  Database database(folder);
  auto cursor = database.Cursor(kTable, true);
  cursor->Open();
  EmptyTable(*cursor);
  if (emptied) emptied();
  cursor->Close();
  database.Close();
}

TEST(EmptyTableCrashTest, KilledAtEveryChangeTheTableIsWholeOrEmpty) {
  int total = 0;
  {
    TestDir dir;
    CreateFilled(dir.path());
    KillAtChange counting(INT_MAX);
    ScopedOsFileCalls installed(&counting);
    EmptyIt(dir.path());
    total = counting.Changes();
  }
  ASSERT_GT(total, 3);
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at change #" + std::to_string(k) + " of " + std::to_string(total));
    TestDir dir;
    CreateFilled(dir.path());
    Child child = ForkChild([&](int report, int) {
      KillAtChange calls(k);
      ScopedOsFileCalls installed(&calls);
      EmptyIt(dir.path(), [&] { WriteAll(report, "E\n"); });
      return 0;
    });
    bool emptied = false;
    LineReader lines(child.from_child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (const std::optional<std::string> line = lines.Next(deadline)) {
      emptied = emptied || *line == "E";
    }
    const int status = WaitChild(child, deadline);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const TableState state = ReadState(dir.path());
    EXPECT_TRUE(state.rows == kRows || state.rows == 0) << state.rows << " rows";
    if (emptied) EXPECT_EQ(state.rows, 0) << "the emptying returned";
    EXPECT_EQ(state.stop_words, int(StopWords().size())) << "the emptying keeps the settings";
    if (::testing::Test::HasFailure()) break;
  }
}

class EmptyTablePowerLossTest : public ::testing::TestWithParam<FaultKind> {};

TEST_P(EmptyTablePowerLossTest, TheTableIsWholeOrEmptyAndAnEmptyingThatReturnedLasts) {
  const FaultKind kind = GetParam();
  int total = 0;
  {
    TestDir dir;
    CreateFilled(dir.path());
    FaultyFileCalls counting(kind, INT_MAX, FaultEffect::kPowerLoss);
    ScopedOsFileCalls installed(&counting);
    EmptyIt(dir.path());
    total = counting.Count(kind);
  }
  ASSERT_GT(total, 0);
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(std::string("power loss before ") + FaultKindName(kind) + " #" +
                 std::to_string(k) + " of " + std::to_string(total));
    TestDir dir;
    CreateFilled(dir.path());
    bool emptied = false;
    {
      FaultyFileCalls failing(kind, k, FaultEffect::kPowerLoss);
      ScopedOsFileCalls installed(&failing);
      try {
        EmptyIt(dir.path(), [&] { emptied = true; });
      } catch (const EMarlEngineError&) {
      }
      ASSERT_TRUE(failing.PoweredOff());
    }
    const TableState state = ReadState(dir.path());
    EXPECT_TRUE(state.rows == kRows || state.rows == 0) << state.rows << " rows";
    if (emptied) EXPECT_EQ(state.rows, 0) << "the emptying returned";
    EXPECT_EQ(state.stop_words, int(StopWords().size())) << "the emptying keeps the settings";
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmptyTablePowerLossTest,
                         ::testing::Values(FaultKind::kWrite, FaultKind::kFlush,
                                           FaultKind::kTruncate),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                           return std::string(FaultKindName(info.param));
                         });

// New stop words written when their cursor closes, then the power goes: the settings the close
// reported written are there.
TEST(TextIndexSettingsPowerLossTest, SettingsWrittenAtACloseLast) {
  TestDir dir;
  CreateFilled(dir.path());
  const std::vector<std::string> words = {"one", "two", "three", "four", "five"};
  Child child = ForkChild([&](int, int) {
    PowerLossFileCalls calls;
    ScopedOsFileCalls installed(&calls);
    Database database(dir.path());
    SetStopWords(database, words);
    calls.PowerLoss();
    ::_exit(0);
    return 5;
  });
  ASSERT_GT(child.pid, 0);
  const int status = WaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const TableState state = ReadState(dir.path());
  EXPECT_EQ(state.rows, kRows);
  EXPECT_EQ(state.stop_words, int(words.size())) << "the settings the close wrote";
}

// ---- A cache too small for one statement's changes ----

constexpr char kMemos[] = "Memos";

// Rows with memos, some of them deleted again: their BLOB blocks wait in the free chain.
void CreateMemos(const std::string& folder) {
  Database database(folder);
  database.Run(
      "CREATE TABLE Memos (Id INTEGER, Name CHAR(20), Notes MEMO, PRIMARY KEY (Id)); "
      "CREATE INDEX ByName ON Memos (Name)");
  for (int32_t id = 1; id <= 8; ++id) {
    database.Run("INSERT INTO Memos VALUES (?, ?, ?)",
                 {IntParam(id), TextParam("memo" + std::to_string(id)),
                  TextParam(std::string(3000 + 100 * size_t(id), char('a' + id)))});
  }
  database.Run("DELETE FROM Memos WHERE Id > 5");
}

// Memos several times larger than the session's BLOB cache, written by one statement each (the
// first `statements` of two), on the table opened by SQL (`exclusive` false) or by an exclusive
// cursor. `wrote` is called after each.
void WriteLargeMemos(const std::string& folder, bool exclusive, int statements,
                     const std::function<void()>& wrote) {
  Database database(folder);
  TBufferLimits limits = database.Session().BufferLimits();
  limits.MaxBlobBufferSize = 4096;
  limits.MaxBlobBufferCount = 8;
  limits.MaxIndexBufferSize = 8192;
  database.Session().SetBufferLimits(limits);
  if (!exclusive) {
    if (statements < 1) return;
    database.Run("UPDATE Memos SET Notes = ? WHERE Id = 2", {TextParam(std::string(20000, 'U'))});
    wrote();
    if (statements < 2) return;
    database.Run("INSERT INTO Memos VALUES (9, 'memo9', ?)", {TextParam(std::string(15000, 'I'))});
    wrote();
    return;
  }
  auto cursor = database.Cursor(kMemos, true);
  cursor->Open();
  std::vector<uint8_t> row(cursor->GetRecordSize());
  for (int32_t id = 9; id < 9 + statements; ++id) {
    cursor->InitRecordBuffer(row.data());
    const std::string name = "memo" + std::to_string(id);
    cursor->PutField(1, row.data(), false, false, &id);
    cursor->PutField(2, row.data(), false, false, name.c_str());
    const std::string notes(15000 + 1000 * size_t(id), 'X');
    int32_t size = 0;
    if (cursor->OpenBlob(3, row.data(), false, size, true, false, 2) != 0 ||
        cursor->PutBlob(3, row.data(), false, 0, int32_t(notes.size()), notes.data()) != 0) {
      throw std::runtime_error("the memo was not written");
    }
    cursor->AppendRecord(row.data(), false);
    wrote();
  }
  cursor->Close();
}

// Each row as "id:memo length".
std::string MemoRows(const std::string& folder) {
  Database database(folder);
  const Recovery recovery = VerifyOrRepair(database, kMemos);
  EXPECT_TRUE(recovery.opened && recovery.clean)
      << "the table needs a repair:" << Describe(recovery);
  std::string rows;
  for (const std::string& row : TableRows(database, kMemos)) rows += row + " ";
  return rows;
}

class FullCacheCrashTest : public ::testing::TestWithParam<bool> {};

// The writer is killed at each change of a file it makes. Every statement is whole or absent,
// the ones that returned are there, and the table verifies clean without a repair.
TEST_P(FullCacheCrashTest, KilledAtEveryChangeEachStatementIsWholeOrAbsent) {
  const bool exclusive = GetParam();
  std::vector<std::string> states;  // states[j]: after the first j statements
  int total = 0;
  for (int statements = 0; statements <= 2; ++statements) {
    TestDir dir;
    CreateMemos(dir.path());
    KillAtChange counting(INT_MAX);
    {
      ScopedOsFileCalls installed(&counting);
      WriteLargeMemos(dir.path(), exclusive, statements, [] {});
    }
    total = counting.Changes();
    states.push_back(MemoRows(dir.path()));
  }
  ASSERT_NE(states[0], states[1]);
  ASSERT_NE(states[1], states[2]);
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at change #" + std::to_string(k) + " of " + std::to_string(total));
    TestDir dir;
    CreateMemos(dir.path());
    Child child = ForkChild([&](int report, int) {
      KillAtChange calls(k);
      ScopedOsFileCalls installed(&calls);
      WriteLargeMemos(dir.path(), exclusive, 2, [&] { WriteAll(report, "W\n"); });
      return 0;
    });
    size_t returned = 0;
    LineReader lines(child.from_child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (const std::optional<std::string> line = lines.Next(deadline)) returned += *line == "W";
    const int status = WaitChild(child, deadline);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string rows = MemoRows(dir.path());
    bool held = false;
    for (size_t j = returned; j < states.size() && j <= returned + 1; ++j)
      held = held || rows == states[j];
    EXPECT_TRUE(held) << returned << " statements returned; the table holds " << rows;
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Openings, FullCacheCrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ExclusiveCursor" : "Statements");
                         });

}  // namespace
}  // namespace dorvik::marl::testing

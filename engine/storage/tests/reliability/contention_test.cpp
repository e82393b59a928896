// Contention: eight processes move money between the rows of one shared table. Each transfer
// locks two records (in row order, so two workers never wait on each other in a circle), reads
// both, and writes both back through the engine's record locks and its table write lock. At the
// end the total is what it was, every worker finished within its limit and the table verifies
// clean. In the variant one worker is killed while it holds two record locks: the others go on
// and its locks are gone. A third case has two processes change one table through SQL.
// DORVIK_RELIABILITY_LONG=1 runs ten times the transfers and rounds.

#include <sched.h>

#include <random>

#include "engine/storage/files/lock_retry.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Accounts";
constexpr int kAccounts = 16;
constexpr int32_t kOpeningBalance = 1000;
constexpr uint16_t kBalance = 2;

int32_t BalanceOf(TDataCursor& cursor, const std::vector<uint8_t>& record) {
  bool is_null = false;
  int32_t balance = 0;
  cursor.GetField(kBalance, record.data(), is_null, &balance);
  return balance;
}

// Locks the account's record (its record number is its id: the rows were appended in order and
// are never deleted) and reads it.
void LockAndRead(TDataCursor& cursor, int32_t account, std::vector<uint8_t>& record) {
  cursor.LockRecord(account);
  if (!cursor.SetToRecordNumber(account)) throw std::runtime_error("account row missing");
  cursor.GetCurrentRecord(record.data(), false);
}

void Release(TDataCursor& cursor) {
  if (cursor.LockedRecordNumber() != 0) cursor.UnlockRecord(0);
}

// One worker: `transfers` transfers; with `hold_at` >= 0 it reports "L" after locking the two
// records of that transfer and waits there to be killed. Ends with "F <retries>".
int RunWorker(const std::string& folder, int worker, int transfers, int hold_at, int report_fd,
              int hold_fd) {
  // Waiting for a lock yields the processor instead of sleeping: the holder runs sooner and the
  // test does not depend on how long a pause is.
  ScopedLockRetry retry(LockRetryPolicy{1 << 24, std::chrono::milliseconds(0)},
                        [](std::chrono::milliseconds) { sched_yield(); });
  Database database(folder);
  database.Session().SetLockRetryCount(255);
  database.Session().SetLockWaitTime(0);
  auto from = database.Cursor(kTable, false);
  auto to = database.Cursor(kTable, false);
  for (auto* cursor : {from.get(), to.get()}) {
    cursor->SetNaturalOrder(true);
    cursor->Open();
  }
  std::vector<uint8_t> first_row(from->GetRecordSize());
  std::vector<uint8_t> second_row(to->GetRecordSize());
  std::mt19937 random(uint32_t(worker * 7919 + 17));
  int done = 0;
  int retries = 0;
  while (done < transfers) {
    const int32_t a = 1 + int32_t(random() % kAccounts);
    int32_t b = 1 + int32_t(random() % (kAccounts - 1));
    if (b >= a) ++b;
    const int32_t amount = 1 + int32_t(random() % 50);
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    try {
      LockAndRead(*from, low, first_row);
      LockAndRead(*to, high, second_row);
      if (done == hold_at) {
        WriteAll(report_fd, "L " + std::to_string(low) + " " + std::to_string(high) + "\n");
        Hold(hold_fd);
        ::_exit(4);
      }
      // Money goes from a to b.
      const int32_t sign = a == low ? 1 : -1;
      const int32_t low_balance = BalanceOf(*from, first_row) - sign * amount;
      const int32_t high_balance = BalanceOf(*to, second_row) + sign * amount;
      from->PutField(kBalance, first_row.data(), false, false, &low_balance);
      to->PutField(kBalance, second_row.data(), false, false, &high_balance);
      from->ModifyRecord(first_row.data(), true, false);
      to->ModifyRecord(second_row.data(), true, false);
      ++done;
    } catch (const EMarlEngineError& error) {
      if (error.ErrorCode != MARL_RECLOCKFAILED) throw;
      Release(*from);
      Release(*to);
      ++retries;
    }
  }
  from->Close();
  to->Close();
  database.Close();
  WriteAll(report_fd, "F " + std::to_string(retries) + "\n");
  return 0;
}

class ContentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database database(dir_.path());
    database.Run("CREATE TABLE Accounts (Id INTEGER, Balance INTEGER, PRIMARY KEY (Id))");
    for (int32_t id = 1; id <= kAccounts; ++id) {
      database.Run("INSERT INTO Accounts VALUES (?, ?)", {IntParam(id), IntParam(kOpeningBalance)});
    }
  }

  int64_t Total(Database& database) {
    auto cursor = database.Cursor(kTable, false);
    cursor->SetNaturalOrder(true);
    cursor->Open();
    std::vector<uint8_t> record(cursor->GetRecordSize());
    int64_t total = 0;
    int rows = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      total += BalanceOf(*cursor, record);
      ++rows;
    }
    EXPECT_EQ(rows, kAccounts);
    cursor->Close();
    return total;
  }

  // Runs the workers (worker 0 held at `hold_at` and killed when >= 0) and checks the outcome.
  void RunWorkers(int workers, int transfers, int hold_at) {
    std::vector<Child> children;
    for (int worker = 0; worker < workers; ++worker) {
      const int hold = worker == 0 ? hold_at : -1;
      children.push_back(ForkChild([&, worker, hold](int report_fd, int hold_fd) {
        return RunWorker(dir_.path(), worker, transfers, hold, report_fd, hold_fd);
      }));
      ASSERT_GT(children.back().pid, 0);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(LongRun() ? 600 : 240);
    int first = 0;
    if (hold_at >= 0) {
      LineReader lines(children[0].from_child);
      const std::optional<std::string> held = lines.Next(deadline);
      ASSERT_TRUE(held && held->rfind("L ", 0) == 0) << (held ? *held : "no line");
      KillChild(children[0]);
      first = 1;
    }
    for (int worker = first; worker < workers; ++worker) {
      LineReader lines(children[size_t(worker)].from_child);
      std::string report;
      while (auto line = lines.Next(deadline)) report += *line;
      const int status = WaitChild(children[size_t(worker)], deadline);
      EXPECT_NE(status, -1) << "worker " << worker << " did not finish in time";
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "worker " << worker << ": " << report;
      EXPECT_EQ(report.rfind("F ", 0), 0u) << "worker " << worker << ": " << report;
    }

    Database database(dir_.path());
    EXPECT_EQ(Total(database), int64_t(kAccounts) * kOpeningBalance);
    // No record lock outlived its worker.
    {
      database.Session().SetLockRetryCount(0);
      auto cursor = database.Cursor(kTable, false);
      cursor->Open();
      for (int32_t account = 1; account <= kAccounts; ++account) {
        EXPECT_NO_THROW({
          cursor->LockRecord(account);
          cursor->UnlockRecord(account);
        }) << "record "
           << account;
      }
      cursor->Close();
    }
    const Recovery recovery = VerifyOrRepair(database, kTable);
    EXPECT_TRUE(recovery.opened && recovery.clean) << Describe(recovery);
  }

  TestDir dir_;
};

TEST_F(ContentionTest, EightWorkersKeepTheTotal) { RunWorkers(8, LongRun() ? 20000 : 2000, -1); }

TEST_F(ContentionTest, KilledWorkerReleasesItsLocksAndTheOthersFinish) {
  RunWorkers(8, LongRun() ? 5000 : 500, 250);
}

// Two processes change one table through SQL while the other writes: one updates a row by its
// key over and over, the other appends rows. Each statement's cursor finds the table changed by
// the other process and finds its place again. No update is lost, every row arrives and the
// table verifies clean.
TEST(TwoProcessContentionTest, KeyedUpdatesBesideInserts) {
  const int rounds = LongRun() ? 30 : 3;
  constexpr int kStatements = 300;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TestDir dir;
    {
      Database database(dir.path());
      database.Run("CREATE TABLE R (Id INTEGER, V INTEGER, PRIMARY KEY (Id))");
      database.Run("INSERT INTO R VALUES (0, 0)");
    }
    const auto worker = [&](bool updating) {
      return ForkChild([&, updating](int report_fd, int) {
        Database database(dir.path());
        for (int32_t i = 1; i <= kStatements; ++i) {
          if (updating) {
            database.Run("UPDATE R SET V = V + 1 WHERE Id = 0");
          } else {
            database.Run("INSERT INTO R VALUES (?, ?)", {IntParam(i), IntParam(i)});
          }
        }
        database.Close();
        WriteAll(report_fd, "F\n");
        return 0;
      });
    };
    std::vector<Child> children = {worker(true), worker(false)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (Child& child : children) {
      ASSERT_GT(child.pid, 0);
      LineReader lines(child.from_child);
      std::string report;
      while (auto line = lines.Next(deadline)) report += *line;
      const int status = WaitChild(child, deadline);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "status " << status << ": " << report;
    }
    Database database(dir.path());
    auto cursor = database.Cursor("R", false);
    cursor->SetNaturalOrder(true);
    cursor->Open();
    std::vector<uint8_t> record(cursor->GetRecordSize());
    int rows = 0;
    int32_t updated = -1;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      bool is_null = false;
      int32_t id = -1, value = -1;
      cursor->GetField(1, record.data(), is_null, &id);
      cursor->GetField(2, record.data(), is_null, &value);
      if (id == 0) updated = value;
      ++rows;
    }
    cursor->Close();
    EXPECT_EQ(rows, kStatements + 1);
    EXPECT_EQ(updated, kStatements);
    const Recovery recovery = VerifyOrRepair(database, "R");
    EXPECT_TRUE(recovery.opened && recovery.clean) << Describe(recovery);
  }
}

}  // namespace
}  // namespace dorvik::marl::testing

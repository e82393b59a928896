// The crash loop: a child process runs a seeded mix of transactions (inserts, key-changing
// updates, memo writes, deletes, rollbacks) and index changes on one table, reporting each commit
// that returned; the parent kills it with SIGKILL, reopens the table, verifies it (repairing when
// verification finds something) and compares it with what the child reported.
//
// Most rounds stop the child just before its k-th file change (write, truncate or flush, k from
// the round's seed) and kill it there, which lands kills inside commits; in every fourth round
// the stop is a power loss (every write not yet synced is dropped before the kill); every fourth
// round kills it while it runs freely, after a chosen commit was reported. A commit is whole or
// absent and a committed state may not be lost: the table holds the state after the last
// reported commit or after the one in flight, and verifies clean without a repair.

#include <map>
#include <random>

#include "engine/storage/tests/reliability/power_loss.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Crash";

struct Row {
  std::string name;
  int32_t amount = 0;
  std::string notes;
  bool operator==(const Row&) const = default;
};

struct State {
  std::map<int32_t, Row> rows;
  bool by_amount = false;  // the secondary index "ByAmount" exists
  bool operator==(const State&) const = default;
};

struct Op {
  enum Kind { kInsert, kUpdateKey, kUpdateNotes, kDelete } kind;
  int32_t id;
  Row row;
};

// One step of the mix: a transaction (committed or rolled back) or an index change.
struct Step {
  bool index_change = false;
  bool commit = true;
  std::vector<Op> ops;
};

std::string Notes(std::mt19937& random) {
  const uint32_t shape = random() % 10;
  if (shape < 3) return "";
  const size_t length = shape < 7 ? 1 + random() % 120 : 400 + random() % 2600;
  std::string text(length, ' ');
  const char first = char('a' + random() % 26);
  for (size_t i = 0; i < length; ++i) text[i] = char(first + (i * 7 + i / 13) % 26);
  return text;
}

Row NewRow(std::mt19937& random) {
  Row row;
  row.name = "N" + std::to_string(random() % 40);
  row.amount = int32_t(random() % 1000);
  row.notes = Notes(random);
  return row;
}

// The next step for the state; the parent and the child draw the same steps from the same seed.
Step NextStep(std::mt19937& random, const State& state) {
  Step step;
  if (random() % 12 == 0) {
    step.index_change = true;
    return step;
  }
  step.commit = random() % 8 != 0;
  std::map<int32_t, Row> rows = state.rows;
  int32_t next_id = rows.empty() ? 1 : rows.rbegin()->first + 1;
  const int count = 1 + int(random() % 5);
  for (int i = 0; i < count; ++i) {
    const uint32_t pick = random() % 10;
    if (rows.size() < 5 || pick < 4) {
      Op op{Op::kInsert, next_id++, NewRow(random)};
      rows[op.id] = op.row;
      step.ops.push_back(op);
      continue;
    }
    auto it = rows.begin();
    std::advance(it, random() % rows.size());
    Op op{Op::kDelete, it->first, it->second};
    if (pick < 7) {
      op.kind = Op::kUpdateKey;
      op.row.name = "N" + std::to_string(random() % 40);
      op.row.amount = int32_t(random() % 1000);
      it->second = op.row;
    } else if (pick < 9) {
      op.kind = Op::kUpdateNotes;
      op.row.notes = Notes(random);
      it->second = op.row;
    } else {
      rows.erase(it);
    }
    step.ops.push_back(op);
  }
  return step;
}

void Apply(const Step& step, State& state) {
  if (step.index_change) {
    state.by_amount = !state.by_amount;
    return;
  }
  if (!step.commit) return;
  for (const Op& op : step.ops) {
    if (op.kind == Op::kDelete) {
      state.rows.erase(op.id);
    } else {
      state.rows[op.id] = op.row;
    }
  }
}

void Execute(Database& database, const Step& step, const State& before) {
  if (step.index_change) {
    database.Run(before.by_amount ? "DROP INDEX Crash.ByAmount"
                                  : "CREATE INDEX ByAmount ON Crash (Amount)");
    return;
  }
  database.Run("START TRANSACTION");
  for (const Op& op : step.ops) {
    switch (op.kind) {
      case Op::kInsert:
        database.Run("INSERT INTO Crash (Id, Name, Amount, Notes) VALUES (?, ?, ?, ?)",
                     {IntParam(op.id), TextParam(op.row.name), IntParam(op.row.amount),
                      TextParam(op.row.notes)});
        break;
      case Op::kUpdateKey:
        database.Run("UPDATE Crash SET Name = ?, Amount = ? WHERE Id = ?",
                     {TextParam(op.row.name), IntParam(op.row.amount), IntParam(op.id)});
        break;
      case Op::kUpdateNotes:
        database.Run("UPDATE Crash SET Notes = ? WHERE Id = ?",
                     {TextParam(op.row.notes), IntParam(op.id)});
        break;
      case Op::kDelete:
        database.Run("DELETE FROM Crash WHERE Id = ?", {IntParam(op.id)});
        break;
    }
  }
  database.Run(step.commit ? "COMMIT FLUSH" : "ROLLBACK");
}

// The table as it is on disk, read through a cursor in natural order.
State ReadState(Database& database) {
  State state;
  auto cursor = database.Cursor(kTable, false);
  cursor->SetNaturalOrder(true);
  cursor->Open();
  state.by_amount = cursor->IndexExists("ByAmount");
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    bool is_null = false;
    int32_t id = 0;
    int32_t amount = 0;
    char name[64] = {};
    cursor->GetField(1, record.data(), is_null, &id);
    cursor->GetField(2, record.data(), is_null, name);
    cursor->GetField(3, record.data(), is_null, &amount);
    Row row{name, amount, ""};
    int32_t size = 0;
    if (cursor->OpenBlob(4, record.data(), false, size, false, false, 1) == 0) {
      row.notes.resize(size_t(size));
      int32_t count = 0;
      if (size > 0) cursor->GetBlob(4, record.data(), false, count, size, row.notes.data(), 0);
      row.notes.resize(size_t(count));
      cursor->FreeBlob(4, record.data(), false);
    }
    // A memo stores its text with a closing zero.
    if (!row.notes.empty() && row.notes.back() == '\0') row.notes.pop_back();
    state.rows[id] = row;
  }
  cursor->Close();
  return state;
}

// Counting file changes: the child stops before the k-th one and waits to be killed; with
// `power_loss` it first drops every change not synced, as the disk would after a power loss.
class StopBeforeChange : public PowerLossFileCalls {
 public:
  StopBeforeChange(int stop_at, bool power_loss, int report_fd, int hold_fd)
      : stop_at_(stop_at), power_loss_(power_loss), report_fd_(report_fd), hold_fd_(hold_fd) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Count();
    return PowerLossFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    Count();
    return PowerLossFileCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override {
    Count();
    return PowerLossFileCalls::FSync(fd);
  }

 private:
  void Count() {
    if (++changes_ != stop_at_) return;
    if (power_loss_) PowerLoss();
    WriteAll(report_fd_, "K\n");
    Hold(hold_fd_);
    ::_exit(4);  // the parent went away without killing
  }
  int stop_at_;
  bool power_loss_;
  int report_fd_;
  int hold_fd_;
  int changes_ = 0;
};

constexpr int kMaxSteps = 400;

// The child: runs steps from the seed until killed (or kMaxSteps, then reports "D").
int RunChild(const std::string& folder, uint32_t seed, State state, int stop_at, bool power_loss,
             int report_fd, int hold_fd) {
  StopBeforeChange calls(stop_at, power_loss, report_fd, hold_fd);
  std::optional<ScopedOsFileCalls> installed;
  if (stop_at > 0) installed.emplace(&calls);
  Database database(folder);
  std::mt19937 random(seed);
  int commits = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    const Step step = NextStep(random, state);
    Execute(database, step, state);
    Apply(step, state);
    if (step.commit) WriteAll(report_fd, "C " + std::to_string(++commits) + "\n");
  }
  database.Close();
  WriteAll(report_fd, "D\n");
  return 0;
}

struct Totals {
  int rounds = 0;
  int killed_in_change = 0;
  int power_losses = 0;
  int killed_running = 0;
  int repaired = 0;
  int torn = 0;  // a state that is neither the last reported commit's nor the next one's
};

class CrashLoopTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashLoopTest, KilledWriterLosesNoCommitAndLeavesAVerifiableTable) {
  const int shard = GetParam();
  const int rounds = LongRun() ? 250 : 25;
  TestDir dir;
  {
    Database database(dir.path());
    database.Run(
        "CREATE TABLE Crash (Id INTEGER, Name CHAR(20), Amount INTEGER, Notes MEMO, "
        "PRIMARY KEY (Id)); CREATE INDEX ByName ON Crash (Name)");
  }
  State start;
  Totals totals;
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = uint32_t(20261213 + shard * 100000 + round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 plan(seed ^ 0x5a5a5a5au);
    const bool free_running = round % 4 == 3;
    const bool power_loss = round % 4 == 1;
    const int stop_at = free_running ? 0 : 1 + int(plan() % 300);
    const int kill_after_commit = 1 + int(plan() % 8);

    Child child = ForkChild([&](int report_fd, int hold_fd) {
      return RunChild(dir.path(), seed, start, stop_at, power_loss, report_fd, hold_fd);
    });
    ASSERT_GT(child.pid, 0);
    LineReader lines(child.from_child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int committed = 0;
    bool killed = false;
    bool finished = false;
    std::string failure;
    while (auto line = lines.Next(deadline)) {
      if (line->rfind("C ", 0) == 0) {
        committed = std::stoi(line->substr(2));
        if (free_running && committed == kill_after_commit) break;
      } else if (*line == "K") {
        break;
      } else if (*line == "D") {
        finished = true;
      } else {
        failure = *line;
      }
    }
    ASSERT_FALSE(lines.TimedOut()) << "the child hung";
    if (!finished) {
      // Lines the child wrote before it died still count: they were commits that returned.
      ::kill(child.pid, SIGKILL);
      int status = 0;
      while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
      while (auto line = lines.Next(deadline)) {
        if (line->rfind("C ", 0) == 0) committed = std::stoi(line->substr(2));
      }
      ::close(child.from_child);
      ::close(child.hold);
      killed = true;
    } else {
      const int status = WaitChild(child, deadline);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
    }
    ASSERT_EQ(failure, "") << "the child failed";
    if (killed) {
      ++(free_running ? totals.killed_running
         : power_loss ? totals.power_losses
                      : totals.killed_in_change);
    }

    // Replay the seed: the state after the last reported commit and after the one in flight.
    std::mt19937 random(seed);
    State last = start;
    int replayed = 0;
    while (replayed < committed) {
      const Step step = NextStep(random, last);
      Apply(step, last);
      if (step.commit) ++replayed;
    }
    State next = last;
    for (;;) {
      const Step step = NextStep(random, next);
      Apply(step, next);
      if (step.commit) break;
    }

    Database database(dir.path());
    const Recovery recovery = VerifyOrRepair(database, kTable);
    ASSERT_TRUE(RecoveredClean(recovery)) << Describe(recovery);
    if (!recovery.clean) ++totals.repaired;
    EXPECT_TRUE(recovery.clean) << "the table needed a repair:" << Describe(recovery);
    State actual;
    ASSERT_NO_THROW(actual = ReadState(database)) << "the table does not read after recovery";
    // The commit in flight is whole or absent.
    if (actual.rows != last.rows && actual.rows != next.rows) ++totals.torn;
    EXPECT_TRUE(actual.rows == last.rows || actual.rows == (finished ? last : next).rows)
        << "a torn commit after commit " << committed;
    if (finished) {
      EXPECT_TRUE(actual == last) << "a finished child's table differs from its commits";
    } else {
      EXPECT_TRUE(actual.by_amount == last.by_amount || actual.by_amount == next.by_amount);
      std::map<int32_t, bool> ids;
      for (const State* state : {&actual, &last, &next}) {
        for (const auto& [id, row] : state->rows) ids[id] = true;
      }
      for (const auto& [id, unused] : ids) {
        auto value = [&](const State& state) -> std::optional<Row> {
          auto it = state.rows.find(id);
          if (it == state.rows.end()) return std::nullopt;
          return it->second;
        };
        auto show = [](const std::optional<Row>& row) {
          return row ? row->name + "/" + std::to_string(row->amount) + "/notes of " +
                           std::to_string(row->notes.size()) + " bytes"
                     : std::string("missing");
        };
        const std::optional<Row> got = value(actual);
        EXPECT_TRUE(got == value(last) || got == value(next))
            << "row " << id << " after commit " << committed << ": " << show(got) << "; committed "
            << show(value(last)) << ", in flight " << show(value(next))
            << (recovery.clean ? "" : " (repaired)");
      }
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "recovery log:" << Describe(recovery);
      break;
    }
    start = actual;
    ++totals.rounds;
  }
  RecordProperty("rounds", totals.rounds);
  std::printf(
      "crash loop shard %d: %d rounds, %d killed in a file change, %d power losses, %d killed "
      "running; %d torn commits, %d tables that failed verification\n",
      shard, totals.rounds, totals.killed_in_change, totals.power_losses, totals.killed_running,
      totals.torn, totals.repaired);
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashLoopTest, ::testing::Range(0, 4));

}  // namespace
}  // namespace dorvik::marl::testing

// Checkpoints stopped anywhere, with a reader beside the writer. A writer process commits
// transfers between the rows of one table (and adds and removes empty rows with memos), while a
// reader process reads the table over and over, through the journal's pages until a checkpoint
// and through the files after it; the checkpoint limits are lowered so that the journal goes
// into the files every few commits, by the writer's commits and by the reader's own opens.
//
// Each round stops the writer before the k-th change of a table file (a checkpoint's write, cut
// or sync; every fourth round as a power loss, every fourth kills it running instead) and
// kills the reader at a random read or before its own k-th change of a table file. The reader
// must never see a total other than the one every commit keeps, nor a memo other than its
// row's; the table then holds the state after the writer's last reported commit or after the
// one in flight, and verifies clean.

#include <sched.h>
#include <signal.h>

#include <map>
#include <optional>
#include <random>

#include "engine/storage/files/lock_retry.h"
#include "engine/storage/tables/open_table.h"
#include "engine/storage/tests/reliability/power_loss.h"
#include "engine/storage/tests/reliability/reliability_support.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl::testing {
namespace {

constexpr char kTable[] = "Ledger";
constexpr int32_t kFirstRows = 30;
constexpr int32_t kOpening = 1000;
constexpr int64_t kTotal = int64_t{kFirstRows} * kOpening;
// Checkpoints every few commits: the journal's records and its pages' memory.
constexpr int64_t kJournalLimit = 6 << 10;
constexpr size_t kPagesLimit = 24 << 10;

// A row's memo: its length chosen by the writer, its letters by its id, so that a reader finds
// a memo of another row, or one torn, by looking at it.
std::string Memo(int32_t id, size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = char('a' + (id + int32_t(i / 97)) % 26);
  return text;
}

bool MemoFits(int32_t id, const std::string& memo) { return memo == Memo(id, memo.size()); }

struct Row {
  int32_t balance = 0;
  size_t memo = 0;
  bool operator==(const Row&) const = default;
};
using State = std::map<int32_t, Row>;

struct Step {
  enum Kind { kTransfer, kAdd, kRemove } kind = kTransfer;
  int32_t from = 0;
  int32_t to = 0;
  int32_t amount = 0;
  size_t memo = 0;
  bool flush = true;
};

Step NextStep(std::mt19937& random, const State& state, bool always_flush) {
  Step step;
  step.flush = always_flush || random() % 2 == 0;
  const uint32_t pick = random() % 10;
  std::vector<int32_t> empty;
  for (const auto& [id, row] : state) {
    if (row.balance == 0) empty.push_back(id);
  }
  if (pick == 0) {
    step.kind = Step::kAdd;
    step.from = state.rbegin()->first + 1;
    step.memo = random() % 3 == 0 ? 1500 + random() % 3000 : 1 + random() % 200;
    return step;
  }
  if (pick == 1 && !empty.empty()) {
    step.kind = Step::kRemove;
    step.from = empty[random() % empty.size()];
    return step;
  }
  auto pick_row = [&] {
    auto it = state.begin();
    std::advance(it, random() % state.size());
    return it->first;
  };
  step.from = pick_row();
  do {
    step.to = pick_row();
  } while (step.to == step.from);
  const int32_t balance = state.at(step.from).balance;
  step.amount = balance == 0 ? 0 : 1 + int32_t(random() % uint32_t(std::min(balance, 80)));
  return step;
}

void Apply(const Step& step, State& state) {
  switch (step.kind) {
    case Step::kTransfer:
      state[step.from].balance -= step.amount;
      state[step.to].balance += step.amount;
      break;
    case Step::kAdd:
      state[step.from] = Row{0, step.memo};
      break;
    case Step::kRemove:
      state.erase(step.from);
      break;
  }
}

void Execute(Database& database, const Step& step) {
  database.Run("START TRANSACTION");
  switch (step.kind) {
    case Step::kTransfer:
      database.Run("UPDATE Ledger SET Balance = Balance - ? WHERE Id = ?",
                   {IntParam(step.amount), IntParam(step.from)});
      database.Run("UPDATE Ledger SET Balance = Balance + ? WHERE Id = ?",
                   {IntParam(step.amount), IntParam(step.to)});
      break;
    case Step::kAdd:
      database.Run("INSERT INTO Ledger (Id, Balance, Memo) VALUES (?, 0, ?)",
                   {IntParam(step.from), TextParam(Memo(step.from, step.memo))});
      break;
    case Step::kRemove:
      database.Run("DELETE FROM Ledger WHERE Id = ?", {IntParam(step.from)});
      break;
  }
  database.Run(step.flush ? "COMMIT FLUSH" : "COMMIT");
}

State StartState() {
  State state;
  for (int32_t id = 1; id <= kFirstRows; ++id) state[id] = Row{kOpening, size_t(20 + id * 7)};
  return state;
}

// The table read through a cursor (by key), under one read lock (a statement's: no commit
// comes between its rows); a memo that does not fit its row is an error.
State ReadState(Database& database) {
  State state;
  auto cursor = database.Cursor(kTable, false);
  cursor->Open();
  cursor->BeginReadLock();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    bool is_null = false;
    int32_t id = 0;
    int32_t balance = 0;
    cursor->GetField(1, record.data(), is_null, &id);
    cursor->GetField(2, record.data(), is_null, &balance);
    std::string memo = BlobText(*cursor, 3, record);
    if (!memo.empty() && memo.back() == '\0') memo.pop_back();
    if (!MemoFits(id, memo)) {
      cursor->EndReadLock();
      cursor->Close();
      throw std::runtime_error("row " + std::to_string(id) + " has a memo of another row");
    }
    state[id] = Row{balance, memo.size()};
  }
  cursor->EndReadLock();
  cursor->Close();
  return state;
}

int64_t Total(const State& state) {
  int64_t total = 0;
  for (const auto& [id, row] : state) total += row.balance;
  return total;
}

bool IsTableFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 4) return false;
  const std::string_view path(target, size_t(n));
  return path.ends_with(".DAT") || path.ends_with(".IDX") || path.ends_with(".BLB");
}

// Counting changes of the table files (a checkpoint's writes, cuts and syncs; a commit touches
// only the journal): the process stops before the k-th one and waits to be killed, with
// `power_loss` after dropping every change not synced.
class StopInCheckpoint : public PowerLossFileCalls {
 public:
  StopInCheckpoint(int stop_at, bool power_loss, int report_fd, int hold_fd)
      : stop_at_(stop_at), power_loss_(power_loss), report_fd_(report_fd), hold_fd_(hold_fd) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Count(fd);
    return PowerLossFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    Count(fd);
    return PowerLossFileCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override {
    Count(fd);
    return PowerLossFileCalls::FSync(fd);
  }

 private:
  void Count(int fd) {
    if (stop_at_ <= 0 || !IsTableFile(fd) || ++changes_ != stop_at_) return;
    if (power_loss_) PowerLoss();
    WriteAll(report_fd_, "K\n");
    Hold(hold_fd_);
    ::_exit(4);
  }
  int stop_at_;
  bool power_loss_;
  int report_fd_;
  int hold_fd_;
  int changes_ = 0;
};

// Waiting for a lock yields the processor instead of sleeping.
void PatientLocks(Database& database) {
  database.Session().SetLockRetryCount(255);
  database.Session().SetLockWaitTime(0);
}

constexpr int kMaxSteps = 300;

int RunWriter(const std::string& folder, uint32_t seed, State state, int stop_at, bool power_loss,
              int report_fd, int hold_fd) {
  TDataTable::LimitCheckpointsForTesting(kJournalLimit, kPagesLimit);
  ScopedLockRetry retry(LockRetryPolicy{1 << 24, std::chrono::milliseconds(0)},
                        [](std::chrono::milliseconds) { sched_yield(); });
  StopInCheckpoint calls(stop_at, power_loss, report_fd, hold_fd);
  ScopedOsFileCalls installed(&calls);
  Database database(folder);
  PatientLocks(database);
  std::mt19937 random(seed);
  int commits = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    const Step step = NextStep(random, state, power_loss);
    Execute(database, step);
    Apply(step, state);
    WriteAll(report_fd, "C " + std::to_string(++commits) + "\n");
  }
  database.Close();
  WriteAll(report_fd, "D\n");
  return 0;
}

// Reads until killed: every fifth read through a new directory, whose open lets the journal go
// into the files (a checkpoint of the reader's), unless `opens_write` is off.
int RunReader(const std::string& folder, int stop_at, bool opens_write, int report_fd,
              int hold_fd) {
  TDataTable::LimitCheckpointsForTesting(kJournalLimit, kPagesLimit);
  ScopedLockRetry retry(LockRetryPolicy{1 << 24, std::chrono::milliseconds(0)},
                        [](std::chrono::milliseconds) { sched_yield(); });
  StopInCheckpoint calls(stop_at, false, report_fd, hold_fd);
  ScopedOsFileCalls installed(&calls);
  std::optional<Database> database;
  for (int read = 0;; ++read) {
    if (!database || (opens_write && read % 5 == 0)) {
      database.reset();
      database.emplace(folder);
      PatientLocks(*database);
    }
    const State state = ReadState(*database);
    if (Total(state) != kTotal) {
      WriteAll(report_fd, "E a total of " + std::to_string(Total(state)) + " in " +
                              std::to_string(state.size()) + " rows\n");
      return 0;
    }
    WriteAll(report_fd, "R\n");
  }
}

// The lines of two children as they come, polled together (never by sleeping).
class TwoChildren {
 public:
  struct TLine {
    bool from_second = false;
    std::string text;
  };
  TwoChildren(int first, int second) : fds_{first, second} {}
  // The next line of either (of the first alone unless `second_too`); nothing at the first's
  // end of file or when the deadline passed (TimedOut).
  std::optional<TLine> Next(std::chrono::steady_clock::time_point deadline, bool second_too) {
    for (;;) {
      for (int i = 0; i < (second_too ? 2 : 1); ++i) {
        const size_t end = buffers_[i].find('\n');
        if (end == std::string::npos) continue;
        TLine line{i == 1, buffers_[i].substr(0, end)};
        buffers_[i].erase(0, end + 1);
        return line;
      }
      if (ended_[0]) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out_ = true;
        return std::nullopt;
      }
      pollfd items[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
      const nfds_t count = second_too && !ended_[1] ? 2 : 1;
      const int ready = ::poll(items, count, int(left.count()));
      if (ready <= 0) continue;
      for (nfds_t i = 0; i < count; ++i) {
        if (items[i].revents == 0) continue;
        char chunk[512];
        const ssize_t n = ::read(fds_[i], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ended_[i] = true;
        } else {
          buffers_[i].append(chunk, size_t(n));
        }
      }
    }
  }
  bool TimedOut() const { return timed_out_; }

 private:
  int fds_[2];
  std::string buffers_[2];
  bool ended_[2] = {false, false};
  bool timed_out_ = false;
};

struct Totals {
  int rounds = 0;
  int writer_stops = 0;
  int power_losses = 0;
  int reader_stops = 0;
  int reads = 0;
};

TEST(CheckpointCrashTest, KilledWriterAndReaderLoseNoCommitAndNeverSeeOneInPart) {
  const int rounds = LongRun() ? 250 : 24;
  TestDir dir;
  {
    Database database(dir.path());
    database.Run(
        "CREATE TABLE Ledger (Id INTEGER, Balance INTEGER, Memo MEMO, PRIMARY KEY (Id)); "
        "CREATE INDEX ByBalance ON Ledger (Balance)");
    for (const auto& [id, row] : StartState()) {
      database.Run("INSERT INTO Ledger VALUES (?, ?, ?)",
                   {IntParam(id), IntParam(row.balance), TextParam(Memo(id, row.memo))});
    }
  }
  State start = StartState();
  Totals totals;
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = uint32_t(20261217 + round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 plan(seed ^ 0x3c3c3c3cu);
    const bool free_running = round % 4 == 3;
    const bool power_loss = round % 4 == 1;
    const int writer_stop = free_running ? 0 : 1 + int(plan() % 120);
    const int kill_after_commit = 2 + int(plan() % 30);
    // A power loss drops only the writer's changes not synced: the reader then writes nothing.
    const bool reader_opens_write = !power_loss;
    const int reader_stop = reader_opens_write && plan() % 2 == 0 ? 1 + int(plan() % 40) : 0;
    const int kill_reader_at = 1 + int(plan() % 60);

    Child writer = ForkChild([&](int report_fd, int hold_fd) {
      return RunWriter(dir.path(), seed, start, writer_stop, power_loss, report_fd, hold_fd);
    });
    ASSERT_GT(writer.pid, 0);
    Child reader = ForkChild([&](int report_fd, int hold_fd) {
      return RunReader(dir.path(), reader_stop, reader_opens_write, report_fd, hold_fd);
    });
    ASSERT_GT(reader.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);

    // Both children's lines as they come: the reader reads until its kill (or its own stop);
    // the writer runs until its stop, its kill or its last step. A reader still reading then is
    // killed too (it may wait for the stopped writer's locks).
    TwoChildren children(writer.from_child, reader.from_child);
    int reads = 0;
    std::string reader_failure;
    bool reader_alive = true;
    int committed = 0;
    bool finished = false;
    bool writer_stopped = false;
    std::string failure;
    const auto end_reader = [&] {
      if (!reader_alive) return;
      KillChild(reader);
      reader_alive = false;
    };
    while (!writer_stopped && !finished) {
      const std::optional<TwoChildren::TLine> line = children.Next(deadline, reader_alive);
      if (!line) break;
      if (line->from_second) {
        if (line->text == "R") {
          if (++reads >= kill_reader_at) end_reader();
        } else if (line->text == "K") {
          ++totals.reader_stops;
          end_reader();
        } else {
          reader_failure = line->text;
          end_reader();
        }
        continue;
      }
      if (line->text.rfind("C ", 0) == 0) {
        committed = std::stoi(line->text.substr(2));
        if (free_running && committed >= kill_after_commit) writer_stopped = true;
      } else if (line->text == "K") {
        ++(power_loss ? totals.power_losses : totals.writer_stops);
        writer_stopped = true;
      } else if (line->text == "D") {
        finished = true;
      } else {
        failure = line->text;
        writer_stopped = true;
      }
    }
    ASSERT_FALSE(children.TimedOut()) << "a child hung";
    end_reader();
    totals.reads += reads;
    EXPECT_EQ(reader_failure, "") << "the reader saw a commit in part";
    if (!finished) {
      ::kill(writer.pid, SIGKILL);
      int status = 0;
      while (::waitpid(writer.pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Commits the writer reported before it died still count.
      while (const std::optional<TwoChildren::TLine> line = children.Next(deadline, false)) {
        if (line->text.rfind("C ", 0) == 0) committed = std::stoi(line->text.substr(2));
      }
      ::close(writer.from_child);
      ::close(writer.hold);
    } else {
      const int status = WaitChild(writer, deadline);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
    }
    ASSERT_EQ(failure, "") << "the writer failed";

    // The writer's steps again: the state after its last reported commit and after the next.
    std::mt19937 random(seed);
    State last = start;
    for (int i = 0; i < committed; ++i) Apply(NextStep(random, last, power_loss), last);
    State next = last;
    Apply(NextStep(random, next, power_loss), next);

    Database database(dir.path());
    const Recovery recovery = VerifyOrRepair(database, kTable);
    ASSERT_TRUE(RecoveredClean(recovery)) << Describe(recovery);
    EXPECT_TRUE(recovery.clean) << "the table needed a repair:" << Describe(recovery);
    State actual;
    ASSERT_NO_THROW(actual = ReadState(database)) << "the table does not read after recovery";
    EXPECT_EQ(Total(actual), kTotal);
    EXPECT_TRUE(actual == last || (!finished && actual == next))
        << "after commit " << committed << " the table holds " << actual.size()
        << " rows, the commit " << (actual.size() == last.size() ? "" : "not ")
        << "as many as reported";
    if (::testing::Test::HasFailure()) break;
    start = actual;
    ++totals.rounds;
  }
  std::printf(
      "checkpoint crash: %d rounds, %d writers stopped in a table file change, %d power losses, "
      "%d readers stopped in one, %d reads\n",
      totals.rounds, totals.writer_stops, totals.power_losses, totals.reader_stops, totals.reads);
}

}  // namespace
}  // namespace dorvik::marl::testing

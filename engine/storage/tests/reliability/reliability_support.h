#pragma once
// Shared pieces of the reliability tests: the long-run switch, a session on a scratch folder,
// statements with positional parameters, verification with repair, forked children that talk
// to the parent through pipes, and a file layer that fails on a chosen call or plays a power
// loss there.
//
// Children are forked, not started from a program: the parent holds no table open when it forks,
// so each child opens its own descriptors (an inherited descriptor would share the parent's
// byte-range locks). Children end with _exit and never return into the test framework.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/tests/statement_runner.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tests/reliability/power_loss.h"

namespace dorvik::marl::testing {

// DORVIK_RELIABILITY_LONG=1 selects the long forms (more rounds, longer fuzzing).
inline bool LongRun() {
  const char* value = std::getenv("DORVIK_RELIABILITY_LONG");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// A session and its database directory "Data" on a folder.
class Database {
 public:
  explicit Database(const std::string& folder) {
    session_.SetPrivateDirectory(folder);
    directory_ = OpenDataDirectory(session_, "Data", folder);
  }
  ~Database() { CloseQuietly(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes the directory; errors are raised (the destructor drops them).
  void Close() {
    TDataDirectory* directory = directory_;
    directory_ = nullptr;
    if (directory == nullptr) return;
    try {
      CloseDataDirectory(session_, directory);
    } catch (const EMarlEngineError&) {
      if (!closing_quietly_) throw;
    }
  }
  // Close without raising (after a failure the directory may not close cleanly).
  void CloseQuietly() {
    closing_quietly_ = true;
    Close();
  }

  int32_t Run(const std::string& text, const std::vector<StatementArg>& params = {}) {
    return RunStatements(directory_, text, params);
  }

  std::unique_ptr<TDataCursor> Cursor(const std::string& table, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(directory_);
    cursor->SetTableName(table);
    cursor->SetExclusive(exclusive);
    return cursor;
  }

  TDataSession& Session() { return session_; }
  TDataDirectory* Directory() { return directory_; }

 private:
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
  bool closing_quietly_ = false;
};

// What verification (and, when it found something, a repair and a second verification) said.
struct Recovery {
  bool opened = false;          // the verification could open the table
  bool clean = false;           // the first verification found nothing
  bool repaired_clean = false;  // after a repair the verification found nothing
  std::vector<std::string> log;
  std::string error;
};

inline Recovery VerifyOrRepair(Database& database, const std::string& table) {
  Recovery result;
  auto run = [&](bool verify_only) {
    auto cursor = database.Cursor(table, true);
    cursor->SetLogHandler(
        [&](TDataCursor&, const std::string& line) { result.log.push_back(line); });
    return VerifyRepairTable(*cursor, verify_only, false, false);
  };
  try {
    result.clean = run(true);
    result.opened = true;
    if (!result.clean) {
      run(false);
      result.repaired_clean = run(true);
    }
  } catch (const EMarlEngineError& error) {
    result.error = std::to_string(error.ErrorCode) + ": " + error.what();
  }
  return result;
}

inline bool RecoveredClean(const Recovery& recovery) {
  return recovery.opened && (recovery.clean || recovery.repaired_clean);
}

inline std::string Describe(const Recovery& recovery) {
  std::string text = recovery.error;
  for (size_t i = 0; i < recovery.log.size() && i < 12; ++i) text += "\n  " + recovery.log[i];
  return text;
}

// The bytes of BLOB field `field` of the record read into `record`; empty when it has none.
inline std::string BlobText(TDataCursor& cursor, uint16_t field, std::vector<uint8_t>& record) {
  int32_t size = 0;
  std::string value;
  if (cursor.OpenBlob(field, record.data(), false, size, false, false, 1) == 0) {
    value.resize(size_t(size));
    int32_t count = 0;
    if (size > 0) cursor.GetBlob(field, record.data(), false, count, size, value.data(), 0);
    value.resize(size_t(count));
    cursor.FreeBlob(field, record.data(), false);
  }
  return value;
}

// Every row of a table as text, in key order.
inline std::vector<std::string> TableRows(Database& database, const std::string& table) {
  auto cursor = database.Cursor(table, false);
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  std::vector<std::string> rows;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t field = 1; field <= cursor->GetFieldCount(); ++field) {
      if (cursor->GetFieldDesc(field).Type() == field_type::kBlob) {
        row += BlobText(*cursor, field, record);
      } else {
        char value[64] = {};
        bool is_null = false;
        cursor->GetField(field, record.data(), is_null, value);
        row += is_null ? std::string("(null)") : std::string(value, sizeof value);
      }
      row += '|';
    }
    rows.push_back(std::move(row));
  }
  cursor->Close();
  return rows;
}

// ---- Child processes ----

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Lines from a pipe, read with a deadline (poll), never by sleeping.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its newline; nothing at end of file or when the deadline passed
  // (`timed_out` tells which).
  std::optional<std::string> Next(std::chrono::steady_clock::time_point deadline) {
    timed_out_ = false;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (eof_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out_ = true;
        return std::nullopt;
      }
      pollfd item{fd_, POLLIN, 0};
      const int ready = ::poll(&item, 1, int(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;  // the deadline is checked above
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
      } else {
        buffer_.append(chunk, size_t(n));
      }
    }
  }
  bool TimedOut() const { return timed_out_; }
  bool AtEnd() const { return eof_; }

 private:
  int fd_;
  std::string buffer_;
  bool eof_ = false;
  bool timed_out_ = false;
};

// A forked child with a pipe to the parent (its lines) and one from the parent (holding it).
struct Child {
  pid_t pid = -1;
  int from_child = -1;  // parent reads
  int hold = -1;        // parent's write end of the hold pipe: closed, the held child goes on
};

// Forks a child that runs `body(report_fd, hold_fd)`; its return is the exit code. An engine
// error or another exception escaping the body is reported as a line "E <text>", exit 3.
inline Child ForkChild(const std::function<int(int report_fd, int hold_fd)>& body) {
  int report[2];
  int hold[2];
  if (::pipe(report) != 0 || ::pipe(hold) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    int code = 0;
    try {
      code = body(report[1], hold[0]);
    } catch (const std::exception& error) {
      WriteAll(report[1], std::string("E ") + error.what() + "\n");
      code = 3;
    }
    ::_exit(code);
  }
  ::close(report[1]);
  ::close(hold[0]);
  return Child{pid, report[0], hold[1]};
}

// Waits for the child to end; its wait status, or -1 when the deadline passed first (the child
// is then killed). The wait uses the report pipe's end of file, so no sleeping is involved.
inline int WaitChild(Child& child, std::chrono::steady_clock::time_point deadline) {
  LineReader rest(child.from_child);
  while (rest.Next(deadline)) {
  }
  int status = 0;
  if (rest.TimedOut()) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    status = -1;
  } else {
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(child.from_child);
  ::close(child.hold);
  child.from_child = child.hold = -1;
  return status;
}

inline void KillChild(Child& child) {
  ::kill(child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(child.from_child);
  ::close(child.hold);
  child.from_child = child.hold = -1;
}

// Blocks the calling child until the parent closes the hold pipe or kills it.
inline void Hold(int hold_fd) {
  char byte = 0;
  while (::read(hold_fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Ends the process at its k-th change of a file (a write, a cut, a sync, a file made or removed);
// what it did before stays, as after a kill.
class KillAtChange : public OsFileCalls {
 public:
  explicit KillAtChange(int at) : at_(at) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Change();
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    Change();
    return OsFileCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override {
    Change();
    return OsFileCalls::FSync(fd);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0) Change();
    return OsFileCalls::Open(path, flags, mode);
  }
  int Unlink(const char* path) override {
    Change();
    return OsFileCalls::Unlink(path);
  }
  int Changes() const { return changes_; }

 private:
  void Change() {
    if (++changes_ == at_) ::_exit(0);
  }
  int at_;
  int changes_ = 0;
};

// ---- A file layer that fails on a chosen call ----

// The kinds of calls the fault layer counts.
enum class FaultKind { kWrite, kFlush, kTruncate, kAllocation };

inline const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kWrite:
      return "write";
    case FaultKind::kFlush:
      return "flush";
    case FaultKind::kTruncate:
      return "truncate";
    case FaultKind::kAllocation:
      return "allocation";
  }
  return "?";
}

// What happens at the chosen call.
enum class FaultEffect {
  kOnce,        // that call fails; later ones run
  kFromThenOn,  // that call and every later call of the kind fail
  // The power goes off just before that call: every write and truncation not yet synced is
  // dropped (PowerLossFileCalls), and that call and every later change of any kind (writes,
  // truncations, syncs, creating, deleting, renaming or linking files) fail with EIO, so nothing
  // the process still does reaches the disk.
  kPowerLoss,
};

inline const char* FaultEffectName(FaultEffect effect) {
  switch (effect) {
    case FaultEffect::kOnce:
      return "once";
    case FaultEffect::kFromThenOn:
      return "persistent";
    case FaultEffect::kPowerLoss:
      return "power loss";
  }
  return "?";
}

// Counts writes, flushes, truncations and allocations (writes or truncations that grow a file)
// and fails the k-th of one kind (EIO, ENOSPC for allocations) as `effect` says. `persistent`
// false is kOnce, true kFromThenOn.
class FaultyFileCalls : public OsFileCalls {
 public:
  FaultyFileCalls(FaultKind kind, int fail_at, FaultEffect effect)
      : kind_(kind), fail_at_(fail_at), effect_(effect) {
    if (effect == FaultEffect::kPowerLoss) disk_.emplace();
  }
  FaultyFileCalls(FaultKind kind, int fail_at, bool persistent)
      : FaultyFileCalls(kind, fail_at, persistent ? FaultEffect::kFromThenOn : FaultEffect::kOnce) {
  }

  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (powered_off_) return Refused();
    if (count > 0 && Grows(fd, int64_t(offset) + int64_t(count)) && Fails(FaultKind::kAllocation)) {
      errno = ENOSPC;
      return -1;
    }
    if (Fails(FaultKind::kWrite)) return Refused();
    return disk_ ? disk_->PWrite(fd, buffer, count, offset)
                 : OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    if (powered_off_) return Refused();
    if (Grows(fd, length) && Fails(FaultKind::kAllocation)) {
      errno = ENOSPC;
      return -1;
    }
    if (Fails(FaultKind::kTruncate)) return Refused();
    return disk_ ? disk_->FTruncate(fd, length) : OsFileCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override {
    if (powered_off_) return Refused();
    if (Fails(FaultKind::kFlush)) return Refused();
    return disk_ ? disk_->FSync(fd) : OsFileCalls::FSync(fd);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    if (powered_off_ && (flags & (O_CREAT | O_TRUNC)) != 0) return Refused();
    return OsFileCalls::Open(path, flags, mode);
  }
  int Unlink(const char* path) override {
    if (powered_off_) return Refused();
    return disk_ ? disk_->Unlink(path) : OsFileCalls::Unlink(path);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (powered_off_) return Refused();
    return disk_ ? disk_->RenameNoReplace(from, to) : OsFileCalls::RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    return powered_off_ ? Refused() : OsFileCalls::Link(from, to);
  }

  int Count(FaultKind kind) const { return counts_[int(kind)]; }
  bool Fired() const { return fired_ > 0; }
  int FiredCount() const { return fired_; }
  // In kPowerLoss, whether the power went off.
  bool PoweredOff() const { return powered_off_; }

 private:
  bool Grows(int fd, int64_t end) {
    struct stat info {};
    return OsFileCalls::FStat(fd, &info) == 0 && end > int64_t(info.st_size);
  }
  bool Fails(FaultKind kind) {
    const int n = ++counts_[int(kind)];
    if (kind != kind_) return false;
    const bool fail = effect_ == FaultEffect::kFromThenOn ? n >= fail_at_ : n == fail_at_;
    if (!fail) return false;
    ++fired_;
    if (effect_ == FaultEffect::kPowerLoss) {
      disk_->PowerLoss();
      powered_off_ = true;
    }
    return true;
  }
  int Refused() {
    errno = EIO;
    return -1;
  }

  FaultKind kind_;
  int fail_at_;
  FaultEffect effect_;
  std::optional<PowerLossFileCalls> disk_;  // kPowerLoss: what is not synced yet
  bool powered_off_ = false;
  int counts_[4] = {0, 0, 0, 0};
  int fired_ = 0;
};

// ---- A transaction stopped at a chosen file call ----

// Runs `work` on the database of `folder` in a child that ends at its k-th change of a file
// (KillAtChange), then closes the database; `work` writes "C\n" to the report pipe once its
// commit returned: whether it did. The child must end without a failure of its own.
inline bool RunKilledAt(const std::string& folder, int k,
                        const std::function<void(Database&, int report)>& work) {
  Child child = ForkChild([&](int report, int) {
    KillAtChange calls(k);
    ScopedOsFileCalls installed(&calls);
    Database database(folder);
    work(database, report);
    database.Close();
    return 0;
  });
  bool committed = false;
  LineReader lines(child.from_child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (const std::optional<std::string> line = lines.Next(deadline)) {
    committed = committed || *line == "C";
  }
  const int status = WaitChild(child, deadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return committed;
}

// Runs `work` and the close on the database of `folder` in this process, the power going off
// before the k-th call of `kind` (never, for k INT_MAX): whether `work` returned. After a
// failure the transaction still open is rolled back where that goes. `calls` receives how many
// such calls were made.
inline bool RunWithPowerLossAt(const std::string& folder, FaultKind kind, int k,
                               const std::function<void(Database&)>& work, int* calls = nullptr) {
  FaultyFileCalls faults(kind, k, FaultEffect::kPowerLoss);
  ScopedOsFileCalls installed(&faults);
  Database database(folder);
  bool returned = false;
  try {
    work(database);
    returned = true;
    database.Close();
  } catch (const EMarlEngineError&) {
    if (database.Directory() != nullptr && database.Directory()->InTransaction()) {
      try {
        database.Run("ROLLBACK");
      } catch (const EMarlEngineError&) {
      }
    }
  }
  database.CloseQuietly();
  if (calls != nullptr) *calls = faults.Count(kind);
  return returned;
}

}  // namespace dorvik::marl::testing

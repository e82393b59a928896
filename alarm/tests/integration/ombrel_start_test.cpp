// The built Ombrel, started as the desktop starts it (no arguments, offscreen here) on a program
// folder whose reminder table holds a row dated before today: it removes that row at start and
// keeps running with today's.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "alarm/tests/alarm_fixture.h"
#include "platform/os/processes.h"

namespace dorvik::alarm_test {
namespace {

// Waits until `done` holds, looking again whenever the watched folder reports a change; false
// when `limit` passes first or `alive` says the program has gone.
template <typename Done, typename Alive>
bool WaitForChange(int watch_fd, std::chrono::milliseconds limit, Done done, Alive alive) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (!alive()) return done();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{watch_fd, POLLIN, 0};
    // Woken by the change itself; the limit only ends a wait that would never come.
    if (::poll(&watch, 1, static_cast<int>(std::min<long>(left.count(), 2000))) > 0) {
      char events[4096];
      [[maybe_unused]] ssize_t ignored = ::read(watch_fd, events, sizeof events);
    }
  }
  return true;
}

TEST_F(AlarmTest, BuiltOmbrelRemovesPastRowsAtStart) {
  // The program reads the real clock, not the fixture's.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const TDateTime today = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  AddReminder({"A-past", today - 1, At(10, 0), At(9, 45), true, "yesterday", "", "ALICE"});
  AddReminder({"B-today", today, At(23, 59), At(23, 58), false, "today", "", "ALICE"});
  ASSERT_EQ(ReminderIds().size(), 2u);

  int watch_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch_fd, 0);
  ASSERT_GE(::inotify_add_watch(watch_fd, MarlFolder().c_str(), IN_MODIFY | IN_CLOSE_WRITE), 0);

  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  ChildProcess ombrel = StartProgram(DORVIK_OMBREL, {});
  bool gone = false;
  auto alive = [&] {
    int status = 0;
    gone = gone || ::waitpid(ombrel.Pid(), &status, WNOHANG) == ombrel.Pid();
    return !gone;
  };
  bool purged = WaitForChange(
      watch_fd, std::chrono::seconds(120),
      [&] { return ReminderIds() == std::vector<std::string>{"B-today"}; }, alive);
  ::close(watch_fd);
  const bool still_running = alive();
  if (!gone) {
    ::kill(ombrel.Pid(), SIGTERM);
    ombrel.Wait();
  }
  EXPECT_TRUE(purged) << "the past row is removed at start";
  EXPECT_TRUE(still_running) << "the program runs on after its start";
  EXPECT_EQ(ReminderIds(), std::vector<std::string>{"B-today"});
}

}  // namespace
}  // namespace dorvik::alarm_test

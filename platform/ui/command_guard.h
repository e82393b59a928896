// One command of a window at a time.
#pragma once

#include <set>

class QObject;

namespace dorvik {

// Marks a window's command as running for its lifetime. A command that waits on the server lets
// the event loop run meanwhile (paint, timers, the server's replies), and what that loop delivers
// may fire a command of the same window again: run there, the second would wait inside the
// first one's wait, on datasets the first is still filling, and so on without end. Entered() is
// false when a command of that window is running already; the command then returns at once.
class TCommandGuard {
 public:
  explicit TCommandGuard(const QObject& window)
      : window_(&window), entered_(RunningWindows().insert(&window).second) {}
  ~TCommandGuard() {
    if (entered_) RunningWindows().erase(window_);
  }
  TCommandGuard(const TCommandGuard&) = delete;
  TCommandGuard& operator=(const TCommandGuard&) = delete;

  bool Entered() const { return entered_; }

 private:
  // The windows with a command running, all on the GUI thread. A window freed while its command
  // waited stays a key here only until that command's guard ends.
  static std::set<const QObject*>& RunningWindows() {
    static std::set<const QObject*> windows;
    return windows;
  }

  const QObject* window_;
  bool entered_;
};

}  // namespace dorvik

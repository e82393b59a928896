#pragma once
// How often and how far apart the engine retries a byte-range lock that another process holds.
// The engine waits 3 ms between up to 32767 tries for header, read and write locks; record locks
// use their session's retry count and wait time but pause through the same function. Tests set a
// small count and a pause that does not sleep.

#include <chrono>
#include <functional>

namespace dorvik::marl {

struct LockRetryPolicy {
  int tries = 32767;
  std::chrono::milliseconds pause{3};
};

// The process-wide policy for header, read and write locks.
LockRetryPolicy GetLockRetryPolicy();
void SetLockRetryPolicy(const LockRetryPolicy& policy);

// Waits `duration` through the installed pause function (by default the thread sleeps).
void EnginePause(std::chrono::milliseconds duration);
// Installs the function EnginePause calls; an empty function restores the sleeping default.
using PauseFunction = std::function<void(std::chrono::milliseconds)>;
void SetPauseFunction(PauseFunction pause);

// Calls `try_once` until it returns true, at most `policy.tries` times, pausing between tries.
// Returns whether a try succeeded.
bool RetryLock(const std::function<bool()>& try_once,
               const LockRetryPolicy& policy = GetLockRetryPolicy());

// Restores the default policy and pause function when it goes out of scope (for tests).
class ScopedLockRetry {
 public:
  ScopedLockRetry(LockRetryPolicy policy, PauseFunction pause);
  ~ScopedLockRetry();
  ScopedLockRetry(const ScopedLockRetry&) = delete;
  ScopedLockRetry& operator=(const ScopedLockRetry&) = delete;

 private:
  LockRetryPolicy saved_policy_;
};

}  // namespace dorvik::marl

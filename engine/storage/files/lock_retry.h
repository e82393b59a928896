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
bool RetryLock(const std::function<bool()>& try_once, const LockRetryPolicy& policy);

namespace lock_retry_internal {
// The process-wide policy's number of tries, read without the policy's lock.
int Tries();
// The tries after a failed first one under the process-wide policy, as RetryLock makes them.
bool RetryAfterFirst(const std::function<bool()>& try_once);
}  // namespace lock_retry_internal

// RetryLock under the process-wide policy. Nearly every lock is free at its first try, which
// therefore asks neither for the policy (behind its lock) nor for a function object.
template <typename Try>
bool RetryLock(Try&& try_once) {
  if (lock_retry_internal::Tries() <= 0) return false;
  if (try_once()) return true;
  return lock_retry_internal::RetryAfterFirst(std::ref(try_once));
}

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

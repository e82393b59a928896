/*
 * Repeats a lock attempt until it succeeds or its tries run out, under a process-wide policy and
 * pause function guarded by one mutex.
 */
#include "engine/storage/lock_retry.h"

#include <mutex>
#include <thread>

namespace dorvik::marl {
namespace {

// Function-local statics are built on first use, so calls during static initialization work too.
std::mutex& PolicyLock() {
  static std::mutex lock;
  return lock;
}
LockRetryPolicy& Policy() {
  static LockRetryPolicy policy;
  return policy;
}
PauseFunction& Pause() {
  static PauseFunction pause;
  return pause;
}

}  // namespace

LockRetryPolicy GetLockRetryPolicy() {
  std::lock_guard<std::mutex> guard(PolicyLock());
  return Policy();
}

void SetLockRetryPolicy(const LockRetryPolicy& policy) {
  std::lock_guard<std::mutex> guard(PolicyLock());
  Policy() = policy;
}

void SetPauseFunction(PauseFunction pause) {
  std::lock_guard<std::mutex> guard(PolicyLock());
  Pause() = std::move(pause);
}

void EnginePause(std::chrono::milliseconds duration) {
  PauseFunction pause;
  {
    // Copied under the mutex but called after its release: a long pause blocks no other thread,
    // and the function may itself call the setters.
    std::lock_guard<std::mutex> guard(PolicyLock());
    pause = Pause();
  }
  if (pause) {
    pause(duration);
  } else if (duration.count() > 0) {
    std::this_thread::sleep_for(duration);
  }
}

bool RetryLock(const std::function<bool()>& try_once, const LockRetryPolicy& policy) {
  // No pause follows the last try: the default policy waits at most 32766 times 3 ms, about 98
  // seconds. Zero tries return false without calling `try_once`.
  for (int attempt = 0; attempt < policy.tries; ++attempt) {
    if (attempt > 0) EnginePause(policy.pause);
    if (try_once()) return true;
  }
  return false;
}

ScopedLockRetry::ScopedLockRetry(LockRetryPolicy policy, PauseFunction pause)
    : saved_policy_(GetLockRetryPolicy()) {
  SetLockRetryPolicy(policy);
  SetPauseFunction(std::move(pause));
}

ScopedLockRetry::~ScopedLockRetry() {
  SetLockRetryPolicy(saved_policy_);
  SetPauseFunction(nullptr);
}

}  // namespace dorvik::marl

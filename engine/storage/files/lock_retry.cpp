/*
 * Repeats a lock attempt until it succeeds or its tries run out, waiting through EnginePause in
 * between. One mutex guards the shared policy and pause function, and an atomic copy of the try
 * count lets a first attempt skip that mutex.
 */
#include "engine/storage/files/lock_retry.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace dorvik::marl {
namespace {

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
// Policy().tries, kept apart for the first try of every lock.
std::atomic<int> policy_tries{LockRetryPolicy{}.tries};

}  // namespace

LockRetryPolicy GetLockRetryPolicy() {
  std::lock_guard<std::mutex> guard(PolicyLock());
  return Policy();
}

void SetLockRetryPolicy(const LockRetryPolicy& policy) {
  std::lock_guard<std::mutex> guard(PolicyLock());
  Policy() = policy;
  // Stored with the mutex still held, so racing setters cannot leave this count different from the
  // policy's.
  policy_tries.store(policy.tries, std::memory_order_relaxed);
}

void SetPauseFunction(PauseFunction pause) {
  std::lock_guard<std::mutex> guard(PolicyLock());
  Pause() = std::move(pause);
}

void EnginePause(std::chrono::milliseconds duration) {
  PauseFunction pause;
  {
    // Only the copy is made under the mutex: a long wait blocks no other thread, and the pause
    // function may itself call the setters without deadlock.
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
  for (int attempt = 0; attempt < policy.tries; ++attempt) {
    if (attempt > 0) EnginePause(policy.pause);
    if (try_once()) return true;
  }
  return false;
}

namespace lock_retry_internal {

int Tries() { return policy_tries.load(std::memory_order_relaxed); }

bool RetryAfterFirst(const std::function<bool()>& try_once) {
  const LockRetryPolicy policy = GetLockRetryPolicy();
  // Starts at 1 because the caller's failed try counts: 3 tries leave two here, each after a
  // pause.
  for (int attempt = 1; attempt < policy.tries; ++attempt) {
    EnginePause(policy.pause);
    if (try_once()) return true;
  }
  return false;
}

}  // namespace lock_retry_internal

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

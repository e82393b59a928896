/*
 * Answers the date, time and tick from the innermost ScopedClockOverride, or from the system
 * clocks when there is none. Overrides form a stack linked through previous_, with g_override at
 * its top. One mutex guards that pointer, the shift and the fields of the overrides, so a reading
 * and its automatic advance are one step for other threads.
 */
#include "platform/rtl/clock.h"

#include <cassert>
#include <chrono>
#include <ctime>
#include <mutex>

namespace dorvik {
namespace {

// The mutex is created on first use, so the clock also works when called during static
// initialization elsewhere.
std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedClockOverride* g_override = nullptr;  // guarded by ClockMutex()
std::int64_t g_real_shift_msecs = 0;        // guarded by ClockMutex()

// A leap second reported as 60 is lowered to 59, because EncodeDateTime raises an error for
// seconds above 59.
TDateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(ms.count() % 1000));
}

}  // namespace

// An override advances before it is read: with an automatic step of 10 ms the first call already
// returns its start time plus 10 ms. The system clock is read after the lock is released.
TDateTime Now() {
  std::int64_t shift = 0;
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    if (g_override != nullptr) {
      g_override->AdvanceLocked(g_override->auto_advance_);
      return MSecsToDateTime(g_override->now_msecs_);
    }
    shift = g_real_shift_msecs;
  }
  const TDateTime now = SystemNow();
  return shift == 0 ? now : MSecsToDateTime(DateTimeToMSecs(now) + shift);
}

// Replaces the earlier shift and does not add to it; 0 restores the real time.
void SetRealClockShiftForTesting(std::int64_t msecs) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  g_real_shift_msecs = msecs;
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Today() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

std::uint64_t GetTickCount() {
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    if (g_override != nullptr) {
      g_override->AdvanceLocked(g_override->auto_advance_);
      return g_override->tick_;
    }
  }
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

ScopedClockOverride::ScopedClockOverride(TDateTime now, std::uint64_t tick)
    : now_msecs_(DateTimeToMSecs(now)), tick_(tick) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  previous_ = g_override;
  g_override = this;
}

ScopedClockOverride::~ScopedClockOverride() {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // Out-of-order destruction would put back a pointer that no longer matches the stack.
  assert(g_override == this);
  g_override = previous_;
}

void ScopedClockOverride::Set(TDateTime now) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  now_msecs_ = DateTimeToMSecs(now);
}

void ScopedClockOverride::SetTick(std::uint64_t tick) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  tick_ = tick;
}

void ScopedClockOverride::Advance(std::int64_t msecs) {
  assert(msecs >= 0);
  std::lock_guard<std::mutex> lock(ClockMutex());
  AdvanceLocked(msecs);
}

void ScopedClockOverride::SetAutoAdvance(std::int64_t msecs) {
  assert(msecs >= 0);
  std::lock_guard<std::mutex> lock(ClockMutex());
  auto_advance_ = msecs;
}

// The caller must hold ClockMutex(). Locking here would deadlock, since the mutex is not
// recursive.
void ScopedClockOverride::AdvanceLocked(std::int64_t msecs) {
  now_msecs_ += msecs;
  tick_ += static_cast<std::uint64_t>(msecs);
}

TDateTime ScopedClockOverride::now() const {
  std::lock_guard<std::mutex> lock(ClockMutex());
  return MSecsToDateTime(now_msecs_);
}

std::uint64_t ScopedClockOverride::tick() const {
  std::lock_guard<std::mutex> lock(ClockMutex());
  return tick_;
}

}  // namespace dorvik

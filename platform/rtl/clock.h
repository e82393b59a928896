#pragma once
// The process clock: local date and time and a monotonic millisecond tick.
// Tests replace both through ScopedClockOverride so that nothing waits for real time to pass.

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace dorvik {

// Local date and time now (from the override when one is active).
TDateTime Now();
// Today's date (time 00:00); Today() and Date() are the same.
TDateTime Date();
TDateTime Today();
// The time of day now, 0 <= result < 1.
TDateTime Time();

// Milliseconds since an arbitrary start, never going backwards. 64 bits wide so that it does
// not wrap after 49.7 days as a 32-bit tick would.
std::uint64_t GetTickCount();

// Moves the real date and time that Now() answers (without an override) by `msecs`, for the
// rest of the process; the tick is unchanged. For test programs that show that nothing depends on
// the day they run on.
void SetRealClockShiftForTesting(std::int64_t msecs);

// While alive, Now() and GetTickCount() answer from this object in every thread.
// Overrides nest: destroying one restores the one it replaced. All members may be called from
// any thread. Not copyable.
// Requires: overrides are destroyed in the reverse order of their creation.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(TDateTime now, std::uint64_t tick = 0);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

  // Sets the wall clock; the tick is unchanged.
  void Set(TDateTime now);
  void SetTick(std::uint64_t tick);
  // Moves the wall clock and the tick forward together. Requires: msecs >= 0.
  void Advance(std::int64_t msecs);
  // From now on every reading of Now() or GetTickCount() first advances the clock by msecs
  // (0 stops it), so that code waiting in a loop for time to pass gets there without sleeping.
  // Requires: msecs >= 0.
  void SetAutoAdvance(std::int64_t msecs);

  TDateTime now() const;
  std::uint64_t tick() const;

 private:
  friend TDateTime Now();
  friend std::uint64_t GetTickCount();
  void AdvanceLocked(std::int64_t msecs);

  ScopedClockOverride* previous_ = nullptr;
  std::int64_t now_msecs_;  // on the DateTimeToMSecs scale
  std::uint64_t tick_;
  std::int64_t auto_advance_ = 0;
};

}  // namespace dorvik

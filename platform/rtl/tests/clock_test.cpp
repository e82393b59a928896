/*
 * Pins the clock to chosen values and checks that date, time and tick reads follow it. An override
 * object holds the wall time and the tick counter together while it is alive, and its destruction
 * brings back the values of the enclosing override.
 */
#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

TEST(Clock, OverrideFixesNowAndTick) {
  const TDateTime at = EncodeDateTime(2026, 12, 13, 8, 30, 15, 250);
  ScopedClockOverride clock(at, 1000);
  EXPECT_EQ(Now(), at);
  EXPECT_EQ(Date(), EncodeDate(2026, 12, 13));
  EXPECT_EQ(Today(), EncodeDate(2026, 12, 13));
  EXPECT_EQ(Time(), EncodeTime(8, 30, 15, 250));
  EXPECT_EQ(GetTickCount(), 1000u);

  clock.Advance(16 * 3600 * 1000);  // across midnight
  EXPECT_EQ(Now(), EncodeDateTime(2026, 12, 14, 0, 30, 15, 250));
  EXPECT_EQ(GetTickCount(), 1000u + 16 * 3600 * 1000);

  clock.Set(EncodeDate(2000, 1, 1));
  clock.SetTick(5);
  EXPECT_EQ(Now(), EncodeDate(2000, 1, 1));
  EXPECT_EQ(GetTickCount(), 5u);
}

TEST(Clock, OverridesNestAndRestore) {
  ScopedClockOverride outer(EncodeDate(2001, 1, 1), 10);
  {
    ScopedClockOverride inner(EncodeDate(2002, 2, 2), 20);
    EXPECT_EQ(Now(), EncodeDate(2002, 2, 2));
    EXPECT_EQ(GetTickCount(), 20u);
  }
  EXPECT_EQ(Now(), EncodeDate(2001, 1, 1));
  EXPECT_EQ(GetTickCount(), 10u);
}

// With a step of 100 the clock moves before a read returns: start is 100, the polls see 200 to
// 1100, and the tenth finds 1000 elapsed and ends the loop after 9 counts. clock.tick() adds no
// step but Now() does, hence 1.200 seconds.
TEST(Clock, AutoAdvanceLetsWaitingLoopsFinish) {
  ScopedClockOverride clock(EncodeDate(2026, 1, 1), 0);
  clock.SetAutoAdvance(100);
  const auto start = GetTickCount();
  int polls = 0;
  while (GetTickCount() - start < 1000) ++polls;
  EXPECT_EQ(polls, 9);
  EXPECT_EQ(clock.tick(), 1100u);
  EXPECT_EQ(Now(), EncodeDateTime(2026, 1, 1, 0, 0, 1, 200));
  clock.SetAutoAdvance(0);
  EXPECT_EQ(Now(), Now());
}

TEST(Clock, RealClockIsPlausibleAndMonotonic) {
  const TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
  const auto a = GetTickCount();
  const auto b = GetTickCount();
  // Two reads may fall in the same tick, so equality has to pass.
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace dorvik

/*
 * Checks the date arithmetic on a double that counts days from 1899-12-30, with the time of day as
 * its fraction. Encoding, decoding, shifting and calendar queries are compared with known days,
 * and the edges of the range, years 1 to 9999, are tried from both sides. Comparisons are mostly
 * exact, so a result one rounding error away from the encoded value fails.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

TEST(DateTime, EncodeKnownDays) {
  struct Case {
    int y, m, d;
    double expected;
  } cases[] = {
      {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},
      {1899, 12, 29, -1}, {2000, 1, 1, 36526},     {2005, 1, 1, 38353},
      {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {2024, 2, 29, 45351},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.expected, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

// 1900-02-29 is refused because a century year is a leap year only when 400 divides it.
// TryEncodeDate reports a bad date by its result, EncodeDate by an exception with a fixed message.
TEST(DateTime, EncodeRejectsInvalidArguments) {
  struct Case {
    int y, m, d;
  } dates[] = {{0, 1, 1},     {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29},
               {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0}};
  for (const auto& c : dates) {
    TDateTime out;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
    try {
      EncodeDate(c.y, c.m, c.d);
      ADD_FAILURE() << "no exception for " << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  struct TimeCase {
    int h, n, s, z;
  } times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& c : times) {
    try {
      EncodeTime(c.h, c.n, c.s, c.z);
      ADD_FAILURE() << "no exception for " << c.h << ":" << c.n;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
  }
}

// Below zero the fraction still counts forward from midnight: -1.25 is day -1 at 06:00, not six
// hours before day -1. Decoding therefore takes the fraction without its sign.
TEST(DateTime, NegativeValuesKeepTimeOfDayAsAbsoluteFraction) {
  const TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
  EXPECT_DOUBLE_EQ(v, -1.25);
  int y, m, d, h, n, s, z;
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_DOUBLE_EQ(DateOf(-1.25), -1);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  // Crossing day zero on the real time line.
  EXPECT_DOUBLE_EQ(IncHour(-1.25, 24), 0.25);
  // Shifts cannot simply add to the double: 0.25 - 1 would be -0.75, which reads as 18:00 on day
  // zero. The right answer, 06:00 on the day before, is -1.25.
  EXPECT_DOUBLE_EQ(IncHour(0.25, -24), -1.25);
  EXPECT_DOUBLE_EQ(IncHour(0.25, -7), -1.0 - 23.0 / 24);
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
  for (int ms : {0, 1, 999, 45296789, 86399999}) {
    // 45296789 splits into 12:34:56.789; 86399999 is the last millisecond of a day, where rounding
    // up would spill into the next.
    const int h = ms / 3600000, n = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
    Word hh, nn, ss, zz;
    DecodeTime(EncodeDate(2024, 3, 5) + EncodeTime(h, n, s, z), hh, nn, ss, zz);
    EXPECT_EQ(hh, h);
    EXPECT_EQ(nn, n);
    EXPECT_EQ(ss, s);
    EXPECT_EQ(zz, z);
  }
}

// DayOfWeek counts from Sunday = 1, DayOfTheWeek from Monday = 1, so Saturday 2005-01-01 is 7 and
// 6. Weeks follow ISO 8601: that Saturday still belongs to week 53 of 2004, and 2024-12-30 already
// to week 1 of 2025.
TEST(DateTime, WeekdaysAndWeeks) {
  struct Case {
    int y, m, d, day_of_week, day_of_the_week, iso_week, day_of_year;
  } cases[] = {
      {2005, 1, 1, 7, 6, 53, 1},    {2005, 1, 3, 2, 1, 1, 3},  {1899, 12, 30, 7, 6, 52, 364},
      {2024, 12, 30, 2, 1, 1, 365}, {2021, 1, 3, 1, 7, 53, 3}, {2024, 12, 31, 3, 2, 1, 366},
  };
  for (const auto& c : cases) {
    // Noon is added to show that the time of day does not disturb the calendar queries.
    const TDateTime v = EncodeDate(c.y, c.m, c.d) + 0.5;
    EXPECT_EQ(DayOfWeek(v), c.day_of_week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DayOfTheWeek(v), c.day_of_the_week);
    EXPECT_EQ(WeekOfTheYear(v), c.iso_week);
    EXPECT_EQ(DayOfTheYear(v), c.day_of_year);
  }
}

// The day is cut to the length of the target month, as in 31 January plus one month giving 29
// February 2024, and the time of day is kept. Thirteen months back from January 2024 crosses two
// year ends to December 2022.
TEST(DateTime, IncMonthClampsToTheLastDay) {
  struct Case {
    int y, m, d, months, ey, em, ed;
  } cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29},    {2023, 1, 31, 1, 2023, 2, 28},
      {2024, 3, 31, -1, 2024, 2, 29},   {2024, 12, 15, 1, 2025, 1, 15},
      {2024, 1, 15, -13, 2022, 12, 15}, {2024, 2, 29, 12, 2025, 2, 28},
  };
  for (const auto& c : cases) {
    const TDateTime r = IncMonth(EncodeDateTime(c.y, c.m, c.d, 13, 30, 0, 0), c.months);
    EXPECT_EQ(r, EncodeDateTime(c.ey, c.em, c.ed, 13, 30, 0, 0)) << c.y << "-" << c.m;
  }
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29), 1), EncodeDate(2025, 2, 28));
  EXPECT_THROW(IncYear(EncodeDate(9999, 1, 1), 1), EConvertError);
}

TEST(DateTime, SmallShiftsAndSpans) {
  const TDateTime base = EncodeDateTime(2024, 3, 10, 23, 59, 59, 500);
  EXPECT_EQ(IncMilliSecond(base, 500), EncodeDate(2024, 3, 11));
  EXPECT_EQ(IncSecond(base, 1), EncodeDateTime(2024, 3, 11, 0, 0, 0, 500));
  EXPECT_EQ(IncMinute(base, -60), EncodeDateTime(2024, 3, 10, 22, 59, 59, 500));
  EXPECT_EQ(IncDay(base, -10), EncodeDateTime(2024, 2, 29, 23, 59, 59, 500));
  // The later date comes first here and the result is still positive. Spans count whole units:
  // nearly ten days give 9, and 90 minutes 59 seconds give 90.
  EXPECT_EQ(DaysBetween(base, EncodeDate(2024, 3, 1)), 9);
  EXPECT_EQ(MinutesBetween(EncodeTime(10, 0, 0, 0), EncodeTime(11, 30, 59, 0)), 90);
  EXPECT_EQ(YearOf(base), 2024);
  EXPECT_EQ(MonthOf(base), 3);
  EXPECT_EQ(DayOf(base), 10);
  EXPECT_EQ(HourOf(base), 23);
  EXPECT_EQ(MinuteOf(base), 59);
  EXPECT_EQ(SecondOf(base), 59);
  EXPECT_EQ(MilliSecondOf(base), 500);
}

// The last two values lie one day outside either end of the calendar. Decoding yields zeros
// without raising, while IncMonth, which needs a real date, raises.
TEST(DateTime, ValuesOutsideTheCalendarDecodeAsNoDate) {
  for (double v : {1e12, -1e12, 1e300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), 2958466.0, -693594.0}) {
    // Starting at -1 proves that DecodeDate writes the zeros itself.
    int y = -1, m = -1, d = -1;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y + m + d, 0) << v;
    const int dow = DayOfWeek(v);
    EXPECT_TRUE(dow >= 1 && dow <= 7) << v;
    EXPECT_THROW(IncMonth(v, 1), EConvertError) << v;
  }
}

}  // namespace
}  // namespace dorvik

/*
 * Converts between calendar fields and TDateTime, a double whose whole part counts days from
 * 1899-12-30 and whose fraction gives the time of day. The fraction counts forward even in
 * negative values, so -1.25 is 1899-12-29 06:00 and plain addition is wrong before the base date.
 * Split is the common way in: it rounds to whole milliseconds and separates day and time.
 * Arithmetic and differences therefore go through DateTimeToMSecs and MSecsToDateTime, a
 * continuous integer scale, while encoding and decoding use the two civil day conversions.
 */
#include "platform/rtl/date_time.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

constexpr std::int64_t kMinDays = 1;        // 0001-01-01 counted from 0001-01-01 as day 1
constexpr std::int64_t kMaxDays = 3652059;  // 9999-12-31
// Day count of 1899-12-30 counted from 1970-01-01, the epoch of the civil conversions below.
constexpr std::int64_t kUnixDelta = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last. 1970-01-01 becomes year 1969, with era 4, year 369 of the era and day 306 of
  // the year; the sum is 719468, and the result 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // (153 * n + 2) / 5 is the number of days before month n counted from March: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same years that start in March and the same eras of 400
// years or 146097 days.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on day 146096, the
  // final day of an era, which would otherwise come out as year 400 instead of 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year that follows their March-based year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// C++ division truncates toward zero; this rounds down instead, so -1 / 12 gives -1 and the
// remainder is never negative for a positive b.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Splits a value into its day number (days since 1899-12-30) and milliseconds of the day.
// Values far outside years 1..9999 (and NaN) are pinned so that the arithmetic stays defined;
// they decode as no date.
void Split(TDateTime value, std::int64_t& days, std::int64_t& msecs) {
  if (std::isnan(value)) value = 0;
  value = std::clamp(value, -1e9, 1e9);
  // Rounds the magnitude before splitting, so a time that rounds up to midnight carries into the
  // day and msecs stays within 0 to 86399999. For -1.25 the total is 108000000, giving day -1 and
  // 21600000 ms, which is 06:00. The limit of 1e9 days keeps the product within 64 bits.
  const std::int64_t total = std::llround(std::fabs(value) * static_cast<double>(kMSecsPerDay));
  days = total / kMSecsPerDay;
  msecs = total % kMSecsPerDay;
  if (value < 0) days = -days;
}

// Values without a date in years 1 to 9999 give 0, 0, 0. Callers such as IncMonth and DayOfTheYear
// rely on year 0 to detect this. The template serves the int and the Word overloads.
template <typename T>
void DecodeDateT(TDateTime value, T& year, T& month, T& day) {
  int y = 0, m = 0, d = 0;
  if (std::isfinite(value) && std::fabs(value) < 1e8) {
    std::int64_t days, msecs;
    Split(value, days, msecs);
    const std::int64_t stamp = days + kDateDelta;
    if (stamp >= kMinDays && stamp <= kMaxDays) CivilFromDays(days + kUnixDelta, y, m, d);
  }
  year = static_cast<T>(y);
  month = static_cast<T>(m);
  day = static_cast<T>(d);
}

// For example, 45296789 ms decodes as 12:34:56.789. A value that is not finite or is far out of
// range gives midnight.
template <typename T>
void DecodeTimeT(TDateTime value, T& hour, T& min, T& sec, T& msec) {
  std::int64_t days = 0, ms = 0;
  if (std::isfinite(value) && std::fabs(value) < 1e8) Split(value, days, ms);
  hour = static_cast<T>(ms / 3600000);
  min = static_cast<T>(ms / 60000 % 60);
  sec = static_cast<T>(ms / 1000 % 60);
  msec = static_cast<T>(ms % 1000);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// month must be 1 to 12, since it indexes the table unchecked.
int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInAYear(int year) { return IsLeapYear(year) ? 366 : 365; }

// The month is tested before DaysInAMonth is called, which needs a valid one. On failure result is
// left untouched.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) - kUnixDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

// Hour 24 and second 60 are refused, so the result stays below 1. 06:00 gives 21600000 / 86400000
// = 0.25.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  const std::int64_t ms = ((hour * 60LL + min) * 60 + sec) * 1000 + msec;
  result = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

// Takes the day from one value and the time from the other. Before the base date the time is
// subtracted, because the fraction's size holds it: day -1 with 0.25 gives -1.25, not -0.75.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double day = std::trunc(date);
  const double frac = std::fabs(time - std::trunc(time));
  return day < 0 ? day - frac : day + frac;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& result) {
  TDateTime d, t;
  // Both parts go into locals first, so result changes only when date and time are both valid.
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  result = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DecodeDateT(value, year, month, day);
}
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
  DecodeDateT(value, year, month, day);
}
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  DecodeTimeT(value, hour, min, sec, msec);
}
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec) {
  DecodeTimeT(value, hour, min, sec, msec);
}
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  DecodeDateT(value, year, month, day);
  DecodeTimeT(value, hour, min, sec, msec);
}
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min,
                    Word& sec, Word& msec) {
  DecodeDateT(value, year, month, day);
  DecodeTimeT(value, hour, min, sec, msec);
}

// On this scale later moments always have larger numbers. The doubles do not keep that order
// within a negative day: -1.75 is 18:00 and -1.25 is 06:00 of the same date.
std::int64_t DateTimeToMSecs(TDateTime value) {
  std::int64_t days, msecs;
  Split(value, days, msecs);
  return (days + kDateDelta) * kMSecsPerDay + msecs;
}

TDateTime MSecsToDateTime(std::int64_t msecs) {
  // Rounding down keeps ms between 0 and one day even when msecs is negative; a truncated day
  // would leave a negative time.
  const std::int64_t days = FloorDiv(msecs, kMSecsPerDay) - kDateDelta;
  const std::int64_t ms = msecs - (days + kDateDelta) * kMSecsPerDay;
  const double frac = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  const double d = static_cast<double>(days);
  return days < 0 ? d - frac : d + frac;
}

// Uses Split and not truncation, so it agrees with TimeOf when a value rounds up to midnight.
TDateTime DateOf(TDateTime value) {
  std::int64_t days, msecs;
  Split(value, days, msecs);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
  std::int64_t days, msecs;
  Split(value, days, msecs);
  return static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
}

int YearOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}
int MonthOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}
int DayOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}
int HourOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return h;
}
int MinuteOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return n;
}
int SecondOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return s;
}
int MilliSecondOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return z;
}

// Returns 1 for Sunday to 7 for Saturday; 1899-12-30 gives 7. Adding 7 before the second remainder
// keeps days before year 1 in range.
int DayOfWeek(TDateTime value) {
  std::int64_t days, msecs;
  Split(value, days, msecs);
  // 0001-01-01 (day 1) was a Monday, so day 0 would be a Sunday.
  return static_cast<int>(((days + kDateDelta) % 7 + 7) % 7) + 1;
}

// Renumbers to Monday 1 and Sunday 7: Sunday's 1 becomes 6 % 7 + 1 = 7, and Monday's 2 becomes 7 %
// 7 + 1 = 1.
int DayOfTheWeek(TDateTime value) { return (DayOfWeek(value) + 5) % 7 + 1; }

int DayOfTheYear(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  if (y == 0) return 0;
  return static_cast<int>(DaysFromCivil(y, m, d) - DaysFromCivil(y, 1, 1)) + 1;
}

int WeekOfTheYear(TDateTime value) {
  // The ISO week belongs to the year of its Thursday.
  const TDateTime thursday = DateOf(value) + (4 - DayOfTheWeek(value));
  // 2021-01-01 is a Friday, so its Thursday is 2020-12-31, day 366, and the week is 365 / 7 + 1 =
  // 53.
  return (DayOfTheYear(thursday) - 1) / 7 + 1;
}

// The other fixed-length steps come through here. The result is rounded to whole milliseconds, and
// crossing 1899-12-30 in either direction works.
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs) {
  return MSecsToDateTime(DateTimeToMSecs(value) + msecs);
}
TDateTime IncSecond(TDateTime value, std::int64_t seconds) {
  return IncMilliSecond(value, seconds * 1000);
}
TDateTime IncMinute(TDateTime value, std::int64_t minutes) {
  return IncMilliSecond(value, minutes * 60000);
}
TDateTime IncHour(TDateTime value, std::int64_t hours) {
  return IncMilliSecond(value, hours * 3600000);
}
TDateTime IncDay(TDateTime value, std::int64_t days) {
  return IncMilliSecond(value, days * kMSecsPerDay);
}

TDateTime IncMonth(TDateTime value, int months) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  if (y == 0) throw EConvertError("Invalid argument to date encode");
  // Counts months in one number so that the year carries by itself. 2024-01-31 plus one month is
  // 24289, which is year 2024 and month 2; the day is then lowered to 29. Because of that
  // lowering, going back one month gives January 29, not 31.
  std::int64_t index = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
  const int ny = static_cast<int>(FloorDiv(index, 12));
  const int nm = static_cast<int>(index - static_cast<std::int64_t>(ny) * 12) + 1;
  if (ny < 1 || ny > 9999) throw EConvertError("Invalid argument to date encode");
  const int nd = d > DaysInAMonth(ny, nm) ? DaysInAMonth(ny, nm) : d;
  return ComposeDateTime(EncodeDate(ny, nm, nd), TimeOf(value));
}

// February 29 becomes February 28 when the target year is not a leap year.
TDateTime IncYear(TDateTime value, int years) { return IncMonth(value, years * 12); }

// Counts full 24-hour periods, not calendar dates: 23:00 to 01:00 the next day is 0. The order of
// the arguments does not matter.
std::int64_t DaysBetween(TDateTime a, TDateTime b) {
  return std::llabs(DateTimeToMSecs(a) - DateTimeToMSecs(b)) / kMSecsPerDay;
}
// Drops the unfinished minute, so 90 seconds count as 1.
std::int64_t MinutesBetween(TDateTime a, TDateTime b) {
  return std::llabs(DateTimeToMSecs(a) - DateTimeToMSecs(b)) / 60000;
}
std::int64_t SecondsBetween(TDateTime a, TDateTime b) {
  return std::llabs(DateTimeToMSecs(a) - DateTimeToMSecs(b)) / 1000;
}

}  // namespace dorvik

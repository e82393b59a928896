#pragma once
// Calendar arithmetic on TDateTime.
//
// TDateTime is a double: the whole part counts days since 30 December 1899 (0 = that day),
// the fraction is the time of day. For dates before 1899-12-30 the value is negative and its
// fraction is still the time of day in absolute terms: -1.25 is 29 December 1899, 06:00.
// Valid years are 1 to 9999. Encoders raise EConvertError on invalid arguments.

#include <cstdint>

namespace dorvik {

using TDateTime = double;
using Word = std::uint16_t;

inline constexpr double kHoursPerDay = 24;
inline constexpr double kMinsPerDay = 24 * 60;
inline constexpr double kSecsPerDay = 24 * 60 * 60;
inline constexpr std::int64_t kMSecsPerDay = 24LL * 60 * 60 * 1000;
// Days from 1 January 0001 to 30 December 1899.
inline constexpr std::int64_t kDateDelta = 693594;

bool IsLeapYear(int year);
// Days in the month (28..31). Requires: 1 <= month <= 12.
int DaysInAMonth(int year, int month);
int DaysInAYear(int year);

// Raises EConvertError "Invalid argument to date encode" unless 1 <= year <= 9999, the month is
// 1..12 and the day exists in that month.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Raises EConvertError "Invalid argument to time encode" unless hour < 24, min < 60, sec < 60,
// msec < 1000 (all non-negative).
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// Date and time combined so that the fraction is the time of day also for negative dates.
// Raises EConvertError like the two encoders.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& result);
// Combines the date part of `date` with the time-of-day of `time`.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoders round to the millisecond. A value outside years 1..9999 decodes as 0/0/0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min,
                    Word& sec, Word& msec);

// The day part (time 00:00) and the time-of-day part (0 <= result < 1).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);
// 1 = 1 January.
int DayOfTheYear(TDateTime value);
// ISO 8601 week (weeks start on Monday; week 1 holds 4 January), 1..53.
int WeekOfTheYear(TDateTime value);

// Shifts keep the time of day and work on the real time line, also across 1899-12-30.
TDateTime IncDay(TDateTime value, std::int64_t days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs = 1);
// Calendar months: a day that the target month lacks becomes its last day (31 Jan + 1 = 28/29 Feb).
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);

// Milliseconds since 1 January 0001 00:00 on the real time line; the inverse of the next one.
std::int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(std::int64_t msecs);

// Whole units between two moments (absolute value, truncated).
std::int64_t DaysBetween(TDateTime a, TDateTime b);
std::int64_t MinutesBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);

}  // namespace dorvik

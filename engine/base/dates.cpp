/*
 * Works out ISO-style week numbers: week 1 starts on the Monday nearest 1 January, and a date
 * counts from the latest such start.
 */
#include "engine/base/dates.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace dorvik::marl {

// ---- Dates ----

int IsoDayOfWeek(TDateTime date) { return DayOfTheWeek(date); }
int DayOfYear(TDateTime date) { return DayOfTheYear(date); }

TDateTime FirstWeekStart(int year) {
  const TDateTime first = EncodeDate(year, 1, 1);
  const int weekday = IsoDayOfWeek(first);
  TDateTime monday = first + (weekday == 1 ? 0 : 8 - weekday);
  if (monday > first + 3) monday -= 7;
  return monday;
}

int WeekOfYear(TDateTime date) {
  const TDateTime day = std::floor(date);
  const int year = YearOf(day);
  // 1 January 2005 precedes that year's start, 3 January, so 29 December 2003 holds: 370 days,
  // (370 + 6) / 7 = 53.
  TDateTime start = FirstWeekStart(year - 1);
  for (const TDateTime candidate : {FirstWeekStart(year), FirstWeekStart(year + 1)}) {
    if (candidate <= day && candidate > start) start = candidate;
  }
  const int days = static_cast<int>(day - start) + 1;
  return (days + 6) / 7;
}

}  // namespace dorvik::marl

#pragma once
// The date parts SQL EXTRACT gives.

#include "platform/rtl/date_time.h"

namespace dorvik::marl {

// ---- Dates (EXTRACT) ----

// 1 Monday .. 7 Sunday.
int IsoDayOfWeek(TDateTime date);
int DayOfYear(TDateTime date);
// The first Monday on or after 1 January, or the Monday before it when that falls after 4 January.
TDateTime FirstWeekStart(int year);
// ISO-style week number (1 January 2005 is in week 53).
int WeekOfYear(TDateTime date);

}  // namespace dorvik::marl

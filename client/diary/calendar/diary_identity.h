// The diary's identities and small conversions shared by the diary window and the meeting
// windows: the date-time number texts of DiaryID and ReminderID, the start an identity carries,
// the duration texts ("2 Hours 30 Minutes") and the reminder time of day.
//
// The number texts never depend on the user's regional settings: they are made and read with
// '.' as the decimal point by a formatter that ignores the process's settings, so nothing
// process-wide is switched while they are built.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace dorvik {

// `moment` (days since 30 December 1899, the time as the fraction) in the general decimal form:
// at most 15 significant digits, '.' as the point, no grouping, no trailing zeros
// ("38122.3958333333"; a midnight has no point: "38122").
std::string DateTimeNumberText(TDateTime moment);

// The identity of an event of `owner`'s diary starting at `start`: owner + number text.
std::string ReminderIDOf(const std::string& owner, TDateTime start);

// The start an identity carries: the first occurrence of `owner` (exact case) is removed and the
// rest read as a number with '.' as the point, or with ',' as the point when it holds one (the
// to-do windows write the machine's separator). 0 (30 December 1899 00:00) when the identity
// does not hold the owner or the rest reads as neither.
TDateTime StartFromReminderID(const std::string& owner, const std::string& reminder_id);

// "<h> Hours <m> Minutes" when the minutes are not whole hours, else "<h> Hours".
std::string MinutesToText(int minutes);

// The text before the first blank is the hours; the number between "Hours " and " Minutes" the
// minutes when the text holds "Minutes" (0 when that is not a whole number). Raises
// EConvertError when the hours are not a whole number.
int TextToMinutes(const std::string& text);

// The time of day at which a reminder `reminder_minutes` before `start_time` falls due. A lead
// that reaches back past midnight gives 00:00: the alarm program compares times on the event's
// own day, where a wrapped-around time would never fall due. Raises EConvertError for a lead of
// 1440 minutes or more, or a negative one.
TDateTime ReminderTimeBefore(TDateTime start_time, int reminder_minutes);

// The whole minutes since 30 December 1899 00:00 of `moment` (seconds cut off, as a time shown
// in "hh:mm" cuts them): two starts are the same start when these are equal.
std::int64_t MinuteIndex(TDateTime moment);
// The moment of a minute index.
TDateTime MomentOfMinute(std::int64_t minute);

}  // namespace dorvik

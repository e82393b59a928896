// The to-do items' rules that need no window or server: the captions of the action types, the
// lead-time check and the alarm time, the diary duration of the details dialog, the days on
// which a recurring item is copied, and the start texts a to-do item writes into a diary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

// ---- Action types ---------------------------------------------------------------------------

// The six codes of ToDo.ActionType in the order of the action selection's buttons, with their
// caption there and the details dialog's caption ("ToDo" is "Other" there, "To Do" here).
struct TActionTypeCaption {
  const char* code;
  const char* selection_caption;
  const char* dialog_caption;
};
const std::vector<TActionTypeCaption>& ActionTypeCaptions();
// The details dialog's caption of a code; an unknown code is its own caption.
std::string ActionTypeDialogCaption(const std::string& code);

// ---- Alarm lead time ------------------------------------------------------------------------

// The message that refuses a lead time of `value_text` in `unit` ("Minutes", "Hours", "Days";
// empty when none is chosen), or empty when the lead time is accepted. A text that is no whole
// number counts as 0; negative hours and days are accepted.
std::string LeadTimeRefusal(const std::string& unit, const std::string& value_text);

// The refusal of the lead time by which the item edit moves an open item's alarm: no unit, or
// fewer than 5 minutes (a text that is no whole number counts as 0); empty when accepted (0 hours
// or 0 days put the alarm on the action time itself).
std::string EditLeadTimeRefusal(const std::string& unit, const std::string& value_text);

// The moment an alarm `value` units before `moment` falls due, by date-time arithmetic (so that
// 90 minutes or 2 days reach back across midnight); 0 for no or an unknown unit.
TDateTime AlarmTimeFromLeadTime(const std::string& unit, int value, TDateTime moment);

// ---- Diary duration -------------------------------------------------------------------------

// Minutes of the diary entry from the two boxes: the hours count only above 0. Empty (invalid)
// when either text is no whole number or the total is 0 or less.
std::optional<int> DiaryDurationOf(const std::string& hours_text, const std::string& mins_text);

// ---- Recurrence -----------------------------------------------------------------------------

// The days of the copies of an item due on `event_date` recurring by `frequency` ('D', 'W',
// 'M', 'Q', 'Y'; 'O' and any other letter give none) until `end_date`: none when `today` is
// after the event's day. Each step is taken before the copy is written, so the first copy is one
// step after the event; months keep the day or take the month's last (and go on from there).
std::vector<TDateTime> RecurrenceDays(char frequency, TDateTime event_date, TDateTime end_date,
                                      TDateTime today);

// ---- Diary texts of to-do items ------------------------------------------------------------

// `moment` as the general number text with the machine's decimal separator (the to-do windows
// write their diary identities this way; the diary reads both forms).
std::string MachineNumberText(TDateTime moment);

}  // namespace dorvik

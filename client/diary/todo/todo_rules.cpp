/*
 * Holds the to-do rules that need neither a window nor a database: captions, lead time checks,
 * alarm times, durations, recurrence days and number text. The functions work on their arguments
 * alone and change no shared state. Refusals come back as message text, with an empty string
 * meaning accepted.
 */
#include "client/diary/todo/todo_rules.h"

#include <climits>
#include <cmath>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

const std::vector<TActionTypeCaption>& ActionTypeCaptions() {
  static const std::vector<TActionTypeCaption> captions = {
      {"PhoneCall", "Phone Call", "Phone Call"},
      {"Meeting", "Meeting", "Meeting"},
      {"Collateral", "Sales Collateral", "Sales Collateral"},
      {"ToDo", "Other", "To Do"},
      {"Quotation", "Quotation", "Quotation"},
      {"SalesLead", "Sales Lead", "Sales Lead"},
  };
  return captions;
}

// An unknown code comes back unchanged, so the dialog still has a caption.
std::string ActionTypeDialogCaption(const std::string& code) {
  for (const TActionTypeCaption& caption : ActionTypeCaptions()) {
    if (code == caption.code) return caption.dialog_caption;
  }
  return code;
}

std::string LeadTimeRefusal(const std::string& unit, const std::string& value_text) {
  if (unit.empty()) return "You have not selected the Lead time units";
  // Text that is no number counts as 0 and is refused with it.
  const int value = StrToIntDef(value_text, 0);
  if (value == 0) return "The lead time must be greater than 0";
  if (unit == "Minutes" && value <= 1) {
    return "The minimun lead time is 2 Minutes\rPlease set to a value greater than 1 Minute";
  }
  return "";
}

std::string EditLeadTimeRefusal(const std::string& unit, const std::string& value_text) {
  if (unit.empty()) return "You have not selected the Lead time units";
  // Stricter than the check for a new item: 4 minutes pass there but are refused here, and 5 pass
  // in both.
  if (unit == "Minutes" && StrToIntDef(value_text, 0) < 5) {
    return "The minimun lead time is 5 Minutes\rPlease set to a value greater than 5 Minutes";
  }
  return "";
}

// The unit must match exactly; any other text gives 0 instead of a moment.
TDateTime AlarmTimeFromLeadTime(const std::string& unit, int value, TDateTime moment) {
  if (unit == "Minutes") return IncMinute(moment, -static_cast<std::int64_t>(value));
  if (unit == "Hours") return IncHour(moment, -static_cast<std::int64_t>(value));
  if (unit == "Days") return IncDay(moment, -static_cast<std::int64_t>(value));
  return 0;
}

// Minutes may exceed 59: "1" and "30" give 90, and so do "0" and "90". Negative hours count as 0.
std::optional<int> DiaryDurationOf(const std::string& hours_text, const std::string& mins_text) {
  int hours = 0, minutes = 0;
  if (!TryStrToInt(hours_text, hours) || !TryStrToInt(mins_text, minutes)) return std::nullopt;
  // Summed in long long so that large hours can't overflow before the INT_MAX test.
  const long long total = static_cast<long long>(hours > 0 ? hours : 0) * 60 + minutes;
  // A negative total is no duration either.
  if (total <= 0 || total > INT_MAX) return std::nullopt;
  return static_cast<int>(total);
}

// Returns only the copies' days, not the first item's own. The list is empty when the event lies
// before today, the end leaves no room for a step or the frequency is unknown.
std::vector<TDateTime> RecurrenceDays(char frequency, TDateTime event_date, TDateTime end_date,
                                      TDateTime today) {
  std::vector<TDateTime> days;
  TDateTime x = std::floor(event_date);
  const TDateTime e = std::floor(end_date);
  if (std::floor(today) > x) return days;
  // Loop bound in days before the end date, and the step.
  double margin = 0;
  int months = 0, step_days = 0;
  switch (frequency) {
    case 'D':
      step_days = 1;
      break;
    case 'W':
      // With whole days, x < e - 6 means x + 7 is no later than e. From day 100 to day 114 this
      // gives 107 and 114, then stops.
      margin = 6;
      step_days = 7;
      break;
    case 'M':
      margin = 30;
      months = 1;
      break;
    case 'Q':
      margin = 120;
      months = 3;
      break;
    case 'Y':
      margin = 360;
      months = 12;
      break;
    default:
      return days;
  }
  while (x < e - margin) {
    x = months > 0 ? IncMonth(x, months) : IncDay(x, step_days);
    days.push_back(x);
  }
  return days;
}

// The settings are passed explicitly because the text becomes part of a stored ReminderID, which
// is later read back into a start.
std::string MachineNumberText(TDateTime moment) {
  return FloatToStr(moment, DefaultFormatSettings());
}

}  // namespace dorvik

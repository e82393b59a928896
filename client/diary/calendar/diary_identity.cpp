#include "client/diary/calendar/diary_identity.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

namespace {

constexpr double kMinutesPerDay = 1440.0;

// '.' as the point whatever the process's settings say.
const FormatSettings& PointSettings() {
  static const FormatSettings settings = InvariantFormatSettings();
  return settings;
}

FormatSettings CommaSettings() {
  FormatSettings settings = InvariantFormatSettings();
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = '.';
  return settings;
}

bool IsWholeNumber(const std::string& text, int& value) { return TryStrToInt(text, value); }

}  // namespace

std::string DateTimeNumberText(TDateTime moment) { return FloatToStr(moment, PointSettings()); }

std::string ReminderIDOf(const std::string& owner, TDateTime start) {
  return owner + DateTimeNumberText(start);
}

TDateTime StartFromReminderID(const std::string& owner, const std::string& reminder_id) {
  std::string rest = reminder_id;
  const std::size_t at = owner.empty() ? 0 : rest.find(owner);
  if (!owner.empty()) {
    if (at == std::string::npos) return 0;
    rest.erase(at, owner.size());
  }
  double value = 0;
  if (rest.find(',') != std::string::npos) {
    static const FormatSettings comma = CommaSettings();
    return TryStrToFloat(rest, value, comma) && std::isfinite(value) ? value : 0;
  }
  return TryStrToFloat(rest, value, PointSettings()) && std::isfinite(value) ? value : 0;
}

std::string MinutesToText(int minutes) {
  const int hours = minutes / 60;
  const int rest = minutes % 60;
  if (rest != 0) return std::to_string(hours) + " Hours " + std::to_string(rest) + " Minutes";
  return std::to_string(hours) + " Hours";
}

int TextToMinutes(const std::string& text) {
  const std::size_t blank = text.find(' ');
  const int hours = StrToInt(blank == std::string::npos ? text : text.substr(0, blank));
  int minutes = 0;
  if (text.find("Minutes") != std::string::npos) {
    const std::size_t from = text.find("Hours ");
    const std::size_t to = text.find(" Minutes");
    if (from != std::string::npos && to != std::string::npos && to >= from + 6) {
      if (!IsWholeNumber(text.substr(from + 6, to - from - 6), minutes)) minutes = 0;
    }
  }
  return hours * 60 + minutes;
}

TDateTime ReminderTimeBefore(TDateTime start_time, int reminder_minutes) {
  if (reminder_minutes < 0 || reminder_minutes >= 1440) {
    throw EConvertError("Invalid reminder time: " + std::to_string(reminder_minutes) + " minutes");
  }
  const TDateTime time_of_day = start_time - std::floor(start_time);
  const TDateTime before = time_of_day - reminder_minutes / kMinutesPerDay;
  // A lead back past midnight would wrap to the evening of the same day, which the alarm
  // program never reaches before the start: the earliest time of the event's day is kept.
  if (before < 0) return 0;
  return before;
}

std::int64_t MinuteIndex(TDateTime moment) {
  // A tolerance of a few milliseconds: a minute stored as a fraction of a day reads back a hair
  // below itself.
  return static_cast<std::int64_t>(std::floor(moment * kMinutesPerDay + 1e-4));
}

TDateTime MomentOfMinute(std::int64_t minute) { return minute / kMinutesPerDay; }

}  // namespace dorvik

/*
 * Converts dates, times, booleans and numbers to SQL literal text and back, independent of the
 * locale's decimal separator. The TryRead helpers split a text at its separators, read the pieces
 * as plain digits and leave range checks to the encode routines. They report failure as false, so
 * the public functions can combine them and raise one EConvertError naming the whole text.
 * Formatting reads the process-wide format settings but does not change them.
 */
#include "engine/include/marl/sql_literals.h"

#include <cstdio>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {
namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  // The complete input is quoted, not the piece that failed, so the message shows the caller's own
  // text.
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

std::string Padded(int value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%0*d", width, value);
  return buffer;
}

// A plain decimal integer: digits only, at least one, no larger than fits.
bool ReadDecimal(std::string_view text, int& value) {
  // Nine digits make at most 999999999, which fits in a 32-bit int, so the loop below needs no
  // overflow check.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::string ReplaceAll(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return result;
}

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

bool TryReadDate(std::string_view text, TDateTime& result) {
  // The text is split at the first two dashes. A leading minus leaves an empty year and a third
  // dash stays in the day, and ReadDecimal refuses both. Leading zeros are optional, so "2024-3-5"
  // reads like "2024-03-05".
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const std::string_view rest = text.substr(first + 1);
  const size_t second = rest.find('-');
  if (second == std::string_view::npos) return false;
  int year = 0, month = 0, day = 0;
  return ReadDecimal(text.substr(0, first), year) && ReadDecimal(rest.substr(0, second), month) &&
         ReadDecimal(rest.substr(second + 1), day) && TryEncodeDate(year, month, day, result);
}

bool TryReadTime(std::string_view text, TDateTime& result) {
  std::string work(text);
  // Upper changes ASCII letters in place and keeps the length, so a position found in this copy is
  // also valid in work.
  const std::string upper = Upper(work);
  int meridiem = 0;  // 1 AM, 2 PM
  size_t at = upper.find("AM");
  if (at != std::string::npos) {
    meridiem = 1;
  } else if ((at = upper.find("PM")) != std::string::npos) {
    meridiem = 2;
  }
  // The marker has to go before the numbers are read, since ReadDecimal accepts digits only; the
  // blank that stood before it is trimmed next.
  if (meridiem != 0) work.erase(at, 2);
  work = TrimBlanks(work);
  const size_t colon = work.find(':');
  // Hours and minutes are required, so a bare "10" is no time even with a marker.
  if (colon == std::string::npos) return false;
  const std::string hour_text = work.substr(0, colon);
  const std::string rest = work.substr(colon + 1);
  std::string minute_text = rest;
  std::string second_text;
  std::string milli_text;
  const size_t second_colon = rest.find(':');
  if (second_colon != std::string::npos) {
    minute_text = rest.substr(0, second_colon);
    second_text = rest.substr(second_colon + 1);
    const size_t dot = second_text.find('.');
    if (dot != std::string::npos) {
      milli_text = second_text.substr(dot + 1);
      second_text.resize(dot);
    }
  }
  int hour = 0, minute = 0, second = 0, milli = 0;
  if (!ReadDecimal(hour_text, hour) || !ReadDecimal(minute_text, minute)) return false;
  // Seconds may be left out, but a second colon demands them: "10:30" is read and "10:30:" is
  // refused.
  if (second_colon != std::string::npos && !ReadDecimal(second_text, second)) return false;
  if (!milli_text.empty() && !ReadDecimal(milli_text, milli)) return false;
  // 12 AM is midnight, hour 0, and 12 PM is noon and stays 12; other PM hours move up by 12, so 1
  // PM becomes 13.
  if (meridiem == 1 && hour == 12) hour = 0;
  if (meridiem == 2 && hour != 12) hour += 12;
  return TryEncodeTime(hour, minute, second, milli, result);
}

}  // namespace

std::string DateToSqlStr(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToSqlStr(bool use_24_hour, TDateTime time) {
  int hour = 0, minute = 0, second = 0, milli = 0;
  DecodeTime(time, hour, minute, second, milli);
  const char* suffix = "";
  if (!use_24_hour) {
    suffix = hour >= 12 ? " PM" : " AM";
    // The reverse of the rule in TryReadTime: 13 becomes 1 PM, while 0 and 12 both arrive at 0 and
    // are shown as 12, told apart by the suffix chosen above.
    if (hour >= 12) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = Padded(hour, 2) + ":" + Padded(minute, 2);
  if (second != 0) {
    text += ":" + Padded(second, 2);
    if (milli != 0) text += "." + std::to_string(milli);
  }
  return text + suffix;
}

std::string DateTimeToSqlStr(bool use_24_hour, TDateTime date_time) {
  return DateToSqlStr(date_time) + " " + TimeToSqlStr(use_24_hour, date_time);
}

std::string BoolToSqlStr(bool value) { return value ? "True" : "False"; }

std::string FloatToSqlStr(double value) {
  const FormatSettings& settings = DefaultFormatSettings();
  // The number is formatted with the process's separator, which is then replaced, so 1.5 is
  // written "1.5" even where the locale writes "1,5".
  return ReplaceAll(FloatToStr(value, settings), settings.DecimalSeparator, '.');
}

std::string CurrToSqlStr(Currency value) {
  const FormatSettings& settings = DefaultFormatSettings();
  return ReplaceAll(CurrToStr(value, settings), settings.DecimalSeparator, '.');
}

TDateTime SqlStrToDate(std::string_view text) {
  TDateTime result = 0;
  if (!TryReadDate(text, result)) Fail("date", text);
  return result;
}

TDateTime SqlStrToTime(std::string_view text) {
  TDateTime result = 0;
  if (!TryReadTime(text, result)) Fail("time", text);
  return result;
}

TDateTime SqlStrToDateTime(std::string_view text) {
  TDateTime date = 0;
  TDateTime time = 0;
  // Only the first blank splits the text, so in "2024-03-05 02:30 PM" the marker stays with the
  // time. Without a blank, a colon tells a time from a date, and the part not given stays 0.
  const size_t blank = text.find(' ');
  bool ok;
  if (blank != std::string_view::npos) {
    ok = TryReadDate(text.substr(0, blank), date) && TryReadTime(text.substr(blank + 1), time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = TryReadTime(text, time);
  } else {
    ok = TryReadDate(text, date);
  }
  if (!ok) Fail("date and time", text);
  return ComposeDateTime(date, time);
}

bool SqlStrToBool(std::string_view text) {
  const std::string upper = Upper(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  // Fail does not return, so no result is needed after it.
  Fail("boolean", text);
}

namespace {
// The process's formats with "." as the decimal separator: an SQL text's numbers never take
// the locale's separator, so a "," is refused rather than read as a decimal point.
FormatSettings SqlNumberSettings() {
  FormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = '.';
  // Where "." groups thousands, as in German formats, one character would otherwise carry both
  // meanings.
  if (settings.ThousandSeparator == '.') settings.ThousandSeparator = ',';
  return settings;
}
}  // namespace

double SqlStrToFloat(std::string_view text) { return StrToFloat(text, SqlNumberSettings()); }

Currency SqlStrToCurr(std::string_view text) { return StrToCurr(text, SqlNumberSettings()); }

}  // namespace dorvik::marl

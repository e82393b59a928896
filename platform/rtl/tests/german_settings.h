/*
 * Builds a FormatSettings by overwriting the US English defaults, so a field that is not set here
 * keeps its US value.
 */
#pragma once
// A decimal-comma locale for tests: German as Windows ships it.

#include "platform/rtl/format_settings.h"

namespace dorvik {

inline FormatSettings GermanSettings() {
  FormatSettings fs = UsEnglishFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = "dddd, d. MMMM yyyy";
  fs.ShortTimeFormat = "hh:mm";
  fs.LongTimeFormat = "hh:mm:ss";
  fs.TimeAMString = "";
  fs.TimePMString = "";
  fs.CurrencyString = "\xE2\x82\xAC";  // euro sign
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyDecimals = 2;
  const char* months[12] = {"Januar", "Februar", "M\xC3\xA4rz", "April",   "Mai",      "Juni",
                            "Juli",   "August",  "September",   "Oktober", "November", "Dezember"};
  const char* days[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                         "Donnerstag", "Freitag", "Samstag"};
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = months[i];
    // Cuts bytes, not letters: in UTF-8 the umlaut of the third month takes two bytes, so three
    // bytes would give only its first two letters. The line after the loop puts the four-byte form
    // in its place.
    fs.ShortMonthNames[i] = std::string(months[i]).substr(0, 3);
  }
  fs.ShortMonthNames[2] = "M\xC3\xA4r";
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = days[i];
    // Two bytes are two letters here, as the day names are plain ASCII.
    fs.ShortDayNames[i] = std::string(days[i]).substr(0, 2);
  }
  return fs;
}

}  // namespace dorvik

/*
 * Checks the conversion of dates and times to text and back under US and German settings.
 * Formatting runs one fixed moment through a table of masks; parsing runs texts through the
 * strict, Try and Def forms, which differ in how they report failure. The settings are handed to
 * the calls, so results do not hang on the locale of the process. The last test joins both
 * directions in a round trip.
 */
#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/tests/german_settings.h"

namespace dorvik {
namespace {

const FormatSettings kUs = UsEnglishFormatSettings();
const FormatSettings kDe = GermanSettings();

// A slash stands for the date separator of the settings, so dd/mm/yyyy gives dots in German. The
// letter m means months unless it follows an hour, where it means minutes: in yyyy-mm-dd hh:mm:ss
// the first mm gives 03, the second 04. A marker such as am/pm switches the hour to the 12-hour
// clock and keeps the case of the mask, while ampm takes the locale's own text, which is empty for
// German and leaves a trailing space. An empty mask acts like c.
TEST(FormatDateTime, MaskLetters) {
  // Monday 7 March 2005, 17:04:09.045.
  const TDateTime v = EncodeDateTime(2005, 3, 7, 17, 4, 9, 45);
  struct Case {
    const char* mask;
    const char* us;
    const char* de;
  } cases[] = {
      {"dd/mm/yyyy", "07/03/2005", "07.03.2005"},
      {"d/m/yy", "7/3/05", "7.3.05"},
      {"ddd dddd", "Mon Monday", "Mo Montag"},
      {"mmm mmmm", "Mar March", "M\xC3\xA4r M\xC3\xA4rz"},
      {"ddddd", "3/7/2005", "07.03.2005"},
      {"dddddd", "Monday, March 07, 2005", "Montag, 7. M\xC3\xA4rz 2005"},
      {"hh:nn:ss.zzz", "17:04:09.045", "17:04:09.045"},
      {"h:n:s.z", "17:4:9.45", "17:4:9.45"},
      {"hh:mm", "17:04", "17:04"},
      {"HH:MM", "17:04", "17:04"},
      {"h:mm am/pm", "5:04 pm", "5:04 pm"},
      {"hh:mm AM/PM", "05:04 PM", "05:04 PM"},
      {"h:mm a/p", "5:04 p", "5:04 p"},
      {"h:mm ampm", "5:04 PM", "5:04 "},
      {"t", "5:04 PM", "17:04"},
      {"tt", "5:04:09 PM", "17:04:09"},
      {"c", "3/7/2005 5:04:09 PM", "07.03.2005 17:04:09"},
      {"", "3/7/2005 5:04:09 PM", "07.03.2005 17:04:09"},
      {"yyyy-mm-dd hh:mm:ss", "2005-03-07 17:04:09", "2005-03-07 17:04:09"},
      {"'Week' d, \"at\" h", "Week 7, at 17", "Week 7, at 17"},
      {"dddddd\" at \"tt", "Monday, March 07, 2005 at 5:04:09 PM",
       "Montag, 7. M\xC3\xA4rz 2005 at 17:04:09"},
      {"dd mmm yyyy", "07 Mar 2005", "07 M\xC3\xA4r 2005"},
      {"mm/dd/yyyy tt", "03/07/2005 5:04:09 PM", "03.07.2005 17:04:09"},
      {"mmmm d, yyyy", "March 7, 2005", "M\xC3\xA4rz 7, 2005"},
      {"yyyy", "2005", "2005"},
      {"x-q", "x-q", "x-q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.mask, v, kUs), c.us) << c.mask;
    EXPECT_EQ(FormatDateTime(c.mask, v, kDe), c.de) << c.mask;
  }
}

TEST(FormatDateTime, TwelveHourClockAndMidnight) {
  // Hours 0 and 12 both print as 12 on the 12-hour clock; just the marker tells midnight from
  // noon.
  struct Case {
    int h, n;
    const char* expected;
  } cases[] = {{0, 15, "12:15 AM"}, {12, 0, "12:00 PM"}, {11, 59, "11:59 AM"}, {23, 1, "11:01 PM"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime("hh:nn AM/PM", EncodeTime(c.h, c.n, 0, 0), kUs), c.expected);
  // A value at exact midnight prints as a date alone.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2005, 3, 7), kUs), "3/7/2005");
  EXPECT_EQ(DateToStr(EncodeDate(2005, 3, 7) + 0.5, kDe), "07.03.2005");
  EXPECT_EQ(TimeToStr(0.5, kUs), "12:00:00 PM");
  EXPECT_EQ(TimeToStr(0.5, kDe), "12:00:00");
  // Before 1899-12-30 the fraction is still the time of day.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, kUs), "1899-12-29 06:00");
}

TEST(StrToDate, ReadsInTheOrderOfTheShortDateFormat) {
  // The clock is fixed because parsing reads the current year: 3/7 takes 2026 from it, and
  // two-digit years are placed around it. Without the override the expected years would shift as
  // time passes.
  ScopedClockOverride clock(EncodeDateTime(2026, 6, 15, 10, 0, 0, 0));
  // A copy of the settings with another short date format changes the order of the fields:
  // 2004-3-7 is read as year, month, day.
  FormatSettings iso = kUs;
  iso.ShortDateFormat = "yyyy-mm-dd";
  iso.DateSeparator = '-';
  struct Case {
    const FormatSettings* fs;
    const char* text;
    int y, m, d;
  } cases[] = {
      {&kUs, "3/7/2005", 2005, 3, 7},   {&kUs, " 3/7/2005 ", 2005, 3, 7},
      {&kUs, "3/7/05", 2005, 3, 7},     {&kUs, "3/7/75", 2075, 3, 7},
      {&kUs, "3/7/77", 1977, 3, 7},     {&kUs, "3/7", 2026, 3, 7},
      {&kUs, "12/31/0099", 99, 12, 31}, {&kDe, "07.03.2005", 2005, 3, 7},
      {&kDe, "7.3", 2026, 3, 7},        {&iso, "2004-3-7", 2004, 3, 7},
  };
  // With the clock at 2026, 75 becomes 2075 but 77 becomes 1977, so the hundred-year span turns
  // over between them. Four digits are taken as they stand: 0099 is the year 99.
  for (const auto& c : cases) {
    EXPECT_EQ(StrToDate(c.text, *c.fs), EncodeDate(c.y, c.m, c.d)) << c.text;
  }
  // A window of 0 turns the sliding span off, and 80 stays in the current century as 2080.
  FormatSettings no_window = kUs;
  no_window.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(StrToDate("3/7/80", no_window), EncodeDate(2080, 3, 7));
}

// 13/7/2005 fails because the US order puts the month first, and 7/3/2005 fails in German because
// the separator is a dot. A trailing separator, as in 07.03., leaves a field without digits.
TEST(StrToDate, RejectsWithThePlatformMessage) {
  struct Case {
    const FormatSettings* fs;
    const char* text;
  } cases[] = {{&kUs, "13/7/2005"}, {&kUs, "3-7-2005"}, {&kUs, ""},       {&kUs, "3/7/2005x"},
               {&kUs, "2/30/2004"}, {&kDe, "7/3/2005"}, {&kDe, "07.03."}, {&kUs, "3/7/12345"}};
  for (const auto& c : cases) {
    // 42 is a marker value: a failed TryStrToDate must leave the output untouched.
    TDateTime out = 42;
    EXPECT_FALSE(TryStrToDate(c.text, out, *c.fs)) << c.text;
    EXPECT_EQ(out, 42);
    EXPECT_EQ(StrToDateDef(c.text, 7, *c.fs), 7);
    try {
      StrToDate(c.text, *c.fs);
      // Reached only when StrToDate did not raise; otherwise control is already in the handler.
      ADD_FAILURE() << c.text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid date");
    }
  }
}

// A lone number is an hour, and a marker may stand before or after the time, with or without a
// space. 12:30 am is half past midnight, and milliseconds follow the decimal separator of the
// settings, a comma in German.
TEST(StrToTime, HoursMinutesSecondsAndMarkers) {
  struct Case {
    const FormatSettings* fs;
    const char* text;
    int h, n, s, z;
  } cases[] = {
      {&kUs, "17:04", 17, 4, 0, 0},
      {&kUs, "5:04 PM", 17, 4, 0, 0},
      {&kUs, "5:04pm", 17, 4, 0, 0},
      {&kUs, "12:30 am", 0, 30, 0, 0},
      {&kUs, "12:30 PM", 12, 30, 0, 0},
      {&kUs, "PM 5:04", 17, 4, 0, 0},
      {&kUs, "17:04:09.045", 17, 4, 9, 45},
      {&kDe, "17:04:09,045", 17, 4, 9, 45},
      {&kUs, "10", 10, 0, 0, 0},
      {&kUs, " 9:5 ", 9, 5, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToTime(c.text, *c.fs), EncodeTime(c.h, c.n, c.s, c.z)) << c.text;

  // A marker limits the hour to 1 to 12, so 13:00 PM and 0:30 AM are refused although both hours
  // are valid without one.
  for (const char* bad : {"25:00", "13:00 PM", "0:30 AM", "12:", "abc", "", "17:04:09.045x"}) {
    try {
      StrToTime(bad, kUs);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid time");
    }
  }
  EXPECT_EQ(StrToTimeDef("nonsense", 0.5, kUs), 0.5);
}

// A time alone falls on day zero and is a plain fraction. For 12/29/1899 6:00 the parts -1 and
// 0.25 must be joined as -1.25; a plain sum, -0.75, would mean 18:00 on the following day.
TEST(StrToDateTime, DateWithOptionalTimeOrTimeAlone) {
  struct Case {
    const FormatSettings* fs;
    const char* text;
    TDateTime expected;
  } cases[] = {
      {&kUs, "3/7/2005 5:04:09 PM", EncodeDateTime(2005, 3, 7, 17, 4, 9, 0)},
      {&kUs, "3/7/2005", EncodeDate(2005, 3, 7)},
      {&kUs, "17:30", EncodeTime(17, 30, 0, 0)},
      {&kDe, "07.03.2005 17:04", EncodeDateTime(2005, 3, 7, 17, 4, 0, 0)},
      {&kUs, "12/29/1899 6:00", -1.25},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToDateTime(c.text, *c.fs), c.expected) << c.text;
  for (const char* bad : {"3/7/2005 x", "3/7/2005 25:00", "x 17:30", ""}) {
    try {
      StrToDateTime(bad, kUs);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid date and time");
    }
  }
}

TEST(DateText, RoundTripsThroughBothLocales) {
  for (const FormatSettings* fs : {&kUs, &kDe}) {
    // The samples have no milliseconds because the default time text stops at seconds and would
    // lose them. One second past midnight keeps the time from being left out.
    for (TDateTime v :
         {EncodeDateTime(2005, 3, 7, 17, 4, 9, 0), EncodeDateTime(1999, 12, 31, 0, 0, 1, 0),
          EncodeDateTime(2024, 2, 29, 12, 0, 0, 0)}) {
      EXPECT_EQ(StrToDateTime(DateTimeToStr(v, *fs), *fs), v);
      EXPECT_EQ(StrToDate(DateToStr(v, *fs), *fs), DateOf(v));
      EXPECT_EQ(StrToTime(TimeToStr(v, *fs), *fs), TimeOf(v));
    }
  }
}

}  // namespace
}  // namespace dorvik

/*
 * Checks the conversions between values and the literal texts of SQL, in both directions.
 * Formatting is compared with exact strings, reading with encoded values, and a round trip ties
 * the two together. Refused input goes through ErrorOf, which turns the thrown EConvertError into
 * its message for comparison. The last test alters the shared format settings to show that SQL
 * numbers do not depend on them, and puts them back afterwards.
 */
#include "engine/include/marl/sql_literals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::marl {
namespace {

// Runs the action and returns the message of the EConvertError it throws, or an empty string when
// it does not throw. An exception of another type is not caught and fails the calling test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "";
}

TEST(SqlLiteralsTest, Formatters) {
  struct Case {
    TDateTime value;
    bool use_24_hour;
    const char* time;
    const char* date_time;
  };
  // Seconds are written only when they are not zero, and milliseconds only along with them, so
  // 17:30:00.250 becomes "17:30". Milliseconds are a plain number without padding: 5 gives ".5"
  // and 250 gives ".250". In the 12-hour form hour 0 shows as 12 AM and 13 as 01 PM. Years are
  // filled to four digits, so 99 gives "0099".
  const Case cases[] = {
      {EncodeDateTime(2004, 3, 7, 9, 5, 0, 0), true, "09:05", "2004-03-07 09:05"},
      {EncodeDateTime(2004, 3, 7, 17, 30, 15, 250), true, "17:30:15.250",
       "2004-03-07 17:30:15.250"},
      {EncodeDateTime(2004, 3, 7, 17, 30, 15, 5), true, "17:30:15.5", "2004-03-07 17:30:15.5"},
      {EncodeDateTime(2004, 3, 7, 17, 30, 0, 250), true, "17:30", "2004-03-07 17:30"},
      {EncodeDateTime(2004, 3, 7, 0, 0, 0, 0), true, "00:00", "2004-03-07 00:00"},
      {EncodeDateTime(2004, 3, 7, 0, 15, 0, 0), false, "12:15 AM", "2004-03-07 12:15 AM"},
      {EncodeDateTime(2004, 3, 7, 12, 0, 0, 0), false, "12:00 PM", "2004-03-07 12:00 PM"},
      {EncodeDateTime(2004, 3, 7, 13, 5, 9, 0), false, "01:05:09 PM", "2004-03-07 01:05:09 PM"},
      {EncodeDateTime(99, 1, 1, 0, 0, 0, 0), true, "00:00", "0099-01-01 00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToSqlStr(c.use_24_hour, c.value), c.time);
    EXPECT_EQ(DateTimeToSqlStr(c.use_24_hour, c.value), c.date_time);
  }
  EXPECT_EQ(DateToSqlStr(EncodeDate(2004, 3, 7)), "2004-03-07");
  EXPECT_EQ(DateToSqlStr(EncodeDate(99, 1, 1)), "0099-01-01");
  EXPECT_EQ(BoolToSqlStr(true), "True");
  EXPECT_EQ(BoolToSqlStr(false), "False");
}

TEST(SqlLiteralsTest, Readers) {
  struct Case {
    std::function<TDateTime(std::string_view)> read;
    const char* text;
    TDateTime expected;
  };
  // The digits after the point are a count of milliseconds, so "07.5" means 7 seconds and 5 ms,
  // matching the formatter. "12:30 am" is half past midnight, and an hour above 12 stays as it is
  // despite "AM". SqlStrToDateTime also accepts a time or a date alone.
  const Case cases[] = {
      {SqlStrToDate, "2004-3-7", EncodeDate(2004, 3, 7)},
      {SqlStrToDate, "2004-03-07", EncodeDate(2004, 3, 7)},
      {SqlStrToTime, "9:5", EncodeTime(9, 5, 0, 0)},
      {SqlStrToTime, "09:05:07", EncodeTime(9, 5, 7, 0)},
      {SqlStrToTime, "09:05:07.5", EncodeTime(9, 5, 7, 5)},
      {SqlStrToTime, "09:05:07.250", EncodeTime(9, 5, 7, 250)},
      {SqlStrToTime, "12:30 am", EncodeTime(0, 30, 0, 0)},
      {SqlStrToTime, "12:30 PM", EncodeTime(12, 30, 0, 0)},
      {SqlStrToTime, "1:30 PM", EncodeTime(13, 30, 0, 0)},
      {SqlStrToTime, "13:00 AM", EncodeTime(13, 0, 0, 0)},
      {SqlStrToDateTime, "2004-03-07 17:30", EncodeDateTime(2004, 3, 7, 17, 30, 0, 0)},
      {SqlStrToDateTime, "17:30", EncodeTime(17, 30, 0, 0)},
      {SqlStrToDateTime, "2004-03-07", EncodeDate(2004, 3, 7)},
  };
  // The tolerance is a fraction of a day, about 0.09 ms, so a difference of one millisecond would
  // still fail.
  for (const Case& c : cases) EXPECT_NEAR(c.read(c.text), c.expected, 1e-9) << c.text;

  struct ErrorCase {
    std::function<void()> read;
    const char* message;
  };
  // The message quotes the whole input even when one half is at fault, as in "2004-03-07 25:00".
  // "12:30 PM" is a valid time for SqlStrToTime but is refused by SqlStrToDateTime.
  const ErrorCase errors[] = {
      {[] { SqlStrToTime("25:00"); }, "'25:00' is not a valid time"},
      {[] { SqlStrToTime("0930"); }, "'0930' is not a valid time"},
      {[] { SqlStrToTime("9:x"); }, "'9:x' is not a valid time"},
      {[] { SqlStrToDate("07/03/2004"); }, "'07/03/2004' is not a valid date"},
      {[] { SqlStrToDate("2004-02-30"); }, "'2004-02-30' is not a valid date"},
      {[] { SqlStrToDate("2004-+2-03"); }, "'2004-+2-03' is not a valid date"},
      {[] { SqlStrToDateTime("12:30 PM"); }, "'12:30 PM' is not a valid date and time"},
      {[] { SqlStrToDateTime("2004-03-07 25:00"); },
       "'2004-03-07 25:00' is not a valid date and time"},
      {[] { SqlStrToBool("yes"); }, "'yes' is not a valid boolean"},
  };
  for (const ErrorCase& c : errors) EXPECT_EQ(ErrorOf(c.read), c.message);
  EXPECT_TRUE(SqlStrToBool("true"));
  EXPECT_FALSE(SqlStrToBool("FALSE"));
}

TEST(SqlLiteralsTest, RoundTripsInTwentyFourHourForm) {
  // Each value has non-zero seconds, because the formatter drops the milliseconds otherwise and
  // the round trip would lose them.
  const TDateTime values[] = {EncodeDateTime(2004, 3, 7, 17, 30, 15, 250),
                              EncodeDateTime(1999, 12, 31, 23, 59, 59, 999),
                              EncodeDateTime(2026, 1, 1, 0, 0, 1, 0)};
  for (const TDateTime v : values) {
    EXPECT_NEAR(SqlStrToDateTime(DateTimeToSqlStr(true, v)), v, 1e-9);
  }
}

TEST(SqlLiteralsTest, NumbersAlwaysUseAPoint) {
  // Keeps a copy, since the loop overwrites settings that other tests share.
  FormatSettings saved = DefaultFormatSettings();
  for (const char separator : {'.', ','}) {
    DefaultFormatSettings().DecimalSeparator = separator;
    // The two separators must differ. In the second pass the point is the thousand separator, and
    // "1.5" must still read as one and a half.
    DefaultFormatSettings().ThousandSeparator = separator == ',' ? '.' : ',';
    EXPECT_EQ(FloatToSqlStr(1.5), "1.5");
    EXPECT_EQ(SqlStrToFloat("1.5"), 1.5);
    // The raw value counts ten-thousandths, so 12345 stands for 1.2345.
    EXPECT_EQ(CurrToSqlStr(Currency::FromRaw(12345)), "1.2345");
    EXPECT_EQ(SqlStrToCurr("1.2345").Raw(), 12345);
    EXPECT_FALSE(ErrorOf([] { SqlStrToFloat("abc"); }).empty());
    // A comma is never the decimal separator of an SQL text, whatever the formats say.
    EXPECT_FALSE(ErrorOf([] { SqlStrToCurr("1,5"); }).empty()) << separator;
    EXPECT_FALSE(ErrorOf([] { SqlStrToFloat("1,5"); }).empty()) << separator;
    EXPECT_FALSE(ErrorOf([] { SqlStrToCurr("1,000.5"); }).empty()) << separator;
    EXPECT_EQ(SqlStrToCurr("-12.5").Raw(), -125000);
    EXPECT_EQ(SqlStrToFloat("-0.25"), -0.25);
  }
  DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace dorvik::marl

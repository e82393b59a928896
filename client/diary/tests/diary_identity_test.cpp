// The identities, duration texts and reminder times of the diary, and the appointment list.
#include "client/diary/calendar/diary_identity.h"

#include <gtest/gtest.h>

#include "client/diary/calendar/appointment_list.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {
namespace {

TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(year, month, day, hour, minute, 0, 0);
}

TEST(DiaryIdentity, NumberTextsAreTheSameWhateverTheDecimalSeparator) {
  struct Case {
    TDateTime moment;
    const char* text;
  };
  // The whole part counts days from 30 December 1899 and the fraction is the time of day: 09:30 is
  // 570 of 1440 minutes, 0.3958333333 at ten decimals. Midnight leaves no separator at all.
  const Case cases[] = {
      {At(2004, 5, 15, 9, 30), "38122.3958333333"},
      {At(2004, 5, 15, 0, 0), "38122"},
      {At(2004, 5, 15, 12, 0), "38122.5"},
  };
  // A reference to the shared defaults, so the writes in the loop reach the formatting code under
  // test; the copy in `kept` is what undoes them.
  FormatSettings& settings = DefaultFormatSettings();
  const FormatSettings kept = settings;
  for (char separator : {'.', ','}) {
    settings.DecimalSeparator = separator;
    settings.ThousandSeparator = separator == ',' ? '.' : ',';
    for (const Case& c : cases) {
      EXPECT_EQ(DateTimeNumberText(c.moment), c.text) << separator;
      // Owner and number are joined with nothing between them, so the text can be split again only
      // by someone who knows the owner.
      EXPECT_EQ(ReminderIDOf("SALES1", c.moment), std::string("SALES1") + c.text);
    }
  }
  // EXPECT_EQ carries on after a mismatch, so a failed case still gets here and later tests see
  // the original separators.
  settings = kept;
}

TEST(DiaryIdentity, StartsAreReadFromEitherSeparatorAndFailToZero) {
  const TDateTime start = At(2004, 5, 15, 9, 30);
  struct Case {
    const char* owner;
    const char* id;
    TDateTime expected;
  };
  const Case cases[] = {
      {"SALES1", "SALES138122.3958333333", start},
      {"SALES1", "SALES138122,3958333333", start},  // written by a to-do window
      {"SALES1", "SALES138122", At(2004, 5, 15, 0, 0)},
      {"SALES1", "OTHER38122.5", 0},   // another owner's identity
      {"SALES1", "SALES1noon", 0},     // no number
      {"SALES1", "sales138122.5", 0},  // the owner is matched by exact case
  };
  for (const Case& c : cases) {
    // The ten decimals in an identity round the start slightly, so equality would be too strict;
    // 1e-9 of a day is under a tenth of a millisecond.
    EXPECT_NEAR(StartFromReminderID(c.owner, c.id), c.expected, 1e-9) << c.id;
  }
}

TEST(DiaryIdentity, DurationTexts) {
  EXPECT_EQ(MinutesToText(90), "1 Hours 30 Minutes");
  EXPECT_EQ(MinutesToText(15), "0 Hours 15 Minutes");
  // A zero minutes part is dropped, while the hours part stays even at zero.
  EXPECT_EQ(MinutesToText(120), "2 Hours");
  EXPECT_EQ(MinutesToText(0), "0 Hours");
  EXPECT_EQ(TextToMinutes("10 Hours 30 Minutes"), 630);
  EXPECT_EQ(TextToMinutes("5 Hours"), 300);
  EXPECT_EQ(TextToMinutes("0 Hours 15 Minutes"), 15);
  EXPECT_EQ(TextToMinutes("2 Hours x Minutes"), 120);  // minutes that do not read count 0
  // Hours that do not read raise, unlike the minutes above.
  EXPECT_THROW(TextToMinutes("two Hours"), EConvertError);
}

TEST(DiaryIdentity, ReminderTimeBeforeTheStart) {
  struct Case {
    int hour, minute, lead;
    TDateTime expected;
  };
  // The lead is taken off in minutes and stops at zero: 00:10 less 30 would be -20 and gives 0,
  // while 23:59 is minute 1439 and reaches 0 exactly.
  const Case cases[] = {
      {9, 0, 30, EncodeTime(8, 30, 0, 0)},
      {9, 0, 90, EncodeTime(7, 30, 0, 0)},
      {9, 0, 0, EncodeTime(9, 0, 0, 0)},
      {0, 10, 30, 0},  // back past midnight: the day's first minute, never a wrapped evening
      {23, 59, 1439, 0},
  };
  for (const Case& c : cases) {
    // A start time stored with its day still gives a time of day.
    const TDateTime start = At(2004, 5, 15, c.hour, c.minute);
    EXPECT_NEAR(ReminderTimeBefore(start, c.lead), c.expected, 1e-9) << c.lead;
  }
  // Leads run from 0 to 1439; a full day or a negative lead raises instead of being clamped.
  EXPECT_THROW(ReminderTimeBefore(EncodeTime(9, 0, 0, 0), 1440), EConvertError);
  EXPECT_THROW(ReminderTimeBefore(EncodeTime(9, 0, 0, 0), -1), EConvertError);
}

TEST(AppointmentList, RefusesWhatItCannotPlaceAndFindsStartsByTheMinute) {
  TAppointmentList list;
  int changes = 0;
  QObject::connect(&list, &TAppointmentList::Changed, [&changes] { ++changes; });
  const TDateTime nine = At(2004, 5, 15, 9, 0);
  EXPECT_TRUE(list.Add({nine, 30, "Call", 0}));
  // A refused entry returns false, leaves the count alone and emits no Changed, which the totals
  // below confirm.
  EXPECT_FALSE(list.Add({nine, -5, "Negative", 0}));
  EXPECT_FALSE(list.Add({nine, TAppointmentList::kMaxDuration + 1, "Too long", 0}));
  EXPECT_FALSE(list.Add({std::numeric_limits<double>::quiet_NaN(), 30, "Nowhere", 0}));
  // Zero is also what StartFromReminderID returns on failure, so such an entry is kept.
  EXPECT_TRUE(list.Add({0, 30, "Unreadable identity", 0}));  // 30 December 1899 is a place
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(changes, 2);

  // 09:00:40 is the minute of 09:00.
  EXPECT_EQ(list.IndexOfStart(nine + 40.0 / 86400), 0);
  // With 0 as the second argument, the entry at index 0 no longer matches.
  EXPECT_EQ(list.IndexOfStart(nine, 0), -1);
  EXPECT_EQ(list.IndexOfStart(nine + 1.0 / 1440), -1);
  EXPECT_TRUE(list.HasEventOn(At(2004, 5, 15, 0, 0)));
  EXPECT_FALSE(list.HasEventOn(At(2004, 5, 16, 0, 0)));

  // Changed is held back until EndUpdate, so Clear and Add together raise the count by one, from 2
  // to 3.
  list.BeginUpdate();
  list.Clear();
  list.Add({nine, 30, "Again", 1});
  EXPECT_EQ(changes, 2);
  list.EndUpdate();
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace dorvik

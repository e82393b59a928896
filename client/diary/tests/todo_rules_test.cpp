// The to-do items' rules as tables of cases: lead times, alarm times, diary durations and the
// days of recurring copies.
#include "client/diary/todo/todo_rules.h"

#include <gtest/gtest.h>

#include "client/diary/intray/frm_todo_pending2.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

// Puts the to-do rules through tables of cases: a row holds the arguments and the expected answer,
// and the loop under the table calls the rule and streams the inputs, so that a failing row can be
// recognised. The rules take their moments as arguments, today included, so no clock, server or
// window is started. The In Tray tests call static functions of the form class in the same way and
// compare whole SQL texts. The one piece of shared state is the default format settings, which the
// number-text test changes and puts back.
TDateTime D(int y, int m, int d, int hh = 0, int mm = 0) {
  return EncodeDateTime(y, m, d, hh, mm, 0, 0);
}

// Days are compared as text down to the minute, because a TDateTime is a floating-point day count:
// 14:00 less 15 minutes need not equal an encoded 13:45 to the last bit. In these format strings
// "nn" stands for minutes, since "mm" is the month.
std::string DayText(TDateTime day) {
  return FormatDateTime("yyyy-mm-dd hh:nn", day, InvariantFormatSettings());
}

// An empty unit is refused even with a usable value. Zero, letters and an empty text share one
// message, while 1 and -4 minutes get the message about the minimum of 2. Hours and days have no
// such minimum, so -3 hours passes and AlarmTimeFromLeadTime has to cope with negative values.
TEST(ToDoRules, LeadTimeChecks) {
  const struct {
    const char* unit;
    const char* value;
    const char* refusal;
  } cases[] = {
      {"", "15", "You have not selected the Lead time units"},
      {"Minutes", "0", "The lead time must be greater than 0"},
      {"Hours", "abc", "The lead time must be greater than 0"},
      {"Days", "", "The lead time must be greater than 0"},
      {"Minutes", "1",
       "The minimun lead time is 2 Minutes\rPlease set to a value greater than 1 Minute"},
      {"Minutes", "-4",
       "The minimun lead time is 2 Minutes\rPlease set to a value greater than 1 Minute"},
      {"Minutes", "2", ""},
      {"Hours", "1", ""},
      {"Hours", "-3", ""},
      {"Days", "1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeadTimeRefusal(c.unit, c.value), c.refusal) << c.unit << " " << c.value;
  }
}

// The lead time is taken off the whole moment, so the date moves with it: 90 minutes before 00:30
// is 23:00 the day before, and 2 days before 1 March 2004 is 28 February because that year has a
// 29th. A negative value puts the alarm after the event (-2 hours turns 14:00 into 16:00), and an
// empty unit gives 0.
TEST(ToDoRules, AlarmTimesReachBackAcrossMidnight) {
  const struct {
    const char* unit;
    int value;
    TDateTime moment;
    TDateTime expected;
  } cases[] = {
      {"Minutes", 15, D(2004, 5, 20, 14, 0), D(2004, 5, 20, 13, 45)},
      {"Minutes", 90, D(2004, 5, 20, 0, 30), D(2004, 5, 19, 23, 0)},
      {"Hours", 1, D(2004, 5, 20, 14, 0), D(2004, 5, 20, 13, 0)},
      {"Hours", 30, D(2004, 5, 20, 14, 0), D(2004, 5, 19, 8, 0)},
      {"Hours", -2, D(2004, 5, 20, 14, 0), D(2004, 5, 20, 16, 0)},
      {"Days", 1, D(2004, 5, 20, 14, 0), D(2004, 5, 19, 14, 0)},
      {"Days", 2, D(2004, 3, 1, 9, 0), D(2004, 2, 28, 9, 0)},
      {"", 5, D(2004, 5, 20, 14, 0), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayText(AlarmTimeFromLeadTime(c.unit, c.value, c.moment)), DayText(c.expected))
        << c.unit << " " << c.value;
  }
}

// The result is hours times 60 plus minutes, so "2" and "30" make 150. Negative hours count as
// none: "-1" and "20" give 20, not -40. A total that is not above zero, or a text that is no
// number, the empty one included, gives no value at all.
TEST(ToDoRules, DiaryDurations) {
  const struct {
    const char* hours;
    const char* mins;
    std::optional<int> minutes;
  } cases[] = {
      {"0", "15", 15},          {"2", "30", 150},          {"-1", "20", 20},
      {"0", "0", std::nullopt}, {"x", "15", std::nullopt}, {"1", "", std::nullopt},
      {"12", "0", 720},         {"0", "-5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiaryDurationOf(c.hours, c.mins), c.minutes) << c.hours << " " << c.mins;
  }
}

// The event's own day is not among the copies, but the end day can be. Months step from the
// previous copy, so 31 January leads to 29 February and then to 29 March, not back to the 31st.
// The quarterly rows mark a limit: an end 121 days after the event (15 May) gives the April copy,
// 120 days (14 May) gives none. In the yearly rows 9 January 2005 is exactly 360 days on and gives
// nothing, while the 10th is 361 and gives 15 January.
TEST(ToDoRules, RecurrenceDays) {
  const struct {
    char frequency;
    TDateTime event, end, today;
    std::vector<TDateTime> copies;
  } cases[] = {
      // Daily from Monday 1 March to Friday 5 March: 2 to 5 March.
      {'D',
       D(2004, 3, 1),
       D(2004, 3, 5),
       D(2004, 3, 1),
       {D(2004, 3, 2), D(2004, 3, 3), D(2004, 3, 4), D(2004, 3, 5)}},
      {'W', D(2004, 3, 1), D(2004, 3, 8), D(2004, 3, 1), {D(2004, 3, 8)}},
      {'W', D(2004, 3, 1), D(2004, 3, 7), D(2004, 3, 1), {}},
      {'M', D(2004, 1, 15), D(2004, 2, 14), D(2004, 1, 1), {}},
      {'M', D(2004, 1, 15), D(2004, 2, 20), D(2004, 1, 1), {D(2004, 2, 15)}},
      // The last day of a month, then on from there.
      {'M', D(2004, 1, 31), D(2004, 3, 31), D(2004, 1, 31), {D(2004, 2, 29), D(2004, 3, 29)}},
      {'Q', D(2004, 1, 15), D(2004, 5, 15), D(2004, 1, 15), {D(2004, 4, 15)}},
      {'Q', D(2004, 1, 15), D(2004, 5, 14), D(2004, 1, 15), {}},
      // Yearly needs the end more than 360 days after the step; the table's margin lets the
      // copy fall a few days after the end date.
      {'Y', D(2004, 1, 15), D(2005, 1, 9), D(2004, 1, 15), {}},
      {'Y', D(2004, 1, 15), D(2005, 1, 10), D(2004, 1, 15), {D(2005, 1, 15)}},
      {'Y', D(2004, 2, 29), D(2006, 3, 1), D(2004, 2, 1), {D(2005, 2, 28), D(2006, 2, 28)}},
      // Today after the event's day: nothing; once: nothing; no end date: nothing.
      {'D', D(2004, 3, 1), D(2004, 3, 5), D(2004, 3, 2), {}},
      {'O', D(2004, 3, 1), D(2004, 3, 5), D(2004, 3, 1), {}},
      {'D', D(2004, 3, 1), 0, D(2004, 3, 1), {}},
  };
  for (const auto& c : cases) {
    // Whole lists are compared, so a missing, extra or misplaced copy fails the row, and a row
    // without copies demands an empty result.
    std::vector<std::string> expected, got;
    for (TDateTime day : c.copies) expected.push_back(DayText(day));
    for (TDateTime day : RecurrenceDays(c.frequency, c.event, c.end, c.today)) {
      got.push_back(DayText(day));
    }
    EXPECT_EQ(got, expected) << c.frequency << " " << DayText(c.event) << " " << DayText(c.end);
  }
  // 365 daily copies of a year's item.
  EXPECT_EQ(RecurrenceDays('D', D(2005, 1, 1), D(2006, 1, 1), D(2005, 1, 1)).size(), 365u);
}

// A type without a caption of its own, such as "Odd", comes back unchanged.
TEST(ToDoRules, CaptionsAndNumberTexts) {
  EXPECT_EQ(ActionTypeDialogCaption("ToDo"), "To Do");
  EXPECT_EQ(ActionTypeDialogCaption("Collateral"), "Sales Collateral");
  EXPECT_EQ(ActionTypeDialogCaption("Meeting"), "Meeting");
  EXPECT_EQ(ActionTypeDialogCaption("Odd"), "Odd");
  // An assertion that stops the test, because the next line reads element 3.
  ASSERT_EQ(ActionTypeCaptions().size(), 6u);
  EXPECT_STREQ(ActionTypeCaptions()[3].selection_caption, "Other");

  // This is a reference to the shared settings, not a copy, so MachineNumberText sees the change.
  // The checks below do not leave the test when they fail, so the separator is put back either
  // way.
  FormatSettings& settings = DefaultFormatSettings();
  const char kept = settings.DecimalSeparator;
  settings.DecimalSeparator = ',';
  // The whole part counts days and the fraction is the time: 9:30 is 9.5 / 24 = 0.3958333333. The
  // separator comes from the settings.
  EXPECT_EQ(MachineNumberText(D(2004, 5, 15, 9, 30)), "38122,3958333333");
  settings.DecimalSeparator = '.';
  EXPECT_EQ(MachineNumberText(D(2004, 5, 15, 9, 30)), "38122.3958333333");
  // Midnight leaves no fraction, so neither separator nor zeros are written.
  EXPECT_EQ(MachineNumberText(D(2004, 5, 15)), "38122");
  settings.DecimalSeparator = kept;
}

// The item edit's lead time: 5 minutes at least, no bound on hours and days.
TEST(ToDoRules, ItemEditLeadTimeChecks) {
  // Unlike LeadTimeRefusal, this check accepts 0 hours and 0 days, and it answers minutes that are
  // no number with the message about the minimum.
  const struct {
    const char* unit;
    const char* value;
    const char* refusal;
  } cases[] = {
      {"", "15", "You have not selected the Lead time units"},
      {"Minutes", "4",
       "The minimun lead time is 5 Minutes\rPlease set to a value greater than 5 Minutes"},
      {"Minutes", "x",
       "The minimun lead time is 5 Minutes\rPlease set to a value greater than 5 Minutes"},
      {"Minutes", "5", ""},
      {"Minutes", "90", ""},
      {"Hours", "0", ""},
      {"Hours", "30", ""},
      {"Days", "0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditLeadTimeRefusal(c.unit, c.value), c.refusal) << c.unit << " " << c.value;
  }
}

// The In Tray's week: the Sunday before the day (a week before on a Sunday) up to seven days
// later, so that the Monday-to-Sunday week holding the day passes "> start And <= end".
TEST(ToDoRules, InTrayWeekHoldsTheMondayToSundayWeekOfTheDay) {
  const struct {
    TDateTime day;
    TDateTime start;
  } cases[] = {
      {D(2026, 3, 18, 15, 0), D(2026, 3, 15)},  // Wednesday
      {D(2026, 3, 16), D(2026, 3, 15)},         // Monday
      {D(2026, 3, 21), D(2026, 3, 15)},         // Saturday
      {D(2026, 3, 22), D(2026, 3, 15)},         // Sunday: the week that ends that day
      {D(2026, 1, 1), D(2025, 12, 28)},         // Thursday, across the year
  };
  for (const auto& c : cases) {
    // The time of day must drop out: 15:00 on Wednesday still gives midnight of Sunday the 15th.
    const auto [start, end] = TfrmToDoPending2::WeekBounds(c.day);
    EXPECT_EQ(DayText(start), DayText(c.start)) << DayText(c.day);
    EXPECT_EQ(DayText(end), DayText(c.start + 7)) << DayText(c.day);
  }
}

}  // namespace
}  // namespace dorvik

namespace dorvik {
namespace {

// The In Tray's project-activity statements: each case's joins and conditions, the values
// quoted, the mends (an employee alone with "Alone" clear; deleted activities of live projects
// in the subsidiary lists).
TEST(InTrayProjectActivities, StatementsFollowTheChoice) {
  using Choice = TfrmToDoPending2::TProjectActivityChoice;
  // The comparison is exact, spaces included: this piece ends in a blank and " Where" starts with
  // one, so the statement has two there.
  const std::string head =
      "Select PA.ActivityID,P.AccountNo,PA.DateEntered,PA.ByWho,PA.ByWhen,PA.ProjectName,"
      "PA.Description,P.AccountName From ProjectActivities PA Join Projects P On PA.ProjectID = "
      "P.ProjectID ";
  // Joined for subsidiaries alone, since their condition is on the account's MasterAccountNo.
  const std::string subs = " Join Accounts A On P.AccountNo = A.AccountNo ";
  const std::string live = " AND PA.RecordState <> 'Deleted Record'";
  const std::string both = " AND P.RecordState <> 'Deleted Record'" + live;
  // The day is written without the time, so an activity due on 14 March itself is not yet overdue.
  const std::string overdue = " AND PA.ByWhen < '2026-03-14' AND Completed <> TRUE ";
  const std::string order = " Order By PA.ByWhen Descending";
  const TDateTime today = EncodeDateTime(2026, 3, 14, 9, 30, 0, 0);
  struct Case {
    const char* what;
    Choice choice;
    std::string sql;
  };
  // A row that leaves out "outstanding" expects the overdue condition, so the choice starts with
  // it on. The rows that leave out "today" switch it off and so do not depend on the date.
  const Case cases[] = {
      {"the user's own, as the page opens",
       {.employee = "Anna Berg", .today = today},
       head + " Where PA.ByWho = 'Anna Berg'" + live + overdue + order},
      {"an account alone",
       {.account = "A1", .outstanding = false, .today = today},
       head + " Where P.AccountNo = 'A1'" + live + order},
      {"an account and its subsidiaries",
       {.account = "A1", .include_subsidiaries = true, .today = today},
       head + subs + " Where A.MasterAccountNo = 'A1'" + both + overdue + order},
      {"an account and an employee",
       {.account = "A1", .employee = "Bo O'Hara", .alone = false, .outstanding = false},
       head + " Where P.AccountNo = 'A1' AND PA.ByWho = 'Bo O''Hara'" + live + order},
      {"subsidiaries and an employee",
       {.account = "A1",
        .employee = "Bo",
        .include_subsidiaries = true,
        .alone = false,
        .outstanding = false},
       head + subs + " Where A.MasterAccountNo = 'A1' AND PA.ByWho = 'Bo'" + both + order},
      {"an employee alone with Alone clear runs the employee's list",
       {.employee = "Bo", .include_subsidiaries = true, .alone = false, .outstanding = false},
       head + " Where PA.ByWho = 'Bo'" + live + order},
      {"a contact builds the account's statement",
       {.account = "A1", .contact = "C1", .employee = "Bo", .outstanding = false},
       head + " Where P.AccountNo = 'A1'" + live + order},
      {"a contact without an account lists nothing",
       {.contact = "C1", .outstanding = false},
       head + " Where P.AccountNo = ''" + live + order},
      {"a description, quoted",
       {.account = "A1", .outstanding = false, .description = "Ring Jo's office"},
       head + " Where P.AccountNo = 'A1'" + live + " AND PA.Description = 'Ring Jo''s office'" +
           order},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TfrmToDoPending2::BuildProjectActivitiesSql(c.choice), c.sql) << c.what;
  }
}

}  // namespace
}  // namespace dorvik

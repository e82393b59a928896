// The diary window's extras against a real local server: ongoing series and all-day events, the
// day's events list and the event views, the printout and the preferences.
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>

#include "client/accounts/contacts/frm_contacts.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/navigation.h"
#include "client/diary/calendar/diary_seams.h"
#include "client/diary/calendar/frm_diary_events_lists.h"
#include "client/diary/calendar/frm_diary_preferences.h"
#include "client/diary/calendar/frm_ongoing_daily_event.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "client/diary/tests/diary_window_fixture.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {
namespace {

// What a test fills into the ongoing-event dialog before "Create Event".
struct SeriesInput {
  // The first and last day of the series. The refused inputs in the dialog's checks leave both at
  // 0 and expect a message about another field.
  TDateTime from = 0, to = 0;
  std::string time = "10:00";
  std::string title = "Stand-up";
  // Kept as text, like the time and the lead, so that a test can also type something that is no
  // number.
  std::string hours = "0", minutes = "15";
  bool all_day = false;
  bool reminder = true;
  std::string remind_before = "5";
  bool weekends = false;
  // Monday first: index 2 is Wednesday, in step with the array of boxes in Fill.
  std::array<bool, 5> weekdays{true, true, true, true, true};
};

// Sets the short date format for each test, because the expected questions and filters spell dates
// out as text such as 16/03/2026. The settings are shared with the code under test, so the former
// ones are put back afterwards.
class DiaryExtrasTest : public DiaryWindowTest {
 protected:
  void SetUp() override {
    DiaryWindowTest::SetUp();
    saved_formats_ = DefaultFormatSettings();
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    DefaultFormatSettings().DateSeparator = '/';
  }
  void TearDown() override {
    // The base fixture goes first, while the test's date format still holds.
    DiaryWindowTest::TearDown();
    DefaultFormatSettings() = saved_formats_;
  }

  static void Fill(TfrmOnGoingDailyEvent& dialog, const SeriesInput& in) {
    dialog.txtEventStart->setDate(ToQDate(in.from));
    dialog.txtEventStop->setDate(ToQDate(in.to));
    dialog.txtTime->setText(QString::fromStdString(in.time));
    dialog.txtTitle->setText(QString::fromStdString(in.title));
    dialog.txtHours->SetText(in.hours);
    dialog.txtMins->SetText(in.minutes);
    dialog.chkAllDayEvent->setChecked(in.all_day);
    dialog.chkReminder->setChecked(in.reminder);
    dialog.cboRemindBefore->setCurrentText(QString::fromStdString(in.remind_before));
    dialog.chkWeekends->setChecked(in.weekends);
    QCheckBox* boxes[] = {dialog.chkMon, dialog.chkTues, dialog.chkWed, dialog.chkThurs,
                          dialog.chkFri};
    for (int i = 0; i < 5; ++i) boxes[i]->setChecked(in.weekdays[i]);
  }

  // Runs a series command with `in`, answering the question with Yes.
  void Series(bool weekly, const SeriesInput& in) {
    // The dialog runs inside the command call below and returns only when it closes, so its
    // handler and the answer to its question have to be queued beforehand.
    driver_->OnModal([in](TForm& form) {
      auto& dialog = dynamic_cast<TfrmOnGoingDailyEvent&>(form);
      Fill(dialog, in);
      dialog.cmdSetupEvent->Click();
    });
    driver_->AnswerMessage(mrYes);
    weekly ? diary_->CreateOngoingWeeklyEvents() : diary_->CreateOngoingDailyEvents();
  }

  std::vector<std::string> IdentitiesTitled(const std::string& title) {
    return Rows("Select ReminderID From Diary Where Title = " + QuotedStr(title) +
                " Order By ReminderID");
  }
  // The starts are not sorted here, while IdentitiesTitled returns its rows ordered by ReminderID.
  // A comparison of the two holds only when the starts are given in that same order.
  std::vector<std::string> Identities(std::initializer_list<TDateTime> starts) {
    std::vector<std::string> ids;
    for (TDateTime start : starts) ids.push_back(ReminderIDOf(Owner(), start));
    return ids;
  }

  // 2026: 16 March is a Monday.
  static TDateTime March(int day, int hour = 0, int minute = 0) {
    return EncodeDateTime(2026, 3, day, hour, minute, 0, 0);
  }

 private:
  FormatSettings saved_formats_;
};

// Calls the day calculation directly, without a window or a database.
TEST(OngoingEventDays, FollowTheWeekdayBoxesAndTheWeekendBox) {
  struct Case {
    int from, to;  // days of March 2026 (13th a Friday, 16th a Monday)
    bool weekly, weekends;
    std::array<bool, 5> weekdays;
    std::vector<int> days;
  };
  const std::array<bool, 5> all{true, true, true, true, true};
  // From the 13th to the 17th the weekend box decides about the 14th and 15th. A finish before the
  // start gives no days at all. With Wednesday unticked the 18th drops out of 16 to 20. Weekly
  // series step seven days from the start, 2, 9, 16, and give the same days even with every
  // weekday box off.
  const Case cases[] = {
      {13, 17, false, false, all, {13, 16, 17}},
      {13, 17, false, true, all, {13, 14, 15, 16, 17}},
      {16, 16, false, false, all, {16}},
      {17, 16, false, false, all, {}},
      {16, 20, false, false, {true, true, false, true, true}, {16, 17, 19, 20}},
      {2, 16, true, false, all, {2, 9, 16}},
      {2, 16, true, false, {false, false, false, false, false}, {2, 9, 16}},
  };
  for (const Case& c : cases) {
    TOngoingEventValues values;
    values.start_date = EncodeDate(2026, 3, c.from);
    values.finish_date = EncodeDate(2026, 3, c.to);
    values.weekends = c.weekends;
    values.weekdays = c.weekdays;
    std::vector<int> days;
    for (TDateTime day : OngoingEventDays(values, c.weekly)) days.push_back(DayOf(day));
    EXPECT_EQ(days, c.days) << c.from << "-" << c.to << (c.weekly ? " weekly" : " daily");
  }
}

// Follows a series into the Diary rows, the alarm rows and the window's own appointment list,
// since it has to reach all three.
TEST_F(DiaryExtrasTest, DailySeriesSkipUntickedDaysAndASecondSeriesMovesAMinute) {
  TfrmMainDiary& diary = Start();
  SeriesInput first{.from = March(16), .to = March(20), .title = "First"};
  first.weekdays = {true, true, false, true, true};
  Series(false, first);
  // The question works the reminder out from the input's defaults: 10:00 less a lead of 5 minutes
  // is 09:55.
  EXPECT_EQ(driver_->Prompts().back().text,
            "On Going Event from 16/03/2026 to 20/03/2026 at 10:00 .A reminder will come up at "
            "09:55. Please Confirm");
  EXPECT_EQ(driver_->Prompts().back().caption, "Dorvik Diary");
  // The 18th is missing because the box at index 2, Wednesday, is off.
  EXPECT_EQ(IdentitiesTitled("First"),
            Identities({March(16, 10), March(17, 10), March(19, 10), March(20, 10)}));

  // An event's identity is made from its owner and start, so two events cannot share 10:00 on one
  // day. The first series holds four of these five days, and there the second moves to 10:01; on
  // Wednesday the 18th, which the first skipped, it keeps 10:00.
  Series(false, {.from = March(16), .to = March(20), .title = "Second"});
  EXPECT_EQ(IdentitiesTitled("Second"),
            Identities({March(16, 10, 1), March(17, 10, 1), March(18, 10), March(19, 10, 1),
                        March(20, 10, 1)}));
  // Only the identity moves on by a minute. The row looked up under 10:01 still has the StartTime
  // 10:00 that was asked for, and its BeforeTime of 09:55 is counted from that.
  EXPECT_EQ(Rows("Select StartTime, Duration, Reminder, BeforeTime, ReminderMinutes, ImageIndex, "
                 "CreatedBy From Diary Where ReminderID = " +
                 QuotedStr(ReminderIDOf(Owner(), March(17, 10, 1)))),
            std::vector<std::string>{TimeText(10, 0) + "|15|True|" + TimeText(9, 55) + "|5|0|" +
                                     diary.CreatorFullName});
  const AlarmRow alarm = AlarmRowOf(ReminderIDOf(Owner(), March(17, 10, 1)));
  EXPECT_TRUE(alarm.reminder);
  // Times are fractions of a day, so the comparison allows 1e-9 of a day, less than a tenth of a
  // millisecond, for rounding.
  EXPECT_NEAR(alarm.before_time, EncodeTime(9, 55, 0, 0), 1e-9);
  // The open window lists the new event without being reopened, and the calendar stays on the
  // test's day although the series lies on later ones.
  EXPECT_GE(diary.AppointmentList.IndexOfStart(March(18, 10)), 0);
  EXPECT_NEAR(diary.CalendarDate(), Day(), 1e-9);

  // One day, and a finish before the start; No to the question writes nothing.
  Series(false, {.from = March(23), .to = March(23), .title = "Once"});
  // The same first and last day gives exactly one event; a finish a day before the start, below,
  // leaves no row.
  EXPECT_EQ(IdentitiesTitled("Once"), Identities({March(23, 10)}));
  Series(false, {.from = March(24), .to = March(23), .title = "Never"});
  EXPECT_EQ(IdentitiesTitled("Never"), std::vector<std::string>{});
  // Done by hand rather than through Series, which answers Yes and fills in the dates. Here the
  // dialog keeps the dates it opened with.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmOnGoingDailyEvent&>(form);
    dialog.txtTitle->setText("Declined");
    dialog.chkReminder->setChecked(false);
    dialog.cmdSetupEvent->Click();
  });
  driver_->AnswerMessage(mrNo);
  diary.CreateOngoingDailyEvents();
  // A find result of 0 means that the text begins this way. The time after "at " is left open
  // because the test did not set it.
  EXPECT_EQ(driver_->Prompts().back().text.find("On Going Event from 14/03/2026 to 14/03/2026 at "),
            0u);
  // With the reminder box off the question must leave out its sentence about the reminder.
  EXPECT_EQ(driver_->Prompts().back().text.find("reminder"), std::string::npos);
  EXPECT_EQ(IdentitiesTitled("Declined"), std::vector<std::string>{});
}

// Covers the series whose times are not simply those typed, then the inputs the dialog refuses
// while staying open.
TEST_F(DiaryExtrasTest, WeeklyAndAllDaySeriesAndTheDialogsChecks) {
  TfrmMainDiary& diary = Start();
  Series(true, {.from = March(2), .to = March(16), .title = "Weekly"});
  EXPECT_EQ(IdentitiesTitled("Weekly"), Identities({March(2, 10), March(9, 10), March(16, 10)}));
  SeriesInput all_day{.from = March(16), .to = March(16), .title = "Away"};
  // An all-day series ignores the time and duration that Fill still types in: 10:00 for 15 minutes
  // becomes 09:00 for 480 minutes. The lead is kept, so 10 minutes before 09:00 gives 08:50.
  all_day.all_day = true;
  all_day.remind_before = "10";
  Series(false, all_day);
  EXPECT_EQ(Rows("Select StartTime, Duration, BeforeTime From Diary Where Title = 'Away'"),
            std::vector<std::string>{TimeText(9, 0) + "|480|" + TimeText(8, 50)});
  // A lead reaching back past midnight stops at 00:00, as in the editor.
  Series(false, {.from = March(17),
                 .to = March(17),
                 .time = "00:10",
                 .title = "Early",
                 .remind_before = "30"});
  // Counting 30 minutes back from 00:10 would reach 23:40 of the day before, which a time without
  // a date cannot express.
  EXPECT_EQ(Rows("Select BeforeTime From Diary Where Title = 'Early'"),
            std::vector<std::string>{TimeText(0, 0)});

  struct Case {
    SeriesInput input;
    std::string message;
    std::function<void(TfrmOnGoingDailyEvent&)> check;
  };
  // Each input spoils one thing and leaves the other fields at values the dialog accepts, so just
  // one message is due. Two of the checks also look at what the dialog puts back: 08:00 for an
  // unreadable time, and 15 minutes with empty hours for a zero duration.
  const Case cases[] = {
      {{.time = "25:99"},
       "This is not a valid time",
       [](TfrmOnGoingDailyEvent& d) { EXPECT_EQ(d.txtTime->text(), "08:00"); }},
      {{.remind_before = "five"},
       "You have entered an invalid amount for your event reminder minutes",
       {}},
      {{.title = ""}, "You must put in a title for these events", {}},
      {{.hours = "0", .minutes = "0"},
       "You must put in a valid duration",
       [](TfrmOnGoingDailyEvent& d) {
         EXPECT_EQ(d.txtMins->Text(), "15");
         EXPECT_EQ(d.txtHours->Text(), "");
       }},
      {{.hours = "x", .minutes = "y"}, "You must put in a valid duration", {}},
  };
  for (const Case& c : cases) {
    driver_->ClearPrompts();
    // Starts as mrOk, so the mrNone expected below must have been read from the dialog.
    TModalResult result = mrOk;
    driver_->OnModal([&](TForm& form) {
      auto& dialog = dynamic_cast<TfrmOnGoingDailyEvent&>(form);
      Fill(dialog, c.input);
      dialog.cmdSetupEvent->Click();
      // Read before the Cancel click, which ends the dialog and would replace the result.
      result = dialog.ModalResult();
      if (c.check) c.check(dialog);
      dialog.cmdCancelEvent->Click();
    });
    diary.CreateOngoingDailyEvents();
    EXPECT_EQ(result, mrNone) << c.message;
    // Compares the whole list, so a second message after the first refusal fails the test too.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
  }
}

// An all-day event opened from the window goes through the event editor, unlike the all-day
// series, and has its own start and length: 08:30 and 9 hours instead of 09:00 and 8.
TEST_F(DiaryExtrasTest, AllDayEventsStartAtHalfPastEightAndAreRefusedInThePast) {
  TfrmMainDiary& diary = Start(false);
  diary.MainDayView->SetDate(Day() - 1);
  diary.actAllDayEventExecute();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You cannot create an event for a date or time in the past."});

  diary.MainDayView->SetDate(Day());
  driver_->OnModal([this](TForm& form) {
    auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
    // The start is settled by the command, so the editor shows it but does not let the user change
    // it.
    EXPECT_FALSE(editor.txtStartDate->isEnabled());
    EXPECT_FALSE(editor.txtStartTime->isEnabled());
    EXPECT_TRUE(editor.rdoAlarm->isChecked());
    EXPECT_EQ(editor.txtHours->Text(), "9");
    EXPECT_EQ(editor.txtMins->Text(), "0");
    // Writes to the dataset row being edited instead of typing into the title box; OK then stores
    // that row.
    dm_->cdsDiary.FieldByName("Title").SetAsString("Training day");
    editor.cmdOK->Click();
  });
  diary.actAllDayEventExecute();
  const std::string id = ReminderIDOf(Owner(), Day(8, 30));
  // The 9 hours are stored as 540 minutes, and 08:25 is the 08:30 start less 5 minutes.
  EXPECT_EQ(Rows("Select ReminderID, StartTime, Duration, ImageIndex, BeforeTime From Diary "
                 "Where Title = 'Training day'"),
            std::vector<std::string>{id + "|" + TimeText(8, 30) + "|540|0|" + TimeText(8, 25)});
  EXPECT_TRUE(AlarmRowOf(id).reminder);

  // A meeting whose invitations are cancelled leaves neither row nor alarm row.
  driver_->OnModal([this](TForm& form) {
    auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
    dm_->cdsDiary.FieldByName("Title").SetAsString("Offsite");
    editor.rdoMeeting->setChecked(true);
    editor.cmdOK->Click();
  });
  // The prompts come in this order: the editor, the question about inviting others, then the
  // invitation window. The window is cancelled after its name has been noted.
  driver_->AnswerMessage(mrYes);  // invite others
  std::string invitation;
  driver_->OnModal([&invitation](TForm& form) {
    invitation = form.Name();
    form.SetModalResult(mrCancel);
  });
  diary.actAllDayEventExecute();
  EXPECT_EQ(invitation, "frmNewMeeting");
  EXPECT_EQ(Rows("Select Title From Diary Where Title = 'Offsite'"), std::vector<std::string>{});
  // "Training day" already holds 08:30, so this second all-day event would have been keyed a
  // minute later. The identity to look for is therefore the one of 08:31.
  EXPECT_EQ(AlarmRowOf(ReminderIDOf(Owner(), Day(8, 31))).reminder_id, "");
  EXPECT_EQ(diary.AppointmentList.IndexOfStart(Day(8, 31)), -1);
}

// The titles the filtered cdsDiary shows, in its order.
std::vector<std::string> ListedTitles(TDataSet& diary) {
  std::vector<std::string> titles;
  // Leaves the dataset past its last row, so a caller that needs a certain event has to Locate it
  // again afterwards.
  for (diary.First(); !diary.Eof(); diary.Next()) {
    titles.push_back(diary.FieldByName("Title").AsString());
  }
  return titles;
}

// "Late" is created before "Early", so the order of the list cannot come from the order of
// creation. The edit then moves "Late" three days on, which changes its identity and with it the
// key of its alarm row.
TEST_F(DiaryExtrasTest, TheDaysListShowsOneDayOldestFirstAndItsEditReKeysTheAlarmRow) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(11, 0), {.title = "Late"});
  CreateAt(Day(9, 0), {.title = "Early"});
  CreateAt(Day(9, 0) + 1, {.title = "Tomorrow"});
  const std::string late = ReminderIDOf(Owner(), Day(11, 0));
  // The same time of day three days later: adding 3 to a TDateTime moves the date and keeps the
  // fraction that holds the time.
  const std::string moved = ReminderIDOf(Owner(), Day(11, 0) + 3);
  driver_->ClearPrompts();

  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmDiaryDaysEvents&>(form);
    EXPECT_EQ(list.Caption(), "Days Events");
    EXPECT_TRUE(list.cmdDelete->isEnabled());
    // The list works on the data module's own cdsDiary, so its filter and current row can be
    // checked there while the list is open.
    TDataSet& rows = dm_->cdsDiary;
    EXPECT_EQ(rows.Filter(), "RecordState <> 'Deleted Record' AND StartDate = '14/03/2026'");
    EXPECT_EQ(ListedTitles(rows), (std::vector<std::string>{"Early", "Sales call", "Late"}));
    ASSERT_TRUE(rows.Locate("Title", Variant(std::string("Late")), 0));
    // Queued before EditSelectedEvent, which opens the editor and waits for it.
    AnswerEditor({.title = "Late"}, [this](TfrmSetDiaryEvent& editor) {
      EXPECT_TRUE(editor.cmdOK->isEnabled());
      dm_->cdsDiary.FieldByName("StartDate").SetAsDateTime(Day() + 3);
    });
    list.EditSelectedEvent();
    list.cmdClose->Click();
  });
  diary.ViewDaysEvents(Day(), false);
  // The dataset is shared with the diary window, so a filter left on after closing would hide
  // events there.
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  EXPECT_EQ(Rows("Select ReminderID From Diary Where Title = 'Late'"),
            std::vector<std::string>{moved});
  // An empty reminder_id stands for no alarm row: the old key must be gone, not merely joined by
  // the new one.
  EXPECT_EQ(AlarmRowOf(late).reminder_id, "");
  EXPECT_EQ(AlarmRowOf(moved).reminder_id, moved);
  // The diary reloaded after the list closed.
  EXPECT_EQ(AppointmentAt(Day(11, 0)), -1);
  EXPECT_GE(AppointmentAt(Day(11, 0) + 3), 0);
  // The note that an edit was posted must be taken back once the diary has reloaded.
  EXPECT_FALSE(dm_->DiaryEditPosted);

  // Every event from today on, never yesterday's nor a soft-deleted one.
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Tomorrow")), 0));
  dm_->cdsDiary.Edit();
  // A soft delete: the row stays in the table and only its RecordState takes it out of the lists.
  dm_->cdsDiary.FieldByName("RecordState").SetAsString("Deleted Record");
  dm_->cdsDiary.Post();
  driver_->OnModal([&](TForm& form) {
    // "Late" comes last now that it lies three days on, and "Tomorrow" is missing because of its
    // RecordState.
    EXPECT_EQ(ListedTitles(dm_->cdsDiary),
              (std::vector<std::string>{"Early", "Sales call", "Product demonstration", "Late"}));
    form.SetModalResult(mrCancel);
  });
  diary.ViewDaysEvents(Day(), true);
  // A day without events opens no list.
  diary.ViewDaysEvents(Day() + 10, false);
  // No handler was queued for the day without events, so a list opened for it would have had
  // nothing to close it.
  EXPECT_EQ(driver_->Unanswered().size(), 0u);
}

TEST_F(DiaryExtrasTest, TheDaysListDeletesExactlyOneSelectedEventAndRespectsPartAccess) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(9, 0), {.title = "Early"});
  CreateAt(Day(11, 0), {.title = "Late"});
  const std::string early = ReminderIDOf(Owner(), Day(9, 0));
  ASSERT_EQ(AlarmRowOf(early).reminder_id, early);
  // Locate makes a row current and SetCurrentRowSelected then adds that row to the grid's
  // selection, hence the pair of calls for each title. The ASSERT leaves only this lambda, so the
  // calling test goes on after a title that is not found.
  auto select = [this](TfrmDiaryDaysEvents& list, std::initializer_list<const char*> titles) {
    list.DbGrdDaysEvents->SelectedRows().Clear();
    for (const char* title : titles) {
      ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string(title)), 0));
      list.DbGrdDaysEvents->SelectedRows().SetCurrentRowSelected(true);
    }
  };
  struct Case {
    std::initializer_list<const char*> selected;
    TModalResult answer;  // mrNone: no question expected
  };
  // Nothing selected and two events selected both end without a question. A single selection does
  // ask, and No leaves the event alone.
  const Case untouched[] = {{{}, mrNone}, {{"Early", "Late"}, mrNone}, {{"Early"}, mrNo}};
  for (const Case& c : untouched) {
    driver_->ClearPrompts();
    if (c.answer != mrNone) driver_->AnswerMessage(c.answer);
    // Starts as true, so the false expected below must have come from the list's EventDeleted.
    bool deleted = true;
    driver_->OnModal([&](TForm& form) {
      auto& list = dynamic_cast<TfrmDiaryDaysEvents&>(form);
      select(list, c.selected);
      list.cmdDelete->Click();
      // Delete closes the list even when nothing was deleted, which is why these handlers do not
      // click Close.
      EXPECT_EQ(list.ModalResult(), mrCancel);
      deleted = list.EventDeleted;
    });
    diary.ViewDaysEvents(Day(), false);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(MessageTexts().size(), c.answer == mrNone ? 0u : 1u);
  }
  EXPECT_EQ(Rows("Select Title From Diary Where Title In ('Early', 'Late')").size(), 2u);

  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmDiaryDaysEvents&>(form);
    select(list, {"Early"});
    list.cmdDelete->Click();
  });
  diary.ViewDaysEvents(Day(), false);
  // The question is the second prompt since ClearPrompts, as the list window came up before it.
  EXPECT_EQ(driver_->Prompts()[1].text, "Are you sure you want to delete this record ?");
  EXPECT_EQ(driver_->Prompts()[1].caption, "Dorvik");
  // The row itself is gone, not just marked. Its alarm row and its appointment in the window go
  // with it, while "Late" at 11:00 stays.
  EXPECT_EQ(Rows("Select Title From Diary Where Title = 'Early'").size(), 0u);
  EXPECT_EQ(AlarmRowOf(early).reminder_id, "");
  EXPECT_EQ(AppointmentAt(Day(9, 0)), -1);
  EXPECT_GE(AppointmentAt(Day(11, 0)), 0);

  // "Part" access: neither delete nor the editor's OK.
  diary.Access = "Part";
  // Access is read when the list and the editor open: the list still lets the event be looked at,
  // but offers neither Delete nor OK.
  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmDiaryDaysEvents&>(form);
    EXPECT_FALSE(list.cmdDelete->isEnabled());
    ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Late")), 0));
    // Queued inside the list's handler because the editor opens from there, while the list is
    // still waiting.
    driver_->OnModal([](TForm& editor_form) {
      auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(editor_form);
      EXPECT_FALSE(editor.cmdOK->isEnabled());
      editor.cmdCancel->Click();
    });
    list.EditSelectedEvent();
    form.SetModalResult(mrCancel);
  });
  diary.ViewDaysEvents(Day(), false);
  diary.Access = "Full";
}

TEST_F(DiaryExtrasTest, OfflineTheDaysListOpensAMeetingLockedAndRefusesToDeleteIt) {
  // Start(false) brings about the state in which the delete below is refused as working offline.
  TfrmMainDiary& diary = Start(false);
  // Queued first, because creating a meeting, type 1, asks at once whether to invite others.
  driver_->AnswerMessage(mrNo);  // no invitations
  CreateAt(Day(15, 0), {.title = "Board meeting", .type = 1});
  driver_->ClearPrompts();
  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmDiaryDaysEvents&>(form);
    ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Board meeting")), 0));
    driver_->OnModal([](TForm& editor_form) {
      auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(editor_form);
      EXPECT_FALSE(editor.ChangesAllowed);
      EXPECT_FALSE(editor.grpDuration->isEnabled());
      editor.cmdCancel->Click();
    });
    list.EditSelectedEvent();
    list.DbGrdDaysEvents->SelectedRows().SetCurrentRowSelected(true);
    // The confirmation is still asked and answered Yes. The refusal comes after it, so it is the
    // last message.
    driver_->AnswerMessage(mrYes);
    list.cmdDelete->Click();
    EXPECT_FALSE(list.EventDeleted);
  });
  diary.ViewDaysEvents(Day(), false);
  EXPECT_EQ(MessageTexts().back(),
            "You can not delete a meeting when you are working offline\rPlease connect to the "
            "Server if you need to delete this meeting");
  // One empty string means one row whose RecordState is empty: the meeting was neither removed nor
  // marked as deleted. A removed row would give an empty list instead.
  EXPECT_EQ(Rows("Select RecordState From Diary Where Title = 'Board meeting'"),
            std::vector<std::string>{""});
}

// Opens the list twice from the contacts window, first for a contact without events and then after
// the "Sales call" event has been given to that contact.
TEST_F(DiaryExtrasTest, TheContactsDiaryEventsListAndTheEventView) {
  Start();
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Sales call")), 0));
  const std::string account_no = dm_->cdsDiary.FieldByName("AccountNo").AsString();
  dm_->Navigation().GotoAccount(account_no);
  dm_->Navigation().OpenContactsOfAccount(account_no);
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  auto* contacts = dynamic_cast<TfrmContacts*>(window_->ShowSingle("TfrmContacts"));
  ASSERT_NE(contacts, nullptr);
  // Puts the dataset back on the wanted contact, since the event list follows the contact that is
  // current there and the window has just been opened on it.
  dm_->cdsContacts.Locate("ContactNo", Variant(contact_no), 0);

  // A contact without events: Select does nothing, Close returns without a choice.
  driver_->OnModal([](TForm& form) {
    auto& list = dynamic_cast<TfrmViewDiaryEvents&>(form);
    EXPECT_EQ(list.Caption(), "Diary Events for this Contact");
    // Compares addresses: the list shows the shared dataset itself, not a copy of it.
    EXPECT_EQ(list.dbGrdDiaryEvents->DataSet(), &dmDbiSoloDorvik()->cdsDiary);
    list.cmdSelect->Click();
    // Without a row to choose, Select leaves the list open, so the handler has to close it.
    EXPECT_EQ(list.ModalResult(), mrNone);
    list.cmdClose->Click();
  });
  contacts->DiaryEvents1Click();
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  // Closing the list stores its grid's layout under the form's name.
  EXPECT_TRUE(std::filesystem::exists(Root() + "Data/DBGrids/frmViewDiaryEvents.grd"));

  // With an event, Select shows it read-only.
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Sales call")), 0));
  dm_->cdsDiary.Edit();
  dm_->cdsDiary.FieldByName("ContactNo").SetAsString(contact_no);
  // The view splits the minutes: 90 is shown as 1 hour and 30 minutes.
  dm_->cdsDiary.FieldByName("Duration").SetAsInteger(90);
  dm_->cdsDiary.Post();
  // Two windows follow one another, so two handlers are queued: Select ends the list, and then the
  // read-only view opens.
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmViewDiaryEvents&>(form).cmdSelect->Click(); });
  driver_->OnModal([](TForm& form) {
    auto& view = dynamic_cast<TfrmViewDiaryEventMainProg&>(form);
    EXPECT_EQ(view.Caption(), "Diary Event");
    EXPECT_EQ(view.txtTitle->text(), "Sales call");
    EXPECT_TRUE(view.txtTitle->isReadOnly());
    EXPECT_EQ(view.txtHours->text(), "1");
    EXPECT_EQ(view.txtMins->text(), "30");
    EXPECT_TRUE(view.rdoAlarm->isChecked());
    EXPECT_EQ(view.txtReminderMinutes->text(), "15");
    // isVisibleTo asks whether the button would show along with the view, so the answer does not
    // depend on the view being on screen.
    EXPECT_FALSE(view.cmdOk->isVisibleTo(&view));
    view.cmdClose->Click();
  });
  contacts->DiaryEvents1Click();
  EXPECT_EQ(driver_->Unanswered().size(), 0u);
}

// Checks the date conditions as text, so the date format is set here as in the fixture.
TEST(DiaryPrintout, PeriodsRunMondayToSundayAndWholeMonths) {
  const FormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  DefaultFormatSettings().DateSeparator = '/';
  const std::string week =
      " AND StartDate > '15/03/2026' AND StartDate <= '22/03/2026'";  // Monday 16th to Sunday 22nd
  struct Case {
    const char* period;
    TDateTime date, month_date;
    std::string condition;
  };
  // Sunday the 22nd is the edge: it closes the week begun on Monday the 16th. Its 0.75, 18:00,
  // must not leak into the condition. Months run up to but not including the first of the next
  // one, so December ends at 01/01/2027 and February needs no last day. Weeks and days take the
  // first date and months the second; the one not used is 0.
  const Case cases[] = {
      {"WeeksEvents", EncodeDate(2026, 3, 18), 0, week},
      {"WeeksEvents", EncodeDate(2026, 3, 16), 0, week},
      {"WeeksEvents", EncodeDate(2026, 3, 22) + 0.75, 0, week},
      {"DaysEvents", EncodeDate(2026, 3, 22) + 0.75, 0, " AND StartDate = '22/03/2026'"},
      {"MonthsEvents", 0, EncodeDate(2026, 12, 10),
       " AND StartDate >= '01/12/2026' AND StartDate < '01/01/2027'"},
      {"MonthsEvents", 0, EncodeDate(2026, 2, 28),
       " AND StartDate >= '01/02/2026' AND StartDate < '01/03/2026'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TfrmMainDiary::PeriodCondition(c.period, c.date, c.month_date), c.condition)
        << c.period << " " << c.date;
  }
  // There is no fixture to restore the format. A failed EXPECT does not leave the test, so this
  // line is reached all the same.
  DefaultFormatSettings() = saved;
}

TEST_F(DiaryExtrasTest, TheMonthsPrintoutHasOneSheetPerEventWithItsAccountAndContact) {
  TfrmMainDiary& diary = Start();
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Sales call")), 0));
  const std::string account_no = dm_->cdsDiary.FieldByName("AccountNo").AsString();
  const std::string account_name = dm_->cdsDiary.FieldByName("AccountName").AsString();
  dm_->Navigation().OpenContactsOfAccount(account_no);
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());
  // The account's last contact, so that a sheet which just shows the first one would not pass
  // where there are several.
  dm_->cdsContacts.Last();
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  const std::string contact_name = dm_->cdsContacts.FieldByName("FullName").AsString();
  // Writes events straight into the dataset, without the editor and its questions.
  auto add = [this](const std::string& title, TDateTime start, const std::string& account,
                    const std::string& contact) {
    TDataSet& rows = dm_->cdsDiary;
    rows.Insert();
    rows.FieldByName("ReminderID").SetAsString(ReminderIDOf(Owner(), start));
    rows.FieldByName("UserName").SetAsString(Owner());
    rows.FieldByName("Title").SetAsString(title);
    // A TDateTime counts days, so floor gives the date and the rest is the time: 10:00 is about
    // 0.4167.
    rows.FieldByName("StartDate").SetAsDateTime(std::floor(start));
    rows.FieldByName("StartTime").SetAsDateTime(start - std::floor(start));
    rows.FieldByName("Duration").SetAsInteger(30);
    rows.FieldByName("AccountNo").SetAsString(account);
    rows.FieldByName("ContactNo").SetAsString(contact);
    rows.Post();
  };
  // The events sit on both sides of December's limits: 30 November and 1 January fall just
  // outside, 1 and 31 December just inside. The one on the 15th lies within the month but its
  // title, "Deleted Item", is filtered out, which leaves two sheets.
  add("Last of November", EncodeDateTime(2026, 11, 30, 10, 0, 0, 0), account_no, "");
  add("Visit", EncodeDateTime(2026, 12, 1, 10, 0, 0, 0), account_no, contact_no);
  add("Deleted Item", EncodeDateTime(2026, 12, 15, 10, 0, 0, 0), account_no, "");
  add("Year end", EncodeDateTime(2026, 12, 31, 16, 0, 0, 0), "", "");
  add("New year", EncodeDateTime(2027, 1, 1, 10, 0, 0, 0), account_no, "");
  const TDateTime december = EncodeDate(2026, 12, 10);
  diary.MainDayView->SetDate(december);
  diary.MainWeekView->SetDate(december);
  // The page in front decides the period printed; with the monthly view it is the month of the
  // date set above.
  diary.PageControl1->setCurrentWidget(diary.tsMonthlyView);

  std::vector<TDrawnPage> pages;
  std::string filter;
  driver_->OnModal([&](TForm& form) {
    auto& preview = dynamic_cast<TReportPreview&>(form);
    // Pages and filter are copied while the preview is open, because the filter is taken off again
    // once it closes.
    pages = preview.Pages();
    filter = dm_->cdsDiary.Filter();
    preview.SetModalResult(mrCancel);
  });
  diary.mnuPrint->trigger();
  EXPECT_EQ(filter,
            "Title <> 'Deleted Item' AND RecordState <> 'Deleted Record' AND StartDate >= "
            "'01/12/2026' AND StartDate < '01/01/2027'");
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].ContainsText("Diary Schedule"));
  EXPECT_TRUE(pages[0].ContainsText("01/12/2026"));
  EXPECT_TRUE(pages[0].ContainsText(account_name));
  EXPECT_TRUE(pages[0].ContainsText(contact_name));
  EXPECT_TRUE(pages[0].ContainsText("Demonstartion Done"));
  EXPECT_TRUE(pages[1].ContainsText("31/12/2026"));
  // "Year end" has neither account nor contact, so the details of the sheet before it must not be
  // carried over.
  EXPECT_FALSE(pages[1].ContainsText(account_name));
  EXPECT_FALSE(pages[1].ContainsText(contact_name));
  for (const TDrawnPage& page : pages) {
    EXPECT_FALSE(page.ContainsText("30/11/2026"));
    EXPECT_FALSE(page.ContainsText("15/12/2026"));
    EXPECT_FALSE(page.ContainsText("01/01/2027"));
  }
  EXPECT_EQ(diary.DiaryReport().Page().paper, TPaperKind::kLetter);
  EXPECT_DOUBLE_EQ(diary.DiaryReport().Page().margin_left, 6.35);

  // The designer saves the template the next printout loads.
  const std::string saved = Root() + "Data/Reports/Templates/DiaryTemplate.rtm";
  // Shows that the printout above did not come from a saved template, and that the file checked
  // below is written by the designer.
  ASSERT_FALSE(std::filesystem::exists(saved));
  driver_->OnModal([](TForm& form) {
    auto& designer = dynamic_cast<TReportDesigner&>(form);
    EXPECT_EQ(designer.Caption(), "Diary Report Designer");
    ASSERT_TRUE(designer.Select("ppTitle"));
    ASSERT_TRUE(designer.SetSelectedProperty("caption", "Call Sheets"));
    EXPECT_TRUE(designer.Save());
    form.SetModalResult(mrCancel);
  });
  diary.mnuDesignPrintout->trigger();
  ASSERT_TRUE(std::filesystem::exists(saved));
  // Dropping the report makes the next printout build it again and read the saved template,
  // instead of reusing the one in memory.
  diary.ppReport1.reset();  // as a diary window opened later
  driver_->OnModal([&](TForm& form) {
    pages = dynamic_cast<TReportPreview&>(form).Pages();
    form.SetModalResult(mrCancel);
  });
  // The button leads to the same printout as the menu item, still with December's two sheets but
  // under the new title.
  diary.fcImageBtn1->Click();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].ContainsText("Call Sheets"));
  EXPECT_FALSE(pages[0].ContainsText("Diary Schedule"));
  EXPECT_EQ(driver_->Unanswered().size(), 0u);
}

// The printout walks the data module through its events' accounts and contacts; the account and
// contact the user had chosen are current again afterwards, for the windows that follow them.
TEST_F(DiaryExtrasTest, APrintoutLeavesTheAccountAndContactTheUserChose) {
  TfrmMainDiary& diary = Start();
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Sales call")), 0));
  const std::string printed_account = dm_->cdsDiary.FieldByName("AccountNo").AsString();
  ASSERT_FALSE(printed_account.empty());
  const TDateTime day = dm_->cdsDiary.FieldByName("StartDate").AsDateTime();
  std::string chosen;
  for (const std::string& row : Rows("Select AccountNo From Accounts Order By AccountNo")) {
    // The chosen account must differ from the printed one, or a printout that never went back to
    // it would go unnoticed.
    if (row != printed_account) {
      chosen = row;
      break;
    }
  }
  ASSERT_FALSE(chosen.empty());
  dm_->Navigation().GotoAccount(chosen);
  dm_->Navigation().OpenContactsOfAccount(chosen);
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());
  // The last contact rather than the first, so that reopening the contacts without finding the old
  // row again would show where there are several.
  dm_->cdsContacts.Last();
  const std::string chosen_contact = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  diary.MainDayView->SetDate(day);
  diary.PageControl1->setCurrentWidget(diary.tsDailyView);

  std::string account_while_printing;
  driver_->OnModal([&](TForm& form) {
    // Read while the preview is open, to prove that the printout really had moved away from the
    // chosen account.
    account_while_printing = dm_->cdsAccounts.FieldByName("AccountNo").AsString();
    form.SetModalResult(mrCancel);
  });
  diary.mnuPrint->trigger();
  EXPECT_EQ(account_while_printing, printed_account) << "the sheet showed its event's account";
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), chosen);
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), chosen_contact);
  // The contact rows must be those of the chosen account again, not merely a row with the right
  // ContactNo.
  EXPECT_EQ(dm_->cdsContacts.FieldByName("AccountNo").AsString(), chosen);
  EXPECT_TRUE(SaveScreenshot(*window_, "walk-06-after-the-printout"));
}

std::string Preference(const char* value) {
  return TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary")
      .ReadString("Preferences", value, "<none>");
}

TEST_F(DiaryExtrasTest, PreferencesAreSavedInOrderAndTakeEffectWhereTheyAreRead) {
  // A pointer, because the window is closed and opened again at the end of the test.
  TfrmMainDiary* diary = &Start();
  // OK without changes writes every value as it is shown.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPreferences&>(form);
    EXPECT_EQ(dialog.Caption(), "Preferences");
    EXPECT_EQ(dialog.txtDayViewInterval->text(), "15");
    EXPECT_EQ(dialog.cboScreen->currentText(), "Day View");
    EXPECT_TRUE(dialog.chkContactName->isChecked());
    EXPECT_FALSE(dialog.chkAccountName->isChecked());
    EXPECT_TRUE(dialog.chkEventTitle->isChecked());
    EXPECT_TRUE(dialog.chkReminder->isChecked());
    EXPECT_EQ(dialog.txtReminderMinutes->text(), "5");
    EXPECT_EQ(dialog.cboDiaryHourlyDisplay->currentText(), "12");
    dialog.cmdOK->Click();
  });
  diary->PreferencesExecute();
  // All values are read back as text, with "1" and "0" for ticked and unticked boxes.
  const struct {
    const char* value;
    const char* text;
  } defaults[] = {{"DayViewIntervals", "15"}, {"ShowContact", "1"},
                  {"ShowAccount", "0"},       {"ShowTitle", "1"},
                  {"ShowReminders", "1"},     {"StartupScreen", "Day View"},
                  {"ReminderMinutes", "5"},   {"DayViewHourlyDisplay", "12"}};
  for (const auto& d : defaults) EXPECT_EQ(Preference(d.value), d.text) << d.value;

  // Reminder minutes that are no whole number: the conversion error, the dialog open, nothing
  // written.
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPreferences&>(form);
    // A valid change beside the bad minutes: StartupScreen must still read "Day View" afterwards,
    // so the conversion has to fail before the first value is written.
    dialog.cboScreen->setCurrentText("Month View");
    dialog.txtReminderMinutes->setText("ten");
    dialog.cmdOK->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    dialog.cmdCancel->Click();
  });
  diary->PreferencesExecute();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"'ten' is not a valid integer value"});
  EXPECT_EQ(Preference("StartupScreen"), "Day View");

  // No captions, 24 hours, the month view, "abc" minutes per row.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPreferences&>(form);
    // Handled unlike bad reminder minutes: no message is expected, the dialog closes and 15 is
    // stored.
    dialog.txtDayViewInterval->setText("abc");
    for (QCheckBox* box : {dialog.chkContactName, dialog.chkAccountName, dialog.chkEventTitle}) {
      box->setChecked(false);
    }
    dialog.cboDiaryHourlyDisplay->setCurrentText("24");
    dialog.cboScreen->setCurrentText("Month View");
    dialog.txtReminderMinutes->setText("7");
    dialog.chkReminder->setChecked(false);
    dialog.cmdOK->Click();
  });
  diary->PreferencesExecute();
  EXPECT_EQ(Preference("DayViewIntervals"), "15");
  EXPECT_EQ(Preference("ShowReminders"), "0");
  EXPECT_EQ(Preference("ReminderMinutes"), "7");
  // Without an appointment the loop below would check nothing and pass.
  ASSERT_GT(diary->AppointmentList.Count(), 0);
  for (int i = 0; i < diary->AppointmentList.Count(); ++i) {
    // With contact, account and title all switched off no part of the caption is left. This
    // applies to the open window at once.
    EXPECT_EQ(diary->AppointmentList[i].caption, "");
  }
  EXPECT_FALSE(diary->MainDayView->Hour24());  // at the next opening only

  // A text that is neither 12 nor 24 is not saved.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPreferences&>(form);
    dialog.cboDiaryHourlyDisplay->setCurrentText("36");
    dialog.cmdOK->Click();
  });
  diary->PreferencesExecute();
  // The 24 saved by the dialog before stays in place when "36" is passed over.
  EXPECT_EQ(Preference("DayViewHourlyDisplay"), "24");

  diary->Close();
  // Lets the events left over from closing run before another diary is opened; the old pointer is
  // not used again.
  TApplication::ProcessMessages();
  diary = &OpenDiary();
  // The display hours and the startup view are read on opening, so only the new window shows the
  // values saved above.
  EXPECT_TRUE(diary->MainDayView->Hour24());
  EXPECT_EQ(diary->PageControl1->currentWidget(), diary->tsMonthlyView);
  EXPECT_EQ(diary->MainDayView->Interval(), 15);
}

}  // namespace
}  // namespace dorvik

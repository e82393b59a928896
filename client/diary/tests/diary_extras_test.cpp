// The diary window's extras against a real local server: ongoing series and all-day events, the
// day's events list and the event views, the printout and the preferences.
#include <cmath>

#include <array>
#include <functional>

#include "client/core/cde_form_helpers.h"
#include "client/diary/diary_seams.h"
#include "client/diary/frm_ongoing_daily_event.h"
#include "client/diary/frm_set_diary_event.h"
#include "client/diary/tests/diary_window_fixture.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

// What a test fills into the ongoing-event dialog before "Create Event".
struct SeriesInput {
  TDateTime from = 0, to = 0;
  std::string time = "10:00";
  std::string title = "Stand-up";
  std::string hours = "0", minutes = "15";
  bool all_day = false;
  bool reminder = true;
  std::string remind_before = "5";
  bool weekends = false;
  std::array<bool, 5> weekdays{true, true, true, true, true};
};

class DiaryExtrasTest : public DiaryWindowTest {
 protected:
  void SetUp() override {
    DiaryWindowTest::SetUp();
    saved_formats_ = DefaultFormatSettings();
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    DefaultFormatSettings().DateSeparator = '/';
  }
  void TearDown() override {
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

TEST(OngoingEventDays, FollowTheWeekdayBoxesAndTheWeekendBox) {
  struct Case {
    int from, to;  // days of March 2026 (13th a Friday, 16th a Monday)
    bool weekly, weekends;
    std::array<bool, 5> weekdays;
    std::vector<int> days;
  };
  const std::array<bool, 5> all{true, true, true, true, true};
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

TEST_F(DiaryExtrasTest, DailySeriesSkipUntickedDaysAndASecondSeriesMovesAMinute) {
  TfrmMainDiary& diary = Start();
  SeriesInput first{.from = March(16), .to = March(20), .title = "First"};
  first.weekdays = {true, true, false, true, true};
  Series(false, first);
  EXPECT_EQ(driver_->Prompts().back().text,
            "On Going Event from 16/03/2026 to 20/03/2026 at 10:00 .A reminder will come up at "
            "09:55. Please Confirm");
  EXPECT_EQ(driver_->Prompts().back().caption, "Dorvik Diary");
  EXPECT_EQ(IdentitiesTitled("First"),
            Identities({March(16, 10), March(17, 10), March(19, 10), March(20, 10)}));

  Series(false, {.from = March(16), .to = March(20), .title = "Second"});
  EXPECT_EQ(IdentitiesTitled("Second"), Identities({March(16, 10, 1), March(17, 10, 1),
                                                    March(18, 10), March(19, 10, 1),
                                                    March(20, 10, 1)}));
  EXPECT_EQ(Rows("Select StartTime, Duration, Reminder, BeforeTime, ReminderMinutes, ImageIndex, "
                 "CreatedBy From Diary Where ReminderID = " +
                 QuotedStr(ReminderIDOf(Owner(), March(17, 10, 1)))),
            std::vector<std::string>{"10:00|15|True|09:55|5|0|" + diary.CreatorFullName});
  const AlarmRow alarm = AlarmRowOf(ReminderIDOf(Owner(), March(17, 10, 1)));
  EXPECT_TRUE(alarm.reminder);
  EXPECT_NEAR(alarm.before_time, EncodeTime(9, 55, 0, 0), 1e-9);
  EXPECT_GE(diary.AppointmentList.IndexOfStart(March(18, 10)), 0);
  EXPECT_NEAR(diary.CalendarDate(), Day(), 1e-9);

  // One day, and a finish before the start; No to the question writes nothing.
  Series(false, {.from = March(23), .to = March(23), .title = "Once"});
  EXPECT_EQ(IdentitiesTitled("Once"), Identities({March(23, 10)}));
  Series(false, {.from = March(24), .to = March(23), .title = "Never"});
  EXPECT_EQ(IdentitiesTitled("Never"), std::vector<std::string>{});
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmOnGoingDailyEvent&>(form);
    dialog.txtTitle->setText("Declined");
    dialog.chkReminder->setChecked(false);
    dialog.cmdSetupEvent->Click();
  });
  driver_->AnswerMessage(mrNo);
  diary.CreateOngoingDailyEvents();
  EXPECT_EQ(driver_->Prompts().back().text.find("On Going Event from 14/03/2026 to 14/03/2026 at "),
            0u);
  EXPECT_EQ(driver_->Prompts().back().text.find("reminder"), std::string::npos);
  EXPECT_EQ(IdentitiesTitled("Declined"), std::vector<std::string>{});
}

TEST_F(DiaryExtrasTest, WeeklyAndAllDaySeriesAndTheDialogsChecks) {
  TfrmMainDiary& diary = Start();
  Series(true, {.from = March(2), .to = March(16), .title = "Weekly"});
  EXPECT_EQ(IdentitiesTitled("Weekly"),
            Identities({March(2, 10), March(9, 10), March(16, 10)}));
  SeriesInput all_day{.from = March(16), .to = March(16), .title = "Away"};
  all_day.all_day = true;
  all_day.remind_before = "10";
  Series(false, all_day);
  EXPECT_EQ(Rows("Select StartTime, Duration, BeforeTime From Diary Where Title = 'Away'"),
            std::vector<std::string>{"09:00|480|08:50"});
  // A lead reaching back past midnight stops at 00:00, as in the editor.
  Series(false, {.from = March(17), .to = March(17), .time = "00:10", .title = "Early",
                 .remind_before = "30"});
  EXPECT_EQ(Rows("Select BeforeTime From Diary Where Title = 'Early'"),
            std::vector<std::string>{"00:00"});

  struct Case {
    SeriesInput input;
    std::string message;
    std::function<void(TfrmOnGoingDailyEvent&)> check;
  };
  const Case cases[] = {
      {{.time = "25:99"}, "This is not a valid time",
       [](TfrmOnGoingDailyEvent& d) { EXPECT_EQ(d.txtTime->text(), "08:00"); }},
      {{.remind_before = "five"},
       "You have entered an invalid amount for your event reminder minutes", {}},
      {{.title = ""}, "You must put in a title for these events", {}},
      {{.hours = "0", .minutes = "0"}, "You must put in a valid duration",
       [](TfrmOnGoingDailyEvent& d) {
         EXPECT_EQ(d.txtMins->Text(), "15");
         EXPECT_EQ(d.txtHours->Text(), "");
       }},
      {{.hours = "x", .minutes = "y"}, "You must put in a valid duration", {}},
  };
  for (const Case& c : cases) {
    driver_->ClearPrompts();
    TModalResult result = mrOk;
    driver_->OnModal([&](TForm& form) {
      auto& dialog = dynamic_cast<TfrmOnGoingDailyEvent&>(form);
      Fill(dialog, c.input);
      dialog.cmdSetupEvent->Click();
      result = dialog.ModalResult();
      if (c.check) c.check(dialog);
      dialog.cmdCancelEvent->Click();
    });
    diary.CreateOngoingDailyEvents();
    EXPECT_EQ(result, mrNone) << c.message;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
  }
}

TEST_F(DiaryExtrasTest, AllDayEventsStartAtHalfPastEightAndAreRefusedInThePast) {
  TfrmMainDiary& diary = Start(false);
  diary.MainDayView->SetDate(Day() - 1);
  diary.actAllDayEventExecute();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You cannot create an event for a date or time in the past."});

  diary.MainDayView->SetDate(Day());
  driver_->OnModal([this](TForm& form) {
    auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
    EXPECT_FALSE(editor.txtStartDate->isEnabled());
    EXPECT_FALSE(editor.txtStartTime->isEnabled());
    EXPECT_TRUE(editor.rdoAlarm->isChecked());
    EXPECT_EQ(editor.txtHours->Text(), "9");
    EXPECT_EQ(editor.txtMins->Text(), "0");
    dm_->cdsDiary.FieldByName("Title").SetAsString("Training day");
    editor.cmdOK->Click();
  });
  diary.actAllDayEventExecute();
  const std::string id = ReminderIDOf(Owner(), Day(8, 30));
  EXPECT_EQ(Rows("Select ReminderID, StartTime, Duration, ImageIndex, BeforeTime From Diary "
                 "Where Title = 'Training day'"),
            std::vector<std::string>{id + "|08:30|540|0|08:25"});
  EXPECT_TRUE(AlarmRowOf(id).reminder);

  // A meeting whose invitations are cancelled leaves neither row nor alarm row.
  driver_->OnModal([this](TForm& form) {
    auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
    dm_->cdsDiary.FieldByName("Title").SetAsString("Offsite");
    editor.rdoMeeting->setChecked(true);
    editor.cmdOK->Click();
  });
  driver_->AnswerMessage(mrYes);  // invite others
  std::string invitation;
  driver_->OnModal([&invitation](TForm& form) {
    invitation = form.Name();
    form.SetModalResult(mrCancel);
  });
  diary.actAllDayEventExecute();
  EXPECT_EQ(invitation, "frmNewMeeting");
  EXPECT_EQ(Rows("Select Title From Diary Where Title = 'Offsite'"), std::vector<std::string>{});
  EXPECT_EQ(AlarmRowOf(ReminderIDOf(Owner(), Day(8, 31))).reminder_id, "");
  EXPECT_EQ(diary.AppointmentList.IndexOfStart(Day(8, 31)), -1);
}

}  // namespace
}  // namespace dorvik

// The diary window against a real local server: events created, opened and deleted through the
// editor, their identities and rows in Diary, and the reminder table kept in step.
#include <algorithm>
#include <filesystem>

#include "client/accounts/contacts/frm_select_single_contact.h"
#include "client/diary/calendar/diary_seams.h"
#include "client/diary/tests/diary_window_fixture.h"
#include "client/diary/todo/frm_todo_retieve_data.h"
#include "platform/os/autostart.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/display_formats.h"

namespace dorvik {
namespace {

// Drives the diary window through its editor, its chooser and its delete command, then compares
// the Diary rows read by SQL with the window's AppointmentList and the reminder table. Dialogs are
// modal, so a test hands the driver its answer through OnModal, AnswerMessage or AnswerEditor
// before the call that opens the dialog. An event is looked up by the identity that ReminderIDOf
// builds from owner and start minute, and the same identity keys its reminder row. Several tests
// write straight into cdsDiary or the central tables to set up a state; the window takes such a
// change in at its next load.
TEST_F(DiaryWindowTest, TwoEventsAtOneMinuteGetConsecutiveIdentitiesAndKeepTheirTime) {
  TfrmMainDiary& diary = Start();
  EXPECT_EQ(diary.Access, "Full");
  EXPECT_EQ(diary.ShownOwner, Owner());

  CreateAt(Day(9, 0), {.title = "First"});
  CreateAt(Day(9, 0), {.title = "Second"});
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});

  // The identity holds the owner and a minute, so two events at 09:00 would share one. The second
  // takes the next minute, 09:01, for its identity, while its StartTime column stays 09:00.
  const std::string nine = ReminderIDOf(Owner(), Day(9, 0));
  const std::string nine_one = ReminderIDOf(Owner(), Day(9, 1));
  // BeforeTime is the start less the reminder minutes: 09:00 less 15 gives 08:45. The second row
  // has 08:45 too, which shows that the sum uses StartTime and not the 09:01 of its identity.
  EXPECT_EQ(Rows("Select Title, ReminderID, StartTime, Duration, ImageIndex, BeforeTime, "
                 "ReminderMinutes From Diary Where Title In ('First', 'Second') Order By Title"),
            (std::vector<std::string>{
                "First|" + nine + "|" + TimeText(9, 0) + "|30|0|" + TimeText(8, 45) + "|15",
                "Second|" + nine_one + "|" + TimeText(9, 0) + "|30|0|" + TimeText(8, 45) + "|15"}));
  // The sample's three events and the two new ones.
  ASSERT_EQ(diary.AppointmentList.Count(), 5);
  // The list is searched by the minute of the identity: "Second" is found at 09:01 although its
  // row says that it starts at 09:00. Later tests rely on this when they open an event by its
  // minute.
  EXPECT_EQ(diary.AppointmentList[AppointmentAt(Day(9, 0))].caption, "First");
  EXPECT_EQ(diary.AppointmentList[AppointmentAt(Day(9, 1))].caption, "Second");
  EXPECT_TRUE(AlarmRowOf(nine).reminder);
  EXPECT_TRUE(AlarmRowOf(nine_one).reminder);
  // Day(9, 0) - Day() leaves the time as a fraction of a day, 9 / 24 = 0.375. The subtraction of
  // two large doubles can round, so the comparison allows 1e-9 of a day, less than a tenth of a
  // millisecond.
  EXPECT_NEAR(AlarmRowOf(nine_one).start_time, Day(9, 0) - Day(), 1e-9);
}

// The diary's "12" or "24" hour display is its day grid's alone: opening the diary leaves the
// client's one time format, which the status bar's clock shows, as it was.
TEST_F(DiaryWindowTest, TheHourDisplayIsTheDayGridsAloneAndTheClientKeepsItsTimeFormat) {
  // This is a copy, not a reference to the global settings. A reference would follow a change made
  // by the diary, and the comparisons below would then hold whatever happened.
  const FormatSettings before = DefaultFormatSettings();
  auto grid_captions = [](TfrmMainDiary& diary) {
    std::vector<std::string> captions;
    for (int row = 0; row < diary.MainDayView->rowCount(); ++row) {
      // A QTableWidget returns null for a cell that was never given an item, so such rows are
      // skipped instead of read.
      if (QTableWidgetItem* item = diary.MainDayView->item(row, 0)) {
        captions.push_back(item->text().toStdString());
      }
    }
    return captions;
  };
  // Calls the clock's timer handler directly, so the panel is rewritten now and the test need not
  // wait for the real interval.
  auto clock_text = [this] {
    window_->tmrClock.OnTimer();
    return window_->stsStartScreen->Panel(5).Text();
  };
  bool started = false;
  for (const char* hours : {"12", "24"}) {
    SCOPED_TRACE(hours);
    // The preference has to be stored before the window opens, as the opening is what applies it
    // here. The diary is closed at the end of a pass so that the second value meets a fresh
    // opening.
    TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary")
        .WriteString("Preferences", "DayViewHourlyDisplay", hours);
    // Start also brings up the client, which may happen once in a test, so the second pass opens
    // the diary alone.
    TfrmMainDiary* diary = started ? &OpenDiary() : &Start();
    started = true;
    EXPECT_EQ(DefaultFormatSettings().ShortTimeFormat, before.ShortTimeFormat);
    EXPECT_EQ(DefaultFormatSettings().LongTimeFormat, before.LongTimeFormat);
    // The text includes seconds, so this equality needs a clock that stands still between the tick
    // and the call of Now(). The next line pins that clock at 8:00:00 AM, which also proves that
    // "24" does not reach the status bar.
    EXPECT_EQ(clock_text(), FormatDateTime("ddddd tt", Now(), before));
    EXPECT_NE(clock_text().find("8:00:00 AM"), std::string::npos) << clock_text();
    const std::vector<std::string> captions = grid_captions(*diary);
    const bool hour24 = std::string(hours) == "24";
    // The afternoon hour tells the two displays apart, where 9:00 might look alike in both. The
    // count must be exactly 1: 0 means that the preference was not applied, 2 that an hour is
    // captioned twice.
    EXPECT_EQ(std::count(captions.begin(), captions.end(), hour24 ? "16:00" : "4:00 pm"), 1);
    EXPECT_TRUE(SaveScreenshot(*window_, std::string("walk-13-diary-open-") + hours));
    diary->Close();
    TApplication::ProcessMessages();
  }
}

TEST_F(DiaryWindowTest, OkOnAnUnchangedEventKeepsItsIdentityAndANewDateReKeysIt) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(9, 0), {.title = "First"});
  CreateAt(Day(9, 0), {.title = "Second"});
  const std::string nine_one = ReminderIDOf(Owner(), Day(9, 1));

  // The second event (moved to 09:01) opened and closed with OK as it is.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSetDiaryEvent&>(form).cmdOK->Click(); });
  // This event starts at 09:00 but is keyed 09:01. An editor that worked out the identity afresh
  // at OK would give it another key, so leaving the start alone must leave the key alone.
  diary.EditDiaryEvent(AppointmentAt(Day(9, 1)));
  EXPECT_EQ(Rows("Select ReminderID From Diary Where Title = 'Second'"),
            std::vector<std::string>{nine_one});
  // The count is taken before the move and compared after it. An equal count, with the new key
  // present and the old one gone, means that the alarm row was re-keyed and not doubled.
  const std::size_t alarm_rows = AlarmRows().size();
  EXPECT_EQ(AlarmRowOf(nine_one).reminder_id, nine_one);

  // A new start date moves the event and its alarm row to the new identity.
  AnswerEditor({.title = "Second"}, [this](TfrmSetDiaryEvent&) {
    // Sets the field on the dataset the editor is bound to, in place of picking a date. TDateTime
    // counts in days, so + 2 is two days later at the same time.
    dm_->cdsDiary.FieldByName("StartDate").SetAsDateTime(Day() + 2);
  });
  diary.EditDiaryEvent(AppointmentAt(Day(9, 1)));
  // On the new day 09:00 is free, so the event gets the plain 09:00 identity. The extra minute it
  // carried on the old day, where "First" held 09:00, is not taken along.
  const std::string moved = ReminderIDOf(Owner(), Day(9, 0) + 2);
  EXPECT_EQ(Rows("Select ReminderID From Diary Where Title = 'Second'"),
            std::vector<std::string>{moved});
  EXPECT_EQ(AlarmRowOf(moved).reminder_id, moved);
  EXPECT_EQ(AlarmRowOf(nine_one).reminder_id, "");
  EXPECT_EQ(AlarmRows().size(), alarm_rows);
}

TEST_F(DiaryWindowTest, AnEventWithoutReminderGetsItsAlarmRowAtTheNextLoad) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(11, 0), {.title = "Quiet", .reminder = false});
  // The load after the creation already gives it its row, Reminder false.
  const std::string id = ReminderIDOf(Owner(), Day(11, 0));
  // AlarmRowOf gives an empty reminder_id when there is no row. The row must be known to exist
  // first, or the false on the next line would say nothing about it.
  ASSERT_EQ(AlarmRowOf(id).reminder_id, id);
  EXPECT_FALSE(AlarmRowOf(id).reminder);

  // A reminder the alarm program switched off: a load leaves the row, an edit copies the
  // diary's Reminder back.
  CreateAt(Day(14, 0), {.title = "Loud"});
  const std::string loud = ReminderIDOf(Owner(), Day(14, 0));
  SwitchOffInAlarmTable(loud);
  // The flag in the settings tells the diary that the alarm table was changed from outside. The
  // tick acts on it and then sets it back, so that one change is handled once.
  SetSetting("RunningOptions", "EventReminderChanged", "1");
  EXPECT_TRUE(diary.TimerAlerterChanged->Tick());
  // The default passed is true, so a missing value would fail here. The tick must have written
  // false, not just removed the entry.
  EXPECT_EQ(TRegIniFile().ReadBool("RunningOptions", "EventReminderChanged", true), false);
  EXPECT_EQ(AlarmRowOf(loud).reminder_id, loud);
  EXPECT_FALSE(AlarmRowOf(loud).reminder);
  AnswerEditor({.title = "Loud"});
  diary.EditDiaryEvent(AppointmentAt(Day(14, 0)));
  EXPECT_TRUE(AlarmRowOf(loud).reminder);
}

TEST_F(DiaryWindowTest, DeletingInPersonalModeRemovesTheRowAndItsAlarmRow) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(10, 0), {.title = "Gone soon"});
  const std::string id = ReminderIDOf(Owner(), Day(10, 0));
  ASSERT_EQ(AlarmRowOf(id).reminder_id, id);
  const int shown = diary.AppointmentList.Count();
  diary.MainDayView->SelectAppointment(AppointmentAt(Day(10, 0)));
  // The refusal comes first, because after a real delete there would be no row left to show that
  // "No" keeps it.
  driver_->AnswerMessage(mrNo);
  diary.DeleteDiaryEvent();
  EXPECT_EQ(Rows("Select Title From Diary Where Title = 'Gone soon'").size(), 1u);

  // The event is selected again before the second attempt, as DeleteDiaryEvent works on the
  // selection of the day view.
  diary.MainDayView->SelectAppointment(AppointmentAt(Day(10, 0)));
  driver_->AnswerMessage(mrYes);
  diary.DeleteDiaryEvent();
  EXPECT_EQ(driver_->Prompts().back().text, "Are you sure you want to delete the current event ?");
  EXPECT_EQ(Rows("Select Title From Diary Where Title = 'Gone soon'").size(), 0u);
  EXPECT_EQ(AlarmRowOf(id).reminder_id, "");
  EXPECT_EQ(diary.AppointmentList.Count(), shown - 1);
  // Puts the day view on 10:00, which the delete has just emptied, so that no appointment is
  // selected. The next delete must then stop with a message before it asks for confirmation.
  diary.MainDayView->SetDate(Day(10, 0));
  diary.MainDayView->SelectTime(Day(10, 0) - Day());

  // MessageTexts would still hold the confirmations from above. Cleared, it must hold exactly the
  // one text of the next call.
  driver_->ClearPrompts();
  diary.DeleteDiaryEvent();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No event has been selected"});
}

TEST_F(DiaryWindowTest, OfflineADeletedEventIsMarkedAndAMeetingIsRefused) {
  TfrmMainDiary& diary = Start(false);
  // These two checks fix the mode the test is about. In personal mode a delete removes the row,
  // and online a meeting can be withdrawn, so in either of those the expectations below would be
  // wrong.
  ASSERT_FALSE(dm_->PersonalMode);
  ASSERT_FALSE(dm_->IsOnline());
  CreateAt(Day(10, 0), {.title = "Call back"});
  // Creating a meeting asks about invitations, so the answer must be waiting before CreateAt. The
  // check after it finds one question for two new events: the plain event asks nothing.
  driver_->AnswerMessage(mrNo);  // no invitations
  CreateAt(Day(15, 0), {.title = "Board meeting", .type = 1});
  EXPECT_EQ(
      MessageTexts(),
      std::vector<std::string>{"Do you want to invite other internal employees to this meeting ?"});
  driver_->ClearPrompts();

  diary.MainDayView->SelectAppointment(AppointmentAt(Day(15, 0)));
  driver_->AnswerMessage(mrYes);
  diary.DeleteDiaryEvent();
  // The user confirms first and is refused afterwards, so the refusal is the last message and not
  // the only one. The \r in it separates the lines of the message box.
  EXPECT_EQ(MessageTexts().back(),
            "You can not delete a meeting when you are working offline\rPlease connect to the "
            "Server if you need to delete this meeting");
  EXPECT_EQ(driver_->Prompts().back().caption, "Dorvik");
  // An empty RecordState is that of a live row. The refusal must come before the row is touched.
  EXPECT_EQ(Rows("Select RecordState From Diary Where Title = 'Board meeting'"),
            std::vector<std::string>{""});

  diary.MainDayView->SelectAppointment(AppointmentAt(Day(10, 0)));
  driver_->AnswerMessage(mrYes);
  diary.DeleteDiaryEvent();
  EXPECT_EQ(Rows("Select RecordState From Diary Where Title = 'Call back'"),
            std::vector<std::string>{"Deleted Record"});
  // Offline the Diary row stays and is only marked, yet its alarm row goes at once, so a deleted
  // event gives no more alarms. The refused meeting keeps its alarm row.
  EXPECT_EQ(AlarmRowOf(ReminderIDOf(Owner(), Day(10, 0))).reminder_id, "");
  const std::string meeting = ReminderIDOf(Owner(), Day(15, 0));
  EXPECT_EQ(AlarmRowOf(meeting).reminder_id, meeting);
}

TEST_F(DiaryWindowTest, TheEditorChecksItsFieldsInOrder) {
  TfrmMainDiary& diary = Start();
  struct Case {
    EventInput input;
    std::string message;
  };
  // A case changes just the inputs under test and leaves the others at their defaults. "0" and "0"
  // are both numbers but add up to no duration. 1440 minutes is 24 x 60, a whole day, and with -5
  // it parses as a number, so these two pass the field check and end in the general refusal.
  const Case cases[] = {
      {{.hours = "x"}, "The duration hours are invalid"},
      {{.hours = "1", .minutes = "y"}, "The duration minutes are invalid"},
      {{.hours = "0", .minutes = "0"}, "Duration not valid"},
      {{.reminder_minutes = ""},
       "You have entered an invalid amount for your event reminder minutes"},
      {{.reminder_minutes = "1440"}, "Can't update the diary request"},
      {{.reminder_minutes = "-5"}, "Can't update the diary request"},
  };
  for (const Case& c : cases) {
    driver_->ClearPrompts();
    TModalResult result = mrNone;
    // A refused OK leaves ModalResult at mrNone and the editor open. The result is therefore read
    // before Cancel, which is needed to let CreateDiaryEvent return. The captured references are
    // good only because that call ends within the same pass of the loop.
    driver_->OnModal([&](TForm& form) {
      auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
      editor.txtHours->SetText(c.input.hours);
      editor.txtMins->SetText(c.input.minutes);
      editor.txtReminderMinutes->setText(QString::fromStdString(c.input.reminder_minutes));
      editor.cmdOK->Click();
      result = editor.ModalResult();
      editor.cmdCancel->Click();
    });
    diary.MainDayView->SetDate(Day());
    diary.MainDayView->SelectTime(Day(9, 0) - Day());
    diary.CreateDiaryEvent();
    EXPECT_EQ(result, mrNone) << c.message;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
  }
  // IndexOfStart gives -1 for a start it does not find. None of the cancelled attempts may leave
  // an event behind, and 09:00 must be free for the event created below.
  EXPECT_EQ(diary.AppointmentList.IndexOfStart(Day(9, 0)), -1);

  // A letter typed into the reminder minutes is dropped at once; 2 h 30 and 90 minutes' lead.
  driver_->OnModal([this](TForm& form) {
    auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
    EXPECT_TRUE(editor.rdoMeeting->isChecked());  // a new event is a meeting until changed
    EXPECT_TRUE(editor.pckDiaryLocation->isVisibleTo(&editor));
    // The whole entry is dropped, not just the letter: "9a" leaves an empty field and not "9".
    editor.txtReminderMinutes->setText("9a");
    EXPECT_EQ(editor.txtReminderMinutes->text(), "");
    editor.txtReminderMinutes->setText("90");
    editor.txtHours->SetText("2");
    editor.txtMins->SetText("30");
    dm_->cdsDiary.FieldByName("Title").SetAsString("Planning");
    editor.cmdOK->Click();
  });
  diary.CreateDiaryEvent();
  // 2 hours 30 are stored as 2 x 60 + 30 = 150 minutes, and 90 minutes before 09:00 is 07:30.
  // ImageIndex is 1 because the event was left a meeting. The day view still stands at 09:00 from
  // the last case, which gives the start.
  EXPECT_EQ(Rows("Select Title, Duration, BeforeTime, ImageIndex From Diary Where ReminderID = " +
                 QuotedStr(ReminderIDOf(Owner(), Day(9, 0)))),
            std::vector<std::string>{"Planning|150|" + TimeText(7, 30) + "|1"});
}

TEST_F(DiaryWindowTest, TheEditorLinksTheEventToTheContactPicked) {
  TfrmMainDiary& diary = Start();
  diary.MainDayView->SetDate(Day());
  diary.MainDayView->SelectTime(Day(16, 0) - Day());
  bool contact_optional = false;
  AnswerEditor({.title = "Visit"}, [&](TfrmSetDiaryEvent& editor) {
    // The picker opens from a button of the editor while the editor itself is modal, so its
    // handler is set from inside the editor's handler, just before the click.
    driver_->OnModal([&](TForm& form) {
      auto& picker = dynamic_cast<TfrmSelectSingleContact&>(form);
      contact_optional = picker.ContactOptional;
      picker.AccountNo = "A-1";
      picker.AccountName = "Ashgrove Logistics";
      picker.ContactNo = "C-7";
      picker.ContactName = "Jo Bloggs";
      picker.SetModalResult(mrOk);
    });
    editor.cmdGetContact->click();
    EXPECT_TRUE(SaveScreenshot(editor, "diary_event_editor"));
  });
  diary.CreateDiaryEvent();
  // The flag starts as false and is set by the picker's handler, so this also proves that the
  // picker was opened at all.
  EXPECT_TRUE(contact_optional);
  EXPECT_EQ(Rows("Select AccountNo, AccountName, ContactNo, ContactName From Diary Where Title = "
                 "'Visit'"),
            std::vector<std::string>{"A-1|Ashgrove Logistics|C-7|Jo Bloggs"});
  const int visit = AppointmentAt(Day(16, 0));
  ASSERT_GE(visit, 0);
  EXPECT_EQ(diary.AppointmentList[visit].caption, "Jo Bloggs/Visit");
}

TEST_F(DiaryWindowTest, AnotherUsersDiaryIsSeenWithItsAccessAndLeftOnClosing) {
  TfrmMainDiary& diary = StartOnline();
  ASSERT_EQ(diary.ShownOwner, "ALICE");
  EXPECT_EQ(diary.Caption(), "Looking at the diary of Alice Archer");
  auto choose = [this](const std::string& user, const std::string& access) {
    // The handler runs after choose has returned, so it takes user and access by value. References
    // to the parameters would be dangling by then.
    driver_->OnModal([user, access](TForm& form) {
      auto& chooser = dynamic_cast<TOtherDiariesWindow&>(form);
      // This is checked at both uses of choose. The second one happens while Bob's diary is shown,
      // so the chooser must be given the user's own name and not that of the diary on the screen.
      EXPECT_EQ(chooser.OwnerName, "ALICE");
      chooser.ChosenUserName = user;
      chooser.Access = access;
      chooser.SetModalResult(mrOk);
    });
  };

  // Cancelled: the own diary stays, creating is still allowed.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  diary.ViewAnotherDiary();
  EXPECT_EQ(diary.Access, "Cancelled");
  EXPECT_FALSE(diary.OtherDiaryShown);

  choose("bob", "Part");
  diary.ViewAnotherDiary();
  ASSERT_TRUE(diary.OtherDiaryShown);
  EXPECT_EQ(diary.ShownOwner, "BOB");
  // The chooser returned "bob" in small letters. The query's parameter and ShownOwner hold "BOB",
  // the spelling that the Diary rows and identities use.
  EXPECT_EQ(dm_->cdsDiary.Params().ParamByName("sUserName").AsString(), "BOB");
  EXPECT_EQ(diary.Caption(), "Looking at the diary of Bob Baker");
  for (QAction* off : {diary.mnuDeleteEvent, diary.mnuOngoingDaily, diary.mnuOngoingWeekly,
                       diary.mnuAllDayEvent, diary.mnuRefreshDiary, diary.mnuTools->menuAction(),
                       diary.mnuMeetings->menuAction(), diary.actCheckInvites, diary.actViewMeeting,
                       diary.actOngoingDaily, diary.actOngoingWeekly, diary.actDeleteEvent}) {
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  }
  // The way to another diary must stay open here, as it is used again below to return with full
  // access.
  EXPECT_TRUE(diary.mnuViewOtherDiary->isEnabled());
  driver_->ClearPrompts();
  diary.CreateDiaryEvent();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "You only have rights to view this diary.\rYou cannot make any "
                                "changes to it"});

  // With full access the delete action stays, and an event made there is the other user's.
  choose("bob", "Full");
  diary.ViewAnotherDiary();
  EXPECT_TRUE(diary.actDeleteEvent->isEnabled());
  driver_->AnswerMessage(mrNo);
  CreateAt(Day(9, 0), {.title = "For Bob", .type = 1});
  // Both the owner column and the identity must be Bob's. An identity built from ALICE would key
  // the event to the wrong diary.
  EXPECT_EQ(Rows("Select UserName, ReminderID From Diary Where Title = 'For Bob'"),
            std::vector<std::string>{"BOB|" + ReminderIDOf("BOB", Day(9, 0))});
  EXPECT_EQ(AlarmRowOf(ReminderIDOf("BOB", Day(9, 0))).reminder_id, "")
      << "no reminder rows for another user's diary";

  // Closing goes back to the own diary first.
  diary.Close();
  TApplication::ProcessMessages();
  // The parameter belongs to the data module, which outlives the window. Left at BOB, it would
  // give Bob's rows to the next reader of cdsDiary.
  EXPECT_EQ(dm_->cdsDiary.Params().ParamByName("sUserName").AsString(), "ALICE");
}

TEST_F(DiaryWindowTest, DeletingAMeetingWithdrawsItFromItsAttendeesOnly) {
  TfrmMainDiary& diary = StartOnline();
  driver_->AnswerMessage(mrNo);
  CreateAt(Day(15, 0), {.title = "Plan", .type = 1});
  const std::string meeting = ReminderIDOf("ALICE", Day(15, 0));
  {
    // Bob accepted the invitation; he also has a meeting of his own at that minute.
    marl::TMarlTable invitations;
    invitations.SetTableName(CentralFolder() + "Data/Marl/DiaryInvitations");
    invitations.Open();
    invitations.Insert();
    invitations.FieldByName("InviteID").SetAsString("ALICE1");
    invitations.FieldByName("UniqueDiaryID").SetAsString(meeting);
    invitations.FieldByName("InvitersName").SetAsString("ALICE");
    invitations.FieldByName("UserName").SetAsString("BOB");
    invitations.FieldByName("Accepted").SetAsBoolean(true);
    invitations.FieldByName("InviteReceived").SetAsBoolean(true);
    invitations.FieldByName("DateOfMeeting").SetAsDateTime(Day());
    invitations.FieldByName("TimeOfMeeting").SetAsDateTime(Day(15, 0) - Day());
    invitations.FieldByName("RecordState").SetAsString("");
    invitations.Post();
    marl::TMarlTable rows;
    rows.SetTableName(CentralFolder() + "Data/Marl/Diary");
    rows.Open();
    // Both rows have the same user, minute and so the same ReminderID; CreatedBy is what separates
    // Alice's meeting from Bob's own. A delete that went by ReminderID alone would take both.
    for (const char* created_by : {"Alice Archer", "Bob Baker"}) {
      rows.Insert();
      rows.FieldByName("DiaryID").SetAsString(std::string("BOB-") + created_by);
      rows.FieldByName("ReminderID").SetAsString(ReminderIDOf("BOB", Day(15, 0)));
      rows.FieldByName("UserName").SetAsString("BOB");
      rows.FieldByName("StartDate").SetAsDateTime(Day());
      rows.FieldByName("StartTime").SetAsDateTime(Day(15, 0) - Day());
      rows.FieldByName("ImageIndex").SetAsInteger(1);
      rows.FieldByName("CreatedBy").SetAsString(created_by);
      rows.FieldByName("Title").SetAsString(created_by);
      rows.FieldByName("RecordState").SetAsString("");
      rows.Post();
    }
  }
  std::vector<std::string> attendees;
  // The names are copied out while the window exists and checked after the delete has finished.
  // The invitation stores "BOB", the window shows the full name.
  driver_->OnModal([&attendees](TForm& form) {
    attendees = dynamic_cast<TMeetingAttendeesWindow&>(form).Names;
    form.SetModalResult(mrOk);
  });
  diary.MainDayView->SelectAppointment(AppointmentAt(Day(15, 0)));
  driver_->AnswerMessage(mrYes);
  diary.DeleteDiaryEvent();
  EXPECT_EQ(attendees, std::vector<std::string>{"Bob Baker"});
  // Alice's copy in Bob's diary is marked as deleted, while the row Bob made himself keeps its
  // empty RecordState. Both rows are still there, as online deleting marks and does not remove.
  EXPECT_EQ(Rows("Select CreatedBy, RecordState From Diary Where UserName = 'BOB' Order By "
                 "CreatedBy"),
            (std::vector<std::string>{"Alice Archer|Deleted Record", "Bob Baker|"}));
  EXPECT_EQ(Rows("Select Status From DiaryInvitations Where UniqueDiaryID = " + QuotedStr(meeting)),
            std::vector<std::string>{"DeletedByUser"});
  EXPECT_EQ(Rows("Select RecordState From Diary Where ReminderID = " + QuotedStr(meeting)),
            std::vector<std::string>{"Deleted Record"});
}

TEST_F(DiaryWindowTest, TheHalfHourlyReloadWaitsForAnOpenEditor) {
  TfrmMainDiary& diary = StartOnline();
  // Another diary shown, then the tick while a row is being inserted: nothing moves.
  driver_->OnModal([](TForm& form) {
    auto& chooser = dynamic_cast<TOtherDiariesWindow&>(form);
    chooser.ChosenUserName = "BOB";
    chooser.Access = "Full";
    chooser.SetModalResult(mrOk);
  });
  diary.ViewAnotherDiary();
  ASSERT_TRUE(diary.OtherDiaryShown);
  // A dataset in insert state is what an open editor leaves while a new event is typed in. A
  // reload at that moment would throw the entry away.
  dm_->cdsDiary.Insert();
  EXPECT_TRUE(diary.TimerToRefreshInvites->Tick());
  EXPECT_TRUE(diary.OtherDiaryShown);
  EXPECT_EQ(dm_->cdsDiary.State(), dsInsert);
  dm_->cdsDiary.Cancel();
  // Between the two ticks nothing changed but the Cancel, so it is the dataset's state that held
  // the reload back. The tick that goes through also returns from Bob's diary to Alice's.
  EXPECT_TRUE(diary.TimerToRefreshInvites->Tick());
  EXPECT_FALSE(diary.OtherDiaryShown);
  EXPECT_EQ(diary.ShownOwner, "ALICE");
}

TEST_F(DiaryWindowTest, TheAlarmProgramIsStartedOnceAndRegisteredForTheUser) {
  InstallAlarmStandIn();
  TfrmMainDiary& diary = Start();
  EXPECT_TRUE(std::filesystem::exists(Root() + "config/autostart/Ombrel.desktop"));
  CreateAt(Day(9, 0), {.reminder = false});
  EXPECT_EQ(AlarmProcesses(), 0);
  CreateAt(Day(10, 0));
  // A started process takes a moment to show up, so the test waits for it. The event before had no
  // reminder and must have started none; the one after must find this process running.
  ASSERT_TRUE(WaitUntil([this] { return AlarmProcesses() == 1; }));
  CreateAt(Day(11, 0));
  EXPECT_EQ(AlarmProcesses(), 1);
  EXPECT_EQ(diary.AppointmentList.Count(), 3 + 3);  // the sample's and the new ones
}

TEST_F(DiaryWindowTest, AMissingReminderTableIsMadeWithItsLayout) {
  TfrmMainDiary& diary = Start(true, [this] {
    // stem() leaves off the extension, so the files of this table go whatever their extension is.
    // This runs before the window opens, which then finds no table and has to make it.
    for (const auto& entry : std::filesystem::directory_iterator(Tables())) {
      if (entry.path().stem() == "DiaryAlerter") std::filesystem::remove(entry.path());
    }
  });
  ASSERT_TRUE(diary.tblDiaryAlerter.Active());
  std::vector<std::string> fields;
  for (int i = 0; i < diary.tblDiaryAlerter.FieldCount(); ++i) {
    fields.push_back(diary.tblDiaryAlerter.Fields()[i].FieldName());
  }
  EXPECT_EQ(fields,
            (std::vector<std::string>{"ReminderID", "StartDate", "StartTime", "Title", "UserName",
                                      "Reminder", "Notes", "Duration", "ImageIndex", "BeforeTime",
                                      "ReminderMinutes", "AccountNo", "ContactNo", "ContactName",
                                      "AccountName", "CreatedBy", "Location"}));
  // The load filled it with the sample's three events.
  EXPECT_EQ(AlarmRows().size(), 3u);
}

TEST_F(DiaryWindowTest, ARowTitledDeletedItemIsNotShownAndLosesItsAlarmRow) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(12, 0), {.title = "Lunch"});
  const std::string id = ReminderIDOf(Owner(), Day(12, 0));
  ASSERT_EQ(AlarmRowOf(id).reminder_id, id);
  // Edit works on the current row, so the event has to be found first. Posting directly goes round
  // the editor, which is why the appointments are loaded by hand below.
  ASSERT_TRUE(dm_->cdsDiary.Locate("ReminderID", Variant(id), 0));
  dm_->cdsDiary.Edit();
  dm_->cdsDiary.FieldByName("Title").SetAsString("Deleted Item");
  dm_->cdsDiary.Post();
  diary.LoadDiaryAppointments();
  EXPECT_EQ(AppointmentAt(Day(12, 0)), -1);
  EXPECT_EQ(AlarmRowOf(id).reminder_id, "");
}

TEST_F(DiaryWindowTest, EveryDateAndTimeTheClientShowsFollowsTheOneFormat) {
  TfrmMainDiary& diary = Start();
  CreateAt(Day(9, 0), {.title = "Formats"});
  ASSERT_TRUE(dm_->cdsDiary.Locate("Title", Variant(std::string("Formats")), 0));
  // The settings are global to the process. They are copied here and put back at the end, or later
  // tests would run with the last format of the loop.
  const FormatSettings saved = DefaultFormatSettings();
  const TDateTime now = Now();
  const TDateTime week = diary.FEWeekView1->Date();
  // DayOfWeek counts from 1 for Sunday, so taking off DayOfWeek - 1 days gives the Sunday of that
  // week. A Wednesday is 4, and three days back is Sunday.
  const TDateTime sunday = week - (DayOfWeek(week) - 1);
  struct Format {
    const char* date;
    const char* time;
  };
  // The formats differ in order, separator and clock, so a display with a fixed format fails in at
  // least one pass. In them nn stands for minutes, as mm is the month.
  for (const Format& f : {Format{"dd/mm/yyyy", "hh:nn"}, Format{"m/d/yyyy", "h:nn:ss ampm"},
                          Format{"yyyy-mm-dd", "hh.nn"}}) {
    SCOPED_TRACE(std::string(f.date) + " " + f.time);
    SetDisplayFormats(f.date, f.time);
    window_->tmrClock.Tick();
    // The window is built anew in each pass, after the formats are set, so its labels and pickers
    // start with the current one.
    TfrmToDoRetieveData details(window_.get());
    details.Show();
    TApplication::ProcessMessages();
    auto date = [&f](TDateTime value) { return FormatDateTime(f.date, value); };
    auto time = [&f](TDateTime value) { return FormatDateTime(f.time, value); };
    TDataSet& events = dm_->cdsDiary;
    struct Display {
      const char* name;
      std::string shown;
      std::string expected;
    };
    const Display displays[] = {
        {"the status bar's clock", window_->stsStartScreen->Panel(5).Text(),
         date(now) + " " + time(now)},
        {"the week view's heading", diary.FEWeekView1->DayHeading(0),
         FormatDateTime("dddd", sunday) + ":  " + date(sunday)},
        {"an event's date in lists and detail views", events.FieldByName("StartDate").DisplayText(),
         date(Day())},
        {"an event's time", events.FieldByName("StartTime").DisplayText(), time(Day(9, 0))},
        {"the to-do window's date", details.lblDate->text().toStdString(), date(now)},
        {"the to-do window's time", details.lblTime->text().toStdString(), time(now)},
        {"a date picker", details.DtpToDoDate->text().toStdString(), date(now)},
        {"a time picker", details.dtpToDoTime->text().toStdString(), time(now)},
    };
    for (const Display& d : displays) EXPECT_EQ(d.shown, d.expected) << d.name;
  }
  DefaultFormatSettings() = saved;
}

TEST_F(DiaryWindowTest, CaptionsFollowThePreferencesAndTheWindowIsPictured) {
  TfrmMainDiary& diary = Start();
  // The preference is written while the window is already open, so it must take effect through a
  // load and without reopening.
  SetSetting("Diary\\Preferences", "ShowAccount", "1");
  CreateAt(Day(9, 0), {.title = "Review"});
  dm_->cdsDiary.Locate("Title", Variant(std::string("Review")), 0);
  dm_->cdsDiary.Edit();
  dm_->cdsDiary.FieldByName("ContactName").SetAsString("Jo Bloggs");
  dm_->cdsDiary.Post();
  diary.LoadDiaryAppointments();
  const int review = AppointmentAt(Day(9, 0));
  ASSERT_GE(review, 0);
  // The caption joins contact, account and title with slashes. This event has a contact but no
  // account, so the middle part is empty and two slashes meet.
  EXPECT_EQ(diary.AppointmentList[review].caption, "Jo Bloggs//Review");
  CreateAt(Day(13, 30), {.title = "Lunch", .type = 2});
  diary.MainDayView->SetDate(Day());
  diary.MainDayView->SelectTime(Day(9, 0) - Day());
  diary.resize(1000, 700);
  diary.Show();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(diary, "diary_window"));
  diary.PageControl1->setCurrentWidget(diary.tsMonthlyView);
  EXPECT_TRUE(diary.FECalendarPanel2->IsMarked(Day()));
  // The day after has no event and must stay unmarked; a calendar that marked the whole month
  // would pass the line above.
  EXPECT_FALSE(diary.FECalendarPanel2->IsMarked(Day() + 1));
  EXPECT_TRUE(SaveScreenshot(diary, "diary_window_month"));
}

}  // namespace
}  // namespace dorvik

// The data module's timers and periodic checks, driven through the timers' Tick() with the clock
// set, against the real local server on a personal sample folder.
#include "client/core/data/periodic_checks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

#include "client/core/base/dm_images.h"
#include "client/core/data/connection.h"
#include "client/core/testing/navigation_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

using PeriodicChecks = NavigationFixture<LocalServer>;

// The sample folder's personal user.
constexpr char kUser[] = "Anna Berg";

TEST_F(PeriodicChecks, IntervalsFollowTheInvitationSetting) {
  struct Case {
    const char* setting;  // null: not set
    // With n as the setting, the intervals are n, n - 5000, n - 10000 and n + 10000, and a result
    // below 0 becomes 0. So 9000 gives 9000, 4000, 0 and 19000. A missing or unreadable setting
    // counts as 30000 and "0" counts as 10000, while -5 is used as it is and leaves only the
    // incoming timer with an interval, 9995.
    int invites, pending, declined_todo, incoming;
  };
  // 0 means the timer never fires.
  const Case cases[] = {
      {nullptr, 30000, 25000, 20000, 40000}, {"0", 10000, 5000, 0, 20000},
      {"abc", 30000, 25000, 20000, 40000},   {"12000", 12000, 7000, 2000, 22000},
      {"9000", 9000, 4000, 0, 19000},        {"-5", 0, 0, 0, 9995},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "not set" : c.setting);
    // No round takes the setting away again, so the case without one has to come first.
    if (c.setting != nullptr) SetSetting("RunningOptions", "InvitesInterval", c.setting);
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.Checks().SetTimerIntervals();
    EXPECT_EQ(dm.InvitesTimer.Interval(), c.invites);
    EXPECT_EQ(dm.PendingTimer.Interval(), c.pending);
    EXPECT_EQ(dm.DeclinedToDoTimer.Interval(), c.declined_todo);
    EXPECT_EQ(dm.ToDoIncoming.Interval(), c.incoming);
    EXPECT_EQ(dm.PendingAlarmTimer.Interval(), 40000);
    EXPECT_EQ(dm.DeclineMeetingTimer.Interval(), 30000);
    EXPECT_EQ(dm.Connection().ConnectTimer.Interval(), 1000);
    // A timer without an interval is never run, also when switched on.
    int runs = 0;
    // This timer is the one tried because its interval is 0 in three of the cases. Tick returns
    // whether the handler ran.
    dm.DeclinedToDoTimer.OnTimer = [&runs] { ++runs; };
    dm.DeclinedToDoTimer.SetEnabled(true);
    EXPECT_EQ(dm.DeclinedToDoTimer.Tick(), c.declined_todo > 0);
    EXPECT_EQ(runs, c.declined_todo > 0 ? 1 : 0);
    // Lets go of this round's data module, so that the next round sets up its own; `dm` must not
    // be used after this.
    dm_.reset();
  }
}

TEST_F(PeriodicChecks, DiaryStartDateIsTheSameDayAYearBefore) {
  struct Case {
    int year, month, day;
    int want_year, want_month, want_day;
  };
  // 29 February has no match in 2027 and falls back to the 28th, so two days share one result.
  const Case cases[] = {{2026, 3, 14, 2025, 3, 14},
                        {2028, 2, 29, 2027, 2, 28},
                        {2028, 2, 28, 2027, 2, 28},
                        {2025, 1, 1, 2024, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    // The clock stands at 9:00 but the expected value is a bare date, so DiaryStartDate has to
    // drop the time of day.
    ScopedClockOverride clock(EncodeDateTime(c.year, c.month, c.day, 9, 0, 0, 0));
    EXPECT_EQ(TdmDbiSoloDorvik::DiaryStartDate(),
              EncodeDate(c.want_year, c.want_month, c.want_day));
  }
}

TEST_F(PeriodicChecks, ThePendingGlyphFollowsTheOpenToDoItems) {
  TdmDbiSoloDorvik& dm = StartPersonal([&] {
    AddFolderRow(Folder(), "ToDo", [](marl::TMarlTable& t) {
      t.FieldByName("ToDoId").SetAsString("T-1");
      t.FieldByName("SendTo").SetAsString(kUser);
      t.FieldByName("CreatedBy").SetAsString(kUser);
      t.FieldByName("Reference").SetAsString("Call the harbour master");
      t.FieldByName("Completed").SetAsBoolean(false);
      t.FieldByName("Declined").SetAsBoolean(false);
      t.FieldByName("Alarm").SetAsBoolean(false);
    });
  });
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  dm.Checks().RefreshPendingToDos();
  EXPECT_EQ(dm.cdsToDo.SQL(),
            "Select * from ToDo where SendTo = :sUsername AND Completed <> TRUE AND Declined "
            "<> TRUE AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(dm.cdsToDo.Params().ParamByName("sUsername").AsString(), kUser);
  // The row was added without a RecordState, so finding it shows that an unset state passes the
  // query's last condition.
  ASSERT_TRUE(dm.cdsToDo.Locate("ToDoId", Variant("T-1"), 0));
  EXPECT_EQ(window.StatusGlyph(4), TdmImages::kStatusPending);
  EXPECT_EQ(window.stsStartScreen->Panel(4).Label()->toolTip().toStdString(),
            "You have items in your Pending Tray");
  SaveScreenshot(window, "main_window_pending_items");

  // While the item is being edited the refresh leaves it alone.
  dm.cdsToDo.Edit();
  // An unposted value is what a reopened query would throw away, so its survival shows that the
  // refresh skipped the dataset.
  dm.cdsToDo.FieldByName("ShortNote").SetAsString("halfway");
  dm.Checks().RefreshPendingToDos();
  EXPECT_EQ(dm.cdsToDo.State(), dsEdit);
  EXPECT_EQ(dm.cdsToDo.FieldByName("ShortNote").AsString(), "halfway");
  // The edit has to end here, since a refresh skips a dataset in edit state and the check below
  // would still see the old row.
  dm.cdsToDo.Cancel();

  // The change goes through another dataset, straight to the table, so cdsToDo learns of it only
  // by the next refresh.
  dm.cdsAuditDeletesUpdates.ExecSQLList(
      "Complete", {"Update ToDo SET Completed = TRUE Where SendTo = 'Anna Berg'"});
  dm.Checks().RefreshPendingToDos();
  EXPECT_TRUE(dm.cdsToDo.IsEmpty());
  EXPECT_EQ(window.StatusGlyph(4), -1);
  EXPECT_EQ(window.stsStartScreen->Panel(4).Label()->toolTip().toStdString(), "");
}

TEST_F(PeriodicChecks, AnAlarmThatFellDueWhileSuspendedShowsOnceAfterResuming) {
  const TDateTime day = EncodeDate(2026, 3, 14);
  auto alarm = [&](const char* id, int hour, int minute) {
    AddFolderRow(Folder(), "ToDo", [&](marl::TMarlTable& t) {
      t.FieldByName("ToDoId").SetAsString(id);
      t.FieldByName("SendTo").SetAsString(kUser);
      t.FieldByName("CreatedBy").SetAsString(kUser);
      t.FieldByName("DateEntered").SetAsDateTime(day);
      t.FieldByName("Alarm").SetAsBoolean(true);
      t.FieldByName("AlarmDateTime").SetAsDateTime(day + EncodeTime(hour, minute, 0, 0));
      t.FieldByName("Completed").SetAsBoolean(false);
      t.FieldByName("Declined").SetAsBoolean(false);
    });
  };
  TdmDbiSoloDorvik& dm = StartPersonal([&] {
    alarm("A-1", 10, 10);
    alarm("A-2", 10, 30);
  });
  // The clock is fixed before the query parameters are set and before the first tick, so the alarm
  // checks work with the test's time and not the real one.
  ScopedClockOverride clock(day + EncodeTime(10, 0, 0, 0));
  dm.SetAlarmQueryParams();
  NoteModalWindows();
  dm.PendingAlarmTimer.SetEnabled(true);
  // A check looks 90 seconds ahead, so at 10:00:00 it covers alarms up to 10:01:30 and leaves the
  // one at 10:10 alone.
  ASSERT_TRUE(dm.PendingAlarmTimer.Tick());
  EXPECT_EQ(ShownCount("TfrmToDoPendingAlarm"), 0) << "nothing due before 10:01:30";

  // A long modal piece of work stops the timers while the first alarm falls due.
  dm.SuspendTimers();
  clock.Set(day + EncodeTime(10, 20, 0, 0));
  // While suspended, Tick returns false and runs nothing, so the alarm at 10:10 passes unseen.
  EXPECT_FALSE(dm.PendingAlarmTimer.Tick());
  dm.ResumeTimers();
  // By now A-1 is ten minutes overdue and still has to show. A check therefore can't look only at
  // alarms that lie ahead; it must also pick up those that fell due while the timers stood still.
  ASSERT_TRUE(dm.PendingAlarmTimer.Tick());
  EXPECT_EQ(ShownCount("TfrmToDoPendingAlarm"), 1);
  clock.Set(day + EncodeTime(10, 20, 40, 0));
  dm.PendingAlarmTimer.Tick();
  EXPECT_EQ(ShownCount("TfrmToDoPendingAlarm"), 1) << "shown once";

  // The second is due in 2 minutes 30: not yet; at 80 seconds it shows.
  clock.Set(day + EncodeTime(10, 27, 30, 0));
  dm.PendingAlarmTimer.Tick();
  EXPECT_EQ(ShownCount("TfrmToDoPendingAlarm"), 1);
  clock.Set(day + EncodeTime(10, 28, 40, 0));
  // Inside the alarm window's own loop the timers are stopped, and a check made anyway opens
  // no second window.
  bool timers_stopped = false;
  // This handler replaces the one from NoteModalWindows, so it has to add the window to shown_
  // itself or ShownCount would miss it.
  driver_->OnModal([&](TForm& form) {
    shown_.push_back(FormClassName(form));
    timers_stopped = !dm.PendingAlarmTimer.Enabled() && !dm.InvitesTimer.Enabled();
    // If nothing guarded against it, this call would open a second window inside the first, run
    // this handler again and push the count past 2.
    dm.Checks().CheckToDoAlarms();
    form.SetModalResult(mrCancel);
  });
  dm.PendingAlarmTimer.Tick();
  EXPECT_EQ(ShownCount("TfrmToDoPendingAlarm"), 2);
  EXPECT_TRUE(timers_stopped);
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled()) << "resumed after the window";
}

TEST_F(PeriodicChecks, OfflineOnlyTheHelpfulHintShows) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  ASSERT_FALSE(dm.IsOnline());
  NoteModalWindows();
  dm.Checks().InvitesTimerTimer();
  dm.Checks().ToDoIncomingTimer();
  EXPECT_EQ(dm.cdsToDoIncoming.Params().ParamByName("sUsername").AsString(), kUser);
  EXPECT_EQ(dm.cdsToDoIncoming.Params().ParamByName("sIgnoreUserName").AsString(), kUser);
  dm.Checks().DeclinedToDoTimerTimer();
  // The hint comes from the declined to-do check, so that check still has something to do offline.
  EXPECT_EQ(shown_, std::vector<std::string>{"TfrmHelpfullHint"});
  EXPECT_TRUE(Messages().empty());

  SetSetting("StartupOptions", "ShowHelpfullHints", "0");
  // The data module is the same as before, so the setting is read at the check and not once at the
  // start.
  dm.Checks().DeclinedToDoTimerTimer();
  EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(PeriodicChecks, TheHintLeavesTheKeyboardWithTheWindowTheUserTypesIn) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // The user is typing a note in a module window when the declined to-do tick comes.
  TForm* module = window.ModuleWindow("TfrmAccounts");
  ASSERT_NE(module, nullptr);
  auto* edit = NewControl<QLineEdit>(module->ClientArea(), "txtTyping");
  module->ClientArea()->layout()->addWidget(edit);
  // Lets Qt lay out and show the new edit before it is asked to take the focus.
  TApplication::ProcessMessages();
  ASSERT_TRUE(FocusControlWidget(edit));
  auto type = [](const QString& text) {
    for (QChar c : text) {
      // The key goes to whichever widget has the focus when it is sent, not to `edit` by name. Had
      // the hint taken the focus, "ten" would be missing from the note.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
  };
  type("Meet at ");
  bool shown = false;
  driver_->OnModal([&](TForm& hint) {
    shown = true;
    EXPECT_EQ(FormClassName(hint), "TfrmHelpfullHint");
    EXPECT_TRUE(hint.isVisible()) << "on the screen, on top";
    EXPECT_TRUE(hint.Interruption());
    // The hint is visible but not active: the main window stays the active one, which lets the
    // typing go on while the hint's modal loop runs.
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    type("ten");
    hint.SetModalResult(mrOk);
  });
  dm.Checks().DeclinedToDoTimerTimer();
  EXPECT_TRUE(shown);
  EXPECT_EQ(edit->text(), "Meet at ten");
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(PeriodicChecks, ModuleVisibilityFollowsDisplayDefs) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  marl::TMarlTable& table = dm.tblDisplayDefs;
  if (!table.Active()) {
    if (table.TableName().empty()) table.SetTableName("DisplayDefs");
    table.Open();
  }
  table.Insert();
  table.FieldByName("ModuleName").SetAsString("Quotations");
  // Only the name "Quotations" gets this false row, so the name in lower case does not find it and
  // counts as visible.
  table.FieldByName("ModuleVisible").SetAsBoolean(false);
  table.Post();
  EXPECT_FALSE(dm.IsModuleVisible("Quotations"));
  EXPECT_TRUE(dm.IsModuleVisible("quotations")) << "names match exactly";
  EXPECT_TRUE(dm.IsModuleVisible("Accounts"));
  // The table is closed before its name changes. The name of a table that does not exist then
  // makes the lookup fail, and a failure must not hide a module.
  table.Close();
  table.SetTableName("NoSuchDefinitions");
  EXPECT_TRUE(dm.IsModuleVisible("Quotations")) << "an error counts as visible";
}

// ---- The checks that only run online, against the central stand-in -------------------------

// The meeting windows are the diary module's: the checks open plain stand-ins here.
class OnlineChecks : public NavigationFixture<CentralServer> {
 protected:
  // This window is opened without a modal loop, so no caller waits to delete it: caFree makes the
  // form free itself on Close.
  ScopedFormClass receive_invite_{"TfrmReceiveInvite", [](QWidget* owner) {
                                    auto* form = new TForm(owner);
                                    form->OnClose = [](TCloseAction& action) {
                                      action = TCloseAction::caFree;
                                    };
                                    return form;
                                  }};
  // This window and the two below are shown modally, so they need no OnClose and the test counts
  // them through ShownCount.
  ScopedFormClass deleted_meeting_{"TfrmDeletedMeetingDetails",
                                   [](QWidget* owner) { return new TForm(owner); }};
  ScopedFormClass declined_meeting_{"TfrmDeclineMeeting",
                                    [](QWidget* owner) { return new TForm(owner); }};
  ScopedFormClass declined_todo_{"TfrmDeclineToDo",
                                 [](QWidget* owner) { return new TForm(owner); }};
};

TEST_F(OnlineChecks, EachCheckOpensItsWindowOnceAndPutsBackWhatItChanged) {
  // With hints on, the declined to-do check would add a hint window to shown_, which the test
  // expects to be empty after the invitations.
  SetSetting("StartupOptions", "ShowHelpfullHints", "0");
  PrepareOnline();
  TdmDbiSoloDorvik& dm = StartOnlineAsAlice();
  ASSERT_TRUE(dm.IsOnline());
  NoteModalWindows();
  auto run = [&](const std::string& sql) { dm.cdsAuditDeletesUpdates.ExecSQLList("Test", {sql}); };
  // Walks the open forms, because the handler set by NoteModalWindows sees modal windows only.
  auto open_invitations = [] {
    int count = 0;
    for (TForm* form : Application().Forms()) {
      if (FormClassName(*form) == "TfrmReceiveInvite" && form->isVisible()) ++count;
    }
    return count;
  };

  // Invitations: one window, also when more arrive while it is open.
  run("Insert Into DiaryInvitations (InviteID, UserName, SendInvite, InviteReceived, "
      "DateOfMeeting, Status) Values ('I-1', 'ALICE', TRUE, FALSE, '2099-01-01', '')");
  dm.Checks().InvitesTimerTimer();
  EXPECT_EQ(open_invitations(), 1);
  run("Insert Into DiaryInvitations (InviteID, UserName, SendInvite, InviteReceived, "
      "DateOfMeeting, Status) Values ('I-2', 'ALICE', TRUE, FALSE, '2099-01-02', '')");
  dm.Checks().InvitesTimerTimer();
  EXPECT_EQ(open_invitations(), 1);
  FindFormOfClass("TfrmReceiveInvite")->Close();
  TApplication::ProcessMessages();
  EXPECT_EQ(open_invitations(), 0);
  dm.Checks().InvitesTimerTimer();
  EXPECT_EQ(open_invitations(), 1) << "the closed window forgot itself";
  FindFormOfClass("TfrmReceiveInvite")->Close();
  TApplication::ProcessMessages();
  EXPECT_TRUE(shown_.empty());

  // A meeting its organiser deleted: the query is put back afterwards.
  const std::string kept_sql = dm.cdsGetDiaryInvites.SQL();
  run("Insert Into DiaryInvitations (InviteID, UserName, Accepted, InviteReceived, SendInvite, "
      "Status) Values ('I-3', 'ALICE', TRUE, TRUE, FALSE, 'DeletedByUser')");
  dm.Checks().InvitesTimerTimer();
  EXPECT_EQ(ShownCount("TfrmDeletedMeetingDetails"), 1);
  EXPECT_EQ(dm.cdsGetDiaryInvites.SQL(), kept_sql);
  EXPECT_TRUE(dm.InvitesTimer.Enabled());

  // A to-do item its receiver declined, one sent to the user, a meeting an invitee declined.
  run("Insert Into ToDo (ToDoId, CreatedBy, SendTo, Declined, Completed, Received) Values "
      "('T-1', 'Alice Archer', 'Bob Baker', TRUE, FALSE, FALSE)");
  run("Insert Into ToDo (ToDoId, CreatedBy, SendTo, Declined, Completed, Received) Values "
      "('T-2', 'Bob Baker', 'Alice Archer', FALSE, FALSE, FALSE)");
  run("Insert Into DeclineMeeting (DeclineMeetingID, InvitersName, UserName, Declined) Values "
      "('D-1', 'ALICE', 'BOB', TRUE)");
  dm.Checks().DeclinedToDoTimerTimer();
  dm.Checks().ToDoIncomingTimer();
  dm.Checks().DeclineMeetingTimerTimer();
  EXPECT_EQ(ShownCount("TfrmDeclineToDo"), 1);
  EXPECT_EQ(ShownCount("TfrmToDoIncoming"), 1);
  EXPECT_EQ(ShownCount("TfrmDeclineMeeting"), 1);
  EXPECT_EQ(dm.cdsToDoIncoming.Params().ParamByName("sUsername").AsString(), "Alice Archer");
  // The timers are suspended while a modal window is open, so a missed resume after the last of
  // them would leave this one stopped.
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled()) << "resumed after each window";
  EXPECT_TRUE(dm.DeclineMeetingTimer.Enabled());
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace dorvik

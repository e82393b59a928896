// The alarm window: start-up and purge, the reminder check and what it finds due, the check timer
// around the reminder window, disabling and enabling, the tray, autostart, shut-down and the
// flash timer.

#include "alarm/frm_diary_alerter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alarm/tests/alarm_fixture.h"
#include "platform/os/autostart.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"

namespace dorvik::alarm_test {
namespace {

using Kind = ScriptedUiDriver::Kind;

// The questions are spelled out here instead of being taken from the program, so a change of
// wording there fails the tests.
constexpr const char* kShutDownQuestion = "Are you sure you want to shut down the Diary Alerter ?";
constexpr const char* kRemoveQuestion =
    "Are you sure you want to stop the Diary reminder from running at startup ?";

// A reminder of the test day from 09:45 to 10:00.
ReminderRow Meeting(const std::string& id = "ALICE38053.4", const std::string& title = "Meeting") {
  // The values follow the order of ReminderRow's fields: the start time comes before the earlier
  // "before" time. Swapping the two still compiles but gives a row that is never due.
  return {id, TestDay(), At(10, 0), At(9, 45), true, title, "Bring the figures", "ALICE"};
}

// The constructor reports the missing table with a message and does not throw. The caller learns
// of it from ProgramEnded(), which main asks before it enters the event loop.
TEST_F(AlarmTest, MissingTableEndsTheProgramWithItsMessage) {
  RemoveReminderTable();
  auto alerter = StartAlerter();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, Kind::MessageBox);
  EXPECT_EQ(Messages()[0].caption, "Diary Alerter");
  EXPECT_EQ(Messages()[0].text, "Unable to open the table used for the Diary Alerter program");
  EXPECT_EQ(Messages()[0].icon, TMsgIcon::Information);
  EXPECT_EQ(Messages()[0].buttons, TMsgButtons::Ok);
  EXPECT_TRUE(alerter->ProgramEnded());
  EXPECT_FALSE(alerter->TimerReminders->Enabled());
  EXPECT_FALSE(alerter->TimerReminders->Tick()) << "no check runs";
  EXPECT_TRUE(ShownTitles().empty());
}

// The date alone decides. Rows of several users go, with the reminder flag on (A) or off (B),
// while C stays although its flag is off.
TEST_F(AlarmTest, StartRemovesTheRowsOfPastDaysOnly) {
  AddReminder({"A-yesterday", TestDay() - 1, At(10, 0), At(9, 45), true, "old", "", "ALICE"});
  AddReminder({"B-last-year", TestDay() - 365, At(8, 0), At(7, 0), false, "older", "", "BOB"});
  AddReminder({"C-today", TestDay(), At(10, 0), At(9, 45), false, "today", "", "ALICE"});
  AddReminder({"D-yesterday", TestDay() - 1, At(23, 59), At(23, 0), true, "late", "", "CAROL"});
  AddReminder({"E-tomorrow", TestDay() + 1, At(10, 0), At(9, 45), true, "next", "", "BOB"});
  // One millisecond into the day, D started barely a minute ago and must still go: the limit is
  // the day, not a number of hours.
  SetTime(At(0, 0, 0, 1));
  auto alerter = StartAlerter();
  EXPECT_FALSE(alerter->ProgramEnded());
  EXPECT_EQ(ReminderIds(), (std::vector<std::string>{"C-today", "E-tomorrow"}));
  EXPECT_TRUE(alerter->TimerReminders->Enabled());
  EXPECT_EQ(alerter->TimerReminders->Interval(), 30000);
  // The purge leaves no filter behind; the first check sets one.
  EXPECT_FALSE(alerter->tblDiaryAlerter.Filtered());
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(alerter->isVisible()) << "no window at start";
}

TEST_F(AlarmTest, EmptyTableStartsNormally) {
  auto alerter = StartAlerter();
  EXPECT_FALSE(alerter->ProgramEnded());
  EXPECT_TRUE(alerter->TimerReminders->Enabled());
  // The tips are compared after this check, so the single tip expected below also shows that an
  // empty check adds none.
  EXPECT_TRUE(alerter->TimerReminders->Tick());
  EXPECT_TRUE(ShownTitles().empty());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Tips(), std::vector<std::string>{"Diary Alerter Enabled"})
      << "no tray offscreen: the tip goes to the desktop";
  EXPECT_EQ(alerter->TrayTip(), "Diary Alerter Enabled");
  EXPECT_TRUE(alerter->TrayShowsEnabled());
}

// M1 and M5 are the rows that can come up. M2 never can, as its before time of 09:50 lies after
// its start of 09:30; M3 has M1's times on the next day, and M4 is switched off.
TEST_F(AlarmTest, RowIsDueFromItsBeforeTimeUpToItsStartTimeToTheMillisecond) {
  AddReminder(Meeting("M1", "due"));
  AddReminder({"M2", TestDay(), At(9, 30), At(9, 50), true, "before after start", "", "ALICE"});
  AddReminder({"M3", TestDay() + 1, At(10, 0), At(9, 45), true, "tomorrow", "", "ALICE"});
  AddReminder({"M4", TestDay(), At(10, 0), At(9, 45), false, "switched off", "", "ALICE"});
  AddReminder({"M5", TestDay(), At(11, 5, 17, 200), At(11, 0), true, "milliseconds", "", "BOB"});
  struct Case {
    TDateTime time;
    std::vector<std::string> shown;
  };
  // Away from a whole minute the milliseconds do count: M5 starts at 11:05:17.200, so it is due at
  // exactly that time but no longer at 11:05:17.250. One second past ten is likewise too late for
  // M1.
  const Case cases[] = {
      {At(9, 44, 59, 999), {}},
      {At(9, 45), {"due"}},
      {At(9, 52, 30, 500), {"due"}},
      {At(10, 0), {"due"}},
      // The time's text leaves out milliseconds on a whole minute: "10:00" still matches.
      {At(10, 0, 0, 1), {"due"}},
      {At(10, 0, 1), {}},
      {At(11, 5, 17, 200), {"milliseconds"}},
      {At(11, 5, 17, 250), {}},
      {At(11, 5, 17), {"milliseconds"}},
  };
  // One alerter serves all cases. The windows are merely closed, which leaves the rows as they
  // are, so "due" can come up in four cases and the last case can set the clock back.
  auto alerter = StartAlerter();
  for (const Case& c : cases) {
    // Titles pile up over the whole test; only those added by this case's check are compared.
    size_t before = ShownTitles().size();
    SetTime(c.time);
    alerter->TimerReminders->Tick();
    std::vector<std::string> shown(ShownTitles().begin() + before, ShownTitles().end());
    EXPECT_EQ(shown, c.shown) << FormatDateTime("hh:nn:ss.zzz", c.time);
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(alerter->ProgramEnded());
}

// The rows go in as C, A, B, so the order shown cannot be the order of entry. Each check opens one
// window, and the next row gets its turn only once the one before it is no longer due.
TEST_F(AlarmTest, OneDueRowAtEachCheckInReminderIdOrder) {
  AddReminder(Meeting("C", "third"));
  AddReminder(Meeting("A", "first"));
  AddReminder(Meeting("B", "second"));
  SetTime(At(9, 50));
  auto alerter = StartAlerter();

  alerter->TimerReminders->Tick();
  alerter->TimerReminders->Tick();  // merely closed: the first comes again
  OnReminder([](TfrmDiaryReminder& window) { window.cmdDelete->click(); });
  alerter->TimerReminders->Tick();
  // Postponing by 20 minutes moves B from 09:45 to 10:05, so at 09:50 it is no longer due and the
  // fifth check reaches C.
  OnReminder([](TfrmDiaryReminder& window) {
    window.txtPostpone->setValue(20);
    window.Button1->click();
  });
  alerter->TimerReminders->Tick();
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles(),
            (std::vector<std::string>{"first", "first", "first", "second", "third"}));
  // The Delete button leaves the row in the table and switches its reminder flag off.
  EXPECT_FALSE(ReadReminder("A")->reminder);
  // The 20 minutes are added to the stored times, not to the clock: 09:45 becomes 10:05 and 10:00
  // becomes 10:20, whereas counting from 09:50 would give 10:10.
  EXPECT_EQ(ReadReminder("B")->before, At(10, 5));
  EXPECT_EQ(ReadReminder("B")->start, At(10, 20));
}

TEST_F(AlarmTest, RowsOfEveryUserCount) {
  AddReminder({"X", TestDay(), At(10, 0), At(9, 45), true, "not mine", "", "SOMEONE ELSE"});
  SetTime(At(9, 45));
  auto alerter = StartAlerter();
  alerter->cmdCheckNowClick();
  EXPECT_EQ(ShownTitles(), std::vector<std::string>{"not mine"});
}

TEST_F(AlarmTest, CheckTimerStopsWhileTheReminderShowsAndRunsAFullIntervalAfter) {
  AddReminder(Meeting());
  SetTime(At(9, 46));
  auto alerter = StartAlerter();
  // Starts as true so that the test also fails when the handler never runs.
  bool enabled_while_shown = true;
  OnReminder([&](TfrmDiaryReminder& window) {
    enabled_while_shown = alerter->TimerReminders->Enabled();
    EXPECT_EQ(window.Caption(), "Diary Reminder");
    window.cmdClose->click();
  });
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles().size(), 1u);
  EXPECT_FALSE(enabled_while_shown);
  EXPECT_TRUE(alerter->TimerReminders->Enabled());
  EXPECT_TRUE(alerter->tblDiaryAlerter.Filtered()) << "the filter stays until the next check";
}

// At 09:00 the row is still 45 minutes from being due. The timer stops only around a window, so a
// check that finds nothing must not leave it stopped.
TEST_F(AlarmTest, CheckNowWithNothingDueShowsNothingAndLeavesTheTimerRunning) {
  AddReminder(Meeting());
  SetTime(At(9, 0));
  auto alerter = StartAlerter();
  alerter->cmdCheckNow->click();
  EXPECT_TRUE(ShownTitles().empty());
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(alerter->TimerReminders->Enabled());
}

// Disabling stops the timer, and Tick() on a stopped timer returns false and runs no check. The
// button calls the check directly and therefore still works.
TEST_F(AlarmTest, DisabledProgramShowsOnlyWhatCheckNowFinds) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  alerter->Disable1->trigger();
  EXPECT_EQ(alerter->TrayTip(), "Diary Alerter Disabled");
  EXPECT_FALSE(alerter->TrayShowsEnabled());
  EXPECT_FALSE(alerter->Disable1->isEnabled());
  EXPECT_FALSE(alerter->Open1->isEnabled());
  EXPECT_TRUE(alerter->Enable1->isEnabled());
  EXPECT_FALSE(alerter->TimerReminders->Enabled());
  EXPECT_FALSE(alerter->TimerReminders->Tick());
  EXPECT_TRUE(ShownTitles().empty());

  alerter->cmdCheckNowClick();
  EXPECT_EQ(ShownTitles(), std::vector<std::string>{"Meeting"});
  // From here the timer runs while the tip, the icon and the menu still say disabled. So the
  // timer's state does not tell whether the user has disabled the program.
  EXPECT_TRUE(alerter->TimerReminders->Enabled()) << "the window's close starts the timer";
  EXPECT_EQ(alerter->TrayTip(), "Diary Alerter Disabled");
  EXPECT_FALSE(alerter->TrayShowsEnabled());
  EXPECT_FALSE(alerter->Disable1->isEnabled());
  EXPECT_FALSE(alerter->Open1->isEnabled());

  alerter->Enable1->trigger();
  EXPECT_EQ(alerter->TrayTip(), "Diary Alerter Enabled");
  EXPECT_TRUE(alerter->TrayShowsEnabled());
  EXPECT_FALSE(alerter->Enable1->isEnabled());
  EXPECT_TRUE(alerter->Disable1->isEnabled());
  EXPECT_TRUE(alerter->Open1->isEnabled());
  EXPECT_TRUE(alerter->TimerReminders->Tick());
  EXPECT_EQ(ShownTitles().size(), 2u);
  // Three tips, one from the start and one from each change of state; the check in between adds
  // none.
  EXPECT_EQ(Tips(), (std::vector<std::string>{"Diary Alerter Enabled", "Diary Alerter Disabled",
                                              "Diary Alerter Enabled"}));
}

// Runs both routes, the button and the menu item, with each of the three answers: six rounds, each
// with a new alerter.
TEST_F(AlarmTest, ShutDownAsksAndOnlyYesEndsTheProgram) {
  struct Case {
    TModalResult answer;
    bool ends;
  };
  const Case cases[] = {{mrNo, false}, {mrCancel, false}, {mrYes, true}};
  for (bool from_menu : {false, true}) {
    for (const Case& c : cases) {
      auto alerter = StartAlerter();
      // The driver outlives the alerters of the single rounds. Without this, the second round
      // would count two messages.
      driver_.ClearPrompts();
      driver_.AnswerMessage(c.answer);
      if (from_menu) {
        alerter->Terminate1->trigger();
      } else {
        alerter->cmdShutDown->click();
      }
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].caption, "Diary Alerter");
      EXPECT_EQ(Messages()[0].text, kShutDownQuestion);
      EXPECT_EQ(Messages()[0].icon, TMsgIcon::Question);
      EXPECT_EQ(Messages()[0].buttons, TMsgButtons::YesNoCancel);
      EXPECT_EQ(alerter->ProgramEnded(), c.ends) << c.answer;
      EXPECT_EQ(alerter->TimerReminders->Enabled(), !c.ends);
    }
  }
}

// The shut-down happens inside the check, while its reminder window is still open. Closing that
// window normally starts the timer again, which must not happen once the program has ended.
TEST_F(AlarmTest, ShutDownWhileAReminderShowsLeavesTheTimerStopped) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  OnReminder([&](TfrmDiaryReminder& window) {
    driver_.AnswerMessage(mrYes);
    alerter->Terminate1->trigger();
    window.cmdClose->click();
  });
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles().size(), 1u);
  EXPECT_TRUE(alerter->ProgramEnded());
  EXPECT_FALSE(alerter->TimerReminders->Enabled());
}

// The close box ends the program at once, whereas OK only hides the window and Shut Down asks
// first.
TEST_F(AlarmTest, ClosingTheMainWindowEndsTheProgramWithoutAQuestion) {
  auto alerter = StartAlerter();
  alerter->Open1->trigger();
  EXPECT_TRUE(alerter->isVisible());
  alerter->close();
  EXPECT_TRUE(alerter->ProgramEnded());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(AlarmTest, OpenShowsTheWindowAndOkHidesIt) {
  auto alerter = StartAlerter();
  EXPECT_FALSE(alerter->isVisible());
  alerter->TrayIconDblClick();
  EXPECT_TRUE(alerter->isVisible());
  EXPECT_EQ(alerter->Caption(), "Diary Alerter");
  alerter->cmdOK->click();
  EXPECT_FALSE(alerter->isVisible());
  EXPECT_FALSE(alerter->ProgramEnded());
  alerter->Open1->trigger();
  EXPECT_TRUE(alerter->isVisible());
  // A double-click on the tray icon opens the window but does not toggle it.
  alerter->TrayIconDblClick();  // ignored while shown
  EXPECT_TRUE(alerter->isVisible());
  alerter->cmdOKClick();
}

// Enable can be chosen at the start although the program is already enabled; it is greyed only
// after it has been used.
TEST_F(AlarmTest, TrayMenuHoldsItsItemsInOrder) {
  auto alerter = StartAlerter();
  std::vector<std::string> items;
  for (QAction* action : alerter->PopUpMenu->actions()) {
    // Separators carry no text to compare, so they are written as "-" to check their places as
    // well.
    items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    if (!action->isSeparator()) EXPECT_TRUE(action->isEnabled()) << items.back();
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Open...", "-", "Enable", "Enable on Startup",
                                             "Disable", "Remove from Startup", "-", "Terminate"}));
}

TEST_F(AlarmTest, StartupEntryIsWrittenAndRemovedOnlyOnYesOrByTheLabel) {
  auto alerter = StartAlerter();
  alerter->EnableonStartup1->trigger();
  ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
  EXPECT_TRUE(Messages().empty()) << "writing the entry asks nothing";

  // Each answer is queued just before the click that asks for it. No and Cancel must both leave
  // the entry in place.
  for (TModalResult answer : {mrNo, mrCancel}) {
    driver_.AnswerMessage(answer);
    alerter->RemoveProgramfromStartup1->trigger();
    EXPECT_TRUE(std::filesystem::exists(AutostartEntry())) << answer;
  }
  driver_.AnswerMessage(mrYes);
  alerter->RemoveProgramfromStartup1->trigger();
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
  // One question for each of the three answers: No, Cancel and Yes.
  ASSERT_EQ(Messages().size(), 3u);
  for (const ScriptedUiDriver::Prompt& prompt : Messages()) {
    EXPECT_EQ(prompt.text, kRemoveQuestion);
    EXPECT_EQ(prompt.caption, "Diary Alerter");
    EXPECT_EQ(prompt.icon, TMsgIcon::Question);
    EXPECT_EQ(prompt.buttons, TMsgButtons::YesNoCancel);
  }

  // The entry is gone after the Yes above, so it is written again to give the label something to
  // remove.
  alerter->EnableonStartup1->trigger();
  ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
  // Sent as a real mouse event, so the link from the label to its handler is tested too. sendEvent
  // returns after the event has been handled, so the file can be checked straight away.
  QMouseEvent double_click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(alerter->Label1, &double_click);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
  EXPECT_EQ(Messages().size(), 3u) << "the label removes it without a question";
  alerter->Label1DblClick();  // nothing to remove: still silent
  EXPECT_EQ(Messages().size(), 3u);
}

TEST_F(AlarmTest, StartupEntryRunsTheProgramBesideTheExecutableOnThisFolder) {
  auto alerter = StartAlerter();
  alerter->AddToStartup();
  std::ifstream entry(AutostartEntry());
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The line breaks on both sides make this match a whole line, so a longer key ending in "Exec"
  // or extra arguments would not pass. The expected value comes from the platform's own helpers;
  // their quoting is not tested here.
  EXPECT_NE(text.find("\nExec=" + DesktopExecValue(ProgramStartCommand("Ombrel")) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("DORVIK_PROGRAM_FOLDER=" + Folder()), std::string::npos) << text;
}

// Closing the table behind the program's back makes the check fail. The row is due at 09:50, so
// the empty title list shows that the failure came before a window opened. The error ends in a
// message and does not leave Tick().
TEST_F(AlarmTest, FailingCheckStopsTheTimerSaysSoAndEndsTheProgram) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  alerter->tblDiaryAlerter.Close();
  alerter->TimerReminders->Tick();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].caption, "Diary Alerter");
  EXPECT_EQ(Messages()[0].text,
            "An error occured while checking for Diary reminders\nThe Diary Alerter will now be "
            "shut down");
  EXPECT_EQ(Messages()[0].icon, TMsgIcon::Information);
  EXPECT_TRUE(alerter->ProgramEnded());
  EXPECT_FALSE(alerter->TimerReminders->Enabled());
  EXPECT_TRUE(ShownTitles().empty());
}

TEST_F(AlarmTest, FlashTimerTogglesItsFlagEverySecond) {
  auto alerter = StartAlerter();
  EXPECT_TRUE(alerter->FlashTimer->Enabled());
  EXPECT_EQ(alerter->FlashTimer->Interval(), 1000);
  EXPECT_FALSE(alerter->FlashFlag());
  // The ticks are made by hand, so the test does not wait for real seconds. The flag starts as
  // false, and four ticks bring it back there.
  std::vector<bool> flags;
  for (int i = 0; i < 4; ++i) {
    alerter->FlashTimer->Tick();
    flags.push_back(alerter->FlashFlag());
  }
  EXPECT_EQ(flags, (std::vector<bool>{true, false, true, false}));
  alerter->Disable1Click();
  EXPECT_TRUE(alerter->FlashTimer->Tick()) << "it flashes in either state";
}

TEST_F(AlarmTest, ReminderSoundIsAskedForInTheProgramFolder) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  const std::string sound = Folder() + "Sound/Notify.wav";
  ASSERT_TRUE(std::filesystem::exists(sound)) << "dorvik-setup puts the sound in every folder";
  alerter->cmdCheckNowClick();
  EXPECT_EQ(alerter->LastSoundFile(), sound);
  EXPECT_TRUE(alerter->LastSoundPlayed());
  EXPECT_TRUE(Messages().empty()) << "no audio device stays silent";

  // The row is still due because its window was merely closed. The second check therefore shows it
  // again, and a missing sound must not keep the reminder from appearing.
  std::filesystem::remove(sound);
  alerter->cmdCheckNowClick();
  // The path is recorded even when the file is missing; only LastSoundPlayed() tells the two cases
  // apart.
  EXPECT_EQ(alerter->LastSoundFile(), sound);
  EXPECT_FALSE(alerter->LastSoundPlayed()) << "no file: no sound";
  EXPECT_TRUE(Messages().empty()) << "and no message";
  EXPECT_EQ(ShownTitles().size(), 2u);
}

}  // namespace
}  // namespace dorvik::alarm_test

// The reminder window: switching off, postponing (also past midnight and with text that is not a
// number), closing, and the row held by another process; its controls as the user sees them.

#include "alarm/frm_diary_reminder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdio>
#include <string>
#include <vector>

#include "alarm/tests/alarm_fixture.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"

// Plays the user in the reminder window and checks what each button leaves behind. Each test adds
// rows, sets the fixture's clock and starts an alerter, then hands OnReminder a script for the
// window. The script runs inside the next check, a timer tick or cmdCheckNowClick, so it must be
// registered before that check. Results are then read from the row in the table, the titles shown
// so far, the messages and the diary's flag in the settings. Peer adds a second process on the
// same table, for the case where a row is locked elsewhere.
extern char** environ;

namespace dorvik::alarm_test {
namespace {

using Kind = ScriptedUiDriver::Kind;

// By default the reminder is due from 9:45 to its start at 10:00. The parameters take the before
// time first, while the row's initializer takes the start first, so two swapped times would still
// compile.
ReminderRow Meeting(TDateTime before = At(9, 45), TDateTime start = At(10, 0),
                    const std::string& id = "ALICE38053.4") {
  return {id, TestDay(), start, before, true, "Meeting", "Bring the figures", "ALICE"};
}

// An absent value gives nullopt and not an empty string, so a test can tell a flag never written
// from one written empty.
std::optional<std::string> DiaryFlag() {
  TRegIniFile settings;
  if (!settings.ValueExists("RunningOptions", "EventReminderChanged")) return std::nullopt;
  return settings.ReadString("RunningOptions", "EventReminderChanged", "");
}

// The reminder peer (reminder_peer.cpp) in a process of its own, driven over pipes.
class Peer {
 public:
  // Returns only once the child has sent its first line: "ready" when its table is open, or an
  // error text. If the pipes cannot be made, ready_ stays empty, so a test must check Ready()
  // before it relies on the peer.
  Peer() {
    int to_child[2], from_child[2];
    // The close-on-exec flag keeps the original pipe ends out of the child; the copies made on
    // descriptors 0 and 1 do not carry it. Otherwise the child would hold the writing end of its
    // own input and never see it end.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(DORVIK_REMINDER_PEER), nullptr};
    // A failed spawn leaves pid_ unspecified, so it is set back to 0, which Do and the destructor
    // read as no child.
    if (posix_spawn(&pid_, DORVIK_REMINDER_PEER, &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
    ready_ = ReadLine();
  }
  // The order matters: "quit" needs both streams open, and closing the child's input ends its
  // reading loop even if "quit" did not get through, so waitpid, which comes last, has an exit to
  // collect.
  ~Peer() {
    if (pid_ > 0) Do("quit");
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  const std::string& Ready() const { return ready_; }
  // Sends one command and waits for its answer line.
  std::string Do(const std::string& command) {
    if (pid_ <= 0) return "not started";
    std::fprintf(in_, "%s\n", command.c_str());
    // Without the flush the command would stay in this process's buffer while both sides wait for
    // each other.
    std::fflush(in_);
    return ReadLine();
  }

 private:
  // Blocks until a line comes. If the child exits, the read ends with "no answer" and does not
  // hang, because the constructor closed this process's copy of the child's output end.
  std::string ReadLine() {
    char line[512] = {};
    if (out_ == nullptr || std::fgets(line, sizeof line, out_) == nullptr) return "no answer";
    std::string answer = line;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::string ready_;
};

TEST_F(AlarmTest, ReminderOffSwitchesTheRowOffAndLeavesTheDiaryFlag) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  TModalResult result = mrNone;
  OnReminder([&](TfrmDiaryReminder& window) {
    window.cmdDelete->click();
    result = window.ModalResult();
  });
  alerter->TimerReminders->Tick();
  EXPECT_EQ(result, mrOk);
  // Reminder Off keeps the row and only clears its reminder field, so the row must still be found
  // here.
  EXPECT_FALSE(ReadReminder("ALICE38053.4")->reminder);
  EXPECT_EQ(DiaryFlag(), "1");
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles().size(), 1u) << "no later check shows it";
  EXPECT_TRUE(Messages().empty());
}

// The minutes are added to the stored times, not to the clock. In the first case the button is
// pressed at 9:47 with 5 minutes: 9:45 becomes 9:50, not 9:52, and 10:00 becomes 10:05.
TEST_F(AlarmTest, PostponeMovesBothTimesOnFromTheFormerBeforeTime) {
  struct Case {
    TDateTime postponed_at;
    int minutes;
    TDateTime before, start;             // afterwards
    TDateTime quiet_check, shown_check;  // a check that finds nothing, then one that shows it
  };
  // The checks probe the edges of the due period, which includes both ends: nothing at 9:49:59.999
  // but a showing at 9:50 exactly, nothing at 10:05:01 after a start of 10:05, and a showing at
  // 10:59 exactly.
  const Case cases[] = {
      {At(9, 47), 5, At(9, 50), At(10, 5), At(9, 49, 59, 999), At(9, 50)},
      {At(9, 58), 5, At(9, 50), At(10, 5), At(10, 5, 1), At(9, 58, 30)},
      {At(9, 45), 59, At(10, 44), At(10, 59), At(10, 43), At(10, 59)},
  };
  for (const Case& c : cases) {
    RemoveReminderTable();
    CreateReminderTable();
    AddReminder(Meeting());
    SetTime(c.postponed_at);
    auto alerter = StartAlerter();
    OnReminder([&](TfrmDiaryReminder& window) {
      window.txtPostpone->setValue(c.minutes);
      window.Button1->click();
      EXPECT_FALSE(window.isVisible());
    });
    alerter->cmdCheckNowClick();
    std::optional<ReminderRow> row = ReadReminder("ALICE38053.4");
    // Computed times are compared as text to the second, so the sums need not match to the last
    // bit.
    EXPECT_EQ(FormatDateTime("hh:nn:ss", row->before), FormatDateTime("hh:nn:ss", c.before));
    EXPECT_EQ(FormatDateTime("hh:nn:ss", row->start), FormatDateTime("hh:nn:ss", c.start));
    EXPECT_EQ(row->date, TestDay());
    EXPECT_TRUE(row->reminder);

    // Titles add up over all the alerters of a test, so each case counts from its own baseline.
    size_t shown = ShownTitles().size();
    SetTime(c.quiet_check);
    alerter->TimerReminders->Tick();
    EXPECT_EQ(ShownTitles().size(), shown);
    SetTime(c.shown_check);
    alerter->TimerReminders->Tick();
    EXPECT_EQ(ShownTitles().size(), shown + 1);
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(DiaryFlag().has_value()) << "postponing leaves the diary's flag alone";
}

// The new before time decides the date. In the second case 23:40 plus 5 minutes stays on the day,
// but 23:58 plus 5 would be 0:03, earlier than the before time on that same date, so the start
// stops at 23:59:59.
TEST_F(AlarmTest, PostponePastMidnightMovesTheReminderToTheNextDay) {
  struct Case {
    TDateTime before, start;
    int minutes;
    TDateTime date, new_before, new_start;
  };
  const Case cases[] = {
      // Both times pass midnight: the next day, as the sums say.
      {At(23, 50), At(23, 55), 10, TestDay() + 1, At(0, 0), At(0, 5)},
      // Only the start passes it: the same day, the start held at the day's last second.
      {At(23, 40), At(23, 58), 5, TestDay(), At(23, 45), At(23, 59, 59)},
      {At(23, 59, 30), At(23, 59, 59), 1, TestDay() + 1, At(0, 0, 30), At(0, 0, 59)},
  };
  for (const Case& c : cases) {
    RemoveReminderTable();
    CreateReminderTable();
    AddReminder(Meeting(c.before, c.start));
    SetTime(c.start);
    auto alerter = StartAlerter();
    OnReminder([&](TfrmDiaryReminder& window) {
      window.txtPostpone->setValue(c.minutes);
      window.Button1Click();
    });
    alerter->cmdCheckNowClick();
    std::optional<ReminderRow> row = ReadReminder("ALICE38053.4");
    EXPECT_EQ(row->date, c.date);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", row->before), FormatDateTime("hh:nn:ss", c.new_before));
    EXPECT_EQ(FormatDateTime("hh:nn:ss", row->start), FormatDateTime("hh:nn:ss", c.new_start));
  }
  // The first case's reminder comes back on the next day, and survives that day's start.
  RemoveReminderTable();
  CreateReminderTable();
  AddReminder(Meeting(At(23, 50), At(23, 55)));
  SetTime(At(23, 52));
  // Taken before the first showing, so the final count of two more means one showing on each day.
  const size_t shown = ShownTitles().size();
  {
    // The block ends this alerter before the clock moves on, so the next one goes through a real
    // start on the new day.
    auto alerter = StartAlerter();
    OnReminder([](TfrmDiaryReminder& window) {
      window.txtPostpone->setValue(10);
      window.Button1Click();
    });
    alerter->cmdCheckNowClick();
  }
  SetTime(At(0, 1), TestDay() + 1);
  auto alerter = StartAlerter();
  // Starting removes rows dated before today; this one stays because postponing moved its date. At
  // 0:01 it is also due, between 0:00 and 0:05.
  EXPECT_EQ(ReminderIds(), std::vector<std::string>{"ALICE38053.4"});
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles().size(), shown + 2);
}

TEST_F(AlarmTest, PostponeTextThatIsNoWholeNumberIsRefused) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  // "5x" and "1.5" begin with a valid number, so a conversion that stops at the first bad
  // character would wrongly accept them.
  const char* texts[] = {"", "-", "abc", "5x", "1.5"};
  for (const char* text : texts) {
    bool still_open = false;
    OnReminder([&](TfrmDiaryReminder& window) {
      // setValue takes only numbers, so the bad text has to go into the spin box's inner line
      // edit.
      window.txtPostpone->findChild<QLineEdit*>()->setText(text);
      window.Button1->click();
      still_open = window.isVisible() && window.ModalResult() == mrNone;
      // A refused postponement leaves the window open, so the script must close it for the check
      // to return.
      window.cmdClose->click();
    });
    alerter->cmdCheckNowClick();
    EXPECT_TRUE(still_open) << text;
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().kind, Kind::ShowMessage);
    EXPECT_EQ(Messages().back().text, "You must put in a valid number");
  }
  EXPECT_EQ(Messages().size(), std::size(texts));
  std::optional<ReminderRow> row = ReadReminder("ALICE38053.4");
  EXPECT_EQ(row->before, At(9, 45));
  EXPECT_EQ(row->start, At(10, 0));
}

TEST_F(AlarmTest, PostponeNeverGoesBeyondTheSpinBoxRange) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  OnReminder([](TfrmDiaryReminder& window) {
    EXPECT_EQ(window.txtPostpone->minimum(), 1);
    EXPECT_EQ(window.txtPostpone->maximum(), 59);
    EXPECT_EQ(window.txtPostpone->value(), 1);
    // A number too large is held to the maximum, not refused: 75 counts as 59, so 9:45 becomes
    // 10:44 and not 11:00.
    window.txtPostpone->findChild<QLineEdit*>()->setText("75");
    window.Button1->click();
  });
  alerter->cmdCheckNowClick();
  EXPECT_EQ(ReadReminder("ALICE38053.4")->before, At(10, 44));
}

TEST_F(AlarmTest, CloseLeavesTheRowAndTheNextCheckShowsItAgain) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  OnReminder([](TfrmDiaryReminder& window) { window.cmdClose->click(); });
  alerter->TimerReminders->Tick();
  std::optional<ReminderRow> row = ReadReminder("ALICE38053.4");
  EXPECT_TRUE(row->reminder);
  EXPECT_EQ(row->before, At(9, 45));
  EXPECT_EQ(row->start, At(10, 0));
  alerter->TimerReminders->Tick();  // closed by its close box
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles().size(), 3u);
  EXPECT_FALSE(DiaryFlag().has_value());
}

// Both buttons must fail softly while the peer holds the lock: one error message each, the row
// unchanged and the alerter still able to check. After the release the same button works.
TEST_F(AlarmTest, RowLockedByAnotherProgramIsReportedAndCheckingGoesOn) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  Peer peer;
  ASSERT_EQ(peer.Ready(), "ready");
  ASSERT_EQ(peer.Do("lock ALICE38053.4"), "ok");

  OnReminder([](TfrmDiaryReminder& window) { window.cmdDelete->click(); });
  alerter->TimerReminders->Tick();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, Kind::MessageBox);
  EXPECT_EQ(Messages()[0].icon, TMsgIcon::Error);
  EXPECT_FALSE(DiaryFlag().has_value()) << "the flag is not written";
  // The failed edit must not leave the table in an editing state, since the next check uses the
  // same table.
  EXPECT_EQ(alerter->tblDiaryAlerter.State(), dsBrowse);

  // Unlike a bad number, a locked row closes the window, as the user could not cure it by typing
  // again.
  bool closed = false;
  OnReminder([&](TfrmDiaryReminder& window) {
    window.txtPostpone->setValue(5);
    window.Button1->click();
    closed = !window.isVisible();
  });
  alerter->TimerReminders->Tick();
  EXPECT_TRUE(closed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].icon, TMsgIcon::Error);
  EXPECT_FALSE(alerter->ProgramEnded()) << "a failed postponement no longer ends the program";
  EXPECT_EQ(alerter->tblDiaryAlerter.State(), dsBrowse);
  EXPECT_TRUE(alerter->TimerReminders->Enabled());

  // The arguments run day, start, before, title. At 9:50 this row is due, between 9:30 and 10:30,
  // and its day must be the test day for it to be shown.
  ASSERT_EQ(peer.Do("insert PEER1 2004-03-07 10:30 09:30 From the diary"), "ok");
  ASSERT_EQ(peer.Do("release"), "ok");
  std::optional<ReminderRow> row = ReadReminder("ALICE38053.4");
  EXPECT_TRUE(row->reminder);
  EXPECT_EQ(row->before, At(9, 45));
  EXPECT_EQ(row->start, At(10, 0));

  OnReminder([](TfrmDiaryReminder& window) { window.cmdDelete->click(); });
  // Each tick shows one window: this one switches Meeting off, which lets the next reach the
  // peer's row.
  alerter->TimerReminders->Tick();
  alerter->TimerReminders->Tick();
  EXPECT_EQ(ShownTitles(),
            (std::vector<std::string>{"Meeting", "Meeting", "Meeting", "From the diary"}));
  EXPECT_FALSE(ReadReminder("ALICE38053.4")->reminder);
  EXPECT_EQ(DiaryFlag(), "1");
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(AlarmTest, ReminderWindowShowsTheDueRow) {
  AddReminder(Meeting());
  SetTime(At(9, 50));
  auto alerter = StartAlerter();
  OnReminder([](TfrmDiaryReminder& window) {
    EXPECT_EQ(window.Caption(), "Diary Reminder");
    EXPECT_EQ(window.ClientArea()->size(), QSize(358, 260));
    EXPECT_EQ(window.Label1->text(), "Time event due");
    EXPECT_EQ(window.Label2->text(), "Title of event");
    EXPECT_EQ(window.Label5->text(), "Notes for event");
    EXPECT_EQ(window.Label4->text(),
              "You can postpone this reminder by selecting extra minutes and pressing the "
              "postpone button");
    EXPECT_EQ(window.txtTitle->text(), "Meeting");
    EXPECT_EQ(window.memNotes->Text(), "Bring the figures");
    // The field shows the start time, 10:00, not the before time; only that part is looked for, so
    // the rest of the text may vary.
    EXPECT_NE(window.txtTime->text().indexOf("10:00"), -1) << window.txtTime->text().toStdString();
    EXPECT_TRUE(window.txtTime->ReadOnly());
    EXPECT_TRUE(window.txtTitle->ReadOnly());
    EXPECT_TRUE(window.memNotes->ReadOnly());
    EXPECT_EQ(window.txtTime->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(window.cmdDelete->text(), "Reminder Off");
    EXPECT_EQ(window.cmdDelete->toolTip(), "Delete current event");
    EXPECT_TRUE(window.cmdDelete->isDefault());
    EXPECT_EQ(window.Button1->text(), "Postpone");
    EXPECT_EQ(window.cmdClose->text(), "Close");
    // The alarm program's window has the desktop's font, as the client's windows have.
    for (QWidget* control :
         {static_cast<QWidget*>(window.cmdClose), static_cast<QWidget*>(window.Label1),
          static_cast<QWidget*>(window.txtTitle)}) {
      EXPECT_EQ(control->font().family(), QApplication::font(control).family());
    }
    EXPECT_TRUE(window.Interruption());
    window.cmdClose->click();
  });
  alerter->cmdCheckNowClick();
  // Also proves that the script ran; without a showing, none of the expectations inside it would
  // have been checked.
  EXPECT_EQ(ShownTitles().size(), 1u);
}

}  // namespace
}  // namespace dorvik::alarm_test

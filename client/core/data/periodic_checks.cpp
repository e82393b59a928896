// The periodic checks: the data module's timers poll the server for meeting invitations,
// meetings deleted or declined by others, to-do items sent to the user or declined by their
// receiver and to-do alarms that fall due, and open the pop-up windows of the diary and to-do
// module (through the window registry) when they find any. Also the refresh of the user's open
// to-do items behind the main window's pending indicator.
#include "client/core/data/periodic_checks.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/main_window_hooks.h"
#include "client/core/data/record_rules.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// I + delta as a timer interval, kept inside the range of an int.
int Derived(int interval, std::int64_t delta) {
  return static_cast<int>(std::clamp<std::int64_t>(interval + delta, INT_MIN, INT_MAX));
}

// Restores what a check changed, on every way out.
class OnExit {
 public:
  explicit OnExit(std::function<void()> action) : action_(std::move(action)) {}
  ~OnExit() { action_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::function<void()> action_;
};

}  // namespace

// ---- Intervals and the handlers ---------------------------------------------------------------

void TDorvikPeriodicChecks::SetTimerIntervals() {
  const int interval = dm_.ReadInvitesInterval();
  dm_.InvitesTimer.SetInterval(interval);
  dm_.PendingTimer.SetInterval(Derived(interval, -5000));
  dm_.DeclinedToDoTimer.SetInterval(Derived(interval, -10000));
  dm_.ToDoIncoming.SetInterval(Derived(interval, 10000));
}

void TDorvikPeriodicChecks::SetupTimerHandlers() {
  // A dataset event handler that waits for the server lets timers fire: their checks must leave
  // the datasets alone until it is done.
  auto check = [this](void (TDorvikPeriodicChecks::*handler)()) {
    return [this, handler] {
      if (!dm_.Rules().InDataSetEvent()) (this->*handler)();
    };
  };
  dm_.InvitesTimer.OnTimer = check(&TDorvikPeriodicChecks::InvitesTimerTimer);
  dm_.PendingTimer.OnTimer = check(&TDorvikPeriodicChecks::PendingTimerTimer);
  dm_.PendingAlarmTimer.OnTimer = check(&TDorvikPeriodicChecks::PendingAlarmTimerTimer);
  dm_.DeclinedToDoTimer.OnTimer = check(&TDorvikPeriodicChecks::DeclinedToDoTimerTimer);
  dm_.ToDoIncoming.OnTimer = check(&TDorvikPeriodicChecks::ToDoIncomingTimer);
  dm_.DeclineMeetingTimer.OnTimer = check(&TDorvikPeriodicChecks::DeclineMeetingTimerTimer);
}

void TDorvikPeriodicChecks::InvitesTimerTimer() {
  if (!dm_.IsOnline()) return;
  CheckInvitations();
  CheckDeletedMeetings();
}

void TDorvikPeriodicChecks::PendingTimerTimer() {
  // The In Tray stops this timer, but any window's ResumeTimers starts it again: its list of
  // another account's or employee's items must not be replaced by the user's own under it.
  if (FindFormOfClass("TfrmToDoPending2") != nullptr) return;
  RefreshPendingToDos();
}

void TDorvikPeriodicChecks::PendingAlarmTimerTimer() { CheckToDoAlarms(); }

void TDorvikPeriodicChecks::DeclinedToDoTimerTimer() {
  if (TRegIniFile().ReadBool("StartupOptions", "ShowHelpfullHints", true)) {
    if (dm_.IsModalFormActive()) return;
    CheckHelpfulHint();
  }
  if (dm_.IsOnline()) CheckDeclinedToDos();
}

void TDorvikPeriodicChecks::ToDoIncomingTimer() { CheckIncomingToDos(); }

void TDorvikPeriodicChecks::DeclineMeetingTimerTimer() { CheckDeclinedMeetings(); }

// ---- Pop-up windows ---------------------------------------------------------------------------

bool TDorvikPeriodicChecks::ShowCheckWindow(const std::string& class_name, bool suspend_timers) {
  // A pop-up never opens over another modal window, nor twice: a modal window's loop lets the
  // timers fire, and the rows stay for the next tick.
  if (dm_.IsModalFormActive() || FindFormOfClass(class_name) != nullptr) return false;
  if (suspend_timers) dm_.SuspendTimers();
  OnExit resume([this, suspend_timers] {
    if (suspend_timers) dm_.ResumeTimers();
  });
  std::unique_ptr<TForm> window(CreateFormOfClass(class_name, nullptr));
  ShowTimerPopUp(*window);
  return true;
}

void TDorvikPeriodicChecks::ShowTimerPopUp(TForm& window) {
  window.SetInterruption(true);
  window.ShowModal();
}

// ---- The checks -------------------------------------------------------------------------------

void TDorvikPeriodicChecks::CheckDeletedMeetings() {
  if (dm_.PersonalMode) return;
  const std::string kept_sql = dm_.cdsGetDiaryInvites.SQL();
  dm_.InvitesTimer.SetEnabled(false);
  OnExit restore([this, kept_sql] {
    dm_.cdsGetDiaryInvites.SetSQL(kept_sql);
    dm_.InvitesTimer.SetEnabled(true);
  });
  dm_.cdsGetDiaryInvites.Close();
  dm_.cdsGetDiaryInvites.SetSQL(
      "Select * from DiaryInvitations Where UserName = " + QuotedStr(dm_.CurrentUserName) +
      " And Status = " + QuotedStr("DeletedByUser") + " And Accepted <> FALSE" +
      " And InviteReceived = TRUE");
  dm_.cdsGetDiaryInvites.Open();
  if (!dm_.cdsGetDiaryInvites.IsEmpty()) ShowCheckWindow("TfrmDeletedMeetingDetails", false);
}

void TDorvikPeriodicChecks::CheckHelpfulHint() {
  try {
    TApplication::ProcessMessages();
    if (FindFormOfClass("TfrmHelpfullHint") != nullptr) return;
    std::unique_ptr<TForm> hint(CreateFormOfClass("TfrmHelpfullHint", nullptr));
    ShowTimerPopUp(*hint);
  } catch (const std::exception&) {
    // A hint that cannot be shown is no reason to stop the checks.
  }
}

void TDorvikPeriodicChecks::CheckDeclinedToDos() {
  dm_.cdsDeclineToDo.Close();
  dm_.cdsDeclineToDo.Open();
  if (!dm_.cdsDeclineToDo.IsEmpty()) ShowCheckWindow("TfrmDeclineToDo", true);
}

void TDorvikPeriodicChecks::CheckIncomingToDos() {
  const std::string full_name = dm_.FullNameOfUserName(dm_.CurrentUserName);
  dm_.cdsToDoIncoming.Params().ParamByName("sUsername").SetAsString(full_name);
  dm_.cdsToDoIncoming.Params().ParamByName("sIgnoreUserName").SetAsString(full_name);
  if (!dm_.IsOnline()) return;
  dm_.cdsToDoIncoming.Close();
  dm_.cdsToDoIncoming.Open();
  if (!dm_.cdsToDoIncoming.IsEmpty()) ShowCheckWindow("TfrmToDoIncoming", true);
}

void TDorvikPeriodicChecks::CheckDeclinedMeetings() {
  if (dm_.PersonalMode) return;
  try {
    dm_.cdsDeclineMeeting.Close();
    dm_.cdsDeclineMeeting.Params().ParamByName("sUserName").SetAsString(dm_.CurrentUserName);
    dm_.cdsDeclineMeeting.Open();
    if (dm_.cdsDeclineMeeting.IsEmpty()) return;
    if (dm_.IsModalFormActive() || FindFormOfClass("TfrmDeclineMeeting") != nullptr) return;
    dm_.SuspendTimers();
    dm_.DeclineMeetingTimer.SetEnabled(false);
    OnExit resume([this] {
      dm_.ResumeTimers();
      dm_.DeclineMeetingTimer.SetEnabled(true);
    });
    std::unique_ptr<TForm> window(CreateFormOfClass("TfrmDeclineMeeting", nullptr));
    ShowTimerPopUp(*window);
  } catch (const std::exception&) {
    // The server may be out of reach for a while: the next tick asks again.
  }
}

// ---- Invitations and to-do alarms ------------------------------------------------------------

void TDorvikPeriodicChecks::CheckInvitations() {
  if (!dm_.IsOnline()) return;
  // The open invitation window is being answered (a reason typed): querying again would drop
  // what was typed.
  const TDataSetState state = dm_.cdsDiaryInvitations.State();
  if (state == dsEdit || state == dsInsert) return;
  dm_.cdsDiaryInvitations.Params().ParamByName("sUserName").SetAsString(dm_.CurrentUserName);
  dm_.cdsDiaryInvitations.Params().ParamByName("sDate").SetAsDate(Today());
  dm_.ReRun(dm_.cdsDiaryInvitations);
  if (dm_.cdsDiaryInvitations.IsEmpty() || dm_.IsModalFormActive() || receive_invite_ != nullptr)
    return;
  TForm* window = CreateFormOfClass("TfrmReceiveInvite", nullptr);
  receive_invite_ = window;
  window->Show();
}

void TDorvikPeriodicChecks::SetOpenToDoFilter() {
  const std::string name =
      dm_.PersonalMode && dm_.ReadFirstTimeUse() ? dm_.CurrentUserName : dm_.GetUserFullName();
  dm_.cdsToDo.SetFilter("SendTo = " + QuotedStr(name) + " And " + "(" +
                        "Completed <> TRUE AND Declined <> TRUE" + ")");
}

void TDorvikPeriodicChecks::CheckToDoAlarms() {
  dm_.cdsToDoAlarmTable.Close();
  TDateTime now = Now();
  // The window starts where the last shown one ended, so that an alarm that fell due while the
  // timers were stopped (or while a modal window kept it from showing) is still shown.
  const TDateTime from = std::min(alarms_checked_until_ > 0 ? alarms_checked_until_ : now, now);
  const TDateTime until = now + 90.0 / 86400.0;
  dm_.cdsToDoAlarmTable.Params().ParamByName("CurrentDateTime").SetAsDateTime(from);
  dm_.cdsToDoAlarmTable.Params().ParamByName("BeforeTime").SetAsDateTime(until);
  dm_.cdsToDoAlarmTable.Open();
  if (dm_.cdsToDoAlarmTable.IsEmpty() || ShowCheckWindow("TfrmToDoPendingAlarm", true)) {
    alarms_checked_until_ = until;
  }
}

// ---- Open to-do items -------------------------------------------------------------------------

void TDorvikPeriodicChecks::RefreshPendingToDos() {
  // An item being edited keeps its dataset, and unsent changes go to the server before the
  // dataset is closed: closing would drop both.
  if (dm_.cdsToDo.State() == dsEdit || dm_.cdsToDo.State() == dsInsert) return;
  // The name is bound as the dataset's own parameter: the connection routines set it again.
  if (dm_.IsOnline()) {
    if (dm_.cdsToDo.Filtered()) dm_.cdsToDo.SetFiltered(false);
    if (dm_.cdsToDo.Active()) dm_.cdsToDo.ApplyUpdates();
    dm_.cdsToDo.Close();
    dm_.cdsToDo.SetSQL("Select * from ToDo where SendTo = :sUsername AND RecordState <> " +
                       QuotedStr("Deleted Record") +
                       " AND (Completed <> TRUE AND Declined <> TRUE)");
  } else {
    if (dm_.cdsToDo.Active() && dm_.cdsToDo.UpdatesPending()) dm_.cdsToDo.ApplyUpdates();
    dm_.cdsToDo.Close();
    dm_.cdsToDo.SetSQL(
        "Select * from ToDo where SendTo = :sUsername AND Completed <> TRUE AND Declined <> TRUE "
        "AND RecordState <> " +
        QuotedStr("Deleted Record"));
  }
  dm_.cdsToDo.Params().ParamByName("sUsername").SetAsString(dm_.GetUserFullName());
  dm_.cdsToDo.Open();
  if (TMainWindowHooks* main = MainWindowHooks()) main->ShowPendingToDos(!dm_.cdsToDo.IsEmpty());
}

std::string TDorvikPeriodicChecks::GetOpenToDoFilter() {
  return "SendTo = " + QuotedStr(dm_.GetUserFullName()) + " And " + "(" +
         "Completed <> TRUE AND Declined <> TRUE" + ")";
}

}  // namespace dorvik

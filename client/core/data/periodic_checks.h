// TDorvikPeriodicChecks: what the data module's timers do. They poll the server for meeting
// invitations, meetings deleted or declined by others, to-do items sent to the user or declined
// by their receiver and to-do alarms that fall due, and open the pop-up windows of the diary and
// to-do module (through the window registry) when they find any; they also refresh the user's
// open to-do items behind the main window's pending indicator.
//
// The timers themselves stay the data module's components (dm.InvitesTimer, SuspendTimers);
// this part gives them their intervals and handlers. The data module owns it (dm.Checks()).
#pragma once

#include <QPointer>
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TDorvikPeriodicChecks {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikPeriodicChecks(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikPeriodicChecks(const TDorvikPeriodicChecks&) = delete;
  TDorvikPeriodicChecks& operator=(const TDorvikPeriodicChecks&) = delete;

  // The intervals derived from ReadInvitesInterval (I): invitations I, pending I - 5000,
  // declined to-do items I - 10000, incoming to-do items I + 10000; zero or less never fires.
  void SetTimerIntervals();
  // Binds the handlers below to the timers' OnTimer; a handler is skipped while a dataset event
  // handler waits for the server.
  void SetupTimerHandlers();

  // Timer handlers. A check that opens a window skips it while a modal window is active or one
  // of its class is open. The pending refresh does nothing while the In Tray (TfrmToDoPending2),
  // which shows its own list in cdsToDo, is open.
  void InvitesTimerTimer();
  void PendingTimerTimer();
  void PendingAlarmTimerTimer();
  void DeclinedToDoTimerTimer();
  void ToDoIncomingTimer();
  void DeclineMeetingTimerTimer();

  // Online: refreshes the user's invitations and shows the invitation window when there are
  // some (one window at a time, none while a modal window is up).
  void CheckInvitations();
  // Outside personal mode: meetings their organiser deleted, shown in TfrmDeletedMeetingDetails
  // (modal). The SQL of cdsGetDiaryInvites and InvitesTimer are restored on every path.
  void CheckDeletedMeetings();
  // Outside personal mode: meetings an invitee declined, in TfrmDeclineMeeting (modal). Errors
  // are swallowed.
  void CheckDeclinedMeetings();
  // The to-do alarms falling due from the end of the last shown window to 90 seconds from now,
  // in TfrmToDoPendingAlarm.
  void CheckToDoAlarms();

  // Reloads the user's open to-do items into cdsToDo (unless it is being edited, after sending
  // its cached changes; the full name bound as its parameter sUsername) and shows the pending
  // glyph and hint of the main window's status panel 4 while there are any.
  void RefreshPendingToDos();
  // "SendTo = '<full name>' And (Completed <> TRUE AND Declined <> TRUE)".
  std::string GetOpenToDoFilter();
  void SetOpenToDoFilter();

 private:
  // Shows a pop-up of the periodic checks modally and frees it; false when it was not shown
  // because a modal window is active or one of its class is open.
  bool ShowCheckWindow(const std::string& class_name, bool suspend_timers);
  // Every pop-up a timer raises shows through here: modally, as an interruption that leaves the
  // keyboard with the window the user is typing in (TForm::Interruption).
  static void ShowTimerPopUp(TForm& window);
  void CheckHelpfulHint();
  void CheckDeclinedToDos();
  void CheckIncomingToDos();

  TdmDbiSoloDorvik& dm_;
  QPointer<TForm> receive_invite_;
  // The end of the last alarm window whose alarms were shown (or that had none); the next check
  // starts there. 0 before the first check.
  TDateTime alarms_checked_until_ = 0;
};

}  // namespace dorvik

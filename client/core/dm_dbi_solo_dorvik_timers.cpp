// The periodic checks: the data module's timers poll the server for meeting invitations,
// meetings deleted or declined by others, to-do items sent to the user or declined by their
// receiver and to-do alarms that fall due, and open the pop-up windows of the diary and to-do
// module (through the window registry) when they find any. Also the refresh of the user's open
// to-do items behind the main window's pending indicator, and the module-visibility look-up.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "client/core/data/record_rules.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "client/core/dm_images.h"
#include "client/core/frm_start_screen.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

constexpr char kPendingHint[] = "You have items in your Pending Tray";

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

void TdmDbiSoloDorvik::SetTimerIntervals() {
  const int interval = ReadInvitesInterval();
  InvitesTimer.SetInterval(interval);
  PendingTimer.SetInterval(Derived(interval, -5000));
  DeclinedToDoTimer.SetInterval(Derived(interval, -10000));
  ToDoIncoming.SetInterval(Derived(interval, 10000));
}

void TdmDbiSoloDorvik::SetupTimerHandlers() {
  // A dataset event handler that waits for the server lets timers fire: their checks must leave
  // the datasets alone until it is done.
  auto check = [this](void (TdmDbiSoloDorvik::*handler)()) {
    return [this, handler] {
      if (!rules_->InDataSetEvent()) (this->*handler)();
    };
  };
  InvitesTimer.OnTimer = check(&TdmDbiSoloDorvik::InvitesTimerTimer);
  PendingTimer.OnTimer = check(&TdmDbiSoloDorvik::PendingTimerTimer);
  PendingAlarmTimer.OnTimer = check(&TdmDbiSoloDorvik::PendingAlarmTimerTimer);
  DeclinedToDoTimer.OnTimer = check(&TdmDbiSoloDorvik::DeclinedToDoTimerTimer);
  ToDoIncoming.OnTimer = check(&TdmDbiSoloDorvik::ToDoIncomingTimer);
  DeclineMeetingTimer.OnTimer = check(&TdmDbiSoloDorvik::DeclineMeetingTimerTimer);
}

void TdmDbiSoloDorvik::InvitesTimerTimer() {
  if (!IsOnline()) return;
  CheckInvitations();
  CheckDeletedMeetings();
}

void TdmDbiSoloDorvik::PendingTimerTimer() { RefreshPendingToDos(); }

void TdmDbiSoloDorvik::PendingAlarmTimerTimer() { CheckToDoAlarms(); }

void TdmDbiSoloDorvik::DeclinedToDoTimerTimer() {
  if (TRegIniFile().ReadBool("StartupOptions", "ShowHelpfullHints", true)) {
    if (IsModalFormActive()) return;
    CheckHelpfulHint();
  }
  if (IsOnline()) CheckDeclinedToDos();
}

void TdmDbiSoloDorvik::ToDoIncomingTimer() { CheckIncomingToDos(); }

void TdmDbiSoloDorvik::DeclineMeetingTimerTimer() { CheckDeclinedMeetings(); }

// ---- Pop-up windows ---------------------------------------------------------------------------

bool TdmDbiSoloDorvik::ShowCheckWindow(const std::string& class_name, bool suspend_timers) {
  // A pop-up never opens over another modal window, nor twice: a modal window's loop lets the
  // timers fire, and the rows stay for the next tick.
  if (IsModalFormActive() || FindFormOfClass(class_name) != nullptr) return false;
  if (suspend_timers) SuspendTimers();
  OnExit resume([this, suspend_timers] {
    if (suspend_timers) ResumeTimers();
  });
  std::unique_ptr<TForm> window(CreateFormOfClass(class_name, nullptr));
  window->ShowModal();
  return true;
}

// ---- The checks -------------------------------------------------------------------------------

void TdmDbiSoloDorvik::CheckDeletedMeetings() {
  if (PersonalMode) return;
  const std::string kept_sql = cdsGetDiaryInvites.SQL();
  InvitesTimer.SetEnabled(false);
  OnExit restore([this, kept_sql] {
    cdsGetDiaryInvites.SetSQL(kept_sql);
    InvitesTimer.SetEnabled(true);
  });
  cdsGetDiaryInvites.Close();
  cdsGetDiaryInvites.SetSQL(
      "Select * from DiaryInvitations Where UserName = " + QuotedStr(CurrentUserName) +
      " And Status = " + QuotedStr("DeletedByUser") + " And Accepted <> FALSE" +
      " And InviteReceived = TRUE");
  cdsGetDiaryInvites.Open();
  if (!cdsGetDiaryInvites.IsEmpty()) ShowCheckWindow("TfrmDeletedMeetingDetails", false);
}

void TdmDbiSoloDorvik::CheckHelpfulHint() {
  try {
    TApplication::ProcessMessages();
    if (FindFormOfClass("TfrmHelpfullHint") != nullptr) return;
    std::unique_ptr<TForm> hint(CreateFormOfClass("TfrmHelpfullHint", nullptr));
    hint->ShowModal();
  } catch (const std::exception&) {
    // A hint that cannot be shown is no reason to stop the checks.
  }
}

void TdmDbiSoloDorvik::CheckDeclinedToDos() {
  cdsDeclineToDo.Close();
  cdsDeclineToDo.Open();
  if (!cdsDeclineToDo.IsEmpty()) ShowCheckWindow("TfrmDeclineToDo", true);
}

void TdmDbiSoloDorvik::CheckIncomingToDos() {
  const std::string full_name = FullNameOfUserName(CurrentUserName);
  cdsToDoIncoming.Params().ParamByName("sUsername").SetAsString(full_name);
  cdsToDoIncoming.Params().ParamByName("sIgnoreUserName").SetAsString(full_name);
  if (!IsOnline()) return;
  cdsToDoIncoming.Close();
  cdsToDoIncoming.Open();
  if (!cdsToDoIncoming.IsEmpty()) ShowCheckWindow("TfrmToDoIncoming", true);
}

void TdmDbiSoloDorvik::CheckDeclinedMeetings() {
  if (PersonalMode) return;
  try {
    cdsDeclineMeeting.Close();
    cdsDeclineMeeting.Params().ParamByName("sUserName").SetAsString(CurrentUserName);
    cdsDeclineMeeting.Open();
    if (cdsDeclineMeeting.IsEmpty()) return;
    if (IsModalFormActive() || FindFormOfClass("TfrmDeclineMeeting") != nullptr) return;
    SuspendTimers();
    DeclineMeetingTimer.SetEnabled(false);
    OnExit resume([this] {
      ResumeTimers();
      DeclineMeetingTimer.SetEnabled(true);
    });
    std::unique_ptr<TForm> window(CreateFormOfClass("TfrmDeclineMeeting", nullptr));
    window->ShowModal();
  } catch (const std::exception&) {
    // The server may be out of reach for a while: the next tick asks again.
  }
}

// ---- Open to-do items -------------------------------------------------------------------------

void TdmDbiSoloDorvik::RefreshPendingToDos() {
  // An item being edited keeps its dataset, and unsent changes go to the server before the
  // dataset is closed: closing would drop both.
  if (cdsToDo.State() == dsEdit || cdsToDo.State() == dsInsert) return;
  // The name is bound as the dataset's own parameter: the connection routines set it again.
  if (IsOnline()) {
    if (cdsToDo.Filtered()) cdsToDo.SetFiltered(false);
    if (cdsToDo.Active()) cdsToDo.ApplyUpdates();
    cdsToDo.Close();
    cdsToDo.SetSQL("Select * from ToDo where SendTo = :sUsername AND RecordState <> " +
                   QuotedStr("Deleted Record") + " AND (Completed <> TRUE AND Declined <> TRUE)");
  } else {
    if (cdsToDo.Active() && cdsToDo.UpdatesPending()) cdsToDo.ApplyUpdates();
    cdsToDo.Close();
    cdsToDo.SetSQL(
        "Select * from ToDo where SendTo = :sUsername AND Completed <> TRUE AND Declined <> TRUE "
        "AND RecordState <> " +
        QuotedStr("Deleted Record"));
  }
  cdsToDo.Params().ParamByName("sUsername").SetAsString(GetUserFullName());
  cdsToDo.Open();
  TfrmStartScreen* main = frmStartScreen();
  if (main == nullptr) return;
  const bool pending = !cdsToDo.IsEmpty();
  main->SetStatusGlyph(4, pending ? TdmImages::kStatusPending : -1);
  main->stsStartScreen->Panel(4).SetHint(pending ? kPendingHint : "");
}

std::string TdmDbiSoloDorvik::GetOpenToDoFilter() {
  return "SendTo = " + QuotedStr(GetUserFullName()) + " And " + "(" +
         "Completed <> TRUE AND Declined <> TRUE" + ")";
}

// ---- Module visibility ------------------------------------------------------------------------

bool TdmDbiSoloDorvik::IsModuleVisible(const std::string& module_name) {
  try {
    if (!tblDisplayDefs.Active()) {
      if (tblDisplayDefs.TableName().empty()) tblDisplayDefs.SetTableName("DisplayDefs");
      tblDisplayDefs.Open();
    }
    for (tblDisplayDefs.First(); !tblDisplayDefs.Eof(); tblDisplayDefs.Next()) {
      if (tblDisplayDefs.FieldByName("ModuleName").AsString() == module_name &&
          !tblDisplayDefs.FieldByName("ModuleVisible").AsBoolean()) {
        return false;
      }
    }
  } catch (const std::exception&) {
    // No table or no such columns: the module shows.
  }
  return true;
}

// ---- The main window's hooks ------------------------------------------------------------------

// The invitation check is among the program's hooks (InstallStartScreenServices).
void TdmDbiSoloDorvik::FillStartScreenServices() {
  TStartScreenServices& services = StartScreenServices();
  services.IsModuleVisible = [this](const std::string& name) { return IsModuleVisible(name); };
  services.RefreshPendingToDos = [this] { RefreshPendingToDos(); };
  services.OpenProducts = [this] { OpenProducts(); };
  services.OpenQuotationsOfCurrentAccount = [this] { OpenQuotationsOfCurrentAccount(); };
  // One data module exists at a time: its hooks go with it.
  connect(this, &QObject::destroyed, [] {
    TStartScreenServices& hooks = StartScreenServices();
    hooks.IsModuleVisible = nullptr;
    hooks.RefreshPendingToDos = nullptr;
    hooks.OpenProducts = nullptr;
    hooks.OpenQuotationsOfCurrentAccount = nullptr;
  });
}

}  // namespace dorvik

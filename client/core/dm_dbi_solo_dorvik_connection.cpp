// The data module's server connections: binding the datasets to a socket, the waits, starting
// the local server, the three connection routines, the login answer, the coded parameter list,
// broadcasts, socket errors and the SQL literals of the sockets.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include "client/core/cde_definitions.h"
#include "client/core/cde_windows_stuff.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "client/core/frm_connecting.h"
#include "client/core/frm_custom_password.h"
#include "client/core/frm_short_message.h"
#include "client/core/frm_start_screen.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/processes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/installation_secret.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// The limits are compared with ">", so with the 1000 ms ConnectTimer a local wait gives up at tick
// 11 and a central one at tick 31; a dialog connection marked as failed ends the program from tick
// 21.
constexpr int kLocalTickLimit = 10;
constexpr int kMainTickLimit = 30;
constexpr int kDialogFailureTickLimit = 20;
// In milliseconds, unlike the tick limits above.
constexpr int kLocalServerStartWait = 2500;
// How long one pass of a wait blocks at most when no event arrives: the ticks and the clock are
// looked at between passes.
constexpr int kWaitSlice = 50;
constexpr int kAccessListParam = 1000;

// Lets pending events run, waiting up to `max_msecs` for the first one when none is pending.
void WaitForEvents(int max_msecs) {
  // The timer's expiry is itself an event, so the blocking call below returns even when nothing
  // else happens. The second call takes what is still queued without blocking. The timer is
  // destroyed on return, so no wake-up is left behind.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(max_msecs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

// The sockets are members of this object, so the captured pointer lives as long as they do. Socket
// 2 gets no error, login or broadcast handler here: a failed local attempt shows only as a socket
// that does not become active in WaitLocalSocket.
void TdmDbiSoloDorvik::SetupHandlers() {
  RelayClientSocket1.OnConnecting = [this](TRelayClientSocket& s) {
    RelayClientSocket1Connecting(s);
  };
  RelayClientSocket1.OnConnect = [this](TRelayClientSocket& s) { RelayClientSocket1Connect(s); };
  RelayClientSocket1.OnDisconnect = [this](TRelayClientSocket& s) {
    RelayClientSocket1Disconnect(s);
  };
  RelayClientSocket1.OnError = [this](TRelayClientSocket& s, int code, const std::string&) {
    RelayClientSocket1Error(s, code);
  };
  RelayClientSocket1.OnServerUtilityInfoEvent = [this](TRelayClientSocket& s, int,
                                                       const std::string&) {
    RelayClientSocket1ServerUtilityInfoEvent(s);
  };
  RelayClientSocket1.OnLoginAttempt = [this](TRelayClientSocket& s, bool verified) {
    RelayClientSocket1LoginAttempt(s, verified);
  };
  RelayClientSocket1.OnCodedParamList = [this](TRelayClientSocket& s, int id,
                                               const TParams& params) {
    RelayClientSocket1CodedParamList(s, id, params);
  };
  RelayClientSocket1.OnServerBroadcast = [this](TRelayClientSocket& s, const std::string& text) {
    RelayClientSocket1ServerBroadcast(s, text);
  };
  RelayClientSocket2.OnConnect = [this](TRelayClientSocket& s) { RelayClientSocket2Connect(s); };
  RelayClientSocket2.OnDisconnect = [this](TRelayClientSocket& s) {
    RelayClientSocket2Disconnect(s);
  };
  RelayClientSocket2.OnCodedParamList = [this](TRelayClientSocket&, int id,
                                               const TParams& params) {
    if (id == kCompanyFilesRequest) CompanyFilesArrived(params);
  };
  RelayClientSocket2.OnServerUtilityInfoEvent = [this](TRelayClientSocket& s, int,
                                                       const std::string&) {
    RelayClientSocket2ServerUtilityInfoEvent(s);
  };
  // One handler is copied to both sockets, so a value is written into SQL the same way online and
  // offline.
  auto literal = [this](TRelayClientSocket&, TDataSet* dataset, TField& field, std::string& text,
                        bool& handled) {
    RelayClientSocketCustomSQLSyntax(dataset, field, text, handled);
  };
  RelayClientSocket1.OnCustomSQLSyntax = literal;
  RelayClientSocket2.OnCustomSQLSyntax = literal;
  SetupDataSetHandlers();
}

// ---- Binding and waiting ----------------------------------------------------------------------

void TdmDbiSoloDorvik::UseMainSocket() {
  // Each dataset is closed before it is bound, so none stays open with rows from the other server.
  // The callers open the ones they need again once the new socket is active.
  for (TRelayClientDataSet* dataset : RemoteDataSets()) {
    dataset->Close();
    dataset->SetSocket(&RelayClientSocket1);
  }
}

void TdmDbiSoloDorvik::UseLocalSocket() {
  for (TRelayClientDataSet* dataset : RemoteDataSets()) {
    if (dataset->Active()) dataset->Close();
    dataset->SetSocket(&RelayClientSocket2);
  }
}

bool TdmDbiSoloDorvik::IsLocalServerRunning() const {
  return IsProgramRunning(LocalServerPath(), true);
}

void TdmDbiSoloDorvik::StartConnectTicks() {
  // Count, timer and origin are reset together because WaitPass works from all three. The socket
  // waits share them: when an error event starts a local wait inside a central one, the outer wait
  // goes on from the restarted count.
  ConnectTicks = 0;
  ConnectTimer.SetEnabled(true);
  tick_origin_ = GetTickCount();
}

void TdmDbiSoloDorvik::WaitPass() {
  WaitForEvents(kWaitSlice);
  // The timer's own ticks arrive only while the loop runs; counting by the clock as well keeps
  // a wait on time when events hold the loop up, and lets a test move the clock.
  if (ConnectTimer.Enabled() && ConnectTimer.Interval() > 0) {
    // Whole intervals since StartConnectTicks: 3400 ms at an interval of 1000 give 3. The count is
    // only raised here, so ticks already counted by the timer are not taken back.
    auto by_clock = static_cast<int>((GetTickCount() - tick_origin_) /
                                     static_cast<std::uint64_t>(ConnectTimer.Interval()));
    if (by_clock > ConnectTicks) ConnectTicks = by_clock;
  }
}

void TdmDbiSoloDorvik::WaitMilliseconds(int msecs) {
  const std::uint64_t until = GetTickCount() + static_cast<std::uint64_t>(msecs);
  for (std::uint64_t now = GetTickCount(); now < until && !terminate_requested_;
       now = GetTickCount()) {
    // The last slice is cut to the time left: with 30 ms to go it blocks for 30, not 50. The
    // subtraction is unsigned but cannot wrap, because the loop has just checked that now is below
    // until.
    WaitForEvents(static_cast<int>(std::min<std::uint64_t>(until - now, kWaitSlice)));
  }
}

// Asks done() before looking at the time, so a condition that already holds gives true even with 0
// ms, and one met during the last slice still counts. A negative time is taken as 0, and a
// requested program end gives false.
bool TdmDbiSoloDorvik::WaitUntilOrTimeout(const std::function<bool()>& done, int msecs) {
  const std::uint64_t until = GetTickCount() + static_cast<std::uint64_t>(std::max(msecs, 0));
  for (std::uint64_t now = GetTickCount(); !done(); now = GetTickCount()) {
    if (now >= until || terminate_requested_) return false;
    WaitForEvents(static_cast<int>(std::min<std::uint64_t>(until - now, kWaitSlice)));
  }
  return true;
}

bool TdmDbiSoloDorvik::WaitMainSocket() {
  // Cleared first, or a refusal left from an earlier attempt would end this wait on its first
  // pass.
  HaltConnecting = false;
  if (RelayClientSocket1.Active()) {
    ConnectionMode = "Online";
    return true;
  }
  const int errors_before = central_errors_;
  try {
    RelayClientSocket1.Open();
    // Events raised by Open, such as the one that shows the connecting notice, get a chance to run
    // before the ticks start, so they do not use up the time limit.
    TApplication::ProcessMessages();
    StartConnectTicks();
    for (;;) {
      if (RelayClientSocket1.Active()) {
        SetConnectionMode(true);
        return true;
      }
      WaitPass();
      if (terminate_requested_) return false;
      if (ConnectTicks > kMainTickLimit) {
        ConnectTicks = 0;
        ConnectTimer.SetEnabled(false);
        Inform(kCannotConnect);
        return false;
      }
      if (HaltConnecting || MainConnectionFailed || central_errors_ != errors_before) return false;
    }
  } catch (const std::exception&) {
    HideConnectingWindow();
    Inform(kCannotConnect);
    return false;
  }
}

bool TdmDbiSoloDorvik::WaitLocalSocket() {
  RelayClientSocket2.Open();
  TApplication::ProcessMessages();
  StartConnectTicks();
  // The tick of the last retry. When the count goes from 0 to 1, one Open is made and 1 is stored,
  // so more passes within the same tick do not repeat it; a jump from 1 to 4 also gives a single
  // retry.
  int tried_at = 0;
  while (!RelayClientSocket2.Active()) {
    WaitPass();
    if (terminate_requested_) return false;
    // A server that was just started may not listen yet and refuse the first try: try again at
    // each tick while the wait lasts (a socket still connecting or connected is left alone).
    if (ConnectTicks > tried_at && !RelayClientSocket2.Connected()) {
      tried_at = ConnectTicks;
      RelayClientSocket2.Open();
    }
    if (ConnectTicks > kLocalTickLimit) {
      ConnectTimer.SetEnabled(false);
      Inform(kCannotConnect);
      return false;
    }
  }
  // Even an active local socket counts as a failure while one of these flags is set.
  // FallBackToLocalServer therefore clears both before it comes here; a new caller that follows a
  // central failure must do the same.
  if (HaltConnecting || MainConnectionFailed) return false;
  SetConnectionMode(false);
  return true;
}

bool TdmDbiSoloDorvik::StartLocalServerProgram() {
  // Started from the program folder with no arguments; the server finds its folder the same way
  // the client does (it inherits DORVIK_PROGRAM_FOLDER and the settings path).
  return RunProgram(LocalServerPath(), {});
}

// ---- Connection routines ----------------------------------------------------------------------

bool TdmDbiSoloDorvik::ConnectLocalServer() {
  // The switch has a fixed order: end the central connection, get the server program running, bind
  // the datasets to socket 2, wait for it, then fill in the user parameters and open the datasets.
  // The parameters have to be set before the opens, since the queries select by them.
  if (RelayClientSocket1.Connected()) RelayClientSocket1.Close();
  if (!IsLocalServerRunning()) {
    if (!StartLocalServerProgram()) {
      Inform(kCannotStartLocalServer);
      return false;
    }
    // Events keep running during this pause. If the program is gone afterwards it is started once
    // more, this time without a pause: the retries in WaitLocalSocket cover the time it needs to
    // begin listening.
    WaitMilliseconds(kLocalServerStartWait);
    if (!IsLocalServerRunning() && !StartLocalServerProgram()) {
      Inform(kCannotStartLocalServer);
      return false;
    }
  }
  if (RelayClientSocket2.Connected()) RelayClientSocket2.Close();
  UseLocalSocket();
  RelayClientSocket2.Address = "127.0.0.1";
  RelayClientSocket2.Port = TRegIniFile().ReadInteger("ConnectionSettings", "LocalPortNo", 9001);
  // The local server takes logins only from this user's installation, and proves it holds the
  // installation's secret before the socket sends anything but its challenge (the central
  // server has logins of its own and never sees the secret). A secret file that another user
  // could read, or that we did not make, is not used: the user is told why.
  try {
    RelayClientSocket2.InstallationSecret = InstallationSecret();
  } catch (const std::exception& error) {
    // A secret read by an earlier call must not stay on the socket when this read fails.
    RelayClientSocket2.InstallationSecret.clear();
    ShowMessage(error.what());
    SetConnectionMode(false);
    return false;
  }
  if (!WaitLocalSocket()) {
    SetConnectionMode(false);
    return false;
  }
  cdsUsers.Open();
  SetUpdateTarget(cdsUsers, "UserName", "Users");
  // In personal mode the list takes all accounts and has no user parameter, which is why
  // OpenAccountList sets one only outside that mode. Otherwise an account is listed when its
  // region is among the user's rows in Regions and its record is not marked as deleted.
  if (PersonalMode) {
    cdsAccountList.SetSQL("Select AccountNo,AccountName,Address1,City from Accounts");
  } else {
    cdsAccountList.SetSQL(
        "Select AccountNo,AccountName,Address1,City from Accounts A Join Regions R On R.Region = "
        "A.Region Where R.UserName = :sUserName AND RecordState <> " +
        QuotedStr("Deleted Record"));
  }
  // Kept in a variable because it decides two things: whether the user is asked for a name, and
  // below, whether that name or the full name selects the to-do items.
  const bool personal_first_use = PersonalMode && ReadFirstTimeUse();
  if (personal_first_use) {
    if (!AskPersonalUserName()) return false;
  } else {
    CurrentUserName = ReadLocalUserName();
  }
  if (PersonalMode) CurrentUserName = ReadLocalUserName();

  const std::string to_do_user = personal_first_use ? CurrentUserName : GetUserFullName();
  cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(to_do_user);
  cdsToDo.Params().ParamByName("sUsername").SetAsString(to_do_user);
  ConnectionMode = "Offline";
  SetDiaryParameters();
  SetAlarmQueryParams();
  SetForecastUser(PersonalMode ? CurrentUserName : AnsiUpperCase(CurrentUserName));

  // The timers are started after the opens, so an exception from a dataset leaves them as they
  // were. The method still returns true: its result says that the local server was reached, not
  // that every dataset is open.
  try {
    TCursorGuard sql_wait(TCursor::crSQLWait);
    for (TRelayClientDataSet* dataset :
         {&cdsDiary, &cdsDiaryInvitations, &cdsFieldDefs, &cdsTableDefs, &cdsUsers, &cdsToDo,
          &cdsProjectActivities, &cdsDeclineToDo}) {
      dataset->Open();
    }
    OpenAccountList();
    OpenEmployees();
    DeclinedToDoTimer.SetEnabled(true);
    PendingTimer.SetEnabled(true);
    PendingAlarmTimer.SetEnabled(true);
    GotoAccount("Account doesnt exist");
    SelectWorkingCurrency();
  } catch (const std::exception&) {
    // The datasets that did open stay open; a module opens the others when it needs them.
  }
  Application().SetCursor(TCursor::crDefault);
  return true;
}

// Connects with the stored address and the socket's present login. It returns false, without a
// fall-back of its own, when there is no address, the wait fails or no user name is known; the
// error and disconnect events do their own switching.
bool TdmDbiSoloDorvik::ConnectMainServer() {
  TRegIniFile reg;
  std::string address = reg.ReadString("ConnectionSettings", "IPAddress", "");
  int port = reg.ReadInteger("ConnectionSettings", "PortNo", 9000);
  if (address.empty()) {
    // This third mode value is neither "Online" nor "Offline"; IsOnline() compares with "Online"
    // only, so it reads as not online.
    ConnectionMode = "NoIPAddress";
    ShowMessage(kNoMainAddress);
    return false;
  }
  if (RelayClientSocket2.Connected()) RelayClientSocket2.Close();
  if (RelayClientSocket1.Connected()) RelayClientSocket1.Close();
  UseMainSocket();
  RelayClientSocket1.Address = address;
  RelayClientSocket1.Port = port;
  if (!WaitMainSocket()) return false;
  TApplication::ProcessMessages();
  cdsUsers.Open();
  // RelayClientSocket1LoginAttempt stores the name, in upper case, when the server accepts the
  // login. Without a name the parameters below would have nothing to select by.
  if (CurrentUserName.empty()) return false;

  cdsRegions.Params().ParamByName("sUsername").SetAsString(CurrentUserName);
  RefreshLocalRegions();
  RefreshLocalUser();
  cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(GetUserFullName());
  SetAlarmQueryParams();
  ConnectionMode = "Online";
  cdsToDo.Params().ParamByName("sUsername").SetAsString(GetUserFullName());
  SetDiaryParameters();
  SetForecastUser(PersonalMode ? AnsiUpperCase(CurrentUserName) : CurrentUserName);

  try {
    OpenCentralDataSets(false);
  } catch (const std::exception&) {
  }
  Application().SetCursor(TCursor::crDefault);
  return true;
}

// Asks for a name and password, then connects to the central server with its own wait loop. Unlike
// WaitMainSocket, this loop leads on to the local server after a refused login, and ends the
// program when a failed connection has not recovered in time.
void TdmDbiSoloDorvik::LoginAndConnect() {
  TRegIniFile reg;
  RelayClientSocket1.Address = reg.ReadString("ConnectionSettings", "IPAddress", "");
  RelayClientSocket1.Port = reg.ReadInteger("ConnectionSettings", "PortNo", 9000);
  RelayClientSocket1.LoginMode = lmLoginNoDialog;

  {
    TfrmCustomPassword login;
    // Cancel, an empty name or an empty password leaves here, before a socket is closed or a
    // dataset is rebound, so the connection in use carries on.
    if (login.ShowModal() != mrOk || login.UserName().empty() || login.Password().empty()) return;
    RelayClientSocket1.UserName = login.UserName();
    RelayClientSocket1.Password = login.Password();
    // From here on RelayClientSocket1LoginAttempt answers a refusal by setting the halt flags
    // instead of trying the login again.
    DialogLogin = true;
  }

  if (RelayClientSocket2.Connected()) RelayClientSocket2.Close();
  if (RelayClientSocket1.Connected()) RelayClientSocket1.Close();
  UseMainSocket();
  RelayClientSocket1.Open();
  TApplication::ProcessMessages();
  StartConnectTicks();
  while (!RelayClientSocket1.Active()) {
    WaitPass();
    if (terminate_requested_) return;
    // A failed connection is not given up at once: the loop goes on and leaves normally if the
    // socket becomes active in the meantime. Only from tick 21 does the failure end the program.
    if (MainConnectionFailed && ConnectTicks > kDialogFailureTickLimit) {
      TerminateProgram();
      return;
    }
    if (ConnectTicks > kMainTickLimit) {
      ConnectTicks = 0;
      ConnectTimer.SetEnabled(false);
      Inform(kCannotConnect);
      return;
    }
    // A refused login leaves the connection open but never active: go to the local server.
    if (HaltConnecting) break;
  }
  // A refused dialog login sets both flags and so takes this branch, which also closes the central
  // connection that the refusal left open. The next branch is for HaltConnecting alone.
  if (MainConnectionFailed) {
    RelayClientSocket1.Close();
    ConnectionMode = "Offline";
    FallBackToLocalServer();
    return;
  }
  if (HaltConnecting) {
    ConnectionMode = "Offline";
    FallBackToLocalServer();
    return;
  }

  ConnectTimer.SetEnabled(false);
  cdsUsers.Open();
  RefreshLocalUser();
  RefreshLocalRegions();
  cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(GetUserFullName());
  ConnectionMode = "Online";
  cdsToDo.Params().ParamByName("sUsername").SetAsString(GetUserFullName());
  SetDiaryParameters();
  SetForecastUser(PersonalMode ? CurrentUserName : AnsiUpperCase(CurrentUserName));

  OpenCentralDataSets(true);  // its errors go to the application's handler
  Application().SetCursor(TCursor::crDefault);
  NoteFullRights();
  GotoAccount("Account doesnt exist");
  SelectWorkingCurrency();
  DeclineMeetingTimer.SetEnabled(true);
}

// Gives no result to the caller. When the server program cannot be started or the secret cannot be
// read, ConnectLocalServer has already told the user.
void TdmDbiSoloDorvik::FallBackToLocalServer() {
  MainConnectionFailed = false;
  HaltConnecting = false;
  ConnectLocalServer();
}

// Exceptions from the opens pass to the caller: ConnectMainServer swallows them, LoginAndConnect
// lets them go on. The timers come last, so they are not started when an open fails.
// ConnectionMode must be set before the call, because the last line asks IsOnline().
void TdmDbiSoloDorvik::OpenCentralDataSets(bool always_incoming) {
  TCursorGuard sql_wait(TCursor::crSQLWait);
  for (TRelayClientDataSet* dataset : {&cdsDiary, &cdsDiaryInvitations, &cdsFieldDefs,
                                       &cdsTableDefs, &cdsUsers, &cdsToDo, &cdsProjectActivities}) {
    dataset->Open();
  }
  OpenAccountList();
  OpenEmployees();
  cdsDeclineToDo.Open();
  DeclinedToDoTimer.SetEnabled(true);
  PendingTimer.SetEnabled(true);
  if (always_incoming || (IsOnline() && !PersonalMode)) ToDoIncoming.SetEnabled(true);
}

void TdmDbiSoloDorvik::SetDiaryParameters() {
  // Outside personal mode "ab" is sent as "AB"; in personal mode the name goes out as stored.
  const std::string user = PersonalMode ? CurrentUserName : AnsiUpperCase(CurrentUserName);
  cdsDiary.Params().ParamByName("sUserName").SetAsString(user);
  cdsDiary.Params().ParamByName("dDate").SetAsDate(DiaryStartDate());
  // These two parameters are set by position, so the date must stay first and the user second in
  // the query's parameter list.
  cdsDiaryInvitations.Params()[0].SetAsDate(Today());
  cdsDiaryInvitations.Params()[1].SetAsString(user);
}

void TdmDbiSoloDorvik::SetForecastUser(const std::string& user) {
  for (TRelayClientDataSet* dataset :
       {&cdsPlan, &cdsPlanInfo, &cdsForecast, &cdsBusinessLost, &cdsDateTracker}) {
    dataset->Params().ParamByName("sEnteredBy").SetAsString(user);
  }
}

void TdmDbiSoloDorvik::OpenAccountList() {
  if (!PersonalMode) cdsAccountList.Params().ParamByName("sUsername").SetAsString(CurrentUserName);
  cdsAccountList.Open();
  cdsAccountList.SortOnFields("AccountName");
}

// Personal mode has full rights whatever is stored. Offline, the rights from an earlier central
// login stay in AccessRights but are not returned; the answer is then that no rights are set up.
// An empty value is replaced when it is first asked for online.
std::string TdmDbiSoloDorvik::GetAccessRights() {
  if (PersonalMode) return kFullAccessRights;
  if (IsOnline()) {
    if (AccessRights.empty()) AccessRights = kNoRightsSetup;
    return AccessRights;
  }
  return kNoRightsSetup;
}

void TdmDbiSoloDorvik::SetAccessRights(const std::string& rights) {
  AccessRights = rights.empty() ? kNoRightsSetup : rights;
}

void TdmDbiSoloDorvik::WriteStrategicEditing(bool value) {
  TRegIniFile().WriteBool("StartupOptions", "StrategicEditing", value);
}

// A missing setting reads as allowed, whereas an access list from the central server writes false
// unless it names the right.
bool TdmDbiSoloDorvik::ReadStrategicEditing() {
  return TRegIniFile().ReadBool("StartupOptions", "StrategicEditing", true);
}

// ---- Socket events ----------------------------------------------------------------------------

void TdmDbiSoloDorvik::RelayClientSocket1Connecting(TRelayClientSocket&) {
  // A new attempt replaces the window of the previous one. HideConnectingWindow only stops and
  // hides it, so ConnectingWindow() still returns it after the attempt is over.
  connecting_ = std::make_unique<TfrmConnecting>();
  connecting_->Show();
  TApplication::ProcessMessages();
}

void TdmDbiSoloDorvik::RelayClientSocket1Connect(TRelayClientSocket& sender) {
  sender.ServerUtilityRequest(14);
  HideConnectingWindow();
}

void TdmDbiSoloDorvik::RelayClientSocket2Connect(TRelayClientSocket& sender) {
  sender.ServerUtilityRequest(14);
}

void TdmDbiSoloDorvik::RelayClientSocket1ServerUtilityInfoEvent(TRelayClientSocket&) {
  // Both sockets' handlers set the same masks, so it makes no difference which server answered
  // last.
  SQLDateMask = "yyyy-mm-dd";
  SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
}

void TdmDbiSoloDorvik::RelayClientSocket2ServerUtilityInfoEvent(TRelayClientSocket&) {
  SQLDateMask = "yyyy-mm-dd";
  SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
}

void TdmDbiSoloDorvik::HideConnectingWindow() {
  // Called while another failure is being handled, so an exception from the window is dropped
  // rather than allowed to cut that handling short.
  try {
    if (connecting_ != nullptr) connecting_->StopAndHide();
  } catch (const std::exception&) {
  }
}

void TdmDbiSoloDorvik::UpdateOnlineMenus() {
  TApplication* app = ApplicationOrNull();
  if (app == nullptr) return;
  // The start-up runs before the main window exists; the cast then gives null and there are no
  // menus to update.
  if (auto* main = dynamic_cast<TfrmStartScreen*>(app->MainForm())) main->UpdateOnlineMenus();
}

void TdmDbiSoloDorvik::RelayClientSocket1Error(TRelayClientSocket&, int error_code) {
  // Counted before anything else, so the wait in progress sees the error even if a later step here
  // throws.
  ++central_errors_;
  try {
    // For these three codes the handler only sets the flag and tells the user; the switch to the
    // local server is left to the code that is waiting. Other codes make the switch right here,
    // inside the event.
    if (error_code == 10060 || error_code == 10061 || error_code == 10065) {
      MainConnectionFailed = true;
      HideConnectingWindow();
      TApplication::ProcessMessages();
      Inform(kServerNotRunning);
      return;
    }
    MainConnectionFailed = true;
    ConnectionMode = "Offline";
    // The periodic timers are stopped before the switch, because the local wait lets events run
    // and a timer could otherwise fire while the datasets are being rebound.
    SuspendTimers();
    UpdateOnlineMenus();
    FallBackToLocalServer();
    // The central attempt did fail: a wait for it must still see that.
    MainConnectionFailed = true;
    TApplication::ProcessMessages();
    Inform(kUnableToConnect);
    TApplication::ProcessMessages();
  } catch (const std::exception&) {
  }
}

void TdmDbiSoloDorvik::RelayClientSocket1Disconnect(TRelayClientSocket&) {
  try {
    ConnectionMode = "Offline";
    // With a briefcase requested, the end of the connection only changes the mode: no switch to
    // the local server and no message about a lost connection.
    if (BriefcaseRequested) return;
    FallBackToLocalServer();
    UpdateOnlineMenus();
    Inform(kConnectionLost);
  } catch (const std::exception&) {
  }
}

// Decides what follows the server's login answer. An accepted login stores the name and password
// and resets the failure count. A refused one either halts the dialog connection or, at start-up,
// is tried again until the third failure.
void TdmDbiSoloDorvik::RelayClientSocket1LoginAttempt(TRelayClientSocket& sender, bool verified) {
  if (verified) {
    LoginFailures = 0;
    CurrentUserName = AnsiUpperCase(sender.UserName);
    LoginPassword = sender.Password;
    SaveUserName();
    // Failure flags left by an earlier attempt would make the loop in LoginAndConnect take this
    // accepted login for a failed one.
    if (DialogLogin) {
      MainConnectionFailed = false;
      HaltConnecting = false;
    }
    SendAuditedDeletes();
    SaveAllUsersFile();
    if (!DialogLogin && ReadFirstTimeUse()) {
      cdsUsers.Open();
      cdsPicklist.Open();
      cdsCurrency.Open();
    }
    return;
  }
  // The dialog's login gets one try: both flags make LoginAndConnect leave its loop and go to the
  // local server once the message is closed.
  if (DialogLogin) {
    LoginRefused = true;
    TApplication::ProcessMessages();
    ++LoginFailures;
    MessageBox(kIncorrectLogin, "", TMsgIcon::Information, TMsgButtons::Ok);
    MainConnectionFailed = true;
    HaltConnecting = true;
    return;
  }
  TApplication::ProcessMessages();
  ++LoginFailures;
  MessageBox(kIncorrectLogin, "", TMsgIcon::Information, TMsgButtons::Ok);
  // Failures 1 and 2 lead to another login on the same socket; failure 3 ends the program. An
  // accepted login in between starts the count again from 0.
  if (LoginFailures >= 3) {
    LoginRefused = true;
    ShowMessage(kThreeWrongLogins);
    TApplication::ProcessMessages();
    TerminateProgram();
    return;
  }
  sender.Login();
}

void TdmDbiSoloDorvik::RelayClientSocket1CodedParamList(TRelayClientSocket&, int message_id,
                                                       const TParams& params) {
  if (message_id == kCompanyFilesRequest) {
    CompanyFilesArrived(params);
    return;
  }
  if (message_id != kAccessListParam) return;
  // The list is read by position. A position beyond its end gives an empty text, so with a short
  // list a missing option counts as not granted, and missing rights become "no rights set up" in
  // SetAccessRights.
  auto text = [&params](int index) {
    return index < params.Count() ? params[index].AsString() : std::string();
  };
  ServerRegion.clear();
  SetAccessRights(text(0));
  WriteStrategicEditing(text(1) == "AllowStrategicEditing");
  AccessAllForecasts = text(3) == "AccessAllForecasts";
  TRegIniFile().WriteString("StartupOptions", "Region", ServerRegion);
  ReportOnline = text(5) == "ReportOnlineYes";
  DeleteToDoHistory = text(2) == "DeleteToDoHistoryYes";
  try {
    // A missing time takes the same path as an unreadable one: the user is told and the previous
    // offset stays. With a server time of 10:05 and a local time of 10:00 the offset is plus five
    // minutes.
    if (params.Count() <= 4 || params[4].IsNull()) throw EConvertError("no server time");
    // The machine's clock is left alone: the difference is kept and used for the client's stamps.
    ServerClockOffset = params[4].AsDateTime() - Now();
  } catch (const std::exception&) {
    Inform(kClockNotSynchronised);
  }
}

// Gathers broadcasts in one window where it can: a text that arrives while the message window is
// active, or still waiting to be shown, is added to it as a further line.
void TdmDbiSoloDorvik::RelayClientSocket1ServerBroadcast(TRelayClientSocket&,
                                                        const std::string& text) {
  TForm* active = Application().ActiveForm();
  TfrmShortMessage* open = nullptr;
  if (active != nullptr && active->Name() == "frmShortMessage") {
    open = dynamic_cast<TfrmShortMessage*>(active);
  } else if (broadcast_window_ != nullptr && (active == nullptr || !broadcast_window_->isVisible())) {
    // The window about to be shown, or on screen where nothing is active (no window manager).
    open = broadcast_window_.get();
  }
  if (open != nullptr) {
    open->AddLine(text);
    return;
  }
  broadcast_window_ = std::make_unique<TfrmShortMessage>();
  broadcast_window_->AddLine(text);
  // Shown once the socket's event has returned: a window shown inside the event would hold the
  // socket's further events (a second broadcast among them) until it closed.
  QTimer::singleShot(0, this, [this] {
    if (broadcast_window_ == nullptr) return;
    // Blocks until the window is closed, with events still running, so later broadcasts can add
    // lines meanwhile. After the reset, BroadcastWindow() is null and the next broadcast builds a
    // new window.
    broadcast_window_->ShowModal();
    broadcast_window_.reset();
  });
}

void TdmDbiSoloDorvik::RelayClientSocketCustomSQLSyntax(TDataSet*, TField& field,
                                                       std::string& text, bool& handled) {
  if (field.IsNull()) return;  // the middleware writes NULL
  // Numbers are written bare and date or time values in single quotes. For a type not listed,
  // handled is left as it came in, so the middleware writes the value itself.
  switch (field.DataType()) {
    case ftFloat:
      // From the value, not its display text: "." as the separator and no grouping, in any
      // locale.
      text = marl::FloatToSqlStr(field.AsFloat());
      handled = true;
      break;
    case ftCurrency:
    case ftBCD:
      text = marl::CurrToSqlStr(field.AsCurrency());
      handled = true;
      break;
    case ftDate:
      text = "'" + marl::DateToSqlStr(field.AsDateTime()) + "'";
      handled = true;
      break;
    case ftTime:
      text = "'" + marl::TimeToSqlStr(true, field.AsDateTime()) + "'";
      handled = true;
      break;
    case ftDateTime:
      text = "'" + marl::DateTimeToSqlStr(true, field.AsDateTime()) + "'";
      handled = true;
      break;
    default:
      break;
  }
}

}  // namespace dorvik

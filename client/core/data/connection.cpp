// The data module's server connections: binding the datasets to a socket, the waits, starting
// the local server, the three connection routines, the login answer, the coded parameter list,
// broadcasts, socket errors and the SQL literals of the sockets.
#include "client/core/data/connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_windows_stuff.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connecting.h"
#include "client/core/data/dialogs/frm_custom_password.h"
#include "client/core/data/dialogs/frm_short_message.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/main_window_hooks.h"
#include "client/core/data/navigation.h"
#include "client/core/data/pending_changes.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/processes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// Limits in ticks of ConnectTimer, which the constructor sets to one second. The waits compare
// with >, so a limit of 10 gives up at tick 11, not at tick 10.
constexpr int kLocalTickLimit = 10;
constexpr int kMainTickLimit = 30;
constexpr int kDialogFailureTickLimit = 20;
// The longest a start of the local server is waited for before the client tries to connect.
constexpr int kLocalServerStartWait = 2500;
// How long one pass of a wait blocks at most when no event arrives: the ticks and the clock are
// looked at between passes.
constexpr int kWaitSlice = 50;
// Message id of the access list that RelayClientSocket1CodedParamList unpacks by position.
constexpr int kAccessListParam = 1000;

// Lets pending events run, waiting up to `max_msecs` for the first one when none is pending.
void WaitForEvents(int max_msecs) {
  // The timer is there to end the blocking call: with WaitForMoreEvents alone, a quiet program
  // would sleep until something else happened. Its timeout counts as an event, so the first call
  // is woken after about max_msecs; the second runs what has queued up meanwhile and does not
  // block.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(max_msecs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Whether something accepts connections on the local port: a server that was just started
// listens a fraction of a second later. Whether it is our server the socket's login tells.
bool LocalPortAnswers(int port) {
  QTcpSocket probe;
  probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  // Blocks for one slice at most. A refused connection gives false just like a silent port, so the
  // caller has to ask again until its own time is up.
  const bool answered = probe.waitForConnected(kWaitSlice);
  probe.abort();
  return answered;
}

}  // namespace

// Addresses and ports set here are starting values: the connection routines overwrite them from
// the settings before they open a socket. The event lambdas capture `this`, so the object must
// stay in place for as long as the sockets can raise events; the destructor takes off the handlers
// that would act on a closing socket.
TDorvikConnection::TDorvikConnection(TdmDbiSoloDorvik& dm) : dm_(dm) {
  RelayClientSocket1.Name = "RelayClientSocket1";
  RelayClientSocket1.Address.clear();
  RelayClientSocket1.Port = 9000;
  RelayClientSocket1.LoginMode = lmLoginDialog;
  RelayClientSocket1.SQLDateMask = "yyyy-mm-dd";
  RelayClientSocket1.SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
  RelayClientSocket1.AppName = "DorvikTessel";
  RelayClientSocket2.Name = "RelayClientSocket2";
  RelayClientSocket2.Address = "127.0.0.1";
  RelayClientSocket2.Port = 9001;
  RelayClientSocket2.LoginMode = lmNoLogin;
  RelayClientSocket2.SQLDateMask = "yyyy-mm-dd";
  RelayClientSocket2.SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
  RelayClientSocket2.AppName = "DorvikTessel";
  // All remote datasets begin on the central socket; UseLocalSocket and UseMainSocket later move
  // the same set as a whole.
  for (TRelayClientDataSet* dataset : dm_.RemoteDataSets()) dataset->SetSocket(&RelayClientSocket1);
  ConnectTimer.SetInterval(1000);
  ConnectTimer.OnTimer = [this] { ConnectTimerTimer(); };
  ConnectTimer.SetEnabled(true);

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
  RelayClientSocket2.OnCodedParamList = [this](TRelayClientSocket&, int id, const TParams& params) {
    if (id == dm_.kCompanyFilesRequest) dm_.CompanyFilesArrived(params);
  };
  RelayClientSocket2.OnServerUtilityInfoEvent = [this](TRelayClientSocket& s, int,
                                                       const std::string&) {
    RelayClientSocket2ServerUtilityInfoEvent(s);
  };
  // One literal writer serves both sockets, so a field's value gets the same SQL text whichever
  // server is in use.
  auto literal = [this](TRelayClientSocket&, TDataSet* dataset, TField& field, std::string& text,
                        bool& handled) {
    RelayClientSocketCustomSQLSyntax(dataset, field, text, handled);
  };
  RelayClientSocket1.OnCustomSQLSyntax = literal;
  RelayClientSocket2.OnCustomSQLSyntax = literal;
}

TDorvikConnection::~TDorvikConnection() {
  // Closing the sockets here is the program's end, not a lost connection: nothing may fall back.
  for (TRelayClientSocket* socket : {&RelayClientSocket1, &RelayClientSocket2}) {
    // The central socket's disconnect and error handlers both lead to FallBackToLocalServer, which
    // would open sockets and datasets again in an object that is being destroyed.
    socket->OnDisconnect = nullptr;
    socket->OnError = nullptr;
    socket->OnServerBroadcast = nullptr;
    socket->OnCodedParamList = nullptr;
  }
  // The datasets go before the sockets they are bound to.
  for (TRelayClientDataSet* dataset : dm_.RemoteDataSets()) {
    // An exception that left a destructor would end the program. It is dropped here, and the
    // dataset is unbound from its socket either way.
    try {
      dataset->Close();
    } catch (...) {
    }
    dataset->SetSocket(nullptr);
  }
  RelayClientSocket1.Close();
  RelayClientSocket2.Close();
}

// Decided afresh at each call, so a reference kept across a fallback may name the socket that is
// no longer in use.
TRelayClientSocket& TDorvikConnection::CurrentSocket() {
  return dm_.IsOnline() ? RelayClientSocket1 : RelayClientSocket2;
}

void TDorvikConnection::ConnectTimerTimer() { ++ConnectTicks; }

// ---- Binding and waiting ----------------------------------------------------------------------

void TDorvikConnection::UseMainSocket() {
  // Each dataset is closed before its socket changes, so no open result stays tied to the server
  // it came from. Whoever calls this has to open the datasets again.
  for (TRelayClientDataSet* dataset : dm_.RemoteDataSets()) {
    dataset->Close();
    dataset->SetSocket(&RelayClientSocket1);
  }
}

void TDorvikConnection::UseLocalSocket() {
  for (TRelayClientDataSet* dataset : dm_.RemoteDataSets()) {
    if (dataset->Active()) dataset->Close();
    dataset->SetSocket(&RelayClientSocket2);
  }
}

// Looks for the process only. A server can be running and not listen yet, which is why
// ConnectLocalServer also probes the port.
bool TDorvikConnection::IsLocalServerRunning() const {
  return IsProgramRunning(LocalServerPath(), true);
}

// The count and its clock origin are reset together: WaitPass works out ticks from tick_origin_,
// and an old origin would make a new wait run out at once. The timer is enabled again because a
// wait that ran out leaves it disabled, and WaitPass counts by the clock only while it is enabled.
void TDorvikConnection::StartConnectTicks() {
  ConnectTicks = 0;
  ConnectTimer.SetEnabled(true);
  tick_origin_ = GetTickCount();
}

void TDorvikConnection::WaitPass() {
  WaitForEvents(kWaitSlice);
  // The timer's own ticks arrive only while the loop runs; counting by the clock as well keeps
  // a wait on time when events hold the loop up, and lets a test move the clock.
  if (ConnectTimer.Enabled() && ConnectTimer.Interval() > 0) {
    // With the 1000 ms interval, 3400 ms after tick_origin_ gives 3. If the timer's event came
    // through only twice, ConnectTicks goes from 2 to 3; if it already stands at 3 or more it is
    // left alone, so the count is never lowered here.
    auto by_clock = static_cast<int>((GetTickCount() - tick_origin_) /
                                     static_cast<std::uint64_t>(ConnectTimer.Interval()));
    if (by_clock > ConnectTicks) ConnectTicks = by_clock;
  }
}

void TDorvikConnection::WaitMilliseconds(int msecs) {
  const std::uint64_t until = GetTickCount() + static_cast<std::uint64_t>(msecs);
  for (std::uint64_t now = GetTickCount(); now < until && !dm_.terminate_requested_;
       now = GetTickCount()) {
    // The loop's test keeps `until` above `now`, so the unsigned subtraction cannot wrap. With no
    // events, a wait of 120 ms runs as slices of 50, 50 and about 20 ms.
    WaitForEvents(static_cast<int>(std::min<std::uint64_t>(until - now, kWaitSlice)));
  }
}

bool TDorvikConnection::WaitUntilOrTimeout(const std::function<bool()>& done, int msecs) {
  const std::uint64_t until = GetTickCount() + static_cast<std::uint64_t>(std::max(msecs, 0));
  // `done` is asked before the clock is looked at, so a condition already met gives true even when
  // msecs is zero or negative. It is asked again after each pass and must therefore bear repeated
  // calls.
  for (std::uint64_t now = GetTickCount(); !done(); now = GetTickCount()) {
    if (now >= until || dm_.terminate_requested_) return false;
    WaitForEvents(static_cast<int>(std::min<std::uint64_t>(until - now, kWaitSlice)));
  }
  return true;
}

// Opens the central socket and runs events until the attempt is decided. The outcome arrives
// through the socket's handlers, which run inside this wait and report by way of the socket's
// Active state, HaltConnecting, MainConnectionFailed and central_errors_. A socket that is already
// active returns true without a new attempt.
bool TDorvikConnection::WaitMainSocket() {
  dm_.HaltConnecting = false;
  if (RelayClientSocket1.Active()) {
    dm_.ConnectionMode = "Online";
    return true;
  }
  // The error handler may fall back to the local server, and FallBackToLocalServer clears
  // MainConnectionFailed on the way. A count that only goes up still shows that an error came
  // during this attempt.
  const int errors_before = central_errors_;
  try {
    RelayClientSocket1.Open();
    TApplication::ProcessMessages();
    StartConnectTicks();
    for (;;) {
      // Tested before the time limit and the flags, so a connection that became active in the last
      // pass still counts as made.
      if (RelayClientSocket1.Active()) {
        dm_.SetConnectionMode(true);
        return true;
      }
      WaitPass();
      if (dm_.terminate_requested_) return false;
      if (ConnectTicks > kMainTickLimit) {
        ConnectTicks = 0;
        ConnectTimer.SetEnabled(false);
        Inform(kCannotConnect);
        return false;
      }
      // No message here: the handlers that report an error or a refused login speak to the user
      // themselves.
      if (dm_.HaltConnecting || dm_.MainConnectionFailed || central_errors_ != errors_before)
        return false;
    }
  } catch (const std::exception&) {
    HideConnectingWindow();
    Inform(kCannotConnect);
    return false;
  }
}

bool TDorvikConnection::WaitLocalSocket() {
  RelayClientSocket2.Open();
  TApplication::ProcessMessages();
  StartConnectTicks();
  // The tick of the latest try. Comparing with it allows one new Open per tick, although a tick
  // spans many passes of the loop.
  int tried_at = 0;
  while (!RelayClientSocket2.Active()) {
    WaitPass();
    if (dm_.terminate_requested_) return false;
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
  // An active local socket is not enough: either flag left over from a central attempt makes this
  // false. That is why FallBackToLocalServer clears both before it connects.
  if (dm_.HaltConnecting || dm_.MainConnectionFailed) return false;
  dm_.SetConnectionMode(false);
  return true;
}

bool TDorvikConnection::StartLocalServerProgram() {
  // Started from the program folder with no arguments; the server finds its folder the same way
  // the client does (it inherits DORVIK_PROGRAM_FOLDER and the settings path).
  return RunProgram(LocalServerPath(), {});
}

// ---- Connection routines ----------------------------------------------------------------------

bool TDorvikConnection::ConnectLocalServer() {
  if (RelayClientSocket1.Connected()) RelayClientSocket1.Close();
  if (!IsLocalServerRunning()) {
    if (!StartLocalServerProgram()) {
      Inform(kCannotStartLocalServer);
      return false;
    }
    const int port = TRegIniFile().ReadInteger("ConnectionSettings", "LocalPortNo", 9001);
    // The result is not looked at: a port still silent after 2500 ms is no failure yet, because
    // WaitLocalSocket tries again at each tick. What counts is whether the process is still there;
    // one that has ended meanwhile is started a second time.
    WaitUntilOrTimeout([port] { return LocalPortAnswers(port); }, kLocalServerStartWait);
    if (!IsLocalServerRunning() && !StartLocalServerProgram()) {
      Inform(kCannotStartLocalServer);
      return false;
    }
  }
  if (RelayClientSocket2.Connected()) RelayClientSocket2.Close();
  UseLocalSocket();
  RelayClientSocket2.Address = "127.0.0.1";
  RelayClientSocket2.Port = TRegIniFile().ReadInteger("ConnectionSettings", "LocalPortNo", 9001);
  // The local server asks for no login, but lists its clients by the name they give.
  RelayClientSocket2.UserName =
      !dm_.CurrentUserName.empty() ? dm_.CurrentUserName : dm_.ReadLocalUserName();
  // The local server takes logins only from this user's installation, and proves it holds the
  // installation's secret before the socket sends anything but its challenge (the central
  // server has logins of its own and never sees the secret). A secret file that another user
  // could read, or that we did not make, is not used: the user is told why.
  try {
    RelayClientSocket2.InstallationSecret = InstallationSecret();
  } catch (const std::exception& error) {
    // Clears a secret left from an earlier connection, so that it does not stay on the socket
    // after this failure.
    RelayClientSocket2.InstallationSecret.clear();
    ShowMessage(error.what());
    dm_.SetConnectionMode(false);
    return false;
  }
  if (!WaitLocalSocket()) {
    dm_.SetConnectionMode(false);
    return false;
  }
  dm_.cdsUsers.Open();
  dm_.SetUpdateTarget(dm_.cdsUsers, "UserName", "Users");
  // Personal mode lists the accounts of all regions. Otherwise the join keeps those in the user's
  // regions and leaves out deleted records. Only the second text has the :sUserName parameter, so
  // OpenAccountList fills it only outside personal mode; the two places must change together.
  if (dm_.PersonalMode) {
    dm_.cdsAccountList.SetSQL("Select AccountNo,AccountName,Address1,City from Accounts");
  } else {
    dm_.cdsAccountList.SetSQL(
        "Select AccountNo,AccountName,Address1,City from Accounts A Join Regions R On R.Region = "
        "A.Region Where R.UserName = :sUserName AND RecordState <> " +
        QuotedStr("Deleted Record"));
  }
  const bool personal_first_use = dm_.PersonalMode && dm_.ReadFirstTimeUse();
  if (personal_first_use) {
    if (!dm_.AskPersonalUserName()) return false;
  } else {
    dm_.CurrentUserName = dm_.ReadLocalUserName();
  }
  // On a first personal use the branch above only asked for the name, so it is read here, before
  // the parameters below are filled from it.
  if (dm_.PersonalMode) dm_.CurrentUserName = dm_.ReadLocalUserName();

  // The to-do queries select by full name, except on a first personal use, where the name just
  // entered is taken instead.
  const std::string to_do_user = personal_first_use ? dm_.CurrentUserName : dm_.GetUserFullName();
  dm_.cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(to_do_user);
  dm_.cdsToDo.Params().ParamByName("sUsername").SetAsString(to_do_user);
  dm_.ConnectionMode = "Offline";
  SetDiaryParameters();
  dm_.SetAlarmQueryParams();
  SetForecastUser(dm_.PersonalMode ? dm_.CurrentUserName : AnsiUpperCase(dm_.CurrentUserName));

  // One open that throws skips the rest of this block, the timers and the account selection
  // included. The routine still returns true, because its result speaks for the connection and not
  // for each dataset.
  try {
    TCursorGuard sql_wait(TCursor::crSQLWait);
    for (TRelayClientDataSet* dataset :
         {&dm_.cdsDiary, &dm_.cdsDiaryInvitations, &dm_.cdsFieldDefs, &dm_.cdsTableDefs,
          &dm_.cdsUsers, &dm_.cdsToDo, &dm_.cdsProjectActivities, &dm_.cdsDeclineToDo}) {
      dataset->Open();
    }
    PrepareAccountList();
    dm_.OpenEmployees();
    dm_.DeclinedToDoTimer.SetEnabled(true);
    dm_.PendingTimer.SetEnabled(true);
    dm_.PendingAlarmTimer.SetEnabled(true);
    dm_.Navigation().GotoAccount("Account doesnt exist");
    dm_.SelectWorkingCurrency();
  } catch (const std::exception&) {
    // The datasets that did open stay open; a module opens the others when it needs them.
  }
  Application().SetCursor(TCursor::crDefault);
  return true;
}

bool TDorvikConnection::ConnectMainServer() {
  TRegIniFile reg;
  std::string address = reg.ReadString("ConnectionSettings", "IPAddress", "");
  int port = reg.ReadInteger("ConnectionSettings", "PortNo", 9000);
  // With no address set there is nothing to try, so this leaves before a socket is closed or a
  // dataset moved; a local connection in use stays as it was.
  if (address.empty()) {
    dm_.ConnectionMode = "NoIPAddress";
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
  dm_.cdsUsers.Open();
  // A verified login sets CurrentUserName. Without a name the queries below would have no user to
  // select by.
  if (dm_.CurrentUserName.empty()) return false;

  dm_.cdsRegions.Params().ParamByName("sUsername").SetAsString(dm_.CurrentUserName);
  dm_.RefreshLocalRegions();
  dm_.RefreshLocalUser();
  dm_.cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(dm_.GetUserFullName());
  dm_.SetAlarmQueryParams();
  dm_.ConnectionMode = "Online";
  dm_.cdsToDo.Params().ParamByName("sUsername").SetAsString(dm_.GetUserFullName());
  SetDiaryParameters();
  SetForecastUser(dm_.PersonalMode ? AnsiUpperCase(dm_.CurrentUserName) : dm_.CurrentUserName);

  // Errors in opening are dropped and the result stays true, since the connection itself was made.
  // LoginAndConnect makes the same call without a try, so there they travel on.
  try {
    OpenCentralDataSets(false);
  } catch (const std::exception&) {
  }
  Application().SetCursor(TCursor::crDefault);
  return true;
}

// The central connection with the program's own login dialog. Name and password are put on the
// socket before Open, hence lmLoginNoDialog. DialogLogin tells RelayClientSocket1LoginAttempt that
// a refusal must end the wait below through HaltConnecting, and not lead to another login on the
// same socket.
void TDorvikConnection::LoginAndConnect() {
  TRegIniFile reg;
  RelayClientSocket1.Address = reg.ReadString("ConnectionSettings", "IPAddress", "");
  RelayClientSocket1.Port = reg.ReadInteger("ConnectionSettings", "PortNo", 9000);
  RelayClientSocket1.LoginMode = lmLoginNoDialog;

  {
    TfrmCustomPassword login;
    // Cancel or an empty field leaves before a socket is closed or opened, so the connection in
    // use goes on.
    if (login.ShowModal() != mrOk || login.UserName().empty() || login.Password().empty()) return;
    RelayClientSocket1.UserName = login.UserName();
    RelayClientSocket1.Password = login.Password();
    dm_.DialogLogin = true;
  }

  if (RelayClientSocket2.Connected()) RelayClientSocket2.Close();
  if (RelayClientSocket1.Connected()) RelayClientSocket1.Close();
  UseMainSocket();
  RelayClientSocket1.Open();
  TApplication::ProcessMessages();
  StartConnectTicks();
  while (!RelayClientSocket1.Active()) {
    WaitPass();
    if (dm_.terminate_requested_) return;
    // MainConnectionFailed alone does not break the loop; it ends the program once the count is
    // above 20. A refused login sets HaltConnecting as well, so up to tick 20 it reaches the break
    // at the end of the loop instead.
    if (dm_.MainConnectionFailed && ConnectTicks > kDialogFailureTickLimit) {
      dm_.TerminateProgram();
      return;
    }
    if (ConnectTicks > kMainTickLimit) {
      ConnectTicks = 0;
      ConnectTimer.SetEnabled(false);
      Inform(kCannotConnect);
      return;
    }
    // A refused login leaves the connection open but never active: go to the local server.
    if (dm_.HaltConnecting) break;
  }
  // A refused login sets both flags and so comes here, not to the next test. Its socket is still
  // open and is closed before the local server takes over.
  if (dm_.MainConnectionFailed) {
    RelayClientSocket1.Close();
    dm_.ConnectionMode = "Offline";
    FallBackToLocalServer();
    return;
  }
  if (dm_.HaltConnecting) {
    dm_.ConnectionMode = "Offline";
    FallBackToLocalServer();
    return;
  }

  ConnectTimer.SetEnabled(false);
  dm_.cdsUsers.Open();
  dm_.RefreshLocalUser();
  dm_.RefreshLocalRegions();
  dm_.cdsDeclineToDo.Params().ParamByName("sUserName").SetAsString(dm_.GetUserFullName());
  dm_.ConnectionMode = "Online";
  dm_.cdsToDo.Params().ParamByName("sUsername").SetAsString(dm_.GetUserFullName());
  SetDiaryParameters();
  SetForecastUser(dm_.PersonalMode ? dm_.CurrentUserName : AnsiUpperCase(dm_.CurrentUserName));

  OpenCentralDataSets(true);  // its errors go to the application's handler
  Application().SetCursor(TCursor::crDefault);
  dm_.NoteFullRights();
  dm_.Navigation().GotoAccount("Account doesnt exist");
  dm_.SelectWorkingCurrency();
  dm_.DeclineMeetingTimer.SetEnabled(true);
}

// Both flags have to go first: WaitLocalSocket returns false while either is set, even with the
// local socket active, and ConnectLocalServer would then give up a good connection.
void TDorvikConnection::FallBackToLocalServer() {
  dm_.MainConnectionFailed = false;
  dm_.HaltConnecting = false;
  ConnectLocalServer();
}

void TDorvikConnection::OpenCentralDataSets(bool always_incoming) {
  TCursorGuard sql_wait(TCursor::crSQLWait);
  for (TRelayClientDataSet* dataset :
       {&dm_.cdsDiary, &dm_.cdsDiaryInvitations, &dm_.cdsFieldDefs, &dm_.cdsTableDefs,
        &dm_.cdsUsers, &dm_.cdsToDo, &dm_.cdsProjectActivities}) {
    dataset->Open();
  }
  PrepareAccountList();
  dm_.OpenEmployees();
  dm_.cdsDeclineToDo.Open();
  // The timers are enabled after the opens, so a dataset that throws keeps this routine from
  // starting them.
  dm_.DeclinedToDoTimer.SetEnabled(true);
  dm_.PendingTimer.SetEnabled(true);
  // LoginAndConnect passes true and gets the incoming timer in either mode; ConnectMainServer
  // passes false and gets it only when online and not in personal mode.
  if (always_incoming || (dm_.IsOnline() && !dm_.PersonalMode)) dm_.ToDoIncoming.SetEnabled(true);
}

void TDorvikConnection::SetDiaryParameters() {
  // Outside personal mode the name goes in upper case, the form in which a verified central login
  // stores it. A name read from the local settings may be in another case, so it is converted here
  // as well.
  const std::string user =
      dm_.PersonalMode ? dm_.CurrentUserName : AnsiUpperCase(dm_.CurrentUserName);
  dm_.cdsDiary.Params().ParamByName("sUserName").SetAsString(user);
  dm_.cdsDiary.Params().ParamByName("dDate").SetAsDate(dm_.DiaryStartDate());
  // These two are set by position: 0 takes the date and 1 the user. A change to the order of
  // parameters in this query's text must be matched here.
  dm_.cdsDiaryInvitations.Params()[0].SetAsDate(Today());
  dm_.cdsDiaryInvitations.Params()[1].SetAsString(user);
}

// Fills the same parameter in five queries and opens none of them. The name goes in as given, so
// its letter case is the caller's choice.
void TDorvikConnection::SetForecastUser(const std::string& user) {
  for (TRelayClientDataSet* dataset : {&dm_.cdsPlan, &dm_.cdsPlanInfo, &dm_.cdsForecast,
                                       &dm_.cdsBusinessLost, &dm_.cdsDateTracker}) {
    dataset->Params().ParamByName("sEnteredBy").SetAsString(user);
  }
}

void TDorvikConnection::OpenAccountList() {
  if (!dm_.PersonalMode)
    dm_.cdsAccountList.Params().ParamByName("sUsername").SetAsString(dm_.CurrentUserName);
  dm_.cdsAccountList.Open();
  // The texts that ConnectLocalServer sets have no Order By, so the list gets its order by name
  // from this step.
  dm_.cdsAccountList.SortOnFields("AccountName");
}

// ---- Socket events ----------------------------------------------------------------------------

void TDorvikConnection::RelayClientSocket1Connecting(TRelayClientSocket&) {
  // A new window for each attempt; the assignment destroys the one before. ProcessMessages then
  // lets it be drawn before the connection goes on.
  connecting_ = std::make_unique<TfrmConnecting>();
  connecting_->Show();
  TApplication::ProcessMessages();
}

void TDorvikConnection::RelayClientSocket1Connect(TRelayClientSocket& sender) {
  sender.ServerUtilityRequest(14);
  HideConnectingWindow();
}

void TDorvikConnection::RelayClientSocket2Connect(TRelayClientSocket& sender) {
  sender.ServerUtilityRequest(14);
}

// Nothing is taken from the server's answer: the masks are fixed, and both sockets set the same
// pair, so dates keep one form when the client changes servers.
void TDorvikConnection::RelayClientSocket1ServerUtilityInfoEvent(TRelayClientSocket&) {
  dm_.SQLDateMask = "yyyy-mm-dd";
  dm_.SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
}

void TDorvikConnection::RelayClientSocket2ServerUtilityInfoEvent(TRelayClientSocket&) {
  dm_.SQLDateMask = "yyyy-mm-dd";
  dm_.SQLDateTimeMask = "yyyy-mm-dd hh:mm:ss";
}

// The window is hidden but kept until the next attempt replaces it, and is null before the first
// one. Exceptions stop here, so callers such as RelayClientSocket1Error still get to their own
// message.
void TDorvikConnection::HideConnectingWindow() {
  try {
    if (connecting_ != nullptr) connecting_->StopAndHide();
  } catch (const std::exception&) {
  }
}

void TDorvikConnection::UpdateOnlineMenus() {
  if (TMainWindowHooks* main = MainFormHooks()) main->UpdateOnlineMenus();
}

void TDorvikConnection::RelayClientSocket1Error(TRelayClientSocket&, int error_code) {
  // Counted ahead of the try block, so WaitMainSocket sees the error even if a step below throws.
  ++central_errors_;
  try {
    // For these codes the flag is set, the user is told and no fallback follows; what happens next
    // is left to the routine that was waiting. Any other code goes to the local server from inside
    // this handler.
    if (error_code == 10060 || error_code == 10061 || error_code == 10065) {
      dm_.MainConnectionFailed = true;
      HideConnectingWindow();
      TApplication::ProcessMessages();
      Inform(kServerNotRunning);
      return;
    }
    dm_.MainConnectionFailed = true;
    dm_.ConnectionMode = "Offline";
    dm_.SuspendTimers();
    UpdateOnlineMenus();
    FallBackToLocalServer();
    // The central attempt did fail: a wait for it must still see that.
    dm_.MainConnectionFailed = true;
    TApplication::ProcessMessages();
    Inform(kUnableToConnect);
    TApplication::ProcessMessages();
  } catch (const std::exception&) {
  }
}

void TDorvikConnection::RelayClientSocket1Disconnect(TRelayClientSocket&) {
  try {
    dm_.ConnectionMode = "Offline";
    // With BriefcaseRequested set, the mode still becomes Offline, but the fallback and the
    // message about a lost connection are left out.
    if (dm_.BriefcaseRequested) return;
    FallBackToLocalServer();
    UpdateOnlineMenus();
    Inform(kConnectionLost);
  } catch (const std::exception&) {
  }
}

void TDorvikConnection::RelayClientSocket1LoginAttempt(TRelayClientSocket& sender, bool verified) {
  if (verified) {
    dm_.LoginFailures = 0;
    dm_.CurrentUserName = AnsiUpperCase(sender.UserName);
    dm_.LoginPassword = sender.Password;
    dm_.SaveUserName();
    if (dm_.DialogLogin) {
      // Flags left by an earlier refusal or error are cleared, since LoginAndConnect tests both
      // after its loop and would take this verified login for a failed one.
      dm_.MainConnectionFailed = false;
      dm_.HaltConnecting = false;
    }
    dm_.PendingChanges().SendAuditedDeletes();
    dm_.SaveAllUsersFile();
    if (!dm_.DialogLogin && dm_.ReadFirstTimeUse()) {
      dm_.cdsUsers.Open();
      dm_.cdsPicklist.Open();
      dm_.cdsCurrency.Open();
    }
    return;
  }
  if (dm_.DialogLogin) {
    dm_.LoginRefused = true;
    TApplication::ProcessMessages();
    ++dm_.LoginFailures;
    MessageBox(kIncorrectLogin, "", TMsgIcon::Information, TMsgButtons::Ok);
    // Set after the message is closed. LoginAndConnect finds HaltConnecting in its loop, leaves it
    // and falls back to the local server.
    dm_.MainConnectionFailed = true;
    dm_.HaltConnecting = true;
    return;
  }
  TApplication::ProcessMessages();
  ++dm_.LoginFailures;
  MessageBox(kIncorrectLogin, "", TMsgIcon::Information, TMsgButtons::Ok);
  // The first and second refusal lead to sender.Login() below, the third ends the program.
  // Refusals of the dialog login add to the same count, and a verified login sets it back to 0.
  if (dm_.LoginFailures >= 3) {
    dm_.LoginRefused = true;
    ShowMessage(kThreeWrongLogins);
    TApplication::ProcessMessages();
    dm_.TerminateProgram();
    return;
  }
  sender.Login();
}

void TDorvikConnection::RelayClientSocket1CodedParamList(TRelayClientSocket&, int message_id,
                                                         const TParams& params) {
  if (message_id == dm_.kCompanyFilesRequest) {
    dm_.CompanyFilesArrived(params);
    return;
  }
  if (message_id != kAccessListParam) return;
  // Meaning goes by position: 0 rights, 1 strategic editing, 2 to-do history, 3 forecasts, 4
  // server time, 5 online reports. A list that is too short gives empty text, so the flags
  // compared below come out false and no index past the end is read.
  auto text = [&params](int index) {
    return index < params.Count() ? params[index].AsString() : std::string();
  };
  // Cleared before the new rights are read, so the region written to the settings below cannot be
  // one left from an earlier list.
  dm_.ServerRegion.clear();
  dm_.SetAccessRights(text(0));
  dm_.WriteStrategicEditing(text(1) == "AllowStrategicEditing");
  dm_.AccessAllForecasts = text(3) == "AccessAllForecasts";
  TRegIniFile().WriteString("StartupOptions", "Region", dm_.ServerRegion);
  dm_.ReportOnline = text(5) == "ReportOnlineYes";
  dm_.DeleteToDoHistory = text(2) == "DeleteToDoHistoryYes";
  try {
    // The throw sends a missing time down the same path as one that cannot be read: the user is
    // told, and ServerClockOffset keeps its former value.
    if (params.Count() <= 4 || params[4].IsNull()) throw EConvertError("no server time");
    // The machine's clock is left alone: the difference is kept and used for the client's stamps.
    dm_.ServerClockOffset = params[4].AsDateTime() - Now();
  } catch (const std::exception&) {
    Inform(kClockNotSynchronised);
  }
}

void TDorvikConnection::RelayClientSocket1ServerBroadcast(TRelayClientSocket&,
                                                          const std::string& text) {
  // The text joins the message window that is active, or one made but not yet shown, so two
  // broadcasts in quick succession give one window with two lines.
  TForm* active = Application().ActiveForm();
  TfrmShortMessage* open = nullptr;
  if (active != nullptr && active->Name() == "frmShortMessage") {
    open = dynamic_cast<TfrmShortMessage*>(active);
  } else if (broadcast_window_ != nullptr &&
             (active == nullptr || !broadcast_window_->isVisible())) {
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
  QTimer::singleShot(0, &dm_, [this] {
    // ShowModal returns when the user closes the window. It is released then, so the next
    // broadcast makes a new one.
    if (broadcast_window_ == nullptr) return;
    broadcast_window_->ShowModal();
    broadcast_window_.reset();
  });
}

void TDorvikConnection::RelayClientSocketCustomSQLSyntax(TDataSet*, TField& field,
                                                         std::string& text, bool& handled) {
  if (field.IsNull()) return;  // the middleware writes NULL
  // Numbers go in bare, dates and times in single quotes. Types not listed leave `text` and
  // `handled` as they came, and their literal is left to the middleware.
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

// Set on the class, not on one socket, so it is the default for sockets in general. The two
// strings are written only after Ok; a cancel returns false and leaves them as they were.
void InstallRelayLoginDialog() {
  TRelayClientSocket::SetDefaultLoginDialog(
      [](TRelayClientSocket& socket, std::string& user_name, std::string& password) {
        TdlgRelayLogin dialog(socket.UserName);
        if (dialog.ShowModal() != mrOk) return false;
        user_name = dialog.txtUserName->text().toStdString();
        password = dialog.txtPassword->text().toStdString();
        return true;
      });
}

}  // namespace dorvik

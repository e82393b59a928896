// The data module's components and its start-up: the preamble, the four start paths, the
// common tail and the shutdown.
#include "client/core/data/dm_dbi_solo_dorvik.h"

#include <QCoreApplication>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_exception_log.h"
#include "client/core/data/connection.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dialogs/dlg_password_prompt.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/data/dialogs/frm_ip_address_setup.h"
#include "client/core/data/dialogs/frm_splash_dorvik_tessel.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/lookups.h"
#include "client/core/data/mail_imports.h"
#include "client/core/data/navigation.h"
#include "client/core/data/pending_changes.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/data/record_rules.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

using namespace dm_internal;

namespace {

TdmDbiSoloDorvik* g_data_module = nullptr;

}  // namespace

// The data module as the pick-list frames see it.
class TdmDbiSoloDorvik::PicklistHostAdapter : public IPicklistHost {
 public:
  explicit PicklistHostAdapter(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  bool PersonalMode() const override { return dm_.PersonalMode; }
  const TPicklistLocks& PicklistLocks() const override { return dm_.PicklistLocks; }

 private:
  // Held by reference and read at each call, so a change of mode or locks after construction
  // reaches the frames at once.
  TdmDbiSoloDorvik& dm_;
};

TdmDbiSoloDorvik* dmDbiSoloDorvik() { return g_data_module; }

// Builds the parts in dependency order. Each part receives this module while it is still under
// construction, so a part's constructor must not count on the parts created after it. The handler
// set-up further down dereferences navigation_ and checks_, which therefore have to exist by then.
// The global pointer is set last, so dmDbiSoloDorvik() does not hand out this module half built.
TdmDbiSoloDorvik::TdmDbiSoloDorvik(QObject* owner) : QObject(owner), TDorvikLocalTables(this) {
  setObjectName("dmDbiSoloDorvik");
  QStringList arguments = QCoreApplication::arguments();
  // Element 0 is the program itself, so the first real argument is element 1.
  if (arguments.size() > 1) FirstArgument = arguments[1].toStdString();
  connection_ = std::make_unique<TDorvikConnection>(*this);
  pending_changes_ = std::make_unique<TDorvikPendingChanges>(*this);
  mail_imports_ = std::make_unique<TDorvikMailImports>(*this);
  rules_ = std::make_unique<TDorvikRecordRules>(*this);
  checks_ = std::make_unique<TDorvikPeriodicChecks>(*this);
  navigation_ = std::make_unique<TDorvikNavigation>(*this);
  lookups_ = std::make_unique<TDorvikLookups>(*this);
  deletions_ = std::make_unique<TDorvikDeletions>(*this);
  SetupTimers();
  SetupDataSetHandlers();
  navigation_->SetupHandlers();
  checks_->SetupTimerHandlers();
  FillStartScreenServices();
  picklist_host_ = std::make_unique<PicklistHostAdapter>(*this);
  SetPicklistHost(picklist_host_.get());
  g_data_module = this;
}

TdmDbiSoloDorvik::~TdmDbiSoloDorvik() {
  DataModuleDestroy();
  // Cleared only while it still points here; a module constructed later would have put its own
  // address in it.
  if (g_data_module == this) g_data_module = nullptr;
  SetPicklistHost(nullptr);
  // The handler installed by DataModuleCreate captures this object and must not outlive it.
  if (TApplication* app = ApplicationOrNull()) app->OnException = nullptr;
  // The sockets close while the datasets and the state they report to are still whole.
  connection_.reset();
}

// Sets the intervals, but only InvitesTimer starts here. PendingAlarmTimer is switched on at the
// end of the start-up and DeclineMeetingTimer only in an online session.
void TdmDbiSoloDorvik::SetupTimers() {
  InvitesTimer.SetInterval(30000);
  InvitesTimer.SetEnabled(true);
  PendingTimer.SetInterval(60000);
  PendingAlarmTimer.SetInterval(40000);
  PendingAlarmTimer.OnTimer = [this] {
    // A tick that falls inside a dataset event is dropped, not queued; the next tick checks again.
    if (!rules_->InDataSetEvent()) checks_->CheckToDoAlarms();
  };
  DeclinedToDoTimer.SetInterval(50000);
  ToDoIncoming.SetInterval(40000);
  DeclineMeetingTimer.SetInterval(30000);
}

// ---- Start-up ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::DataModuleCreate() {
  ClearPicklistLocks();
  EMailCCList.clear();
  try {
    // A local guard, because the start paths leave by early returns and by exceptions. It sits
    // inside the try block, so the cursor is already back to normal when the handler below shows
    // its message.
    struct DefaultCursorOnExit {
      ~DefaultCursorOnExit() {
        if (TApplication* app = ApplicationOrNull()) app->SetCursor(TCursor::crDefault);
      }
    } default_cursor;

    CompanyName = ReadCompanyName();
    if (!FirstArgument.empty()) StoreServerAddressArgument(FirstArgument);
    Application().setProperty("HelpFile", QString::fromStdString(GetHelpFilePath()));
    SetRunningFlag(true);
    Application().OnException = [this](const std::exception& error) {
      UnhandledAppException(error);
    };
    pending_changes_->SetBriefcaseFiles();
    DefaultFormatSettings().CurrencyString.clear();
    checks_->SetTimerIntervals();

    TempTables.Close();
    TempTables.SetDirectory(GetMarlFolder());
    tblUsers.SetTableName("Users");
    tblUsers.Open();
    tblScrollFields.SetTableName("ScrollFields");

    connection_->RelayClientSocket2.Address = "127.0.0.1";
    connection_->RelayClientSocket2.Port =
        TRegIniFile().ReadInteger("ConnectionSettings", "LocalPortNo", 9001);
    EnableMemoFetching();

    // The personal marker is tested first and wins over the other start paths; StartPersonal looks
    // at the first-use flag itself.
    if (PersonalMarkerExists()) {
      StartPersonal();
      return;
    }
    PersonalMode = false;
    // The order decides between overlapping conditions: an installation that has kel.ini and is
    // still marked as first use takes StartFirstUse, not the offline start.
    if (ReadFirstTimeUse()) {
      StartFirstUse();
    } else if (FindFileIgnoringCase(ProgramFolder(), "kel.ini").has_value()) {
      StartMarkerOffline();
    } else {
      StartConnectionScreen();
    }
  } catch (const std::exception& error) {
    // Below the general message, what the engine said (which table, which error); the same
    // goes to the exception log, where support looks for it.
    const std::string detail = EngineErrorText(error);
    // A log that cannot be written must not keep the user from seeing the message below.
    try {
      AppendExceptionReport(ProgramFolder() + "Except.txt", error, detail);
    } catch (const std::exception&) {
    }
    Inform(std::string(kStartUpFailed) + "\r\r" + detail);
  }
}

void TdmDbiSoloDorvik::ShowSplash() {
  splash_ = std::make_unique<TfrmSplashDorvikTessel>();
  splash_->Show();
  // Lets the splash paint before the start-up goes on to work that keeps the event loop waiting.
  TApplication::ProcessMessages();
}

void TdmDbiSoloDorvik::CloseSplash() {
  // Makes a second call harmless: the main window closes the splash, and DataModuleDestroy calls
  // this again at shutdown.
  if (splash_ == nullptr) return;
  splash_->hide();
  splash_.reset();
}

void TdmDbiSoloDorvik::StartPersonal() {
  ShowSplash();
  // Set before the steps below because UserNameForServer, GetAccessRights and CommonTail all
  // branch on it.
  PersonalMode = true;
  Application().ShowMainForm = true;
  pending_changes_->SetBriefcaseFiles();
  connection_->ConnectLocalServer();
  SetUpdateTarget(cdsUsers, "UserName", "Users");
  if (ReadFirstTimeUse()) {
    SetDefaultQuoteTemplates();
    AddUserAsEmployee();
  }
  // Leaving here skips ClearFirstTimeUse as well, so a first start whose user row could not be
  // stored goes through the first-use steps again next time.
  if (!AskPersonalUserName()) return;
  SaveUserName();
  ReadLocalIPAddress();
  ClearFirstTimeUse();
  CommonTail();
}

// A user name already stored locally skips the dialog and is replaced by the full name. Otherwise
// the two answers are joined with a space, so "Ann" and "Lee" become "Ann Lee". Cancelling leaves
// CurrentUserName empty and still returns true, so the start goes on; SaveUserName then writes
// nothing.
bool TdmDbiSoloDorvik::AskPersonalUserName() {
  CurrentUserName = ReadLocalUserName();
  if (!CurrentUserName.empty()) {
    CurrentUserName = GetUserFullName();
    return true;
  }
  TfrmDorvikPersonalUsername dialog;
  if (dialog.ShowModal() != mrOk) return true;  // closed without names: nothing is stored
  std::string first = dialog.FirstName();
  std::string surname = dialog.Surname();
  CurrentUserName = first + " " + surname;
  bool stored = false;
  // An exception and a false result count as the same failure, reported once below.
  try {
    stored = SavePersonalUser(first, surname);
  } catch (const std::exception&) {
    stored = false;
  }
  if (!stored) {
    Inform(kPersonalUserFailed);
    return false;
  }
  AddUserAsEmployee();
  return true;
}

// Does its own opening of the datasets instead of calling CommonTail. The address dialog comes
// before the connection, and each failure after it asks the program to end and returns at once,
// since TerminateProgram does not stop the running code.
void TdmDbiSoloDorvik::StartFirstUse() {
  SetDefaultQuoteTemplates();
  ShowSplash();
  auto setup = std::make_unique<TfrmIPAddressSetup>();
  if (setup->ShowModal() != mrOk) {
    TerminateProgram();
    return;
  }
  Application().ShowMainForm = true;
  TApplication::ProcessMessages();
  pending_changes_->SetBriefcaseFiles();
  TApplication::ProcessMessages();
  if (!connection_->ConnectMainServer()) {
    TerminateProgram();
    return;
  }
  if (MainConnectionFailed) {
    connection_->RelayClientSocket1.Close();
    TerminateProgram();
    return;
  }
  if (LoginRefused) {
    TerminateProgram();
    return;
  }
  ReadLocalIPAddress();
  SaveUserName();
  ApplyCurrencyDecimals();
  // These datasets and parameters concern the central server, so they are left alone unless the
  // login ended online.
  if (IsOnline()) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    Navigation().GotoAccount("No Such Account");
    cdsDiary.Open();
    cdsDiaryInvitations.Open();
    connection_->PrepareAccountList();
    OpenEmployees();
    cdsAccounts.Params().ParamByName("CurrentUsername").SetAsString(UserNameForServer());
    cdsContacts.Params().ParamByName("CurrentUsername").SetAsString(UserNameForServer());
  }
  SelectWorkingCurrency();
  NoteFullRights();
  int activities = CountOpenProjectActivities();
  if ((cdsToDo.Active() && cdsToDo.RecordCount() > 0) || activities > 0) {
    ShowActionsOutstanding(activities);
  }
  TApplication::ProcessMessages();
  PendingAlarmTimer.SetEnabled(true);
  DisableBroadcasts();
  pending_changes_->ReadBackBriefcaseFiles();
  setup.reset();
  Application().SetCursor(TCursor::crDefault);
  // Cleared as the last step, so a start that was cancelled or refused further up is treated as
  // first use again.
  ClearFirstTimeUse();
}

void TdmDbiSoloDorvik::StartMarkerOffline() {
  ShowSplash();
  Application().ShowMainForm = true;
  TApplication::ProcessMessages();
  ReadUserName();
  // ReadUserName supplies kNoUserNameFound when the setting is absent, so both that text and an
  // empty value mean there is no user to work as.
  if (CurrentUserName.empty() || CurrentUserName == kNoUserNameFound) {
    Inform(kNoValidUserName);
    Application().ShowMainForm = false;
    TerminateProgram();
    return;
  }
  // The mode is settled before the local connection is made, and IsOnline() answers false from
  // here on.
  SetConnectionMode(false);
  TApplication::ProcessMessages();
  connection_->ConnectLocalServer();
  CommonTail();
}

void TdmDbiSoloDorvik::StartConnectionScreen() {
  auto screen = std::make_unique<TfrmConnectionScreen>();
  if (screen->ShowModal() != mrOk) {
    Application().ShowMainForm = false;
    TerminateProgram();
    return;
  }
  ShowSplash();
  Application().ShowMainForm = true;
  TApplication::ProcessMessages();
  try {
    if (screen->ConnectionChoice == "Offline") {
      ReadUserName();
      // The password look-up goes by CurrentUserName, so ReadUserName has to come first. On false,
      // AskOfflinePassword has already requested the end of the program, so returning is enough.
      if (ReadShowOfflinePassword() && !AskOfflinePassword()) return;
      if (CurrentUserName.empty() || CurrentUserName == kNoUserNameFound) {
        Inform(kNoValidUserName);
        Application().ShowMainForm = false;
        TerminateProgram();
        return;
      }
      SetConnectionMode(false);
      TApplication::ProcessMessages();
      connection_->ConnectLocalServer();
      ReadLocalIPAddress();
    } else {
      TApplication::ProcessMessages();
      if (!connection_->ConnectMainServer()) return;
      // ConnectMainServer can return true with this flag set, so both are tested; the socket is
      // closed before the program is asked to end.
      if (MainConnectionFailed) {
        connection_->RelayClientSocket1.Close();
        TerminateProgram();
        return;
      }
      ReadLocalIPAddress();
    }
  } catch (...) {
    // Pending messages are handled first, then the same error travels on to DataModuleCreate,
    // which logs and reports it.
    TApplication::ProcessMessages();
    throw;
  }
  // The connection screen is released before the tail, which may open a modal window of its own.
  screen.reset();
  CommonTail();
}

bool TdmDbiSoloDorvik::AskOfflinePassword() {
  ReadLocalPassword();
  const std::string expected = AnsiUpperCase(LocalPassword);
  // Counts wrong answers only. The first and second show the message and ask again; the third
  // shows both messages, hides the main form and requests the end of the program. Letter case is
  // ignored, as both sides are upper-cased.
  for (int wrong = 0;;) {
    // The answer is compared and dropped; it is never shown or kept.
    if (AnsiUpperCase(PasswordBox("Dorvik Logon", "Please Enter Your Password")) == expected) {
      return true;
    }
    ++wrong;
    Inform(kWrongPassword);
    if (wrong == 3) {
      Inform(kWrongPasswordThreeTimes);
      Application().ShowMainForm = false;
      TerminateProgram();
      return false;
    }
  }
}

void TdmDbiSoloDorvik::ApplyCurrencyDecimals() {
  DefaultFormatSettings().CurrencyDecimals = ReadUseWholeNumbers() ? 0 : 2;
}

// Shared end of the personal, offline and connection-screen starts. The mode, the connection and
// CurrentUserName must be settled before it runs, because the account and contact parameters are
// taken from them. Those parameters are set before the first navigation and before the account
// list is prepared.
void TdmDbiSoloDorvik::CommonTail() {
  ApplyCurrencyDecimals();
  const std::string server_user = PersonalMode ? kPersonalVersion : UserNameForServer();
  cdsAccounts.Params().ParamByName("CurrentUsername").SetAsString(server_user);
  cdsContacts.Params().ParamByName("CurrentUsername").SetAsString(server_user);
  Navigation().GotoAccount("No Such Account");
  cdsDiary.Open();
  cdsDiaryInvitations.Open();
  connection_->PrepareAccountList();
  OpenEmployees();
  SelectWorkingCurrency();
  NoteFullRights();
  tblGridFieldDefs.SetTableName("FieldDefs");
  // ApplyFieldCaptions takes its captions from the FieldDefs rows.
  tblGridFieldDefs.Open();
  ApplyFieldCaptions();
  int activities = CountOpenProjectActivities();
  // Applied before the record count is tested, so the window below concerns open to-do items; the
  // filter is lifted again once that window closes.
  checks_->SetOpenToDoFilter();
  // Active() is tested first so that a closed dataset is not asked for its count. Open project
  // activities alone are enough to show the window.
  if ((cdsToDo.Active() && cdsToDo.RecordCount() > 0) || activities > 0) {
    ShowActionsOutstanding(activities);
    cdsToDo.SetFilter("");
    cdsToDo.SetFiltered(false);
  }
  PendingAlarmTimer.SetEnabled(true);
  // Checks once straight away instead of waiting for the timer's first tick.
  checks_->CheckToDoAlarms();
  DisableBroadcasts();
  if (!PersonalMode && IsOnline()) DeclineMeetingTimer.SetEnabled(true);
  pending_changes_->ReadBackBriefcaseFiles();
  Application().SetCursor(TCursor::crDefault);
}

void TdmDbiSoloDorvik::ShowActionsOutstanding(int activity_count) {
  // Created by class name, so this module needs no header of the window. The count travels as a
  // property and must be set before ShowModal, which returns only when the window closes.
  std::unique_ptr<TForm> window(CreateFormOfClass("TfrmActionsOutstanding", nullptr));
  // The window of the to-do module reads the count of open project activities from here.
  window->setProperty("ProjectActivityCount", activity_count);
  window->ShowModal();
}

void TdmDbiSoloDorvik::TerminateProgram() {
  // Set before the hook is consulted, so socket waits stop early also when a hook takes the place
  // of the real termination. The call only requests the end: control comes back, and the caller
  // has to return by itself.
  terminate_requested_ = true;
  if (TerminateHook) {
    TerminateHook();
    return;
  }
  Application().Terminate();
}

void TdmDbiSoloDorvik::DataModuleDestroy() {
  // The destructor calls this too, so after an explicit call the second run does nothing.
  if (destroyed_) return;
  destroyed_ = true;
  try {
    SetRunningFlag(false);
  } catch (const std::exception&) {
    // The settings file may be gone; the server then keeps its default and stays up.
  }
  SuspendTimers();
  // Has its own try block so that a failure with the running flag does not prevent the name from
  // being saved, nor a failure here the steps below.
  try {
    SaveUserName();
  } catch (const std::exception&) {
  }
  EMailCCList.clear();
  CloseSplash();
}

// ---- State helpers ----------------------------------------------------------------------------

std::string TdmDbiSoloDorvik::UserNameForServer() const {
  return PersonalMode ? kPersonalVersion : CurrentUserName;
}

void TdmDbiSoloDorvik::ReadUserName() {
  CurrentUserName = TRegIniFile().ReadString("RunningOptions", "UserName", kNoUserNameFound);
}

void TdmDbiSoloDorvik::SaveUserName() {
  // An empty name is not written, so a start without a user leaves the stored name as it was.
  if (!CurrentUserName.empty()) {
    TRegIniFile().WriteString("RunningOptions", "UserName", CurrentUserName);
  }
}

void TdmDbiSoloDorvik::SetRunningFlag(bool running) {
  TRegIniFile().WriteBool("RunningOptions", "DorvikRunning", running);
}

std::string TdmDbiSoloDorvik::ReadCompanyName() {
  std::optional<std::string> path = FindFileIgnoringCase(ProgramFolder(), "CompDetails.ini");
  if (!path.has_value() || !FileExists(*path)) return {};
  return TIniFile(*path).ReadString("CompanyDetails", "Name", "");
}

void TdmDbiSoloDorvik::StoreServerAddressArgument(const std::string& argument) {
  // The search ignores letter case, but the stored text is cut from the argument as typed. For
  // "/ip:Myhost" the mark is found at 1, so the text from 4 on, "Myhost", is stored.
  std::size_t at = AnsiUpperCase(argument).find("IP:");
  if (at == std::string::npos) return;
  TRegIniFile().WriteString("ConnectionSettings", "IPAddress", argument.substr(at + 3));
}

// Starts from the configured fallback, which stays in place when the user has no row or the table
// fails. The table is left as it was found: opened here only if closed, and then closed again.
void TdmDbiSoloDorvik::ReadLocalPassword() {
  const std::string missing =
      TRegIniFile().ReadString("StartupOptions", "MissingUserPassword", "NoneGivenHere");
  LocalPassword = missing;
  bool was_open = tblUsers.Active();
  try {
    if (!was_open) {
      tblUsers.SetTableName("Users");
      tblUsers.Open();
    }
    if (tblUsers.Locate("UserName", Variant(CurrentUserName), 0)) {
      LocalPassword = tblUsers.FieldByName("Password").AsString();
    }
  } catch (const std::exception&) {
    LocalPassword = missing;
  }
  try {
    if (!was_open) tblUsers.Close();
  } catch (const std::exception&) {
  }
}

bool TdmDbiSoloDorvik::ReadUseWholeNumbers() {
  return TRegIniFile().ReadBool("RunningOptions", "UseWholeNumbers", false);
}

void TdmDbiSoloDorvik::SelectWorkingCurrency() {
  try {
    std::string currency =
        TRegIniFile().ReadString("StartupOptions", "WorkingCurrency", kPoundSign);
    // An open dataset is refreshed so that new currencies are found too. Errors are swallowed
    // because the start-up can go on without a selected currency.
    if (cdsCurrency.Active()) {
      cdsCurrency.Refresh();
    } else {
      cdsCurrency.Open();
    }
    cdsCurrency.Locate("Currency", Variant(currency), 0);
  } catch (const std::exception&) {
  }
}

void TdmDbiSoloDorvik::WriteFullRightsFlag(bool value) {
  TRegIniFile().WriteBool("StartupOptions", "AccessRights", value);
}

void TdmDbiSoloDorvik::NoteFullRights() {
  if (!IsOnline() || GetAccessRights() != kFullAccessRights) return;
  try {
    WriteFullRightsFlag(true);
  } catch (const std::exception&) {
    // The flag is a convenience for the next start; the session goes on without it.
  }
}

TDateTime TdmDbiSoloDorvik::ServerNow() const { return Now() + ServerClockOffset; }

// ---- The connection's services for the windows -------------------------------------------------

bool TdmDbiSoloDorvik::ConnectLocalServer() { return connection_->ConnectLocalServer(); }

void TdmDbiSoloDorvik::LoginAndConnect() { connection_->LoginAndConnect(); }

std::string TdmDbiSoloDorvik::MainSQLDateMask() {
  // This mask belongs to the central socket and is separate from the module's own SQLDateMask
  // field.
  return connection_->RelayClientSocket1.SQLDateMask;
}

void TdmDbiSoloDorvik::SetMainSQLDateMask(const std::string& mask) {
  connection_->RelayClientSocket1.SQLDateMask = mask;
}

// Personal mode has full rights whatever is stored. Online, an empty value is replaced by
// kNoRightsSetup and kept that way. Offline the answer is kNoRightsSetup even if AccessRights
// still holds a value from an online session.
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

bool TdmDbiSoloDorvik::ReadStrategicEditing() {
  // Editing counts as allowed until the setting has been written.
  return TRegIniFile().ReadBool("StartupOptions", "StrategicEditing", true);
}

}  // namespace dorvik

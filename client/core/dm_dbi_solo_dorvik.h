// TdmDbiSoloDorvik: the client's central data module. Its start-up (DataModuleCreate) chooses
// the mode (personal, first use, offline by marker, connection screen), connects to the local
// or the central server and logs in, before the main window exists; it holds the two middleware
// sockets, the remote datasets, the local engine tables and the periodic timers, and the state
// every other part of the client reads.
//
// Everything runs on the GUI thread. Messages go through the UiDriver (caption "Dorvik",
// information icon unless stated). Waits for a socket or for the local server let the event
// loop run, so socket events and timers fire inside them; they count ConnectTimer ticks, which
// follow the process clock (platform/rtl), so a test moves the clock instead of waiting.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/local_picklist.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/table.h"
#include "platform/relay/client_dataset.h"
#include "platform/relay/client_socket.h"
#include "platform/rtl/date_time.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/timer.h"

namespace dorvik {

class TfrmConnecting;
class TfrmSplashDorvikTessel;
class TfrmShortMessage;

class TdmDbiSoloDorvik : public QObject {
  Q_OBJECT

 public:
  // Builds the components (sockets, datasets, local tables, timers) in their design state.
  // The start-up itself is DataModuleCreate, which the program runs right after.
  explicit TdmDbiSoloDorvik(QObject* owner = nullptr);
  // Runs DataModuleDestroy.
  ~TdmDbiSoloDorvik() override;
  TdmDbiSoloDorvik(const TdmDbiSoloDorvik&) = delete;
  TdmDbiSoloDorvik& operator=(const TdmDbiSoloDorvik&) = delete;

  // ---- Sockets and timers ----------------------------------------------------------------
  TRelayClientSocket RelayClientSocket1;  // central server
  TRelayClientSocket RelayClientSocket2;  // local server, 127.0.0.1
  TTimer ConnectTimer;                    // 1000 ms, counts ConnectTicks
  TTimer InvitesTimer, PendingTimer, PendingAlarmTimer, DeclinedToDoTimer, ToDoIncoming,
      DeclineMeetingTimer;

  // ---- Remote datasets (see Catalogue()) --------------------------------------------------
  TRelayClientDataSet cdsFieldDefs, cdsTableDefs, cdsCompetitors, cdsPlan, cdsForecast,
      cdsBusinessLost, cdsDateTracker, cdsPlanInfo, cdsToDoAlarmTable, cdsAccounts, cdsContacts,
      cdsToDo, cdsActivityLog, cdsToDoIncoming, cdsCascadeDeletes, cdsDocuments, cdsSmallProjects,
      cdsDeclineMeeting, cdsVisitReport, cdsInstallBase, cdsCampaigns, cdsCampaignDetails,
      cdsOpportunities, cdsEMailHistory, cdsEMailAttachments, cdsContactDocs, cdsAccountsNotePad,
      cdsContactsNotePad, cdsDiary, cdsProducts;
  TRelayClientDataSet cdsPermissions, cdsFolders, cdsItems, cdsDeclineToDo, cdsPendingHistory;
  TRelayClientDataSet cdsCompetitorInfo, cdsEmployees, cdsCurrency, cdsProductGroups, cdsPicklist,
      cdsProjects, cdsProjectParts, cdsProjectTeam, cdsProjectSalesTeam, cdsProjectMilestones,
      cdsProjectActivities, cdsQuotations, cdsQuotationDetails, cdsDiaryInvitations;
  TRelayClientDataSet cdsScrollFields, cdsGetDiaryInvites, cdsUsers, cdsAccountList,
      cdsProjectActivityCount, cdsRegions, cdsAllUsers, cdsDisplayDefs, cdsForecastText,
      cdsAlwaysOpenLiveQuery, cdsLiveQuery, cdsAuditDeletesUpdates, cdsAccountHistory,
      cdsLoggedOnUser;

  // How a remote dataset gets its rows and sends its changes.
  enum class TSourceKind { kSQL, kProvider, kServerMethod, kNone };
  struct TParamDef {
    const char* name;
    TFieldType type;
  };
  struct TRemoteDataSetDef {
    TRelayClientDataSet TdmDbiSoloDorvik::*member;
    const char* name;
    TRelayEditMode edit_mode;
    TSourceKind kind;
    const char* source;  // SQL text, provider or server method name
    const char* update_table;
    const char* prime_fields;
    bool filter_deleted;  // the client filter that hides soft-deleted rows
    std::vector<TParamDef> params;  // typed parameters (SQL parameters default to strings)
  };
  // The 63 remote datasets in their design order.
  static const std::vector<TRemoteDataSetDef>& Catalogue();
  std::vector<TRelayClientDataSet*> RemoteDataSets();
  // The remote dataset of that component name, or null.
  TRelayClientDataSet* FindRemoteDataSet(const std::string& name);

  // ---- Local engine components in the database TempTables ---------------------------------
  marl::TMarlDatabase TempTables;
  marl::TMarlTable tblUsers, tblScrollFields, tblAuditDeletes, tblGridFieldDefs, tblRegions,
      tblCustomDefs, tblConfigDefs, tblDisplayDefs, tblForecastText, tblReportFieldDefs;
  marl::TMarlQuery qryDeleteAll;

  // ---- State (in memory only) --------------------------------------------------------------
  std::string LocalPassword;
  std::string DeletingAccountNo;
  bool LoginRefused = false;
  bool DialogLogin = false;
  bool NewAccountPending = false;
  int ConnectTicks = 0;
  int LoginFailures = 0;
  std::string PendingQuoteNumber;
  std::string AccessRights;
  int TimeDiffHours = 0;
  std::string TimeDiffUnit;
  TPicklistLocks PicklistLocks{};
  std::vector<std::string> EMailCCList;
  std::string CompanyName;
  std::string SQLDateMask;
  std::string SQLDateTimeMask;
  bool ReportOnline = false;
  bool DeleteToDoHistory = false;
  bool BriefcaseRequested = false;
  bool ViewingOtherForecast = false;
  std::string LocalIPAddress;
  bool AccessAllForecasts = false;
  bool DiaryEditPosted = false;
  bool HaltConnecting = false;
  bool PersonalMode = false;
  std::string CurrentUserName;
  std::string LoginPassword;
  std::string ServerRegion;
  std::string ConnectionMode;
  bool MainConnectionFailed = false;
  // The central server's clock less this machine's, from the last coded parameter list; the
  // system clock is never set. ServerNow() is the time the client stamps.
  TDateTime ServerClockOffset = 0;

  // ---- Start-up and shutdown ---------------------------------------------------------------
  // The start-up: preamble, then the personal, first-use, marker-offline or connection-screen
  // start. Paths that end the program clear or keep Application().ShowMainForm as described
  // and call TerminateProgram.
  void DataModuleCreate();
  // Clears RunningOptions\DorvikRunning, stops the periodic timers, saves the user name.
  void DataModuleDestroy();
  // Asks the application to end (TerminateHook instead when set: tests record the request).
  void TerminateProgram();
  std::function<void()> TerminateHook;

  // The program's first command-line argument (empty when none), the only one the start-up
  // reads; taken from the application's arguments at construction.
  std::string FirstArgument;

  // The splash window while the start-up runs (the main window closes it).
  TfrmSplashDorvikTessel* Splash() const { return splash_.get(); }
  void CloseSplash();

  // ---- State helpers -----------------------------------------------------------------------
  bool IsOnline() const { return ConnectionMode == "Online"; }
  void SetConnectionMode(bool online) { ConnectionMode = online ? "Online" : "Offline"; }
  std::string GetUserName() const { return CurrentUserName; }
  std::string UserNameForServer() const;
  void ReadUserName();
  void SaveUserName();
  void SetRunningFlag(bool running);
  static std::string ReadCompanyName();
  static void StoreServerAddressArgument(const std::string& argument);
  void ClearPicklistLocks() { PicklistLocks.fill(false); }
  void ReadLocalPassword();
  static bool ReadUseWholeNumbers();
  void SelectWorkingCurrency();
  static void WriteFullRightsFlag(bool value);
  // Online with "FullAccessRights": WriteFullRightsFlag(true), a failure ignored.
  void NoteFullRights();
  // Now() shifted by the server's clock offset.
  TDateTime ServerNow() const;

  // ---- Connections and login ---------------------------------------------------------------
  void UseMainSocket();
  void UseLocalSocket();
  bool IsLocalServerRunning() const;
  bool WaitMainSocket();
  bool WaitLocalSocket();
  bool ConnectLocalServer();
  bool ConnectMainServer();
  void LoginAndConnect();
  std::string GetAccessRights();
  void SetAccessRights(const std::string& rights);
  static void WriteStrategicEditing(bool value);
  static bool ReadStrategicEditing();

  // Socket events (bound in the constructor).
  void RelayClientSocket1Connecting(TRelayClientSocket& sender);
  void RelayClientSocket1Connect(TRelayClientSocket& sender);
  void RelayClientSocket2Connect(TRelayClientSocket& sender);
  void RelayClientSocket1Disconnect(TRelayClientSocket& sender);
  void RelayClientSocket2Disconnect(TRelayClientSocket& /*sender*/) {}
  void RelayClientSocket1Error(TRelayClientSocket& sender, int error_code);
  void RelayClientSocket1ServerUtilityInfoEvent(TRelayClientSocket& sender);
  void RelayClientSocket2ServerUtilityInfoEvent(TRelayClientSocket& sender);
  void RelayClientSocket1LoginAttempt(TRelayClientSocket& sender, bool verified);
  void RelayClientSocket1CodedParamList(TRelayClientSocket& sender, int message_id,
                                        const TParams& params);
  void RelayClientSocket1ServerBroadcast(TRelayClientSocket& sender, const std::string& text);
  // The SQL literal of a float, currency, date, time or date-time field; other types are left
  // to the middleware. Shared by both sockets.
  void RelayClientSocketCustomSQLSyntax(TDataSet* dataset, TField& field, std::string& text,
                                        bool& handled);

  // The administrator's message window while it is waiting to be shown or on screen, or null.
  TfrmShortMessage* BroadcastWindow() const { return broadcast_window_.get(); }

  // The connecting notice of the last central connection attempt, or null.
  TfrmConnecting* ConnectingWindow() const { return connecting_.get(); }

  // ---- Settings readers and the exception log ---------------------------------------------
  void UnhandledAppException(const std::exception& error);
  static std::string ReadRegion();
  void WriteRegion(const std::string& region);
  static bool ReadFirstTimeUse();
  static void ClearFirstTimeUse();
  static bool ReadShowOfflinePassword();
  static bool ReadEMailClientAsOutlook();
  static bool EMailClientSettingExists();
  static std::string ReadDefaultCountry();
  void ReadLocalIPAddress();
  static void SetDefaultQuoteTemplates();
  static bool IsCarrowdenCompany();
  std::string NewDetailKey();

  // ---- Services of the start-up from the neighbouring parts of the client ----------------
  void SetBriefcaseFile(TRelayClientDataSet& dataset);
  void SetBriefcaseFiles();
  void RefreshLocalUser();
  void RefreshLocalRegions();
  void SendAuditedDeletes();
  void SaveAllUsersFile();
  std::string GetUserFullName();
  void SetUpdateTarget(TRelayClientDataSet& dataset, const std::string& prime_field,
                       const std::string& update_table);
  void GotoAccount(const std::string& account_no);
  void OpenEmployees();
  static TDateTime DiaryStartDate();
  void SetAlarmQueryParams();
  void EnableMemoFetching();
  void DisableBroadcasts();
  int CountOpenProjectActivities();
  std::string ReadLocalUserName();
  bool SavePersonalUser(const std::string& first_name, const std::string& surname);
  void AddUserAsEmployee();
  void ApplyFieldCaptions();
  static int ReadInvitesInterval();
  void SuspendTimers();
  void ResumeTimers();
  static bool IsModalFormActive();
  void SetOpenToDoFilter();
  void CheckToDoAlarms();
  // The user name followed by the date-time number (15 significant digits, the locale's
  // decimal separator); each key is greater than the last one made in the process.
  std::string NewRecordKey(const std::string& user_name);

  // The personal user-name dialog and storing its answer, shared by the personal start and
  // the local-server connection. False only when the user row could not be written.
  bool AskPersonalUserName();

 private:
  void SetupSockets();
  void SetupDataSets();
  void SetupLocalTables();
  void SetupTimers();
  void SetupHandlers();
  void SetupDataSetHandlers();

  void StartPersonal();
  void StartFirstUse();
  void StartMarkerOffline();
  void StartConnectionScreen();
  void CommonTail();
  bool AskOfflinePassword();
  void ApplyCurrencyDecimals();
  void ShowSplash();
  void ShowActionsOutstanding(int activity_count);
  void OpenStartDataSets();

  // One pass of a socket wait (events run, ConnectTicks follows the clock).
  void WaitPass();
  void StartConnectTicks();
  // Lets events run until `msecs` have passed on the process clock.
  void WaitMilliseconds(int msecs);
  bool StartLocalServerProgram();
  // The diary and invitation parameters of the connection routines (the user name upper-cased
  // outside personal mode).
  void SetDiaryParameters();
  // sEnteredBy of the five forecast datasets.
  void SetForecastUser(const std::string& user);
  // Sets the account list's user (outside personal mode), opens it and sorts it by name.
  void OpenAccountList();
  // The datasets a central connection opens, and its timers (ToDoIncoming only online outside
  // personal mode unless `always_incoming`).
  void OpenCentralDataSets(bool always_incoming);
  // When the dataset is in edit or insert state, asks whether to save it first (Yes posts, No
  // cancels); a failing post raises.
  void ConfirmUnsavedRecord(TDataSet& dataset, const std::string& module_name);
  void HideConnectingWindow();
  // Goes to the local server after the central connection failed, was refused or was lost:
  // MainConnectionFailed and HaltConnecting are cleared first so that the switch completes.
  void FallBackToLocalServer();
  void UpdateOnlineMenus();
  void ReRun(TDataSet& dataset);

  class PicklistHostAdapter;
  std::unique_ptr<PicklistHostAdapter> picklist_host_;
  std::unique_ptr<TfrmSplashDorvikTessel> splash_;
  std::unique_ptr<TfrmConnecting> connecting_;
  std::unique_ptr<TfrmShortMessage> broadcast_window_;
  std::uint64_t tick_origin_ = 0;
  TDateTime last_key_time_ = 0;
  bool destroyed_ = false;
  // Set by TerminateProgram: waits for a socket stop at once instead of running out their ticks.
  bool terminate_requested_ = false;
  // Counts central socket errors, so that a wait ends when its own attempt failed also after the
  // fall-back to the local server cleared MainConnectionFailed.
  int central_errors_ = 0;
};

// The running data module (set by its constructor, cleared by its destructor), or null.
TdmDbiSoloDorvik* dmDbiSoloDorvik();

}  // namespace dorvik

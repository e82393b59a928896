// TdmDbiSoloDorvik: the client's central data module. Its start-up (DataModuleCreate) chooses
// the mode (personal, first use, offline by marker, connection screen), connects to the local
// or the central server and logs in, before the main window exists; it holds the remote
// datasets, the local engine tables, the periodic timers and the state every other part of the
// client reads.
//
// It is made of parts, each with its own header under client/core/data/: the remote datasets
// (datasets.h) and local tables (local_tables.h), which it is made of, so that `dm.cdsAccounts`
// reads as before; and the parts it owns: the connection (connection.h: sockets, login, waits,
// fall-back), the record rules (record_rules.h: keys, stamps, defaults, checks), the pending
// changes (pending_changes.h: briefcases, sending, synchronising), the periodic checks
// (periodic_checks.h: what the timers do), the mail imports (mail_imports.h: address book
// and Inbox), the navigation (navigation.h: moving to related records), the look-ups
// (lookups.h) and the deletions (deletions.h: soft deletes and cascades).
// A window includes this header and the parts it uses, never the connection's.
//
// Everything runs on the GUI thread. Messages go through the UiDriver (caption "Dorvik",
// information icon unless stated).
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/base/picklist_locks.h"
#include "client/core/data/datasets.h"
#include "client/core/data/local_tables.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/timer.h"

namespace dorvik {

class TDorvikConnection;
class TDorvikDeletions;
class TDorvikLookups;
class TDorvikMailImports;
class TDorvikNavigation;
class TDorvikPendingChanges;
class TDorvikPeriodicChecks;
class TDorvikRecordRules;
class TfrmSplashDorvikTessel;

class TdmDbiSoloDorvik : public QObject, public TDorvikDataSets, public TDorvikLocalTables {
  Q_OBJECT

 public:
  // Builds the components (datasets, local tables, the connection, timers) in their design state.
  // The start-up itself is DataModuleCreate, which the program runs right after.
  explicit TdmDbiSoloDorvik(QObject* owner = nullptr);
  // Runs DataModuleDestroy.
  ~TdmDbiSoloDorvik() override;
  TdmDbiSoloDorvik(const TdmDbiSoloDorvik&) = delete;
  TdmDbiSoloDorvik& operator=(const TdmDbiSoloDorvik&) = delete;

  // The connection: sockets, login, waits and the fall-back to the local server.
  TDorvikConnection& Connection() { return *connection_; }
  // The changes not sent yet: briefcases, sending, undoing, synchronising.
  TDorvikPendingChanges& PendingChanges() { return *pending_changes_; }
  // The imports from the mail client's address book and Inbox.
  TDorvikMailImports& MailImports() { return *mail_imports_; }
  // The record rules: keys, stamps, new-row defaults, checks before an edit or a post, sending
  // after a post.
  TDorvikRecordRules& Rules() { return *rules_; }
  const TDorvikRecordRules& Rules() const { return *rules_; }
  // The periodic checks: what the timers below do.
  TDorvikPeriodicChecks& Checks() { return *checks_; }
  // Moving the shared datasets to related records, the unsaved-row questions.
  TDorvikNavigation& Navigation() { return *navigation_; }
  // The small look-ups through the scratch query, picking account team members.
  TDorvikLookups& Lookups() { return *lookups_; }
  // Deleting records: soft deletes, cascades, the hidden test commands' clears.
  TDorvikDeletions& Deletions() { return *deletions_; }

  // ---- Timers of the periodic checks ---------------------------------------------------------
  TTimer InvitesTimer, PendingTimer, PendingAlarmTimer, DeclinedToDoTimer, ToDoIncoming,
      DeclineMeetingTimer;

  // ---- State (in memory only) --------------------------------------------------------------
  std::string LocalPassword;
  std::string DeletingAccountNo;
  bool LoginRefused = false;
  bool DialogLogin = false;
  bool NewAccountPending = false;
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

  // ---- Connections and login (the connection's, for the windows) -----------------------------
  bool ConnectLocalServer();
  void LoginAndConnect();
  // The date mask of the central socket's SQL (a report may change it for its run).
  std::string MainSQLDateMask();
  void SetMainSQLDateMask(const std::string& mask);
  std::string GetAccessRights();
  void SetAccessRights(const std::string& rights);
  static void WriteStrategicEditing(bool value);
  static bool ReadStrategicEditing();

  // ---- Module visibility ---------------------------------------------------------------------
  // False when DisplayDefs has a row of that exact module name whose ModuleVisible is false;
  // true otherwise, also on any error.
  bool IsModuleVisible(const std::string& module_name);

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

  // ---- Tables kept in step with the central server after each login ------------------------
  // (dm_dbi_solo_dorvik_copies.cpp)
  void RefreshLocalUser();
  void RefreshLocalRegions();
  void SaveAllUsersFile();

  // ---- Services of the start-up from the neighbouring parts of the client ----------------
  std::string GetUserFullName();
  void SetUpdateTarget(TRelayClientDataSet& dataset, const std::string& prime_field,
                       const std::string& update_table);
  void OpenEmployees();
  // The accounts of the user's regions (every account in personal mode) sorted by name, for the
  // windows that offer them. Read when a window first asks, not at start: the start-up does not
  // wait for a list its first windows do not show. Closed before the start-up knows the user, and
  // when the read fails (the window then offers no account; the next ask reads again).
  TRelayClientDataSet& AccountList();
  static TDateTime DiaryStartDate();
  void SetAlarmQueryParams();
  void EnableMemoFetching();
  void DisableBroadcasts();
  int CountOpenProjectActivities();
  std::string ReadLocalUserName();
  bool SavePersonalUser(const std::string& first_name, const std::string& surname);
  void AddUserAsEmployee();
  // Gives the remote datasets' fields the captions of the local FieldDefs rows (TableName T:
  // the dataset "cds" + T; the first field whose label is FieldName takes FieldCaption), now
  // and again after each opening of the dataset, as its fields are made anew then.
  void ApplyFieldCaptions();
  static int ReadInvitesInterval();
  void SuspendTimers();
  void ResumeTimers();
  static bool IsModalFormActive();

  // ---- Services for the module windows -----------------------------------------------------
  // Has no effect; the module windows call it when they open.
  void PrepareGridColumns(const std::string& /*module_name*/, QObject* /*grid*/) {}
  // Insert, cancel, post with the module's message on failure; false when it failed.
  bool InsertModuleRecord(TDataSet& dataset, const std::string& module);
  bool CancelModuleRecord(TDataSet& dataset, const std::string& module);
  bool PostModuleRecord(TDataSet& dataset, const std::string& module);
  // The main window's record actions and state panel for the dataset's state (when the main
  // window and at least one other form exist).
  void ShowDataSetState(TDataSet& dataset);
  // The banner text made from the local ScrollFields captions and the account's values.
  void ShowAccountScrollingText(TDataSet& accounts);
  // The accounts field of that caption in cdsFieldDefs, or "FieldNotFound".
  std::string AccountFieldNameOfCaption(const std::string& caption);
  std::string GetContactsCaption();
  std::string FullNameOfUserName(const std::string& user_name);
  // Opens a document or address with the desktop's program (xdg-open, started directly, or the
  // process's installed DocumentOpener: platform/os/desktop_opener.h); true when it was handed
  // over.
  static bool OpenDocument(const std::string& document);
  // Fills the main window's hooks with this data module's services (invitations, the banner,
  // Apply Updates, Synchronize, Cancel All Changes). The data module outlives the main window.
  void InstallStartScreenServices();
  // True when a form of that class (by its name, "TfrmAccounts") or a descendant exists.
  static bool IsFormOpen(const std::string& class_name);
  // The totals of the current quotation after one of its lines was posted: a rule of the quotes
  // room, which installs it (client/sales/quotes/quote_totals.h); the record rules hand each
  // posted line on to it.
  using TQuotationTotalsRule = std::function<bool(TdmDbiSoloDorvik& dm)>;
  static void SetQuotationTotalsRule(TQuotationTotalsRule rule);
  // Hands on to the installed rule; false when none is installed or it failed.
  bool UpdateQuotationTotals();
  std::string NewQuoteNumber();
  std::string GetRowCurrency();
  // The new account's number and DorvikName.
  void SetNewAccountDefaults();
  std::string GetAccountName();
  std::string GetAccountSwitchboard();
  std::string GetAccountFax();
  bool IsAccountInserting() const;
  static std::string ReadAccountSortField();
  void RefreshDiaryInvites() {}
  // The hidden test commands' sample rows.
  void AddSampleAccounts(int count);
  void AddSampleContacts(int count);
  void DeleteSampleAccounts();
  void AddSampleDiaryEvents(int count);

  // ---- Local copies (dm_dbi_solo_dorvik_copies.cpp) -----------------------------------------
  // Opens the dataset when closed and takes every row of that account out of it without
  // recording a change to send (for cdsContacts each contact's details are marked deleted
  // first). Errors end the walk silently. With unsent changes in the dataset nothing is taken
  // out (they would be lost); its next fetch leaves the rows out.
  void DeleteRowsOfAccount(const std::string& account_no, TRelayClientDataSet& dataset);
  // Copies every file of the source folder into the destination folder; a file of that name
  // there stays and the copy is named "<name> - Copy<ext>" (then "- Copy (2)", ...). Failures
  // of single files are passed over.
  static void CopyFolderFiles(const std::string& source_folder,
                              const std::string& destination_folder);

  // ---- Local definition tables: company files, custom fields, forecast text ------------------
  // (dm_dbi_solo_dorvik_definitions.cpp)
  // The coded parameter list that asks the server for its company files; the answer is a list of
  // the same number whose values are the files' bytes.
  static constexpr int kCompanyFilesRequest = 250;
  // How long DownloadCustomFields waits for that answer, on the process clock (ms).
  int CompanyFilesTimeout = 30000;
  // Online only (its caller checks): CompDetails.ini from the server's answer to message 250
  // (the first file of the answer), the server's CustomDefs rows copied by position into the
  // emptied local table, then ApplyCustomFieldCaptions. False when any step fails, also when
  // the server gives no answer within CompanyFilesTimeout (nothing is copied then).
  bool DownloadCustomFields();
  // For each local CustomDefs row of one of the 17 account custom fields: its caption and
  // visibility into the ddReportFieldNames row, its caption into the cdsFieldDefs row (a
  // missing row is reported, once per field). Nothing without the report dictionary.
  void ApplyCustomFieldCaptions();
  // Online: the server's first forecast-text row into the first row of the local ForecastText,
  // by position. Offline: says it must be online. True in both cases; errors pass on.
  bool ResynchroniseForecastText();

  // The personal user-name dialog and storing its answer, shared by the personal start and
  // the local-server connection. False only when the user row could not be written.
  bool AskPersonalUserName();

  // ==== Custom field definitions (dm_dbi_solo_dorvik_custom_defs.cpp) ========================
  // Names tblCustomDefs "CustomDefs" and opens it when closed; false on any error.
  bool OpenCustomDefs();

  // ==== Local definition tables and maintenance (dm_dbi_solo_dorvik_maintenance.cpp) =========
  // The built-in passwords are settings, so that an administrator can change them; their
  // values are never shown or logged.
  // The password of the personal user row: StartupOptions\PersonalUserPassword, default
  // "Lanterns".
  static std::string ReadPersonalUserPassword();
  // Whether `answer` is the house-keeping purge's password (StartupOptions\PurgePassword,
  // default "PURGE MARKED ITEMS"), letter case ignored. An empty answer never is.
  static bool IsPurgePassword(const std::string& answer);

  // Online: replaces the rows of the local DisplayDefs table by the server's rows of the user's
  // configuration (cdsDisplayDefs for CurrentUserName), each with a new ConfigID. When the
  // server's rows cannot be read, says so ("An error occured while opening the Server
  // DisplayDefs table") and answers false with the local configuration untouched. A local
  // table that cannot be opened exclusively is reported too and the copy then raises the
  // engine's error. True once the copy is done. Both tables are closed at the end.
  bool RefreshConfiguration();
  // The main window's record actions and first status panel for the table's state (browse,
  // inactive, edit, insert), when the main window and at least one other form exist. Errors
  // pass to the caller (ShowDataSetState is the same display with errors swallowed).
  void ShowTableState(TDataSet& table);
  // Deletes the rows marked "Deleted Record" from the 34 local tables of the purge, in one
  // transaction of the local database: a missing or locked table raises the engine's error
  // with every table as it was. Afterwards "All deleted records have now been removed".
  void PurgeDeletedRecords();
  // The 34 tables the purge empties of marked rows, in its order.
  static const std::vector<std::string>& PurgedTables();
  // Writes the local table (a plain name in Data/Marl/) to the text file, replacing it: a line
  // of the field names, then one line per row; every value in double quotes (quotes inside
  // doubled), memos as "ftMemo", separated by `delimiter`; lines end with CR LF. Raises
  // EDatabaseError for a name that is not plain; engine and file errors pass on.
  void ExportTableToFile(const std::string& file_name, const std::string& delimiter,
                         const std::string& table_name);

 private:
  friend class TDorvikConnection;
  friend class TDorvikDeletions;
  friend class TDorvikLookups;
  friend class TDorvikMailImports;
  friend class TDorvikNavigation;
  friend class TDorvikPeriodicChecks;

  void SetupTimers();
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

  void ReRun(TDataSet& dataset);
  void SetupDataSources();
  void SortAfterOpen(TRelayClientDataSet& dataset);
  std::string AccountValue(const char* field);

  class PicklistHostAdapter;
  std::unique_ptr<PicklistHostAdapter> picklist_host_;
  std::unique_ptr<TfrmSplashDorvikTessel> splash_;
  std::unique_ptr<TDorvikConnection> connection_;
  std::unique_ptr<TDorvikPendingChanges> pending_changes_;
  std::unique_ptr<TDorvikMailImports> mail_imports_;
  std::unique_ptr<TDorvikRecordRules> rules_;
  std::unique_ptr<TDorvikPeriodicChecks> checks_;
  std::unique_ptr<TDorvikNavigation> navigation_;
  std::unique_ptr<TDorvikLookups> lookups_;
  std::unique_ptr<TDorvikDeletions> deletions_;
  bool destroyed_ = false;
  // The field captions of the local FieldDefs table by dataset, applied at each opening.
  struct TFieldCaption {
    std::string label, caption;
  };
  std::map<TRelayClientDataSet*, std::vector<TFieldCaption>> field_captions_;
  static void ApplyFieldCaption(TDataSet& dataset, const TFieldCaption& caption);
  // Set by TerminateProgram: waits for a socket stop at once instead of running out their ticks.
  bool terminate_requested_ = false;

  // The company files: the request and its answer (kept only while a request waits).
  TParams RequestCompanyFiles();
  void CompanyFilesArrived(const TParams& params);
  std::optional<TParams> company_files_;
  bool awaiting_company_files_ = false;

  void FillStartScreenServices();
  // Sets the SQL text of cdsLiveQuery and re-runs it (always closed first).
  void RunLiveQuery(const std::string& sql);
};

// The running data module (set by its constructor, cleared by its destructor), or null.
TdmDbiSoloDorvik* dmDbiSoloDorvik();

}  // namespace dorvik

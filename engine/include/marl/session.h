#pragma once
// The session components: TMarlSession configures and starts one engine session; the process's
// TMarlSessionList holds every session in creation order, the first of them the default session
// "Default" (created when the list is first used, freed last).
//
// Misuse is raised as EDatabaseError with the system's fixed texts; the engine's own refusals
// pass on as EMarlEngineError. One process-wide (re-entrant) session lock serialises session
// starts and stops and, through LockSession, every engine call the components make. A session
// with its databases and datasets is used by one thread at a time.
//
// The session never shows a window: a program that wants the table-password dialog installs it
// with SetPasswordDialog. Without an OnPassword handler and without a dialog the session answers
// "no password" at once, so a server's session never blocks on a user.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/marl/session_settings.h"

namespace dorvik::marl {

class TMarlSession;
class TMarlDatabase;
class TMarlDBDataSet;
class TDataDirectory;
class TDataSession;

// The data module or form that owns a component (nullptr: none). Components with the same owner
// see each other for automatic session names and shared databases.
using TComponentOwner = const void*;

enum TMarlSessionType : uint8_t { stLocal, stRemote };
enum TMarlRemoteType : uint8_t { rtLAN, rtInternet };

class TMarlSessionList {
 public:
  TMarlSessionList();
  // Stops every session still listed (last first) and frees the default session last, which
  // shuts the engine down. Sessions owned by programs must be destroyed before.
  ~TMarlSessionList();
  TMarlSessionList(const TMarlSessionList&) = delete;
  TMarlSessionList& operator=(const TMarlSessionList&) = delete;

  // Appends; the first session added becomes the default session.
  void AddSession(TMarlSession* session);
  void RemoveSession(TMarlSession* session);
  // "" gives the default session; otherwise the first session of that name (any case), or null.
  TMarlSession* FindSession(std::string_view name) const;
  // As FindSession; raises "Session name %s is not valid." when there is none.
  TMarlSession& GetSession(std::string_view name) const;
  TMarlSession& DefaultSession() const;
  // The first session (in list order) whose engine session is the engine's current session on
  // entry; each session passed is activated on the way (GetEngineSession). Null when none.
  TMarlSession* GetCurrentSession();
  std::vector<TMarlSession*> List() const;
  // Stops every session, last first.
  void FreeAll();

  // Automatic-session numbers: the first number not in use is reserved; never exhausted.
  int ReserveAutoNumber();
  void ReleaseAutoNumber(int number);

  // Components that take part in automatic session names (registered by their constructors).
  void RegisterDatabase(TMarlDatabase* database);
  void UnregisterDatabase(TMarlDatabase* database);
  void RegisterDataSet(TMarlDBDataSet* dataset);
  void UnregisterDataSet(TMarlDBDataSet* dataset);
  std::vector<TMarlDatabase*> Databases() const;
  std::vector<TMarlDBDataSet*> DataSets() const;
  // The session with AutoSessionName owned by `owner`, or null.
  TMarlSession* FindAutoSession(TComponentOwner owner) const;

 private:
  mutable std::recursive_mutex lock_;
  std::vector<TMarlSession*> sessions_;
  std::set<int> auto_numbers_;
  std::vector<TMarlDatabase*> databases_;
  std::vector<TMarlDBDataSet*> datasets_;
  std::unique_ptr<TMarlSession> default_session_;
};

// The component library's session list, created with the default session on first use.
TMarlSessionList& Sessions();
// The list when it exists, else null (never creates it).
TMarlSessionList* SessionsIfAny();
// Ends the component library: frees the list (stopping the default session shuts the engine
// down). A later Sessions() starts afresh.
void DoneMarlComponents();
// The process-wide session lock.
std::recursive_mutex& SessionLock();

class TMarlSession {
 public:
  using TNotifyEvent = std::function<void(TMarlSession& sender)>;
  using TPasswordEvent = std::function<void(TMarlSession& sender, bool& go_on)>;
  using TRemoteLoginEvent = std::function<void(TMarlSession& sender, std::string& user_name,
                                               std::string& password, bool& go_on)>;
  using TRemoteTraceEvent = std::function<void(TMarlSession& sender, const std::string& message)>;
  // Shows the table-password dialog for the session; true when it was closed with OK.
  using TPasswordDialog = std::function<bool(TMarlSession& session)>;
  // Asks for a remote login (the platform's login dialog); false when the user gave up.
  using TRemoteLoginDialog = std::function<bool(std::string& user_name, std::string& password)>;

  // Checks the owner's other sessions ("This auto-session already exists."), then registers with
  // the session list. `name` is the component name.
  explicit TMarlSession(TComponentOwner owner = nullptr, std::string name = {});
  // Stops the session and leaves the list; its automatic number is not released.
  ~TMarlSession();
  TMarlSession(const TMarlSession&) = delete;
  TMarlSession& operator=(const TMarlSession&) = delete;

  TComponentOwner Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Renaming an automatically named session renames the session.
  void SetName(std::string name);
  bool IsDefault() const { return is_default_; }

  static constexpr const char* kEngineVersion = "3.24";
  std::string EngineVersion() const { return kEngineVersion; }

  bool Active() const { return engine_ != nullptr; }
  // Starts or stops the session when the value differs (see the notes in the source).
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view value);
  uint16_t ProgressSteps() const { return progress_steps_; }
  // Values above 100 are ignored.
  void SetProgressSteps(uint16_t value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view value);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);

  // Remote settings: raise "Cannot perform this operation on an active session." while active.
  // RemotePassword is held in memory only.
  TMarlSessionType SessionType() const { return session_type_; }
  void SetSessionType(TMarlSessionType value);
  TMarlRemoteType RemoteType() const { return remote_type_; }
  void SetRemoteType(TMarlRemoteType value);
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view value);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view value);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t value);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view value);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool value);
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view value);
  const std::string& RemotePassword() const { return remote_password_; }
  void SetRemotePassword(std::string_view value);

  TNotifyEvent OnStartup;
  TPasswordEvent OnPassword;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTraceEvent OnRemoteTrace;

  // The table-password dialog (installed by programs with a user; none by default).
  void SetPasswordDialog(TPasswordDialog dialog) { password_dialog_ = std::move(dialog); }
  // The login dialog asked by RemoteLoginCallback when OnRemoteLogin is not assigned.
  void SetRemoteLoginDialog(TRemoteLoginDialog dialog) { login_dialog_ = std::move(dialog); }

  // Every engine call for the session's databases and datasets runs between these two; nested
  // calls only count. LockSession starts an inactive session.
  void LockSession();
  void UnlockSession();
  int LockCount() const { return lock_count_; }

  // The engine session (null while inactive).
  TDataSession* EngineSession() const { return engine_; }
  // Makes the engine session current (activating the session first when needed) and returns it.
  TDataSession* GetEngineSession();

  // Table passwords (at most 255 bytes each), under LockSession.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // OnPassword (Continue starting false) when assigned, else the installed dialog, else false.
  // True: the engine tries the table again with the session's passwords.
  bool GetPassword();

  // Databases (see marl_database.h).
  TMarlDatabase* OpenDatabase(std::string_view name, TComponentOwner owner);
  void CloseDatabase(TMarlDatabase* database);
  TMarlDatabase* FindDatabase(std::string_view name) const;
  TMarlDatabase* FindOwnedDatabase(std::string_view name, TComponentOwner owner) const;
  TDataDirectory* FindSharedDirectory(std::string_view name) const;
  const std::vector<TMarlDatabase*>& DatabaseList() const { return databases_; }
  // The table names of the database (opened and released around the listing).
  std::vector<std::string> GetTableNames(std::string_view database_name);

  // Automatic names.
  void MakeAutoSessionName();
  void UpdateSessionNames();
  void CheckAutoSession(TComponentOwner owner, bool switching_on) const;

 private:
  friend class TMarlSessionList;
  friend class TMarlDatabase;
  friend bool RemoteLoginCallback(TMarlSession&, std::string&, size_t, std::string&, size_t);
  struct DefaultTag {};
  explicit TMarlSession(DefaultTag);
  void Register();
  void StartSession();
  void StopSession();
  void CheckInactive() const;
  void ApplySettings();
  template <typename T, typename Setter>
  void UpdateSetting(T& field, T value, Setter&& pass_on);
  void AddDatabase(TMarlDatabase* database);
  void RemoveDatabase(TMarlDatabase* database);

  TComponentOwner owner_;
  std::string name_;
  bool is_default_ = false;
  TDataSession* engine_ = nullptr;
  std::unique_ptr<TDataSession> own_engine_;
  std::vector<TMarlDatabase*> databases_;
  int auto_number_ = -1;
  bool writing_auto_name_ = false;
  int lock_count_ = 0;
  bool stopping_ = false;
  TPasswordDialog password_dialog_;
  TRemoteLoginDialog login_dialog_;

  bool auto_session_name_ = false;
  bool force_buffer_flush_ = false;
  bool keep_connections_ = true;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = 20;
  std::string session_name_;
  bool strict_change_detection_ = false;
  TMarlSessionType session_type_ = stLocal;
  TMarlRemoteType remote_type_ = rtLAN;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  int32_t remote_port_ = 12005;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::string remote_user_;
  std::string remote_password_;
  TBufferLimits cache_limits_;
};

// The engine's routines, each with the session as its context.
bool PasswordCallback(TMarlSession& session);
// Continue starts true; OnRemoteLogin or the login dialog may change the texts; they are copied
// back cut to the buffer sizes (bytes, the terminating zero included). Returns Continue.
bool RemoteLoginCallback(TMarlSession& session, std::string& user_name, size_t user_size,
                         std::string& password, size_t password_size);
bool RemoteTraceCallback(TMarlSession& session, const std::string& message);

// Holds a session's LockSession for a scope.
class TSessionLock {
 public:
  explicit TSessionLock(TMarlSession& session) : session_(session) { session_.LockSession(); }
  ~TSessionLock() { session_.UnlockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TMarlSession& session_;
};

}  // namespace dorvik::marl

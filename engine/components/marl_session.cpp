/*
 * Keeps the process-wide list of sessions and turns the settings stored in a session into a
 * running engine session, local or remote. The list is built on first use around a default
 * session, which alone starts and stops the engine: the others start after it and stop before it.
 * Starting, stopping and locking share one recursive mutex, and the engine work is done with the
 * session's own engine session made current. Settings changed while a session is inactive are just
 * stored and reach the engine at the next start. Databases and datasets register with the list, so
 * that a session can rename those of its owner and tell databases when it goes away.
 */
#include <algorithm>
#include <cassert>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/db_dataset.h"
#include "engine/include/marl/session.h"
#include "engine/remote/remote_directory.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/remote_statement.h"
#include "engine/storage/tables/engine_startup.h"
#include "platform/db/db_error.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// The byte limit for texts handed to the engine. The login callback gets kTextMax + 1 as its
// buffer size and takes one off again, which comes back to 255.
constexpr size_t kTextMax = 255;

// Null until Sessions() is first called and again after DoneMarlComponents(). Session teardown
// tests this pointer directly instead of calling Sessions(), which would build a new list.
TMarlSessionList* g_sessions = nullptr;
// Guards the pointer alone; the contents of the list have their own lock_.
std::mutex g_sessions_create_lock;

constexpr const char* kActiveSession = "Cannot perform this operation on an active session.";

}  // namespace

// The mutex must be recursive: LockSession() holds it while StartSession() takes it again, and a
// starting session starts the default one under it. As a function-local static it exists from the
// first call, whatever the order of static initialisation.
std::recursive_mutex& SessionLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The list's constructor runs with the creation lock held. That mutex is not recursive, so code
// reached from the constructor must not call Sessions() again.
TMarlSessionList& Sessions() {
  std::lock_guard<std::mutex> guard(g_sessions_create_lock);
  if (g_sessions == nullptr) g_sessions = new TMarlSessionList();
  return *g_sessions;
}

// Lets a caller look at the list without bringing it into being; the result is null when there is
// none.
TMarlSessionList* SessionsIfAny() {
  std::lock_guard<std::mutex> guard(g_sessions_create_lock);
  return g_sessions;
}

// The creation lock is released before the delete and taken again afterwards. Held throughout, it
// would deadlock a call to Sessions() made on this thread while the sessions stop. With no list,
// the delete does nothing.
void DoneMarlComponents() {
  TMarlSessionList* list = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_sessions_create_lock);
    list = g_sessions;
  }
  // The list stays reachable while it stops its sessions, which look themselves up in it.
  delete list;
  std::lock_guard<std::mutex> guard(g_sessions_create_lock);
  g_sessions = nullptr;
}

// ---- Session list ----------------------------------------------------------------------------

TMarlSessionList::TMarlSessionList() {
  // The tagged constructor leaves the registration to the next line. The ordinary one calls
  // Sessions(), which would wait for the creation lock already held here.
  default_session_.reset(new TMarlSession(TMarlSession::DefaultTag{}));
  AddSession(default_session_.get());
}

TMarlSessionList::~TMarlSessionList() {
  FreeAll();
  // Destroyed in the body and not along with the members, because the session's destructor still
  // asks the list for its databases.
  default_session_.reset();
}

void TMarlSessionList::AddSession(TMarlSession* session) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The first session added becomes the default one. The constructor adds its own session before
  // others can get in, so later ones get false here.
  session->is_default_ = sessions_.empty();
  sessions_.push_back(session);
}

void TMarlSessionList::RemoveSession(TMarlSession* session) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TMarlSession* TMarlSessionList::FindSession(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An empty name stands for the default session, which is first because it was added first.
  if (name.empty()) return sessions_.empty() ? nullptr : sessions_.front();
  for (TMarlSession* session : sessions_) {
    if (SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TMarlSession& TMarlSessionList::GetSession(std::string_view name) const {
  TMarlSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt("Session name %s is not valid.", {name});
  return *session;
}

TMarlSession& TMarlSessionList::DefaultSession() const { return *default_session_; }

TMarlSession* TMarlSessionList::GetCurrentSession() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TDataSession* current = EngineStarted() ? GetDefaultEngineSession() : nullptr;
  for (TMarlSession* session : std::vector<TMarlSession*>(sessions_)) {
    if (session->GetEngineSession() == current) return session;
  }
  return nullptr;
}

// A copy, so callers can walk it while sessions are added, removed or stopped. The pointers are
// not owned, and the copy does not keep a session alive.
std::vector<TMarlSession*> TMarlSessionList::List() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sessions_;
}

void TMarlSessionList::FreeAll() {
  // Walked from the back, so the default session at the front stops last. Sessions are stopped
  // here, not deleted.
  std::vector<TMarlSession*> sessions = List();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

int TMarlSessionList::ReserveAutoNumber() {
  std::lock_guard<std::recursive_mutex> guard(SessionLock());
  // Finds the smallest free number: with 0 and 2 reserved the result is 1. Search and insertion
  // share one lock, so two callers cannot get the same number.
  int number = 0;
  while (auto_numbers_.count(number) != 0) ++number;
  auto_numbers_.insert(number);
  return number;
}

void TMarlSessionList::ReleaseAutoNumber(int number) {
  std::lock_guard<std::recursive_mutex> guard(SessionLock());
  auto_numbers_.erase(number);
}

void TMarlSessionList::RegisterDatabase(TMarlDatabase* database) {
  // The list holds a bare pointer, so the database must be unregistered before it is destroyed.
  // The same goes for datasets.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  databases_.push_back(database);
}

void TMarlSessionList::UnregisterDatabase(TMarlDatabase* database) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

void TMarlSessionList::RegisterDataSet(TMarlDBDataSet* dataset) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  datasets_.push_back(dataset);
}

void TMarlSessionList::UnregisterDataSet(TMarlDBDataSet* dataset) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

std::vector<TMarlDatabase*> TMarlSessionList::Databases() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return databases_;
}

std::vector<TMarlDBDataSet*> TMarlSessionList::DataSets() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return datasets_;
}

TMarlSession* TMarlSessionList::FindAutoSession(TComponentOwner owner) const {
  // Without this test, sessions that have no owner would count as belonging together.
  if (owner == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (TMarlSession* session : sessions_) {
    if (session->Owner() == owner && session->AutoSessionName()) return session;
  }
  return nullptr;
}

// ---- Session ---------------------------------------------------------------------------------

TMarlSession::TMarlSession(DefaultTag) : owner_(nullptr), session_name_("Default") {}

TMarlSession::TMarlSession(TComponentOwner owner, std::string name)
    : owner_(owner), name_(std::move(name)) {
  // Checked before the session is added, so a refused session never enters the list.
  CheckAutoSession(owner_, false);
  Sessions().AddSession(this);
}

TMarlSession::~TMarlSession() {
  // An exception must not leave a destructor, so a failed stop is handed to the data exception
  // handler and the cleanup goes on.
  try {
    SetActive(false);
  } catch (const std::exception& error) {
    HandleDataException(error);
  }
  // Temporary databases belong to the session; databases that name it fall back to the default
  // session.
  for (TMarlDatabase* database : std::vector<TMarlDatabase*>(databases_)) {
    // StopSession() returns at once for an inactive session, so temporary databases can still be
    // here. One that is already being destroyed is left alone, or it would be deleted twice.
    if (database->Temporary() && !database->destroying_) delete database;
  }
  if (g_sessions != nullptr) {
    for (TMarlDatabase* database : g_sessions->Databases()) database->SessionDestroyed(this);
    // The default session is destroyed only together with the list, so it does not take itself
    // out.
    if (!is_default_) g_sessions->RemoveSession(this);
  }
}

void TMarlSession::SetName(std::string name) {
  name_ = std::move(name);
  // An automatic session name is built from name_, so it has to be made again.
  if (auto_session_name_) MakeAutoSessionName();
}

void TMarlSession::CheckInactive() const {
  if (Active()) DatabaseError(kActiveSession);
}

void TMarlSession::SetActive(bool value) {
  // Asking for the present state does nothing, so repeated starts and stops are harmless.
  if (value == Active()) return;
  if (value) {
    StartSession();
  } else {
    StopSession();
  }
}

void TMarlSession::StartSession() {
  std::lock_guard<std::recursive_mutex> guard(SessionLock());
  // Runs before the name check, so the handler can still supply a missing session name.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) DatabaseError("Session name is missing.");
  // Only the default session calls InitEngine(), so it must be up before another engine session is
  // created. The recursive lock allows this nested start.
  if (!is_default_) Sessions().DefaultSession().SetActive(true);
  if (Active()) return;  // OnStartup may have started it
  if (is_default_) {
    InitEngine();
    // The default session borrows the engine's own session, while the others own theirs through
    // own_engine_. StopSession() frees only the owned kind.
    engine_ = GetDefaultEngineSession();
  } else {
    own_engine_ = CreateEngineSession();
    engine_ = own_engine_.get();
    SetCurrentEngineSession(engine_);
  }
  try {
    // The general settings go in before the remote part, so they are in place when
    // SendSessionParams() runs after the login.
    ApplySettings();
    if (session_type_ == stRemote) {
      engine_->SetLanConnection(remote_type_ == rtLAN);
      engine_->SetRemoteHost(CutUtf8(remote_host_, kTextMax));
      engine_->SetRemoteAddress(CutUtf8(remote_address_, kTextMax));
      engine_->SetRemotePort(remote_port_);
      engine_->SetRemoteService(CutUtf8(remote_service_, kTextMax));
      engine_->SetRemoteTrace(remote_trace_);
      engine_->SetRemoteUser(CutUtf8(remote_user_, kTextMax));
      engine_->SetRemotePassword(CutUtf8(remote_password_, kTextMax));
      SetRemoteSide(*engine_, true);
      InstallRemoteStatements();
      TRemoteSession& client = RemoteClient(*engine_);
      client.Connect();
      // The handler captures this session, so StopSession() removes it before the engine session
      // is released.
      client.SetTraceHandler([this](const std::string& line) { RemoteTraceCallback(*this, line); });
      client.SetLoginHandler([this](std::string& user, std::string& password) {
        return RemoteLoginCallback(*this, user, kTextMax + 1, password, kTextMax + 1);
      });
      try {
        client.Login();
        client.SendSessionParams();
      } catch (...) {
        // The login handler is wanted only during the login, so it is removed on the failing path
        // as well as on the good one.
        client.SetLoginHandler({});
        throw;
      }
      client.SetLoginHandler({});
    } else {
      SetRemoteSide(*engine_, false);
    }
  } catch (...) {
    // engine_ is already set here, so the ordinary stop undoes a half-finished start: it logs out
    // and releases the engine session before the error goes on to the caller.
    StopSession();
    throw;
  }
}

void TMarlSession::ApplySettings() {
  // An empty directory is not passed on, which leaves the engine's own setting in force.
  if (!private_dir_.empty()) engine_->SetPrivateDirectory(CutUtf8(private_dir_, kTextMax));
  engine_->SetStrictChangeDetection(strict_change_detection_);
  engine_->SetForceBufferFlush(force_buffer_flush_);
  engine_->SetLockRetryCount(lock_retry_count_);
  engine_->SetLockWaitTime(lock_wait_time_);
  engine_->SetLockProtocol(lock_protocol_);
  engine_->SetProgressSteps(progress_steps_);
  engine_->SetBufferLimits(cache_limits_);
}

void TMarlSession::StopSession() {
  // stopping_ turns away a nested stop, which closing databases or stopping other sessions could
  // otherwise cause.
  if (engine_ == nullptr || stopping_) return;
  std::lock_guard<std::recursive_mutex> guard(SessionLock());
  stopping_ = true;
  // Clears the flag on every way out. If it stayed set after an exception, the session could not
  // be stopped again.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{stopping_};
  // The engine goes down with the default session: every other session stops first, so none is
  // left holding an engine session or directories of a stopped engine.
  if (is_default_ && g_sessions != nullptr) {
    std::vector<TMarlSession*> sessions = g_sessions->List();
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      if (*it != this) (*it)->SetActive(false);
    }
  }
  // Another session that stops makes the default engine session current, so this session's own is
  // put back before its databases close.
  SetCurrentEngineSession(engine_);
  std::vector<TMarlDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TMarlDatabase* database = *it;
    // Closing or deleting one database may take others out of databases_. Looking each one up
    // again keeps the loop from touching a pointer in the copy that is no longer valid.
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) continue;
    if (database->Temporary()) {
      if (!database->destroying_) delete database;
    } else {
      database->Close();
    }
  }
  // The logout follows the closing of the databases, which may still need the connection.
  if (TRemoteSession* client = RemoteClientIfAny(*engine_)) {
    // The session stops whatever the server says to the logout (nothing is sent when the client
    // is not connected).
    try {
      client->Logout();
    } catch (...) {
    }
    client->SetTraceHandler({});
  }
  if (is_default_) {
    // Cleared before the engine goes down, so code reached from there does not find a pointer to a
    // vanishing engine session.
    engine_ = nullptr;
    DoneEngine();
  } else {
    engine_ = nullptr;
    FreeEngineSession(own_engine_);
    // The freed engine session may have been the current one; a running default session takes its
    // place.
    if (g_sessions != nullptr && g_sessions->DefaultSession().engine_ != nullptr) {
      SetCurrentEngineSession(g_sessions->DefaultSession().engine_);
    }
  }
}

void TMarlSession::LockSession() {
  // Nested calls only raise the count. After two calls the count is 2, and the mutex is released
  // by the second UnlockSession().
  if (lock_count_ > 0) {
    ++lock_count_;
    return;
  }
  SessionLock().lock();
  lock_count_ = 1;
  try {
    // Locking an inactive session starts it, so the holder of the lock has a running engine
    // session.
    if (engine_ == nullptr) {
      StartSession();
    } else {
      SetCurrentEngineSession(engine_);
    }
  } catch (...) {
    // A failed start gives back the mutex and the count, so a caller that gets the exception must
    // not call UnlockSession().
    lock_count_ = 0;
    SessionLock().unlock();
    throw;
  }
}

void TMarlSession::UnlockSession() {
  // A call without a matching LockSession() breaks this rule. The unlock must also come from the
  // locking thread, as the mutex requires.
  assert(lock_count_ > 0);
  if (--lock_count_ == 0) SessionLock().unlock();
}

TDataSession* TMarlSession::GetEngineSession() {
  // The caller gets an engine session that is running and current; an inactive session is started
  // for it, which may raise.
  if (engine_ != nullptr) {
    SetCurrentEngineSession(engine_);
  } else {
    SetActive(true);
  }
  return engine_;
}

// Stores a setting and, in an active session, passes it to the engine under the session lock. An
// inactive session just keeps the value, and the next start passes it on. In an active one an
// equal value ends early, without an engine call.
template <typename T, typename Setter>
void TMarlSession::UpdateSetting(T& field, T value, Setter&& pass_on) {
  if (!Active()) {
    field = value;
    return;
  }
  TSessionLock lock(*this);
  if (field == value) return;
  field = value;
  pass_on(*engine_);
}

void TMarlSession::SetForceBufferFlush(bool value) {
  UpdateSetting(force_buffer_flush_, value,
                [value](TDataSession& s) { s.SetForceBufferFlush(value); });
}

void TMarlSession::SetStrictChangeDetection(bool value) {
  UpdateSetting(strict_change_detection_, value,
                [value](TDataSession& s) { s.SetStrictChangeDetection(value); });
}

void TMarlSession::SetLockRetryCount(uint8_t value) {
  UpdateSetting(lock_retry_count_, value, [value](TDataSession& s) { s.SetLockRetryCount(value); });
}

void TMarlSession::SetLockWaitTime(uint16_t value) {
  UpdateSetting(lock_wait_time_, value, [value](TDataSession& s) { s.SetLockWaitTime(value); });
}

void TMarlSession::SetLockProtocol(TLockProtocol value) {
  UpdateSetting(lock_protocol_, value, [value](TDataSession& s) { s.SetLockProtocol(value); });
}

void TMarlSession::SetProgressSteps(uint16_t value) {
  // A percentage-like limit with no error: 100 is accepted, while 101 is ignored and the old value
  // stays.
  if (value > 100) return;
  UpdateSetting(progress_steps_, value, [value](TDataSession& s) { s.SetProgressSteps(value); });
}

void TMarlSession::SetPrivateDir(std::string_view value) {
  // The field keeps the whole text; only the engine's copy is cut to kTextMax bytes.
  UpdateSetting(private_dir_, std::string(value),
                [value](TDataSession& s) { s.SetPrivateDirectory(CutUtf8(value, kTextMax)); });
}

void TMarlSession::SetRemoteTrace(bool value) {
  UpdateSetting(remote_trace_, value, [value](TDataSession& s) { s.SetRemoteTrace(value); });
}

void TMarlSession::SetSessionType(TMarlSessionType value) {
  // The session type and the connection settings below are read only while a session starts, so a
  // change to an active one is refused instead of being stored without effect.
  CheckInactive();
  session_type_ = value;
}

void TMarlSession::SetRemoteType(TMarlRemoteType value) {
  CheckInactive();
  remote_type_ = value;
}

void TMarlSession::SetRemoteHost(std::string_view value) {
  CheckInactive();
  remote_host_ = value;
}

void TMarlSession::SetRemoteAddress(std::string_view value) {
  CheckInactive();
  remote_address_ = value;
}

void TMarlSession::SetRemotePort(int32_t value) {
  CheckInactive();
  remote_port_ = value;
}

void TMarlSession::SetRemoteService(std::string_view value) {
  CheckInactive();
  remote_service_ = value;
}

void TMarlSession::SetRemoteUser(std::string_view value) {
  CheckInactive();
  remote_user_ = value;
}

void TMarlSession::SetRemotePassword(std::string_view value) {
  CheckInactive();
  remote_password_ = value;
}

void TMarlSession::SetSessionName(std::string_view value) {
  // writing_auto_name_ lets MakeAutoSessionName() through, while other callers may not rename an
  // automatically named session.
  if (auto_session_name_ && !writing_auto_name_) {
    DatabaseError("Cannot perform this operation on the active auto-session.");
  }
  CheckInactive();
  // An empty name skips the search, since FindSession() would answer it with the default session
  // and report a false clash. A session may take its own name again.
  if (!value.empty()) {
    TMarlSession* other = Sessions().FindSession(value);
    if (other != nullptr && other != this) {
      DatabaseErrorFmt("Session name %s already exists.", {value});
    }
  }
  session_name_ = value;
}

void TMarlSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (value) {
    // Both checks come before a number is reserved, so a refusal leaves nothing to give back.
    CheckInactive();
    CheckAutoSession(owner_, true);
    auto_number_ = Sessions().ReserveAutoNumber();
    auto_session_name_ = true;
    MakeAutoSessionName();
  } else {
    // Only the number is given back; the session keeps the name it had.
    Sessions().ReleaseAutoNumber(auto_number_);
    auto_number_ = -1;
    auto_session_name_ = false;
  }
}

void TMarlSession::MakeAutoSessionName() {
  TMarlSessionList& list = Sessions();
  // Numbers count from 0 and names from 1: name_ "Main" with number 0 gives "Main_1".
  auto name_for = [this](int number) { return name_ + "_" + std::to_string(number + 1); };
  // A released number can meet a name that a session kept after switching automatic names off;
  // names stay unique by moving on to the next free number.
  for (;;) {
    // If number 0 gives "Main_1" and another session has that name, the next free number, say 1,
    // is tried as "Main_2", and 0 is released.
    TMarlSession* other = list.FindSession(name_for(auto_number_));
    if (other == nullptr || other == this) break;
    const int taken = auto_number_;
    auto_number_ = list.ReserveAutoNumber();  // `taken` is still reserved: a new number
    list.ReleaseAutoNumber(taken);
  }
  // Set just for this one call and cleared on failure too, or later renames from outside would
  // pass the check.
  writing_auto_name_ = true;
  try {
    SetSessionName(name_for(auto_number_));
  } catch (...) {
    writing_auto_name_ = false;
    throw;
  }
  writing_auto_name_ = false;
  UpdateSessionNames();
}

void TMarlSession::UpdateSessionNames() {
  // Components with the same owner follow the session to its new name. Those that already carry it
  // are skipped, so their setters do not run for nothing.
  for (TMarlDBDataSet* dataset : Sessions().DataSets()) {
    if (dataset->Owner() == owner_ && !SameText(dataset->SessionName(), session_name_)) {
      dataset->SetSessionName(session_name_);
    }
  }
  for (TMarlDatabase* database : Sessions().Databases()) {
    if (database->Owner() == owner_ && !SameText(database->SessionName(), session_name_)) {
      database->SetSessionName(session_name_);
    }
  }
}

void TMarlSession::CheckAutoSession(TComponentOwner owner, bool switching_on) const {
  // Together the two checks keep an automatically named session the only one of its owner.
  // Switching automatic naming on refuses a second session of any kind; adding a session refuses
  // only when an automatic one is there. Without an owner there is no such limit.
  if (owner == nullptr) return;
  for (TMarlSession* session : Sessions().List()) {
    if (session == this || session->Owner() != owner) continue;
    if (switching_on) DatabaseError("The active auto-session can be the only active session.");
    if (session->AutoSessionName()) DatabaseError("This auto-session already exists.");
  }
}

void TMarlSession::AddPassword(std::string_view password) {
  // engine_ is used below without a null test, so the lock has to come first: LockSession() starts
  // a session that is not running.
  TSessionLock lock(*this);
  engine_->AddPassword(CutUtf8(password, kTextMax));
}

void TMarlSession::RemovePassword(std::string_view password) {
  TSessionLock lock(*this);
  engine_->RemovePassword(CutUtf8(password, kTextMax));
}

void TMarlSession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  engine_->RemoveAllPasswords();
}

bool TMarlSession::GetPassword() {
  bool go_on = false;
  // An assigned handler decides alone, even when it leaves the answer false. The dialog is asked
  // only without a handler, and with neither the answer is no.
  if (OnPassword) {
    OnPassword(*this, go_on);
    return go_on;
  }
  if (password_dialog_) return password_dialog_(*this);
  return false;
}

// The order of adding matters: StopSession() closes databases from the back, the latest first.
void TMarlSession::AddDatabase(TMarlDatabase* database) { databases_.push_back(database); }

void TMarlSession::RemoveDatabase(TMarlDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

// ---- Engine routines -------------------------------------------------------------------------

bool PasswordCallback(TMarlSession& session) { return session.GetPassword(); }

bool RemoteLoginCallback(TMarlSession& session, std::string& user_name, size_t user_size,
                         std::string& password, size_t password_size) {
  bool go_on = true;
  if (session.OnRemoteLogin) {
    session.OnRemoteLogin(session, user_name, password, go_on);
  } else if (session.login_dialog_) {
    go_on = session.login_dialog_(user_name, password);
  } else {
    go_on = false;  // no one to ask
  }
  // The sizes count a closing zero, so 256 leaves room for 255 bytes. The test for 0 keeps the
  // unsigned subtraction from wrapping round to a huge limit.
  user_name = CutUtf8(user_name, user_size > 0 ? user_size - 1 : 0);
  password = CutUtf8(password, password_size > 0 ? password_size - 1 : 0);
  return go_on;
}

bool RemoteTraceCallback(TMarlSession& session, const std::string& message) {
  // The handler only listens: the result is true with or without one.
  if (session.OnRemoteTrace) session.OnRemoteTrace(session, message);
  return true;
}

}  // namespace dorvik::marl

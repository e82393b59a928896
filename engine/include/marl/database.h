#pragma once
// TMarlDatabase: a named set of tables (a directory, the in-memory database "Memory", or a
// database on a server) of one session. While connected it holds one counted reference to the
// engine's directory object, also when it shares the directory of another database
// (HandleShared), so a directory is never used after its last holder let it go. Transactions
// are started, committed and rolled back on it.
//
// Misuse is raised as EDatabaseError with the system's fixed texts; engine failures pass on as
// EMarlEngineError and leave the database closed. Used by its session's thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/marl/session.h"

namespace dorvik::marl {

class TMarlDBDataSet;

class TMarlDatabase {
 public:
  using TNotifyEvent = std::function<void(TMarlDatabase& sender)>;

  // The session is `session` when given, else the default session; the database joins its list
  // and takes its name. A session with AutoSessionName owned by `owner` is taken instead.
  explicit TMarlDatabase(TComponentOwner owner = nullptr, TMarlSession* session = nullptr);
  // Closes the database and leaves its session.
  virtual ~TMarlDatabase();
  TMarlDatabase(const TMarlDatabase&) = delete;
  TMarlDatabase& operator=(const TMarlDatabase&) = delete;

  TComponentOwner Owner() const { return owner_; }
  std::string EngineVersion() const { return TMarlSession::kEngineVersion; }

  bool Connected() const { return directory_ != nullptr; }
  void SetConnected(bool value) { value ? Open() : Close(); }
  // Fires BeforeConnect, binds to the session (starting it) and takes the engine directory.
  // Raises "Database name is missing." for an unnamed, non-temporary database.
  void Open();
  // Closes the datasets and releases the engine directory.
  void Close();

  const std::string& DatabaseName() const { return database_name_; }
  // Requires closed. A path-like name is refused unless temporary ("Database name %s is not
  // valid."); a name taken in the session raises "Database name %s already exists." unless
  // both have HandleShared.
  void SetDatabaseName(std::string_view value);
  const std::string& Directory() const { return directory_path_; }
  void SetDirectory(std::string_view value);
  const std::string& RemoteDatabase() const { return remote_database_; }
  // Blanks and leading/trailing path delimiters are removed.
  void SetRemoteDatabase(std::string_view value);
  bool HandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value);
  bool KeepConnection() const { return keep_connection_; }
  // Switching it off closes the database when no dataset holds it.
  void SetKeepConnection(bool value);
  const std::string& SessionName() const { return session_name_; }
  // Requires closed; binds to that session (without starting it) when it exists.
  void SetSessionName(std::string_view value);

  // Confines the database to its own folder: table names (in SQL texts and table components)
  // with a directory part or ".." are refused with EMarlEngineError MARL_OSEACCES. Off by
  // default; a server switches it on for every database it opens for its clients. Kept across
  // opens; on a shared directory it holds for every database sharing it.
  bool RestrictTableNames() const { return restrict_table_names_; }
  void SetRestrictTableNames(bool value);

  TNotifyEvent BeforeConnect;

  TMarlSession& Session() const { return *session_; }
  bool Temporary() const { return temporary_; }
  int UseCount() const { return use_count_; }
  bool SharedHandle() const { return shared_handle_; }
  // The engine directory (null while closed).
  TDataDirectory* Handle() const { return directory_; }
  bool InTransaction() const;

  // Transactions on the engine directory. Raise "Cannot perform this operation on a closed
  // database.", "Database %s already has an active transaction." and "Database %s has no active
  // transaction.".
  virtual void Commit(bool flush = true);
  virtual void Rollback();
  virtual void StartTransaction();

  // Closes every open dataset, last first.
  void CloseDataSets();
  const std::vector<TMarlDBDataSet*>& DataSets() const { return datasets_; }
  void AddDataSet(TMarlDBDataSet* dataset);
  void RemoveDataSet(TMarlDBDataSet* dataset);

  // Binds the database to the session named SessionName; with `start` an unknown name raises
  // and the session is started.
  void BindSession(bool start);
  // Called by a session component that is being destroyed.
  void SessionDestroyed(TMarlSession* session);

 private:
  friend class TMarlSession;
  void CheckClosed() const;
  void CheckConnected() const;
  void CheckDatabaseName();
  void SetSessionDirect(TMarlSession* session);
  // Takes the engine directory of the database (shared, remote or local); session locked.
  void ConnectDirectory();

  TComponentOwner owner_;
  TMarlSession* session_ = nullptr;
  std::string database_name_;
  std::string directory_path_;
  std::string remote_database_;
  std::string session_name_;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  bool temporary_ = false;
  bool restrict_table_names_ = false;
  bool shared_handle_ = false;
  bool destroying_ = false;
  int use_count_ = 0;
  TDataDirectory* directory_ = nullptr;
  std::vector<TMarlDBDataSet*> datasets_;
};

}  // namespace dorvik::marl

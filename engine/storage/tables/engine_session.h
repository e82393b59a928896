#pragma once
// The engine session: the settings that govern locking, buffering, change detection and progress
// reporting for everything opened through it, and the table passwords it knows.
//
// A session has no lock of its own: the session components let one thread at a time work with a
// session and everything opened through it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/include/marl/session_settings.h"

namespace dorvik::marl {

class TDataDirectory;
class TDataSession;
class TPageBudget;

// Where a database is: a local session finds a directory of table files by its path
// (`directory`; the working directory when empty) and keeps `name` as the database's name; a
// remote session asks its server for the database `server_database` by name.
struct TDatabasePlace {
  std::string_view name;
  std::string_view directory;
  std::string_view server_database;
};

// What a session does differently when it talks to a database server. The local side, every
// session's at first, works with this process's files (database_directory.cpp). The remote side,
// which carries the same calls to the server through the session's link, is built on storage
// and installed (SetSide) from above: storage knows only this interface.
class TSessionSide {
 public:
  virtual ~TSessionSide() = default;
  // The session's open database at `place`, else a new one (the remote side opens it on the
  // server unless `no_request`); one reference taken. See OpenDataDirectory.
  virtual TDataDirectory* OpenDirectory(TDataSession& session, const TDatabasePlace& place,
                                        bool no_request) const = 0;
  // The table passwords: kept by the session (local) or by the server (remote).
  virtual void AddPassword(TDataSession& session, std::string_view password) const = 0;
  virtual void RemovePassword(TDataSession& session, std::string_view password) const = 0;
  virtual void RemoveAllPasswords(TDataSession& session) const = 0;
  // A setting changed: a logged-in server is sent the session parameters again.
  virtual void ParamsChanged(TDataSession& /*session*/) const {}
  // Whether SQL statements run on the server (through the remote statements the SQL half has
  // installed) instead of here.
  virtual bool RunsStatementsOnServer() const { return false; }

 protected:
  // The session's own password list, for the local side.
  static std::vector<std::string>& PasswordList(TDataSession& session);
};

// What the side keeps for one session: the remote side's client, which carries the session's
// requests to its server. Registered on the session (SetLink) by whoever makes it.
class TSessionLink {
 public:
  virtual ~TSessionLink() = default;
};

// The state of a remote session's connection, kept by its link.
struct TConnectionState {
  bool Connected = false;
  bool LoggedIn = false;
  uint32_t SessionId = 0;
  // The server's engine version; 30300 when the server does not tell.
  int64_t ServerVersion = 30300;
};

class TDataSession {
 public:
  // A local session with the default settings. The working directory is the process's current
  // directory and the private directory the engine's directory for temporary files.
  // `server_side` is true only for sessions a database server creates for its clients.
  explicit TDataSession(bool server_side = false);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  bool IsServerSide() const { return server_side_; }
  // The local side, or the remote side of a session that talks to a database server (session
  // type stRemote).
  const TSessionSide& Side() const { return *side_; }
  // Installs a side; ignored while connected.
  void SetSide(const TSessionSide& side);
  // rtLAN (bodies not compressed) when true, rtInternet when false; ignored while connected.
  bool IsLanConnection() const { return lan_; }
  void SetLanConnection(bool lan);
  bool IsConnected() const { return connection_.Connected; }
  bool IsLoggedIn() const { return connection_.LoggedIn; }

  // Directories, with a trailing "/". The working directory is fixed at creation; the private
  // directory holds the session's temporary files and falls back to the working directory when
  // it has been set empty.
  const std::string& GetWorkingDirectory() const { return working_directory_; }
  std::string GetPrivateDirectory() const;
  // "" empties it; any other text is trimmed and given a trailing "/" (at most 255 bytes).
  void SetPrivateDirectory(std::string_view directory);

  // Each setter stores the value when it differs and returns whether it did; a logged-in remote
  // session then sends its session parameters again.
  uint16_t ProgressSteps() const { return progress_steps_; }
  bool SetProgressSteps(uint16_t steps);
  // The percent step between two progress reports: 100 div progress steps, 100 for 0 steps.
  uint16_t GetProgressInterval() const;
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  bool SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  bool SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  bool SetLockRetryCount(uint8_t value);
  // Milliseconds between two tries of a record lock.
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  bool SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  bool SetLockProtocol(TLockProtocol value);

  const TBufferLimits& BufferLimits() const { return buffer_limits_; }
  void SetBufferLimits(const TBufferLimits& limits) { buffer_limits_ = limits; }
  // The one budget the index page caches of the session's local tables share: each open table
  // adds MaxIndexBufferSize for every index it has, and a large index may use what the others
  // leave (files/page_budget.h).
  TPageBudget& PageBudget() const { return *page_budget_; }

  // Table passwords, compared case-sensitively, kept in the order added (each at most 255 bytes).
  // Adding an empty or known password does nothing; removing takes out the first equal entry.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view password) const;
  const std::vector<std::string>& Passwords() const { return passwords_; }

  // The databases opened through the session, kept by the directory layer in a list of its own
  // kind. The session owns the list and frees it (and so every directory) when it is destroyed.
  class TDirectoryList {
   public:
    virtual ~TDirectoryList() = default;
  };
  TDirectoryList* Directories() const { return directories_.get(); }
  void SetDirectories(std::unique_ptr<TDirectoryList> list) { directories_ = std::move(list); }

  // Hooks for embedding programs; a call through an empty slot does nothing.
  // The memory-directory hook may rename the directory of in-memory work tables (at most 255
  // bytes are kept); the transaction hook is told of each transaction statement on a directory.
  using TDirectoryHook = std::function<void(std::string& directory)>;
  using TTransactionHook = std::function<void(TDataDirectory* directory, int statement_kind)>;
  void SetDirectoryHook(TDirectoryHook hook) { directory_hook_ = std::move(hook); }
  void SetTransactionHook(TTransactionHook hook) { transaction_hook_ = std::move(hook); }
  void CallDirectoryHook(std::string& directory) const;
  void CallTransactionHook(TDataDirectory* directory, int statement_kind) const;

  // Remote connection settings; the connection itself is made by the remote client.
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view host);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view address);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view service);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t port) { remote_port_ = port; }
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view user);
  const std::string& RemotePassword() const { return remote_password_; }
  void SetRemotePassword(std::string_view password);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool trace) { remote_trace_ = trace; }
  uint32_t SessionId() const { return connection_.SessionId; }
  // The server's engine version; 30300 when the server does not tell.
  int64_t ServerVersion() const { return connection_.ServerVersion; }
  // Seconds a reply may take before the client waits again.
  int32_t TimeOut() const { return time_out_; }
  // The remote host, else the remote address: names the server in remote errors.
  std::string GetServerName() const;

  // ---- The link to a server (remote sessions) ----
  // The link registered on this session, else null. Not owned unless given to AdoptLink.
  TSessionLink* Link() const { return link_; }
  // Registers `link` (null: none). A link unregisters itself when it goes.
  void SetLink(TSessionLink* link) { link_ = link; }
  // Keeps `link` (registered already) until the session is destroyed, when it is freed first,
  // before the databases; a link kept before is freed.
  void AdoptLink(std::unique_ptr<TSessionLink> link);
  // The connection's state, which the link keeps and the accessors above report.
  TConnectionState& Connection() { return connection_; }

 private:
  friend class TSessionSide;
  // A changed setting reaches a logged-in server at once.
  void ParamsChanged();

  bool server_side_;
  std::string working_directory_;
  std::string private_directory_;
  uint16_t progress_steps_ = 20;
  std::vector<std::string> passwords_;
  bool force_buffer_flush_ = false;
  bool strict_change_detection_ = false;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  const TSessionSide* side_;
  TConnectionState connection_;
  bool lan_ = true;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  std::string remote_service_;
  int32_t remote_port_ = 12005;
  std::string remote_user_;
  std::string remote_password_;
  bool remote_trace_ = false;
  int32_t time_out_ = 300;
  TBufferLimits buffer_limits_;
  // Outlives the directories (declared before them): their tables' pages leave it as they close.
  std::unique_ptr<TPageBudget> page_budget_;
  TDirectoryHook directory_hook_;
  TTransactionHook transaction_hook_;
  std::unique_ptr<TDirectoryList> directories_;
  // The link registered on this session (not owned unless it is owned_link_).
  TSessionLink* link_ = nullptr;
  std::unique_ptr<TSessionLink> owned_link_;
};

}  // namespace dorvik::marl

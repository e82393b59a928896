#pragma once
// TRelayServerSocket: the server side of the middleware. It listens on a port, accepts many
// clients and turns each request into the event that carries it out; the application's
// handlers do the database work on the components the socket hands them.
//
// Every client must log in first, and a client that has not been verified gets no data, only an
// error reply. With an InstallationSecret, the client must first prove that it holds it, after
// the server proved it (relay_proof.h); a login without that proof is refused before any
// handler sees it, and its connection closed. The verdict: OnVerifyLogin, when set, sees
// everything the login carries and must accept it; then OnClientLogin (or, under
// tmPersistentSessions, OnClientDBLogin), when set, must accept it too. Without any of them
// every login is accepted. A password is never logged or passed to OnShowServerMessage. A
// socket bound to a loopback address drops every connection from another address.
//
// Hostile peers: before its login is verified a connection may send frames of at most
// relay_wire::kMaxLoginFrameBody bytes (also inflated), and nothing but the challenge and the
// login is decoded; it must log in within LoginTimeout. At most MaxPendingLogins connections
// wait for a login (a new one closes the one that waited longest without sending a byte, else
// the one that waited longest) and MaxConnections are open at all (a new one beyond is closed
// at once unless one waiting for a login can be closed instead). Connections closed before
// logging in are told to OnShowServerMessage one at a time only while they are few (one, then
// a count a minute), so that a flood cannot fill a log. The handlers hear of a connection
// (OnUserListchange usConnected) when its first bytes arrive; one that closes before it sent a
// byte is never told to them (nor its disconnect). A verified
// client that sends nothing for IdleTimeout is closed; TRelayClientSocket keeps its connection
// alive. A malformed frame, a frame over its limit, a request with more than MaxRequestItems
// items or one that cannot be decoded closes that connection only.
// While a client's replies wait unsent beyond a high-water mark its further requests wait too,
// so each connection holds at most one frame in, the bytes of one socket read and the replies
// of one request. When descriptors run out the socket stops accepting for a moment, closes the
// connection that waited longest for its login and accepts again, never spinning.
//
// Provider broadcasts: after cached changes to a table were applied (through a provider, or by
// a client dataset naming its update table), every other verified client is told the table's
// name (TRelayClientSocket::OnProviderBroadcast), so that datasets registered for it refresh.
//
// A handler reports a failure by raising: the socket sends the exception's message to the
// client of the request as an error reply (OnExecSQLParamList reports through its result and
// error text instead). Requests run one after another on the thread that owns the socket;
// the session models decide which session (the application's data module) serves a request:
// tmSingleSession the MainSession for all, tmPersistentSessions one per client (from
// OnClientDBLogin, else ThreadedDBSupplySession), tmPooledSessions PoolSize sessions from
// ThreadedDBSupplySession (made at the first request) shared by all clients.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "relay/relay_messages.h"
#include "relay/relay_protocol.h"
#include "relay/relay_timer.h"
#include "relay/sql_generator.h"

namespace dorvik {

class TRelayServerSocket;

// What the application derives its per-session data module from.
class TRelaySession {
 public:
  virtual ~TRelaySession() = default;
};

// One connected client as the handlers see it. Owned by the socket; valid during the event.
class TRelayServerClient {
 public:
  int Id() const { return id_; }
  const std::string& RemoteAddress() const { return remote_address_; }
  int RemotePort() const { return remote_port_; }
  const std::string& UserName() const { return user_name_; }
  const std::string& AppName() const { return app_name_; }
  bool Verified() const { return verified_; }
  bool Connected() const { return connected_; }
  // The session serving the current request (nullptr outside one).
  TRelaySession* Session() const { return session_; }

 private:
  friend class TRelayServerSocket;
  int id_ = 0;
  std::string remote_address_;
  int remote_port_ = 0;
  std::string user_name_;
  std::string app_name_;
  bool verified_ = false;
  bool connected_ = true;
  TRelaySession* session_ = nullptr;
};

enum TRelayThreadingModel : std::uint8_t {
  tmSingleSession,
  tmPooledSessions,
  tmPersistentSessions
};
enum TRelayUserState : std::uint8_t { usConnected, usLoggedIn, usRefused, usDisconnected };

// What a login request carries besides the proof of the installation's secret.
struct TRelayLogin {
  std::string user_name;
  std::string password;
  std::string app_name;
};

// A provider: the rows of its dataset, and the table and key columns its cached changes update.
struct TRelayProvider {
  std::string name;
  TDataSet* dataset = nullptr;
  std::string update_table;
  std::string prime_fields;
  bool read_only = false;
};

// One server-method call.
class TRelayMethodCall {
 public:
  TRelayMethodCall(TRelayServerClient& client, TParams& params)
      : client_(client), params_(params) {}
  TRelayServerClient& Client() const { return client_; }
  TParams& Params() const { return params_; }
  // The parameter named `name` without regard to case and surrounding blanks. Raises
  // ERelayError "Parameter Not Found: <name>".
  TParam& ParamByName(std::string_view name) const;
  // Output parameters are added when missing.
  TParam& OutParam(std::string_view name, TFieldType type);
  // The dataset whose rows the call returns (nullptr: none).
  TDataSet* Result = nullptr;

 private:
  TRelayServerClient& client_;
  TParams& params_;
};
using TRelayMethodHandler = std::function<void(TRelayMethodCall& call)>;

// The sessions of the pooled and per-client models. Its lock is the pool's lock.
class TRelaySessionPool {
 public:
  struct Entry {
    std::unique_ptr<TRelaySession> session;
    TRelayServerClient* client = nullptr;  // the client it belongs to or serves; nullptr: idle
    bool client_connected = false;
  };
  std::mutex& Lock() { return lock_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::vector<Entry>& Entries() const { return entries_; }
  // Removes every session in use by a client that is no longer connected. Returns how many.
  int PurgeDeadSessions();
  // Removes idle sessions until `keep` remain or none is idle. Returns how many.
  int TrimIdleSessions(int keep);

 private:
  friend class TRelayServerSocket;
  std::mutex lock_;
  std::vector<Entry> entries_;
};

class TRelayServerSocket {
 public:
  using S = TRelayServerSocket;
  using C = TRelayServerClient;

  std::function<void(S&, C&, TDataSet* query, const std::string& database, const std::string& sql,
                     TRelaySelectOptions options, const TParams& params)>
      OnSubmitSQL;
  std::function<void(S&, C&, TDataSet* query, const std::string& database, const std::string& sql,
                     bool& result, std::string& error_message, const TParams& params)>
      OnExecSQLParamList;
  std::function<void(S&, C&, TRelaySession* session, const std::string& transaction_name)>
      OnTransactionBegin;
  std::function<void(S&, C&, TRelaySession* session, bool success)> OnTransactionEnd;
  std::function<void(S&, C&, TDataSet* query, const std::string& database, const std::string& table,
                     const std::string& autoinc_field, std::int64_t& value)>
      OnInsertAutoIncrementFetch;
  std::function<void(S&, C&, TDataSet* query, const std::string& database, const std::string& table,
                     const std::string& field, const std::string& where,
                     std::vector<std::uint8_t>& data)>
      OnFetchBlobEvent;
  // The handler puts the answer in SetMetaDataSet.
  std::function<void(S&, C&, int request, const std::string& database, const std::string& arg1,
                     const std::string& arg2)>
      OnFetchMetaData;
  std::function<void(S&, TRelayProvider& provider, TParams& params, bool& converted)>
      OnProviderConvertParams;
  std::function<void(S&, C&, TRelayProvider& provider, const TParams& params)> OnProviderSetParams;
  // Runs first for every login; `verified` starts false. See the class comment.
  std::function<void(S&, C&, const TRelayLogin& login, bool& verified)> OnVerifyLogin;
  std::function<void(S&, const std::string& user, const std::string& password,
                     const std::string& app, bool& verified)>
      OnClientLogin;
  std::function<void(S&, const std::string& user, const std::string& password,
                     const std::string& app, bool& verified,
                     std::unique_ptr<TRelaySession>& session)>
      OnClientDBLogin;
  std::function<void(S&, C&, int message_id, const std::string& message)> OnCodedMessage;
  std::function<void(S&, C&, int message_id, const TParams& params)> OnCodedParamList;
  std::function<void(S&, const std::string& message)> OnShowServerMessage;
  std::function<void(S&, C&, TRelayUserState state)> OnUserListchange;
  std::function<void(S&, C&)> OnClientDisconnect;
  // Supplies the component of a request. `query` starts as the session's default (DataSet for
  // the main session); with `create_new` the handler may return a new one, which the socket
  // deletes after the request when DisposeOfQueriesForThreads is set.
  std::function<void(S&, C&, TRelayDBAction action, const std::string& database, bool create_new,
                     TDataSet*& query, TRelaySelectOptions options)>
      ThreadedDBSupplyQuery;
  std::function<void(S&, C&, std::unique_ptr<TRelaySession>& session)> ThreadedDBSupplySession;

  TRelayServerSocket();
  ~TRelayServerSocket();
  TRelayServerSocket(const TRelayServerSocket&) = delete;
  TRelayServerSocket& operator=(const TRelayServerSocket&) = delete;

  int Port = 9001;
  // "127.0.0.1" accepts only loopback peers; empty or "0.0.0.0" every address.
  std::string BindAddress;
  std::string ServerName = "RelayMarlServer";
  std::string DataBaseLabel;
  // Reply bodies are compressed (zlib) when long enough to gain, except to a client on a
  // loopback address, where compressing costs more than the bytes it saves.
  bool Compression = true;
  TRelayThreadingModel ThreadingModel = tmSingleSession;
  int PoolSize = 4;
  bool DisposeOfQueriesForThreads = false;
  // The default query of the main session, and the session object handlers receive.
  TDataSet* DataSet = nullptr;
  TRelaySession* MainSession = nullptr;

  // The installation's secret the clients must prove they hold (see the class comment); empty:
  // none is asked for, and a client's challenge gets an error reply.
  std::string InstallationSecret;

  // Limits against hostile peers (see the class comment); 0 switches one off.
  int MaxConnections = 256;
  int MaxPendingLogins = 64;
  int LoginTimeout = 30000;  // ms from connecting to a verified login
  int IdleTimeout = 900000;  // ms without a request from a verified client
  std::size_t MaxRequestItems = relay_wire::kMaxRequestItems;
  // Replaces the factory of the time-out timers (tests fire them by hand). Connections made
  // before keep their timers.
  void SetTimerFactory(TRelayTimerFactory factory);
  // Bytes received from all clients and not yet served (unfinished frames and unread input).
  std::size_t BufferedBytes() const;

  // Starts listening. Raises ERelayError when the port cannot be bound. Port 0 takes a free
  // port, readable from ListeningPort().
  void Open();
  void Close();
  bool Active() const;
  int ListeningPort() const;

  void RegisterProvider(TRelayProvider provider);
  // `name` as clients call it ("RelayDataModule.GetAccountRecords").
  void RegisterMethod(std::string name, TRelayMethodHandler handler);
  // A further name for a registered method.
  void RegisterServerProcedure(std::string alias, std::string method);
  TRelayProvider* FindProvider(std::string_view name);

  // The dataset a metadata handler answers with (not owned).
  void SetMetaDataSet(TDataSet* dataset) { meta_dataset_ = dataset; }
  TDataSet* MetaDataSet() const { return meta_dataset_; }

  TRelaySQLGenerator& SQLGenerator() { return generator_; }
  TRelaySessionPool& SessionPool() { return pool_; }

  // Reads the middleware's own switches from a program's arguments and leaves the others:
  // "--relay-threading=single|pooled|persistent" (ThreadingModel) and "--relay-pool-size=N"
  // (PoolSize, 1 to 64). Raises ERelayError naming a switch whose value is not one of these.
  void ApplyCommandLine(const std::vector<std::string>& arguments);

  // To every verified client.
  void Broadcast(const std::string& text);
  // The provider broadcast naming `table`, to every verified client but `except`.
  void BroadcastTableChange(const std::string& table, const C* except = nullptr);
  void SendCodedParamList(C& client, int message_id, const TParams& params);
  void SendCodedParamListToAll(int message_id, const TParams& params);
  // OnShowServerMessage with the text followed by the client's address and port.
  void ServerMessage(C& client, const std::string& text);

  int ClientCount() const;
  std::vector<C*> Clients() const;

  // A client that does not come through the listening socket (the wire fuzzer, tests): it is
  // served as a TCP client would be, with the same limits; PeerReceive hands in its bytes,
  // `send` takes the server's (its data replies name the field lists kept before, so a reader
  // decodes them in order with one TRelayFieldSlots), `closed` runs when the server drops it.
  // Returns its client id.
  using PeerSend = std::function<void(const std::uint8_t* data, std::size_t size)>;
  int AttachPeer(PeerSend send, std::function<void()> closed = {});
  void PeerReceive(int client_id, const std::uint8_t* data, std::size_t size);
  // The peer went away: as a disconnect (`closed` does not run).
  void DetachPeer(int client_id);

 private:
  class Impl;
  friend class Impl;
  std::unique_ptr<Impl> impl_;
  TDataSet* meta_dataset_ = nullptr;
  TRelaySQLGenerator generator_;
  TRelaySessionPool pool_;
};

// The values of the "Alias" section of the file "RelayAlias.ini" (its name matched without
// regard to case) in `folder`, in order; empty when the file or the section is missing.
std::vector<std::string> ReadRelayAliases(const std::string& folder);

}  // namespace dorvik

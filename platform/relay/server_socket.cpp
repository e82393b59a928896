/*
 * Runs the server end of the relay protocol on Qt socket signals: bytes pass through a
 * per-connection decoder, whole frames become requests, and requests are served by handlers the
 * application has assigned. Login comes first; until it succeeds, other requests are refused. The
 * connection map is the shared record of which clients still exist, so it is checked after
 * handlers that may process events. Sessions sit in a pool guarded by a lock and are bound to
 * clients according to the threading model. Replies carry the request's id, while pushed messages
 * and utility replies carry id 0.
 */
#include "platform/relay/server_socket.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "platform/db/db_error.h"
#include "platform/os/paths.h"
#include "platform/relay/wire_format.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

// ---- Method calls and the pool ---------------------------------------------------------------

TParam& TRelayMethodCall::ParamByName(std::string_view name) const {
  for (int i = 0; i < params_.Count(); ++i) {
    if (SameRelayName(params_[i].Name(), name)) return params_[i];
  }
  // A missing parameter is an error here, unlike in OutParam, so a handler can use the returned
  // reference without a check.
  throw ERelayError("Parameter Not Found: " + std::string(name));
}

// Returns a parameter the client already sent under this name unchanged, so `type` counts only
// when the parameter has to be created. A created one is marked ptOutput, which makes the
// rmMethodCall branch of Serve copy it into the reply.
TParam& TRelayMethodCall::OutParam(std::string_view name, TFieldType type) {
  for (int i = 0; i < params_.Count(); ++i) {
    if (SameRelayName(params_[i].Name(), name)) return params_[i];
  }
  return params_.CreateParam(type, Trim(name), ptOutput);
}

// Removes entries still bound to a client that has gone, the state Drop leaves behind in the
// persistent model. Idle entries have a null client and stay.
int TRelaySessionPool::PurgeDeadSessions() {
  auto before = entries_.size();
  std::erase_if(entries_,
                [](const Entry& e) { return e.client != nullptr && !e.client_connected; });
  return static_cast<int>(before - entries_.size());
}

// Walks from the back so that an erase does not shift entries still to be visited. Bound entries
// are skipped, so more than `keep` may remain: with 5 entries, 4 of them bound, and `keep` 2, one
// is removed and 4 stay. Like PurgeDeadSessions, it does not take the pool's lock itself.
int TRelaySessionPool::TrimIdleSessions(int keep) {
  int removed = 0;
  for (std::size_t i = entries_.size(); i-- > 0 && static_cast<int>(entries_.size()) > keep;) {
    if (entries_[i].client == nullptr) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    }
  }
  return removed;
}

// ---- Connections -----------------------------------------------------------------------------

namespace {

// State of one accepted socket. The decoder belongs to the connection because a frame may arrive
// over several reads and its first part has to wait here. The client object lives exactly as long
// as this struct, so a reference to it ends with Drop.
struct Connection {
  QTcpSocket* socket = nullptr;
  std::unique_ptr<TRelayServerClient> client;
  TRelayFrameDecoder decoder;
};

// Makes the key under which providers, methods and aliases are stored and looked up; both sides
// must use it or names will not meet. For example, " orders . List " becomes "ORDERS.LIST".
std::string Normalised(std::string_view name) {
  // Trimmed and case-folded, also around the dot of "Module.Name".
  std::string out;
  for (const std::string& part : [&] {
         std::vector<std::string> parts;
         std::size_t start = 0;
         while (true) {
           std::size_t dot = name.find('.', start);
           parts.push_back(AnsiUpperCase(Trim(name.substr(
               start, dot == std::string_view::npos ? std::string_view::npos : dot - start))));
           if (dot == std::string_view::npos) break;
           start = dot + 1;
         }
         return parts;
       }()) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

bool IsLoopbackBind(const std::string& address) {
  QHostAddress a(QString::fromStdString(address));
  // An empty address does not count as loopback, because Open takes it to mean all IPv4
  // interfaces.
  return !address.empty() && a.isLoopback();
}

}  // namespace

class TRelayServerSocket::Impl {
 public:
  explicit Impl(TRelayServerSocket& owner) : owner_(owner) {}

  TRelayServerSocket& owner_;
  std::unique_ptr<QTcpServer> server_;
  // Keyed by socket so that the socket's signals find their connection. A missing key means the
  // client has been dropped, and a Connection reference kept from before must not be used.
  std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
  std::map<std::string, TRelayProvider> providers_;
  std::map<std::string, TRelayMethodHandler> methods_;
  // Maps a normalised alias to a normalised method name, so the value can be used directly as a
  // key of methods_.
  std::map<std::string, std::string> aliases_;
  int next_client_id_ = 1;

  // Does nothing when already listening. Both failure paths reset server_ before throwing, so
  // Active() stays false and a later Open can try again.
  void Open() {
    if (server_) return;
    server_ = std::make_unique<QTcpServer>();
    QHostAddress address = owner_.BindAddress.empty() || owner_.BindAddress == "0.0.0.0"
                               ? QHostAddress(QHostAddress::AnyIPv4)
                               : QHostAddress(QString::fromStdString(owner_.BindAddress));
    if (address.isNull()) {
      server_.reset();
      throw ERelayError("[Relay] Invalid listening address " + owner_.BindAddress);
    }
    if (!server_->listen(address, static_cast<quint16>(owner_.Port))) {
      // The reason is copied first because the reset destroys the object that holds it.
      std::string why = server_->errorString().toStdString();
      server_.reset();
      throw ERelayError("[Relay] Cannot listen on port " + std::to_string(owner_.Port) + ": " +
                        why);
    }
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(),
                     [this] { Accept(); });
  }

  void Close() {
    while (!connections_.empty()) Drop(connections_.begin()->first);
    server_.reset();
  }

  void Accept() {
    // One newConnection signal can stand for several waiting clients, so the queue is emptied
    // here.
    while (server_ && server_->hasPendingConnections()) {
      QTcpSocket* socket = server_->nextPendingConnection();
      // When bound to loopback, a peer with another address is turned away before it gets a client
      // object or an id.
      if (IsLoopbackBind(owner_.BindAddress) && !socket->peerAddress().isLoopback()) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->socket = socket;
      connection->client = std::make_unique<TRelayServerClient>();
      TRelayServerClient& client = *connection->client;
      client.id_ = next_client_id_++;
      QHostAddress peer = socket->peerAddress();
      bool ok = false;
      // Succeeds also for an IPv4 peer reported in IPv6-mapped form, so that peer is shown in
      // plain IPv4 notation. Other IPv6 peers keep their own form.
      quint32 v4 = peer.toIPv4Address(&ok);
      client.remote_address_ = (ok ? QHostAddress(v4) : peer).toString().toStdString();
      client.remote_port_ = socket->peerPort();
      // Stored before the signals are connected and the user list handler runs, because Read, Drop
      // and ClientCount all rely on the map.
      connections_[socket] = std::move(connection);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { Drop(socket); });
      Guard([&] {
        if (owner_.OnUserListchange) owner_.OnUserListchange(owner_, client, usConnected);
      });
    }
  }

  // Runs an application handler outside a request; its exception goes to the message log.
  template <typename F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& error) {
      if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, error.what());
    }
  }

  // Ends a connection from either side: a disconnect signal, a protocol error or Close. A second
  // call for the same socket finds no entry and returns, so the handlers hear of a disconnect
  // once.
  void Drop(QTcpSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    // The entry leaves the map before any handler runs, so a nested call sees the client as gone.
    // The local pointer keeps the client object alive for the handlers below until this function
    // returns.
    connections_.erase(it);
    TRelayServerClient& client = *connection->client;
    client.connected_ = false;
    {
      // The lock covers just the pool update and is released before the handlers run, which may
      // want to take it themselves.
      std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
      for (auto& entry : owner_.pool_.entries_) {
        if (entry.client == &client) {
          entry.client_connected = false;
          // A pooled session becomes idle again for other clients. In the persistent model the
          // entry keeps its client pointer and the cleared flag, which is what PurgeDeadSessions
          // looks for.
          if (owner_.ThreadingModel == tmPooledSessions) entry.client = nullptr;
        }
      }
    }
    Guard([&] {
      if (owner_.OnClientDisconnect) owner_.OnClientDisconnect(owner_, client);
    });
    Guard([&] {
      if (owner_.OnUserListchange) owner_.OnUserListchange(owner_, client, usDisconnected);
    });
    // Cuts the signal connections first, so the abort does not call back into Drop. Deletion is
    // deferred because this code may be running inside one of the socket's own signals.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }

  void Read(QTcpSocket* socket) {
    // Becomes null if the socket is deleted while a handler processes events.
    QPointer<QTcpSocket> guard = socket;
    auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    Connection* connection = it->second.get();
    QByteArray data = socket->readAll();
    try {
      connection->decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                               static_cast<std::size_t>(data.size()));
      TRelayFrame frame;
      // One read may hold several frames, or just part of one, which stays in the decoder. The map
      // is checked before the decoder is touched, since handling the previous frame may have
      // dropped the connection and destroyed `connection`.
      while (guard && connections_.count(socket) != 0 && connection->decoder.Next(frame)) {
        Handle(*connection, frame);
      }
    } catch (const ERelayProtocolError& error) {
      // A malformed frame or body ends the connection, with the reason sent to the message log
      // instead of the client. Errors raised while serving do not get here; Handle turns them into
      // error replies.
      if (connections_.count(socket) != 0) {
        owner_.ServerMessage(*connection->client, error.Message());
        Drop(socket);
      }
    }
  }

  // Queues one encoded frame on the socket. Id 0 marks a message that answers no particular
  // request, as in Broadcast.
  void Send(Connection& connection, std::uint32_t id, const TRelayReply& reply) {
    std::vector<std::uint8_t> frame =
        EncodeRelayFrame(reply.kind, id, EncodeReply(reply), owner_.Compression);
    connection.socket->write(reinterpret_cast<const char*>(frame.data()),
                             static_cast<qint64>(frame.size()));
  }

  void SendError(Connection& connection, std::uint32_t id, const std::string& text) {
    TRelayReply reply;
    reply.kind = rmErrorReply;
    reply.text = text;
    Send(connection, id, reply);
  }

  // ---- Sessions and components ----

  int FindEntry(TRelayServerClient* client) {
    auto& entries = owner_.pool_.entries_;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].client == client) return static_cast<int>(i);
    }
    return -1;
  }

  // Asks the application for a new session and takes ownership of it. A handler that throws, is
  // not assigned or supplies nothing ends in ERelayError, so callers never get a null pointer.
  std::unique_ptr<TRelaySession> SupplySession(TRelayServerClient& client) {
    std::unique_ptr<TRelaySession> session;
    try {
      if (owner_.ThreadedDBSupplySession) owner_.ThreadedDBSupplySession(owner_, client, session);
    } catch (const std::exception& error) {
      throw ERelayError(std::string("DBSupplySession ") + error.what());
    }
    if (!session) throw ERelayError("DBSupplySession no session supplied");
    return session;
  }

  // Expects a valid index and the pool's lock held by the caller. The pool keeps ownership; the
  // returned pointer is borrowed for the request.
  TRelaySession* Bind(int index, TRelayServerClient& client) {
    auto& entry = owner_.pool_.entries_[static_cast<std::size_t>(index)];
    entry.client = &client;
    entry.client_connected = true;
    return entry.session.get();
  }

  // The session for a request of `client`; pooled sessions are given back by Release.
  TRelaySession* Acquire(TRelayServerClient& client) {
    // The single model bypasses the pool: all clients share MainSession, and there is nothing for
    // Release to give back.
    if (owner_.ThreadingModel == tmSingleSession) return owner_.MainSession;
    bool pooled = owner_.ThreadingModel == tmPooledSessions;
    int wanted = 0;
    {
      std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
      // A session already bound to this client is used again. In the persistent model this gives a
      // client the same session for all its requests.
      int index = FindEntry(&client);
      if (index >= 0) return Bind(index, client);
      int size = std::max(1, owner_.PoolSize);
      if (pooled && owner_.pool_.Count() >= size) {
        index = FindEntry(nullptr);
        return Bind(index >= 0 ? index : 0, client);  // requests run one after another
      }
      // The first pooled request fills the pool in one go: with PoolSize 4 and one entry present,
      // 3 sessions are made. The persistent model makes one, for this client.
      wanted = pooled ? size - owner_.pool_.Count() : 1;
    }
    // Made outside the lock: the application's handler may take the pool's lock itself.
    std::vector<std::unique_ptr<TRelaySession>> made;
    // If one supply fails, the exception leaves the pool untouched and the sessions made so far
    // are destroyed with `made`.
    for (int i = 0; i < wanted; ++i) made.push_back(SupplySession(client));
    std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
    int first = owner_.pool_.Count();
    for (auto& session : made)
      owner_.pool_.entries_.push_back({std::move(session), nullptr, false});
    // A pooled client takes the first idle entry, which may be older than the new ones. A
    // persistent client takes the entry just appended.
    int index = pooled ? FindEntry(nullptr) : first;
    return Bind(index >= 0 ? index : first, client);
  }

  // Ends the request's use of a session. Just the pooled model unbinds the entry; a persistent
  // entry stays bound so that Acquire finds it next time.
  void Release(TRelayServerClient& client) {
    client.session_ = nullptr;
    if (owner_.ThreadingModel != tmPooledSessions) return;
    std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
    for (auto& entry : owner_.pool_.entries_) {
      if (entry.client == &client) entry.client = nullptr;
    }
  }

  // Holds the dataset for one database action and deletes it at the end of the scope when it is
  // owned. Rows must therefore be read before the scope closes.
  struct Supplied {
    TDataSet* query = nullptr;
    bool owned = false;
    ~Supplied() {
      if (owned) delete query;
    }
  };

  void Supply(TRelayServerClient& client, TRelayDBAction action, const std::string& database,
              TRelaySelectOptions options, Supplied& out) {
    // Starts from the shared DataSet when the client works on MainSession, otherwise from null.
    // The supply handler may replace it, and without a handler the starting value is used.
    TDataSet* query = client.session_ == owner_.MainSession ? owner_.DataSet : nullptr;
    TDataSet* given = query;
    bool create_new = (options & soOwnQuery) != 0;
    if (owner_.ThreadedDBSupplyQuery) {
      try {
        owner_.ThreadedDBSupplyQuery(owner_, client, action, database, create_new, query, options);
      } catch (const std::exception& error) {
        throw ERelayError(std::string("DBSupplyQuery ") + error.what());
      }
    }
    out.query = query;
    // A dataset is deleted afterwards only if the handler put in a different one and the server is
    // set to dispose of such datasets. The shared DataSet passed in is never owned.
    out.owned = query != given && query != nullptr && owner_.DisposeOfQueriesForThreads;
  }

  // ---- Rows ----

  static void ReadRows(TDataSet* dataset, TRelaySelectOptions options, TRelayReply& reply) {
    reply.kind = rmDataReply;
    // A null or closed dataset gives a valid data reply with no fields and no rows, for instance
    // after a method call that set no result.
    if (dataset == nullptr || !dataset->Active()) return;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      TField& f = dataset->Fields()[i];
      reply.fields.push_back({f.FieldName(), f.DataType(), f.Size(), f.Required()});
    }
    dataset->DisableControls();
    try {
      // The dataset may stand anywhere from earlier use, so reading starts from the first row and
      // leaves the cursor at the end.
      dataset->First();
      while (!dataset->Eof()) {
        TRelayRow row;
        row.values.reserve(reply.fields.size());
        for (int i = 0; i < dataset->FieldCount(); ++i) {
          TField& f = dataset->Fields()[i];
          bool memo = f.DataType() == ftMemo || f.DataType() == ftFmtMemo;
          bool send = !f.IsBlob() || (options & soFetchBlobs) != 0 ||
                      (memo && (options & soFetchMemos) != 0);
          // A withheld blob is flagged when it holds data, so the client can tell "not fetched"
          // from null. With soFetchMemos alone, memo columns are sent while other filled blob
          // columns are flagged. `unfetched` stays empty for a row that withholds nothing.
          if (!send && !f.IsNull()) {
            row.unfetched.resize(reply.fields.size(), false);
            row.unfetched[static_cast<std::size_t>(i)] = true;
            row.values.emplace_back();
          } else {
            row.values.push_back(send ? f.AsVariant() : Variant());
          }
        }
        reply.rows.push_back(std::move(row));
        dataset->Next();
      }
    } catch (...) {
      dataset->EnableControls();
      throw;
    }
    // Balances DisableControls on the normal path, as the catch block does on failure; a missing
    // call would leave attached controls disabled.
    dataset->EnableControls();
  }

  // ---- Requests ----

  void Handle(Connection& connection, TRelayFrame& frame) {
    // Decoding stands outside the try block below, so a malformed body reaches Read as a protocol
    // error and closes the connection.
    TRelayRequest request = DecodeRequest(frame.kind, frame.body);
    TRelayServerClient& client = *connection.client;
    std::uint32_t id = frame.request_id;
    if (request.kind == rmLogin) {
      Login(connection, request, id);
      return;
    }
    if (!client.verified_) {
      // A request with id 0 expects no answer, so it is dropped silently.
      if (id != 0) SendError(connection, id, "Not logged in: the server refuses the request");
      return;
    }
    // A handler that processes events may see the client disconnect: after it, the connection
    // is only touched when it still exists.
    QTcpSocket* key = connection.socket;
    try {
      // Acquire is inside the try block, so a failed session supply becomes an error reply like
      // any other failure.
      client.session_ = Acquire(client);
      Serve(connection, request, id);
    } catch (const std::exception& error) {
      if (id != 0 && connections_.count(key) != 0) SendError(connection, id, error.what());
      if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, error.what());
    }
    // `client` is destroyed with its connection, so it is touched only while the key is still in
    // the map. For a dropped client, Drop has already freed the pool entry.
    if (connections_.count(key) != 0) Release(client);
  }

  void Login(Connection& connection, const TRelayRequest& request, std::uint32_t id) {
    TRelayServerClient& client = *connection.client;
    bool verified = false;
    try {
      bool accepted = true;
      // OnVerifyLogin acts as a first gate when assigned: it must set `accepted`, and a refusal
      // skips the handlers below.
      if (owner_.OnVerifyLogin) {
        TRelayLogin login{request.user_name, request.password, request.app_name,
                          request.installation_secret};
        accepted = false;
        owner_.OnVerifyLogin(owner_, client, login, accepted);
      }
      if (!accepted) {
        verified = false;
      } else if (owner_.ThreadingModel == tmPersistentSessions && owner_.OnClientDBLogin) {
        std::unique_ptr<TRelaySession> session;
        owner_.OnClientDBLogin(owner_, request.user_name, request.password, request.app_name,
                               verified, session);
        // The entry is bound at login, so Acquire finds it on the first request and makes no
        // second session. A session supplied along with a refusal is destroyed at the end of this
        // block.
        if (session && verified) {
          std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
          owner_.pool_.entries_.push_back({std::move(session), &client, true});
        }
      } else if (owner_.OnClientLogin) {
        owner_.OnClientLogin(owner_, request.user_name, request.password, request.app_name,
                             verified);
      } else {
        verified = true;
      }
    } catch (const std::exception& error) {
      verified = false;
      if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, error.what());
    }
    // Overwritten by a repeated login too, so a verified client whose new login is refused loses
    // access until a later one succeeds.
    client.verified_ = verified;
    client.user_name_ = request.user_name;
    client.app_name_ = request.app_name;
    Guard([&] {
      if (owner_.OnUserListchange)
        owner_.OnUserListchange(owner_, client, verified ? usLoggedIn : usRefused);
    });
    TRelayReply reply;
    reply.kind = rmLoginReply;
    reply.ok = verified;
    if (connections_.count(connection.socket) != 0) Send(connection, id, reply);
  }

  // Runs one verified request with client.session_ already set. Branches that break share the send
  // at the end; those that return have sent their own answer or give none. Exceptions go up to
  // Handle.
  void Serve(Connection& connection, TRelayRequest& request, std::uint32_t id) {
    TRelayServerClient& client = *connection.client;
    TRelayReply reply;
    switch (request.kind) {
      case rmUtility: {
        reply.kind = rmUtilityReply;
        reply.code = request.code;
        reply.text = "ServerName=" + owner_.ServerName + "\nDataBase=" + owner_.DataBaseLabel +
                     "\nDateMask=" + owner_.generator_.DateMask +
                     "\nDateTimeMask=" + owner_.generator_.DateTimeMask;
        // Sent with id 0 whatever id the request had, so the shared send at the end is skipped.
        Send(connection, 0, reply);
        return;
      }
      case rmSubmitSQL: {
        Supplied q;
        Supply(client, dbaSelect, request.database, request.options, q);
        if (!owner_.OnSubmitSQL) throw ERelayError("The server does not run SQL requests");
        owner_.OnSubmitSQL(owner_, client, q.query, request.database, request.name, request.options,
                           request.params);
        // Copies the rows into the reply while `q` is still in scope, since an owned dataset is
        // deleted at the closing brace.
        ReadRows(q.query, request.options, reply);
        break;
      }
      case rmProviderFetch: {
        TRelayProvider& provider = Provider(request.name);
        if (owner_.OnProviderSetParams)
          owner_.OnProviderSetParams(owner_, client, provider, request.params);
        if (provider.dataset == nullptr)
          throw ERelayError("Provider " + provider.name + " has no dataset");
        // The parameter handler closes and re-prepares the dataset when it must run again.
        if (!provider.dataset->Active()) provider.dataset->Open();
        ReadRows(provider.dataset, request.options, reply);
        reply.update_table = provider.update_table;
        reply.prime_fields = provider.prime_fields;
        break;
      }
      case rmProviderParams: {
        TRelayProvider& provider = Provider(request.name);
        bool converted = false;
        reply.kind = rmParamsReply;
        if (owner_.OnProviderConvertParams)
          owner_.OnProviderConvertParams(owner_, provider, reply.params, converted);
        // Discards whatever the handler added before it reported that nothing was converted, so
        // the client gets an empty list and not half of one.
        if (!converted) reply.params.Clear();
        break;
      }
      case rmMethodCall: {
        std::string key = Normalised(request.name);
        // An alias wins over a method of the same name and is followed once: an alias that names
        // another alias ends in "not found".
        if (auto alias = aliases_.find(key); alias != aliases_.end()) key = alias->second;
        auto method = methods_.find(key);
        if (method == methods_.end()) throw ERelayError("Server method not found: " + request.name);
        TRelayMethodCall call(client, request.params);
        method->second(call);
        ReadRows(call.Result, request.options, reply);
        // The call worked on request.params itself, so values set by the handler are found here.
        // Pure input parameters are not sent back.
        for (int i = 0; i < request.params.Count(); ++i) {
          TParam& p = request.params[i];
          if (p.ParamType() == ptOutput || p.ParamType() == ptInputOutput ||
              p.ParamType() == ptResult) {
            reply.params.CreateParam(p.DataType(), p.Name(), p.ParamType()).Assign(p);
          }
        }
        break;
      }
      case rmApply:
        reply = RunTransaction(client, request.transaction, request.statements);
        // Other clients are told of the change only after a successful commit, and before the
        // sender gets its reply. A plain list of statements has an empty name and causes no
        // broadcast.
        if (reply.ok && !request.name.empty() && !request.statements.empty())
          owner_.BroadcastTableChange(request.name, &client);
        break;
      case rmProviderApply: {
        TRelayProvider& provider = Provider(request.name);
        if (provider.read_only)
          throw ERelayError("Provider " + provider.name + " does not accept changes");
        std::vector<TRelaySQLGenerator::Column> columns;
        int autoinc = -1;
        for (std::size_t i = 0; i < request.fields.size(); ++i) {
          columns.push_back({request.fields[i].name, request.fields[i].type});
          // If several columns are ftAutoInc, the last one is used.
          if (request.fields[i].type == ftAutoInc) autoinc = static_cast<int>(i);
        }
        std::vector<int> prime = TRelaySQLGenerator::ResolvePrime(columns, provider.prime_fields);
        std::vector<TRelayStatement> statements;
        for (const TRelayChange& change : request.changes) {
          TRelayStatement s =
              owner_.generator_.ForChange(provider.update_table, columns, change, prime);
          // Just inserts ask for a generated value. A request with an insert, a modify and another
          // insert might return 17, 0 and 18, one value per change in order.
          if (change.kind == ukInsert && autoinc >= 0) {
            s.autoinc_table = provider.update_table;
            s.autoinc_field = columns[static_cast<std::size_t>(autoinc)].name;
          }
          statements.push_back(std::move(s));
        }
        reply = RunTransaction(client, request.transaction, statements);
        if (reply.ok && !statements.empty())
          owner_.BroadcastTableChange(provider.update_table, &client);
        break;
      }
      case rmFetchBlob: {
        Supplied q;
        Supply(client, dbaFetchBlob, request.database, 0, q);
        reply.kind = rmBlobReply;
        if (!owner_.OnFetchBlobEvent) throw ERelayError("The server does not fetch BLOBs");
        owner_.OnFetchBlobEvent(owner_, client, q.query, request.database, request.name,
                                request.arg1, request.arg2, reply.bytes);
        break;
      }
      case rmAutoIncFetch: {
        if (!owner_.OnInsertAutoIncrementFetch)
          throw ERelayError("The server does not fetch auto-increment values");
        Supplied q;
        Supply(client, dbaAutoIncFetch, request.database, 0, q);
        std::int64_t value = 0;
        owner_.OnInsertAutoIncrementFetch(owner_, client, q.query, request.database, request.name,
                                          request.arg1, value);
        reply.kind = rmValueReply;
        reply.value = Variant(value);
        break;
      }
      case rmMetaData:
        if (owner_.OnFetchMetaData) {
          try {
            owner_.OnFetchMetaData(owner_, client, request.code, request.database, request.arg1,
                                   request.arg2);
          } catch (const std::exception& error) {
            throw ERelayError(std::string("MetaData Error: ") + error.what());
          }
        }
        // Rows come from the server's metadata dataset, which the handler does not receive as an
        // argument. Blobs are included whatever the request's options say.
        ReadRows(owner_.meta_dataset_, soFetchBlobs, reply);
        break;
      case rmCodedMessage:
        if (owner_.OnCodedMessage)
          owner_.OnCodedMessage(owner_, client, request.code, request.name);
        // Coded messages are one-way: returning here skips the shared send even when the request
        // had an id. rmCodedParamList does the same.
        return;
      case rmCodedParamList:
        if (owner_.OnCodedParamList)
          owner_.OnCodedParamList(owner_, client, request.code, request.params);
        return;
      default:
        throw ERelayError("Unknown request");
    }
    if (connections_.count(connection.socket) != 0 && id != 0) Send(connection, id, reply);
  }

  // The reference stays valid while handlers register more providers, because std::map does not
  // move its elements.
  TRelayProvider& Provider(const std::string& name) {
    auto it = providers_.find(Normalised(name));
    if (it == providers_.end()) throw ERelayError("Provider not found: " + name);
    return it->second;
  }

  TRelayReply RunTransaction(TRelayServerClient& client, const std::string& name,
                             std::vector<TRelayStatement>& statements) {
    TRelayReply reply;
    reply.kind = rmApplyReply;
    TRelaySession* session = client.session_;
    // Runs before any cleanup is set up: if the begin handler throws, the end handler is not
    // called and the error goes straight to Handle.
    if (owner_.OnTransactionBegin) owner_.OnTransactionBegin(owner_, client, session, name);
    // Ends the transaction as failed and builds the reply. An error from the end handler goes to
    // the log, so the client still sees the first cause. Generated values are cleared because
    // their rows were not committed.
    auto fail = [&](const std::string& text) {
      try {
        if (owner_.OnTransactionEnd) owner_.OnTransactionEnd(owner_, client, session, false);
      } catch (const std::exception& error) {
        if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, error.what());
      }
      reply.ok = false;
      reply.text = text;
      reply.autoinc_values.clear();
      return reply;
    };
    for (TRelayStatement& s : statements) {
      // An empty statement is skipped but still adds a 0, which keeps autoinc_values in step with
      // the list the client sent.
      if (s.sql.empty()) {
        reply.autoinc_values.push_back(0);
        continue;
      }
      bool result = false;
      std::string error;
      try {
        // The inner scope disposes of an owned dataset before the auto-increment query below asks
        // for its own.
        Supplied q;
        Supply(client, dbaExecSQL, {}, 0, q);
        if (!owner_.OnExecSQLParamList) throw ERelayError("The server does not run statements");
        owner_.OnExecSQLParamList(owner_, client, q.query, {}, s.sql, result, error, s.params);
      } catch (const std::exception& e) {
        result = false;
        error = e.what();
      }
      // A handler can fail by throwing or by leaving `result` false. Its own text is preferred,
      // and the SQL is quoted only when it gave none.
      if (!result) return fail(error.empty() ? "Statement failed: " + s.sql : error);
      std::int64_t value = 0;
      if (!s.autoinc_table.empty()) {
        try {
          Supplied q;
          Supply(client, dbaAutoIncFetch, {}, 0, q);
          // Read right after the insert and before the next statement, which could produce a newer
          // value. Without a handler the value stays 0.
          if (owner_.OnInsertAutoIncrementFetch) {
            owner_.OnInsertAutoIncrementFetch(owner_, client, q.query, {}, s.autoinc_table,
                                              s.autoinc_field, value);
          }
        } catch (const std::exception& e) {
          return fail(e.what());
        }
      }
      reply.autoinc_values.push_back(value);
    }
    try {
      // `true` asks the handler to commit. If it throws, the client gets a failed reply, and the
      // handler is not called again with `false`.
      if (owner_.OnTransactionEnd) owner_.OnTransactionEnd(owner_, client, session, true);
    } catch (const std::exception& e) {
      reply.ok = false;
      reply.text = e.what();
      reply.autoinc_values.clear();
      return reply;
    }
    reply.ok = true;
    return reply;
  }

  // Compares client addresses in a linear scan and returns null once the client's connection has
  // left the map.
  Connection* Find(TRelayServerClient& client) {
    for (auto& [socket, connection] : connections_) {
      if (connection->client.get() == &client) return connection.get();
    }
    return nullptr;
  }
};

// ---- Public operations -----------------------------------------------------------------------

TRelayServerSocket::TRelayServerSocket() : impl_(std::make_unique<Impl>(*this)) {}
TRelayServerSocket::~TRelayServerSocket() {
  // Cleared before Close because Drop would otherwise call the application with a server that is
  // being destroyed. Calling Close() directly does report the disconnects.
  OnClientDisconnect = nullptr;
  OnUserListchange = nullptr;
  OnShowServerMessage = nullptr;
  impl_->Close();
}

void TRelayServerSocket::Open() { impl_->Open(); }
void TRelayServerSocket::Close() { impl_->Close(); }
bool TRelayServerSocket::Active() const { return impl_->server_ != nullptr; }
// Gives the port really in use, which differs from Port when Port is 0 and the system picks one.
// Returns 0 while closed.
int TRelayServerSocket::ListeningPort() const {
  return impl_->server_ ? impl_->server_->serverPort() : 0;
}

void TRelayServerSocket::RegisterProvider(TRelayProvider provider) {
  std::string key = Normalised(provider.name);
  // Registering the same name again overwrites the entry in place, so pointers from FindProvider
  // stay valid and show the new provider.
  impl_->providers_[key] = std::move(provider);
}

void TRelayServerSocket::RegisterMethod(std::string name, TRelayMethodHandler handler) {
  impl_->methods_[Normalised(name)] = std::move(handler);
}

// The target is not looked up here, so an alias may be registered before its method. A wrong
// target shows when a client calls it.
void TRelayServerSocket::RegisterServerProcedure(std::string alias, std::string method) {
  impl_->aliases_[Normalised(alias)] = Normalised(method);
}

TRelayProvider* TRelayServerSocket::FindProvider(std::string_view name) {
  auto it = impl_->providers_.find(Normalised(name));
  return it == impl_->providers_.end() ? nullptr : &it->second;
}

void TRelayServerSocket::Broadcast(const std::string& text) {
  TRelayReply reply;
  reply.kind = rmBroadcast;
  reply.text = text;
  for (auto& [socket, connection] : impl_->connections_) {
    if (connection->client->verified_) impl_->Send(*connection, 0, reply);
  }
}

void TRelayServerSocket::BroadcastTableChange(const std::string& table, const C* except) {
  // A provider without an update table has nothing to announce.
  if (table.empty()) return;
  TRelayReply reply;
  reply.kind = rmProviderBroadcast;
  reply.text = table;
  for (auto& [socket, connection] : impl_->connections_) {
    if (connection->client->verified_ && connection->client.get() != except)
      impl_->Send(*connection, 0, reply);
  }
}

// Handles the two relay options and ignores other arguments, so the program's whole command line
// can be passed. Options apply in order, and those before a bad one stay applied when it throws.
void TRelayServerSocket::ApplyCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::size_t eq = argument.find('=');
    std::string name = AnsiLowerCase(argument.substr(0, eq));
    // An option without "=" gets an empty value, which both options below reject.
    std::string value = eq == std::string::npos ? std::string() : argument.substr(eq + 1);
    if (name == "--relay-threading") {
      std::string model = AnsiLowerCase(value);
      if (model == "single") {
        ThreadingModel = tmSingleSession;
      } else if (model == "pooled") {
        ThreadingModel = tmPooledSessions;
      } else if (model == "persistent") {
        ThreadingModel = tmPersistentSessions;
      } else {
        throw ERelayError("[Relay] Unknown threading model in " + argument +
                          " (single, pooled or persistent)");
      }
    } else if (name == "--relay-pool-size") {
      int size = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
      // from_chars stops at the first character it cannot use, so the end check rejects "8x",
      // while "8" passes. Leading spaces are rejected as well.
      if (error != std::errc() || end != value.data() + value.size() || value.empty() || size < 1 ||
          size > 64) {
        throw ERelayError("[Relay] The pool size in " + argument +
                          " is not a whole number from 1 to 64");
      }
      PoolSize = size;
    }
  }
}

void TRelayServerSocket::SendCodedParamList(C& client, int message_id, const TParams& params) {
  Connection* connection = impl_->Find(client);
  // A client that is gone or not logged in is skipped without an error.
  if (connection == nullptr || !client.verified_) return;
  TRelayReply reply;
  reply.kind = rmCodedParamList;
  reply.code = message_id;
  reply.params = params;
  impl_->Send(*connection, 0, reply);
}

void TRelayServerSocket::SendCodedParamListToAll(int message_id, const TParams& params) {
  // Clients() returns a separate list, so the loop does not iterate over the connection map
  // itself.
  for (C* client : Clients()) SendCodedParamList(*client, message_id, params);
}

void TRelayServerSocket::ServerMessage(C& client, const std::string& text) {
  if (OnShowServerMessage) {
    OnShowServerMessage(*this, text + " (" + client.RemoteAddress() + ":" +
                                   std::to_string(client.RemotePort()) + ")");
  }
}

int TRelayServerSocket::ClientCount() const { return static_cast<int>(impl_->connections_.size()); }

std::vector<TRelayServerClient*> TRelayServerSocket::Clients() const {
  std::vector<C*> out;
  for (auto& [socket, connection] : impl_->connections_) out.push_back(connection->client.get());
  // The map is ordered by socket address, which means nothing to a caller; ids are handed out in
  // rising order, so this gives the order of connection.
  std::sort(out.begin(), out.end(), [](C* a, C* b) { return a->Id() < b->Id(); });
  return out;
}

// Reads the values of the [Alias] section in the order the reader returns them. A missing file
// gives an empty list and no error.
std::vector<std::string> ReadRelayAliases(const std::string& folder) {
  std::vector<std::string> aliases;
  std::optional<std::string> file = FindFileIgnoringCase(folder, "RelayAlias.ini");
  if (!file || !FileExists(*file)) return aliases;
  for (const std::string& line : TIniFile(*file).ReadSectionValues("Alias")) {
    std::size_t eq = line.find('=');
    // Keeps the part after the first "=", so "Main=a=b" gives "a=b". A line without "=" adds an
    // empty entry, so the list keeps one entry per line.
    aliases.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return aliases;
}

}  // namespace dorvik

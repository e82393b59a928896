#include "relay/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/os/paths.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "relay/relay_proof.h"
#include "relay/socket_writer.h"
#include "relay/wire_format.h"

namespace dorvik {

// ---- Method calls and the pool ---------------------------------------------------------------

TParam& TRelayMethodCall::ParamByName(std::string_view name) const {
  for (int i = 0; i < params_.Count(); ++i) {
    if (SameRelayName(params_[i].Name(), name)) return params_[i];
  }
  throw ERelayError("Parameter Not Found: " + std::string(name));
}

TParam& TRelayMethodCall::OutParam(std::string_view name, TFieldType type) {
  for (int i = 0; i < params_.Count(); ++i) {
    if (SameRelayName(params_[i].Name(), name)) return params_[i];
  }
  return params_.CreateParam(type, Trim(name), ptOutput);
}

int TRelaySessionPool::PurgeDeadSessions() {
  auto before = entries_.size();
  std::erase_if(entries_,
                [](const Entry& e) { return e.client != nullptr && !e.client_connected; });
  return static_cast<int>(before - entries_.size());
}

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

// Bytes read from a socket at a time; Qt buffers no more than this for a connection whose
// frames wait (output backpressure), so the kernel holds the rest back.
constexpr qint64 kReadChunk = 64 * 1024;
// A connection whose replies wait unsent beyond the high mark is not served further until they
// fall below the low mark: a client that does not read cannot make the server hold more.
constexpr std::size_t kOutputHighWater = 8u << 20;
constexpr std::size_t kOutputLowWater = 1u << 20;
// Connections the system completes and holds for the next accept. They are taken in order, so
// behind a long queue of a flood's connections a client that sends its first frame at once
// would wait for all of them; a short queue makes the flood's connects wait instead, each in
// its own retries, and a newcomer is taken soon after it arrives.
constexpr int kListenBacklog = 64;
// After descriptors (or another resource) ran out, accepting resumes after this pause.
constexpr int kAcceptRetryMs = 250;
// Connections closed before logging in are told one by one only while they are few: after one
// is told, the others closed within this time are counted and told in one line.
constexpr int kPreLoginReportMs = 60000;

// The listening socket. Accepting is our own: Qt's server reports running out of descriptors
// as a temporary error once any accept has found the queue empty, and then tries again at every
// turn of the event loop, at full CPU, without accepting anyone.
class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  // Raises ERelayError when the address cannot be listened on.
  void Listen(const QHostAddress& address, int port, std::function<void()> ready) {
    bool v4 = false;
    quint32 ip = address.toIPv4Address(&v4);
    if (!v4) throw ERelayError("[Relay] Only IPv4 addresses can be listened on");
    if (port < 0 || port > 65535)
      throw ERelayError("[Relay] Cannot listen on port " + std::to_string(port));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) Fail(port);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(ip);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd_, kListenBacklog) != 0) {
      Fail(port);
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [ready = std::move(ready)] { ready(); });
    // Also lets a sanitizer build check this call now, while descriptors are plentiful: its
    // checks need one, and the call is made again when they have run out.
    SetEnabled(true);
  }

  int Port() const {
    sockaddr_in where{};
    socklen_t size = sizeof where;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size) != 0) return 0;
    return ntohs(where.sin_port);
  }

  // The next waiting connection's descriptor; -1 with errno set when there is none.
  int Next() const {
    while (true) {
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      // A connection reset while it waited is skipped.
      if (fd < 0 && (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)) continue;
      return fd;
    }
  }

  void SetEnabled(bool enabled) {
    if (notifier_) notifier_->setEnabled(enabled);
  }

 private:
  [[noreturn]] void Fail(int port) {
    std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw ERelayError("[Relay] Cannot listen on port " + std::to_string(port) + ": " + why);
  }

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// How a connection's bytes travel.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  // Bytes written and not yet sent.
  virtual std::size_t Pending() const = 0;
  // Bytes received and not yet read.
  virtual std::size_t Unread() const = 0;
  // Closes the connection; no event of it follows.
  virtual void Close() = 0;
};

class TcpTransport : public Transport {
 public:
  explicit TcpTransport(QTcpSocket* socket) : socket_(socket) {}
  void Write(const std::uint8_t* data, std::size_t size) override {
    relay_io::WriteFrame(*socket_, data, size);
  }
  std::size_t Pending() const override { return static_cast<std::size_t>(socket_->bytesToWrite()); }
  std::size_t Unread() const override {
    return static_cast<std::size_t>(socket_->bytesAvailable());
  }
  void Close() override {
    socket_->disconnect();
    socket_->abort();
    socket_->deleteLater();
  }

 private:
  QTcpSocket* socket_;
};

class PeerTransport : public Transport {
 public:
  PeerTransport(TRelayServerSocket::PeerSend send, std::function<void()> closed)
      : send_(std::move(send)), closed_(std::move(closed)) {}
  void Write(const std::uint8_t* data, std::size_t size) override {
    if (send_) send_(data, size);
  }
  std::size_t Pending() const override { return 0; }
  std::size_t Unread() const override { return 0; }
  void Close() override {
    if (closed_) closed_();
  }

 private:
  TRelayServerSocket::PeerSend send_;
  std::function<void()> closed_;
};

struct Connection {
  std::unique_ptr<Transport> transport;
  QTcpSocket* socket = nullptr;  // a TCP connection's socket, read by Read
  std::unique_ptr<TRelayServerClient> client;
  TRelayFrameDecoder decoder;
  std::unique_ptr<TRelayTimer> timer;  // the login, then the idle time-out
  bool paused = false;                 // replies wait beyond kOutputHighWater
  bool loopback = false;               // a client on this machine: replies go uncompressed
  bool spoke = false;                  // a byte has come from the client
  TRelayFieldSlots field_slots;        // field lists the client keeps
  // The nonces of the challenge (relay_proof.h); empty until the client sent its challenge.
  std::string client_nonce, server_nonce;
};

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
  return !address.empty() && a.isLoopback();
}

}  // namespace

class TRelayServerSocket::Impl {
 public:
  explicit Impl(TRelayServerSocket& owner) : owner_(owner) { timer_factory_ = CreateQtRelayTimer; }

  TRelayServerSocket& owner_;
  std::unique_ptr<Listener> server_;
  // By client id, which grows: the first entries are the oldest connections.
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::map<std::string, TRelayProvider> providers_;
  std::map<std::string, TRelayMethodHandler> methods_;
  std::map<std::string, std::string> aliases_;
  int next_client_id_ = 1;
  TRelayTimerFactory timer_factory_;
  std::unique_ptr<TRelayTimer> accept_timer_;
  bool accept_paused_ = false;
  std::unique_ptr<TRelayTimer> report_timer_;
  bool report_armed_ = false;
  int unreported_ = 0;  // connections closed before logging in and not yet told
  // Timers of dropped connections: one may be dropping its own connection as it fires.
  std::vector<std::unique_ptr<TRelayTimer>> retired_timers_;
  QObject context_;

  void Open() {
    if (server_) return;
    QHostAddress address = owner_.BindAddress.empty() || owner_.BindAddress == "0.0.0.0"
                               ? QHostAddress(QHostAddress::AnyIPv4)
                               : QHostAddress(QString::fromStdString(owner_.BindAddress));
    if (address.isNull())
      throw ERelayError("[Relay] Invalid listening address " + owner_.BindAddress);
    auto listener = std::make_unique<Listener>();
    listener->Listen(address, owner_.Port, [this] { Accept(); });
    server_ = std::move(listener);
  }

  void Close() {
    while (!connections_.empty()) Drop(connections_.begin()->first);
    if (accept_timer_) accept_timer_->Stop();
    accept_paused_ = false;
    server_.reset();
  }

  int PendingLogins() const {
    int n = 0;
    for (const auto& [id, connection] : connections_) {
      if (!connection->client->verified_) ++n;
    }
    return n;
  }

  // Whether a byte has come from the client, also one the socket has not read yet.
  static bool Spoke(const Connection& connection) {
    if (connection.spoke) return true;
    if (connection.socket == nullptr) return false;
    if (connection.socket->bytesAvailable() > 0) return true;
    int waiting = 0;
    return ::ioctl(static_cast<int>(connection.socket->socketDescriptor()), FIONREAD, &waiting) ==
               0 &&
           waiting > 0;
  }

  // Drops a connection waiting for its login to make room: the one that has waited longest
  // without sending a byte, else the one that has waited longest. A flood of connections that
  // never speak so pushes out only its own, never a client in the middle of logging in. False
  // when none waits.
  bool DropOldestPending(const std::string& why) {
    int oldest = 0;
    for (const auto& [id, connection] : connections_) {
      if (connection->client->verified_) continue;
      if (!Spoke(*connection)) {
        ClosePreLogin(id, why);
        return true;
      }
      if (oldest == 0) oldest = id;
    }
    if (oldest == 0) return false;
    ClosePreLogin(oldest, why);
    return true;
  }

  // Closes a connection that has not logged in. The first of a run is told at once; those that
  // follow within kPreLoginReportMs are counted and told in one line when it has passed.
  void ClosePreLogin(int id, const std::string& why) {
    Connection* connection = Find(id);
    if (connection == nullptr) return;
    TellPreLogin([&] { owner_.ServerMessage(*connection->client, why); });
    Drop(id);
  }

  template <typename F>
  void TellPreLogin(F&& tell) {
    if (report_armed_) {
      ++unreported_;
      return;
    }
    tell();
    ArmPreLoginReport();
  }

  void ArmPreLoginReport() {
    if (!report_timer_) report_timer_ = timer_factory_();
    report_armed_ = true;
    report_timer_->Start(kPreLoginReportMs, [this] {
      report_armed_ = false;
      if (unreported_ == 0) return;
      std::string line =
          "[Relay] " + std::to_string(unreported_) + " more connections closed before logging in";
      unreported_ = 0;
      if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, line);
      ArmPreLoginReport();
    });
  }

  void Accept() {
    // A turn takes a bounded number, so that a flood of connections leaves room for the rest.
    for (int turn = 0; turn < 256 && server_ && !accept_paused_; ++turn) {
      int fd = server_->Next();
      if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) AcceptFailed(std::strerror(errno));
        return;
      }
      auto* socket = new QTcpSocket;
      if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        continue;
      }
      if (IsLoopbackBind(owner_.BindAddress) && !socket->peerAddress().isLoopback()) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      if (owner_.MaxPendingLogins > 0 && PendingLogins() >= owner_.MaxPendingLogins) {
        DropOldestPending("[Relay] Too many connections waiting to log in: closed");
      }
      if (owner_.MaxConnections > 0 && ClientCountOf() >= owner_.MaxConnections &&
          !DropOldestPending("[Relay] Too many connections: closed")) {
        TellPreLogin([&] {
          if (owner_.OnShowServerMessage) {
            owner_.OnShowServerMessage(owner_, "[Relay] Too many connections: refused " +
                                                   AddressOf(socket->peerAddress()));
          }
        });
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->socket = socket;
      connection->loopback = socket->peerAddress().isLoopback();
      connection->transport = std::make_unique<TcpTransport>(socket);
      socket->setReadBufferSize(kReadChunk);
      relay_io::SetLowDelay(*socket);
      int id = Add(std::move(connection), AddressOf(socket->peerAddress()), socket->peerPort());
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { Read(id); });
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, id] { Written(id); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id] { Drop(id); });
      Connected(id);
    }
  }

  int ClientCountOf() const { return static_cast<int>(connections_.size()); }

  static std::string AddressOf(const QHostAddress& peer) {
    bool ok = false;
    quint32 v4 = peer.toIPv4Address(&ok);
    return (ok ? QHostAddress(v4) : peer).toString().toStdString();
  }

  int Add(std::unique_ptr<Connection> connection, std::string address, int port) {
    connection->client = std::make_unique<TRelayServerClient>();
    TRelayServerClient& client = *connection->client;
    client.id_ = next_client_id_++;
    client.remote_address_ = std::move(address);
    client.remote_port_ = port;
    connection->decoder.SetLimits(relay_wire::kMaxLoginFrameBody, relay_wire::kMaxLoginFrameBody);
    connection->timer = timer_factory_();
    int id = client.id_;
    connections_[id] = std::move(connection);
    return id;
  }

  // The handlers hear of a connection once it sends its first bytes (Receive): a flood of
  // connections that never speak costs the application nothing.
  void Connected(int id) { ArmTimer(id); }

  // Descriptors or another resource ran out. Free what can be freed and try again after a
  // pause, never in a loop.
  void AcceptFailed(const std::string& why) {
    if (!server_) return;
    server_->SetEnabled(false);
    accept_paused_ = true;
    if (owner_.OnShowServerMessage)
      owner_.OnShowServerMessage(owner_, "[Relay] Cannot accept connections for now: " + why);
    DropOldestPending("[Relay] Connections ran out of resources: closed");
    if (!accept_timer_) accept_timer_ = timer_factory_();
    accept_timer_->Start(kAcceptRetryMs, [this] {
      accept_paused_ = false;
      if (!server_) return;
      server_->SetEnabled(true);
      Accept();
    });
  }

  // The login time-out until the client is verified, then the idle time-out.
  void ArmTimer(int id) {
    Connection* connection = Find(id);
    if (connection == nullptr || !connection->timer) return;
    bool verified = connection->client->verified_;
    int msec = verified ? owner_.IdleTimeout : owner_.LoginTimeout;
    if (msec <= 0) {
      connection->timer->Stop();
      return;
    }
    connection->timer->Start(msec, [this, id, verified] {
      Connection* c = Find(id);
      if (c == nullptr) return;
      if (!verified) {
        ClosePreLogin(id, "[Relay] No login in time: connection closed");
        return;
      }
      owner_.ServerMessage(*c->client, "[Relay] Idle connection closed");
      Drop(id);
    });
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

  Connection* Find(int id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
  }

  void Drop(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    if (connection->timer) {
      connection->timer->Stop();
      retired_timers_.push_back(std::move(connection->timer));
      QTimer::singleShot(0, &context_, [this] { retired_timers_.clear(); });
    }
    TRelayServerClient& client = *connection->client;
    client.connected_ = false;
    {
      std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
      for (auto& entry : owner_.pool_.entries_) {
        if (entry.client == &client) {
          entry.client_connected = false;
          if (owner_.ThreadingModel == tmPooledSessions) entry.client = nullptr;
        }
      }
    }
    connection->transport->Close();
    if (!connection->spoke) return;
    Guard([&] {
      if (owner_.OnClientDisconnect) owner_.OnClientDisconnect(owner_, client);
    });
    Guard([&] {
      if (owner_.OnUserListchange) owner_.OnUserListchange(owner_, client, usDisconnected);
    });
  }

  // Reads what the socket holds, a chunk at a time, while the connection is served.
  void Read(int id) {
    while (true) {
      Connection* connection = Find(id);
      if (connection == nullptr || connection->socket == nullptr || connection->paused) return;
      // Asking for no more than the socket holds spares a chunk-sized allocation for every read
      // (and lets it hand over its buffered block without a copy).
      const qint64 available = connection->socket->bytesAvailable();
      if (available <= 0) return;
      QByteArray data = connection->socket->read(std::min(available, kReadChunk));
      if (data.isEmpty()) return;
      Receive(id, reinterpret_cast<const std::uint8_t*>(data.constData()),
              static_cast<std::size_t>(data.size()));
    }
  }

  void Written(int id) {
    Connection* connection = Find(id);
    if (connection == nullptr || !connection->paused) return;
    if (connection->transport->Pending() > kOutputLowWater) return;
    connection->paused = false;
    Receive(id, nullptr, 0);
    Read(id);
  }

  // Takes bytes of a connection and serves the frames they complete. A malformed frame, or one
  // the connection may not send, closes that connection only.
  void Receive(int id, const std::uint8_t* data, std::size_t size) {
    Connection* connection = Find(id);
    if (connection == nullptr) return;
    std::string failure;
    try {
      if (size > 0 && !connection->spoke) {
        connection->spoke = true;
        Guard([&] {
          if (owner_.OnUserListchange)
            owner_.OnUserListchange(owner_, *connection->client, usConnected);
        });
        if ((connection = Find(id)) == nullptr) return;
      }
      if (size > 0) connection->decoder.Feed(data, size);
      TRelayFrame frame;
      while ((connection = Find(id)) != nullptr && !connection->paused &&
             connection->decoder.Next(frame)) {
        Handle(*connection, frame);
        connection = Find(id);
        if (connection == nullptr) break;
        // A verified client's idle time counts from the end of its last request.
        if (connection->client->verified_) ArmTimer(id);
        if (connection->transport->Pending() > kOutputHighWater) connection->paused = true;
      }
      return;
    } catch (const ERelayProtocolError& error) {
      failure = error.Message();
    } catch (const std::bad_alloc&) {
      failure = "[Relay] Out of memory while reading a request";
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (Connection* c = Find(id); c != nullptr) {
      if (!c->client->verified_) {
        ClosePreLogin(id, failure);
        return;
      }
      owner_.ServerMessage(*c->client, failure);
      Drop(id);
    }
  }

  // The frame is written once, its header in front of the body, into room kept from reply to
  // reply: a reply of many rows is otherwise a few fresh allocations of its size, which the
  // allocator gives back to the system after each reply and takes again, page by page, for the
  // next. A reply's rows' room is kept the same way. Room in use is taken out of its keeping, so
  // a reply sent from within another's sending (a peer answering at once) writes into its own.
  void Send(Connection& connection, std::uint32_t id, TRelayReply& reply) {
    TRelayWireWriter frame(std::move(frame_room_));
    frame.Room(relay_wire::kHeaderSize);
    EncodeReplyInto(frame, reply, &connection.field_slots);
    const std::size_t body = frame.Size() - relay_wire::kHeaderSize;
    if (RelayFrameCompresses(body, owner_.Compression && !connection.loopback)) {
      const std::vector<std::uint8_t> compressed =
          EncodeRelayFrame(reply.kind, id, frame.Written().subspan(relay_wire::kHeaderSize), true);
      connection.transport->Write(compressed.data(), compressed.size());
    } else {
      PutRelayFrameHeader(frame.Data(), reply.kind, id, body);
      connection.transport->Write(frame.Data(), frame.Size());
    }
    connection.field_slots.Commit();
    KeepRoom(frame_room_, frame.TakeRoom());
    if (reply.rows_encoded) KeepRoom(rows_room_, reply.encoded_rows.TakeRoom());
  }

  // Room past this size is given back: one large reply does not hold its size for the
  // server's life.
  static constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
  static void KeepRoom(std::vector<std::uint8_t>& kept, std::vector<std::uint8_t> room) {
    if (room.capacity() <= kKeptRoom && room.capacity() > kept.capacity()) kept = std::move(room);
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

  TRelaySession* Bind(int index, TRelayServerClient& client) {
    auto& entry = owner_.pool_.entries_[static_cast<std::size_t>(index)];
    entry.client = &client;
    entry.client_connected = true;
    return entry.session.get();
  }

  // The session for a request of `client`; pooled sessions are given back by Release.
  TRelaySession* Acquire(TRelayServerClient& client) {
    if (owner_.ThreadingModel == tmSingleSession) return owner_.MainSession;
    bool pooled = owner_.ThreadingModel == tmPooledSessions;
    int wanted = 0;
    {
      std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
      int index = FindEntry(&client);
      if (index >= 0) return Bind(index, client);
      int size = std::max(1, owner_.PoolSize);
      if (pooled && owner_.pool_.Count() >= size) {
        index = FindEntry(nullptr);
        return Bind(index >= 0 ? index : 0, client);  // requests run one after another
      }
      wanted = pooled ? size - owner_.pool_.Count() : 1;
    }
    // Made outside the lock: the application's handler may take the pool's lock itself.
    std::vector<std::unique_ptr<TRelaySession>> made;
    for (int i = 0; i < wanted; ++i) made.push_back(SupplySession(client));
    std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
    int first = owner_.pool_.Count();
    for (auto& session : made)
      owner_.pool_.entries_.push_back({std::move(session), nullptr, false});
    int index = pooled ? FindEntry(nullptr) : first;
    return Bind(index >= 0 ? index : first, client);
  }

  void Release(TRelayServerClient& client) {
    client.session_ = nullptr;
    if (owner_.ThreadingModel != tmPooledSessions) return;
    std::lock_guard<std::mutex> lock(owner_.pool_.Lock());
    for (auto& entry : owner_.pool_.entries_) {
      if (entry.client == &client) entry.client = nullptr;
    }
  }

  struct Supplied {
    TDataSet* query = nullptr;
    bool owned = false;
    ~Supplied() {
      if (owned) delete query;
    }
  };

  void Supply(TRelayServerClient& client, TRelayDBAction action, const std::string& database,
              TRelaySelectOptions options, Supplied& out) {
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
    out.owned = query != given && query != nullptr && owner_.DisposeOfQueriesForThreads;
  }

  // ---- Rows ----

  // The field list of each dataset the last replies came from, kept so that a prepared query
  // answering again with the same columns (a point SELECT over the 169 columns of Accounts)
  // does not copy their names anew, and its reply is known by the list's pointer when encoded.
  // Keyed by the dataset's address and its fields' stamp: while the stamp stays, the dataset
  // holds the same fields, unchanged. A changed stamp has the fields compared with the list
  // (a dataset reopened with the same columns keeps its list); a dataset freed and another made
  // at the same address has another stamp, and its own list as soon as its fields differ.
  struct KeptFieldList {
    const TDataSet* dataset = nullptr;
    std::uint64_t stamp = 0;
    std::shared_ptr<const std::vector<TRelayFieldInfo>> fields;
  };
  static constexpr std::size_t kKeptFieldLists = 16;
  std::vector<KeptFieldList> kept_field_lists_;
  // The room of the last frame sent and of the last reply's rows (see Send).
  std::vector<std::uint8_t> frame_room_;
  std::vector<std::uint8_t> rows_room_;

  static bool FieldsAsListed(TDataSet& dataset, const std::vector<TRelayFieldInfo>& list) {
    if (static_cast<std::size_t>(dataset.FieldCount()) != list.size()) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TField& f = dataset.Fields()[static_cast<int>(i)];
      const TRelayFieldInfo& info = list[i];
      if (f.DataType() != info.type || f.Size() != info.size || f.Required() != info.required ||
          f.FieldName() != info.name) {
        return false;
      }
    }
    return true;
  }

  std::shared_ptr<const std::vector<TRelayFieldInfo>> FieldList(TDataSet& dataset) {
    const std::uint64_t stamp = dataset.FieldsStamp();
    auto kept = std::find_if(kept_field_lists_.begin(), kept_field_lists_.end(),
                             [&dataset](const KeptFieldList& k) { return k.dataset == &dataset; });
    if (kept != kept_field_lists_.end()) {
      if (kept->stamp == stamp) return kept->fields;
      if (FieldsAsListed(dataset, *kept->fields)) {
        kept->stamp = stamp;
        return kept->fields;
      }
    }
    auto list = std::make_shared<std::vector<TRelayFieldInfo>>();
    list->reserve(static_cast<std::size_t>(dataset.FieldCount()));
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      const TField& f = dataset.Fields()[i];
      list->push_back({f.FieldName(), f.DataType(), f.Size(), f.Required()});
    }
    if (kept == kept_field_lists_.end()) {
      if (kept_field_lists_.size() >= kKeptFieldLists)
        kept_field_lists_.erase(kept_field_lists_.begin());
      kept_field_lists_.push_back({&dataset, stamp, list});
    } else {
      kept->stamp = stamp;
      kept->fields = list;
    }
    return list;
  }

  // How a column's values go into the rows, decided once per reply.
  enum ColumnForm : std::uint8_t {
    kText,      // a text field: taken from the record where it lies there
    kNumber,    // a number or a Boolean: taken from the record where it lies there
    kDate,      // a date, a time or both: taken from the record where it lies there
    kScalar,    // any other field that is not a BLOB
    kBlobSent,  // a BLOB sent with the rows
    kBlobHeld,  // a BLOB left for the client to fetch: only whether it is NULL
  };
  struct Column {
    TField* field;
    ColumnForm form;
    TFieldType type;
    std::size_t most;  // kText: the longest text the native form holds
    // Where a text, number or date lies in the records RecordInPlace gives, when it does.
    bool placed = false;
    std::uint16_t offset = 0;
    std::uint16_t size = 0;
    // From a placed column: the columns up to `run_end` are placed too, and their values take
    // at most `run_bytes` bytes on the wire.
    std::size_t run_end = 0;
    std::size_t run_bytes = 0;
    // Its value in a row's FieldsInPlace answers; -1 when not asked for there.
    int asked = -1;
  };
  // What ReadRows makes of a reply's columns, kept with its room from reply to reply (taken
  // out of its keeping while in use, as the reply rooms are).
  struct RowsPlan {
    std::vector<Column> columns;
    std::vector<TField*> asked_fields;
    std::vector<TDataSet::TValueInPlace> values;
  };
  RowsPlan kept_plan_;

  static bool TakenInPlace(ColumnForm form) {
    return form == kText || form == kNumber || form == kDate;
  }

  // The most bytes a present value of a text, number or date column takes on the wire, from
  // `stored` bytes of it.
  static std::size_t MostBytes(const Column& c, std::size_t stored) {
    return c.form == kText ? 1 + 4 + std::min(c.most, stored) : 1 + 8;
  }

  // Puts the wire form of a present text, number or date at `out`, from the bytes FieldInPlace
  // gives for it (`stored` readable, the rest of a native form counting as zero), and returns
  // where it ends: the bytes TRelayWireWriter::Value writes for the Variant AsVariant gives.
  static std::uint8_t* PutPresent(std::uint8_t* out, const Column& c, const char* bytes,
                                  std::size_t stored) {
    if (c.form == kText) {
      std::size_t length = strnlen(bytes, std::min(c.most, stored));
      if (c.type == ftFixedChar) {
        while (length > 0 && bytes[length - 1] == ' ') --length;
      }
      *out = relay_wire::kTagString;
      TRelayWireWriter::PutLittleEndian(out + 1, length, 4);
      std::memcpy(out + 5, bytes, length);
      return out + 5 + length;
    }
    alignas(8) std::uint8_t raw[8] = {};
    std::memcpy(raw, bytes, std::min(stored, sizeof raw));
    auto read = [&raw]<typename T>(T*) {
      T value;
      std::memcpy(&value, raw, sizeof(T));
      return value;
    };
    auto put = [&out](std::uint8_t tag, std::uint64_t value, int size) {
      out[0] = tag;
      TRelayWireWriter::PutLittleEndian(out + 1, value, size);
      return out + 1 + size;
    };
    auto put_double = [&put](std::uint8_t tag, double value) {
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      return put(tag, bits, 8);
    };
    auto put_int = [&put](std::int32_t value) {
      return put(relay_wire::kTagInteger, static_cast<std::uint32_t>(value), 4);
    };
    switch (c.type) {
      case ftSmallint:
        return put_int(read(static_cast<std::int16_t*>(nullptr)));
      case ftWord:
        return put_int(read(static_cast<std::uint16_t*>(nullptr)));
      case ftInteger:
      case ftAutoInc:
        return put_int(read(static_cast<std::int32_t*>(nullptr)));
      case ftBoolean:
        return put(relay_wire::kTagBoolean, read(static_cast<std::int16_t*>(nullptr)) != 0 ? 1 : 0,
                   1);
      case ftLargeint:
        return put(relay_wire::kTagLargeInt,
                   static_cast<std::uint64_t>(read(static_cast<std::int64_t*>(nullptr))), 8);
      case ftFloat:
      case ftCurrency:
        return put_double(relay_wire::kTagFloat, read(static_cast<double*>(nullptr)));
      case ftDate:
        return put_double(relay_wire::kTagDateTime,
                          db_internal::DayNumberToDate(read(static_cast<std::int32_t*>(nullptr))));
      case ftTime:
        return put_double(relay_wire::kTagDateTime,
                          db_internal::MSecsToTime(read(static_cast<std::int32_t*>(nullptr))));
      default:  // ftDateTime
        return put_double(relay_wire::kTagDateTime,
                          db_internal::StampMSecsToDateTime(read(static_cast<double*>(nullptr))));
    }
  }

  // The rows go straight into their wire form: no Variant is made for a value the dataset holds
  // in place (`in_place`, null when it does not), which are most values of a wide table.
  static void WriteValue(TRelayWireWriter& w, const Column& c,
                         const TDataSet::TValueInPlace* in_place) {
    TField& f = *c.field;
    if (in_place != nullptr && in_place->bytes != nullptr && TakenInPlace(c.form)) {
      if (!in_place->present) {
        w.U8(relay_wire::kTagNull);
        return;
      }
      const std::size_t most = MostBytes(c, in_place->size);
      std::uint8_t* at = w.Room(most);
      w.GiveBack(most -
                 static_cast<std::size_t>(PutPresent(at, c, in_place->bytes, in_place->size) - at));
      return;
    }
    switch (c.form) {
      case kBlobSent:
      case kText:
        w.Value(f.AsVariant());
        return;
      case kBlobHeld:
        if (f.IsNull()) {
          w.U8(relay_wire::kTagNull);
        } else {
          w.Unfetched();
        }
        return;
      default:
        break;
    }
    if (f.IsNull()) {
      w.U8(relay_wire::kTagNull);
    } else {
      w.Value(f.AsVariant());
    }
  }

  // A row of a dataset whose values lie at fixed places in `record`: each run of placed columns
  // is written into room for its longest values, its NULLs a byte each.
  static void WritePlacedRow(TRelayWireWriter& w, const std::uint8_t* record,
                             const std::vector<Column>& columns) {
    std::size_t i = 0;
    while (i < columns.size()) {
      const Column& first = columns[i];
      if (!first.placed) {
        WriteValue(w, first, nullptr);
        ++i;
        continue;
      }
      std::uint8_t* const start = w.Room(first.run_bytes);
      std::uint8_t* out = start;
      for (; i < first.run_end; ++i) {
        const Column& c = columns[i];
        const std::uint8_t* slot = record + c.offset;
        if (slot[0] == 0) {
          *out++ = relay_wire::kTagNull;
        } else {
          out = PutPresent(out, c, reinterpret_cast<const char*>(slot + 1), c.size);
        }
      }
      w.GiveBack(first.run_bytes - static_cast<std::size_t>(out - start));
    }
  }

  static bool IsNumberType(TFieldType type) {
    switch (type) {
      case ftSmallint:
      case ftWord:
      case ftInteger:
      case ftAutoInc:
      case ftLargeint:
      case ftBoolean:
      case ftFloat:
      case ftCurrency:
        return true;
      default:
        return false;
    }
  }

  static bool IsDateType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
  }

  static constexpr std::uint32_t kRowsBeforeBlocks = 2;

  void ReadRows(TDataSet* dataset, TRelaySelectOptions options, TRelayReply& reply) {
    reply.kind = rmDataReply;
    if (dataset == nullptr || !dataset->Active()) return;
    reply.shared_fields = FieldList(*dataset);
    const bool in_place = dataset->ValuesInPlace();
    // Places are asked for only where the records have them: a result holding its rows has
    // none, and a question per column would cost a point SELECT more than its row.
    const bool places = in_place && dataset->RecordInPlace() != nullptr;
    RowsPlan plan = std::move(kept_plan_);
    std::vector<Column>& columns = plan.columns;
    // The columns asked for in place field by field (FieldsInPlace), where they have no place:
    // texts and numbers. Dates are left out: a result holding its rows keeps them in another
    // form and answers no, a try costing as much as the NULL test itself.
    std::vector<TField*>& asked_fields = plan.asked_fields;
    columns.clear();
    asked_fields.clear();
    bool placed = false;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      TField& f = dataset->Fields()[i];
      Column c{&f, kScalar, f.DataType(), 0};
      if (f.IsBlob()) {
        bool memo = f.DataType() == ftMemo || f.DataType() == ftFmtMemo;
        bool send = (options & soFetchBlobs) != 0 || (memo && (options & soFetchMemos) != 0);
        c.form = send ? kBlobSent : kBlobHeld;
      } else if (IsNumberType(f.DataType())) {
        c.form = kNumber;
      } else if (IsDateType(f.DataType())) {
        c.form = kDate;
      } else if (IsStringType(f.DataType())) {
        c.form = kText;
        c.most = std::min(static_cast<std::size_t>(std::max(f.Size(), 0)),
                          static_cast<std::size_t>(std::max(f.DataSize(), 0)));
      }
      if (places && TakenInPlace(c.form)) c.placed = dataset->FieldPlace(&f, c.offset, c.size);
      placed = placed || c.placed;
      if (in_place && !c.placed && (c.form == kText || c.form == kNumber)) {
        c.asked = static_cast<int>(asked_fields.size());
        asked_fields.push_back(&f);
      }
      columns.push_back(c);
    }
    for (std::size_t i = columns.size(); i-- > 0;) {
      Column& c = columns[i];
      if (!c.placed) continue;
      const bool joins = i + 1 < columns.size() && columns[i + 1].placed;
      c.run_end = joins ? columns[i + 1].run_end : i + 1;
      c.run_bytes = MostBytes(c, c.size) + (joins ? columns[i + 1].run_bytes : 0);
    }
    // The values a row holds in place, asked once a row where they have no fixed places.
    std::vector<TDataSet::TValueInPlace>& values = plan.values;
    values.resize(asked_fields.size());
    TRelayWireWriter rows(std::move(rows_room_));
    std::uint32_t count = 0;
    // Past its first rows a reply is read in blocks: an engine dataset then takes its table's
    // read lock (and looks for other processes' changes) once for all of them instead of once
    // a row. A reply of one row (a point SELECT) keeps single moves, as the change to blocks
    // itself costs a few cursor moves.
    bool blocks = false;
    auto end_blocks = [&] {
      if (blocks) dataset->SetBlockReadSize(0);
      blocks = false;
    };
    // A dataset standing on its first row, as an open or a run again leaves it, is read from
    // there: First would read that row once more (on an engine table, a lock round of its own).
    // One a handler watches the moves of, or left elsewhere (a kept dataset read to its end by
    // an earlier reply), goes to its first row as before.
    const bool on_first = dataset->State() == dsBrowse && dataset->Bof() && !dataset->Eof() &&
                          !dataset->BeforeScroll && !dataset->AfterScroll;
    dataset->DisableControls();
    try {
      if (!on_first) dataset->First();
      while (!dataset->Eof()) {
        const std::uint8_t* record = placed ? dataset->RecordInPlace() : nullptr;
        if (record != nullptr) {
          WritePlacedRow(rows, record, columns);
        } else if (!asked_fields.empty()) {
          dataset->FieldsInPlace(asked_fields.data(), asked_fields.size(), values.data());
          for (const Column& c : columns) {
            WriteValue(rows, c,
                       c.asked >= 0 ? &values[static_cast<std::size_t>(c.asked)] : nullptr);
          }
        } else {
          for (const Column& c : columns) WriteValue(rows, c, nullptr);
        }
        ++count;
        if (count == kRowsBeforeBlocks && dataset->BlockReadSize() == 0) {
          dataset->SetBlockReadSize(std::numeric_limits<int>::max());
          blocks = dataset->BlockReadSize() > 0;
        }
        dataset->Next();
      }
      end_blocks();
    } catch (...) {
      try {
        end_blocks();
      } catch (...) {
        // The read's own failure is the one reported.
      }
      dataset->EnableControls();
      throw;
    }
    dataset->EnableControls();
    kept_plan_ = std::move(plan);
    reply.encoded_rows = std::move(rows);
    reply.encoded_row_count = count;
    reply.rows_encoded = true;
  }

  // ---- Requests ----

  void Handle(Connection& connection, TRelayFrame& frame) {
    TRelayServerClient& client = *connection.client;
    std::uint32_t id = frame.request_id;
    if (frame.kind >= rmLoginReply)
      throw ERelayProtocolError("Malformed message from the peer: a reply sent to the server");
    // Nothing but a challenge and a login is decoded before a login.
    if (!client.verified_ && frame.kind != rmLogin && frame.kind != rmChallenge) {
      if (id != 0) SendError(connection, id, "Not logged in: the server refuses the request");
      return;
    }
    TRelayRequest request = DecodeRequest(frame.kind, frame.body, owner_.MaxRequestItems);
    if (request.kind == rmChallenge) {
      Challenge(connection, request, id);
      return;
    }
    if (request.kind == rmLogin) {
      Login(connection, request, id);
      return;
    }
    if (request.kind == rmKeepAlive) return;
    // A handler that processes events may see the client disconnect: after it, the connection
    // is only touched when it still exists.
    int key = client.id_;
    try {
      client.session_ = Acquire(client);
      Serve(connection, request, id);
    } catch (const std::exception& error) {
      if (id != 0 && Find(key) != nullptr) SendError(connection, id, error.what());
      if (owner_.OnShowServerMessage) owner_.OnShowServerMessage(owner_, error.what());
    }
    if (Find(key) != nullptr) Release(client);
  }

  // The client's challenge: the server proves it holds the installation's secret before the
  // client sends its login. One challenge per connection, before the login.
  void Challenge(Connection& connection, const TRelayRequest& request, std::uint32_t id) {
    if (connection.client->verified_ || !connection.server_nonce.empty())
      throw ERelayProtocolError("Malformed message from the peer: a challenge out of turn");
    if (request.nonce.size() != relay_proof::kNonceSize)
      throw ERelayProtocolError("Malformed message from the peer: a challenge of the wrong size");
    if (owner_.InstallationSecret.empty()) {
      SendError(connection, id, "This server does not take the installation's secret");
      return;
    }
    connection.client_nonce = request.nonce;
    connection.server_nonce = relay_proof::NewNonce();
    TRelayReply reply;
    reply.kind = rmChallengeReply;
    reply.nonce = connection.server_nonce;
    reply.proof = relay_proof::ServerProof(owner_.InstallationSecret, connection.client_nonce,
                                           connection.server_nonce);
    Send(connection, id, reply);
  }

  // Whether the login proves the installation's secret (always, when the server has none).
  bool ProvesSecret(const Connection& connection, const TRelayRequest& login) const {
    if (owner_.InstallationSecret.empty()) return true;
    if (connection.server_nonce.empty()) return false;
    return relay_proof::SameProof(
        relay_proof::ClientProof(owner_.InstallationSecret, connection.client_nonce,
                                 connection.server_nonce),
        login.secret_proof);
  }

  void Login(Connection& connection, const TRelayRequest& request, std::uint32_t id) {
    TRelayServerClient& client = *connection.client;
    if (!ProvesSecret(connection, request)) {
      // Nothing of the login is looked at, and the connection goes: the secret does not change,
      // so it could only try again to the same end.
      TRelayReply reply;
      reply.kind = rmLoginReply;
      reply.ok = false;
      Send(connection, id, reply);
      ClosePreLogin(client.id_, "[Relay] Login refused without proof of the installation's secret");
      return;
    }
    bool verified = false;
    try {
      bool accepted = true;
      if (owner_.OnVerifyLogin) {
        TRelayLogin login{request.user_name, request.password, request.app_name};
        accepted = false;
        owner_.OnVerifyLogin(owner_, client, login, accepted);
      }
      if (!accepted) {
        verified = false;
      } else if (owner_.ThreadingModel == tmPersistentSessions && owner_.OnClientDBLogin) {
        std::unique_ptr<TRelaySession> session;
        owner_.OnClientDBLogin(owner_, request.user_name, request.password, request.app_name,
                               verified, session);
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
    if (Find(client.id_) == nullptr) return;
    // A verified client may send frames of any size; others stay on the login's small limit.
    if (verified) {
      connection.decoder.SetLimits(relay_wire::kMaxFrameBody, relay_wire::kMaxInflatedBody);
    } else {
      connection.decoder.SetLimits(relay_wire::kMaxLoginFrameBody, relay_wire::kMaxLoginFrameBody);
    }
    if (verified) ArmTimer(client.id_);
    Send(connection, id, reply);
  }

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
        Send(connection, 0, reply);
        return;
      }
      case rmSubmitSQL: {
        Supplied q;
        Supply(client, dbaSelect, request.database, request.options, q);
        if (!owner_.OnSubmitSQL) throw ERelayError("The server does not run SQL requests");
        owner_.OnSubmitSQL(owner_, client, q.query, request.database, request.name, request.options,
                           request.params);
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
        if (!converted) reply.params.Clear();
        break;
      }
      case rmMethodCall: {
        std::string key = Normalised(request.name);
        if (auto alias = aliases_.find(key); alias != aliases_.end()) key = alias->second;
        auto method = methods_.find(key);
        if (method == methods_.end()) throw ERelayError("Server method not found: " + request.name);
        TRelayMethodCall call(client, request.params);
        method->second(call);
        ReadRows(call.Result, request.options, reply);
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
        // Datasets applied together name each of their tables, ";"-separated.
        if (reply.ok && !request.statements.empty()) {
          std::string_view names = request.name;
          while (!names.empty()) {
            const std::size_t end = std::min(names.find(';'), names.size());
            if (end > 0) owner_.BroadcastTableChange(std::string(names.substr(0, end)), &client);
            names.remove_prefix(std::min(end + 1, names.size()));
          }
        }
        break;
      case rmProviderApply: {
        TRelayProvider& provider = Provider(request.name);
        if (provider.read_only)
          throw ERelayError("Provider " + provider.name + " does not accept changes");
        std::vector<TRelaySQLGenerator::Column> columns;
        int autoinc = -1;
        for (std::size_t i = 0; i < request.fields.size(); ++i) {
          columns.push_back({request.fields[i].name, request.fields[i].type});
          if (request.fields[i].type == ftAutoInc) autoinc = static_cast<int>(i);
        }
        std::vector<int> prime = TRelaySQLGenerator::ResolvePrime(columns, provider.prime_fields);
        std::vector<TRelayStatement> statements;
        for (const TRelayChange& change : request.changes) {
          TRelayStatement s =
              owner_.generator_.ForChange(provider.update_table, columns, change, prime);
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
        ReadRows(owner_.meta_dataset_, soFetchBlobs, reply);
        break;
      case rmCodedMessage:
        if (owner_.OnCodedMessage)
          owner_.OnCodedMessage(owner_, client, request.code, request.name);
        return;
      case rmCodedParamList:
        if (owner_.OnCodedParamList)
          owner_.OnCodedParamList(owner_, client, request.code, request.params);
        return;
      default:
        throw ERelayError("Unknown request");
    }
    if (Find(client.id_) != nullptr && id != 0) Send(connection, id, reply);
  }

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
    if (owner_.OnTransactionBegin) owner_.OnTransactionBegin(owner_, client, session, name);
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
      if (s.sql.empty()) {
        reply.autoinc_values.push_back(0);
        continue;
      }
      bool result = false;
      std::string error;
      try {
        Supplied q;
        Supply(client, dbaExecSQL, {}, 0, q);
        if (!owner_.OnExecSQLParamList) throw ERelayError("The server does not run statements");
        owner_.OnExecSQLParamList(owner_, client, q.query, {}, s.sql, result, error, s.params);
      } catch (const std::exception& e) {
        result = false;
        error = e.what();
      }
      if (!result) return fail(error.empty() ? "Statement failed: " + s.sql : error);
      std::int64_t value = 0;
      if (!s.autoinc_table.empty()) {
        try {
          Supplied q;
          Supply(client, dbaAutoIncFetch, {}, 0, q);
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

  Connection* Find(TRelayServerClient& client) {
    Connection* connection = Find(client.id_);
    return connection != nullptr && connection->client.get() == &client ? connection : nullptr;
  }
};

// ---- Public operations -----------------------------------------------------------------------

TRelayServerSocket::TRelayServerSocket() : impl_(std::make_unique<Impl>(*this)) {}
TRelayServerSocket::~TRelayServerSocket() {
  OnClientDisconnect = nullptr;
  OnUserListchange = nullptr;
  OnShowServerMessage = nullptr;
  impl_->Close();
}

void TRelayServerSocket::Open() { impl_->Open(); }
void TRelayServerSocket::Close() { impl_->Close(); }
bool TRelayServerSocket::Active() const { return impl_->server_ != nullptr; }
int TRelayServerSocket::ListeningPort() const {
  return impl_->server_ ? impl_->server_->Port() : 0;
}

void TRelayServerSocket::RegisterProvider(TRelayProvider provider) {
  std::string key = Normalised(provider.name);
  impl_->providers_[key] = std::move(provider);
}

void TRelayServerSocket::RegisterMethod(std::string name, TRelayMethodHandler handler) {
  impl_->methods_[Normalised(name)] = std::move(handler);
}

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
  for (auto& [id, connection] : impl_->connections_) {
    if (connection->client->verified_) impl_->Send(*connection, 0, reply);
  }
}

void TRelayServerSocket::BroadcastTableChange(const std::string& table, const C* except) {
  if (table.empty()) return;
  TRelayReply reply;
  reply.kind = rmProviderBroadcast;
  reply.text = table;
  for (auto& [id, connection] : impl_->connections_) {
    if (connection->client->verified_ && connection->client.get() != except)
      impl_->Send(*connection, 0, reply);
  }
}

void TRelayServerSocket::ApplyCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::size_t eq = argument.find('=');
    std::string name = AnsiLowerCase(argument.substr(0, eq));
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
  if (connection == nullptr || !client.verified_) return;
  TRelayReply reply;
  reply.kind = rmCodedParamList;
  reply.code = message_id;
  reply.params = params;
  impl_->Send(*connection, 0, reply);
}

void TRelayServerSocket::SendCodedParamListToAll(int message_id, const TParams& params) {
  for (C* client : Clients()) SendCodedParamList(*client, message_id, params);
}

void TRelayServerSocket::ServerMessage(C& client, const std::string& text) {
  if (OnShowServerMessage) {
    OnShowServerMessage(*this, text + " (" + client.RemoteAddress() + ":" +
                                   std::to_string(client.RemotePort()) + ")");
  }
}

void TRelayServerSocket::SetTimerFactory(TRelayTimerFactory factory) {
  impl_->timer_factory_ = factory ? std::move(factory) : TRelayTimerFactory(CreateQtRelayTimer);
  impl_->accept_timer_.reset();
}

std::size_t TRelayServerSocket::BufferedBytes() const {
  std::size_t total = 0;
  for (const auto& [id, connection] : impl_->connections_) {
    total += connection->decoder.Buffered() + connection->transport->Unread();
  }
  return total;
}

int TRelayServerSocket::AttachPeer(PeerSend send, std::function<void()> closed) {
  auto connection = std::make_unique<Connection>();
  connection->transport = std::make_unique<PeerTransport>(std::move(send), std::move(closed));
  int id = impl_->Add(std::move(connection), "in-process", 0);
  impl_->Connected(id);
  return id;
}

void TRelayServerSocket::PeerReceive(int client_id, const std::uint8_t* data, std::size_t size) {
  Connection* connection = impl_->Find(client_id);
  if (connection == nullptr || connection->socket != nullptr) return;
  impl_->Receive(client_id, data, size);
}

void TRelayServerSocket::DetachPeer(int client_id) {
  Connection* connection = impl_->Find(client_id);
  if (connection == nullptr || connection->socket != nullptr) return;
  connection->transport = std::make_unique<PeerTransport>(nullptr, nullptr);
  impl_->Drop(client_id);
}

int TRelayServerSocket::ClientCount() const { return static_cast<int>(impl_->connections_.size()); }

std::vector<TRelayServerClient*> TRelayServerSocket::Clients() const {
  std::vector<C*> out;
  for (auto& [id, connection] : impl_->connections_) out.push_back(connection->client.get());
  std::sort(out.begin(), out.end(), [](C* a, C* b) { return a->Id() < b->Id(); });
  return out;
}

std::vector<std::string> ReadRelayAliases(const std::string& folder) {
  std::vector<std::string> aliases;
  std::optional<std::string> file = FindFileIgnoringCase(folder, "RelayAlias.ini");
  if (!file || !FileExists(*file)) return aliases;
  for (const std::string& line : TIniFile(*file).ReadSectionValues("Alias")) {
    std::size_t eq = line.find('=');
    aliases.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return aliases;
}

}  // namespace dorvik

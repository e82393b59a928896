#include "relay/client_socket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "platform/db/db_error.h"
#include "relay/relay_proof.h"
#include "relay/relay_protocol.h"
#include "relay/socket_writer.h"
#include "relay/wire_format.h"

namespace dorvik {

namespace {

TRelayClientSocket::TLoginDialog& DefaultLoginDialog() {
  static TRelayClientSocket::TLoginDialog dialog;
  return dialog;
}

int WinsockCode(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return kWsaEConnRefused;
    case QAbstractSocket::SocketTimeoutError:
      return kWsaETimedOut;
    case QAbstractSocket::NetworkError:
      return kWsaEHostUnreach;
    case QAbstractSocket::HostNotFoundError:
      return kWsaHostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
      return kWsaEConnReset;
    default:
      return kWsaEConnAborted;
  }
}

// What one straight read of the descriptor takes at most.
constexpr std::size_t kReadChunk = 64 * 1024;

struct Waiter {
  QEventLoop* loop = nullptr;
  bool done = false;
  bool failed = false;
  std::string error;
  bool rows_as_block = false;
  TRelayReply reply;
};

}  // namespace

class TRelayClientSocket::Impl {
 public:
  explicit Impl(TRelayClientSocket& owner) : owner_(owner) { timer_factory_ = CreateQtRelayTimer; }
  ~Impl() { Drop(false, {}); }

  TRelayClientSocket& owner_;
  std::unique_ptr<QTcpSocket> socket_;
  TRelayFrameDecoder decoder_;
  TRelayFieldSlots field_slots_;  // field lists of this connection's data replies
  TRelayTimerFactory timer_factory_;
  std::unique_ptr<TRelayTimer> connect_timer_;
  std::unique_ptr<TRelayTimer> keep_alive_timer_;
  std::vector<std::unique_ptr<TRelayTimer>> spare_timers_;  // of finished requests, stopped
  int timer_generation_ = 0;  // counts factories: a spare timer is the current factory's
  std::vector<std::uint8_t> read_buffer_;  // of ReadWaiting
  TRelaySQLGenerator generator_;
  std::map<std::uint32_t, Waiter*> waiters_;
  std::uint32_t next_id_ = 1;
  std::uint32_t login_id_ = 0;
  // The challenge of this connection (relay_proof.h): sent on connecting when there is a secret.
  std::uint32_t challenge_id_ = 0;
  std::string client_nonce_, server_nonce_;
  bool server_proved_ = false;
  std::vector<TRelayBroadcastListener*> listeners_;
  std::deque<std::string> held_broadcasts_;
  QObject context_;
  bool connected_ = false;
  bool loopback_ = false;  // the server is on this machine: frames go uncompressed
  bool logged_in_ = false;
  bool asking_ = false;             // the login dialog is open
  bool lost_while_asking_ = false;  // the server closed the connection meanwhile
  bool answered_ = false;           // the next login sends the dialog's answers as they are
  bool closing_ = false;            // the application closes the socket

  void Connect() {
    if (socket_) return;
    if (owner_.OnConnecting) owner_.OnConnecting(owner_);
    if (socket_) return;  // the handler connected already
    decoder_ = TRelayFrameDecoder();
    field_slots_ = TRelayFieldSlots();
    socket_ = std::make_unique<QTcpSocket>();
    QTcpSocket* s = socket_.get();
    QObject::connect(s, &QTcpSocket::connected, s, [this] { OnTransportConnected(); });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this] { OnReadyRead(); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s,
                     [this](QAbstractSocket::SocketError e) { OnSocketError(e); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this] {
      if (connected_) Drop(true, {});
    });
    connect_timer_ = timer_factory_();
    connect_timer_->Start(owner_.ConnectTimeout, [this] {
      if (socket_ && !connected_) Fail(kWsaETimedOut, "Connection timed out");
    });
    s->connectToHost(QString::fromStdString(owner_.Address), static_cast<quint16>(owner_.Port));
  }

  // Closes the transport; tells waiting requests and, when it was logged in, OnDisconnect.
  void Drop(bool notify, const std::string& why) {
    if (asking_ && !closing_) lost_while_asking_ = true;
    if (!asking_) answered_ = false;
    if (connect_timer_) connect_timer_->Stop();
    if (keep_alive_timer_) keep_alive_timer_->Stop();
    bool was_active = logged_in_;
    connected_ = false;
    logged_in_ = false;
    login_id_ = 0;
    challenge_id_ = 0;
    client_nonce_.clear();
    server_nonce_.clear();
    server_proved_ = false;
    if (socket_) {
      QTcpSocket* s = socket_.release();
      s->disconnect();
      s->abort();
      s->deleteLater();
    }
    for (auto& [id, waiter] : waiters_) {
      waiter->failed = true;
      waiter->error = why.empty() ? "Connection to the server lost" : why;
      if (waiter->loop) waiter->loop->quit();
    }
    waiters_.clear();
    if (notify && was_active && owner_.OnDisconnect) owner_.OnDisconnect(owner_);
  }

  void Fail(int code, const std::string& message) {
    Drop(true, message);
    if (owner_.OnError) owner_.OnError(owner_, code, message);
  }

  void OnSocketError(QAbstractSocket::SocketError error) {
    if (!socket_) return;
    if (error == QAbstractSocket::RemoteHostClosedError && connected_) {
      Drop(true, {});
      return;
    }
    Fail(WinsockCode(error), socket_->errorString().toStdString());
  }

  void OnTransportConnected() {
    if (connect_timer_) connect_timer_->Stop();
    connected_ = true;
    loopback_ = socket_ && socket_->peerAddress().isLoopback();
    if (socket_) relay_io::SetLowDelay(*socket_);
    if (owner_.InstallationSecret.empty()) {
      SendLogin();
    } else {
      SendChallenge();
    }
  }

  // Before anything else, the server must prove it holds the installation's secret: whoever
  // listens on the port gets the nonce and nothing more until it has.
  void SendChallenge() {
    TRelayRequest challenge;
    challenge.kind = rmChallenge;
    client_nonce_ = relay_proof::NewNonce();
    challenge.nonce = client_nonce_;
    challenge_id_ = next_id_++;
    Send(rmChallenge, challenge_id_, EncodeRequest(challenge));
  }

  // Takes the server's first frame on a connection that needs its proof. Anything but a reply
  // to the challenge that proves the secret closes the connection unanswered.
  void CheckServerProof(const TRelayFrame& frame) {
    if (frame.request_id == challenge_id_ && frame.kind == rmChallengeReply) {
      TRelayReply reply = DecodeReply(frame.kind, frame.body);
      if (reply.nonce.size() == relay_proof::kNonceSize &&
          relay_proof::SameProof(
              relay_proof::ServerProof(owner_.InstallationSecret, client_nonce_, reply.nonce),
              reply.proof)) {
        challenge_id_ = 0;
        server_nonce_ = reply.nonce;
        server_proved_ = true;
        SendLogin();
        return;
      }
    }
    Fail(kWsaEAccess, "The server at " + owner_.Address + ":" + std::to_string(owner_.Port) +
                          " did not prove that it holds the installation's secret");
  }

  // Whether the login may go: without a secret at once, with one after the server's proof.
  bool MayLogIn() const { return owner_.InstallationSecret.empty() || server_proved_; }

  void SendLogin() {
    if (!connected_ || !MayLogIn()) return;
    TRelayRequest login;
    login.kind = rmLogin;
    login.app_name = owner_.AppName;
    if (owner_.LoginMode == lmLoginDialog && !answered_) {
      const TLoginDialog& dialog = owner_.LoginDialog ? owner_.LoginDialog : DefaultLoginDialog();
      std::string user = owner_.UserName, password;
      asking_ = true;
      lost_while_asking_ = false;
      bool answered = dialog && dialog(owner_, user, password);
      asking_ = false;
      if (!answered) {
        Drop(true, "Login cancelled");
        return;
      }
      owner_.UserName = user;
      owner_.Password = password;
      if (!connected_) {
        // The server closed the connection while the user was answering (its login time-out):
        // connect again and send these answers without asking a second time.
        if (lost_while_asking_) {
          answered_ = true;
          Connect();
        }
        return;
      }
    }
    answered_ = false;
    if (owner_.LoginMode != lmNoLogin) {
      login.user_name = owner_.UserName;
      login.password = owner_.Password;
    }
    if (!owner_.InstallationSecret.empty()) {
      login.secret_proof =
          relay_proof::ClientProof(owner_.InstallationSecret, client_nonce_, server_nonce_);
    }
    login_id_ = next_id_++;
    Send(rmLogin, login_id_, EncodeRequest(login));
  }

  void Send(std::uint16_t kind, std::uint32_t id, const std::vector<std::uint8_t>& body) {
    if (!socket_) throw ERelayError("[Relay] Not connected to the server");
    std::vector<std::uint8_t> frame =
        EncodeRelayFrame(kind, id, body, owner_.Compression && !loopback_);
    relay_io::WriteFrame(*socket_, frame.data(), frame.size());
    ArmKeepAlive();
  }

  // (Re)starts the quiet interval after which a keep-alive goes out; none while a request waits
  // for its reply, since the server is busy with it.
  void ArmKeepAlive() {
    if (!logged_in_ || owner_.KeepAliveInterval <= 0 || !waiters_.empty()) {
      if (keep_alive_timer_) keep_alive_timer_->Stop();
      return;
    }
    if (!keep_alive_timer_) keep_alive_timer_ = timer_factory_();
    keep_alive_timer_->Start(owner_.KeepAliveInterval, [this] {
      if (logged_in_ && socket_ && waiters_.empty()) Send(rmKeepAlive, 0, {});
    });
  }

  // A request's time-out timer: one a finished request left, else a new one (making a timer for
  // every request costs more than the rest of a short round trip on the client).
  std::unique_ptr<TRelayTimer> TakeTimer() {
    if (spare_timers_.empty()) return timer_factory_();
    std::unique_ptr<TRelayTimer> timer = std::move(spare_timers_.back());
    spare_timers_.pop_back();
    return timer;
  }

  void OnReadyRead() {
    QPointer<QTcpSocket> guard = socket_.get();
    while (guard && socket_ && socket_->bytesAvailable() > 0) {
      QByteArray data = socket_->readAll();
      if (!Take(reinterpret_cast<const std::uint8_t*>(data.constData()),
                static_cast<std::size_t>(data.size()), guard)) {
        return;
      }
    }
  }

  // Takes the bytes the kernel holds for the connection straight from its descriptor. A reply
  // that came in while the event loop served something else (a server on this thread) is so
  // read without another pass of the loop, and without Qt's own read. False when none were there.
  bool ReadWaiting() {
    if (!socket_) return false;
    QPointer<QTcpSocket> guard = socket_.get();
    if (read_buffer_.empty()) read_buffer_.resize(kReadChunk);
    bool got = false;
    while (guard && socket_.get() == guard) {
      std::size_t n = relay_io::ReadWaiting(*socket_, read_buffer_.data(), read_buffer_.size());
      if (n == 0) break;
      got = true;
      if (!Take(read_buffer_.data(), n, guard)) break;
      // A short read emptied the kernel's buffer: asking again would only be told so.
      if (n < read_buffer_.size()) break;
    }
    return got;
  }

  // Feeds bytes to the decoder and dispatches the frames they complete. False when the
  // connection failed on them or was closed by a handler.
  bool Take(const std::uint8_t* data, std::size_t size, const QPointer<QTcpSocket>& guard) {
    try {
      decoder_.Feed(data, size);
      TRelayFrame frame;
      while (socket_ && socket_.get() == guard && decoder_.Next(frame)) Dispatch(frame);
    } catch (const ERelayProtocolError& error) {
      Fail(kWsaEProto, error.Message());
      return false;
    } catch (const std::exception& error) {
      // An application handler raised; the event loop cannot carry it further.
      HandleDataException(error);
    }
    return guard && socket_ && socket_.get() == guard;
  }

  // Every reply is read as it arrives, also one whose request timed out: a data reply may keep
  // a field list that a later one names.
  void Dispatch(TRelayFrame& frame) {
    if (!MayLogIn()) {
      CheckServerProof(frame);
      return;
    }
    auto waiting = frame.request_id != 0 ? waiters_.find(frame.request_id) : waiters_.end();
    const bool rows_as_block = waiting != waiters_.end() && waiting->second->rows_as_block;
    TRelayReply reply = DecodeReply(frame.kind, frame.body, &field_slots_, rows_as_block);
    if (frame.request_id != 0 && frame.request_id == login_id_ && frame.kind == rmLoginReply) {
      login_id_ = 0;
      logged_in_ = reply.ok;
      ArmKeepAlive();
      if (owner_.OnLoginAttempt) owner_.OnLoginAttempt(owner_, reply.ok);
      if (reply.ok && logged_in_ && owner_.OnConnect) owner_.OnConnect(owner_);
      return;
    }
    if (frame.request_id != 0) {
      auto it = waiters_.find(frame.request_id);
      if (it == waiters_.end()) return;  // a reply to a request that timed out
      Waiter* waiter = it->second;
      waiters_.erase(it);
      waiter->done = true;
      waiter->reply = std::move(reply);
      if (waiter->loop) waiter->loop->quit();
      return;
    }
    switch (frame.kind) {
      case rmBroadcast:
        if (owner_.OnServerBroadcast) owner_.OnServerBroadcast(owner_, reply.text);
        break;
      case rmProviderBroadcast:
        if (owner_.OnProviderBroadcast) owner_.OnProviderBroadcast(owner_, reply.text);
        held_broadcasts_.push_back(reply.text);
        if (waiters_.empty()) DeliverBroadcasts();
        break;
      case rmCodedParamList:
        if (owner_.OnCodedParamList) owner_.OnCodedParamList(owner_, reply.code, reply.params);
        break;
      case rmUtilityReply:
        if (owner_.OnServerUtilityInfoEvent)
          owner_.OnServerUtilityInfoEvent(owner_, reply.code, reply.text);
        break;
      default:
        break;
    }
  }

  // Listeners refresh datasets, which makes requests: they hear broadcasts only while no
  // request waits for its reply, so that a dataset is never refreshed inside its own request.
  void DeliverBroadcasts() {
    while (waiters_.empty() && !held_broadcasts_.empty()) {
      std::string table = std::move(held_broadcasts_.front());
      held_broadcasts_.pop_front();
      // A listener may remove itself or others while it hears the broadcast.
      std::vector<TRelayBroadcastListener*> listeners = listeners_;
      for (TRelayBroadcastListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
          listener->ProviderBroadcast(table);
      }
    }
  }

  TRelayReply Request(const TRelayRequest& request, bool rows_as_block = false) {
    if (!logged_in_) throw ERelayError("[Relay] Not connected to the server");
    std::uint32_t id = next_id_++;
    Waiter waiter;
    waiter.rows_as_block = rows_as_block;
    waiters_[id] = &waiter;
    try {
      Send(request.kind, id, EncodeRequest(request));
    } catch (...) {
      waiters_.erase(id);
      throw;
    }
    const int generation = timer_generation_;
    std::unique_ptr<TRelayTimer> timer = TakeTimer();
    timer->Start(owner_.RequestTimeout, [this, id, &waiter] {
      waiters_.erase(id);
      waiter.failed = true;
      waiter.error = "Request timed out";
    });
    // The event loop keeps running while the request waits (other sockets, timers, windows,
    // and a server on this same thread that is to answer). Between its passes the reply is
    // taken from the descriptor itself when it is there already: Qt would read it only on the
    // next pass. Qt does not emit readyRead again while a readyRead slot runs, and a request
    // may be made from a handler that such a slot called (a login answer, a broadcast): the
    // socket's own buffer is read by hand then. Right after the send nothing can have come.
    // The user's keys and clicks wait until the reply is in: a command they started here would
    // run inside the command that waits, and could start this same request again.
    bool sent_only = true;
    while (!waiter.done && !waiter.failed) {
      if (socket_ && socket_->bytesAvailable() > 0) {
        OnReadyRead();
        continue;
      }
      if (!sent_only && ReadWaiting()) continue;
      sent_only = false;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents |
                                      QEventLoop::ExcludeUserInputEvents);
    }
    timer->Stop();
    if (generation == timer_generation_) spare_timers_.push_back(std::move(timer));
    waiters_.erase(id);
    ArmKeepAlive();
    if (waiters_.empty() && !held_broadcasts_.empty()) {
      // Delivered from the event loop, after the caller of this request has finished.
      QTimer::singleShot(0, &context_, [this] {
        try {
          DeliverBroadcasts();
        } catch (const std::exception& error) {
          HandleDataException(error);
        }
      });
    }
    if (waiter.failed) throw ERelayError("[Relay] " + waiter.error);
    if (waiter.reply.kind == rmErrorReply) throw ERelayError("[Relay] " + waiter.reply.text);
    return std::move(waiter.reply);
  }
};

TRelayClientSocket::TRelayClientSocket() : impl_(std::make_unique<Impl>(*this)) {
  impl_->generator_.OnCustomSQLSyntax = [this](TDataSet* dataset, TField& field, std::string& text,
                                               bool& handled) {
    if (OnCustomSQLSyntax) OnCustomSQLSyntax(*this, dataset, field, text, handled);
  };
}

TRelayClientSocket::~TRelayClientSocket() {
  std::vector<TRelayBroadcastListener*> listeners = std::move(impl_->listeners_);
  impl_->listeners_.clear();
  for (TRelayBroadcastListener* listener : listeners) listener->SocketDestroyed(*this);
}

void TRelayClientSocket::SetDefaultLoginDialog(TLoginDialog dialog) {
  DefaultLoginDialog() = std::move(dialog);
}

void TRelayClientSocket::SetTimerFactory(TRelayTimerFactory factory) {
  impl_->timer_factory_ = factory ? std::move(factory) : TRelayTimerFactory(CreateQtRelayTimer);
  if (impl_->keep_alive_timer_) impl_->keep_alive_timer_->Stop();
  impl_->keep_alive_timer_.reset();
  impl_->spare_timers_.clear();
  ++impl_->timer_generation_;
  impl_->ArmKeepAlive();
}

bool TRelayClientSocket::Active() const { return impl_->logged_in_; }
bool TRelayClientSocket::Connected() const { return impl_->connected_; }

void TRelayClientSocket::SetActive(bool value) {
  if (value) {
    impl_->Connect();
  } else {
    impl_->closing_ = true;
    impl_->Drop(true, "Connection closed");
    impl_->closing_ = false;
  }
}

void TRelayClientSocket::Login() {
  if (impl_->socket_) {
    impl_->SendLogin();
  } else {
    impl_->Connect();
  }
}

void TRelayClientSocket::ServerUtilityRequest(int code) {
  if (!Active()) throw ERelayError("[Relay] Not connected to the server");
  TRelayRequest request;
  request.kind = rmUtility;
  request.code = code;
  impl_->Send(rmUtility, 0, EncodeRequest(request));
}

void TRelayClientSocket::SendCodedMessage(int message_id, const std::string& text) {
  if (!Active()) throw ERelayError("[Relay] Not connected to the server");
  TRelayRequest request;
  request.kind = rmCodedMessage;
  request.code = message_id;
  request.name = text;
  impl_->Send(rmCodedMessage, 0, EncodeRequest(request));
}

void TRelayClientSocket::SendCodedParamList(int message_id, const TParams& params) {
  if (!Active()) throw ERelayError("[Relay] Not connected to the server");
  TRelayRequest request;
  request.kind = rmCodedParamList;
  request.code = message_id;
  request.params = params;
  impl_->Send(rmCodedParamList, 0, EncodeRequest(request));
}

std::int64_t TRelayClientSocket::FetchAutoIncrement(const std::string& table,
                                                    const std::string& field,
                                                    const std::string& database) {
  TRelayRequest request;
  request.kind = rmAutoIncFetch;
  request.name = table;
  request.arg1 = field;
  request.database = database;
  TRelayReply reply = impl_->Request(request);
  if (reply.kind != rmValueReply)
    throw ERelayError("[Relay] The server answered an auto-increment fetch with something else");
  return reply.value.IsNull() ? 0 : reply.value.AsLargeInt();
}

void TRelayClientSocket::AddBroadcastListener(TRelayBroadcastListener* listener) {
  auto& listeners = impl_->listeners_;
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
    listeners.push_back(listener);
}

void TRelayClientSocket::RemoveBroadcastListener(TRelayBroadcastListener* listener) {
  std::erase(impl_->listeners_, listener);
}

TRelayReply TRelayClientSocket::Request(const TRelayRequest& request) {
  return impl_->Request(request);
}

TRelayReply TRelayClientSocket::RequestRowBlock(const TRelayRequest& request) {
  return impl_->Request(request, true);
}

TRelaySQLGenerator& TRelayClientSocket::SQLGenerator() {
  impl_->generator_.DateMask = SQLDateMask;
  impl_->generator_.DateTimeMask = SQLDateTimeMask;
  return impl_->generator_;
}

}  // namespace dorvik

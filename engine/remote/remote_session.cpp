/*
 * Runs the client's side of the conversation with a database server over one socket: opening and
 * reopening the connection, login and logout, session settings and passwords. A request is built
 * in request_, closed by FinishRequest and exchanged by SendAndReceive, which leaves the answer in
 * reply_ and its items in reader_; CheckReplyError comes before reading any results. A lost
 * connection is closed at once and reported as MARL_REMOTECOMMLOST, on which SendAndReceive may
 * reconnect and repeat the request. While a request is pending the server can call back, and those
 * answers go through a builder of their own.
 */
#include "engine/remote/remote_session.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/storage/files/os_file.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::marl {

namespace {

using remote_frame::kBufferStep;
using remote_frame::kChunkSize;
using remote_frame::kHeaderSize;
using remote_frame::kMaxFrameSize;

constexpr size_t kTextMax = 255;
constexpr int64_t kLockProtocolVersion = 30400;
constexpr int64_t kSelectsAllVersion = 30600;

// Overwrites the characters first, because clear() alone only sets the length and leaves them in
// memory.
void WipeText(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

std::string Msecs(uint64_t start) { return std::to_string(GetTickCount() - start); }

// Wipes the request buffer when the scope ends, however it ends.
class TWipeOnExit {
 public:
  explicit TWipeOnExit(TRequestBuilder& request) : request_(request) {}
  ~TWipeOnExit() { request_.Wipe(); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  TRequestBuilder& request_;
};

}  // namespace

// Registers itself as the session's link, which is how RemoteClientIfAny finds it. The session is
// held by pointer and must outlive this object, whose destructor still uses it.
TRemoteSession::TRemoteSession(TDataSession& session, TSocketConnector connector)
    : session_(&session), connector_(std::move(connector)) {
  session.SetLink(this);
}

TRemoteSession::~TRemoteSession() {
  Disconnect();
  // Another link may have been set in the meantime; only its own registration is taken back.
  if (session_->Link() == this) session_->SetLink(nullptr);
}

// A negative step means the session's time-out is used instead. At least one step is kept, because
// with none ReceiveReply would report a lost connection without looking at the socket. For
// example, 200 msecs and 3 steps allow up to 600 msecs before each read.
void TRemoteSession::SetReplyWait(int32_t step_msecs, int steps) {
  wait_step_msecs_ = step_msecs;
  wait_steps_ = std::max(steps, 1);
}

void TRemoteSession::Trace(const std::string& line) {
  if (!trace_handler_) return;
  try {
    trace_handler_(line);
  } catch (...) {
    // A failing trace must not change the outcome of the request it describes.
  }
}

// Closes the connection before raising, so that the next EnsureConnected sees it as gone and opens
// a new one.
void TRemoteSession::RaiseLost() {
  Disconnect();
  RaiseEngineError(MARL_REMOTECOMMLOST, GetServerName(), {}, {}, {}, {}, {}, {});
}

// ---- Connection ----

void TRemoteSession::Connect() {
  if (session_->Connection().Connected) return;
  OpenConnection(false);
}

void TRemoteSession::Reconnect() {
  Disconnect();
  OpenConnection(true);
}

// Reopens with the stored session id, not as a new session. Call it before building a request.
void TRemoteSession::EnsureConnected() {
  if (!session_->Connection().Connected) Reconnect();
}

// May be called repeatedly, as the error paths do. The session id and server version are left
// alone, since Reconnect needs the id.
void TRemoteSession::Disconnect() {
  if (socket_) socket_->Close();
  socket_.reset();
  session_->Connection().Connected = false;
}

// A first connection starts from session id 0 and takes the id and the server version from the
// reply. A reconnect sends the stored id, keeps both values and looks only at the reply's error
// code.
void TRemoteSession::OpenConnection(bool reconnect) {
  const uint64_t start = GetTickCount();
  if (!reconnect) session_->Connection().SessionId = 0;
  try {
    socket_ = connector_ ? connector_(*session_) : OpenTcpSocket(*session_);
    if (!socket_ || !socket_->Connected()) {
      RaiseEngineError(MARL_REMOTECONNECT, GetServerName(), {}, {}, {}, {}, {}, {});
    }
    // Set before the server has accepted the announcement; if that fails, the catch below clears
    // it again through Disconnect.
    session_->Connection().Connected = true;
    if (session_->RemoteTrace()) {
      const std::string host =
          session_->RemoteHost().empty() ? session_->RemoteAddress() : session_->RemoteHost();
      const char* verb = reconnect ? "Re-connection to " : "Connection to ";
      const std::string where = session_->RemoteService().empty()
                                    ? "port " + std::to_string(session_->RemotePort())
                                    : "service " + session_->RemoteService();
      Trace(verb + where + " at host " + host + " completed in " + Msecs(start) + " msecs");
    }
    // The announcement uses a builder of its own: the request under construction survives a
    // reconnect so that its caller can send it again.
    TRequestBuilder hello;
    hello.SetCode(reconnect ? REQUEST_RECONNECT : REQUEST_CONNECTPARAMS);
    hello.Clear();
    hello.AddInt64(kRemoteEngineVersion);
    if (reconnect) {
      hello.AddInt32(static_cast<int32_t>(session_->Connection().SessionId));
      hello.AddBool(session_->IsLanConnection());
    } else {
      hello.AddBool(session_->IsLanConnection());
      // Computer name and process id run together: name HOST and process 4711 give "HOST4711", so
      // two processes on one machine announce different texts.
      hello.AddText(GetComputerNameStr() + std::to_string(::getpid()));
    }
    // Marks the announcement exchange, which is sent uncompressed. The catch resets the flag too,
    // so a failure cannot leave it set for later requests.
    connecting_ = true;
    hello.Finish(false);
    SendFrame(hello, nullptr);
    ReceiveReply();
    connecting_ = false;
    if (reply_.ErrorCode() != 0) {
      RaiseEngineError(MARL_REMOTECONNECT, GetServerName(), {}, {}, {}, {}, {}, {});
    }
    if (!reconnect) {
      session_->Connection().SessionId = static_cast<uint32_t>(reader_.ReadInt32());
      // A reply that ends after the session id comes from a server that does not state its
      // version.
      session_->Connection().ServerVersion =
          reader_.AtEnd() ? kDefaultServerVersion : reader_.ReadInt64();
    }
  } catch (...) {
    // Whatever went wrong, the caller learns only that no connection could be made.
    connecting_ = false;
    Disconnect();
    RaiseEngineError(MARL_REMOTECONNECT, GetServerName(), {}, {}, {}, {}, {}, {});
  }
}

// Supplies a complete stored pair without asking. Otherwise the handler gets whatever is stored as
// a starting value, and its answers are cut to 255 bytes. False means that there is no handler or
// that it declined.
bool TRemoteSession::AskLogin(std::string& user, std::string& password) {
  if (!session_->RemoteUser().empty() && !session_->RemotePassword().empty()) {
    user = session_->RemoteUser();
    password = session_->RemotePassword();
    return true;
  }
  if (!login_handler_) return false;
  user = session_->RemoteUser();
  password = session_->RemotePassword();
  const bool go_on = login_handler_(user, password);
  user = CutUtf8(user, kTextMax);
  password = CutUtf8(password, kTextMax);
  return go_on;
}

// Needs an open connection and allows three attempts. With a stored pair, attempt 1 uses it and
// attempts 2 and 3 ask; without one, all three ask. The exchange does not go through
// SendAndReceive, so a connection lost here is raised and not retried.
void TRemoteSession::Login() {
  std::string user = session_->RemoteUser();
  std::string password = session_->RemotePassword();
  const bool given = !user.empty() && !password.empty();
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1 || !given) {
      if (!AskLogin(user, password)) {
        WipeText(password);
        Disconnect();
        Abort();
      }
    }
    {
      // The scope ends after the reply has arrived, so the password's copy in the request buffer
      // is wiped before the result is judged, and also when sending or receiving raises.
      TWipeOnExit wipe(request_);
      request_.SetCode(REQUEST_LOGIN);
      request_.Clear();
      request_.AddText(user);
      request_.AddText(password);
      // The request holds its own copy by now.
      WipeText(password);
      FinishRequest();
      SendRequest();
      ReceiveReply();
    }
    const uint16_t code = reply_.ErrorCode();
    if (code == 0) {
      session_->Connection().LoggedIn = true;
      return;
    }
    if (code != MARL_REMOTEINVLOGIN) {
      Disconnect();
      RaiseEngineError(code, GetServerName(), user, {}, {}, {}, {}, {});
    }
    // Forgets the rejected pair; otherwise AskLogin would return it again without asking and use
    // up the remaining attempts.
    session_->SetRemoteUser({});
    session_->SetRemotePassword({});
    user.clear();
    if (attempt >= 3) {
      Disconnect();
      RaiseEngineError(MARL_REMOTEINVLOGIN, GetServerName(), {}, {}, {}, {}, {}, {});
    }
  }
}

// Sends the request without waiting for a reply. If the connection proves lost, it reconnects once
// so that the logout can still be delivered. Whether or not that succeeds, the session ends up
// logged out and disconnected; a failure is raised after that.
void TRemoteSession::Logout() {
  if (!session_->Connection().Connected) return;
  request_.SetCode(REQUEST_LOGOUT);
  request_.Clear();
  FinishRequest();
  try {
    try {
      SendFrame(request_, nullptr);
    } catch (const EMarlEngineError& error) {
      if (error.ErrorCode != MARL_REMOTECOMMLOST) throw;
      Reconnect();
      SendFrame(request_, nullptr);
    }
  } catch (...) {
    session_->Connection().LoggedIn = false;
    Disconnect();
    throw;
  }
  session_->Connection().LoggedIn = false;
  Disconnect();
}

// Sends the current settings in one request. The items have no labels, so their order and widths
// are part of the protocol.
void TRemoteSession::SendSessionParams() {
  EnsureConnected();
  request_.SetCode(REQUEST_SESSIONPARAMS);
  request_.Clear();
  request_.AddBool(session_->ForceBufferFlush());
  request_.AddBool(session_->StrictChangeDetection());
  request_.AddByte(session_->LockRetryCount());
  request_.AddInt16(static_cast<int16_t>(session_->LockWaitTime()));
  // The item sits in the middle of the list: sent to an older server, it would shift the progress
  // steps behind it.
  if (session_->ServerVersion() >= kLockProtocolVersion) {
    request_.AddByte(static_cast<uint8_t>(session_->LockProtocol()));
  }
  request_.AddInt16(static_cast<int16_t>(session_->ProgressSteps()));
  FinishRequest();
  SendAndReceive();
  CheckReplyError();
}

// This and the setters below hand the value to the session object, from which SendSessionParams
// takes it when it builds its request.
void TRemoteSession::SetProgressSteps(uint16_t steps) { session_->SetProgressSteps(steps); }
void TRemoteSession::SetForceBufferFlush(bool value) { session_->SetForceBufferFlush(value); }
void TRemoteSession::SetStrictChangeDetection(bool value) {
  session_->SetStrictChangeDetection(value);
}
void TRemoteSession::SetLockRetryCount(uint8_t value) { session_->SetLockRetryCount(value); }
void TRemoteSession::SetLockWaitTime(uint16_t value) { session_->SetLockWaitTime(value); }
void TRemoteSession::SetLockProtocol(TLockProtocol value) { session_->SetLockProtocol(value); }

// ---- Passwords ----

void TRemoteSession::AddPassword(std::string_view password) {
  EnsureConnected();
  // Wipes the password only on leaving the method: SendAndReceive may need the intact request a
  // second time after a reconnect.
  TWipeOnExit wipe(request_);
  request_.SetCode(REQUEST_ADDPASSWORD);
  request_.Clear();
  request_.AddText(CutUtf8(password, kTextMax));
  FinishRequest();
  SendAndReceive();
  CheckReplyError();
}

void TRemoteSession::RemovePassword(std::string_view password) {
  EnsureConnected();
  TWipeOnExit wipe(request_);
  request_.SetCode(REQUEST_DELPASSWORD);
  request_.Clear();
  request_.AddText(CutUtf8(password, kTextMax));
  FinishRequest();
  SendAndReceive();
  CheckReplyError();
}

void TRemoteSession::RemoveAllPasswords() {
  EnsureConnected();
  request_.SetCode(REQUEST_DELALLPASSWORDS);
  request_.Clear();
  FinishRequest();
  SendAndReceive();
  CheckReplyError();
}

// ---- Transport ----

void TRemoteSession::FinishRequest() { request_.Finish(Compresses()); }

void TRemoteSession::SendRequest() { SendFrame(request_, nullptr); }

// Writes the frame in pieces of at most kChunkSize. `sent_whole`, when given, becomes true only
// after the last byte was written and stays untouched on failure; SendAndReceive relies on that to
// know whether the server can have the full request.
void TRemoteSession::SendFrame(const TRequestBuilder& request, bool* sent_whole) {
  const uint64_t start = GetTickCount();
  const size_t total = request.TotalSize();
  size_t written = 0;
  while (socket_ && socket_->Connected() && written < total) {
    const size_t piece = std::min(kChunkSize, total - written);
    if (!socket_->Write(request.Data() + written, piece)) break;
    written += piece;
  }
  // An empty frame is treated as a loss too, since the loop would skip it and nothing would have
  // been sent.
  if (total == 0 || written < total) RaiseLost();
  if (sent_whole != nullptr) *sent_whole = true;
  if (session_->RemoteTrace()) {
    Trace("Send request - Code: " + RequestCodeName(FrameCode(request.Data())) +
          " Size: " + std::to_string(total) + " Total Time: " + Msecs(start) + " msecs");
  }
}

// Reads one whole frame, decodes it into reply_ and points reader_ at its first item, so unread
// items of the previous reply are gone.
void TRemoteSession::ReceiveReply() {
  const uint64_t start = GetTickCount();
  // The session's time-out is in seconds: 15 becomes 15000 msecs. The limit applies to each step
  // of each wait, not to the reply as a whole.
  const int step = wait_step_msecs_ >= 0 ? wait_step_msecs_ : session_->TimeOut() * 1000;
  auto wait = [&] {
    for (int i = 0; i < wait_steps_; ++i) {
      if (!socket_ || !socket_->Connected()) return false;
      if (socket_->WaitReadable(step)) return true;
    }
    return false;
  };
  // Reads exactly `count` bytes at `at`, waiting before each read.
  auto read = [&](size_t at, size_t count) {
    while (count > 0) {
      if (!wait()) RaiseLost();
      // A read may return less than asked for; the loop continues until the count is reached. The
      // buffer's address is taken anew each time because the buffer can be resized between calls.
      const size_t n = socket_->Read(receive_buffer_.data() + at, std::min(count, kChunkSize));
      if (n == 0) RaiseLost();
      at += n;
      count -= n;
    }
  };
  if (receive_buffer_.size() < kBufferStep) receive_buffer_.resize(kBufferStep);
  // The first 4 bytes hold the frame's total size, themselves included, which is why `received`
  // starts at 4 below.
  read(0, 4);
  const int32_t total = FrameTotalSize(receive_buffer_.data());
  // A total the frame cannot have leaves the stream out of step: the connection is given up.
  if (total < static_cast<int32_t>(kHeaderSize) || static_cast<size_t>(total) > kMaxFrameSize) {
    RaiseLost();
  }
  size_t received = 4;
  while (received < static_cast<size_t>(total)) {
    const size_t piece = std::min(kChunkSize, static_cast<size_t>(total) - received);
    // The buffer grows with what arrives, not with what the header claims.
    if (receive_buffer_.size() < received + piece) {
      // Rounds up to a multiple of kBufferStep. If the step were 1000, a need of 2500 would give
      // 3499 / 1000 * 1000 = 3000.
      receive_buffer_.resize((received + piece + kBufferStep - 1) / kBufferStep * kBufferStep);
    }
    read(received, piece);
    received += piece;
  }
  reply_.Decode(receive_buffer_.data(), received, Compresses());
  reader_ = reply_.Reader();
  if (session_->RemoteTrace()) {
    Trace("Receive reply - Code: " + EngineErrorName(reply_.ErrorCode()) + " Size: " +
          std::to_string(reply_.TotalSize()) + " Total Time: " + Msecs(start) + " msecs");
  }
}

// Exchanges the finished request_, with at most one repeat after a lost connection. A request that
// was not sent whole is repeated whatever it does; one sent whole only if it changes nothing.
// Callers still have to check the reply's error code. On a repeat, handlers may see callbacks they
// have already served.
void TRemoteSession::SendAndReceive(const TRemoteCallbackHandlers* handlers) {
  bool sent_whole = false;
  try {
    SendFrame(request_, &sent_whole);
    if (handlers != nullptr) {
      ReceiveReplyServingCallbacks(*handlers);
    } else {
      ReceiveReply();
    }
    return;
  } catch (const EMarlEngineError& error) {
    if (error.ErrorCode != MARL_REMOTECOMMLOST) throw;
    // Once the server may have run the request, only a request that changes nothing is run
    // again: an append or a commit must not happen twice.
    if (sent_whole && !RequestChangesNothing(request_.Code())) throw;
  }
  // Runs outside the try: a second loss, or a failed reconnect, goes straight to the caller.
  Reconnect();
  SendFrame(request_, nullptr);
  if (handlers != nullptr) {
    ReceiveReplyServingCallbacks(*handlers);
  } else {
    ReceiveReply();
  }
}

// An error reply carries six texts, read in order as arguments of the raised error. Each may take
// up whatever is left of the reply and is cut to 255 bytes afterwards, so a long text is shortened
// instead of being refused.
void TRemoteSession::CheckReplyError() {
  const uint16_t code = reply_.ErrorCode();
  if (code == 0) return;
  std::string texts[6];
  for (std::string& text : texts) text = CutUtf8(reader_.ReadText(reader_.BytesLeft()), kTextMax);
  RaiseEngineError(code, GetServerName(), texts[0], texts[1], texts[2], texts[3], texts[4],
                   texts[5]);
}

// ---- Server callbacks ----

uint16_t TRemoteSession::ReceiveReplyServingCallbacks(const TRemoteCallbackHandlers& handlers) {
  for (;;) {
    ReceiveReply();
    if (reply_.ErrorCode() != MARL_REMOTECALLBACK) return reply_.ErrorCode();
    try {
      ServeCallback(handlers);
    } catch (const EMarlEngineError& error) {
      // RaiseLost has already closed the connection, and SendAndReceive needs this code unchanged
      // to decide on a repeat.
      if (error.ErrorCode == MARL_REMOTECOMMLOST) throw;
      // The server waits for an answer that will not come: the conversation cannot go on.
      Disconnect();
      throw;
    } catch (...) {
      Disconnect();
      throw;
    }
  }
}

// Uses answer_ and not request_, because the pending request must stay intact in case
// SendAndReceive has to send it again.
void TRemoteSession::SendAnswer(const std::function<void(TRequestBuilder&)>& items) {
  answer_.SetCode(REQUEST_CALLBACKRESPONSE);
  answer_.Clear();
  items(answer_);
  answer_.Finish(Compresses());
  SendFrame(answer_, nullptr);
}

// Handles one callback. Kinds 0, 1, 8, 11 and 12 are questions and get an answer even without a
// handler, because the server waits for it; the others are notices and must not be answered.
void TRemoteSession::ServeCallback(const TRemoteCallbackHandlers& h) {
  TReplyReader& r = reader_;
  const int16_t kind = r.ReadInt16();
  auto text = [&r] { return r.ReadText(r.BytesLeft()); };
  switch (kind) {
    case 0:
    case 11: {
      const bool answer = h.Password ? h.Password() : false;
      SendAnswer([answer](TRequestBuilder& b) { b.AddBool(answer); });
      break;
    }
    case 1: {
      // Without a filter handler the record is left unread and the answer is false. The next
      // ReceiveReply replaces the reader, so the unread items do no harm.
      bool answer = false;
      if (h.Filter) {
        const std::vector<uint8_t> record = r.ReadBytes(h.FilterRecordSize);
        const int32_t value = r.ReadInt32();
        answer = h.Filter(record.data(), record.size(), value);
      }
      SendAnswer([answer](TRequestBuilder& b) { b.AddBool(answer); });
      break;
    }
    case 2: {
      const std::string message = text();
      const int16_t number = r.ReadInt16();
      if (h.UpgradeMessage) h.UpgradeMessage(message, number);
      break;
    }
    case 3: {
      const std::string step = text();
      if (h.UpgradeStep) h.UpgradeStep(step);
      break;
    }
    case 4:
    case 5:
    case 6:
    case 15:
    case 16: {
      const int16_t percent = r.ReadInt16();
      // Maps the kinds to one sequence: 4, 5 and 6 become 1, 2 and 3; 15 and 16 become 4 and 5.
      const int which = kind <= 6 ? kind - 3 : kind - 11;
      if (h.Percent) h.Percent(which, percent);
      break;
    }
    case 7: {
      const int16_t percent = r.ReadInt16();
      if (h.Progress) h.Progress(percent);
      break;
    }
    case 8: {
      const uint8_t cause = r.ReadByte();
      const std::string context = text();
      // The server sends its own proposal for both flags; the handler may change them, and without
      // a handler they go back as they came.
      bool stop_asking = r.ReadBool();
      bool go_on = r.ReadBool();
      if (h.DataLost) h.DataLost(cause, context, stop_asking, go_on);
      SendAnswer([stop_asking, go_on](TRequestBuilder& b) {
        b.AddBool(stop_asking);
        b.AddBool(go_on);
      });
      break;
    }
    case 9: {
      const std::string step = text();
      const int16_t percent = r.ReadInt16();
      if (h.SteppedProgress) h.SteppedProgress(step, percent);
      break;
    }
    case 10: {
      const std::string line = text();
      if (h.Log) h.Log(line);
      break;
    }
    case 12: {
      const int16_t percent = r.ReadInt16();
      // Starts with the server's value, which is returned unchanged when no handler is set.
      bool abort = r.ReadBool();
      if (h.StatementProgress) h.StatementProgress(percent, abort);
      SendAnswer([abort](TRequestBuilder& b) { b.AddBool(abort); });
      break;
    }
    case 13: {
      TRemoteStatementState state;
      state.Kind = r.ReadByte();
      state.LiveResult = r.ReadBool();
      state.ResultIsSourceCursor = r.ReadBool();
      // Same version condition as in RemotePrepareStatement; the two must change together.
      if (session_->ServerVersion() >= kSelectsAllVersion) state.SelectsAll = r.ReadBool();
      if (h.StatementChanged) h.StatementChanged(state);
      break;
    }
    case 14:
      r.SkipItem();
      break;
    // An unknown kind is passed over without an answer, and the loop waits for the next frame.
    default:
      break;
  }
}

// Returns the session's client, creating it on first use. The session then owns it through
// AdoptLink, so callers must not delete it. Creating it does not connect.
TRemoteSession& RemoteClient(TDataSession& session) {
  if (TRemoteSession* client = RemoteClientIfAny(session)) return *client;
  auto client = std::make_unique<TRemoteSession>(session);
  // Taken before the move below, which leaves `client` null.
  TRemoteSession& made = *client;
  session.AdoptLink(std::move(client));
  return made;
}

TRemoteSession* RemoteClientIfAny(const TDataSession& session) {
  // A session's only link is its remote client.
  return static_cast<TRemoteSession*>(session.Link());
}

}  // namespace dorvik::marl

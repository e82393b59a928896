#pragma once
// TRemoteSession: the client side of a remote engine session. It connects a TDataSession (whose
// remote settings it reads and whose connection state it keeps) to a database server, logs in,
// sends the session's parameters and passwords, and carries the requests that remote databases,
// cursors and statements build: one request under construction and the last reply.
//
// Every remote operation follows one pattern: EnsureConnected, SetRequestCode, ClearRequest, the
// items, FinishRequest, SendAndReceive, CheckReplyError, then the reply's items.
//
// Failures: a connection that cannot be made raises MARL_REMOTECONNECT, a connection lost during
// a request MARL_REMOTECOMMLOST (the session is then disconnected); both name the server. An
// error reply raises the server's code with its texts. A reply that breaks the frame or item
// sizes raises MARL_UNCOMPRESS.
//
// A lost connection is repeated once after a reconnect only when the server cannot have run the
// request (it was not sent whole) or the request changes nothing (RequestChangesNothing); an
// append or a commit is never run twice.
//
// Passwords travel only inside request items: no trace line and no error carries one, and the
// request buffer is wiped after a request that held one.
//
// Used by one thread at a time, under the session's lock. The trace handler may be called from
// inside any request.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/remote/remote_protocol.h"
#include "engine/sql/sql_prepared.h"
#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {

// Asked for the login information of a remote session; may change both texts (at most 255 bytes
// are kept each). Answers false to give up.
using TRemoteLoginHandler = std::function<bool(std::string& user, std::string& password)>;
// Receives each trace line of a remote session. An exception it raises is swallowed.
using TRemoteTraceHandler = std::function<void(const std::string& line)>;

// The handlers that serve server callbacks while a request is pending. Empty slots answer with
// their defaults (false, flags unchanged) or do nothing.
struct TRemoteCallbackHandlers {
  // Kind 0 (a cursor) and 11 (a statement): asks for a table password.
  std::function<bool()> Password;
  // Kind 1: the cursor's first callback filter, given the record and the value. The record item
  // may be at most FilterRecordSize bytes.
  std::function<bool(const uint8_t* record, size_t size, int32_t value)> Filter;
  size_t FilterRecordSize = 0;
  // Kind 2 and 3: table upgrade messages and steps.
  std::function<void(const std::string& text, int32_t number)> UpgradeMessage;
  std::function<void(const std::string& text)> UpgradeStep;
  // Kinds 4, 5, 6, 15, 16: the first to fifth percent handler (`which` 1 to 5).
  std::function<void(int which, int percent)> Percent;
  // Kind 7: progress in percent.
  std::function<void(int percent)> Progress;
  // Kind 8: data would be lost (causes: 0 other, 1 key violation, 2 validity check, 3 field
  // dropped, 4 value not convertible); may change both flags.
  std::function<void(int cause, const std::string& context, bool& stop_asking, bool& go_on)>
      DataLost;
  // Kind 9: a step with its percent; kind 10: a log line.
  std::function<void(const std::string& step, int percent)> SteppedProgress;
  std::function<void(const std::string& line)> Log;
  // Kind 12: statement progress; the handler may set the abort flag.
  std::function<void(int percent, bool& abort)> StatementProgress;
  // Kind 13: the server moved on to the next statement of a script.
  std::function<void(const TRemoteStatementState& state)> StatementChanged;
};

class TRemoteSession final : public TSessionLink {
 public:
  // The connector opens the socket (OpenTcpSocket when empty). `session` must outlive this object;
  // the client registers itself as the session's link (RemoteClient).
  explicit TRemoteSession(TDataSession& session, TSocketConnector connector = {});
  // Disconnects without logging out and unregisters from the session.
  ~TRemoteSession() override;
  TRemoteSession(const TRemoteSession&) = delete;
  TRemoteSession& operator=(const TRemoteSession&) = delete;

  TDataSession& Session() const { return *session_; }
  void SetLoginHandler(TRemoteLoginHandler handler) { login_handler_ = std::move(handler); }
  void SetTraceHandler(TRemoteTraceHandler handler) { trace_handler_ = std::move(handler); }

  // One wait for reply data lasts the session's time-out; a reply that has not arrived after
  // `steps` waits counts as a lost connection. `step_msecs` < 0 takes the session's time-out.
  void SetReplyWait(int32_t step_msecs, int steps);

  // ---- Connection ----
  // Opens the connection and announces the client (MARL_REMOTECONNECT on any failure). Nothing
  // when connected.
  void Connect();
  // The same with the session id kept; the request under construction is left as it was.
  void Reconnect();
  void Disconnect();
  void EnsureConnected();
  // Logs in with the session's user and password, else asks the login handler. Three refusals
  // raise MARL_REMOTEINVLOGIN; a declining handler disconnects and raises EAbort (a silent abort);
  // any other error reply is raised with the user name.
  void Login();
  // Sends the logout (not awaiting a reply) and disconnects; nothing when not connected.
  void Logout();
  void SendSessionParams();

  // ---- Session settings that the server must hear of ----
  // Each stores the value in the session, which, when it changed and the session is logged in,
  // sends the session parameters again. The lock protocol is sent only to servers of version
  // 30400 or later.
  void SetProgressSteps(uint16_t steps);
  void SetForceBufferFlush(bool value);
  void SetStrictChangeDetection(bool value);
  void SetLockRetryCount(uint8_t value);
  void SetLockWaitTime(uint16_t value);
  void SetLockProtocol(TLockProtocol value);

  // ---- Table passwords, kept by the server ----
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // ---- Requests ----
  void SetRequestCode(int16_t code) { request_.SetCode(code); }
  int16_t GetRequestCode() const { return request_.Code(); }
  void ClearRequest() { request_.Clear(); }
  TRequestBuilder& Request() { return request_; }
  void AddRequestItem(const void* data, size_t length) { request_.AddItem(data, length); }
  // Writes the header, compressing the body unless the session is LAN-type or connecting.
  void FinishRequest();
  // Writes the finished request in chunks of at most 65536 bytes.
  void SendRequest();
  // Receives one reply (a callback reply included) into the last reply.
  void ReceiveReply();
  // SendRequest and ReceiveReply, serving callbacks with the handlers when given; on a lost
  // connection one reconnect and one repetition when that is safe (see above).
  void SendAndReceive(const TRemoteCallbackHandlers* handlers = nullptr);
  // Receives replies and serves callbacks until a reply that is not a callback arrives; returns
  // its error code.
  uint16_t ReceiveReplyServingCallbacks(const TRemoteCallbackHandlers& handlers);

  uint16_t GetReplyErrorCode() const { return reply_.ErrorCode(); }
  const TReplyFrame& LastReply() const { return reply_; }
  // The items of the last reply, from where reading stands.
  TReplyReader& Reply() { return reader_; }
  size_t ReadReplyItem(void* destination, size_t capacity) {
    return reader_.ReadItem(destination, capacity);
  }
  // Raises the last reply's error code with the server name and the reply's six texts.
  void CheckReplyError();

  void Trace(const std::string& line);
  std::string GetServerName() const { return session_->GetServerName(); }
  bool Connecting() const { return connecting_; }
  bool Compresses() const { return !session_->IsLanConnection() && !connecting_; }

 private:
  void OpenConnection(bool reconnect);
  void SendFrame(const TRequestBuilder& request, bool* sent_whole);
  void ServeCallback(const TRemoteCallbackHandlers& handlers);
  void SendAnswer(const std::function<void(TRequestBuilder&)>& items);
  bool AskLogin(std::string& user, std::string& password);
  [[noreturn]] void RaiseLost();

  TDataSession* session_;
  TSocketConnector connector_;
  std::unique_ptr<TRemoteSocket> socket_;
  TRequestBuilder request_;
  TRequestBuilder answer_;
  TReplyFrame reply_;
  TReplyReader reader_;
  std::vector<uint8_t> receive_buffer_;
  bool connecting_ = false;
  int32_t wait_step_msecs_ = -1;
  int wait_steps_ = 4;
  TRemoteLoginHandler login_handler_;
  TRemoteTraceHandler trace_handler_;
};

// The client that carries the session's requests: the one constructed on the session, else one
// made now (which the session keeps and disconnects when it is destroyed).
TRemoteSession& RemoteClient(TDataSession& session);
// The session's client, else null.
TRemoteSession* RemoteClientIfAny(const TDataSession& session);

}  // namespace dorvik::marl

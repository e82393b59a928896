#pragma once
// TRelayClientSocket: one client connection to a middleware server.
//
// Non-blocking: SetActive(true) starts connecting and returns; the events report the outcome
// on the thread's event loop. The socket counts as Active once the server accepted its login.
// Requests made by client datasets wait for their reply while the event loop keeps running
// (so socket events and timers run inside the wait), up to RequestTimeout.
//
// Login modes: lmLoginDialog asks the installed login dialog (a callback the UI layer installs;
// without one, or when it is cancelled, the connection is closed); lmLoginNoDialog sends
// UserName and Password; lmNoLogin sends an empty login, which the server judges like any
// other. With an InstallationSecret, the socket first has the server prove that it holds the
// secret and sends nothing but its challenge before (relay_proof.h); a server that cannot is
// left at once with OnError 10013, and the login carries the socket's own proof, never the
// secret. OnLoginAttempt reports the server's verdict; after a refusal the connection stays
// open until Login() tries again or the socket is closed, and no request is served (a server
// that found no proof of the secret closes it).
//
// Provider broadcasts: after another client's changes to a table were applied, the server names
// the table; OnProviderBroadcast hears it, and so does every broadcast listener (the client
// datasets bound to this socket, which refresh when they registered for them).
//
// Errors carry Windows Sockets codes: 10061 refused, 10060 timed out (also the ConnectTimeout
// running out), 10065 unreachable, 11001 unknown host, 10071 a malformed frame, 10013 a server
// without proof of the installation's secret. The password and the installation secret are
// never logged or shown by this class.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "relay/broadcast_listener.h"
#include "relay/relay_messages.h"
#include "relay/relay_timer.h"
#include "relay/sql_generator.h"

namespace dorvik {

enum TRelayLoginMode : std::uint8_t { lmLoginDialog, lmLoginNoDialog, lmNoLogin };

class TRelayClientSocket {
 public:
  using TNotifyEvent = std::function<void(TRelayClientSocket& sender)>;
  using TErrorEvent =
      std::function<void(TRelayClientSocket& sender, int error_code, const std::string& message)>;
  using TLoginAttemptEvent = std::function<void(TRelayClientSocket& sender, bool verified)>;
  using TCodedParamListEvent =
      std::function<void(TRelayClientSocket& sender, int message_id, const TParams& params)>;
  using TBroadcastEvent = std::function<void(TRelayClientSocket& sender, const std::string& text)>;
  using TUtilityInfoEvent =
      std::function<void(TRelayClientSocket& sender, int code, const std::string& info)>;
  using TCustomSQLSyntaxEvent =
      std::function<void(TRelayClientSocket& sender, TDataSet* dataset, TField& field,
                         std::string& text, bool& handled)>;
  // Fills user name and password; false when cancelled.
  using TLoginDialog = std::function<bool(TRelayClientSocket& sender, std::string& user_name,
                                          std::string& password)>;

  TRelayClientSocket();
  ~TRelayClientSocket();
  TRelayClientSocket(const TRelayClientSocket&) = delete;
  TRelayClientSocket& operator=(const TRelayClientSocket&) = delete;

  std::string Name;
  std::string Address = "127.0.0.1";
  int Port = 9000;
  // Frame bodies to the server are compressed (zlib) when long enough to gain, except over
  // loopback, where compressing costs more than the bytes it saves.
  bool Compression = true;
  TRelayLoginMode LoginMode = lmLoginDialog;
  std::string UserName;
  std::string Password;
  std::string AppName;
  // The installation's secret both sides prove they hold before the login (see the class
  // comment); empty: the login goes at once, and a server may refuse it.
  std::string InstallationSecret;
  int ConnectTimeout = 30000;  // ms
  int RequestTimeout = 60000;  // ms
  // While logged in and quiet for this long, the socket tells the server it is still there, so
  // that the server's idle time-out keeps for clients that are gone. 0: never.
  int KeepAliveInterval = 60000;  // ms
  // Date masks of the socket's literal writer.
  std::string SQLDateMask = "yyyy-mm-dd";
  std::string SQLDateTimeMask = "yyyy-mm-dd hh:nn:ss";

  TNotifyEvent OnConnecting, OnConnect, OnDisconnect;
  TErrorEvent OnError;
  TLoginAttemptEvent OnLoginAttempt;
  TCodedParamListEvent OnCodedParamList;
  TBroadcastEvent OnServerBroadcast;
  // The table another client changed (the text is the table's name).
  TBroadcastEvent OnProviderBroadcast;
  TUtilityInfoEvent OnServerUtilityInfoEvent;
  TCustomSQLSyntaxEvent OnCustomSQLSyntax;

  // The login dialog for lmLoginDialog: this socket's, else the process-wide one.
  TLoginDialog LoginDialog;
  static void SetDefaultLoginDialog(TLoginDialog dialog);

  // Replaces the factory of the connect and request timers (tests fire them by hand).
  void SetTimerFactory(TRelayTimerFactory factory);

  // Connected and logged in.
  bool Active() const;
  // Connected at the transport level (logged in or not).
  bool Connected() const;
  // true: starts connecting (nothing when connecting or connected); false: closes at once,
  // OnDisconnect when it was connected.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Sends the login again (after a refusal), asking the dialog first in lmLoginDialog; connects
  // first when the server closed the connection meanwhile.
  void Login();

  // The server-utility request; the answer arrives in OnServerUtilityInfoEvent.
  void ServerUtilityRequest(int code);
  void SendCodedMessage(int message_id, const std::string& text);
  void SendCodedParamList(int message_id, const TParams& params);

  // The auto-increment value the server's handler gives for `field` of `table` (the one this
  // client's last insert into it received). Raises as Request.
  std::int64_t FetchAutoIncrement(const std::string& table, const std::string& field,
                                  const std::string& database = {});

  // Listeners hear provider broadcasts after OnProviderBroadcast, in the order they were added.
  // A listener must be removed before it is destroyed; adding one twice adds it once.
  void AddBroadcastListener(TRelayBroadcastListener* listener);
  void RemoveBroadcastListener(TRelayBroadcastListener* listener);

  // A request and its reply. Raises ERelayError on an error reply ("[Relay] " + the server's
  // text), when not Active, when the connection drops and after RequestTimeout.
  TRelayReply Request(const TRelayRequest& request);
  // As Request, but a data reply's rows come as one block (TRelayReply::row_block), decoded
  // value by value as they are read, instead of a Variant per value in `rows`.
  TRelayReply RequestRowBlock(const TRelayRequest& request);

  // The literal writer of the datasets bound to this socket (its hook is OnCustomSQLSyntax).
  TRelaySQLGenerator& SQLGenerator();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvik

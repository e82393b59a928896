// TDorvikConnection: the data module's connections. It holds the two middleware sockets (the
// central server, and the local server on 127.0.0.1), binds the remote datasets to one of them,
// connects and logs in, waits for a socket while letting the event loop run, starts the local
// server program when it is not running, and falls back to it when the central connection
// fails, is refused or is lost. It answers the sockets' events (login, the coded parameter
// list, broadcasts, errors, SQL literals).
//
// Waits count ConnectTimer ticks, which follow the process clock (platform/rtl), so a test moves
// the clock instead of waiting. Only the data module's own parts and tests include this header;
// windows reach the connection through the data module (ConnectLocalServer, LoginAndConnect).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/timer.h"
#include "relay/client_socket.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TfrmConnecting;
class TfrmShortMessage;
class TRelayClientDataSet;

class TDorvikConnection {
 public:
  // Names and configures the sockets, binds the data module's datasets to the central socket
  // and the sockets' events to this object. Requires: `dm` outlives it.
  explicit TDorvikConnection(TdmDbiSoloDorvik& dm);
  // Closes both sockets without falling back (the program's end, not a lost connection).
  ~TDorvikConnection();
  TDorvikConnection(const TDorvikConnection&) = delete;
  TDorvikConnection& operator=(const TDorvikConnection&) = delete;

  TRelayClientSocket RelayClientSocket1;  // central server
  TRelayClientSocket RelayClientSocket2;  // local server, 127.0.0.1
  TTimer ConnectTimer;                    // 1000 ms, counts ConnectTicks
  int ConnectTicks = 0;

  // The socket the client works through now: the central one online, else the local one.
  TRelayClientSocket& CurrentSocket();

  // Every remote dataset closed and bound to the central (UseMainSocket) or local socket.
  void UseMainSocket();
  void UseLocalSocket();
  bool IsLocalServerRunning() const;
  // Open the socket and wait until it is active: false (with the message) after the tick limit,
  // when the attempt failed or was halted, or when the program is ending.
  bool WaitMainSocket();
  bool WaitLocalSocket();
  // The three connection routines: to the local server (started when not running), to the
  // central server with the stored login, and to the central server with the login dialog
  // (falling back to the local server when refused or unreachable). Each opens the datasets the
  // session starts with and its timers.
  bool ConnectLocalServer();
  bool ConnectMainServer();
  void LoginAndConnect();
  // Goes to the local server after the central connection failed, was refused or was lost:
  // MainConnectionFailed and HaltConnecting are cleared first so that the switch completes.
  void FallBackToLocalServer();

  // Lets events run until `msecs` have passed on the process clock.
  void WaitMilliseconds(int msecs);
  // Lets events run until `done` holds (true) or `msecs` have passed on the process clock.
  bool WaitUntilOrTimeout(const std::function<bool()>& done, int msecs);

  // Socket events (bound in the constructor).
  void RelayClientSocket1Connecting(TRelayClientSocket& sender);
  void RelayClientSocket1Connect(TRelayClientSocket& sender);
  void RelayClientSocket2Connect(TRelayClientSocket& sender);
  void RelayClientSocket1Disconnect(TRelayClientSocket& sender);
  void RelayClientSocket2Disconnect(TRelayClientSocket& /*sender*/) {}
  void RelayClientSocket1Error(TRelayClientSocket& sender, int error_code);
  void RelayClientSocket1ServerUtilityInfoEvent(TRelayClientSocket& sender);
  void RelayClientSocket2ServerUtilityInfoEvent(TRelayClientSocket& sender);
  void RelayClientSocket1LoginAttempt(TRelayClientSocket& sender, bool verified);
  void RelayClientSocket1CodedParamList(TRelayClientSocket& sender, int message_id,
                                        const TParams& params);
  void RelayClientSocket1ServerBroadcast(TRelayClientSocket& sender, const std::string& text);
  // The SQL literal of a float, currency, date, time or date-time field; other types are left
  // to the middleware. Shared by both sockets.
  void RelayClientSocketCustomSQLSyntax(TDataSet* dataset, TField& field, std::string& text,
                                        bool& handled);
  void ConnectTimerTimer();

  // The administrator's message window while it is waiting to be shown or on screen, or null.
  TfrmShortMessage* BroadcastWindow() const { return broadcast_window_.get(); }
  // The connecting notice of the last central connection attempt, or null.
  TfrmConnecting* ConnectingWindow() const { return connecting_.get(); }
  void HideConnectingWindow();

  // The start-up knows the user and the account list's statement from here on: the list may be
  // read (TdmDbiSoloDorvik::AccountList).
  void PrepareAccountList() { account_list_prepared_ = true; }
  bool AccountListPrepared() const { return account_list_prepared_; }
  // Sets the account list's user (outside personal mode), opens it and sorts it by name.
  void OpenAccountList();

 private:
  // One pass of a socket wait (events run, ConnectTicks follows the clock).
  void WaitPass();
  void StartConnectTicks();
  bool StartLocalServerProgram();
  // The diary and invitation parameters of the connection routines (the user name upper-cased
  // outside personal mode).
  void SetDiaryParameters();
  // sEnteredBy of the five forecast datasets.
  void SetForecastUser(const std::string& user);
  // The datasets a central connection opens, and its timers (ToDoIncoming only online outside
  // personal mode unless `always_incoming`).
  void OpenCentralDataSets(bool always_incoming);
  void UpdateOnlineMenus();

  TdmDbiSoloDorvik& dm_;
  bool account_list_prepared_ = false;
  std::unique_ptr<TfrmConnecting> connecting_;
  std::unique_ptr<TfrmShortMessage> broadcast_window_;
  std::uint64_t tick_origin_ = 0;
  // Counts central socket errors, so that a wait ends when its own attempt failed also after the
  // fall-back to the local server cleared MainConnectionFailed.
  int central_errors_ = 0;
};

// Installs TdlgRelayLogin as every client socket's login dialog: it is shown modally through the
// UiDriver; OK hands the typed user name and password to the socket, Cancel cancels the login.
void InstallRelayLoginDialog();

}  // namespace dorvik

#pragma once
// TLocalServer: the local database server without a window: the server socket, the data module
// it serves and the handlers of the socket's requests. DorvikDbiLocalServer's tray window only
// watches and steers it; the central server stand-in and the benchmarks serve with it alone.
//
// The socket listens on 127.0.0.1 only, on the port ConnectionSettings\LocalPortNo, and accepts
// a login only from a client that proved it holds the installation's secret, after proving it
// first (relay_proof.h). Its requests are carried out one at a time by the handlers below (named
// after the socket events they serve) on the data module given at creation. What a watcher sees
// comes out through three callbacks and the request log:
//   - a request served: Requests.OnAdd (while the log is enabled);
//   - a user connected, logged in or disconnected: OnUserListChange, after the row of UserDataSet;
//   - a client error (a peer that broke the protocol): OnClientError.
// The program ends after a client disconnects once RunningOptions\DorvikRunning is false:
// OnEndRequested asks its owner to end it. Settings are read from the settings store at each use:
// the client writes them from its own process.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localserver/server/dm_relay_data_module.h"
#include "localserver/server/request_log.h"
#include "relay/client_dataset.h"
#include "relay/server_socket.h"

namespace dorvik {

// The directory a "Path=<dir>" argument names (the first argument that starts with "Path=", any
// case; the text after it), or an empty text when no argument does. An argument that holds
// "Path=" further on (another program's switch) names none.
std::string PathArgument(const std::vector<std::string>& arguments);

// The port a LocalPortNo text gives: its value when it is a whole number from 1 to 65535, else
// nullopt.
std::optional<int> PortNumber(const std::string& text);
// Why PortNumber gives no port for `text`: "not a whole number" or "out of range (1 to
// 65535)"; empty when it gives one.
std::string PortProblem(const std::string& text);

class TLocalServer {
 public:
  static constexpr int kDefaultPort = 9001;
  // ms from connecting to a verified login.
  static constexpr int kLoginTimeout = 5000;
  // The label the socket reports as its database.
  static constexpr const char* kDataBaseLabel = "DorvikMarl";

  // `module` (the main data module) outlives the server. `arguments` are the program's arguments
  // after its name (the socket's threading options, "Path=").
  TLocalServer(TRelayDataModule& module, std::vector<std::string> arguments);
  ~TLocalServer();
  TLocalServer(const TLocalServer&) = delete;
  TLocalServer& operator=(const TLocalServer&) = delete;

  // Registers the data module and the handlers, reads the port and opens the socket. Returns the
  // port listened on. A LocalPortNo that is not a port number is reported (standard error and
  // OnClientError) and DefaultPort is listened on instead. Raises ERelayError when the port
  // cannot be listened on.
  int Start();
  // The port Start listened on (0 before).
  int Port() const { return port_; }
  // The data module's table directory.
  std::string Directory() const { return module_.Directory(); }

  // The request log's step: a failure to log goes to OnClientError.
  void LogRequest(const std::string& line);
  // Sends `text` to the client as an error (when `client` is given) and logs it.
  void ReportToClient(TRelayServerClient* client, const std::string& text);
  // The program's exception handler: a peer's protocol errors to OnClientError, others to the
  // request log. Keeps the (redacted) message as LastError.
  void HandleException(const std::exception& error);

  // ---- Socket events (each raises to report to the client) ----
  void RelayServerSocket1SubmitSQL(TRelayServerClient& client, TDataSet* query,
                                   const std::string& database, const std::string& sql,
                                   TRelaySelectOptions options, const TParams& params);
  void RelayServerSocket1ExecSQLParamList(TRelayServerClient& client, TDataSet* query,
                                          const std::string& sql, bool& result,
                                          std::string& error_message, const TParams& params);
  void RelayServerSocket1TransactionBegin(TRelaySession* session, const std::string& name);
  void RelayServerSocket1TransactionEnd(TRelaySession* session, bool success);
  void RelayServerSocket1InsertAutoIncrementFetch(TRelayServerClient& client,
                                                  const std::string& table,
                                                  const std::string& field, std::int64_t& value);
  void RelayServerSocket1FetchBlobEvent(TRelayServerClient& client, TDataSet* query,
                                        const std::string& table, const std::string& field,
                                        const std::string& where, std::vector<std::uint8_t>& data);
  void RelayServerSocket1FetchMetaData(TRelayServerClient& client, int request,
                                       const std::string& arg1);
  void RelayMetaDataTables(TRelayServerClient* client);
  void ProviderConvertParams(TRelayProvider& provider, TParams& params, bool& converted);
  void ProviderSetParams(TRelayProvider& provider, const TParams& params);
  void RelayServerSocket1ClientLogin(const TRelayLogin& login, bool& verified);
  void RelayServerSocket1ClientDBLogin(const TRelayLogin& login, bool& verified,
                                       std::unique_ptr<TRelaySession>& session);
  void RelayServerSocket1CodedMessage(int message_id);
  void RelayServerSocket1UserListchange(TRelayServerClient& client, TRelayUserState state);
  void RelayServerSocket1ClientDisconnect(TRelayServerClient& client);
  void RelayServerSocket1ThreadedDBSupplyQuery(TRelayServerClient& client, TRelayDBAction action,
                                               bool create_new, TDataSet*& query,
                                               TRelaySelectOptions options);
  void RelayServerSocket1ThreadedDBSupplySession(std::unique_ptr<TRelaySession>& session);
  void RelaySQLGenerator1CustomSQLSyntax(TField& field, std::string& text, bool& handled);

  // ---- Components ----
  TRelayServerSocket RelayServerSocket1;
  TRequestLog Requests;
  // The connected users' activity (address, "Login"/"Connected"/"Disconnected", time).
  TRelayClientDataSet UserDataSet;
  TRelayClientDataSet DBMSDataSet;
  TRelayClientDataSet TableDataSet;
  TRelayClientDataSet ColumnDataSet;

  // The port listened on when LocalPortNo gives none (tests give a free one).
  int DefaultPort = kDefaultPort;

  // ---- What a watcher sees ----
  std::function<void(TRelayServerClient& client, TRelayUserState state)> OnUserListChange;
  std::function<void(const std::string& text)> OnClientError;
  std::function<void()> OnEndRequested;

  // The last error the exception handler kept.
  const std::string& LastError() const { return last_error_; }

 private:
  void SetupDataSets();
  void ConnectHandlers();
  void FillDBMSInfo();
  // The data module serving a request of `client` (the main one in the single-session model).
  TRelayDataModule& ModuleOf(TRelaySession* session) const;
  marl::TMarlQuery& QueryOf(TDataSet* query) const;
  // Records the value the engine gave an INSERT that just ran for `client`.
  void NoteInsert(TRelayServerClient& client, TRelayDataModule& module, const std::string& sql);

  TRelayDataModule& module_;
  std::vector<std::string> arguments_;
  std::string last_error_;
  int port_ = 0;
  // The values the engine gave each client's last INSERT into each table (upper-case name).
  std::map<int, std::map<std::string, std::int64_t>> inserted_;
};

}  // namespace dorvik

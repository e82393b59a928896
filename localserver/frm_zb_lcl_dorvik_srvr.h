#pragma once
// TfrmZBLclDorvikSrvr: the window of DorvikDbiLocalServer and the server socket it holds.
//
// The program starts hidden with an icon in the tray; where the desktop has no tray (or runs
// offscreen) it serves with the window hidden all the same. The socket listens on 127.0.0.1
// only, on the port ConnectionSettings\LocalPortNo, and accepts a login only with the
// installation's secret. Its requests are carried out one at a time by the handlers below
// (named after the socket events they serve) on the data module given at creation.
//
// The window shows the requests served (while "Show Client Requests Tab" is checked, which also
// writes them to the request log), the connected users, client errors and the port, lets the
// operator broadcast a short message, change the port and end the program.
//
// Settings are read from the settings store at each use: the client writes them from its own
// process. The program ends after a client disconnects once RunningOptions\DorvikRunning is
// false.

#include <QListWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localserver/dm_relay_data_module.h"
#include "localserver/request_log.h"
#include "platform/db/data_source.h"
#include "platform/relay/client_dataset.h"
#include "platform/relay/server_socket.h"
#include "platform/ui/form.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace dorvik {

class TDBGrid;
class TTrayIcon;

// The directory a "Path=<dir>" argument names (the first argument holding "Path=", any case;
// the text after its first "="), or an empty text when no argument does.
std::string PathArgument(const std::vector<std::string>& arguments);

// The port a LocalPortNo text gives: its value when it is a whole number from 1 to 65535, else
// nullopt.
std::optional<int> PortNumber(const std::string& text);

class TfrmZBLclDorvikSrvr : public TForm {
  Q_OBJECT

 public:
  static constexpr int kDefaultPort = 9001;
  // The label the socket reports as its database.
  static constexpr const char* kDataBaseLabel = "DorvikMarl";

  // Builds the window's controls; `module` (the main data module) outlives the window.
  // `arguments` are the program's arguments after its name.
  TfrmZBLclDorvikSrvr(TRelayDataModule& module, std::vector<std::string> arguments);
  ~TfrmZBLclDorvikSrvr() override;

  // The window's creation: tray icon, handlers, socket switches, port, caption, metadata, and
  // the socket listening. Raises ERelayError when the port cannot be listened on.
  void FormCreate();
  // Every showing: hides the two optional pages and switches the request log off.
  void FormShow();

  // Ends the program: TApplication::Terminate (and OnTerminate, which tests use).
  void TerminateProgram();
  std::function<void()> OnTerminate;

  // ---- Window actions ----
  void mnuShowClientRequestsClick();
  void mnuShowConnectedUsersClick();
  void mnuDisplayHelpClick();
  void btnSaveToFileClick();
  void btnSendClick();
  void btnChangePortClick();
  void btnSetPortClick();
  void TrayOpenClick();
  void TrayHideClick();
  void TrayTerminateClick();
  void TrayDblClick();

  // ---- The log step and the error handler ----
  void LogRequest(const std::string& line);
  // Sends `text` to the client as an error (when `client` is given) and logs it.
  void ReportToClient(TRelayServerClient* client, const std::string& text);
  // The application's exception handler: socket errors to the "Client Errors" page, others
  // to the request log.
  void AppException(const std::exception& error);

  // ---- Socket events (each raises to report to the client) ----
  void RelayServerSocket1SubmitSQL(TRelayServerClient& client, TDataSet* query,
                                   const std::string& database, const std::string& sql,
                                   const TParams& params);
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
  TRelayClientDataSet UserDataSet;
  TDataSource dsUserDataSet;
  TRelayClientDataSet DBMSDataSet;
  TRelayClientDataSet TableDataSet;
  TRelayClientDataSet ColumnDataSet;

  QTabWidget* PageControl = nullptr;
  QWidget* MemoTabsheet = nullptr;
  QPlainTextEdit* mRequests = nullptr;
  QPushButton* btnSaveToFile = nullptr;
  QWidget* ConnectedTabSheet = nullptr;
  TDBGrid* UserGrid = nullptr;
  QWidget* TabSheet3 = nullptr;
  QPlainTextEdit* ErrorMemo = nullptr;
  QWidget* TabSheet1 = nullptr;
  QPlainTextEdit* memShortMessage = nullptr;
  QPushButton* btnSend = nullptr;
  QWidget* TabSheet2 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QWidget* TabSheet4 = nullptr;
  QLabel* lblPort = nullptr;
  QPushButton* btnChangePort = nullptr;
  QLabel* lblNewPort = nullptr;
  QLineEdit* txtPortNo = nullptr;
  QPushButton* btnSetPort = nullptr;
  QAction* mnuShowClientRequests = nullptr;
  QAction* mnuShowConnectedUsers = nullptr;
  QAction* mnuDisplayHelp = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  QMenu* TrayMenu = nullptr;
  QAction* mnuTrayOpen = nullptr;
  QAction* mnuTrayHide = nullptr;
  QAction* mnuTrayTerminate = nullptr;

  // The port listened on when LocalPortNo is not a whole number (tests give a free one).
  int DefaultPort = kDefaultPort;

  // The last error the exception handler kept.
  const std::string& LastError() const { return last_error_; }
  // Whether the tray icon is shown (false where the desktop has no tray).
  bool InTray() const { return in_tray_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void SetupPages();
  void SetupMenus();
  void SetupTray();
  void SetupDataSets();
  void ConnectHandlers();
  void FillDBMSInfo();
  void RefreshUserList();
  void SetPageVisible(QWidget* page, bool visible);
  // The data module serving a request of `client` (the main one in the single-session model).
  TRelayDataModule& ModuleOf(TRelaySession* session) const;
  marl::TMarlQuery& QueryOf(TDataSet* query) const;
  // Records the value the engine gave an INSERT that just ran for `client`.
  void NoteInsert(TRelayServerClient& client, TRelayDataModule& module, const std::string& sql);

  TRelayDataModule& module_;
  std::vector<std::string> arguments_;
  std::string last_error_;
  bool in_tray_ = false;
  // The values the engine gave each client's last INSERT into each table (upper-case name).
  std::map<int, std::map<std::string, std::int64_t>> inserted_;
};

}  // namespace dorvik

#pragma once
// TfrmZBLclDorvikSrvr: the window of DorvikDbiLocalServer over the server object it watches and
// steers (localserver/server/local_server.h), which serves without it.
//
// The program starts hidden with an icon in the tray; where the desktop has no tray (or runs
// offscreen) it serves with the window hidden all the same.
//
// The window shows the requests served (while "Show Client Requests Tab" is checked, which also
// writes them to the request log), the connected users, client errors and the port, lets the
// operator broadcast a short message, change the port and end the program.

#include <QListWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localserver/server/local_server.h"
#include "platform/db/data_source.h"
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

class TfrmZBLclDorvikSrvr : public TForm {
  Q_OBJECT

 public:
  static constexpr int kDefaultPort = TLocalServer::kDefaultPort;

  // Builds the window's controls over `server`, which outlives the window and is not started yet.
  explicit TfrmZBLclDorvikSrvr(TLocalServer& server);
  ~TfrmZBLclDorvikSrvr() override;

  // The window's creation: tray icon, the exception handler, the server's start (handlers,
  // socket switches, port, metadata, the socket listening) and the caption. Raises ERelayError
  // when the port cannot be listened on.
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

  // ---- The log step and the error handler (the server's) ----
  void LogRequest(const std::string& line) { server_.LogRequest(line); }
  // The application's exception handler: socket errors to the "Client Errors" page, others
  // to the request log.
  void AppException(const std::exception& error) { server_.HandleException(error); }

  // ---- Components (the server's, and the window's own) ----
  TRelayServerSocket& RelayServerSocket1;
  TRequestLog& Requests;
  TRelayClientDataSet& UserDataSet;
  TDataSource dsUserDataSet;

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
  int& DefaultPort;

  // The last error the exception handler kept.
  const std::string& LastError() const { return server_.LastError(); }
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
  void RefreshUserList();
  void SetPageVisible(QWidget* page, bool visible);

  TLocalServer& server_;
  bool in_tray_ = false;
};

}  // namespace dorvik

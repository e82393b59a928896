// The server window: its pages, menus and tray icon, its creation and showing, the request log's
// page, the port change, the broadcast and the user list, over the server object.

#include "localserver/window/frm_zb_lcl_dorvik_srvr.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Starts the caption that FormCreate builds and also titles the port messages and the help notice,
// so a change here shows in all of those places.
constexpr char kCaption[] = "Dorvik Server";
constexpr char kTrayHint[] = "Local Dorvik Server";

// The tray and window icon: the desktop theme's server icon, else a small drawn one.
QIcon LocalServerIcon() {
  QIcon icon = QIcon::fromTheme(QStringLiteral("network-server"));
  if (!icon.isNull()) return icon;
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x2e, 0x6d, 0xb4));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(4, 2, 24, 28, 4, 4);
  painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
  // Draws three bars with their tops at y 6, 14 and 22, each 4 pixels high, so they sit 4 pixels
  // apart inside the body that spans y 2 to 30.
  for (int row = 0; row < 3; ++row) painter.drawRect(8, 6 + row * 8, 16, 4);
  painter.setBrush(QColor(0x5c, 0xd6, 0x5c));
  painter.drawEllipse(21, 24, 4, 4);
  return QIcon(pixmap);
}

// Offscreen and minimal platforms have neither a screen nor a tray.
bool HeadlessPlatform() {
  QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

// The reference members bind to the server's own objects, so the window and the server work on the
// same log, socket and user dataset. The server must therefore outlive the window.
TfrmZBLclDorvikSrvr::TfrmZBLclDorvikSrvr(TLocalServer& server)
    : RelayServerSocket1(server.RelayServerSocket1),
      Requests(server.Requests),
      UserDataSet(server.UserDataSet),
      DefaultPort(server.DefaultPort),
      server_(server) {
  SetName("frmZBLclDorvikSrvr");
  SetCaption(kCaption);
  setWindowIcon(LocalServerIcon());
  resize(640, 420);
  dsUserDataSet.SetName("dsUserDataSet");
  dsUserDataSet.SetDataSet(&UserDataSet);
  // The controls must exist before the handlers below are set, because those handlers write to
  // mRequests, ErrorMemo and CheckListBox1 without testing them for null.
  SetupPages();
  SetupMenus();
  Requests.OnAdd = [this](const std::string& line) {
    mRequests->appendPlainText(QString::fromStdString(line));
  };
  // OnAdd appends one line, while this rewrites the whole page from the log's lines; an empty log
  // therefore empties the page.
  Requests.OnReset = [this] {
    QStringList lines;
    for (const std::string& line : Requests.Lines()) lines << QString::fromStdString(line);
    mRequests->setPlainText(lines.join(QLatin1Char('\n')));
  };
  server_.OnClientError = [this](const std::string& text) {
    ErrorMemo->appendPlainText(QString::fromStdString(text));
  };
  // The client and its new state are ignored, since the list is rebuilt from the socket's clients
  // at each change.
  server_.OnUserListChange = [this](TRelayServerClient&, TRelayUserState) { RefreshUserList(); };
  server_.OnEndRequested = [this] { TerminateProgram(); };
}

// The server and the application can live on after the window, and their handlers hold this
// window's pointer. They are cleared here, before the controls they write to are destroyed.
TfrmZBLclDorvikSrvr::~TfrmZBLclDorvikSrvr() {
  Requests.OnAdd = nullptr;
  Requests.OnReset = nullptr;
  server_.OnClientError = nullptr;
  server_.OnUserListChange = nullptr;
  server_.OnEndRequested = nullptr;
  if (TrayIcon != nullptr) TrayIcon->SetVisible(false);
  if (TApplication* app = ApplicationOrNull()) {
    // The application forgets the window only if this one is its main form; another form in that
    // role stays.
    if (app->MainForm() == this) app->SetMainForm(nullptr);
    app->OnException = nullptr;
  }
}

// ---- Building the window ----------------------------------------------------------------------

void TfrmZBLclDorvikSrvr::SetupPages() {
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(6, 6, 6, 6);
  PageControl = NewControl<QTabWidget>(ClientArea(), "PageControl");
  layout->addWidget(PageControl);

  // The page is created without a parent, and addTab below reparents it to the tab widget, which
  // owns it from then on. The other pages are built the same way.
  MemoTabsheet = NewControl<QWidget>(nullptr, "MemoTabsheet");
  auto* memo_layout = new QVBoxLayout(MemoTabsheet);
  mRequests = NewControl<QPlainTextEdit>(MemoTabsheet, "mRequests");
  mRequests->setReadOnly(true);
  // With wrapping off each request keeps to one line, and the horizontal bar reaches the end of
  // long ones.
  mRequests->setLineWrapMode(QPlainTextEdit::NoWrap);
  mRequests->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mRequests->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_layout->addWidget(mRequests);
  btnSaveToFile = NewControl<QPushButton>(MemoTabsheet, "btnSaveToFile", "Save To File");
  auto* save_row = new QHBoxLayout;
  save_row->addStretch();
  save_row->addWidget(btnSaveToFile);
  memo_layout->addLayout(save_row);
  PageControl->addTab(MemoTabsheet, "Client Requests");

  ConnectedTabSheet = NewControl<QWidget>(nullptr, "ConnectedTabSheet");
  auto* users_layout = new QVBoxLayout(ConnectedTabSheet);
  UserGrid = NewControl<TDBGrid>(ConnectedTabSheet, "UserGrid");
  // The grid reaches the user dataset only through this source, which the constructor has already
  // connected to the dataset.
  UserGrid->SetDataSource(&dsUserDataSet);
  UserGrid->Columns().Add("Address", "Address", 120);
  UserGrid->Columns().Add("Activity", "Activity", 140);
  UserGrid->Columns().Add("Date", "Date of Action", 170);
  users_layout->addWidget(UserGrid);
  PageControl->addTab(ConnectedTabSheet, "Connected Users");

  TabSheet3 = NewControl<QWidget>(nullptr, "TabSheet3");
  auto* errors_layout = new QVBoxLayout(TabSheet3);
  ErrorMemo = NewControl<QPlainTextEdit>(TabSheet3, "ErrorMemo");
  ErrorMemo->setReadOnly(true);
  errors_layout->addWidget(ErrorMemo);
  PageControl->addTab(TabSheet3, "Client Errors");

  TabSheet1 = NewControl<QWidget>(nullptr, "TabSheet1");
  auto* messages_layout = new QVBoxLayout(TabSheet1);
  auto* message_label =
      NewControl<QLabel>(TabSheet1, "lblShortMessage", "Short Message to all online clients");
  memShortMessage = NewControl<QPlainTextEdit>(TabSheet1, "memShortMessage");
  message_label->setBuddy(memShortMessage);
  btnSend = NewControl<QPushButton>(TabSheet1, "btnSend", "Send");
  btnSend->setDefault(true);
  messages_layout->addWidget(message_label);
  messages_layout->addWidget(memShortMessage);
  auto* send_row = new QHBoxLayout;
  send_row->addStretch();
  send_row->addWidget(btnSend);
  messages_layout->addLayout(send_row);
  PageControl->addTab(TabSheet1, "Messages");

  TabSheet2 = NewControl<QWidget>(nullptr, "TabSheet2");
  auto* info_layout = new QVBoxLayout(TabSheet2);
  auto* info_label = NewControl<QLabel>(TabSheet2, "lblUserInfo",
                                        "Connected user info (I.P.Address/User name/Program name)");
  CheckListBox1 = NewControl<QListWidget>(TabSheet2, "CheckListBox1");
  CheckListBox1->setSortingEnabled(true);
  info_label->setBuddy(CheckListBox1);
  info_layout->addWidget(info_label);
  info_layout->addWidget(CheckListBox1);
  PageControl->addTab(TabSheet2, "Users");

  TabSheet4 = NewControl<QWidget>(nullptr, "TabSheet4");
  auto* options_layout = new QVBoxLayout(TabSheet4);
  auto* port_row = new QHBoxLayout;
  port_row->addWidget(
      NewControl<QLabel>(TabSheet4, "lblRunningOnPort", "Running on Port Number - "));
  lblPort = NewControl<QLabel>(TabSheet4, "lblPort");
  port_row->addWidget(lblPort);
  port_row->addStretch();
  options_layout->addLayout(port_row);
  auto* change_row = new QHBoxLayout;
  btnChangePort = NewControl<QPushButton>(TabSheet4, "btnChangePort", "Change Port No...");
  change_row->addWidget(btnChangePort);
  change_row->addStretch();
  options_layout->addLayout(change_row);
  lblNewPort = NewControl<QLabel>(TabSheet4, "lblNewPort", "Type in your new Port Number");
  txtPortNo = NewControl<QLineEdit>(TabSheet4, "txtPortNo");
  // Five characters hold the highest port, 65535. Nothing here keeps out letters or larger
  // numbers, so btnSetPortClick checks the text.
  txtPortNo->setMaxLength(5);
  lblNewPort->setBuddy(txtPortNo);
  btnSetPort = NewControl<QPushButton>(TabSheet4, "btnSetPort", "...");
  // The width is that of four dots plus 16 pixels, measured in the button's own font, so the
  // three-dot label fits whatever the font size.
  btnSetPort->setFixedWidth(btnSetPort->fontMetrics().horizontalAdvance(QStringLiteral("....")) +
                            16);
  auto* new_port_row = new QHBoxLayout;
  new_port_row->addWidget(lblNewPort);
  new_port_row->addWidget(txtPortNo);
  new_port_row->addWidget(btnSetPort);
  new_port_row->addStretch();
  options_layout->addLayout(new_port_row);
  options_layout->addStretch();
  // The entry controls start hidden. btnChangePortClick shows them once the operator has agreed,
  // and btnSetPortClick hides them again.
  for (QWidget* w : std::initializer_list<QWidget*>{lblNewPort, txtPortNo, btnSetPort}) w->hide();
  PageControl->addTab(TabSheet4, "Running Options");

  connect(btnSaveToFile, &QPushButton::clicked, this, [this] { btnSaveToFileClick(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
  connect(btnChangePort, &QPushButton::clicked, this, [this] { btnChangePortClick(); });
  connect(btnSetPort, &QPushButton::clicked, this, [this] { btnSetPortClick(); });
  // Return in the port box takes the same path as the button beside it.
  connect(txtPortNo, &QLineEdit::returnPressed, this, [this] { btnSetPortClick(); });
}

void TfrmZBLclDorvikSrvr::SetupMenus() {
  QMenu* options = menuBar()->addMenu("&Server Options");
  options->setObjectName("mnuServerOptions");
  mnuShowClientRequests = options->addAction("Show Client &Requests Tab");
  mnuShowClientRequests->setObjectName("mnuShowClientRequests");
  mnuShowClientRequests->setCheckable(true);
  mnuShowConnectedUsers = options->addAction("Show &Connected Users Tab");
  mnuShowConnectedUsers->setObjectName("mnuShowConnectedUsers");
  mnuShowConnectedUsers->setCheckable(true);
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  mnuDisplayHelp = help->addAction("&Display Help");
  mnuDisplayHelp->setObjectName("mnuDisplayHelp");
  mnuDisplayHelp->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
  // The menu items toggle their check marks themselves, so Qt's own toggling is undone first.
  connect(mnuShowClientRequests, &QAction::triggered, this, [this] {
    // Starting unchecked, Qt's click sets the mark, this line takes it off, and the handler sets
    // it again and shows the page. Without this line the handler would find the mark set and hide
    // the page instead. setChecked does not emit triggered, so the slot does not call itself.
    mnuShowClientRequests->setChecked(!mnuShowClientRequests->isChecked());
    mnuShowClientRequestsClick();
  });
  connect(mnuShowConnectedUsers, &QAction::triggered, this, [this] {
    mnuShowConnectedUsers->setChecked(!mnuShowConnectedUsers->isChecked());
    mnuShowConnectedUsersClick();
  });
  connect(mnuDisplayHelp, &QAction::triggered, this, [this] { mnuDisplayHelpClick(); });

  // The tray menu is built even where no tray exists, so TrayMenu is set after construction while
  // TrayIcon may stay null.
  TrayMenu = new QMenu(this);
  TrayMenu->setObjectName("TrayMenu");
  mnuTrayOpen = TrayMenu->addAction("Open");
  mnuTrayOpen->setObjectName("mnuTrayOpen");
  mnuTrayHide = TrayMenu->addAction("Hide");
  mnuTrayHide->setObjectName("mnuTrayHide");
  TrayMenu->addSeparator();
  mnuTrayTerminate = TrayMenu->addAction("Terminate");
  mnuTrayTerminate->setObjectName("mnuTrayTerminate");
  connect(mnuTrayOpen, &QAction::triggered, this, [this] { TrayOpenClick(); });
  connect(mnuTrayHide, &QAction::triggered, this, [this] { TrayHideClick(); });
  connect(mnuTrayTerminate, &QAction::triggered, this, [this] { TrayTerminateClick(); });
}

// On the early return TrayIcon stays null and in_tray_ false, which is why the show and hide
// events and the destructor test the pointer before using it.
void TfrmZBLclDorvikSrvr::SetupTray() {
  in_tray_ = false;
  if (HeadlessPlatform() || !TTrayIcon::TrayAvailable()) return;
  TrayIcon = new TTrayIcon(this);
  TrayIcon->setObjectName("TrayIcon");
  TrayIcon->SetIcon(LocalServerIcon());
  TrayIcon->SetHint(kTrayHint);
  // The menu is attached at once because the window is still hidden at this point; showEvent takes
  // it off and hideEvent puts it back.
  TrayIcon->SetPopupMenu(TrayMenu);
  TrayIcon->OnDblClick = [this] { TrayDblClick(); };
  TrayIcon->SetVisible(true);
  in_tray_ = true;
}

// ---- Creation and showing ---------------------------------------------------------------------

void TfrmZBLclDorvikSrvr::FormCreate() {
  hide();
  // Where no tray exists the server still serves, hidden, as it does at every start.
  SetupTray();
  // The handler is in place before the server starts. A failure raised by Start itself is not
  // caught here and goes to the caller of FormCreate.
  if (TApplication* app = ApplicationOrNull()) {
    app->OnException = [this](const std::exception& error) { AppException(error); };
  }

  // The label and the caption use the port that Start returns, not the stored setting. When Start
  // raises, both keep their earlier text.
  const int port = server_.Start();
  lblPort->setText(QString::number(port));
  std::string caption = std::string(kCaption) + "- Listening on port " + std::to_string(port);
  // The suffix depends on the threading model: port 1234 with a pool of 10 gives "Dorvik Server-
  // Listening on port 1234 10 Sessions ". A model not named here leaves the caption without a
  // suffix.
  switch (RelayServerSocket1.ThreadingModel) {
    case tmSingleSession:
      caption += " using " + server_.Directory();
      break;
    case tmPooledSessions:
      caption += " " + std::to_string(RelayServerSocket1.PoolSize) + " Sessions ";
      break;
    case tmPersistentSessions:
      caption += " Persistent Threaded Sessions";
      break;
  }
  SetCaption(caption);
}

// Only the tab is hidden. The page stays in the tab widget, so its index can still be found and
// its controls can still be written to.
void TfrmZBLclDorvikSrvr::SetPageVisible(QWidget* page, bool visible) {
  PageControl->setTabVisible(PageControl->indexOf(page), visible);
}

// The check marks are reset together with the pages and the log, because the click handlers take
// the next state from the mark. A mark left set over a hidden page would make the next click hide
// it again.
void TfrmZBLclDorvikSrvr::FormShow() {
  SetPageVisible(MemoTabsheet, false);
  SetPageVisible(ConnectedTabSheet, false);
  Requests.SetEnabled(false);
  mnuShowClientRequests->setChecked(false);
  mnuShowConnectedUsers->setChecked(false);
}

void TfrmZBLclDorvikSrvr::showEvent(QShowEvent* event) {
  // Runs before the base class handles the event, so the optional pages are already hidden when
  // the form does its own showing work.
  FormShow();
  // The tray icon answers only while the window is hidden.
  if (TrayIcon != nullptr) TrayIcon->SetPopupMenu(nullptr);
  TForm::showEvent(event);
}

void TfrmZBLclDorvikSrvr::hideEvent(QHideEvent* event) {
  // Gives the tray icon its menu back, so that Open and Terminate can be reached while no window
  // is on screen.
  if (TrayIcon != nullptr) TrayIcon->SetPopupMenu(TrayMenu);
  TForm::hideEvent(event);
}

void TfrmZBLclDorvikSrvr::DoClose(TCloseAction& action) {
  // The close box ends the program without a question.
  TForm::DoClose(action);
  TerminateProgram();
}

// The one way out for the close box, the tray's Terminate item and the server's own request to
// end. OnTerminate runs first, and without an application object it is all that happens.
void TfrmZBLclDorvikSrvr::TerminateProgram() {
  if (OnTerminate) OnTerminate();
  if (TApplication* app = ApplicationOrNull()) app->Terminate();
}

// ---- Menus, tray and buttons ------------------------------------------------------------------

void TfrmZBLclDorvikSrvr::mnuShowClientRequestsClick() {
  bool checked = !mnuShowClientRequests->isChecked();
  mnuShowClientRequests->setChecked(checked);
  // The log is cleared on switching either way, before it is enabled, so each period of logging
  // begins with no lines from the one before.
  Requests.Clear();
  SetPageVisible(MemoTabsheet, checked);
  Requests.SetEnabled(checked);
  if (checked) PageControl->setCurrentWidget(MemoTabsheet);
}

void TfrmZBLclDorvikSrvr::mnuShowConnectedUsersClick() {
  // Unlike the requests item, this changes only the page. The user dataset is neither cleared nor
  // switched off, so the grid shows its present rows when the page returns.
  bool checked = !mnuShowConnectedUsers->isChecked();
  mnuShowConnectedUsers->setChecked(checked);
  SetPageVisible(ConnectedTabSheet, checked);
  if (checked) PageControl->setCurrentWidget(ConnectedTabSheet);
}

void TfrmZBLclDorvikSrvr::mnuDisplayHelpClick() {
  // The help files have no stand-in here: the user is told so, as F1 tells.
  ShowHelp(kCaption);
}

void TfrmZBLclDorvikSrvr::btnSaveToFileClick() { Requests.SaveToFile(); }

// Only a completely empty box is refused; the text is not trimmed, so a message of spaces is sent.
// The box keeps its text, and pressing Send again repeats the broadcast.
void TfrmZBLclDorvikSrvr::btnSendClick() {
  std::string text = memShortMessage->toPlainText().toStdString();
  if (text.empty()) return;
  try {
    RelayServerSocket1.Broadcast(text);
  } catch (const std::exception&) {
    // A client that cannot be reached must not stop the message to the others.
  }
}

void TfrmZBLclDorvikSrvr::btnChangePortClick() {
  TModalResult answer = MessageBox(
      "Before you change the Port number then all users must also change their Port settings.\n"
      "Users can change their port setting in the Preferences\\Connection Options Window.\n"
      "Are you sure you still want to change the Port?",
      kCaption, TMsgIcon::Question, TMsgButtons::YesNoCancel);
  // No and Cancel both leave the entry controls hidden and the stored port untouched.
  if (answer != mrYes) return;
  for (QWidget* w : std::initializer_list<QWidget*>{lblNewPort, txtPortNo, btnSetPort}) w->show();
  txtPortNo->setFocus();
}

void TfrmZBLclDorvikSrvr::btnSetPortClick() {
  std::string text = Trim(txtPortNo->text().toStdString());
  // Text that PortNumber rejects, such as an empty box, is replaced by the constant kDefaultPort,
  // not by the DefaultPort member, which can hold another value. The operator sees the
  // substitution only in the label.
  if (!PortNumber(text)) text = std::to_string(kDefaultPort);
  TRegIniFile().WriteString("ConnectionSettings", "LocalPortNo", text);
  // The label now shows the stored port, while the caption still names the one the server started
  // with, which stays in use until the restart.
  lblPort->setText(QString::fromStdString(text));
  for (QWidget* w : std::initializer_list<QWidget*>{lblNewPort, txtPortNo, btnSetPort}) w->hide();
  MessageBox("You must shut down the server and restart for the change to take effect", kCaption,
             TMsgIcon::Information);
}

void TfrmZBLclDorvikSrvr::TrayOpenClick() { Show(); }

void TfrmZBLclDorvikSrvr::TrayHideClick() { hide(); }

// Only opens the window. On a visible one a double click does nothing, so it does not reset the
// optional pages.
void TfrmZBLclDorvikSrvr::TrayDblClick() {
  if (!isVisible()) Show();
}

void TfrmZBLclDorvikSrvr::TrayTerminateClick() {
  TModalResult answer = MessageBox(
      "Are you sure you want to close the Dorvik local server ?\n"
      "Closing this program will prevent you working in offline mode",
      "Dorvik", TMsgIcon::Question, TMsgButtons::YesNoCancel);
  // Ends the program only on a clear Yes. The close box goes to TerminateProgram without this
  // question.
  if (answer == mrYes) TerminateProgram();
}

// ---- The user list ----------------------------------------------------------------------------

void TfrmZBLclDorvikSrvr::RefreshUserList() {
  // The list is built anew each time, so check marks and the selection do not survive a change of
  // users.
  CheckListBox1->clear();
  for (TRelayServerClient* client : RelayServerSocket1.Clients()) {
    // The socket's list can still hold a client whose connection has ended; such a client gets no
    // entry.
    if (!client->Connected()) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(
        client->RemoteAddress() + "/" + client->UserName() + "/" + client->AppName()));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so the flag alone would not
    // show one.
    item->setCheckState(Qt::Unchecked);
    // The list widget takes ownership of the item and places it by the sort order, not at the end.
    CheckListBox1->addItem(item);
  }
}

}  // namespace dorvik

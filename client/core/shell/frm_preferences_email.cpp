// The preferences' "E-mail" page: the account mail is sent and read through (the settings
// section EMailClient), and its "Test", which connects as the page says before anything is kept.
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "client/core/base/cde_captions.h"
#include "client/core/shell/frm_preferences.h"
#include "platform/office/imap_client.h"
#include "platform/office/mail_account.h"
#include "platform/office/smtp_client.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

using office::kMailSettingsSection;
using office::TTlsMode;

// The settings' names of the page's text boxes, in the order they are written.
struct TextSetting {
  // A pointer to member, not to a widget, so the table can be a constant that exists before any
  // dialog does; the box is reached with this->*box once SetupEMailAccountPage has created it.
  QLineEdit* TfrmPreferences::*box;
  const char* name;
};
// LoadEMailAccount and WriteEMailAccount both walk this table, so a text box added here is read
// and stored without further code, and a name changed here leaves the value stored under the old
// name unread. The two TLS choices are combo boxes and are handled apart, by name, in both
// methods.
constexpr TextSetting kTextSettings[] = {
    {&TfrmPreferences::txtSmtpServer, "SmtpServer"},
    {&TfrmPreferences::txtSmtpPort, "SmtpPort"},
    {&TfrmPreferences::txtSmtpUser, "SmtpUser"},
    {&TfrmPreferences::txtSmtpPassword, "SmtpPassword"},
    {&TfrmPreferences::txtImapServer, "ImapServer"},
    {&TfrmPreferences::txtImapPort, "ImapPort"},
    {&TfrmPreferences::txtImapUser, "ImapUser"},
    {&TfrmPreferences::txtImapPassword, "ImapPassword"},
    {&TfrmPreferences::txtImapFolder, "ImapFolder"},
    {&TfrmPreferences::txtSenderAddress, "SenderAddress"},
    {&TfrmPreferences::txtSenderName, "SenderName"},
    {&TfrmPreferences::txtInboxFolder, "InboxFolder"},
    {&TfrmPreferences::txtContactsFolder, "ContactsFolder"},
};

// A test waits no longer than this for a server that does not answer.
constexpr int kTestConnectSeconds = 10;
// ServerOf puts both limits into the accounts it builds for the test; WriteEMailAccount stores
// neither of them.
constexpr int kTestStallSeconds = 20;

// Blanks at the ends are dropped, so a box holding only blanks counts as empty. Passwords must not
// be read through this.
std::string Text(const QLineEdit* box) { return Trim(box->text().toStdString()); }

// Gives the folder shown as a placeholder and used by the test when the box is empty. With HOME
// set to "/home/user" and the name "Maildir" the result is "/home/user/Maildir"; without HOME it
// is "/Maildir".
std::string HomeFolder(const char* name) {
  const char* home = std::getenv("HOME");
  return (home != nullptr ? std::string(home) : std::string()) + "/" + name;
}

// The order of the items is fixed by ShowTls, which selects them by index 0, 1 and 2. Their texts
// matter too: the chosen text is what is stored and what TlsModeOf is given, so a caption cannot
// be reworded on its own.
QComboBox* NewTlsBox(QWidget* parent, const char* name) {
  auto* box = NewControl<QComboBox>(parent, name);
  box->addItems({QStringLiteral("STARTTLS"), QStringLiteral("TLS"), QStringLiteral("None")});
  box->setToolTip(QStringLiteral(
      "STARTTLS and TLS encrypt the connection; None is allowed to a server on this machine only"));
  return box;
}

// Turns a stored text into one of the box's items. TlsModeOf gets the fallback of the calling
// side, and the switch has a case for each item of NewTlsBox, in the same order.
void ShowTls(QComboBox* box, const std::string& setting, TTlsMode fallback) {
  switch (office::TlsModeOf(setting, fallback)) {
    case TTlsMode::kStartTls:
      box->setCurrentIndex(0);
      break;
    case TTlsMode::kTls:
      box->setCurrentIndex(1);
      break;
    case TTlsMode::kNone:
      box->setCurrentIndex(2);
      break;
  }
}

// The server as the page's boxes describe it; an empty port is the TLS mode's default.
office::TMailServer ServerOf(const QLineEdit* host, const QLineEdit* port, const QComboBox* tls,
                             const QLineEdit* user, const QLineEdit* password,
                             int (*default_port)(TTlsMode)) {
  office::TMailServer server;
  server.Host = Text(host);
  server.Tls = office::TlsModeOf(tls->currentText().toStdString(), TTlsMode::kStartTls);
  // The TLS mode must be read before this line, because the default depends on it. StrToIntDef
  // also falls back for text that is not a number, so "abc" gives the same port as an empty box,
  // while "2525" is taken as 2525.
  server.Port = StrToIntDef(Text(port), default_port(server.Tls));
  server.User = Text(user);
  // Taken as typed, without Text, so that the test uses the same password that WriteEMailAccount
  // would store.
  server.Password = password->text().toStdString();
  server.ConnectTimeout = kTestConnectSeconds;
  server.StallTimeout = kTestStallSeconds;
  return server;
}

// Names the server in the test's report, for example "mailhost:2525 as anna", or "mailhost:2525"
// when no user is set. The password is left out because the text is shown on screen.
std::string Where(const office::TMailServer& server) {
  return server.Host + ":" + std::to_string(server.Port) +
         (server.User.empty() ? std::string() : " as " + server.User);
}

}  // namespace

// Creates the controls only; their contents come from LoadEMailAccount, which dereferences every
// box of kTextSettings and so must run after this.
void TfrmPreferences::SetupEMailAccountPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsEMailAccount"));
  PageControl1->addTab(page, QStringLiteral("E-mail"));
  tsEMailAccount = page;

  // Builds the part that both servers have in common. The controls are passed as references to the
  // form's pointers, so the calls below fill the members themselves. The prefix makes the object
  // names: "Smtp" gives "txtSmtpServer" and "cboSmtpTLS". The group and its form layout are
  // returned so that the caller can append rows of its own.
  auto server_group = [page](const char* name, const char* caption, QLineEdit*& host,
                             QLineEdit*& port, QComboBox*& tls, QLineEdit*& user,
                             QLineEdit*& password, const std::string& prefix) {
    auto* group = NewControl<QGroupBox>(page, name, caption);
    auto* form = new QFormLayout(group);
    host = NewControl<QLineEdit>(group, ("txt" + prefix + "Server").c_str());
    port = NewControl<QLineEdit>(group, ("txt" + prefix + "Port").c_str());
    port->setPlaceholderText(QStringLiteral("the usual one"));
    port->setMaximumWidth(110);
    tls = NewTlsBox(group, ("cbo" + prefix + "TLS").c_str());
    user = NewControl<QLineEdit>(group, ("txt" + prefix + "User").c_str());
    password = NewControl<QLineEdit>(group, ("txt" + prefix + "Password").c_str());
    // This does more than mask the text: WriteEMailAccount recognises a password by this echo mode
    // and then keeps its blanks.
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Server"), host);
    auto* port_row = new QHBoxLayout;
    port_row->addWidget(port);
    port_row->addWidget(tls);
    port_row->addStretch(1);
    form->addRow(QStringLiteral("Port and security"), port_row);
    form->addRow(QStringLiteral("User name"), user);
    form->addRow(QStringLiteral("Password"), password);
    return std::make_pair(group, form);
  };
  auto [sending, sending_form] =
      server_group("grpSmtp", "Sending (SMTP)", txtSmtpServer, txtSmtpPort, cboSmtpTLS, txtSmtpUser,
                   txtSmtpPassword, "Smtp");
  txtSenderAddress = NewControl<QLineEdit>(sending, "txtSenderAddress");
  txtSenderName = NewControl<QLineEdit>(sending, "txtSenderName");
  sending_form->addRow(QStringLiteral("Sender address"), txtSenderAddress);
  sending_form->addRow(QStringLiteral("Sender name"), txtSenderName);

  auto [inbox, inbox_form] = server_group("grpImap", "Inbox (IMAP)", txtImapServer, txtImapPort,
                                          cboImapTLS, txtImapUser, txtImapPassword, "Imap");
  txtImapServer->setPlaceholderText(QStringLiteral("none: the Maildir folder below"));
  txtImapFolder = NewControl<QLineEdit>(inbox, "txtImapFolder");
  txtImapFolder->setPlaceholderText(QStringLiteral("INBOX"));
  inbox_form->addRow(QStringLiteral("Folder"), txtImapFolder);

  auto* folders = NewControl<QGroupBox>(page, "grpMailFolders", "Folders on this computer");
  auto* folders_form = new QFormLayout(folders);
  txtInboxFolder = NewControl<QLineEdit>(folders, "txtInboxFolder");
  txtInboxFolder->setPlaceholderText(QString::fromStdString(HomeFolder("Maildir")));
  txtContactsFolder = NewControl<QLineEdit>(folders, "txtContactsFolder");
  txtContactsFolder->setPlaceholderText(QString::fromStdString(HomeFolder("Contacts")));
  folders_form->addRow(QStringLiteral("Inbox (Maildir)"), txtInboxFolder);
  folders_form->addRow(QStringLiteral("Contacts (vCard files)"), txtContactsFolder);

  cmdTestEMail = NewControl<TButton>(page, "cmdTestEMail", "Test");
  cmdTestEMail->SetHint("Test|Connect to the servers as this page says, sending nothing");
  cmdTestEMail->OnClick = [this] { cmdTestEMailClick(); };

  // The sending group spans two rows on the left, beside the inbox and the folders; the empty row
  // 3 takes the spare height, so the groups stay at the top.
  auto* grid = new QGridLayout(page);
  grid->addWidget(sending, 0, 0, 2, 1);
  grid->addWidget(inbox, 0, 1);
  grid->addWidget(folders, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdTestEMail);
  grid->addLayout(buttons, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
}

// A missing setting is read as an empty text, which leaves the box empty and its placeholder
// visible, so the user sees the default and not a value that looks stored.
void TfrmPreferences::LoadEMailAccount() {
  const TRegIniFile reg;
  for (const TextSetting& setting : kTextSettings) {
    (this->*setting.box)
        ->setText(QString::fromStdString(reg.ReadString(kMailSettingsSection, setting.name, "")));
  }
  // The fallbacks differ: with nothing stored, sending shows STARTTLS and the inbox shows TLS.
  ShowTls(cboSmtpTLS, reg.ReadString(kMailSettingsSection, "SmtpTLS", ""), TTlsMode::kStartTls);
  ShowTls(cboImapTLS, reg.ReadString(kMailSettingsSection, "ImapTLS", ""), TTlsMode::kTls);
}

// Stores the boxes without checking them. An empty box is written as an empty text, which is how a
// default is kept: the port or folder is worked out again when it is needed.
void TfrmPreferences::WriteEMailAccount() {
  TRegIniFile reg;
  for (const TextSetting& setting : kTextSettings) {
    const QLineEdit* box = this->*setting.box;
    // A password is kept as typed: blanks may be part of it.
    const bool password = box->echoMode() == QLineEdit::Password;
    reg.WriteString(kMailSettingsSection, setting.name,
                    password ? box->text().toStdString() : Text(box));
  }
  reg.WriteString(kMailSettingsSection, "SmtpTLS", cboSmtpTLS->currentText().toStdString());
  reg.WriteString(kMailSettingsSection, "ImapTLS", cboImapTLS->currentText().toStdString());
}

// Works from the boxes and not from the settings, so an account can be tried before OK stores it.
// The two halves are independent: a failure in sending is noted in the report and the inbox is
// still tried. One failure is enough to turn the final message into a warning. The first half
// always adds a line, which is why the texts of the second begin with a line break.
void TfrmPreferences::cmdTestEMailClick() {
  std::optional<TCursorGuard> hourglass(std::in_place, TCursor::crHourGlass);
  std::string report;
  bool failed = false;

  office::TSmtpAccount smtp;
  smtp.Server = ServerOf(txtSmtpServer, txtSmtpPort, cboSmtpTLS, txtSmtpUser, txtSmtpPassword,
                         office::DefaultSmtpPort);
  if (smtp.Server.Host.empty()) {
    report += "Sending: no server is set, so no mail can be sent.";
    failed = true;
  } else {
    try {
      office::TestSmtpAccount(smtp);
      report += "Sending: connected to " + Where(smtp.Server) + ".";
    } catch (const std::exception& error) {
      report += std::string("Sending failed: ") + error.what();
      failed = true;
    }
  }

  office::TImapAccount imap;
  imap.Server = ServerOf(txtImapServer, txtImapPort, cboImapTLS, txtImapUser, txtImapPassword,
                         office::DefaultImapPort);
  // Assigned only when something is typed; otherwise the folder that TImapAccount starts with
  // stays in force and is the one named in the report.
  if (!Text(txtImapFolder).empty()) imap.Folder = Text(txtImapFolder);
  if (imap.Server.Host.empty()) {
    std::string folder = Text(txtInboxFolder);
    if (folder.empty()) folder = HomeFolder("Maildir");
    // With an error code is_directory does not throw, so a path that cannot be examined gives
    // false and is reported as a failure.
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
      report += "\rInbox: the Maildir folder " + folder + " is read.";
    } else {
      report += "\rInbox failed: the Maildir folder " + folder + " does not exist.";
      failed = true;
    }
  } else {
    try {
      office::TImapMailbox mailbox(imap);
      // The value is not needed. Asking for it inside the try means that an exception from the
      // request is reported just like one from setting up the mailbox.
      mailbox.UidValidity();
      report += "\rInbox: connected to " + Where(imap.Server) + ", folder " + imap.Folder + ".";
    } catch (const std::exception& error) {
      report += std::string("\rInbox failed: ") + error.what();
      failed = true;
    }
  }
  // The hourglass must go before the message box, which waits for the user; left to the end of the
  // method, it would stay on while the box is open.
  hourglass.reset();
  MessageBox(report, kDorvik, failed ? TMsgIcon::Warning : TMsgIcon::Information);
}

}  // namespace dorvik

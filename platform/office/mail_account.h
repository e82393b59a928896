// The user's mail account as the settings store keeps it, in the section EMailClient:
//
//   SmtpServer, SmtpPort, SmtpTLS, SmtpUser, SmtpPassword   sending (SMTP)
//   ImapServer, ImapPort, ImapTLS, ImapUser, ImapPassword,  the Inbox on an IMAP server; when
//   ImapFolder                                              ImapServer is empty the Inbox is the
//   InboxFolder                                             Maildir InboxFolder (~/Maildir)
//   SenderAddress, SenderName                               the From of sent mail
//
// TLS is "STARTTLS" (default for SMTP), "TLS" (implicit, default for IMAP) or "None"; the port
// defaults follow it (587/465/25, 143/993/143). Passwords are read for the login only: they are
// never logged, shown or put into a message or URL, and "None" sends one only to a server on
// this machine, so that it never crosses a network in the clear.
#pragma once

#include <string>

namespace dorvik::office {

enum class TTlsMode { kNone, kStartTls, kTls };

struct TMailServer {
  std::string Host;
  int Port = 0;
  TTlsMode Tls = TTlsMode::kStartTls;
  std::string User;
  std::string Password;
  // Seconds to wait for the connection, and for a stalled exchange, before giving up.
  int ConnectTimeout = 30;
  int StallTimeout = 60;

  // "smtp://host:port" or "smtps://...", by scheme and TLS mode (no user or password in it).
  std::string Url(const char* plain_scheme, const char* tls_scheme) const;
  // True when the host names this machine (localhost, 127.0.0.0/8, ::1).
  bool IsLoopback() const;
};

struct TSmtpAccount {
  TMailServer Server;
  std::string SenderAddress;
  std::string SenderName;
};

struct TImapAccount {
  TMailServer Server;
  std::string Folder = "INBOX";
};

// The section of the settings store that holds the account.
inline constexpr char kMailSettingsSection[] = "EMailClient";

TSmtpAccount ReadSmtpAccount();
TImapAccount ReadImapAccount();
// The TLS mode of a setting's text (letter case ignored); `fallback` for anything else.
TTlsMode TlsModeOf(const std::string& text, TTlsMode fallback);
// The port a server listens on for the TLS mode when the settings give none.
int DefaultSmtpPort(TTlsMode tls);
int DefaultImapPort(TTlsMode tls);

}  // namespace dorvik::office

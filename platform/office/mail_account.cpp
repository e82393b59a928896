/*
 * Reads the mail account from the settings store and answers questions about its servers. Both
 * account readers go through ReadServer, which builds the setting names from a prefix and settles
 * the TLS mode before the port, because the default port depends on the mode. The server's methods
 * then work on those values alone: Url builds the address for a transfer, and IsLoopback tells
 * whether the host is this machine.
 */
#include "platform/office/mail_account.h"

#include <arpa/inet.h>

#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik::office {

namespace {

int DefaultPort(TTlsMode tls, int plain, int starttls, int implicit) {
  switch (tls) {
    case TTlsMode::kNone:
      return plain;
    case TTlsMode::kStartTls:
      return starttls;
    case TTlsMode::kTls:
      break;
  }
  return implicit;
}

// The prefix selects the settings, so "Smtp" reads SmtpServer, SmtpTLS and so on. With SmtpTLS set
// to "None" and no SmtpPort, the port becomes 25.
TMailServer ReadServer(const char* prefix, TTlsMode default_tls, int (*default_port)(TTlsMode)) {
  const TRegIniFile reg;
  const std::string p = prefix;
  TMailServer server;
  // Trimmed so that a host of blanks counts as empty, which is how the inbox code recognises that
  // no IMAP server is set.
  server.Host = Trim(reg.ReadString(kMailSettingsSection, p + "Server", ""));
  server.Tls = TlsModeOf(reg.ReadString(kMailSettingsSection, p + "TLS", ""), default_tls);
  server.Port = reg.ReadInteger(kMailSettingsSection, p + "Port", default_port(server.Tls));
  server.User = reg.ReadString(kMailSettingsSection, p + "User", "");
  // User and password are kept exactly as stored, since a blank can be part of either.
  server.Password = reg.ReadString(kMailSettingsSection, p + "Password", "");
  return server;
}

}  // namespace

int DefaultSmtpPort(TTlsMode tls) { return DefaultPort(tls, 25, 587, 465); }

int DefaultImapPort(TTlsMode tls) { return DefaultPort(tls, 143, 143, 993); }

// An empty or misspelt setting gives the fallback, not an unencrypted mode; only the word "None"
// selects that.
TTlsMode TlsModeOf(const std::string& text, TTlsMode fallback) {
  const std::string mode = Trim(text);
  if (SameText(mode, "None")) return TTlsMode::kNone;
  if (SameText(mode, "STARTTLS")) return TTlsMode::kStartTls;
  if (SameText(mode, "TLS") || SameText(mode, "SSL")) return TTlsMode::kTls;
  return fallback;
}

std::string TMailServer::Url(const char* plain_scheme, const char* tls_scheme) const {
  // A colon in the host means an IPv6 address, which needs brackets to keep it apart from the
  // port: ::1 with port 993 gives "[::1]:993".
  const std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  // STARTTLS uses the plain scheme because such a connection starts unencrypted and is upgraded
  // afterwards.
  return std::string(Tls == TTlsMode::kTls ? tls_scheme : plain_scheme) + "://" + host + ":" +
         std::to_string(Port);
}

// Judges the text alone, with no name lookup: another name that resolves to this machine gives
// false.
bool TMailServer::IsLoopback() const {
  if (SameText(Host, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, Host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, Host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TSmtpAccount ReadSmtpAccount() {
  TSmtpAccount account;
  account.Server = ReadServer("Smtp", TTlsMode::kStartTls, DefaultSmtpPort);
  const TRegIniFile reg;
  account.SenderAddress = Trim(reg.ReadString(kMailSettingsSection, "SenderAddress", ""));
  account.SenderName = reg.ReadString(kMailSettingsSection, "SenderName", "");
  return account;
}

TImapAccount ReadImapAccount() {
  TImapAccount account;
  account.Server = ReadServer("Imap", TTlsMode::kTls, DefaultImapPort);
  const TRegIniFile reg;
  const std::string folder = Trim(reg.ReadString(kMailSettingsSection, "ImapFolder", ""));
  // An empty setting keeps the "INBOX" the account starts with.
  if (!folder.empty()) account.Folder = folder;
  return account;
}

}  // namespace dorvik::office

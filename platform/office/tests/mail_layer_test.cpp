// The mail layer: messages built and read (GMime), SMTP and IMAP against the loopback stand-ins,
// the send component and the mail program's argument list, and the Inbox sources.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/office/imap_client.h"
#include "platform/office/mail_account.h"
#include "platform/office/mail_inbox.h"
#include "platform/office/mail_message.h"
#include "platform/office/mail_program.h"
#include "platform/office/mapi_control.h"
#include "platform/office/smtp_client.h"
#include "platform/office/tests/loopback_mail_server.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik::office {
namespace {

namespace fs = std::filesystem;
using dorvik::testing::LoopbackImapServer;
using dorvik::testing::LoopbackSmtpServer;

// Checks the mail layer from message text up to a full send and a full Inbox read. The tests go
// through the layer's public calls: BuildMessage output goes back into ParseMessage, or over a
// real socket to a loopback server whose record is then compared. MailLayerTest gives each test a
// directory and settings file of its own; the sending tests fill that store through UseSmtp before
// anything reads the account, while the IMAP tests hand their account over directly. Most failure
// cases run after a successful one, so that the unchanged message counts show nothing more was
// taken.
constexpr char kUser[] = "sales@dorvik.example";
constexpr char kPassword[] = "s3cret-Pa55";

// The helpers below depend on the state SetUp makes: root_ holds every file a test writes, and
// settings_ keeps DORVIK_SETTINGS pointing into it. Set and UseSmtp write to the store found that
// way, so they belong inside a test body, after SetUp.
class MailLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dorvik-mail-layer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    settings_ =
        std::make_unique<test_support::ScopedEnv>("DORVIK_SETTINGS", root_ + "/settings.ini");
  }
  void TearDown() override {
    // The launcher is process-wide and the dialog test installs one that captures its locals by
    // reference. Left in place, it would point at a dead vector in whatever test sends next.
    SetMailProgramLauncher(nullptr);
    // The environment override ends before its directory is deleted, so DORVIK_SETTINGS does not
    // name a file that has gone.
    settings_.reset();
    fs::remove_all(root_);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned. Binary mode keeps CRLF and NUL bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static void Set(const char* ident, const std::string& value) {
    TRegIniFile().WriteString(kMailSettingsSection, ident, value);
  }

  // Needs a running server, because the port is known once the server listens. The user and
  // password match those the server was built with, and the sender address is the same string as
  // the login.
  void UseSmtp(const LoopbackSmtpServer& server) {
    Set("SmtpServer", "127.0.0.1");
    Set("SmtpPort", std::to_string(server.Port()));
    Set("SmtpTLS", "None");
    Set("SmtpUser", kUser);
    Set("SmtpPassword", kPassword);
    Set("SenderAddress", kUser);
    Set("SenderName", "Sam Sales");
  }

  // Bypasses the settings store, so a test can hold accounts for several servers at once or pass a
  // wrong password. The folder keeps its default, which the entry ids in the Inbox test show to be
  // INBOX.
  static TImapAccount ImapAccountOf(const LoopbackImapServer& server,
                                    const std::string& password = kPassword) {
    TImapAccount account;
    account.Server.Host = "127.0.0.1";
    account.Server.Port = server.Port();
    account.Server.Tls = TTlsMode::kNone;
    account.Server.User = kUser;
    account.Server.Password = password;
    return account;
  }

  std::string root_;
  std::unique_ptr<test_support::ScopedEnv> settings_;
};

// `rest` continues the header block: it may start with more header lines, or with an empty line to
// end the headers at once, as "\r\nPlain\r\n" does. The Message-ID takes the first three
// characters of the subject, so "First" gives "Fir"; subjects that begin alike would share an id.
std::string Message(const std::string& from, const std::string& subject, const std::string& date,
                    const std::string& rest) {
  return "From: " + from + "\r\nTo: sales@dorvik.example\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\nMessage-ID: <" + subject.substr(0, 3) + "@x.example>\r\n" +
         rest;
}

// ---- Building and reading -----------------------------------------------------------------

TEST_F(MailLayerTest, WhatIsBuiltReadsBackInEveryFormat) {
  // The second part starts with a NUL, so its length of 8 is given; built from the bare literal it
  // would be empty. The twelve bytes hold a NUL, 0xFF and a line with a lone dot, which break if
  // the file is handled as text anywhere on the way.
  std::string binary = "PK\x03\x04";
  binary += std::string("\0\x01\xFF\r\n.\r\n", 8);
  const std::string file = Write("docs/Quote 7.pdf", binary);
  const std::string logo = Write("docs/logo.gif", "GIF89a-bytes");
  // One body for each format. The plain one has a lone dot line and a three-byte UTF-8 character,
  // and the HTML one refers to its image by the content id that the attached logo gets below.
  struct Case {
    TMailFormat format;
    std::string body;
  } cases[] = {
      {TMailFormat::kPlainText, "Dear Alice,\r\n.\r\nthe price is 12 \xE2\x82\xAC.\r\n"},
      {TMailFormat::kHtml, "<p>Dear Alice <img src=\"cid:logo.gif\"></p>"},
      {TMailFormat::kRichText, "{\\rtf1\\ansi Dear {\\b Alice}}"},
  };
  for (const Case& c : cases) {
    TOutgoingMail mail;
    mail.From = {"Sam Sales", kUser};
    mail.To = {"alice@archer.example"};
    mail.Cc = {"bob@baker.example", "carol@cole.example"};
    mail.Bcc = {"boss@dorvik.example"};
    // The literal is split because a hex escape takes all the hex digits after it: written in one
    // piece, the "c" of "cis" would join \xA9. The CR and LF inside the subject would begin a
    // header of their own if copied as they are; each comes back as a space, hence the two spaces
    // in the expected value.
    mail.Subject =
        "Pr\xC3\xA9"
        "cis\r\nBcc: evil@x.example";
    mail.Body = c.body;
    mail.Format = c.format;
    mail.ReadReceipt = true;
    // The empty second field leaves the name to be taken from the path, which is why "Quote 7.pdf"
    // is expected without its directory. The third field is the content id: empty for an ordinary
    // file, set for the image the HTML shows.
    mail.Files = {{file, "", ""}};
    if (c.format == TMailFormat::kHtml) mail.Files.push_back({logo, "", "logo.gif"});
    const std::string bytes = BuildMessage(mail);
    EXPECT_EQ(bytes.find("boss@"), std::string::npos) << "Bcc stays out of the headers";
    EXPECT_EQ(bytes.find("\nBcc:"), std::string::npos) << "no header made from the subject";

    const TMailContent read = ParseMessage(bytes);
    EXPECT_EQ(read.From, (TMailAddress{"Sam Sales", kUser}));
    ASSERT_EQ(read.To.size(), 1u);
    EXPECT_EQ(read.To[0].Address, "alice@archer.example");
    ASSERT_EQ(read.Cc.size(), 2u);
    EXPECT_EQ(read.Cc[1].Address, "carol@cole.example");
    EXPECT_EQ(read.Subject,
              "Pr\xC3\xA9"
              "cis  Bcc: evil@x.example");
    EXPECT_TRUE(read.ReadReceipt);
    // No date was set on the mail, so a value here shows that BuildMessage stamps one itself.
    EXPECT_NE(read.Date, 0);
    EXPECT_EQ(read.Format, c.format);
    switch (c.format) {
      case TMailFormat::kPlainText:
        EXPECT_EQ(read.PlainText, c.body);
        break;
      case TMailFormat::kHtml:
        EXPECT_EQ(read.Html, c.body);
        break;
      case TMailFormat::kRichText:
        EXPECT_EQ(read.RichText, c.body);
        break;
    }
    // In message order: the inline image beside the HTML text, then the files.
    ASSERT_EQ(read.Attachments.size(), c.format == TMailFormat::kHtml ? 2u : 1u);
    // The PDF is last in each case: alone for plain and rich text, after the inline image for
    // HTML.
    const TMailAttachment& pdf = read.Attachments.back();
    EXPECT_EQ(pdf.FileName, "Quote 7.pdf");
    EXPECT_EQ(pdf.ContentType, "application/pdf");
    EXPECT_EQ(pdf.ContentId, "");
    EXPECT_EQ(pdf.Data, binary) << "the bytes come back as they were";
    if (c.format == TMailFormat::kHtml) {
      EXPECT_EQ(read.Attachments[0].ContentId, "logo.gif");
      EXPECT_EQ(read.Attachments[0].Data, "GIF89a-bytes");
    }
  }

  TOutgoingMail missing;
  missing.From = {"", kUser};
  missing.To = {"alice@archer.example"};
  missing.Files = {{root_ + "/gone.pdf", "", ""}};
  EXPECT_THROW(BuildMessage(missing), EMailError);
  // The missing file goes first, so that the address is the one thing left that can make the next
  // call throw. That address closes its angle bracket and adds a line, which would read as a
  // second RCPT command if it reached an SMTP session.
  missing.Files.clear();
  missing.To = {"alice@archer.example>\r\nRCPT TO:<x@y.example"};
  EXPECT_THROW(BuildMessage(missing), EMailError);
}

TEST_F(MailLayerTest, ReceivedMessagesGiveTheirPartsAsSent) {
  // A mixed message of four parts: a plain and HTML alternative, a base64 file whose name climbs
  // out of its directory, a link to a file on a share, and a forwarded message. The two
  // alternatives are the body, which leaves three attachments.
  const std::string bytes = Message(
      "=?ISO-8859-1?Q?Andr=E9?= <andre@archer.example>", "Offer", "Sat, 14 Mar 2026 09:30:00 +0000",
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
      "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
      "--a\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
      "quoted-printable\r\n\r\nCaf=E9\r\n"
      "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Caf\xC3\xA9</p>\r\n--a--\r\n"
      "--m\r\nContent-Type: application/octet-stream; "
      "name=\"../../.config/autostart/x.desktop\"\r\n"
      "Content-Disposition: attachment; filename=\"../../.config/autostart/x.desktop\"; "
      "creation-date=\"Fri, 13 Mar 2026 08:00:00 +0000\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nW0Rlc2t0b3AgRW50cnld\r\n"
      "--m\r\nContent-Type: message/external-body; access-type=local-file; "
      "name=\"/srv/share/price list.xls\"\r\n\r\nContent-Type: application/vnd.ms-excel\r\n\r\n"
      "--m\r\nContent-Type: message/rfc822\r\n\r\n"
      "From: x@y.example\r\nSubject: Inner\r\n\r\nInner text\r\n--m--\r\n");
  const TMailContent read = ParseMessage(bytes);
  EXPECT_EQ(read.From.Name, "Andr\xC3\xA9");
  EXPECT_EQ(read.From.Address, "andre@archer.example");
  // Both texts are kept, but the format names the richer one when a message offers plain text and
  // HTML.
  EXPECT_EQ(read.Format, TMailFormat::kHtml);
  EXPECT_EQ(read.PlainText, "Caf\xC3\xA9") << "converted from its charset";
  EXPECT_EQ(read.Html, "<p>Caf\xC3\xA9</p>") << "the line end before a boundary is the boundary's";
  ASSERT_EQ(read.Attachments.size(), 3u);
  const TMailAttachment& file = read.Attachments[0];
  EXPECT_EQ(file.Kind, TAttachmentKind::kBinary);
  EXPECT_EQ(file.Data, "[Desktop Entry]");
  EXPECT_EQ(file.FileName, "../../.config/autostart/x.desktop") << "as sent; never used as a path";
  EXPECT_NE(file.Created, 0);
  EXPECT_EQ(read.Attachments[1].Kind, TAttachmentKind::kLink);
  EXPECT_EQ(read.Attachments[1].LinkPath, "/srv/share/price list.xls");
  // A link gives the path the sender wrote and no bytes; the file it names is not opened.
  EXPECT_EQ(read.Attachments[1].Data, "");
  EXPECT_EQ(read.Attachments[2].Kind, TAttachmentKind::kMessage);
  // The forwarded message is kept as a whole, headers included, so its Data can go through
  // ParseMessage again.
  EXPECT_EQ(ParseMessage(read.Attachments[2].Data).PlainText, "Inner text");

  TMailMessage summary;
  ReadMessageSummary(bytes, summary);
  EXPECT_EQ(summary.SenderEMailAddress, "andre@archer.example");
  EXPECT_EQ(summary.Subject, "Offer");
  EXPECT_EQ(summary.Format, TMailFormat::kHtml);
  EXPECT_NE(summary.DeliveryTime, 0);
}

TEST_F(MailLayerTest, AddressesAndRtfChecks) {
  // The refused ones have an empty side or no "@", a second "@", a display name, a comma that
  // would make a list, a line end, or a leading hyphen that a program could read as an option. The
  // line-end case differs from the first valid one by its CRLF alone, so it must be refused and
  // not trimmed.
  struct AddressCase {
    const char* address;
    bool valid;
  } addresses[] = {
      {"alice@archer.example", true},
      {"a.b+c@d-e.example", true},
      {"", false},
      {"alice", false},
      {"@archer.example", false},
      {"alice@", false},
      {"a@b@c", false},
      {"-oProxyCommand=x@y.example", false},
      {"alice@archer.example\r\n", false},
      {"Alice <alice@archer.example>", false},
      {"a,b@c.example", false},
  };
  for (const AddressCase& c : addresses) {
    if (c.valid) {
      EXPECT_NO_THROW(CheckAddress(c.address)) << c.address;
    } else {
      EXPECT_THROW(CheckAddress(c.address), EMailError) << c.address;
    }
  }
  // The mark counts when \fromhtml1 stands ahead of the first \htmltag, even in a group of its
  // own. It does not count after that tag, nor when the text stops right behind the word, nor as
  // \fromhtml12, whose number is 12 and not 1 followed by a 2.
  struct RtfCase {
    const char* rtf;
    bool from_html;
  } rtfs[] = {
      {"{\\rtf1\\ansi\\fromhtml1 \\deff0{\\fonttbl}{\\*\\htmltag19 <html>}}", true},
      {"{\\rtf1\\ansi{\\fromhtml1}{\\*\\htmltag19 <html>}}", true},
      {"{\\rtf1\\ansi\\deff0{\\*\\htmltag19 <html>}\\fromhtml1 }", false},
      {"{\\rtf1\\ansi\\deff0 plain}", false},
      {"{\\rtf1\\ansi\\fromhtml1", false},
      {"{\\rtf1\\ansi\\fromhtml12 x}", false},
      {"", false},
  };
  for (const RtfCase& c : rtfs) EXPECT_EQ(IsRtfFromHtml(c.rtf), c.from_html) << c.rtf;
}

// ---- SMTP ------------------------------------------------------------------------------------

TEST_F(MailLayerTest, SmtpHandsTheMessageToEveryRecipientOrToNone) {
  LoopbackSmtpServer server(kUser, kPassword);
  UseSmtp(server);
  TOutgoingMail mail;
  mail.From = {"Sam Sales", kUser};
  mail.To = {"alice@archer.example"};
  mail.Cc = {"bob@baker.example"};
  mail.Bcc = {"boss@dorvik.example"};
  mail.Subject = "Quote";
  // A line holding one dot ends DATA in SMTP, so the client doubles leading dots: "." travels as
  // ".." and "..and more" as "...and more". The server takes one dot off again.
  mail.Body = "Hello\r\n.\r\n..and more";
  const std::string bytes = BuildMessage(mail);
  const TSmtpAccount account = ReadSmtpAccount();
  // The recipients are passed apart from the message bytes. Bcc is absent from the headers, so
  // this list is the one way that recipient is reached.
  SendSmtpMessage(account, kUser, EnvelopeRecipients(mail), bytes);
  ASSERT_EQ(server.Messages().size(), 1u);
  // Messages() returns by value, so this copy stays as it is while the server thread goes on.
  const LoopbackSmtpServer::Envelope sent = server.Messages()[0];
  EXPECT_EQ(sent.from, kUser);
  EXPECT_EQ(sent.recipients, (std::vector<std::string>{"alice@archer.example", "bob@baker.example",
                                                       "boss@dorvik.example"}));
  EXPECT_EQ(ParseMessage(sent.data).PlainText, "Hello\r\n.\r\n..and more\r\n")
      << "dot-stuffing is undone on the way (SMTP ends the text with a line end)";
  EXPECT_EQ(server.Logins(), 1);
  for (const std::string& command : server.Commands()) {
    EXPECT_EQ(command.find(kPassword), std::string::npos);
  }

  // A refused recipient or message: nothing is taken for anyone, the reason is said.
  server.RefuseRecipient("bob@baker.example");
  // The refused address is the second of three, so the session fails after one recipient was
  // already accepted. The failure line in the try block is reached if the call returns normally,
  // which turns a silent success into a test failure.
  try {
    SendSmtpMessage(account, kUser, EnvelopeRecipients(mail), bytes);
    ADD_FAILURE() << "a refused recipient is an error";
  } catch (const EMailError& error) {
    EXPECT_NE(std::string(error.what()).find("550"), std::string::npos) << error.what();
  }
  server.RefuseRecipient("nobody@x.example");
  TSmtpAccount wrong = account;
  // The wrong password contains the right one, so a single search of the error text finds either
  // of them.
  wrong.Server.Password = "wrong-" + std::string(kPassword);
  try {
    SendSmtpMessage(wrong, kUser, {"alice@archer.example"}, bytes);
    ADD_FAILURE() << "a refused login is an error";
  } catch (const EMailError& error) {
    EXPECT_EQ(std::string(error.what()).find(kPassword), std::string::npos) << error.what();
  }
  // Still the one message from the first send: neither the refused recipient nor the refused login
  // left anything behind.
  EXPECT_EQ(server.Messages().size(), 1u);

  // No server, or a password that would cross a network in the clear: refused before any
  // connection.
  TSmtpAccount none;
  EXPECT_THROW(SendSmtpMessage(none, kUser, {"alice@archer.example"}, bytes), EMailError);
  TSmtpAccount remote = account;
  // The host is from a block reserved for documentation, so no real machine is meant. The account
  // still says TLS "None" with a password; looking for "TLS" in the error tells this refusal from
  // a connection that merely failed.
  remote.Server.Host = "192.0.2.1";
  try {
    SendSmtpMessage(remote, kUser, {"alice@archer.example"}, bytes);
    ADD_FAILURE() << "a clear-text password to another machine is refused";
  } catch (const EMailError& error) {
    EXPECT_NE(std::string(error.what()).find("TLS"), std::string::npos) << error.what();
  }
}

// ---- The send component ----------------------------------------------------------------------

TEST_F(MailLayerTest, EachSendReachesOnlyItsOwnRecipientsAndReportsOnce) {
  LoopbackSmtpServer server(kUser, kPassword);
  UseSmtp(server);
  const std::string file = Write("Quote 7.pdf", "%PDF-1.4");
  // One log shared by the three callbacks, so the final comparison checks their order and that
  // each send raised exactly one of them.
  std::vector<std::string> events;
  TMapiControl mapi;
  mapi.OnSuccess = [&events](TMapiControl&) { events.push_back("success"); };
  mapi.OnUserAbort = [&events](TMapiControl&) { events.push_back("abort"); };
  mapi.OnMapiError = [&events](TMapiControl&, int code) {
    events.push_back("error " + std::to_string(code));
  };
  mapi.Recipients = {"alice@archer.example"};
  mapi.CopyTo = {"bob@baker.example"};
  mapi.AttachedFiles = {file};
  mapi.Subject = "First";
  mapi.Body = "One";
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kSuccess);
  EXPECT_EQ(mapi.DisplayFileName, std::vector<std::string>{"Quote 7.pdf"});
  // A send empties the lists it used. Without this the second mail, which sets a recipient and a
  // subject alone, would also go to the first one's copy address and carry its PDF.
  EXPECT_TRUE(mapi.Recipients.empty() && mapi.CopyTo.empty() && mapi.AttachedFiles.empty());
  mapi.Recipients = {"carol@cole.example"};
  mapi.Subject = "Second";
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kSuccess);
  ASSERT_EQ(server.Messages().size(), 2u);
  EXPECT_EQ(server.Messages()[1].recipients, std::vector<std::string>{"carol@cole.example"});
  const TMailContent second = ParseMessage(server.Messages()[1].data);
  EXPECT_EQ(second.From, (TMailAddress{"Sam Sales", kUser}));
  EXPECT_TRUE(second.Attachments.empty());
  EXPECT_EQ(mapi.DisplayFileName, std::vector<std::string>{"Quote 7.pdf"})
      << "a send without files leaves the names";

  // Failures are errors with their reason, never a user abort; nothing is sent.
  mapi.Recipients = {"alice@archer.example"};
  mapi.AttachedFiles = {root_ + "/gone.pdf"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kAttachmentNotFound);
  mapi.Recipients = {"not an address"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kUnknownRecipient);
  // Only the recipient is set again after this. Reaching the server's 554 also shows that the
  // missing file from two sends earlier is no longer in AttachedFiles, or the result would be
  // kAttachmentNotFound again.
  server.RefuseMessages(true);
  mapi.Recipients = {"alice@archer.example"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kFailure);
  EXPECT_NE(mapi.LastErrorText().find("554"), std::string::npos) << mapi.LastErrorText();
  // With the host gone from the store the send fails before any server is involved, and the error
  // names the setting to fill in.
  TRegIniFile().DeleteKey(kMailSettingsSection, "SmtpServer");
  mapi.Recipients = {"alice@archer.example"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kFailure);
  EXPECT_NE(mapi.LastErrorText().find("SmtpServer"), std::string::npos);
  EXPECT_EQ(server.Messages().size(), 2u);
  // Six sends, six events: 11 for the missing file, 14 for the bad address, and 2 each for the
  // refused message and the missing server setting.
  EXPECT_EQ(events, (std::vector<std::string>{"success", "success", "error 11", "error 14",
                                              "error 2", "error 2"}));
}

TEST_F(MailLayerTest, TheDialogGoesToTheMailProgramAsAnArgumentVector) {
  std::vector<std::vector<std::string>> started;
  // Records the call in place of starting a program, with the program name first and the arguments
  // after it, so the whole command line is compared as one vector.
  SetMailProgramLauncher(
      [&started](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> line{program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        started.push_back(line);
      });
  const std::string file = Write("a b.pdf", "%PDF");
  TMapiControl mapi;
  int errors = 0, successes = 0;
  mapi.OnSuccess = [&successes](TMapiControl&) { ++successes; };
  mapi.OnMapiError = [&errors](TMapiControl&, int) { ++errors; };
  mapi.ShowDialog = true;
  mapi.Recipients = {"alice@archer.example"};
  mapi.CopyTo = {"bob@baker.example"};
  mapi.BlindCopyTo = {"boss@dorvik.example"};
  mapi.AttachedFiles = {file};
  // Subject and body look like an option and like shell commands. They must arrive as single
  // elements behind --subject and --body, with nothing quoted or split, and so must the file name
  // with its space.
  mapi.Subject = "--help; rm -rf ~";
  mapi.Body = "$(reboot)";
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kSuccess);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{
                            "xdg-email", "--utf8", "--cc", "bob@baker.example", "--bcc",
                            "boss@dorvik.example", "--subject", "--help; rm -rf ~", "--body",
                            "$(reboot)", "--attach", file, "alice@archer.example"}));
  // The To address is passed without an option name in front, so one beginning with "--" would be
  // taken as an option. It is refused before the launcher runs, which is why `started` stays at
  // one entry.
  mapi.Recipients = {"--attach=/etc/shadow"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kUnknownRecipient);
  SetMailProgramLauncher([](const std::string&, const std::vector<std::string>&) {
    throw std::runtime_error("No such file or directory");
  });
  mapi.Recipients = {"alice@archer.example"};
  EXPECT_EQ(mapi.SendMail(), TMapiControl::kFailure) << "no mail program is an error";
  EXPECT_NE(mapi.LastErrorText().find("xdg-email"), std::string::npos);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(errors, 2);
}

// ---- IMAP and the Inbox ---------------------------------------------------------------------

TEST_F(MailLayerTest, TheImapInboxGivesWhatAMaildirOfTheSameMessagesGives) {
  // The second message is dated 10:00 at +0100, which is 09:00 UTC and so earlier than the first
  // at 09:30. It is still expected at index 1: both sources list by arrival, not by date.
  const std::string messages[] = {
      Message("Alice <alice@archer.example>", "First", "Sat, 14 Mar 2026 09:30:00 +0000",
              "Content-Type: text/html\r\n\r\n<p>Hi</p>\r\n"),
      Message("bob@baker.example", "Second", "Sat, 14 Mar 2026 10:00:00 +0100",
              "Content-Type: application/rtf\r\n\r\n{\\rtf1 Hi}\r\n"),
      Message("carol@cole.example", "=?utf-8?Q?Th=C3=BCrd?=", "Sun, 15 Mar 2026 08:00:00 +0000",
              "\r\nPlain\r\n"),
  };
  LoopbackImapServer server(kUser, kPassword);
  const std::string maildir = root_ + "/Maildir";
  for (int i = 0; i < 3; ++i) {
    // UIDs count from 1, so index 1 becomes UID 2, the one message marked as seen. The checks
    // after reading expect that same pattern.
    server.AddMessage(messages[i], i == 1);
    DeliverMessage(maildir, "100" + std::to_string(i) + ".M1P1.host", messages[i]);
  }
  const std::vector<TMailMessage> from_imap = ReadImapInbox(ImapAccountOf(server));
  const std::vector<TMailMessage> from_maildir = ReadInbox(maildir);
  ASSERT_EQ(from_imap.size(), 3u);
  ASSERT_EQ(from_maildir.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(from_imap[i].SenderEMailAddress, from_maildir[i].SenderEMailAddress);
    EXPECT_EQ(from_imap[i].Subject, from_maildir[i].Subject);
    EXPECT_EQ(from_imap[i].DeliveryTime, from_maildir[i].DeliveryTime);
    EXPECT_EQ(from_imap[i].Format, from_maildir[i].Format);
  }
  EXPECT_EQ(from_imap[2].Subject, "Th\xC3\xBCrd");
  EXPECT_EQ(from_imap[1].Format, TMailFormat::kRichText);
  // The entry id is raw bytes. For IMAP they spell folder, UIDVALIDITY and UID, all three being
  // needed to name a message for good.
  const std::string id(from_imap[2].EntryID.begin(), from_imap[2].EntryID.end());
  EXPECT_EQ(id, "imap:INBOX;UIDVALIDITY=1;UID=3");
  EXPECT_FALSE(server.IsSeen(1)) << "reading leaves a message unread";
  EXPECT_TRUE(server.IsSeen(2));
  EXPECT_FALSE(server.IsSeen(3));

  // The viewer finds each again by its id, the Maildir's also after it moved to cur/.
  TInboxSource source;
  // One source serves both kinds of id: the "imap:" form is looked up on the server, a bare file
  // name in the Maildir.
  source.MaildirFolder = maildir;
  source.ImapAccount = ImapAccountOf(server);
  EXPECT_EQ(LoadInboxMessage(source, from_imap[2].EntryID), messages[2]);
  EXPECT_FALSE(server.IsSeen(3));
  // The id was taken while the file was in new/. The lookup must therefore search cur/ as well and
  // match the name without its ":2,RS" flags.
  fs::rename(maildir + "/new/1001.M1P1.host", maildir + "/cur/1001.M1P1.host:2,RS");
  EXPECT_EQ(LoadInboxMessage(source, from_maildir[1].EntryID), messages[1]);
  const std::string gone = "1009.M1P1.host";
  EXPECT_THROW(LoadInboxMessage(source, std::vector<std::uint8_t>(gone.begin(), gone.end())),
               EMailError);
  // The id still says UIDVALIDITY 1 while the folder now says 7. UIDs hold within one validity
  // value, so UID 3 may no longer be the same message.
  server.SetUidValidity(7);
  EXPECT_THROW(LoadInboxMessage(source, from_imap[2].EntryID), EMailError)
      << "a renumbered folder finds nothing rather than another message";

  // A refused login is an error that does not carry the password.
  try {
    ReadImapInbox(ImapAccountOf(server, "wrong-password"));
    ADD_FAILURE() << "a refused login is an error";
  } catch (const EMailError& error) {
    EXPECT_EQ(std::string(error.what()).find("wrong-password"), std::string::npos);
  }
  TImapEntry entry;
  // A Maildir name and a validity that is not a number are both rejected; a folder name may
  // contain a slash.
  EXPECT_FALSE(ParseImapEntryId("1001.M1P1.host", entry));
  EXPECT_FALSE(ParseImapEntryId("imap:INBOX;UIDVALIDITY=x;UID=3", entry));
  ASSERT_TRUE(ParseImapEntryId("imap:Lists/Sales;UIDVALIDITY=9;UID=12", entry));
  EXPECT_EQ(entry.Folder, "Lists/Sales");
  EXPECT_EQ(entry.UidValidity, 9u);
  EXPECT_EQ(entry.Uid, 12u);

  LoopbackImapServer empty(kUser, kPassword);
  EXPECT_TRUE(ReadImapInbox(ImapAccountOf(empty)).empty());
}

TEST_F(MailLayerTest, TheAccountComesFromTheSettingsStore) {
  // The spaces around the host are there to be trimmed, and the lower-case "starttls" below shows
  // that the mode is matched without regard to case.
  Set("SmtpServer", " smtp.dorvik.example ");
  Set("ImapServer", "imap.dorvik.example");
  Set("ImapTLS", "starttls");
  Set("ImapFolder", "Sales");
  const TSmtpAccount smtp = ReadSmtpAccount();
  EXPECT_EQ(smtp.Server.Host, "smtp.dorvik.example");
  // SmtpTLS and SmtpPort are not set here, so these are the defaults: STARTTLS on 587. Such a
  // connection begins in the clear, so the URL takes the first, plain scheme.
  EXPECT_EQ(smtp.Server.Tls, TTlsMode::kStartTls);
  EXPECT_EQ(smtp.Server.Port, 587);
  EXPECT_EQ(smtp.Server.Url("smtp", "smtps"), "smtp://smtp.dorvik.example:587");
  const TImapAccount imap = ReadImapAccount();
  EXPECT_EQ(imap.Server.Tls, TTlsMode::kStartTls);
  EXPECT_EQ(imap.Server.Port, 143);
  EXPECT_EQ(imap.Folder, "Sales");
  EXPECT_TRUE(ReadInboxSource().Imap);
  // Changing the mode alone moves the port to 465 and picks the second scheme, since the port
  // follows the mode while none is stored.
  Set("SmtpTLS", "TLS");
  EXPECT_EQ(ReadSmtpAccount().Server.Url("smtp", "smtps"), "smtps://smtp.dorvik.example:465");
  // The whole 127 block counts as this machine, not just its first address. A private network
  // address, checked last, does not, so clear-text logins stay refused there.
  for (const char* host : {"localhost", "127.0.0.1", "127.8.9.1", "::1"}) {
    TMailServer server;
    server.Host = host;
    EXPECT_TRUE(server.IsLoopback()) << host;
  }
  TMailServer lan;
  lan.Host = "192.168.1.4";
  EXPECT_FALSE(lan.IsLoopback());
}

}  // namespace
}  // namespace dorvik::office

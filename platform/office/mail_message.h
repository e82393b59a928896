// Internet messages (RFC 5322 with MIME) as the client writes and reads them, on GMime 3: the
// one reader behind the message viewer, the Inbox import and stored ".eml" files, and the one
// writer behind sending and saving. Texts are UTF-8 on this side; the message carries them in
// whatever charset and transfer encoding GMime finds best.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/office/mail_store.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::office {

// A message could not be built, read, sent or fetched; the text says which and why (never
// with a password).
class EMailError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EMailError"; }
};

struct TMailAddress {
  std::string Name;     // display name, decoded; empty when none
  std::string Address;  // addr-spec ("alice@archer.example")
  bool operator==(const TMailAddress&) const = default;
};

// How a part of a received message carries its file.
enum class TAttachmentKind {
  kBinary,   // the bytes are inside the message
  kLink,     // a message/external-body naming a file elsewhere: its path is only shown
  kMessage,  // an embedded message/rfc822; Data holds its bytes
};

struct TMailAttachment {
  TAttachmentKind Kind = TAttachmentKind::kBinary;
  // The file name the message gives (Content-Disposition, else Content-Type's name), decoded
  // and as sent: it may hold path parts or anything else (platform/os's SafeDocumentFileName
  // or WriteDocumentForOpening before any use).
  std::string FileName;
  std::string ContentType;  // "application/pdf"
  std::string ContentId;    // without its angle brackets; empty when none
  std::string Data;         // the decoded bytes (empty for a link)
  std::string LinkPath;     // kLink: the path the message names
  TDateTime Created = 0;    // Content-Disposition's creation-date, local; 0 when none
  TDateTime Modified = 0;   // its modification-date
};

// A message as read.
struct TMailContent {
  std::string MessageId;
  TMailAddress From;
  std::vector<TMailAddress> To, Cc;
  std::string Subject;
  // Date, local time; 0 when missing or unreadable. DeliveryTime: Delivery-Date, else Date.
  TDateTime Date = 0;
  TDateTime DeliveryTime = 0;
  // Asks for a read receipt (Disposition-Notification-To).
  bool ReadReceipt = false;
  // The body's own best format: HTML when there is an HTML text (also as one alternative),
  // rich text for text/rtf and application/rtf, else plain text.
  TMailFormat Format = TMailFormat::kPlainText;
  std::string PlainText;  // the text/plain body, else empty
  std::string Html;       // the text/html body, else empty
  std::string RichText;   // the RTF body's bytes, else empty
  // The parts that are not the body, in message order: files, inline images, links, embedded
  // messages.
  std::vector<TMailAttachment> Attachments;
};

// Reads a whole message. Raises EMailError when the bytes are no message at all; anything
// GMime can make sense of is read as well as it goes.
TMailContent ParseMessage(const std::string& bytes);

// Reads only what the Inbox import needs (sender, subject, delivery time, format) into `message`
// (its EntryID untouched). Raises EMailError as ParseMessage.
void ReadMessageSummary(const std::string& bytes, TMailMessage& message);

struct TOutgoingFile {
  std::string Path;  // the file to attach, read when the message is built
  // The name the message gives it; empty: the path's file name.
  std::string Name;
  // Inline with this content id (for a cid: reference in an HTML body); empty: an attachment.
  std::string ContentId;
};

struct TOutgoingMail {
  TMailAddress From;
  // Recipients as addr-specs; Bcc never reaches the headers (only the SMTP envelope).
  std::vector<std::string> To, Cc, Bcc;
  std::string Subject;
  // The body in `Format`: plain text, HTML source, or RTF.
  std::string Body;
  TMailFormat Format = TMailFormat::kPlainText;
  bool ReadReceipt = false;
  std::vector<TOutgoingFile> Files;
  // The Date header, local time; 0: the clock's Now().
  TDateTime Date = 0;
};

// The message as RFC 5322 text with CRLF line ends, ready for SMTP or a ".eml" file. Raises
// EMailError when an address is not one (CheckAddress) or a file cannot be read.
std::string BuildMessage(const TOutgoingMail& mail);

// Raises EMailError unless `address` is a plain addr-spec: one "@" with text on both sides, no
// blanks, control characters, angle brackets or commas, and not starting with "-" (it reaches
// SMTP commands and the mail program's argument list).
void CheckAddress(const std::string& address);

// The envelope recipients of the mail: To, Cc and Bcc in that order, each once.
std::vector<std::string> EnvelopeRecipients(const TOutgoingMail& mail);

// Whether a rich-text body was converted from HTML: a "\fromhtml1" control word before the
// first "{\*\htmltag" group.
bool IsRtfFromHtml(const std::string& rtf);

// The `Date:` text of a local time, with this machine's zone offset.
std::string MailDateText(TDateTime local_time);

}  // namespace dorvik::office

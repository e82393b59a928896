// libFuzzer target: any bytes as a received message (a stored ".eml", an Inbox message). Read
// whole, as the message viewer reads it, and for the Inbox's list: the list must show what the
// whole reading shows, and both must take the bytes for a message or refuse them alike (so too
// for an embedded message, as the viewer opens it); the name each attachment would be written
// under for opening must keep it a plain file of the documents' folder, whatever name the
// message gives it. Nothing is touched outside memory, so each input stands alone. EMailError is
// an answer; a crash, a sanitizer report, another exception or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/office/mail_message.h"
#include "platform/os/desktop_opener.h"

namespace {

using namespace dorvik;
using namespace dorvik::office;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "mail message fuzzer: %s\n", what);
  std::abort();
}

std::optional<TMailContent> Parse(const std::string& bytes) {
  try {
    return ParseMessage(bytes);
  } catch (const EMailError&) {
    return std::nullopt;
  }
}

std::optional<TMailMessage> Summary(const std::string& bytes) {
  try {
    TMailMessage summary;
    ReadMessageSummary(bytes, summary);
    return summary;
  } catch (const EMailError&) {
    return std::nullopt;
  }
}

// The name the viewer writes an attachment under (SafeDocumentFileName) keeps it a plain file
// of the documents' folder, whatever name the message gives it: one name, no path, no control
// characters, nothing that names a folder, short enough for the file system.
void CheckAttachmentNames(const TMailContent& content) {
  for (const TMailAttachment& attachment : content.Attachments) {
    const std::string name = SafeDocumentFileName(attachment.FileName);
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\") != std::string::npos || name.front() == ' ' ||
        name.back() == ' ') {
      Fault("an attachment's name leads out of the documents' folder");
    }
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        Fault("an attachment's name keeps a control character");
      }
    }
    if (SafeDocumentFileName(name) != name) Fault("a safe name is not safe as it is");
    RefusalToOpen(attachment.FileName, attachment.Data);
  }
}

// Reads `bytes` as a message; then an embedded message as the viewer opens it, a few deep.
void Check(const std::string& bytes, int depth) {
  const std::optional<TMailContent> content = Parse(bytes);
  const std::optional<TMailMessage> summary = Summary(bytes);
  if (content.has_value() != summary.has_value()) {
    Fault("the Inbox's reading and the whole reading disagree on whether it is a message");
  }
  if (!content) return;
  if (summary->SenderEMailAddress != content->From.Address ||
      summary->Subject != content->Subject || summary->Format != content->Format ||
      !(summary->DeliveryTime == content->DeliveryTime)) {
    Fault("the Inbox's list shows other values than the message");
  }
  CheckAttachmentNames(*content);
  if (depth == 0) return;
  for (const TMailAttachment& attachment : content->Attachments) {
    if (attachment.Kind == TAttachmentKind::kMessage) Check(attachment.Data, depth - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(std::string(reinterpret_cast<const char*>(data), size), 3);
  return 0;
}

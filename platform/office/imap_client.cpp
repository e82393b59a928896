/*
 * Reads a mail folder over IMAP through one libcurl handle per mailbox object, and puts back the
 * unread marks that fetching takes away. Two kinds of request share that handle: Command sends an
 * IMAP command line and returns the reply text, while Fetch uses a URL with a UID to bring one
 * message's bytes. The import and the single fetch both list the folder first, because the \Seen
 * flags must be known before a fetch changes them. Ids pair each UID with the folder's
 * UIDVALIDITY, since a UID means nothing under another numbering.
 */
#include "platform/office/imap_client.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/office/mail_curl_internal.h"
#include "platform/office/mail_message.h"
#include "platform/office/url_path_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::office {

namespace {

constexpr char kPrefix[] = "imap:";
// UIDs per STORE command, to keep each command line short.
constexpr std::size_t kStoreBatch = 500;

// The folder as an IMAP quoted string.
std::string QuotedFolder(const std::string& folder) {
  std::string out = "\"";
  for (char c : folder) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads decimal digits from `at` and moves `at` past those it read, so that callers can check what
// follows. The 64-bit sum stops growing once it passes 32 bits, so a long run of digits cannot
// wrap: 4294967295 is read, 4294967296 is refused. `value` is set on success only.
bool ParseNumber(const std::string& text, std::size_t& at, std::uint32_t& value) {
  const std::size_t start = at;
  std::uint64_t n = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
         n <= 0xFFFFFFFFu) {
    n = n * 10 + static_cast<unsigned>(text[at] - '0');
    ++at;
  }
  if (at == start || n > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

// The number after `item` ("UID ", "UIDVALIDITY ") in a response line; 0 when none.
std::uint32_t NumberAfter(const std::string& line, const char* item) {
  const std::string upper = UpperCase(line);
  std::size_t at = upper.find(item);
  if (at == std::string::npos) return 0;
  at += std::char_traits<char>::length(item);
  std::uint32_t value = 0;
  return ParseNumber(line, at, value) ? value : 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string ImapEntryId(const TImapEntry& entry) {
  return std::string(kPrefix) + entry.Folder + ";UIDVALIDITY=" + std::to_string(entry.UidValidity) +
         ";UID=" + std::to_string(entry.Uid);
}

// Searches from the end, so a folder whose own name holds ";UID=" still parses. The digits must
// fill their places exactly: in "imap:INBOX;UIDVALIDITY=7;UID=42" the 7 is read at 23 and must end
// at 24, where ";UID=" starts, and the 42 must end the text. On failure `entry` is left as it was.
bool ParseImapEntryId(const std::string& text, TImapEntry& entry) {
  if (text.rfind(kPrefix, 0) != 0) return false;
  const std::size_t uid_at = text.rfind(";UID=");
  const std::size_t validity_at = text.rfind(";UIDVALIDITY=", uid_at);
  if (uid_at == std::string::npos || validity_at == std::string::npos) return false;
  const std::size_t prefix = std::char_traits<char>::length(kPrefix);
  TImapEntry parsed;
  parsed.Folder = text.substr(prefix, validity_at - prefix);
  std::size_t at = validity_at + 13;
  if (!ParseNumber(text, at, parsed.UidValidity) || at != uid_at) return false;
  at = uid_at + 5;
  if (!ParseNumber(text, at, parsed.Uid) || at != text.size() || parsed.Folder.empty()) {
    return false;
  }
  entry = parsed;
  return true;
}

struct TImapMailbox::Session {
  explicit Session(const TMailServer& server) : curl(server, "imap,imaps") {}
  internal::TCurlMailSession curl;
};

TImapMailbox::TImapMailbox(TImapAccount account) : account_(std::move(account)) {
  if (account_.Server.Host.empty()) {
    throw EMailError("No IMAP server is set up for the Inbox (EMailClient\\ImapServer)");
  }
  for (char c : account_.Folder) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw EMailError("The IMAP folder's name is not a folder name");
    }
  }
  // Made after the checks above: the destructor does not run for a constructor that throws, so
  // nothing would delete it.
  session_ = new Session(account_.Server);
}

TImapMailbox::~TImapMailbox() { delete session_; }

std::string TImapMailbox::FolderUrl() const {
  return account_.Server.Url("imap", "imaps") + "/" +
         office_internal::EscapeUrlPath(account_.Folder);
}

std::string TImapMailbox::Command(const std::string& url, const std::string& command) {
  CURL* h = session_->curl.Handle();
  std::string response;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, internal::AppendToString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  // The handle keeps its options between calls, so the custom command is taken off on both ways
  // out; otherwise the next Fetch would send it instead of asking for a message.
  try {
    session_->curl.Perform("The Inbox on " + account_.Server.Host + " could not be read");
  } catch (...) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    throw;
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  return response;
}

std::uint32_t TImapMailbox::UidValidity() {
  // STATUS names the folder itself, so the URL carries none. The result is 0 when the reply holds
  // no UIDVALIDITY.
  const std::string response =
      Command(account_.Server.Url("imap", "imaps") + "/",
              "STATUS " + QuotedFolder(account_.Folder) + " (UIDVALIDITY)");
  return NumberAfter(response, "UIDVALIDITY ");
}

std::vector<TImapMessageRef> TImapMailbox::List() {
  // A FETCH over an empty folder is an error to many servers: count first.
  std::uint32_t count = 0;
  // SEARCH ALL answers with sequence numbers, not UIDs, so the greatest is the number of messages:
  // "* SEARCH 1 2 3" gives 3, and then FETCH 1:3. The 8 skipped below is the length of "* SEARCH".
  for (const std::string& line : Lines(Command(FolderUrl(), "SEARCH ALL"))) {
    if (UpperCase(line).rfind("* SEARCH", 0) != 0) continue;
    std::istringstream numbers(line.substr(8));
    for (std::uint32_t n = 0; numbers >> n;) count = std::max(count, n);
  }
  std::vector<TImapMessageRef> messages;
  if (count == 0) return messages;
  const std::string response =
      Command(FolderUrl(), "FETCH 1:" + std::to_string(count) + " (UID FLAGS)");
  for (const std::string& line : Lines(response)) {
    if (line.rfind("* ", 0) != 0 || UpperCase(line).find(" FETCH ") == std::string::npos) continue;
    TImapMessageRef message;
    message.Uid = NumberAfter(line, "UID ");
    message.Seen = UpperCase(line).find("\\SEEN") != std::string::npos;
    if (message.Uid != 0) messages.push_back(message);
  }
  return messages;
}

std::string TImapMailbox::Fetch(std::uint32_t uidvalidity, std::uint32_t uid) {
  CURL* h = session_->curl.Handle();
  std::string bytes;
  std::string url =
      account_.Server.Url("imap", "imaps") + "/" + office_internal::EscapeUrlPath(account_.Folder);
  // With the UIDVALIDITY in the URL, libcurl fails the transfer when the folder it selects reports
  // another one. A 0 means it is not known and leaves that check out.
  if (uidvalidity != 0) url += ";UIDVALIDITY=" + std::to_string(uidvalidity);
  url += "/;UID=" + std::to_string(uid);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, internal::AppendToString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
  session_->curl.Perform("The message could not be read from " + account_.Server.Host);
  return bytes;
}

void TImapMailbox::MarkUnseen(const std::vector<std::uint32_t>& uids) {
  // 1200 UIDs go out as 500, 500 and 200; an empty list sends no command.
  for (std::size_t first = 0; first < uids.size(); first += kStoreBatch) {
    std::string set;
    for (std::size_t i = first; i < std::min(uids.size(), first + kStoreBatch); ++i) {
      if (!set.empty()) set += ',';
      set += std::to_string(uids[i]);
    }
    Command(FolderUrl(), "UID STORE " + set + " -FLAGS.SILENT (\\Seen)");
  }
}

std::vector<TMailMessage> ReadImapInbox(const TImapAccount& account) {
  TImapMailbox mailbox(account);
  const std::uint32_t validity = mailbox.UidValidity();
  std::vector<TMailMessage> messages;
  std::vector<std::uint32_t> unseen;
  // Declared after `mailbox` and `unseen`, so it is destroyed before them and can still use both.
  // It runs on a normal return and also when a later Fetch raises. Errors stop here because an
  // exception leaving a destructor ends the program.
  struct Restore {
    TImapMailbox& mailbox;
    std::vector<std::uint32_t>& unseen;
    ~Restore() {
      try {
        mailbox.MarkUnseen(unseen);
      } catch (const std::exception&) {
        // The messages stay read; nothing of the import is lost by it.
      }
    }
  } restore{mailbox, unseen};
  for (const TImapMessageRef& ref : mailbox.List()) {
    const std::string bytes = mailbox.Fetch(validity, ref.Uid);
    // Noted before the message is parsed, so one that is passed over as unreadable gets its unread
    // mark back too.
    if (!ref.Seen) unseen.push_back(ref.Uid);
    TMailMessage message;
    const std::string id = ImapEntryId({account.Folder, validity, ref.Uid});
    message.EntryID.assign(id.begin(), id.end());
    try {
      ReadMessageSummary(bytes, message);
    } catch (const EMailError&) {
      continue;
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

std::string FetchImapMessage(const TImapAccount& account, const TImapEntry& entry) {
  TImapAccount folder_account = account;
  folder_account.Folder = entry.Folder;
  TImapMailbox mailbox(folder_account);
  bool seen = false, found = false;
  for (const TImapMessageRef& ref : mailbox.List()) {
    if (ref.Uid == entry.Uid) {
      seen = ref.Seen;
      found = true;
    }
  }
  // The same UID under another UIDVALIDITY may be another message, so both must match before
  // anything is fetched.
  if (!found || mailbox.UidValidity() != entry.UidValidity) {
    throw EMailError("The message is no longer in the folder " + entry.Folder);
  }
  std::string bytes = mailbox.Fetch(entry.UidValidity, entry.Uid);
  if (!seen) mailbox.MarkUnseen({entry.Uid});
  return bytes;
}

}  // namespace dorvik::office

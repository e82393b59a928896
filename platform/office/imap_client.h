// The Inbox on an IMAP server (libcurl), read as the Inbox import and the message viewer need
// it: which messages the folder holds, each message's bytes, and the same TMailMessage list the
// Maildir Inbox gives. Reading a message leaves it as unread as it was.
//
// A message is known by an id that names its folder and message: "imap:<folder>;UIDVALIDITY=
// <v>;UID=<u>". The UIDVALIDITY makes an id of a folder that the server has renumbered since
// find nothing rather than another message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/office/mail_account.h"
#include "platform/office/mail_store.h"

namespace dorvik::office {

struct TImapMessageRef {
  std::uint32_t Uid = 0;
  bool Seen = false;
};

struct TImapEntry {
  std::string Folder;
  std::uint32_t UidValidity = 0;
  std::uint32_t Uid = 0;
};

std::string ImapEntryId(const TImapEntry& entry);
// False when `text` is not such an id.
bool ParseImapEntryId(const std::string& text, TImapEntry& entry);

// One session with the account's server; calls block until the server answers or the time-outs
// run out. Every call raises EMailError when the server cannot be reached, refuses the login or
// the request (the text never holds the password).
class TImapMailbox {
 public:
  // Raises EMailError when no server is set or the folder's name holds control characters.
  explicit TImapMailbox(TImapAccount account);
  ~TImapMailbox();
  TImapMailbox(const TImapMailbox&) = delete;
  TImapMailbox& operator=(const TImapMailbox&) = delete;

  std::uint32_t UidValidity();
  // The folder's messages in the server's order.
  std::vector<TImapMessageRef> List();
  // The message's bytes. Requires: the UIDVALIDITY the uid was listed under.
  std::string Fetch(std::uint32_t uidvalidity, std::uint32_t uid);
  // Takes the \Seen flag off these messages again (fetching a message sets it).
  void MarkUnseen(const std::vector<std::uint32_t>& uids);

 private:
  std::string FolderUrl() const;
  std::string Command(const std::string& url, const std::string& command);

  TImapAccount account_;
  struct Session;
  Session* session_ = nullptr;
};

// Every message of the account's folder as the import reads it, in the server's order, each
// with its ImapEntryId as EntryID. A message that cannot be read as a message is passed over.
std::vector<TMailMessage> ReadImapInbox(const TImapAccount& account);

// The bytes of the message of that id. Raises EMailError when it is not there any more.
std::string FetchImapMessage(const TImapAccount& account, const TImapEntry& entry);

}  // namespace dorvik::office

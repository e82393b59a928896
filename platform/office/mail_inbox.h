// The Inbox as the client meets it: an IMAP folder when EMailClient\ImapServer is set, else the
// Maildir EMailClient\InboxFolder. The import reads its messages; the viewer finds one again by
// the id the import logged (the Maildir unique name, in new/ or cur/ whatever its flags, or the
// IMAP id naming folder and message).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/office/mail_account.h"
#include "platform/office/mail_store.h"

namespace dorvik::office {

struct TInboxSource {
  bool Imap = false;
  std::string MaildirFolder;  // also kept when Imap, for messages logged from a Maildir before
  TImapAccount ImapAccount;
};

// The source the settings name (InboxFolder defaults to ~/Maildir).
TInboxSource ReadInboxSource();

// A readable description for messages ("the Maildir /home/a/Maildir", "imap.example.org").
std::string InboxName(const TInboxSource& source);

// Every message of the Inbox. Raises Exception when the Maildir is no Maildir or the IMAP
// server cannot be read.
std::vector<TMailMessage> ReadInboxMessages(const TInboxSource& source);

// The bytes of the message of that entry id. Raises EMailError when it cannot be found.
std::string LoadInboxMessage(const TInboxSource& source, const std::vector<std::uint8_t>& entry_id);

}  // namespace dorvik::office

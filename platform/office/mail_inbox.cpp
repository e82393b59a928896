/*
 * Chooses between an IMAP server and a local Maildir folder and reads messages from the one
 * chosen. ReadInboxSource makes the choice once from the settings; the listing and the name follow
 * its Imap flag. Loading a single message goes by the form of its entry id instead.
 */
#include "platform/office/mail_inbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/office/imap_client.h"
#include "platform/office/mail_message.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik::office {

TInboxSource ReadInboxSource() {
  // HOME can be unset, and building a std::string from a null pointer is undefined, hence the test
  // below.
  const char* home = std::getenv("HOME");
  const TRegIniFile reg;
  TInboxSource source;
  source.MaildirFolder =
      reg.ReadString(kMailSettingsSection, "InboxFolder",
                     (home != nullptr ? std::string(home) : std::string()) + "/Maildir");
  source.ImapAccount = ReadImapAccount();
  source.Imap = !source.ImapAccount.Server.Host.empty();
  return source;
}

std::string InboxName(const TInboxSource& source) {
  return source.Imap ? source.ImapAccount.Server.Host : source.MaildirFolder;
}

std::vector<TMailMessage> ReadInboxMessages(const TInboxSource& source) {
  if (source.Imap) return ReadImapInbox(source.ImapAccount);
  return ReadInbox(source.MaildirFolder);
}

std::string LoadInboxMessage(const TInboxSource& source,
                             const std::vector<std::uint8_t>& entry_id) {
  const std::string id(entry_id.begin(), entry_id.end());
  TImapEntry entry;
  // An id that does not parse as an IMAP entry is looked up as a Maildir message, whatever the
  // Imap flag says.
  if (ParseImapEntryId(id, entry)) return FetchImapMessage(source.ImapAccount, entry);
  const std::string path = FindMaildirMessage(source.MaildirFolder, id);
  std::ifstream in(path, std::ios::binary);
  // Covers both a message that was not found and a file that could not be opened, for instance
  // because it was moved after the lookup.
  if (path.empty() || !in) throw EMailError("The message is no longer in " + source.MaildirFolder);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace dorvik::office

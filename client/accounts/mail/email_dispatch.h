// Sending an e-mail to a contact and opening logged e-mails: the sequences the contact's activity
// hub and the account history run over the e-mail windows and the mail layer.
//
// A sent e-mail is logged (EMailHistory for the contact and each CC contact, EMailAttachments
// for its files) once, after the mail server took it; a refused send shows its reason and logs
// nothing.
#pragma once

#include <string>

class QWidget;

namespace dorvik {

class TdmDbiSoloDorvik;

// The contact an e-mail goes to, with the values its history row keeps.
struct TEMailContact {
  std::string Address;
  std::string AccountNo, AccountName, ContactNo, ContactName;
};

// The default mail path: TfrmComposeEMail for subject, text, files and CC contacts, whose Send
// hands them to the send component (office::TMapiControl) for the address and the data module's
// EMailCCList (a failure says why and leaves the window open with what was typed), then the
// log and "Your EMail(s) have been sent to your outbox". True when sent. Without an address:
// "There is no E-Mail address for this Contact\rPlease set up a valid E-Mail address".
bool SendEMailToContact(TdmDbiSoloDorvik& dm, QWidget* owner, const TEMailContact& contact);

// The composer path (StartupOptions\EMailClientAsOutlook): TFrmMessage to the address; once it
// sent the message (and logged its CC contacts), the main row and its files are logged and "The
// Email(s) have been sent to your outbox." follows. True when sent.
bool ComposeEMailToContact(TdmDbiSoloDorvik& dm, QWidget* owner, const TEMailContact& contact);

// The received e-mail of that EMailHistory row in the message viewer (TFrmMessage2), found in the
// Inbox by the id in its Message: a Maildir message in new/ or cur/ whatever its flags, an IMAP
// message by folder and UID. A message no longer there gets "The selected message could not be
// found in your EMail program\r..." with the row's EnteredBy. The periodic timers wait meanwhile.
void OpenReceivedEMail(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& email_id);

// The sent e-mail of that row in TfrmEMailHistoryDetails (attachments openable); nothing when
// the rows cannot be loaded.
void ShowSentEMailDetails(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& email_id);

}  // namespace dorvik

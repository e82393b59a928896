// TDorvikMailImports: what the client takes from the mail client's stores (platform/office):
// the address book's contacts as accounts with their contacts, and the Inbox's messages from
// known contacts as incoming rows of the e-mail history.
//
// The data module owns it (dm.MailImports()); the start screen's import commands use it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

namespace office {
struct TMailMessage;
}

class TdmDbiSoloDorvik;
class TRelayClientDataSet;

// An account made from an address-book contact by the contact import (all texts).
struct OutlookAccountInfo {
  std::string AccountName, Address1, Address2, Address3, City, County, Country, Postcode,
      Switchboard, Fax, WebAddress;
};
// The contact made from it.
struct OutlookContactInfo {
  std::string Salutation, FirstName, Surname, JobTitle, EMail, Home;
};

class TDorvikMailImports {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikMailImports(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikMailImports(const TDorvikMailImports&) = delete;
  TDorvikMailImports& operator=(const TDorvikMailImports&) = delete;

  // True when an account of that name exists, its case ignored; also true when the look-up
  // fails (an import then skips the name).
  bool AccountNameExists(const std::string& account_name);
  // The number of contacts (with their accounts) whose EMail is one of the addresses, through
  // cdsLiveQuery: a few addresses each quoted as an SQL string in the statement; many, every
  // contact with an address, matched here (IsContactAddress then finds them by a table). On an
  // error "Unable to compile a list of Contacts for these EMails" and 0.
  int FindContactsForAddresses(const std::vector<std::string>& addresses);
  // The mail client's address book, a folder of vCard files: EMailClient\ContactsFolder
  // (default ~/Contacts); and its Inbox, a Maildir: EMailClient\InboxFolder (default ~/Maildir).
  static std::string ReadMailContactsFolder();
  static std::string ReadMailInboxFolder();
  // Every address-book contact with a company and a first name goes to AddOutlookContact with
  // the region; then the account that was current is shown again with its contacts and the
  // import's message. An empty address book: "There were no Contacts found in your version of
  // Outlook". Errors (an unreadable book, a refused post) pass to the caller; the accounts and
  // contacts added before stay.
  void ImportOutlookContacts(const std::string& region);
  // Unless an account of the company's name exists (any case, AccountNameExists): posts an
  // account with the region and then its contact (the account's switchboard and fax copied).
  // Errors pass to the caller with the unposted row cancelled.
  void AddOutlookContact(const std::string& region, const OutlookAccountInfo& account,
                         const OutlookContactInfo& contact);
  // The Inbox import (the IMAP folder EMailClient\ImapServer names, else the Maildir): with the
  // last import's date (RunningOptions\LastEmailSynchDate, asked with TdlgDateSelect the first
  // time), every message delivered since then from a known contact's address becomes an
  // incoming row of EMailHistory, unless that contact has a row of that message already; the
  // rows go to the server in one transaction after the walk; a refused transaction writes none.
  // The run's start time is the next date when every row was written. Each way it ends has its
  // message, which counts the rows written (and those that could not be); without a readable
  // Inbox or a chosen date the date is not written.
  void ImportInboxEMails();
  // The (Message, ContactNo) of every incoming EMailHistory row dated from the day of
  // `start_date` on, deleted rows included, through cdsAlwaysOpenLiveQuery; false on an error.
  bool ReadLoggedIncomingEMails(TDateTime start_date,
                                std::set<std::pair<std::string, std::string>>& logged);
  // Goes to the first row of cdsLiveQuery's contacts whose EMail is the address (exact,
  // case-sensitive); false when the query is closed, has none, or on error.
  bool IsContactAddress(const std::string& address);
  // The message as an "Incoming" row of cdsEMailHistory for the contact of cdsLiveQuery's
  // current row, posted (the row's rule sends it, or the import all its rows at the end). True
  // when posted; errors are swallowed (the row is not added) and give false.
  bool AddIncomingEMail(const office::TMailMessage& message);

 private:
  TdmDbiSoloDorvik& dm_;
  // The contacts' rows in cdsLiveQuery by address, kept by FindContactsForAddresses for the
  // import that asked (contact_rows_of_ names the dataset they belong to while they hold).
  std::map<std::string, TBookmark> contact_rows_;
  TRelayClientDataSet* contact_rows_of_ = nullptr;
};

}  // namespace dorvik

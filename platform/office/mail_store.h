// The desktop mail client as the client's imports meet it: an address book of vCard files
// (RFC 6350, also the 2.1 and 3.0 forms address books export) and an Inbox kept as a Maildir
// folder (RFC 5322 messages in new/ and cur/). The client imports contacts from the one and the
// senders and subjects of messages from the other (read by the mail layer's one MIME reader,
// mail_message.h); nothing here writes to the user's mail except WriteContact and
// DeliverMessage, which fill a store (the viewer's Save Message, tests, a user setting one up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik::office {

// One contact, under the names of the mail client's contact properties.
struct TMailContact {
  std::string CompanyName;                // ORG, first component
  std::string BusinessAddress;            // the work address's street lines, "\n" between
  std::string BusinessAddressCity;        // its locality
  std::string BusinessAddressState;       // its region
  std::string BusinessAddressPostalCode;  // its postal code
  std::string BusinessAddressCountry;     // its country
  std::string BusinessTelephoneNumber;    // TEL of type work (or without a type)
  std::string BusinessFaxNumber;          // TEL of types work and fax (or fax alone)
  std::string BusinessHomePage;           // URL
  std::string Title;                      // N's honorific prefix
  std::string FirstName;                  // N's given name
  std::string LastName;                   // N's family name
  std::string JobTitle;                   // TITLE
  std::string Email1Address;              // the preferred EMAIL, else the first
  std::string HomeTelephoneNumber;        // TEL of type home

  bool operator==(const TMailContact&) const = default;
};

// The contacts of every "*.vcf" file of `folder` (its name's case ignored), in file-name order
// and card order within a file. A card without a property leaves its member empty. Raises
// Exception when the folder cannot be read.
std::vector<TMailContact> ReadContacts(const std::string& folder);

// Writes the contact as one vCard 4.0 file `folder`/`file_name` (the folder is created).
// Raises Exception when it cannot be written.
void WriteContact(const std::string& folder, const std::string& file_name,
                  const TMailContact& contact);

enum class TMailFormat { kPlainText, kHtml, kRichText };

// One message of the Inbox, with what the import reads of it.
struct TMailMessage {
  // The message's identity in its store: the bytes of its Maildir unique name (the file name
  // without its ":2,<flags>" suffix), which stays when the mail program moves it to cur/ or
  // changes its flags.
  std::vector<std::uint8_t> EntryID;
  // The address of From (the part in angle brackets when there is one); empty when none.
  std::string SenderEMailAddress;
  // Subject, unfolded, its encoded words (RFC 2047) decoded into UTF-8.
  std::string Subject;
  // Delivery-Date, else Date, converted to this machine's local time; 0 when neither parses.
  TDateTime DeliveryTime = 0;
  // HTML when the message's text is HTML (also as one part of a multipart message), rich text
  // for text/rtf and application/rtf, plain text otherwise.
  TMailFormat Format = TMailFormat::kPlainText;
};

// True when `folder` is a Maildir (it has cur/ and new/).
bool IsMaildir(const std::string& folder);

// The messages of the Maildir `folder` (new/ and cur/), in unique-name order. Raises Exception
// when it is not a Maildir; a message file that cannot be read is passed over.
std::vector<TMailMessage> ReadInbox(const std::string& folder);

// The path of the message of that unique name in the Maildir `folder`, in new/ or in cur/
// whatever its flags; empty when there is none (or the name is not a plain name).
std::string FindMaildirMessage(const std::string& folder, const std::string& unique_name);

// Delivers the RFC 5322 text as a new message of the Maildir `folder` (created with tmp/, new/
// and cur/ when missing) under `unique_name`, through tmp/ as Maildir delivery does.
// Raises Exception when it cannot be written or the name is not a plain file name.
void DeliverMessage(const std::string& folder, const std::string& unique_name,
                    const std::string& text);

// The RFC 5322 date-time text (e.g. "Sat, 14 Mar 2026 09:30:00 +0100") as local time; false
// when it does not parse.
bool ParseMailDate(const std::string& text, TDateTime& local_time);

}  // namespace dorvik::office

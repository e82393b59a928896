// The address-book and Inbox imports over the mail client's stores (platform/office), whether an
// account name is known, and which contacts have given addresses.
#include "client/core/data/mail_imports.h"

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>

#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/navigation.h"
#include "client/core/data/posts_held.h"
#include "platform/office/mail_inbox.h"
#include "platform/office/mail_store.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

constexpr char kMailSection[] = "EMailClient";
constexpr char kNoSuchAccount[] = "Account doesnt exist";

std::string HomeFolder(const char* name) {
  const char* home = std::getenv("HOME");
  return (home != nullptr ? std::string(home) : std::string()) + "/" + name;
}

// The first three lines of an address (empty when missing).
std::array<std::string, 3> AddressLines(const std::string& address) {
  std::array<std::string, 3> lines;
  std::istringstream in(address);
  std::string line;
  for (std::string& target : lines) {
    if (!std::getline(in, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    target = line;
  }
  return lines;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

const char* FormatName(office::TMailFormat format) {
  switch (format) {
    case office::TMailFormat::kRichText:
      return "Rich Text";
    case office::TMailFormat::kHtml:
      return "HTML";
    case office::TMailFormat::kPlainText:
      break;
  }
  return "Plain Text";
}

// Cancels the dataset's unposted row (a failed post leaves it in insert or edit state).
void CancelUnposted(TDataSet& dataset) {
  try {
    if (dataset.State() == dsInsert || dataset.State() == dsEdit) dataset.Cancel();
  } catch (const std::exception&) {
  }
}

}  // namespace

// ---- Address-book import ------------------------------------------------------------------------

std::string TDorvikMailImports::ReadMailContactsFolder() {
  return TRegIniFile().ReadString(kMailSection, "ContactsFolder", HomeFolder("Contacts"));
}

std::string TDorvikMailImports::ReadMailInboxFolder() {
  return office::ReadInboxSource().MaildirFolder;
}

void TDorvikMailImports::ImportOutlookContacts(const std::string& region) {
  const std::vector<office::TMailContact> contacts = office::ReadContacts(ReadMailContactsFolder());
  const std::string current_account = CurrentText(dm_.cdsAccounts, "AccountNo");
  if (contacts.empty()) {
    Inform("There were no Contacts found in your version of Outlook");
    return;
  }
  for (const office::TMailContact& c : contacts) {
    if (c.CompanyName.empty() || c.FirstName.empty()) continue;
    OutlookAccountInfo account;
    account.AccountName = c.CompanyName;
    const std::array<std::string, 3> lines = AddressLines(c.BusinessAddress);
    account.Address1 = lines[0];
    account.Address2 = lines[1];
    account.Address3 = lines[2];
    account.City = c.BusinessAddressCity;
    account.County = c.BusinessAddressState;
    account.Postcode = c.BusinessAddressPostalCode;
    account.Country = c.BusinessAddressCountry;
    account.Switchboard = c.BusinessTelephoneNumber;
    account.Fax = c.BusinessFaxNumber;
    account.WebAddress = c.BusinessHomePage;
    OutlookContactInfo contact;
    contact.Salutation = c.Title;
    contact.FirstName = c.FirstName;
    contact.Surname = c.LastName;
    contact.JobTitle = c.JobTitle;
    contact.EMail = c.Email1Address;
    contact.Home = c.HomeTelephoneNumber;
    AddOutlookContact(region, account, contact);
  }
  dm_.Navigation().GotoAccount(current_account);
  dm_.Navigation().OpenContactsOfAccount(current_account);
  Inform("Outlooks Contact details have been sucessfully imported to Dorvik");
}

void TDorvikMailImports::AddOutlookContact(const std::string& region,
                                           const OutlookAccountInfo& account,
                                           const OutlookContactInfo& contact) {
  TApplication::ProcessMessages();
  if (AccountNameExists(account.AccountName)) return;
  dm_.cdsAccounts.DisableControls();
  dm_.cdsContacts.DisableControls();
  struct Enable {
    TdmDbiSoloDorvik& dm;
    ~Enable() {
      dm.cdsAccounts.EnableControls();
      dm.cdsContacts.EnableControls();
    }
  } enable{dm_};
  try {
    // Each list is opened on a statement of its own before a row goes in: a list never opened
    // has none, and one holding another account's rows is the windows' to show.
    if (!dm_.cdsAccounts.Active()) dm_.Navigation().GotoAccount(kNoSuchAccount);
    dm_.cdsAccounts.Insert();
    auto set_account = [this](const char* field, const std::string& value) {
      dm_.cdsAccounts.FieldByName(field).SetAsString(value);
    };
    set_account("AccountName", account.AccountName);
    set_account("Address1", account.Address1);
    set_account("Address2", account.Address2);
    set_account("Address3", account.Address3);
    set_account("City", account.City);
    set_account("County", account.County);
    set_account("Postcode", account.Postcode);
    set_account("Country", account.Country);
    set_account("Switchboard", account.Switchboard);
    set_account("Fax", account.Fax);
    set_account("WebAddress", account.WebAddress);
    set_account("Region", region);
    dm_.cdsAccounts.Post();
    const std::string account_no = dm_.cdsAccounts.FieldByName("AccountNo").AsString();
    dm_.Navigation().OpenContactsOfAccount(account_no);
    dm_.cdsContacts.Insert();
    auto set_contact = [this](const char* field, const std::string& value) {
      dm_.cdsContacts.FieldByName(field).SetAsString(value);
    };
    set_contact("AccountNo", account_no);
    set_contact("Salutation", contact.Salutation);
    set_contact("FirstName", contact.FirstName);
    set_contact("Surname", contact.Surname);
    set_contact("JobTitle", contact.JobTitle);
    set_contact("EMail", contact.EMail);
    set_contact("Home", contact.Home);
    set_contact("SwitchBoard", account.Switchboard);
    set_contact("Fax", account.Fax);
    dm_.cdsContacts.Post();
  } catch (const std::exception&) {
    CancelUnposted(dm_.cdsContacts);
    CancelUnposted(dm_.cdsAccounts);
    throw;
  }
}

// ---- Inbox import -------------------------------------------------------------------------------

void TDorvikMailImports::ImportInboxEMails() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  const office::TInboxSource source = office::ReadInboxSource();
  if (!source.Imap && !office::IsMaildir(source.MaildirFolder)) {
    Inform("Dorvik could not log on to your EMail client");
    return;
  }
  TRegIniFile reg;
  // An Exchange mailbox gives the same identity a second time in this store, so the setting
  // changes nothing here; it is read as the mail client's other settings are.
  reg.ReadBool("StartupOptions", "ExcahngeServer", false);
  TDateTime start_date =
      StrToDateTimeDef(reg.ReadString("RunningOptions", "LastEmailSynchDate", DateTimeToStr(0)), 0);
  if (start_date == 0) {
    Inform(
        "There was no date found for your last EMail synchronisation\rPlease select the date "
        "you wish to start the synchronising your previous emails");
    TdlgDateSelect dialog;
    if (dialog.ShowModal() != mrOk) {
      Inform("To use the Email synchronise feature you must select a date");
      return;
    }
    start_date = dialog.SelectedDate;
  }
  const TDateTime run_start = Now();
  auto write_run_start = [&reg, run_start] {
    reg.WriteString("RunningOptions", "LastEmailSynchDate", DateTimeToStr(run_start));
  };
  std::vector<office::TMailMessage> messages;
  try {
    messages = office::ReadInboxMessages(source);
  } catch (const std::exception& error) {
    // An IMAP server that cannot be reached or refuses the login.
    Inform("Dorvik could not log on to your EMail client\r" + std::string(error.what()));
    return;
  }
  std::vector<std::string> senders;
  std::set<std::string> seen;
  for (const office::TMailMessage& message : messages) {
    const std::string& sender = message.SenderEMailAddress;
    if (!sender.empty() && seen.insert(sender).second) senders.push_back(sender);
  }
  if (senders.empty()) {
    Inform("No EMails were found in your Inbox");
    write_run_start();
    return;
  }
  std::set<std::pair<std::string, std::string>> logged;
  if (!ReadLoggedIncomingEMails(start_date, logged)) {
    Inform("Unable to read the EMails imported before\rNo EMails were imported");
    return;
  }
  if (FindContactsForAddresses(senders) == 0) {
    Inform("None of the EMails found in your Inbox could be linked to any existing Contacts");
    write_run_start();
    return;
  }
  struct ForgetRows {
    TDorvikMailImports& imports;
    ~ForgetRows() {
      imports.contact_rows_.clear();
      imports.contact_rows_of_ = nullptr;
    }
  } forget_rows{*this};
  int imported = 0, failed = 0;
  {
    // The rows are sent in one transaction at the end, not one a message as the row's own rule
    // sends a post: thousands of commits would keep the user waiting.
    TRelayClientDataSet& history = dm_.cdsEMailHistory;
    const TPostsHeld held(history);
    for (const office::TMailMessage& message : messages) {
      if (message.DeliveryTime < start_date) continue;
      if (!IsContactAddress(message.SenderEMailAddress)) continue;
      // A message delivered while the last run walked the Inbox is met again by this one.
      const std::pair<std::string, std::string> key{
          HexText(message.EntryID), dm_.cdsLiveQuery.FieldByName("ContactNo").AsString()};
      if (logged.count(key) > 0) continue;
      if (AddIncomingEMail(message)) {
        logged.insert(key);
        ++imported;
      } else {
        ++failed;
      }
    }
    if (history.Active() && history.UpdatesPending()) {
      try {
        history.ApplyUpdates();
      } catch (const std::exception&) {
        // Nothing of the run was written: every message is met again by the next run.
        history.CancelUpdates();
        failed += imported;
        imported = 0;
      }
    }
  }
  // A message that could not be written is met again by the next run, which starts here.
  if (failed == 0) write_run_start();
  std::string report =
      "EMail import process completed\rImported " + std::to_string(imported) + " EMails";
  if (failed > 0) {
    report += "\r" + std::to_string(failed) +
              " EMails could not be imported; they will be tried again next time";
  }
  Inform(report);
}

bool TDorvikMailImports::ReadLoggedIncomingEMails(
    TDateTime start_date, std::set<std::pair<std::string, std::string>>& logged) {
  TRelayClientDataSet& query = dm_.cdsAlwaysOpenLiveQuery;
  const std::string mask = dm_.SQLDateMask.empty() ? "yyyy-mm-dd" : dm_.SQLDateMask;
  try {
    query.Close();
    query.FetchMemos = true;
    // Deleted rows count too: a message the user took out of the history stays out.
    query.SetSQL(
        "Select Message, ContactNo From EMailHistory Where Status = 'Incoming' And "
        "DateCreated >= " +
        QuotedStr(FormatDateTime(mask, DateOf(start_date))));
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      logged.emplace(query.FieldByName("Message").AsString(),
                     query.FieldByName("ContactNo").AsString());
    }
    query.Close();
    query.FetchMemos = false;
    return true;
  } catch (const std::exception&) {
    query.FetchMemos = false;
    return false;
  }
}

bool TDorvikMailImports::IsContactAddress(const std::string& address) {
  try {
    if (!dm_.cdsLiveQuery.Active()) return false;
    if (contact_rows_of_ == &dm_.cdsLiveQuery) {
      const auto row = contact_rows_.find(address);
      if (row == contact_rows_.end()) return false;
      dm_.cdsLiveQuery.GotoBookmark(row->second);
      return true;
    }
    return dm_.cdsLiveQuery.Locate("EMail", Variant(address), 0);
  } catch (const std::exception&) {
    return false;
  }
}

bool TDorvikMailImports::AddIncomingEMail(const office::TMailMessage& message) {
  struct FetchOff {
    TRelayClientDataSet& dataset;
    ~FetchOff() {
      dataset.FetchMemos = false;
      dataset.FetchBlobs = false;
    }
  };
  try {
    if (!dm_.cdsEMailHistory.Active()) dm_.cdsEMailHistory.Open();
    dm_.cdsEMailHistory.FetchMemos = true;
    dm_.cdsEMailHistory.FetchBlobs = true;
    FetchOff fetch_off{dm_.cdsEMailHistory};
    const std::string account_no = dm_.cdsLiveQuery.FieldByName("AccountNo").AsString();
    const std::string account_name = dm_.cdsLiveQuery.FieldByName("AccountName").AsString();
    const std::string contact_no = dm_.cdsLiveQuery.FieldByName("ContactNo").AsString();
    const std::string contact_name = dm_.cdsLiveQuery.FieldByName("FirstName").AsString() + " " +
                                     dm_.cdsLiveQuery.FieldByName("Surname").AsString();
    dm_.cdsEMailHistory.Insert();
    auto set = [this](const char* field, const std::string& value) {
      dm_.cdsEMailHistory.FieldByName(field).SetAsString(value);
    };
    set("Message", HexText(message.EntryID));
    set("MessageFormat", FormatName(message.Format));
    set("Status", "Incoming");
    set("Subject", message.Subject);
    dm_.cdsEMailHistory.FieldByName("DateCreated").SetAsDateTime(DateOf(message.DeliveryTime));
    dm_.cdsEMailHistory.FieldByName("TimeCreated").SetAsDateTime(TimeOf(message.DeliveryTime));
    set("AccountNo", account_no);
    set("AccountName", account_name);
    set("ContactNo", contact_no);
    set("ContactName", contact_name);
    dm_.cdsEMailHistory.Post();
    return true;
  } catch (const std::exception&) {
    // That message is not imported; the others go on.
    CancelUnposted(dm_.cdsEMailHistory);
    return false;
  }
}

bool TDorvikMailImports::AccountNameExists(const std::string& account_name) {
  try {
    dm_.RunLiveQuery("Select AccountName from Accounts Where Upper(AccountName) = " +
                     QuotedStr(AnsiUpperCase(account_name)));
    return !dm_.cdsLiveQuery.IsEmpty();
  } catch (const std::exception&) {
    // An import that cannot check skips the name rather than make a second account of it.
    return true;
  }
}

int TDorvikMailImports::FindContactsForAddresses(const std::vector<std::string>& addresses) {
  // The server compares every contact with every listed address: a list of thousands (an Inbox
  // of thousands of senders) runs past the request's time limit. Beyond a few addresses every
  // contact with an address comes instead, and is matched here by a table of its own.
  constexpr std::size_t kAddressesInStatement = 50;
  const bool listed = addresses.size() <= kAddressesInStatement;
  std::string sql =
      "Select C.EMail,C.ContactNo,C.FirstName,C.Surname,A.AccountNo,A.AccountName from Contacts "
      "C  JOIN Accounts A On C.AccountNo = A.AccountNo Where C.EMail ";
  if (listed) {
    sql += "IN (";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (i > 0) sql += ",";
      sql += QuotedStr(addresses[i]);
    }
    sql += ")";
  } else {
    sql += "<> ''";
  }
  contact_rows_.clear();
  contact_rows_of_ = nullptr;
  try {
    dm_.RunLiveQuery(sql);
    if (listed) return dm_.cdsLiveQuery.RecordCount();
    const std::set<std::string> wanted(addresses.begin(), addresses.end());
    int found = 0;
    for (dm_.cdsLiveQuery.First(); !dm_.cdsLiveQuery.Eof(); dm_.cdsLiveQuery.Next()) {
      const std::string address = dm_.cdsLiveQuery.FieldByName("EMail").AsString();
      if (wanted.count(address) == 0) continue;
      // The first contact of an address is the one a locate would find.
      contact_rows_.emplace(address, dm_.cdsLiveQuery.GetBookmark());
      ++found;
    }
    contact_rows_of_ = &dm_.cdsLiveQuery;
    return found;
  } catch (const std::exception&) {
    Inform("Unable to compile a list of Contacts for these EMails");
    return 0;
  }
}

}  // namespace dorvik

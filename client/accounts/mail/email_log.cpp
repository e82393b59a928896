/*
 * Records sent e-mails as rows in the history and attachment datasets of the data module.
 * MarkAddressUsed gathers CC contacts in marked_, LogSentEMails writes a row for each of them but
 * the main address, and LogMainEMail followed by LogMainEMailAttachments covers the main contact.
 * The link between a history row and its files is the EMailID of the dataset's current row, so
 * nothing may move or close cdsEMailHistory between the last two calls. Failures while logging CC
 * contacts are swallowed, whereas an exception from inserting the main row reaches the caller.
 */
#include "client/accounts/mail/email_log.h"

#include <filesystem>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kUsedMark[] = "ThisAddressIsUsed";

// An empty value leaves the field of the new row unassigned instead of storing an empty string in
// it.
void SetWhenNotEmpty(TDataSet& d, const char* field, const std::string& value) {
  if (!value.empty()) d.FieldByName(field).SetAsString(value);
}

}  // namespace

// Splits off the folder without its closing delimiter: "/home/docs/a.pdf" gives "/home/docs", and
// AttachmentName gives "a.pdf".
std::string AttachmentFolder(const std::string& path) {
  return ExcludeTrailingPathDelimiter(ExtractFilePath(path));
}

std::string AttachmentName(const std::string& path) { return ExtractFileName(path); }

void TEMailLog::MarkAddressUsed(const std::string& address) {
  try {
    TRelayClientDataSet& live = dm_.cdsLiveQuery;
    // The mark is written into City, so a live query that is closed or lacks that field cannot
    // take part.
    if (!live.Active() || live.FindField("City") == nullptr) return;
    // Locate also moves the live query to the contact's row; the field reads and the edit below
    // depend on that position.
    if (!live.Locate("EMail", Variant(address), 0)) return;
    TMarkedContact contact{
        address, live.FieldByName("ContactNo").AsString(), live.FieldByName("AccountNo").AsString(),
        live.FieldByName("AccountName").AsString(), live.FieldByName("FullName").AsString()};
    bool known = false;
    // An address marked twice is kept once, which later gives it a single history row. The
    // comparison is exact, letter case included.
    for (const TMarkedContact& m : marked_) known = known || m.address == address;
    if (!known) marked_.push_back(std::move(contact));
    // The mark lives in the client's copy only: edited as a cached change that is merged at
    // once, so nothing is ever sent to a server.
    const TRelayEditMode mode = live.EditMode;
    live.EditMode = emCached;
    try {
      live.Edit();
      live.FieldByName("City").SetAsString(kUsedMark);
      live.Post();
      live.MergeChangeLog();
    } catch (const std::exception&) {
      // A failed edit is abandoned so that the dataset is back in browse state before its former
      // edit mode is restored.
      if (live.State() != dsBrowse) live.Cancel();
    }
    live.EditMode = mode;
  } catch (const std::exception&) {
    // Marking is a courtesy to the CC picker's other readers; the log keeps its own list.
  }
}

std::string TEMailLog::InsertOutgoing(const std::string& subject, const std::string& body,
                                      const std::string& account_no,
                                      const std::string& account_name,
                                      const std::string& contact_no,
                                      const std::string& contact_name) {
  TRelayClientDataSet& history = dm_.cdsEMailHistory;
  history.Insert();
  SetWhenNotEmpty(history, "AccountNo", account_no);
  SetWhenNotEmpty(history, "AccountName", account_name);
  SetWhenNotEmpty(history, "ContactNo", contact_no);
  SetWhenNotEmpty(history, "ContactName", contact_name);
  history.FieldByName("Subject").SetAsString(subject);
  history.FieldByName("Message").SetAsString(body);
  history.FieldByName("Status").SetAsString("Outgoing");
  history.Post();
  // Nothing here assigns EMailID; it is read back after Post from the row just stored, and callers
  // use it as the key for the attachment rows.
  return history.FieldByName("EMailID").AsString();
}

void TEMailLog::LogSentEMails(const std::string& subject, const std::string& body,
                              const std::vector<std::string>& attachment_paths,
                              const std::string& main_address) {
  try {
    for (const TMarkedContact& contact : marked_) {
      // The main contact gets its row from LogMainEMail, so a CC to the same address would
      // otherwise be logged twice.
      if (contact.address == main_address) continue;
      TRelayClientDataSet& history = dm_.cdsEMailHistory;
      if (!history.Active()) history.Open();
      TApplication::ProcessMessages();
      if (!history.Active()) continue;
      const std::string email_id =
          InsertOutgoing(subject, body, contact.account_no, contact.account_name,
                         contact.contact_no, contact.full_name);
      for (const std::string& path : attachment_paths) {
        // Without a key the files could not be tied to the message, so they are skipped while the
        // contact's row stays.
        if (email_id.empty()) break;
        LogEMailAttachment(email_id, path);
      }
    }
  } catch (const std::exception&) {
    // The CC rows are a record, not the sending: a failure ends the logging quietly.
  }
}

bool TEMailLog::LogMainEMail(const std::string& subject, const std::string& body,
                             const std::string& account_no, const std::string& account_name,
                             const std::string& contact_no, const std::string& contact_name) {
  TRelayClientDataSet& history = dm_.cdsEMailHistory;
  // Closing first makes the Open below run afresh instead of reusing rows from an earlier use.
  history.Close();
  try {
    history.Open();
  } catch (const std::exception&) {
  }
  TApplication::ProcessMessages();
  if (!history.Active()) {
    ShowMessage("The EMail History table could not be opened");
    return false;
  }
  InsertOutgoing(subject, body, account_no, account_name, contact_no, contact_name);
  return true;
}

void TEMailLog::LogMainEMailAttachments(const std::vector<std::string>& attachment_paths) {
  // Returning first keeps a message without files from raising the notice about a missing id.
  if (attachment_paths.empty()) return;
  TRelayClientDataSet& history = dm_.cdsEMailHistory;
  const std::string email_id =
      history.Active() ? history.FieldByName("EMailID").AsString() : std::string();
  if (email_id.empty()) {
    MessageBox("An EMail HistoryID could not be found to assign the attachment(s) to", kDorvik,
               TMsgIcon::Information);
    return;
  }
  for (const std::string& path : attachment_paths) LogEMailAttachment(email_id, path);
}

void TEMailLog::LogEMailAttachment(const std::string& email_id, const std::string& path) {
  std::error_code error;
  // With the error_code argument a missing or unreadable path yields false rather than an
  // exception. Directories are skipped as well.
  if (!std::filesystem::is_regular_file(path, error)) return;
  TRelayClientDataSet& attachments = dm_.cdsEMailAttachments;
  // Opened for the first file and left open, so further files reuse it. Only the name and folder
  // are stored, not the contents.
  if (!attachments.Active()) attachments.Open();
  attachments.Insert();
  attachments.FieldByName("EMailID").SetAsString(email_id);
  attachments.FieldByName("FileName").SetAsString(AttachmentName(path));
  attachments.FieldByName("FilePath").SetAsString(AttachmentFolder(path));
  attachments.Post();
}

}  // namespace dorvik

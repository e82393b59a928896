// The e-mail log: the rows of EMailHistory ("Outgoing" for sent e-mails) and EMailAttachments
// that the composing windows and the contact's activity hub write through the data module's
// cdsEMailHistory and cdsEMailAttachments, which apply each post to the server at once.
//
// One TEMailLog belongs to one e-mail being sent. MarkAddressUsed marks a chosen CC address in
// the CC picker's result (cdsLiveQuery's City := "ThisAddressIsUsed", as other readers of that
// result expect) and also keeps the contact behind it in the log's own list; LogSentEMails logs
// from that list, so reopening cdsLiveQuery elsewhere between choosing and sending loses no CC row.
//
// Empty account and contact values are left null. An attachment is logged by name and folder
// only (the file itself is not stored), and only when the file exists.
#pragma once

#include <string>
#include <vector>

namespace dorvik {

class TdmDbiSoloDorvik;

// A contact an e-mail went to as a CC address.
struct TMarkedContact {
  std::string address;
  std::string contact_no;
  std::string account_no;
  std::string account_name;
  std::string full_name;
};

class TEMailLog {
 public:
  // Requires: `dm` outlives the log.
  explicit TEMailLog(TdmDbiSoloDorvik& dm) : dm_(dm) {}

  // Marks the first row of the CC picker's result whose EMail equals `address` exactly, and
  // keeps its contact. A missing result, column or row does nothing; errors are swallowed.
  void MarkAddressUsed(const std::string& address);
  const std::vector<TMarkedContact>& MarkedContacts() const { return marked_; }

  // One "Outgoing" row per marked contact whose address is not `main_address`, each with its
  // attachment rows. Any error ends the logging silently; rows already posted stay.
  void LogSentEMails(const std::string& subject, const std::string& body,
                     const std::vector<std::string>& attachment_paths,
                     const std::string& main_address);

  // One "Outgoing" row for the main recipient; true when it was posted. A table that cannot be
  // opened gives "The EMail History table could not be opened" and false; a failed post
  // raises the data module's error.
  bool LogMainEMail(const std::string& subject, const std::string& body,
                    const std::string& account_no, const std::string& account_name,
                    const std::string& contact_no, const std::string& contact_name);

  // After LogMainEMail: logs the attachments against the row just posted; without its
  // EMailID says "An EMail HistoryID could not be found to assign the attachment(s) to" and
  // logs none.
  void LogMainEMailAttachments(const std::vector<std::string>& attachment_paths);

  // One attachment row for `path` when the file exists: FileName its name, FilePath its folder
  // without the trailing "/" (the root stays "/").
  void LogEMailAttachment(const std::string& email_id, const std::string& path);

 private:
  // Inserts an "Outgoing" row with these values and posts it; returns its EMailID.
  std::string InsertOutgoing(const std::string& subject, const std::string& body,
                             const std::string& account_no, const std::string& account_name,
                             const std::string& contact_no, const std::string& contact_name);

  TdmDbiSoloDorvik& dm_;
  std::vector<TMarkedContact> marked_;
};

// The folder part of a path without its trailing "/", the root kept as "/"; the name part.
std::string AttachmentFolder(const std::string& path);
std::string AttachmentName(const std::string& path);

}  // namespace dorvik

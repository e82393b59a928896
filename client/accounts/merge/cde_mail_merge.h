// The outputs of the mail-merge selection windows (the contact selection, the filtered search):
// the Word mail merge, the e-mail merge, and the campaign rows that record each of them.
//
// Word mail merge: the merged rows are written to TempDocs/MailMerge.csv, the template named by
// MailMergeOptions\TemplateFile is merged with them by the documents layer (one letter per row, a
// page break between letters, paragraphs of only empty fields dropped) into
// TempDocs/MailMerge.docx, which goes to the desktop's word processor. The data module's
// periodic timers wait meanwhile; the account that was current, with its contacts, is current
// again afterwards whatever happened.
// E-mail merge: one message (subject, optional body, optional attachment) through the mail layer
// to every merged contact's address as a blind copy, none in To or Cc, each address once.
// Campaigns: one Campaigns row per merge with one CampaignDetails row per merged row, written
// before anything is produced; the user decides whether a merge goes on when they fail.
//
// Files under the program folder:
//   MailMergeTemplates/Standard 1.docx  the default template (dorvik-setup makes it)
//   TempDocs/MailMerge.csv              the merge data: a header line, one line per merged row,
//                                       CR LF; a value holding a comma, a double quote, CR or
//                                       LF is quoted (RFC 4180), the others are written as they
//                                       are
//   TempDocs/MailMerge.docx             the merged letters
//
// Everything runs on the GUI thread; messages have the caption "Dorvik" and the information
// icon unless said otherwise.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace dorvik {

class TDataSet;
class TdmDbiSoloDorvik;

// The template every Word mail merge uses: MailMergeOptions\TemplateFile, else the default.
std::string MailMergeTemplatePath();
std::string DefaultMailMergeTemplatePath();  // MailMergeTemplates/Standard 1.docx
std::string MailMergeDataFilePath();         // TempDocs/MailMerge.csv
std::string MailMergeDocumentPath();         // TempDocs/MailMerge.docx

// The merge data file's header line (without its line end).
extern const char kMailMergeHeader[];
// "The file you have choosen is not an MSWord Document\r...": a template that is no .doc/.docx.
extern const char kNotAWordTemplate[];
// "The Mail Merge Template file does not exist or has not been set up correctly\r...".
extern const char kMailMergeTemplateMissing[];

// A value as the merge data file holds it: quoted, inner quotes doubled, when it holds a comma,
// a double quote, CR or LF; otherwise as it is.
std::string MergeDataValue(const std::string& value);

// A contact an e-mail merge goes to.
struct TMergeRecipient {
  std::string ContactNo;
  std::string FullName;  // shown when it has no usable address
  std::string EMail;
};

// The outputs of one selection window over the rows it merges. Each window has its own, so that
// one window never merges or records another's rows.
class TMailMergeOutputs {
 public:
  // `rows` are the window's merged rows, with at least the fields the merge data file and the
  // campaign details read (AccountName ... JobTitle, ContactNo, AccountNo). `owner` is the window
  // the dialogs belong to. Both must outlive this object.
  TMailMergeOutputs(TdmDbiSoloDorvik& dm, TDataSet& rows, QWidget* owner);
  TMailMergeOutputs(const TMailMergeOutputs&) = delete;
  TMailMergeOutputs& operator=(const TMailMergeOutputs&) = delete;

  // The file the launcher handed over: the e-mail merge's attachment (none when empty).
  std::string Attachment;
  // The message body confirmed last in this window (empty at first).
  const std::string& Body() const { return body_; }

  // Writes TempDocs/<file_name> from the rows. On any error the plain message "Error occured
  // while creating the Export file" and false (an old file is left as it was).
  bool WriteMergeDataFile(const std::string& file_name);

  // Records a Word mail merge: the template must exist (else its message and false), the
  // campaign's name is asked (Cancel: false), the Campaigns row carries the template's bytes,
  // then the details. True means "go on with the merge".
  bool RecordWordCampaign();
  // Records an e-mail merge: the name is asked, the row carries the subject, the body and, when
  // the file exists, the attachment's bytes and name; then the details. True means "go on and
  // send".
  bool RecordEMailCampaign(const std::string& subject, const std::string& body,
                           const std::string& attachment);
  // One CampaignDetails row per merged row, applied in one server transaction. False on any
  // error (nothing of it is kept).
  bool RecordCampaignContacts(const std::string& campaign_id);

  // The Word mail merge into `template_path`. A template that is missing gets its message. An
  // error while merging shows `failure_message` (a plain message) and is passed on. A merge data
  // file that cannot be written stops the merge after its message.
  void RunWordMerge(const std::string& template_path, const std::string& failure_message);
  // The e-mail merge to `recipients` (in order): subject, body, the contacts without a usable
  // address (the user may stop), the campaign, the send, and "EMail(s) have been sent to your
  // Mail program" once the mail server took it. A subject with a line break is refused.
  void RunEMailMerge(const std::vector<TMergeRecipient>& recipients);
  // TfrmEMailMessage: on OK its text becomes the body; Cancel keeps the last one.
  void AskEMailBody();

 private:
  // Inserts a Campaigns row, lets `fill` set its fields, applies it, then writes the details;
  // a failure of either asks whether to go on.
  template <class Fill>
  bool RecordCampaign(Fill fill);
  // The campaign name dialog; false on Cancel.
  bool AskCampaignName(std::string& name);

  TdmDbiSoloDorvik& dm_;
  TDataSet& rows_;
  QWidget* owner_;
  std::string body_;
};

}  // namespace dorvik

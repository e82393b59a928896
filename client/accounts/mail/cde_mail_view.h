// What the message windows share: the message being shown, the HTML view that shows a body
// without running anything or reaching out, the address book dialog, and the base of the two
// message windows (TFrmMessage, TFrmMessage2) with their recipients, filling, sending and
// storing of a message over the mail layer (platform/office).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <optional>
#include <string>
#include <vector>

#include "platform/office/mail_message.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

class QHBoxLayout;
class QListWidget;

namespace dorvik {

// A message as the windows show it.
struct TMailItem {
  office::TMailContent Content;
  // A message being written here (Send enabled); not one opened from a store or an attachment.
  bool NewlyCreated = false;
  // Where it came from, so that Delete can reach it: the Inbox entry id (Maildir unique name)
  // or a stored file's path; empty for an attachment's message.
  std::vector<std::uint8_t> InboxEntryId;
  std::string FilePath;
};

// Reads a message from a stored ".eml" file. Raises Exception when it cannot be read.
TMailItem ReadMailFile(const std::string& path);

// An HTML body shown as a document: no script runs, links are not followed, and nothing is
// loaded from outside the message: a cid: reference takes the bytes of the message's own part
// with that content id; every other resource (http, file, ...) stays empty.
class TMailHtmlView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TMailHtmlView(QWidget* parent = nullptr);
  // Shows the HTML with the message's parts for its cid: references.
  void ShowHtml(const std::string& html, const std::vector<office::TMailAttachment>& parts);
  // The resources the document asked for, in order (tests see that none was fetched).
  const std::vector<std::string>& RequestedResources() const { return requested_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::vector<office::TMailAttachment> parts_;
  std::vector<std::string> requested_;
};

// The address book dialog: the mail program's contacts (the vCard files of the ContactsFolder
// setting) that have an address, picked into a To or a CC list.
class TfrmMailAddressDialog : public TForm {
  Q_OBJECT

 public:
  explicit TfrmMailAddressDialog(const std::string& caption, QWidget* owner = nullptr);

  QListWidget* lstContacts = nullptr;  // "Name <address>" per contact
  TButton* cmdTo = nullptr;
  TButton* cmdCC = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  QLineEdit* txtTo = nullptr;
  QLineEdit* txtCC = nullptr;

  // The lists, set before showing and read after OK ("; "-separated addresses).
  void SetLists(const std::vector<std::string>& to, const std::vector<std::string>& cc);
  std::vector<std::string> ToList() const;
  std::vector<std::string> CCList() const;

 private:
  void AddSelected(QLineEdit* target);
};

// The addresses of a To or CC field: split at ";" and ",", blanks trimmed, empty parts left out,
// "Name <address>" taken as its address.
std::vector<std::string> SplitAddresses(const std::string& text);
std::string JoinAddresses(const std::vector<std::string>& addresses);

// The base of the two message windows.
class TMailMessageForm : public TForm {
  Q_OBJECT

 public:
  explicit TMailMessageForm(QWidget* owner);

  QLineEdit* EdtTo = nullptr;
  QLineEdit* EdtCC = nullptr;
  QLineEdit* EdtSubject = nullptr;
  TButton* BtnTo = nullptr;  // "To.."
  TButton* BtnCC = nullptr;
  QCheckBox* ChBxReadReceiptRequested = nullptr;  // "Request Receipt"
  QRadioButton* RdBtnPlainText = nullptr;
  QRadioButton* RdBtnRTF = nullptr;
  QRadioButton* RdBtnHTML = nullptr;
  QAction* actSend = nullptr;
  QAction* actSaveMessage = nullptr;
  QAction* actSaveAs = nullptr;
  QAction* actAddAttachment = nullptr;
  QAction* actOpenAddressbook = nullptr;
  QAction* actValidateAdresses = nullptr;
  QAction* actDelete = nullptr;
  QAction* actExit = nullptr;

  // The To or CC text was typed since it was last taken into the recipients.
  bool ToChanged = false;
  bool CCChanged = false;

  // The message shown; none for a new one.
  const std::optional<TMailItem>& Message() const { return message_; }

  // The recipients the message goes to: the To and CC fields taken in (their addresses
  // checked), then the window's own additions (AddSystemRecipients). Raises EMailError for an
  // address that is not one.
  void TakeRecipients();
  const std::vector<std::string>& ToRecipients() const { return to_; }
  const std::vector<std::string>& CCRecipients() const { return cc_; }

  // The message as it will go: recipients, subject, read receipt, body in the chosen format,
  // and each attachment entry that is an existing file (inline in HTML mode when the body says
  // "cid:" + its name, letter case ignored). The sender is the mail account's.
  office::TOutgoingMail OutgoingMessage();

  // Send: the message by SMTP with the mail account; true when the server took it (the window
  // closes with OK). A refusal shows its reason and keeps the window open.
  bool SendMessage();
  // Save Message: into the Inbox (the Maildir of the settings), unread; "The message is saved.".
  void SaveMessage();
  // Save As...: the message as a ".eml" file chosen in the save dialog ("Save message...").
  void SaveMessageAs();
  // Delete: the shown message out of the Inbox into its Trash folder (deleted when it is in the
  // Trash already); the window closes with Cancel.
  void DeleteMessage();
  // Adds a file to the attachment entries.
  virtual void AddAttachment(const std::string& path) = 0;
  // The format buttons' effect on the body's editors.
  virtual void FormatChanged() = 0;
  // The address buttons and dialog.
  void ChooseRecipients(bool to, bool cc);
  void ValidateAddresses();

 protected:
  // What the window's body and attachment entries hold.
  virtual std::string BodyText() const = 0;
  virtual office::TMailFormat BodyFormat() const;
  virtual std::vector<std::string> AttachmentPaths() const = 0;
  // Recipients a window adds to every message it fills (the composer's main recipient and the
  // system's CC list).
  virtual void AddSystemRecipients(std::vector<std::string>& /*to*/,
                                   std::vector<std::string>& /*cc*/) {}
  // After the server took the message (the composer logs its CC contacts here).
  virtual void MessageSent(const office::TOutgoingMail& /*mail*/) {}

  void SetupActions();
  // The format buttons and the read-receipt box in a row.
  QHBoxLayout* FormatRow();
  // The File and Message menus, the address buttons and the format buttons' effect.
  // Requires: BtnCC made by the window.
  void SetupMenusAndButtons();
  void ShowMessageFields(const TMailItem& message);
  // Relabels From/To for a message that was received (not newly created).
  void ShowAsReceived(const TMailItem& message);

  std::optional<TMailItem> message_;

 private:
  std::vector<std::string> to_, cc_;
};

}  // namespace dorvik

// TFrmMessage: "New message", the composer of the Outlook path (the EMailClientAsOutlook
// setting), over the mail layer. A new message goes to RecipientAddress, the To and
// CC fields and the system's CC list (the data module's EMailCCList); Send hands it to the SMTP
// server of the mail account and, once the server took it, logs its CC contacts. It also shows
// a message opened from an attachment (InitForMessage with it): then From and To are shown and
// Send stays off.
#pragma once

#include <QGroupBox>
#include <QListWidget>
#include <QTextEdit>

#include "client/accounts/mail/cde_mail_view.h"
#include "client/accounts/mail/email_log.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TFrmMessage : public TMailMessageForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TFrmMessage(QWidget* owner = nullptr);

  TButton* cmdCCFromDorvik = nullptr;       // "CC.. From Dorvik"
  QLineEdit* txtDorvikCCEntries = nullptr;  // read-only
  QTextEdit* MemoMsgText = nullptr;
  QGroupBox* grpAttachments = nullptr;  // "Attachments"
  QListWidget* lbAttachments = nullptr;

  // The main recipient of a new message (set before showing).
  std::string RecipientAddress;

  // With a message: shows it (Send only for a newly created one); without: a new message.
  void InitForMessage(const TMailItem* message);
  // The format buttons' effect on the editor.
  void FormatChanged() override;
  // "CC.. From Dorvik": the CC picker, then the CC field rebuilt from EMailCCList.
  void cmdCCFromDorvikClick();
  // Adds the path to the attachment entries.
  void AddAttachment(const std::string& path) override;
  // An attachment entry of a shown message opens in the attachment window.
  void OpenAttachment(int row);
  // Shown: EMailCCList emptied, the caption names the recipient.
  void FormShow();

  // The CC log of the message sent (the hub logs the main row with its own).
  TEMailLog& Log() { return log_; }

 protected:
  std::string BodyText() const override;
  std::vector<std::string> AttachmentPaths() const override;
  void AddSystemRecipients(std::vector<std::string>& to, std::vector<std::string>& cc) override;
  void MessageSent(const office::TOutgoingMail& mail) override;

 private:
  void RebuildDorvikCC();

  TdmDbiSoloDorvik& dm_;
  TEMailLog log_;
};

}  // namespace dorvik

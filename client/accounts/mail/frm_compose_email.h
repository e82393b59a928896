// TfrmComposeEMail: "EMail Message", the subject, text, attachments and CC contacts of an e-mail
// to one contact through the send component (the default mail path). Send checks the subject
// and hands back EMailSubject, EMailText and AttachmentPaths; the caller sends to RecipientAddress
// and the data module's EMailCCList, which the CC field only shows.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

class QAction;

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmComposeEMail : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmComposeEMail(QWidget* owner = nullptr);

  QLineEdit* txtSubject = nullptr;
  QPlainTextEdit* memMessage = nullptr;
  QListWidget* lstAttachments = nullptr;  // the files' names
  TButton* cmdDorvikCC = nullptr;         // "CC.."
  QLineEdit* txtDorvikCCEntries = nullptr;
  TButton* cmdSend = nullptr;         // the toolbar's Send: sends, then closes with OK
  QAction* Send1 = nullptr;           // File > Send: the same check, the window stays
  QAction* AddAttachment1 = nullptr;  // "Add Attachment"
  QAction* Exit1 = nullptr;

  // Set by the caller before showing.
  std::string RecipientAddress;
  // Filled by Send.
  std::string EMailSubject;
  std::string EMailText;
  std::vector<std::string> AttachmentPaths;
  // Set by the caller: sends what Send took, false when it could not (having said why). The
  // toolbar's Send closes the window only when it sent, so that a failed send keeps everything
  // typed for another try.
  std::function<bool()> OnSend;

  void FormShow();
  // True when the subject is there (EMailSubject and EMailText taken); else its message.
  bool SendClick();
  void AddAttachment(const std::string& path);
  void cmdDorvikCCClick();

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

// TfrmEMailMessage: "EMail Message", asks for the plain text of an e-mail that a mail-merge or
// contact-selection window then sends. After OK the caller reads memEMailMessage's text.
#pragma once

#include <QPlainTextEdit>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmEMailMessage : public TForm {
  Q_OBJECT

 public:
  explicit TfrmEMailMessage(QWidget* owner = nullptr);

  QPlainTextEdit* memEMailMessage = nullptr;
  TButton* cmdOK = nullptr;      // default, OK
  TButton* cmdCancel = nullptr;  // cancel

  // The text typed (what a caller reads after OK).
  std::string MessageText() const { return memEMailMessage->toPlainText().toStdString(); }
};

}  // namespace dorvik

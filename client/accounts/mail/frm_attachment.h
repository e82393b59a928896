// TFrmAttachment: "Attachment window", the properties of one attachment of a message, with Open
// and Save As... A file is opened from a copy under its plain name in a private folder (never
// where the message says), a program, script or desktop entry not at all; a link's path is only
// shown; an embedded message opens in a message window.
#pragma once

#include <QPlainTextEdit>

#include "platform/office/mail_message.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TFrmAttachment : public TForm {
  Q_OBJECT

 public:
  explicit TFrmAttachment(QWidget* owner = nullptr);

  QPlainTextEdit* memoAttachmentProps = nullptr;
  TButton* btnOpen = nullptr;    // "Open"
  TButton* btnSaveAs = nullptr;  // "Save As.."
  TButton* btnClose = nullptr;   // "Close"

  // The attachment's method number as the properties show it: 1 a file inside the message,
  // 4 a link only, 5 an embedded message.
  static int MethodOf(const office::TMailAttachment& attachment);

  void InitForAttachment(const office::TMailAttachment& attachment);
  void btnOpenClick();
  void btnSaveAsClick();

 private:
  office::TMailAttachment attachment_;
};

}  // namespace dorvik

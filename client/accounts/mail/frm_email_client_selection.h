// TfrmEMailClientSelection: "EMail Client Dialog", asked once: which e-mail program the client
// uses. Closing it writes StartupOptions\EMailClientAsOutlook (the "Microsoft Outlook" choice:
// the client's own composer over the mail account; the other: the send component).
#pragma once

#include <QRadioButton>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmEMailClientSelection : public TForm {
  Q_OBJECT

 public:
  explicit TfrmEMailClientSelection(QWidget* owner = nullptr);

  QRadioButton* rbOutlook = nullptr;      // "Microsoft Outlook"
  QRadioButton* rbOtherClient = nullptr;  // "Any Other EMail Client (Outlook Express etc)"
  TButton* cmdOK = nullptr;

  // Writes the choice.
  void FormClose();
};

}  // namespace dorvik

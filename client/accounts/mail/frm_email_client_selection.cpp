/*
 * Asks which e-mail program to use and stores the answer as one boolean setting when the window
 * closes.
 */
#include "client/accounts/mail/frm_email_client_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/settings/reg_ini_file.h"

namespace dorvik {

TfrmEMailClientSelection::TfrmEMailClientSelection(QWidget* owner) : TForm(owner) {
  SetName("frmEMailClientSelection");
  SetCaption("EMail Client Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* label = NewControl<QLabel>(area, "lblSelect",
                                   QStringLiteral("Please select which EMail program to use with "
                                                  "Dorvik"));
  rbOutlook = NewControl<QRadioButton>(area, "rbOutlook", QStringLiteral("Microsoft Outlook"));
  rbOtherClient = NewControl<QRadioButton>(
      area, "rbOtherClient", QStringLiteral("Any Other EMail Client (Outlook Express etc)"));
  // One button is checked from the start, so there is an answer even if the user touches neither.
  rbOtherClient->setChecked(true);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(label);
  layout->addWidget(rbOutlook);
  layout->addWidget(rbOtherClient);
  layout->addLayout(buttons);
  resize(360, 150);
  // Saving hangs on the closing and not on the OK button, so closing the window another way stores
  // the current choice too.
  OnClose = [this](TCloseAction&) { FormClose(); };
}

void TfrmEMailClientSelection::FormClose() {
  // The two buttons exclude each other under their common parent, so the state of one tells the
  // whole choice: true for Outlook, false for the other.
  TRegIniFile().WriteBool("StartupOptions", "EMailClientAsOutlook", rbOutlook->isChecked());
}

}  // namespace dorvik

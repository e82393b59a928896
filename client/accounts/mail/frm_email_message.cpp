/*
 * Builds a small dialog with a text box, OK and Cancel, and does nothing with the text itself. The
 * caller checks the modal result and reads the text while the window still exists.
 */
#include "client/accounts/mail/frm_email_message.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dorvik {

TfrmEMailMessage::TfrmEMailMessage(QWidget* owner) : TForm(owner) {
  SetName("frmEMailMessage");
  SetCaption("EMail Message");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  memEMailMessage = NewControl<QPlainTextEdit>(area, "memEMailMessage");
  memEMailMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With the horizontal bar off, long lines are read through the editor's default wrapping at the
  // window's width; turning wrapping off would hide their ends.
  memEMailMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(memEMailMessage, 1);
  layout->addLayout(buttons);
  resize(440, 300);
}

}  // namespace dorvik

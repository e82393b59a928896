/*
 * Shows text in a read-only memo that callers fill through AddLine, before or during display, with
 * one button to dismiss it.
 */
#include "client/core/data/dialogs/frm_short_message.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TfrmShortMessage::TfrmShortMessage(QWidget* owner) : TForm(owner) {
  SetName("frmShortMessage");
  SetCaption("Message From Administrator");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  Memo1 = NewControl<QPlainTextEdit>(ClientArea(), "Memo1");
  Memo1->setReadOnly(true);
  Button1 = NewControl<TButton>(ClientArea(), "Button1", "OK");
  // Even OK gives mrCancel, so callers must not wait for mrOk.
  Button1->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(Memo1);
  layout->addLayout(ButtonRow({Button1}));
  resize(380, 220);
}

void TfrmShortMessage::AddLine(const std::string& text) {
  // Read-only stops the user's typing, not changes made by code.
  Memo1->appendPlainText(QString::fromStdString(text));
}

void TfrmShortMessage::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

/*
 * Shows read-only text in a modal dialog with a single button. The caller fills it through
 * AddLine, where each call starts a new paragraph below the earlier ones, and each showing centres
 * it on the main form.
 */
#include "client/core/frm_short_message.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/cde_form_helpers.h"

namespace dorvik {

TfrmShortMessage::TfrmShortMessage(QWidget* owner) : TForm(owner) {
  SetName("frmShortMessage");
  SetCaption("Message From Administrator");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  Memo1 = NewControl<QPlainTextEdit>(ClientArea(), "Memo1");
  Memo1->setReadOnly(true);
  Button1 = NewControl<QPushButton>(ClientArea(), "Button1", "OK");
  Button1->setDefault(true);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(Memo1);
  layout->addLayout(ButtonRow({Button1}));
  resize(380, 220);
  // The dialog only informs: its one button ends it with mrCancel, so a caller must not wait for
  // mrOk.
  connect(Button1, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TfrmShortMessage::AddLine(const std::string& text) {
  Memo1->appendPlainText(QString::fromStdString(text));
}

void TfrmShortMessage::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

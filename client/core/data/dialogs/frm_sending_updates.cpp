/*
 * Shows a small centred notice with one bold line and no buttons, so the code that shows it must
 * also take it away.
 */
#include "client/core/data/dialogs/frm_sending_updates.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TfrmSendingUpdates::TfrmSendingUpdates(QWidget* owner) : TForm(owner) {
  SetName("frmSendingUpdates");
  SetCaption("Sending Updates");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // No border icons: the notice goes away when the sending ends, not at the user's word.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowFlag(Qt::WindowSystemMenuHint, false);
  lblSending = NewControl<QLabel>(ClientArea(), "lblSending", "Sending Updates...");
  lblSending->setAlignment(Qt::AlignCenter);
  // This is a copy of the label's font, so the changes count only once setFont hands it back. A 10
  // point font becomes 13 point.
  QFont font = lblSending->font();
  font.setPointSizeF(font.pointSizeF() * 1.3);
  font.setBold(true);
  lblSending->setFont(font);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(lblSending);
  resize(260, 80);
}

void TfrmSendingUpdates::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
}

}  // namespace dorvik

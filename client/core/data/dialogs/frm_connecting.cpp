/*
 * Shows a small window with a scrolling banner, whose animation is started by the constructor and
 * stopped on both ways out, closing and hiding.
 */
#include "client/core/data/dialogs/frm_connecting.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TfrmConnecting::TfrmConnecting(QWidget* owner) : TForm(owner) {
  SetName("frmConnecting");
  SetCaption("Connecting...");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  Marquee = NewControl<TMarquee>(ClientArea(), "Marquee");
  Marquee->SetText("Attemping to connect to server...");
  Marquee->setMinimumHeight(28);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(Marquee);
  resize(320, 60);
  Marquee->SetActive(true);
}

// Qt's hide() sends no close event, so the banner is stopped here and not left to DoClose.
void TfrmConnecting::StopAndHide() {
  Marquee->SetActive(false);
  hide();
}

void TfrmConnecting::DoClose(TCloseAction& action) {
  Marquee->SetActive(false);
  TForm::DoClose(action);
}

void TfrmConnecting::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

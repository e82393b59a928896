/*
 * Offers two radio buttons and turns the checked one into a text for the caller. The constructor
 * wires OK to cmdOkClick, which either stores the choice or withdraws the button's modal result.
 * Cancel goes past that handler, so ConnectionChoice keeps the value it had.
 */
#include "client/core/data/dialogs/frm_connection_screen.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmConnectionScreen::TfrmConnectionScreen(QWidget* owner) : TForm(owner) {
  SetName("frmConnectionScreen");
  SetCaption("Connection Screen");
  SetBorderStyle(TFormBorderStyle::bsDialog);

  imgConnection = NewControl<QLabel>(ClientArea(), "imgConnection");
  imgConnection->setPixmap(ThemePicture("network-server", 48));
  imgConnection->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  grpConnection = NewControl<QGroupBox>(ClientArea(), "grpConnection");
  // Qt makes radio buttons of one parent exclusive, so at most one is checked. Neither is
  // preselected here, which is why OK has to test for no choice.
  rdoBriefcase = NewControl<QRadioButton>(grpConnection, "rdoBriefcase", "Work Offline");
  rdoUpdateMode = NewControl<QRadioButton>(grpConnection, "rdoUpdateMode", "Work Online");
  auto* options = new QVBoxLayout(grpConnection);
  options->addWidget(rdoBriefcase);
  options->addWidget(rdoUpdateMode);

  cmdOk = NewControl<TButton>(ClientArea(), "cmdOk", "OK");
  cmdOk->SetModalResult(mrOk);
  cmdOk->SetDefault(true);
  cmdCancel = NewControl<TButton>(ClientArea(), "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);

  auto* top = new QHBoxLayout;
  top->addWidget(imgConnection);
  top->addWidget(grpConnection, 1);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addLayout(top);
  layout->addLayout(ButtonRow({cmdOk, cmdCancel}));
  resize(320, 150);

  cmdOk->OnClick = [this] { cmdOkClick(); };
}

void TfrmConnectionScreen::cmdOkClick() {
  if (!rdoBriefcase->isChecked() && !rdoUpdateMode->isChecked()) {
    ShowMessage("Please Select a Connection option");
    // Takes back the mrOk that the button carries; without this the window would close with no
    // choice stored.
    SetModalResult(mrNone);
    return;
  }
  ConnectionChoice = rdoBriefcase->isChecked() ? "Offline" : "Online";
}

void TfrmConnectionScreen::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
}

}  // namespace dorvik

/*
 * Builds a modal dialog that asks whether to work offline or online and leaves the answer as text
 * in ConnectionChoice. OK stores that text before it ends the dialog with mrOk, so a caller reads
 * it only after that result. Cancel ends with mrCancel and leaves the text untouched.
 */
#include "client/core/frm_connection_screen.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "client/core/cde_form_helpers.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmConnectionScreen::TfrmConnectionScreen(QWidget* owner) : TForm(owner) {
  SetName("frmConnectionScreen");
  SetCaption("Connection Screen");
  SetBorderStyle(TFormBorderStyle::bsDialog);

  imgConnection = NewControl<QLabel>(ClientArea(), "imgConnection");
  imgConnection->setPixmap(ThemePicture("network-server", QStyle::SP_DriveNetIcon, 48, *this));
  imgConnection->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  grpConnection = NewControl<QGroupBox>(ClientArea(), "grpConnection");
  // Both buttons have grpConnection as parent, which makes them exclusive. Neither starts checked,
  // and cmdOkClick answers that case with a message and keeps the dialog open.
  rdoBriefcase = NewControl<QRadioButton>(grpConnection, "rdoBriefcase", "Work Offline");
  rdoUpdateMode = NewControl<QRadioButton>(grpConnection, "rdoUpdateMode", "Work Online");
  auto* options = new QVBoxLayout(grpConnection);
  options->addWidget(rdoBriefcase);
  options->addWidget(rdoUpdateMode);

  cmdOk = NewControl<QPushButton>(ClientArea(), "cmdOk", "OK");
  cmdOk->setDefault(true);
  cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
  // The shortcut makes Escape click the button, so key and mouse both end in cmdCancelClick.
  cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));

  auto* top = new QHBoxLayout;
  top->addWidget(imgConnection);
  top->addWidget(grpConnection, 1);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addLayout(top);
  layout->addLayout(ButtonRow({cmdOk, cmdCancel}));
  resize(320, 150);

  connect(cmdOk, &QPushButton::clicked, this, &TfrmConnectionScreen::cmdOkClick);
  connect(cmdCancel, &QPushButton::clicked, this, &TfrmConnectionScreen::cmdCancelClick);
}

void TfrmConnectionScreen::cmdOkClick() {
  if (!rdoBriefcase->isChecked() && !rdoUpdateMode->isChecked()) {
    ShowMessage("Please Select a Connection option");
    return;
  }
  // One of the two is checked by now, so "not offline" can only mean online. The spelling matters:
  // TfrmStartScreen compares the connection mode with the same two words.
  ConnectionChoice = rdoBriefcase->isChecked() ? "Offline" : "Online";
  SetModalResult(mrOk);
}

void TfrmConnectionScreen::cmdCancelClick() { SetModalResult(mrCancel); }

void TfrmConnectionScreen::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
}

}  // namespace dorvik

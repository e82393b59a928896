/*
 * Shows a modal login dialog and reports only mrOk or mrCancel. It does not look at what was
 * typed: the text stays in the two edits for the caller to read after mrOk. Enter in the password
 * field does not close the dialog but goes through txtPasswordKeyPress, which moves the focus on
 * to OK.
 */
#include "client/core/frm_custom_password.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/cde_form_helpers.h"

namespace dorvik {

TfrmCustomPassword::TfrmCustomPassword(QWidget* owner) : TForm(owner) {
  SetName("frmCustomPassword");
  SetCaption("Login Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblPleaseLogin = NewControl<QLabel>(area, "lblPleaseLogin", "Please Login");
  QFont bold = lblPleaseLogin->font();
  bold.setBold(true);
  lblPleaseLogin->setFont(bold);
  lblUsername = NewControl<QLabel>(area, "lblUsername", "User Name");
  txtUsername = NewControl<QLineEdit>(area, "txtUsername");
  lblPassword = NewControl<QLabel>(area, "lblPassword", "Password");
  txtPassword = NewControl<QLineEdit>(area, "txtPassword");
  txtPassword->setEchoMode(QLineEdit::Password);
  cmdOK = NewControl<QPushButton>(area, "cmdOK", "OK");
  // OK is not the default button: Enter in the password moves to it, a second Enter presses it.
  cmdOK->setAutoDefault(true);
  cmdCancel = NewControl<QPushButton>(area, "cmdCancel", "Cancel");
  cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));

  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblPleaseLogin);
  layout->addLayout(LabelledRows({{lblUsername, txtUsername}, {lblPassword, txtPassword}}));
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 140);

  connect(cmdOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  // The signal carries no key, so the handler is given a carriage return to test. The zero it
  // writes back lands in this local and is not read again.
  connect(txtPassword, &QLineEdit::returnPressed, this, [this] {
    char key = '\r';
    txtPasswordKeyPress(key);
  });
}

// Acts on a carriage return alone and sets key to zero to mark it as used up; other keys come back
// unchanged.
void TfrmCustomPassword::txtPasswordKeyPress(char& key) {
  if (key != '\r') return;
  cmdOK->setFocus();
  key = 0;
}

void TfrmCustomPassword::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
  // Set at each showing, so a dialog shown again starts at the user name and not where the focus
  // was left.
  txtUsername->setFocus();
}

}  // namespace dorvik

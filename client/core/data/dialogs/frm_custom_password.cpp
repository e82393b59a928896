/*
 * Collects a user name and a masked password, which the caller reads through UserName and Password
 * after the modal run. Enter in the password edit is routed to txtPasswordKeyPress and only moves
 * the focus, so OK is not made the default button here.
 */
#include "client/core/data/dialogs/frm_custom_password.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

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
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);

  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblPleaseLogin);
  layout->addLayout(LabelledRows({{lblUsername, txtUsername}, {lblPassword, txtPassword}}));
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 140);

  // returnPressed carries no key, so the handler is given a '\r' of its own; the zero it writes
  // back ends with this local variable.
  connect(txtPassword, &QLineEdit::returnPressed, this, [this] {
    char key = '\r';
    txtPasswordKeyPress(key);
  });
}

// Takes the key by reference and sets it to 0 once Enter is handled; other keys come back
// unchanged.
void TfrmCustomPassword::txtPasswordKeyPress(char& key) {
  if (key != '\r') return;
  cmdOK->setFocus();
  key = 0;
}

void TfrmCustomPassword::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
  txtUsername->setFocus();
}

}  // namespace dorvik

/*
 * Builds a modal login box with a name and a masked password; the caller learns how it ended from
 * the modal result and reads the public edits itself.
 */
#include "client/core/data/dialogs/dlg_relay_login.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TdlgRelayLogin::TdlgRelayLogin(const std::string& user_name, QWidget* owner) : TForm(owner) {
  SetName("dlgRelayLogin");
  SetCaption("Server Login");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblUserName = NewControl<QLabel>(area, "lblUserName", "User Name");
  txtUserName = NewControl<QLineEdit>(area, "txtUserName", QString::fromStdString(user_name));
  lblPassword = NewControl<QLabel>(area, "lblPassword", "Password");
  txtPassword = NewControl<QLineEdit>(area, "txtPassword");
  txtPassword->setEchoMode(QLineEdit::Password);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);

  auto* layout = new QVBoxLayout(area);
  layout->addLayout(LabelledRows({{lblUserName, txtUserName}, {lblPassword, txtPassword}}));
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 110);
}

// The focus follows what the name edit holds at the moment of showing, not the constructor's
// argument. With "sales" already filled in, the cursor starts in the password; with an empty name
// it starts in the name edit.
void TdlgRelayLogin::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  (txtUserName->text().isEmpty() ? txtUserName : txtPassword)->setFocus();
}

}  // namespace dorvik

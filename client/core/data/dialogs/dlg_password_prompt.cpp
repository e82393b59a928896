/*
 * Builds a modal box with one masked edit and returns its text: PasswordBox creates the window on
 * the stack, runs it, and reads the edit before the window is destroyed.
 */
#include "client/core/data/dialogs/dlg_password_prompt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TdlgPasswordPrompt::TdlgPasswordPrompt(const std::string& caption, const std::string& prompt,
                                       QWidget* owner)
    : TForm(owner) {
  SetName("dlgPasswordPrompt");
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblPrompt = NewControl<QLabel>(area, "lblPrompt", QString::fromStdString(prompt));
  txtPassword = NewControl<QLineEdit>(area, "txtPassword");
  txtPassword->setEchoMode(QLineEdit::Password);
  lblPrompt->setBuddy(txtPassword);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblPrompt);
  layout->addWidget(txtPassword);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 110);
}

void TdlgPasswordPrompt::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  // Runs at each showing, once the base class has handled the event, so typing goes straight into
  // the edit.
  txtPassword->setFocus();
}

std::string PasswordBox(const std::string& caption, const std::string& prompt) {
  TdlgPasswordPrompt prompt_box(caption, prompt);
  // The modal result is dropped, so an empty string may come from OK on an empty box as well as
  // from Cancel.
  prompt_box.ShowModal();
  return prompt_box.Text();
}

}  // namespace dorvik

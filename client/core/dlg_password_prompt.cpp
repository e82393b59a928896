/*
 * Builds a small modal password dialog in code and hands back what was typed. PasswordBox keeps
 * the window on the stack and waits in ShowModal; either button ends that wait by setting the
 * modal result, and the text is read while the window still exists.
 */
#include "client/core/dlg_password_prompt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/cde_form_helpers.h"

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
  // The buddy link lets a mnemonic letter in the prompt text move the focus to the edit.
  lblPrompt->setBuddy(txtPassword);
  cmdOK = NewControl<QPushButton>(area, "cmdOK", "OK");
  cmdOK->setDefault(true);
  cmdCancel = NewControl<QPushButton>(area, "cmdCancel", "Cancel");
  cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblPrompt);
  layout->addWidget(txtPassword);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 110);
  connect(cmdOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(txtPassword, &QLineEdit::returnPressed, cmdOK, &QPushButton::click);
}

void TdlgPasswordPrompt::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Centring and focus come after the base class has handled the event, so typing can start at
  // once.
  CentreOnMainForm(*this);
  txtPassword->setFocus();
}

std::string PasswordBox(const std::string& caption, const std::string& prompt) {
  TdlgPasswordPrompt prompt_box(caption, prompt);
  prompt_box.ShowModal();
  return prompt_box.Text();
}

}  // namespace dorvik

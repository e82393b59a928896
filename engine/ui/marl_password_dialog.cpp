/*
 * Builds the password form and wires its widgets to handlers that edit the session's password list
 * at once, not when the dialog closes. Each text change runs EditChange, which passes the text
 * state and added_ to PasswordDialogEnables and applies the answer to the buttons. Enter and
 * Escape end in clicks on OK and Cancel, so keyboard and mouse take the same path.
 * InstallPasswordDialog gives the session ShowPasswordDialog, which runs the form modally and
 * reduces its result to true for OK.
 */
#include "engine/ui/marl_password_dialog.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>
#include <memory>

namespace dorvik::marl {

// With an empty edit there is nothing to add or remove, but OK opens once a password was added:
// (true, true) gives {false, false, true}.
TPasswordDialogEnables PasswordDialogEnables(bool text_empty, bool password_added) {
  return {!text_empty, !text_empty, !text_empty || password_added};
}

TMarlPasswordDialog::TMarlPasswordDialog(TMarlSession& session, QWidget* owner)
    : TForm(owner), session_(session) {
  SetName("MarlPasswordDialog");
  SetCaption("Enter password");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  ClientArea()->setMinimumSize(273, 132);

  GroupBox1 = NewControl<QGroupBox>(ClientArea(), "GroupBox1", "Password");
  Edit = NewControl<QLineEdit>(GroupBox1, "Edit");
  Edit->setEchoMode(QLineEdit::Password);
  AddButton = NewControl<QPushButton>(GroupBox1, "AddButton", "&Add");
  RemoveButton = NewControl<QPushButton>(GroupBox1, "RemoveButton", "&Remove");
  RemoveAllButton = NewControl<QPushButton>(GroupBox1, "RemoveAllButton", "Re&move all");
  OKButton = NewControl<QPushButton>(ClientArea(), "OKButton", "&OK");
  OKButton->setDefault(true);
  CancelButton = NewControl<QPushButton>(ClientArea(), "CancelButton", "Cancel");

  auto* group_buttons = new QHBoxLayout;
  group_buttons->addWidget(AddButton);
  group_buttons->addWidget(RemoveButton);
  group_buttons->addWidget(RemoveAllButton);
  auto* group_layout = new QVBoxLayout(GroupBox1);
  group_layout->addWidget(Edit);
  group_layout->addLayout(group_buttons);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(GroupBox1);
  layout->addLayout(buttons);

  connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(Edit, &QLineEdit::returnPressed, this, [this] { DefaultAction(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(RemoveAllButton, &QPushButton::clicked, this, [this] { RemoveAllButtonClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { CancelButton->click(); });
  // No textChanged has fired yet, so this first call is what disables Add, Remove and OK for the
  // empty edit.
  EditChange();
}

void TMarlPasswordDialog::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  Edit->setFocus();
}

void TMarlPasswordDialog::EditChange() {
  const TPasswordDialogEnables enables = PasswordDialogEnables(Edit->text().isEmpty(), added_);
  AddButton->setEnabled(enables.Add);
  RemoveButton->setEnabled(enables.Remove);
  OKButton->setEnabled(enables.OK);
}

void TMarlPasswordDialog::AddButtonClick() {
  session_.AddPassword(Edit->text().toStdString());
  // Set before the clear; otherwise the emptied edit would leave OK disabled until the text
  // changed again.
  added_ = true;
  Edit->clear();  // runs EditChange, which now sees the added password
  Edit->setFocus();
}

void TMarlPasswordDialog::RemoveButtonClick() {
  session_.RemovePassword(Edit->text().toStdString());
  Edit->clear();
  Edit->setFocus();
}

// Leaves the typed text alone, so it can still be added afterwards.
void TMarlPasswordDialog::RemoveAllButtonClick() {
  session_.RemoveAllPasswords();
  Edit->setFocus();
}

void TMarlPasswordDialog::OKButtonClick() {
  // The edit can be empty here when a password was added earlier; the tests expect the list to
  // gain nothing from that.
  session_.AddPassword(Edit->text().toStdString());
  SetModalResult(mrOk);
}

void TMarlPasswordDialog::DefaultAction() {
  if (OKButton->isEnabled()) OKButton->click();
}

bool ShowPasswordDialog(TMarlSession& session) {
  auto dialog = std::make_unique<TMarlPasswordDialog>(session);
  return dialog->ShowModal() == mrOk;
}

void InstallPasswordDialog(TMarlSession& session) { session.SetPasswordDialog(ShowPasswordDialog); }

}  // namespace dorvik::marl

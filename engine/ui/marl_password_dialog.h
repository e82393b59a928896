#pragma once
// TMarlPasswordDialog: the modal dialog in which a user enters table passwords for a session
// when the engine opens an encrypted table it has no password for. The dialog only edits the
// session's password list (what is added or removed stays so after OK or Cancel); retrying the
// table is the caller's.

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "engine/include/marl/session.h"
#include "platform/ui/form.h"

namespace dorvik::marl {

// Which buttons are enabled for the edit text and whether a password was added in this dialog.
struct TPasswordDialogEnables {
  bool Add = false;
  bool Remove = false;
  bool OK = false;
};
TPasswordDialogEnables PasswordDialogEnables(bool text_empty, bool password_added);

class TMarlPasswordDialog : public TForm {
  Q_OBJECT

 public:
  // Edits `session`'s list; the session must outlive the dialog.
  explicit TMarlPasswordDialog(TMarlSession& session, QWidget* owner = nullptr);

  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* Edit = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* RemoveAllButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void EditChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void RemoveAllButtonClick();
  void OKButtonClick();
  // Enter: OK when it is enabled, else nothing.
  void DefaultAction();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TMarlSession& session_;
  bool added_ = false;
};

// Shows the dialog modally for the session (through the installed UiDriver) and frees it; true
// when it was closed with OK.
bool ShowPasswordDialog(TMarlSession& session);
// Makes the dialog the session's way of asking for table passwords.
void InstallPasswordDialog(TMarlSession& session);

}  // namespace dorvik::marl

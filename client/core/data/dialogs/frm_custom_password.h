// TfrmCustomPassword: the client's own login dialog (user name and password) for the main
// window's Connect To Server command.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmCustomPassword : public TForm {
  Q_OBJECT

 public:
  explicit TfrmCustomPassword(QWidget* owner = nullptr);

  QLabel* lblPleaseLogin = nullptr;
  QLabel* lblUsername = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* txtUsername = nullptr;
  QLineEdit* txtPassword = nullptr;  // shows "*" for each character
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  std::string UserName() const { return txtUsername->text().toStdString(); }
  std::string Password() const { return txtPassword->text().toStdString(); }

  // Enter in the password edit moves the focus to OK.
  void txtPasswordKeyPress(char& key);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

// The middleware's own login dialog, asked by a client socket whose login mode is
// lmLoginDialog (the central socket at first use and from the connection screen);
// InstallRelayLoginDialog (client/core/data/connection.h) makes it the sockets' dialog.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgRelayLogin : public TForm {
  Q_OBJECT

 public:
  // `user_name` fills the user name edit.
  explicit TdlgRelayLogin(const std::string& user_name = {}, QWidget* owner = nullptr);

  QLabel* lblUserName = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* txtUserName = nullptr;
  QLineEdit* txtPassword = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

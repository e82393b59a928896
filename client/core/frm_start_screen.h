// TfrmStartScreen: the client's main window. For now a plain MDI frame titled for the mode,
// with a status bar that shows the connection and the user, and the user's account list in a
// child window once the frame is shown; its menus, outlook bar and commands come with the main
// window's own work.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <memory>

#include "platform/db/data_source.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmStartScreen : public TForm {
  Q_OBJECT

 public:
  // Reads the mode from the data module and closes the start-up's splash window.
  explicit TfrmStartScreen(TdmDbiSoloDorvik& dm, QWidget* owner = nullptr);

  QStatusBar* StatusBar1 = nullptr;
  QLabel* lblConnection = nullptr;  // "Working Offline" / "Working Online"
  QLabel* lblUser = nullptr;
  TDataSource dsAccountList;
  // The account list child, made at the first showing (null before).
  TForm* AccountListWindow() const { return account_list_; }

  // Brings the window in step with the data module's connection mode.
  void UpdateOnlineMenus();
  void ShowConnectionStatus();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowAccountList();

  TdmDbiSoloDorvik& dm_;
  TForm* account_list_ = nullptr;
};

}  // namespace dorvik

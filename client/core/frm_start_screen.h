// TfrmStartScreen: the client's main window. For now a plain MDI frame titled for the mode,
// with a status bar that shows the connection and the user; its menus, outlook bar and
// commands come with the main window's own work.
#pragma once

#include <QLabel>
#include <QStatusBar>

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

  // Brings the window in step with the data module's connection mode.
  void UpdateOnlineMenus();
  void ShowConnectionStatus();

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

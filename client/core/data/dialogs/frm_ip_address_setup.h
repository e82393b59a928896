// TfrmIPAddressSetup: the first-use set-up of the central server's address and port, this
// machine's address and the server's time difference. OK checks the entries and writes them to
// the settings store (ConnectionSettings, RunningOptions).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmIPAddressSetup : public TForm {
  Q_OBJECT

 public:
  // With NewClient.ini in the program folder the window shows the server address alone
  // (caption "Server IP Address", height 166).
  explicit TfrmIPAddressSetup(QWidget* owner = nullptr);

  QLabel* imgNetwork = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* lblIPAddress = nullptr;
  QLineEdit* txtIPAddress = nullptr;
  QLabel* lblPort = nullptr;
  QLineEdit* txtPort = nullptr;
  QLabel* lblLocalIPAddress = nullptr;
  QLineEdit* txtLocalIPAddress = nullptr;
  QPushButton* Button3 = nullptr;  // "Find..."
  QLabel* Label7 = nullptr;
  QLabel* lblTimeDiff = nullptr;
  QCheckBox* chkEnableTimeDiff = nullptr;
  QLabel* lblDiffUnits = nullptr;
  QComboBox* cboDiffUnits = nullptr;
  QLabel* lblDiffHours = nullptr;
  QSpinBox* spDiffHours = nullptr;
  QLabel* lblAheadHint = nullptr;
  QLabel* lblBehindHint = nullptr;
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  void chkEnableTimeDiffClick();
  // Warns about an internet connection, then fills in this machine's address.
  void Button3Click();
  // OK's click (its modal result closes the window): checks the entries in order (the first
  // failure keeps the window open with its message and focuses its control), then writes the
  // settings; when this machine's address is empty it warns and stays open, the other values
  // written all the same.
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupControls();
  void SetupLayout();
  void ApplyNewClientLayout();

  bool new_client_ = false;
};

}  // namespace dorvik

// TfrmConnectionScreen: asks at start-up whether to work offline or online. The caller shows
// it modally and, after OK, reads ConnectionChoice.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmConnectionScreen : public TForm {
  Q_OBJECT

 public:
  explicit TfrmConnectionScreen(QWidget* owner = nullptr);

  QLabel* imgConnection = nullptr;
  QGroupBox* grpConnection = nullptr;
  QRadioButton* rdoBriefcase = nullptr;   // "Work Offline"
  QRadioButton* rdoUpdateMode = nullptr;  // "Work Online"
  TButton* cmdOk = nullptr;
  TButton* cmdCancel = nullptr;

  // "Offline" or "Online" once OK closed the window; empty before.
  std::string ConnectionChoice;

  // OK's click (its modal result closes the window): with neither option chosen the window
  // stays open and says so; otherwise the choice is kept.
  void cmdOkClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

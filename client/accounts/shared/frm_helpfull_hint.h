// TfrmHelpfullHint: "Helpful Hint", the fixed usage hints the data module's periodic check
// shows while StartupOptions\ShowHelpfullHints is true. Close ends it with OK; with the box
// ticked it first switches the hints off for good.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <array>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmHelpfullHint : public TForm {
  Q_OBJECT

 public:
  explicit TfrmHelpfullHint(QWidget* owner = nullptr);

  std::array<QLabel*, 4> lblHints{};
  QCheckBox* chkReminderOff = nullptr;  // "Please don't show this hint window again"
  TButton* cmdClose = nullptr;

  // Writes StartupOptions\ShowHelpfullHints = false when the box is ticked.
  void cmdCloseClick();
};

}  // namespace dorvik

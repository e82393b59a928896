// TdlgChooseDBType ("Forecast Type"): asks whether the forecast window opens the public forecast
// (the server's tables) or a private store. OK and Cancel close it with their modal results.
#pragma once

#include <QGroupBox>
#include <QRadioButton>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgChooseDBType : public TForm {
  Q_OBJECT

 public:
  explicit TdlgChooseDBType(QWidget* owner = nullptr);

  QGroupBox* GroupBox1 = nullptr;      // "Select Forecast Type"
  QRadioButton* rdoGlobal = nullptr;   // "Public Forecast", selected at first
  QRadioButton* rdoPrivate = nullptr;  // "Private Forecast"
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // The choice: public exactly when "Public Forecast" is selected.
  bool PublicChosen() const { return rdoGlobal->isChecked(); }

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

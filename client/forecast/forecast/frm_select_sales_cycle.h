// TfrmSelectSalesCycle ("Select Sales Cycle"): the stage the forecast window filters its items
// on. The group "Filter Sales Cycle By" holds one radio per stage ("45%" selected at first); OK
// and Cancel close it with their modal results. It has no behaviour of its own.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <array>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmSelectSalesCycle : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSelectSalesCycle(QWidget* owner = nullptr);

  QGroupBox* grpSalesCycle = nullptr;  // "Filter Sales Cycle By"
  // "0%", "20%", "45%", "55%", "75%", "100%".
  QRadioButton *rdo0 = nullptr, *rdo20 = nullptr, *rdo45 = nullptr, *rdo55 = nullptr,
               *rdo75 = nullptr, *rdo100 = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // The stage of the selected radio: 0, 20, 45, 55 or 75, else 100.
  int ChosenStage() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

/*
 * Builds a modal dialog with one radio per sales stage and turns the checked one into a number. OK
 * and Cancel close it through their modal results alone. The caller asks for ChosenStage after
 * mrOk, while the dialog object still exists, because the answer is read from the radios and not
 * stored.
 */
#include "client/forecast/forecast/frm_select_sales_cycle.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TfrmSelectSalesCycle::TfrmSelectSalesCycle(QWidget* owner) : TForm(owner) {
  SetName("frmSelectSalesCycle");
  SetCaption("Select Sales Cycle");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  grpSalesCycle = NewControl<QGroupBox>(area, "grpSalesCycle", "Filter Sales Cycle By");
  auto* choices = new QVBoxLayout(grpSalesCycle);
  // All radios get the same group box as parent, which is what makes Qt treat them as mutually
  // exclusive.
  auto radio = [this, choices](const char* name, const char* caption) {
    auto* button = NewControl<QRadioButton>(grpSalesCycle, name, caption);
    choices->addWidget(button);
    return button;
  };
  rdo0 = radio("rdo0", "0%");
  rdo20 = radio("rdo20", "20%");
  rdo45 = radio("rdo45", "45%");
  rdo55 = radio("rdo55", "55%");
  rdo75 = radio("rdo75", "75%");
  rdo100 = radio("rdo100", "100%");
  // Starting with one checked means OK always has a stage to return.
  rdo45->setChecked(true);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(grpSalesCycle);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(220, 260);
}

int TfrmSelectSalesCycle::ChosenStage() const {
  const std::pair<QRadioButton*, int> stages[] = {
      {rdo0, 0}, {rdo20, 20}, {rdo45, 45}, {rdo55, 55}, {rdo75, 75}};
  for (const auto& [radio, stage] : stages) {
    if (radio->isChecked()) return stage;
  }
  // The 100% radio is not in the table: it is what remains when none of the five others is
  // checked.
  return 100;
}

void TfrmSelectSalesCycle::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

/*
 * Builds the dialog that chooses between the public and the private forecast. The buttons carry
 * modal results that end it, and the caller then reads the choice from the radio buttons, which is
 * meaningful only after OK.
 */
#include "client/forecast/stores/dlg_choose_db_type.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TdlgChooseDBType::TdlgChooseDBType(QWidget* owner) : TForm(owner) {
  SetName("dlgChooseDBType");
  SetCaption("Forecast Type");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  GroupBox1 = NewControl<QGroupBox>(area, "GroupBox1", "Select Forecast Type");
  // Both radio buttons have GroupBox1 as parent, which makes Qt keep them exclusive, so testing
  // rdoGlobal alone settles the choice.
  rdoGlobal = NewControl<QRadioButton>(GroupBox1, "rdoGlobal", "Public Forecast");
  rdoPrivate = NewControl<QRadioButton>(GroupBox1, "rdoPrivate", "Private Forecast");
  rdoGlobal->setChecked(true);
  auto* choices = new QVBoxLayout(GroupBox1);
  choices->addWidget(rdoGlobal);
  choices->addWidget(rdoPrivate);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(GroupBox1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(280, 150);
}

void TdlgChooseDBType::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Centred on each showing, after the base class has handled the event.
  CentreOnMainForm(*this);
}

}  // namespace dorvik

/*
 * Builds a small modal dialog of three radio buttons and turns the choice into a report type name.
 * AskReportType runs it from start to finish: the dialog lives on the stack, ShowModal blocks
 * until it closes, and SelectedType is read only after mrOk.
 */
#include "client/sales/opportunities/dlg_opportunity_report_selection.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

TdlgOpportunityReportSelection::TdlgOpportunityReportSelection(QWidget* owner) : TForm(owner) {
  SetName("dlgOpportunityReportSelection");
  SetCaption("Report Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* group = NewControl<QGroupBox>(area, "grpReportType", QStringLiteral("Report Type"));
  rdoWeekly = NewControl<QRadioButton>(group, "rdoWeekly", QStringLiteral("Weekly"));
  rdoMonthly = NewControl<QRadioButton>(group, "rdoMonthly", QStringLiteral("Monthly"));
  rdoSalesMeeting =
      NewControl<QRadioButton>(group, "rdoSalesMeeting", QStringLiteral("Sales Meeting"));
  // The buttons share the group box as parent, which makes Qt treat them as mutually exclusive:
  // checking one unchecks the others.
  rdoWeekly->setChecked(true);
  auto* options = new QVBoxLayout(group);
  for (QRadioButton* option : {rdoWeekly, rdoMonthly, rdoSalesMeeting}) options->addWidget(option);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(group);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(240, 170);
}

// Weekly is the fallthrough rather than a test of its own, so the result is never empty.
std::string TdlgOpportunityReportSelection::SelectedType() const {
  if (rdoMonthly->isChecked()) return "Monthly";
  if (rdoSalesMeeting->isChecked()) return "Sales Meeting";
  return "Weekly";
}

void TdlgOpportunityReportSelection::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// The refusal is a non-empty text, so a caller has to compare with it instead of testing for an
// empty string.
std::string AskReportType(QWidget* owner) {
  TdlgOpportunityReportSelection dialog(owner);
  if (dialog.ShowModal() != mrOk) return "No Selection";
  return dialog.SelectedType();
}

}  // namespace dorvik

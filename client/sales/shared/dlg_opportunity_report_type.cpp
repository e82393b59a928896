/*
 * Offers three tick boxes and turns the ticks into one text of slash-ended words. The OK button
 * carries mrOk, but its click handler has the last word: it stores the text in the member and in
 * the property alike, and withdraws the close when nothing was ticked.
 */
#include "client/sales/shared/dlg_opportunity_report_type.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/sales/shared/cde_sales_forms.h"

namespace dorvik {

TdlgOpportunityReportType::TdlgOpportunityReportType(QWidget* owner) : TForm(owner) {
  SetName("dlgOpportunityReportType");
  SetCaption("Opportunity Report Type");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  grpReportType = NewControl<QGroupBox>(area, "grpReportType", QStringLiteral("Report Type"));
  chkWeekly = NewControl<QCheckBox>(grpReportType, "chkWeekly", QStringLiteral("Weekly"));
  chkMonthly = NewControl<QCheckBox>(grpReportType, "chkMonthly", QStringLiteral("Monthly"));
  chkSalesMeeting =
      NewControl<QCheckBox>(grpReportType, "chkSalesMeeting", QStringLiteral("Sales Meeting"));
  auto* kinds = new QVBoxLayout(grpReportType);
  kinds->addWidget(chkWeekly);
  kinds->addWidget(chkMonthly);
  kinds->addWidget(chkSalesMeeting);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(grpReportType);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(260, 170);
  // Set at once so that a reader of the property finds an empty text, not an invalid value, before
  // OK.
  setProperty("ReportType", QString());
}

// Ticking Weekly and Sales Meeting gives "Weekly/Sales Meeting/". Each kind adds its own slash, so
// an empty text can only mean that nothing was ticked.
void TdlgOpportunityReportType::cmdOKClick() {
  std::string report_type;
  if (chkWeekly->isChecked()) report_type += "Weekly/";
  if (chkMonthly->isChecked()) report_type += "Monthly/";
  if (chkSalesMeeting->isChecked()) report_type += "Sales Meeting/";
  ReportType = report_type;
  setProperty("ReportType", QString::fromStdString(ReportType));
  if (ReportType.empty()) {
    SalesInform("You have not choosen a Report type");
    // Overrides the mrOk of the button; without it the dialog would close with an empty text.
    SetModalResult(mrNone);
  }
}

void TdlgOpportunityReportType::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

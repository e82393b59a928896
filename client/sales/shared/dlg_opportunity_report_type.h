// TdlgOpportunityReportType: asks which sales meetings a record goes to (weekly, monthly, the
// sales meeting proper). The projects window, the opportunities and the forecast tracker show
// it modally, each with its own caption, and after OK read ReportType: the chosen kinds in the
// order Weekly, Monthly, Sales Meeting, each followed by "/". Windows that reach it through the
// window registry read the same text from the dialog's "ReportType" property.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgOpportunityReportType : public TForm {
  Q_OBJECT

 public:
  // Caption "Opportunity Report Type", none of the kinds ticked.
  explicit TdlgOpportunityReportType(QWidget* owner = nullptr);

  QGroupBox* grpReportType = nullptr;  // "Report Type"
  QCheckBox *chkWeekly = nullptr, *chkMonthly = nullptr, *chkSalesMeeting = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  // Empty until OK closes the dialog.
  std::string ReportType;

  // Builds ReportType from the ticks; none ticked: "You have not choosen a Report type" and the
  // dialog stays open.
  void cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

// TdlgOpportunityReportSelection ("Report Selection"): asks which meeting report a record sent to
// several reports is printed for. "Weekly" is selected when it opens; OK gives the selected
// type, anything else "No Selection".
#pragma once

#include <QRadioButton>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgOpportunityReportSelection : public TForm {
  Q_OBJECT

 public:
  explicit TdlgOpportunityReportSelection(QWidget* owner = nullptr);

  QRadioButton *rdoWeekly = nullptr, *rdoMonthly = nullptr, *rdoSalesMeeting = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  // The selected type's name ("Weekly", "Monthly", "Sales Meeting").
  std::string SelectedType() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog: the selected type after OK, else "No Selection".
std::string AskReportType(QWidget* owner);

}  // namespace dorvik

// TfrmReSynchronise: chooses the date from which the local tables are emptied before the
// synchronisation program fills them again. After Start the caller reads StartDate and
// ChosenTables.
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmReSynchronise : public TForm {
  Q_OBJECT

 public:
  // Lists the 36 tables, all ticked, and sets the date to today (the rtl clock).
  explicit TfrmReSynchronise(QWidget* owner = nullptr);

  // The tables offered, in their order.
  static const std::vector<std::string>& Tables();

  static constexpr int HelpContext = 1070;

  QLabel* lblTables = nullptr;
  QLabel* lblStartDate = nullptr;
  QDateEdit* dtpStartDate = nullptr;
  QListWidget* lstTables = nullptr;   // disabled: every table takes part
  TButton* Button1 = nullptr;         // "Start"
  TButton* Button2 = nullptr;         // "Cancel"
  QCheckBox* chkSelectAll = nullptr;  // hidden

  TDateTime StartDate = 0;
  std::vector<std::string> ChosenTables;

  // Start's click (its modal result closes the window): refuses a date that is not before
  // today; otherwise keeps the date and the ticked tables.
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

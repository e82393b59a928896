// The small dialogs of the sales plan: the plan year (TfrmPlanYearSelect, "Sales Plan Year"),
// which the forecast window runs before it opens the plan window, and the quarterly trends
// (TfrmSalesTrends, "Sales Trends"), which the plan window runs for a year without plan totals
// and the forecast window's "Sales Trends" for its year. Both are modal, made and freed by their
// caller, which reads the results after OK. WriteSalesTrends is the procedure both callers run.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>
#include <array>
#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmPlanYearSelect : public TForm {
  Q_OBJECT

 public:
  explicit TfrmPlanYearSelect(QWidget* owner = nullptr);

  QComboBox* cboYear = nullptr;  // "Year": the list 2002 .. ten years ahead, any text typed
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  int ChosenYear = 0;  // after OK

  // OK: the box's text as the chosen year when it is one (1 .. 9999); otherwise says so and the
  // dialog stays.
  bool ReadChosenYear();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfrmSalesTrends : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSalesTrends(QWidget* owner = nullptr);

  QGroupBox* grpTrends = nullptr;         // "Sales Trends"
  std::array<QSpinBox*, 4> spnQuarter{};  // "Quarter 1" .. "Quarter 4", each 0 .. 100
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // In and out: the quarters' whole percents; in: the year.
  int Trend1 = 25, Trend2 = 25, Trend3 = 25, Trend4 = 25;
  int TrendYear = 0;

  // OK: the four values when they add up to exactly 100; otherwise says so and the dialog stays.
  bool AcceptTrends();

 protected:
  void showEvent(QShowEvent* event) override;
};

// Runs the trends dialog for `year` on `plan_info` (the plan totals, one row per year) and writes
// what is accepted: into the year's row when `edit_existing` and the row exists (the dialog
// starts at its trends, its group captioned "Sales Trends for <year>"), else into a new row keyed
// `new_key`, entered by `user_name`, for that year (the dialog starts at 25 each). True when the
// trends were written; on Cancel or a failed post any pending change is cancelled and the result
// is false. AnnualTotal is not touched.
bool WriteSalesTrends(QWidget* owner, TDataSet& plan_info, int year, bool edit_existing,
                      const std::string& new_key, const std::string& user_name);

}  // namespace dorvik

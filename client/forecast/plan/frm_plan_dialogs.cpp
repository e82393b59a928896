/*
 * Asks for a plan year and for the four quarterly trends, and stores accepted trends in the plan
 * totals. Each dialog checks its input when OK is clicked: the reading method returns false on bad
 * input, the handler then resets the modal result, and the result fields change only on success.
 * The trends procedure looks up the year's row first, runs the dialog on plain numbers, and starts
 * an edit or insert only after OK, so the dialog itself never touches the dataset.
 */
#include "client/forecast/plan/frm_plan_dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base/cde_form_helpers.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;
using forecast::internal::NewYearBox;

constexpr char kInvalidYear[] = "This is not a valid year\rPlease select a valid year";
constexpr char kTrendsNot100[] = "The value of all the trends do not equal 100";
constexpr char kTrendsCaption[] = "Sales Trends";

}  // namespace

// ==== TfrmPlanYearSelect ======================================================================

TfrmPlanYearSelect::TfrmPlanYearSelect(QWidget* owner) : TForm(owner) {
  SetName("frmPlanYearSelect");
  SetCaption("Sales Plan Year");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  cboYear = NewYearBox(area, "cboYear");
  cboYear->setEditText(QString::number(YearOf(Date())));
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdOK->OnClick = [this] {
    // The button's mrOk would close the dialog, so a refused year has to reset it.
    if (!ReadChosenYear()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  auto* year = new QGridLayout;
  year->addWidget(NewControl<QLabel>(area, "lblYear", "Year"), 0, 0);
  year->addWidget(cboYear, 0, 1);
  layout->addLayout(year);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(240, 110);
}

bool TfrmPlanYearSelect::ReadChosenYear() {
  int year = 0;
  // Blanks around the text are dropped before it is read. On a refusal ChosenYear keeps its
  // earlier value.
  if (!forecast::ReadPlanYear(cboYear->currentText().trimmed().toStdString(), year)) {
    Inform(kInvalidYear);
    return false;
  }
  ChosenYear = year;
  return true;
}

void TfrmPlanYearSelect::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TfrmSalesTrends =========================================================================

TfrmSalesTrends::TfrmSalesTrends(QWidget* owner) : TForm(owner) {
  SetName("frmSalesTrends");
  SetCaption(kTrendsCaption);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  grpTrends = NewControl<QGroupBox>(area, "grpTrends", kTrendsCaption);
  auto* quarters = new QGridLayout(grpTrends);
  for (int i = 0; i < 4; ++i) {
    const std::string number = std::to_string(i + 1);
    QSpinBox* box = NewControl<QSpinBox>(grpTrends, ("spnQuarter" + number).c_str());
    // The range bounds each quarter alone, so the four can still add up to anything from 0 to 400;
    // AcceptTrends checks the sum.
    box->setRange(0, 100);
    spnQuarter[i] = box;
    quarters->addWidget(NewControl<QLabel>(grpTrends, ("lblQuarter" + number).c_str(),
                                           QString::fromStdString("Quarter " + number)),
                        i, 0);
    quarters->addWidget(box, i, 1);
    quarters->addWidget(new QLabel("%", grpTrends), i, 2);
  }
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdOK->OnClick = [this] {
    if (!AcceptTrends()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(grpTrends);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(260, 200);
}

void TfrmSalesTrends::showEvent(QShowEvent* event) {
  // The boxes and the caption are filled here and not in the constructor, because the caller sets
  // Trend1 to Trend4 and TrendYear after construction.
  const int trends[] = {Trend1, Trend2, Trend3, Trend4};
  for (int i = 0; i < 4; ++i) spnQuarter[i]->setValue(trends[i]);
  SetCaption(std::string(kTrendsCaption) + " - " + std::to_string(TrendYear));
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

bool TfrmSalesTrends::AcceptTrends() {
  int sum = 0;
  for (QSpinBox* box : spnQuarter) {
    // Text still being typed may not be the box's value yet; interpretText takes it in before the
    // sum.
    box->interpretText();
    sum += box->value();
  }
  // For example, 40, 30, 20 and 10 give 100 and pass, while 33, 33, 33 and 0 give 99 and are
  // refused, with Trend1 to Trend4 left as they were.
  if (sum != 100) {
    Inform(kTrendsNot100);
    return false;
  }
  Trend1 = spnQuarter[0]->value();
  Trend2 = spnQuarter[1]->value();
  Trend3 = spnQuarter[2]->value();
  Trend4 = spnQuarter[3]->value();
  return true;
}

// ==== The trends procedure ====================================================================

bool WriteSalesTrends(QWidget* owner, TDataSet& plan_info, int year, bool edit_existing,
                      const std::string& new_key, const std::string& user_name) {
  // Locate also makes the year's row the current one, and the reads and the Edit below rely on
  // that. With edit_existing false there is no lookup and a row is inserted even if the year has
  // one, so the caller must have checked.
  const bool exists =
      edit_existing && plan_info.Active() && plan_info.Locate("Year", Variant(year), 0);
  TfrmSalesTrends dialog(owner);
  dialog.TrendYear = year;
  if (exists) {
    dialog.grpTrends->setTitle(QString::fromStdString("Sales Trends for " + std::to_string(year)));
    dialog.Trend1 = plan_info.FieldByName("Qtr1Trend").AsInteger();
    dialog.Trend2 = plan_info.FieldByName("Qtr2Trend").AsInteger();
    dialog.Trend3 = plan_info.FieldByName("Qtr3Trend").AsInteger();
    dialog.Trend4 = plan_info.FieldByName("Qtr4Trend").AsInteger();
  }
  // A failing Cancel is swallowed, so the caller still gets the plain false result.
  auto cancel = [&plan_info] {
    try {
      plan_info.Cancel();
    } catch (const std::exception&) {
    }
  };
  if (dialog.ShowModal() != mrOk) {
    cancel();
    return false;
  }
  try {
    if (exists) {
      // A found row keeps its key, its user and its year; only the four trends are overwritten.
      plan_info.Edit();
    } else {
      plan_info.Insert();
      plan_info.FieldByName("PlanInfoID").SetAsString(new_key);
      plan_info.FieldByName("EnteredBy").SetAsString(user_name);
      plan_info.FieldByName("Year").SetAsInteger(year);
    }
    plan_info.FieldByName("Qtr1Trend").SetAsInteger(dialog.Trend1);
    plan_info.FieldByName("Qtr2Trend").SetAsInteger(dialog.Trend2);
    plan_info.FieldByName("Qtr3Trend").SetAsInteger(dialog.Trend3);
    plan_info.FieldByName("Qtr4Trend").SetAsInteger(dialog.Trend4);
    plan_info.Post();
  } catch (const std::exception&) {
    // A failure in the edit, the field writes or the post ends here without a message, so the
    // false result is all the caller learns.
    cancel();
    return false;
  }
  return true;
}

}  // namespace dorvik

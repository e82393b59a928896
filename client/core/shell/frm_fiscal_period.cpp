/*
 * Asks for one month and stores its English name as text. The constructor fills the list with
 * nothing chosen, cmdOKClick reads the choice through SelectedMonth and either writes it or
 * cancels the closing, and FormCloseQuery never objects. The registration at the end lets this
 * dialog and the about box be created by class name.
 */
#include "client/core/shell/frm_fiscal_period.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/shell/frm_about_box.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// These names are what gets stored, not just shown. The preferences dialog offers the same twelve
// spellings for the same setting, so the two lists must change together.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

}  // namespace

TfrmFiscalPeriod::TfrmFiscalPeriod(QWidget* owner) : TForm(owner) {
  SetName("frmFiscalPeriod");
  SetCaption("Fiscal Period");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  Image1 = NewControl<QLabel>(area, "Image1");
  Image1->setPixmap(ThemePicture("x-office-calendar", 48));
  Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  Label1 =
      NewControl<QLabel>(area, "Label1", "Please Select The Start Month of Your Financial Period");
  Label1->setWordWrap(true);
  cboMonth = NewControl<QComboBox>(area, "cboMonth");
  cboMonth->setEditable(false);
  for (const char* month : kMonths) cboMonth->addItem(QString::fromLatin1(month));
  // Adding the first item to an empty combo box selects it. Without this reset January would look
  // chosen, and OK would store it for a user who never opened the list.
  cboMonth->setCurrentIndex(-1);
  Label1->setBuddy(cboMonth);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  // The lambda passes the flag by reference, so FormCloseQuery's answer reaches the form.
  OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };

  auto* question = new QVBoxLayout;
  question->addWidget(Label1);
  question->addWidget(cboMonth);
  question->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(Image1);
  body->addLayout(question, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(body, 1);
  layout->addLayout(ButtonRow({cmdOK}));
  resize(440, 130);
  setTabOrder(cboMonth, cmdOK);
  cboMonth->setFocus();
}

std::string TfrmFiscalPeriod::SelectedMonth() const {
  // Index -1 means no choice; the empty string returned for it is what cmdOKClick tests.
  if (cboMonth->currentIndex() < 0) return {};
  return cboMonth->currentText().toStdString();
}

void TfrmFiscalPeriod::cmdOKClick() {
  const std::string month = SelectedMonth();
  if (month.empty()) {
    MessageBox(
        "You have not selected a month from the list\rYou must select a month and press the OK "
        "button",
        kDorvik, TMsgIcon::Information);
    // The button carries mrOk, so the result has to be taken back here to keep the dialog open.
    // The return then skips the write, and an earlier stored month is left alone.
    SetModalResult(mrNone);
    return;
  }
  TRegIniFile().WriteString("RunningOptions", "FiscalYearStartMonth", month);
}

void TfrmFiscalPeriod::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
  cboMonth->setFocus();
}

void RegisterCoreDialogs() {
  // An entry builds a new dialog at each call, so a month picked in an earlier one is not
  // preselected.
  RegisterFormClass("TfrmFiscalPeriod", [](QWidget* owner) { return new TfrmFiscalPeriod(owner); });
  RegisterFormClass("TfrmAboutBox", [](QWidget* owner) { return new TfrmAboutBox(owner); });
}

}  // namespace dorvik

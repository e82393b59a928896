/*
 * Implements two dialogs that return their answer as a modal result, and a function that makes
 * both creatable by class name. The purchase order dialog also leaves values behind: the date
 * handler updates PODate as soon as its picker closes, while PONumber is copied from its box when
 * OK is clicked. The existing items dialog stores nothing itself and shows the shared data
 * module's dataset through a grid. Both centre themselves on each show.
 */
#include "client/core/data/dialogs/frm_install_base_dialogs.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"

namespace dorvik {

// ==== TfrmInstallBasePOInfo ====================================================================

TfrmInstallBasePOInfo::TfrmInstallBasePOInfo(QWidget* owner) : TForm(owner) {
  SetName("frmInstallBasePOInfo");
  SetCaption("Purchase Order Information");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* text =
      NewControl<QLabel>(area, "lblInformation",
                         QStringLiteral("Please enter purchase order information if required"));
  txtPODate = NewControl<QLineEdit>(area, "txtPODate");
  // Read-only and without focus, so the text comes from cmdPODateClick alone and keeps in step
  // with PODate. Letting the user type here would need parsing back into PODate.
  txtPODate->setReadOnly(true);
  txtPODate->setFocusPolicy(Qt::NoFocus);
  cmdPODate = NewControl<QToolButton>(area, "cmdPODate");
  cmdPODate->setIcon(ThemeIcon("x-office-calendar"));
  cmdPODate->setToolTip(QStringLiteral("Select a Date"));
  txtPONumber = NewControl<QLineEdit>(area, "txtPONumber");
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);

  auto* date_label = NewControl<QLabel>(area, "lblPODate", QStringLiteral("P/O Date"));
  date_label->setBuddy(cmdPODate);
  auto* number_label = NewControl<QLabel>(area, "lblPONumber", QStringLiteral("P/O Number"));
  number_label->setBuddy(txtPONumber);
  auto* grid = new QGridLayout;
  grid->addWidget(date_label, 0, 0);
  grid->addWidget(txtPODate, 0, 1);
  grid->addWidget(cmdPODate, 0, 2);
  grid->addWidget(number_label, 1, 0);
  grid->addWidget(txtPONumber, 1, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(text);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(340, 150);

  connect(cmdPODate, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdPODateClick(); }); });
  // Copies the number out of its box on the same click that gives mrOk, so a caller seeing mrOk
  // can read PONumber.
  cmdOK->OnClick = [this] { cmdOKClick(); };
  // The number is the one box that takes typing, so focus starts there.
  SetActiveControl(txtPONumber);
  // Needs to run before the form is used: the header initialises PODate to 0, which is not the "no
  // date" value that NoDate() gives.
  FormCreate();
}

// The single source of the "no date" value: FormCreate and a cancelled date choice both use it, so
// comparing PODate with NoDate() tells whether a date was chosen.
TDateTime TfrmInstallBasePOInfo::NoDate() { return marl::SqlStrToDate("2000-01-01"); }

void TfrmInstallBasePOInfo::FormCreate() { PODate = NoDate(); }

void TfrmInstallBasePOInfo::cmdPODateClick() {
  TdlgDateSelect dialog(this);
  // PODate and the box change together in both branches. After a date has been picked, opening the
  // picker again and cancelling it therefore removes that date instead of keeping it.
  if (dialog.ShowModal() == mrOk) {
    PODate = dialog.SelectedDate;
    txtPODate->setText(QString::fromStdString(DateToStr(PODate)));
  } else {
    PODate = NoDate();
    txtPODate->clear();
  }
}

// Cancel does not come through here, so PONumber then keeps its former value, empty on a new form.
// An empty box is accepted, as the order details are optional.
void TfrmInstallBasePOInfo::cmdOKClick() { PONumber = txtPONumber->text().toStdString(); }

void TfrmInstallBasePOInfo::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Placed at show time, not in the constructor, so the position follows the main window as it is
  // at that moment.
  CentreOnMainForm(*this);
}

// ==== TfrmExistingInstallBaseItems =============================================================

TfrmExistingInstallBaseItems::TfrmExistingInstallBaseItems(QWidget* owner) : TForm(owner) {
  SetName("frmExistingInstallBaseItems");
  SetCaption("Existing Items");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblMessage = NewControl<QLabel>(
      area, "lblMessage",
      QStringLiteral("The following items matching the selected product number have already been "
                     "entered into the Install Base module.Please Select Yes to save the "
                     "selected product to the Install Base"));
  lblMessage->setWordWrap(true);
  DbGrdExistingItems = NewControl<TDBGrid>(area, "DbGrdExistingItems");
  DbGrdExistingItems->SetReadOnly(true);
  // Adds row selection to the options the grid already has; assigning dgRowSelect alone would drop
  // the others.
  DbGrdExistingItems->SetOptions(DbGrdExistingItems->Options() | dgRowSelect);
  // The grid shows whatever rows this shared source has at the time. The dialog neither opens nor
  // filters the dataset, so the caller has to prepare it before showing the form.
  DbGrdExistingItems->SetDataSource(&dmDbiSoloDorvik()->dsInstallBase);
  // The first argument of each column is the dataset's field name and has to match it; the second
  // is the heading and can be changed freely.
  DbGrdExistingItems->Columns().Add("ProductNo", "Product No", 100);
  DbGrdExistingItems->Columns().Add("Description", "Description", 120);
  DbGrdExistingItems->Columns().Add("PODate", "P/O Date", 80);
  DbGrdExistingItems->Columns().Add("PONumber", "P/O Number", 100);
  DbGrdExistingItems->Columns().Add("Total", "Total", 80);
  cmdYes = NewControl<TButton>(area, "cmdYes", "Yes");
  cmdYes->SetDefault(true);
  // The caption says Yes but the result is mrOk, so callers must test for mrOk; No likewise gives
  // mrCancel.
  cmdYes->SetModalResult(mrOk);
  cmdNo = NewControl<TButton>(area, "cmdNo", "No");
  cmdNo->SetCancel(true);
  cmdNo->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblMessage);
  layout->addWidget(DbGrdExistingItems, 1);
  layout->addLayout(ButtonRow({cmdYes, cmdNo}));
  resize(540, 260);
  // Focus starts on No even though Yes is the default button.
  SetActiveControl(cmdNo);
}

void TfrmExistingInstallBaseItems::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// Has to run before either form is asked for by its class name. Each factory hands the owner on to
// the constructor, and the strings must stay equal to the names used in such requests.
void RegisterInstallBaseDialogs() {
  RegisterFormClass("TfrmInstallBasePOInfo",
                    [](QWidget* owner) { return new TfrmInstallBasePOInfo(owner); });
  RegisterFormClass("TfrmExistingInstallBaseItems",
                    [](QWidget* owner) { return new TfrmExistingInstallBaseItems(owner); });
}

}  // namespace dorvik

// The small projects window's controls: the "Detail View" page with the membership panel, the
// "Detail View 2" page of general, purchase-order and lost-order data, and the summary page's
// two views.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/small_projects/frm_small_projects.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// The "..." button beside a name box.
QToolButton* EllipsisButton(QWidget* parent, const char* name, const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setText(QStringLiteral("..."));
  // The three dots look the same on each such button, so the tooltip is what tells the user
  // whether an account or a contact is chosen.
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// The caption is part of the check box itself, which is why these boxes are mostly put straight
// into a grid instead of going through AddRow with a separate label.
TDBCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption) {
  auto* box = NewControl<TDBCheckBox>(parent, name);
  box->setText(QString::fromUtf8(caption));
  return box;
}

// A caption, its box and the box's button in one row of the grid.
void AddRow(QGridLayout* grid, QWidget* parent, int row, const char* label_name,
            const char* caption, QWidget* box, QWidget* button = nullptr, int column = 0) {
  // The label is tied to the box, so the box must exist before its row is added. With the default
  // column 0 the label lands in column 0, the box in column 1 and the button in column 2.
  grid->addWidget(BuddyLabel(parent, label_name, caption, box), row, column);
  grid->addWidget(box, row, column + 1);
  if (button != nullptr) grid->addWidget(button, row, column + 2);
}

}  // namespace

// Creates and places the first page's controls; it loads no data and connects no events.
// ApplyDetailViewStates later uses these pointers without a null check, so this method must have
// run before the screen configuration is applied.
void TfrmSmallProjects::SetupDetailView() {
  pnlSubForm->hide();
  QWidget* page = NewControl<QWidget>(BaseTsDetail, "pnlDetailView");
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the layout item to the caller, hence the delete. It relies on the stretch being
  // the last item of the base page, and the unchecked cast above on that page having a
  // QVBoxLayout. A stretch left in place could claim height meant for the page.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->insertWidget(0, page, 1);

  // Qt's default tab order follows creation, not grid position, so the controls are created in the
  // order in which the rows below show them. A new control belongs at the matching place in both
  // lists.
  txtAccountName = NewControl<TDBEdit>(page, "txtAccountName");
  cmdGetAccount = EllipsisButton(page, "cmdGetAccount", "Choose an Account");
  txtAddress1 = ReadOnlyDBEdit(page, "txtAddress1");
  txtAddress2 = ReadOnlyDBEdit(page, "txtAddress2");
  txtAddress3 = ReadOnlyDBEdit(page, "txtAddress3");
  txtCity = ReadOnlyDBEdit(page, "txtCity");
  txtCounty = ReadOnlyDBEdit(page, "txtCounty");
  txtPostcode = ReadOnlyDBEdit(page, "txtPostcode");
  // The address boxes only display data, so neither Tab nor a click stops in them; Tab goes from
  // the account's button straight on to the contact.
  for (TDBEdit* box : {txtAddress1, txtAddress2, txtAddress3, txtCity, txtCounty, txtPostcode}) {
    box->setFocusPolicy(Qt::NoFocus);
  }
  txtContactName = NewControl<TDBEdit>(page, "txtContactName");
  cmdGetContact = EllipsisButton(page, "cmdGetContact", "Choose a Contact");
  // The box is read-only, so a date is not typed but picked with the button beside it, whose click
  // handler runs PickDateIntoField. Disabling that button in the screen configuration therefore
  // closes this way of changing the date.
  txtAppointmentDate = ReadOnlyDBEdit(page, "txtAppointmentDate");
  cmdAppointmentDate = DateSelectButton(page, "cmdAppointmentDate");
  dtpAppointmentTime = NewControl<TDBTimeEdit>(page, "dtpAppointmentTime");
  dbLckCboProduct = NewControl<TDBLookupComboBox>(page, "dbLckCboProduct");
  pckSmlProjCallType = new TLocalPicklist("pckSmlProjCallType", page);
  DbChkPresentation = CheckBox(page, "DbChkPresentation", "Presentation Done");
  dbChkPresentationSalesMade = CheckBox(page, "dbChkPresentationSalesMade", "Sale Made");
  dbChkDemonstration = CheckBox(page, "dbChkDemonstration", "Demonstration Done");
  dbChkDemoSaleMade = CheckBox(page, "dbChkDemoSaleMade", "Sale Made");
  dbChkQuotationDone = CheckBox(page, "dbChkQuotationDone", "Quotation Done");
  txtFollowUpDate = ReadOnlyDBEdit(page, "txtFollowUpDate");
  cmdFollowUpDate = DateSelectButton(page, "cmdFollowUpDate");

  auto* grid = CompactGrid(page);
  AddRow(grid, page, 0, "lblAccountName", "Account Name", txtAccountName, cmdGetAccount);
  AddRow(grid, page, 1, "lblAddress1", "Address 1", txtAddress1);
  AddRow(grid, page, 2, "lblAddress2", "Address 2", txtAddress2);
  AddRow(grid, page, 3, "lblAddress3", "Address 3", txtAddress3);
  AddRow(grid, page, 4, "lblCity", "City", txtCity);
  AddRow(grid, page, 5, "lblCounty", "County", txtCounty);
  AddRow(grid, page, 6, "lblPostcode", "Postcode/Zip", txtPostcode);
  AddRow(grid, page, 7, "lblContactName", "Contact Name", txtContactName, cmdGetContact);
  AddRow(grid, page, 8, "lblAppointmentDate", "Appointment Date", txtAppointmentDate,
         cmdAppointmentDate);
  AddRow(grid, page, 9, "lblAppointmentTime", "Appointment Time", dtpAppointmentTime);
  AddRow(grid, page, 10, "lblProduct", "Product", dbLckCboProduct);
  AddRow(grid, page, 11, "lblCallType", "Call Type", pckSmlProjCallType);
  // The check boxes line up with the edit boxes in column 1. Each "Sale Made" box shares the row
  // of the activity it belongs to and spans columns 2 and 3, so its caption is not confined to the
  // narrow button column.
  grid->addWidget(DbChkPresentation, 12, 1);
  grid->addWidget(dbChkPresentationSalesMade, 12, 2, 1, 2);
  grid->addWidget(dbChkDemonstration, 13, 1);
  grid->addWidget(dbChkDemoSaleMade, 13, 2, 1, 2);
  grid->addWidget(dbChkQuotationDone, 14, 1);
  AddRow(grid, page, 15, "lblFollowUpDate", "Follow Up Date", txtFollowUpDate, cmdFollowUpDate);
  // Row 16 lies below the last used row and takes the spare height, which keeps rows 0 to 15
  // packed at the top. A row added at the end has to push this stretch down.
  grid->setRowStretch(16, 1);

  // The right-hand column: the picture, or the membership panel with kel.ini.
  bevelSP = NewControl<QFrame>(page, "bevelSP");
  bevelSP->setFrameShape(QFrame::Box);
  bevelSP->setFrameShadow(QFrame::Sunken);
  imgSP = NewControl<QLabel>(bevelSP, "imgSP");
  imgSP->setPixmap(ThemeIcon("x-office-calendar").pixmap(96, 96));
  imgSP->setAlignment(Qt::AlignCenter);
  auto* picture = new QVBoxLayout(bevelSP);
  picture->addWidget(imgSP);
  // Column 4, rows 0 to 7: the upper half of the sixteen rows.
  grid->addWidget(bevelSP, 0, 4, 8, 1);

  // The panel is built on every run, with or without kel.ini, so its member pointers are set in
  // either case. Its controls are children of the panel, so showing or hiding the panel takes them
  // all along.
  pnlKEL = NewControl<QFrame>(page, "pnlKEL");
  pnlKEL->setFrameShape(QFrame::StyledPanel);
  chkDBComputer = CheckBox(pnlKEL, "chkDBComputer", "Computer");
  dbChkGMS = CheckBox(pnlKEL, "dbChkGMS", "GMS");
  dbChkInfoPack = CheckBox(pnlKEL, "dbChkInfoPack", "Information Pack Required");
  dbChkCVTSMember = CheckBox(pnlKEL, "dbChkCVTSMember", "CVTS Member");
  txtCVTSRenewalDate = ReadOnlyDBEdit(pnlKEL, "txtCVTSRenewalDate");
  cmdCVTSRenewalDate = DateSelectButton(pnlKEL, "cmdCVTSRenewalDate");
  chkDbIGARMIMember = CheckBox(pnlKEL, "chkDbIGARMIMember", "IGA/RMI Member");
  txtIGARMIRenewalDate = ReadOnlyDBEdit(pnlKEL, "txtIGARMIRenewalDate");
  IGARenewalDate = DateSelectButton(pnlKEL, "IGARenewalDate");
  auto* kel = CompactGrid(pnlKEL);
  // Check boxes span all three columns of the panel's own grid, while the two date rows use them
  // for label, box and button. Each renewal date sits directly under the membership it belongs to.
  kel->addWidget(chkDBComputer, 0, 0, 1, 3);
  kel->addWidget(dbChkGMS, 1, 0, 1, 3);
  kel->addWidget(dbChkInfoPack, 2, 0, 1, 3);
  kel->addWidget(dbChkCVTSMember, 3, 0, 1, 3);
  AddRow(kel, pnlKEL, 4, "lblCVTSRenewalDate", "Renewal Date", txtCVTSRenewalDate,
         cmdCVTSRenewalDate);
  kel->addWidget(chkDbIGARMIMember, 5, 0, 1, 3);
  AddRow(kel, pnlKEL, 6, "lblIGARMIRenewalDate", "Renewal Date", txtIGARMIRenewalDate,
         IGARenewalDate);
  // Rows 8 to 15 (8 + 8 - 1), directly below the picture's rows and ending just above the stretch
  // row. Adding or removing rows on the left means adjusting both spans.
  grid->addWidget(pnlKEL, 8, 4, 8, 1);
  // Columns 1 and 4 share the spare width equally; labels and buttons keep their natural width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
}

void TfrmSmallProjects::SetupDetailView2() {
  // The page starts without a parent because inserting it as a tab gives it one. Index 1 makes it
  // the second tab.
  tsDetailView2 = NewControl<QWidget>(nullptr, "tsDetailView2");
  BasePgeCtrl->insertTab(1, tsDetailView2, QStringLiteral("Detail View 2"));
  QWidget* page = tsDetailView2;

  auto* general = NewControl<QGroupBox>(page, "grpGeneralData", QStringLiteral("General Data"));
  pckCompetitorSP = new TLocalPicklist("pckCompetitorSP", general);
  pckSPCompellingEvent = new TLocalPicklist("pckSPCompellingEvent", general);
  txtDecisionMaker = NewControl<TDBEdit>(general, "txtDecisionMaker");
  cmdDecisionMaker = EllipsisButton(general, "cmdDecisionMaker", "Choose a Contact");
  txtLastUpdated = NewControl<TDBEdit>(general, "txtLastUpdated");
  txtContractRenewalDate = ReadOnlyDBEdit(general, "txtContractRenewalDate");
  cmdContractRnewalDate = DateSelectButton(general, "cmdContractRnewalDate");
  DBChkEquipmentInPlace =
      CheckBox(general, "DBChkEquipmentInPlace", "3rd Party Equipment in place");
  {
    // Each group has a grid of its own, so label widths are aligned within a group but not across
    // groups. The block keeps the name local, as the other groups reuse it.
    auto* grid = CompactGrid(general);
    AddRow(grid, general, 0, "lblKeyCompetitor", "Key Competitor", pckCompetitorSP);
    AddRow(grid, general, 1, "lblCompellingEvent", "Compelling Event", pckSPCompellingEvent);
    AddRow(grid, general, 2, "lblDecisionMaker", "Decision Maker", txtDecisionMaker,
           cmdDecisionMaker);
    AddRow(grid, general, 3, "lblLastUpdated", "Last Updated", txtLastUpdated);
    AddRow(grid, general, 4, "lblContractRenewalDate", "Contract Renewal Date",
           txtContractRenewalDate, cmdContractRnewalDate);
    grid->addWidget(DBChkEquipmentInPlace, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
  }

  auto* order =
      NewControl<QGroupBox>(page, "grpPurchaseOrderData", QStringLiteral("Purchase Order Data"));
  txtPOExpectedDate = ReadOnlyDBEdit(order, "txtPOExpectedDate");
  cmdPOExpectedDate = DateSelectButton(order, "cmdPOExpectedDate");
  txtPOExpectedValue = NewControl<TDBNumericEdit>(order, "txtPOExpectedValue");
  txtPOAcualDate = ReadOnlyDBEdit(order, "txtPOAcualDate");
  cmdPOActualDate = DateSelectButton(order, "cmdPOActualDate");
  txtPOActualValue = NewControl<TDBNumericEdit>(order, "txtPOActualValue");
  txtPOReceivedBy = NewControl<TZBHighlightDBEdit>(order, "txtPOReceivedBy");
  // The colour under the mouse sets this box apart from the plain edits: it reacts to a
  // double-click and to Enter, unless "Read Only" switches that off through ReceivedByReacts.
  txtPOReceivedBy->SetMouseOverColor(Qt::darkCyan);
  cmdPOReceivedBy = NewControl<QToolButton>(order, "cmdPOReceivedBy");
  cmdPOReceivedBy->setIcon(ThemeIcon("system-users"));
  cmdPOReceivedBy->setToolTip(QStringLiteral("Change Name"));
  {
    auto* grid = CompactGrid(order);
    AddRow(grid, order, 0, "lblPOExpectedDate", "Expected Date", txtPOExpectedDate,
           cmdPOExpectedDate);
    AddRow(grid, order, 1, "lblPOExpectedValue", "Expected Value", txtPOExpectedValue);
    AddRow(grid, order, 2, "lblPOActualDate", "Actual Date", txtPOAcualDate, cmdPOActualDate);
    AddRow(grid, order, 3, "lblPOActualValue", "Actual Value", txtPOActualValue);
    AddRow(grid, order, 4, "lblPOReceivedBy", "Received By", txtPOReceivedBy, cmdPOReceivedBy);
    grid->setColumnStretch(1, 1);
  }

  auto* lost = NewControl<QGroupBox>(page, "grpLostOrderData", QStringLiteral("Lost Order Data"));
  pckSPLostOrder = new TLocalPicklist("pckSPLostOrder", lost);
  pckCompetitorLostTo = new TLocalPicklist("pckCompetitorLostTo", lost);
  txtCompetitorPrice = NewControl<TDBNumericEdit>(lost, "txtCompetitorPrice");
  {
    auto* grid = CompactGrid(lost);
    AddRow(grid, lost, 0, "lblLostOrderReason", "Reason for lost order", pckSPLostOrder);
    AddRow(grid, lost, 1, "lblLostToCompetitor", "Lost to competitor", pckCompetitorLostTo);
    AddRow(grid, lost, 2, "lblCompetitorPrice", "Competitor Price", txtCompetitorPrice);
    grid->setColumnStretch(1, 1);
  }

  auto* layout = new QGridLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  // The general group spans rows 0 and 1 and so stands beside both the order group and the
  // lost-order group. Row 2 is empty and takes the spare height, keeping the groups at the top.
  layout->addWidget(general, 0, 0, 2, 1);
  layout->addWidget(order, 0, 1);
  layout->addWidget(lost, 1, 1);
  layout->setRowStretch(2, 1);
}

void TfrmSmallProjects::SetupSummary() {
  auto* bar = NewControl<QWidget>(BaseTsSummary, "pnlSummaryViews");
  dbLckAccSearch = NewControl<TDBLookupComboBox>(bar, "dbLckAccSearch");
  // A plain QCheckBox, not a data-aware one: it chooses which projects are listed and belongs to
  // no field of a row.
  chkGetAllProjects =
      NewControl<QCheckBox>(bar, "chkGetAllProjects", QStringLiteral("View All Projects"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  row->addWidget(BuddyLabel(bar, "lblViewByAccount", "View By Account Name", dbLckAccSearch));
  row->addWidget(dbLckAccSearch, 1);
  row->addWidget(chkGetAllProjects);
  // Position 0 puts the bar above whatever the base summary page already holds. The cast is
  // unchecked, so that page's layout must be a QVBoxLayout.
  static_cast<QVBoxLayout*>(BaseTsSummary->layout())->insertWidget(0, bar);
}

}  // namespace dorvik

// The opportunities window's controls: the account panel and the two requirement pages.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/sales/opportunities/frm_opportunities.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// A null hint leaves the button without a tooltip; cmdStrengths and cmdWeaknesses are made that
// way. Other callers pass a UTF-8 literal.
QToolButton* PickerButton(QWidget* parent, const char* name, const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setText(QStringLiteral("..."));
  if (hint != nullptr) button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// A caption and its box in two cells of a page's grid.
void AddCaptioned(QGridLayout* grid, QWidget* page, int row, int column, const char* label_name,
                  const char* caption, QWidget* box) {
  // The caption takes the given column and the box the next one, so callers pass 0 or 2 on a page
  // of four columns.
  grid->addWidget(BuddyLabel(page, label_name, caption, box), row, column);
  grid->addWidget(box, row, column + 1);
}

// Wraps an edit and its small button in one widget so that both fit a single grid cell. Adding
// them to the row's layout moves them from the page into the wrapper, which then owns them; the
// member pointers stay valid. The first widget takes the spare width.
QWidget* Pair(QWidget* parent, QWidget* first, QWidget* second) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(first, 1);
  row->addWidget(second);
  return box;
}

// A currency and its amount: the amount takes the room, never narrower than a large sum.
QWidget* AmountPair(QWidget* parent, QComboBox* currency, QLineEdit* amount) {
  // The minimum is measured in the box's own font, so it follows font and scaling: the width of
  // the fourteen characters plus 16 pixels.
  amount->setMinimumWidth(
      amount->fontMetrics().horizontalAdvance(QStringLiteral("999,999,999.99")) + 16);
  // With this policy the size hint comes from the contents length set below, not from the items,
  // so filling the currency list later does not widen the box and squeeze the amount.
  currency->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  currency->setMinimumContentsLength(4);
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(currency);
  row->addWidget(amount, 1);
  return box;
}

}  // namespace

// Creates the controls and stores them in the form's members before laying them out, since the
// layout code below reads those members. The order is the account panel, the tab control, then the
// two pages. No data source or event handler is set here, so that wiring has to come after this
// call.
void TfrmOpportunities::SetupControls() {
  // The account panel above the pages.
  txtAccountName = ReadOnlyDBEdit(pnlSubForm, "txtAccountName");
  cmdAccountName = PickerButton(pnlSubForm, "cmdAccountName", "Select an Account name");
  txtAccountNameAdd1 = ReadOnlyDBEdit(pnlSubForm, "txtAccountNameAdd1");
  {
    // Made without a parent because the panel may still hold another layout at this point;
    // setLayout below hands it over.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(BuddyLabel(pnlSubForm, "lblAccountName", "Account Name", txtAccountName));
    row->addWidget(txtAccountName, 2);
    row->addWidget(cmdAccountName);
    row->addWidget(BuddyLabel(pnlSubForm, "lblAddress1", "Address 1", txtAccountNameAdd1));
    row->addWidget(txtAccountNameAdd1, 2);
    // Qt refuses a second layout on a widget that already has one, so the old one must go first.
    // Deleting a layout does not delete the widgets it arranged.
    if (pnlSubForm->layout() != nullptr) delete pnlSubForm->layout();
    pnlSubForm->setLayout(row);
  }

  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  // The pages start without a parent; addTab makes the tab control their owner.
  tsCommercial = NewControl<QWidget>(nullptr, "tsCommercial");
  tsTechnical = NewControl<QWidget>(nullptr, "tsTechnical");
  PageControl1->addTab(tsCommercial, QStringLiteral("Commercial Requirements"));
  PageControl1->addTab(tsTechnical, QStringLiteral("Technical Requirements"));
  // The cast is unchecked: the base page must already have a QVBoxLayout, and its last item must
  // be the stretch removed below. If the base page's layout changes, this block has to change with
  // it.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the item to the caller, which must delete it. Left in place, the stretch would
  // stay below the tabs as an extra item.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->addWidget(PageControl1, 1);

  // Commercial Requirements.
  QWidget* c = tsCommercial;
  txtMainProductInterest = NewControl<TDBEdit>(c, "txtMainProductInterest");
  cmdMainProductInterest = PickerButton(c, "cmdMainProductInterest", "Select a Product");
  txtProductOrLicenseType = NewControl<TDBEdit>(c, "txtProductOrLicenseType");
  cboExpPriceCurrency = NewControl<TDBLookupComboBox>(c, "cboExpPriceCurrency");
  txtExpPriceValue = NewControl<TDBEdit>(c, "txtExpPriceValue");
  cboQuotedPriceCurrency = NewControl<TDBLookupComboBox>(c, "cboQuotedPriceCurrency");
  txtQuotedPriceValue = NewControl<TDBEdit>(c, "txtQuotedPriceValue");
  memCommercialNote = NewControl<TDBMemo>(c, "memCommercialNote");
  txtLastVisit = NewControl<TDBEdit>(c, "txtLastVisit");
  cmdLastVisit = DateSelectButton(c, "cmdLastVisit");
  pckConfidenceLevel =
      NewControl<TLocalPicklist>(c, "pckConfidenceLevel", std::string("pckConfidenceLevel"));
  txtTargetSignatureDate = NewControl<TDBEdit>(c, "txtTargetSignatureDate");
  cmdTargetSignatureDate = DateSelectButton(c, "cmdTargetSignatureDate");
  txtSalesChannel = NewControl<TDBEdit>(c, "txtSalesChannel");
  cmdSalesChannel = PickerButton(c, "cmdSalesChannel", "Select the Sales Channel");
  txtSalesChannelAdd1 = ReadOnlyDBEdit(c, "txtSalesChannelAdd1");
  txtCurrentVolume = NewControl<TDBEdit>(c, "txtCurrentVolume");
  cboRoyaltyCurrency = NewControl<TDBLookupComboBox>(c, "cboRoyaltyCurrency");
  txtRoyaltyValue = NewControl<TDBEdit>(c, "txtRoyaltyValue");
  txtNextVisit = NewControl<TDBEdit>(c, "txtNextVisit");
  cmdNextVisit = DateSelectButton(c, "cmdNextVisit");
  txtPreviousLevel = NewControl<TDBEdit>(c, "txtPreviousLevel");
  memCompellingEvent = NewControl<TDBMemo>(c, "memCompellingEvent");
  txtKeyContact = NewControl<TDBEdit>(c, "txtKeyContact");
  cmdKeyContact = PickerButton(c, "cmdKeyContact", "Select the Key Contact");
  // The two note buttons get no tooltip; their captions are added with the Other Notes group
  // further down.
  cmdStrengths = PickerButton(c, "cmdStrengths", nullptr);
  cmdWeaknesses = PickerButton(c, "cmdWeaknesses", nullptr);
  txtReportType = ReadOnlyDBEdit(c, "txtReportType");
  cmdAddToMyReports = NewControl<TButton>(c, "cmdAddToMyReports", "Add To My Reports");
  cmdMoveToProject = NewControl<TButton>(c, "cmdMoveToProject", "Move To Project");
  cmdWonOpportunity = NewControl<TButton>(c, "cmdWonOpportunity", "Won Opportunity");
  cmdLostOpp = NewControl<TButton>(c, "cmdLostOpp", "Lost Opportunity");
  {
    // The page is a grid of four columns: captions in 0 and 2, boxes in 1 and 3.
    QGridLayout* grid = CompactGrid(c);
    int row = 0;
    // The lambda captures row by reference, so the same call follows each ++row. With row at 4,
    // add(0, ...) fills cells (4,0) and (4,1) with the commercial note, and add(2, ...) fills
    // (4,2) and (4,3) with the compelling event. Both halves of a line must be added before row
    // moves on.
    auto add = [&](int column, const char* label_name, const char* caption, QWidget* box) {
      AddCaptioned(grid, c, row, column, label_name, caption, box);
    };
    add(0, "lblMainProductInterest", "Main Product Interest",
        Pair(c, txtMainProductInterest, cmdMainProductInterest));
    add(2, "lblSalesChannel", "Sales Channel", Pair(c, txtSalesChannel, cmdSalesChannel));
    ++row;
    add(0, "lblProductOrLicenseType", "Product / License Type", txtProductOrLicenseType);
    add(2, "lblSalesChannelAdd1", "Address 1", txtSalesChannelAdd1);
    ++row;
    add(0, "lblExpPrice", "Customer Expected Price",
        AmountPair(c, cboExpPriceCurrency, txtExpPriceValue));
    add(2, "lblCurrentVolume", "Current Volume", txtCurrentVolume);
    ++row;
    add(0, "lblQuotedPrice", "Quoted Price",
        AmountPair(c, cboQuotedPriceCurrency, txtQuotedPriceValue));
    add(2, "lblRoyalty", "Royalty", AmountPair(c, cboRoyaltyCurrency, txtRoyaltyValue));
    ++row;
    add(0, "lblCommercialNote", "Commercial Note", memCommercialNote);
    add(2, "lblCompellingEvent", "Compelling Event", memCompellingEvent);
    ++row;
    add(0, "lblLastVisit", "Last Visit", Pair(c, txtLastVisit, cmdLastVisit));
    add(2, "lblNextVisit", "Next Visit", Pair(c, txtNextVisit, cmdNextVisit));
    ++row;
    add(0, "lblConfidenceLevel", "Confidence Level", pckConfidenceLevel);
    add(2, "lblPreviousLevel", "Previous Level", txtPreviousLevel);
    ++row;
    add(0, "lblTargetSignatureDate", "Target Signature Date",
        Pair(c, txtTargetSignatureDate, cmdTargetSignatureDate));
    add(2, "lblKeyContact", "Key Contact", Pair(c, txtKeyContact, cmdKeyContact));
    ++row;
    auto* notes = NewControl<QGroupBox>(c, "grpOtherNotes", QStringLiteral("Other Notes"));
    // Constructing the layout on the group installs it there. The two buttons were created on the
    // page and become children of the group when they are added.
    auto* notes_row = new QHBoxLayout(notes);
    notes_row->addWidget(BuddyLabel(notes, "lblStrengths", " Strengths", cmdStrengths));
    notes_row->addWidget(cmdStrengths);
    notes_row->addWidget(BuddyLabel(notes, "lblWeaknesses", " Weaknesess", cmdWeaknesses));
    notes_row->addWidget(cmdWeaknesses);
    notes_row->addStretch(1);
    // The group covers one row and two columns, 0 and 1 of row 8, which leaves columns 2 and 3 of
    // that row free for the report type.
    grid->addWidget(notes, row, 0, 1, 2);
    add(2, "lblReportType", "Report Type", txtReportType);
    ++row;
    auto* buttons = new QHBoxLayout;
    // The order in this list is the order of the buttons from left to right.
    for (TButton* b : {cmdAddToMyReports, cmdMoveToProject, cmdWonOpportunity, cmdLostOpp}) {
      buttons->addWidget(b);
    }
    // The button row spans the four columns of row 9, so its width does not push a single column
    // wider. The grid takes ownership of the layout here.
    grid->addLayout(buttons, row, 0, 1, 4);
    // Only the box columns stretch; the captions keep their natural width, and both halves of the
    // page share the extra room equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
  }

  // Technical Requirements.
  QWidget* t = tsTechnical;
  // The technical controls follow the same pattern as the commercial page: create first, then
  // place. A new control needs a member, a line here and an add call in the grid below.
  txtManufacturer = NewControl<TDBEdit>(t, "txtManufacturer");
  cmdManufacturer = PickerButton(t, "cmdManufacturer", "Select the Manufacturer");
  txtProductOrProcess = NewControl<TDBEdit>(t, "txtProductOrProcess");
  cmdProductOrProcess = PickerButton(t, "cmdProductOrProcess", "Select a Product");
  txtMarket = NewControl<TDBEdit>(t, "txtMarket");
  pckCustomerType =
      NewControl<TLocalPicklist>(t, "pckCustomerType", std::string("pckCustomerType"));
  pckLocation = NewControl<TLocalPicklist>(t, "pckLocation", std::string("pckLocation"));
  memOtherRequirements = NewControl<TDBMemo>(t, "memOtherRequirements");
  memSoftwareRequirement = NewControl<TDBMemo>(t, "memSoftwareRequirement");
  memHardwareRequirement = NewControl<TDBMemo>(t, "memHardwareRequirement");
  memTechnicalStrengths = NewControl<TDBMemo>(t, "memTechnicalStrengths");
  memTechnicalWeaknesses = NewControl<TDBMemo>(t, "memTechnicalWeaknesses");
  memTechnicalNotes = NewControl<TDBMemo>(t, "memTechnicalNotes");
  {
    QGridLayout* grid = CompactGrid(t);
    int row = 0;
    // This second lambda differs from the first in the page and grid it captures, and row starts
    // again at 0 for this page.
    auto add = [&](int column, const char* label_name, const char* caption, QWidget* box) {
      AddCaptioned(grid, t, row, column, label_name, caption, box);
    };
    add(0, "lblManufacturer", "Manufacturer / Fabricator",
        Pair(t, txtManufacturer, cmdManufacturer));
    add(2, "lblCustomerType", "Customer Type", pckCustomerType);
    ++row;
    add(0, "lblProductOrProcess", "Product / Process",
        Pair(t, txtProductOrProcess, cmdProductOrProcess));
    add(2, "lblLocation", "Location", pckLocation);
    ++row;
    // Market stands alone: cells (2,2) and (2,3) stay empty, so that Other Requirements and
    // Software Requirement start together on row 3.
    add(0, "lblMarket", "Market", txtMarket);
    ++row;
    add(0, "lblOtherRequirements", "Other Requirements", memOtherRequirements);
    add(2, "lblSoftwareRequirement", "Software Requirement", memSoftwareRequirement);
    ++row;
    add(0, "lblHardwareRequirement", "Hardware Requirement", memHardwareRequirement);
    add(2, "lblTechnicalStrengths", "Technical Strengths", memTechnicalStrengths);
    ++row;
    add(0, "lblTechnicalWeaknesses", "Technical Weaknesses", memTechnicalWeaknesses);
    add(2, "lblTechnicalNotes", "Technical Notes", memTechnicalNotes);
    // The same shares as on the commercial page, so the boxes line up alike when the user changes
    // tabs.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
  }
}

}  // namespace dorvik

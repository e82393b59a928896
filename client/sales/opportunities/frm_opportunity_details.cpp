/*
 * Builds two read-only dialogs whose controls are bound to one shared data source, so that they
 * show whichever opportunity is current there. Small helpers make a control, bind it to a field
 * and place it in the next row of a page; the constructors are mostly lists of such calls. The
 * data module must exist before either dialog is constructed, and the opportunity has to be
 * current by then, because the first dialog decides in its constructor whether to offer the
 * second. The second is opened from a button of the first, and both centre themselves when shown.
 */
#include "client/sales/opportunities/frm_opportunity_details.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The height cap keeps the long text fields from taking the room of the rows around them; a longer
// text does not make the memo taller.
TDBMemo* ReadOnlyMemo(QWidget* parent, const char* name) {
  auto* memo = NewControl<TDBMemo>(parent, name);
  memo->SetReadOnly(true);
  memo->setMaximumHeight(60);
  return memo;
}

// Key and list field are both Currency, so the box displays the very value that the record stores.
// This sets up the list side alone: the caller must still use Bind to connect the box to a field
// of the opportunity.
TDBLookupComboBox* CurrencyBox(QWidget* parent, const char* name) {
  auto* box = NewControl<TDBLookupComboBox>(parent, name);
  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  box->SetListSource(&dm.dsCurrency);
  box->SetKeyField("Currency");
  box->SetListField("Currency");
  box->SetReadOnly(true);
  box->setMaximumWidth(90);
  return box;
}

// Takes the base type common to the edits, memos and lookup boxes, so one helper serves the three.
// The source belongs to the data module, which must outlive the controls.
void Bind(TDBControlLink* control, const char* field) {
  control->SetDataSource(&dmDbiSoloDorvik()->dsOpportunities);
  control->SetDataField(field);
}

// Rows of captions and boxes; a currency box sits before its amount.
class Rows {
 public:
  // QGridLayout(page) installs itself on the page, so the page must not have a layout yet. The
  // page owns the grid, which therefore outlives this short-lived helper. Column 2 takes the spare
  // width.
  explicit Rows(QWidget* page) : page_(page), grid_(new QGridLayout(page)) {
    grid_->setContentsMargins(6, 6, 6, 6);
    grid_->setVerticalSpacing(3);
    grid_->setColumnStretch(2, 1);
  }
  // Without a currency the box spans columns 1 and 2, which keeps its left edge in line with the
  // currency boxes. Customer Expected Price, the eighth call on the commercial page, lands in row
  // 7: caption in (7,0), currency in (7,1), amount in (7,2).
  void Add(const char* caption, QWidget* box, QWidget* currency = nullptr) {
    auto* label = new QLabel(QString::fromUtf8(caption), page_);
    label->setBuddy(box);
    grid_->addWidget(label, row_, 0);
    if (currency != nullptr) {
      grid_->addWidget(currency, row_, 1);
      grid_->addWidget(box, row_, 2);
    } else {
      grid_->addWidget(box, row_, 1, 1, 2);
    }
    ++row_;
  }

 private:
  QWidget* page_;
  QGridLayout* grid_;
  int row_ = 0;
};

// Subtracting the form's own centre from the other window's centre gives the top left corner to
// move to. A 560 by 600 form over a frame at (100,100) sized 800 by 600 has centres (279,299) and
// (499,399), so it moves to (220,100). With no other window, or the form itself, the position
// stays as it is.
void CentreOn(QWidget& form, QWidget* over) {
  if (over != nullptr && over != &form) {
    form.move(over->frameGeometry().center() - form.rect().center());
  }
}

// Null when there is no application object, which CentreOn accepts.
QWidget* MainForm() {
  TApplication* app = ApplicationOrNull();
  return app != nullptr ? app->MainForm() : nullptr;
}

}  // namespace

// ---- TfrmOpportunityDetails --------------------------------------------------------------------

TfrmOpportunityDetails::TfrmOpportunityDetails(QWidget* owner) : TForm(owner) {
  SetName("frmOpportunityDetails");
  SetCaption("Opportunity Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  resize(560, 600);
  PageControl1 = NewControl<QTabWidget>(ClientArea(), "PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  tsCommercial = NewControl<QWidget>(nullptr, "tsCommercial");
  tsTechnical = NewControl<QWidget>(nullptr, "tsTechnical");
  PageControl1->addTab(tsCommercial, QStringLiteral("Commercial Requirements"));
  PageControl1->addTab(tsTechnical, QStringLiteral("Technical Requirements"));

  QWidget* c = tsCommercial;
  Rows commercial(c);
  // The control is passed as a reference to the member pointer, so the call fills the member,
  // binds it and returns the box for Add in one expression. The memo and currency lambdas work the
  // same way.
  auto text = [](QWidget* page, TDBEdit*& box, const char* name, const char* field) {
    box = ReadOnlyDBEdit(page, name);
    Bind(box, field);
    return box;
  };
  auto memo = [](QWidget* page, TDBMemo*& box, const char* name, const char* field) {
    box = ReadOnlyMemo(page, name);
    Bind(box, field);
    return box;
  };
  auto currency = [c](TDBLookupComboBox*& box, const char* name, const char* field) {
    box = CurrencyBox(c, name);
    Bind(box, field);
    return box;
  };
  commercial.Add("Account Name", text(c, txtAccountName, "txtAccountName", "AccountName"));
  commercial.Add("Main Product Interest", text(c, txtMainProductInterest, "txtMainProductInterest",
                                               "MainProductInterestDes"));
  commercial.Add("Product / License Type",
                 text(c, txtProductLicenceType, "txtProductLicenceType", "ProductOrLicenseType"));
  commercial.Add("Target Signature Date",
                 text(c, txtTargetSignatureDate, "txtTargetSignatureDate", "TargetSignatureDate"));
  commercial.Add("Key Contact", text(c, txtKeyContact, "txtKeyContact", "KeyContactName"));
  commercial.Add("Sales Channel", text(c, txtSalesChannel, "txtSalesChannel", "SalesChannelName"));
  commercial.Add("Address 1",
                 text(c, txtSalesChannelAddress1, "txtSalesChannelAddress1", "SalesChannelAdd1"));
  // The amount and its currency are made as arguments of one call, and C++ does not fix which
  // comes first. Neither may depend on the other having been created.
  commercial.Add("Customer Expected Price",
                 text(c, txtCustomerExpPrice, "txtCustomerExpPrice", "ExpPriceValue"),
                 currency(DBlckCurrencyExpPrice, "DBlckCurrencyExpPrice", "ExpPriceCurrency"));
  commercial.Add("Current Volume", text(c, txtCurrentVolume, "txtCurrentVolume", "CurrentVolume"));
  commercial.Add(
      "Quoted Price", text(c, txtCustomerQuotedPrice, "txtCustomerQuotedPrice", "QuotedPriceValue"),
      currency(DBlckCurrencyQuotedPrice, "DBlckCurrencyQuotedPrice", "QuotedPriceCurrency"));
  commercial.Add("Royalty", text(c, txtRoyalty, "txtRoyalty", "RoyaltyValue"),
                 currency(DBlckRoyalty, "DBlckRoyalty", "RoyaltyCurrency"));
  commercial.Add("Commercial Note",
                 memo(c, txtCommercialNote, "txtCommercialNote", "CommercialNote"));
  commercial.Add("Last Visit", text(c, txtLastVisitDate, "txtLastVisitDate", "LastVisit"));
  commercial.Add("Next Visit", text(c, txtNextVisitDate, "txtNextVisitDate", "NextVisit"));
  commercial.Add("Confidence Level",
                 text(c, txtConfidenceLevel, "txtConfidenceLevel", "ConfidenceLevel"));
  commercial.Add("Previous Level", text(c, txtPreviousLevel, "txtPreviousLevel", "PreviousLevel"));
  commercial.Add("Compelling Event",
                 memo(c, txtCompellingEvent, "txtCompellingEvent", "CompellingEvent"));
  commercial.Add("Report Type", text(c, txtReportType, "txtReportType", "ReportType"));
  commercial.Add("Strengths", memo(c, txtStrengths, "txtStrengths", "Strengths"));
  commercial.Add("Weaknesess", memo(c, txtWeaknesess, "txtWeaknesess", "Weaknesses"));

  QWidget* t = tsTechnical;
  Rows technical(t);
  technical.Add("Manufacturer / Fabricator",
                text(t, txtManufacturer, "txtManufacturer", "ManufacturerName"));
  technical.Add("Product / Process",
                text(t, txtProductOrProcess, "txtProductOrProcess", "ProductOrProcess"));
  technical.Add("Market", text(t, txtMarket, "txtMarket", "Market"));
  technical.Add("Customer Type", text(t, txtCustomerType, "txtCustomerType", "CustomerType"));
  technical.Add("Location", text(t, txtLocation, "txtLocation", "Location"));
  technical.Add("Other Requirements",
                memo(t, txtOtherRequirements, "txtOtherRequirements", "OtherRequirements"));
  technical.Add("Software Requirement",
                memo(t, txtSoftwareRequirement, "txtSoftwareRequirement", "SoftwareRequirment"));
  technical.Add("Hardware Requirement",
                memo(t, txtHardwareRequirement, "txtHardwareRequirement", "HardwareRequirement"));
  technical.Add("Technical Strengths",
                memo(t, txtTechnicalStrengths, "txtTechnicalStrengths", "TechnicalStrengths"));
  technical.Add("Technical Weaknesses",
                memo(t, txtTechnicalWeaknesses, "txtTechnicalWeaknesses", "TechnicalWeaknesses"));
  technical.Add("Technical Notes",
                memo(t, txtTechnicalNotes, "txtTechnicalNotes", "TechnicalNotes"));

  cmdLostOpportunity =
      NewControl<QPushButton>(ClientArea(), "cmdLostOpportunity", "Lost Opportunity Details");
  cmdClose = NewControl<QPushButton>(ClientArea(), "cmdClose", "Close");
  // Enter then closes the dialog, unless the focused control uses the key itself.
  cmdClose->setDefault(true);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(PageControl1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdLostOpportunity);
  buttons->addStretch();
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  // Nothing is stored on closing, since the controls are read-only.
  connect(cmdClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(cmdLostOpportunity, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdLostOpportunityClick(); }); });

  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  bool lost = false;
  // The currency list is opened only if nobody has opened it yet. A failure is swallowed so that
  // the rest of the record can still be viewed.
  try {
    if (!dm.cdsCurrency.Active()) dm.cdsCurrency.Open();
  } catch (const std::exception&) {
  }
  // FieldByName can throw, for instance when the field is absent; the button then stays hidden.
  try {
    lost = dm.cdsOpportunities.FieldByName("LostOpportunity").AsBoolean();
  } catch (const std::exception&) {
    lost = false;
  }
  cmdLostOpportunity->setVisible(lost);
}

// Centring happens on showing rather than in the constructor, so it uses the size and the main
// window's position of that moment.
void TfrmOpportunityDetails::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOn(*this, MainForm());
}

// The dialog lives on the stack for the length of the modal call. Its destructor detaches it from
// this owner, so it is not deleted twice.
void TfrmOpportunityDetails::cmdLostOpportunityClick() {
  TfrmLostOpportunityDetails lost(this);
  lost.ShowModal();
}

// ---- TfrmLostOpportunityDetails ----------------------------------------------------------------

TfrmLostOpportunityDetails::TfrmLostOpportunityDetails(QWidget* owner) : TForm(owner) {
  SetName("frmLostOpportunityDetails");
  SetCaption("Lost Opportunity Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  resize(420, 200);
  QWidget* area = ClientArea();
  // The rows need a widget of their own, because Rows installs a grid on its page while the client
  // area gets the vertical layout below.
  auto* page = new QWidget(area);
  Rows rows(page);
  auto text = [page](TDBEdit*& box, const char* name, const char* field) {
    box = ReadOnlyDBEdit(page, name);
    Bind(box, field);
    return box;
  };
  rows.Add("Account Name", text(txtAccountName, "txtAccountName", "AccountName"));
  rows.Add("Reason", text(txtReason, "txtReason", "Reason"));
  rows.Add("Competitor", text(txtCompetitor, "txtCompetitor", "Competitor"));
  // The text lambda makes edits only, so the currency box is created and bound by hand before it
  // joins its amount.
  DBlckCompetitorPriceCurrency = CurrencyBox(page, "DBlckCompetitorPriceCurrency");
  Bind(DBlckCompetitorPriceCurrency, "CompetitorPriceCurrency");
  rows.Add("Competitor Price",
           text(txtCompetitorPriceValue, "txtCompetitorPriceValue", "CompetitorPriceValue"),
           DBlckCompetitorPriceCurrency);
  rows.Add("Contract renewal date",
           text(txtContractRenewalDate, "txtContractRenewalDate", "ContractRenewalDate"));
  cmdClose = NewControl<QPushButton>(area, "cmdClose", "Close");
  cmdClose->setDefault(true);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(page, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  connect(cmdClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

// Centres over the window that opened it, unlike the details dialog, which uses the main window.
// Without a parent it keeps its position.
void TfrmLostOpportunityDetails::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOn(*this, parentWidget());
}

}  // namespace dorvik

// The read-only views of one opportunity, opened without the opportunities module (the account
// history opens the first after making its opportunity the current row of the data module's
// cdsOpportunities): TfrmOpportunityDetails "Opportunity Details", the commercial and technical
// requirements on two tabs at the bottom, and from it TfrmLostOpportunityDetails "Lost
// Opportunity Details", why it was lost. Both show the current row of dsOpportunities; no control
// edits and there is no save. Both are modal dialogs made for one showing.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmOpportunityDetails : public TForm {
  Q_OBJECT

 public:
  // Binds the fields; the "Lost Opportunity Details" button shows only for a lost opportunity
  // (and stays hidden when LostOpportunity cannot be read).
  // Requires: dmDbiSoloDorvik() exists.
  explicit TfrmOpportunityDetails(QWidget* owner = nullptr);

  QTabWidget* PageControl1 = nullptr;  // tabs at the bottom
  QWidget *tsCommercial = nullptr, *tsTechnical = nullptr;
  // Commercial Requirements.
  TDBEdit *txtAccountName = nullptr, *txtMainProductInterest = nullptr,
          *txtProductLicenceType = nullptr, *txtTargetSignatureDate = nullptr,
          *txtKeyContact = nullptr, *txtSalesChannel = nullptr, *txtSalesChannelAddress1 = nullptr,
          *txtCustomerExpPrice = nullptr, *txtCurrentVolume = nullptr,
          *txtCustomerQuotedPrice = nullptr, *txtRoyalty = nullptr, *txtLastVisitDate = nullptr,
          *txtNextVisitDate = nullptr, *txtConfidenceLevel = nullptr, *txtPreviousLevel = nullptr,
          *txtReportType = nullptr;
  TDBLookupComboBox *DBlckCurrencyExpPrice = nullptr, *DBlckCurrencyQuotedPrice = nullptr,
                    *DBlckRoyalty = nullptr;
  TDBMemo *txtCommercialNote = nullptr, *txtCompellingEvent = nullptr, *txtStrengths = nullptr,
          *txtWeaknesess = nullptr;
  // Technical Requirements.
  TDBEdit *txtManufacturer = nullptr, *txtProductOrProcess = nullptr, *txtMarket = nullptr,
          *txtCustomerType = nullptr, *txtLocation = nullptr;
  TDBMemo *txtOtherRequirements = nullptr, *txtSoftwareRequirement = nullptr,
          *txtHardwareRequirement = nullptr, *txtTechnicalStrengths = nullptr,
          *txtTechnicalWeaknesses = nullptr, *txtTechnicalNotes = nullptr;
  QPushButton* cmdClose = nullptr;
  QPushButton* cmdLostOpportunity = nullptr;  // "Lost Opportunity Details"

  // Shows TfrmLostOpportunityDetails modally.
  void cmdLostOpportunityClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfrmLostOpportunityDetails : public TForm {
  Q_OBJECT

 public:
  explicit TfrmLostOpportunityDetails(QWidget* owner = nullptr);

  TDBEdit *txtAccountName = nullptr, *txtReason = nullptr, *txtCompetitor = nullptr,
          *txtCompetitorPriceValue = nullptr, *txtContractRenewalDate = nullptr;
  TDBLookupComboBox* DBlckCompetitorPriceCurrency = nullptr;
  QPushButton* cmdClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik

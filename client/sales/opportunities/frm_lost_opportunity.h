// TfrmLostOpportunity ("Lost Opportunity"): the reason, the competitor that won, its price and
// its contract renewal date of the current opportunity. Its boxes edit the row of the data
// source it is given as the user types: closed without OK, those edits stay pending in the
// opportunities window. OK closes with OK; the caller marks the row lost and posts it.
#pragma once

#include <QToolButton>

#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmLostOpportunity : public TForm {
  Q_OBJECT

 public:
  // Binds the boxes to `opportunities` (a source over cdsOpportunities) and the currency list to
  // the data module's currencies.
  // Requires: dmDbiSoloDorvik() exists; `opportunities` outlives the dialog.
  explicit TfrmLostOpportunity(TDataSource& opportunities, QWidget* owner = nullptr);

  TDBEdit *txtAccountName = nullptr, *txtReason = nullptr, *txtCompetitorPriceValue = nullptr,
          *txtContractRenewalDate = nullptr;
  TLocalPicklist* pckCompetitor = nullptr;
  TDBLookupComboBox* cboCompetitorPriceCurrency = nullptr;
  QToolButton* cmdContractRenewalDate = nullptr;  // "Select a Date"
  TButton* cmdOK = nullptr;

  // The date dialog; OK puts the date into ContractRenewalDate (a browsed row is edited first).
  void cmdContractRenewalDateClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDataSource& opportunities_;
  TDataSource currency_;
};

}  // namespace dorvik

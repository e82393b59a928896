/*
 * Lays out a modal form whose boxes are bound directly to the row behind the caller's data source.
 * The constructor creates the controls, binds them, fills the currency lookup and arranges the
 * grid, in that order. Nothing is posted here: the OK button only sets the modal result, and the
 * date button writes its one field into the same row the boxes show.
 */
#include "client/sales/opportunities/frm_lost_opportunity.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/application.h"

namespace dorvik {

TfrmLostOpportunity::TfrmLostOpportunity(TDataSource& opportunities, QWidget* owner)
    : TForm(owner), opportunities_(opportunities) {
  SetName("frmLostOpportunity");
  SetCaption("Lost Opportunity");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  txtAccountName = NewControl<TDBEdit>(area, "txtAccountName");
  txtAccountName->SetReadOnly(true);
  txtReason = NewControl<TDBEdit>(area, "txtReason");
  txtReason->setMaxLength(250);
  pckCompetitor = NewControl<TLocalPicklist>(area, "pckCompetitor", std::string("pckCompetitor"));
  cboCompetitorPriceCurrency = NewControl<TDBLookupComboBox>(area, "cboCompetitorPriceCurrency");
  txtCompetitorPriceValue = NewControl<TDBEdit>(area, "txtCompetitorPriceValue");
  txtContractRenewalDate = NewControl<TDBEdit>(area, "txtContractRenewalDate");
  cmdContractRenewalDate = DateSelectButton(area, "cmdContractRenewalDate");
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);

  // The picklist is bound through its inner cboItemList, the part that acts as the data control;
  // the outer widget only wraps it.
  const std::pair<TDBControlLink*, const char*> bound[] = {
      {txtAccountName, "AccountName"},
      {txtReason, "Reason"},
      {pckCompetitor->cboItemList, "Competitor"},
      {cboCompetitorPriceCurrency, "CompetitorPriceCurrency"},
      {txtCompetitorPriceValue, "CompetitorPriceValue"},
      {txtContractRenewalDate, "ContractRenewalDate"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(&opportunities_);
    control->SetDataField(field);
  }
  currency_.SetDataSet(&dmDbiSoloDorvik()->cdsCurrency);
  cboCompetitorPriceCurrency->SetListSource(&currency_);
  cboCompetitorPriceCurrency->SetKeyField("Currency");
  cboCompetitorPriceCurrency->SetListField("Currency");
  // The currency list is opened on a best-effort basis: a failure is swallowed so that the other
  // boxes can still be filled in.
  try {
    if (!dmDbiSoloDorvik()->cdsCurrency.Active()) dmDbiSoloDorvik()->cdsCurrency.Open();
  } catch (const std::exception&) {
  }

  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one labelled line and advances the captured row counter, so the order of the calls is the
  // order on screen. A lone box spans columns 1 and 2; with an extra control they take one each.
  // Competitor Price, the fourth call, lands in row 3 with the currency in column 1 and the value
  // in column 2.
  auto add = [&](const char* label_name, const char* caption, QWidget* box, QWidget* extra) {
    grid->addWidget(BuddyLabel(area, label_name, caption, box), row, 0);
    if (extra == nullptr) {
      grid->addWidget(box, row, 1, 1, 2);
    } else {
      grid->addWidget(box, row, 1);
      grid->addWidget(extra, row, 2);
    }
    ++row;
  };
  add("lblAccountName", "Account Name", txtAccountName, nullptr);
  add("lblReason", "Reason", txtReason, nullptr);
  add("lblCompetitor", "Competitor", pckCompetitor, nullptr);
  add("lblCompetitorPrice", "Competitor Price", cboCompetitorPriceCurrency,
      txtCompetitorPriceValue);
  add("lblContractRenewalDate", "Contract renewal date", txtContractRenewalDate,
      cmdContractRenewalDate);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK}));
  resize(420, 230);

  connect(cmdContractRenewalDate, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdContractRenewalDateClick(); }); });
}

void TfrmLostOpportunity::cmdContractRenewalDateClick() {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  TDataSet* row = opportunities_.DataSet();
  // The source may have no dataset or a closed one, and then the chosen date is dropped.
  if (row == nullptr || !row->Active()) return;
  // A row already being edited or inserted keeps its state and its pending values.
  if (row->State() == dsBrowse) row->Edit();
  row->FieldByName("ContractRenewalDate").SetAsDateTime(dialog.SelectedDate);
}

void TfrmLostOpportunity::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

/*
 * Records the loss of a forecast item in a modal dialog, with a smaller dialog that asks for the
 * competitor's price. The constructor binds the controls to the forecast window's current item and
 * to a loss dataset chosen by the kind of store; showing the dialog starts a new row there.
 * "Update" posts that row, then marks the item, then dates the history, and saved_ remembers that
 * the first step is done so that a repeat does not write it twice. Closing in any other way
 * cancels the row still being inserted.
 */
#include "client/forecast/forecast/frm_business_lost.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "client/forecast/forecast/forecast_history.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

using forecast::internal::NewDialogButton;

constexpr char kCompetitorList[] = "pckCompetitorInfo";
// Captions, stage values and the rdoStage buttons are matched by index, so the three must keep the
// same order and length: index 2 is "45%", 45 and rdoStage45.
constexpr const char* kStageCaptions[] = {"0%", "20%", "45%", "55%", "75%", "100%"};
constexpr int kStages[] = {0, 20, 45, 55, 75, 100};
// The reasons the dialog's boxes write at once, and the Booleans of a new row.
constexpr const char* kReasonFields[] = {"CompRelationship", "CompPolitical",    "Budget",
                                         "MarketWindowLost", "MarketConditions", "Political",
                                         "CompanyFolded",    "Technical"};

// The navy the two dialogs are painted in, their texts white.
void PaintNavy(QWidget* area) {
  // A child widget does not paint its own background unless auto-fill is on, so the palette colour
  // alone would not show.
  QPalette navy = area->palette();
  navy.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
  navy.setColor(QPalette::WindowText, Qt::white);
  area->setAutoFillBackground(true);
  area->setPalette(navy);
}

bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// Turns a missing forecast window into an exception, so that the dialog can hold a reference to
// the window and need not test it later.
TfrmMainForecast& OpenForecast() {
  TfrmMainForecast* forecast = OpenForecastWindow();
  if (forecast == nullptr) throw Exception("The forecast window is not open");
  return *forecast;
}

}  // namespace

// ==== TdlgCompPrice ============================================================================

TdlgCompPrice::TdlgCompPrice(QWidget* owner) : TForm(owner) {
  SetName("dlgCompPrice");
  SetCaption("Competitors Price");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  PaintNavy(area);
  lblOwnPrice = NewControl<QLabel>(area, "lblOwnPrice", "");
  txtCompPrice = NewControl<QLineEdit>(area, "txtCompPrice");
  // Nine digits always make a whole number that fits; editing keys work as in any box.
  txtCompPrice->setMaxLength(9);
  txtCompPrice->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), txtCompPrice));
  chkPriceNotKnown = NewControl<QCheckBox>(area, "chkPriceNotKnown", "Competitors Price Not Known");
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdOK->OnClick = [this] { cmdOKClick(); };

  auto* rows = new QGridLayout;
  rows->addWidget(NewControl<QLabel>(area, "lblNetSalesPrice", "Net Sales Price"), 0, 0);
  rows->addWidget(lblOwnPrice, 1, 0);
  rows->addWidget(NewControl<QLabel>(area, "lblNetCompetitorsPrice", "Net Competitors Price"), 0,
                  1);
  rows->addWidget(txtCompPrice, 1, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(rows);
  layout->addWidget(chkPriceNotKnown);
  layout->addLayout(ButtonRow({cmdOK}));
}

void TdlgCompPrice::cmdOKClick() {
  // Cleared first, so that each path without a usable number ends at 0: the "not known" tick,
  // which wins over a typed price, and an empty box, which does not parse.
  CompetitorPrice = 0;
  if (chkPriceNotKnown->isChecked()) return;
  int price = 0;
  if (TryStrToInt(txtCompPrice->text().toStdString(), price)) CompetitorPrice = price;
}

void TdlgCompPrice::showEvent(QShowEvent* event) {
  // Filled on showing and not in the constructor, because the creator sets OwnPrice only after the
  // dialog is made.
  lblOwnPrice->setText(QString::number(OwnPrice));
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TfrmBusinessLost ========================================================================

TfrmBusinessLost::TfrmBusinessLost(QWidget* owner) : TForm(owner), forecast_(OpenForecast()) {
  SetName("frmBusinessLost");
  SetCaption("Business Lost");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // The controls must exist before the competitor list is filled. They are bound to dsBusinessLost
  // here while it has no dataset yet, and get their data once SetDataSet below connects it.
  SetupControls();
  FillCompetitorList();

  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  if (forecast_.PublicStore) {
    BusinessLostDataSet = &dm.cdsBusinessLost;
    // The data module's dataset is shared, so it is opened only if needed and is not closed by
    // this dialog; the private table belongs to the dialog and is closed in the destructor.
    if (!BusinessLostDataSet->Active()) BusinessLostDataSet->Open();
  } else {
    forecast_.OpenPrivateTable(tblBusinessLost, "BusinessLost", "");
    BusinessLostDataSet = &tblBusinessLost;
  }
  dsBusinessLost.SetDataSet(BusinessLostDataSet);

  if (TDataSet* item = forecast_.ForecastDataSet;
      item != nullptr && item->Active() && !item->IsEmpty()) {
    // Ticks the button whose value equals the item's stage. A stage outside the six values leaves
    // all the buttons unticked.
    const int stage = item->FieldByName("SalesCycle").AsInteger();
    for (std::size_t i = 0; i < rdoStage.size(); ++i) rdoStage[i]->setChecked(kStages[i] == stage);
  }
  dtpContractExpDate->setDate(ToQDate(Date()));
  dtpProjectDelayed->setDate(ToQDate(Date()));
}

TfrmBusinessLost::~TfrmBusinessLost() {
  // An exception must not leave a destructor, so a failing cancel is swallowed. The data source is
  // detached before the table closes, so that the bound check boxes no longer look at it.
  try {
    CancelNewRow();
  } catch (const std::exception&) {
  }
  dsBusinessLost.SetDataSet(nullptr);
  tblBusinessLost.Close();
}

void TfrmBusinessLost::SetupControls() {
  QWidget* area = ClientArea();
  PaintNavy(area);
  auto item_text = [this, area](const char* name, const char* field) {
    auto* text = NewControl<TDBText>(area, name);
    // These texts read the forecast window's own data source, so they show whichever item is
    // current there, while the saving steps go by ItemForecastID.
    text->SetDataSource(&forecast_.dsForecast);
    text->SetDataField(field);
    return text;
  };
  lblCompany = item_text("lblCompany", "Company");
  lblProject = item_text("lblProject", "ProjectName");
  lblMonth = item_text("lblMonth", "Month");
  lblProduct = item_text("lblProduct", "Description");
  lblValue = item_text("lblValue", "NetSalesPrice");
  auto* product = NewControl<QGroupBox>(area, "grpProductInformation", "Product Information");
  auto* product_rows = new QGridLayout(product);
  int row = 0;
  for (auto [caption, text] : {std::pair{"Company ", lblCompany}, std::pair{"Project", lblProject},
                               std::pair{"Month", lblMonth}, std::pair{"Product", lblProduct},
                               std::pair{"Value", lblValue}}) {
    product_rows->addWidget(new QLabel(caption, product), row, 0);
    product_rows->addWidget(text, row, 1);
    ++row;
  }

  auto* stages = NewControl<QGroupBox>(area, "grpSalesCycle", "Current Sales Cycle Stage");
  auto* stage_row = new QHBoxLayout(stages);
  for (std::size_t i = 0; i < rdoStage.size(); ++i) {
    const std::string name = "rdoStage" + std::to_string(kStages[i]);
    rdoStage[i] = NewControl<QRadioButton>(stages, name.c_str(), kStageCaptions[i]);
    stage_row->addWidget(rdoStage[i]);
  }
  // Disabling the group disables the buttons inside it: the stage is shown here and cannot be
  // changed.
  stages->setEnabled(false);

  // The reason boxes write straight into the fields of the new row, so SaveBusinessLost does not
  // copy them. The competitor, price and date controls are plain ones and are copied there.
  auto reason = [this](QWidget* parent, const char* name, const char* caption, const char* field) {
    auto* box = NewControl<TDBCheckBox>(parent, name);
    box->setText(caption);
    box->SetDataSource(&dsBusinessLost);
    box->SetDataField(field);
    return box;
  };
  auto* competitive =
      NewControl<QGroupBox>(area, "grpCompetitive", "Reason For Losing To Competitive");
  cboCompetitor = NewControl<QComboBox>(competitive, "cboCompetitor");
  cboCompetitor->setEditable(true);
  // A typed name is not added to the drop-down list, but it is still saved, since saving reads the
  // current text and not the chosen entry.
  cboCompetitor->setInsertPolicy(QComboBox::NoInsert);
  chkPrice = NewControl<QCheckBox>(competitive, "chkPrice", "Price");
  // `clicked` fires on the user's action and not on setChecked, so ticking the box from code does
  // not open the price dialog. Unticking asks nothing.
  connect(chkPrice, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) RunGuarded([this] { chkPriceClick(); });
  });
  lblCompPrice = NewControl<QLabel>(competitive, "lblCompPrice", "");
  chkCompRelationship =
      reason(competitive, "chkCompRelationship", "Relationship", "CompRelationship");
  chkCompPolitical = reason(competitive, "chkCompPolitical", "Political", "CompPolitical");
  chkContractExpDate =
      NewControl<QCheckBox>(competitive, "chkContractExpDate", "Select A Contract Expiry Date");
  dtpContractExpDate = NewControl<QDateEdit>(competitive, "dtpContractExpDate");
  dtpContractExpDate->setCalendarPopup(true);
  dtpContractExpDate->setEnabled(false);
  // The date box follows the tick, and saving tests the same tick, so a date the user did not ask
  // for is not written.
  connect(chkContractExpDate, &QCheckBox::toggled, dtpContractExpDate, &QWidget::setEnabled);
  auto* competitive_rows = new QGridLayout(competitive);
  competitive_rows->addWidget(new QLabel("Lost To Competitor", competitive), 0, 0);
  competitive_rows->addWidget(cboCompetitor, 0, 1);
  competitive_rows->addWidget(chkPrice, 1, 0);
  competitive_rows->addWidget(lblCompPrice, 1, 1);
  competitive_rows->addWidget(chkCompRelationship, 2, 0);
  competitive_rows->addWidget(chkCompPolitical, 3, 0);
  competitive_rows->addWidget(chkContractExpDate, 4, 0);
  competitive_rows->addWidget(dtpContractExpDate, 4, 1);

  auto* killed =
      NewControl<QGroupBox>(area, "grpKilledDelayed", "Reason For Project Being Killed / Delayed");
  chkBudget = reason(killed, "chkBudget", "Budget", "Budget");
  chkMarketWindowLost =
      reason(killed, "chkMarketWindowLost", "Market Window Lost", "MarketWindowLost");
  chkMarketConditions =
      reason(killed, "chkMarketConditions", "Market Conditions", "MarketConditions");
  chkPolitical = reason(killed, "chkPolitical", "Political", "Political");
  chkCompanyFolded = reason(killed, "chkCompanyFolded", "Company Folded", "CompanyFolded");
  chkTechnical = reason(killed, "chkTechnical", "Technical", "Technical");
  auto* killed_rows = new QVBoxLayout(killed);
  for (QWidget* box :
       std::initializer_list<QWidget*>{chkBudget, chkMarketWindowLost, chkMarketConditions,
                                       chkPolitical, chkCompanyFolded, chkTechnical}) {
    killed_rows->addWidget(box);
  }

  chkProjectDelayed = NewControl<QCheckBox>(area, "chkProjectDelayed", "Project Delayed");
  dtpProjectDelayed = NewControl<QDateEdit>(area, "dtpProjectDelayed");
  dtpProjectDelayed->setCalendarPopup(true);
  dtpProjectDelayed->setVisible(false);
  connect(chkProjectDelayed, &QCheckBox::toggled, dtpProjectDelayed, &QWidget::setVisible);

  cmdUpdate = NewDialogButton(area, "cmdUpdate", "Update", mrOk);
  cmdUpdate->OnClick = [this] { cmdUpdateClick(); };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  cmdCancel->OnClick = [this] { cmdCancelClick(); };

  auto* delayed = new QHBoxLayout;
  delayed->addWidget(chkProjectDelayed);
  delayed->addWidget(dtpProjectDelayed);
  auto* reasons = new QHBoxLayout;
  reasons->addWidget(competitive);
  reasons->addWidget(killed);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(product);
  layout->addWidget(stages);
  layout->addLayout(reasons);
  layout->addLayout(delayed);
  layout->addLayout(ButtonRow({cmdUpdate, cmdCancel}));
}

void TfrmBusinessLost::FillCompetitorList() {
  TDataSet& picklist = dmDbiSoloDorvik()->cdsPicklist;
  try {
    if (!picklist.Active()) picklist.Open();
  } catch (const std::exception&) {
    // Without the pick list the dialog still works: the box is editable and a name can be typed.
    return;
  }
  // The pick list dataset is shared with the rest of the client, so its filter text and its on/off
  // state are kept here and put back below.
  const std::string filter = picklist.Filter();
  const bool filtered = picklist.Filtered();
  try {
    // The filter is switched off while its text changes and on again afterwards, so that the loop
    // sees only the rows of this list.
    picklist.SetFiltered(false);
    picklist.SetFilter(std::string("PickListName = ") + QuotedStr(kCompetitorList));
    picklist.SetFiltered(true);
    for (picklist.First(); !picklist.Eof(); picklist.Next()) {
      cboCompetitor->addItem(QString::fromStdString(picklist.FieldByName("Value").AsString()));
    }
  } catch (const std::exception&) {
    // The list stays as far as it got.
  }
  // A block of its own, so that the old filter is put back even when reading the list failed part
  // way.
  try {
    picklist.SetFiltered(false);
    picklist.SetFilter(filter);
    picklist.SetFiltered(filtered);
  } catch (const std::exception&) {
  }
  // An editable combo box takes its first added item as the current text. Clearing it keeps that
  // competitor from being saved when the user chose none.
  cboCompetitor->setEditText("");
}

void TfrmBusinessLost::FormShow() {
  TDataSet& lost = *BusinessLostDataSet;
  // Showing the dialog again must not start a second row, neither while one is being entered nor
  // after it was posted.
  if (Editing(lost) || saved_) return;
  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  lost.Insert();
  lost.FieldByName("BusinessLostID").SetAsString(dm.Rules().NewRecordKey(dm.CurrentUserName));
  lost.FieldByName("EnteredBy").SetAsString(dm.CurrentUserName);
  lost.FieldByName("ForecastID").SetAsString(ItemForecastID);
  // "Price" is set apart from the reason fields because its check box is not data-bound;
  // SaveBusinessLost sets it to true when the box is ticked.
  lost.FieldByName("Price").SetAsBoolean(false);
  for (const char* field : kReasonFields) lost.FieldByName(field).SetAsBoolean(false);
}

void TfrmBusinessLost::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  FormShow();
}

void TfrmBusinessLost::chkPriceClick() {
  TdlgCompPrice dialog(this);
  TDataSet* item = forecast_.ForecastDataSet;
  if (item != nullptr && item->Active() && !item->IsEmpty()) {
    // The price is rounded to a whole amount first, so dividing the scaled raw value by kScale
    // loses no fraction.
    dialog.OwnPrice = static_cast<int>(
        Nearest(item->FieldByName("NetSalesPrice").AsCurrency()).Raw() / Currency::kScale);
  }
  dialog.ShowModal();
  // A result of 0 (not known, left empty or closed) leaves the label as it was.
  if (dialog.CompetitorPrice > 0) lblCompPrice->setText(QString::number(dialog.CompetitorPrice));
}

bool TfrmBusinessLost::cmdUpdateClick() {
  // An empty label would make StrToInt fail in SaveBusinessLost, so a price that was never given
  // counts as 0.
  if (lblCompPrice->text().isEmpty()) lblCompPrice->setText("0");
  // A second try after a failed step does not write the posted row again.
  if (!saved_) SaveBusinessLost();
  // A step that throws stops the ones after it. On a second "Update" this step and the next run
  // again, which does no harm because they set the same fields to the same kind of value.
  MarkItemLost();
  MarkHistoryLost();
  return true;
}

void TfrmBusinessLost::SaveBusinessLost() {
  TDataSet& lost = *BusinessLostDataSet;
  // If the new row is no longer open for editing, it is started again with its key, owner and
  // ForecastID, so the values below have a row to go to.
  if (!Editing(lost)) FormShow();
  lost.FieldByName("Competitor").SetAsString(cboCompetitor->currentText().toStdString());
  if (chkContractExpDate->isChecked()) {
    lost.FieldByName("ContractExpDate").SetAsDateTime(FromQDate(dtpContractExpDate->date()));
  }
  if (chkPrice->isChecked()) {
    lost.FieldByName("CompPrice")
        .SetAsCurrency(Currency::FromInt(StrToInt(lblCompPrice->text().toStdString())));
    lost.FieldByName("Price").SetAsBoolean(true);
  }
  if (chkProjectDelayed->isChecked()) {
    lost.FieldByName("ProjectDelayedDate").SetAsDateTime(FromQDate(dtpProjectDelayed->date()));
  }
  lost.FieldByName("DateLost").SetAsDateTime(Date());
  lost.Post();
  // Set only after Post has returned: a post that throws leaves it false, so the next "Update"
  // tries to save the row again.
  saved_ = true;
}

void TfrmBusinessLost::MarkItemLost() {
  TDataSet* item = forecast_.ForecastDataSet;
  if (item == nullptr || !item->Active() || item->IsEmpty()) return;
  // The forecast window may stand on another item by now. Without this test that item would be
  // marked lost instead.
  if (item->FieldByName("ForecastID").AsString() != ItemForecastID) return;
  if (!Editing(*item)) item->Edit();
  item->FieldByName("LostOnDate").SetAsDateTime(Date());
  item->FieldByName("Classification").SetAsString("L");
  item->Post();
}

void TfrmBusinessLost::MarkHistoryLost() {
  if (forecast_.TrackerDataSet == nullptr) return;
  forecast::MarkHistoryLost(*forecast_.TrackerDataSet, ItemForecastID, Date());
}

void TfrmBusinessLost::cmdCancelClick() { CancelNewRow(); }

void TfrmBusinessLost::CancelNewRow() {
  if (saved_ || BusinessLostDataSet == nullptr) return;
  // Only a row still being inserted is cancelled. Both "Cancel" and the destructor come here, and
  // the second call finds nothing left to do.
  if (BusinessLostDataSet->State() == dsInsert) BusinessLostDataSet->Cancel();
}

}  // namespace dorvik

/*
 * Modal dialog that edits one forecast item through the data source it is given, with the product
 * price list beside the boxes. Bound boxes write to the item's fields, a product picked in the
 * list overwrites them, and a calculation turns quantity, list price and discount into the net
 * value, or works back from an unbound override to a discount. OK pushes the typed text into the
 * item and stores the final net value. Posting or cancelling the row is left to the caller, so
 * nothing here ends the edit.
 */
#include "client/forecast/forecast/frm_forecast_edit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kSaveError[] =
    "An error occurred while trying to save these changes to the Plan item";

TDBEdit* BoundEdit(QWidget* parent, const char* name, TDataSource* item, const char* field) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetDataSource(item);
  edit->SetDataField(field);
  return edit;
}

// An inserted row counts as being edited too, so EditItem leaves a new item in its insert state.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

}  // namespace

TfrmForecastEdit::TfrmForecastEdit(QWidget* owner, TDataSource* item) : TForm(owner), item_(item) {
  SetName("frmForecastEdit");
  SetCaption("Edit Forecast Item Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 6500);
  QWidget* area = ClientArea();
  grdPriceList = NewControl<TDBGrid>(area, "grdPriceList");
  grdPriceList->SetReadOnly(true);
  grdPriceList->SetOptions(grdPriceList->Options() | dgRowSelect);
  for (const char* field :
       {"Description", "PartNo", "UnitCost", "GroupRef", "PackQuantity", "ShippingInfo",
        "ShippingCost", "TechnicalSupport", "WebLink", "Notes", "SupportCosts"}) {
    grdPriceList->Columns().Add(field);
  }
  grdPriceList->SetDataSource(&dmDbiSoloDorvik()->dsProducts);
  grdPriceList->OnDblClick = [this] { RunGuarded([this] { TakeProduct(); }); };
  // Enter acts like a double click on the row; other keys pass through untouched.
  grdPriceList->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { TakeProduct(); });
  };
  txtDescription = BoundEdit(area, "txtDescription", item, "Description");
  txtPartNumber = BoundEdit(area, "txtPartNumber", item, "PartNumber");
  txtQty = BoundEdit(area, "txtQty", item, "Qty");
  txtDiscount = BoundEdit(area, "txtDiscount", item, "DiscPercent");
  QPalette navy = txtDiscount->palette();
  navy.setColor(QPalette::Base, QColor(0x00, 0x00, 0x80));
  navy.setColor(QPalette::Text, Qt::white);
  txtDiscount->setPalette(navy);
  txtListPrice = BoundEdit(area, "txtListPrice", item, "ListPrice");
  txtNetValue = BoundEdit(area, "txtNetValue", item, "NetSalesPrice");
  // The net is not typed here: it comes from a product, a calculation or the override box.
  txtNetValue->SetReadOnly(true);
  txtOverride = NewControl<QLineEdit>(area, "txtOverride");
  // Enter in one of these three boxes recalculates at once. The list price box is not among them,
  // so a changed list price waits for Calculate or for Enter in another box.
  for (QLineEdit* box : std::initializer_list<QLineEdit*>{txtQty, txtDiscount, txtOverride}) {
    connect(box, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { CalculateValue(); }); });
  }
  cmdCalculate = NewControl<TButton>(area, "cmdCalculate", "Calculate");
  cmdCalculate->OnClick = [this] { CalculateValue(); };
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // The button carries mrOk, which would close the dialog; setting mrNone after a failed save
  // keeps it open.
  cmdOK->OnClick = [this] {
    if (!cmdOKClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);

  auto* title = NewControl<QLabel>(area, "lblPriceList", "   Price List");
  auto* boxes = new QFormLayout;
  boxes->addRow("Product", txtDescription);
  boxes->addRow("Part Number", txtPartNumber);
  boxes->addRow("Qty", txtQty);
  boxes->addRow("Discount %", txtDiscount);
  boxes->addRow("List Price", txtListPrice);
  boxes->addRow("Net Value", txtNetValue);
  boxes->addRow("Override Value", txtOverride);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(title);
  layout->addWidget(grdPriceList, 1);
  layout->addLayout(boxes);
  layout->addLayout(ButtonRow({cmdCalculate, cmdOK, cmdCancel}));
  resize(620, 480);
}

// The one way to the item's dataset for the methods below. It raises when there is no source or
// the source has no dataset, so callers get a valid reference or an exception, never null.
TDataSet& TfrmForecastEdit::Item() const {
  if (item_ == nullptr || item_->DataSet() == nullptr) throw Exception("No forecast item");
  return *item_->DataSet();
}

// Can be called repeatedly: it starts an edit only when none is running, so changes already made
// in the row are kept.
void TfrmForecastEdit::EditItem() {
  TDataSet& item = Item();
  if (!Editing(item)) item.Edit();
}

int TfrmForecastEdit::QtyEntered() const {
  return forecast::ReadPlanQuantity(txtQty->text().toStdString());
}

double TfrmForecastEdit::DiscountEntered() const {
  return forecast::ReadPlanPercent(txtDiscount->text().toStdString());
}

Currency TfrmForecastEdit::OverrideEntered() const {
  return forecast::ReadPlanAmount(txtOverride->text().toStdString());
}

// An unreadable price becomes 0 instead of an error, which lets CalculateValue carry on with a
// gross of 0.
Currency TfrmForecastEdit::ListPriceValue() const {
  try {
    return Item().FieldByName("ListPrice").AsCurrency();
  } catch (const std::exception&) {
    return Currency();
  }
}

// Text in the override box decides, not its value: a typed 0 is saved as 0. Emptying the box is
// the way back to the item's own net value.
Currency TfrmForecastEdit::ValueToSave() const {
  if (!txtOverride->text().isEmpty()) return OverrideEntered();
  return Item().FieldByName("NetSalesPrice").AsCurrency();
}

// Does nothing when the price list is closed or empty. Otherwise it replaces the item's product,
// prices, quantity and discount together, so the net equals the unit cost: 1 piece at 0 percent
// off.
void TfrmForecastEdit::TakeProduct() {
  TDataSet& products = dmDbiSoloDorvik()->cdsProducts;
  if (!products.Active() || products.IsEmpty()) return;
  EditItem();
  TDataSet& item = Item();
  const Currency unit_cost = products.FieldByName("UnitCost").AsCurrency();
  item.FieldByName("ListPrice").SetAsCurrency(unit_cost);
  item.FieldByName("NetSalesPrice").SetAsCurrency(unit_cost);
  item.FieldByName("Description").SetAsString(products.FieldByName("Description").AsString());
  item.FieldByName("PartNumber").SetAsString(products.FieldByName("PartNo").AsString());
  item.FieldByName("Qty").SetAsInteger(1);
  item.FieldByName("DiscPercent").SetAsFloat(0);
  // An override left from the previous product would win in ValueToSave and replace the net just
  // set.
  txtOverride->clear();
}

// Edit state comes first because the boxes then write into the item's fields. That write matters
// for the list price, which is read from the field, while quantity and discount are read from the
// text of their boxes.
void TfrmForecastEdit::CalculateValue() {
  EditItem();
  // What is being typed counts, as it would once its box is left.
  for (TDBEdit* edit : {txtDescription, txtPartNumber, txtQty, txtDiscount, txtListPrice}) {
    edit->UpdateRecord();
  }
  TDataSet& item = Item();
  const int qty = QtyEntered();
  const Currency list = ListPriceValue();
  // With an override the calculation runs backwards: the typed value becomes the net and the
  // discount follows from it. The forward calculation is skipped.
  if (!txtOverride->text().isEmpty()) {
    if (txtPartNumber->text().isEmpty()) return;
    // A gross of 0 counts as 1, as the entry pricing does.
    const Currency override_value = OverrideEntered();
    item.FieldByName("DiscPercent").SetAsFloat(DiscountOfOverride(override_value, list, qty));
    item.FieldByName("NetSalesPrice").SetAsCurrency(override_value);
    return;
  }
  // Forward calculation: 3 pieces at 100 give a gross of 300, and a discount of 10 percent takes
  // off 30, leaving 270. Without a discount the gross is used as it is, with no detour through
  // floating point.
  const double discount = DiscountEntered();
  const Currency gross = list * qty;
  const Currency net =
      discount == 0 ? gross : gross - Currency::FromDouble(gross.ToDouble() * discount / 100);
  item.FieldByName("NetSalesPrice").SetAsCurrency(net);
}

// Takes the focus away from the box being typed in, then writes each editable bound box to the
// item. The net is not recalculated here: ValueToSave takes the override or the net as it stands.
bool TfrmForecastEdit::cmdOKClick() {
  cmdCalculate->setFocus();
  try {
    for (TDBEdit* edit : {txtDescription, txtPartNumber, txtQty, txtDiscount, txtListPrice}) {
      edit->UpdateRecord();
    }
    EditItem();
    Item().FieldByName("NetSalesPrice").SetAsCurrency(ValueToSave());
  } catch (const std::exception&) {
    // The item is not posted half set: the dialog stays with what the user typed.
    Inform(kSaveError);
    return false;
  }
  return true;
}

// Centred on each show, after the base class has handled the event.
void TfrmForecastEdit::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik

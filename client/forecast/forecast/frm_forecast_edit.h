// TfrmForecastEdit ("Edit Forecast Item Dialog"): the values of one forecast item, edited in place
// on the forecast window's current item: its product taken from the price list, quantity,
// discount and net value, or a net value typed over the computed one ("Override Value") from
// which the discount is worked back. The caller (the tracker) puts the item into edit state
// before showing it and posts it after OK, cancels it otherwise. Stage, class and month are not
// touched and no history row is written.
#pragma once

#include <QLineEdit>

#include "platform/db/data_source.h"
#include "platform/rtl/currency.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmForecastEdit : public TForm {
  Q_OBJECT

 public:
  // `item`: the data source of the item edited (the forecast window's).
  TfrmForecastEdit(QWidget* owner, TDataSource* item);

  TDBGrid* grdPriceList = nullptr;    // "   Price List"
  TDBEdit* txtDescription = nullptr;  // "Product"
  TDBEdit* txtPartNumber = nullptr;   // "Part Number"
  TDBEdit* txtQty = nullptr;          // "Qty"
  TDBEdit* txtDiscount = nullptr;     // "Discount %"
  TDBEdit* txtListPrice = nullptr;    // "List Price"
  TDBEdit* txtNetValue = nullptr;     // "Net Value", read-only
  QLineEdit* txtOverride = nullptr;   // "Override Value", not bound
  TButton* cmdCalculate = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // The entered values: the quantity 1, the discount and override 0 when the text is no number;
  // the item's list price, 0 when it cannot be read.
  int QtyEntered() const;
  double DiscountEntered() const;
  Currency OverrideEntered() const;
  Currency ListPriceValue() const;
  // The net value OK saves: the override when one is typed, else the item's net value.
  Currency ValueToSave() const;

  // The price list's current product into the item: quantity 1, no discount, net = unit cost.
  void TakeProduct();
  // The net value from quantity, list price and discount, or the discount from an override
  // (only with a part number).
  void CalculateValue();
  // Sets the value to save; false (said, the dialog stays) when it cannot be set.
  bool cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDataSet& Item() const;
  void EditItem();
  TDataSource* item_;
};

}  // namespace dorvik

// TfrmPlanEdit ("Sales Plan Editor"): the plan line editor, opened modally by the sales plan
// window on its current line. Its boxes are bound to that window's data source, so the window's
// rules hold here too (a committed plan refuses the edit). The override box is a plain text box:
// an override becomes the line's Value on OK, and changes its Discount only on a line with a
// part number.
#pragma once

#include <QLineEdit>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmPlanEdit : public TForm {
  Q_OBJECT

 public:
  // Binds the boxes to the current line of `plan`.
  TfrmPlanEdit(QWidget* owner, TDataSource& plan);
  ~TfrmPlanEdit() override;

  TDBGrid* dbGrdPriceList = nullptr;          // "   Price List"
  TDBLookupComboBox* dbcboCompany = nullptr;  // "Company"
  TDBEdit* dbedtProject = nullptr;            // "Project"
  TButton* cmdProject = nullptr;              // the project picker
  TDBEdit* dbedtProduct = nullptr;            // "Product"
  TDBEdit* dbedtPartNo = nullptr;             // "Part Number"
  TDBComboBox* dbcboMonth = nullptr;          // "Month"
  TDBEdit* dbedtQty = nullptr;                // "Qty"
  TDBEdit* dbedtDiscount = nullptr;           // "Discount %"
  TDBEdit* dbedtValue = nullptr;              // "Net Value"
  TDBEdit* dbedtListPrice = nullptr;          // "List Price"
  QLineEdit* txtOverride = nullptr;           // "Override Value"
  TButton* cmdCalculate = nullptr;            // "Calculate"
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  void BindFields();
  // The price list's current product into the line: list price and value its unit cost,
  // quantity 1, discount 0; the override box emptied.
  void TakeProductFromPriceList();
  // The line's Value (or, with a part number and an override, its Discount and Value); false,
  // with its message, when the line has no list price.
  bool Recalculate();
  // OK: Recalculate, then the override (if any) as the line's Value, and the line posted. False
  // keeps the dialog open; a failed save is reported and closes with Cancel.
  bool cmdOKClick();
  void cmdCancelClick();
  void cmdProjectClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDataSet& Line() const;
  TdmDbiSoloDorvik& dm_;
  TDataSource& plan_;
  TDataSource ds_accounts_;
};

}  // namespace dorvik

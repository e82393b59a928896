// TfrmProductSelection ("Product Selection"): the modal product picker other windows use (the
// install base of an account, the opportunities). It lists the shared product list cdsProducts,
// which it narrows with the list's client filter (by group or by product type) and leaves
// unfiltered when it closes. After OK its results are the chosen product's part number,
// description, unit cost, notes and product type (also as the properties "PartNo",
// "Description", "UnitCost", "Notes" and "ProductType" for callers that open it by class name).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/rtl/currency.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmProductSelection : public TForm {
  Q_OBJECT

 public:
  // Opens the products and groups when closed and lists the product types (errors ignored).
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmProductSelection(QWidget* owner = nullptr);

  TDBGrid* DbGrdProducts = nullptr;
  QLineEdit *txtDescSearch = nullptr, *txtPartNoSearch = nullptr;
  QToolButton *cmdSearchByDesc = nullptr, *cmdSearchByPartNo = nullptr;
  TDBLookupComboBox* dbLckGroups = nullptr;  // "View By Group"
  QComboBox* cboProductType = nullptr;       // "View By Product Type"
  TButton* cmdViewAllParts = nullptr;        // "View All Parts"
  TButton* cmdSelect = nullptr;              // "Select", default
  TButton* cmdCancel = nullptr;              // "Cancel"
  TDataSource dsProducts, dsProductGroups;

  // The results after OK.
  std::string PartNo, Description, Notes, ProductType;
  Currency UnitCost;

  void cmdSearchByDescClick();
  void cmdSearchByPartNoClick();
  void dbLckGroupsClick();
  void cboProductTypeChange();
  void cmdViewAllPartsClick();
  // "No Product has been selected" while the current row is not selected; a product without a
  // part number keeps the dialog open.
  void cmdSelectClick();
  void DbGrdProductsTitleClick(TColumn& column);

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillProductTypes();
  TdmDbiSoloDorvik& dm_;
  bool sort_descending_ = false;
  bool clearing_ = false;
};

}  // namespace dorvik

// The two group dialogs of the price list, both modal over the data module's cdsProductGroups:
//  - TfrmProductGroups ("Maintain Groups"): adds a group by a name no listed group has (exact
//    case) or marks a listed group deleted; the products of a deleted group keep their GroupRef.
//  - TfrmViewProductGroup ("View Product Group"): lists the descriptions of one group's products
//    by filtering the shared product list, and hands back the part chosen with "Goto Part".
//    Closing switches the product list's filter off.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmProductGroups : public TForm {
  Q_OBJECT

 public:
  // Opens the groups when closed and lists every GroupName, sorted.
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmProductGroups(QWidget* owner = nullptr);

  QComboBox* cboGroups = nullptr;     // the name typed or chosen, over the sorted names
  TButton* cmdAddGroup = nullptr;     // "Add Group", default
  TButton* cmdDeleteGroup = nullptr;  // "Delete Group"
  TButton* cmdClose = nullptr;        // "Close"

  // The names listed, sorted.
  std::vector<std::string> GroupNames() const;
  void FillGroupList();
  void cmdAddGroupClick();
  void cmdDeleteGroupClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmViewProductGroup : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmViewProductGroup(QWidget* owner = nullptr);

  TDBLookupComboBox* cboGroupName = nullptr;  // "Group Name"
  TDBGrid* lstProducts = nullptr;             // "Product Descriptions"
  TButton* cmdGotoPart = nullptr;             // "Goto Part"
  TButton* cmdClose = nullptr;                // "Close"
  TDataSource dsProducts, dsProductGroups;

  // The PartNo "Goto Part" took (the result after OK).
  std::string PartNo;

  // Filters the product list to the group chosen; a failure shows "Error".
  void cboGroupNameChange();
  void cmdGotoPartClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

// TfrmPicklistDetails: every entry of the pick-list table in one editable grid over the data
// module's cdsPicklist, as it holds them (its filter switched off). The window neither opens nor
// refreshes the dataset; the grid posts its edits and the data module's pick-list handling sends
// them. An MDI child of the main window (the test menu's "Show Picklists").
#pragma once

#include "client/core/base/frm_sub_form.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_grid.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmPicklistDetails : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives it.
  explicit TfrmPicklistDetails(QWidget* owner = nullptr);
  ~TfrmPicklistDetails() override;

  TDataSource dsPicklist;
  TDBGrid* DBGrid1 = nullptr;  // on the "Detail View" page

  // Switches cdsPicklist's filtering off (replaces the base creation: no SetupWindow).
  void FormCreate() override;
  void FormShow() override;
  // The record commands do nothing here (the grid edits); each answers false.
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

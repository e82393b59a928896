// TfrmTableDefs: the module window that maintains TableDefs, the tables the search engine offers
// with the client dataset of their fields. It works on the data module's cdsTableDefs; deletes
// are real. New rows need full access rights (the data module refuses them otherwise). While the
// window is open the same holds for changing and deleting rows when the client works offline,
// where nothing would ever send them; in personal mode each change goes to the local server at
// once, as it does online.
#pragma once

#include <QComboBox>
#include <QLabel>

#include "client/core/base/frm_sub_form.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmTableDefs : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives it.
  explicit TfrmTableDefs(QWidget* owner = nullptr);
  // Gives cdsTableDefs back the handlers it had before the window opened.
  ~TfrmTableDefs() override;

  TDataSource dsTableDefs;
  TDBEdit *txtTableName = nullptr, *txtRealTableName = nullptr, *txtCdsName = nullptr;
  TDBComboBox* cboTableType = nullptr;  // "Visible", "Not Visible"

  // The base form's creation (SetupWindow), the bound controls, the top left corner, and
  // cdsTableDefs opened when it is closed.
  void FormCreate() override;
  void FormShow() override;
  void SetupWindow() override;
  void BindTableDefsFields();

  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;

 private:
  // Offline outside personal mode: the rights message and a silent abort.
  void RefuseOfflineChange();
  void SendInPersonalMode();

  TdmDbiSoloDorvik& dm_;
  TDataSet::TDataSetNotifyEvent kept_before_edit_, kept_before_delete_, kept_after_post_,
      kept_after_delete_;
};

}  // namespace dorvik

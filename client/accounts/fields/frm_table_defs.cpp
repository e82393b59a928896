/*
 * Edits TableDefs rows and, while the window exists, puts its own handlers around four events of
 * the shared cdsTableDefs. The constructor builds the controls, keeps the handlers it finds and
 * installs its own, which call the kept ones; the destructor puts the kept ones back. Checks come
 * before an edit or delete, sending comes after a post or delete. FormCreate runs last, as it
 * binds controls that must exist by then and may open the dataset.
 */
#include "client/accounts/fields/frm_table_defs.h"

#include "client/accounts/fields/cde_definition_records.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"

namespace dorvik {

TfrmTableDefs::TfrmTableDefs(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmTableDefs");
  SetCaption("Table Defs");
  dsTableDefs.SetName("dsTableDefs");
  dsTableDefs.SetDataSet(&dm_.cdsTableDefs);

  QFormLayout* form = AddDefinitionDetailPanel(*this);
  QWidget* panel = form->parentWidget();
  // The buddy link makes the letter marked with & in the caption move the focus to the control.
  auto row = [&](QWidget* control, const char* label_name, const char* caption) {
    auto* label = NewControl<QLabel>(panel, label_name, QString::fromUtf8(caption));
    label->setBuddy(control);
    form->addRow(label, control);
  };
  txtTableName = NewControl<TDBEdit>(panel, "txtTableName");
  txtRealTableName = NewControl<TDBEdit>(panel, "txtRealTableName");
  cboTableType = NewControl<TDBComboBox>(panel, "cboTableType");
  cboTableType->SetItems({"Visible", "Not Visible"});
  txtCdsName = NewControl<TDBEdit>(panel, "txtCdsName");
  row(txtTableName, "lblTableName", "&Table Name");
  row(txtRealTableName, "lblRealTableName", "&Real Table Name");
  row(cboTableType, "lblTableType", "Table T&ype");
  row(txtCdsName, "lblCdsName", "&CdsName");

  DBNavigator1->SetDataSource(&dsTableDefs);
  DbiMainGrid->SetDataSource(&dsTableDefs);

  TRelayClientDataSet& table_defs = dm_.cdsTableDefs;
  kept_before_edit_ = table_defs.BeforeEdit;
  kept_before_delete_ = table_defs.BeforeDelete;
  kept_after_post_ = table_defs.AfterPost;
  kept_after_delete_ = table_defs.AfterDelete;
  // The check comes first: when it refuses by raising, the kept handler does not run and the row
  // is not put into edit.
  table_defs.BeforeEdit = [this](TDataSet& d) {
    RefuseOfflineChange();
    if (kept_before_edit_) kept_before_edit_(d);
  };
  table_defs.BeforeDelete = [this](TDataSet& d) {
    RefuseOfflineChange();
    if (kept_before_delete_) kept_before_delete_(d);
  };
  // The kept handler runs first, so it sees the posted row before SendInPersonalMode applies the
  // updates.
  table_defs.AfterPost = [this](TDataSet& d) {
    if (kept_after_post_) kept_after_post_(d);
    SendInPersonalMode();
  };
  table_defs.AfterDelete = [this](TDataSet& d) {
    if (kept_after_delete_) kept_after_delete_(d);
    SendInPersonalMode();
  };
  FormCreate();
}

// The installed handlers capture this window, so leaving them in place would make the dataset call
// a destroyed object. Handlers that someone else adds after the constructor are overwritten here,
// so such additions have to be undone before the window closes.
TfrmTableDefs::~TfrmTableDefs() {
  TRelayClientDataSet& table_defs = dm_.cdsTableDefs;
  table_defs.BeforeEdit = kept_before_edit_;
  table_defs.BeforeDelete = kept_before_delete_;
  table_defs.AfterPost = kept_after_post_;
  table_defs.AfterDelete = kept_after_delete_;
}

void TfrmTableDefs::SetupWindow() { resize(662, 265); }

void TfrmTableDefs::FormCreate() {
  TfrmSubForm::FormCreate();
  BindTableDefsFields();
  if (!dm_.cdsTableDefs.Active()) dm_.cdsTableDefs.Open();
}

void TfrmTableDefs::FormShow() {
  TfrmSubForm::FormShow();
  PlaceAtTopLeft(*this);
}

void TfrmTableDefs::BindTableDefsFields() {
  // The first entry spells out the pair type and the others follow it. The edits and the combo box
  // are both handled as TDBControlLink, so one loop can bind them.
  for (auto [control, field] : {std::pair<TDBControlLink*, const char*>{txtTableName, "TableName"},
                                {txtRealTableName, "RealTableName"},
                                {cboTableType, "TableType"},
                                {txtCdsName, "CdsName"}}) {
    control->SetDataSource(&dsTableDefs);
    control->SetDataField(field);
  }
}

void TfrmTableDefs::RefuseOfflineChange() {
  // Offline the rights are never full, so this refuses with the same message as a new row.
  if (!dm_.IsOnline() && !dm_.PersonalMode) dm_.Rules().CheckFullRights();
}

// Online, this does nothing and sending is left to the kept handlers. Outside personal mode it
// also sends nothing.
void TfrmTableDefs::SendInPersonalMode() {
  if (dm_.PersonalMode && !dm_.IsOnline()) dm_.cdsTableDefs.ApplyUpdates();
}

bool TfrmTableDefs::NewRecord() { return InsertDefinitionRecord(dm_.cdsTableDefs); }
bool TfrmTableDefs::CancelEdit() { return CancelDefinitionRecord(dm_.cdsTableDefs); }
bool TfrmTableDefs::DeleteRecord() { return DeleteDefinitionRecord(dm_.cdsTableDefs); }
bool TfrmTableDefs::SaveRecord() { return SaveDefinitionRecord(dm_.cdsTableDefs); }

}  // namespace dorvik

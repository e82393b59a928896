#include "platform/ui/field_data_link.h"

namespace dorvik {

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  if (ReadOnly() || field_ == nullptr || field_->ReadOnly()) return false;
  if (field_->Calculated() || field_->Lookup()) return false;
  TDataSet* dataset = DataSet();
  return dataset != nullptr && dataset->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !field_name_.empty() && DataSet() != nullptr) {
    field = DataSet()->FindField(field_name_);
  }
  field_ = field;
  modified_ = false;
  if (OnActiveChange) OnActiveChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() { UpdateField(); }

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  modified_ = false;
}

}  // namespace dorvik

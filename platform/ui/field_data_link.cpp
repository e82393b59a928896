/*
 * Ties a control to one dataset field, found by name again whenever the dataset's active state or
 * layout changes. Dataset events come in through the overrides and go out to the control through
 * the On... callbacks. `modified_` marks a value still to be written; UpdateData passes it on
 * through OnUpdateData, and reloading from the field drops the mark.
 */
#include "platform/ui/field_data_link.h"

#include <QLineEdit>

#include "platform/ui/form.h"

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
  // Null means the whole record changed; a change to another field must not discard what the user
  // has entered here.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::FocusControl(TField** field) {
  if (field == nullptr || *field == nullptr || *field != field_ || control_.isNull()) return;
  // The caller's pointer is cleared only once the focus has moved, which tells it that the request
  // was met.
  if (FocusControlWidget(control_)) *field = nullptr;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) {
    try {
      OnUpdateData();
    } catch (...) {
      // The value stays in the control, which takes the focus for the user to mend it.
      if (!control_.isNull()) {
        FocusControlWidget(control_);
        if (auto* edit = qobject_cast<QLineEdit*>(control_.data())) edit->selectAll();
      }
      // Rethrowing skips the reset below, so `modified_` stays set and the next UpdateData tries
      // again.
      throw;
    }
  }
  modified_ = false;
}

}  // namespace dorvik

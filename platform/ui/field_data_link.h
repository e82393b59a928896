// The data link of a control that shows one field of its data source's
// dataset: it finds the field by name, tells the control when to show the
// field again, and asks the control for its value when the record is written.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/db/data_source.h"

namespace dorvik {

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The bound field, or null (no active dataset, or no field of that name).
  TField* Field() const { return field_; }
  // The control that shows the field: it gets the focus when the dataset or
  // the field asks for it (TField::FocusControl, a required field left empty
  // at post) and when writing its value into the field fails.
  QWidget* Control() const { return control_.data(); }
  void SetControl(QWidget* control) { control_ = control; }

  // Whether the control may change the field: a field, a writable dataset,
  // neither the link nor the field read-only.
  bool CanModify() const;
  // Puts the dataset into edit state when CanModify; returns Editing().
  bool Edit();
  // The control's value differs from the field's; the next UpdateRecord
  // (on leaving the control, or before a post) writes it.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field's value again, dropping the control's change.
  void Reset();

  // The control shows the field (after a move, a change of the field, ...).
  std::function<void()> OnDataChange;
  // Edit state began or ended.
  std::function<void()> OnEditingChange;
  // The control writes its value into the field.
  std::function<void()> OnUpdateData;
  // The dataset opened or closed, or the field changed.
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
  QPointer<QWidget> control_;
  bool modified_ = false;
};

}  // namespace dorvik

// TDBLookupComboBox: chooses a record of a list dataset (ListSource) and
// writes its key (KeyField) into the data field; the box shows the chosen
// record's ListField values (";"-separated names, the first one alone when
// the box is closed is not offered: each item shows them all, joined by " - ").
//
// Bound to a lookup field instead (DataField names a field whose
// LookupDataSet is set, and no ListSource), the list, key and result come
// from the field's definition and the key is written into its KeyFields.
// Unbound (no DataSource), KeyValue holds the choice.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/variant.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TDBLookupComboBox : public QComboBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  ~TDBLookupComboBox() override;

  TDataSource* ListSource() const { return list_link_.DataSource(); }
  void SetListSource(TDataSource* source);
  const std::string& KeyField() const { return key_field_; }
  void SetKeyField(const std::string& name);
  const std::string& ListField() const { return list_field_; }
  void SetListField(const std::string& names);

  // The key of the chosen record (null: none).
  Variant KeyValue() const { return key_value_; }
  // Chooses the record with this key (in code: nothing is written).
  void SetKeyValue(const Variant& key);
  // The list's text of the chosen record.
  std::string Text() const { return currentText().toStdString(); }
  // Reads the list dataset's records again (the list follows its dataset's
  // changes by itself; this is for a dataset whose rows changed under it).
  void RefreshList();
  // Chooses an item as the user would (writes the key; -1 clears when the field
  // may be null).
  void ChooseItem(int index);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // After the user chose a record.
  std::function<void()> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class ListLink : public TDataLink {
   public:
    explicit ListLink(TDBLookupComboBox& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.RefreshList(); }
    void DataSetChanged() override { owner_.RefreshList(); }
    void LayoutChanged() override { owner_.RefreshList(); }
    // A move in the list dataset changes nothing here.
    void DataSetScrolled(int) override {}
    void RecordChanged(TField*) override {}

   private:
    TDBLookupComboBox& owner_;
  };

  // The list dataset and the field names in use (own, or the lookup field's).
  TDataSet* ListDataSet() const;
  std::string UsedKeyField() const;
  std::string UsedListField() const;
  // The field the key is written into: the data field, or a lookup field's key field.
  TField* KeyTarget() const;
  void ShowField();
  void ShowKey();
  void UserChose(int index);

  ListLink list_link_{*this};
  std::string key_field_;
  std::string list_field_;
  std::vector<Variant> keys_;
  Variant key_value_;
  bool showing_ = false;
  bool loading_ = false;
  bool read_only_ = false;
};

}  // namespace dorvik

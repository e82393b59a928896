/*
 * Fills a combo box from a list dataset and ties the chosen row to a key in the edited record.
 * RefreshList reads the list into the items and keys_ in step, so item i has the key keys_[i].
 * ShowField takes the key from the record and ShowKey finds its row; UserChose goes the other way,
 * setting key_value_ for the link's update handler to write. showing_ keeps the code's own changes
 * of the box from counting as choices.
 */
#include "platform/ui/db_lookup.h"

#include <QKeyEvent>
#include <algorithm>

#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The list datasets a lookup is reading now. Reading ends with EnableControls, which tells
// every control of the dataset that it changed; the other lookups of that list must not read
// it again then (each would start the same round for all the others).
std::vector<const TDataSet*>& ListsBeingRead() {
  static std::vector<const TDataSet*> lists;
  return lists;
}

// Splits at semicolons and drops empty parts, so "a;;b;" gives a and b. Spaces are kept as part of
// a name.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= names.size()) {
    size_t semi = names.find(';', start);
    std::string name =
        names.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (!name.empty()) list.push_back(name);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return list;
}

// Compares the text forms, so the two variants need not hold the same type. A null key matches
// nothing, not even another null, which leaves the box without a chosen row.
bool SameKey(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return false;
  return a.AsString() == b.AsString();
}

}  // namespace

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  link_.SetControl(this);
  link_.OnActiveChange = [this] { RefreshList(); };
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    TField* target = KeyTarget();
    if (target == nullptr) return;
    if (key_value_.IsNull()) {
      target->Clear();
    } else {
      target->SetAsVariant(key_value_);
    }
  };
  // Qt emits activated for the user's choices only, not for setCurrentIndex.
  connect(this, QOverload<int>::of(&QComboBox::activated), this,
          Guarded([this](int index) { UserChose(index); }));
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

void TDBLookupComboBox::SetListSource(TDataSource* source) {
  list_link_.SetDataSource(source);
  RefreshList();
}

void TDBLookupComboBox::SetKeyField(const std::string& name) {
  key_field_ = name;
  RefreshList();
}

void TDBLookupComboBox::SetListField(const std::string& names) {
  list_field_ = names;
  RefreshList();
}

void TDBLookupComboBox::SetReadOnly(bool value) {
  read_only_ = value;
  link_.SetReadOnly(value);
}

TDataSet* TDBLookupComboBox::ListDataSet() const {
  // A list source that is set wins even while inactive: the result is then null, with no fallback
  // to the lookup field's dataset.
  if (ListSource() != nullptr) return list_link_.Active() ? list_link_.DataSet() : nullptr;
  TField* field = Field();
  if (field != nullptr && field->Lookup()) return field->LookupDataSet;
  return nullptr;
}

std::string TDBLookupComboBox::UsedKeyField() const {
  if (ListSource() == nullptr && Field() != nullptr && Field()->Lookup()) {
    return Field()->LookupKeyFields;
  }
  return key_field_;
}

std::string TDBLookupComboBox::UsedListField() const {
  if (ListSource() == nullptr && Field() != nullptr && Field()->Lookup()) {
    return Field()->LookupResultField;
  }
  return list_field_.empty() ? key_field_ : list_field_;
}

// For a lookup field the choice is stored in the key field of the same dataset, not in the lookup
// field itself.
TField* TDBLookupComboBox::KeyTarget() const {
  TField* field = Field();
  if (field == nullptr) return nullptr;
  if (field->Lookup() && field->DataSet() != nullptr)
    return field->DataSet()->FindField(field->KeyFields);
  return field;
}

void TDBLookupComboBox::RefreshList() {
  if (loading_) return;
  // A list being edited is read again once the record is posted or cancelled.
  if (TDataSet* list = ListDataSet();
      list != nullptr && list->Active() && list->State() != dsBrowse) {
    // Reading would move the cursor off the record being edited. The old items and keys stay until
    // the next read.
    return;
  }
  std::vector<const TDataSet*>& being_read = ListsBeingRead();
  const TDataSet* reading = ListDataSet();
  if (reading != nullptr &&
      std::find(being_read.begin(), being_read.end(), reading) != being_read.end()) {
    return;
  }
  // Pushed even when null, so that the pop in Done always has its match.
  being_read.push_back(reading);
  loading_ = true;
  // Undoes both marks on every way out, exceptions included. It runs after EnableControls and
  // ShowField, so the notifications they cause still find the list marked as being read.
  struct Done {
    bool& flag;
    std::vector<const TDataSet*>& being_read;
    ~Done() {
      flag = false;
      being_read.pop_back();
    }
  } done{loading_, being_read};
  showing_ = true;
  clear();
  keys_.clear();
  TDataSet* list = ListDataSet();
  TField* key = nullptr;
  std::vector<TField*> shown;
  if (list != nullptr && list->Active()) {
    key = list->FindField(UsedKeyField());
    for (const std::string& name : SplitNames(UsedListField())) {
      // Names the dataset does not know are skipped.
      if (TField* f = list->FindField(name)) shown.push_back(f);
    }
  }
  // Without a key field the box stays empty, since rows could not be matched to keys.
  if (key != nullptr) {
    // Read every record without the list's own controls seeing the moves.
    TBookmark place = list->BookmarkAvailable() ? list->GetBookmark() : TBookmark();
    list->DisableControls();
    try {
      list->First();
      while (!list->Eof()) {
        QStringList parts;
        for (TField* f : shown) parts << QString::fromStdString(f->DisplayText());
        addItem(parts.join(QStringLiteral(" - ")));
        keys_.push_back(key->AsVariant());
        list->Next();
      }
      if (!place.empty()) {
        try {
          list->GotoBookmark(place);
        } catch (const std::exception&) {
          // The record went while the list was read: the dataset stays at its end.
        }
      }
    } catch (...) {
      // Done does not cover these two, so they are restored here before the exception goes on.
      list->EnableControls();
      showing_ = false;
      throw;
    }
    list->EnableControls();
  }
  showing_ = false;
  // Clearing the items lost the current row; this finds it again by key.
  ShowField();
}

void TDBLookupComboBox::ShowField() {
  if (StartingEdit()) return;
  TField* target = KeyTarget();
  // Without a target the key is kept, so a value given through SetKeyValue survives a new reading
  // of the list.
  if (target != nullptr) key_value_ = target->IsNull() ? Variant() : target->AsVariant();
  ShowKey();
  setEnabled(DataSource() == nullptr || link_.Active());
}

// With duplicate keys the first row wins. A key missing from the list shows no row, but key_value_
// still holds it.
void TDBLookupComboBox::ShowKey() {
  int index = -1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (SameKey(keys_[i], key_value_)) {
      index = static_cast<int>(i);
      break;
    }
  }
  showing_ = true;
  setCurrentIndex(index);
  showing_ = false;
}

void TDBLookupComboBox::SetKeyValue(const Variant& key) {
  key_value_ = key;
  ShowKey();
}

void TDBLookupComboBox::ChooseItem(int index) { UserChose(index); }

void TDBLookupComboBox::UserChose(int index) {
  if (showing_) return;
  // An index outside the list, such as the -1 sent by the Delete key, chooses the null key.
  Variant chosen = index >= 0 && index < static_cast<int>(keys_.size())
                       ? keys_[static_cast<size_t>(index)]
                       : Variant();
  if (DataSource() == nullptr) {
    key_value_ = chosen;
    ShowKey();
    if (OnChange) OnChange();
    return;
  }
  TField* target = KeyTarget();
  if (read_only_ || target == nullptr || !BeginUserEdit()) {
    // The box may already show the row the user picked, so a refused change resets the link
    // instead of just returning.
    link_.Reset();
    return;
  }
  // The key must be set before UpdateRecord, because the update handler writes key_value_ into the
  // field.
  key_value_ = chosen;
  ShowKey();
  link_.Modified();
  link_.UpdateRecord();
  if (OnChange) OnChange();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* event) {
  // Delete empties the choice of a field that may be empty.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    TField* target = KeyTarget();
    // A box without a target can be emptied too; for a required field the key goes on to
    // QComboBox.
    if (target == nullptr || !target->Required()) {
      event->accept();
      RunGuarded([this] { UserChose(-1); });
      return;
    }
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace dorvik

#include "platform/db/field_defs.h"

#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required,
                           int field_no) {
  if (IndexOf(name) >= 0) {
    DatabaseErrorFmt(kSDuplicateFieldName, {name}, dataset_ ? dataset_->Name() : std::string());
  }
  TFieldDef def;
  def.Name = std::string(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  def.FieldNo = field_no != 0 ? field_no : Count() + 1;
  defs_.push_back(std::move(def));
  return defs_.back();
}

std::string TFieldDefs::UniqueName(std::string_view name) const {
  std::string candidate(name);
  for (int counter = 1; IndexOf(candidate) >= 0; ++counter) {
    candidate = FormatDbMessage("%s_%d", {name, IntToStr(counter)});
  }
  return candidate;
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    if (db_internal::SameName(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : &defs_[static_cast<std::size_t>(index)];
}

const TFieldDef& TFieldDefs::FieldDefByName(std::string_view name) const {
  const TFieldDef* def = Find(name);
  if (def == nullptr) {
    DatabaseErrorFmt(kSFieldNotFound, {name}, dataset_ ? dataset_->Name() : std::string());
  }
  return *def;
}

void TFieldDefs::Update() {
  if (updated_ || dataset_ == nullptr) return;
  dataset_->InitFieldDefs();
  updated_ = true;
}

}  // namespace dorvik

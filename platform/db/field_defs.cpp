#include "platform/db/field_defs.h"

#include <algorithm>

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
  ++stamp_;
  writable_out_ = true;
  return defs_.back();
}

std::string TFieldDefs::UniqueName(std::string_view name) const {
  std::string candidate(name);
  for (int counter = 1; IndexOf(candidate) >= 0; ++counter) {
    candidate = FormatDbMessage("%s_%d", {name, IntToStr(counter)});
  }
  return candidate;
}

namespace {

// The form in which ASCII names that SameName matches are equal.
std::string FoldedAsciiName(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

bool IsAscii(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void TFieldDefs::AddColumns(const std::vector<TFieldDef>& columns) {
  // The usual case, ASCII names no two of which match, is told by sorting the names folded as
  // SameName compares ASCII names: each keeps its own name. Otherwise (a name given twice, or a
  // name with other characters, which the collation compares) each is looked for by name.
  std::vector<std::string> folded;
  folded.reserve(defs_.size() + columns.size());
  bool distinct = true;
  for (const TFieldDef& def : defs_) {
    distinct = distinct && IsAscii(def.Name);
    if (distinct) folded.push_back(FoldedAsciiName(def.Name));
  }
  for (const TFieldDef& column : columns) {
    distinct = distinct && IsAscii(column.Name);
    if (distinct) folded.push_back(FoldedAsciiName(column.Name));
  }
  if (distinct) {
    std::sort(folded.begin(), folded.end());
    distinct = std::adjacent_find(folded.begin(), folded.end()) == folded.end();
  }
  defs_.reserve(defs_.size() + columns.size());
  ++stamp_;
  const bool writable_out = writable_out_;
  for (const TFieldDef& column : columns) {
    if (distinct) {
      defs_.push_back(column);
      if (column.FieldNo == 0) defs_.back().FieldNo = Count();
      continue;
    }
    TFieldDef& def =
        Add(UniqueName(column.Name), column.DataType, column.Size, column.Required, column.FieldNo);
    def.Precision = column.Precision;
    def.InternalCalcField = column.InternalCalcField;
  }
  // The definitions Add handed back went no further than here.
  writable_out_ = writable_out;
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

/*
 * Holds a table's index definitions in a list that is filled on demand. Find and the field-list
 * look-ups first call Update, which runs the updater while the list is marked stale; IndexOf reads
 * the list as it stands. References and pointers handed out point into the vector, so they hold
 * only until the list next changes.
 */
#include "platform/db/index_defs.h"

#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  defs_.push_back(TIndexDef{std::string(name), std::string(fields), options});
  return defs_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    if (db_internal::SameName(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

const TIndexDef& TIndexDefs::Find(std::string_view name) {
  Update();
  int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(kSIndexNotFound, {name});
  return defs_[static_cast<std::size_t>(index)];
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) {
  Update();
  // Two passes let an exact match win over a longer index that stands earlier: with "A;B" before
  // "A", fields "a" gives "A", while fields "A;B;C" match neither.
  for (int pass = 0; pass < 2; ++pass) {
    bool exact = pass == 0;
    for (const TIndexDef& def : defs_) {
      if ((def.Options & ixExpression) != 0) continue;
      if (case_insensitive && (def.Options & ixCaseInsensitive) == 0) continue;
      std::string_view list = def.Fields;
      if (exact) {
        if (db_internal::SameName(list, fields)) return &def;
      } else if (list.size() > fields.size() && list[fields.size()] == ';' &&
                 db_internal::SameName(list.substr(0, fields.size()), fields)) {
        return &def;
      }
    }
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
  const TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(kSNoIndexForFields, {fields});
  return *def;
}

void TIndexDefs::Update() {
  if (updated_) return;
  if (updater_) updater_();
  // Set after the call, so an updater that raises leaves the list stale for the next look-up.
  updated_ = true;
}

}  // namespace dorvik

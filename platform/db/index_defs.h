#pragma once
// TIndexDefs: the indexes a table offers (name, ";"-separated field list, options).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"

namespace dorvik {

struct TIndexDef {
  std::string Name;
  // Field names joined with ";".
  std::string Fields;
  TIndexOptions Options = 0;
};

class TIndexDefs {
 public:
  // `updater` (may be empty) re-reads the definitions when Update() finds them stale.
  explicit TIndexDefs(std::function<void()> updater = {}) : updater_(std::move(updater)) {}

  int Count() const { return static_cast<int>(defs_.size()); }
  // Requires: 0 <= index < Count().
  const TIndexDef& operator[](int index) const { return defs_[index]; }

  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options);
  void Clear() { defs_.clear(); }

  // Case-insensitive name look-up; -1 when absent.
  int IndexOf(std::string_view name) const;
  // Raises EDatabaseError "Index '%s' not found".
  const TIndexDef& Find(std::string_view name);

  // An index for the field list `fields` (compared without regard to case): first one whose list
  // equals it, then one whose list starts with it followed by ";". Expression indexes never
  // match; with `case_insensitive` only case-insensitive indexes do. nullptr when none.
  const TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive);
  // The same, case-sensitive; raises EDatabaseError "No index for fields '%s'" when none fits.
  const TIndexDef& FindIndexForFields(std::string_view fields);

  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Runs the updater when the definitions are stale.
  void Update();

  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  std::function<void()> updater_;
  std::vector<TIndexDef> defs_;
  bool updated_ = false;
};

}  // namespace dorvik

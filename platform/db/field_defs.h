#pragma once
// TFieldDefs: the columns a dataset's storage offers (name, type, size, number), from which the
// dataset makes its default fields when it has no persistent ones.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"

namespace dorvik {

class TDataSet;
class TField;

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
  bool Required = false;
  // The storage column (1..).
  int FieldNo = 0;
  bool InternalCalcField = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataset) : dataset_(dataset) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int Count() const { return static_cast<int>(defs_.size()); }
  // Requires: 0 <= index < Count().
  const TFieldDef& operator[](int index) const { return defs_[index]; }
  TFieldDef& operator[](int index) {
    writable_out_ = true;
    return defs_[index];
  }

  // Adds a definition numbered Count()+1 (when field_no is 0). Raises EDatabaseError
  // "Duplicate field name '%s'" when the name is taken.
  TFieldDef& Add(std::string_view name, TFieldType type, int size = 0, bool required = false,
                 int field_no = 0);
  // `name` when free, else `name` + "_1", "_2", ... (format "%s_%d"): the first free one.
  std::string UniqueName(std::string_view name) const;
  // Adds each column in order as Add(UniqueName(Name), DataType, Size, Required, FieldNo) would,
  // keeping its Precision and InternalCalcField. Every column of a table is added at once when
  // its definitions are made, so the names are not searched for one by one.
  void AddColumns(const std::vector<TFieldDef>& columns);
  void Clear() {
    defs_.clear();
    ++stamp_;
    writable_out_ = false;  // no reference handed out before still names a definition
  }

  // Case-insensitive; -1 / nullptr when absent.
  int IndexOf(std::string_view name) const;
  const TFieldDef* Find(std::string_view name) const;
  // Raises EDatabaseError "Field '%s' not found".
  const TFieldDef& FieldDefByName(std::string_view name) const;

  // Definitions are stale after a change of the dataset's source; Update() re-reads them
  // through the dataset (InitFieldDefs) when they are.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  void Update();

  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

  // Changes with every change of the list made through it. While WritableOut() is false, the
  // definitions are as they were when Stamp() last read the same.
  uint64_t Stamp() const { return stamp_; }
  // True once a definition was handed out writable (by Add or the non-const operator[]) and
  // may be changed through it at any time; false again after Clear.
  bool WritableOut() const { return writable_out_; }

 private:
  TDataSet* dataset_;
  std::vector<TFieldDef> defs_;
  bool updated_ = false;
  uint64_t stamp_ = 0;
  bool writable_out_ = false;
};

}  // namespace dorvik

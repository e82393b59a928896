#pragma once
// TCompiledFilter: a filter text in the engine's filter syntax (the Filter property of a table),
// compiled once against a list of columns and then asked, record by record, whether a record
// passes. It gives a dataset that is not an engine table (a client dataset's rows in memory) the
// engine's filter rules: NULL semantics, string comparisons with partial compares ("Name =
// 'Sm*'") and the case option.
//
// Compiling raises EMarlEngineError MARL_INVALIDFILTER (10051) for text that does not parse or does
// not type-check (a column that is not in the list, or one of a type the engine cannot filter
// on). A blank text compiles to a filter that every record passes.
//
// The comparisons of a column with a constant that the filter ANDs together are tested on the
// value itself, as a table's filter tests them on its record, before (and, when they are the
// whole filter, instead of) the evaluator.
//
// Not synchronised: one thread uses a compiled filter at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_defs.h"
#include "platform/db/variant.h"

namespace dorvik::marl {

struct TCompiledFilterOptions {
  // Names the dataset in error messages.
  std::string TableName;
  // String comparisons without regard to case.
  bool CaseInsensitive = false;
  // A trailing "*" in a compared string is a plain character, not "starts with".
  bool NoPartialCompare = false;
  // Date, time and timestamp constants may also be written in the user's local formats (the
  // process's default format settings: '01/04/2005' with the short date format "dd/mm/yyyy");
  // the engine's own forms ('2005-04-01') are read as well.
  bool LocalDateLiterals = false;
};

class TCompiledFilter {
 public:
  // The value of column `column` (0-based, in the order of the list compiled against) of the
  // record being tested; a NULL Variant for NULL.
  using TColumnValue = std::function<Variant(int column)>;
  // The same, read where the caller holds it (valid until Accepts returns): not copied.
  using TColumnValueHeld = std::function<const Variant&(int column)>;

  // Compiles `text` against `columns` (matched by name without regard to case or surrounding
  // blanks; the column's DataType and Size give the value's engine type). Raises as above.
  TCompiledFilter(std::string_view text, const std::vector<TFieldDef>& columns,
                  const TCompiledFilterOptions& options);
  ~TCompiledFilter();
  TCompiledFilter(const TCompiledFilter&) = delete;
  TCompiledFilter& operator=(const TCompiledFilter&) = delete;

  // True for a blank text: every record passes.
  bool Empty() const;
  // Whether the record whose values `value` reads passes: the expression is TRUE (NULL and
  // FALSE do not pass). `value` is called only for the columns the expression uses.
  bool Accepts(const TColumnValue& value) const;
  bool AcceptsHeld(const TColumnValueHeld& value) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvik::marl

// A small fake table for the expression tests: typed columns, one current record, a column
// binder for type checking and the host through which the evaluator reads column values. Texts
// are parsed with the real parser, checked, prepared and evaluated; values are shown as short
// texts ("int:5", "str:'ab'", "null") so that tables of cases read easily.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_typecheck.h"

namespace dorvik::marl::testing {

struct FakeColumn {
  std::string name;
  uint8_t type = 0;
  uint8_t sub_type = 0;
  int32_t size = 0;
  uint8_t decimals = 0;
};

// One value in its binary form; nullopt is NULL.
using FakeValue = std::optional<std::vector<uint8_t>>;

FakeValue Str(const std::string& text);
FakeValue I16(int16_t v);
FakeValue U16(uint16_t v);
FakeValue I32(int32_t v);
FakeValue I64(int64_t v);
FakeValue F64(double v);
FakeValue Bool(bool v);
FakeValue Bcd(int64_t raw, int decimals);  // raw: ten-thousandths
FakeValue Date(int year, int month, int day);
FakeValue Time(int hour, int minute, int second, int msec = 0);
FakeValue Stamp(int year, int month, int day, int hour, int minute, int second);
inline const FakeValue kNull = std::nullopt;

// Day numbers and stamps in the engine's forms.
int32_t DayNumber(int year, int month, int day);
double StampValue(int year, int month, int day, int hour, int minute, int second);

class FakeTable : public TExpressionHost {
 public:
  // The columns: Name, City, Smith (strings of 20), Notes (memo), Active (boolean), Qty
  // (integer), Small (smallint), Code (word), Big (largeint), Price (float), Amount (BCD with 2
  // places), OrderDate (date), StartTime (time), Stamp (timestamp), Raw (bytes of 4).
  FakeTable();

  // Sets a column of the current record (every column starts NULL).
  void Set(const std::string& column, FakeValue value);
  void ClearRecord();

  bool Bind(TExpToken& token) const;
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override;
  bool TextSearch(const TExpToken& column, const std::string& search,
                  const std::string& text) override;
  int32_t TextOccurs(const TExpToken& column, const std::string& search,
                     const std::string& text) override;
  int32_t LastAutoIncValue(const TExpToken& function) override;

  // NULL values arrive with stale bytes in Data, as a record buffer may hold them.
  bool stale_bytes_in_nulls = false;
  int column_reads = 0;
  std::vector<std::string> reads;  // column names in the order they were read

  std::vector<FakeColumn> columns;
  std::vector<FakeValue> record;
};

// The context a table filter checks with (10051, "filter expression", both flags).
TypeCheckContext FilterContext(FakeTable& table);
// An SQL clause: 11949 with the given clause name and string-name mode.
TypeCheckContext SqlContext(FakeTable* table, const std::string& clause, StringColumnNames names,
                            bool wrap);

// Parses text as an expression of a select list (aggregates, "*", extended predicates).
TExpToken* ParseExpressionText(const std::string& text);
// Parses and checks: returns the checked tree.
TExpToken* CheckedTree(const std::string& text, const TypeCheckContext& context);
// The engine error message part of what running fn raises, or "" when nothing is raised.
std::string ErrorOf(const std::function<void()>& fn, uint16_t* code = nullptr);

// Shows a value: "null", "bool:1", "int:5", "small:5", "word:5", "large:5", "float:3.5",
// "bcd:30.75/2" (value/places), "str:'ab'", "memo:'ab'", "date:2004-03-07", "time:ms",
// "stamp:2004-03-07 17:30:15", "bytes:hex", "type0" for an untyped zero.
std::string ShowValue(const TExpToken& token);
// A one-line dump of a tree: (op l r), [cmp= l r partial ci], FUNC(args), col:Name, values.
std::string DumpTree(const TExpToken* token);

// Parses, checks as a filter, prepares (options given) and evaluates against the table's
// current record; shows the value, or "error: <message>".
std::string EvalFilter(FakeTable& table, const std::string& text, bool case_insensitive = false,
                       bool no_partial_compare = false, uint16_t language_id = 0);
// The same for an expression of a select list (column names only in double quotes).
std::string EvalColumn(FakeTable& table, const std::string& text, uint16_t language_id = 0);

}  // namespace dorvik::marl::testing

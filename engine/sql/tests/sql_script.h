// The SQL case scripts of tests/scripts: a case is added to a script without compiling anything.
//
// A script is a list of records, each a header line, its SQL text (one or more lines, none for
// some kinds) and, after a "----" line, what is expected (one or more lines); a blank line ends
// a record. A record without a "----" line ends at the first blank line after its SQL. Lines
// starting with "#" between records are comments. Each test driver says which kinds of record
// it reads (SELECT cases: "query" and "error <code>"; statements: also "statement ok",
// "statement rows <n>", "table <name>" and "no table <name>"). A "query" record expects the
// result's column names ("|" apart), then one line per row (values "|" apart, NULL for a NULL).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/sql_select.h"

namespace dorvik::marl::testing {

struct ScriptRecord {
  std::string file;               // the script's name, for messages
  int line = 0;                   // of the record's header
  std::string kind;               // the header's first word
  std::vector<std::string> args;  // the header's other words
  std::string sql;                // the lines between the header and "----", joined by "\n"
  bool has_expected = false;      // a "----" line was given
  std::vector<std::string> expected;

  // "<file>:<line>: <sql>" for a test's trace.
  std::string Where() const;
};

// The records of tests/scripts/<name>; a test failure (and no records) when the file is missing.
std::vector<ScriptRecord> ReadScript(const std::string& name);

// A result value as the scripts write it: NULL, text as it is, numbers in decimal (floats as
// "%g"), TRUE or FALSE.
template <typename Value>
std::string FormatValue(const Value& value, const TResultColumnInfo& column) {
  if (value.IsNull) return "NULL";
  auto read = [&](auto zero) {
    decltype(zero) v{};
    std::memcpy(&v, value.Data.data(), std::min(sizeof(v), value.Data.size()));
    return v;
  };
  switch (column.DataType) {
    case kExpTypeString:
    case kExpTypeBlob:
      return std::string(value.Data.begin(), value.Data.end());
    case kExpTypeSmallInt:
      return std::to_string(read(int16_t{}));
    case kExpTypeInteger:
      return std::to_string(read(int32_t{}));
    case kExpTypeLargeInt:
      return std::to_string(read(int64_t{}));
    case kExpTypeBoolean:
      return read(int16_t{}) != 0 ? "TRUE" : "FALSE";
    case kExpTypeFloat: {
      char text[32];
      std::snprintf(text, sizeof(text), "%g", read(double{}));
      return text;
    }
    default:
      return "?";
  }
}

// "name|name" of a copied result's columns.
std::string ColumnNames(const TSelectRun& run);

// "v|v;v|v" of a copied result's rows, in result order.
std::string RowsText(const TSelectRun& run);

// The rows of a "query" record (its expected lines after the column names) as RowsText gives them.
std::string ExpectedRows(const std::vector<std::string>& expected);

}  // namespace dorvik::marl::testing

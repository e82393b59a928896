/*
 * Parses SQL case scripts into records and flattens both a run's result and a record's expected
 * lines to text, so that tests compare plain strings. ReadScript makes one pass with three states,
 * filling the newest record. RowsText and ExpectedRows must agree on ";" between rows, or equal
 * results would differ.
 */
#include "engine/sql/tests/sql_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace dorvik::marl::testing {

std::string ScriptRecord::Where() const { return file + ":" + std::to_string(line) + ": " + sql; }

std::vector<ScriptRecord> ReadScript(const std::string& name) {
  const std::string path = std::string(DORVIK_SQL_SCRIPTS) + "/" + name;
  std::ifstream in(path);
  // Does not stop the function: reading the unopened stream then fails at once and the list stays
  // empty.
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<ScriptRecord> records;
  enum class Part { kBetween, kSql, kExpected } part = Part::kBetween;
  std::string line;
  // Counts blank and comment lines too, so a record's line matches the script file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (part == Part::kBetween) {
      if (line.empty() || line.starts_with("#")) continue;
      ScriptRecord record;
      record.file = name;
      record.line = number;
      std::istringstream words(line);
      words >> record.kind;
      for (std::string word; words >> word;) record.args.push_back(word);
      records.push_back(std::move(record));
      part = Part::kSql;
    } else if (part == Part::kSql) {
      // Special only here: among the expected lines "----" is an ordinary row.
      if (line == "----") {
        records.back().has_expected = true;
        part = Part::kExpected;
      } else if (line.empty()) {
        part = Part::kBetween;
      } else {
        std::string& sql = records.back().sql;
        sql += (sql.empty() ? "" : "\n") + line;
      }
    } else if (line.empty()) {
      part = Part::kBetween;
    } else {
      records.back().expected.push_back(line);
    }
  }
  return records;
}

std::string ColumnNames(const TSelectRun& run) {
  std::string out;
  for (const auto& column : run.Columns()) out += (out.empty() ? "" : "|") + column.Name;
  return out;
}

std::string RowsText(const TSelectRun& run) {
  std::string out;
  for (size_t r = 0; r < run.Rows().size(); ++r) {
    // Tests the index, not the text so far, so a leading empty value still gets its separator.
    if (r > 0) out += ";";
    for (size_t c = 0; c < run.Rows()[r].size(); ++c) {
      if (c > 0) out += "|";
      out += FormatValue(run.Rows()[r][c], run.Columns()[c]);
    }
  }
  return out;
}

std::string ExpectedRows(const std::vector<std::string>& expected) {
  std::string rows;
  // Skips the column names at index 0: {"Id|Name", "1|Smith", "2|Jones"} gives "1|Smith;2|Jones",
  // and names alone give "", as a result without rows does.
  for (size_t i = 1; i < expected.size(); ++i) rows += (i > 1 ? ";" : "") + expected[i];
  return rows;
}

}  // namespace dorvik::marl::testing

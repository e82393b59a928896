// The SQL case scripts of tests/scripts: a case is added to a script without compiling anything.
//
// A script is a list of records, each a header line, its SQL text (one or more lines, none for
// some kinds) and, after a "----" line, what is expected (one or more lines); a blank line ends
// a record. A record without a "----" line ends at the first blank line after its SQL. Lines
// starting with "#" between records are comments. Each test driver says which kinds of record
// it reads (SELECT cases: "query" and "error <code>"; statements: also "statement ok",
// "statement rows <n>", "table <name>" and "no table <name>").
#pragma once

#include <string>
#include <vector>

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

}  // namespace dorvik::marl::testing

#pragma once
// Runs SQL statements against a database directory for tests that work below the SQL components
// (storage's reliability tests): the statements' own classes stay inside the SQL half.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dorvik::marl {
class TDataDirectory;
}

namespace dorvik::marl::testing {

// A positional ("?") parameter of a statement: an integer or a text.
struct StatementArg {
  bool is_text = false;
  int32_t number = 0;
  std::string text;
};

inline StatementArg IntParam(int32_t value) { return {.is_text = false, .number = value}; }
inline StatementArg TextParam(std::string text) {
  return {.is_text = true, .text = std::move(text)};
}

// Prepares and runs every statement of text against directory with the positional parameters in
// order; returns the rows the statements changed. Raises EMarlEngineError as the statements do.
int32_t RunStatements(TDataDirectory* directory, const std::string& text,
                      const std::vector<StatementArg>& args = {});

}  // namespace dorvik::marl::testing

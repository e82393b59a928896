// Readable one-line dumps of expression trees for the tests' tables of cases.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"

namespace dorvik::marl::testing {

// Operators as (op left right), predicates as (LIKE a b), functions as NAME[type](a, b, _) with
// _ for an empty slot, columns as col:Table.Name, constants as type:value (null, ? for a
// parameter, str:'text' with an n suffix when the constant is NULL).
std::string DumpTree(const TExpToken* token);

// Parses text with the parser's levels in the given error context and returns the dump, or
// "error: " and the engine error's message part. A test owner collects parameters.
struct ParseOutcome {
  std::string dump;
  std::string rest;  // the text of the token the parse stopped at
};
ParseOutcome ParseText(const std::string& text, int flags,
                       const std::string& context = "filter expression",
                       TExpressionParserOwner* owner = nullptr);

}  // namespace dorvik::marl::testing

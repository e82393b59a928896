#pragma once
// Small routines shared by the engine's storage and SQL halves: paths, strings, LIKE, dates for
// EXTRACT, order-preserving key bytes, rounding, BCD and currency, validity of value texts, and
// the table scramble. Stateless; only the compression routines (compression.h) raise.

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik::marl {

// ---- Paths (native "/" delimiters) ----

// True when `name` matches `pattern`: "*" matches any run (also none), every other pattern
// character one character, without regard to case.
bool MatchPattern(std::string_view name, std::string_view pattern);
// Trimmed; "/" appended when not empty and not already there.
std::string IncludeTrailingDelimiter(std::string_view path);
// A name in `directory` (the private temporary directory when empty) that no file of the kind
// has yet: the first five digits of the thread id, a counter from 0, and `extension`.
std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory);

}  // namespace dorvik::marl

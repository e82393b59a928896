// Helpers shared by the expression parser's source files.
#pragma once

#include <string>

namespace dorvik::marl::internal {

// Reads a number written with "." as the decimal separator; false when the text is no number.
bool TryReadSqlFloat(const std::string& text, double& value);

// The text with ASCII letters in upper case (keywords are ASCII).
std::string AsciiUpper(std::string text);

}  // namespace dorvik::marl::internal

#pragma once
// Whether a value text converts to a column type's value (SQL literals and local formats).

#include <string_view>

namespace dorvik::marl {

// ---- Validity of value texts (true when the conversion succeeds) ----

bool IsValidIntegerStr(std::string_view text);
bool IsValidSmallIntStr(std::string_view text);
bool IsValidWordStr(std::string_view text);
bool IsValidLargeIntStr(std::string_view text);
bool IsValidSqlBoolean(std::string_view text);
bool IsValidSqlFloat(std::string_view text);
bool IsValidSqlCurrency(std::string_view text);
bool IsValidSqlDate(std::string_view text);
bool IsValidSqlTime(std::string_view text);
bool IsValidSqlTimestamp(std::string_view text);
// In the process's local formats (DefaultFormatSettings).
bool IsValidDateStr(std::string_view text);
bool IsValidTimeStr(std::string_view text);
bool IsValidDateTimeStr(std::string_view text);

}  // namespace dorvik::marl

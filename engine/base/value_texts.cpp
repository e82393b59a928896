/*
 * Answers whether a text converts by running the conversion itself and throwing its result away,
 * so what counts as valid follows the converter. The two 16-bit checks parse into an int and test
 * its range; the others go through one helper that turns the converter's exception into false.
 */
#include "engine/base/value_texts.h"

#include <exception>

#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {

namespace {

template <typename F>
bool Succeeds(F&& conversion) {
  // Exceptions derived from std::exception mean an invalid text; anything else thrown passes on to
  // the caller.
  try {
    conversion();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ---- Validity of value texts ----

bool IsValidIntegerStr(std::string_view text) {
  return Succeeds([&] { StrToInt(text); });
}

bool IsValidSmallIntStr(std::string_view text) {
  // The range test is needed because an int holds far more than the column: "40000" parses but
  // exceeds 32767, so it fails here and passes IsValidWordStr.
  int value = 0;
  return TryStrToInt(text, value) && value >= -32768 && value <= 32767;
}

bool IsValidWordStr(std::string_view text) {
  int value = 0;
  return TryStrToInt(text, value) && value >= 0 && value <= 65535;
}

bool IsValidLargeIntStr(std::string_view text) {
  return Succeeds([&] { StrToInt64(text); });
}

bool IsValidSqlBoolean(std::string_view text) {
  return Succeeds([&] { SqlStrToBool(text); });
}
bool IsValidSqlFloat(std::string_view text) {
  return Succeeds([&] { SqlStrToFloat(text); });
}
bool IsValidSqlCurrency(std::string_view text) {
  return Succeeds([&] { SqlStrToCurr(text); });
}
bool IsValidSqlDate(std::string_view text) {
  return Succeeds([&] { SqlStrToDate(text); });
}
bool IsValidSqlTime(std::string_view text) {
  return Succeeds([&] { SqlStrToTime(text); });
}
bool IsValidSqlTimestamp(std::string_view text) {
  return Succeeds([&] { SqlStrToDateTime(text); });
}

bool IsValidDateStr(std::string_view text) {
  return Succeeds([&] { StrToDate(text); });
}
bool IsValidTimeStr(std::string_view text) {
  return Succeeds([&] { StrToTime(text); });
}
bool IsValidDateTimeStr(std::string_view text) {
  return Succeeds([&] { StrToDateTime(text); });
}

}  // namespace dorvik::marl

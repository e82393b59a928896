// Reading and writing token values by type, shared by the operators, the evaluator and tree
// preparation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "platform/rtl/currency.h"

namespace dorvik::marl::internal {

// Longest text of a string value; longer results are cut (never inside a character).
inline constexpr size_t kMaxStringValue = 250;

bool IsIntegralType(uint8_t type);
bool IsNumericType(uint8_t type);
bool IsDateTimeType(uint8_t type);
bool IsStringOrMemoValue(const TExpToken& token);

// The value as a 64-bit integer (integral types and booleans).
int64_t IntegralOf(const TExpToken& token);
// Any numeric value as a real (a BCD as currency / 10,000).
long double RealOf(const TExpToken& token);
Currency CurrencyOf(const TExpToken& token);
// A date (midnight) or timestamp in milliseconds.
double TimestampOf(const TExpToken& token);
// The text of a string or memo: the bytes before the first zero within DataSize.
std::string TextOf(const TExpToken& token);

// Stores in the token's own type (an integral type, float or BCD); IsNull cleared.
void StoreIntegral(TExpToken& token, int64_t value);
void StoreReal(TExpToken& token, double value);
// Replaces the token's text; DataSize becomes its length + 1; an empty text is NULL.
void StoreText(TExpToken& token, std::string_view text);

// The text cut to kMaxStringValue bytes without splitting a character.
std::string CutString(std::string_view text);
// The first `count` characters of a UTF-8 text.
std::string LeadingCharacters(std::string_view text, size_t count);
// The bytes LeadingCharacters keeps.
size_t LeadingCharactersSize(std::string_view text, size_t count);
size_t CharacterCount(std::string_view text);

}  // namespace dorvik::marl::internal

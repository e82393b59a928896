/*
 * Reads and writes an expression token's value according to its data type. The type tests sort
 * tokens into families; the readers turn the stored form into one common form, such as a 64-bit
 * integer, a real, milliseconds or text. The store functions go the other way: they set the NULL
 * flag and write in a form the token's type can hold. The text helpers work on UTF-8 and count a
 * character by its first byte, so a cut falls between characters.
 */
#include "engine/expr/expr_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/value_convert.h"

namespace dorvik::marl::internal {

namespace {

// In UTF-8 the second and later bytes of a character have the bit form 10xxxxxx.
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool IsIntegralType(uint8_t t) {
  return t == kExpTypeSmallInt || t == kExpTypeInteger || t == kExpTypeWord ||
         t == kExpTypeLargeInt;
}

bool IsNumericType(uint8_t t) {
  return IsIntegralType(t) || t == kExpTypeFloat || t == kExpTypeBcd;
}

bool IsDateTimeType(uint8_t t) {
  return t == kExpTypeDate || t == kExpTypeTime || t == kExpTypeTimestamp;
}

bool IsStringOrMemoValue(const TExpToken& token) {
  return token.DataType() == kExpTypeString ||
         (token.DataType() == kExpTypeBlob && token.SubType() == kExpSubTypeMemo);
}

int64_t IntegralOf(const TExpToken& token) {
  switch (token.DataType()) {
    case kExpTypeSmallInt:
      return token.DataAs<int16_t>();
    case kExpTypeWord:
    case kExpTypeBoolean:
      return token.DataAs<uint16_t>();
    case kExpTypeLargeInt:
      return token.DataAs<int64_t>();
    case kExpTypeFloat:
      // The fraction is dropped toward zero, and the clamp keeps the cast within int64_t, whose
      // limit is about 9.22e18: 1e30 gives 9.2e18.
      return static_cast<int64_t>(std::trunc(std::clamp(token.DataAs<double>(), -9.2e18, 9.2e18)));
    case kExpTypeBcd:
      // The raw amount counts ten-thousandths, so 2.75 is 27500 and the integer division gives 2.
      return CurrencyOf(token).Raw() / Currency::kScale;
    default:
      return token.DataAs<int32_t>();
  }
}

long double RealOf(const TExpToken& token) {
  switch (token.DataType()) {
    case kExpTypeFloat:
      return token.DataAs<double>();
    case kExpTypeBcd:
      return static_cast<long double>(CurrencyOf(token).Raw()) / Currency::kScale;
    default:
      return static_cast<long double>(IntegralOf(token));
  }
}

Currency CurrencyOf(const TExpToken& token) { return BcdValueToCurrency(token.Data().data()); }

double TimestampOf(const TExpToken& token) {
  if (token.DataType() == kExpTypeDate) {
    // A date holds a whole day number, so it is scaled to share one unit with timestamps.
    return static_cast<double>(token.DataAs<int32_t>()) * kMSecsPerDayValue;
  }
  return token.DataAs<double>();
}

std::string TextOf(const TExpToken& token) { return token.DataString(); }

void StoreIntegral(TExpToken& token, int64_t value) {
  token.SetNull(false);
  switch (token.DataType()) {
    case kExpTypeLargeInt:
      token.SetDataValue<int64_t>(value);
      return;
    case kExpTypeSmallInt:
      // Narrower types keep just the low bits, so callers must bring a value already in range.
      token.SetDataValue<int16_t>(static_cast<int16_t>(value));
      return;
    case kExpTypeWord:
      token.SetDataValue<uint16_t>(static_cast<uint16_t>(value));
      return;
    case kExpTypeFloat:
      token.SetDataValue<double>(static_cast<double>(value));
      return;
    case kExpTypeBcd:
      // The buffer is grown before the BCD is written into it; a larger one keeps its size.
      token.SetDataSize(std::max(token.DataSize(), 34));
      CurrencyToBcdValue(token.Decimals(), Currency::FromRaw(value * Currency::kScale),
                         token.Data().data());
      return;
    default:
      token.SetDataValue<int32_t>(static_cast<int32_t>(value));
      return;
  }
}

void StoreReal(TExpToken& token, double value) {
  token.SetNull(false);
  token.SetDataValue<double>(value);
}

void StoreText(TExpToken& token, std::string_view text) {
  int32_t size = static_cast<int32_t>(text.size()) + 1;
  token.SetDataSize(size);
  // Clearing the buffer first leaves the last byte as the terminating zero, since the copy fills
  // one byte less.
  std::fill(token.Data().begin(), token.Data().end(), 0);
  std::memcpy(token.Data().data(), text.data(), text.size());
  token.SetNull(text.empty());
}

std::string CutString(std::string_view text) { return CutUtf8(text, kMaxStringValue); }

std::string LeadingCharacters(std::string_view text, size_t count) {
  return std::string(text.substr(0, LeadingCharactersSize(text, count)));
}

size_t LeadingCharactersSize(std::string_view text, size_t count) {
  size_t i = 0;
  size_t seen = 0;
  while (i < text.size()) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[i]))) {
      // Stopping at the next first byte, not on reaching the count, keeps the last character
      // whole: two characters of "aéb" take three bytes.
      if (seen == count) break;
      ++seen;
    }
    ++i;
  }
  return i;
}

size_t CharacterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return !IsContinuationByte(static_cast<unsigned char>(c));
  }));
}

}  // namespace dorvik::marl::internal

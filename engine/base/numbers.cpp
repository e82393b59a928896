/*
 * Rounds floats and currency and converts currency to and from digit forms. Currency is handled as
 * its raw integer count of ten-thousandths, so its rounding and conversion use integer arithmetic
 * alone. Place counts outside the supported range are clamped or given a fixed result instead of
 * raising an error.
 */
#include "engine/base/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace dorvik::marl {

namespace {

int64_t Pow10(int n) {
  int64_t result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

}  // namespace

// ---- Numbers ----

int32_t NegateInt(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

double IntPart(double x) { return std::trunc(x); }

double PowerByte(double x, uint8_t n) {
  double result = 1;
  for (int i = 0; i < n; ++i) result *= x;
  return result;
}

double RoundFloat(int decimals, double x) {
  if (x == 0) return 0;
  const double unit = PowerByte(0.1, static_cast<uint8_t>(std::clamp(decimals, 0, 255)));
  // Half a unit is added away from zero before cutting: with 0 decimals, 2.5 becomes 3 and -2.5
  // becomes -3.
  return x > 0 ? IntPart(x / unit + 0.5) * unit : IntPart(x / unit - 0.5) * unit;
}

Currency RoundCurrency(int decimals, Currency value) {
  const int d = std::clamp(decimals, 0, 4);
  const int64_t unit = Pow10(4 - d);
  const int64_t raw = value.Raw();
  int64_t whole = raw / unit;
  const int64_t rest = raw % unit;
  // 1.2350 to 2 places has raw 12350 and unit 100: whole is 123, rest 50, and 50 * 2 reaches the
  // unit, so the result is 1.24. With 1.2345 the rest is 45 and 1.23 stays.
  if ((rest < 0 ? -rest : rest) * 2 >= unit && rest != 0) whole += raw < 0 ? -1 : 1;
  return Currency::FromRaw(whole * unit);
}

Currency TruncCurrency(Currency value) {
  return Currency::FromRaw(value.Raw() / Currency::kScale * Currency::kScale);
}

Currency CurrencyPowerOfTenth(int n) {
  if (n < 0 || n > 4) return Currency::FromRaw(n < 0 ? Currency::kScale : 0);
  return Currency::FromRaw(Pow10(4 - n));
}

void CurrencyToBcd(int decimals, Currency value, TBcd& bcd) {
  const int places = std::clamp(decimals, 0, 4);
  // Rounding first makes this division exact: 1.5 with 2 places is raw 15000 and gives the digits
  // 150.
  const int64_t scaled = RoundCurrency(places, value).Raw() / Pow10(4 - places);
  uint64_t digits = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  bcd = TBcd{};
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (scaled < 0 ? 0x80 : 0));
  // 32 digits, the last one in the low nibble of byte 15.
  for (int position = 31; position >= 0 && digits != 0; --position) {
    const uint8_t digit = static_cast<uint8_t>(digits % 10);
    digits /= 10;
    uint8_t& byte = bcd.Fraction[position / 2];
    byte = static_cast<uint8_t>(position % 2 == 0 ? (byte & 0x0F) | (digit << 4)
                                                  : (byte & 0xF0) | digit);
  }
}

Currency BcdToCurrency(const TBcd& bcd) {
  if (bcd.Precision == 0) return Currency();
  const int precision = std::min<int>(bcd.Precision, 64);
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  // The value in ten-thousandths; places beyond four are cut.
  const __int128 limit = static_cast<__int128>(std::numeric_limits<int64_t>::max());
  __int128 raw = 0;
  bool clamped = false;
  for (int position = 0; position < precision; ++position) {
    const uint8_t byte = bcd.Fraction[position / 2];
    const int digit = position % 2 == 0 ? byte >> 4 : byte & 0x0F;
    const int decimal_index = position - (precision - places);  // >= 0 inside the places
    // Digits are added up as a whole number first. Precision 5 with 2 places and digits 00125
    // gives 125, and the loop below multiplies by 100 to reach raw 12500, which is 1.25.
    if (decimal_index >= 4) continue;
    raw = raw * 10 + digit;
    if (raw > limit) clamped = true;
    if (clamped) raw = limit;
  }
  for (int k = std::min(places, 4); k < 4; ++k) {
    raw = raw * 10;
    if (raw > limit) raw = limit;
  }
  const int64_t value = static_cast<int64_t>(raw);
  return Currency::FromRaw(negative ? -value : value);
}

Currency DigitsToCurrency(int64_t value) {
  const bool negative = value < 0;
  const int64_t magnitude = negative ? -value : value;
  const int places = static_cast<int>(magnitude % 10);
  const int64_t digits = magnitude / 10;
  // More than four places are cut, not rounded: 123456 means 12345 with 6 places, and 12345 / 100
  // leaves raw 123, which is 0.0123.
  const int64_t raw = places <= 4 ? digits * Pow10(4 - places) : digits / Pow10(places - 4);
  return Currency::FromRaw(negative ? -raw : raw);
}

}  // namespace dorvik::marl

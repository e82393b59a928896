#pragma once
// Numbers: rounding of floats and currency, the BCD form of currency, and the small minimum and
// maximum helpers. Stateless; none raises.

#include <cstdint>

#include "platform/rtl/currency.h"

namespace dorvik::marl {

// ---- Numbers ----

int32_t NegateInt(int32_t value);
double IntPart(double x);
// x to the power n (1 for n = 0).
double PowerByte(double x, uint8_t n);
// SQL ROUND of floats: half away from zero to `decimals` places.
double RoundFloat(int decimals, double x);
// SQL ROUND of currency: half away from zero to at most 4 places.
Currency RoundCurrency(int decimals, Currency value);
Currency TruncCurrency(Currency value);
// 0.1 to the power n as currency (1 for 0; 0 beyond 4 places).
Currency CurrencyPowerOfTenth(int n);

// The 34-byte BCD form: precision, sign (bit 7) and places (low 6 bits), 32 bytes of digit
// nibbles, most significant first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
// Precision 32 with `decimals` places (0 to 4; a value with more places is rounded half away
// from zero).
void CurrencyToBcd(int decimals, Currency value, TBcd& bcd);
// 0 for precision 0; a value beyond the currency range is clamped to it.
Currency BcdToCurrency(const TBcd& bcd);
// The last decimal digit counts the places of the digits before it: 252 is 0.25, 72 is 0.07.
Currency DigitsToCurrency(int64_t value);

template <typename T>
T MinOf(T a, T b) {
  return b < a ? b : a;
}
template <typename T>
T MaxOf(T a, T b) {
  return a < b ? b : a;
}
inline int32_t MinInteger(int32_t a, int32_t b) { return MinOf(a, b); }
inline int32_t MaxInteger(int32_t a, int32_t b) { return MaxOf(a, b); }
inline int16_t MinSmallInt(int16_t a, int16_t b) { return MinOf(a, b); }
inline int16_t MaxSmallInt(int16_t a, int16_t b) { return MaxOf(a, b); }
inline uint16_t MinWord(uint16_t a, uint16_t b) { return MinOf(a, b); }
inline uint16_t MaxWord(uint16_t a, uint16_t b) { return MaxOf(a, b); }
inline uint8_t MaxByte(uint8_t a, uint8_t b) { return MaxOf(a, b); }
inline int64_t MinLargeInt(int64_t a, int64_t b) { return MinOf(a, b); }
inline int64_t MaxLargeInt(int64_t a, int64_t b) { return MaxOf(a, b); }
inline Currency MinCurrency(Currency a, Currency b) { return MinOf(a, b); }
inline Currency MaxCurrency(Currency a, Currency b) { return MaxOf(a, b); }
inline double MinFloat(double a, double b) { return MinOf(a, b); }
inline double MaxFloat(double a, double b) { return MaxOf(a, b); }

// 0 or 1.
inline uint16_t NormalizeBoolean(uint16_t value) { return value != 0 ? 1 : 0; }

}  // namespace dorvik::marl

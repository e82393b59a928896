#include "platform/rtl/currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using Int128 = __int128;

[[noreturn]] void Overflow() { throw EConvertError("Currency value out of range"); }

std::int64_t Narrow(Int128 value) {
  if (value > std::numeric_limits<std::int64_t>::max() ||
      value < std::numeric_limits<std::int64_t>::min())
    Overflow();
  return static_cast<std::int64_t>(value);
}

// num / den rounded half to even. Requires: den != 0.
Int128 DivideHalfEven(Int128 num, Int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Int128 q = num / den;
  Int128 r = num % den;  // same sign as num
  const Int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
  return q;
}

}  // namespace

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

Currency Currency::FromInt(std::int64_t value) {
  return FromRaw(Narrow(static_cast<Int128>(value) * kScale));
}

Currency Currency::FromDouble(double value) {
  // 53 mantissa bits times 10,000 (625 x 16) fit the 64-bit mantissa of long double, so the
  // product is exact and the tie test sees the stored value: 0.12345, held a hair above the
  // half, gives 1235 where a double product (exactly 1234.5) would give 1234.
  static_assert(std::numeric_limits<long double>::digits >= 63);
  if (!std::isfinite(value)) Overflow();
  const long double product = static_cast<long double>(value) * kScale;
  long double whole = std::floor(product);
  const long double fraction = product - whole;
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (whole >= 9223372036854775808.0L || whole < -9223372036854775808.0L) Overflow();
  return FromRaw(static_cast<std::int64_t>(whole));
}

Currency Currency::operator-() const { return FromRaw(Narrow(-static_cast<Int128>(raw_))); }

Currency operator+(Currency a, Currency b) {
  return Currency::FromRaw(Narrow(static_cast<Int128>(a.raw_) + b.raw_));
}

Currency operator-(Currency a, Currency b) {
  return Currency::FromRaw(Narrow(static_cast<Int128>(a.raw_) - b.raw_));
}

Currency operator*(Currency a, Currency b) {
  return Currency::FromRaw(
      Narrow(DivideHalfEven(static_cast<Int128>(a.raw_) * b.raw_, Currency::kScale)));
}

Currency operator*(Currency a, std::int64_t b) {
  return Currency::FromRaw(Narrow(static_cast<Int128>(a.raw_) * b));
}

Currency operator/(Currency a, Currency b) {
  if (b.raw_ == 0) throw EConvertError("Floating point division by zero");
  return Currency::FromRaw(
      Narrow(DivideHalfEven(static_cast<Int128>(a.raw_) * Currency::kScale, b.raw_)));
}

Currency operator/(Currency a, std::int64_t b) {
  if (b == 0) throw EConvertError("Floating point division by zero");
  return Currency::FromRaw(Narrow(DivideHalfEven(a.raw_, b)));
}

}  // namespace dorvik

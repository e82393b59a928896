#include "client/core/base/line_pricing.h"

#include <limits>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using Int128 = __int128;

constexpr Int128 kScale = Currency::kScale;
constexpr Int128 kHundred = 100;

[[noreturn]] void Overflow() { throw EConvertError("Currency value out of range"); }

// num / den rounded to the nearest integer, an exact half to the even one. Requires den != 0.
Int128 DivideHalfEven(Int128 num, Int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Int128 q = num / den;
  const Int128 r = num % den;
  const Int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > den || (twice == den && q % 2 != 0)) q += num < 0 ? -1 : 1;
  return q;
}

Currency FromRaw128(Int128 raw) {
  if (raw > std::numeric_limits<std::int64_t>::max() ||
      raw < std::numeric_limits<std::int64_t>::min())
    Overflow();
  return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

// A quantity or percentage in ten-thousandths.
Int128 Scaled(double value) { return Currency::FromDouble(value).Raw(); }

// value x (100 - percent) / 100 in ten-thousandths of the value's unit, not yet rounded:
// returned as a numerator over kScale * 100 * kScale.
Int128 DiscountedNumerator(Currency value, Int128 percent_raw) {
  return static_cast<Int128>(value.Raw()) * (kHundred * kScale - percent_raw);
}

}  // namespace

Currency Nearest(Currency value) {
  return FromRaw128(DivideHalfEven(value.Raw(), kScale) * kScale);
}

std::int64_t WholePercent(Currency part, Currency whole) {
  return static_cast<std::int64_t>(
      DivideHalfEven(static_cast<Int128>(part.Raw()) * kHundred, whole.Raw()));
}

Currency DiscountedWhole(Currency gross, double discount_percent) {
  const Int128 units = DivideHalfEven(DiscountedNumerator(gross, Scaled(discount_percent)),
                                      kHundred * kScale * kScale);
  return FromRaw128(units * kScale);
}

TLinePrice PriceLine(const TLinePriceInput& in) {
  TLinePrice out;
  out.quantity = in.quantity == 0 ? 1 : in.quantity;
  out.discount_percent = in.discount_percent;
  out.other_costs = in.other_costs;
  const Int128 q = Scaled(out.quantity);
  const Int128 d = Scaled(out.discount_percent);
  const Int128 undiscounted = kHundred * kScale;  // the denominator of DiscountedNumerator
  if (in.whole_numbers) {
    // Whole units times a quantity of four decimals: exact.
    out.net_price = FromRaw128(static_cast<Int128>(Nearest(in.unit_cost).Raw()) * q / kScale);
    const Int128 units =
        DivideHalfEven(DiscountedNumerator(out.net_price, d), undiscounted * kScale);
    out.disc_price = in.override_price ? *in.override_price : FromRaw128(units * kScale);
    out.total = Nearest(in.other_costs) + out.disc_price;
  } else {
    out.net_price = FromRaw128(DivideHalfEven(q * in.unit_cost.Raw(), kScale));
    // To whole cents: a cent is a hundredth of kScale.
    const Int128 cents =
        DivideHalfEven(DiscountedNumerator(out.net_price, d), undiscounted * (kScale / kHundred));
    out.disc_price =
        in.override_price ? *in.override_price : FromRaw128(cents * (kScale / kHundred));
    out.total = out.disc_price + in.other_costs;
  }
  return out;
}

double DiscountOfOverride(Currency override_price, Currency unit_cost, double quantity) {
  Int128 gross = DivideHalfEven(static_cast<Int128>(unit_cost.Raw()) * Scaled(quantity), kScale);
  if (gross == 0) gross = kScale;
  // 100 - o / g * 100 = 100 * (g - o) / g
  const Int128 percent = DivideHalfEven(kHundred * (gross - override_price.Raw()), gross);
  if (percent > std::numeric_limits<std::int64_t>::max() ||
      percent < std::numeric_limits<std::int64_t>::min())
    Overflow();
  return static_cast<double>(static_cast<std::int64_t>(percent));
}

std::optional<Currency> ReadOverride(std::string_view text, const FormatSettings& fs) {
  if (text.empty()) return std::nullopt;
  Currency value;
  if (!TryStrToCurr(text, value, fs)) return std::nullopt;
  return value;
}

}  // namespace dorvik

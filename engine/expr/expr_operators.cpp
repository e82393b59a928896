/*
 * Applies operators to operand tokens that already hold their values, and writes the answer and
 * its NULL flag into a result token owned by the caller. The binary entry point sorts by operator
 * first and by operand types second, handing over to comparison, concatenation, date and time, or
 * one of three numeric families. Some paths return without writing, and concatenation reads the
 * result's data type, so the result must arrive typed and initialised. ComparisonHolds turns an
 * order into a yes or no both here and for comparisons made on record bytes, which keeps the two
 * in step.
 */
#include "engine/expr/expr_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/collation.h"
#include "engine/base/numbers.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"

namespace dorvik::marl {

namespace {

using internal::IsIntegralType;
using internal::IsStringOrMemoValue;

// Clears the NULL flag as well, so a comparison or logical operator answers true or false even for
// NULL operands.
void SetBoolean(TExpToken& result, bool value) {
  result.SetDataValue<uint16_t>(NormalizeBoolean(value ? 1 : 0));
  result.SetNull(false);
}

// Looks at the data only, not at the NULL flag: a NULL whose bytes SetNull has zeroed counts as
// false, and any nonzero word counts as true.
bool BooleanOf(const TExpToken& token) { return token.DataAs<uint16_t>() != 0; }

// -1, 0 or 1 of two numbers of any numeric types, by the rules of their families.
int CompareNumbers(const TExpToken& left, const TExpToken& right) {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  const uint8_t lt = left.DataType();
  const uint8_t rt = right.DataType();
  if (lt == kExpTypeBcd && rt == kExpTypeBcd) {
    // Both raws are 64-bit integers on the same scale of 10,000, so this comparison needs no
    // rounding through reals.
    return sign(internal::CurrencyOf(left).Raw(), internal::CurrencyOf(right).Raw());
  }
  if (lt == kExpTypeBcd || rt == kExpTypeBcd) {
    // The BCD's currency value against the other value scaled by 10,000, as reals.
    auto scaled = [](const TExpToken& t) {
      // A BCD of 1.5 has the raw value 15000; the integer 2 it is compared with becomes 20000, so
      // the order is -1.
      return t.DataType() == kExpTypeBcd ? static_cast<long double>(internal::CurrencyOf(t).Raw())
                                         : internal::RealOf(t) * 10000.0L;
    };
    return sign(scaled(left), scaled(right));
  }
  // One float is enough to compare both as reals; only two whole numbers reach the 64-bit integer
  // comparison below.
  if (lt == kExpTypeFloat || rt == kExpTypeFloat) {
    return sign(internal::RealOf(left), internal::RealOf(right));
  }
  return sign(internal::IntegralOf(left), internal::IntegralOf(right));
}

// -1, 0 or 1 of two non-NULL values of comparable types.
int CompareValues(const TExpToken& left, const TExpToken& right, uint16_t language_id,
                  uint16_t sort_id) {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  const uint8_t lt = left.DataType();
  const uint8_t rt = right.DataType();
  if (IsStringOrMemoValue(left) && IsStringOrMemoValue(right)) {
    // The false asks for a comparison that respects case; ignoring case is possible only through
    // EvaluateStringComparison.
    return LocaleCompareStr(language_id, sort_id, internal::TextOf(left), false, 0,
                            internal::TextOf(right));
  }
  if ((lt == kExpTypeDate && rt == kExpTypeDate) || (lt == kExpTypeTime && rt == kExpTypeTime)) {
    return sign(left.DataAs<int32_t>(), right.DataAs<int32_t>());
  }
  if ((lt == kExpTypeDate || lt == kExpTypeTimestamp) &&
      (rt == kExpTypeDate || rt == kExpTypeTimestamp)) {
    // A date mixed with a timestamp is converted first, so that both sides are on the timestamp
    // scale; two plain dates have already been compared as integers above.
    return sign(internal::TimestampOf(left), internal::TimestampOf(right));
  }
  if (lt == kExpTypeBoolean && rt == kExpTypeBoolean) {
    // Only same or different is told: the result is 1 whichever side is true, so the sign carries
    // no order.
    return BooleanOf(left) == BooleanOf(right) ? 0 : 1;
  }
  if (lt == kExpTypeBytes && rt == kExpTypeBytes) {
    // The left value's size sets how many bytes are compared. It is clamped to both capacities so
    // that memcmp stays within the two buffers, and as with booleans only 0 or 1 comes back.
    size_t n = static_cast<size_t>(std::clamp(left.DataSize(), 0, left.DataCapacity()));
    n = std::min(n, static_cast<size_t>(right.DataCapacity()));
    return std::memcmp(left.Data().data(), right.Data().data(), n) == 0 ? 0 : 1;
  }
  if (internal::IsNumericType(lt) && internal::IsNumericType(rt)) {
    return CompareNumbers(left, right);
  }
  // Pairs type checking refuses compare as different.
  return 1;
}

void SetNull(TExpToken& result) {
  // The bytes are zeroed along with setting the flag because some readers, such as BooleanOf, look
  // at the data without asking for NULL. The clamp keeps the fill inside the buffer if the size is
  // negative or above the capacity.
  size_t n = static_cast<size_t>(std::clamp(result.DataSize(), 0, result.DataCapacity()));
  std::fill(result.Data().begin(), result.Data().begin() + static_cast<std::ptrdiff_t>(n), 0);
  result.SetNull(true);
}

void Comparison(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result,
                uint16_t language_id, uint16_t sort_id) {
  const bool strings = IsStringOrMemoValue(left) || IsStringOrMemoValue(right);
  if (code == kOpEqual || code == kOpNotEqual) {
    // For = and <> two NULLs are equal to each other, and a NULL differs from any value.
    if (left.IsNull() || right.IsNull()) {
      bool both = left.IsNull() && right.IsNull();
      SetBoolean(result, code == kOpEqual ? both : !both);
      return;
    }
    // An operand of unknown type, as a NULL literal has, equals nothing once the NULL flags have
    // been dealt with; in the orderings below it makes the answer false.
    if (left.DataType() == kExpTypeUnknown || right.DataType() == kExpTypeUnknown) {
      SetBoolean(result, code == kOpNotEqual);
      return;
    }
    SetBoolean(result, ComparisonHolds(code, CompareValues(left, right, language_id, sort_id)));
    return;
  }
  if (left.DataType() == kExpTypeUnknown || right.DataType() == kExpTypeUnknown) {
    SetBoolean(result, false);
    return;
  }
  // In an ordering, one NULL among non-text values gives false. Texts go on and are compared even
  // when NULL, and so are two NULLs of any type, by the data they hold.
  if (!strings && (left.IsNull() != right.IsNull())) {
    SetBoolean(result, false);
    return;
  }
  SetBoolean(result, ComparisonHolds(code, CompareValues(left, right, language_id, sort_id)));
}

// Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648.
int64_t Wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Exact integer arithmetic: 32 bits (wrapping) unless a largeint takes part, then 64 bits.
void IntegralArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  const int64_t a = internal::IntegralOf(left);
  const int64_t b = internal::IntegralOf(right);
  // Whole numbers divide as reals, so 7 / 2 gives 3.5 and not 3; a zero divisor gives NULL.
  if (code == kOpDivide) {
    if (b == 0) {
      SetNull(result);
      return;
    }
    internal::StoreReal(result, static_cast<double>(a) / static_cast<double>(b));
    return;
  }
  // Computed unsigned because signed overflow is undefined in C++, while unsigned values wrap and
  // leave the same low bits.
  const uint64_t ua = static_cast<uint64_t>(a);
  const uint64_t ub = static_cast<uint64_t>(b);
  uint64_t value = code == kOpAdd ? ua + ub : code == kOpSubtract ? ua - ub : ua * ub;
  // The operands' types decide the width, not the size of the result: 2147483647 + 1 gives
  // -2147483648 for two integers but 2147483648 when either is a largeint.
  bool wide = left.DataType() == kExpTypeLargeInt || right.DataType() == kExpTypeLargeInt;
  int64_t signed_value = static_cast<int64_t>(value);
  internal::StoreIntegral(result, wide ? signed_value : Wrap32(signed_value));
}

void RealArithmetic(uint8_t code, double a, double b, TExpToken& result) {
  // Negative zero equals 0.0 too and gives NULL. An overflow is not caught: an infinite result is
  // stored as it is.
  if (code == kOpDivide && b == 0.0) {
    SetNull(result);
    return;
  }
  double value = code == kOpAdd        ? a + b
                 : code == kOpSubtract ? a - b
                 : code == kOpMultiply ? a * b
                                       : a / b;
  internal::StoreReal(result, value);
}

// Writes a currency raw value computed as a real: rounded half to even; NULL when it does not
// fit the currency range.
void StoreCurrencyReal(TExpToken& result, long double raw, int decimals) {
  // In the default rounding mode 12344.5 becomes 12344 and 12345.5 becomes 12346. The range is
  // tested before the cast below, since converting a real that does not fit int64_t is undefined.
  long double rounded = std::nearbyint(raw);
  if (!std::isfinite(static_cast<double>(rounded)) || rounded >= 9.2233720368547758e18L ||
      rounded <= -9.2233720368547758e18L) {
    SetNull(result);
    return;
  }
  // The size must be raised before the write, which goes through a bare pointer and cannot grow
  // the token itself.
  result.SetDataSize(std::max(result.DataSize(), 34));
  CurrencyToBcdValue(decimals, Currency::FromRaw(static_cast<int64_t>(rounded)),
                     result.Data().data());
  result.SetNull(false);
}

void BcdArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const bool left_bcd = left.DataType() == kExpTypeBcd;
  const bool right_bcd = right.DataType() == kExpTypeBcd;
  // The two may be on different scales: a BCD operand is its value times 10,000, any other operand
  // its plain value. The branches below differ only in how they bring the result to the scale they
  // store.
  const long double l = left_bcd ? internal::CurrencyOf(left).Raw() : internal::RealOf(left);
  const long double r = right_bcd ? internal::CurrencyOf(right).Raw() : internal::RealOf(right);
  if (left.DataType() == kExpTypeFloat || right.DataType() == kExpTypeFloat) {
    // A float partner makes the result a float.
    double value = 0;
    // The result is a plain real, so the scale is divided out again. For 1.5 + 2.0, l is 15000 and
    // r is 2: (15000 + 20000) / 10000 gives 3.5.
    if (left_bcd) {
      switch (code) {
        case kOpAdd:
          value = static_cast<double>((l + r * 10000.0L) / 10000.0L);
          break;
        case kOpSubtract:
          value = static_cast<double>((l - r * 10000.0L) / 10000.0L);
          break;
        case kOpMultiply:
          value = static_cast<double>(l * r / 10000.0L);
          break;
        default:
          if (r == 0) return SetNull(result);
          value = static_cast<double>(l / r / 10000.0L);
      }
    } else {
      switch (code) {
        case kOpAdd:
          value = static_cast<double>((l * 10000.0L + r) / 10000.0L);
          break;
        case kOpSubtract:
          value = static_cast<double>((l * 10000.0L - r) / 10000.0L);
          break;
        case kOpMultiply:
          value = static_cast<double>(l * r / 10000.0L);
          break;
        default:
          if (r == 0) return SetNull(result);
          // Here the divisor carries the scale, so it is multiplied back: 3.0 / 1.5 is 3 / 15000 *
          // 10000, or 2.
          value = static_cast<double>(l / r * 10000.0L);
      }
    }
    internal::StoreReal(result, value);
    return;
  }
  if (left_bcd && right_bcd) {
    // From here on the result stays on the currency scale. A product of two raws carries the scale
    // twice and a quotient not at all: 1.5 * 2.5 is 15000 * 25000 / 10000 = 37500, which is 3.75,
    // and 1.5 / 2.5 is 0.6 * 10000 = 6000.
    long double raw = 0;
    switch (code) {
      case kOpAdd:
        raw = l + r;
        break;
      case kOpSubtract:
        raw = l - r;
        break;
      case kOpMultiply:
        raw = l * r / 10000.0L;
        break;
      default:
        if (r == 0) return SetNull(result);
        raw = l / r * 10000.0L;
    }
    // With two BCD operands the left one's decimals are used for the result.
    StoreCurrencyReal(result, raw, left.Decimals());
    return;
  }
  // A BCD with an integral value.
  const int decimals = left_bcd ? left.Decimals() : right.Decimals();
  long double raw = 0;
  // The whole number has no scale, so it is scaled up only to add or subtract; 1.5 * 3 is 15000 *
  // 3 = 45000, already the raw value of 4.5.
  if (left_bcd) {
    switch (code) {
      case kOpAdd:
        raw = l + r * 10000.0L;
        break;
      case kOpSubtract:
        raw = l - r * 10000.0L;
        break;
      case kOpMultiply:
        raw = l * r;
        break;
      default:
        if (r == 0) return SetNull(result);
        raw = l / r;
    }
  } else {
    switch (code) {
      case kOpAdd:
        raw = l * 10000.0L + r;
        break;
      case kOpSubtract:
        raw = l * 10000.0L - r;
        break;
      case kOpMultiply:
        raw = l * r;
        break;
      default:
        if (r == 0) return SetNull(result);
        // One factor of 10,000 cancels the divisor's scale and the other puts the result on it: 3
        // / 1.5 is 3 / 15000 * 100000000 = 20000, the raw value of 2.
        raw = l / r * 100000000.0L;
    }
  }
  StoreCurrencyReal(result, raw, decimals);
}

// Dates, times and timestamps with whole numbers and with each other.
void DateTimeArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  const uint8_t lt = left.DataType();
  const uint8_t rt = right.DataType();
  auto low32 = [](const TExpToken& t) {
    return static_cast<int32_t>(Wrap32(internal::IntegralOf(t)));
  };
  // Works on unsigned values so that passing either end of the 32-bit range wraps instead of being
  // undefined.
  auto add32 = [](int32_t a, int64_t b, bool subtract) {
    uint32_t ua = static_cast<uint32_t>(a);
    uint32_t ub = static_cast<uint32_t>(static_cast<uint64_t>(b));
    return static_cast<int32_t>(subtract ? ua - ub : ua + ub);
  };
  // The timestamp's day moved by n whole days, its time of day kept.
  auto shift_timestamp = [](double msecs, int64_t days) {
    int32_t day = 0;
    int32_t time = 0;
    SplitTimestampValue(msecs, day, time);
    // The day is widened to 64 bits before the shift, so a large count does not wrap at 32 bits.
    // Day 100 at 3,600,000 ms moved by -1 becomes day 99 at the same 3,600,000 ms.
    return static_cast<double>(static_cast<int64_t>(day) + days) * kMSecsPerDayValue + time;
  };
  const bool subtract = code == kOpSubtract;
  if (lt == kExpTypeDate || lt == kExpTypeTime) {
    // Two dates or two times give their difference, left minus right, whatever operator was
    // passed; with another operand the operator decides the direction.
    if (rt == lt) {
      result.SetDataValue<int32_t>(add32(left.DataAs<int32_t>(), right.DataAs<int32_t>(), true));
    } else {
      result.SetDataValue<int32_t>(add32(left.DataAs<int32_t>(), low32(right), subtract));
    }
  } else if (rt == kExpTypeDate || rt == kExpTypeTime) {
    // n + date, n + time.
    result.SetDataValue<int32_t>(add32(right.DataAs<int32_t>(), low32(left), false));
  } else if (lt == kExpTypeTimestamp) {
    double msecs = left.DataAs<double>();
    int32_t day = 0;
    int32_t time = 0;
    SplitTimestampValue(msecs, day, time);
    if (rt == kExpTypeTimestamp) {
      // Between two timestamps the result is the plain distance in milliseconds, not split into
      // days.
      result.SetDataValue<double>(msecs - right.DataAs<double>());
    } else if (IsIntegralType(rt)) {
      int64_t n = internal::IntegralOf(right);
      result.SetDataValue<double>(shift_timestamp(msecs, subtract ? -n : n));
    }
  } else if (rt == kExpTypeTimestamp) {
    result.SetDataValue<double>(
        shift_timestamp(right.DataAs<double>(), internal::IntegralOf(left)));
  }
  result.SetNull(false);
}

void TimestampDifference(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  int32_t day = 0;
  int32_t time = 0;
  // Only the half that matches the right operand is used: a timestamp on day 100 minus the date 90
  // gives 10, whatever its time of day. The caller lets only a date or a time through as the right
  // operand.
  SplitTimestampValue(left.DataAs<double>(), day, time);
  if (right.DataType() == kExpTypeDate) {
    result.SetDataValue<int32_t>(day - right.DataAs<int32_t>());
  } else {
    result.SetDataValue<int32_t>(time - right.DataAs<int32_t>());
  }
  result.SetNull(false);
}

void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  std::string text = internal::TextOf(left) + internal::TextOf(right);
  if (result.DataType() == kExpTypeString) text = internal::CutString(text);
  // Room for the text and a closing zero byte: "ab" + "c" needs 4.
  int32_t size = static_cast<int32_t>(text.size()) + 1;
  result.SetDataSize(std::max(result.DataSize(), size));
  // The whole buffer is cleared, not just the part written, so that no tail of an earlier, longer
  // text is left behind; this also supplies the closing zero.
  std::fill(result.Data().begin(), result.Data().end(), 0);
  std::memcpy(result.Data().data(), text.data(), text.size());
  // A blob's size is set to exactly this text and may shrink, whereas other results keep a larger
  // size they already had.
  if (result.DataType() == kExpTypeBlob) result.SetDataSize(size);
  // An empty text is NULL.
  result.SetNull(text.empty());
}

}  // namespace

bool ComparisonHolds(uint8_t code, int order) {
  // Only the sign of order counts. A code that is not a comparison gives false, and the code must
  // come in already masked.
  switch (code) {
    case kOpEqual:
      return order == 0;
    case kOpNotEqual:
      return order != 0;
    case kOpGreater:
      return order > 0;
    case kOpLess:
      return order < 0;
    case kOpGreaterOrEqual:
      return order >= 0;
    case kOpLessOrEqual:
      return order <= 0;
    default:
      return false;
  }
}

void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result) {
  switch (code & kCodeMask) {
    // The three tests below come before the NULL check because they give true or false for a NULL
    // operand as well.
    case kOpNot:
      SetBoolean(result, !BooleanOf(operand));
      return;
    case kOpIsNull:
      SetBoolean(result, operand.IsNull());
      return;
    case kOpIsNotNull:
      SetBoolean(result, !operand.IsNull());
      return;
    case kOpNegate:
    case kOpUnaryPlus:
      break;
    default:
      return;
  }
  if (operand.IsNull()) {
    SetNull(result);
    return;
  }
  const bool negate = (code & kCodeMask) == kOpNegate;
  result.SetNull(false);
  switch (operand.DataType()) {
    case kExpTypeSmallInt:
    case kExpTypeWord: {
      // Negated modulo 65536, so that no case overflows: a small integer of -32768 stays -32768.
      // The 32-bit and 64-bit branches work the same way at their widths.
      uint16_t v = operand.DataAs<uint16_t>();
      result.SetDataValue<uint16_t>(negate ? static_cast<uint16_t>(0u - v) : v);
      return;
    }
    case kExpTypeDate:
    case kExpTypeInteger:
    case kExpTypeTime: {
      uint32_t v = operand.DataAs<uint32_t>();
      result.SetDataValue<uint32_t>(negate ? 0u - v : v);
      return;
    }
    case kExpTypeLargeInt: {
      uint64_t v = operand.DataAs<uint64_t>();
      result.SetDataValue<uint64_t>(negate ? 0u - v : v);
      return;
    }
    case kExpTypeFloat:
    case kExpTypeTimestamp: {
      double v = operand.DataAs<double>();
      result.SetDataValue<double>(negate ? -v : v);
      return;
    }
    case kExpTypeBcd: {
      int64_t raw = internal::CurrencyOf(operand).Raw();
      // The smallest raw value has no positive counterpart in 64 bits, so it is replaced by the
      // largest one; the plain negation would overflow.
      if (negate && raw == std::numeric_limits<int64_t>::min())
        raw = std::numeric_limits<int64_t>::max();
      else if (negate)
        raw = -raw;
      result.SetDataSize(std::max(result.DataSize(), 34));
      CurrencyToBcdValue(operand.Decimals(), Currency::FromRaw(raw), result.Data().data());
      return;
    }
    default:
      return;
  }
}

void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, uint16_t language_id, uint16_t sort_id) {
  code &= kCodeMask;
  // Relies on the comparison codes forming one unbroken range from kOpEqual to kOpLessOrEqual.
  if (code >= kOpEqual && code <= kOpLessOrEqual) {
    Comparison(code, left, right, result, language_id, sort_id);
    return;
  }
  // Both operands have been evaluated by now, so nothing is skipped here, and a NULL operand
  // counts by its data as in BooleanOf.
  if (code == kOpAnd || code == kOpOr) {
    bool a = BooleanOf(left);
    bool b = BooleanOf(right);
    SetBoolean(result, code == kOpAnd ? (a && b) : (a || b));
    return;
  }
  if (code != kOpAdd && code != kOpSubtract && code != kOpMultiply && code != kOpDivide) return;
  const uint8_t lt = left.DataType();
  const uint8_t rt = right.DataType();
  // Must come before the NULL check below, or a NULL on either side would make the whole text
  // NULL. The left operand alone decides that + means concatenation.
  if (code == kOpAdd && (IsStringOrMemoValue(left) || lt == kExpTypeBlob)) {
    // A string with a NULL literal leaves the result zero.
    if (rt == kExpTypeUnknown) return;
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull() || right.IsNull() || lt == kExpTypeUnknown || rt == kExpTypeUnknown) {
    SetNull(result);
    return;
  }
  // Cleared before the dispatch, so that a helper can still set NULL afterwards, as a zero divisor
  // does.
  result.SetNull(false);
  if (internal::IsDateTimeType(lt) || internal::IsDateTimeType(rt)) {
    if (lt == kExpTypeTimestamp && (rt == kExpTypeDate || rt == kExpTypeTime)) {
      TimestampDifference(left, right, result);
    } else {
      DateTimeArithmetic(code, left, right, result);
    }
    return;
  }
  if (!internal::IsNumericType(lt) || !internal::IsNumericType(rt)) return;
  // BCD is tested ahead of float because BcdArithmetic deals with a float partner itself, using
  // the currency value; whole-number arithmetic is left for pairs with neither.
  if (lt == kExpTypeBcd || rt == kExpTypeBcd) {
    BcdArithmetic(code, left, right, result);
  } else if (lt == kExpTypeFloat || rt == kExpTypeFloat) {
    RealArithmetic(code, internal::RealOf(left), internal::RealOf(right), result);
  } else {
    IntegralArithmetic(code, left, right, result);
  }
}

void EvaluateStringComparison(uint8_t code, int32_t partial_length, bool case_insensitive,
                              const TExpToken& left, const TExpToken& right, TExpToken& result,
                              uint16_t language_id, uint16_t sort_id) {
  code &= kCodeMask;
  const bool equal_wanted = code == kOpEqual;
  // The same NULL rule as for = and <> in Comparison: two NULLs are equal, one NULL is different.
  if (left.IsNull() || right.IsNull()) {
    bool both = left.IsNull() && right.IsNull();
    SetBoolean(result, equal_wanted ? both : !both);
    return;
  }
  if (left.DataType() == kExpTypeUnknown || right.DataType() == kExpTypeUnknown) {
    SetBoolean(result, !equal_wanted);
    return;
  }
  std::string a = internal::TextOf(left);
  std::string b = internal::TextOf(right);
  // Both sides are cut, counted in characters rather than bytes: with a length of 3, 'Oslofjord'
  // and 'Oslo' both become 'Osl' and are equal. A length of 0 or less compares the whole texts.
  if (partial_length > 0) {
    a = internal::LeadingCharacters(a, static_cast<size_t>(partial_length));
    b = internal::LeadingCharacters(b, static_cast<size_t>(partial_length));
  }
  bool equal = LocaleCompareStr(language_id, sort_id, a, case_insensitive, 0, b) == 0;
  SetBoolean(result, equal_wanted ? equal : !equal);
}

}  // namespace dorvik::marl

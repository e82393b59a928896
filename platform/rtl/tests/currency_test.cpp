/*
 * Checks a money type that stores a 64-bit count of ten-thousandths, so 1.5 is raw 15000. The
 * tables compare raw counts, which shows rounding exactly, with no printing in between. Ties go to
 * the even neighbour, and a result outside the 64-bit range raises EConvertError instead of
 * wrapping.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

// Rounding works on the exact binary value of the double: 3.0 / 32 is 0.09375, or 937.5 units, a
// true tie that goes to the even 938. Decimal literals such as 0.12345 are not exact in binary, so
// they are no ties.
TEST(Currency, FromDoubleRoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    std::int64_t raw;
  } cases[] = {
      {1.5, 15000},
      {-1.5, -15000},
      {1.0 / 32, 312},  // 312.5: tie, even
      {3.0 / 32, 938},
      {5.0 / 32, 1562},
      {-1.0 / 32, -312},
      {-3.0 / 32, -938},
      {0.12345, 1235},  // the stored double lies just above the half
      {0.00005, 1},     // likewise; the rounded product would be exactly 0.5
      {0.00004999, 0},
      {922337203685477.0, 9223372036854770000},
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.value;
  EXPECT_DOUBLE_EQ(Currency::FromRaw(15000).ToDouble(), 1.5);
  // 1e15 would need 1e19 units, above the 64-bit limit of about 9.22e18.
  for (double bad : {1e15, -1e15, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
    EXPECT_THROW(Currency::FromDouble(bad), EConvertError) << bad;
}

TEST(Currency, ArithmeticRoundsHalfToEven) {
  auto c = [](std::int64_t raw) { return Currency::FromRaw(raw); };
  struct Case {
    Currency actual;
    std::int64_t raw;
  } cases[] = {
      {c(1) * c(5000), 0},  // 0.0001 * 0.5 = 0.00005 -> 0
      {c(3) * c(5000), 2},  // 0.00015 -> 0.0002
      {c(-3) * c(5000), -2},
      {c(25000) * c(25000), 62500},  // 2.5 * 2.5
      {c(10000) / c(30000), 3333},
      {c(20000) / c(30000), 6667},
      {c(1) / 2, 0},
      {c(3) / 2, 2},
      {c(-5) / 2, -2},
      {c(12345) * 3, 37035},
      {c(10000) + c(5), 10005},
      {c(10000) - c(5), 9995},
      {-c(7), -7},
      {Currency::FromInt(-12), -120000},
  };
  for (const auto& k : cases) EXPECT_EQ(k.actual.Raw(), k.raw);
  // In units: 15000, times 2 is 30000, minus 10000 is 20000, divided by 4 is 5000.
  Currency total;
  total += c(15000);
  total *= c(20000);
  total -= c(10000);
  total /= c(40000);
  EXPECT_EQ(total.Raw(), 5000);
}

TEST(Currency, OverflowAndDivisionByZeroRaise) {
  const Currency max = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
  const Currency min = Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(max + Currency::FromRaw(1), EConvertError);
  EXPECT_THROW(min - Currency::FromRaw(1), EConvertError);
  // The lowest 64-bit value has no positive counterpart.
  EXPECT_THROW(-min, EConvertError);
  EXPECT_THROW(max * Currency::FromInt(2), EConvertError);
  EXPECT_THROW(max * 2, EConvertError);
  EXPECT_THROW(Currency::FromInt(1) / Currency(), EConvertError);
  EXPECT_THROW(Currency::FromInt(1) / 0, EConvertError);
  EXPECT_THROW(Currency::FromInt(std::numeric_limits<std::int64_t>::max() / 1000), EConvertError);
  // The quotient fits although min scaled up by 10000 does not fit 64 bits, so the intermediate
  // must not overflow.
  EXPECT_EQ((min / Currency::FromInt(1)).Raw(), min.Raw());
}

TEST(Currency, ComparesByValue) {
  EXPECT_LT(Currency::FromRaw(-1), Currency());
  EXPECT_EQ(Currency::FromInt(2), Currency::FromRaw(20000));
  EXPECT_GT(Currency::FromDouble(0.0002), Currency::FromDouble(0.0001));
  EXPECT_NE(Currency::FromRaw(1), Currency::FromRaw(2));
}

TEST(RoundHalfEven, Ties) {
  struct Case {
    double in, out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4, 2}, {2.6, 3}};
  // -0.5 may come back as negative zero, which compares equal to 0.
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dorvik

// The quarterly value of a lease option: total × rate ÷ 1000 on the fixed-point total, held to
// four decimals with an exact half going to the even neighbour.
#include "client/sales/quotes/quote_lease_options.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

TEST(LeaseQuarterlyValue, IsTheTotalTimesTheRatePerThousandToFourDecimals) {
  struct Case {
    std::int64_t total_raw;  // ten-thousandths
    double rate;
    std::int64_t expected_raw;
  };
  const Case cases[] = {
      {25000000, 36.5, 912500},    // 2,500.00 at 36.5 gives 91.25
      {10000, 0.05, 0},            // 0.00005: the half goes down to the even 0
      {10000, 0.15, 2},            // 0.00015: the half goes up to the even 0.0002
      {10000, 0.25, 2},            // 0.00025: down to 0.0002
      {12345678, 33.3, 411111},    // 1,234.5678 × 33.3 / 1000 = 41.11110774
      {9990000, 0.1, 999},         // 999.00 at 0.1: no binary residue of 0.1 shows
      {-25000000, 36.5, -912500},  // a credit line keeps its sign
      {25000000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total_raw) + " at " + std::to_string(c.rate));
    EXPECT_EQ(LeaseQuarterlyValue(Currency::FromRaw(c.total_raw), c.rate).Raw(), c.expected_raw);
  }
}

TEST(LeaseQuarterlyValue, ARateTooLargeForAnAmountRaises) {
  EXPECT_THROW(LeaseQuarterlyValue(Currency::FromRaw(INT64_MAX / 2), 1.0e9), EConvertError);
  EXPECT_THROW(LeaseQuarterlyValue(Currency::FromRaw(10000), 1.0e300), EConvertError);
}

}  // namespace
}  // namespace dorvik

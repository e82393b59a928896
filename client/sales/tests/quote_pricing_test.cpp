// The line arithmetic: rounding to whole numbers with ties to even on the exact decimal value,
// pricing with and without whole numbers, the quantity and override rules, and the discount an
// override stands for.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "client/core/base/line_pricing.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

// Reads amounts from text with invariant settings, so a case holds its exact decimal value and
// does not depend on the machine's decimal separator.
Currency C(const char* text) { return StrToCurr(text, InvariantFormatSettings()); }
// Turns an amount back into text, so a failed comparison prints readable amounts.
std::string Text(Currency value) { return CurrToStr(value, InvariantFormatSettings()); }

TEST(Nearest, RoundsAnExactHalfToTheEvenNeighbour) {
  struct Case {
    const char* value;
    const char* nearest;
  };
  // The ties go to the even side in both signs: 2.5 to 2, 3.5 to 4, -2.5 to -2. One step of the
  // fourth decimal off the tie decides normally, so 2.5001 becomes 3 and 2.4999 becomes 2.
  for (const Case& c : {Case{"2.5", "2"}, Case{"3.5", "4"}, Case{"12.5", "12"}, Case{"13.5", "14"},
                        Case{"0.5", "0"}, Case{"-2.5", "-2"}, Case{"-3.5", "-4"},
                        Case{"2.5001", "3"}, Case{"2.4999", "2"}, Case{"4.5", "4"}, Case{"0", "0"},
                        Case{"-0.4", "0"}, Case{"669.33", "669"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Nearest(C(c.value)), C(c.nearest));
  }
}

// One line to price, with its inputs first and the expected results after them. Amounts are text,
// so that no binary fraction gets into a case before the arithmetic under test.
struct PriceCase {
  const char* name;
  const char* unit_cost;
  double quantity;
  double discount;
  const char* other_costs;
  // Empty means that the price follows from the discount. A value takes the place of the
  // discounted price: 90 on a gross of 100 gives 90, and 3 of other costs makes the total 93.
  std::optional<const char*> override_price;
  bool whole_numbers;
  // Expected.
  double quantity_after;
  // Unit cost times quantity before the discount, not rounded to cents: 3.33 x 2.5 stays 8.325.
  const char* net;
  // The net price less the discount, rounded to cents, or to whole units with whole numbers: 30
  // less 12.5 percent is 26.25, or 26.
  const char* disc;
  // The discounted price plus the other costs. With whole numbers the costs are rounded before
  // they are added: 4.5 counts as 4, so 10 becomes 14, and 0.5 counts as 0, so an override of 7.25
  // stays 7.25.
  const char* total;
};

TEST(PriceLine, TableOfLines) {
  const PriceCase cases[] = {
      {"two decimals", "9.99", 1, 33, "1.5", {}, false, 1, "9.99", "6.69", "8.19"},
      {"a discount of a half percent", "10", 3, 12.5, "0", {}, false, 3, "30", "26.25", "26.25"},
      // 0.25 x 0.5 = 0.125, a half of a cent: to the even 0.12 (a double would not see the half
      // in every such case; the decimal value always does).
      {"a half cent goes to even", "0.25", 1, 50, "0", {}, false, 1, "0.25", "0.12", "0.12"},
      {"a half cent goes up to even", "0.35", 1, 50, "0", {}, false, 1, "0.35", "0.18", "0.18"},
      {"2.01 at half", "2.01", 1, 50, "0", {}, false, 1, "2.01", "1", "1"},
      {"quantity 0 becomes 1", "5", 0, 0, "0", {}, false, 1, "5", "5", "5"},
      {"a negative quantity stays", "5", -2, 10, "1", {}, false, -2, "-10", "-9", "-8"},
      {"a fractional quantity, its half cent to even",
       "3.33",
       2.5,
       0,
       "0",
       {},
       false,
       2.5,
       "8.325",
       "8.32",
       "8.32"},
      {"an override is the discounted price",
       "50",
       2,
       10,
       "3",
       {"90"},
       false,
       2,
       "100",
       "90",
       "93"},
      {"whole numbers round the unit cost to even",
       "12.5",
       1,
       0,
       "0",
       {},
       true,
       1,
       "12",
       "12",
       "12"},
      {"whole numbers: 13.5 to 14", "13.5", 1, 0, "0", {}, true, 1, "14", "14", "14"},
      {"whole numbers: other costs only in the total",
       "10",
       1,
       0,
       "4.5",
       {},
       true,
       1,
       "10",
       "10",
       "14"},
      {"whole numbers: the net keeps the quantity's decimals",
       "10",
       1.25,
       0,
       "0",
       {},
       true,
       1.25,
       "12.5",
       "12",
       "12"},
      {"whole numbers: the discounted price to a whole unit",
       "10",
       3,
       12.5,
       "0",
       {},
       true,
       3,
       "30",
       "26",
       "26"},
      {"whole numbers: an override is taken as it is",
       "10",
       1,
       0,
       "0.5",
       {"7.25"},
       true,
       1,
       "10",
       "7.25",
       "7.25"},
      {"no unit cost", "0", 4, 0, "2", {}, false, 4, "0", "0", "2"},
  };
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLinePriceInput in;
    in.unit_cost = C(c.unit_cost);
    in.quantity = c.quantity;
    in.discount_percent = c.discount;
    in.other_costs = C(c.other_costs);
    // Left unset when the case has none, because an override of zero would be a price of its own.
    if (c.override_price) in.override_price = C(*c.override_price);
    in.whole_numbers = c.whole_numbers;
    const TLinePrice out = PriceLine(in);
    EXPECT_EQ(out.quantity, c.quantity_after);
    // The discount comes back as it was given, even where an override sets the price: 7.25 on a
    // gross of 10 still reports 0.
    EXPECT_EQ(out.discount_percent, c.discount);
    // The expected text also goes through Currency, so both sides are formatted alike and "10"
    // matches however the amount is printed.
    EXPECT_EQ(Text(out.net_price), Text(C(c.net)));
    EXPECT_EQ(Text(out.disc_price), Text(C(c.disc)));
    EXPECT_EQ(Text(out.total), Text(C(c.total)));
    EXPECT_EQ(out.other_costs, in.other_costs);  // never rounded
  }
}

TEST(PriceLine, AnAmountThatDoesNotFitRaises) {
  TLinePriceInput in;
  // Half the largest raw value fits by itself, but a thousand times as much is about 500 times the
  // limit. The call must raise instead of returning a wrapped amount.
  in.unit_cost = Currency::FromRaw(std::numeric_limits<std::int64_t>::max() / 2);
  in.quantity = 1000;
  EXPECT_THROW(PriceLine(in), EConvertError);
}

// The discount is the share of the gross, unit cost times quantity, that the override takes off,
// as a whole percentage with ties to even. For 6.69 of 9.99 that is about 33.03, so 33.
TEST(DiscountOfOverride, TableOfOverrides) {
  struct Case {
    const char* name;
    const char* override_price;
    const char* unit_cost;
    double quantity;
    double discount;
  };
  // A gross of zero is replaced by 1, so 0.8 stands for 20 percent. The ties 12.5 and 13.5 go to
  // 12 and 14. A price above the gross gives a negative discount, and two negative amounts still
  // give a positive one: -180 of -200 is 10.
  for (const Case& c : {
           Case{"90 of 100", "90", "50", 2, 10},
           Case{"a whole percentage", "6.69", "9.99", 1, 33},
           Case{"quantity 0 takes gross 1", "0.8", "50", 0, 20},
           Case{"unit cost 0 takes gross 1", "0.5", "0", 3, 50},
           Case{"an exact half percent to even", "87.5", "100", 1, 12},
           Case{"13.5 percent to 14", "86.5", "100", 1, 14},
           Case{"above the gross", "120", "100", 1, -20},
           Case{"a negative gross", "-180", "100", -2, 10},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiscountOfOverride(C(c.override_price), C(c.unit_cost), c.quantity), c.discount);
  }
}

TEST(ReadOverride, ANumberOrNothing) {
  const FormatSettings fs = InvariantFormatSettings();
  EXPECT_EQ(ReadOverride("90", fs), C("90"));
  // Surrounding blanks are ignored and the third decimal is kept.
  EXPECT_EQ(ReadOverride(" 12.345 ", fs), C("12.345"));
  // An empty box means no override, which differs from an override of zero.
  EXPECT_EQ(ReadOverride("", fs), std::nullopt);
  EXPECT_EQ(ReadOverride("ninety", fs), std::nullopt);
  // The invariant decimal separator is the point, so the whole text is refused and not read as 12
  // or 125.
  EXPECT_EQ(ReadOverride("12,5", fs), std::nullopt);
}

}  // namespace
}  // namespace dorvik

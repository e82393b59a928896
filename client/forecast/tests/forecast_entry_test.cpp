// Adding a forecast item, its arithmetic: the entry boxes priced in their three cases, the list
// price a unit cost shows, the percentage of the plan, and the "item created" history row.
#include "client/forecast/forecast/forecast_entry.h"

#include <gtest/gtest.h>

#include "platform/db/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik::forecast {
namespace {

Currency Money(double value) { return Currency::FromDouble(value); }

// Each row gives the boxes before and after one pricing call. For the first, 3 x 1000 = 3000 less
// 12.5 % is a net of 2625. For an own price the discount is worked backwards: 900 against 2 x 500
// = 1000 gives 10.
TEST(EntryPricing, TheThreeCasesAndTheirTexts) {
  struct Case {
    const char* name;
    TEntryBoxes in;
    TPricing result;
    TEntryBoxes out;
  };
  // Two rows are less plain. With a list price of 0 the gross counts as 1, so an own price of 900
  // gives 100 - 900 x 100 = -89900 %. In the last row 32766 x 900000000000000 is about 2.9 x
  // 10^19, too much for a currency value, and the boxes must come back unchanged.
  const Case cases[] = {
      {"net from quantity, list and discount",
       {"HW-1", "3", "1000", "12.5", "", ""},
       TPricing::kPriced,
       {"HW-1", "3", "1000", "12.5", "2625", ""}},
      {"a net of 2624.5 rounds to the even 2624",
       {"HW-1", "1", "5249", "50", "", ""},
       TPricing::kPriced,
       {"HW-1", "1", "5249", "50", "2624", ""}},
      {"and 2625.5 to the even 2626",
       {"HW-1", "1", "2625.5", "0", "", ""},
       TPricing::kPriced,
       {"HW-1", "1", "2626", "0", "2626", ""}},
      {"a quantity that is no number counts 1; the list price rounded",
       {"HW-1", "two", "10.5", "x", "", ""},
       TPricing::kPriced,
       {"HW-1", "1", "10", "0", "10", ""}},
      {"no list price",
       {"HW-1", "1", "0", "5", "7", ""},
       TPricing::kNoListPrice,
       {"HW-1", "1", "0", "5", "7", ""}},
      {"a list price that is no number",
       {"HW-1", "1", "abc", "5", "", ""},
       TPricing::kNoListPrice,
       {"HW-1", "1", "abc", "5", "", ""}},
      {"own price with a part number",
       {"HW-1", "2", "500", "0", "1000", "900"},
       TPricing::kPriced,
       {"HW-1", "2", "500", "10", "900", "900"}},
      {"own price at a list price of 0: the gross counts 1",
       {"HW-1", "1", "0", "0", "", "900"},
       TPricing::kPriced,
       {"HW-1", "1", "0", "-89900", "900", "900"}},
      {"own price standing for 12.5 % rounds to 12",
       {"HW-1", "1", "1000", "0", "", "875"},
       TPricing::kPriced,
       {"HW-1", "1", "1000", "12", "875", "875"}},
      {"own price without a part number: quantity and discount only",
       {"", "x", "500", "7.5", "123", "900"},
       TPricing::kPriced,
       {"", "1", "500", "7.5", "123", "900"}},
      {"figures that do not fit",
       {"HW-1", "32766", "900000000000000", "0", "", ""},
       TPricing::kFailed,
       {"HW-1", "32766", "900000000000000", "0", "", ""}},
  };
  for (const Case& c : cases) {
    // Pricing rewrites the boxes it is given, so each case works on a copy and the table stays
    // intact.
    TEntryBoxes boxes = c.in;
    EXPECT_EQ(PriceEntryBoxes(boxes), c.result) << c.name;
    EXPECT_EQ(boxes.qty, c.out.qty) << c.name;
    EXPECT_EQ(boxes.list_price, c.out.list_price) << c.name;
    EXPECT_EQ(boxes.discount, c.out.discount) << c.name;
    EXPECT_EQ(boxes.net, c.out.net) << c.name;
    EXPECT_EQ(boxes.override_price, c.out.override_price) << c.name;
  }
}

// The comma is the decimal sign both when the boxes are read and when they are written back, as
// the discount "12,5" shows.
TEST(EntryPricing, BoxesAreReadInTheClientsFormat) {
  FormatSettings german = DefaultFormatSettings();
  german.DecimalSeparator = ',';
  german.ThousandSeparator = '.';
  TEntryBoxes boxes{"HW-1", "2", "99,5", "12,5", "", ""};
  EXPECT_EQ(PriceEntryBoxes(boxes, german), TPricing::kPriced);
  EXPECT_EQ(boxes.list_price, "100");  // 99.5 to the even 100
  EXPECT_EQ(boxes.discount, "12,5");
  // The net comes from the list price as typed, not from the rounded 100 shown in its box: 2 x 100
  // less 12.5 % would be 175.
  EXPECT_EQ(boxes.net, "174");  // 199 less 12.5 % = 174.125
}

TEST(EntryPricing, QuantityCheckListPriceAndPercentOfPlan) {
  EXPECT_EQ(ReadAddedQuantity("3"), 3);
  // Zero is the answer for anything but a usable whole number, so "1.5" is refused rather than cut
  // to 1. Pricing differs: there a quantity that is no number counts as 1.
  for (const char* none : {"", "0", "x", "1.5"}) EXPECT_EQ(ReadAddedQuantity(none), 0) << none;
  struct Cost {
    double unit_cost;
    double list;
  };
  // Halves go up here, 10.5 to 11 and 12.5 to 13, while the entry boxes round 10.5 to the even 10.
  // The two roundings must not be merged.
  for (const Cost& c : {Cost{10.5, 11}, Cost{11.5, 12}, Cost{10.4, 10}, Cost{10.6, 11},
                        Cost{12.5, 13}, Cost{0, 0}}) {
    EXPECT_EQ(ListPriceOfUnitCost(Money(c.unit_cost)), Money(c.list)) << c.unit_cost;
  }
  EXPECT_EQ(PercentOfPlan(Money(1250), Money(10000)), 12);  // 12.5 to the even 12
  // 1350 of 10000 is 13.5, and the even neighbour is 14. Together with 12.5 giving 12 this tells
  // rounding to even from rounding up or down.
  EXPECT_EQ(PercentOfPlan(Money(1350), Money(10000)), 14);
  // A plan of zero has no percentage, so the result is empty instead of a division by zero.
  EXPECT_FALSE(PercentOfPlan(Money(500), Currency()).has_value());
}

// Uses an in-memory table with one date column for each of the six stages, and appends rows for
// stages 100, 30 and 45 on the same day.
TEST(EntryHistory, TheCreationRowCarriesTheDayOfItsStage) {
  TMemoryDataSet tracker;
  for (const char* field : {"DateTrackerID", "ForecastID"}) tracker.AddColumn(field, ftString, 50);
  for (const char* field : {"At0", "At20", "At45", "At55", "At75", "At100", "CreatedOn"}) {
    tracker.AddColumn(field, ftDate);
  }
  for (const char* field : {"NewItemCreated", "SalesCycleChanged"}) {
    tracker.AddColumn(field, ftBoolean);
  }
  tracker.Open();
  const TDateTime today = EncodeDate(2026, 3, 14);
  AppendCreationRow(tracker, "F1", 100, today);
  AppendCreationRow(tracker, "F2", 30, today);
  AppendCreationRow(tracker, "F3", 45, today);
  ASSERT_EQ(tracker.RecordCount(), 3);
  // Locate moves the cursor, and the field checks that follow read from that row; without it they
  // would read whichever row was current.
  ASSERT_TRUE(tracker.Locate("ForecastID", Variant(std::string("F1")), 0));
  EXPECT_EQ(tracker.FieldByName("ForecastID").AsString(), "F1");
  // Both flags are set on a creation row, so making an item also counts as a change of its sales
  // cycle.
  EXPECT_TRUE(tracker.FieldByName("NewItemCreated").AsBoolean());
  EXPECT_TRUE(tracker.FieldByName("SalesCycleChanged").AsBoolean());
  EXPECT_EQ(tracker.FieldByName("CreatedOn").AsDateTime(), today);
  EXPECT_EQ(tracker.FieldByName("At100").AsDateTime(), today);
  EXPECT_TRUE(tracker.FieldByName("At0").IsNull());
  ASSERT_TRUE(tracker.Locate("ForecastID", Variant(std::string("F2")), 0));
  // A stage that is none of the six sets no day.
  for (const char* field : {"At0", "At20", "At45", "At55", "At75", "At100"}) {
    EXPECT_TRUE(tracker.FieldByName(field).IsNull()) << field;
  }
  ASSERT_TRUE(tracker.Locate("ForecastID", Variant(std::string("F3")), 0));
  EXPECT_EQ(tracker.FieldByName("At45").AsDateTime(), today);
  // The day goes into the column of the row's own stage; the later stage stays null.
  EXPECT_TRUE(tracker.FieldByName("At100").IsNull());
}

}  // namespace
}  // namespace dorvik::forecast

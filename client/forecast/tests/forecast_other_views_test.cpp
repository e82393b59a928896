// The consolidated forecast's SELECT texts and grid, the sum of a consolidated plan, and which
// items are overdue.
#include "client/forecast/forecast/figures/forecast_other_views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/tests/forecast_items_fixture.h"

namespace dorvik::forecast {
namespace {

using ::testing::ElementsAre;

// ConsolidatedConditions walks the users backwards and leaves "EnteredBy = " off the first name it
// writes, because the SELECT texts supply that once after their opening bracket. For ann, bob it
// returns 'bob' OR EnteredBy = 'ann'. A quote inside a name is doubled, as SQL needs.
TEST(ConsolidatedForecast, TheConditionsRunFromTheLastUserToTheFirst) {
  struct Case {
    std::vector<std::string> users;
    std::string conditions;
  };
  const Case cases[] = {
      {{"ann"}, "'ann'"},
      {{"ann", "bob"}, "'bob' OR EnteredBy = 'ann'"},
      {{"ann", "bob", "cy"}, "'cy' OR EnteredBy = 'bob' OR EnteredBy = 'ann'"},
      // A quote in a name stays part of the name.
      {{"o'neil"}, "'o''neil'"},
      // A full name without its user.
      {{"UnableToGetUsersFullName", "ann"}, "'ann' OR EnteredBy = 'UnableToGetUsersFullName'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsolidatedConditions(c.users), c.conditions);
  }
  // The brackets hold the whole OR chain together. AND binds tighter than OR, so without them the
  // conditions on deleted records would apply to the last user only. The two spaces after AND are
  // part of the expected text.
  EXPECT_EQ(ConsolidatedForecastSql({"ann", "bob"}),
            "Select * from Forecast Where (EnteredBy = 'bob' OR EnteredBy = 'ann') AND  "
            "DeletedItem <> TRUE AND RecordState <> 'Deleted Record' AND Classification <> 'L'");
  EXPECT_EQ(ConsolidatedPlanSql({"ann"}),
            "Select * from PlanForecast Where (EnteredBy = 'ann') AND RecordState <> "
            "'Deleted Record'");
}

TEST(ConsolidatedForecast, TheGridNamesWhoEnteredEachItem) {
  TRelayClientDataSet items;
  MakeForecastItems(items);
  TestItem item;
  item.id = "F1";
  item.date = EncodeDate(2005, 1, 3);
  item.month = "Jan";
  item.net = Currency::FromInt(100);
  item.entered_by = "ANN";
  AppendItem(items, item);
  item.id = "F2";
  AppendItem(items, item);
  item.id = "F3";
  item.entered_by = "BOB";
  AppendItem(items, item);
  item.id = "F4";
  item.entered_by = "ANN";
  AppendItem(items, item);
  TStringGrid grid;
  std::vector<std::string> asked;
  const std::map<std::string, std::string> names = {{"ANN", "Ann Lea"}, {"BOB", "Bob Baker"}};
  // The fill asks this callback for the name to show and the test records each question. An
  // unexpected user makes names.at throw, which fails the test.
  FillConsolidatedGrid(items, grid, FiscalMonthNames(1), 1, [&](const std::string& user) {
    asked.push_back(user);
    return names.at(user);
  });
  EXPECT_EQ(grid.Cell(kForecastIdColumn, 0), "Entered By");
  EXPECT_EQ(grid.ColWidth(kForecastIdColumn), 120);
  std::vector<std::string> column;
  // Rows 1 to 4 are the items in the order they were appended; the empty last entry is the totals
  // row, which has no owner.
  for (int row = 1; row < grid.RowCount(); ++row) column.push_back(grid.Cell(21, row));
  EXPECT_THAT(column, ElementsAre("Ann Lea", "Ann Lea", "Bob Baker", "Ann Lea", ""));
  EXPECT_EQ(grid.Cell(0, 5), "Totals");
  // Column 2 is the first fiscal month, here January: four items of 100 give 400.
  EXPECT_EQ(grid.Cell(2, 5), "400");
  // Asked again only when the owner changes from one row to the next.
  EXPECT_THAT(asked, ElementsAre("ANN", "BOB", "ANN"));
  // The twelve-month fill gives the column back its ids.
  FillTwelveMonthGrid(items, grid, FiscalMonthNames(1), 1);
  EXPECT_EQ(grid.Cell(kForecastIdColumn, 0), "ForecastID");
  EXPECT_EQ(grid.Cell(kForecastIdColumn, 1), "F1");
}

// An item is overdue when its date is strictly before today and its classification is not "B"; an
// item dated today is still in time.
TEST(ConsolidatedForecast, OverdueItemsAreThoseBeforeTodayNotBooked) {
  TRelayClientDataSet items;
  MakeForecastItems(items);
  const TDateTime today = EncodeDate(2005, 6, 15);
  struct Case {
    const char* id;
    TDateTime date;
    const char* classification;
    bool overdue;
  };
  const Case cases[] = {
      {"today", today, "F", false},          {"booked yesterday", today - 1, "B", false},
      {"tomorrow", today + 1, "P", false},   {"yesterday", today - 1, "F", true},
      {"last year", today - 365, "U", true},
  };
  for (const Case& c : cases) {
    TestItem item;
    item.id = c.id;
    item.date = c.date;
    item.classification = c.classification;
    AppendItem(items, item);
  }
  // IsOverdue reads the fields of the current record, so each case first moves the dataset to its
  // own item. The assertion stops the test when that fails, since the next check would then read
  // another row.
  for (const Case& c : cases) {
    ASSERT_TRUE(items.Locate("ForecastID", Variant(std::string(c.id)), 0));
    EXPECT_EQ(IsOverdue(items.FieldByName("Date"), items.FieldByName("Classification"), today),
              c.overdue)
        << c.id;
  }
  // A successful search leaves the dataset on the item it found. Yesterday's is the one reached,
  // though last year's is overdue too.
  ASSERT_TRUE(FindOverdueItem(items, today));
  EXPECT_EQ(items.FieldByName("ForecastID").AsString(), "yesterday");
  // The oldest item is dated exactly today - 365, so with that day as the limit nothing lies
  // before it.
  EXPECT_FALSE(FindOverdueItem(items, today - 365));
}

}  // namespace
}  // namespace dorvik::forecast

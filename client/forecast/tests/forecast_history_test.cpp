// The history rows of forecast items on a dataset in memory: which fields each update, deletion
// and loss sets, one row per update.
#include "client/forecast/forecast/forecast_history.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/db/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik::forecast {
namespace {

// These lists drive both the making of the columns and the reading of a row, so a date or flag
// field added here is created and checked at once. Their order is also the order of the names in
// the expected texts.
constexpr const char* kDays[] = {"LastUpdated", "At0",   "At20",       "At45",  "At55",
                                 "At75",        "At100", "BDate",      "PDate", "UDate",
                                 "FDate",       "LDate", "DeletedDate"};
constexpr const char* kFlags[] = {"MonthChanged", "ClassificationChanged", "SalesCycleChanged"};

// Opens an empty history table. Fields start out null, which is how SetFields can tell the ones an
// update has written.
void MakeTracker(TMemoryDataSet& tracker) {
  tracker.AddColumn("ForecastID", ftString, 50);
  tracker.AddColumn("MonthChangedTo", ftString, 3);
  for (const char* field : kDays) tracker.AddColumn(field, ftDate);
  for (const char* field : kFlags) tracker.AddColumn(field, ftBoolean);
  tracker.Open();
}

// The fields the current row sets, in the order of the lists above.
std::string SetFields(TDataSet& row) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  for (const char* field : kDays) {
    // A date counts as set when it is not null, but a flag only when it is true. A flag written as
    // False is therefore not listed.
    if (!row.FieldByName(field).IsNull()) add(field);
  }
  for (const char* field : kFlags) {
    if (row.FieldByName(field).AsBoolean()) add(field);
  }
  if (!row.FieldByName("MonthChangedTo").IsNull()) {
    add("MonthChangedTo=" + row.FieldByName("MonthChangedTo").AsString());
  }
  return text;
}

TEST(ForecastHistory, AnUpdateIsOneRowWithTheFieldsOfItsChanges) {
  struct Case {
    const char* name;
    TItemChanges changes;
    const char* fields;
  };
  // The changes are stage, class, month and whether company or project changed; empty braces mean
  // no change. Stage 100 also sets BDate, and class B sets At100, BDate and the sales cycle flag
  // even beside stage 55, whose own date is kept. A change of company or project leaves only
  // LastUpdated.
  const Case cases[] = {
      {"stage 0", {0, {}, {}, false}, "LastUpdated At0 SalesCycleChanged"},
      {"stage 20", {20, {}, {}, false}, "LastUpdated At20 SalesCycleChanged"},
      {"stage 75", {75, {}, {}, false}, "LastUpdated At75 SalesCycleChanged"},
      {"stage 100", {100, {}, {}, false}, "LastUpdated At100 BDate SalesCycleChanged"},
      {"class P", {{}, 'P', {}, false}, "LastUpdated PDate ClassificationChanged"},
      {"class U", {{}, 'U', {}, false}, "LastUpdated UDate ClassificationChanged"},
      {"class F", {{}, 'F', {}, false}, "LastUpdated FDate ClassificationChanged"},
      {"class B",
       {{}, 'B', {}, false},
       "LastUpdated At100 BDate ClassificationChanged SalesCycleChanged"},
      {"class B beside stage 55",
       {55, 'B', {}, false},
       "LastUpdated At55 At100 BDate ClassificationChanged SalesCycleChanged"},
      {"month", {{}, {}, std::string("Jul"), false}, "LastUpdated MonthChanged MonthChangedTo=Jul"},
      {"company or project", {{}, {}, {}, true}, "LastUpdated"},
      {"stage, class and month",
       {45, 'U', std::string("Dec"), true},
       "LastUpdated At45 UDate MonthChanged ClassificationChanged SalesCycleChanged "
       "MonthChangedTo=Dec"},
  };
  const TDateTime today = EncodeDate(2026, 3, 14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, so that the count of 1 below speaks for this update alone.
    TMemoryDataSet tracker;
    MakeTracker(tracker);
    ASSERT_TRUE(c.changes.Any());
    // The id has a quote in it to show that it is stored as given.
    AppendUpdateRow(tracker, "F'1", c.changes, today);
    ASSERT_EQ(tracker.RecordCount(), 1);
    // The row must be posted when the call returns, not left open for editing.
    EXPECT_EQ(tracker.State(), dsBrowse);
    EXPECT_EQ(tracker.FieldByName("ForecastID").AsString(), "F'1");
    EXPECT_EQ(SetFields(tracker), c.fields);
    for (const char* field : kDays) {
      if (!tracker.FieldByName(field).IsNull()) {
        // Each date that was set must be the day passed in, so the function may not read the clock
        // itself.
        EXPECT_EQ(tracker.FieldByName(field).AsDateTime(), today) << field;
      }
    }
  }
  // No change at all is different from a change to stage 0, which the first case above counts as
  // one.
  EXPECT_FALSE(TItemChanges{}.Any());
}

TEST(ForecastHistory, DeletionAddsARowAndALossDatesTheItemsCurrentRow) {
  const TDateTime today = EncodeDate(2026, 3, 14);
  TMemoryDataSet tracker;
  MakeTracker(tracker);
  // No row: nothing to date.
  EXPECT_FALSE(MarkHistoryLost(tracker, "F1", today));
  AppendDeletionRow(tracker, "F1", today);
  ASSERT_EQ(tracker.RecordCount(), 1);
  // A deletion sets its own date and nothing else, not even LastUpdated.
  EXPECT_EQ(SetFields(tracker), "DeletedDate");
  // The appended row becomes the current one, which the next checks rely on.
  AppendUpdateRow(tracker, "F2", TItemChanges{20, {}, {}, false}, today);
  // The current row is F2's: F1's loss dates nothing, F2's dates that row and adds none.
  EXPECT_FALSE(MarkHistoryLost(tracker, "F1", today));
  // A call that finds another item's row must leave the table as it was, without an edit left
  // open.
  EXPECT_EQ(tracker.State(), dsBrowse);
  EXPECT_TRUE(MarkHistoryLost(tracker, "F2", today));
  EXPECT_EQ(tracker.RecordCount(), 2);
  EXPECT_EQ(tracker.State(), dsBrowse);
  // The loss adds LDate to the row and keeps what the update had written there.
  EXPECT_EQ(SetFields(tracker), "LastUpdated At20 LDate SalesCycleChanged");
  EXPECT_STREQ(StageDayField(55), "At55");
  // A stage without a date column of its own gives a null pointer, so a caller has to check before
  // using the name.
  EXPECT_EQ(StageDayField(50), nullptr);
}

}  // namespace
}  // namespace dorvik::forecast

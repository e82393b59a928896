// The sales plan's arithmetic and its import into a store: boxes read as numbers, a line's value
// and the discount of an override, the year's filter, the totals over a dataset, and the plan of a
// store replaced in one transaction.
#include "client/forecast/plan/plan_figures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/testing/program_folder_fixture.h"
#include "client/forecast/plan/plan_import.h"
#include "client/forecast/stores/forecast_stores.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/db/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik::forecast {
namespace {

using ::testing::ElementsAre;

// The case tables below hold plain doubles, and this turns them into Currency so that the
// comparisons are made between exact amounts.
Currency Money(double value) { return Currency::FromDouble(value); }

TEST(PlanBoxes, TextsReadAsTheWindowReadsThem) {
  struct Quantity {
    const char* text;
    int quantity;
  };
  // Text that is not a whole number reads as a quantity of 1, "2.5" included: it is neither
  // rounded nor cut to 2. Zero and negative numbers are readable and stay as they are, so the
  // fallback must not be used as a lower limit.
  for (const Quantity& c : {Quantity{"", 1}, Quantity{"abc", 1}, Quantity{"2.5", 1},
                            Quantity{"3", 3}, Quantity{"-2", -2}, Quantity{"0", 0}}) {
    EXPECT_EQ(ReadPlanQuantity(c.text), c.quantity) << c.text;
  }
  // Unlike a quantity, an unreadable percentage or amount falls back to 0, so the line gets no
  // discount or no price.
  EXPECT_EQ(ReadPlanPercent("x"), 0);
  EXPECT_EQ(ReadPlanPercent(""), 0);
  EXPECT_EQ(ReadPlanPercent("12.5"), 12.5);
  EXPECT_EQ(ReadPlanAmount("1250.75"), Money(1250.75));
  EXPECT_EQ(ReadPlanAmount("ten"), Currency());
  struct Month {
    const char* text;
    const char* stored;
  };
  // Only the exact three-letter form is stored. Other case, a longer name or a leading blank gives
  // an empty month, so the text is neither trimmed nor folded.
  for (const Month& c : {Month{"Jan", "Jan"}, Month{"Dec", "Dec"}, Month{"jan", ""},
                         Month{"June", ""}, Month{"JAN", ""}, Month{"", ""}, Month{" Jan", ""}}) {
    EXPECT_EQ(ReadPlanMonth(c.text), c.stored) << c.text;
  }
  struct Year {
    const char* text;
    bool valid;
  };
  // The bounds are 1 and 9999 inclusive, and the whole text must be a number: "20a5" is refused,
  // not read as 20.
  for (const Year& c :
       {Year{"20a5", false}, Year{"0", false}, Year{"", false}, Year{"10000", false},
        Year{"-5", false}, Year{"2016", true}, Year{"1", true}, Year{"9999", true}}) {
    // No valid text here stands for -1, so a year that was accepted but not handed back fails the
    // comparison below.
    int year = -1;
    EXPECT_EQ(ReadPlanYear(c.text, year), c.valid) << c.text;
    if (c.valid) EXPECT_EQ(year, std::stoi(c.text));
  }
}

TEST(PlanLinePrices, ValuesAndOverrideDiscounts) {
  struct Value {
    double list_price;
    int quantity;
    double discount;
    double value;
  };
  // A line's value is price times quantity less the discount, rounded to a whole amount with
  // halves going to the even neighbour. 99.99 x 3 less 12.5% is 262.47, hence 262; 0.5 x 5 is 2.5
  // and gives 2, while 0.5 x 7 is 3.5 and gives 4.
  const Value values[] = {
      {99.99, 3, 0, 300}, {99.99, 3, 12.5, 262}, {200, 3, 10, 540},
      {0.5, 5, 0, 2},     {0.5, 7, 0, 4},        {500, 0, 0, 0},
      {10, 1, 0, 10},     {-2.5, 1, 0, -2},      {1250.75, 1, 0, 1251},
  };
  for (const Value& c : values) {
    EXPECT_EQ(PlanLineValue(Money(c.list_price), c.quantity, c.discount), Money(c.value))
        << c.list_price << " x " << c.quantity << " less " << c.discount;
  }
  struct Override {
    double override_value, list_price;
    int quantity;
    double discount;
  };
  // The discount is the percentage by which the override lies below list price times quantity: 900
  // against 500 x 2 is 10. When that product is 0, the whole product is replaced by 1, not just
  // the zero factor, so 300 against 200 x 0 gives (1 - 300) x 100 = -29900. An override above the
  // product gives a negative discount.
  const Override overrides[] = {
      {900, 500, 2, 10},      // the Part's own case
      {50, 0, 1, -4900},      // no list price: the divisor is 1
      {300, 200, 0, -29900},  // no quantity: the divisor is 1
      {0, 100, 1, 100},       // an override that is no number reads as 0
      {87.5, 100, 1, 12},     // 12.5 to the even neighbour
  };
  for (const Override& c : overrides) {
    EXPECT_EQ(PlanOverrideDiscount(Money(c.override_value), Money(c.list_price), c.quantity),
              c.discount)
        << c.override_value;
  }
  // Halves go to the even neighbour here too, so 1234.5 goes down and 1235.5 goes up. The digits
  // carry no thousands separator.
  EXPECT_EQ(WholeDigits(Money(1234.5)), "1234");
  EXPECT_EQ(WholeDigits(Money(1235.5)), "1236");
  EXPECT_EQ(WholeDigits(Money(-50)), "-50");
  EXPECT_EQ(WholeDigits(Money(1234567.25)), "1234567");
}

TEST(PlanYearFilter, TheClientsDatesOrTheEngines) {
  FormatSettings fs;
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '/';
  // The flag picks the date notation: false follows the format settings passed in, true writes
  // year-month-day whatever those settings say. Both ends of the year are included.
  EXPECT_EQ(PlanYearFilterText(2026, false, fs),
            "Date >= '01/01/2026' AND Date <= '31/12/2026' AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(PlanYearFilterText(2026, true, fs),
            "Date >= '2026-01-01' AND Date <= '2026-12-31' AND RecordState <> 'Deleted Record'");
}

// A memory dataset of plan lines (Qty, Value).
class PlanLines {
 public:
  // Columns have to be declared before the set is opened; each pair then becomes one posted row.
  PlanLines(std::initializer_list<std::pair<int, double>> lines) {
    set_.AddColumn("Qty", ftInteger);
    set_.AddColumn("Value", ftCurrency);
    set_.Open();
    for (const auto& [quantity, value] : lines) {
      set_.Append();
      set_.FieldByName("Qty").SetAsInteger(quantity);
      set_.FieldByName("Value").SetAsCurrency(Money(value));
      set_.Post();
    }
  }
  TMemoryDataSet& Set() { return set_; }

 private:
  TMemoryDataSet set_;
};

TEST(PlanTotals, SumsQuantitiesAndTheLargestValue) {
  struct Case {
    const char* name;
    // A pointer, because SumPlanLines needs a dataset it can move through while the case table
    // itself is const.
    PlanLines* lines;
    double total;
    std::int64_t quantity;
    double largest;
  };
  PlanLines three{{2, 1000}, {3, 234.5}, {5, 0}};
  PlanLines negative{{1, -50}, {4, 0}};
  PlanLines none{};
  const Case cases[] = {
      {"three lines", &three, 1234.5, 10, 1000},
      {"zero or negative values", &negative, -50, 5, 0},
      {"no lines", &none, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Fresh totals for each case, so no sum carries over from the one before.
    TPlanTotals totals;
    SumPlanLines(c.lines->Set(), totals);
    EXPECT_EQ(totals.total, Money(c.total)) << c.name;
    EXPECT_EQ(totals.quantity, c.quantity) << c.name;
    EXPECT_EQ(totals.largest, Money(c.largest)) << c.name;
  }
}

// A store's plan tables in Forecast/LocalData/Sales1/.
class PlanImport : public ProgramFolderTest {
 protected:
  // Each test starts from a store holding one plan line, L1, and one info row, I1. These are the
  // old plan that an import must replace, or must leave in place when it fails. The folder has to
  // exist before the store opens, and the tables must be created before they are opened by name.
  void SetUp() override {
    ProgramFolderTest::SetUp();
    const std::string folder = StoreFolder("Sales1");
    std::filesystem::create_directories(folder);
    store_.SetDirectory(folder);
    store_.SetDatabaseName("Sales1");
    store_.Open();
    for (const TStoreTable& table : StoreTables()) ASSERT_TRUE(CreateStoreTable("Sales1", table));
    for (auto [table, name] : {std::pair{&lines_, "PlanForecast"}, std::pair{&info_, "PlanInfo"}}) {
      table->SetDatabaseName("Sales1");
      table->SetTableName(name);
      table->Open();
    }
    AddLine(lines_, "L1", "Kestrel Aviation", 2026, 500);
    info_.Append();
    info_.FieldByName("PlanInfoID").SetAsString("I1");
    info_.FieldByName("Year").SetAsInteger(2026);
    info_.Post();
  }
  // Closes in the reverse order of SetUp: tables, then the store, then the program folder.
  void TearDown() override {
    lines_.Close();
    info_.Close();
    store_.Close();
    ProgramFolderTest::TearDown();
  }
  // Works on a store table and on a memory source alike. Committed is set to true on purpose, so
  // that a test can tell whether an import carried it over.
  static void AddLine(TDataSet& lines, const std::string& id, const std::string& company, int year,
                      double value, const std::string& state = "") {
    lines.Append();
    lines.FieldByName("PlanID").SetAsString(id);
    lines.FieldByName("Company").SetAsString(company);
    lines.FieldByName("Date").SetAsDateTime(EncodeDate(year, 1, 1));
    lines.FieldByName("Value").SetAsCurrency(Money(value));
    lines.FieldByName("Committed").SetAsBoolean(true);
    if (!state.empty()) lines.FieldByName("RecordState").SetAsString(state);
    lines.Post();
  }
  static std::vector<std::string> Ids(TDataSet& table, const char* field) {
    std::vector<std::string> ids;
    // The walk leaves the table at its end, so a caller that reads fields afterwards must position
    // it again.
    for (table.First(); !table.Eof(); table.Next())
      ids.push_back(table.FieldByName(field).AsString());
    return ids;
  }
  marl::TMarlDatabase store_;
  marl::TMarlTable lines_, info_;
};

TEST_F(PlanImport, ReplacesBothTablesAndLeavesDeletedRowsOut) {
  TMemoryDataSet source;
  source.AddColumn("PlanID", ftString, 50);
  source.AddColumn("EnteredBy", ftString, 50);
  source.AddColumn("ProjectName", ftString, 30);
  source.AddColumn("Date", ftDate);
  source.AddColumn("Company", ftString, 50);
  source.AddColumn("Product", ftString, 50);
  source.AddColumn("Qty", ftInteger);
  source.AddColumn("Value", ftCurrency);
  source.AddColumn("PartNo", ftString, 50);
  source.AddColumn("Discount", ftFloat);
  source.AddColumn("Month", ftString, 3);
  source.AddColumn("ListPrice", ftCurrency);
  source.AddColumn("Committed", ftBoolean);
  source.AddColumn("RecordState", ftString, 20);
  source.Open();
  AddLine(source, "P1", "Pennine Haulage", 2026, 1200);
  AddLine(source, "P2", "Gone Ltd", 2026, 99, "Deleted Record");
  AddLine(source, "P3", "Moorland Print", 2027, 300);
  // With true, rows marked as deleted are skipped: P2 drops out and two of three remain. The year
  // plays no part, as P3 of 2027 is kept.
  const TPlanRows rows = ReadPlanRows(source, kPlanLineFields, true);
  ASSERT_EQ(rows.size(), 2u);
  // An empty list of info rows still replaces the table, so I1 goes and nothing takes its place.
  ReplacePlan(store_, lines_, rows, info_, {});
  EXPECT_THAT(Ids(lines_, "PlanID"), ElementsAre("P1", "P3"));
  lines_.First();
  EXPECT_EQ(lines_.FieldByName("Value").AsCurrency(), Money(1200));
  // Committed is not copied: a copied line is a new, open line.
  EXPECT_FALSE(lines_.FieldByName("Committed").AsBoolean());
  EXPECT_EQ(info_.RecordCount(), 0);
}

TEST_F(PlanImport, TheStoreItselfAsSourceKeepsItsPlan) {
  // Both tables are read into memory before ReplacePlan empties them. Rows fetched any later would
  // come from tables already cleared, and the plan would be lost.
  const TPlanRows lines = ReadPlanRows(lines_, kPlanLineFields, false);
  const TPlanRows info = ReadPlanRows(info_, kPlanInfoFields, false);
  ReplacePlan(store_, lines_, lines, info_, info);
  EXPECT_THAT(Ids(lines_, "PlanID"), ElementsAre("L1"));
  EXPECT_THAT(Ids(info_, "PlanInfoID"), ElementsAre("I1"));
}

TEST_F(PlanImport, AFailingRowRollsEverythingBack) {
  // The second row's date is no date: the copy fails after the tables were emptied.
  TPlanRows rows = ReadPlanRows(lines_, kPlanLineFields, false);
  rows.push_back(rows.front());
  // Values are addressed by position: 0 is the plan id and 3 the date. The first row stays valid,
  // so the failure comes on the second.
  rows.back()[0] = Variant("L2");
  rows.back()[3] = Variant("no date");
  // The info list is empty, so without a rollback I1 would be gone as well as L1.
  EXPECT_ANY_THROW(ReplacePlan(store_, lines_, rows, info_, {}));
  EXPECT_FALSE(store_.InTransaction());
  EXPECT_THAT(Ids(lines_, "PlanID"), ElementsAre("L1"));
  EXPECT_THAT(Ids(info_, "PlanInfoID"), ElementsAre("I1"));
  // And as another program reads the files.
  marl::TMarlTable fresh;
  // A second table object, opened after the failure, does not depend on anything lines_ may still
  // hold.
  fresh.SetDatabaseName("Sales1");
  fresh.SetTableName("PlanForecast");
  fresh.Open();
  EXPECT_THAT(Ids(fresh, "PlanID"), ElementsAre("L1"));
}

}  // namespace
}  // namespace dorvik::forecast

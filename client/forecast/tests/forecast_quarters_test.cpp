// The quarter, summary and knowledge-based engine views over a dataset of items: the quarter grid
// and its colours, the plan against actual, the summaries and the stage pie, the KBE figures.
#include "client/forecast/forecast/figures/forecast_quarters.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "platform/rtl/formatting.h"

namespace dorvik::forecast {
namespace {

// Stored and expected amounts go through the same conversion from double, so they can be compared
// exactly.
Currency Pounds(double value) { return Currency::FromDouble(value); }

// Each test gets an empty set of items and a fresh grid. Within a test the grid is kept from one
// fill to the next, so a refill also has to clear what the previous one left.
class QuarterViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // DefaultFormatSettings() returns the shared settings by reference. They are copied before the
    // first change so that TearDown can put them back; otherwise later tests would format with
    // these values.
    saved_ = DefaultFormatSettings();
    DefaultFormatSettings() = UsEnglishFormatSettings();
    DefaultFormatSettings().CurrencyString.clear();
    DefaultFormatSettings().CurrencyDecimals = 2;  // never the texts' decimals
    // The day-first format also shows up in the filter texts: a condition built with false as its
    // second argument writes 15 June 2005 as '15/06/2005'.
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    MakeForecastItems(items_);
  }
  void TearDown() override { DefaultFormatSettings() = saved_; }

  void Add(const TestItem& item) { AppendItem(items_, item); }
  void Filter(const std::string& filter) {
    items_.SetFilter(filter);
    items_.SetFiltered(true);
  }
  // The rows of the grid, each its non-empty cells of columns 0 .. 14 as "col:text".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < grid_.RowCount(); ++row) {
      std::string text;
      for (int col = 0; col <= kStageColumn; ++col) {
        // Leaving out the empty cells keeps the expected texts short, while a cell left over from
        // an earlier fill still appears and breaks the comparison.
        if (grid_.Cell(col, row).empty()) continue;
        if (!text.empty()) text += " ";
        text += std::to_string(col) + ":" + grid_.Cell(col, row);
      }
      rows.push_back(text);
    }
    return rows;
  }
  // The order matters. The fill empties the title row and the column setup writes the titles into
  // it, so setting up first would lose them.
  void Fill(int start_month, int quarter) {
    FillQuarterGrid(items_, grid_, FiscalMonthNames(start_month), quarter);
    SetupQuarterColumns(grid_, FiscalMonthNames(start_month), quarter);
  }

  FormatSettings saved_;
  TRelayClientDataSet items_;
  TStringGrid grid_;
};

TEST_F(QuarterViews, AQuartersItemsUnderTheirMonthsWithTheShownWholeNumbersAdded) {
  // The values stand in the order id, date, month, company, description, net price, stage,
  // classification, project and deleted flag; members left out keep their defaults.
  Add({"A1", EncodeDate(2005, 4, 1), "Apr", "Alder", "Printer", Pounds(12.5), 0, "P"});
  Add({"A2", EncodeDate(2005, 4, 2), "Apr", "Birch", "Switch", Pounds(13.5), 55, "P"});
  Add({"A3", EncodeDate(2005, 6, 2), "Jun", "Cedar", "Licence", Pounds(1235.5), 100, "B"});
  Add({"A4", EncodeDate(2005, 6, 3), "jun", "Dale", "Lower case", Pounds(7), 30, "P"});
  Add({"A5", EncodeDate(2005, 5, 3), "May", "Elm", "Flagged", Pounds(7), 30, "P", "", true});
  Add({"A6", EncodeDate(2005, 7, 3), "Jul", "Fern", "Next quarter", Pounds(7), 30, "P"});
  Add({"A7", EncodeDate(2005, 5, 9), "May", "Glen", "Stage 30", Pounds(1), 30, "P"});
  Fill(4, 1);
  // Halves go to the even number: 12.5 shows as 12, 13.5 as 14 and 1235.5 as 1236. April's total
  // is 12 + 14 = 26. A4 is missing because "jun" is not "Jun", A5 because it is flagged as
  // deleted, and A6 because July is outside the quarter.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "0:Company 1:Product 2:Apr 3:May 4:Jun 14:Sales Cycle",
                        "0:Alder 1:Printer 2:12 14:0", "0:Birch 1:Switch 2:14 14:55",
                        "0:Cedar 1:Licence 4:1236 14:100", "0:Glen 1:Stage 30 3:1 14:30",
                        "0:Totals 2:26 3:1 4:1236 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0"}));
  EXPECT_EQ(grid_.Cell(kForecastIdColumn, 3), "A3");
  EXPECT_EQ(grid_.Cell(21, 0), "ForecastID");
  for (int col = 2; col <= 4; ++col) EXPECT_EQ(grid_.ColWidth(col), kQuarterMonthWidth);
  // The totals row has figures in columns 5 to 13 too, but a quarter uses only columns 2 to 4 for
  // its months, so the others get -1 in place of a month's width.
  for (int col = 5; col <= 13; ++col) EXPECT_EQ(grid_.ColWidth(col), -1) << col;
  EXPECT_EQ(grid_.ColWidth(kForecastIdColumn), 1);
  EXPECT_EQ(grid_.ColWidth(kPercentOfPlanColumn), 125);

  // Stage colours on the background; the last row black on the info colour; stage 30 and the
  // title row the grid's own.
  const QColor info(0xff, 0xff, 0xe1);
  const QColor back(Qt::white);
  struct Case {
    int row;
    QColor text, background;
  };
  // A default QColor is invalid, which here means the style was left untouched. Rows 1 to 3 hold
  // the stages 0, 55 and 100, shown in red, green and blue.
  const Case cases[] = {{0, QColor(), QColor()},       {1, QColor(Qt::red), back},
                        {2, QColor(0, 0x80, 0), back}, {3, QColor(Qt::blue), back},
                        {4, QColor(), QColor()},       {5, QColor(Qt::black), info}};
  for (const Case& c : cases) {
    TStringCellStyle style;
    StyleQuarterCell(grid_, c.row, back, info, style);
    EXPECT_EQ(style.text, c.text) << c.row;
    EXPECT_EQ(style.background, c.background) << c.row;
  }

  // Fiscal November: "Jan" is the quarter's third month; Qtr 4 runs Aug .. Oct.
  Fill(11, 1);
  EXPECT_EQ(grid_.Cell(2, 0) + grid_.Cell(3, 0) + grid_.Cell(4, 0), "NovDecJan");
  Fill(11, 4);
  EXPECT_EQ(grid_.Cell(2, 0) + grid_.Cell(3, 0) + grid_.Cell(4, 0), "AugSepOct");

  // No item of the quarter: the emptied title row only, no totals row.
  grid_.SetCell(0, 0, "old");
  FillQuarterGrid(items_, grid_, FiscalMonthNames(4), 3);
  EXPECT_EQ(grid_.RowCount(), 1);
  EXPECT_EQ(grid_.Cell(0, 0), "");
  SetupQuarterColumns(grid_, FiscalMonthNames(4), 3);
  EXPECT_EQ(Rows(),
            std::vector<std::string>{"0:Company 1:Product 2:Oct 3:Nov 4:Dec 14:Sales Cycle"});
  // Nothing shown by the filter: the same.
  Filter("Company = 'Nobody'");
  Fill(4, 1);
  EXPECT_EQ(grid_.RowCount(), 1);
}

TEST_F(QuarterViews, APlanAgainstTheBookedBusinessOfAQuartersMonths) {
  // Fiscal January, target 1,200,000, trends 20/30/30/20; booked 50,000 in February, 40,000 in
  // April, 60,000 in May.
  Add({"B1", EncodeDate(2005, 2, 1), "Feb", "A", "P", Pounds(50000), 100, "B"});
  Add({"B2", EncodeDate(2005, 4, 1), "Apr", "A", "P", Pounds(40000), 100, "B"});
  Add({"B3", EncodeDate(2005, 5, 1), "May", "A", "P", Pounds(60000), 100, "B"});
  Add({"B4", EncodeDate(2005, 5, 1), "May", "A", "P", Pounds(900), 100, "b"});  // not booked
  const TMonthNames months = FiscalMonthNames(1);
  // The booked business is summed in two ways, by calendar month and by fiscal quarter, and
  // ComputePlanVsActual takes both because its figures draw on different ones.
  const TCalendarMonthValues by_month = SumBookedByMonth(items_);
  const TBookedToDate booked = forecast::SumBookedToDate(items_, months);
  const TQuarterTrends trends = {0.20, 0.30, 0.30, 0.20};
  // Quarter 2 is planned at 1,200,000 x 0.30 = 360,000, of which two thirds are due by its second
  // month: 240,000. The booked 40,000 + 60,000 is 41.7% of that, shown as 42. For the year,
  // quarter 1's 240,000 is added to the plan, giving 480,000, and February's 50,000 to the actual;
  // 150,000 of 480,000 is 31.25%, shown as 31.
  TPlanVsActual f = ComputePlanVsActual(1200000, trends, 2, 2, months, by_month, booked);
  EXPECT_EQ(WholeAmountText(f.month_plan), "240,000");
  EXPECT_EQ(MoneyText(f.month_actual), "100,000");
  EXPECT_EQ(WholeAmountText(f.month_percent), "42");
  EXPECT_EQ(WholeAmountText(f.ytd_plan), "480,000");
  EXPECT_EQ(MoneyText(f.ytd_actual), "150,000");
  EXPECT_EQ(WholeAmountText(f.ytd_percent), "31");
  // The third month shows the quarter's whole plan and booked total.
  f = ComputePlanVsActual(1200000, trends, 2, 3, months, by_month, booked);
  EXPECT_EQ(WholeAmountText(f.month_plan), "360,000");
  EXPECT_EQ(MoneyText(f.month_actual), "100,000");

  // A target of 0: every plan 0, the percentages the actual times 100.
  f = ComputePlanVsActual(0, trends, 1, 2, months, by_month, booked);
  EXPECT_EQ(WholeAmountText(f.month_plan), "0");
  EXPECT_EQ(WholeAmountText(f.ytd_plan), "0");
  EXPECT_EQ(WholeAmountText(f.month_percent), "5,000,000");
  EXPECT_EQ(WholeAmountText(f.ytd_percent), "5,000,000");

  // No plan for the year: the first quarter takes a quarter of the target.
  f = ComputePlanVsActual(1200, kNoPlanTrends, 1, 1, months, by_month, booked);
  EXPECT_EQ(WholeAmountText(f.month_plan), "100");
  f = ComputePlanVsActual(1200, kNoPlanTrends, 3, 1, months, by_month, booked);
  EXPECT_EQ(WholeAmountText(f.month_plan), "0");
  EXPECT_EQ(WholeAmountText(f.ytd_plan), "300");
}

TEST_F(QuarterViews, YearToDateActualsTakeTheQuartersAndMonthsTheirTableNames) {
  // Fiscal November; a booked item flagged DeletedItem counts in the quarter sums only.
  Add({"C1", EncodeDate(2005, 11, 1), "Nov", "A", "P", Pounds(1), 100, "B"});
  Add({"C2", EncodeDate(2005, 12, 1), "Dec", "A", "P", Pounds(10), 100, "B"});
  Add({"C3", EncodeDate(2006, 1, 1), "Jan", "A", "P", Pounds(100), 100, "B"});
  Add({"C4", EncodeDate(2006, 2, 1), "Feb", "A", "P", Pounds(1000), 100, "B"});
  Add({"C5", EncodeDate(2006, 2, 2), "Feb", "A", "P", Pounds(20000), 100, "B", "", true});
  Add({"C6", EncodeDate(2006, 5, 2), "May", "A", "P", Pounds(300000), 100, "B"});
  Add({"C7", EncodeDate(2006, 6, 2), "Jun", "A", "P", Pounds(4000000), 100, "B", "", true});
  const TMonthNames months = FiscalMonthNames(11);
  const TCalendarMonthValues by_month = SumBookedByMonth(items_);
  // The array counts from January at 0, so index 1 is February.
  EXPECT_EQ(by_month[1], Pounds(1000));  // Feb without the flagged item
  const TBookedToDate booked = forecast::SumBookedToDate(items_, months);
  const TQuarterTrends trends = {0.25, 0.25, 0.25, 0.25};
  struct Case {
    int quarter, position;
    double ytd;
    double month;
  };
  // At the third position of quarters 1 and 2 the year to date is still added up by month; only
  // quarters 3 and 4 use whole quarter totals there. So a flagged item can be missing from the
  // year's figure and present in the month's: at 2/1 the year has 1,111 and the month 21,000.
  const Case cases[] = {
      {1, 3, 111, 111},                  // Nov .. Jan by month
      {2, 1, 111 + 1000, 21000},         // Feb: quarter 1, then Feb by month; the month by quarter
      {2, 3, 111 + 1000, 21000},         // Apr: still the months of quarter 2 by month
      {3, 1, 21111 + 300000, 300000},    // May: quarters 1, 2, then May
      {3, 2, 21111 + 300000, 4300000},   // Jun by month: the flagged item left out
      {3, 3, 21111 + 4300000, 4300000},  // Jul: the three quarters' totals
      {4, 3, 21111 + 4300000, 0},
  };
  for (const Case& c : cases) {
    // The target of 0 makes every plan 0, leaving the actuals as the only figures of interest; the
    // trends have no effect on them.
    const TPlanVsActual f =
        ComputePlanVsActual(0, trends, c.quarter, c.position, months, by_month, booked);
    EXPECT_EQ(f.ytd_actual, Pounds(c.ytd)) << c.quarter << "/" << c.position;
    EXPECT_EQ(f.month_actual, Pounds(c.month)) << c.quarter << "/" << c.position;
  }
}

TEST(QuarterTexts, WholeHalfToEvenDiscountsToATenth) {
  FormatSettings fs = UsEnglishFormatSettings();
  fs.CurrencyString.clear();
  fs.CurrencyDecimals = 2;
  struct Case {
    double value;
    const char* whole;
    const char* discount;
  };
  // Both texts round a half to the even digit: 12.5 gives 12 but 13.5 gives 14, and at one decimal
  // 12.25 gives 12.2 but 12.35 gives 12.4. The discount text keeps its decimal for zero as well.
  const Case cases[] = {{87.6, "88", "87.6"},
                        {12.5, "12", "12.5"},
                        {13.5, "14", "13.5"},
                        {12.26, "12", "12.3"},
                        {12.25, "12", "12.2"},
                        {12.35, "12", "12.4"},
                        {1234567.5, "1,234,568", "1,234,567.5"},
                        {0, "0", "0.0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(WholeAmountText(c.value, fs), c.whole) << c.value;
    EXPECT_EQ(DiscountText(c.value, fs), c.discount) << c.value;
  }
  // The separators come from the settings passed in, not from the shared defaults or from fixed
  // characters.
  fs.ThousandSeparator = '.';
  fs.DecimalSeparator = ',';
  EXPECT_EQ(WholeAmountText(1234567, fs), "1.234.567");
  EXPECT_EQ(DiscountText(12.26, fs), "12,3");
}

TEST_F(QuarterViews, TheYearToDateSummaryAndItsMostForecastedProduct) {
  const TDateTime today = EncodeDate(2005, 6, 15);
  TestItem a{"D1", today - 10, "Jun", "Alder", "Printer", Pounds(100), 20, "P", "Apollo"};
  // Line items add up quantities, not records. An item without a quantity of its own counts as 1,
  // as the ones in the sum expected below show.
  a.qty = 3;
  a.discount = 5;
  Add(a);
  TestItem b{"D2", today - 5, "Jun", "alder", "Printer", Pounds(200), 45, "P", "apollo"};
  b.qty = 4;
  b.discount = 7.5;
  Add(b);
  TestItem c{"D3", today, "Jun", "Birch", "O'Brien Kit", Pounds(400), 75, "F", ""};
  c.discount = 7.5;  // equal: the later item wins
  Add(c);
  TestItem d{"D4", today, "Jun", "Birch", "O'Brien Kit", Pounds(800), 100, "B", ""};
  d.discount = 0;
  Add(d);
  TestItem e{"D5", today + 1, "Jun", "Cedar", "Switch", Pounds(1600), 100, "B", "Tomorrow"};
  // The largest discount sits on tomorrow's item on purpose: the year-to-date summary has to
  // ignore it, and the quarter's summary has to find it.
  e.discount = 50;
  Add(e);
  TestItem f{"D6", today - 1, "Jun", "Dale", "", Pounds(2.5), 30, "P", ""};
  f.discount = 0;
  Add(f);
  // The conditions used below begin with " And", so they continue a filter that is already there
  // and cannot stand alone.
  Filter("RecordState <> 'Deleted Record'");

  // Today's items count and tomorrow's do not. Projects and companies merge without regard to
  // letter case and keep the first spelling, so "apollo" joins "Apollo". An empty project is left
  // out, while an empty description is kept as an entry.
  const TSummaryFigures ytd = SumSummaryYtd(items_, today);
  EXPECT_EQ(ytd.line_items, 3 + 4 + 1 + 1 + 1);
  EXPECT_EQ(ytd.projects, std::vector<std::string>{"Apollo"});
  EXPECT_EQ(ytd.companies, (std::vector<std::string>{"Alder", "Birch", "Dale"}));
  EXPECT_EQ(ytd.descriptions, (std::vector<std::string>{"Printer", "O'Brien Kit", ""}));
  EXPECT_EQ(ytd.highest_description, "O'Brien Kit");
  EXPECT_EQ(ytd.highest_discount, 7.5);
  // The four totals belong to the stages 20, 45, 75 and 100 of D1 to D4. D6, at stage 30, falls
  // into none of them.
  EXPECT_EQ(ytd.stage_totals,
            (std::array<Currency, 4>{Pounds(100), Pounds(200), Pounds(400), Pounds(800)}));

  // Before today only: the printer's two items (the O'Brien kit's two are dated today).
  const std::string filter = items_.Filter();
  // This condition is strict where the summary is not: it takes only dates before the given day.
  // The printer's 100 + 200 make the 300.
  TMostForecasted most =
      FindMostForecasted(items_, ytd.descriptions, YtdMostForecastedCondition(today, false));
  EXPECT_EQ(most.state, TMostForecasted::TState::kShown);
  EXPECT_EQ(most.description, "Printer");
  EXPECT_EQ(most.value, Pounds(300));
  EXPECT_EQ(items_.Filter(), filter);
  EXPECT_TRUE(items_.Filtered());
  // Tomorrow: the kit's two items (first in the walk of equal counts is the printer).
  most = FindMostForecasted(items_, ytd.descriptions, YtdMostForecastedCondition(today + 1, false));
  EXPECT_EQ(most.description, "Printer");
  // An apostrophe stays part of the description.
  most = FindMostForecasted(items_, {"Switch", "O'Brien Kit"},
                            YtdMostForecastedCondition(today + 1, false));
  EXPECT_EQ(most.state, TMostForecasted::TState::kShown);
  EXPECT_EQ(most.description, "O'Brien Kit");
  EXPECT_EQ(most.value, Pounds(1200));
  // Descriptions match exactly: no other letter case, no "*" standing for a beginning.
  Add({"D8", today - 3, "Jun", "Elm", "printer", Pounds(1), 30, "P"});
  Add({"D9", today - 3, "Jun", "Elm", "Print*", Pounds(1), 30, "P"});
  // A "*" read as a wildcard, or a comparison blind to letter case, would match several records
  // here. Matched exactly, each description has one record, and one is not enough to be shown.
  most =
      FindMostForecasted(items_, {"Print*", "printer"}, YtdMostForecastedCondition(today, false));
  EXPECT_EQ(most.state, TMostForecasted::TState::kNone);
  // Takes the two extra items, the last ones added, out again, because the quarter's counts below
  // would otherwise include them.
  items_.Last();
  items_.Delete();
  items_.Last();
  items_.Delete();
  // A product forecast once is never the most forecasted.
  most = FindMostForecasted(items_, {"Switch"}, YtdMostForecastedCondition(today + 9, false));
  EXPECT_EQ(most.state, TMostForecasted::TState::kNone);
  // A filter the dataset cannot read: "N/A", and the filter comes back, unfiltered as it was.
  items_.SetFiltered(false);
  items_.SetFilter("Company = ");
  most = FindMostForecasted(items_, ytd.descriptions, YtdMostForecastedCondition(today, false));
  EXPECT_EQ(most.state, TMostForecasted::TState::kFailed);
  EXPECT_EQ(items_.Filter(), "Company = ");
  EXPECT_FALSE(items_.Filtered());

  // The quarter group takes tomorrow's item, counts no "None Defined" project.
  items_.SetFilter(filter);
  items_.SetFiltered(true);
  Add({"D7", today, "Jun", "Elm", "Printer", Pounds(1), 30, "P", "None Defined"});
  // The quarter is chosen by the month names alone, so dates play no part: D1 to D7 all count, and
  // their quantities 3 + 4 + 1 + 1 + 1 + 1 + 1 make 12. Tomorrow's discount of 50 now wins.
  const TSummaryFigures quarter = SumQuarterSummary(items_, {"Apr", "May", "Jun"});
  EXPECT_EQ(quarter.projects, (std::vector<std::string>{"Apollo", "Tomorrow"}));
  EXPECT_EQ(quarter.highest_description, "Switch");
  EXPECT_EQ(quarter.line_items, 12);
  // The quarter's summary leaves the stage totals at zero; only the year-to-date one fills them.
  EXPECT_EQ(quarter.stage_totals, (std::array<Currency, 4>{}));
  most = FindMostForecasted(items_, quarter.descriptions,
                            QuarterMostForecastedCondition({"Apr", "May", "Jun"}));
  EXPECT_EQ(most.description, "Printer");
  // D7 adds its 1 to the printer's 100 + 200.
  EXPECT_EQ(most.value, Pounds(301));
  EXPECT_EQ(QuarterMostForecastedCondition({"Jan", "Feb", "Mar"}),
            " And DeletedItem <> TRUE And (Month = 'Jan' Or Month = 'Feb' Or Month = 'Mar')");
  // The second argument picks the date's form: true writes year, month and day with dashes, false
  // uses the short date format set in SetUp.
  EXPECT_EQ(YtdMostForecastedCondition(today, true),
            " And DeletedItem <> TRUE And Date < '2005-06-15'");
  EXPECT_EQ(YtdMostForecastedCondition(today, false),
            " And DeletedItem <> TRUE And Date < '15/06/2005'");
}

TEST(StagePie, WholeNonZeroSlicesInAscendingOrder) {
  // Values are rounded before they are tested for zero and sorted: 0.4 becomes 0 and drops out,
  // 2.5 becomes 2 and 3.5 becomes 4. Label and colour stay with the stage wherever the slice
  // lands, so Booked comes second here with its own colour.
  const std::vector<TPieSlice> slices =
      StagePieSlices({Pounds(0.4), Pounds(2.5), Pounds(900), Pounds(3.5)});
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].label, "Opportunity/Proposal Stage");
  EXPECT_EQ(slices[0].value, Pounds(2));
  EXPECT_EQ(slices[0].colour, QColor(0, 0x80, 0));
  EXPECT_EQ(slices[1].label, "Booked");
  EXPECT_EQ(slices[1].value, Pounds(4));
  EXPECT_EQ(slices[1].colour, QColor(0, 0, 0x80));
  EXPECT_EQ(slices[2].label, "Forecast Commit");
  EXPECT_EQ(slices[2].colour, QColor(Qt::blue));
  EXPECT_EQ(StagePieSlices({Pounds(10), Pounds(0), Pounds(0), Pounds(0)})[0].colour,
            QColor(Qt::red));
  EXPECT_TRUE(StagePieSlices({}).empty());
}

TEST_F(QuarterViews, TheKnowledgeBasedEngineClassifiesEachItem) {
  const TDateTime may15 = EncodeDate(2005, 5, 15);
  struct Case {
    const char* name;
    TDateTime initial, booked;
    const char* classification;
    bool on_time, lost, out, in;
  };
  // The month first forecast is compared with the month booked: the same month is on time, a later
  // one is out, an earlier one is in. "L" in the same month counts as on time and as lost
  // together. The same month of another year is none of them, and a date of 0 stands for no date.
  const Case cases[] = {
      {"booked in the month", may15, EncodeDate(2005, 5, 3), "B", true, false, false, false},
      {"booked later", may15, EncodeDate(2005, 6, 2), "B", false, false, true, false},
      {"booked earlier", may15, EncodeDate(2005, 4, 20), "B", false, false, false, true},
      {"not booked", may15, 0, "F", false, false, false, false},
      {"lost in the month", may15, EncodeDate(2005, 5, 3), "L", true, true, false, false},
      {"a year later, same month", EncodeDate(2004, 3, 1), EncodeDate(2005, 3, 9), "B", false,
       false, false, false},
      {"never forecast nor booked", 0, 0, "P", false, false, false, false},
      {"booked, lower case", may15, EncodeDate(2005, 6, 2), "b", false, false, false, false},
  };
  // Each case starts from empty figures, so every count is 0 or 1. The total counts the item even
  // when no other figure does.
  for (const Case& c : cases) {
    TKbeFigures f;
    f.Add(Pounds(10), c.initial, c.booked, c.classification);
    EXPECT_EQ(f.total.count, 1) << c.name;
    EXPECT_EQ(f.on_time.count, c.on_time ? 1 : 0) << c.name;
    EXPECT_EQ(f.lost.count, c.lost ? 1 : 0) << c.name;
    EXPECT_EQ(f.out.count, c.out ? 1 : 0) << c.name;
    EXPECT_EQ(f.in.count, c.in ? 1 : 0) << c.name;
  }

  // Over a dataset: flagged items out; without an initial date only when it is needed.
  TestItem on_time{"K1", may15, "May", "A", "P", Pounds(300), 100, "B"};
  on_time.initial = may15;
  on_time.booked = EncodeDate(2005, 5, 3);
  Add(on_time);
  TestItem late{"K2", may15, "May", "A", "P", Pounds(100), 100, "B"};
  late.initial = may15;
  late.booked = EncodeDate(2005, 7, 3);
  Add(late);
  TestItem flagged = late;
  flagged.id = "K3";
  flagged.deleted_item = true;
  Add(flagged);
  Add({"K4", may15, "May", "A", "P", Pounds(600), 45, "P"});  // no initial date
  // With true, items lacking an initial date are left out: 300 + 100 = 400. With false K4's 600
  // joins them for 1000. The flagged K3 is missing from both.
  EXPECT_EQ(SumKbe(items_, true).total.value, Pounds(400));
  const TKbeFigures figures = SumKbe(items_, false);
  EXPECT_EQ(figures.total.value, Pounds(1000));
  grid_.SetColCount(4);
  grid_.SetRowCount(6);
  SetupKbeGrid(grid_);
  WriteKbeGrid(grid_, figures);
  // The last column is the share of the total value, not of the number of items: 300 of 1,000 is
  // 30, although it is one item of three. The total's own row has no share.
  const std::vector<std::vector<std::string>> expected = {
      {"Description", "Value", "Qty", "Value(%)"},
      {"Total Sales Forecasted", "1,000", "3", ""},
      {"Total Sales Forecasted On Time", "300", "1", "30"},
      {"Total Sales Forecasted Then Lost", "0", "0", "0"},
      {"Total Sales Forecasted Out", "100", "1", "10"},
      {"Total Sales Forecasted In", "0", "0", "0"}};
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 4; ++col) {
      EXPECT_EQ(grid_.Cell(col, row), expected[row][col]) << row << "," << col;
    }
  }
  // Only figures above zero become slices, and the total is not one of them. Unlike the stage pie
  // these are not sorted by value: On Time with 300 stands before Out with 100.
  const std::vector<TPieSlice> slices = KbePieSlices(figures);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].label, "On Time");
  EXPECT_EQ(slices[0].colour, QColor(Qt::red));
  EXPECT_EQ(slices[1].label, "Out");
  EXPECT_EQ(slices[1].colour, QColor(Qt::cyan));

  // No items: "0" everywhere, no slices, no division by 0.
  WriteKbeGrid(grid_, TKbeFigures());
  for (int row = 1; row < 6; ++row) {
    EXPECT_EQ(grid_.Cell(1, row), "0");
    EXPECT_EQ(grid_.Cell(2, row), "0");
    // Row 1 is the total, which has no share to check.
    if (row > 1) EXPECT_EQ(grid_.Cell(3, row), "0");
  }
  EXPECT_TRUE(KbePieSlices(TKbeFigures()).empty());
}

}  // namespace
}  // namespace dorvik::forecast

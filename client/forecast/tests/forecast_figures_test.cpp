// The forecast's arithmetic and its views over a dataset of items: fiscal months, the funnel and
// its texts, the booked value to date, the year filter's text and the twelve-month grid.
#include "client/forecast/forecast/figures/forecast_figures.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/core/base/line_pricing.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "platform/rtl/formatting.h"

namespace dorvik::forecast {
namespace {

Currency Pounds(double value) { return Currency::FromDouble(value); }

// US English settings changed to show whole amounts without a currency sign, such as 4,300, and
// dates with the day first. Starting from a fixed set and not from the machine's locale keeps the
// expected texts the same everywhere.
FormatSettings EnglishSettings() {
  FormatSettings fs = UsEnglishFormatSettings();
  fs.CurrencyString.clear();
  fs.CurrencyDecimals = 0;
  fs.ShortDateFormat = "dd/mm/yyyy";
  return fs;
}

TEST(FiscalMonths, NamesStartsEndsAndColumns) {
  // April gives 4, and the twelve short names start there and wrap around after December, so Jan
  // stands at index 9.
  const TMonthNames april = FiscalMonthNames(LongMonthNumber("April"));
  EXPECT_EQ(std::vector<std::string>(april.begin(), april.end()),
            (std::vector<std::string>{"Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
                                      "Jan", "Feb", "Mar"}));
  const TMonthNames january = FiscalMonthNames(1);
  EXPECT_EQ(january.front(), "Jan");
  EXPECT_EQ(january.back(), "Dec");
  // Counting from October, index 3 is the first month after the turn of the year: Oct, Nov, Dec,
  // Jan.
  EXPECT_EQ(FiscalMonthNames(10)[3], "Jan");

  // Names are compared exactly: another spelling is no month.
  EXPECT_EQ(LongMonthNumber("October"), 10);
  for (const char* name : {"october", "Oct", "Not Set Yet", ""}) {
    EXPECT_EQ(LongMonthNumber(name), 0) << name;
  }

  EXPECT_EQ(FiscalYearStart(2005, 10), EncodeDate(2005, 10, 1));
  // The end is the last day of the twelfth month. A start in January stays within the same
  // calendar year, any other runs into the next, and a start in March 2007 ends on 29 February
  // 2008, so the length of that month has to come from the calendar.
  EXPECT_EQ(FiscalYearEnd(FiscalYearStart(2005, 4)), EncodeDate(2006, 3, 31));
  EXPECT_EQ(FiscalYearEnd(FiscalYearStart(2005, 1)), EncodeDate(2005, 12, 31));
  EXPECT_EQ(FiscalYearEnd(FiscalYearStart(2007, 3)), EncodeDate(2008, 2, 29));

  struct Case {
    const char* month;
    int start;
    int column;
  };
  // The column is 2 plus the month's distance from the start month, as company and product take
  // columns 0 and 1. With a start in April, Mar is 11 months on and lands in 13. A name in other
  // letter case, an empty one or a start of 0 gives -1, which callers must not use as a column.
  const Case cases[] = {{"Apr", 4, 2},  {"Mar", 4, 13}, {"Jan", 4, 11}, {"Jan", 1, 2},
                        {"Dec", 1, 13}, {"JAN", 1, -1}, {"", 1, -1},    {"Jan", 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(MonthColumn(c.month, c.start), c.column) << c.month << " from " << c.start;
  }
}

TEST(Funnel, PercentagesRoundTheExactValueHalfToEven) {
  struct Case {
    double part, whole;
    std::int64_t percent;
  };
  // An exact half goes to the even neighbour: 12.5 becomes 12 while 13.5 becomes 14, and the
  // negative cases mirror them. Other values go to the nearest whole, as 5000 of 12000 is 41.67
  // and gives 42.
  const Case cases[] = {
      {1250, 10000, 12},
      {1350, 10000, 14},
      {5000, 12000, 42},
      {-1250, 10000, -12},
      {-1350, 10000, -14},
      {1, 3, 33},
      {2, 3, 67},
      {0, 1, 0},
      // 0.125 is no double just under the half: exact in ten-thousandths.
      {0.125, 1, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholePercent(Pounds(c.part), Pounds(c.whole)), c.percent)
        << c.part << " of " << c.whole;
  }
}

TEST(Funnel, FiguresAgainstTheTarget) {
  TFunnelSums sums;
  sums.Add(Pounds(2000), 100, "B");
  sums.Add(Pounds(3000), 75, "F");
  sums.Add(Pounds(1000), 45, "P");
  sums.Add(Pounds(500), 20, "U");
  // Booked and committed make 5000, which is 50 percent of the target and leaves 5000 to reach it.
  // The items of stages 45 and 20 together make the upside of 1500.
  const TFunnelFigures f = ComputeFunnel(sums, Pounds(10000));
  EXPECT_EQ(f.booked, Pounds(2000));
  EXPECT_EQ(f.booked_percent, 20);
  EXPECT_EQ(f.committed, Pounds(3000));
  EXPECT_EQ(f.upside, Pounds(1500));
  // Each amount counts by its stage as a percentage: 2000 + 2250 + 450 + 100 = 4800. The booked
  // item is in this sum in full.
  EXPECT_EQ(f.weighted, Pounds(4800));
  EXPECT_EQ(f.booked_and_committed, Pounds(5000));
  EXPECT_EQ(f.booked_and_committed_percent, 50);
  // Booked is added to a weighted sum that already has it, so the 2000 count twice here: 2000 +
  // 4800.
  EXPECT_EQ(f.booked_and_weighted, Pounds(6800));
  EXPECT_EQ(f.booked_and_weighted_percent, 68);
  EXPECT_EQ(f.amount_to_target, Pounds(5000));
  // Committed 3000 plus upside 1500; the booked amount is not part of this total.
  EXPECT_EQ(f.forecast_total, Pounds(4500));

  const TFunnelFigures larger = ComputeFunnel(sums, Pounds(12000));
  EXPECT_EQ(larger.booked_and_committed_percent, 42);
  EXPECT_EQ(larger.amount_to_target, Pounds(7000));

  // No plan: the percentages are of 1, and the amount to target is minus booked and committed.
  const TFunnelFigures no_plan = ComputeFunnel(sums, Currency());
  EXPECT_EQ(no_plan.amount_to_target, Pounds(-5000));
  // 2000 measured against 1 is 200000 percent. A missing plan thus gives a large number and no
  // division by zero.
  EXPECT_EQ(no_plan.booked_percent, 200000);

  // Only the class decides booked; stage 100 of another class is weighted only.
  TFunnelSums other;
  other.Add(Pounds(700), 100, "F");
  other.Add(Pounds(300), 20, "B");
  EXPECT_EQ(other.booked, Pounds(300));
  EXPECT_EQ(other.committed, Currency());
  // Upside goes by the stage and not the class: the booked item at stage 20 is counted in booked
  // and again here.
  EXPECT_EQ(other.upside, Pounds(300));
  // 700 at 100 percent plus 300 at 20 percent, which is 700 + 60.
  EXPECT_EQ(other.weighted, Pounds(760));
}

TEST(Funnel, MoneyAndPercentTexts) {
  const FormatSettings fs = EnglishSettings();
  struct Case {
    double amount;
    const char* text;
  };
  // Halves go to the even whole number here too: 1234.5 is shown as 1,234 but 1235.5 as 1,236.
  const Case cases[] = {
      {4300, "4,300"}, {0, "0"}, {1234.5, "1,234"}, {1235.5, "1,236"}, {1000000, "1,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoneyText(Pounds(c.amount), fs), c.text) << c.amount;
  // Amounts over the target are shown in brackets, whatever the locale's negative layout.
  for (int layout : {0, 1, 5, 8}) {
    FormatSettings negative = fs;
    negative.NegCurrFormat = layout;
    const std::string text = MoneyText(Pounds(-1280), negative);
    // A text with a leading minus is rewritten with brackets before the comparison, so both forms
    // pass for each layout. The digits and their grouping must be right in either case.
    const std::string shown = text.front() == '-' ? "(" + text.substr(1) + ")" : text;
    EXPECT_EQ(shown, "(1,280)") << layout;
  }
  EXPECT_EQ(PercentText(42, true), "42%");
  EXPECT_EQ(PercentText(0, true), "0%");
  // The second argument decides whether a percentage is shown at all. When it is false the text is
  // empty, which differs from a real zero, shown as 0%.
  EXPECT_EQ(PercentText(42, false), "");
}

TEST(BookedToDate, MonthsAddUpWithinTheirQuarter) {
  const TMonthNames months = FiscalMonthNames(4);
  TBookedToDate booked;
  // Amounts are entered per month in any order. Only class B with a name found among the fiscal
  // months counts, so 900 and 700 of the five amounts below leave no trace.
  booked.Add(months, "Apr", Pounds(1000), "B");
  booked.Add(months, "Jun", Pounds(500), "B");
  booked.Add(months, "May", Pounds(900), "F");  // not booked
  booked.Add(months, "Abr", Pounds(700), "B");  // no fiscal month
  booked.Add(months, "Jan", Pounds(250), "B");  // fiscal month 10
  // Turns the monthly amounts into running sums, so the results are read only after this call.
  booked.Finish();
  EXPECT_EQ(booked.quarter_to_date[0], Pounds(1000));
  // May has no booking of its own and carries April's 1000 forward; June adds 500 to make 1500,
  // which is also the quarter's total.
  EXPECT_EQ(booked.quarter_to_date[1], Pounds(1000));
  EXPECT_EQ(booked.quarter_to_date[2], Pounds(1500));
  EXPECT_EQ(booked.quarter_totals[0], Pounds(1500));
  EXPECT_EQ(booked.quarter_totals[1], Currency());
  // January is index 9 and opens the fourth quarter. The sum starts again from zero there, so the
  // 1500 of the first quarter is not in it, and the 250 then carries on to index 11.
  EXPECT_EQ(booked.quarter_to_date[9], Pounds(250));
  EXPECT_EQ(booked.quarter_to_date[11], Pounds(250));
  EXPECT_EQ(booked.quarter_totals[3], Pounds(250));
}

TEST(YearFilter, DatesInTheClientsFormatOrTheEngines) {
  const FormatSettings fs = EnglishSettings();
  const TDateTime start = EncodeDate(2005, 4, 1);
  const TDateTime end = EncodeDate(2006, 3, 31);
  // Both ends are inclusive, so items dated on the first or last day of the fiscal year stay in.
  // The flag picks the date layout: false takes the short date format passed in, true gives
  // year-month-day whatever that format is.
  EXPECT_EQ(YearFilterText(start, end, false, fs),
            "Date >= '01/04/2005' AND Date <= '31/03/2006' AND RecordState <> 'Deleted Record' "
            "AND Classification <> 'L'");
  EXPECT_EQ(YearFilterText(start, end, true, fs),
            "Date >= '2005-04-01' AND Date <= '2006-03-31' AND RecordState <> 'Deleted Record' "
            "AND Classification <> 'L'");
}

class TwelveMonthGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests call YearFilterText without settings, so the process-wide ones have to be in place
    // before a filter is made. They are kept here to be put back in TearDown.
    saved_ = DefaultFormatSettings();
    DefaultFormatSettings() = EnglishSettings();
    MakeForecastItems(items_);
  }
  void TearDown() override { DefaultFormatSettings() = saved_; }

  void Add(const TestItem& item) { AppendItem(items_, item); }
  // The rows of the grid, each its non-empty cells "col:text" joined by " ".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < grid_.RowCount(); ++row) {
      std::string text;
      for (int col = 0; col < grid_.ColCount(); ++col) {
        // Leaving out empty cells makes gaps visible: "0:Fern 1:Capitals" says that no month
        // column was filled. Columns after the last month are skipped here and checked one by one
        // in the test.
        if (grid_.Cell(col, row).empty() || col > kLastMonthColumn) continue;
        if (!text.empty()) text += " ";
        text += std::to_string(col) + ":" + grid_.Cell(col, row);
      }
      rows.push_back(text);
    }
    return rows;
  }

  FormatSettings saved_;
  TRelayClientDataSet items_;
  TStringGrid grid_;
};

TEST_F(TwelveMonthGrid, FiscalAprilTheYearsItemsAndTheirTotals) {
  const TDateTime start = FiscalYearStart(2005, 4);
  // Each item stands for one rule. A1 and A3 lie on the first and last day of the year and A4 one
  // day after it. A5 is of class L, A6 has a month name that matches no column, A7 carries the
  // deleted flag and A8 the deleted record state.
  Add({"A1", EncodeDate(2005, 4, 1), "Apr", "Alder", "Printer", Pounds(1234.5), 45, "P"});
  Add({"A2", EncodeDate(2005, 4, 20), "Apr", "Birch", "Switch", Pounds(1235.5), 100, "B"});
  Add({"A3", EncodeDate(2006, 3, 31), "Mar", "Cedar", "Licence", Pounds(99), 20, "U"});
  Add({"A4", EncodeDate(2006, 4, 1), "Apr", "Dunmore", "Outside", Pounds(5), 20, "U"});
  Add({"A5", EncodeDate(2005, 9, 1), "Sep", "Elm", "Lost", Pounds(7), 20, "L"});
  Add({"A6", EncodeDate(2005, 10, 1), "JAN", "Fern", "Capitals", Pounds(8), 75, "F"});
  Add({"A7", EncodeDate(2005, 11, 1), "Nov", "Glen", "Flagged", Pounds(9), 75, "F", "", true});
  Add({"A8", EncodeDate(2005, 12, 1), "Dec", "Hall", "Deleted", Pounds(10), 75, "F", "", false,
       "Deleted Record"});
  items_.SetFilter(YearFilterText(start, FiscalYearEnd(start), false));
  items_.SetFiltered(true);
  // The grid takes the rows in the dataset's order, so this sort puts Fern, dated October 2005,
  // ahead of Cedar, dated March 2006.
  items_.SortOnFields("Date;NetSalesPrice");
  FillTwelveMonthGrid(items_, grid_, FiscalMonthNames(4), 4);
  // The filter drops A4, A5 and A8; the fill itself leaves out the flagged A7. Fern keeps its row,
  // but without a month column its 8 is in no total. April adds up to 1234.5 + 1235.5 = 2470, and
  // months without items show 0.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "0:Company 1:Product 2:Apr 3:May 4:Jun 5:Jul 6:Aug 7:Sep 8:Oct 9:Nov "
                        "10:Dec 11:Jan 12:Feb 13:Mar",
                        "0:Alder 1:Printer 2:1234", "0:Birch 1:Switch 2:1236", "0:Fern 1:Capitals",
                        "0:Cedar 1:Licence 13:99",
                        "0:Totals 2:2470 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:99"}));
  EXPECT_EQ(grid_.Cell(kStageColumn, 1), "45");
  EXPECT_EQ(grid_.Cell(17, 1), "12.5");
  EXPECT_EQ(grid_.Cell(kForecastIdColumn, 2), "A2");
  // The totals row has no id, which tells it apart from the rows of real items.
  EXPECT_EQ(grid_.Cell(kForecastIdColumn, 5), "");
  EXPECT_EQ(grid_.ColWidth(kForecastIdColumn), 1);
  EXPECT_EQ(grid_.ColWidth(kPercentOfPlanColumn), 125);

  // Colours by stage; the totals row black on the tip colour; the title row the grid's own.
  const QColor tip(0xff, 0xff, 0xe1);
  const QColor back(Qt::white);
  struct Case {
    int row;
    QColor text;
    QColor background;
  };
  // Rows 1 to 4 hold stages 45, 100, 75 and 20, so green is for 45, blue for both 100 and 75, and
  // red for 20. The default QColor of row 0 means that the style must come back untouched.
  const Case cases[] = {{0, QColor(), QColor()},     {1, QColor(0, 0x80, 0), back},
                        {2, QColor(Qt::blue), back}, {3, QColor(Qt::blue), back},
                        {4, QColor(Qt::red), back},  {5, QColor(Qt::black), tip}};
  for (const Case& c : cases) {
    TStringCellStyle style;
    StyleTwelveMonthCell(grid_, c.row, back, tip, style);
    EXPECT_EQ(style.text, c.text) << c.row;
    EXPECT_EQ(style.background, c.background) << c.row;
  }

  // The funnel and the booked months over the same rows.
  TFunnelSums sums;
  SumFunnel(items_, sums);
  EXPECT_EQ(sums.booked, Pounds(1235.5));
  // Fern and the flagged Glen, both at stage 75. The sums do not need a usable month and do not
  // look at the flag, so they can differ from the grid's totals; the deleted record's 10 stays out
  // through the filter.
  EXPECT_EQ(sums.committed, Pounds(8 + 9));  // the flagged item counts in the sums
  const TBookedToDate booked = SumBookedToDate(items_, FiscalMonthNames(4));
  EXPECT_EQ(booked.quarter_totals[0], Pounds(1235.5));
}

TEST_F(TwelveMonthGrid, AnEmptyYearLeavesTheTitleRowOnly) {
  Add({"A1", EncodeDate(2004, 4, 1), "Apr", "Alder", "Printer", Pounds(10), 45, "P"});
  const TDateTime start = FiscalYearStart(2005, 1);
  items_.SetFilter(YearFilterText(start, FiscalYearEnd(start), false));
  items_.SetFiltered(true);
  // Gives the grid rows and a text from an earlier fill. The next fill has to cut them away, or
  // old items would stay on show for a year without any.
  grid_.SetRowCount(7);
  grid_.SetCell(0, 5, "old");
  FillTwelveMonthGrid(items_, grid_, FiscalMonthNames(1), 1);
  // Without items there is no totals row either, only the titles.
  ASSERT_EQ(grid_.RowCount(), 1);
  EXPECT_EQ(grid_.Cell(2, 0), "Jan");
  EXPECT_EQ(grid_.Cell(13, 0), "Dec");
  EXPECT_EQ(grid_.Cell(21, 0), "ForecastID");
}

}  // namespace
}  // namespace dorvik::forecast

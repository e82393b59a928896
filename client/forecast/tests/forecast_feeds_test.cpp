// What the forecast window writes and prints apart from the window: the report feeds byte for
// byte, the CSV export of a dataset, and the two reports laid out over rows made of grid cells.
#include "client/forecast/forecast/figures/forecast_feeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "client/forecast/forecast/rep_forecast.h"
#include "platform/db/memory_dataset.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik::forecast {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Gives a test a directory of its own and removes it, with everything in it, when the object goes
// out of scope. That also happens when an ASSERT ends the test early, so one test never finds
// another's files.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the real name over the six X characters in place, so the pattern has to be a
    // writable string and not a literal or a const one.
    std::string pattern = (fs::temp_directory_path() / "forecast-feeds-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error_code, remove_all reports a failure through the argument. The throwing form
    // could let an exception out of a destructor, which would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The dollar ends a cell and does not merely separate two of them, so a row has as many dollars as
// cells. Three empty cells give "$$$" and a filled last cell is still followed by one. A reader
// that splits on the dollar therefore has to expect an empty piece at the line's end.
TEST(ReportFeeds, EachCellThenADollarAndCrLfAfterEveryLine) {
  struct Case {
    const char* name;
    TCellRows rows;
    std::string feed;
  };
  const Case cases[] = {
      {"no data row: an empty file", {}, ""},
      {"empty cells give lone delimiters", {{"", "", ""}}, "$$$\r\n"},
      {"rows in order, the totals row like the others",
       {{"Kestrel Aviation", "Laser Printer", "1000", "", "45"}, {"Totals", "", "1000", "0", ""}},
       "Kestrel Aviation$Laser Printer$1000$$45$\r\nTotals$$1000$0$$\r\n"},
      {"a dollar inside a cell and any UTF-8 stand as they are",
       {{"A$B Ltd", "Caf\xC3\xA9 \"Deluxe\"", "12"}},
       "A$B Ltd$Caf\xC3\xA9 \"Deluxe\"$12$\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportFeedText(c.rows), c.feed) << c.name;
  }
  // A row of the 22-column grids holds 22 delimiters, the last one ending the line.
  const std::string line = ReportFeedLine(std::vector<std::string>(22, "x"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '$'), 22);
  // Checks the very end of the line: the last cell's text, its own delimiter, then CR and LF with
  // nothing between them.
  EXPECT_EQ(line.substr(line.size() - 4), "x$\r\n");
}

TEST(ReportFeeds, TheFileIsReplacedWholeAndAFailureRaises) {
  TempFolder folder;
  const std::string path = folder.File(kTwelveMonthFeedFile);
  WriteReportFeed(path, {{"a", "b"}, {"c", "d"}});
  // A second report never sees the rows of the first.
  WriteReportFeed(path, {{"e"}});
  // The first report took 12 bytes and this one takes 4. Appending, or writing over the old bytes
  // without cutting the file, would leave "c$d$" or part of it behind the new line.
  EXPECT_EQ(ReadFileBytes(path), "e$\r\n");
  // A report without rows still has to replace the file. Skipping the write would leave "e" there
  // to be taken for the current report.
  WriteReportFeed(path, {});
  EXPECT_EQ(ReadFileBytes(path), "");
  struct stat info {};
  // An ASSERT and not an EXPECT, because the mode read next means nothing if stat failed.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode. What is left must be read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The folder "missing" is never created, so the file cannot be opened. The caller has to learn
  // of that through the exception, since the call gives no result to check.
  EXPECT_THROW(WriteReportFeed(folder.File("missing/FCastQtr.txt"), {{"a"}}), EOSError);
}

// A dataset with a field of each kind the export writes.
class CsvExport : public ::testing::Test {
 protected:
  // The order of the columns is the order in which the header and the values are expected. The
  // format settings are filled in here and handed to the export, so the expected text does not
  // depend on the locale of the machine that runs the test.
  void SetUp() override {
    items_.AddColumn("ForecastID", ftString, 50);
    items_.AddColumn("Company", ftString, 50);
    items_.AddColumn("Date", ftDate);
    items_.AddColumn("DateSaved", ftDateTime);
    items_.AddColumn("Qty", ftInteger);
    items_.AddColumn("DiscPercent", ftFloat);
    items_.AddColumn("NetSalesPrice", ftCurrency);
    items_.AddColumn("DeletedItem", ftBoolean);
    items_.Open();
    fs_.ShortDateFormat = "dd/mm/yyyy";
    fs_.DateSeparator = '/';
    fs_.LongTimeFormat = "hh:nn:ss";
    fs_.TimeSeparator = ':';
    // A decimal comma is the hard case for a comma-separated file: 12.5 becomes 12,5 and stays one
    // field only because the value is quoted.
    fs_.DecimalSeparator = ',';
    // A thousands separator is set although no expected value has one. Quantity 1200 must come out
    // as 1200 and not as 1.200, so grouping that crept into the export would fail the test.
    fs_.ThousandSeparator = '.';
  }
  // Appends and posts one row. Only the id, company, discount and deleted flag vary; dates,
  // quantity and price are the same in each row, so expected lines differ just in those four
  // places.
  void Add(const std::string& id, const std::string& company, double disc, bool deleted) {
    items_.Append();
    items_.FieldByName("ForecastID").SetAsString(id);
    items_.FieldByName("Company").SetAsString(company);
    items_.FieldByName("Date").SetAsDateTime(EncodeDate(2005, 3, 4));
    // A TDateTime counts days, with the time of day as the fraction, so a date and a time can be
    // added. The day differs from the one in Date, so that mixing up the two columns would show.
    items_.FieldByName("DateSaved").SetAsDateTime(EncodeDate(2005, 3, 1) + EncodeTime(9, 30, 5, 0));
    items_.FieldByName("Qty").SetAsInteger(1200);
    items_.FieldByName("DiscPercent").SetAsFloat(disc);
    items_.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromDouble(2625.5));
    items_.FieldByName("DeletedItem").SetAsBoolean(deleted);
    items_.Post();
  }

  TMemoryDataSet items_;
  FormatSettings fs_;
};

TEST_F(CsvExport, QuotedNamesAndValuesCrLfAndNoTrailingComma) {
  Add("F1", "Kestrel Aviation", 12.5, false);
  Add("F2", "The \"Best\" Shop, Ltd", 0, true);
  // Leaves the cursor on the second row before the export. The export must still begin with F1, so
  // it cannot start from the current row, and the last check wants the cursor back on F2.
  items_.First();
  items_.Next();
  // Numbers and booleans are quoted like strings. The date field gives the day alone, while the
  // date-time field adds a space and the time: 1 March 2005 at 9:30:05 becomes 01/03/2005
  // 09:30:05. A discount of 0 prints as a bare 0 without decimals.
  EXPECT_EQ(CsvText(items_, fs_),
            "\"ForecastID\",\"Company\",\"Date\",\"DateSaved\",\"Qty\",\"DiscPercent\","
            "\"NetSalesPrice\",\"DeletedItem\"\r\n"
            "\"F1\",\"Kestrel Aviation\",\"04/03/2005\",\"01/03/2005 09:30:05\",\"1200\","
            "\"12,5\",\"2625,5\",\"False\"\r\n"
            // Inner quotes doubled, so that a reader of the file sees one field.
            "\"F2\",\"The \"\"Best\"\" Shop, Ltd\",\"04/03/2005\",\"01/03/2005 09:30:05\","
            "\"1200\",\"0\",\"2625,5\",\"True\"\r\n");
  // The dataset is back on the row it was on.
  EXPECT_EQ(items_.FieldByName("ForecastID").AsString(), "F2");
}

TEST_F(CsvExport, NullsAreEmptyAndTheFilterHolds) {
  Add("F1", "Kestrel Aviation", 1, false);
  // Only the id is set before the post, which leaves the seven other fields null, among them
  // dates, numbers and the boolean.
  items_.Append();
  items_.FieldByName("ForecastID").SetAsString("F2");
  items_.Post();
  Add("F3", "Skipped", 1, false);
  items_.SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("ForecastID").AsString() != "F3"; });
  // The handler takes effect with this switch. From here on F3 is hidden from anything that walks
  // the dataset, the export included.
  items_.SetFiltered(true);
  const std::string text = CsvText(items_, fs_);
  // The line ends on both sides are part of the searched text, so the whole row is pinned down:
  // seven empty quoted values, no more and no fewer. A null boolean must not turn into False, nor
  // a null number into 0.
  EXPECT_THAT(text, ::testing::HasSubstr("\r\n\"F2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Skipped")));
}

TEST(CsvExportMemo, AMemoIsTheBareWordAndAFailedWriteRaises) {
  TMemoryDataSet items;
  items.AddColumn("ForecastID", ftString, 10);
  items.AddColumn("Notes", ftMemo);
  items.Open();
  items.Append();
  items.FieldByName("ForecastID").SetAsString("F1");
  items.FieldByName("Notes").SetAsString("a \"long\" note");
  items.Post();
  // Default settings are enough here, as neither column holds a date or a number.
  FormatSettings fs;
  // The memo's own text is not exported. Its place is taken by the word ftMemo without quotes,
  // while the column's name in the header is quoted like any other.
  EXPECT_EQ(CsvText(items, fs), "\"ForecastID\",\"Notes\"\r\n\"F1\",ftMemo\r\n");

  TempFolder folder;
  const std::string path = folder.File("out.csv");
  // Puts other content in place first, so the next call has to replace a file and not just create
  // one.
  WriteFileReplacing(path, "old");
  WriteForecastCsv(items, path, fs);
  EXPECT_EQ(ReadFileBytes(path), "\"ForecastID\",\"Notes\"\r\n\"F1\",ftMemo\r\n");
  // A name below a file cannot be written: the export raises and writes nothing.
  EXPECT_THROW(WriteForecastCsv(items, folder.File("out.csv/inner.csv"), fs), EOSError);
  // The failed export was aimed at a path below this file, so the file itself must still hold the
  // earlier result.
  EXPECT_EQ(ReadFileBytes(path), "\"ForecastID\",\"Notes\"\r\n\"F1\",ftMemo\r\n");
}

// ==== The reports ===============================================================================

class ForecastReports : public ::testing::Test {
 protected:
  // The reports take their date format from the process-wide settings and the printed date from
  // the clock. Both are pinned, which makes the expected date 15/06/2005. The settings are saved
  // first because other tests in the same program share them.
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    DefaultFormatSettings().DateSeparator = '/';
    clock_ =
        std::make_unique<ScopedClockOverride>(EncodeDate(2005, 6, 15) + EncodeTime(10, 0, 0, 0));
  }
  // Puts the shared settings back. The clock needs no line here: the override belongs to the
  // fixture object, which GoogleTest makes anew for each test and destroys after it.
  void TearDown() override { DefaultFormatSettings() = saved_; }

  // A 22-cell row: company, product, month values from position 2, discount at 17.
  static std::vector<std::string> Row(const std::string& company, const std::string& product,
                                      std::vector<std::string> months, const std::string& disc) {
    // All 22 cells exist from the start as empty strings, so a cell not set below prints as
    // nothing and keeps its position.
    std::vector<std::string> cells(22);
    cells[0] = company;
    cells[1] = product;
    // Month i goes to cell 2 + i, so "10", "20", "30" fill cells 2 to 4. Twelve values reach cell
    // 13; a thirteenth would land in cell 14 and be overwritten by the next line.
    for (std::size_t i = 0; i < months.size(); ++i) cells[2 + i] = months[i];
    cells[14] = "45";
    cells[15] = "HW-1";
    cells[17] = disc;
    cells[21] = "F1";
    return cells;
  }

  FormatSettings saved_;
  std::unique_ptr<ScopedClockOverride> clock_;
};

TEST_F(ForecastReports, TheTwelveMonthReportPrintsTheCellsUnderFiscalTitles) {
  TReport report(kTwelveMonthReportName);
  // The layout is built first, then the rows are attached as a pipeline and the values set, and
  // PreparePages comes last because it draws from all three.
  BuildTwelveMonthReport(report);
  const TCellRows cells = {Row("A$B Ltd", "Laser Printer", {"1000", "", "250"}, "12.5"),
                           Row("Totals", "", {"1000", "0", "250"}, "")};
  std::unique_ptr<TDataSet> rows = MakeReportRows(TwelveMonthRowFields(), cells);
  // The report gets a plain pointer and the test keeps ownership, so the dataset has to live until
  // the pages have been prepared.
  report.AddPipeline(kTwelveMonthPipeline, rows.get());
  TTwelveMonthReportValues values;
  values.year = "2005";
  values.user = "Anna Berg";
  values.region = "North";
  values.funnel = {"50,000", "1,000", "2",     "3,000", "6", "(47,000)",
                   "2,000",  "500",   "1,800", "800",   "4"};
  values.months = {"Apr", "May", "Jun", "Jul", "Aug", "Sep",
                   "Oct", "Nov", "Dec", "Jan", "Feb", "Mar"};
  SetTwelveMonthReportValues(report, values);

  EXPECT_GT(report.Page().width, report.Page().height) << "landscape";
  EXPECT_DOUBLE_EQ(report.Page().margin_left, 6.35);
  const auto& pages = report.PreparePages();
  // Stops the test unless there is exactly one page, as pages[0] is read right after.
  ASSERT_EQ(pages.size(), 1u);
  const TDrawnPage& page = pages[0];
  EXPECT_NE(page.FindText("12 Month Report"), nullptr);
  for (const char* text : {"2005", "Anna Berg", "North", "15/06/2005", "50,000", "(47,000)",
                           "Booked And Weighted Forecast (%)", "Disc (%)"}) {
    EXPECT_TRUE(page.ContainsText(text)) << text;
  }
  // The first month column is titled with the fiscal start month and prints grid column 2.
  const TDrawnElement* first_title = page.FindText("Apr");
  ASSERT_NE(first_title, nullptr);
  EXPECT_EQ(first_title->item, "ppTitleMonth1");
  std::vector<std::string> first_month;
  for (const TDrawnElement* e : page.ElementsOf("ppDBTextMonth1")) first_month.push_back(e->text);
  // One element per row of cells: the first 1000 is the item's, the second the totals row's, which
  // goes through the same detail line.
  EXPECT_THAT(first_month, ElementsAre("1000", "1000"));
  // The third month prints cell 4. The item's second month is empty, and this shows that an empty
  // cell does not pull the later months to the left.
  std::vector<std::string> third_month;
  for (const TDrawnElement* e : page.ElementsOf("ppDBTextMonth3")) third_month.push_back(e->text);
  EXPECT_THAT(third_month, ElementsAre("250", "250"));
  // A "$" in a company prints as it stands.
  ASSERT_FALSE(page.ElementsOf("ppCompanyMemo").empty());
  EXPECT_EQ(page.ElementsOf("ppCompanyMemo").front()->text, "A$B Ltd");
  EXPECT_EQ(page.ElementsOf("ppDBTextDisc").front()->text, "12.5");
}

TEST_F(ForecastReports, TheQuarterReportNamesItsQuarterAndMonths) {
  TReport report(kQuarterReportName);
  BuildQuarterReport(report);
  std::unique_ptr<TDataSet> rows = MakeReportRows(
      QuarterRowFields(), {Row("Kestrel Aviation", "Laser Printer", {"10", "20", "30"}, "5")});
  report.AddPipeline(kQuarterPipeline, rows.get());
  TQuarterReportValues values;
  // The number goes into the title "Quarter 2 Report". July to September fit it as the second
  // quarter of a year that starts in April.
  values.quarter = 2;
  values.year = "2005";
  values.target = "12,500";
  values.month = "Jul";
  values.plan = "4,000";
  values.actual = "1,000";
  values.percent = "25";
  values.ytd_plan = "25,000";
  values.ytd_actual = "9,000";
  values.ytd_percent = "36";
  values.months = {"Jul", "Aug", "Sep"};
  SetQuarterReportValues(report, values);

  EXPECT_LT(report.Page().width, report.Page().height) << "portrait";
  const auto& pages = report.PreparePages();
  ASSERT_EQ(pages.size(), 1u);
  const TDrawnPage& page = pages[0];
  for (const char* text : {"Quarter 2 Report", "Sales Target - 12,500", "YTD Values", "4,000",
                           "25,000", "36", "Aug", "Sep", "Disc", "Kestrel Aviation"}) {
    EXPECT_TRUE(page.ContainsText(text)) << text;
  }
  // Looked up by element name, since "Jul" is also given as the month of the figures and a search
  // for the text could find that one.
  EXPECT_EQ(page.ElementsOf("ppTitleMonth1").front()->text, "Jul");
  EXPECT_EQ(page.ElementsOf("ppDBTextMonth1").front()->text, "10");
  EXPECT_EQ(page.ElementsOf("ppDBTextMonth3").front()->text, "30");
  EXPECT_EQ(page.ElementsOf("ppDBTextDisc").front()->text, "5");
}

TEST_F(ForecastReports, TheQuarterReportKeepsTheQuartersRowsOnOnePage) {
  // The sizes below come to 5 mm a row (75 mm more for 15 more rows) and 7 mm for the titles. So
  // 10 rows need 57 mm and stay under the figures, 45 need 232 mm and fit only on a fresh page,
  // and 60 need 307 mm, more than a page holds, so they start on page 1 and break.
  struct Case {
    int rows;
    // The pages of the first and last row.
    int first_page;
    int last_page;
  };
  // Below the figures 215 mm are left on the first page, a whole page holds 254 mm of rows:
  // 45 rows (232 mm with their titles) move whole to page 2, 60 (307 mm) cannot and break.
  for (const Case& c : {Case{10, 1, 1}, Case{45, 2, 2}, Case{60, 1, 2}}) {
    SCOPED_TRACE(c.rows);
    TReport report(kQuarterReportName);
    BuildQuarterReport(report);
    TCellRows cells;
    for (int i = 1; i <= c.rows; ++i) {
      cells.push_back(Row("Company " + std::to_string(i), "Product", {"1", "2", "3"}, ""));
    }
    std::unique_ptr<TDataSet> rows = MakeReportRows(QuarterRowFields(), cells);
    report.AddPipeline(kQuarterPipeline, rows.get());
    TQuarterReportValues values;
    values.target = "12,500";
    SetQuarterReportValues(report, values);
    const auto& pages = report.PreparePages();
    // Gives the number of the first page with the text, or 0 when no page has it. The expected
    // pages start at 1, so a text that was not printed cannot pass.
    auto page_of = [&pages](const std::string& text) {
      for (const TDrawnPage& page : pages) {
        if (page.FindText(text) != nullptr) return page.number;
      }
      return 0;
    };
    // The figures stay on page 1 even when all the rows move to page 2.
    EXPECT_EQ(page_of("Sales Target - 12,500"), 1);
    EXPECT_EQ(page_of("Company 1"), c.first_page);
    EXPECT_EQ(page_of("Company " + std::to_string(c.rows)), c.last_page);
    EXPECT_EQ(page_of("Company"), c.first_page) << "the titles go with the rows";
  }
}

TEST_F(ForecastReports, NoRowsGiveTheHeadingsOnly) {
  TReport report(kTwelveMonthReportName);
  BuildTwelveMonthReport(report);
  // No rows still make a dataset, so the pipeline is attached as usual and simply has nothing to
  // deliver.
  std::unique_ptr<TDataSet> rows = MakeReportRows(TwelveMonthRowFields(), {});
  report.AddPipeline(kTwelveMonthPipeline, rows.get());
  SetTwelveMonthReportValues(report, TTwelveMonthReportValues{});
  const auto& pages = report.PreparePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].FindText("12 Month Report"), nullptr);
  // The page is still drawn with its heading, but without a blank detail line standing in for the
  // missing rows.
  EXPECT_TRUE(pages[0].ElementsOf("ppCompanyMemo").empty());
}

}  // namespace
}  // namespace dorvik::forecast

// A 5,000-row account list as a report: header and column titles on each page, a group header per
// city, five data texts per row (a date among them), "page n of m" in the footer. Measured: the
// run alone (pages drawn in memory), and the run written as a PDF file; then the same report with
// a group footer totalling each city's credit and a Code 128 bar code of the account number on
// every row. The reference is the same texts at the same places drawn straight onto a PDF writer,
// one QPainter::drawText each, with no layout at all: the summary gives each report's cost as a
// ratio of it.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/machine_line.h"
#include "bench/ratio_reporter.h"
#include "platform/db/memory_dataset.h"
#include "platform/office/reports/report.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

// Must stay a multiple of 5, since each city gets kRows / 5 rows. The total that
// TotalsAndBarCodesPages looks for is a literal worked out from 5,000 rows, so it has to change
// along with this number.
constexpr int kRows = 5000;
constexpr const char* kCities[] = {"Bristol", "Leeds", "York", "Hull", "Bath"};

// The rows every benchmark here reads, built in memory so that no database time enters the
// figures.
struct Accounts {
  TMemoryDataSet data;
  Accounts() {
    data.AddColumn("AccountNo", ftString, 10);
    data.AddColumn("AccountName", ftString, 40);
    data.AddColumn("City", ftString, 20);
    data.AddColumn("DateCreated", ftDate);
    data.AddColumn("Credit", ftFloat);
    data.Open();
    // In city order, as the report groups them.
    for (int city = 0; city < 5; ++city) {
      for (int i = 0; i < kRows / 5; ++i) {
        // Numbers run on across the cities: city 4 with i = 0 gives 4 * 1000 + 0 = 4000, so York,
        // the third city, holds rows 2000 to 2999.
        const int n = city * (kRows / 5) + i;
        data.Append();
        data.FieldByName("AccountNo").SetAsString("A" + std::to_string(100000 + n));
        data.FieldByName("AccountName").SetAsString("Account number " + std::to_string(n));
        data.FieldByName("City").SetAsString(kCities[city]);
        // With fewer than 7,000 rows the remainder is n itself, so each row has its own day, the
        // last one 4,999 days after 1 January 2000.
        data.FieldByName("DateCreated").SetAsDateTime(EncodeDate(2000, 1, 1) + n % 7000);
        data.FieldByName("Credit").SetAsFloat(n * 12.5);
        data.Post();
      }
    }
    data.First();
  }
};

// Built on first use, outside the timed loops, and deliberately not freed. The reports and the
// direct drawing share this one dataset and therefore its cursor, so only one of them may walk it
// at a time.
Accounts& TheAccounts() {
  static Accounts* accounts = new Accounts();
  return *accounts;
}

// TotalsAndBarCodesTemplate edits this text by exact match, including the spaces before the
// closing group tag and the attribute order of the detail band, so a change of layout here must be
// repeated there. The group breaks whenever City changes from one row to the next, which gives
// five groups only because the rows are stored in city order.
constexpr char kTemplate[] = R"(<dorvik-report version="1" pipeline="Accounts">
  <page paper="a4"/>
  <band kind="page-header" name="bndHeader" height="14">
    <label name="lblTitle" width="100" height="7" font-size="14" bold="true" caption="Accounts"/>
    <label name="lblNo" top="8" width="25" height="5" bold="true" caption="Number"/>
    <label name="lblName" left="27" top="8" width="70" height="5" bold="true" caption="Name"/>
    <label name="lblCity" left="99" top="8" width="30" height="5" bold="true" caption="City"/>
    <label name="lblSince" left="131" top="8" width="25" height="5" bold="true" caption="Since"/>
    <label name="lblCredit" left="158" top="8" width="35" height="5" bold="true" caption="Credit"
           alignment="right"/>
  </band>
  <group name="grpCity" break-field="City">
    <band kind="group-header" name="bndCity" height="7">
      <datatext name="txtGroup" top="1" width="60" height="5" bold="true" field="City"/>
    </band>
  </group>
  <band kind="detail" name="bndDetail" height="5">
    <datatext name="txtNo" width="25" height="5" field="AccountNo"/>
    <datatext name="txtName" left="27" width="70" height="5" field="AccountName"/>
    <datatext name="txtCity" left="99" width="30" height="5" field="City"/>
    <datatext name="txtSince" left="131" width="25" height="5" field="DateCreated"/>
    <datatext name="txtCredit" left="158" width="35" height="5" field="Credit" format="#,##0.00"
              alignment="right"/>
  </band>
  <band kind="page-footer" name="bndFooter" height="8">
    <line name="linFooter" width="197" height="1"/>
    <sysvar name="varPages" left="150" top="2" width="47" height="5" variable="page-of-pages"
            alignment="right"/>
  </band>
</dorvik-report>)";

// Changes the first match only. A missing match ends the program, because otherwise the second
// report would be measured without its additions and the ratios would mean nothing.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) std::abort();
  text.replace(at, from.size(), to);
}

// The same report with a footer totalling each city's credit and, under each row, a bar code of
// its account number.
std::string TotalsAndBarCodesTemplate() {
  std::string text = kTemplate;
  Replace(text, R"(version="1")", R"(version="2")");
  // The pattern is the group's closing tag, so the footer lands inside the group after its header,
  // and the replacement has to write that tag again.
  Replace(text, "  </group>", R"(    <band kind="group-footer" name="bndCityTotal" height="7">
      <label name="lblTotal" left="131" top="1" width="25" height="5" bold="true" caption="Total"/>
      <datacalc name="dbcCredit" left="158" top="1" width="35" height="5" bold="true"
                field="Credit" format="#,##0.00" alignment="right"/>
    </band>
  </group>)");
  // The texts take the top 5 of the band. The bar code starts at 5.5 and is 5 high, ending at
  // 10.5, hence the band height of 11 instead of 5.
  Replace(text, R"(<band kind="detail" name="bndDetail" height="5">)",
          R"(<band kind="detail" name="bndDetail" height="11">
    <databarcode name="dbbNo" top="5.5" width="40" height="5" field="AccountNo" show-text="false"/>)");
  return text;
}

// The pipeline is added under the name that the template's pipeline attribute uses. The report is
// given a pointer to the shared rows, not a dataset of its own.
std::unique_ptr<TReport> MakeReport(const std::string& xml = kTemplate) {
  auto report = std::make_unique<TReport>("Accounts");
  report->AddPipeline("Accounts", &TheAccounts().data);
  if (!report->LoadTemplateFromBytes(xml)) std::abort();
  return report;
}

// One temporary folder serves all the PDF benchmarks and is removed at program exit, so each
// caller needs its own file name.
std::string PdfPath(const char* name) {
  static QTemporaryDir dir;
  return (std::filesystem::path(dir.path().toStdString()) / name).string();
}

// The template is loaded before the loop, so only the layout of the pages is timed, repeated on
// the same report object.
void ReportPages(benchmark::State& state) {
  auto report = MakeReport();
  std::size_t pages = 0;
  for (auto _ : state) pages = report->PreparePages().size();
  state.counters["pages"] = static_cast<double>(pages);
}

void ReportToPdf(benchmark::State& state) {
  auto report = MakeReport();
  report->DeviceType = TReportDevice::kPdf;
  report->PdfFileName = PdfPath("report.pdf");
  for (auto _ : state) report->Print();
  state.counters["pages"] = static_cast<double>(report->Pages().size());
  // Read after the loop, so it is the size of the file left by the last Print.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(report->PdfFileName));
}

void TotalsAndBarCodesPages(benchmark::State& state) {
  auto report = MakeReport(TotalsAndBarCodesTemplate());
  std::size_t pages = 0;
  for (auto _ : state) pages = report->PreparePages().size();
  // Checked: the last city's total (rows 4000 .. 4999, 12.5 each) closes the last page.
  const TDrawnPage& last = report->Pages().back();
  // The 1,000 row numbers average 4,499.5, so the sum is 1,000 * 4,499.5 * 12.5 = 56,243,750. The
  // search is for the formatted text, so the footer's format matters as well as the sum.
  if (last.FindText("56,243,750.00") == nullptr) state.SkipWithError("the total is wrong");
  state.counters["pages"] = static_cast<double>(pages);
}

void TotalsAndBarCodesToPdf(benchmark::State& state) {
  auto report = MakeReport(TotalsAndBarCodesTemplate());
  report->DeviceType = TReportDevice::kPdf;
  report->PdfFileName = PdfPath("totals.pdf");
  for (auto _ : state) report->Print();
  state.counters["pages"] = static_cast<double>(report->Pages().size());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(report->PdfFileName));
}

// The same rows' texts at the same places, drawn one by one: 54 rows a page under a header.
void DirectPdfReference(benchmark::State& state) {
  TMemoryDataSet& data = TheAccounts().data;
  const FormatSettings& formats = DefaultFormatSettings();
  const std::string path = PdfPath("reference.pdf");
  int pages = 0;
  for (auto _ : state) {
    // Created anew in each iteration, so that opening and writing the file count towards the
    // reference too.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    painter.setFont(font);
    // Device dots per millimetre, about 47.2, matching the resolution set above; the positions
    // below are in millimetres from the paper's corner, as the margins are zero.
    const double dots = 1200 / 25.4;
    auto text = [&](double x, double y, const std::string& value) {
      painter.drawText(QPointF(x * dots, y * dots), QString::fromStdString(value));
    };
    // Reset in each iteration, so the counter gives the pages of one document and not of all
    // iterations.
    pages = 1;
    int row_on_page = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      if (row_on_page == 0) {
        text(6.35, 12, "Accounts");
        text(6.35, 20, "Number");
        text(33, 20, "Name");
      }
      const double y = 26 + row_on_page * 5;
      text(6.35, y, data.FieldByName("AccountNo").AsString());
      text(33, y, data.FieldByName("AccountName").AsString());
      text(105, y, data.FieldByName("City").AsString());
      text(137, y, DateToStr(data.FieldByName("DateCreated").AsDateTime(), formats));
      text(170, y, FormatFloat("#,##0.00", data.FieldByName("Credit").AsFloat(), formats));
      // 5,000 rows fill 92 pages of 54 (4,968 rows) and leave 32 for another, so the count ends at
      // 93.
      if (++row_on_page == 54) {
        text(160, 288, "Page " + std::to_string(pages));
        writer.newPage();
        ++pages;
        row_on_page = 0;
      }
    }
    // Finishes the PDF while the writer still exists and within the timed iteration.
    painter.end();
  }
  // The loop leaves the shared cursor at the end; this puts it back on the first row.
  data.First();
  state.counters["pages"] = pages;
}

// The summary looks results up by these function names and labels them "ms", so renaming a
// function or changing a unit here means changing PrintSummary as well.
BENCHMARK(ReportPages)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(TotalsAndBarCodesPages)->Unit(benchmark::kMillisecond);
BENCHMARK(TotalsAndBarCodesToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPdfReference)->Unit(benchmark::kMillisecond);

void PrintSummary(const bench::RatioReporter& reporter) {
  std::printf("\n%d rows against the same texts drawn straight onto a PDF writer\n", kRows);
  reporter.PrintRatio("ReportPages", "DirectPdfReference", "ms");
  reporter.PrintRatio("ReportToPdf", "DirectPdfReference", "ms");
  reporter.PrintRatio("TotalsAndBarCodesPages", "DirectPdfReference", "ms");
  reporter.PrintRatio("TotalsAndBarCodesToPdf", "DirectPdfReference", "ms");
  std::printf("\nWith a total per city and a bar code per row, against the report without\n");
  // Like is compared with like here, pages with pages and PDF with PDF, so the ratio shows what
  // the totals and bar codes add.
  reporter.PrintRatio("TotalsAndBarCodesPages", "ReportPages", "ms");
  reporter.PrintRatio("TotalsAndBarCodesToPdf", "ReportToPdf", "ms");
}

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  // Has to come before the application object is created, since Qt picks its platform plugin at
  // that point.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  dorvik::bench::App();
  dorvik::bench::PrintMachineLine();
  // Takes the benchmark library's own options out of argv, so whatever remains is unknown and ends
  // the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  dorvik::PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}

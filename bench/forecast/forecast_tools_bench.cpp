// The forecast window's files: the CSV export of 10,000 items (a client dataset with the Forecast
// table's columns, as the public store holds them) written to a file, and the twelve-month report
// of a year of those items (about 3,300 grid rows): the feed FCast12.txt written from the grid's
// cells and the report's pages laid out from the same cells. The reference is one walk over the
// 10,000 items reading every field's text.
//
//   forecast_tools_bench [--dir DIR] [benchmark options]   (DIR: where the files go)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "client/forecast/forecast/figures/forecast_feeds.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/rep_forecast.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "platform/os/files.h"
#include "platform/ui/string_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

constexpr int kItems = 10000;
constexpr int kStartMonth = 1;
constexpr int kYear = 2025;

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Item i: over three calendar years, texts with a quote now and then (the export doubles it).
forecast::TestItem Item(int i) {
  static const int kStages[] = {0, 20, 45, 55, 75, 100};
  static const char* kClasses[] = {"P", "U", "F", "F", "F", "B"};
  forecast::TestItem item;
  item.id = "SALES9" + std::to_string(40000 + i);
  item.date = EncodeDate(2024, 1, 1) + (static_cast<long long>(i) * 7919) % 1095;
  item.month = std::string(forecast::ShortMonthName(MonthOf(item.date)));
  item.company = i % 50 == 0 ? "The \"Best\" Company " + std::to_string(i % 400)
                             : "Company " + std::to_string(i % 400);
  item.description = "Product " + std::to_string(i % 2000);
  item.net = Currency::FromRaw(10000LL * (100 + (i * 37) % 9000) + 5000 * (i % 2));
  item.stage = kStages[i % 6];
  item.classification = kClasses[i % 6];
  item.project = i % 3 == 0 ? "Project " + std::to_string(i % 50) : "";
  item.initial = item.date - 30;
  if (item.classification == "B") item.booked = item.date + i % 20;
  return item;
}

struct Items {
  TRelayClientDataSet items;
  TStringGrid grid;
  forecast::TMonthNames months = forecast::FiscalMonthNames(kStartMonth);
  Items() {
    forecast::MakeForecastItems(items);
    for (int i = 0; i < kItems; ++i) forecast::AppendItem(items, Item(i));
    items.MergeChangeLog();
  }
  // The grid of one year, as the window shows it.
  void FillYearGrid() {
    const TDateTime start = forecast::FiscalYearStart(kYear, kStartMonth);
    items.SetFiltered(false);
    items.SetFilter(forecast::YearFilterText(start, forecast::FiscalYearEnd(start), false));
    items.SetFiltered(true);
    items.SortOnFields("Date;NetSalesPrice");
    forecast::FillTwelveMonthGrid(items, grid, months, kStartMonth);
    items.SetFiltered(false);
  }
  forecast::TCellRows Cells() const {
    forecast::TCellRows rows;
    for (int row = 1; row < grid.RowCount(); ++row) {
      std::vector<std::string> cells;
      for (int col = 0; col < grid.ColCount(); ++col) cells.push_back(grid.Cell(col, row));
      rows.push_back(std::move(cells));
    }
    return rows;
  }
};

std::unique_ptr<Items> items;

Items& Shared() {
  if (!items) items = std::make_unique<Items>();
  return *items;
}

void BM_ReadAllFields(benchmark::State& state) {
  TDataSet& dataset = Shared().items;
  for (auto _ : state) {
    std::size_t size = 0;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
      for (const TField* field : dataset.Fields()) size += field->AsString().size();
    }
    benchmark::DoNotOptimize(size);
  }
}

void BM_CsvExport(benchmark::State& state) {
  TDataSet& dataset = Shared().items;
  const std::string path = BenchDir() + "tools-bench-forecast.csv";
  FormatSettings fs = DefaultFormatSettings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    forecast::WriteForecastCsv(dataset, path, fs);
    bytes = std::filesystem::file_size(path);
  }
  // Header, one line per item, each ended by CR LF.
  const std::string text = ReadFileBytes(path);
  if (static_cast<int>(std::count(text.begin(), text.end(), '\n')) != kItems + 1) {
    state.SkipWithError("the export does not hold every item");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove(path);
}

void BM_TwelveMonthFeedAndReport(benchmark::State& state) {
  Items& shared = Shared();
  shared.FillYearGrid();
  const std::string path = BenchDir() + forecast::kTwelveMonthFeedFile;
  std::size_t pages = 0;
  for (auto _ : state) {
    const forecast::TCellRows cells = shared.Cells();
    forecast::WriteReportFeed(path, cells);
    std::unique_ptr<TDataSet> rows =
        forecast::MakeReportRows(forecast::TwelveMonthRowFields(), cells);
    TReport report(forecast::kTwelveMonthReportName);
    forecast::BuildTwelveMonthReport(report);
    report.AddPipeline(forecast::kTwelveMonthPipeline, rows.get());
    forecast::TTwelveMonthReportValues values;
    values.months = shared.months;
    forecast::SetTwelveMonthReportValues(report, values);
    pages = report.PreparePages().size();
  }
  state.counters["rows"] = shared.grid.RowCount() - 1;
  state.counters["pages"] = static_cast<double>(pages);
  std::filesystem::remove(path);
}

BENCHMARK(BM_ReadAllFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwelveMonthFeedAndReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  dorvik::DefaultFormatSettings().DateSeparator = '/';
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::items.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nAgainst one walk over the 10,000 items reading every field's text:\n");
        reporter.PrintRatio("BM_CsvExport", "BM_ReadAllFields", "ms");
        reporter.PrintRatio("BM_TwelveMonthFeedAndReport", "BM_ReadAllFields", "ms");
      });
}

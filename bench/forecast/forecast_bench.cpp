// The forecast window's work when a year is chosen, over 10,000 items spread over three fiscal
// years: the year filter, the twelve-month grid filled from the filtered items, and the funnel
// with the booked value to date; in the public store (the items in a client dataset, filtered by
// the engine's rules with dates in the client's format, sorted in memory) and in a private store
// (an engine table read through its index on Date and NetSalesPrice). The reference of each
// side is one plain walk over all its items reading the same fields.
//
// The other tabs over the same items (2,000 products): the four quarter grids with their plan
// against actual, the two summaries (the most forecasted product sought among every product of
// the year) and the knowledge-based engine's two tables, each alone and all seven together.
//
//   forecast_bench [--dir DIR] [benchmark options]
// The private store goes to DIR (default the current folder). Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/forecast/store_sides.h"
#include "bench/ratio_reporter.h"
#include "client/forecast/forecast/figures/forecast_quarters.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/stores/forecast_stores.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

constexpr int kItems = 10000;
constexpr int kStartMonth = 4;  // fiscal years from April
constexpr int kYear = 2025;     // the middle of the three years
constexpr int kProducts = 2000;
const TDateTime kToday = EncodeDate(2025, 10, 1);

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Item i: dated over 2024-04-01 .. 2027-03-31, a stage and class of its own, a few flagged.
forecast::TestItem Item(int i) {
  static const int kStages[] = {0, 20, 45, 55, 75, 100};
  static const char* kClasses[] = {"P", "U", "F", "F", "F", "B"};
  forecast::TestItem item;
  item.id = "SALES9" + std::to_string(40000 + i);
  item.date = EncodeDate(2024, 4, 1) + (static_cast<long long>(i) * 7919) % 1095;
  item.month = std::string(forecast::ShortMonthName(MonthOf(item.date)));
  item.company = "Company " + std::to_string(i % 400);
  item.description = "Product " + std::to_string(i % kProducts);
  item.net = Currency::FromRaw(10000LL * (100 + (i * 37) % 9000) + 5000 * (i % 2));
  item.stage = kStages[i % 6];
  item.classification = i % 41 == 0 ? "L" : kClasses[i % 6];
  item.project = i % 3 == 0 ? "Project " + std::to_string(i % 50) : "";
  item.deleted_item = i % 97 == 0;
  // First forecast up to two months either side of its date; booked items a few days after it.
  item.initial = i % 11 == 0 ? 0 : item.date + (i % 5 - 2) * 30;
  if (item.classification == "B") item.booked = item.date + i % 20;
  return item;
}

struct Side {
  virtual ~Side() = default;
  virtual TDataSet& Items() = 0;
  virtual bool Public() const = 0;
  forecast::TMonthNames months = forecast::FiscalMonthNames(kStartMonth);
  TStringGrid grid;

  void FilterYear() {
    TDataSet& items = Items();
    const TDateTime start = forecast::FiscalYearStart(kYear, kStartMonth);
    items.SetFiltered(false);
    items.SetFilter(forecast::YearFilterText(start, forecast::FiscalYearEnd(start), !Public()));
    items.SetFiltered(true);
    if (auto* client = dynamic_cast<TRelayClientDataSet*>(&items)) {
      client->SortOnFields("Date;NetSalesPrice");
    }
  }
  void FillGrid() { forecast::FillTwelveMonthGrid(Items(), grid, months, kStartMonth); }
  Currency Funnel() {
    forecast::TFunnelSums sums;
    forecast::SumFunnel(Items(), sums);
    const forecast::TBookedToDate booked = forecast::SumBookedToDate(Items(), months);
    return sums.weighted + booked.quarter_totals[0];
  }
  // The four quarter tabs: grid, titles and the plan against actual of one month each.
  double QuarterTabs() {
    double shown = 0;
    for (int q = 1; q <= 4; ++q) {
      forecast::FillQuarterGrid(Items(), grid, months, q);
      forecast::SetupQuarterColumns(grid, months, q);
      const forecast::TCalendarMonthValues by_month = forecast::SumBookedByMonth(Items());
      const forecast::TBookedToDate booked = forecast::SumBookedToDate(Items(), months);
      shown += forecast::ComputePlanVsActual(1000000, {0.25, 0.25, 0.25, 0.25}, q, 2, months,
                                             by_month, booked)
                   .ytd_percent;
    }
    return shown;
  }
  std::size_t SummaryYtd() {
    const forecast::TSummaryFigures ytd = forecast::SumSummaryYtd(Items(), kToday);
    const forecast::TMostForecasted most = forecast::FindMostForecasted(
        Items(), ytd.descriptions, forecast::YtdMostForecastedCondition(kToday, !Public()));
    return ytd.descriptions.size() + most.description.size() +
           forecast::StagePieSlices(ytd.stage_totals).size();
  }
  std::size_t SummaryCurrentYear() {
    std::size_t shown = SummaryYtd();
    for (int q = 1; q <= 4; ++q) {
      const forecast::TQuarterMonths quarter = forecast::QuarterMonthNames(months, q);
      const forecast::TSummaryFigures figures = forecast::SumQuarterSummary(Items(), quarter);
      shown += forecast::FindMostForecasted(Items(), figures.descriptions,
                                            forecast::QuarterMostForecastedCondition(quarter))
                   .description.size();
    }
    return shown;
  }
  Currency Kbe() {
    Currency total;
    {
      const forecast::TFilterKept kept(Items());
      Items().SetFiltered(false);
      Items().SetFilter("RecordState <> 'Deleted Record'");
      Items().SetFiltered(true);
      total += forecast::SumKbe(Items(), true).on_time.value;
    }
    return total + forecast::SumKbe(Items(), false).out.value;
  }

  // The reference: every item once, the fields the views read.
  Currency Walk() {
    TDataSet& items = Items();
    items.SetFiltered(false);
    Currency total;
    std::size_t text = 0;
    for (items.First(); !items.Eof(); items.Next()) {
      total += items.FieldByName("NetSalesPrice").AsCurrency();
      text += items.FieldByName("Company").AsString().size() +
              items.FieldByName("Month").AsString().size();
      if (items.FieldByName("SalesCycle").AsInteger() < 0) ++text;
    }
    benchmark::DoNotOptimize(text);
    return total;
  }
};

struct PublicSide : Side {
  TRelayClientDataSet items;
  PublicSide() {
    forecast::MakeForecastItems(items);
    for (int i = 0; i < kItems; ++i) forecast::AppendItem(items, Item(i));
    items.MergeChangeLog();
  }
  TDataSet& Items() override { return items; }
  bool Public() const override { return true; }
};

struct PrivateSide : Side {
  std::string folder;
  marl::TMarlDatabase database;
  marl::TMarlTable items;
  PrivateSide() : folder(BenchDir() + "forecast-bench/Bench1/") {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    database.SetDirectory(folder);
    database.SetDatabaseName("ForecastBench1");
    database.Open();
    if (!forecast::CreateStoreTable("ForecastBench1", forecast::StoreTables()[0])) {
      throw Exception("The private Forecast table could not be made in " + folder);
    }
    items.SetDatabaseName("ForecastBench1");
    items.SetTableName("Forecast");
    items.Open();
    database.StartTransaction();
    for (int i = 0; i < kItems; ++i) forecast::AppendItem(items, Item(i));
    database.Commit();
    items.SetIndexName("MonthAndAmount");
  }
  ~PrivateSide() override {
    items.Close();
    database.Close();
    std::filesystem::remove_all(folder);
  }
  TDataSet& Items() override { return items; }
  bool Public() const override { return false; }
};

bench::StoreSides<Side, PublicSide, PrivateSide> sides;

Side& SideOf(const benchmark::State& state) { return sides.Of(state); }

void Name(benchmark::State& state) { decltype(sides)::Name(state); }

void BM_ReadAllItems(benchmark::State& state) {
  Side& side = SideOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(side.Walk());
  Name(state);
}

void BM_YearFilter(benchmark::State& state) {
  Side& side = SideOf(state);
  for (auto _ : state) {
    side.FilterYear();
    side.Items().First();
  }
  state.counters["items"] = side.Items().RecordCount();
  Name(state);
}

void BM_TwelveMonthGrid(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) side.FillGrid();
  state.counters["rows"] = side.grid.RowCount();
  Name(state);
}

void BM_Funnel(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) benchmark::DoNotOptimize(side.Funnel());
  Name(state);
}

// Choosing a year: filter, grid and funnel together.
void BM_YearChange(benchmark::State& state) {
  Side& side = SideOf(state);
  for (auto _ : state) {
    side.FilterYear();
    side.FillGrid();
    benchmark::DoNotOptimize(side.Funnel());
  }
  Name(state);
}

void BM_QuarterTabs(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) benchmark::DoNotOptimize(side.QuarterTabs());
  Name(state);
}

void BM_SummaryYtd(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) benchmark::DoNotOptimize(side.SummaryYtd());
  Name(state);
}

void BM_SummaryCurrentYear(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) benchmark::DoNotOptimize(side.SummaryCurrentYear());
  Name(state);
}

void BM_Kbe(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) benchmark::DoNotOptimize(side.Kbe());
  Name(state);
}

// The seven tabs shown one after the other.
void BM_SevenTabs(benchmark::State& state) {
  Side& side = SideOf(state);
  side.FilterYear();
  for (auto _ : state) {
    benchmark::DoNotOptimize(side.QuarterTabs());
    benchmark::DoNotOptimize(side.SummaryYtd());
    benchmark::DoNotOptimize(side.SummaryCurrentYear());
    benchmark::DoNotOptimize(side.Kbe());
  }
  Name(state);
}

BENCHMARK(BM_ReadAllItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwelveMonthGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Funnel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTabs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryYtd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryCurrentYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kbe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenTabs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  dorvik::DefaultFormatSettings().DateSeparator = '/';
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::sides.Reset(); }, &reporter,
      [&reporter] {
        std::printf("\nAgainst one plain walk over the store's 10,000 items:\n");
        for (const char* side : {"0", "1"}) {
          const std::string reference = std::string("BM_ReadAllItems/") + side;
          for (const char* step : {"BM_YearFilter/", "BM_TwelveMonthGrid/", "BM_Funnel/",
                                   "BM_YearChange/", "BM_QuarterTabs/", "BM_SummaryYtd/",
                                   "BM_SummaryCurrentYear/", "BM_Kbe/", "BM_SevenTabs/"}) {
            reporter.PrintRatio((step + std::string(side)).c_str(), reference.c_str(), "ms");
          }
        }
      });
}

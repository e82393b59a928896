// The consolidated forecast of 20 users with 1,000 items each, answered by the local server
// program started on a program folder made by dorvik-setup: the consolidated SELECT run, the year
// filtered and sorted, the grid filled with the full name of who entered each item, and the
// funnel summed, as "View Consolidated Forecast" does once its users are chosen. The reference is
// the same 20,000 items fetched by a plain SELECT.
//
//   other_views_bench [--dir DIR] [benchmark options]   (DIR: where the folders go)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/forecast/forecast/figures/forecast_figures.h"
#include "client/forecast/forecast/figures/forecast_other_views.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/string_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

constexpr int kUsers = 20;
// Multiplied by kUsers this gives the 20,000 rows that both benchmarks check for.
constexpr int kItemsPerUser = 1000;
constexpr int kYear = 2026;

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string UserName(int i) { return "USER" + std::to_string(i); }
// BM_ConsolidatedView looks for this "Sales User " prefix in the grid, so the two must change
// together.
std::string FullName(int i) { return "Sales User " + std::to_string(i); }

// Loads the users and then their items, linked by UserName: an item's EnteredBy must match a Users
// row for its full name to be found. Item 27, for example, belongs to USER7, is dated day 189
// after 1 January (9 July), and has net 77, stage 55 and class F.
void Fill(const std::string& tables) {
  bench::InsertRows(tables, "OtherViewsUsers",
                    "insert into Users (UserName, Password, FullName) values (:user, 'x', :full)",
                    kUsers, [](marl::TMarlQuery& q, int i) {
                      q.ParamByName("user").SetAsString(UserName(i));
                      q.ParamByName("full").SetAsString(FullName(i));
                    });
  bench::InsertRows(
      tables, "OtherViewsForecast",
      "insert into Forecast (ForecastID, EnteredBy, \"Date\", \"Month\", Company, Description, "
      "PartNumber, Qty, NetSalesPrice, SalesCycle, Classification, DeletedItem, RecordState) "
      "values (:id, :by, :d, :m, :company, 'Item', 'HW-1', 2, :net, :stage, :class, FALSE, '')",
      kUsers * kItemsPerUser, [](marl::TMarlQuery& q, int i) {
        // Users take every 20th item, so each meets only half of these stages: even-numbered users
        // get 0, 45 and 75, odd-numbered ones 20, 55 and 100. Only the odd ones have booked items.
        static const int kStages[] = {0, 20, 45, 55, 75, 100};
        static const char* kClasses[] = {"P", "U", "F", "F", "F", "B"};
        // 7 and 365 share no factor, so the dates still reach every day of the year while
        // neighbouring rows lie a week apart.
        const TDateTime day = EncodeDate(kYear, 1, 1) + (i * 7) % 365;
        q.ParamByName("id").SetAsString("FC" + std::to_string(i));
        q.ParamByName("by").SetAsString(UserName(i % kUsers));
        q.ParamByName("d").SetAsDate(day);
        q.ParamByName("m").SetAsString(std::string(forecast::ShortMonthName(MonthOf(day))));
        q.ParamByName("company").SetAsString("Company " + std::to_string(i % 400));
        q.ParamByName("net").SetAsFloat(50 + i % 500);
        q.ParamByName("stage").SetAsInteger(kStages[i % 6]);
        q.ParamByName("class").SetAsString(kClasses[i % 6]);
      });
}

// The server is declared before the client because the client's connect callback uses it, and it
// is destroyed after the client. The forecast is first opened for USER0 alone; the consolidated
// benchmark then replaces that query.
struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;

  Bench()
      : server(BenchDir() + "other-views-bench/", false, Fill),
        client(UserName(0), false, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    client.dm->cdsForecast.Params().ParamByName("sEnteredBy").SetAsString(UserName(0));
    client.dm->cdsForecast.Open();
  }
};

// Created on first use and shared by both benchmarks; the callback in main destroys it.
std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

std::vector<std::string> AllUsers() {
  std::vector<std::string> users;
  for (int i = 0; i < kUsers; ++i) users.push_back(UserName(i));
  return users;
}

// The consolidated view once its users are chosen.
void BM_ConsolidatedView(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet& items = dm.cdsForecast;
  // The 1 makes the fiscal year start in January, matching the start date below and the start
  // month given to the grid.
  const forecast::TMonthNames months = forecast::FiscalMonthNames(1);
  const TDateTime start = EncodeDate(kYear, 1, 1);
  TStringGrid grid;
  const std::string sql = forecast::ConsolidatedForecastSql(AllUsers());
  for (auto _ : state) {
    // Run inside the loop, so every iteration pays for the server's answer as well as for the work
    // on the client.
    forecast::OpenWithSql(items, sql);
    // The old filter is switched off before its text is replaced, so the new one takes effect
    // once, when it is switched on again. The final false asks for the client dataset's form of
    // the filter.
    items.SetFiltered(false);
    items.SetFilter(forecast::YearFilterText(start, forecast::FiscalYearEnd(start), false));
    items.SetFiltered(true);
    items.SortOnFields("Date;NetSalesPrice");
    // Items carry only the user name; this callback turns it into the full name that the grid
    // shows.
    forecast::FillConsolidatedGrid(items, grid, months, 1, [&dm](const std::string& user) {
      return dm.FullNameOfUserName(user);
    });
    forecast::TFunnelSums sums;
    forecast::SumFunnel(items, sums);
    benchmark::DoNotOptimize(sums.weighted);
  }
  // The grid has two rows more than there are items, 20,002 for 20,000, and the counter below
  // takes them off again. All items are dated in kYear, so the filter must not lose any.
  if (grid.RowCount() != kUsers * kItemsPerUser + 2) state.SkipWithError("wrong row count");
  // A search limited to position 0 is a test for the prefix. Row 1 is the first item row and
  // column 21 holds the full name, so a changed column layout needs a new index here.
  if (grid.Cell(21, 1).rfind("Sales User ", 0) != 0) state.SkipWithError("no full name");
  state.counters["rows"] = grid.RowCount() - 2;
}
BENCHMARK(BM_ConsolidatedView)->Unit(benchmark::kMillisecond);

// The reference: the same items fetched by a plain SELECT.
void BM_ReadAllItems(benchmark::State& state) {
  // A different dataset from the one the view uses, so setting its SQL leaves the forecast's own
  // query alone.
  TRelayClientDataSet& items = TheBench().client.dm->cdsLiveQuery;
  for (auto _ : state) {
    items.Close();
    items.SetSQL("Select * from Forecast");
    items.Open();
  }
  // The count can be exact because neither benchmark adds or removes rows.
  if (items.RecordCount() != kUsers * kItemsPerUser) state.SkipWithError("wrong item count");
}
BENCHMARK(BM_ReadAllItems)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nThe consolidated view against fetching its items\n");
        // Both names must match the registered functions, as the ratio is looked up by them.
        reporter.PrintRatio("BM_ConsolidatedView", "BM_ReadAllItems", "ms");
      });
}

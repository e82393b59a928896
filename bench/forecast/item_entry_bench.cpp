// Adding forecast items, answered by the local server program started on a program folder made by
// dorvik-setup: one item added to a public forecast of 10,000 items (the row inserted, written and
// posted, its creation history row posted, the funnel summed again over the forecast, as "Upload
// To Forecast" does after its dialogs), and a private store's year of 2,000 items exported to the
// public forecast with their history rows. The reference is the public forecast's 10,000 items
// fetched again from the server.
//
//   item_entry_bench [--dir DIR] [benchmark options]   (DIR: where the folders go)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/forecast_entry.h"
#include "client/forecast/forecast/frm_forecast_export.h"
#include "client/forecast/stores/forecast_stores.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

// The benchmarks share one client, so kPublicItems is only the starting size: the reference checks
// for at least this many rows, and the adding benchmarks compare against a count taken when they
// begin.
constexpr int kPublicItems = 10000;
constexpr int kPrivateItems = 2000;
constexpr int kYear = 2026;
// One name serves three ends: it is stored as EnteredBy on every generated row, it connects the
// client, and it fills the sEnteredBy parameter of both datasets. Change it only here so that the
// three keep agreeing.
constexpr char kUser[] = "BENCH USER";

// Folder names are appended straight to this string, so it has to end in a separator, as the
// default does.
std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Passed to the local server's constructor to load the public forecast. All values derive from the
// row index, so each run gets the same data. Row 400, for example, is FC400, dated day 35 after 1
// January (5 February), for Company 0, with net 450, stage 75 and class F.
void Fill(const std::string& tables) {
  bench::InsertRows(
      tables, "EntryForecast",
      "insert into Forecast (ForecastID, EnteredBy, \"Date\", \"Month\", Company, Description, "
      "PartNumber, Qty, NetSalesPrice, SalesCycle, Classification, DeletedItem, RecordState) "
      "values (:id, :by, :d, :m, :company, 'Item', 'HW-1', 2, :net, :stage, :class, FALSE, '')",
      kPublicItems, [](marl::TMarlQuery& q, int i) {
        // Both arrays are indexed by the same i % 6, so they must keep equal length and order:
        // stage 100 goes with class B, stage 0 with P.
        static const int kStages[] = {0, 20, 45, 55, 75, 100};
        static const char* kClasses[] = {"P", "U", "F", "F", "F", "B"};
        // kYear has 365 days, so the remainder covers the whole year and never spills into the
        // next one.
        const TDateTime day = EncodeDate(kYear, 1, 1) + i % 365;
        q.ParamByName("id").SetAsString("FC" + std::to_string(i));
        q.ParamByName("by").SetAsString(kUser);
        q.ParamByName("d").SetAsDate(day);
        q.ParamByName("m").SetAsString(std::string(forecast::ShortMonthName(MonthOf(day))));
        q.ParamByName("company").SetAsString("Company " + std::to_string(i % 400));
        q.ParamByName("net").SetAsFloat(50 + i % 500);
        q.ParamByName("stage").SetAsInteger(kStages[i % 6]);
        q.ParamByName("class").SetAsString(kClasses[i % 6]);
      });
}

// The private store: a year of items, read through the forecast window's year filter.
struct PrivateStore {
  std::string folder;
  marl::TMarlDatabase database;
  marl::TMarlTable items;
  PrivateStore() : folder(BenchDir() + "item-entry-bench-store/") {
    // Leftovers of an interrupted run would clash with creating the table, so the folder starts
    // empty. Anything else kept under that name is deleted too.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    database.SetDirectory(folder);
    database.SetDatabaseName("EntryBenchStore");
    database.Open();
    // The table is created through the database's name, so the database has to be open under that
    // name first.
    if (!forecast::CreateStoreTable("EntryBenchStore", forecast::StoreTables()[0])) {
      throw Exception("The private Forecast table could not be made in " + folder);
    }
    items.SetDatabaseName("EntryBenchStore");
    items.SetTableName("Forecast");
    items.Open();
    // One transaction spans all the inserts, so they are committed together instead of row by row.
    database.StartTransaction();
    for (int i = 0; i < kPrivateItems; ++i) {
      forecast::TestItem item;
      item.id = "PRIV" + std::to_string(i);
      item.date = EncodeDate(kYear, 1, 1) + i % 365;
      item.month = std::string(forecast::ShortMonthName(MonthOf(item.date)));
      item.net = Currency::FromInt(100 + i % 900);
      item.stage = 45;
      forecast::AppendItem(items, item);
    }
    database.Commit();
    // Chosen after loading; from here on the table is read in this index's order, with no sort in
    // memory.
    items.SetIndexName("MonthAndAmount");
    const TDateTime start = EncodeDate(kYear, 1, 1);
    // The last argument is true because this is an engine table; client datasets pass false. Every
    // item is dated within kYear, so the filter keeps all 2,000, the number the export check
    // relies on.
    items.SetFilter(forecast::YearFilterText(start, forecast::FiscalYearEnd(start), true));
    items.SetFiltered(true);
  }
  ~PrivateStore() {
    // The table is closed before its database, and both before the folder is removed, because
    // their files live in it.
    items.Close();
    database.Close();
    std::filesystem::remove_all(folder);
  }
};

// Member order matters: the client's connect callback uses the server, so the server is declared
// first and destroyed last.
struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  std::unique_ptr<PrivateStore> store;

  Bench()
      : server(BenchDir() + "item-entry-bench/", true, Fill),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    // The user parameter must be set before Open, since it decides what the query fetches. Both
    // datasets then stay open for the benchmarks that follow.
    for (TRelayClientDataSet* dataset : {&client.dm->cdsForecast, &client.dm->cdsDateTracker}) {
      dataset->Params().ParamByName("sEnteredBy").SetAsString(kUser);
      dataset->Open();
    }
    store = std::make_unique<PrivateStore>();
  }
};

// Built by the first benchmark that asks for it and shared by the later ones, so rows added by one
// are still there for the next. The callback given in main destroys it.
std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// What "Upload To Forecast" does once its dialogs are answered.
void BM_AddItem(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TDataSet& items = dm.cdsForecast;
  // The library may call this function several times with different iteration counts, and earlier
  // rows remain, so growth is measured from here rather than from kPublicItems.
  const int before = items.RecordCount();
  for (auto _ : state) {
    items.Insert();
    items.FieldByName("Date").SetAsDateTime(EncodeDate(kYear, 6, 1));
    items.FieldByName("Month").SetAsString("Jun");
    items.FieldByName("InitialForecastDate").SetAsDateTime(EncodeDate(kYear, 6, 1));
    items.FieldByName("DateSaved").SetAsDateTime(Now());
    items.FieldByName("SalesCycle").SetAsInteger(55);
    items.FieldByName("Classification").SetAsString("F");
    items.FieldByName("Company").SetAsString("Company 1");
    items.FieldByName("Description").SetAsString("Added");
    items.FieldByName("PartNumber").SetAsString("HW-1");
    items.FieldByName("ListPrice").SetAsCurrency(Currency::FromInt(1000));
    items.FieldByName("Qty").SetAsInteger(2);
    items.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(1800));
    items.FieldByName("FirstValueForecasted").SetAsCurrency(Currency::FromInt(1800));
    // PercentOfPlan may give no value; 0 is stored then.
    items.FieldByName("PercentToPlan")
        .SetAsFloat(forecast::PercentOfPlan(Currency::FromInt(1800), Currency::FromInt(120000))
                        .value_or(0));
    items.Post();
    // No ForecastID is assigned above, so it is read back from the row after Post and ties the
    // history row to its item. The 55 repeats the SalesCycle set above.
    forecast::AppendCreationRow(dm.cdsDateTracker, items.FieldByName("ForecastID").AsString(), 55,
                                Date());
    forecast::TFunnelSums sums;
    forecast::SumFunnel(items, sums);
    benchmark::DoNotOptimize(sums.weighted);
  }
  // Each iteration must leave one more row: from 10,000 rows, 8 iterations have to end at 10,008.
  if (items.RecordCount() != before + static_cast<int>(state.iterations())) {
    state.SkipWithError("the items were not added");
  }
  state.counters["items"] = items.RecordCount();
}
BENCHMARK(BM_AddItem)->Unit(benchmark::kMillisecond);

void BM_ExportPrivateYear(benchmark::State& state) {
  Bench& bench = TheBench();
  const int before = bench.client.dm->cdsForecast.RecordCount();
  for (auto _ : state) {
    TfrmForecastExport::ExportItems(bench.store->items, bench.client.dm->cdsForecast,
                                    bench.client.dm->cdsDateTracker);
  }
  // A shortfall here can also mean that the private store's year filter dropped items, since only
  // the rows it lets through are there to export.
  if (bench.client.dm->cdsForecast.RecordCount() !=
      before + kPrivateItems * static_cast<int>(state.iterations())) {
    state.SkipWithError("the items were not exported");
  }
  state.counters["exported"] = kPrivateItems;
}
// Each pass adds another 2,000 items to the shared forecast, so it is held to one. This also adds
// "/iterations:1" to the benchmark's reported name, which main has to spell out.
BENCHMARK(BM_ExportPrivateYear)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: the public forecast fetched again.
void BM_ReadPublicForecast(benchmark::State& state) {
  TRelayClientDataSet& items = TheBench().client.dm->cdsForecast;
  for (auto _ : state) {
    // Closing first makes Open fetch the rows again; the user parameter set in Bench still
    // applies.
    items.Close();
    items.Open();
  }
  // A lower bound, not an exact count, because the benchmarks registered earlier may have added
  // items to this forecast.
  if (items.RecordCount() < kPublicItems) state.SkipWithError("wrong item count");
}
BENCHMARK(BM_ReadPublicForecast)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nAdding and exporting against fetching the public forecast\n");
        // These are the reported names, including the suffix that a fixed iteration count adds.
        for (const char* name : {"BM_AddItem", "BM_ExportPrivateYear/iterations:1"}) {
          reporter.PrintRatio(name, "BM_ReadPublicForecast", "ms");
        }
      });
}

// The forecast tracker over a history (DateTracker) of 50,000 rows: 10,000 items with five rows
// each (creation, two stage steps, a month change and a deletion). Measured: the tracker made
// and opened on one item (its history filtered, the stage grid and chart drawn, the tracker
// freed), the history filter alone, and the chart alone; in the public store (a client dataset
// filtered by the engine's rules) and in a private store (an engine table). The reference of
// each side is one plain walk over all 50,000 rows reading the six stage dates.
//
//   tracker_bench [--dir DIR] [benchmark options]
// The private store goes to DIR (default the current folder). Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QLineSeries>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/forecast/store_sides.h"
#include "bench/ratio_reporter.h"
#include "client/forecast/forecast/frm_forecast_tracker.h"
#include "client/forecast/stores/forecast_stores.h"
#include "client/forecast/tests/forecast_items_fixture.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "relay/client_dataset.h"
#include "schema/table_schema.h"

namespace dorvik {
namespace {

constexpr int kItems = 10000;
constexpr int kRowsPerItem = 5;
const TDateTime kFirstDay = EncodeDate(2024, 1, 1);
constexpr char kOwner[] = "SALES9";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string ItemId(int i) { return "SALES9" + std::to_string(40000 + i); }

// Row r of item i: created at 20, then 45, then 75 with the month moved, then 75, then deleted.
void AppendHistoryRow(TDataSet& history, int i, int r) {
  const TDateTime day = kFirstDay + (i * 7) % 700 + r * 9;
  history.Append();
  history.FieldByName("DateTrackerID").SetAsString(ItemId(i) + "." + std::to_string(r));
  history.FieldByName("ForecastID").SetAsString(ItemId(i));
  history.FieldByName("EnteredBy").SetAsString(kOwner);
  history.FieldByName("RecordState").SetAsString("");
  switch (r) {
    case 0:
      history.FieldByName("NewItemCreated").SetAsBoolean(true);
      history.FieldByName("CreatedOn").SetAsDateTime(day);
      history.FieldByName("SalesCycleChanged").SetAsBoolean(true);
      history.FieldByName("At20").SetAsDateTime(day);
      break;
    case 1:
      history.FieldByName("SalesCycleChanged").SetAsBoolean(true);
      history.FieldByName("At45").SetAsDateTime(day);
      history.FieldByName("LastUpdated").SetAsDateTime(day);
      break;
    case 2:
      history.FieldByName("SalesCycleChanged").SetAsBoolean(true);
      history.FieldByName("MonthChanged").SetAsBoolean(true);
      history.FieldByName("MonthChangedTo").SetAsString("Jun");
      history.FieldByName("At75").SetAsDateTime(day);
      history.FieldByName("LastUpdated").SetAsDateTime(day);
      break;
    case 3:
      history.FieldByName("SalesCycleChanged").SetAsBoolean(true);
      history.FieldByName("At75").SetAsDateTime(day);
      history.FieldByName("LastUpdated").SetAsDateTime(day);
      break;
    default:
      history.FieldByName("DeletedDate").SetAsDateTime(day);
      break;
  }
  history.Post();
}

struct Side {
  virtual ~Side() = default;
  virtual TDataSet& History() = 0;

  // The project grid's items: a few, as a project has.
  TRelayClientDataSet items;
  TDataSource items_source;
  int next_item = 0;

  void MakeItems() {
    forecast::MakeForecastItems(items);
    for (int i = 0; i < 5; ++i) {
      forecast::TestItem item;
      item.id = ItemId(i);
      item.date = kFirstDay + i;
      item.month = "Jan";
      item.project = "Bench Project";
      item.net = Currency::FromInt(1000 + i);
      forecast::AppendItem(items, item);
    }
    items.MergeChangeLog();
    items.First();
    items_source.SetDataSet(&items);
  }
  // Another item each time, spread over the history.
  std::string NextItem() {
    next_item = (next_item + 7919) % kItems;
    return ItemId(next_item);
  }
  // The reference: every row once, the six stage dates read.
  double Walk() {
    TDataSet& history = History();
    history.SetFiltered(false);
    double sum = 0;
    for (history.First(); !history.Eof(); history.Next()) {
      for (const char* field : {"At0", "At20", "At45", "At55", "At75", "At100"}) {
        sum += history.FieldByName(field).AsDateTime();
      }
    }
    return sum;
  }
};

struct PublicSide : Side {
  TRelayClientDataSet history;
  PublicSide() {
    MakeItems();
    const TableSchema layout = WithoutServerOnly(*FindTableSchema("DateTracker"));
    for (const FieldSchema& field : layout.fields) {
      history.FieldDefs().Add(field.name, field.type, field.size, false);
    }
    history.CreateDataSet();
    for (int i = 0; i < kItems; ++i) {
      for (int r = 0; r < kRowsPerItem; ++r) AppendHistoryRow(history, i, r);
    }
    history.MergeChangeLog();
  }
  TDataSet& History() override { return history; }
};

struct PrivateSide : Side {
  std::string folder;
  marl::TMarlDatabase database;
  marl::TMarlTable history;
  PrivateSide() : folder(BenchDir() + "tracker-bench/Bench1/") {
    MakeItems();
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);  // a store folder is private to its user
    database.SetDirectory(folder);
    database.SetDatabaseName("TrackerBench1");
    database.Open();
    if (!forecast::CreateStoreTable("TrackerBench1", forecast::StoreTables()[2])) {
      throw Exception("The private DateTracker table could not be made in " + folder);
    }
    history.SetDatabaseName("TrackerBench1");
    history.SetTableName("DateTracker");
    history.Open();
    database.StartTransaction();
    for (int i = 0; i < kItems; ++i) {
      for (int r = 0; r < kRowsPerItem; ++r) AppendHistoryRow(history, i, r);
    }
    database.Commit();
  }
  ~PrivateSide() override {
    history.Close();
    database.Close();
    std::filesystem::remove_all(folder);
  }
  TDataSet& History() override { return history; }
};

bench::StoreSides<Side, PublicSide, PrivateSide> sides;

Side& SideOf(const benchmark::State& state) { return sides.Of(state); }

void Name(benchmark::State& state) { decltype(sides)::Name(state); }

// Checks what the tracker drew for an item of this history: its three stage steps.
void Check(benchmark::State& state, const TfrmForecastTracker& tracker) {
  if (tracker.Series1->count() != 3) state.SkipWithError("the chart does not hold three points");
}

void BM_ReadAllHistory(benchmark::State& state) {
  Side& side = SideOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(side.Walk());
  Name(state);
}

// What the user waits for: the tracker made, filtered to the item, its chart drawn, freed.
void BM_OpenTracker(benchmark::State& state) {
  Side& side = SideOf(state);
  for (auto _ : state) {
    TfrmForecastTracker tracker(nullptr, &side.items_source, &side.History(), false);
    if (!tracker.FilterItemHistory(side.NextItem())) state.SkipWithError("filter failed");
    tracker.PageControl1->setCurrentWidget(tracker.tsChart);
    Check(state, tracker);
  }
  Name(state);
}

void BM_FilterItemHistory(benchmark::State& state) {
  Side& side = SideOf(state);
  TfrmForecastTracker tracker(nullptr, &side.items_source, &side.History(), false);
  for (auto _ : state) {
    if (!tracker.FilterItemHistory(side.NextItem())) state.SkipWithError("filter failed");
  }
  Name(state);
}

void BM_StageChart(benchmark::State& state) {
  Side& side = SideOf(state);
  TfrmForecastTracker tracker(nullptr, &side.items_source, &side.History(), false);
  tracker.FilterItemHistory(side.NextItem());
  for (auto _ : state) tracker.BuildStageChart();
  Check(state, tracker);
  Name(state);
}

BENCHMARK(BM_ReadAllHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTracker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterItemHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageChart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::sides.Reset(); }, &reporter,
      [&reporter] {
        std::printf("\nAgainst one plain walk over the store's 50,000 history rows:\n");
        for (const char* side : {"0", "1"}) {
          const std::string reference = std::string("BM_ReadAllHistory/") + side;
          for (const char* step : {"BM_OpenTracker/", "BM_FilterItemHistory/", "BM_StageChart/"}) {
            reporter.PrintRatio((step + std::string(side)).c_str(), reference.c_str(), "ms");
          }
        }
      });
}

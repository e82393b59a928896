// The sales plan window's work over a year of 5,000 lines (of 15,000 over three years): the
// year filter with the totals walk, in the public store (a client dataset, dates in the client's
// format) and in a private store (an engine table); and the public plan imported into a private
// store (every line read, the store's lines and totals replaced in one transaction). The
// reference of each side is one plain walk over all its lines reading the same fields.
//
//   plan_bench [--dir DIR] [benchmark options]
// The private stores go to DIR (default the current folder). Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/forecast/store_sides.h"
#include "bench/ratio_reporter.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/plan/plan_import.h"
#include "client/forecast/stores/forecast_stores.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "relay/client_dataset.h"
#include "schema/table_schema.h"

namespace dorvik {
namespace {

// Lines are dealt round-robin over the years, so 3 x 5,000 gives each year exactly 5,000.
constexpr int kYears = 3;
constexpr int kLinesPerYear = 5000;
constexpr int kYear = 2025;  // the middle of the three

// The reference lets main hand the string to RunBenchmarks, and a Store reads it when built. The
// folder name is appended with no separator, so the text must end in a slash, as the default does.
std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Each value is computed from i alone and written through TDataSet, so the client dataset and the
// engine table end up with the same lines and their timings compare like with like.
void AppendLine(TDataSet& lines, int i) {
  lines.Append();
  lines.FieldByName("PlanID").SetAsString("SALES9" + std::to_string(50000 + i));
  lines.FieldByName("EnteredBy").SetAsString("SALES9");
  lines.FieldByName("Date").SetAsDateTime(EncodeDate(kYear - 1 + i % kYears, 1, 1));
  lines.FieldByName("Company").SetAsString("Company " + std::to_string(i % 400));
  lines.FieldByName("Product").SetAsString("Product " + std::to_string(i % 97));
  lines.FieldByName("PartNo").SetAsString("HW-" + std::to_string(i % 97));
  lines.FieldByName("Qty").SetAsInteger(1 + i % 9);
  // The factor runs from 100 to 9099: for i = 300, 11100 % 9000 = 2100, which gives 2200 times
  // 10000 raw units.
  lines.FieldByName("Value").SetAsCurrency(Currency::FromRaw(10000LL * (100 + (i * 37) % 9000)));
  lines.FieldByName("ListPrice").SetAsCurrency(Currency::FromInt(100));
  lines.FieldByName("Discount").SetAsFloat(i % 20);
  lines.FieldByName("Month").SetAsString("Jan");
  // Every 53rd line is marked deleted, 284 of the 15,000, so both values of the field occur in the
  // year that is filtered.
  lines.FieldByName("RecordState").SetAsString(i % 53 == 0 ? "Deleted Record" : "");
  lines.Post();
}

// A private store with its PlanForecast and PlanInfo tables.
struct Store {
  std::string folder, name;
  marl::TMarlDatabase database;
  marl::TMarlTable lines, info;
  explicit Store(const std::string& store_name)
      : folder(BenchDir() + "plan-bench/" + store_name + "/"), name(store_name) {
    // Tables left by an interrupted run would keep their lines, so the folder is emptied before
    // anything is made in it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    database.SetDirectory(folder);
    database.SetDatabaseName(name);
    database.Open();
    // CreateStoreTable is told the store by name alone, so the database has its name and directory
    // and is open by now.
    for (const forecast::TStoreTable& table : forecast::StoreTables()) {
      if (!forecast::CreateStoreTable(name, table)) {
        throw Exception(std::string("A store table could not be made: ") + table.name);
      }
    }
    lines.SetDatabaseName(name);
    lines.SetTableName("PlanForecast");
    lines.Open();
    info.SetDatabaseName(name);
    info.SetTableName("PlanInfo");
    info.Open();
  }
  // The tables close before their database, and the folder goes last, when nothing here has its
  // files open.
  ~Store() {
    lines.Close();
    info.Close();
    database.Close();
    std::filesystem::remove_all(folder);
  }
};

struct Side {
  virtual ~Side() = default;
  virtual TDataSet& Lines() = 0;
  virtual bool Public() const = 0;

  // The filter is switched off before its text changes, because the pass before left it on; the
  // new text then takes effect once, at the switch back on. The dataset stays filtered on return.
  forecast::TPlanTotals FilterAndTotal() {
    TDataSet& lines = Lines();
    lines.SetFiltered(false);
    lines.SetFilter(forecast::PlanYearFilterText(kYear, !Public()));
    lines.SetFiltered(true);
    forecast::TPlanTotals totals;
    forecast::SumPlanLines(lines, totals);
    return totals;
  }
  // Reads the same four fields on either side with the filter off. The sum of Value is returned;
  // the other three reads feed `text`, which exists to keep them from being optimised away.
  Currency Walk() {
    TDataSet& lines = Lines();
    lines.SetFiltered(false);
    Currency total;
    std::size_t text = 0;
    for (lines.First(); !lines.Eof(); lines.Next()) {
      total += lines.FieldByName("Value").AsCurrency();
      text += lines.FieldByName("RecordState").AsString().size();
      // Qty runs from 1 to 9, so this adds nothing; the comparison is there to make the read
      // count.
      if (lines.FieldByName("Qty").AsInteger() < 0) ++text;
      if (lines.FieldByName("Date").AsDateTime() < 0) ++text;
    }
    benchmark::DoNotOptimize(text);
    return total;
  }
};

struct PublicSide : Side {
  TRelayClientDataSet lines, info;
  PublicSide() {
    for (auto [dataset, table] :
         {std::pair{&lines, "PlanForecast"}, std::pair{&info, "PlanInfo"}}) {
      // The layout comes from the schema without its server-only fields. The pointer is
      // dereferenced at once, so the table must be one the schema knows.
      const TableSchema layout = WithoutServerOnly(*FindTableSchema(table));
      for (const FieldSchema& field : layout.fields) {
        dataset->FieldDefs().Add(field.name, field.type, field.size, false);
      }
      dataset->CreateDataSet();
    }
    for (int i = 0; i < kYears * kLinesPerYear; ++i) AppendLine(lines, i);
    for (int year = kYear - 1; year < kYear - 1 + kYears; ++year) {
      info.Append();
      info.FieldByName("PlanInfoID").SetAsString("SALES9Y" + std::to_string(year));
      info.FieldByName("Year").SetAsInteger(year);
      info.Post();
    }
    // The appended rows become the dataset's base data, so the timed walks do not run over 15,000
    // pending inserts.
    lines.MergeChangeLog();
    info.MergeChangeLog();
  }
  TDataSet& Lines() override { return lines; }
  bool Public() const override { return true; }
};

struct PrivateSide : Side {
  Store store{"PlanBench1"};
  PrivateSide() {
    // One transaction spans all the lines, which spares a commit for each of them.
    store.database.StartTransaction();
    for (int i = 0; i < kYears * kLinesPerYear; ++i) AppendLine(store.lines, i);
    store.database.Commit();
  }
  TDataSet& Lines() override { return store.lines; }
  bool Public() const override { return false; }
};

bench::StoreSides<Side, PublicSide, PrivateSide> sides;
std::unique_ptr<Store> import_store;

Side& SideOf(const benchmark::State& state) { return sides.Of(state); }

void Name(benchmark::State& state) { decltype(sides)::Name(state); }

void BM_ReadAllLines(benchmark::State& state) {
  // The side is fetched before the loop, so building it on first use stays out of the timing.
  Side& side = SideOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(side.Walk());
  Name(state);
}

void BM_YearFilterAndTotals(benchmark::State& state) {
  Side& side = SideOf(state);
  std::int64_t quantity = 0;
  for (auto _ : state) quantity = side.FilterAndTotal().quantity;
  // Read while the year filter of the last pass is still on.
  state.counters["lines"] = side.Lines().RecordCount();
  state.counters["quantity"] = static_cast<double>(quantity);
  Name(state);
}

// The public plan (the year of 5,000 lines as the plan window leaves it filtered, then all
// 15,000 unfiltered as the import reads them) into a store that holds a plan already.
void BM_ImportPublicPlan(benchmark::State& state) {
  // The cast holds because each registration of this case passes 0 as its first argument, which
  // selects the public side.
  PublicSide& source = static_cast<PublicSide&>(SideOf(state));
  // Kept for both cases, so each pass after the first replaces the plan the pass before it wrote.
  if (!import_store) import_store = std::make_unique<Store>("PlanBench2");
  // The second argument chooses the range: 0 turns the year filter on, 1 leaves it off. The text
  // set next matters just in the first case.
  source.lines.SetFiltered(state.range(1) == 0);
  source.lines.SetFilter(forecast::PlanYearFilterText(kYear, false));
  for (auto _ : state) {
    const forecast::TPlanRows lines =
        forecast::ReadPlanRows(source.lines, forecast::kPlanLineFields, true);
    const forecast::TPlanRows info =
        forecast::ReadPlanRows(source.info, forecast::kPlanInfoFields, true);
    forecast::ReplacePlan(import_store->database, import_store->lines, lines, import_store->info,
                          info);
    state.counters["lines"] = static_cast<double>(lines.size());
  }
  source.lines.SetFiltered(false);
  state.SetLabel(state.range(1) == 0 ? "one year" : "three years");
}

BENCHMARK(BM_ReadAllLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearFilterAndTotals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPublicPlan)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  // Set before any benchmark runs, since the public store's filter text carries dates in this
  // format.
  dorvik::DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  dorvik::DefaultFormatSettings().DateSeparator = '/';
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(),
      [] {
        dorvik::sides.Reset();
        dorvik::import_store.reset();
      },
      &reporter,
      [&reporter] {
        std::printf("\nAgainst one plain walk over the store's 15,000 lines:\n");
        reporter.PrintRatio("BM_YearFilterAndTotals/0", "BM_ReadAllLines/0", "ms");
        reporter.PrintRatio("BM_YearFilterAndTotals/1", "BM_ReadAllLines/1", "ms");
        // The import is held against the walk of the private store, the kind it writes to,
        // although its lines come from the public one.
        reporter.PrintRatio("BM_ImportPublicPlan/0/0", "BM_ReadAllLines/1", "ms");
        reporter.PrintRatio("BM_ImportPublicPlan/0/1", "BM_ReadAllLines/1", "ms");
      });
}

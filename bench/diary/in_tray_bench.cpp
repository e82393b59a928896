// The In Tray over 5,000 open to-do items of one user, held by the local server program started
// on a personal program folder made by dorvik-setup: the list read from the server by employee
// (the reference, one round trip), then the client-side switches the user makes on it: each of
// the seven action-type tabs, and each tab with the "Today" and "Week" periods. The items spread
// over the six action types and 60 days around the benchmark's day.
//
//   in_tray_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/diary/in_tray_bench_fixture.h"
#include "bench/ratio_reporter.h"
#include "engine/include/marl/table.h"

namespace dorvik {
namespace {

constexpr const char* kUser = "Anna Berg";
constexpr int kItems = 5000;
const char* const kTypes[] = {"PhoneCall", "Meeting",   "Collateral",
                              "Quotation", "SalesLead", "ToDo"};

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

TDateTime BenchDay() { return EncodeDate(2026, 3, 18); }

void FillItems(const std::string& tables) {
  marl::TMarlTable table;
  table.SetTableName(tables + "ToDo");
  table.Open();
  for (int i = 0; i < kItems; ++i) {
    table.Insert();
    table.FieldByName("ToDoId").SetAsString("BENCH" + std::to_string(100000 + i));
    table.FieldByName("SendTo").SetAsString(kUser);
    table.FieldByName("CreatedBy").SetAsString(kUser);
    table.FieldByName("Reference").SetAsString("Item " + std::to_string(i));
    table.FieldByName("ActionType").SetAsString(kTypes[i % 6]);
    table.FieldByName("DateEntered").SetAsDateTime(BenchDay() - 30 + i % 60);
    table.FieldByName("AccountNo").SetAsString("ACC" + std::to_string(i % 200));
    table.FieldByName("AccountName").SetAsString("Account " + std::to_string(i % 200));
    table.FieldByName("ContactName").SetAsString("Contact " + std::to_string(i % 400));
    table.FieldByName("PriorityUnit").SetAsString(i % 3 == 0 ? "H" : i % 3 == 1 ? "M" : "L");
    table.FieldByName("Completed").SetAsBoolean(false);
    table.FieldByName("Declined").SetAsBoolean(false);
    table.FieldByName("RecordState").SetAsString("");
    table.Post();
  }
}

struct Bench : bench::InTrayBench {
  Bench()
      : InTrayBench(BenchDir() + "in-tray-bench/", FillItems, kUser, BenchDay() + 9.0 / 24,
                    [](TdmDbiSoloDorvik& dm) {
                      dm.cdsToDo.Params().ParamByName("sUsername").SetAsString(kUser);
                      dm.cdsToDo.Open();
                    }) {}
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// The reference: the employee's open items read again from the server.
void BM_ReloadByEmployee(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.tray->LoadEmployeeToDos(kUser);
  if (b.dm->cdsToDo.RecordCount() != kItems) state.SkipWithError("not every item was read");
  state.counters["items"] = b.dm->cdsToDo.RecordCount();
}

// The seven tabs shown one after the other, each counting its rows as the grid would.
void BM_SwitchTabs(benchmark::State& state) {
  Bench& b = TheBench();
  b.tray->LoadEmployeeToDos(kUser);
  b.tray->cboPeriod->setCurrentIndex(-1);
  int listed = 0;
  for (auto _ : state) {
    listed = 0;
    for (const char* type : TfrmToDoPending2::TabActionTypes()) {
      b.tray->ApplyActionTypeFilter(type);
      listed += b.dm->cdsToDo.RecordCount();
    }
  }
  // "All" lists every item, the six types once more between them.
  if (listed != 2 * kItems) state.SkipWithError("the tabs do not split the items by type");
  state.counters["rows_listed"] = listed;
}

// Each tab with "Today" and then "Week".
void BM_SwitchTabsAndPeriods(benchmark::State& state) {
  Bench& b = TheBench();
  b.tray->LoadEmployeeToDos(kUser);
  int today = 0, week = 0;
  for (auto _ : state) {
    today = week = 0;
    for (const char* type : TfrmToDoPending2::TabActionTypes()) {
      b.tray->ApplyActionTypeFilter(type);
      b.tray->ApplyPeriodFilter("Today");
      today += b.dm->cdsToDo.RecordCount();
      b.tray->ApplyPeriodFilter("Week");
      week += b.dm->cdsToDo.RecordCount();
    }
  }
  // The day's items are all phone calls (listed on "All" and "Phone Calls"); the Wednesday's
  // week (16 to 22 March) holds seven of the sixty days.
  int due_today = 0;
  for (int i = 0; i < kItems; ++i) due_today += i % 60 == 30 ? 1 : 0;
  if (today != 2 * due_today || week <= today) {
    state.SkipWithError("the periods do not narrow the list by its dates");
  }
  state.counters["today_rows"] = today;
  state.counters["week_rows"] = week;
}

BENCHMARK(BM_ReloadByEmployee)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchTabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchTabsAndPeriods)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        reporter.PrintRatio("BM_SwitchTabs", "BM_ReloadByEmployee", "ms");
        reporter.PrintRatio("BM_SwitchTabsAndPeriods", "BM_ReloadByEmployee", "ms");
      });
}

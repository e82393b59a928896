// The to-do details dialog saving a daily item for a whole year with "Commit To Diary": the
// first item, its 365 copies and the 366 diary entries, each posted through the data module's
// cdsToDo and cdsDiary and applied at once to the local server program, started on a personal
// program folder made by dorvik-setup. Before each diary entry the dialog asks the server for the
// assignee's starts around that day, so every copy is three round trips. The copies are written
// one after the other without waits: the data module's keys keep them apart.
//
//   todo_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "bench/bench_app.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/diary/todo/frm_todo_retieve_data.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr const char* kUser = "Anna Berg";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  std::unique_ptr<ScopedClockOverride> clock;

  Bench()
      : server(BenchDir() + "todo-bench/", true, [](const std::string&) {}),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    clock = std::make_unique<ScopedClockOverride>(EncodeDateTime(2026, 1, 1, 9, 0, 0, 0));
    dm->cdsToDo.Params().ParamByName("sUsername").SetAsString(kUser);
    dm->cdsDiary.Params().ParamByName("sUserName").SetAsString(kUser);
    dm->cdsDiary.Params().ParamByName("dDate").SetAsDateTime(EncodeDate(2025, 1, 1));
    dm->cdsToDo.Open();
    dm->cdsDiary.Open();
  }
  ~Bench() {
    client.dm.reset();
    clock.reset();
    client.driver.reset();
  }

  // One save of the dialog: a new item on 1 January, daily until 1 January next year, with a
  // diary entry of an hour at 10:00 for each day. Returns the rows cdsToDo then holds.
  int SaveYear(int run) {
    TfrmToDoRetieveData dialog;
    dialog.ActionType = "PhoneCall";
    TDataSet& todo = dm->cdsToDo;
    todo.Insert();
    const std::string reference = "Daily " + std::to_string(run);
    for (auto [field, value] : {std::pair<const char*, std::string>{"Reference", reference},
                                {"AccountNo", "ACC1"},
                                {"ContactNo", "CON1"},
                                {"AccountName", "Ashgrove Logistics"},
                                {"ContactName", "Kate Jarvis"},
                                {"ActionFor", "Other"},
                                {"ActionType", "PhoneCall"},
                                {"SendTo", kUser},
                                {"CreatedBy", kUser}}) {
      todo.FieldByName(field).SetAsString(value);
    }
    dialog.chkCommitToDiary->click();
    dialog.txtHours->SetText("1");
    dialog.txtMins->SetText("0");
    dialog.dtpToDoTime->setTime(QTime(10, 0));
    dialog.rdoDaily->setChecked(true);
    dialog.RecurrenceEndDate = EncodeDate(2027, 1, 1);
    dialog.SaveToDoItem();
    return dm->cdsToDo.RecordCount();
  }
};

std::unique_ptr<Bench> the_bench;

void BM_DailyItemForAYear(benchmark::State& state) {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  TDataSet& diary = the_bench->dm->cdsDiary;
  int run = 0;
  int before = 0, after = 0, entries_before = 0, entries_after = 0;
  for (auto _ : state) {
    before = the_bench->dm->cdsToDo.RecordCount();
    entries_before = diary.RecordCount();
    after = the_bench->SaveYear(run++);
    entries_after = diary.RecordCount();
  }
  if (after - before != 366) state.SkipWithError("the item and its 365 copies were not written");
  if (entries_after - entries_before != 366) state.SkipWithError("a diary entry is missing");
  if (!the_bench->driver->Prompts().empty()) state.SkipWithError("the dialog showed a message");
  state.counters["items"] = after - before;
}

BENCHMARK(BM_DailyItemForAYear)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::the_bench.reset(); });
}

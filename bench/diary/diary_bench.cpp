// The diary window loading a diary of 5,000 events (by default) into its appointment list, as
// it does at its creation, after every change and after a switch of diaries: once while the
// reminder table still lacks every event's row (each one is written), and again when the rows
// are there (each one is looked up). The rows come from cdsDiary filled in memory; the
// reminder table is a real engine table in a scratch program folder. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "bench/machine_line.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "platform/ui/application.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr const char* kOwner = "SALES1";

struct Bench {
  std::filesystem::path folder;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::unique_ptr<TfrmMainDiary> diary;
  int rows = 0;

  explicit Bench(int events) {
    static int argc = 1;
    static char name[] = "diary_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    folder = std::filesystem::temp_directory_path() / ("diary-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("DORVIK_PROGRAM_FOLDER", folder.c_str(), 1);
    ::setenv("DORVIK_SETTINGS", (folder / "settings.ini").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    app = std::make_unique<TApplication>(argc, argv);
    // The window's creation finds no server to reopen cdsDiary from: that message is answered.
    driver = std::make_unique<ScriptedUiDriver>();
    driver->AllowUnscripted();
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->TempTables.SetDirectory(GetMarlFolder());
    dm->CurrentUserName = kOwner;
    diary = std::make_unique<TfrmMainDiary>();
    diary->ShownOwner = kOwner;
    diary->Access = "Full";
    Fill(events);
  }
  ~Bench() {
    diary.reset();
    dm.reset();
    driver.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // One event every 90 minutes from 1 January 2026, a third of them meetings.
  void Fill(int events) {
    TRelayClientDataSet& d = dm->cdsDiary;
    d.Close();
    // The rows are made here, not entered: the data module's record rules (keys, stamps,
    // sending each post to a server) stay out of it.
    for (TDataSet::TDataSetNotifyEvent* handler :
         {&d.OnNewRecord, &d.BeforeInsert, &d.AfterInsert, &d.BeforePost, &d.AfterPost,
          &d.AfterEdit, &d.BeforeEdit}) {
      *handler = nullptr;
    }
    d.FieldDefs().Clear();
    for (auto [field, type, size] : std::initializer_list<std::tuple<const char*, TFieldType, int>>{
             {"DiaryID", ftString, 50},
             {"ReminderID", ftString, 50},
             {"StartDate", ftDate, 0},
             {"StartTime", ftTime, 0},
             {"Title", ftString, 50},
             {"UserName", ftString, 30},
             {"Reminder", ftBoolean, 0},
             {"Notes", ftMemo, 0},
             {"Duration", ftInteger, 0},
             {"ImageIndex", ftInteger, 0},
             {"BeforeTime", ftTime, 0},
             {"ReminderMinutes", ftInteger, 0},
             {"AccountNo", ftString, 50},
             {"ContactNo", ftString, 50},
             {"ContactName", ftString, 50},
             {"AccountName", ftString, 50},
             {"CreatedBy", ftString, 50},
             {"Location", ftString, 100}}) {
      d.FieldDefs().Add(field, type, size);
    }
    d.CreateDataSet();
    const TDateTime first = EncodeDate(2026, 1, 1) + 8.0 / 24;
    for (int i = 0; i < events; ++i) {
      const TDateTime start = first + i * 90.0 / 1440;
      d.Append();
      d.FieldByName("DiaryID").SetAsString(kOwner + std::to_string(i));
      d.FieldByName("ReminderID").SetAsString(ReminderIDOf(kOwner, start));
      d.FieldByName("StartDate").SetAsDateTime(std::floor(start));
      d.FieldByName("StartTime").SetAsDateTime(start - std::floor(start));
      d.FieldByName("Title").SetAsString("Event " + std::to_string(i));
      d.FieldByName("UserName").SetAsString(kOwner);
      d.FieldByName("Reminder").SetAsBoolean(i % 2 == 0);
      d.FieldByName("Duration").SetAsInteger(30 + i % 4 * 15);
      d.FieldByName("ImageIndex").SetAsInteger(i % 3);
      d.FieldByName("BeforeTime").SetAsDateTime(ReminderTimeBefore(start, 15));
      d.FieldByName("ReminderMinutes").SetAsInteger(15);
      d.FieldByName("ContactName").SetAsString("Contact " + std::to_string(i % 50));
      d.Post();
    }
    d.MergeChangeLog();
    rows = events;
  }
};

// Freed before main returns: the engine's own statics must outlive its tables.
std::unique_ptr<Bench> the_bench;

Bench& BenchOf(int events) {
  if (!the_bench || the_bench->rows != events) {
    the_bench.reset();
    the_bench = std::make_unique<Bench>(events);
  }
  return *the_bench;
}

void Check(benchmark::State& state, Bench& bench, int expected_alarm_rows) {
  if (bench.diary->AppointmentList.Count() != bench.rows) {
    state.SkipWithError("the appointment list does not hold every event");
  }
  if (bench.diary->tblDiaryAlerter.RecordCount() != expected_alarm_rows) {
    state.SkipWithError("the reminder table does not hold a row per event");
  }
}

// The load while the reminder table holds none of the rows: each one is written.
void DiaryFirstLoad(benchmark::State& state) {
  Bench& bench = BenchOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    bench.diary->tblDiaryAlerter.EmptyTable();
    state.ResumeTiming();
    bench.diary->LoadDiaryAppointments();
  }
  Check(state, bench, bench.rows);
  state.counters["events"] = bench.rows;
}

// The load when every row is there: each one is looked up.
void DiaryReload(benchmark::State& state) {
  Bench& bench = BenchOf(static_cast<int>(state.range(0)));
  bench.diary->LoadDiaryAppointments();
  for (auto _ : state) bench.diary->LoadDiaryAppointments();
  Check(state, bench, bench.rows);
  state.counters["events"] = bench.rows;
}

BENCHMARK(DiaryFirstLoad)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(DiaryReload)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dorvik::the_bench.reset();
  return 0;
}

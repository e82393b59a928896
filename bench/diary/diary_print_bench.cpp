// The diary's call-sheet printout of one month from a diary of 5,000 events (one every 105
// minutes from 1 January 2026, so 425 in March), read through the data module's cdsDiary from
// the local server program on a personal program folder made by dorvik-setup. Every event names
// one of 50 accounts and one of its contacts, so each sheet goes to its account and that
// account's contacts: two round trips per event. Beside it, in the same run, the same month's
// sheets laid out with the account look-ups left out, which shows what the look-ups cost.
//
//   diary_print_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/started_local_server.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "engine/include/marl/table.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr const char* kOwner = "SALES1";
constexpr int kEvents = 5000;

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

void FillDiary(const std::string& tables) {
  // 50 accounts with two contacts each, the events spread over them.
  std::vector<std::string> accounts;
  {
    marl::TMarlTable table, contacts;
    table.SetTableName(tables + "Accounts");
    table.Open();
    contacts.SetTableName(tables + "Contacts");
    contacts.Open();
    for (int a = 1; a <= 50; ++a) {
      const std::string no = "ACC" + std::to_string(a);
      table.Insert();
      table.FieldByName("AccountNo").SetAsString(no);
      table.FieldByName("AccountName").SetAsString("Account " + std::to_string(a));
      table.FieldByName("Address1").SetAsString(std::to_string(a) + " High Street");
      table.FieldByName("City").SetAsString("Leeds");
      table.FieldByName("RecordState").SetAsString("");
      table.Post();
      for (int c = 1; c <= 2; ++c) {
        contacts.Insert();
        contacts.FieldByName("ContactNo").SetAsString(no + "-" + std::to_string(c));
        contacts.FieldByName("AccountNo").SetAsString(no);
        contacts.FieldByName("FullName").SetAsString("Contact " + std::to_string(c));
        contacts.FieldByName("RecordState").SetAsString("");
        contacts.Post();
      }
      accounts.push_back(no);
    }
  }
  marl::TMarlTable diary;
  diary.SetTableName(tables + "Diary");
  diary.Open();
  const TDateTime first = EncodeDate(2026, 1, 1) + 8.0 / 24;
  for (int i = 0; i < kEvents; ++i) {
    const TDateTime start = first + i * 105.0 / 1440;
    diary.Insert();
    diary.FieldByName("DiaryID").SetAsString(kOwner + std::to_string(i));
    diary.FieldByName("ReminderID").SetAsString(ReminderIDOf(kOwner, start));
    diary.FieldByName("StartDate").SetAsDateTime(std::floor(start));
    diary.FieldByName("StartTime").SetAsDateTime(start - std::floor(start));
    diary.FieldByName("Title").SetAsString("Visit " + std::to_string(i));
    diary.FieldByName("UserName").SetAsString(kOwner);
    diary.FieldByName("Duration").SetAsInteger(60);
    diary.FieldByName("ReminderMinutes").SetAsInteger(15);
    const std::string& account = accounts[i % accounts.size()];
    diary.FieldByName("AccountNo").SetAsString(account);
    diary.FieldByName("ContactNo").SetAsString(account + "-" + std::to_string(1 + i % 2));
    diary.FieldByName("RecordState").SetAsString("");
    diary.Post();
  }
}

struct Bench {
  test_support::StartedLocalServer server;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<ScopedClockOverride> clock;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::unique_ptr<TfrmMainDiary> diary;
  int sheets = 0;

  Bench() : server(BenchDir() + "diary-print-bench/", true, FillDiary) {
    driver = std::make_unique<ScriptedUiDriver>();
    driver->AllowUnscripted();
    clock = std::make_unique<ScopedClockOverride>(EncodeDateTime(2026, 1, 1, 8, 0, 0, 0));
    // The data module as personal mode has it after connecting, without its start-up.
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->PersonalMode = true;
    dm->CurrentUserName = kOwner;
    dm->TempTables.SetDirectory(GetMarlFolder());
    dm->Connection().UseLocalSocket();
    server.Connect(dm->Connection().RelayClientSocket2);
    dm->cdsDiary.Params().ParamByName("sUserName").SetAsString(kOwner);
    dm->cdsDiary.Params().ParamByName("dDate").SetAsDateTime(EncodeDate(2025, 1, 1));
    diary = std::make_unique<TfrmMainDiary>();
    const TDateTime march = EncodeDate(2026, 3, 10);
    diary->MainDayView->SetDate(march);
    diary->MainWeekView->SetDate(march);
  }
  ~Bench() {
    diary.reset();
    dm.reset();
    clock.reset();
    driver.reset();
  }

  // March's printout to the preview, closed at once; answers the sheets it held.
  int PrintMonth() {
    int pages = 0;
    driver->OnModal([&pages](TForm& form) {
      pages = dynamic_cast<TReportPreview&>(form).PageCount();
      form.SetModalResult(mrCancel);
    });
    diary->PrintDiaryPeriod("MonthsEvents");
    return pages;
  }

  // The same sheets laid out, the diary filtered as the printout filters it, no look-ups.
  int LayOutMonth() {
    TReport& report = diary->DiaryReport();
    TReportPipeline* events = report.FindPipeline("Diary");
    auto hook = std::move(events->OnRecordPositionChange);
    events->OnRecordPositionChange = nullptr;
    TDataSet& rows = dm->cdsDiary;
    rows.SetFilter("Title <> 'Deleted Item'" +
                   TfrmMainDiary::PeriodCondition("MonthsEvents", 0, EncodeDate(2026, 3, 10)));
    rows.SetFiltered(true);
    const int pages = static_cast<int>(report.PreparePages().size());
    rows.SetFiltered(false);
    rows.SetFilter("");
    events->OnRecordPositionChange = std::move(hook);
    return pages;
  }
};

std::unique_ptr<Bench> the_bench;

Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// 31 days of one event every 105 minutes.
constexpr int kMarchEvents = 425;

void BM_MonthPrintout(benchmark::State& state) {
  Bench& bench = TheBench();
  int pages = 0;
  for (auto _ : state) pages = bench.PrintMonth();
  if (pages < kMarchEvents - 1 || pages > kMarchEvents + 1) {
    state.SkipWithError(("the printout held " + std::to_string(pages) + " sheets").c_str());
  }
  state.counters["sheets"] = pages;
  state.counters["diary_events"] = bench.dm->cdsDiary.RecordCount();
}

void BM_MonthSheetsWithoutLookUps(benchmark::State& state) {
  Bench& bench = TheBench();
  int pages = 0;
  for (auto _ : state) pages = bench.LayOutMonth();
  if (pages < kMarchEvents - 1 || pages > kMarchEvents + 1) {
    state.SkipWithError(("the layout held " + std::to_string(pages) + " sheets").c_str());
  }
  state.counters["sheets"] = pages;
}

BENCHMARK(BM_MonthPrintout)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MonthSheetsWithoutLookUps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::the_bench.reset(); });
}

// The small projects window's "View All Projects" over 20,000 small projects of 2,000 accounts in
// 20 regions, answered by the local server program started on a program folder made by
// dorvik-setup: the user's five regions joined with the accounts (a quarter of the projects),
// the personal-mode list of every project, and one account's list. The reference is every small
// project's key read into a plain client dataset.
//
//   small_projects_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes)
#include <benchmark/benchmark.h>

#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/sales/small_projects/frm_small_projects.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 2000;
constexpr int kProjects = 20000;
constexpr int kRegions = 20;
constexpr int kUserRegions = 5;  // the user's: regions 0 .. 4
constexpr char kUser[] = "BENCH USER";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string Region(int region) { return "Region " + std::to_string(region); }
std::string AccountNo(int account) { return "ACC" + std::to_string(account); }
int AccountOf(int i) { return static_cast<int>((static_cast<long long>(i) * 7919) % kAccounts); }

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "SmallProjectsAccounts",
                    "insert into Accounts (AccountNo, AccountName, Region, RecordState) values "
                    "(:no, :name, :region, '')",
                    kAccounts, [](marl::TMarlQuery& q, int i) {
                      q.ParamByName("no").SetAsString(AccountNo(i));
                      q.ParamByName("name").SetAsString("Account " + std::to_string(10000 + i));
                      q.ParamByName("region").SetAsString(Region(i % kRegions));
                    });
  bench::InsertRows(tables, "SmallProjectsRegions",
                    "insert into Regions (Region, UserName) values (:region, :user)", kRegions,
                    [](marl::TMarlQuery& q, int i) {
                      q.ParamByName("region").SetAsString(Region(i));
                      q.ParamByName("user").SetAsString(i < kUserRegions ? kUser : "OTHER USER");
                    });
  const TDateTime day = EncodeDate(2026, 3, 18);
  bench::InsertRows(
      tables, "SmallProjects",
      "insert into SmallProjects (ProjectID, AccountNo, AccountName, ContactName, CallType, "
      "AppointmentDate, LastUpdated, Presentation, RecordState) values (:id, :no, :name, "
      "'Contact', 'Visit', :appointment, :updated, :shown, :state)",
      kProjects, [day](marl::TMarlQuery& q, int i) {
        const int account = AccountOf(i);
        q.ParamByName("id").SetAsString("SP" + std::to_string(i));
        q.ParamByName("no").SetAsString(AccountNo(account));
        q.ParamByName("name").SetAsString("Account " + std::to_string(10000 + account));
        q.ParamByName("appointment").SetAsDate(day - i % 365);
        q.ParamByName("updated").SetAsDate(day);
        q.ParamByName("shown").SetAsBoolean(i % 2 == 0);
        q.ParamByName("state").SetAsString("");
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  // The window belongs to a widget of the benchmark's, which frees it before the data module.
  std::unique_ptr<QWidget> owner;
  TfrmSmallProjects* window = nullptr;

  Bench()
      : server(BenchDir() + "small-projects-bench/", false, Fill),
        client(kUser, false, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    // Creation opens the current account's list: with none, a message would be shown.
    client.driver->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrCancel); });
    owner = std::make_unique<QWidget>();
    window = new TfrmSmallProjects(owner.get());
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// The user's regions hold a quarter of the accounts, and so of the projects (7919 is prime to
// 2,000, so every account gets ten).
int OfUsersRegions() { return kProjects / kRegions * kUserRegions; }

void BM_ViewAllProjects(benchmark::State& state) {
  Bench& b = TheBench();
  b.client.dm->PersonalMode = false;
  for (auto _ : state) b.window->ShowAllProjects();
  const int rows = b.client.dm->cdsSmallProjects.RecordCount();
  if (rows != OfUsersRegions()) state.SkipWithError("wrong row count");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ViewAllProjects)->Unit(benchmark::kMillisecond);

void BM_ViewAllProjectsPersonal(benchmark::State& state) {
  Bench& b = TheBench();
  b.client.dm->PersonalMode = true;
  for (auto _ : state) b.window->ShowAllProjects();
  b.client.dm->PersonalMode = false;
  const int rows = b.client.dm->cdsSmallProjects.RecordCount();
  if (rows != kProjects) state.SkipWithError("wrong row count");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ViewAllProjectsPersonal)->Unit(benchmark::kMillisecond);

void BM_ViewByAccount(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.window->ShowAccountProjects(AccountNo(17));
  if (b.client.dm->cdsSmallProjects.RecordCount() != kProjects / kAccounts) {
    state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_ViewByAccount)->Unit(benchmark::kMillisecond);

// The reference: every small project's key read into a plain client dataset.
void BM_ReadProjectKeys(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL("Select ProjectID From SmallProjects");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  if (query.RecordCount() != kProjects) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ReadProjectKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nSmall projects lists against reading every small project's key\n");
        for (const char* name :
             {"BM_ViewAllProjects", "BM_ViewAllProjectsPersonal", "BM_ViewByAccount"}) {
          reporter.PrintRatio(name, "BM_ReadProjectKeys", "ms");
        }
      });
}

// The projects window's All Project History over 10,000 projects of 2,000 accounts, answered by
// the local server program started on a program folder made by dorvik-setup: the account list
// (the distinct account names, showing the tab), one account's five projects by name (a click
// on an account) and every live project by account name ("View All Projects"), each as the
// window runs it through its own query into its grid. The reference is the same statement of
// every project read into a plain client dataset, nothing sorted or shown. One project in
// twenty is soft-deleted and listed nowhere.
//
//   project_history_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes)

#include <benchmark/benchmark.h>

#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/sales/projects/frm_projects_main_form2.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 2000;
constexpr int kProjectsPerAccount = 5;
constexpr int kProjects = kAccounts * kProjectsPerAccount;
constexpr int kLiveProjects = kProjects - kProjects / 20;
// Project i is of account i * 7919 % kAccounts; the deleted ones (i % 20 == 0) are all five
// projects of one account in twenty, which no list names.
constexpr int kListedAccounts = kAccounts - kAccounts / 20;
constexpr char kUser[] = "BENCH USER";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string AccountName(int account) { return "Account " + std::to_string(10000 + account); }

void Fill(const std::string& tables) {
  bench::InsertRows(
      tables, "ProjectHistoryProjects",
      "insert into Projects (ProjectId, ProjectName, AccountNo, AccountName, MainContactNo, "
      "RecordState) values (:id, :name, :account_no, :account_name, :contact, :state)",
      kProjects, [](marl::TMarlQuery& insert, int i) {
        // Spread over the accounts in an order of their own, so that the sorts have work to do.
        const int account = static_cast<int>((static_cast<long long>(i) * 7919) % kAccounts);
        insert.ParamByName("id").SetAsString("PRJ" + std::to_string(i));
        insert.ParamByName("name").SetAsString("Project " + std::to_string(kProjects - i));
        insert.ParamByName("account_no").SetAsString("ACC" + std::to_string(account));
        insert.ParamByName("account_name").SetAsString(AccountName(account));
        insert.ParamByName("contact").SetAsString("CON" + std::to_string(account));
        insert.ParamByName("state").SetAsString(i % 20 == 0 ? "Deleted Record" : "");
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  // The window belongs to a widget of the benchmark's, which frees it before the data module.
  std::unique_ptr<QWidget> owner;
  TfrmProjectsMainForm2* window = nullptr;

  Bench()
      : server(BenchDir() + "project-history-bench/", false, Fill),
        client(kUser, false, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    owner = std::make_unique<QWidget>();
    window = new TfrmProjectsMainForm2(owner.get());
  }
  ~Bench() {
    owner.reset();
    client.dm.reset();
    client.driver.reset();
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

void BM_AccountList(benchmark::State& state) {
  TfrmProjectsMainForm2& w = *TheBench().window;
  for (auto _ : state) w.TabSheet1Show();
  if (w.lstAccount->count() != kListedAccounts) state.SkipWithError("not every account is listed");
  state.counters["accounts"] = w.lstAccount->count();
}
BENCHMARK(BM_AccountList)->Unit(benchmark::kMillisecond);

void BM_OneAccountsProjects(benchmark::State& state) {
  TfrmProjectsMainForm2& w = *TheBench().window;
  w.TabSheet1Show();
  w.lstAccount->setCurrentRow(kAccounts / 2);
  for (auto _ : state) w.lstAccountClick();
  // Every account has five projects; one in twenty of all is deleted.
  const int rows = w.qryProjectList.RecordCount();
  if (rows < kProjectsPerAccount - 1 || rows > kProjectsPerAccount) {
    state.SkipWithError("the account's projects are not listed");
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_OneAccountsProjects)->Unit(benchmark::kMillisecond);

void BM_AllProjects(benchmark::State& state) {
  TfrmProjectsMainForm2& w = *TheBench().window;
  for (auto _ : state) w.cmdAllProjectsClick();
  if (w.qryProjectList.RecordCount() != kLiveProjects) state.SkipWithError("wrong project count");
  std::string last;
  for (w.qryProjectList.First(); !w.qryProjectList.Eof(); w.qryProjectList.Next()) {
    const std::string name = w.qryProjectList.FieldByName("AccountName").AsString();
    if (name < last) {
      state.SkipWithError("not sorted by account name");
      break;
    }
    last = name;
  }
  state.counters["rows"] = w.qryProjectList.RecordCount();
}
BENCHMARK(BM_AllProjects)->Unit(benchmark::kMillisecond);

// The reference: the rows of "View All Projects" read into a client dataset, nothing more.
void BM_ReadAllProjects(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL(
      "Select ProjectID,AccountName,AccountNo,ProjectName,StartDate,MainContactNo from Projects "
      "Where AccountName <> 'Get All Projects' AND RecordState <> 'Deleted Record'");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  if (query.RecordCount() != kLiveProjects) state.SkipWithError("wrong project count");
}
BENCHMARK(BM_ReadAllProjects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nAll Project History against reading every live project\n");
        reporter.PrintRatio("BM_AllProjects", "BM_ReadAllProjects", "ms");
        reporter.PrintRatio("BM_AccountList", "BM_ReadAllProjects", "ms");
        reporter.PrintRatio("BM_OneAccountsProjects", "BM_ReadAllProjects", "ms");
      });
}

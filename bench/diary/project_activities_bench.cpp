// The In Tray's "Project Activities" page over 50,000 activities of 5,000 projects of 1,000
// accounts, held by the local server program started on a personal program folder made by
// dorvik-setup. Measured: the description list the page fills when shown, its default list (the
// user's own overdue open activities) and an account with its nine subsidiaries (the accounts
// joined); the reference is the user's activities read from the one table without a join or a
// date.
//
//   project_activities_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/diary/in_tray_bench_fixture.h"
#include "bench/ratio_reporter.h"
#include "engine/include/marl/table.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

constexpr const char* kUser = "Anna Berg";
constexpr int kAccounts = 1000;
constexpr int kProjects = 5000;
constexpr int kActivitiesPerProject = 10;
constexpr int kActivities = kProjects * kActivitiesPerProject;
constexpr const char* kMaster = "ACC0000";  // with ACC0001 .. ACC0009 as subsidiaries
const char* const kDescriptions[] = {"Call",  "Visit",  "Quote",  "Demo",
                                     "Trial", "Review", "Follow", "Survey"};

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

TDateTime BenchDay() { return EncodeDate(2026, 3, 18); }

std::string AccountNo(int account) {
  std::string digits = std::to_string(account);
  return "ACC" + std::string(4 - digits.size(), '0') + digits;
}

// Activity i: of project i / 10, whose account is (i / 10) % 1000.
bool OwnActivity(int i) { return i % 5 == 0; }
TDateTime DueOf(int i) { return BenchDay() - 60 + i % 120; }
bool CompletedActivity(int i) { return i % 3 == 0; }
bool DeletedActivity(int i) { return i % 50 == 7; }

int ExpectedOwnOverdue() {
  int rows = 0;
  for (int i = 0; i < kActivities; ++i) {
    rows += OwnActivity(i) && DueOf(i) < BenchDay() && !CompletedActivity(i) && !DeletedActivity(i);
  }
  return rows;
}

int ExpectedGroupOverdue() {
  int rows = 0;
  for (int i = 0; i < kActivities; ++i) {
    const int account = (i / kActivitiesPerProject) % kAccounts;
    rows += account < 10 && DueOf(i) < BenchDay() && !CompletedActivity(i) && !DeletedActivity(i);
  }
  return rows;
}

void Fill(const std::string& tables) {
  marl::TMarlTable users;
  users.SetTableName(tables + "Users");
  users.Open();
  users.Insert();
  users.FieldByName("UserName").SetAsString(kUser);
  users.FieldByName("FirstName").SetAsString("Anna");
  users.FieldByName("Surname").SetAsString("Berg");
  users.FieldByName("FullName").SetAsString(kUser);
  users.FieldByName("Password").SetAsString("bench");
  users.Post();

  marl::TMarlTable accounts;
  accounts.SetTableName(tables + "Accounts");
  accounts.Open();
  for (int a = 0; a < kAccounts; ++a) {
    accounts.Insert();
    accounts.FieldByName("AccountNo").SetAsString(AccountNo(a));
    accounts.FieldByName("AccountName").SetAsString("Account " + std::to_string(a));
    accounts.FieldByName("MasterAccountNo").SetAsString(a < 10 ? kMaster : AccountNo(a));
    accounts.FieldByName("RecordState").SetAsString("");
    accounts.Post();
  }
  marl::TMarlTable projects;
  projects.SetTableName(tables + "Projects");
  projects.Open();
  for (int p = 0; p < kProjects; ++p) {
    projects.Insert();
    projects.FieldByName("ProjectId").SetAsString("PRJ" + std::to_string(100000 + p));
    projects.FieldByName("ProjectName").SetAsString("Project " + std::to_string(p));
    projects.FieldByName("AccountNo").SetAsString(AccountNo(p % kAccounts));
    projects.FieldByName("AccountName").SetAsString("Account " + std::to_string(p % kAccounts));
    projects.FieldByName("RecordState").SetAsString("");
    projects.Post();
  }
  marl::TMarlTable activities;
  activities.SetTableName(tables + "ProjectActivities");
  activities.Open();
  for (int i = 0; i < kActivities; ++i) {
    const int p = i / kActivitiesPerProject;
    activities.Insert();
    activities.FieldByName("ActivityID").SetAsString("ACT" + std::to_string(1000000 + i));
    activities.FieldByName("ProjectID").SetAsString("PRJ" + std::to_string(100000 + p));
    activities.FieldByName("ProjectName").SetAsString("Project " + std::to_string(p));
    activities.FieldByName("Description").SetAsString(kDescriptions[i % 8]);
    activities.FieldByName("ByWho").SetAsString(
        OwnActivity(i) ? kUser : "Colleague " + std::to_string(i % 7));
    activities.FieldByName("ByWhen").SetAsDateTime(DueOf(i));
    activities.FieldByName("DateEntered").SetAsDateTime(DueOf(i) - 20);
    activities.FieldByName("Completed").SetAsBoolean(CompletedActivity(i));
    activities.FieldByName("RecordState").SetAsString(DeletedActivity(i) ? "Deleted Record" : "");
    activities.Post();
  }
}

struct Bench : bench::InTrayBench {
  Bench()
      : InTrayBench(BenchDir() + "project-activities-bench/", Fill, kUser, BenchDay() + 9.0 / 24) {}
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

int Rows(Bench& b) { return b.tray->qryProjectActivities.RecordCount(); }

// The reference: the user's activities from the one table (the ByWho index), no join, no date.
void BM_ReadUsersActivities(benchmark::State& state) {
  Bench& b = TheBench();
  TRelayClientDataSet list;
  list.SetSocket(b.dm->cdsLiveQuery.Socket());
  list.EditMode = emReadOnly;
  // The server's first statement opens its tables: not part of any list.
  list.SetSQL("Select ActivityID From ProjectActivities Where ByWho = 'Nobody'");
  list.Open();
  for (auto _ : state) {
    list.Close();
    list.SetSQL("Select ActivityID,ByWhen From ProjectActivities Where ByWho = 'Anna Berg'");
    list.Open();
  }
  if (list.RecordCount() != kActivities / 5) state.SkipWithError("not every activity was read");
  state.counters["rows"] = list.RecordCount();
}

// The description list the page fills as it is shown.
void BM_DescriptionList(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.tray->FillDescriptionFilter();
  if (b.tray->cboFilterByDescription->count() != 8) state.SkipWithError("descriptions missing");
}

TfrmToDoPending2::TProjectActivityChoice Choice(bool group) {
  TfrmToDoPending2::TProjectActivityChoice choice;
  if (group) {
    choice.account = kMaster;
    choice.include_subsidiaries = true;
  } else {
    choice.employee = kUser;
  }
  choice.today = BenchDay();
  return choice;
}

// The default list alone.
void BM_DefaultList(benchmark::State& state) {
  Bench& b = TheBench();
  const std::string sql = TfrmToDoPending2::BuildProjectActivitiesSql(Choice(false));
  for (auto _ : state) b.tray->RunLiveQuery(sql);
  if (Rows(b) != ExpectedOwnOverdue()) state.SkipWithError("the default list is wrong");
  state.counters["rows"] = Rows(b);
}

// An account with its nine subsidiaries ("Alone" ticked): projects and accounts joined.
void BM_AccountWithSubsidiaries(benchmark::State& state) {
  Bench& b = TheBench();
  const std::string sql = TfrmToDoPending2::BuildProjectActivitiesSql(Choice(true));
  for (auto _ : state) b.tray->RunLiveQuery(sql);
  if (Rows(b) != ExpectedGroupOverdue()) state.SkipWithError("the group's list is wrong");
  state.counters["rows"] = Rows(b);
}

BENCHMARK(BM_ReadUsersActivities)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountWithSubsidiaries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        reporter.PrintRatio("BM_DescriptionList", "BM_ReadUsersActivities", "ms");
        reporter.PrintRatio("BM_DefaultList", "BM_ReadUsersActivities", "ms");
        reporter.PrintRatio("BM_AccountWithSubsidiaries", "BM_ReadUsersActivities", "ms");
      });
}

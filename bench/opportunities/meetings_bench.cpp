// The sales meetings window over 20,000 opportunities, 20,000 projects and 20,000 forecast items
// of 2,000 accounts in four regions, answered by the local server program started on a program
// folder made by dorvik-setup: each list by report type ("View All" and "Weekly"), by region
// (joined with the accounts and the user's regions) and by employee, and a title click sorting
// the fetched list. The reference is every opportunity's key read into a plain client dataset.
// Records cycle through the report types: "Weekly/", "Monthly/", "Weekly/Sales Meeting/",
// "Not Assigned" and empty; one opportunity in ten is won and one in ten lost.
//
//   meetings_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes)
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
#include "client/sales/opportunities/frm_sales_meeting2.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 2000;
constexpr int kRecords = 20000;
constexpr char kUser[] = "BENCH USER";
const char* const kRegions[] = {"North", "South", "East", "West"};
const char* const kTypes[] = {"Weekly/", "Monthly/", "Weekly/Sales Meeting/", "Not Assigned", ""};

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string AccountName(int account) { return "Account " + std::to_string(10000 + account); }
int AccountOf(int i) { return static_cast<int>((static_cast<long long>(i) * 7919) % kAccounts); }

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "MeetingsAccounts",
                    "insert into Accounts (AccountNo, AccountName, Region, RecordState) values "
                    "(:no, :name, :region, '')",
                    kAccounts, [](marl::TMarlQuery& q, int i) {
                      q.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                      q.ParamByName("name").SetAsString(AccountName(i));
                      q.ParamByName("region").SetAsString(kRegions[i % 4]);
                    });
  bench::InsertRows(tables, "MeetingsRegions",
                    "insert into Regions (Region, UserName) values (:region, :user)", 4,
                    [](marl::TMarlQuery& q, int i) {
                      q.ParamByName("region").SetAsString(kRegions[i]);
                      q.ParamByName("user").SetAsString(kUser);
                    });
  const TDateTime day = EncodeDate(2026, 3, 18);
  bench::InsertRows(
      tables, "MeetingsOpportunities",
      "insert into Opportunities (OpportunityID, AccountNo, AccountName, EnteredBy, ReportType, "
      "LastVisit, QuotedPriceValue, WonOpportunity, LostOpportunity, RecordState) values (:id, "
      ":no, :name, :by, :type, :visit, :price, :won, :lost, '')",
      kRecords, [day](marl::TMarlQuery& q, int i) {
        const int account = AccountOf(i);
        q.ParamByName("id").SetAsString("OPP" + std::to_string(i));
        q.ParamByName("no").SetAsString("ACC" + std::to_string(account));
        q.ParamByName("name").SetAsString(AccountName(account));
        q.ParamByName("by").SetAsString(kUser);
        q.ParamByName("type").SetAsString(kTypes[i % 5]);
        q.ParamByName("visit").SetAsDate(day - i % 365);
        q.ParamByName("price").SetAsFloat(100 + i % 997);
        q.ParamByName("won").SetAsBoolean(i % 10 == 3);
        q.ParamByName("lost").SetAsBoolean(i % 10 == 7);
      });
  bench::InsertRows(
      tables, "MeetingsProjects",
      "insert into Projects (ProjectId, ProjectName, AccountNo, AccountName, EnteredBy, StartDate, "
      "Status, ReportType, RecordState) values (:id, :name, :no, :account, :by, :start, 'Project "
      "Ongoing', :type, '')",
      kRecords, [day](marl::TMarlQuery& q, int i) {
        const int account = AccountOf(i);
        q.ParamByName("id").SetAsString("PRJ" + std::to_string(i));
        q.ParamByName("name").SetAsString("Project " + std::to_string(kRecords - i));
        q.ParamByName("no").SetAsString("ACC" + std::to_string(account));
        q.ParamByName("account").SetAsString(AccountName(account));
        q.ParamByName("by").SetAsString(kUser);
        q.ParamByName("start").SetAsDate(day - i % 365);
        q.ParamByName("type").SetAsString(kTypes[i % 5]);
      });
  bench::InsertRows(
      tables, "MeetingsForecast",
      "insert into Forecast (ForecastID, EnteredBy, \"Date\", Company, Description, Qty, "
      "NetSalesPrice, ReportType, DeletedItem, RecordState) values (:id, :by, :d, :company, "
      "'Item', 2, :net, :type, FALSE, '')",
      kRecords, [day](marl::TMarlQuery& q, int i) {
        q.ParamByName("id").SetAsString("FC" + std::to_string(i));
        q.ParamByName("by").SetAsString(kUser);
        q.ParamByName("d").SetAsDate(day - i % 365);
        q.ParamByName("company").SetAsString(AccountName(AccountOf(i)));
        q.ParamByName("net").SetAsFloat(50 + i % 500);
        q.ParamByName("type").SetAsString(kTypes[i % 5]);
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  // The window belongs to a widget of the benchmark's, which frees it before the data module.
  std::unique_ptr<QWidget> owner;
  TfrmSalesMeeting2* window = nullptr;

  Bench()
      : server(BenchDir() + "meetings-bench/", true, Fill),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    owner = std::make_unique<QWidget>();
    window = new TfrmSalesMeeting2(owner.get());
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// What each list holds: 3 in 5 records are sent (Weekly/, Monthly/, Weekly/Sales Meeting/).
// The lost opportunities (i % 10 == 7) all have the third type, so every one of them is sent;
// the won ones (i % 10 == 3) have "Not Assigned".
int Sent() { return kRecords / 5 * 3; }
int Lost() { return kRecords / 10; }

QWidget* TabOf(TfrmSalesMeeting2& w, TMeetingList list) {
  switch (list) {
    case TMeetingList::kProjects:
      return w.tsProjects;
    case TMeetingList::kForecasts:
      return w.tsForecasts;
    case TMeetingList::kOpportunities:
      break;
  }
  return w.tsOpportunities;
}

void RunList(benchmark::State& state, TMeetingList list, TMeetingFilter filter) {
  TfrmSalesMeeting2& w = *TheBench().window;
  w.PageControl1->setCurrentWidget(TabOf(w, list));
  w.Filter = filter;
  for (auto _ : state) w.ReloadList();
  const int rows = w.qryMeetingList.RecordCount();
  if (rows == 0) state.SkipWithError("nothing listed");
  state.counters["rows"] = rows;
}

void BM_ViewAll(benchmark::State& state) {
  const auto list = static_cast<TMeetingList>(state.range(0));
  RunList(state, list, {TMeetingFilterKind::kReportType, "View All", {}});
  const int rows = TheBench().window->qryMeetingList.RecordCount();
  // Opportunities leave out the lost ones.
  const int expected = list == TMeetingList::kOpportunities ? Sent() - Lost() : Sent();
  if (rows != expected) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ViewAll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Weekly(benchmark::State& state) {
  RunList(state, static_cast<TMeetingList>(state.range(0)),
          {TMeetingFilterKind::kReportType, "Weekly", {}});
}
BENCHMARK(BM_Weekly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Region(benchmark::State& state) {
  RunList(state, static_cast<TMeetingList>(state.range(0)),
          {TMeetingFilterKind::kRegion, "North", {}});
}
BENCHMARK(BM_Region)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Employee(benchmark::State& state) {
  RunList(state, static_cast<TMeetingList>(state.range(0)),
          {TMeetingFilterKind::kEmployee, kUser, kUser});
}
BENCHMARK(BM_Employee)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A title click on the fetched "View All" opportunities: sorted in memory, one way then the other.
void BM_SortByAccountName(benchmark::State& state) {
  TfrmSalesMeeting2& w = *TheBench().window;
  w.PageControl1->setCurrentWidget(w.tsOpportunities);
  w.Filter = {TMeetingFilterKind::kReportType, "View All", {}};
  w.ReloadList();
  TColumn* column = w.grdOpportunities->Columns().Find("AccountName");
  for (auto _ : state) w.GridTitleClick(*w.grdOpportunities, *column);
  state.counters["rows"] = w.qryMeetingList.RecordCount();
}
BENCHMARK(BM_SortByAccountName)->Unit(benchmark::kMillisecond);

// The reference: every opportunity's key read into a plain client dataset.
void BM_ReadOpportunityKeys(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL("Select OpportunityID From Opportunities");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  if (query.RecordCount() != kRecords) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ReadOpportunityKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nSales meeting lists against reading every opportunity's key\n");
        for (const char* name : {"BM_ViewAll/0", "BM_ViewAll/1", "BM_ViewAll/2", "BM_Region/0",
                                 "BM_Region/1", "BM_Region/2", "BM_SortByAccountName"}) {
          reporter.PrintRatio(name, "BM_ReadOpportunityKeys", "ms");
        }
      });
}

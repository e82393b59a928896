// The record information dialog's five statements (all accounts, accounts in the user's regions,
// all contacts, contacts in the user's regions, the user's regions) over 10,000 accounts and
// 20,000 contacts, each sent as the dialog sends it: through the data module's cdsLiveQuery to the
// local server program, started on a program folder made by dorvik-setup. Then the dialog's "Get
// Data..." as a whole (the five statements with the labels and the list painted between them).
// The accounts lie in four regions, of which the user has two; one account in twenty, with its
// contacts, is soft-deleted, and counted: the dialog counts the tables as they hold.
//
//   record_info_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/table_rows.h"
#include "client/accounts/fields/frm_record_info.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 10000;
constexpr int kContactsPerAccount = 2;
constexpr char kUser[] = "BENCH USER";
constexpr const char* kRegions[] = {"North", "South", "East", "West"};

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string DeletedState(int account) { return account % 20 == 0 ? "Deleted Record" : ""; }

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "RecordInfoAccounts",
                    "insert into Accounts (AccountNo, AccountName, Region, InActive, RecordState) "
                    "values (:no, :name, :region, FALSE, :state)",
                    kAccounts, [](marl::TMarlQuery& insert, int i) {
                      insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                      insert.ParamByName("name").SetAsString("Account " + std::to_string(i));
                      insert.ParamByName("region").SetAsString(kRegions[i % 4]);
                      insert.ParamByName("state").SetAsString(DeletedState(i));
                    });
  bench::InsertRows(tables, "RecordInfoContacts",
                    "insert into Contacts (ContactNo, AccountNo, Surname, RecordState) values "
                    "(:no, :account, :surname, :state)",
                    kAccounts * kContactsPerAccount, [](marl::TMarlQuery& insert, int i) {
                      const int account = i / kContactsPerAccount;
                      insert.ParamByName("no").SetAsString("CON" + std::to_string(i));
                      insert.ParamByName("account").SetAsString("ACC" + std::to_string(account));
                      insert.ParamByName("surname").SetAsString("Surname " + std::to_string(i));
                      insert.ParamByName("state").SetAsString(DeletedState(account));
                    });
  bench::InsertRows(tables, "RecordInfoRegions",
                    "insert into Regions (UserName, Region) values (:user, :region)", 2,
                    [](marl::TMarlQuery& insert, int i) {
                      insert.ParamByName("user").SetAsString(kUser);
                      insert.ParamByName("region").SetAsString(kRegions[i]);
                    });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();

  Bench()
      : server(BenchDir() + "record-info-bench/", false, Fill),
        client(kUser, false, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {}
  ~Bench() {
    client.dm.reset();
    client.driver.reset();
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// Every row, soft-deleted or not: in all and in the user's two regions of four.
constexpr int kAccountsInRegions = kAccounts / 2;
constexpr int kExpected[] = {kAccounts, kAccountsInRegions, kAccounts* kContactsPerAccount,
                             kAccountsInRegions* kContactsPerAccount, 2};

void BM_RecordInfoStatement(benchmark::State& state) {
  const int statement = static_cast<int>(state.range(0));
  TdmDbiSoloDorvik& dm = *TheBench().dm;
  const std::string sql = RecordInfoStatements(dm.CurrentUserName)[static_cast<size_t>(statement)];
  TRelayClientDataSet& query = dm.cdsLiveQuery;
  int result = 0;
  for (auto _ : state) {
    query.Close();
    query.SetSQL(sql);
    query.Open();
    result = statement == 4 ? query.RecordCount() : query.Fields()[0].AsInteger();
  }
  if (result != kExpected[statement]) {
    state.SkipWithError(
        ("statement " + std::to_string(statement) + " gave " + std::to_string(result)).c_str());
  }
  state.counters["result"] = result;
}

// 0 all accounts, 1 accounts in regions, 2 all contacts, 3 contacts in regions, 4 regions.
BENCHMARK(BM_RecordInfoStatement)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_GetData(benchmark::State& state) {
  TheBench();
  TfrmRecordInfo dialog;
  dialog.show();
  for (auto _ : state) dialog.Button2Click();
  const std::string shown[] = {dialog.lblAllAccounts->text().toStdString(),
                               dialog.lblAccountsInRegions->text().toStdString(),
                               dialog.lblAllContacts->text().toStdString(),
                               dialog.lblContactsInRegions->text().toStdString()};
  for (int i = 0; i < 4; ++i) {
    if (shown[i] != std::to_string(kExpected[i])) {
      state.SkipWithError(("label " + std::to_string(i) + " shows " + shown[i]).c_str());
    }
  }
  if (dialog.lstRegions->count() != kExpected[4]) state.SkipWithError("the regions are not listed");
}

BENCHMARK(BM_GetData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::the_bench.reset(); });
}

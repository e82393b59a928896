// The account window's "All Accounts" over 10,000 and 100,000 accounts (and 2,000 for
// comparison), with a name search beside it: the server method GetAccountRecords answered by the
// local server's data module on a program folder made by the installation, over the middleware
// on loopback (in this process), into a client dataset sorted by account name and a grid that
// shows it (first paint offscreen), then every row walked. One account in twenty is
// soft-deleted, which the client's filter hides.
//
//   accounts_bench [--dir DIR] [benchmark options]   (DIR: where the folders go; default ./)

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/machine_line.h"
#include "engine/include/marl/query.h"
#include "platform/os/paths.h"

namespace dorvik {
namespace {

constexpr const char* kNames[] = {"Acme",   "Birch",   "Cobalt",  "Delta", "Ember",
                                  "Falcon", "Granite", "Harbour", "Iris",  "Juniper"};
constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Writes `rows` accounts into the Accounts table of `tables`.
void FillAccounts(const std::string& tables, int rows) {
  bench::InsertRows(
      tables, "AccountsBench" + std::to_string(rows),
      "insert into Accounts (AccountNo, AccountName, City, Region, MasterAccountNo, "
      "MasterAccountName, InActive, RecordState) values (:no, :name, 'Leeds', 'North', "
      ":master_no, :master_name, FALSE, :state)",
      rows, [rows](marl::TMarlQuery& insert, int i) {
        // Names out of key order, so the sort has work to do.
        const std::string name =
            std::string(kNames[(i * 7) % kNameCount]) + " Trading " + std::to_string(rows - i);
        insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
        insert.ParamByName("name").SetAsString(name);
        insert.ParamByName("master_no").SetAsString("ACC" + std::to_string(i));
        insert.ParamByName("master_name").SetAsString(name);
        insert.ParamByName("state").SetAsString(i % 20 == 0 ? "Deleted Record" : "");
      });
}

// Freed before main returns, while the engine is still whole.
std::map<int, std::unique_ptr<bench::LoopbackServer>>& Servers() {
  static std::map<int, std::unique_ptr<bench::LoopbackServer>> made;
  return made;
}

bench::LoopbackServer& ServerOf(int rows) {
  auto& slot = Servers()[rows];
  if (!slot) {
    slot = std::make_unique<bench::LoopbackServer>(
        BenchDir() + "accounts-bench-" + std::to_string(rows) + "/",
        [rows](const std::string& tables) { FillAccounts(tables, rows); }, "cdsAccounts",
        "RelayDataModule.GetAccountRecords",
        std::vector<std::string>{"MethodType", "AccountParam", "CurrentUsername", "AccountField"});
  }
  return *slot;
}

void BM_AllAccounts(benchmark::State& state) {
  bench::LoopbackServer& server = ServerOf(static_cast<int>(state.range(0)));
  const int expected = static_cast<int>(state.range(0)) - static_cast<int>(state.range(0)) / 20;
  int rows = 0;
  for (auto _ : state) rows = server.Search("All Accounts", "AccountParam", "", "AccountName");
  if (rows != expected) state.SkipWithError("All Accounts did not list every live account");
  state.counters["rows"] = rows;
}

void BM_AccountNameSearch(benchmark::State& state) {
  bench::LoopbackServer& server = ServerOf(static_cast<int>(state.range(0)));
  int rows = 0;
  for (auto _ : state) rows = server.Search("AccountSearch", "AccountParam", "Cob", "AccountName");
  if (rows == 0) state.SkipWithError("the name search found no account");
  state.counters["rows"] = rows;
}

BENCHMARK(BM_AllAccounts)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountNameSearch)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::Servers().clear(); });
}

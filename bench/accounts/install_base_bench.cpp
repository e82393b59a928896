// The account window's install-base filters for an account with 1,000 install-base lines over a
// price list of 10,000 products: "View All" (the dataset's own statement), a product group, a
// product type, and both together, each as the window sends it (InstallBaseFilterSql, opened by
// OpenInstallBaseFiltered on the data module's cdsInstallBase) and painted in a grid (offscreen).
// The statements are answered by the local server started in this process (its window and data
// module, listening on loopback, logging the client in with the installation's secret) on a
// program folder made by the installation. Four other accounts hold 1,000 lines each.
//
//   install_base_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTcpServer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/loopback_server.h"
#include "client/accounts/accounts/install_base_filter.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "localserver/server/dm_relay_data_module.h"
#include "localserver/server/local_server.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/scripted_ui_driver.h"
#include "tools/setup/program_folder.h"

namespace dorvik {
namespace {

constexpr int kProducts = 10000;
constexpr int kGroups = 20;
constexpr int kTypes = 10;
constexpr int kLinesPerAccount = 1000;
constexpr int kAccounts = 5;
constexpr char kAccount[] = "ACC1";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string GroupName(int g) { return "Group " + std::to_string(100 + g); }
std::string TypeName(int t) { return "Type " + std::to_string(100 + t); }
// Product p is in group p % kGroups and of type (p / kGroups) % kTypes.
int ProductOfLine(int account, int line) {
  return static_cast<int>((static_cast<long long>(account * kLinesPerAccount + line) * 7919) %
                          kProducts);
}
// The lines of kAccount a filter lists (-1: any group or type).
int ExpectedLines(int group, int type) {
  int n = 0;
  for (int line = 0; line < kLinesPerAccount; ++line) {
    const int p = ProductOfLine(1, line);
    if ((group < 0 || p % kGroups == group) && (type < 0 || (p / kGroups) % kTypes == type)) ++n;
  }
  return n;
}

void FillTables(const std::string& tables) {
  bench::InsertRows(
      tables, "InstallBaseBenchProducts",
      "insert into Products (PartNo, GroupRef, Description, UnitCost, ProductType, RecordState) "
      "values (:part, :group_name, :description, 100, :type_name, '')",
      kProducts, [](marl::TMarlQuery& insert, int p) {
        insert.ParamByName("part").SetAsString("P" + std::to_string(100000 + p));
        insert.ParamByName("group_name").SetAsString(GroupName(p % kGroups));
        insert.ParamByName("description").SetAsString("Product " + std::to_string(p));
        insert.ParamByName("type_name").SetAsString(TypeName((p / kGroups) % kTypes));
      });
  bench::InsertRows(
      tables, "InstallBaseBenchLines",
      "insert into InstallBase (InstallBaseID, AccountNo, AccountName, ProductNo, Description, "
      "PODate, Qty, UnitCost, NetPrice, DiscPrice, Total, RecordState) values (:id, :account, "
      ":account_name, :part, 'Bought', :po_date, 1, 100, 100, 100, 100, '')",
      kAccounts * kLinesPerAccount, [](marl::TMarlQuery& insert, int i) {
        const int account = i % kAccounts + 1;
        const int line = i / kAccounts;
        insert.ParamByName("id").SetAsString("IB" + std::to_string(i));
        insert.ParamByName("account").SetAsString("ACC" + std::to_string(account));
        insert.ParamByName("account_name").SetAsString("Account " + std::to_string(account));
        insert.ParamByName("part").SetAsString(
            "P" + std::to_string(100000 + ProductOfLine(account, line)));
        insert.ParamByName("po_date").SetAsDate(EncodeDate(2020, 1, 1) + line % 2000);
      });
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

struct Bench {
  std::string folder;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<TRelayDataModule> module;
  std::unique_ptr<TLocalServer> server;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  TDataSource source;
  TDBGrid grid;

  Bench() : folder(BenchDir() + "install-base-bench/") {
    bench::App();
    std::filesystem::remove_all(folder);
    setenv("DORVIK_PROGRAM_FOLDER", folder.c_str(), 1);
    setenv("DORVIK_SETTINGS", (folder + "settings/Dorvik.ini").c_str(), 1);
    setup::SetupOptions options;
    options.personal = true;
    setup::MakeProgramFolder(folder, options);
    FillTables(folder + setup::kTableFolder);
    const int port = FreePort();
    TRegIniFile().WriteString("ConnectionSettings", "LocalPortNo", std::to_string(port));
    driver = std::make_unique<ScriptedUiDriver>();
    module = std::make_unique<TRelayDataModule>();
    server = std::make_unique<TLocalServer>(*module, std::vector<std::string>{});
    server->Start();
    // The data module as personal mode has it after connecting, without its start-up.
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->PersonalMode = true;
    dm->CurrentUserName = "PersonalVersion";
    TRelayClientSocket& socket = dm->Connection().RelayClientSocket2;
    socket.Address = "127.0.0.1";
    socket.Port = port;
    socket.LoginMode = lmLoginNoDialog;
    socket.UserName = "PersonalVersion";
    socket.AppName = "DorvikTessel";
    socket.InstallationSecret = InstallationSecret();
    dm->Connection().UseLocalSocket();
    socket.Open();
    bench::Pump([&socket] { return socket.Active(); });
    source.SetDataSet(&dm->cdsInstallBase);
    grid.SetDataSource(&source);
    grid.resize(640, 220);
    grid.show();
  }
  ~Bench() {
    grid.SetDataSource(nullptr);
    dm.reset();
    server.reset();
    module.reset();
    driver.reset();
    std::filesystem::remove_all(folder);
  }

  // The rows listed after `open`, the grid painted.
  int Show() {
    QImage picture(grid.size(), QImage::Format_RGB32);
    grid.render(&picture);
    return dm->cdsInstallBase.RecordCount();
  }
};

std::unique_ptr<Bench> the_bench;

Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

void BM_ViewAll(benchmark::State& state) {
  Bench& b = TheBench();
  TRelayClientDataSet& rows = b.dm->cdsInstallBase;
  int listed = 0;
  for (auto _ : state) {
    rows.Close();
    rows.Params().ParamByName("sAccountNo").SetAsString(kAccount);
    rows.Open();
    listed = b.Show();
  }
  if (listed != kLinesPerAccount) state.SkipWithError("View All did not list every line");
  state.counters["rows"] = listed;
}

// A filter by group `group` and/or type `type` (-1: none), as the window runs it.
void Filter(benchmark::State& state, int group, int type) {
  Bench& b = TheBench();
  const std::string sql = InstallBaseFilterSql(kAccount, group < 0 ? "" : GroupName(group),
                                               type < 0 ? "" : TypeName(type));
  int listed = 0;
  for (auto _ : state) {
    OpenInstallBaseFiltered(b.dm->cdsInstallBase, sql);
    listed = b.Show();
  }
  if (listed != ExpectedLines(group, type)) state.SkipWithError("the filter listed other lines");
  state.counters["rows"] = listed;
}

void BM_GroupFilter(benchmark::State& state) { Filter(state, 7, -1); }
void BM_TypeFilter(benchmark::State& state) { Filter(state, -1, 3); }
void BM_GroupAndTypeFilter(benchmark::State& state) { Filter(state, 7, 3); }

BENCHMARK(BM_ViewAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupAndTypeFilter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::the_bench.reset(); });
}

#pragma once

// For benchmarks of a module window's searches: a program folder made by the installation, its
// tables filled by the benchmark, served by the local server's data module over the middleware
// on loopback in this process, into a client dataset calling one server method and a grid that
// shows it (first paint offscreen), as the window asks for its rows.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine_line.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "localserver/dm_relay_data_module.h"
#include "platform/db/data_source.h"
#include "platform/os/paths.h"
#include "platform/relay/client_dataset.h"
#include "platform/relay/client_socket.h"
#include "platform/relay/server_socket.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "tools/setup/program_folder.h"

namespace dorvik::bench {

// The one application object of a benchmark program; made before any grid.
inline TApplication& App() {
  static int argc = 1;
  static char name[] = "dorvik_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* app = new TApplication(argc, argv);
  return *app;
}

inline void Pump(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
}

// Runs the prepared statement `sql` once for each of `rows` rows in one transaction on the
// tables of `tables`; `bind(query, i)` sets the parameters of row i. `name` names the session
// and database, so that folders of several sizes stay apart.
inline void InsertRows(const std::string& tables, const std::string& name, const std::string& sql,
                       int rows, const std::function<void(marl::TMarlQuery&, int)>& bind) {
  marl::TMarlSession session(nullptr, name);
  session.SetSessionName(name);
  marl::TMarlDatabase database(nullptr, &session);
  database.SetDatabaseName(name + "Tables");
  database.SetDirectory(tables);
  database.Open();
  marl::TMarlQuery insert;
  insert.SetSessionName(name);
  insert.SetDatabaseName(database.DatabaseName());
  database.StartTransaction();
  insert.SetSQL(sql);
  insert.Prepare();
  for (int i = 0; i < rows; ++i) {
    bind(insert, i);
    insert.ExecSQL();
  }
  database.Commit();
  insert.Close();
  database.Close();
}

class LoopbackServer {
 public:
  // Makes `folder`, lets `fill` write its rows (given the folder's table directory), and
  // connects `dataset` (named `dataset_name`) to `server_method` with the string parameters
  // `params`, hiding soft-deleted rows as the client's filter does.
  LoopbackServer(const std::string& folder, const std::function<void(const std::string&)>& fill,
                 const std::string& dataset_name, const std::string& server_method,
                 const std::vector<std::string>& params)
      : folder_(folder) {
    App();
    std::filesystem::remove_all(folder_);
    setup::SetupOptions options;
    options.make_secret = false;
    setup::MakeProgramFolder(folder_, options);
    fill(folder_ + setup::kTableFolder);
    module_ = std::make_unique<TRelayDataModule>(folder_ + setup::kTableFolder);
    module_->RegisterWith(server_);
    server_.Port = 0;
    server_.Open();
    client_.Address = "127.0.0.1";
    client_.Port = server_.ListeningPort();
    client_.LoginMode = lmNoLogin;
    client_.Open();
    Pump([this] { return client_.Active(); });
    dataset_.SetName(dataset_name);
    dataset_.SetSocket(&client_);
    dataset_.SetServerMethod(server_method);
    for (const std::string& param : params) {
      dataset_.Params().CreateParam(ftString, param, ptInput);
    }
    dataset_.Params().ParamByName("CurrentUsername").SetAsString("PersonalVersion");
    dataset_.SetFilter("RecordState <> 'Deleted Record'");
    dataset_.SetFiltered(true);
    source_.SetDataSet(&dataset_);
    grid_.SetDataSource(&source_);
    grid_.resize(640, 400);
    grid_.show();
  }
  ~LoopbackServer() {
    grid_.SetDataSource(nullptr);
    dataset_.Close();
    client_.Close();
    server_.Close();
    module_.reset();
    std::filesystem::remove_all(folder_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // One search as the window runs it: `method` in "MethodType", `text` in `text_param`, the
  // rows sorted by `sort_field`, the grid painted. Returns the rows listed.
  int Search(const std::string& method, const std::string& text_param, const std::string& text,
             const std::string& sort_field) {
    dataset_.Close();
    dataset_.Params().ParamByName("MethodType").SetAsString(method);
    dataset_.Params().ParamByName(text_param).SetAsString(text);
    dataset_.Open();
    dataset_.SortOnFields(sort_field);
    QImage picture(grid_.size(), QImage::Format_RGB32);
    grid_.render(&picture);
    int rows = 0;
    for (dataset_.First(); !dataset_.Eof(); dataset_.Next()) ++rows;
    return rows;
  }

 private:
  std::string folder_;
  std::unique_ptr<TRelayDataModule> module_;
  TRelayServerSocket server_;
  TRelayClientSocket client_;
  TRelayClientDataSet dataset_;
  TDataSource source_;
  TDBGrid grid_;
};

// The main of such a benchmark: "--dir DIR" (where the folders go) taken out of the arguments
// into `dir`, the offscreen platform unless another is named, the application, the machine line
// and the benchmarks; `release` frees the servers while the engine is still whole.
inline int RunBenchmarks(int argc, char** argv, std::string& dir,
                         const std::function<void()>& release) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--dir") {
      dir = IncludeTrailingPathDelimiter(argv[i + 1]);
      for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  App();  // before the grids of the servers
  PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  release();
  benchmark::Shutdown();
  return 0;
}

}  // namespace dorvik::bench

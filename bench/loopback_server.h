#pragma once

// For benchmarks of a module window's searches: a program folder made by the installation, its
// tables filled by the benchmark, served by the local server's data module over the middleware
// on loopback in this process, into a client dataset calling one server method and a grid that
// shows it (first paint offscreen), as the window asks for its rows.

#include <benchmark/benchmark.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/table_rows.h"
#include "localserver/server/dm_relay_data_module.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_grid.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"
#include "relay/server_socket.h"
#include "tools/setup/program_folder.h"

namespace dorvik::bench {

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

}  // namespace dorvik::bench

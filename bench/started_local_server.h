#pragma once

// For benchmarks of a window over the real local server: a program folder made by the
// installation program (dorvik-setup), its tables filled by the benchmark, and the local server
// program started on it in a process of its own, as the client starts it, on a free loopback
// port. The benchmark's client connects as the data module does, with the installation's secret.
// While the object lives, DORVIK_PROGRAM_FOLDER and DORVIK_SETTINGS point at the folder (the
// server inherits them), so that the settings and the secret are the folder's own.
//
// A benchmark using it is built with dorvik_bench_uses_servers (bench/CMakeLists.txt), which
// compiles the two programs' paths in.

#include <signal.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "platform/os/paths.h"
#include "platform/os/processes.h"
#include "platform/relay/client_socket.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik::bench {

class StartedLocalServer {
 public:
  // Makes `folder` (made absolute) with dorvik-setup (personal mode when `personal`), lets `fill`
  // write its rows (given the folder's table directory, "Data/Marl/" under it) and starts the local
  // server. Raises std::runtime_error when the installation fails.
  StartedLocalServer(const std::string& folder, bool personal,
                     const std::function<void(const std::string&)>& fill)
      : folder_(IncludeTrailingPathDelimiter(
            std::filesystem::absolute(folder).lexically_normal().string())),
        program_folder_("DORVIK_PROGRAM_FOLDER", folder_),
        settings_("DORVIK_SETTINGS", folder_ + "settings.ini") {
    App();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::vector<std::string> arguments = {folder_};
    if (personal) arguments.push_back("--personal");
    if (StartProgramAndWait(DORVIK_SETUP_PROGRAM, arguments) != 0) {
      throw std::runtime_error("dorvik-setup could not make " + folder_);
    }
    fill(folder_ + "Data/Marl/");
    port_ = FreePort();
    TRegIniFile settings;
    settings.WriteInteger("ConnectionSettings", "LocalPortNo", port_);
    server_ = StartProgram(DORVIK_LOCAL_SERVER_PROGRAM, {}, folder_);
  }
  ~StartedLocalServer() {
    ::kill(server_.Pid(), SIGTERM);
    server_.Wait();
    std::filesystem::remove_all(folder_);
  }
  StartedLocalServer(const StartedLocalServer&) = delete;
  StartedLocalServer& operator=(const StartedLocalServer&) = delete;

  // Opens `socket` to the server as the data module does (loopback, the folder's port, the
  // installation's secret; its login mode is left as set) and waits until it is logged in; a
  // server still starting refuses the first tries, which are repeated. Raises
  // std::runtime_error when it is not connected within 30 seconds.
  void Connect(TRelayClientSocket& socket) const {
    socket.Address = "127.0.0.1";
    socket.Port = port_;
    socket.InstallationSecret = InstallationSecret();
    QDeadlineTimer deadline(30000);
    QDeadlineTimer retry(200);
    socket.Open();
    Pump([&] {
      if (socket.Active() || deadline.hasExpired()) return true;
      if (retry.hasExpired() && !socket.Connected()) {
        socket.Open();
        retry.setRemainingTime(200);
      }
      return false;
    });
    if (!socket.Active()) throw std::runtime_error("the local server did not take the login");
  }

 private:
  // A loopback port nothing listens on right now.
  static int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
  }

  std::string folder_;
  test_support::ScopedEnv program_folder_, settings_;
  int port_ = 0;
  ChildProcess server_;
};

}  // namespace dorvik::bench

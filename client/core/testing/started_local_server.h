// The local server program started on a fresh installation, for the client's benchmarks (the
// tests let the client's own start-up start it: client/core/testing/server_fixture.h). Header only
// and free of any test framework. A target using it compiles the two programs' paths in as
// DORVIK_SETUP_PROGRAM and DORVIK_LOCAL_SERVER_PROGRAM.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "client/core/data/connection.h"  // the sockets come with the connection
#include "client/core/testing/installation.h"
#include "platform/os/paths.h"
#include "platform/os/processes.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik::test_support {

// The local server program started, as the client starts it, in a process of its own on a fresh
// installation in `folder` on a free loopback port. While the object lives, DORVIK_PROGRAM_FOLDER
// and DORVIK_SETTINGS point at the folder (the server inherits them), so that the settings and
// the secret are the folder's own. The application object must exist before it is made.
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
    std::filesystem::remove_all(folder_);
    // The installation is private to its user, as dorvik-setup makes it.
    ForceDirectories(folder_);
    if (MakeInstallation(folder_, personal) != 0) {
      throw std::runtime_error("dorvik-setup could not make " + folder_);
    }
    fill(folder_ + "Data/Marl/");
    port_ = FreeLoopbackPort();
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
    while (!socket.Active() && !deadline.hasExpired()) {
      if (retry.hasExpired() && !socket.Connected()) {
        socket.Open();
        retry.setRemainingTime(200);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    if (!socket.Active()) throw std::runtime_error("the local server did not take the login");
  }

  // The server's process (a benchmark takes its CPU time).
  pid_t Pid() const { return server_.Pid(); }

 private:
  std::string folder_;
  ScopedEnv program_folder_, settings_;
  int port_ = 0;
  ChildProcess server_;
};

}  // namespace dorvik::test_support

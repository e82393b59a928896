// DorvikDbiLocalServer: the local database server the client starts for offline and personal
// work. It starts hidden (in the tray where the desktop has one) and serves the program folder's
// Data/Marl/ tables, or those of a "Path=<dir>" argument, on 127.0.0.1.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "localserver/dm_relay_data_module.h"
#include "localserver/frm_zb_lcl_dorvik_srvr.h"
#include "platform/settings/installation_secret.h"
#include "platform/ui/application.h"

namespace {

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  // Only async-signal-safe work here: the loop ends the program in its own time.
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the message loop, so the tables are closed as at any other end.
void EndOnSignals(dorvik::TApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte = 0;
    [[maybe_unused]] ssize_t got = read(signal_pipe[0], &byte, 1);
    app.Terminate();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the server still serves: offscreen, with its window hidden.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  dorvik::TApplication app(argc, argv);
  app.SetTitle("Dorvik Server");
  app.ShowMainForm = false;
  // The window is shown and hidden at will; only Terminate, the close box or the disconnect
  // rule end the program.
  app.setQuitOnLastWindowClosed(false);
  EndOnSignals(app);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    // The first program of an installation to start makes its secret.
    dorvik::InstallationSecret();
    dorvik::TRelayDataModule RelayDataModule(dorvik::PathArgument(arguments));
    dorvik::TfrmZBLclDorvikSrvr frmZBLclDorvikSrvr(RelayDataModule, arguments);
    app.SetMainForm(&frmZBLclDorvikSrvr);
    frmZBLclDorvikSrvr.FormCreate();
    return app.Run();
  } catch (const std::exception& error) {
    std::cerr << "DorvikDbiLocalServer: " << error.what() << std::endl;
    return 1;
  }
}

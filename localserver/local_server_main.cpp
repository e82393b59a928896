// DorvikDbiLocalServer: the local database server the client starts for offline and personal
// work. It starts hidden (in the tray where the desktop has one) and serves the program folder's
// Data/Marl/ tables, or those of a "Path=<dir>" argument, on 127.0.0.1.
//
// With a "--request-log" argument it logs every request from its start, as the window's "Show
// Client Requests Tab" does, and saves what the list holds to the Requests folder when it ends:
// a way to see what a client sent without the window (the window tests read it).

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "localserver/server/dm_relay_data_module.h"
#include "localserver/server/local_server.h"
#include "localserver/window/frm_zb_lcl_dorvik_srvr.h"
#include "platform/os/paths.h"
#include "platform/settings/installation_secret.h"
#include "platform/ui/application.h"
#include "platform/ui/display_formats.h"
#include "relay/end_on_signals.h"

int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
  // Without a display the server still serves: offscreen, with its window hidden.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  dorvik::TApplication app(argc, argv);
  app.SetTitle("Dorvik Server");
  // Dates and times in the window are shown as the client shows them.
  dorvik::InstallDisplayFormats(false);
  app.ShowMainForm = false;
  // The window is shown and hidden at will; only Terminate, the close box or the disconnect
  // rule end the program.
  app.setQuitOnLastWindowClosed(false);
  dorvik::EndMessageLoopOnSignals(app, [&app] { app.Terminate(); });
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    // The first program of an installation to start makes its secret.
    dorvik::InstallationSecret();
    dorvik::TRelayDataModule RelayDataModule(dorvik::PathArgument(arguments));
    dorvik::TLocalServer server(RelayDataModule, arguments);
    dorvik::TfrmZBLclDorvikSrvr frmZBLclDorvikSrvr(server);
    app.SetMainForm(&frmZBLclDorvikSrvr);
    frmZBLclDorvikSrvr.FormCreate();
    const bool request_log =
        std::find(arguments.begin(), arguments.end(), "--request-log") != arguments.end();
    if (request_log) frmZBLclDorvikSrvr.mnuShowClientRequestsClick();
    int result = app.Run();
    if (request_log) server.Requests.SaveToFile();
    return result;
  } catch (const std::exception& error) {
    std::cerr << "DorvikDbiLocalServer: " << error.what() << std::endl;
    return 1;
  }
}

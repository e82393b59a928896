// central_stand_in: the central server as the client's tests meet it.
//
//   central_stand_in --folder DIR --settings FILE --port N [--clock YYYY-MM-DDThh:mm:ss]
//                    [--request-log]
//
// serves the tables of DIR/Data/Marl/ on 127.0.0.1:N with the local server's providers, methods
// and requests, checks logins against its Users table, sends the coded parameter list 1000 after
// each verified login and broadcasts the text of a coded message 9100. Its own settings live in
// FILE, apart from the client's. With --clock its clock shows that time. With --request-log
// it logs the requests it serves and saves them to DIR/Requests/ when it ends.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QSocketNotifier>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "localserver/dm_relay_data_module.h"
#include "localserver/frm_zb_lcl_dorvik_srvr.h"
#include "platform/rtl/clock.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "tools/central-stand-in/central_rules.h"

namespace {

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
}

// SIGTERM (how the tests stop it) ends the message loop, so that the request log is saved.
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
  std::string folder, settings, port, clock;
  bool request_log = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--request-log") {
      request_log = true;
      continue;
    }
    std::string* value = arg == "--folder"     ? &folder
                         : arg == "--settings" ? &settings
                         : arg == "--port"     ? &port
                         : arg == "--clock"    ? &clock
                                               : nullptr;
    if (value != nullptr && i + 1 < argc) {
      *value = argv[++i];
    } else {
      rest.push_back(arg);
    }
  }
  if (folder.empty() || settings.empty() || port.empty()) {
    std::cerr << "usage: central_stand_in --folder DIR --settings FILE --port N [--clock TIME]\n";
    return 2;
  }
  // Its program folder and settings are its own, whatever the test's environment holds.
  setenv("DORVIK_PROGRAM_FOLDER", folder.c_str(), 1);
  setenv("DORVIK_SETTINGS", settings.c_str(), 1);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  dorvik::TApplication app(argc, argv);
  app.SetTitle("Central server stand-in");
  app.ShowMainForm = false;
  app.setQuitOnLastWindowClosed(false);
  EndOnSignals(app);
  std::unique_ptr<dorvik::ScopedClockOverride> fixed_clock;
  if (!clock.empty()) {
    QDateTime at = QDateTime::fromString(QString::fromStdString(clock), Qt::ISODate);
    fixed_clock = std::make_unique<dorvik::ScopedClockOverride>(dorvik::EncodeDateTime(
        at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
        at.time().minute(), at.time().second(), 0));
  }
  try {
    dorvik::TRegIniFile().WriteString("ConnectionSettings", "LocalPortNo", port);
    dorvik::TRelayDataModule module;
    dorvik::TfrmZBLclDorvikSrvr window(module, rest);
    app.SetMainForm(&window);
    window.FormCreate();
    dorvik::central::InstallCentralRules(window, module);
    if (request_log) window.mnuShowClientRequestsClick();
    std::cout << "central stand-in listening on " << port << std::endl;
    int result = app.Run();
    if (request_log) window.Requests.SaveToFile();
    return result;
  } catch (const std::exception& error) {
    std::cerr << "central_stand_in: " << error.what() << std::endl;
    return 1;
  }
}

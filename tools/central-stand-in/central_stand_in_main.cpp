// central_stand_in: the central server as the client's tests meet it.
//
//   central_stand_in --folder DIR --settings FILE --port N [--clock YYYY-MM-DDThh:mm:ss]
//                    [--request-log]
//
// serves the tables of DIR/Data/Marl/ on 127.0.0.1:N with the local server's providers, methods
// and requests, checks logins against its Users table, sends the coded parameter list 1000 after
// each verified login, answers message 250 with the files of DIR/Download/ and broadcasts the
// text of a coded message 9100. Its own settings live in FILE, apart from the client's. With
// --clock its clock shows that time. With --request-log it logs the requests it serves and
// saves them to DIR/Requests/ when it ends.

#include <QDateTime>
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
#include "platform/ui/end_on_signals.h"
#include "tools/central-stand-in/central_rules.h"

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
  dorvik::EndMessageLoopOnSignals(app);
  std::unique_ptr<dorvik::ScopedClockOverride> fixed_clock;
  if (!clock.empty()) {
    QDateTime at = QDateTime::fromString(QString::fromStdString(clock), Qt::ISODate);
    fixed_clock = std::make_unique<dorvik::ScopedClockOverride>(
        dorvik::EncodeDateTime(at.date().year(), at.date().month(), at.date().day(),
                               at.time().hour(), at.time().minute(), at.time().second(), 0));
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

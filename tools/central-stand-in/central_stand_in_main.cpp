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

#include <QCoreApplication>
#include <QDateTime>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "localserver/server/dm_relay_data_module.h"
#include "localserver/server/local_server.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/settings/reg_ini_file.h"
#include "relay/end_on_signals.h"
#include "tools/central-stand-in/central_rules.h"

namespace {

// A server without a window: an exception out of an event handler goes to the server's handler,
// as the local server's program sends it there.
class StandInApplication : public QCoreApplication {
 public:
  using QCoreApplication::QCoreApplication;
  std::function<void(const std::exception&)> OnException;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      if (OnException) OnException(error);
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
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

  StandInApplication app(argc, argv);
  app.setApplicationName("Central server stand-in");
  dorvik::EndMessageLoopOnSignals(app, [] { QCoreApplication::quit(); });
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
    dorvik::TLocalServer server(module, rest);
    server.OnEndRequested = [] { QCoreApplication::quit(); };
    app.OnException = [&server](const std::exception& error) { server.HandleException(error); };
    server.Start();
    dorvik::central::InstallCentralRules(server, module);
    if (request_log) server.Requests.SetEnabled(true);
    std::cout << "central stand-in listening on " << port << std::endl;
    int result = app.exec();
    if (request_log) server.Requests.SaveToFile();
    return result;
  } catch (const std::exception& error) {
    std::cerr << "central_stand_in: " << error.what() << std::endl;
    return 1;
  }
}

// What the In Tray benchmarks share: the local server program started on a personal program
// folder whose tables the benchmark fills, a data module connected to it as personal mode has it
// after connecting (without its start-up), the clock set, and the In Tray made as the main window
// makes it, working without being shown.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/started_local_server.h"
#include "client/diary/intray/frm_todo_pending2.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::bench {

struct InTrayBench {
  test_support::StartedLocalServer server;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<ScopedClockOverride> clock;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::unique_ptr<TfrmToDoPending2> tray;

  // `fill` writes the folder's rows; `before_tray` may open datasets before the window is made.
  InTrayBench(const std::string& folder, const std::function<void(const std::string&)>& fill,
              const std::string& user, TDateTime now,
              const std::function<void(TdmDbiSoloDorvik&)>& before_tray = {})
      : server(folder, true, fill) {
    driver = std::make_unique<ScriptedUiDriver>();
    clock = std::make_unique<ScopedClockOverride>(now);
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->PersonalMode = true;
    dm->CurrentUserName = user;
    dm->Connection().UseLocalSocket();
    server.Connect(dm->Connection().RelayClientSocket2);
    if (before_tray) before_tray(*dm);
    tray = std::make_unique<TfrmToDoPending2>();
  }
  ~InTrayBench() {
    tray.reset();
    dm.reset();
    clock.reset();
    driver.reset();
  }
};

}  // namespace dorvik::bench

// What the client's tests and benchmarks share, whatever window they drive: reading back the rows
// a server holds, and a data module connected to a server the caller started, as it is after
// connecting and before its start-up. Header only; it needs no test framework, so that the
// benchmarks use it as the tests do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/data/connection.h"  // the sockets come with the connection
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/clock.h"
#include "platform/ui/scripted_ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik::test_support {

// The rows of `sql` as the server behind `socket` returns them, each as its columns joined by "|":
// what a test reads back to check what a window wrote.
inline std::vector<std::string> ServerRows(TRelayClientSocket* socket, const std::string& sql) {
  TRelayClientDataSet query;
  query.SetSocket(socket);
  query.EditMode = emReadOnly;
  query.SetSQL(sql);
  query.Open();
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) {
      if (i > 0) row += "|";
      row += query.Fields()[i].AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

// The number a one-row, one-column `sql` (a count) answers; -1 when it answers anything else.
inline int ServerCount(TRelayClientSocket* socket, const std::string& sql) {
  std::vector<std::string> rows = ServerRows(socket, sql);
  return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

// The data module of `user` over the local server, logged in on the client's local socket by
// `connect` (which opens the socket to the server the caller started), without the start-up: the
// state a benchmark or test of one window starts from. Messages go to the scripted driver.
struct ConnectedClient {
  ConnectedClient(const std::string& user, bool personal,
                  const std::function<void(TRelayClientSocket&)>& connect)
      : driver(std::make_unique<ScriptedUiDriver>()), dm(std::make_unique<TdmDbiSoloDorvik>()) {
    dm->CurrentUserName = user;
    dm->PersonalMode = personal;
    dm->Connection().UseLocalSocket();
    connect(dm->Connection().RelayClientSocket2);
  }
  // The data module goes before the driver its messages went to.
  ~ConnectedClient() {
    dm.reset();
    driver.reset();
  }
  ConnectedClient(const ConnectedClient&) = delete;
  ConnectedClient& operator=(const ConnectedClient&) = delete;

  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
};

// The client's clock standing on a fixed day from before the client logs on (the log-on reads
// the diary and the alarms from the day it finds), whatever the real date. While the start-up
// runs, each reading of the clock moves it on by a wait's slice, so that the start-up's waits end
// as they would on the real clock; LoggedOn() then stands it on `now` again, stopped.
class ClockFromLogOn {
 public:
  explicit ClockFromLogOn(TDateTime now) : now_(now), clock_(now, GetTickCount()) {
    clock_.SetAutoAdvance(kStartUpStep);
  }
  void LoggedOn() {
    clock_.SetAutoAdvance(0);
    clock_.Set(now_);
  }
  ScopedClockOverride& Clock() { return clock_; }

 private:
  static constexpr std::int64_t kStartUpStep = 50;
  TDateTime now_;
  ScopedClockOverride clock_;
};

}  // namespace dorvik::test_support

#pragma once
// The local server in the test process: a program folder of the test's own with its settings
// file and installation secret, a small database, the main data module and the server window
// listening on a free loopback port; clients log in as the client program does. Every modal
// message goes to a scripted driver.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "localserver/server/dm_relay_data_module.h"
#include "localserver/window/frm_zb_lcl_dorvik_srvr.h"
#include "platform/os/testing/loopback_port.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/scripted_ui_driver.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"

namespace dorvik::server_test {

using test_support::ReservedLoopbackPort;
using test_support::ScopedEnv;

// A folder of its own for the running test, emptied first.
inline std::string TestFolder(const std::string& kind) {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = base / (kind + "-" + test->test_suite_name() + "-" + test->name() +
                                         "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

// A loopback port nothing listens on, which the suite's other processes leave alone.
inline int FreePort() { return ReservedLoopbackPort(); }

// Processes events until `done` holds; false after `msec` without it.
inline bool WaitUntil(const std::function<bool()>& done, int msec = 20000) {
  QDeadlineTimer deadline(msec);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// One statement of a parameter list, its parameters typed by their values.
TRelayStatement Statement(const std::string& sql,
                          const std::vector<std::pair<std::string, Variant>>& values = {},
                          const std::string& autoinc_table = {},
                          const std::string& autoinc_field = {});
// Runs `statements` as one transaction named `name`.
TRelayReply Apply(TRelayClientSocket& client, std::vector<TRelayStatement> statements,
                  const std::string& name = "Test");
// The rows of an SQL text the client submits.
TRelayReply Submit(TRelayClientSocket& client, const std::string& sql, const TParams& params = {});

// Runs a script of ";"-separated statements on a table directory.
void RunScript(const std::string& directory, const std::string& script);

// The tables the tests use: Users, Regions, Accounts, Contacts, ToDo, CompetitorInfo,
// Picklist, Notes (auto-increment key and BLOB), with a few rows each.
void CreateTestTables(const std::string& directory);

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A client logged in (or refused, with `expect_verified` false) with `secret`.
  std::unique_ptr<TRelayClientSocket> Connect(const std::string& user = "ANN",
                                              std::optional<std::string> secret = std::nullopt,
                                              bool expect_verified = true);
  // A memory dataset of the rows a request returned.
  static std::vector<std::vector<std::string>> Rows(const TRelayReply& reply);
  // The values of one column of a reply, as text.
  static std::vector<std::string> Column(const TRelayReply& reply, const std::string& name);
  // A method call of "RelayDataModule.<method>" with string parameters.
  TRelayReply CallMethod(TRelayClientSocket& client, const std::string& method,
                         const std::vector<std::pair<std::string, Variant>>& params);
  // A new window (and socket) in place of the first, started with `arguments`.
  void Restart(const std::vector<std::string>& arguments);
  // The rows of a SELECT run on the server's directory outside the server.
  std::vector<std::string> Select(const std::string& sql, const std::string& field);

  std::string folder_;  // the program folder, with '/'
  std::unique_ptr<ScopedEnv> program_env_;
  std::unique_ptr<ScopedEnv> settings_env_;
  int port_ = 0;
  std::unique_ptr<ScriptedUiDriver> driver_;
  std::unique_ptr<TRelayDataModule> module_;
  std::unique_ptr<TLocalServer> server_;
  std::unique_ptr<TfrmZBLclDorvikSrvr> form_;
  int terminated_ = 0;
};

}  // namespace dorvik::server_test

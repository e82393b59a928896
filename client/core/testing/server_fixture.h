// The data module against real servers: the local server the client starts from the program
// folder, and the test-only central server stand-in on a program folder of its own.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/testing/data_module_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/os/processes.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Processes events until `done` holds; false after `msec` without it.
inline bool WaitUntil(const std::function<bool()>& done, int msec = 30000) {
  QDeadlineTimer deadline(msec);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// True once something accepts connections on the loopback port.
inline bool Listens(int port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return probe.waitForConnected(1000);
}

// One user of the central server's Users table.
struct CentralUser {
  std::string user_name, password, first_name, surname;
  bool restricted_rights = false;
  bool key_account_editing = false;
  bool all_forecast_access = false;
  bool online_reporting = false;
  std::vector<std::string> regions;
  // Empty: the first name, a blank and the surname.
  std::string full_name = {};
};

// The local server the client starts from the program folder; a test may also start the central
// server stand-in (StartCentral), which ends with the test.
class LocalServer : public DataModuleTest {
 protected:
  // Servers take the time they take to start: the waits for them follow the real clock (they
  // let the event loop run; nothing sleeps).
  bool FixedClock() const override { return false; }
  void TearDown() override {
    StopCentral();
    dm_.reset();
    // The server ends itself once the client that cleared DorvikRunning has gone.
    if (server_ends_with_client_) {
      bool ended = WaitUntil([this] { return !ServerRunning(); }, 20000);
      EXPECT_TRUE(ended) << "the local server ended after the client";
    }
    // A server a failed test left behind must not outlive it.
    for (const RunningProcess& p : ListProcesses()) {
      if (p.program_path == Root() + "DorvikDbiLocalServer") ::kill(p.pid, SIGTERM);
    }
    DataModuleTest::TearDown();
  }

  // The server program in the program folder (a hard link to the built one, so that the process
  // list shows it under the folder's path), and a port of its own.
  void InstallServer() {
    const std::string target = Root() + "DorvikDbiLocalServer";
    std::error_code error;
    std::filesystem::create_hard_link(DORVIK_LOCAL_SERVER_PROGRAM, target, error);
    if (error) std::filesystem::copy_file(DORVIK_LOCAL_SERVER_PROGRAM, target);
    SetSetting("ConnectionSettings", "LocalPortNo", std::to_string(ClosedPort()));
  }
  bool ServerRunning() const { return IsProgramRunning(Root() + "DorvikDbiLocalServer", true); }

  // Starts the data module as a user who chooses to work offline on the connection screen;
  // any other form it shows is answered OK.
  TdmDbiSoloDorvik& StartOfflineFromConnectionScreen() {
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoBriefcase->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();
    return dm;
  }

  // False when the client left the local server before it ended: the server looks at
  // DorvikRunning only when a client disconnects, so it stays up (the test then ends it).
  bool server_ends_with_client_ = true;

  std::string CentralFolder() const { return Root() + "central/"; }

  // Makes the central server's folder (sample data and `users` with their regions) and starts
  // the stand-in on a free port, its clock two hours ahead of this machine's. The client's
  // settings get its address.
  // With `request_log` it saves the requests it served to CentralFolder()/Requests/ when it stops;
  // `before_start` may change the folder's tables before the stand-in opens them.
  void StartCentral(const std::vector<CentralUser>& users, bool request_log = false,
                    const std::function<void()>& before_start = {}) {
    const std::string clock =
        QDateTime::currentDateTime().addSecs(2 * 3600).toString(Qt::ISODate).toStdString();
    std::filesystem::create_directories(CentralFolder());
    ASSERT_EQ(StartProgramAndWait(DORVIK_SETUP_PROGRAM,
                                  {CentralFolder(), "--sample-data", "--sample-day", "2026-03-14"}),
              0);
    {
      marl::TMarlTable table;
      table.SetTableName(CentralFolder() + "Data/Marl/Users");
      table.Open();
      for (const CentralUser& u : users) {
        table.Insert();
        table.FieldByName("UserName").SetAsString(u.user_name);
        table.FieldByName("Password").SetAsString(u.password);
        table.FieldByName("FirstName").SetAsString(u.first_name);
        table.FieldByName("Surname").SetAsString(u.surname);
        table.FieldByName("FullName")
            .SetAsString(u.full_name.empty() ? u.first_name + " " + u.surname : u.full_name);
        table.FieldByName("RestrictedRights").SetAsBoolean(u.restricted_rights);
        table.FieldByName("KeyAccountEditing").SetAsBoolean(u.key_account_editing);
        table.FieldByName("AllForecastAccess").SetAsBoolean(u.all_forecast_access);
        table.FieldByName("OnlineReporting").SetAsBoolean(u.online_reporting);
        table.FieldByName("DeleteToDoHistory").SetAsBoolean(false);
        table.Post();
      }
      table.Close();
      table.SetTableName(CentralFolder() + "Data/Marl/Regions");
      table.Open();
      for (const CentralUser& u : users) {
        for (const std::string& region : u.regions) {
          table.Insert();
          table.FieldByName("UserName").SetAsString(u.user_name);
          table.FieldByName("Region").SetAsString(region);
          table.Post();
        }
      }
    }
    if (before_start) before_start();
    central_port_ = ClosedPort();
    std::vector<std::string> arguments = {"--folder",   CentralFolder(),
                                          "--settings", CentralFolder() + "central.ini",
                                          "--port",     std::to_string(central_port_),
                                          "--clock",    clock};
    if (request_log) arguments.push_back("--request-log");
    central_ = std::make_unique<ChildProcess>(
        StartProgram(DORVIK_CENTRAL_STAND_IN, arguments, CentralFolder()));
    ASSERT_TRUE(WaitUntil([this] { return Listens(central_port_); })) << "the stand-in listens";
    SetSetting("ConnectionSettings", "IPAddress", "127.0.0.1");
    SetSetting("ConnectionSettings", "PortNo", std::to_string(central_port_));
  }

  // Answers the connection screen with "Work Online" and then the login dialog with the user's
  // name and password.
  void AnswerOnlineLogin(const std::string& user_name, const std::string& password) {
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoUpdateMode->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->OnModal([user_name, password](TForm& form) {
      auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
      dialog.txtUserName->setText(QString::fromStdString(user_name));
      dialog.txtPassword->setText(QString::fromStdString(password));
      dialog.cmdOK->click();
    });
  }

  void StopCentral() {
    if (central_ == nullptr) return;
    ::kill(central_->Pid(), SIGTERM);
    central_->Wait();
    central_.reset();
  }

  int central_port_ = 0;
  std::unique_ptr<ChildProcess> central_;

  // Stand-ins of the to-do module's windows the start-up may open.
  ScopedFormClass actions_outstanding_{"TfrmActionsOutstanding",
                                       [](QWidget* owner) { return new TForm(owner); }};
  ScopedFormClass pending_alarm_{"TfrmToDoPendingAlarm",
                                 [](QWidget* owner) { return new TForm(owner); }};
};

// Kept for the tests written against it: the local server's fixture starts the stand-in too.
using CentralServer = LocalServer;

}  // namespace dorvik

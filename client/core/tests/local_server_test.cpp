// The start-up against the real local server: the client starts DorvikDbiLocalServer from the
// program folder, finds it by its path, connects, and stores the personal user.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <filesystem>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/core/testing/server_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/os/processes.h"
#include "platform/settings/installation_secret.h"
#include "platform/ui/form_registry.h"
#include "relay/relay_proof.h"
#include "relay/tests/relay_fixture.h"

namespace dorvik {
namespace {

TEST_F(LocalServer, PersonalFirstUseStartsTheServerAndStoresTheUser) {
  MakeFolder(true, false);
  InstallServer();
  ASSERT_FALSE(ServerRunning());
  AnswerPersonalName("Ada", "Lovelace");
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();

  EXPECT_TRUE(ServerRunning()) << "started from the program folder";
  EXPECT_EQ(PromptTexts(), std::vector<std::string>{"dorvik::TfrmDorvikPersonalUsername"})
      << "the user's name is all the start-up asks";
  EXPECT_TRUE(Application().ShowMainForm);
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(dm.PersonalMode);
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_EQ(dm.CurrentUserName, "Ada Lovelace");
  EXPECT_EQ(dm.SQLDateMask, "yyyy-mm-dd") << "the server answered the utility request";
  EXPECT_FALSE(dm.cdsUsers.Active()) << "closed again when it was made updatable";
  EXPECT_EQ(dm.cdsUsers.EditMode, emAfterPost);
  EXPECT_EQ(dm.cdsUsers.UpdateTable, "Users");
  for (TRelayClientDataSet* open : {&dm.cdsDiary, &dm.cdsDiaryInvitations, &dm.AccountList(),
                                    &dm.cdsEmployees, &dm.cdsAccounts}) {
    EXPECT_TRUE(open->Active()) << open->Name();
    EXPECT_EQ(open->Socket(), &dm.Connection().RelayClientSocket2) << open->Name();
  }
  EXPECT_TRUE(dm.cdsAccounts.IsEmpty()) << "opened on no account";
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled());
  EXPECT_FALSE(dm.DeclineMeetingTimer.Enabled());

  EXPECT_EQ(Setting("RunningOptions", "UserName"), "Ada Lovelace");
  EXPECT_EQ(Setting("StartupOptions", "FirstTimeUse"), "0");
  EXPECT_EQ(Setting("RunningOptions", "DorvikRunning"), "1");

  // The personal user is also an employee, sent through the server.
  ASSERT_TRUE(dm.cdsEmployees.Locate("FirstName;Surname",
                                     Variant::FromArray({Variant("Ada"), Variant("Lovelace")}), 0));
  EXPECT_EQ(dm.cdsEmployees.FieldByName("FullName").AsString(), "Ada Lovelace");
  EXPECT_EQ(dm.cdsEmployees.FieldByName("EmployeeID").AsString().rfind("AdaLovelace", 0), 0u);

  {
    TfrmStartScreen main(dm);
    EXPECT_EQ(main.Caption(), "Dorvik (Personal)");
    EXPECT_EQ(main.stsStartScreen->Panel(1).Text(), "Working Offline");
    Application().SetMainForm(&main);
    main.Show();
    TApplication::ProcessMessages();
    EXPECT_EQ(dm.Splash(), nullptr) << "the main window's first showing closed the splash";
    EXPECT_TRUE(SaveScreenshot(main, "frmStartScreen-personal"));
    Application().SetMainForm(nullptr);
  }

  dm_.reset();
  EXPECT_EQ(Setting("RunningOptions", "DorvikRunning"), "0");
  EXPECT_EQ(Setting("RunningOptions", "UserName"), "Ada Lovelace");

  marl::TMarlTable users;
  users.SetTableName(Root() + "Data/Marl/Users");
  users.Open();
  ASSERT_EQ(users.RecordCount(), 1);
  EXPECT_EQ(users.FieldByName("UserName").AsString(), "Ada Lovelace");
  EXPECT_EQ(users.FieldByName("FullName").AsString(), "Ada Lovelace");
  EXPECT_EQ(users.FieldByName("FirstName").AsString(), "Ada");
  EXPECT_EQ(users.FieldByName("Surname").AsString(), "Lovelace");
  EXPECT_EQ(users.FieldByName("Password").AsString(), "Lanterns");
  users.Close();
}

// The client goes on as soon as the server it started listens, not after the whole start wait:
// with every reading of the clock a millisecond later, the fixed wait alone took 2,500 of them.
TEST_F(LocalServer, AStartedServerIsUsedOnceItListens) {
  MakeFolder(true, true);
  InstallServer();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  ASSERT_FALSE(ServerRunning());
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.CurrentUserName = dm.ReadLocalUserName();
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0), 1000000);
  clock.SetAutoAdvance(1);
  const std::uint64_t started = clock.tick();
  ASSERT_TRUE(dm.ConnectLocalServer());
  EXPECT_LT(clock.tick() - started, 2500u) << "the start's wait ended when the server answered";
  EXPECT_TRUE(ServerRunning());
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_TRUE(dm.AccountList().Active());
}

TEST_F(LocalServer, ARunningServerIsUsedAsItIs) {
  MakeFolder(true, true);
  InstallServer();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  ChildProcess server = StartProgram(Root() + "DorvikDbiLocalServer", {}, Root());
  const int port = std::stoi(*Setting("ConnectionSettings", "LocalPortNo"));
  ASSERT_TRUE(WaitUntil([port] { return Listens(port); })) << "the server listens";
  ASSERT_TRUE(ServerRunning());
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.9");
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  for (const auto& prompt : driver_->Prompts()) {
    EXPECT_EQ(prompt.kind, ScriptedUiDriver::Kind::Modal) << prompt.text;
  }
  std::vector<RunningProcess> servers;
  for (const RunningProcess& p : ListProcesses()) {
    if (p.program_path == Root() + "DorvikDbiLocalServer") servers.push_back(p);
  }
  EXPECT_EQ(servers.size(), 1u) << "not started a second time";
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_FALSE(dm.CurrentUserName.empty()) << "a user of the sample data";
  // The start-up does not wait for the account list: the first window that offers it reads it.
  EXPECT_FALSE(dm.cdsAccountList.Active());
  ASSERT_TRUE(dm.AccountList().Active());
  EXPECT_GT(dm.AccountList().RecordCount(), 0) << "the sample accounts, without the region join";
  {
    TfrmStartScreen main(dm);
    Application().SetMainForm(&main);
    main.resize(900, 600);
    main.Show();
    TApplication::ProcessMessages();
    EXPECT_TRUE(SaveScreenshot(main, "frmStartScreen-sample-data"));
    Application().SetMainForm(nullptr);
  }
  dm_.reset();
  server.Wait();
}

TEST_F(LocalServer, OfflineFromTheConnectionScreen) {
  MakeFolder(false, true);
  InstallServer();
  {
    // An offline installation keeps the row of its own user only (the last login copied it).
    marl::TMarlTable users;
    users.SetTableName(Root() + "Data/Marl/Users");
    users.Open();
    for (users.First(); !users.Eof();) {
      if (users.FieldByName("UserName").AsString() == "Maria Lind") {
        users.Next();
      } else {
        users.Delete();
      }
    }
    ASSERT_EQ(users.RecordCount(), 1);
  }
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("RunningOptions", "UserName", "Maria Lind");
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.9");
  TdmDbiSoloDorvik& dm = StartOfflineFromConnectionScreen();
  EXPECT_TRUE(ServerRunning());
  EXPECT_FALSE(dm.PersonalMode);
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_EQ(dm.LocalIPAddress, "10.0.0.9");
  EXPECT_EQ(dm.GetAccessRights(), "NoRightsSetup");
  EXPECT_TRUE(dm.AccountList().Active());
  EXPECT_GT(dm.AccountList().RecordCount(), 0) << "the accounts of the user's regions";
  EXPECT_EQ(dm.cdsDiary.Params().ParamByName("sUserName").AsString(), "MARIA LIND");
  EXPECT_EQ(dm.cdsDiary.Params().ParamByName("dDate").AsDateTime(),
            TdmDbiSoloDorvik::DiaryStartDate());
  EXPECT_FALSE(dm.DeclineMeetingTimer.Enabled());
  for (const auto& prompt : driver_->Prompts()) {
    EXPECT_EQ(prompt.kind, ScriptedUiDriver::Kind::Modal) << prompt.text;
  }
}

// The wait for the server ends with the Part's message when nothing listens on the local port,
// and when another program does: the client sends that one its challenge and nothing else.
TEST_F(LocalServer, AServerThatCannotBeReachedEndsTheWait) {
  MakeFolder(false, false);
  // The ten ticks pass in a few passes of the wait.
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0), 1000000);
  clock.SetAutoAdvance(500);
  // A program that runs but never listens: the socket wait runs out after ten ticks.
  const std::string target = Root() + "DorvikDbiLocalServer";
  std::filesystem::copy_file("/bin/sleep", target);
  for (bool squatted : {false, true}) {
    SCOPED_TRACE(squatted ? "another program on the port" : "nothing on the port");
    driver_->ClearPrompts();
    // The squatter answers every challenge with a proof of its own making.
    testing::Squatter squatter;
    squatter.Answer = [](const TRelayFrame& challenge) {
      TRelayReply reply;
      reply.kind = rmChallengeReply;
      reply.nonce = relay_proof::NewNonce();
      reply.proof = relay_proof::NewNonce();
      return EncodeRelayFrame(reply.kind, challenge.request_id, EncodeReply(reply), false);
    };
    SetSetting("ConnectionSettings", "LocalPortNo",
               std::to_string(squatted ? squatter.Port() : ClosedPort()));
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.CurrentUserName = "ALICE";
    // The stand-in sleeps for as long as it is given nothing to do: give it a while, then stop
    // it.
    ChildProcess sleeper = StartProgram(target, {"60"}, Root());
    EXPECT_FALSE(dm.ConnectLocalServer());
    EXPECT_EQ(PromptTexts(),
              std::vector<std::string>{"Can not connect to the Server on the specified "
                                       "IPAddress\rPlease check the server is running before "
                                       "trying to connect"});
    EXPECT_EQ(dm.ConnectionMode, "Offline");
    EXPECT_GT(dm.Connection().ConnectTicks, 10);
    EXPECT_FALSE(dm.Connection().RelayClientSocket2.Active());
    ::kill(sleeper.Pid(), SIGTERM);
    sleeper.Wait();
    if (!squatted) continue;
    ASSERT_GE(squatter.Connections(), 1u);
    std::size_t challenge_bytes = 0;
    for (const TRelayFrame& frame : squatter.FirstFrames()) {
      EXPECT_EQ(frame.kind, rmChallenge);
      challenge_bytes += relay_wire::kHeaderSize + frame.body.size();
    }
    const std::vector<std::uint8_t> all = squatter.AllReceived();
    EXPECT_EQ(all.size(), challenge_bytes) << "nothing but the challenges";
    EXPECT_FALSE(testing::Holds(all, InstallationSecret()));
    EXPECT_FALSE(testing::Holds(all, "ALICE"));
  }
}

}  // namespace
}  // namespace dorvik

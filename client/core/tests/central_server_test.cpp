// The online paths against the central server stand-in: a verified login with its coded
// parameter list, refused logins, a broadcast, and the fall-back to the local server when the
// central connection drops.
#include <gtest/gtest.h>

#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_custom_password.h"
#include "client/core/data/dialogs/frm_ip_address_setup.h"
#include "client/core/data/dialogs/frm_short_message.h"
#include "client/core/testing/server_fixture.h"
#include "relay/client_socket.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// The refusal text is expected from both login dialogs, TdlgRelayLogin at the start and
// TfrmCustomPassword when going online later. PromptTexts is compared for equality, so a change to
// one character of the client's wording fails both tests.
constexpr char kIncorrectLogin[] = "Incorrect password or log on details entered incorrectly";

// The two regions are what the login test later counts as two rows in the local Regions table, and
// the two name fields give the expected full name "Alice Archer".
const CentralUser kAlice{"ALICE", "wonderland", "Alice", "Archer",          false,
                         true,    true,         true,    {"North", "South"}};
// Each of the four flags is the opposite of the one in kAlice, so the restricted-user test expects
// the reverse of the full-rights results: RestrictedRights, no access to all forecasts and no
// online reports.
const CentralUser kBob{"BOB", "builder", "Bob", "Baker", true, false, false, false, {"East"}};

// Answers the middleware's login dialog with a user and a password.
ScriptedUiDriver::ModalHandler Login(const std::string& user, const std::string& password) {
  // The strings are captured by value because the handler runs later, when the dialog is shown,
  // and by then the arguments of Login may be gone.
  return [user, password](TForm& form) {
    // The cast to a reference throws when another form is on screen, so a dialog that comes up out
    // of turn fails the test instead of being filled in wrongly.
    auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
    dialog.txtUserName->setText(QString::fromStdString(user));
    dialog.txtPassword->setText(QString::fromStdString(password));
    dialog.cmdOK->click();
  };
}

// Must be queued before the Login handler: on a start that is not the first use, the connection
// screen comes up first and the login dialog follows it.
ScriptedUiDriver::ModalHandler ChooseOnline() {
  return [](TForm& form) {
    auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
    screen.rdoUpdateMode->setChecked(true);
    screen.cmdOk->click();
  };
}

class Central : public CentralServer {
 protected:
  void SetUp() override {
    CentralServer::SetUp();
    InstallRelayLoginDialog();
  }
  void TearDown() override {
    CentralServer::TearDown();
    // The default dialog belongs to the socket class and not to one object, so it would outlast
    // this test. Clearing it keeps the next test in the same process from inheriting it.
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
  }

  // A client folder with the local server installed, and the stand-in with Alice and Bob.
  void Prepare() {
    // Neither personal mode nor sample data is asked for, so dorvik-setup gets the folder as its
    // sole argument and the accounts seen online can't have come from local samples.
    MakeFolder(false, false);
    InstallServer();
    SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    StartCentral({kAlice, kBob});
  }

  // Prompts of one kind, in order.
  std::vector<ScriptedUiDriver::Prompt> PromptsOf(Kind kind) const {
    // Returns copies, so a result stays valid after ClearPrompts. Modal dialogs, message boxes and
    // plain messages share one list in the driver, and the filter keeps their relative order.
    std::vector<ScriptedUiDriver::Prompt> found;
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind == kind) found.push_back(prompt);
    }
    return found;
  }
};

TEST_F(Central, FirstUseLogsInAndAppliesTheParameterList) {
  Prepare();
  // Prepare leaves FirstTimeUse alone, so this start asks for the address instead of showing the
  // connection screen. Queued handlers answer the dialogs in turn: the address first, then the
  // login.
  driver_->OnModal([this](TForm& form) {
    auto& setup = dynamic_cast<TfrmIPAddressSetup&>(form);
    setup.txtIPAddress->setText("127.0.0.1");
    setup.txtPort->setText(QString::number(central_port_));
    setup.txtLocalIPAddress->setText("10.0.0.5");
    setup.Button1->click();
  });
  // The name is typed in lower case on purpose. The server knows the user as ALICE, and the checks
  // below expect the upper-cased form in CurrentUserName and in the settings.
  driver_->OnModal(Login("alice", "wonderland"));
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  // MakeDataModule sets the terminate hook before DataModuleCreate runs the start, so a request to
  // end the program there raises terminations_ and the test goes on to its checks.
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();

  // The streamed text is evaluated only when the check fails. There is then at least one recorded
  // prompt, so back() has an element to return.
  EXPECT_TRUE(PromptsOf(Kind::MessageBox).empty()) << driver_->Prompts().back().text;
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(Application().ShowMainForm);
  EXPECT_TRUE(dm.IsOnline());
  EXPECT_TRUE(dm.Connection().RelayClientSocket1.Active());
  EXPECT_EQ(dm.CurrentUserName, "ALICE") << "the login's name, upper-cased";
  EXPECT_EQ(dm.LoginFailures, 0);
  EXPECT_FALSE(dm.PersonalMode);
  EXPECT_EQ(dm.SQLDateTimeMask, "yyyy-mm-dd hh:mm:ss");

  // The coded parameter list of the login.
  EXPECT_EQ(dm.GetAccessRights(), "FullAccessRights");
  EXPECT_TRUE(dm.AccessAllForecasts);
  EXPECT_TRUE(dm.ReportOnline);
  EXPECT_FALSE(dm.DeleteToDoHistory);
  // The offset is a fraction of a day, so multiplying by 24 gives hours: two hours are about
  // 0.0833, and the tolerance of 0.1 hours leaves six minutes for the login itself.
  EXPECT_NEAR(dm.ServerClockOffset * 24, 2.0, 0.1) << "the server's clock is two hours ahead";
  EXPECT_EQ(Setting("StartupOptions", "StrategicEditing"), "1");
  EXPECT_EQ(Setting("StartupOptions", "Region"), "");
  EXPECT_EQ(Setting("StartupOptions", "AccessRights"), "1");

  EXPECT_EQ(Setting("RunningOptions", "UserName"), "ALICE");
  EXPECT_EQ(Setting("StartupOptions", "FirstTimeUse"), "0");
  EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), "127.0.0.1");

  // The datasets come from the central server.
  for (TRelayClientDataSet* open :
       {&dm.cdsDiary, &dm.cdsDiaryInvitations, &dm.AccountList(), &dm.cdsEmployees, &dm.cdsAccounts,
        &dm.cdsUsers, &dm.cdsPicklist, &dm.cdsCurrency}) {
    EXPECT_TRUE(open->Active()) << open->Name();
    // RelayClientSocket1 is the connection to the central server and RelayClientSocket2 the one to
    // the local server, so the socket of a dataset tells where its rows come from.
    EXPECT_EQ(open->Socket(), &dm.Connection().RelayClientSocket1) << open->Name();
  }
  EXPECT_GT(dm.AccountList().RecordCount(), 0) << "the accounts of Alice's regions";
  EXPECT_EQ(dm.GetUserFullName(), "Alice Archer");
  EXPECT_TRUE(dm.ToDoIncoming.Enabled());

  // The after-login copies: the user and regions into the local tables, the user list file.
  dm.tblUsers.First();
  EXPECT_EQ(dm.tblUsers.FieldByName("UserName").AsString(), "ALICE");
  // One row, although the central server holds several users: only the user who logged in is
  // copied into the local table.
  EXPECT_EQ(dm.tblUsers.RecordCount(), 1);
  marl::TMarlTable regions;
  regions.SetTableName(Root() + "Data/Marl/Regions");
  regions.Open();
  EXPECT_EQ(regions.RecordCount(), 2);
  regions.Close();
  TRelayClientDataSet all_users;
  all_users.LoadFromFile(Root() + "Data/LocalData/AllUsers.cds");
  EXPECT_EQ(all_users.FindField("Password"), nullptr) << "no passwords in the saved user list";
  EXPECT_TRUE(all_users.Locate("UserName", Variant("ALICE"), 0));
  EXPECT_GE(all_users.RecordCount(), 6) << "the sample users and Alice and Bob";
}

TEST_F(Central, ThreeRefusedLoginsEndTheProgram) {
  Prepare();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  driver_->OnModal(ChooseOnline());
  // One answer for each attempt, which matches the three login dialogs in the expected list below.
  for (const char* password : {"one", "two", "three"}) driver_->OnModal(Login("ALICE", password));
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();

  // The list holds dialogs by class name and messages by text, in the order they appeared. The
  // third refusal is still shown before the shut-down message, giving eight entries after three
  // attempts.
  std::vector<std::string> expected = {"dorvik::TfrmConnectionScreen",
                                       "dorvik::TdlgRelayLogin",
                                       kIncorrectLogin,
                                       "dorvik::TdlgRelayLogin",
                                       kIncorrectLogin,
                                       "dorvik::TdlgRelayLogin",
                                       kIncorrectLogin,
                                       "You have put in the wrong password 3 times.\rThe program "
                                       "will now be shut down for security reasons"};
  EXPECT_EQ(PromptTexts(), expected);
  for (const auto& prompt : PromptsOf(Kind::MessageBox)) {
    EXPECT_EQ(prompt.caption, "") << "the refusal has an empty caption";
  }
  EXPECT_EQ(PromptsOf(Kind::ShowMessage).size(), 1u) << "the last one is the plain message";
  EXPECT_EQ(terminations_, 1);
  EXPECT_TRUE(dm.LoginRefused);
  EXPECT_EQ(dm.LoginFailures, 3);
  EXPECT_FALSE(dm.IsOnline());
  EXPECT_FALSE(dm.cdsDiary.Active());
  EXPECT_EQ(Setting("RunningOptions", "UserName"), std::nullopt) << "nobody was logged in";
}

TEST_F(Central, ARestrictedUserAndABroadcast) {
  Prepare();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  driver_->OnModal(ChooseOnline());
  driver_->OnModal(Login("BOB", "builder"));
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  ASSERT_TRUE(dm.IsOnline());
  EXPECT_EQ(dm.CurrentUserName, "BOB");
  EXPECT_EQ(dm.GetAccessRights(), "RestrictedRights");
  EXPECT_FALSE(dm.AccessAllForecasts);
  EXPECT_FALSE(dm.ReportOnline);
  EXPECT_EQ(Setting("StartupOptions", "StrategicEditing"), "0");
  EXPECT_FALSE(Setting("StartupOptions", "AccessRights").has_value())
      << "written only for full rights";
  EXPECT_TRUE(dm.DeclineMeetingTimer.Enabled()) << "online outside personal mode";

  // The administrator broadcasts twice; both lines go to one window.
  TRelayClientSocket admin;
  admin.Port = central_port_;
  // In this mode the socket takes the name and password set on it, so logging in the second client
  // does not bring up a dialog that would use up a queued answer.
  admin.LoginMode = lmLoginNoDialog;
  admin.UserName = "ALICE";
  admin.Password = "wonderland";
  admin.Open();
  ASSERT_TRUE(WaitUntil([&admin] { return admin.Active(); }));
  std::vector<std::string> memo;
  int windows = 0;
  driver_->OnModal([&](TForm& form) {
    auto& message = dynamic_cast<TfrmShortMessage&>(form);
    ++windows;
    EXPECT_EQ(message.Caption(), "Message From Administrator");
    // The second broadcast arrives while this window is on screen.
    admin.SendCodedMessage(9100, "Please save your work");
    // An empty Qt text document already counts as one block, so the first message alone gives 1,
    // and 2 is reached when the second line has been added to the same window.
    EXPECT_TRUE(WaitUntil([&message] { return message.Memo1->blockCount() >= 2; }));
    memo.push_back(message.Memo1->toPlainText().toStdString());
    message.Button1->click();
  });
  // Drops what was recorded during the start. The handler queued just above stays in place and is
  // the one that answers the broadcast window.
  driver_->ClearPrompts();
  admin.SendCodedMessage(9100, "The server restarts at noon");
  // Both conditions are needed: the count rises as soon as the window opens, while BroadcastWindow
  // goes back to null once it has closed and the memo text has been taken.
  ASSERT_TRUE(
      WaitUntil([&] { return windows > 0 && dm.Connection().BroadcastWindow() == nullptr; }));
  EXPECT_EQ(windows, 1);
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_EQ(memo[0], "The server restarts at noon\nPlease save your work");
  EXPECT_FALSE(ServerRunning()) << "online all along";
}

TEST_F(Central, ALostConnectionFallsBackToTheLocalServer) {
  Prepare();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  driver_->OnModal(ChooseOnline());
  driver_->OnModal(Login("ALICE", "wonderland"));
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  ASSERT_TRUE(dm.IsOnline());
  // Checked before the connection is cut, so that a running local server afterwards can only be
  // the result of the fall-back.
  ASSERT_FALSE(ServerRunning());
  driver_->ClearPrompts();

  StopCentral();
  ASSERT_TRUE(WaitUntil([this] {
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind == Kind::MessageBox) return true;
    }
    return false;
  }));
  std::vector<std::string> expected = {
      "You have lost your connection to the Main Server\rYou must work with your local data "
      "until you can reconnect"};
  EXPECT_EQ(PromptTexts(), expected);
  EXPECT_TRUE(ServerRunning()) << "the local server was started for the fall-back";
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_FALSE(dm.IsOnline());
  EXPECT_TRUE(dm.Connection().RelayClientSocket2.Active());
  EXPECT_EQ(dm.CurrentUserName, "ALICE") << "the user copied at the login";
  for (TRelayClientDataSet* open :
       {&dm.cdsDiary, &dm.AccountList(), &dm.cdsEmployees, &dm.cdsToDo, &dm.cdsUsers}) {
    EXPECT_TRUE(open->Active()) << open->Name() << ": the fall-back completes";
    EXPECT_EQ(open->Socket(), &dm.Connection().RelayClientSocket2) << open->Name();
  }
  // A connection that was made and then lost does not set this flag. The test with a server that
  // never answered expects it to be true.
  EXPECT_FALSE(dm.MainConnectionFailed);
}

TEST_F(Central, ConnectToServerFromOfflineWithTheClientsOwnLogin) {
  Prepare();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("RunningOptions", "UserName", "ALICE");
  TdmDbiSoloDorvik& dm = StartOfflineFromConnectionScreen();
  ASSERT_EQ(dm.ConnectionMode, "Offline");
  ASSERT_TRUE(dm.Connection().RelayClientSocket2.Active());

  // Differs from Login above in the form it expects: the client's own password form, not the
  // middleware's dialog. The pointers may be captured as they are, since the callers pass string
  // literals.
  auto login = [](const char* user, const char* password) {
    return [user, password](TForm& form) {
      auto& dialog = dynamic_cast<TfrmCustomPassword&>(form);
      dialog.txtUsername->setText(user);
      dialog.txtPassword->setText(password);
      dialog.cmdOK->click();
    };
  };
  // A refused login goes back to the local server, and the switch completes.
  driver_->ClearPrompts();
  driver_->OnModal(login("ALICE", "rabbit"));
  dm.LoginAndConnect();
  std::vector<std::string> refused = {"dorvik::TfrmCustomPassword", kIncorrectLogin};
  EXPECT_EQ(PromptTexts(), refused);
  EXPECT_EQ(PromptsOf(Kind::MessageBox)[0].caption, "");
  EXPECT_TRUE(dm.DialogLogin);
  EXPECT_TRUE(dm.LoginRefused);
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_FALSE(dm.Connection().RelayClientSocket1.Connected());
  EXPECT_TRUE(dm.Connection().RelayClientSocket2.Active());
  EXPECT_TRUE(dm.cdsDiary.Active());
  EXPECT_EQ(dm.cdsDiary.Socket(), &dm.Connection().RelayClientSocket2);
  // One refusal on this path leaves the program running, unlike the three refusals in a row at the
  // start.
  EXPECT_EQ(terminations_, 0);

  // An empty password asks nothing of the server.
  driver_->ClearPrompts();
  driver_->OnModal(login("ALICE", ""));
  dm.LoginAndConnect();
  EXPECT_EQ(PromptTexts(), std::vector<std::string>{"dorvik::TfrmCustomPassword"});
  EXPECT_EQ(dm.ConnectionMode, "Offline");

  driver_->ClearPrompts();
  // The previous refusal left LoginRefused set, so this attempt also shows that an earlier refusal
  // does not block a later correct login.
  driver_->OnModal(login("alice", "wonderland"));
  dm.LoginAndConnect();
  EXPECT_EQ(PromptTexts(), std::vector<std::string>{"dorvik::TfrmCustomPassword"});
  EXPECT_TRUE(dm.IsOnline());
  EXPECT_EQ(dm.CurrentUserName, "ALICE");
  EXPECT_FALSE(dm.MainConnectionFailed);
  EXPECT_FALSE(dm.HaltConnecting);
  EXPECT_EQ(dm.Connection().RelayClientSocket1.LoginMode, lmLoginNoDialog);
  for (TRelayClientDataSet* open : {&dm.cdsDiary, &dm.AccountList(), &dm.cdsDeclineToDo}) {
    EXPECT_TRUE(open->Active()) << open->Name();
    EXPECT_EQ(open->Socket(), &dm.Connection().RelayClientSocket1) << open->Name();
  }
  EXPECT_TRUE(dm.ToDoIncoming.Enabled());
  EXPECT_TRUE(dm.DeclineMeetingTimer.Enabled());
  EXPECT_EQ(Setting("StartupOptions", "AccessRights"), "1");
  server_ends_with_client_ = false;
}

TEST_F(Central, AServerThatIsNotRunningIsReportedAndNotFallenBackFrom) {
  MakeFolder(false, false);
  InstallServer();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("ConnectionSettings", "IPAddress", "127.0.0.1");
  // ClosedPort lets the system pick a free loopback port and closes it again, so the connection is
  // refused at once instead of running into a time-out.
  SetSetting("ConnectionSettings", "PortNo", std::to_string(ClosedPort()));
  driver_->OnModal(ChooseOnline());
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  std::vector<std::string> expected = {
      "dorvik::TfrmConnectionScreen",
      "The Server does not appear to be running at this time\rYou will have to restart and work "
      "Offline until the Server is accessible"};
  EXPECT_EQ(PromptTexts(), expected);
  EXPECT_TRUE(dm.MainConnectionFailed);
  EXPECT_FALSE(dm.IsOnline());
  EXPECT_FALSE(ServerRunning()) << "no switch to the local server by itself";
  EXPECT_TRUE(Application().ShowMainForm) << "the main window opens without a server";
  EXPECT_EQ(terminations_, 0);
}

}  // namespace
}  // namespace dorvik

// The four start paths and the command-line forms, as far as they go without a server: what
// each path asks, which settings it leaves, whether the main window shows and whether the
// program ends.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_password_prompt.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/data/dialogs/frm_ip_address_setup.h"
#include "client/core/testing/data_module_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// The tests compare messages in full, including the carriage returns that separate their lines.
constexpr char kCannotStartLocalServer[] =
    "Unable to start the local server needed for offline use of Dorvik\rPlease make sure you have "
    "the file 'DorvikDbiLocalServer.exe' in the application folder";
constexpr char kStartUpFailed[] =
    "An error occured while opening the tables needed to run Dorvik\rPlease make sure you have "
    "installed the most up to date Dorvik Upgrade\rIf the problem occurs after upgrading then "
    "please contact technical support for a fix";
// The start-up's message when the local server was not there: what failed follows it.
const std::string kStartUpFailedNoServer =
    std::string(kStartUpFailed) + "\r\r[Relay] Not connected to the server";
constexpr char kNoValidUserName[] =
    "A valid user name has not been found\rYou must log on to the server to correct this\rYou "
    "cannot use Dorvik until you do this";
constexpr char kServerNotRunning[] =
    "The Server does not appear to be running at this time\rYou will have to restart and work "
    "Offline until the Server is accessible";

// Adds nothing to the data module fixture except a name of its own for these tests.
class StartPaths : public DataModuleTest {};

// What a start path is scripted with and what it must show and leave.
struct PathCase {
  const char* name;
  // Decides whether MakeFolder prepares a personal folder; kel_marker adds an empty-handed kel.ini
  // next to it.
  bool personal_marker = false;
  bool kel_marker = false;
  // No value means that the setting is not written at all, which the start-up treats as a first
  // use; "0" leads past the set-up.
  std::optional<std::string> first_time_use;         // StartupOptions\FirstTimeUse
  std::vector<std::array<std::string, 3>> settings;  // section, value name, text
  // Queues the answers on the driver before the start-up runs. It may be null for a path that
  // shows messages but no form.
  std::function<void(ScriptedUiDriver&)> script;
  // Compared as a whole, so an additional prompt or a different order fails the case as well.
  std::vector<std::string> prompts;  // the form classes and message texts, in order
  bool show_main_form = false;
  // Independent of show_main_form: the first use with a dead central server asks for the main
  // window and for the program's end.
  int terminations = 0;
};

// Each case builds a fresh folder, writes settings, scripts the answers and runs the complete
// start-up once. The checks then cover the prompts, the main window flag, the number of
// terminations and the running mark.
TEST_F(StartPaths, EachPathAsksWhatItShouldAndEndsAsItShould) {
  auto choose = [](bool offline) {
    // Returns a handler that runs later, when the form opens, so the choice is captured by value.
    return [offline](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      (offline ? screen.rdoBriefcase : screen.rdoUpdateMode)->setChecked(true);
      screen.cmdOk->click();
    };
  };
  auto password = [](const char* text) {
    // Captures the pointer and not the text, so the argument must live until the prompt appears,
    // as a string literal does.
    return [text](TForm& form) {
      auto& prompt = dynamic_cast<TdlgPasswordPrompt&>(form);
      prompt.txtPassword->setText(text);
      prompt.cmdOK->click();
    };
  };
  // A port with no listener makes the connection fail for certain. The string is declared before
  // the cases because one script refers to it.
  const std::string closed_port = std::to_string(ClosedPort());
  const std::vector<PathCase> cases = {
      {"first use, set-up cancelled",
       false,
       false,
       std::nullopt,
       {},
       [](ScriptedUiDriver& d) {
         d.OnModal([](TForm& f) { dynamic_cast<TfrmIPAddressSetup&>(f).Button2->click(); });
       },
       {"dorvik::TfrmIPAddressSetup"},
       false,
       1},
      {"first use also with kel.ini",
       false,
       true,
       "1",
       {},
       [](ScriptedUiDriver& d) {
         // Cancels the same set-up form as in the case before: kel.ini makes no difference as long
         // as FirstTimeUse is "1".
         d.OnModal([](TForm& f) { dynamic_cast<TfrmIPAddressSetup&>(f).Button2->click(); });
       },
       {"dorvik::TfrmIPAddressSetup"},
       false,
       1},
      {"first use, central server not running",
       false,
       false,
       std::nullopt,
       {},
       [&closed_port](ScriptedUiDriver& d) {
         // Fills in a complete address and confirms, so the form closes normally and the failure
         // comes from the connection attempt afterwards.
         d.OnModal([&closed_port](TForm& f) {
           auto& setup = dynamic_cast<TfrmIPAddressSetup&>(f);
           setup.txtIPAddress->setText("127.0.0.1");
           setup.txtPort->setText(QString::fromStdString(closed_port));
           setup.txtLocalIPAddress->setText("10.0.0.5");
           setup.Button1->click();
         });
       },
       {"dorvik::TfrmIPAddressSetup", kServerNotRunning},
       true,
       1},
      {"marker offline without a user",
       false,
       true,
       "0",
       {},
       nullptr,
       {kNoValidUserName},
       false,
       1},
      {"marker offline with the default user name",
       false,
       true,
       "0",
       {{"RunningOptions", "UserName", "NoUserNameFound"}},
       nullptr,
       {kNoValidUserName},
       false,
       1},
      {"marker offline, local server missing",
       false,
       true,
       "0",
       {{"RunningOptions", "UserName", "ALICE"}},
       nullptr,
       {kCannotStartLocalServer, kStartUpFailedNoServer},
       true,
       0},
      {"connection screen cancelled",
       false,
       false,
       "0",
       {},
       [](ScriptedUiDriver& d) {
         d.OnModal([](TForm& f) { dynamic_cast<TfrmConnectionScreen&>(f).cmdCancel->click(); });
       },
       {"dorvik::TfrmConnectionScreen"},
       false,
       1},
      {"connection screen, offline without a user",
       false,
       false,
       "0",
       {},
       [&](ScriptedUiDriver& d) { d.OnModal(choose(true)); },
       {"dorvik::TfrmConnectionScreen", kNoValidUserName},
       false,
       1},
      {"connection screen, three wrong passwords",
       false,
       false,
       "0",
       {{"RunningOptions", "UserName", "ALICE"}, {"StartupOptions", "ShowOfflinePassword", "1"}},
       [&](ScriptedUiDriver& d) {
         // Handlers are used in the order they were queued: first the connection screen, then one
         // password prompt per attempt.
         d.OnModal(choose(true));
         // Each wrong entry brings its own message, and only after the third does the shut-down
         // message follow and the program end.
         for (const char* wrong : {"a", "b", "c"}) d.OnModal(password(wrong));
       },
       {"dorvik::TfrmConnectionScreen", "dorvik::TdlgPasswordPrompt", "This password is incorrect",
        "dorvik::TdlgPasswordPrompt", "This password is incorrect", "dorvik::TdlgPasswordPrompt",
        "This password is incorrect",
        "You have entered the wrong password 3 times and the program will be shut down\rIf you "
        "believe this password is correct then you may need to connect to your Server to "
        "refresh it"},
       false,
       1},
      {"connection screen, two wrong passwords then the right one",
       false,
       false,
       "0",
       {{"RunningOptions", "UserName", "ALICE"}, {"StartupOptions", "ShowOfflinePassword", "1"}},
       [&](ScriptedUiDriver& d) {
         d.OnModal(choose(true));
         // Two failures are still allowed. The third entry is accepted, so the start-up goes on
         // until it finds that the local server is not there.
         d.OnModal(password("a"));
         d.OnModal(password("b"));
         d.OnModal(password("nonegivenhere"));  // no local row: the default, in any case
       },
       {"dorvik::TfrmConnectionScreen", "dorvik::TdlgPasswordPrompt", "This password is incorrect",
        "dorvik::TdlgPasswordPrompt", "This password is incorrect", "dorvik::TdlgPasswordPrompt",
        kCannotStartLocalServer,
        "The IP Address for this machine is invalid\rYou need to go to Preferences to put in "
        "your IP Address before changing any data",
        kStartUpFailedNoServer},
       true,
       0},
      {"connection screen, online without an address",
       false,
       false,
       "0",
       {},
       [&](ScriptedUiDriver& d) { d.OnModal(choose(false)); },
       {"dorvik::TfrmConnectionScreen",
        "You have not setup your Main Server IP Address yet.\rPlease go to "
        "Preferences\\Connection Options to set up the address."},
       true,
       0},
      {"connection screen, online, central server not running",
       false,
       false,
       "0",
       {{"ConnectionSettings", "IPAddress", "127.0.0.1"},
        {"ConnectionSettings", "PortNo", closed_port}},
       [&](ScriptedUiDriver& d) { d.OnModal(choose(false)); },
       {"dorvik::TfrmConnectionScreen", kServerNotRunning},
       true,
       0},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The data module goes before its folder is deleted, because it still writes a setting when it
    // is destroyed.
    dm_.reset();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    MakeFolder(c.personal_marker, false);
    if (c.kel_marker) Touch("kel.ini");
    // All settings have to be on disk before DataModuleCreate(), which chooses the path from them.
    if (c.first_time_use) SetSetting("StartupOptions", "FirstTimeUse", *c.first_time_use);
    for (const auto& [section, name, value] : c.settings) SetSetting(section, name, value);
    driver_.reset();  // the old driver puts back the one before it when it goes
    driver_ = std::make_unique<ScriptedUiDriver>();
    if (c.script) c.script(*driver_);
    // The application object and the counter outlast a case, so both are reset or the previous
    // case's result would be checked again.
    Application().ShowMainForm = false;
    terminations_ = 0;

    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();

    std::vector<std::string> shown;
    for (const auto& prompt : driver_->Prompts()) shown.push_back(prompt.text);
    EXPECT_EQ(shown, c.prompts);
    EXPECT_TRUE(driver_->Unanswered().empty() || driver_->Unanswered().front().kind != Kind::Modal)
        << "every form was scripted";
    EXPECT_EQ(Application().ShowMainForm, c.show_main_form);
    EXPECT_EQ(terminations_, c.terminations);
    // The mark is set on every path here, even those that end the program, and destroying the data
    // module clears it, as the second check shows.
    EXPECT_EQ(Setting("RunningOptions", "DorvikRunning"), "1");
    EXPECT_FALSE(dm.IsOnline());
    dm_.reset();
    EXPECT_EQ(Setting("RunningOptions", "DorvikRunning"), "0");
  }
}

// A table the start-up needs cannot be opened: below the message, what the engine said (which
// table, which error), and the same in Except.txt, which is the user's alone.
TEST_F(StartPaths, ATableThatCannotBeOpenedIsNamedWithTheEnginesError) {
  MakeFolder(false, false);
  // The lookup ignores case, since the file on disk may be spelled differently from the name given
  // here.
  std::optional<std::string> users = FindFileIgnoringCase(Root() + "Data/Marl/", "Users.DAT");
  ASSERT_TRUE(users.has_value());
  {
    // Opening for both reading and writing keeps the rest of the file, so just the first 31 bytes
    // are overwritten. The block closes the file before the start-up reads it.
    std::fstream damaged(*users, std::ios::in | std::ios::out | std::ios::binary);
    damaged.write("damaged damaged damaged damaged", 31);
  }
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  std::vector<std::string> shown = PromptTexts();
  ASSERT_EQ(shown.size(), 1u);
  const std::string head = std::string(kStartUpFailed) + "\r\r";
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the fixed text. What follows it is the engine's part.
  ASSERT_EQ(shown[0].rfind(head, 0), 0u) << shown[0];
  const std::string detail = shown[0].substr(head.size());
  // Only the labels and the table's name are looked for, not the path or the codes, which leaves
  // the test independent of the folder it runs in.
  EXPECT_NE(detail.find("Table: "), std::string::npos) << detail;
  EXPECT_NE(detail.find("Users"), std::string::npos) << detail;
  EXPECT_NE(detail.find("\rCode: "), std::string::npos) << detail;
  EXPECT_NE(detail.find("\rMarl Engine Error # "), std::string::npos) << detail;

  const std::string log_path = Root() + "Except.txt";
  std::ifstream in(log_path, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string logged = detail;
  // The log breaks lines with CR LF where the message has a lone CR, so an LF is inserted after
  // each. In "a\rb" the CR is at 1, the LF goes in at 2 and the search resumes at 3, past the
  // pair.
  for (std::size_t at = logged.find('\r'); at != std::string::npos; at = logged.find('\r', at + 2))
    logged.insert(at + 1, "\n");
  EXPECT_NE(log.find("  Class:  EMarlEngineError\r\n  Message:  " + logged + "\r\n"),
            std::string::npos)
      << log;
  // The mask leaves out bits that are not access rights; the rest must be exactly read and write
  // for the owner.
  EXPECT_EQ(std::filesystem::status(log_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(StartPaths, PersonalWithoutItsServerStillStoresTheUser) {
  MakeFolder(true, false);
  Touch("kel.ini");  // never looked at in personal mode
  // Scripted before the start-up, which asks for the name even though the local server could not
  // be started.
  AnswerPersonalName("Ada", "Lovelace");
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();

  // The name form comes between the two failures: the server is tried first, then the user is
  // stored, and only then does opening the tables fail.
  std::vector<std::string> expected = {
      kCannotStartLocalServer, "dorvik::TfrmDorvikPersonalUsername", kStartUpFailedNoServer};
  EXPECT_EQ(PromptTexts(), expected);
  EXPECT_TRUE(dm.PersonalMode);
  EXPECT_EQ(dm.CurrentUserName, "Ada Lovelace");
  EXPECT_TRUE(Application().ShowMainForm);
  EXPECT_EQ(terminations_, 0);
  EXPECT_EQ(Setting("RunningOptions", "UserName"), "Ada Lovelace");
  EXPECT_EQ(Setting("StartupOptions", "FirstTimeUse"), "0");
  // The address depends on the machine running the test, so only its presence is checked.
  std::optional<std::string> address = Setting("ConnectionSettings", "LocalIPAddress");
  ASSERT_TRUE(address.has_value());
  EXPECT_FALSE(address->empty()) << "the machine's address or NoIPAddress";

  ASSERT_TRUE(dm.tblUsers.Active());
  dm.tblUsers.First();
  ASSERT_FALSE(dm.tblUsers.IsEmpty());
  EXPECT_EQ(dm.tblUsers.FieldByName("UserName").AsString(), "Ada Lovelace");
  EXPECT_EQ(dm.tblUsers.FieldByName("FullName").AsString(), "Ada Lovelace");
  EXPECT_EQ(dm.tblUsers.FieldByName("FirstName").AsString(), "Ada");
  EXPECT_EQ(dm.tblUsers.FieldByName("Surname").AsString(), "Lovelace");
  EXPECT_EQ(dm.tblUsers.FieldByName("Password").AsString(), "Lanterns");
  // Stepping past the first row must reach the end, which shows that no second user was added.
  dm.tblUsers.Next();
  EXPECT_TRUE(dm.tblUsers.Eof()) << "exactly one user row";
}

TEST_F(StartPaths, CommandLineForms) {
  // The first argument reaches the settings through the start-up, before any path is chosen.
  std::vector<ServerAddressArgumentCase> cases = {ServerAddressArguments().front(),
                                                  ServerAddressArguments()[1],
                                                  ServerAddressArguments().back()};
  for (const ServerAddressArgumentCase& c : cases) {
    SCOPED_TRACE(c.argument);
    dm_.reset();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    MakeFolder(false, false);
    driver_.reset();  // the old driver puts back the one before it when it goes
    driver_ = std::make_unique<ScriptedUiDriver>();
    // A folder without settings opens the first-use set-up, which is cancelled here. The address
    // must have been stored regardless of that.
    driver_->OnModal([](TForm& f) { dynamic_cast<TfrmIPAddressSetup&>(f).Button2->click(); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    // Has to be set between construction and DataModuleCreate(), as the start-up reads it there.
    dm.FirstArgument = c.argument;
    dm.DataModuleCreate();
    EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), c.stored);
  }
}

TEST_F(StartPaths, PreambleSetsTimersAndFormats) {
  MakeFolder(false, false);
  // Only this interval is given in the settings, so the check for 40000 below shows that the
  // stored value is used.
  SetSetting("RunningOptions", "InvitesInterval", "40000");
  driver_->OnModal([](TForm& f) { dynamic_cast<TfrmIPAddressSetup&>(f).Button2->click(); });
  // Sets a symbol first, so that the empty string found afterwards can only come from the
  // start-up.
  DefaultFormatSettings().CurrencyString = "$";
  TdmDbiSoloDorvik& dm = MakeDataModule();
  // These three checks come before DataModuleCreate() and describe the module as constructed; the
  // remaining ones need the start-up to have run.
  EXPECT_TRUE(dm.Connection().ConnectTimer.Enabled());
  EXPECT_EQ(dm.Connection().ConnectTimer.Interval(), 1000);
  EXPECT_FALSE(dm.PendingTimer.Enabled());
  dm.DataModuleCreate();
  EXPECT_EQ(dm.InvitesTimer.Interval(), 40000);
  EXPECT_EQ(dm.PendingTimer.Interval(), 35000);
  EXPECT_EQ(dm.DeclinedToDoTimer.Interval(), 30000);
  EXPECT_EQ(dm.ToDoIncoming.Interval(), 50000);
  EXPECT_EQ(DefaultFormatSettings().CurrencyString, "") << "amounts show no symbol";
  EXPECT_EQ(dm.Connection().RelayClientSocket2.Address, "127.0.0.1");
  EXPECT_EQ(dm.Connection().RelayClientSocket2.Port, 9001);
  EXPECT_TRUE(dm.tblUsers.Active());
  // The briefcase file sits under the program folder and takes its name from the dataset.
  EXPECT_EQ(dm.cdsAccounts.BriefcaseFileName, Root() + "Data/LocalData/cdsAccounts.sut");
  EXPECT_TRUE(dm.cdsDiary.FetchMemos);
  EXPECT_FALSE(dm.cdsUsers.FetchMemos);
  // Adding or removing a remote dataset changes this number, so the test has to be changed along
  // with it.
  EXPECT_EQ(dm.RemoteDataSets().size(), 63u);
}

}  // namespace
}  // namespace dorvik

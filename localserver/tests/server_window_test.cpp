// The server window offscreen: its start without a tray, pages and menus, the request log and
// its files, the port change, the Terminate question, the disconnect rule, the user list and the
// broadcast. Every message box is answered by the scripted driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "localserver/tests/server_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/tray_icon.h"

namespace dorvik::server_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The stream is opened in binary so that counts of '\n' match the bytes on disk. A file that
// cannot be opened gives an empty string, which shows up as a failed comparison in the test and
// not as an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder that does not exist counts as an empty one, so a test can say "nothing was written"
// without knowing whether the folder was ever made. The names are sorted because
// directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat
// fails, the zeroed struct gives 0, which cannot pass for 0600 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat state {};
  stat(path.c_str(), &state);
  return state.st_mode & 07777;
}

// Asks about the tab and not about the page widget: a page behind another one still counts as
// shown, and so does one in a hidden window as long as its tab is there.
bool PageShown(TfrmZBLclDorvikSrvr& form, QWidget* page) {
  return form.PageControl->isTabVisible(form.PageControl->indexOf(page));
}

std::string MemoText(QPlainTextEdit* memo) { return memo->toPlainText().toStdString(); }

// Serving must not depend on the window or the tray: a client gets its connection while both are
// absent, and the start raises no message box that somebody would have to answer.
TEST_F(ServerTest, StartsHiddenAndServesWithoutATray) {
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->InTray());
  EXPECT_EQ(form_->Caption(), "Dorvik Server- Listening on port " + std::to_string(port_) +
                                  " using " + folder_ + "Data/Marl/");
  EXPECT_EQ(form_->lblPort->text().toStdString(), std::to_string(port_));
  // QTabWidget counts hidden tabs too, so this number stays the same whether or not the optional
  // pages are shown.
  EXPECT_EQ(form_->PageControl->count(), 6);
  auto client = Connect();
  EXPECT_TRUE(client->Active());
  EXPECT_TRUE(driver_->Prompts().empty());
}

// Runs a fresh start for each of the two ways a stored port can fail, no number and out of range,
// then pins the rules of PortNumber and PortProblem in a table.
TEST_F(ServerTest, APortThatIsNoNumberListensOnTheDefaultAndSaysSo) {
  for (const char* text : {"90x1", "99999"}) {
    // The form was built on *server_, so it goes first. The bad text is stored before the new form
    // exists, because the port is read from the settings during the start.
    form_.reset();
    server_.reset();
    TRegIniFile().WriteString("ConnectionSettings", "LocalPortNo", text);
    server_ = std::make_unique<TLocalServer>(*module_, std::vector<std::string>{});
    form_ = std::make_unique<TfrmZBLclDorvikSrvr>(*server_);
    // Must be set before FormCreate, which already listens on it when it returns. A free port
    // keeps the fallback from clashing with another listener on the machine.
    form_->DefaultPort = FreePort();
    form_->FormCreate();
    EXPECT_EQ(form_->RelayServerSocket1.ListeningPort(), form_->DefaultPort);
    EXPECT_EQ(form_->lblPort->text().toInt(), form_->DefaultPort);
    // The memo line quotes the stored text as it was and takes its reason from PortProblem, so the
    // wording of the reason is fixed by the table below and not here.
    EXPECT_THAT(
        MemoText(form_->ErrorMemo),
        HasSubstr("\"" + std::string(text) + "\" in ConnectionSettings\\LocalPortNo is " +
                  PortProblem(text) + ": listening on port " + std::to_string(form_->DefaultPort)));
  }
  // The two functions have to agree: a port goes with an empty problem, and nullopt goes with a
  // reason.
  struct Case {
    const char* text;
    std::optional<int> port;
    const char* problem;
  };
  const char* kNotWhole = "not a whole number";
  const char* kRange = "out of range (1 to 65535)";
  // Form is judged before range. "-5" and "123456789012345" are whole numbers, so they are out of
  // range even though the second does not fit an int, while "-" and "9001.5" are not whole numbers
  // at all. Blanks around the digits are accepted.
  for (const Case& c :
       {Case{"9001", 9001, ""}, Case{" 12005 ", 12005, ""}, Case{"0", std::nullopt, kRange},
        Case{"70000", std::nullopt, kRange}, Case{"99999", std::nullopt, kRange},
        Case{"123456789012345", std::nullopt, kRange}, Case{"9001.5", std::nullopt, kNotWhole},
        Case{"", std::nullopt, kNotWhole}, Case{"-5", std::nullopt, kRange},
        Case{"90x1", std::nullopt, kNotWhole}, Case{"-", std::nullopt, kNotWhole}}) {
    EXPECT_EQ(PortNumber(c.text), c.port) << c.text;
    EXPECT_EQ(PortProblem(c.text), c.problem) << c.text;
  }
}

// The key matches in any case, the first match wins and the value starts after the first equals
// sign: "PATH=/a=b" followed by "Path=/c" gives "/a=b". Backslashes come back as slashes. "Path"
// without an equals sign names nothing.
TEST_F(ServerTest, PathArgumentNamesTheDirectory) {
  struct Case {
    std::vector<std::string> arguments;
    std::string directory;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--relay-threading=single"}, ""},
      {{"path=/data/x"}, "/data/x"},
      {{"-x", "Path=C:\\Dorvik\\Data\\Marl\\"}, "C:/Dorvik/Data/Marl/"},
      // Only an argument that starts with it names the directory.
      {{"DataPath=C:\\Dorvik\\Data\\Marl\\"}, ""},
      {{"--log-xpath=/x"}, ""},
      {{"--log-xpath=/x", "Path=/y"}, "/y"},
      {{"Path"}, ""},
      {{"PATH=/a=b", "Path=/c"}, "/a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathArgument(c.arguments), c.directory);
}

TEST_F(ServerTest, ShowingTheWindowResetsTheOptionalPages) {
  // For the request page the menu check, the tab and the logging switch have to move together; the
  // expectations here and after the window is opened check all three, so a change to one must
  // carry the others along.
  form_->mnuShowConnectedUsersClick();
  form_->mnuShowClientRequestsClick();
  EXPECT_TRUE(form_->mnuShowConnectedUsers->isChecked());
  EXPECT_TRUE(PageShown(*form_, form_->ConnectedTabSheet));
  EXPECT_TRUE(form_->Requests.Enabled());
  EXPECT_EQ(form_->PageControl->currentWidget(), form_->MemoTabsheet);

  // Opening from the tray always starts with both optional pages hidden, and hiding the request
  // page also stops the logging, whatever was switched on before.
  form_->TrayOpenClick();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(PageShown(*form_, form_->MemoTabsheet));
  EXPECT_FALSE(PageShown(*form_, form_->ConnectedTabSheet));
  EXPECT_FALSE(form_->mnuShowClientRequests->isChecked());
  EXPECT_FALSE(form_->mnuShowConnectedUsers->isChecked());
  EXPECT_FALSE(form_->Requests.Enabled());
  form_->TrayHideClick();
  EXPECT_FALSE(form_->isVisible());

  // The menu item works through its action as the user clicks it.
  form_->mnuShowClientRequests->trigger();
  // With a checkable action Qt flips the check before the handler runs, while a direct call of
  // mnuShowClientRequestsClick has no such flip. A handler that blindly inverted the check would
  // pass one way and fail the other, so both ways are tested.
  EXPECT_TRUE(form_->mnuShowClientRequests->isChecked());
  EXPECT_TRUE(PageShown(*form_, form_->MemoTabsheet));
  form_->mnuShowClientRequests->trigger();
  EXPECT_FALSE(form_->mnuShowClientRequests->isChecked());
  EXPECT_FALSE(PageShown(*form_, form_->MemoTabsheet));
  EXPECT_FALSE(form_->Requests.Enabled());
}

// Sends a password by each route into the log: ENCRYPTED clauses, named parameters, literals in
// the text, and parameters with meaningless names. The secrets are numbered so that a failure
// tells which route let one through.
TEST_F(ServerTest, RequestsAreLoggedWhileTheirPageIsShownAndPasswordsNever) {
  auto client = Connect();
  TRelayRequest select;
  select.kind = rmSubmitSQL;
  select.name = "Select AccountNo from Accounts";
  client->Request(select);
  // A request made while the page is hidden is dropped and not held back for later.
  EXPECT_EQ(form_->Requests.Count(), 0);

  form_->mnuShowClientRequestsClick();
  client->Request(select);
  EXPECT_EQ(form_->Requests.Lines().back(),
            "RelayDataModule." + module_->DatabaseName() + "->Select AccountNo from Accounts");
  EXPECT_THAT(MemoText(form_->mRequests), HasSubstr("->Select AccountNo from Accounts"));

  // Both statements fail on the server, so the error path is covered as well: a message that
  // quotes the SQL must not bring the password into the log or the error memo. One password is
  // bare and the other quoted.
  select.name = "CREATE TABLE Vault (A INTEGER) ENCRYPTED hunter2";
  EXPECT_THROW(client->Request(select), ERelayError);
  select.name = "CREATE TABLE Vault2 (A INTEGER) ENCRYPTED WITH 'hunter3'";
  EXPECT_THROW(client->Request(select), ERelayError);

  EXPECT_TRUE(Apply(*client,
                    {Statement("UPDATE Notes SET Password = :Password WHERE Title = :Title",
                               {{"Password", Variant("hunter4")}, {"Title", Variant("First")}})},
                    "T")
                  .ok);
  // Passwords written into the text, and parameters whose names do not say what they hold.
  EXPECT_TRUE(
      Apply(*client,
            {Statement("UPDATE Notes SET Password = 'hunter5' WHERE Title = 'First'", {}),
             Statement(
                 "UPDATE Notes SET Title = :p0, Password = :p1 WHERE Title = :p2",
                 {{"p0", Variant("First")}, {"p1", Variant("hunter6")}, {"p2", Variant("First")}})},
            "T2")
          .ok);
  // A password that is only compared with, in a query that changes nothing, has to be hidden just
  // like one that is stored.
  select.name = "Select Title from Notes where Password = 'hunter7'";
  client->Request(select);

  // Each line gets its newline so that the checks below can match line ends and neighbouring
  // lines, for example that nothing follows the stars in " Param 0->Password ***".
  std::string log;
  for (const std::string& line : form_->Requests.Lines()) log += line + "\n";
  for (const char* secret : {"hunter2", "hunter3", "hunter4", "hunter5", "hunter6", "hunter7"}) {
    EXPECT_THAT(log, Not(HasSubstr(secret)));
    EXPECT_THAT(MemoText(form_->mRequests), Not(HasSubstr(secret)));
    EXPECT_THAT(MemoText(form_->ErrorMemo), Not(HasSubstr(secret)));
  }
  EXPECT_THAT(log, HasSubstr("Exec ParamList Call: UPDATE Notes SET Password = :Password"));
  EXPECT_THAT(log, HasSubstr(" Param 0->Password ***\n"));
  EXPECT_THAT(log, HasSubstr(" Param 1->Title First\n"));
  EXPECT_THAT(log, HasSubstr("UPDATE Notes SET Password = '***' WHERE Title = 'First'"));
  // The name p1 gives nothing away; it is masked because the statement assigns the parameter at
  // position 1 to Password. p0 and p2 belong to Title and stay readable.
  EXPECT_THAT(log, HasSubstr(" Param 0->p0 First\n Param 1->p1 ***\n Param 2->p2 First\n"));
  EXPECT_THAT(log, HasSubstr("->Select Title from Notes where Password = '***'"));
  EXPECT_THAT(log, HasSubstr("Start Transaction T\n"));
  EXPECT_THAT(log, HasSubstr("Transaction Committed\n"));
  // This can only come from the first CREATE TABLE, since the second keeps its WITH before the
  // stars. It shows that the bare word hunter2 was replaced by a quoted mask.
  EXPECT_THAT(log, HasSubstr("ENCRYPTED '***'"));
}

// Fixes what may be hidden and what must survive: only values tied to a password column or an
// ENCRYPTED clause are replaced, and the rest of the statement keeps its spelling and spacing.
TEST(RequestLogRedaction, ValuesOfPasswordColumnsAreHidden) {
  struct Case {
    const char* sql;
    const char* logged;
    // Counted from zero over named and unnamed markers alike. In the statement with :p0, :p1, ?
    // and :p3 the question mark is number 2, so the answer is {1, 2}.
    std::vector<int> password_params;  // positions
  } cases[] = {
      {"UPDATE Users SET Password = 'x1' WHERE UserName = 'ANN'",
       "UPDATE Users SET Password = '***' WHERE UserName = 'ANN'",
       {}},
      {"update Users set FirstName='Ann',password='x1',Surname='B'",
       "update Users set FirstName='Ann',password='***',Surname='B'",
       {}},
      {"SELECT * FROM Users U WHERE U.Password = 'x1' AND UserName = 'ANN'",
       "SELECT * FROM Users U WHERE U.Password = '***' AND UserName = 'ANN'",
       {}},
      {"SELECT * FROM Users WHERE 'x1' = Password",
       "SELECT * FROM Users WHERE '***' = Password",
       {}},
      {"SELECT * FROM Users WHERE \"Password\" <> 'x1' OR [EmailPassword] LIKE 'x2%'",
       "SELECT * FROM Users WHERE \"Password\" <> '***' OR [EmailPassword] LIKE '***'",
       {}},
      {"SELECT * FROM Users WHERE Password IN ('x1', 'x2') AND UserName = 'A'",
       "SELECT * FROM Users WHERE Password IN ('***', '***') AND UserName = 'A'",
       {}},
      {"UPDATE Users SET Password = UPPER('x1' || 'x2'), Surname = 'B'",
       "UPDATE Users SET Password = UPPER('***' || '***'), Surname = 'B'",
       {}},
      {"UPDATE Users SET Password = 1234 WHERE UserName = 'A'",
       "UPDATE Users SET Password = '***' WHERE UserName = 'A'",
       {}},
      {"INSERT INTO Users (UserName, Password, Surname) VALUES ('A', 'x1', 'B'), ('C', 'x2', 'D')",
       "INSERT INTO Users (UserName, Password, Surname) VALUES ('A', '***', 'B'), ('C', '***', "
       "'D')",
       {}},
      {"INSERT INTO Users (UserName, Password) VALUES (:a, :b)",
       "INSERT INTO Users (UserName, Password) VALUES (:a, :b)",
       {1}},
      {"UPDATE Users SET UserName = :p0, Password = :p1 WHERE Password = ? AND UserName = :p3",
       "UPDATE Users SET UserName = :p0, Password = :p1 WHERE Password = ? AND UserName = :p3",
       {1, 2}},
      // Other columns, and the word in a string or a comment, are left alone.
      {"SELECT * FROM Notes WHERE Title = 'Password' -- Password = 'x'",
       "SELECT * FROM Notes WHERE Title = 'Password' -- Password = 'x'",
       {}},
      {"SELECT Password FROM Users", "SELECT Password FROM Users", {}},
      {"CREATE TABLE V (A INTEGER) ENCRYPTED WITH 'x1'",
       "CREATE TABLE V (A INTEGER) ENCRYPTED WITH '***'",
       {}},
      {"UPDATE Users SET Password = 'unterminated", "UPDATE Users SET Password = '***'", {}},
  };
  // The two functions share the work. RedactSqlForLog masks literals but leaves parameter markers
  // in the text, and PasswordParamsOf tells which bound values have to be masked when they are
  // logged. A number such as 1234 also becomes a quoted mask, and an unterminated string is masked
  // to its end and closed.
  for (const Case& c : cases) {
    EXPECT_EQ(RedactSqlForLog(c.sql), c.logged) << c.sql;
    EXPECT_EQ(PasswordParamsOf(c.sql).positions, c.password_params) << c.sql;
  }
  // Holds says yes if the position, the name or the wording of the name fits. Index 5 does not
  // occur in this statement, yet newvalue matches; index 1 with Title fits in none of the three
  // ways.
  TPasswordParams params = PasswordParamsOf("UPDATE Users SET Password = :NewValue");
  EXPECT_TRUE(params.Holds(0, "NewValue"));
  EXPECT_TRUE(params.Holds(5, "newvalue")) << "by name, in any case";
  EXPECT_TRUE(params.Holds(7, "OLD_Password")) << "a password name itself";
  EXPECT_FALSE(params.Holds(1, "Title"));
}

TEST_F(ServerTest, TheRequestLogRollsOverPastFourHundredLines) {
  // The file name is made from the time, so the clock is held at 09:05:04.030 on 7 March 2024 to
  // make it predictable.
  ScopedClockOverride clock(EncodeDateTime(2024, 3, 7, 9, 5, 4, 30));
  std::string requests = folder_ + "Requests/";
  TRequestLog& log = form_->Requests;
  form_->mnuShowClientRequestsClick();
  for (int i = 1; i <= 400; ++i) form_->LogRequest("line " + std::to_string(i));
  form_->LogRequest("line 401");
  EXPECT_EQ(log.Count(), 401);
  EXPECT_TRUE(FilesIn(requests).empty());
  form_->LogRequest("line 402");
  EXPECT_EQ(log.Lines(), std::deque<std::string>{"line 402"});
  ASSERT_EQ(FilesIn(requests), std::vector<std::string>{"Log_070324_09050430.TXT"});
  std::string saved = ReadFile(requests + "Log_070324_09050430.TXT");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 401);
  EXPECT_EQ(saved.substr(0, 7), "line 1\n");
  // The log quotes what clients sent, so the folder and its files are open to their owner alone.
  EXPECT_EQ(ModeOf(requests), 0700u);
  EXPECT_EQ(ModeOf(requests + "Log_070324_09050430.TXT"), 0600u);
  EXPECT_EQ(MemoText(form_->mRequests), "line 402");

  // "Save To File" saves and empties whether logging is on or not; a taken name is not lost.
  form_->mnuShowClientRequestsClick();
  // Add still takes a line after the click above has switched logging off, which gives the button
  // something to save.
  log.Add("note");
  form_->btnSaveToFile->click();
  EXPECT_EQ(log.Count(), 0);
  // The clock has not moved, so the second save arrives at the same name and gets _2 before the
  // extension instead of overwriting the first file.
  ASSERT_EQ(FilesIn(requests),
            (std::vector<std::string>{"Log_070324_09050430.TXT", "Log_070324_09050430_2.TXT"}));
  EXPECT_EQ(ReadFile(requests + "Log_070324_09050430_2.TXT"), "note\n");
  // Day, month and two-digit year, then the time. The milliseconds are not padded: 23:59:58 and 7
  // ms end in 2359587, just as 30 ms above ended in 30.
  EXPECT_EQ(TRequestLog::FileNameFor(EncodeDateTime(2031, 12, 25, 23, 59, 58, 7)),
            "Log_251231_2359587.TXT");
}

// Request text is held back while the page is hidden, but the data module's own notes still come
// in, so the log needs a bound that works without the page.
TEST_F(ServerTest, NotesOfTheDataModuleAreBoundedWhileLoggingIsOff) {
  auto client = Connect();
  TRelayRequest fetch;
  fetch.kind = rmProviderFetch;
  fetch.name = "RelayDataModule.ApAccounts";
  fetch.params.CreateParam(ftString, "sUserName", ptInput).SetAsString("ANN");
  client->Request(fetch);
  EXPECT_EQ(form_->Requests.Lines().back(), "Account Records - 4");
  for (int i = 0; i < 1000; ++i) form_->Requests.Add("note " + std::to_string(i));
  // With logging off the oldest lines are let go and no file is written, in contrast to the
  // roll-over while the page is shown. The newest line has to survive.
  EXPECT_LE(form_->Requests.Count(), TRequestLog::kMaxLines);
  EXPECT_EQ(form_->Requests.Lines().back(), "note 999");
  EXPECT_TRUE(FilesIn(folder_ + "Requests/").empty());
}

TEST_F(ServerTest, ThePortChangeAsksFirstAndStoresTheNewPort) {
  // The answer is queued before the click, because the message box is raised and answered inside
  // the call.
  driver_->AnswerMessage(mrNo);
  form_->btnChangePortClick();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  const ScriptedUiDriver::Prompt& question = driver_->Prompts()[0];
  EXPECT_EQ(question.text,
            "Before you change the Port number then all users must also change their Port "
            "settings.\nUsers can change their port setting in the Preferences\\Connection "
            "Options Window.\nAre you sure you still want to change the Port?");
  EXPECT_EQ(question.caption, "Dorvik Server");
  EXPECT_EQ(question.icon, TMsgIcon::Question);
  EXPECT_EQ(question.buttons, TMsgButtons::YesNoCancel);
  EXPECT_TRUE(form_->txtPortNo->isHidden());

  struct Case {
    const char* typed;
    const char* stored;
  };
  // The rounds build on one another. The first leaves 9123 in the settings, so the 9001 expected
  // after "ninety" and after an empty field shows that bad input goes to that fixed port and does
  // not keep the earlier one.
  for (const Case& c : {Case{"9123", "9123"}, Case{"ninety", "9001"}, Case{"", "9001"}}) {
    driver_->ClearPrompts();
    // Answers are used in the order they are queued: Yes for the question, which uncovers the port
    // field, then OK for the notice about the restart.
    driver_->AnswerMessage(mrYes);
    driver_->AnswerMessage(mrOk);
    form_->btnChangePortClick();
    EXPECT_FALSE(form_->txtPortNo->isHidden());
    EXPECT_FALSE(form_->lblNewPort->isHidden());
    form_->txtPortNo->setText(c.typed);
    form_->btnSetPort->click();
    EXPECT_EQ(TRegIniFile().ReadString("ConnectionSettings", "LocalPortNo", ""), c.stored);
    EXPECT_EQ(form_->lblPort->text().toStdString(), c.stored);
    EXPECT_TRUE(form_->txtPortNo->isHidden());
    EXPECT_TRUE(form_->btnSetPort->isHidden());
    ASSERT_EQ(driver_->Prompts().size(), 2u);
    EXPECT_EQ(driver_->Prompts()[1].text,
              "You must shut down the server and restart for the change to take effect");
    EXPECT_EQ(driver_->Prompts()[1].caption, "Dorvik Server");
    EXPECT_EQ(driver_->Prompts()[1].icon, TMsgIcon::Information);
  }
  // The change takes effect at the next start only.
  EXPECT_EQ(form_->RelayServerSocket1.ListeningPort(), port_);
}

TEST_F(ServerTest, HelpSaysItIsNotAvailable) {
  form_->mnuDisplayHelp->trigger();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik Server");
  EXPECT_EQ(driver_->Prompts()[0].text, "The Dorvik help file is not available on this system");
  // F1 in the window says the same.
  driver_->ClearPrompts();
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack and
  // the prompt is there on the next line. It goes straight to the form because a hidden window
  // gets no keys.
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &f1);
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text, "The Dorvik help file is not available on this system");
}

TEST_F(ServerTest, TerminateAsksAndEndsOnYesOnly) {
  // Yes comes last on purpose. terminated_ is not reset between rounds, so it reads 0, 0 and 1,
  // and any round after Yes would still see the 1.
  for (TModalResult answer : {mrNo, mrCancel, mrYes}) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(answer);
    form_->mnuTrayTerminate->trigger();
    ASSERT_EQ(driver_->Prompts().size(), 1u);
    EXPECT_EQ(driver_->Prompts()[0].text,
              "Are you sure you want to close the Dorvik local server ?\n"
              "Closing this program will prevent you working in offline mode");
    EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik");
    EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Question);
    EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
    EXPECT_EQ(terminated_, answer == mrYes ? 1 : 0);
  }
  // The close box ends the program without a question.
  driver_->ClearPrompts();
  form_->Show();
  form_->Close();
  // One from the Yes above and one from the close box.
  EXPECT_EQ(terminated_, 2);
  EXPECT_TRUE(driver_->Prompts().empty());
}

TEST_F(ServerTest, ADisconnectEndsTheServerOnlyAfterTheClientClearedItsFlag) {
  // An optional keeps "no value stored" apart from a stored text. Only "0" lets the disconnect end
  // the server; a flag that was never written counts the same as "1".
  struct Case {
    std::optional<std::string> running;
    bool ends;
  };
  const Case cases[] = {{std::nullopt, false}, {"1", false}, {"0", true}};
  for (const Case& c : cases) {
    terminated_ = 0;
    TRegIniFile settings;
    if (c.running) {
      settings.WriteString("RunningOptions", "DorvikRunning", *c.running);
    } else {
      // The settings outlive a round, so the value is removed outright and not just left
      // unwritten.
      settings.DeleteKey("RunningOptions", "DorvikRunning");
    }
    auto client = Connect();
    // Taken while the client is connected, so that the wait below looks for one client fewer and
    // does not rely on the count reaching zero.
    int clients = form_->RelayServerSocket1.ClientCount();
    client->Close();
    // The server learns of the disconnect some time after Close returns. terminated_ is read once
    // the count has dropped, so the decision to end must have been made by then.
    ASSERT_TRUE(WaitUntil([&] { return form_->RelayServerSocket1.ClientCount() < clients; }));
    EXPECT_EQ(terminated_, c.ends ? 1 : 0);
  }
}

TEST_F(ServerTest, TheUserListFollowsTheClients) {
  auto client = Connect("ANN");
  std::vector<std::string> activities;
  TRelayClientDataSet& users = form_->UserDataSet;
  // One connection leaves two records, in this order: Connected when the socket opens and Login
  // when the user is known.
  for (users.First(); !users.Eof(); users.Next()) {
    activities.push_back(users.FieldByName("Activity").AsString());
    EXPECT_EQ(users.FieldByName("Address").AsString(), "127.0.0.1");
  }
  EXPECT_EQ(activities, (std::vector<std::string>{"Connected", "Login"}));
  ASSERT_EQ(form_->CheckListBox1->count(), 1);
  EXPECT_EQ(form_->CheckListBox1->item(0)->text().toStdString(), "127.0.0.1/ANN/DorvikTessel");
  EXPECT_EQ(users.FieldByName("Date").DisplayLabel(), "Date of Action");
  client->Close();
  ASSERT_TRUE(WaitUntil([&] { return form_->RelayServerSocket1.ClientCount() == 0; }));
  // New records go to the end. The data set is a history and keeps the entries of clients that
  // have left, while the list box shows only those still connected and is empty again.
  users.Last();
  EXPECT_EQ(users.FieldByName("Activity").AsString(), "Disconnected");
  EXPECT_EQ(form_->CheckListBox1->count(), 0);
}

TEST_F(ServerTest, SendBroadcastsTheShortMessage) {
  auto ann = Connect("ANN");
  auto bob = Connect("BOB");
  std::vector<std::string> heard;
  for (TRelayClientSocket* client : {ann.get(), bob.get()}) {
    client->OnServerBroadcast = [&heard](TRelayClientSocket&, const std::string& text) {
      heard.push_back(text);
    };
  }
  form_->btnSend->click();  // an empty message is not sent
  form_->memShortMessage->setPlainText("Server going down at noon");
  form_->btnSend->click();
  ASSERT_TRUE(WaitUntil([&] { return heard.size() == 2; }));
  // Exactly one text per client. Had the click with the empty message been sent too, its texts
  // would be in this list as well and the comparison would fail.
  EXPECT_EQ(heard, (std::vector<std::string>(2, "Server going down at noon")));
}

TEST_F(ServerTest, GeneratedSqlValuesIgnoreTheLocale) {
  // These settings are shared by the whole process, so a copy is kept and put back before the
  // comparison. With the separators swapped, a generator that followed them would write 1234,5,
  // which SQL reads as two values.
  FormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().DecimalSeparator = ',';
  DefaultFormatSettings().ThousandSeparator = '.';
  TRelayClientDataSet values;
  values.FieldDefs().Add("Amount", ftFloat);
  values.FieldDefs().Add("Price", ftCurrency);
  values.FieldDefs().Add("Day", ftDate);
  values.FieldDefs().Add("At", ftTime);
  values.FieldDefs().Add("Stamp", ftDateTime);
  values.FieldDefs().Add("Name", ftString, 10);
  values.CreateDataSet();
  values.AppendRecord({Variant(1234.5), Variant(Currency::FromDouble(2.25)),
                       Variant::FromDateTime(EncodeDate(2004, 3, 7)),
                       Variant::FromDateTime(EncodeTime(17, 30, 15, 0)),
                       Variant::FromDateTime(EncodeDateTime(2004, 3, 7, 9, 5, 0, 0)),
                       Variant("O'Neil")});
  std::vector<std::string> literals;
  // The field's type picks the form. Dates and times are quoted, numbers are not, and the quote in
  // O'Neil is doubled. The timestamp, whose seconds are zero, comes out without them.
  for (int i = 0; i < values.FieldCount(); ++i) {
    literals.push_back(
        form_->RelayServerSocket1.SQLGenerator().Literal(&values, values.Fields()[i]));
  }
  DefaultFormatSettings() = saved;
  EXPECT_EQ(literals, (std::vector<std::string>{"1234.5", "2.25", "'2004-03-07'", "'17:30:15'",
                                                "'2004-03-07 09:05'", "'O''Neil'"}));
}

// Sessions run side by side on the same files, so each module needs a database name of its own,
// and opening the second one must leave the tables of the first open.
TEST_F(ServerTest, EveryDataModuleHasADatabaseOfItsOwn) {
  TRelayDataModule second(module_->Directory());
  EXPECT_NE(second.DatabaseName(), module_->DatabaseName());
  EXPECT_EQ(second.Directory(), module_->Directory());
  EXPECT_TRUE(second.tblUsers->Active());
  EXPECT_TRUE(module_->tblUsers->Active());
  EXPECT_EQ(second.Providers().size(), 23u);
  // A missing directory makes the constructor throw, so a module without its tables never comes
  // into being.
  EXPECT_THROW(TRelayDataModule(folder_ + "missing/"), std::exception);
}

TEST_F(ServerTest, TheWindowRendersOffscreen) {
  form_->Show();
  form_->mnuShowClientRequestsClick();
  form_->mnuShowConnectedUsersClick();
  auto client = Connect();
  form_->LogRequest("RelayDataModule.RelayDataBase1->Select * from Accounts");
  // Without this variable the test only checks that each page can be drawn. With it, a picture per
  // page is also written to that folder, named after the page so that none replaces another.
  const char* out = std::getenv("DORVIK_TEST_TMP");
  for (QWidget* page :
       {form_->MemoTabsheet, form_->ConnectedTabSheet, form_->TabSheet1, form_->TabSheet4}) {
    form_->PageControl->setCurrentWidget(page);
    // Grabs the whole window and not just the page, so the tabs and the frame around the page are
    // drawn too. It needs no screen.
    QPixmap picture = form_->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 400);
    if (out != nullptr) {
      picture.save(QString::fromStdString(std::string(out) + "/server-window-" +
                                          page->objectName().toStdString() + ".png"));
    }
  }
}

}  // namespace
}  // namespace dorvik::server_test

// Sessions, the session list, databases and transactions over the real engine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/errors.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/session.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_protocol.h"
#include "engine/remote/remote_statement.h"
#include "engine/remote/tests/fake_remote_server.h"
#include "engine/sql/sql_statement.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_startup.h"
#include "engine/storage/tests/table_cursor_fixture.h"
#include "engine/storage/tests/test_dir.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

// Runs `action` and returns the EDatabaseError message it raised ("" when none).
template <typename F>
std::string ErrorOf(F&& action) {
  // Only EDatabaseError and types derived from it become text. Any other exception leaves the
  // helper and fails the calling test. A returned "" means the action raised nothing, so comparing
  // with the expected message also fails when the error does not come.
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

class MarlSessionTest : public ::testing::Test {
 protected:
  // Runs after the test body's local sessions and databases are destroyed, so it clears what
  // outlives them, such as settings made on the default session. Two tests expect the automatic
  // name MarlSession1_1, so when they share a process the numbering has to start over between
  // them.
  void TearDown() override { DoneMarlComponents(); }
};

TEST_F(MarlSessionTest, FindsTheDefaultSessionAndRefusesUnknownNames) {
  TMarlSession s1(nullptr, "MarlSession1");
  s1.SetSessionName("Sales");
  TMarlSessionList& list = Sessions();
  // The empty name and any casing of "Default" mean the default session, and user-given names
  // ignore case too: "SALES" finds the session named "Sales". An unknown name gives null here.
  struct Case {
    const char* name;
    TMarlSession* expected;
  } cases[] = {{"", &list.DefaultSession()},
               {"Default", &list.DefaultSession()},
               {"dEFAULT", &list.DefaultSession()},
               {"SALES", &s1},
               {"nope", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(list.FindSession(c.name), c.expected) << c.name;
  // GetSession does the same lookup but raises where FindSession returned null, so its callers
  // need no null check.
  EXPECT_EQ(ErrorOf([&] { list.GetSession("nope"); }), "Session name nope is not valid.");
  EXPECT_TRUE(list.DefaultSession().IsDefault());
  EXPECT_FALSE(s1.IsDefault());
  EXPECT_EQ(s1.EngineVersion(), "3.24");
}

TEST_F(MarlSessionTest, StartingNeedsANameAfterOnStartupAndStartsTheDefaultFirst) {
  TMarlSession session;
  bool started = false;
  // OnStartup fires before the name check. The flag therefore becomes true although the start then
  // fails for want of a name.
  session.OnStartup = [&](TMarlSession&) { started = true; };
  EXPECT_EQ(ErrorOf([&] { session.Open(); }), "Session name is missing.");
  EXPECT_TRUE(started);
  EXPECT_FALSE(session.Active());
  // The failed start must stop before it reaches the default session, which stays inactive as
  // well.
  EXPECT_FALSE(Sessions().DefaultSession().Active());

  session.SetSessionName("Work");
  // Zero is a real setting for both lock values. Set before the start, it must reach the engine
  // session as zero and not be taken for "not set".
  session.SetLockRetryCount(0);
  session.SetLockWaitTime(0);
  session.SetForceBufferFlush(true);
  session.Open();
  ASSERT_TRUE(session.Active());
  EXPECT_TRUE(Sessions().DefaultSession().Active());
  // A named session has an engine session of its own; it does not borrow the default one.
  EXPECT_NE(session.EngineSession(), Sessions().DefaultSession().EngineSession());
  EXPECT_EQ(session.EngineSession()->LockRetryCount(), 0);
  EXPECT_EQ(session.EngineSession()->LockWaitTime(), 0);
  EXPECT_TRUE(session.EngineSession()->ForceBufferFlush());
  // Opening a session makes its engine session the current default, and closing it hands that role
  // back to the default session, as the check after Close shows.
  EXPECT_EQ(GetDefaultEngineSession(), session.EngineSession());

  session.Close();
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(GetDefaultEngineSession(), Sessions().DefaultSession().EngineSession());
  // Stopping the default session stops the engine and every other session with it.
  session.Open();
  Sessions().DefaultSession().Close();
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(EngineStarted());
}

TEST_F(MarlSessionTest, SettersOnAnActiveSession) {
  TMarlSession session(nullptr, "S");
  session.SetSessionName("Active1");
  session.Open();
  // 150 is not accepted: the property reads 20 afterwards and no error is raised. 100 is stored
  // and passed straight on to the running engine session.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  EXPECT_EQ(session.ProgressSteps(), 100);
  EXPECT_EQ(session.EngineSession()->ProgressSteps(), 100);
  session.SetStrictChangeDetection(true);
  EXPECT_TRUE(session.EngineSession()->StrictChangeDetection());
  session.SetLockProtocol(lpOptimistic);
  EXPECT_EQ(session.EngineSession()->LockProtocol(), lpOptimistic);

  // Connection settings, the session type and the name are fixed while the session runs. The port
  // still reads 12005 after the refused call, so the check comes before anything is stored.
  const std::string active = "Cannot perform this operation on an active session.";
  EXPECT_EQ(ErrorOf([&] { session.SetRemotePort(1); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetRemoteUser("u"); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetRemotePassword("p"); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetSessionType(stRemote); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetSessionName("Other"); }), active);
  EXPECT_EQ(session.RemotePort(), 12005);
}

TEST_F(MarlSessionTest, LockSessionNestsStartsAndSwitchesTheCurrentEngineSession) {
  TMarlSession a(nullptr, "A");
  a.SetSessionName("LockA");
  TMarlSession b(nullptr, "B");
  b.SetSessionName("LockB");
  // Locking an inactive session starts it. The lock nests on the same thread: two calls give a
  // count of 2, and it takes two unlocks to bring it back to 0.
  a.LockSession();
  EXPECT_TRUE(a.Active());
  a.LockSession();
  EXPECT_EQ(a.LockCount(), 2);
  a.UnlockSession();
  a.UnlockSession();
  EXPECT_EQ(a.LockCount(), 0);
  {
    // b has not been opened before this point, so the guard itself starts it and makes its engine
    // session the current one.
    TSessionLock lock(b);
    EXPECT_EQ(GetDefaultEngineSession(), b.EngineSession());
  }
  {
    // a is already active here, which shows that locking switches the current engine session even
    // when there is nothing to start.
    TSessionLock lock(a);
    EXPECT_EQ(GetDefaultEngineSession(), a.EngineSession());
    EXPECT_EQ(Sessions().GetCurrentSession(), &a);
  }
  // A session that cannot start leaves the lock free again.
  TMarlSession unnamed(nullptr, "U");
  // The start fails because the session has no name, and the count must be back at 0 when the
  // exception leaves LockSession.
  EXPECT_THROW(unnamed.LockSession(), EDatabaseError);
  EXPECT_EQ(unnamed.LockCount(), 0);
  EXPECT_TRUE(SessionLock().try_lock());
  // A successful try_lock takes the lock, so it has to be given back before other code needs it.
  SessionLock().unlock();
}

TEST_F(MarlSessionTest, SessionNamesAreUnique) {
  TMarlSession a(nullptr, "A");
  TMarlSession b(nullptr, "B");
  a.SetSessionName("Shared");
  // Uniqueness ignores case, and the message quotes the name as it was given, not as the first
  // session spelled it. After the refusal b keeps its old, empty name.
  EXPECT_EQ(ErrorOf([&] { b.SetSessionName("SHARED"); }), "Session name SHARED already exists.");
  EXPECT_EQ(b.SessionName(), "");
  // The default session's own name is reserved in any casing, though no session here was given it
  // explicitly.
  EXPECT_EQ(ErrorOf([&] { b.SetSessionName("default"); }), "Session name default already exists.");
}

TEST_F(MarlSessionTest, AutomaticNamesNeverRepeat) {
  // The integers only lend their addresses as owners. They have to differ because one owner cannot
  // have two sessions when one of them is automatic.
  int module1 = 0, module2 = 0, module3 = 0;
  auto s1 = std::make_unique<TMarlSession>(&module1, "MarlSession1");
  s1->SetAutoSessionName(true);
  auto s2 = std::make_unique<TMarlSession>(&module2, "MarlSession1");
  s2->SetAutoSessionName(true);
  // An automatic name is the component name, an underscore and a number. Both components are
  // called MarlSession1, so the number alone keeps the two sessions apart.
  EXPECT_EQ(s1->SessionName(), "MarlSession1_1");
  EXPECT_EQ(s2->SessionName(), "MarlSession1_2");
  EXPECT_EQ(ErrorOf([&] { s1->SetSessionName("X"); }),
            "Cannot perform this operation on the active auto-session.");
  // Freeing s1 gives up the name ending in _1, yet the next session gets _3. A freed number does
  // not come back here, so a late reference to the old name cannot land on a different session.
  s1.reset();
  auto s3 = std::make_unique<TMarlSession>(&module3, "MarlSession1");
  s3->SetAutoSessionName(true);
  EXPECT_EQ(s3->SessionName(), "MarlSession1_3");

  // Switching off releases the number but keeps the name; the next automatic session moves on
  // to a name nobody holds.
  s2->SetAutoSessionName(false);
  EXPECT_EQ(s2->SessionName(), "MarlSession1_2");
  int module4 = 0;
  auto s4 = std::make_unique<TMarlSession>(&module4, "MarlSession1");
  s4->SetAutoSessionName(true);
  // s2 still holds _2 by name and s3 holds _3. The test leaves the new number open and asks only
  // that it collide with neither.
  EXPECT_NE(s4->SessionName(), "MarlSession1_2");
  EXPECT_NE(s4->SessionName(), "MarlSession1_3");

  // Renaming the component renames the session.
  s4->SetName("Renamed");
  // rfind with position 0 returns 0 just when the text begins with "Renamed_", so the number after
  // it is left open.
  EXPECT_EQ(s4->SessionName().rfind("Renamed_", 0), 0u);
}

TEST_F(MarlSessionTest, OneAutoSessionPerOwner) {
  int module = 0;
  TMarlSession first(&module, "MarlSession1");
  TMarlSession second(&module, "MarlSession2");
  // The owner already has a second session, so neither of the two can become automatic. The
  // conflict is found when the switch is turned on.
  EXPECT_EQ(ErrorOf([&] { first.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session.");
  int other_module = 0;
  TMarlSession auto_session(&other_module, "MarlSession1");
  auto_session.SetAutoSessionName(true);
  // The reverse order: the owner has an automatic session, so the constructor of another one
  // raises. That is why the object is built inside the lambda.
  EXPECT_EQ(ErrorOf([&] { TMarlSession again(&other_module, "MarlSession2"); }),
            "This auto-session already exists.");
}

TEST_F(MarlSessionTest, AutoSessionNamesReachDatabasesOfTheSameOwner) {
  int module = 0;
  TMarlDatabase database(&module);
  TMarlSession session(&module, "MarlSession1");
  session.SetAutoSessionName(true);
  // The database existed before its session. Turning the automatic name on reaches back to
  // databases of the same owner and renames their session reference.
  EXPECT_EQ(database.SessionName(), "MarlSession1_1");
  EXPECT_EQ(&database.Session(), &session);
  // A database created afterwards picks up the name during construction, so the order of the two
  // components does not matter.
  TMarlDatabase later(&module);
  EXPECT_EQ(later.SessionName(), "MarlSession1_1");
}

TEST_F(MarlSessionTest, PasswordsAndThePasswordHandlers) {
  TMarlSession session(nullptr, "P");
  session.SetSessionName("Pw");
  // No handler and no dialog: "no password" at once.
  EXPECT_FALSE(session.GetPassword());
  int dialogs = 0;
  session.SetPasswordDialog([&](TMarlSession& s) {
    ++dialogs;
    s.AddPassword("secret");
    return true;
  });
  // With no OnPassword handler the callback falls back to the dialog, whose AddPassword call puts
  // the password into the engine session.
  EXPECT_TRUE(PasswordCallback(session));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(session.EngineSession()->HasPassword("secret"));
  // A handler that leaves Continue false gives up; the dialog is not shown.
  session.OnPassword = [](TMarlSession&, bool&) {};
  EXPECT_FALSE(session.GetPassword());
  session.OnPassword = [](TMarlSession&, bool& go_on) { go_on = true; };
  // A handler takes the dialog's place: whether it agrees or declines, the dialog count stays at
  // 1. The result follows the handler's flag alone, since this handler adds no password.
  EXPECT_TRUE(session.GetPassword());
  EXPECT_EQ(dialogs, 1);

  session.AddPassword("");
  session.AddPassword("secret");
  session.AddPassword("Other");
  // The empty password is ignored and "secret" is already there from the dialog, so only "Other"
  // is new, which makes two.
  EXPECT_EQ(session.EngineSession()->Passwords().size(), 2u);
  // Unlike session names, passwords are compared with their case, so "SECRET" removes nothing.
  session.RemovePassword("SECRET");
  EXPECT_EQ(session.EngineSession()->Passwords().size(), 2u);
  session.RemovePassword("secret");
  EXPECT_FALSE(session.EngineSession()->HasPassword("secret"));
  session.RemoveAllPasswords();
  EXPECT_TRUE(session.EngineSession()->Passwords().empty());
}

TEST_F(MarlSessionTest, RemoteLoginAndTraceRoutines) {
  TMarlSession session(nullptr, "R");
  std::string user = "someone", password = "pw";
  // Nobody to ask: the login gives up.
  EXPECT_FALSE(RemoteLoginCallback(session, user, 8, password, 8));
  // The handler leaves its flag untouched and the callback still succeeds, so the flag arrives as
  // true. The one given to OnPassword arrives as false.
  session.OnRemoteLogin = [](TMarlSession&, std::string& u, std::string& p, bool&) {
    u = "a-very-long-user-name";
    p = "password-that-is-long";
  };
  // The sizes are buffer sizes that include the terminator. 5 leaves four characters of the user
  // name, "a-ve", and 9 leaves eight of the password, "password".
  EXPECT_TRUE(RemoteLoginCallback(session, user, 5, password, 9));
  EXPECT_EQ(user, "a-ve");
  EXPECT_EQ(password, "password");
  std::string traced;
  session.OnRemoteTrace = [&](TMarlSession&, const std::string& m) { traced = m; };
  EXPECT_TRUE(RemoteTraceCallback(session, "line"));
  EXPECT_EQ(traced, "line");
}

TEST_F(MarlSessionTest, ARemoteSessionThatCannotConnectStaysStopped) {
  TMarlSession session(nullptr, "R");
  session.SetSessionName("Remote1");
  session.SetSessionType(stRemote);
  session.SetRemotePassword("kept-in-memory");
  // The test looks at the numeric ErrorCode, which ErrorOf would drop. No host or port is set, so
  // it relies on no server answering at the default ones.
  try {
    session.Open();
    FAIL() << "no error";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_REMOTECONNECT);
  }
  EXPECT_FALSE(session.Active());
}

// A scripted server: the database "Sales" has handle 5; logins are refused while `refuse` holds.
std::vector<testing::Bytes> ServerAnswer(const testing::FakeRequest& r, bool refuse) {
  using testing::Frame;
  // Requests that belong to setting up the connection are answered by the shared helper; what it
  // leaves unanswered falls through to the cases below.
  if (auto answer = testing::ConnectionAnswer(r, 30400, 3)) return *answer;
  switch (r.code) {
    case REQUEST_LOGIN:
      return {Frame(refuse ? static_cast<int16_t>(MARL_REMOTEINVLOGIN) : 0, {})};
    case REQUEST_OPENDATADIR:
      return {Frame(0, {testing::I32(5)})};
    default:
      // Other requests get a plain success without data, which is enough for settings, passwords,
      // closing and logging out.
      return {Frame(0, {})};
  }
}

TEST_F(MarlSessionTest, ARemoteSessionConnectsLogsInAndSendsItsSettings) {
  testing::FakeRemoteServer server(
      [](const testing::FakeRequest& r) { return ServerAnswer(r, false); });
  TMarlSession session(nullptr, "R");
  session.SetSessionName("Remote1");
  session.SetSessionType(stRemote);
  session.SetRemotePort(server.Port());
  session.SetRemoteUser("anna");
  session.SetRemotePassword("pw");
  session.SetRemoteTrace(true);
  std::vector<std::string> trace;
  session.OnRemoteTrace = [&](TMarlSession&, const std::string& line) { trace.push_back(line); };
  session.Open();
  ASSERT_TRUE(session.Active());
  EXPECT_TRUE(session.EngineSession()->IsLoggedIn());
  // On a connected session a changed setting is sent at once. It accounts for the second of the
  // two REQUEST_SESSIONPARAMS in the list below; the first belongs to the start.
  session.SetLockWaitTime(250);
  session.AddPassword("table-pw");
  {
    // The inner scope ends the database before its session closes, so REQUEST_CLOSEDATADIR comes
    // before REQUEST_LOGOUT.
    TMarlDatabase database(nullptr, &session);
    database.SetDatabaseName("SalesAlias");
    // The slashes around the name are dropped when it is stored. The handle checked after Open is
    // the 5 sent by ServerAnswer.
    database.SetRemoteDatabase("/Sales/");
    database.Open();
    EXPECT_EQ(database.Handle()->RemoteHandle(), 5);
    database.Close();
  }
  session.Close();
  EXPECT_FALSE(session.Active());
  // The logout awaits no reply: wait until the server has read it.
  ASSERT_TRUE(server.WaitForRequests(8));
  EXPECT_EQ(server.Codes(),
            (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_SESSIONPARAMS,
                                  REQUEST_SESSIONPARAMS, REQUEST_ADDPASSWORD, REQUEST_OPENDATADIR,
                                  REQUEST_CLOSEDATADIR, REQUEST_LOGOUT}));
  // An empty trace would let the loop pass without checking anything. The search for "pw" covers
  // the login password and "table-pw" alike, as the second contains the first.
  EXPECT_FALSE(trace.empty());
  for (const std::string& line : trace) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

TEST_F(MarlSessionTest, ARemoteLoginNobodyAnswersEndsTheStartSilently) {
  testing::FakeRemoteServer server(
      [](const testing::FakeRequest& r) { return ServerAnswer(r, true); });
  TMarlSession session(nullptr, "R");
  session.SetSessionName("Remote1");
  session.SetSessionType(stRemote);
  session.SetRemotePort(server.Port());
  session.SetRemoteUser("anna");
  session.SetRemotePassword("wrong");
  int asked = 0;
  session.OnRemoteLogin = [&](TMarlSession&, std::string&, std::string&, bool& go_on) {
    ++asked;
    go_on = false;
  };
  // EAbort ends the start without an error message to show. The handler declines the first time it
  // is asked, so it is asked just once.
  EXPECT_THROW(session.Open(), EAbort);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(session.Active());
}

// The table Accounts of the statement tests: one field, ID.
std::vector<TFieldDesc> AccountFields() {
  TFieldDesc field;
  field.SetNumber(1);
  field.SetName("ID");
  field.SetType(6);
  field.SetPhysicalSize(4);
  field.SetOffset(9);
  return {field};
}

// A server of version 30900 running "SELECT * FROM Accounts" (a live result named "Accounts"
// whose cursor is 12, with its field definitions unless `selects_all`) and "START TRANSACTION".
std::vector<testing::Bytes> StatementServer(const testing::FakeRequest& r, bool selects_all) {
  using namespace testing;
  if (auto answer = ConnectionAnswer(r, 30900, 3)) return *answer;
  switch (r.code) {
    case REQUEST_CREATECURSOR:
      // Handle 8 belongs to a table opened through its own cursor. A statement's result uses 12
      // from the prepare reply, so the two cannot be mixed up.
      return {Frame(0, {I32(8)})};
    case REQUEST_OPENCURSOR:
      return {Frame(0, OpenCursorReply(AccountFields(), 9 + 1 + 4))};
    case REQUEST_OPENDATADIR:
      return {Frame(0, {I32(5)})};
    case REQUEST_CREATESTMT:
      return {Frame(0, {I32(21)})};
    case REQUEST_PREPARESTMT: {
      // The third item of the request is the SQL text. Whatever does not begin with SELECT is
      // answered as START TRANSACTION, so a new statement kind in these tests needs its own branch
      // here.
      const std::string text(r.items[2].begin(), r.items[2].end());
      if (text.rfind("SELECT", 0) != 0)
        return {Frame(0, {I8(kSqlStartTransaction), I8(0), I8(0), I8(0)})};
      // Kind, live, source cursor, selects all; the result's name and cursor information (an
      // internal cursor); then the field definitions of a result of chosen columns.
      std::vector<Bytes> items = {I8(kSqlSelect),
                                  I8(1),
                                  I8(1),
                                  I8(selects_all),
                                  Text("Accounts"),
                                  I32(12),
                                  Text("Accounts"),
                                  I8(0),
                                  I8(0),
                                  I8(0),
                                  I8(1),
                                  I8(0)};
      if (!selects_all) {
        // The definitions are a 16-bit field count followed by the raw bytes of each description.
        // Without them the client has to take the fields from the table itself.
        items.push_back(I16(1));
        const TFieldDesc field = AccountFields()[0];
        items.emplace_back(field.bytes.begin(), field.bytes.end());
      }
      return {Frame(0, items)};
    }
    case REQUEST_EXECUTESTMT: {
      // Time and rows, then the result's cursor state for a SELECT.
      std::vector<Bytes> items = {F64(0.25), I32(2)};
      if (r.items.size() > 3) {  // the SELECT runs with one parameter
        // The cursor state rides along with the run reply. From it the client knows, right after
        // Execute, that the result has two records and stands at its beginning.
        return {Frame(0, Join({items, CursorState(1, 1, 2, I32(1), true, false, {2, 2, 0, 2})}))};
      }
      return {Frame(0, items)};
    }
    default:
      return {Frame(0, {})};
  }
}

TEST_F(MarlSessionTest, RemoteStatementsRunOnTheServerAndFollowItsTransactions) {
  testing::FakeRemoteServer server(
      [](const testing::FakeRequest& r) { return StatementServer(r, false); });
  testing::LoggedInSession logged_in(server);
  TDataSession& engine = logged_in.session;
  TDataDirectory* directory = OpenDataDirectory(engine, "Sales", "");
  TRemoteStatementHandlers handlers;
  {
    // The inner scope frees the statement before the directory closes and before the
    // REQUEST_FREESTMT count is read at the end.
    std::unique_ptr<TRemoteStatementLink> select = MakeRemoteStatement(*directory, handlers);
    const TRemoteStatementState state = select->Prepare("SELECT * FROM Accounts", true, -1);
    EXPECT_EQ(state.Kind, kSqlSelect);
    // A fatal check, because the cursor is dereferenced on the next statement.
    ASSERT_NE(select->ResultCursor(), nullptr);
    // A remote statement's result is a remote cursor.
    auto& result = static_cast<TRemoteCursor&>(*select->ResultCursor());
    EXPECT_EQ(result.RemoteHandle(), 12);
    EXPECT_EQ(result.TableName(), "Accounts");
    EXPECT_EQ(result.GetFieldCount(), 1);
    EXPECT_EQ(result.GetFieldDesc(1).Name(), "ID");
    // The prepare reply names no record size, so the 14 has to be worked out from the field:
    // offset 9, one further byte and 4 bytes of data.
    EXPECT_EQ(result.GetRecordSize(), 9 + 1 + 4);
    // The parameters travel with the run from 30900 on: a string gets its terminator.
    TSqlParameter text;
    text.DataType = 1;
    text.IsNull = false;
    text.Bytes = {'a', 'b'};
    select->Execute({text}, false);
    EXPECT_EQ(select->RowsAffected(), 2);
    EXPECT_DOUBLE_EQ(select->ExecutionTime(), 0.25);
    EXPECT_EQ(result.GetRecordCount(), 2);
    EXPECT_TRUE(result.Eof() == false && result.Bof());
    std::vector<testing::Bytes> run;
    // Keeps the last run request received so far. The START TRANSACTION below has not run yet, so
    // this is the SELECT.
    for (const testing::FakeRequest& r : server.Requests()) {
      if (r.code == REQUEST_EXECUTESTMT) run = r.items;
    }
    // One parameter makes five items, which is also what lets StatementServer tell this run from
    // START TRANSACTION. The size is checked first because the items are then read by index.
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run[1], testing::I16(1));
    EXPECT_EQ(run[3], (testing::Bytes{1, 'a', 'b', 0}));
  }
  {
    std::unique_ptr<TRemoteStatementLink> start = MakeRemoteStatement(*directory, handlers);
    start->Prepare("START TRANSACTION", false, -1);
    start->Execute({}, false);
    EXPECT_EQ(start->ResultCursor(), nullptr);
    // The server started it: the directory follows without a request of its own.
    EXPECT_TRUE(directory->InTransaction());
    // Ends the transaction the server began, so the directory is not closed with one still active.
    directory->Rollback(true);
  }
  EXPECT_EQ(server.CountOf(REQUEST_FREESTMT), 2);
  // The transaction began through the statement text, so the request made for starting one must
  // not be sent as well; that would start it twice.
  EXPECT_EQ(server.CountOf(REQUEST_STARTTXN), 0);
  CloseDataDirectory(engine, directory);
}

TEST_F(MarlSessionTest, ARemoteResultOfEveryColumnIsTheTablesRecordNamedByIt) {
  testing::FakeRemoteServer server(
      [](const testing::FakeRequest& r) { return StatementServer(r, true); });
  testing::LoggedInSession logged_in(server);
  TDataSession& engine = logged_in.session;
  TDataDirectory* directory = OpenDataDirectory(engine, "Sales", "");
  // The result's database already holds the table, opened through a cursor of its own.
  TDataDirectory* results = OpenDataDirectory(engine, "Accounts", "", true);
  {
    TRemoteCursor table(results);
    table.SetTableName("Accounts");
    table.Open();
    TRemoteStatementHandlers handlers;
    // Declared after the table cursor, the statement is destroyed first, and both are gone before
    // the two directories close.
    std::unique_ptr<TRemoteStatementLink> select = MakeRemoteStatement(*directory, handlers);
    EXPECT_TRUE(select->Prepare("SELECT * FROM Accounts", true, -1).SelectsAll);
    ASSERT_NE(select->ResultCursor(), nullptr);
    TDataCursor& result = *select->ResultCursor();
    EXPECT_TRUE(result.Internal());
    ASSERT_EQ(result.GetFieldCount(), 1);
    // No definitions came: the table's field, with the origin a result column reports.
    EXPECT_EQ(FieldOrigin(result.GetFieldDesc(1)), "Accounts.ID");
    // The number is the field's position in the source table, as set in AccountFields.
    EXPECT_EQ(FieldSourceNumber(result.GetFieldDesc(1)), 1);
    EXPECT_EQ(FieldDatabaseName(result.GetFieldDesc(1)), "Accounts");
  }
  CloseDataDirectory(engine, results);
  CloseDataDirectory(engine, directory);
}

// ---- Databases -------------------------------------------------------------------------------

class MarlDatabaseTest : public MarlSessionTest {
 protected:
  // A fixture member lives until after TearDown, so DoneMarlComponents runs while the directory
  // object still exists.
  TestDir dir_;
};

TEST_F(MarlDatabaseTest, PathNamesGetOneSharedTemporaryDatabase) {
  for (bool keep : {false, true}) {
    // Fetched anew in each pass, because the DoneMarlComponents call at the end of the loop body
    // tears the components down.
    TMarlSession& session = Sessions().DefaultSession();
    session.SetKeepConnections(keep);
    // A path instead of a name makes the session create a temporary database. The second call
    // finds it again and raises its use count to 2.
    TMarlDatabase* first = session.OpenDatabase(dir_.path(), nullptr);
    TMarlDatabase* second = session.OpenDatabase(dir_.path(), nullptr);
    ASSERT_EQ(first, second);
    EXPECT_TRUE(first->Temporary());
    EXPECT_EQ(first->Directory(), dir_.path());
    EXPECT_EQ(first->UseCount(), 2);
    EXPECT_TRUE(first->Connected());
    // Both pointers are the same object, so this takes the count from 2 to 1 and the database must
    // still be found.
    session.CloseDatabase(first);
    EXPECT_EQ(session.FindDatabase(dir_.path()), first);
    session.CloseDatabase(second);
    if (keep) {
      // With connections kept, the unused database stays open at a count of 0 for the next caller.
      // Otherwise it is gone, and the old pointers must not be followed any more.
      ASSERT_EQ(session.FindDatabase(dir_.path()), first);
      EXPECT_TRUE(first->Connected());
      EXPECT_EQ(first->UseCount(), 0);
    } else {
      EXPECT_EQ(session.FindDatabase(dir_.path()), nullptr);
    }
    // The next pass needs a fresh default session. After the last pass TearDown calls this again,
    // so two calls in a row have to work.
    DoneMarlComponents();
  }
}

TEST_F(MarlDatabaseTest, SwitchingKeepConnectionOffClosesAnUnusedDatabase) {
  TMarlDatabase database;
  database.SetDatabaseName("Kept");
  database.SetDirectory(dir_.path());
  TMarlSession& session = Sessions().DefaultSession();
  // The name matches without regard to case and leads to the component itself, so no temporary
  // database is made.
  TMarlDatabase* held = session.OpenDatabase("kept", nullptr);
  ASSERT_EQ(held, &database);
  // The database is in use, so turning the property off does not close it yet. The close comes
  // with the last CloseDatabase.
  database.SetKeepConnection(false);
  EXPECT_TRUE(database.Connected());
  session.CloseDatabase(held);
  EXPECT_FALSE(database.Connected());
  database.Open();
  // The property is already off at this point. Turning it on first makes the next call a real
  // change, and with no users counted that change closes the database at once.
  database.SetKeepConnection(true);
  database.SetKeepConnection(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(MarlDatabaseTest, DatabaseNameRules) {
  TMarlDatabase database;
  // A path is refused as a name, since OpenDatabase takes a path to mean a directory.
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("/data/marl"); }),
            "Database name /data/marl is not valid.");
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database name is missing.");
  database.SetDatabaseName("Sales");
  TMarlDatabase twin;
  EXPECT_EQ(ErrorOf([&] { twin.SetDatabaseName("SALES"); }), "Database name SALES already exists.");
  EXPECT_EQ(twin.DatabaseName(), "");
  // With shared handles on both databases the same name is allowed, which is how one finds the
  // directory opened by the other.
  database.SetHandleShared(true);
  twin.SetHandleShared(true);
  twin.SetDatabaseName("SALES");
  EXPECT_EQ(twin.DatabaseName(), "SALES");

  struct Case {
    const char* given;
    // Surrounding blanks go first and then slashes of either kind: "  /Main/ " is stored as
    // "Main".
    const char* stored;
  } cases[] = {{"\\Sales\\", "Sales"}, {"  /Main/ ", "Main"}, {"Plain", "Plain"}};
  for (const Case& c : cases) {
    database.SetRemoteDatabase(c.given);
    EXPECT_EQ(database.RemoteDatabase(), c.stored);
  }
}

TEST_F(MarlDatabaseTest, TransactionMessages) {
  TMarlDatabase database;
  database.SetDatabaseName("Work");
  database.SetDirectory(dir_.path());
  // The closed state is checked before the transaction, so this message comes and not the one
  // about a missing transaction.
  EXPECT_EQ(ErrorOf([&] { database.Commit(true); }),
            "Cannot perform this operation on a closed database.");
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }),
            "Cannot perform this operation on a closed database.");
  bool before_connect = false;
  database.BeforeConnect = [&](TMarlDatabase&) { before_connect = true; };
  database.Open();
  EXPECT_TRUE(before_connect);
  // Opening a database starts its session by itself; nothing in this test opens the default
  // session.
  EXPECT_TRUE(Sessions().DefaultSession().Active());
  EXPECT_EQ(ErrorOf([&] { database.Commit(true); }), "Database Work has no active transaction.");
  EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), "Database Work has no active transaction.");
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // Transactions do not nest. The refused second start leaves the first one active, so the
  // Rollback below still has something to end.
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }),
            "Database Work already has an active transaction.");
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  database.StartTransaction();
  database.Commit(false);
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(ErrorOf([&] { database.SetDirectory("/elsewhere"); }),
            "Cannot perform this operation on an open database.");
}

TEST_F(MarlDatabaseTest, ASharedDirectoryOutlivesTheDatabaseItCameFrom) {
  auto owner = std::make_unique<TMarlDatabase>();
  owner->SetHandleShared(true);
  owner->SetDatabaseName("TempTables");
  owner->SetDirectory(dir_.path());
  owner->Open();
  TMarlDatabase sharer;
  sharer.SetHandleShared(true);
  sharer.SetDatabaseName("TempTables");
  // The sharer was given no directory. It takes over the open one of the database with the same
  // name, raising the reference count to 2.
  sharer.Open();
  EXPECT_TRUE(sharer.SharedHandle());
  ASSERT_EQ(sharer.Handle(), owner->Handle());
  EXPECT_EQ(sharer.Handle()->ReferenceCount(), 2);
  owner.reset();
  // The sharer holds its own reference: the directory is still there and usable.
  ASSERT_TRUE(sharer.Connected());
  EXPECT_EQ(sharer.Handle()->ReferenceCount(), 1);
  // Asks the directory itself, which shows that it still works and is not merely still allocated.
  // No table was created, so the list is empty.
  EXPECT_TRUE(sharer.Handle()->GetTableNames().empty());
  sharer.StartTransaction();
  sharer.Rollback();
  sharer.Close();
  EXPECT_FALSE(sharer.SharedHandle());
}

TEST_F(MarlDatabaseTest, FreeingItsSessionBindsADatabaseToTheDefaultSession) {
  auto session = std::make_unique<TMarlSession>(nullptr, "Own");
  session->SetSessionName("Own");
  TMarlDatabase database;
  database.SetSessionName("Own");
  EXPECT_EQ(&database.Session(), session.get());
  database.SetDatabaseName("Data");
  database.SetDirectory(dir_.path());
  database.Open();
  EXPECT_TRUE(session->Active());
  // Freeing the session closes its databases and clears their session name, and an empty name
  // means the default session. Name and directory of the database survive, so it can be opened
  // again below.
  session.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.SessionName(), "");
  EXPECT_EQ(&database.Session(), &Sessions().DefaultSession());
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST_F(MarlDatabaseTest, SessionListsTheTablesOfADatabase) {
  {
    // Builds the table with the engine alone, without session components. The scope ends all of it
    // before the components open the same directory.
    TDataSession engine;
    TDataDirectory* directory = OpenDataDirectory(engine, "", dir_.path());
    TDataCursor cursor(directory);
    cursor.SetTableName("Customers");
    cursor.SetExclusive(true);
    TCreateTableParams params = testing::SampleStructure();
    cursor.CreateTable(params);
    CloseDataDirectory(engine, directory);
  }
  TMarlSession& session = Sessions().DefaultSession();
  // With connections not kept, GetTableNames drops its temporary database when done, which is why
  // the last check finds none.
  session.SetKeepConnections(false);
  std::vector<std::string> names = session.GetTableNames(dir_.path());
  ASSERT_EQ(names.size(), 1u);
  // Compared without case, so the test does not depend on how the engine spells the stored table
  // name.
  EXPECT_TRUE(SameText(names[0], "Customers"));
  EXPECT_EQ(session.FindDatabase(dir_.path()), nullptr);
}

}  // namespace
}  // namespace dorvik::marl

/*
 * Pins the starting values of a data session, the behaviour of its setters, password list, hooks
 * and owned directories, and the life of the default session between InitEngine and DoneEngine.
 * The session tests each build their own TDataSession and share nothing. The startup test works on
 * process-wide state instead: whether the engine runs, and which session is current. It needs a
 * stopped engine at its start and leaves it stopped, going through two rounds to show that the
 * engine can start again.
 */
#include "engine/storage/tables/engine_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_directory.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/tables/engine_startup.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;

TEST(EngineSessionTest, NewSessionHasTheDefaultSettings) {
  TDataSession session;
  EXPECT_FALSE(session.IsServerSide());
  // Compares addresses, not contents: the side is a shared object, and its identity tells a local
  // session from a remote one.
  EXPECT_EQ(&session.Side(), &LocalSessionSide());
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_TRUE(session.IsLanConnection());
  EXPECT_FALSE(session.IsConnected());
  EXPECT_FALSE(session.IsLoggedIn());
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.ServerVersion(), 30300);
  EXPECT_EQ(session.TimeOut(), 300);
  EXPECT_TRUE(session.Passwords().empty());
  const TBufferLimits& limits = session.BufferLimits();
  EXPECT_EQ(limits.MaxDataBufferSize, 262144);
  EXPECT_EQ(limits.MaxDataBufferCount, 32768);
  EXPECT_EQ(limits.MaxIndexBufferSize, 8388608);
  EXPECT_EQ(limits.MaxBlobBufferSize, 32768);
  EXPECT_EQ(limits.MaxBlobBufferCount, 8192);
  // The working directory is the process's, the private one the engine's temporary directory.
  EXPECT_EQ(session.GetWorkingDirectory(), IncludeTrailingDelimiter(GetWorkingDirectory()));
  EXPECT_EQ(session.GetPrivateDirectory(), IncludeTrailingDelimiter(GetTempDir()));
  EXPECT_TRUE(TDataSession(true).IsServerSide());
}

TEST(EngineSessionTest, ProgressIntervalIsTheStepBetweenReports) {
  struct Case {
    uint16_t steps;
    uint16_t interval;
  };
  // The interval is 100 divided by the steps, rounded down: 3 steps give 33 and 150 give 0. Zero
  // steps must not reach the division and yield 100, as one step does.
  const Case cases[] = {{20, 5}, {3, 33}, {0, 100}, {1, 100}, {100, 1}, {150, 0}};
  TDataSession session;
  for (const Case& c : cases) {
    session.SetProgressSteps(c.steps);
    EXPECT_EQ(session.GetProgressInterval(), c.interval) << c.steps;
  }
}

TEST(EngineSessionTest, SettersReportWhetherTheValueChanged) {
  TDataSession session;
  // A setter returns true only if the new value differs from the stored one, so passing the
  // default first gives false. Zero is stored as a wait time, not taken as a request for the
  // default.
  EXPECT_FALSE(session.SetLockWaitTime(100));
  EXPECT_TRUE(session.SetLockWaitTime(0));
  EXPECT_EQ(session.LockWaitTime(), 0);
  EXPECT_FALSE(session.SetLockRetryCount(15));
  EXPECT_TRUE(session.SetLockRetryCount(0));
  EXPECT_FALSE(session.SetLockProtocol(lpPessimistic));
  EXPECT_TRUE(session.SetLockProtocol(lpOptimistic));
  EXPECT_EQ(session.LockProtocol(), lpOptimistic);
  EXPECT_TRUE(session.SetForceBufferFlush(true));
  EXPECT_FALSE(session.SetForceBufferFlush(true));
  EXPECT_TRUE(session.SetStrictChangeDetection(true));
  EXPECT_FALSE(session.SetStrictChangeDetection(true));
  EXPECT_FALSE(session.SetProgressSteps(20));
  EXPECT_TRUE(session.SetProgressSteps(10));
}

TEST(EngineSessionTest, PrivateDirectoryIsTrimmedAndFallsBackToTheWorkingDirectory) {
  struct Case {
    std::string given;
    std::string expected;
  };
  TDataSession session;
  // Surrounding blanks go first, then a delimiter is added only where the path lacks one. The last
  // row reads the working directory from the session, so the session has to be built before the
  // table.
  const Case cases[] = {
      {"  /var/tmp/work  ", "/var/tmp/work/"},
      {"/var/tmp/work/", "/var/tmp/work/"},
      {"", session.GetWorkingDirectory()},
  };
  for (const Case& c : cases) {
    session.SetPrivateDirectory(c.given);
    EXPECT_EQ(session.GetPrivateDirectory(), c.expected) << "'" << c.given << "'";
  }
}

TEST(EngineSessionTest, PasswordsAreCaseSensitiveAndKeptOnce) {
  TDataSession session;
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("");
  session.AddPassword("secret");
  session.AddPassword("other");
  // The list keeps the order of adding. The second "Secret" and the empty password leave no entry,
  // while "secret" differs by case and gets its own.
  EXPECT_EQ(session.Passwords(), (std::vector<std::string>{"Secret", "secret", "other"}));
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("SECRET"));
  session.RemovePassword("secret");
  // Removing a password that is not in the list changes nothing and raises no error.
  session.RemovePassword("missing");
  EXPECT_EQ(session.Passwords(), (std::vector<std::string>{"Secret", "other"}));
  session.RemoveAllPasswords();
  EXPECT_TRUE(session.Passwords().empty());
}

TEST(EngineSessionTest, ServerNameIsTheHostElseTheAddress) {
  TDataSession session;
  EXPECT_EQ(session.GetServerName(), "127.0.0.1");
  session.SetRemoteAddress("10.0.0.7");
  EXPECT_EQ(session.GetServerName(), "10.0.0.7");
  // Once a host is set it wins over the address.
  session.SetRemoteHost("db-server");
  EXPECT_EQ(session.GetServerName(), "db-server");
  SetRemoteSide(session, true);
  session.SetLanConnection(false);
  EXPECT_EQ(&session.Side(), &RemoteSessionSide());
  EXPECT_FALSE(session.IsLanConnection());
}

TEST(EngineSessionTest, HooksAreCalledOnlyWhenInstalled) {
  TDataSession session;
  std::string directory = "Memory";
  session.CallDirectoryHook(directory);
  session.CallTransactionHook(nullptr, 1);
  EXPECT_EQ(directory, "Memory");
  int kinds = 0;
  session.SetDirectoryHook([](std::string& d) { d = std::string(300, 'm'); });
  session.SetTransactionHook([&](TDataDirectory*, int kind) { kinds += kind; });
  session.CallDirectoryHook(directory);
  session.CallTransactionHook(nullptr, 2);
  // The name a hook hands back is cut to 255 bytes, so the 300 written above lose their last 45.
  EXPECT_EQ(directory, std::string(255, 'm'));
  // The sum is 2 and not 3 because the call with kind 1 came before a hook was installed; it was
  // dropped, not kept for later.
  EXPECT_EQ(kinds, 2);
}

TEST(EngineSessionTest, DirectoriesAreFreedWithTheSession) {
  struct Directories : TDataSession::TDirectoryList {
    explicit Directories(bool& freed) : freed(freed) {}
    ~Directories() override { freed = true; }
    // Refers to the test's flag, which is declared outside the inner block and so outlives the
    // session.
    bool& freed;
  };
  bool freed = false;
  {
    TDataSession session;
    EXPECT_EQ(session.Directories(), nullptr);
    // The session takes ownership here and later deletes the object through its base type. That
    // reaches the derived destructor because the base one is virtual.
    session.SetDirectories(std::make_unique<Directories>(freed));
    EXPECT_NE(session.Directories(), nullptr);
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);
}

TEST(EngineStartupTest, DefaultSessionExistsOnlyWhileTheEngineRuns) {
  // Ends the test at once if an earlier one in the same process left the engine running.
  ASSERT_FALSE(EngineStarted());
  try {
    GetDefaultEngineSession();
    // Reached only if the call above did not throw; FAIL then records the failure and returns from
    // the test.
    FAIL() << "no error before InitEngine";
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorCode, MARL_NOTINITIALIZED);
    EXPECT_STREQ(e.what(), "Marl Engine Error # 10758 The database engine is not initialized");
  }

  for (int round = 0; round < 2; ++round) {
    InitEngine();
    // Fetched anew in each round, since the default session lasts only until DoneEngine.
    TDataSession* first = GetDefaultEngineSession();
    ASSERT_NE(first, nullptr);
    InitEngine();  // a second start keeps the default session
    EXPECT_EQ(GetDefaultEngineSession(), first);
    EXPECT_EQ(first->LockRetryCount(), 15);

    std::unique_ptr<TDataSession> other = CreateEngineSession();
    // Only a raw pointer is handed over, so other still owns the session. FreeEngineSession takes
    // the unique_ptr itself and leaves it empty.
    SetCurrentEngineSession(other.get());
    EXPECT_EQ(GetDefaultEngineSession(), other.get());
    // Freeing the current session makes the default one current again.
    FreeEngineSession(other);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(GetDefaultEngineSession(), first);
    std::unique_ptr<TDataSession> none;
    // An empty pointer is accepted.
    FreeEngineSession(none);

    DoneEngine();
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(CodeOf([] { GetDefaultEngineSession(); }), MARL_NOTINITIALIZED);
    DoneEngine();  // stopping a stopped engine does nothing
  }
}

}  // namespace
}  // namespace dorvik::marl

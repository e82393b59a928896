// The remote client against a scripted server on loopback: frames as they travel, the compression
// rule, chunked writes, login, the server version gate, server callbacks, the buffered next and
// prior, repetition after a lost connection and the checks on what a server sends.

#include "engine/remote/remote_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_requests.h"
#include "engine/remote/tests/fake_remote_server.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::marl {
namespace {

using testing::Bytes;
using testing::CodeOf;
using testing::FakeRemoteServer;
using testing::FakeRequest;
using testing::Frame;
using testing::I16;
using testing::I32;
using testing::I64;
using testing::I8;
using testing::Text;

constexpr int32_t kSessionId = 77;

// Answers the connection requests (with the given server version, none when 0) and every other
// request with an empty success reply.
std::vector<Bytes> Standard(const FakeRequest& request, int64_t version = 30400,
                            bool compress = false) {
  // ConnectionAnswer holds no value for a request it does not handle, and that request falls
  // through to the empty success. The compress flag reaches only that fallback, so answers to
  // connection requests do not depend on it.
  if (auto answer = testing::ConnectionAnswer(request, version, kSessionId)) return *answer;
  return {Frame(0, {}, compress)};
}

// Wraps the TCP socket and records the length of every write.
class RecordingSocket : public TRemoteSocket {
 public:
  // The wrapper owns the real socket but only borrows the vector, which must outlive the client
  // that holds the socket.
  RecordingSocket(std::unique_ptr<TRemoteSocket> inner, std::vector<size_t>* writes)
      : inner_(std::move(inner)), writes_(writes) {}
  bool Connected() const override { return inner_->Connected(); }
  bool Write(const uint8_t* data, size_t length) override {
    writes_->push_back(length);
    return inner_->Write(data, length);
  }
  bool WaitReadable(int msecs) override { return inner_->WaitReadable(msecs); }
  size_t Read(uint8_t* data, size_t length) override { return inner_->Read(data, length); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<TRemoteSocket> inner_;
  std::vector<size_t>* writes_;
};

// A client session wired to one fake server. The session is declared ahead of the remote part
// because the constructor of the remote part takes it, and members are built in the order they are
// declared.
struct Client {
  // The LAN setting is on by default and leaves bodies uncompressed, so tests can compare whole
  // frames byte for byte. A test can pass a connector to put its own socket in place of the normal
  // one.
  explicit Client(const FakeRemoteServer& server, bool lan = true, TSocketConnector connector = {})
      : remote(session, std::move(connector)) {
    SetRemoteSide(session, true);
    session.SetLanConnection(lan);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(server.Port());
    remote.SetTraceHandler([this](const std::string& line) { trace.push_back(line); });
  }
  // The credentials have to be set before Login, because no login handler is installed by default
  // and a login with neither ends in a silent abort. Connect comes first, since the login is a
  // request on the open connection.
  void LogIn(std::string_view user = "anna", std::string_view password = "s3cret-pw") {
    session.SetRemoteUser(user);
    session.SetRemotePassword(password);
    remote.Connect();
    remote.Login();
  }

  TDataSession session;
  TRemoteSession remote;
  std::vector<std::string> trace;
};

// ---- Frames ----

TEST(RemoteSessionTest, ConnectLoginAndSessionParamsTravelAsExactFrames) {
  FakeRemoteServer server([](const FakeRequest& r) { return Standard(r); });
  Client client(server);
  client.LogIn("anna", "pw1");
  ASSERT_TRUE(client.session.IsConnected());
  ASSERT_TRUE(client.session.IsLoggedIn());
  EXPECT_EQ(client.session.SessionId(), static_cast<uint32_t>(kSessionId));
  EXPECT_EQ(client.session.ServerVersion(), 30400);
  // Sent by hand here: the login itself sends no settings, so the server has seen only two
  // requests up to this point.
  client.remote.SendSessionParams();

  const std::vector<FakeRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The client id is the computer name followed by the process id. Client and test share one
  // process, so the test can work out the same text.
  const std::string client_id = GetComputerNameStr() + std::to_string(::getpid());
  EXPECT_EQ(requests[0].frame, Frame(REQUEST_CONNECTPARAMS, {I64(32400), I8(1), Text(client_id)}));
  EXPECT_EQ(requests[1].frame, Frame(REQUEST_LOGIN, {Text("anna"), Text("pw1")}));
  // Force flush, strict detection, retry count, wait time, lock protocol, progress steps.
  EXPECT_EQ(requests[2].frame,
            Frame(REQUEST_SESSIONPARAMS, {I8(0), I8(0), I8(15), I16(100), I8(0), I16(20)}));
}

TEST(RemoteSessionTest, DatabaseRequestsCarryTheirItems) {
  // The handles come from scripted replies, 501 for the directory and 9001 for the cursor, so
  // finding them in later frames shows that the client passes on what the server gave. Requests
  // not listed get the empty success, which is enough for the transaction calls.
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    switch (r.code) {
      case REQUEST_OPENDATADIR:
        return {Frame(0, {I32(501)})};
      case REQUEST_GETTABLENAMES:
        return {Frame(0, {I32(2), Text("Accounts"), Text("Contacts")})};
      case REQUEST_TABLEEXISTS:
        return {Frame(0, {I8(1)})};
      case REQUEST_CREATECURSOR:
        return {Frame(0, {I32(9001)})};
      case REQUEST_CLOSEDATADIR:
        return {Frame(11294, {Text(""), Text("Sales"), Text(""), Text(""), Text(""), Text("")})};
      default:
        return Standard(r);
    }
  });
  Client client(server);
  client.LogIn();
  const int32_t handle = RemoteOpenDataDirectory(client.remote, "Sales");
  EXPECT_EQ(handle, 501);
  EXPECT_EQ(RemoteGetTableNames(client.remote, handle),
            (std::vector<std::string>{"Accounts", "Contacts"}));
  EXPECT_TRUE(RemoteTableExists(client.remote, handle, "Accounts", false));
  RemoteStartTransaction(client.remote, handle);
  // The two flags differ so that a swap would show: they travel as 1 and then 0.
  RemoteCommit(client.remote, handle, true, false);
  RemoteRollback(client.remote, handle);
  EXPECT_EQ(RemoteCreateCursor(client.remote, handle), 9001);
  RemoteFreeCursor(client.remote, 9001);
  RemoteCloseDataDirectory(client.remote, handle);  // its error reply is ignored

  std::vector<FakeRequest> requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + 2);
  const std::vector<Bytes> expected = {
      Frame(REQUEST_OPENDATADIR, {Text("Sales")}),
      Frame(REQUEST_GETTABLENAMES, {I32(501)}),
      Frame(REQUEST_TABLEEXISTS, {I32(501), Text("Accounts"), I8(0)}),
      Frame(REQUEST_STARTTXN, {I32(501)}),
      Frame(REQUEST_COMMITTXN, {I32(501), I8(1), I8(0)}),
      Frame(REQUEST_ROLLBACKTXN, {I32(501)}),
      Frame(REQUEST_CREATECURSOR, {I32(501)}),
      Frame(REQUEST_FREECURSOR, {I32(9001)}),
      Frame(REQUEST_CLOSEDATADIR, {I32(501)}),
  };
  ASSERT_EQ(requests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(requests[i].frame, expected[i]) << i;
}

TEST(RemoteSessionTest, ErrorRepliesRaiseTheServersCodeAndTexts) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_TABLEEXISTS) {
      // An error reply carries the error code in place of 0 and six texts in a fixed order: user,
      // database, table, field, index, message. The texts here all differ, so a mix-up of two
      // would show.
      return {Frame(MARL_REMOTENOTAUTH, {Text("anna"), Text("Sales"), Text("Accounts"),
                                         Text("Name"), Text("ByName"), Text("no rights")})};
    }
    return Standard(r);
  });
  Client client(server);
  client.session.SetRemoteHost("localhost");
  client.LogIn();
  EMarlEngineError error(0);
  EXPECT_EQ(CodeOf([&] { RemoteTableExists(client.remote, 1, "Accounts", false); }, &error),
            MARL_REMOTENOTAUTH);
  EXPECT_EQ(error.ErrorRemoteHost, "localhost");
  EXPECT_EQ(error.ErrorUserName, "anna");
  EXPECT_EQ(error.ErrorDatabaseName, "Sales");
  EXPECT_EQ(error.ErrorTableName, "Accounts");
  EXPECT_EQ(error.ErrorFieldName, "Name");
  EXPECT_EQ(error.ErrorIndexName, "ByName");
  EXPECT_EQ(error.ErrorMessage, "no rights");
  // An error reply is a complete answer, so it raises without closing the connection, unlike a
  // line that drops before the reply.
  EXPECT_TRUE(client.session.IsConnected());
}

// ---- Compression ----

TEST(RemoteSessionTest, BodiesAreCompressedExceptOnLanAndWhileConnecting) {
  // The compression of bodies follows the LAN setting of the client, and the scripted server has
  // to be told the same through SetCompressed to match it.
  for (bool lan : {true, false}) {
    FakeRemoteServer server([lan](const FakeRequest& r) -> std::vector<Bytes> {
      if (r.code == REQUEST_OPENDATADIR) return {Frame(0, {I32(12)}, !lan)};
      return Standard(r, 30400, !lan);
    });
    server.SetCompressed(!lan);
    Client client(server, lan);
    client.LogIn("anna", "pw");
    const std::string name(3000, 'd');
    EXPECT_EQ(RemoteOpenDataDirectory(client.remote, name), 12) << lan;

    const std::vector<FakeRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The connection request is never compressed.
    EXPECT_EQ(requests[0].frame.size(), requests[0].body.size() + 10);
    const Bytes plain = testing::Items({Text(name)});
    const Bytes& open = requests[2].frame;
    EXPECT_EQ(static_cast<size_t>(FrameTotalSize(open.data())), open.size());
    EXPECT_EQ(FrameBodySize(open.data()) + 10, FrameTotalSize(open.data()));
    if (lan) {
      EXPECT_EQ(open.size(), plain.size() + 10);
      EXPECT_EQ(Bytes(open.begin() + 10, open.end()), plain);
    } else {
      EXPECT_LT(open.size(), plain.size());
      EXPECT_EQ(testing::Inflate(Bytes(open.begin() + 10, open.end())), plain);
    }
  }
}

// ---- Chunks ----

TEST(RemoteSessionTest, LargeRequestGoesOutInChunksOf65536Bytes) {
  FakeRemoteServer server([](const FakeRequest& r) { return Standard(r); });
  // Declared ahead of the client, whose socket writes into it.
  std::vector<size_t> writes;
  Client client(server, true, [&writes](const TDataSession& s) {
    return std::make_unique<RecordingSocket>(OpenTcpSocket(s), &writes);
  });
  client.session.SetRemoteTrace(true);
  client.LogIn();
  // Requests built by hand in these tests follow one order: ensure the connection, set the code,
  // clear, add any items, finish, send and receive. Finishing has to come after the last item,
  // since the header holds the sizes of the whole frame.
  client.remote.EnsureConnected();
  client.remote.SetRequestCode(REQUEST_PUTBLOB);
  client.remote.ClearRequest();
  // Sized so that the frame comes to 200000 bytes: 199986 of data, 4 for the item's length and 10
  // for the header.
  const Bytes data(200000 - 10 - 4, 0x5a);
  client.remote.AddRequestItem(data.data(), data.size());
  client.remote.FinishRequest();
  // Connect and login went through the same socket; their writes are dropped so that only this
  // request is counted.
  writes.clear();
  client.remote.SendAndReceive();
  // Three full chunks make 196608 bytes, which leaves 3392 for the last. The server does not
  // notice the chunks and sees one frame of 200000 bytes.
  EXPECT_EQ(writes, (std::vector<size_t>{65536, 65536, 65536, 3392}));
  const std::vector<FakeRequest> requests = server.Requests();
  ASSERT_EQ(requests.back().frame.size(), 200000u);
  EXPECT_EQ(requests.back().items, std::vector<Bytes>{data});
  EXPECT_NE(std::find_if(client.trace.begin(), client.trace.end(),
                         [](const std::string& line) {
                           return line.rfind(
                                      "Send request - Code: REQUEST_PUTBLOB Size: 200000 "
                                      "Total Time: ",
                                      0) == 0;
                         }),
            client.trace.end());
}

// ---- Login ----

TEST(RemoteSessionTest, ThreeRefusedLoginsRaiseInvalidLogin) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_LOGIN) {
      return {
          Frame(MARL_REMOTEINVLOGIN, {Text(""), Text(""), Text(""), Text(""), Text(""), Text("")})};
    }
    return Standard(r);
  });
  Client client(server);
  client.session.SetRemoteUser("anna");
  client.session.SetRemotePassword("wrong");
  int asked = 0;
  client.remote.SetLoginHandler([&asked](std::string& user, std::string& password) {
    ++asked;
    user = "anna";
    password = "wrong-" + std::to_string(asked);
    return true;
  });
  client.remote.Connect();
  EMarlEngineError error(0);
  EXPECT_EQ(CodeOf([&] { client.remote.Login(); }, &error), MARL_REMOTEINVLOGIN);
  EXPECT_EQ(error.ErrorRemoteHost, "127.0.0.1");
  EXPECT_EQ(error.ErrorUserName, "");
  EXPECT_EQ(asked, 2);
  // Giving up closes the connection and also wipes the user name and password from the session, so
  // a later attempt cannot reuse the refused ones.
  EXPECT_FALSE(client.session.IsConnected());
  EXPECT_FALSE(client.session.IsLoggedIn());
  EXPECT_EQ(client.session.RemoteUser(), "");
  EXPECT_EQ(client.session.RemotePassword(), "");
  EXPECT_EQ(server.Codes(), (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN,
                                                  REQUEST_LOGIN, REQUEST_LOGIN}));
  const std::vector<FakeRequest> requests = server.Requests();
  EXPECT_EQ(requests[1].items, (std::vector<Bytes>{Text("anna"), Text("wrong")}));
  EXPECT_EQ(requests[3].items, (std::vector<Bytes>{Text("anna"), Text("wrong-2")}));
}

TEST(RemoteSessionTest, LoginOutcomes) {
  const struct {
    const char* what;
    uint16_t reply;  // code of the login reply
    bool credentials;
    bool handler_answer;
    bool handler_installed;
    uint16_t raised;  // 0: logged in; 1: silent abort
    int logins;
  } cases[] = {
      {"given credentials accepted", 0, true, false, false, 0, 1},
      {"handler supplies them", 0, false, true, true, 0, 1},
      {"handler declines", 0, false, false, true, 1, 0},
      {"no handler, no credentials", 0, false, false, false, 1, 0},
      {"other error reply", MARL_REMOTENOTAUTH, true, false, false, MARL_REMOTENOTAUTH, 1},
  };
  for (const auto& c : cases) {
    FakeRemoteServer server([&c](const FakeRequest& r) -> std::vector<Bytes> {
      if (r.code == REQUEST_LOGIN && c.reply != 0) {
        return {Frame(static_cast<int16_t>(c.reply),
                      {Text(""), Text(""), Text(""), Text(""), Text(""), Text("")})};
      }
      return Standard(r);
    });
    Client client(server);
    if (c.credentials) {
      client.session.SetRemoteUser("anna");
      client.session.SetRemotePassword("pw");
    }
    if (c.handler_installed) {
      // The handler fills in credentials even in the row where it declines. That row expects no
      // login request, so its return value counts and not the texts.
      client.remote.SetLoginHandler([&c](std::string& user, std::string& password) {
        user = "bob";
        password = "pw2";
        return c.handler_answer;
      });
    }
    client.remote.Connect();
    uint16_t raised = 0;
    EMarlEngineError error(0);
    // The silent abort is a separate exception type, so it is mapped to 1, and 0 is left for a
    // login that went through.
    try {
      client.remote.Login();
    } catch (const EMarlEngineError& e) {
      raised = e.ErrorCode;
      error = e;
    } catch (const EAbort&) {
      raised = 1;
    }
    EXPECT_EQ(raised, c.raised) << c.what;
    EXPECT_EQ(client.session.IsLoggedIn(), c.raised == 0) << c.what;
    // Each failure in the table leaves the client disconnected as well, not merely logged out:
    // Connect has opened the line before, and the failed login closes it.
    EXPECT_EQ(client.session.IsConnected(), c.raised == 0) << c.what;
    if (c.raised > 1) {
      // The server sends an empty user name here, so "anna" has to come from the client, which
      // fills in the name it tried to log in with.
      EXPECT_EQ(error.ErrorUserName, "anna") << c.what;
    }
    int logins = 0;
    for (int16_t code : server.Codes()) logins += code == REQUEST_LOGIN;
    EXPECT_EQ(logins, c.logins) << c.what;
  }
}

TEST(RemoteSessionTest, PasswordsAreNeverTraced) {
  FakeRemoteServer server([](const FakeRequest& r) { return Standard(r); });
  Client client(server);
  client.session.SetRemoteTrace(true);
  client.LogIn("anna", "hunter22");
  client.remote.AddPassword("tablepw9");
  client.remote.RemovePassword("tablepw9");
  client.remote.RemoveAllPasswords();
  client.remote.Logout();
  // The six are connect, login, add, delete, delete all and logout. The wait makes sure the logout
  // has reached the server before the recorded codes are read.
  ASSERT_TRUE(server.WaitForRequests(6));
  EXPECT_EQ(server.Codes(),
            (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_ADDPASSWORD,
                                  REQUEST_DELPASSWORD, REQUEST_DELALLPASSWORDS, REQUEST_LOGOUT}));
  EXPECT_EQ(server.Requests()[2].items, std::vector<Bytes>{Text("tablepw9")});
  // Guards the loop further down, which would pass without checking anything if no line had been
  // traced.
  ASSERT_GE(client.trace.size(), 10u);
  EXPECT_EQ(client.trace[0].rfind("Connection to port " + std::to_string(server.Port()) +
                                      " at host 127.0.0.1 completed in ",
                                  0),
            0u);
  for (const std::string& line : client.trace) {
    EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
    EXPECT_EQ(line.find("tablepw9"), std::string::npos) << line;
  }
  EXPECT_FALSE(client.session.IsLoggedIn());
  EXPECT_FALSE(client.session.IsConnected());
}

// ---- Server version gate ----

TEST(RemoteSessionTest, MissingServerVersionIsTakenAs30300) {
  const struct {
    int64_t version;  // 0: the server does not tell
    int64_t seen;
    bool lock_protocol_sent;
  } cases[] = {{0, 30300, false}, {30400, 30400, true}, {31100, 31100, true}};
  for (const auto& c : cases) {
    FakeRemoteServer server([&c](const FakeRequest& r) { return Standard(r, c.version); });
    Client client(server);
    client.LogIn();
    EXPECT_EQ(client.session.ServerVersion(), c.seen);
    // With 30300 the new lock protocol is kept in the session and nothing goes out. With the other
    // two versions this call makes the first of the two expected frames, which still holds the
    // wait time 100.
    client.remote.SetLockProtocol(lpOptimistic);
    client.remote.SetLockWaitTime(100);  // unchanged: nothing is sent
    client.remote.SetLockWaitTime(250);
    std::vector<FakeRequest> requests = server.Requests();
    requests.erase(requests.begin(), requests.begin() + 2);
    std::vector<Bytes> expected;
    if (c.lock_protocol_sent) {
      expected.push_back(
          Frame(REQUEST_SESSIONPARAMS, {I8(0), I8(0), I8(15), I16(100), I8(1), I16(20)}));
      expected.push_back(
          Frame(REQUEST_SESSIONPARAMS, {I8(0), I8(0), I8(15), I16(250), I8(1), I16(20)}));
    } else {
      expected.push_back(Frame(REQUEST_SESSIONPARAMS, {I8(0), I8(0), I8(15), I16(250), I16(20)}));
    }
    ASSERT_EQ(requests.size(), expected.size()) << c.version;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(requests[i].frame, expected[i]);
    EXPECT_EQ(client.session.LockProtocol(), lpOptimistic);
  }
}

TEST(RemoteSessionTest, SettingsAreSentOnlyWhileLoggedIn) {
  FakeRemoteServer server([](const FakeRequest& r) { return Standard(r); });
  Client client(server);
  client.session.SetRemoteUser("anna");
  client.session.SetRemotePassword("pw");
  client.remote.SetProgressSteps(10);
  client.remote.Connect();
  client.remote.SetForceBufferFlush(true);
  EXPECT_EQ(server.Codes(), std::vector<int16_t>{REQUEST_CONNECTPARAMS});
  client.remote.Login();
  client.remote.SetStrictChangeDetection(true);
  client.remote.SetLockRetryCount(3);
  EXPECT_EQ(server.Codes(), (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN,
                                                  REQUEST_SESSIONPARAMS, REQUEST_SESSIONPARAMS}));
  // Each change sends the full set and not just the value changed, so the last frame also holds
  // what was set before the login without being sent then: progress steps 10 and forced flush 1.
  EXPECT_EQ(server.Requests().back().frame,
            Frame(REQUEST_SESSIONPARAMS, {I8(1), I8(1), I8(3), I16(100), I8(0), I16(10)}));
}

TEST(RemoteSessionTest, FailedConnectionsRaiseRemoteConnect) {
  const struct {
    const char* what;
    // What a responder returns steers the connection: a frame is sent as it is, an empty frame
    // drops the line, and an empty list leaves the client without an answer.
    std::function<std::vector<Bytes>(const FakeRequest&)> responder;
  } cases[] = {
      {"error reply", [](const FakeRequest&) { return std::vector<Bytes>{Frame(11282, {})}; }},
      {"connection dropped", [](const FakeRequest&) { return std::vector<Bytes>{Bytes{}}; }},
      {"reply without a session id",
       [](const FakeRequest&) { return std::vector<Bytes>{Frame(0, {})}; }},
  };
  for (const auto& c : cases) {
    FakeRemoteServer server(c.responder);
    Client client(server);
    // The three failures come out as the same code, so a caller cannot tell from it whether the
    // server refused, dropped the line or sent a success without a session id.
    EXPECT_EQ(CodeOf([&] { client.remote.Connect(); }), MARL_REMOTECONNECT) << c.what;
    EXPECT_FALSE(client.session.IsConnected()) << c.what;
  }
  // Nobody listening.
  int port;
  {
    // The server lives only inside this block. Its port number is kept, and once the block ends
    // nothing listens there, so the attempt to connect has to fail.
    FakeRemoteServer gone([](const FakeRequest& r) { return Standard(r); });
    port = gone.Port();
  }
  TDataSession session;
  session.SetRemotePort(port);
  TRemoteSession remote(session);
  EXPECT_EQ(CodeOf([&] { remote.Connect(); }), MARL_REMOTECONNECT);
}

// ---- Callbacks ----

TEST(RemoteSessionTest, EveryCallbackKindIsAnswered) {
  struct Case {
    int16_t kind;
    std::vector<Bytes> items;
    std::vector<Bytes> answer;  // empty: no answer expected
    std::string served;
  };
  // Client and server take turns, so a missing answer, or one nobody waits for, would put them out
  // of step. Kinds 0, 1, 8, 11 and 12 are answered; the others only inform. Kind 14 is accepted
  // but reaches no handler, and 99 is passed over in the same way.
  const std::vector<Case> cases = {
      {0, {}, {I8(1)}, "password"},
      {1, {Bytes{1, 2, 3, 4}, I32(99)}, {I8(1)}, "filter 4 99"},
      {2, {Text("Upgrading"), I16(7)}, {}, "upgrade message Upgrading 7"},
      {3, {Text("Step one")}, {}, "upgrade step Step one"},
      {4, {I16(10)}, {}, "percent 1 10"},
      {5, {I16(20)}, {}, "percent 2 20"},
      {6, {I16(30)}, {}, "percent 3 30"},
      {7, {I16(40)}, {}, "progress 40"},
      {8, {I8(3), Text("Fax"), I8(0), I8(1)}, {I8(1), I8(0)}, "data lost 3 Fax"},
      {9, {Text("Copying"), I16(50)}, {}, "stepped Copying 50"},
      {10, {Text("log line")}, {}, "log log line"},
      {11, {}, {I8(1)}, "password"},
      {12, {I16(60), I8(0)}, {I8(1)}, "statement progress 60"},
      {13, {I8(5), I8(1), I8(0), I8(1)}, {}, "statement 5 1 0 1"},
      {14, {Text("ignored")}, {}, ""},
      {15, {I16(70)}, {}, "percent 4 70"},
      {16, {I16(80)}, {}, "percent 5 80"},
      {99, {}, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> callback_items = {I16(c.kind)};
    callback_items.insert(callback_items.end(), c.items.begin(), c.items.end());
    const Bytes callback = Frame(MARL_REMOTECALLBACK, callback_items);
    const bool answered = !c.answer.empty();
    FakeRemoteServer server([&](const FakeRequest& r) -> std::vector<Bytes> {
      // For an answered kind the final reply is held back and sent only in return for the callback
      // response, so the request cannot complete if the client does not answer.
      if (r.code == REQUEST_REPAIRTABLE) {
        // Without an answer to wait for, the final reply follows the callback at once.
        if (answered) return {callback};
        return {callback, Frame(0, {I8(1)})};
      }
      if (r.code == REQUEST_CALLBACKRESPONSE) return {Frame(0, {I8(1)})};
      return Standard(r, 30600);
    });
    Client client(server);
    client.LogIn();
    std::vector<std::string> served;
    TRemoteCallbackHandlers handlers;
    handlers.Password = [&] {
      served.push_back("password");
      return true;
    };
    handlers.FilterRecordSize = 4;
    handlers.Filter = [&](const uint8_t*, size_t size, int32_t value) {
      served.push_back("filter " + std::to_string(size) + " " + std::to_string(value));
      return true;
    };
    handlers.UpgradeMessage = [&](const std::string& text, int32_t number) {
      served.push_back("upgrade message " + text + " " + std::to_string(number));
    };
    handlers.UpgradeStep = [&](const std::string& text) {
      served.push_back("upgrade step " + text);
    };
    // One handler serves five kinds. Kinds 4, 5, 6, 15 and 16 arrive here as 1 to 5, so the number
    // passed on is not the kind.
    handlers.Percent = [&](int which, int percent) {
      served.push_back("percent " + std::to_string(which) + " " + std::to_string(percent));
    };
    handlers.Progress = [&](int percent) {
      served.push_back("progress " + std::to_string(percent));
    };
    // Both flags go in and out. The row sends 0 and 1, the handler turns them round, and the
    // answer must carry 1 and 0, which shows that the handler's values go back and not the
    // received ones.
    handlers.DataLost = [&](int cause, const std::string& text, bool& stop_asking, bool& go_on) {
      served.push_back("data lost " + std::to_string(cause) + " " + text);
      stop_asking = true;
      go_on = false;
    };
    handlers.SteppedProgress = [&](const std::string& step, int percent) {
      served.push_back("stepped " + step + " " + std::to_string(percent));
    };
    handlers.Log = [&](const std::string& line) { served.push_back("log " + line); };
    handlers.StatementProgress = [&](int percent, bool& abort) {
      served.push_back("statement progress " + std::to_string(percent));
      abort = true;
    };
    handlers.StatementChanged = [&](const TRemoteStatementState& s) {
      served.push_back("statement " + std::to_string(s.Kind) + " " + std::to_string(s.LiveResult) +
                       " " + std::to_string(s.ResultIsSourceCursor) + " " +
                       std::to_string(s.SelectsAll));
    };

    client.remote.EnsureConnected();
    client.remote.SetRequestCode(REQUEST_REPAIRTABLE);
    client.remote.ClearRequest();
    client.remote.Request().AddInt32(1);
    client.remote.FinishRequest();
    // Callbacks are handled inside this call, which returns only with the final reply. The error
    // check and the read that follow therefore look at that reply and not at a callback frame.
    client.remote.SendAndReceive(&handlers);
    client.remote.CheckReplyError();
    EXPECT_EQ(client.remote.Reply().ReadByte(), 1) << c.kind;
    EXPECT_EQ(served,
              c.served.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.served})
        << c.kind;
    const std::vector<FakeRequest> requests = server.Requests();
    if (answered) {
      ASSERT_EQ(requests.size(), 4u) << c.kind;
      EXPECT_EQ(requests[3].frame, Frame(REQUEST_CALLBACKRESPONSE, c.answer)) << c.kind;
    } else {
      EXPECT_EQ(requests.size(), 3u) << c.kind;
    }
  }
}

TEST(RemoteSessionTest, CallbacksWithoutHandlersAnswerTheirDefaults) {
  // The script chains three callbacks within one request. Two answers of a single 0 lead from
  // password to filter and from filter to data lost. The third answer has two items, so it fails
  // the comparison and gets the final success. A wrong default would break the chain early.
  int answers = 0;
  FakeRemoteServer server([&answers](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_REPAIRTABLE) {
      return {Frame(MARL_REMOTECALLBACK, {I16(0)})};
    }
    if (r.code == REQUEST_CALLBACKRESPONSE && r.items == std::vector<Bytes>{I8(0)}) {
      if (++answers == 1) return {Frame(MARL_REMOTECALLBACK, {I16(1), Bytes(8, 1), I32(5)})};
      if (answers == 2) {
        return {Frame(MARL_REMOTECALLBACK, {I16(8), I8(1), Text("x"), I8(1), I8(0)})};
      }
    }
    if (r.code == REQUEST_CALLBACKRESPONSE) return {Frame(0, {})};
    return Standard(r);
  });
  Client client(server);
  client.LogIn();
  TRemoteCallbackHandlers none;
  client.remote.EnsureConnected();
  client.remote.SetRequestCode(REQUEST_REPAIRTABLE);
  client.remote.ClearRequest();
  client.remote.FinishRequest();
  client.remote.SendAndReceive(&none);
  EXPECT_EQ(client.remote.GetReplyErrorCode(), 0);
  const std::vector<FakeRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].items, std::vector<Bytes>{I8(0)});           // password: no handler
  EXPECT_EQ(requests[4].items, std::vector<Bytes>{I8(0)});           // filter: no callback filter
  EXPECT_EQ(requests[5].items, (std::vector<Bytes>{I8(1), I8(0)}));  // flags as received
}

TEST(RemoteSessionTest, FailingCallbackHandlerEndsTheConversation) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_REPAIRTABLE) return {Frame(MARL_REMOTECALLBACK, {I16(0)})};
    return Standard(r);
  });
  Client client(server);
  client.LogIn();
  TRemoteCallbackHandlers handlers;
  handlers.Password = []() -> bool { throw Exception("dialog failed"); };
  client.remote.EnsureConnected();
  client.remote.SetRequestCode(REQUEST_REPAIRTABLE);
  client.remote.ClearRequest();
  client.remote.FinishRequest();
  // The server is still waiting for an answer that will not come, so the connection cannot carry
  // another request. It is closed, and the handler's own exception reaches the caller.
  EXPECT_THROW(client.remote.SendAndReceive(&handlers), Exception);
  EXPECT_FALSE(client.session.IsConnected());
}

// ---- Buffered next and prior ----

Bytes Record(uint8_t n) { return Bytes(6, n); }

// One buffered move as it travels: status, cursor state, record. The record number is ten times
// the sequence number and the key repeats one byte, so the fields can be told apart. The end flag
// follows from the status.
std::vector<Bytes> Entry(int16_t status, int32_t sequence, uint8_t key, const Bytes& record) {
  return testing::Join({{I16(status)},
                        testing::CursorState(sequence, sequence * 10, 3, Bytes{key, key}, false,
                                             status == MARL_EOF, {4, 5, 45000.5, 3}),
                        {record}});
}

TEST(RemoteSessionTest, NextAndPriorAreServedFromTheBufferedReply) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_GETNEXTRECORD) {
      // Item 1 of the request is the key to move from. It is empty only for the first move of this
      // test, which gets three entries; a later key gets the end of the table.
      const Bytes& key = r.items[1];
      if (key.empty()) {  // from the start: three records
        std::vector<Bytes> items;
        for (int i = 1; i <= 3; ++i) {
          const std::vector<Bytes> entry = Entry(0, i, static_cast<uint8_t>(i), Record(i));
          items.insert(items.end(), entry.begin(), entry.end());
        }
        return {Frame(0, items)};
      }
      return {Frame(0, Entry(MARL_EOF, 3, 3, Bytes(6, 0)))};
    }
    if (r.code == REQUEST_GETPRIORRECORD) return {Frame(0, Entry(0, 2, 2, Record(2)))};
    return Standard(r);
  });
  Client client(server);
  client.LogIn();
  TRemoteReadAhead reader(client.remote, 4242, 2, 6);
  reader.SetReadAheadCount(3);
  TRemoteCursorPosition position;
  // Together with the empty key this marks the position as the start. It travels as the 1 right
  // after the key.
  position.Bof = true;
  TRemoteCursorState state;
  uint8_t record[6];
  for (uint8_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(reader.GetNextRecord(position, record, state), 0);
    EXPECT_EQ(Bytes(record, record + 6), Record(i));
    EXPECT_EQ(state.SequenceNumber, i);
    EXPECT_EQ(state.RecordNumber, i * 10);
    EXPECT_EQ(state.Key, (Bytes{i, i}));
    EXPECT_EQ(state.Counters.LastUpdate, 45000.5);
    // The caller has to carry its position over from the state after each move. Otherwise the next
    // request that goes to the server would start from an old key.
    position.Key = state.Key;
    position.Bof = state.Bof;
    position.Eof = state.Eof;
  }
  // One request served three moves.
  EXPECT_EQ(server.Codes().size(), 3u);
  EXPECT_EQ(server.Requests()[2].frame,
            Frame(REQUEST_GETNEXTRECORD, {I32(4242), Bytes{}, I8(1), I8(0), I32(3)}));
  // Used up: the next move asks again, from the position reached.
  EXPECT_EQ(reader.GetNextRecord(position, record, state), MARL_EOF);
  // The end of the table is a returned status and not an exception, and the record place is still
  // filled, here with the six zeros the server sent.
  EXPECT_EQ(Bytes(record, record + 6), Bytes(6, 0));
  EXPECT_TRUE(state.Eof);
  EXPECT_EQ(server.Requests()[3].frame,
            Frame(REQUEST_GETNEXTRECORD, {I32(4242), Bytes{3, 3}, I8(0), I8(0), I32(3)}));
  // Another direction sends its own request.
  EXPECT_EQ(reader.GetPriorRecord(position, record, state), 0);
  EXPECT_EQ(Bytes(record, record + 6), Record(2));
  EXPECT_EQ(reader.GetLastMoveRequestCode(), REQUEST_GETPRIORRECORD);
  EXPECT_EQ(server.Codes().back(), REQUEST_GETPRIORRECORD);
  EXPECT_EQ(server.Codes().size(), 5u);
}

TEST(RemoteSessionTest, AnotherMoveDropsTheBufferedReply) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    if (r.code == REQUEST_GETNEXTRECORD) {
      std::vector<Bytes> items;
      for (int i = 1; i <= 2; ++i) {
        const std::vector<Bytes> entry = Entry(0, i, static_cast<uint8_t>(i), Record(i));
        items.insert(items.end(), entry.begin(), entry.end());
      }
      return {Frame(0, items)};
    }
    return Standard(r);
  });
  Client client(server);
  client.LogIn();
  TRemoteReadAhead reader(client.remote, 1, 2, 6);
  reader.SetReadAheadCount(2);
  TRemoteCursorState state;
  // A null record place is allowed: the move still returns its state.
  EXPECT_EQ(reader.GetNextRecord({}, nullptr, state), 0);
  reader.NoteRequest(REQUEST_FLUSHBUFFERS);  // cannot move the cursor: the reply still serves
  EXPECT_EQ(reader.GetNextRecord({}, nullptr, state), 0);
  EXPECT_EQ(state.SequenceNumber, 2);
  EXPECT_EQ(server.Codes().size(), 3u);
  // The two buffered entries are used up, so this move fetches two again and leaves the one with
  // sequence number 2 waiting.
  EXPECT_EQ(reader.GetNextRecord({}, nullptr, state), 0);
  reader.NoteRequest(REQUEST_SETTOBEGIN);
  EXPECT_EQ(reader.GetNextRecord({}, nullptr, state), 0);
  // Had the waiting entry survived the move to the beginning, this would be 2. The fresh reply
  // starts again at 1.
  EXPECT_EQ(state.SequenceNumber, 1);
  EXPECT_EQ(server.Codes().size(), 5u);
}

TEST(RemoteSessionTest, BufferedEntriesAreCheckedAgainstTheirPlaces) {
  // The reader takes two key bytes and six record bytes, and the first two rows exceed one of
  // these limits by one byte. The key row is written out item by item: status, position numbers,
  // counters, key, begin and end flags, record. The last row ends inside the cursor state.
  const struct {
    const char* what;
    std::vector<Bytes> items;
  } cases[] = {
      {"record longer than the record size", Entry(0, 1, 1, Bytes(7, 1))},
      {"key longer than the key size",
       {I16(0), I32(1), I32(1), I32(1), I32(1), I32(1), testing::F64(0), I32(1), Bytes(3, 1), I8(0),
        I8(0), Record(1)}},
      {"entry cut short", {I16(0), I32(1)}},
  };
  for (const auto& c : cases) {
    FakeRemoteServer server([&c](const FakeRequest& r) -> std::vector<Bytes> {
      if (r.code == REQUEST_GETNEXTRECORD) return {Frame(0, c.items)};
      return Standard(r);
    });
    Client client(server);
    client.LogIn();
    TRemoteReadAhead reader(client.remote, 1, 2, 6);
    TRemoteCursorState state;
    uint8_t record[6];
    EXPECT_EQ(CodeOf([&] { reader.GetNextRecord({}, record, state); }), MARL_UNCOMPRESS) << c.what;
    // A reply that fails a check is dropped whole. Bytes left in the buffer would let the next
    // move be served from the middle of a broken entry.
    EXPECT_EQ(reader.Buffered().BytesLeft(), 0u) << c.what;
  }
}

// ---- Lost connections ----

TEST(RemoteSessionTest, OnlyRequestsThatChangeNothingAreRepeatedAfterAReconnect) {
  const struct {
    int16_t code;
    bool repeated;
  } cases[] = {
      {REQUEST_GETTABLENAMES, true},
      {REQUEST_TABLEEXISTS, true},
      {REQUEST_COMMITTXN, false},
      {REQUEST_APPENDRECORD, false},
  };
  for (const auto& c : cases) {
    // Counts arrivals of the tested request: only the first one loses the line, so a repetition
    // can succeed.
    int seen = 0;
    FakeRemoteServer server([&c, &seen](const FakeRequest& r) -> std::vector<Bytes> {
      if (r.code == c.code && ++seen == 1) return {Bytes{}};  // received, then the line drops
      if (r.code == c.code) return {Frame(0, {I32(0)})};
      return Standard(r);
    });
    Client client(server);
    client.LogIn();
    client.remote.EnsureConnected();
    client.remote.SetRequestCode(c.code);
    client.remote.ClearRequest();
    client.remote.Request().AddInt32(5);
    client.remote.FinishRequest();
    const uint16_t code = CodeOf([&] { client.remote.SendAndReceive(); });
    if (c.repeated) {
      EXPECT_EQ(code, 0) << c.code;
      EXPECT_EQ(server.Codes(), (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, c.code,
                                                      REQUEST_RECONNECT, c.code}));
      const std::vector<FakeRequest> requests = server.Requests();
      // The reconnect names the session by its id and carries no user or password, and no login
      // follows, so the client takes up its old session.
      EXPECT_EQ(requests[3].frame, Frame(REQUEST_RECONNECT, {I64(32400), I32(kSessionId), I8(1)}));
      // The repeated frame has to equal the first one byte for byte, so the request must outlast
      // the reconnect exchange that goes out in between.
      EXPECT_EQ(requests[4].frame, requests[2].frame);
      EXPECT_TRUE(client.session.IsConnected());
    } else {
      // The server may have carried out the request before the line dropped. The client cannot
      // tell, so it reports the loss and leaves the decision to the caller.
      EXPECT_EQ(code, MARL_REMOTECOMMLOST) << c.code;
      EXPECT_EQ(server.Codes(),
                (std::vector<int16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, c.code}));
      EXPECT_FALSE(client.session.IsConnected());
      // The next operation reconnects with the same session id.
      client.remote.EnsureConnected();
      EXPECT_EQ(client.session.SessionId(), static_cast<uint32_t>(kSessionId));
    }
  }
}

TEST(RemoteSessionTest, BrokenRepliesAreRefused) {
  // The rows fall into two groups. When the total itself is unusable, the client cannot tell where
  // the frame ends, and the connection counts as lost. When the frame arrives whole but its
  // content is wrong, the error goes to the caller and nothing is repeated. In the third row the
  // total of 14 allows a body of 4, while the header says 9.
  const struct {
    const char* what;
    Bytes reply;
    // What the first attempt runs into, which is not always what the caller sees: the rows with a
    // lost connection are made good by the repetition.
    uint16_t raised;
  } cases[] = {
      {"total below the header", Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, MARL_REMOTECOMMLOST},
      {"total beyond the frame limit", Bytes{0, 0, 0, 0x7f, 0, 0, 0, 0, 0, 0}, MARL_REMOTECOMMLOST},
      {"body size that does not match", Bytes{14, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0},
       MARL_UNCOMPRESS},
      {"item longer than the body", testing::RawFrame(0, Bytes{40, 0, 0, 0, 1, 2}),
       MARL_UNCOMPRESS},
      {"names count beyond the items", Frame(0, {I32(1000000)}), MARL_UNCOMPRESS},
      {"name longer than 255 bytes", Frame(0, {I32(1), Text(std::string(256, 'n'))}),
       MARL_UNCOMPRESS},
  };
  for (const auto& c : cases) {
    int seen = 0;
    FakeRemoteServer server([&c, &seen](const FakeRequest& r) -> std::vector<Bytes> {
      // A broken frame only once: a repetition after a reconnect gets a good one.
      if (r.code == REQUEST_GETTABLENAMES && ++seen == 1) return {c.reply, Bytes{}};
      // A count of 0 is a valid empty list, so the repetition returns normally.
      if (r.code == REQUEST_GETTABLENAMES) return {Frame(0, {I32(0)})};
      return Standard(r);
    });
    Client client(server);
    client.LogIn();
    client.remote.SetReplyWait(5000, 1);
    const uint16_t code = CodeOf([&] { RemoteGetTableNames(client.remote, 1); });
    if (c.raised == MARL_REMOTECOMMLOST) {
      // A read is repeated once after the reconnect, and the repetition succeeds.
      EXPECT_EQ(code, 0) << c.what;
      EXPECT_EQ(server.Codes().back(), REQUEST_GETTABLENAMES) << c.what;
      // The five are connect, login, the request with the broken reply, reconnect and the
      // repetition.
      EXPECT_EQ(server.Codes().size(), 5u) << c.what;
    } else {
      EXPECT_EQ(code, c.raised) << c.what;
      EXPECT_EQ(server.Codes().size(), 3u) << c.what;
    }
  }
}

TEST(RemoteSessionTest, ReplyWaitIsBounded) {
  FakeRemoteServer server([](const FakeRequest& r) -> std::vector<Bytes> {
    // An empty list keeps the line open without a reply, unlike an empty frame, which drops it.
    // The client's own wait limit has to end this.
    if (r.code == REQUEST_COMMITTXN) return {};  // never answers
    return Standard(r);
  });
  Client client(server);
  client.LogIn();
  client.remote.SetReplyWait(0, 3);
  // A commit is not repeated, so the loss reaches the caller. A read would be sent again after a
  // reconnect.
  EXPECT_EQ(CodeOf([&] { RemoteCommit(client.remote, 1, true, false); }), MARL_REMOTECOMMLOST);
  EXPECT_FALSE(client.session.IsConnected());
}

}  // namespace
}  // namespace dorvik::marl

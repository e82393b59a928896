// Client and server sockets over loopback, with the fake backend behind the server's events.

#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/os/testing/loopback_port.h"
#include "relay/relay_messages.h"
#include "relay/relay_protocol.h"
#include "relay/socket_writer.h"
#include "relay/tests/relay_fixture.h"
#include "relay/wire_format.h"

namespace dorvik {
namespace {

using testing::FakeBackend;
using testing::FakeTimers;
using testing::WaitUntil;

// Sockets register with the event dispatcher of the application that exists when they are made.
const bool kAppReady = (testing::App(), true);

// Records what one client socket reports. Each vector keeps its own arrival order, so a test can
// compare a whole list exactly, but the order of an error relative to a connect event is not
// recorded.
struct Events {
  std::vector<std::string> seen;
  std::vector<int> errors;
  std::vector<bool> verdicts;
  // Takes over five handler slots of the socket by plain assignment, so whatever was in them is
  // replaced. The handlers capture this object's address, so an Events that was copied or moved
  // after Watch would leave the socket writing to the first one. Called on a socket that is
  // already connected, it records from that moment on.
  void Watch(TRelayClientSocket& s) {
    s.OnConnecting = [this](TRelayClientSocket&) { seen.push_back("connecting"); };
    s.OnConnect = [this](TRelayClientSocket&) { seen.push_back("connect"); };
    s.OnDisconnect = [this](TRelayClientSocket&) { seen.push_back("disconnect"); };
    s.OnError = [this](TRelayClientSocket&, int code, const std::string&) {
      errors.push_back(code);
    };
    s.OnLoginAttempt = [this](TRelayClientSocket&, bool verified) { verdicts.push_back(verified); };
  }
};

// Runs six logins against one shared backend, each with a new client. Everything a case depends on
// in the backend is set again at the top of the loop, because the previous case leaves its
// settings and its log behind.
TEST(RelayLoopbackTest, LoginModesAndTheServersVerdict) {
  FakeBackend backend;
  struct Case {
    const char* name;
    TRelayLoginMode mode;
    std::string user, password;  // for lmLoginNoDialog, or what the dialog answers
    bool dialog_cancels;
    // Copied to the backend before the client opens. The one row with false is the last, where a
    // client without a login challenge is expected to be refused.
    bool anonymous_allowed;
    // Serves twice: as the verdict the login event must carry and as the state Active() must have
    // afterwards. A refused client therefore has to be inactive, whatever its transport does.
    bool verified;
  } cases[] = {
      {"no dialog, right password", lmLoginNoDialog, "ALICE", "secret", false, true, true},
      {"no dialog, wrong password", lmLoginNoDialog, "ALICE", "wrong", false, true, false},
      {"dialog, right password", lmLoginDialog, "ALICE", "secret", false, true, true},
      {"dialog, wrong password", lmLoginDialog, "ALICE", "nope", false, true, false},
      {"no login challenge", lmNoLogin, "ALICE", "ignored", false, true, true},
      {"no login challenge refused", lmNoLogin, "", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.allow_anonymous = c.anonymous_allowed;
    // The search for the password further down must look at this case's log only; "secret" and
    // "wrong" occur in different cases.
    backend.server_messages.clear();
    TRelayClientSocket client;
    Events events;
    events.Watch(client);
    int dialogs = 0;
    client.Port = backend.Port();
    client.LoginMode = c.mode;
    if (c.mode == lmLoginDialog) {
      // The dialog hands its answer back through the two references and returns true to go on with
      // the login. The count proves that it was asked once per login in this mode and not at all
      // in the others.
      client.LoginDialog = [&](TRelayClientSocket&, std::string& user, std::string& password) {
        ++dialogs;
        user = c.user;
        password = c.password;
        return true;
      };
    } else {
      // Also runs for lmNoLogin, where the values must not matter: "ALICE" with "ignored" is
      // expected to be accepted although the other cases show that her password is "secret".
      client.UserName = c.user;
      client.Password = c.password;
    }
    client.Open();
    // A verdict arrives for a refusal too, so this wait ends in each of the six cases. Waiting for
    // Active() instead would hang until the time-out in the three refused ones.
    ASSERT_TRUE(WaitUntil([&] { return !events.verdicts.empty(); }));
    EXPECT_EQ(events.verdicts, std::vector<bool>{c.verified});
    EXPECT_EQ(client.Active(), c.verified);
    EXPECT_EQ(dialogs, c.mode == lmLoginDialog ? 1 : 0);
    EXPECT_EQ(events.seen.front(), "connecting");
    // A refused login leaves "connecting" as the last entry: OnConnect is expected to report an
    // accepted login, not merely an open transport.
    EXPECT_EQ(events.seen.back(), c.verified ? "connect" : "connecting");
    for (const std::string& m : backend.server_messages) {
      // Searching for an empty string finds it at position 0 of whatever text is searched, so the
      // check would fail on each log line. For an empty password the one-byte string \x01 is
      // searched for instead.
      EXPECT_EQ(m.find(c.password.empty() ? "\x01" : c.password), std::string::npos)
          << "no password in the log";
    }
    // The refused socket still exists, so the dataset can be attached to it, and the failure has
    // to come from Open itself. Together with the count after the loop this shows that the select
    // did not reach the backend's data.
    if (!c.verified) {
      TRelayClientDataSet ds;
      ds.SetSocket(&client);
      ds.SetSQL("Select * from Accounts");
      EXPECT_THROW(ds.Open(), ERelayError) << "a refused client gets no data";
    }
  }
  // The counter is not reset between cases, so this zero covers the whole loop.
  EXPECT_EQ(backend.submit_count, 0);
}

// Two independent parts on one backend: a refused login repeated on the same connection, and a
// dialog that the user cancels. The first client stays logged in during the second part, which is
// why the server still counts one client at its end.
TEST(RelayLoopbackTest, LoginAgainAfterRefusalAndCancelledDialog) {
  FakeBackend backend;
  TRelayClientSocket client;
  Events events;
  events.Watch(client);
  // One answer is taken from the front for each dialog: the first login sends "wrong", the second
  // "secret". A third dialog would call front() on an empty vector, so a test that adds another
  // login must add another answer.
  std::vector<std::string> answers = {"wrong", "secret"};
  client.Port = backend.Port();
  client.LoginMode = lmLoginDialog;
  client.LoginDialog = [&](TRelayClientSocket&, std::string& user, std::string& password) {
    user = "ALICE";
    password = answers.front();
    answers.erase(answers.begin());
    return true;
  };
  client.Open();
  ASSERT_TRUE(WaitUntil([&] { return events.verdicts.size() == 1; }));
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(client.Connected()) << "a refused connection waits for another login";
  // Starts over from the dialog on the connection that is already open; Open is not called again.
  // The verdicts then read false, true in one list, because the same Events object watched both
  // attempts.
  client.Login();
  ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
  EXPECT_EQ(events.verdicts, (std::vector<bool>{false, true}));
  // What the dialog answered ends up in the socket's own Password field, and the later answer
  // replaces the refused one.
  EXPECT_EQ(client.Password, "secret");

  TRelayClientSocket cancelled;
  Events cancel_events;
  cancel_events.Watch(cancelled);
  cancelled.Port = backend.Port();
  cancelled.LoginMode = lmLoginDialog;
  // Returning false is how a dialog cancels. The references are left as they are, since no login
  // is to be sent.
  cancelled.LoginDialog = [](TRelayClientSocket&, std::string&, std::string&) { return false; };
  cancelled.Open();
  ASSERT_TRUE(WaitUntil([&] { return !cancelled.Connected() && cancel_events.seen.size() >= 1; }));
  // The transport connects first; the cancelled dialog closes it again without a login.
  ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 1; }));
  // The one client counted above is the first socket, still logged in. No verdict may appear for
  // the cancelled one, since a verdict answers a login and none was made.
  EXPECT_FALSE(cancelled.Active());
  EXPECT_TRUE(cancel_events.verdicts.empty());
}

// Makes selects from within socket event handlers, where the socket is still in the middle of
// delivering something. Each select waits for its own reply inside the handler, so the socket has
// to keep reading while an outer delivery is unfinished.
TEST(RelayLoopbackTest, RequestsFromInsideSocketEvents) {
  FakeBackend backend;
  TRelayClientSocket client;
  std::vector<int> counts;
  // Uses the socket handed to the event, and a dataset that lives just for the call, so each count
  // needs a full request and reply of its own. The backend's Accounts table has three rows, hence
  // the threes expected below.
  auto count_accounts = [&](TRelayClientSocket& s) {
    TRelayClientDataSet ds;
    ds.SetSocket(&s);
    ds.SetSQL("Select * from Accounts");
    ds.Open();
    counts.push_back(ds.RecordCount());
  };
  // Runs before Connect returns, which is why the count can be asserted right afterwards without a
  // wait. A refused client could not select, so the handler asks for the verdict first.
  client.OnLoginAttempt = [&](TRelayClientSocket& s, bool verified) {
    if (verified) count_accounts(s);
  };
  client.OnServerBroadcast = [&](TRelayClientSocket& s, const std::string&) { count_accounts(s); };
  ASSERT_TRUE(backend.Connect(client));
  ASSERT_EQ(counts, std::vector<int>{3}) << "a request inside the login answer";
  // The two broadcasts go out back to back, so the second may arrive while the handler of the
  // first is still waiting for its rows. Neither may be lost: one count from the login plus two
  // from the broadcasts makes three.
  backend.server.Broadcast("refresh");
  backend.server.Broadcast("refresh again");
  ASSERT_TRUE(WaitUntil([&] { return counts.size() == 3; }));
  EXPECT_EQ(counts, (std::vector<int>{3, 3, 3}));
}

// Follows two clients, one accepted and one refused, through the server's user list events and
// counts their disconnects separately.
TEST(RelayLoopbackTest, UserListAndDisconnectEvents) {
  FakeBackend backend;
  std::vector<std::string> states;
  backend.server.OnUserListchange = [&](TRelayServerSocket&, TRelayServerClient& c,
                                        TRelayUserState state) {
    // Indexed directly by the enum value, so the texts must stand in the order of TRelayUserState.
    // A state added in the middle of the enum would shift the names, and one added at the end
    // would read past the array.
    static const char* names[] = {"connected", "logged in", "refused", "disconnected"};
    states.push_back(c.RemoteAddress() + " " + names[state]);
  };
  int disconnects = 0;
  backend.server.OnClientDisconnect = [&](TRelayServerSocket&, TRelayServerClient& c) {
    // By the time the event arrives the client object must still be usable but already report
    // itself as disconnected.
    EXPECT_FALSE(c.Connected());
    ++disconnects;
  };
  {
    // Declared inside the block so that its destruction at the closing brace ends the connection.
    // That gives the second of the two disconnects waited for below; the first comes from
    // wrong.Close().
    TRelayClientSocket client;
    ASSERT_TRUE(backend.Connect(client));
    TRelayClientSocket wrong;
    Events events;
    events.Watch(wrong);
    wrong.Port = backend.Port();
    wrong.LoginMode = lmLoginNoDialog;
    wrong.UserName = "ALICE";
    wrong.Password = "bad";
    wrong.Open();
    // The refusal has to be in before the socket closes. Closing earlier could end the connection
    // before the server has judged the login, and "refused" would be absent from the list.
    ASSERT_TRUE(WaitUntil([&] { return !events.verdicts.empty(); }));
    wrong.Close();
  }
  ASSERT_TRUE(WaitUntil([&] { return disconnects == 2; }));
  // The first four entries have a fixed order because the second socket opens only after the first
  // has logged in. The last two read the same for both clients, so the order in which the two
  // closings are noticed does not matter.
  EXPECT_EQ(states, (std::vector<std::string>{"127.0.0.1 connected", "127.0.0.1 logged in",
                                              "127.0.0.1 connected", "127.0.0.1 refused",
                                              "127.0.0.1 disconnected", "127.0.0.1 disconnected"}));
}

// Tries to reach the backend through one of the machine's own outside addresses. A server bound to
// loopback does not listen there, so the connection must be refused although client and server run
// on the same machine.
TEST(RelayLoopbackTest, LoopbackServerIsNotReachableFromOtherAddresses) {
  QHostAddress outside;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    // The loop does not stop at the first match, so the last suitable IPv4 address is used. Which
    // one it is does not matter to the test.
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) outside = a;
  }
  // Without such an address there is nothing to connect to, and the test is skipped rather than
  // failed. That is usual on a build machine without a network.
  if (outside.isNull()) GTEST_SKIP() << "this machine has no address besides loopback";
  FakeBackend backend;
  TRelayClientSocket client;
  Events events;
  events.Watch(client);
  client.Address = outside.toString().toStdString();
  client.Port = backend.Port();
  client.LoginMode = lmNoLogin;
  client.Open();
  ASSERT_TRUE(WaitUntil([&] { return !events.errors.empty(); }));
  EXPECT_EQ(events.errors[0], kWsaEConnRefused);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(backend.submit_count, 0);
}

// Speaks the protocol over a plain socket, because the client class would log in first. The first
// request on this connection is a select, which the server must answer with an error instead of
// running it.
TEST(RelayLoopbackTest, ServerRefusesRequestsBeforeALogin) {
  FakeBackend backend;
  QTcpSocket raw;
  raw.connectToHost("127.0.0.1", static_cast<quint16>(backend.Port()));
  ASSERT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
  TRelayRequest request;
  request.kind = rmSubmitSQL;
  request.name = "Select * from Accounts";
  // The request id 5 is an arbitrary number that has to come back in the reply. It shows that even
  // a refusal is addressed to the request it answers.
  auto frame = EncodeRelayFrame(rmSubmitSQL, 5, EncodeRequest(request), false);
  raw.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  TRelayFrameDecoder decoder;
  TRelayFrame reply;
  ASSERT_TRUE(WaitUntil([&] {
    QByteArray data = raw.readAll();
    // The condition does the reading itself: each pass feeds whatever has arrived, possibly
    // nothing, and the decoder keeps a partial frame until the next pass. A reply split over
    // several reads is therefore put together here.
    decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                 static_cast<std::size_t>(data.size()));
    return decoder.Next(reply);
  }));
  EXPECT_EQ(reply.kind, rmErrorReply);
  EXPECT_EQ(reply.request_id, 5u);
  EXPECT_EQ(backend.submit_count, 0);

  // A malformed frame closes that connection.
  const char garbage[] = "GET / HTTP/1.0\r\n\r\n";
  // The array ends with a terminating zero that is not part of the text, so 18 of its 19 bytes are
  // sent. The connection survived the refused request above, and it is the malformed frame that
  // must end it.
  raw.write(garbage, sizeof garbage - 1);
  EXPECT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 0; }));
}

// Covers the two ways a connection fails before it is made, each with its own error code. The
// second part drives the time-out by hand, so nothing here waits five real seconds.
TEST(RelayLoopbackTest, RefusedAndTimedOutConnectionsReportTheirCodes) {
  // A loopback port on which nothing is expected to listen, so the system refuses the connection
  // at once.
  const int free_port = dorvik::test_support::ReservedLoopbackPort();
  TRelayClientSocket refused;
  Events events;
  events.Watch(refused);
  refused.Port = free_port;
  refused.LoginMode = lmNoLogin;
  refused.Open();
  ASSERT_TRUE(WaitUntil([&] { return !events.errors.empty(); }));
  // Compares the whole list, not just its first entry: one failed connection must be reported
  // exactly once.
  EXPECT_EQ(events.errors, std::vector<int>{kWsaEConnRefused});
  EXPECT_FALSE(refused.Active());

  FakeBackend backend;
  FakeTimers timers;
  TRelayClientSocket slow;
  Events slow_events;
  slow_events.Watch(slow);
  // Must come before Open, which creates the connect timer through the factory. With the factory
  // set, the timer lands in timers.timers_ and runs out when the test says so.
  slow.SetTimerFactory(timers.Factory());
  slow.Port = backend.Port();
  slow.LoginMode = lmNoLogin;
  slow.ConnectTimeout = 5000;
  slow.Open();
  ASSERT_EQ(timers.timers_.size(), 1u);
  EXPECT_EQ(timers.timers_[0]->msec_, 5000);
  // No event loop has run since Open, so the transport cannot have reported its connection yet
  // although the backend is listening. A WaitUntil placed before this line would let the
  // connection win and leave no time-out to test.
  ASSERT_TRUE(timers.FireFirst())
      << "the connect time-out runs out before the connection completes";
  EXPECT_EQ(slow_events.errors, std::vector<int>{kWsaETimedOut});
  EXPECT_FALSE(slow.Connected());
  // There is no "disconnect" entry, because the connection never came up; the error alone reports
  // the failure.
  EXPECT_EQ(slow_events.seen, std::vector<std::string>{"connecting"});
}

// Covers the two ways a request fails on a connection that worked: its timer runs out, or the
// server goes away. Both must reach the caller of Open as an ERelayError.
TEST(RelayLoopbackTest, RequestTimeOutAndLostConnectionRaise) {
  FakeBackend backend;
  FakeTimers timers;
  TRelayClientSocket client;
  client.SetTimerFactory(timers.Factory());
  ASSERT_TRUE(backend.Connect(client));
  // The server answers within the nested wait; a request timer that fires first wins.
  backend.server.OnSubmitSQL = [&](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                   const std::string&, const std::string&, TRelaySelectOptions,
                                   const TParams&) { timers.FireFirst(); };
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.SetSQL("Select * from Accounts");
  try {
    ds.Open();
    FAIL() << "no time-out";
  } catch (const ERelayError& e) {
    // The exact text matters: the prefix and the reason show that the timer ended the wait, not a
    // reply carrying an error or a lost connection.
    EXPECT_EQ(e.Message(), "[Relay] Request timed out");
  }
  Events events;
  // Watching starts after the login, so the "connecting" and "connect" of this socket are not
  // recorded. That is why the list below holds the single entry "disconnect".
  events.Watch(client);
  backend.server.Close();
  ASSERT_TRUE(WaitUntil([&] { return !client.Active(); }));
  EXPECT_EQ(events.seen, std::vector<std::string>{"disconnect"});
  // A request on a lost connection has to raise right away instead of waiting for an answer that
  // cannot come.
  EXPECT_THROW(ds.Open(), ERelayError);
}

// A server of our own making that answers the login, then every request with `reply`.
class ScriptedServer {
 public:
  // Port 0 lets the system pick a free port, which Port() reports afterwards. The handlers capture
  // this object, so it must stay where it was built. One decoder serves the whole object, so it is
  // meant for one client at a time; the bytes of two clients would be mixed in it.
  explicit ScriptedServer(TRelayReply reply) : reply_(std::move(reply)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // The socket is a child of the server object in Qt's ownership tree, so it is freed with
      // server_ and needs no deletion here.
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
        QByteArray data = socket->readAll();
        received_.append(data);
        decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                      static_cast<std::size_t>(data.size()));
        TRelayFrame frame;
        // One read can hold several frames or end in the middle of one. The loop answers each
        // complete frame, and the decoder keeps the remainder for the next readyRead.
        while (decoder_.Next(frame)) {
          TRelayReply login;
          login.kind = rmLoginReply;
          login.ok = true;
          // The reply's content is fixed but its request id is not: it is taken from the frame
          // being answered, since the client uses it to find the request the reply belongs to.
          const TRelayReply& reply = frame.kind == rmLogin ? login : reply_;
          std::vector<std::uint8_t> bytes =
              EncodeRelayFrame(reply.kind, frame.request_id, EncodeReply(reply), false);
          socket->write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qint64>(bytes.size()));
        }
      });
    });
  }
  int Port() const { return server_.serverPort(); }
  // Every byte clients sent.
  const QByteArray& Received() const { return received_; }

 private:
  QTcpServer server_;
  TRelayFrameDecoder decoder_;
  TRelayReply reply_;
  // Holds the raw stream with its headers, collected before decoding. The decoder hands out
  // bodies, so how a client encoded a frame can only be seen here.
  QByteArray received_;
};

// The header flags of each whole frame of a byte stream, with the length of its body.
std::vector<std::pair<std::uint16_t, std::uint32_t>> FrameFlags(const QByteArray& stream) {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> frames;
  // QByteArray holds char, which may be signed. Without the step through quint8 a byte such as
  // 0xF0 would be widened with its sign and spoil the bits above it.
  auto byte = [&](qsizetype at) {
    return static_cast<std::uint32_t>(static_cast<quint8>(stream[at]));
  };
  qsizetype at = 0;
  while (stream.size() - at >= static_cast<qsizetype>(relay_wire::kHeaderSize)) {
    auto flags = static_cast<std::uint16_t>(byte(at + relay_wire::kFlagsOffset) |
                                            (byte(at + relay_wire::kFlagsOffset + 1) << 8));
    std::uint32_t length = 0;
    // The length is stored with its lowest byte first, so the loop starts at the highest. The
    // bytes 10 27 00 00 (hex) give 0, 0, 0x27 and then 0x2710, which is 10000.
    for (int i = 3; i >= 0; --i)
      length = (length << 8) | byte(at + relay_wire::kBodyLengthOffset + i);
    frames.emplace_back(flags, length);
    // The stored length counts the body alone, so the header has to be added to reach the next
    // frame.
    at += static_cast<qsizetype>(relay_wire::kHeaderSize + length);
  }
  return frames;
}

// A join can return columns of the same name, which a dataset could not tell apart by FieldByName.
// The reply comes from a scripted server, so the clash is exactly the one written here.
TEST(RelayLoopbackTest, RepeatedColumnNamesOfAReplyAreMadeUnique) {
  TRelayReply reply;
  reply.kind = rmDataReply;
  reply.fields = {{"Region", ftString, 20, false},
                  {"REGION", ftString, 20, false},
                  {"Region_1", ftInteger, 0, false},
                  {"Name", ftString, 30, false}};
  reply.rows.push_back({{Variant("North"), Variant("South"), Variant(7), Variant("Acme")}, {}});
  ScriptedServer server(reply);
  TRelayClientSocket client;
  client.Port = server.Port();
  client.LoginMode = lmNoLogin;
  client.Open();
  ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.SetSQL("Select A.Region, B.Region, Region_1, Name from A, B");
  // The second run opens the same dataset again. The names must come out the same, not with a
  // further suffix added to those of the first run.
  for (int run = 0; run < 2; ++run) {
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 4);
    std::vector<std::string> names;
    for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields()[i].FieldName());
    // Names are compared without regard to case, in column order. "REGION" clashes with "Region"
    // and becomes "REGION_1"; the column that really is called "Region_1" then clashes with that
    // one and becomes "Region_1_1". The values checked next show that each renamed field still
    // reads its own column.
    EXPECT_EQ(names, (std::vector<std::string>{"Region", "REGION_1", "Region_1_1", "Name"}));
    EXPECT_EQ(ds.FieldByName("REGION_1").AsString(), "South");
    EXPECT_EQ(ds.FieldByName("Region_1_1").AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Acme");
    ds.Close();
  }
}

// The rows of a reply stay in the reply's form until they are read or edited. Every stored kind,
// with NULLs first, between, last and alone, reads as the same values kept unpacked in a memory
// dataset do; reading a value again, editing after reads, cancelling, filtering, sorting,
// locating and bookmarks all see the values the reply carried.
TEST(RelayLoopbackTest, RowsKeptAsTheReplyCarriedThemReadAsUnpackedRows) {
  struct Column {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
  };
  // The positions matter as well as the values: 0 is Name, 4 is Small and 6 is Int, and later code
  // uses these as numbers. Insert new columns at the end. Some values are meant to change on the
  // way, such as "abcdefgh" in a field of size 4.
  const std::vector<Column> columns = {
      {"Name", ftString, 12, Variant("Z\u00fcrich Ltd")},
      {"Cut", ftString, 4, Variant("abcdefgh")},
      {"Code", ftFixedChar, 6, Variant("AB  ")},
      {"Wide", ftWideString, 10, Variant("wide")},
      {"Small", ftSmallint, 0, Variant(-7)},
      {"Word", ftWord, 0, Variant(65535)},
      {"Int", ftInteger, 0, Variant(123456)},
      {"Auto", ftAutoInc, 0, Variant(9)},
      {"Large", ftLargeint, 0, Variant(std::int64_t{1} << 40)},
      {"Flag", ftBoolean, 0, Variant(true)},
      {"Amount", ftFloat, 0, Variant(2.5)},
      {"Money", ftCurrency, 0, Variant(12.25)},
      {"Bcd", ftBCD, 0, Variant(Currency::FromRaw(123456))},
      {"Day", ftDate, 0, Variant::FromDateTime(38000)},
      {"Clock", ftTime, 0, Variant::FromDateTime(0.25)},
      {"Stamp", ftDateTime, 0, Variant::FromDateTime(38000.5)},
      {"Raw", ftBytes, 4, Variant::FromBytes({1, 2, 3, 4})},
      {"VarRaw", ftVarBytes, 8, Variant::FromBytes({0, 255, 7})},
      {"Empty", ftString, 8, Variant("")},
      {"Memo", ftMemo, 0, Variant("a long note")},
      {"Photo", ftBlob, 0, Variant::FromBytes({9, 8, 7})},
  };
  const std::size_t width = columns.size();
  // Which columns of each row are NULL.
  auto null_at = [width](int row, std::size_t c) {
    switch (row) {
      case 0:
        return false;  // none
      case 1:
        return true;  // all
      case 2:
        return c < width / 2;  // first half
      case 3:
        return c >= width / 2;  // last half
      default:
        return (c + row) % 3 == 0;  // here and there
    }
  };
  const int kRows = 6;
  TRelayReply reply;
  reply.kind = rmDataReply;
  // The yardstick: the same rows appended to a dataset in memory that has no socket. Both datasets
  // are moved and edited in step from here on.
  TRelayClientDataSet expected;
  for (const Column& c : columns) {
    reply.fields.push_back({c.name, c.type, c.size, false});
    expected.FieldDefs().Add(c.name, c.type, c.size);
  }
  expected.CreateDataSet();
  for (int r = 0; r < kRows; ++r) {
    TRelayRow row;
    for (std::size_t c = 0; c < width; ++c) {
      Variant v = null_at(r, c) ? Variant() : columns[c].value;
      // Each row its own key, so that sorting and locating tell rows apart.
      if (c == 6 && !v.IsNull()) v = Variant(1000 - r);
      row.values.push_back(v);
    }
    reply.rows.push_back(row);
    expected.AppendRecord(row.values);
  }
  // Makes the appended rows the unchanged state. Without it CancelUpdates on this dataset would
  // take back the rows themselves instead of the edits made later.
  expected.MergeChangeLog();
  ScriptedServer server(reply);
  TRelayClientSocket client;
  client.Port = server.Port();
  client.LoginMode = lmNoLogin;
  client.Open();
  ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.SetSQL("Select * from Everything");

  // Blobs are compared by their text, the other fields by their typed value.
  auto read = [](TField& f) { return f.IsBlob() ? Variant(f.AsString()) : f.AsVariant(); };
  // Every field of the current records of both, read twice, with its text and NULL state.
  auto same_row = [&](const std::string& what, std::size_t skip_below = 0) {
    for (std::size_t c = skip_below; c < width; ++c) {
      TField& got = ds.FieldByName(columns[c].name);
      TField& want = expected.FieldByName(columns[c].name);
      for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(got.IsNull(), want.IsNull()) << what << " " << columns[c].name;
        EXPECT_TRUE(read(got) == read(want))
            << what << " " << columns[c].name << ": " << read(got).AsString() << " against "
            << read(want).AsString();
        EXPECT_EQ(got.AsString(), want.AsString()) << what << " " << columns[c].name;
      }
    }
  };
  for (int run = 0; run < 2; ++run) {
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), kRows);
    expected.First();
    for (int r = 0; r < kRows; ++r) {
      same_row("run " + std::to_string(run) + " row " + std::to_string(r));
      ds.Next();
      expected.Next();
    }
    // Six calls of Next from the first of six rows run past the last one, so the rows seen are all
    // there are.
    EXPECT_TRUE(ds.Eof());
    ds.Close();
  }
  ds.Open();
  // The literal values below are checked on row 0, which has no NULLs. Comparing with the memory
  // dataset alone would miss a mistake that both datasets make in the same way.
  EXPECT_EQ(ds.FieldByName("Cut").AsString(), "abcd") << "cut to the field's size";
  EXPECT_EQ(ds.FieldByName("Code").AsString(), "AB") << "fixed width loses its blanks";
  EXPECT_EQ(ds.FieldByName("Word").AsInteger(), 65535);
  EXPECT_EQ(ds.FieldByName("Large").AsLargeInt(), std::int64_t{1} << 40);

  // Edited after reads: the other values stay, the old value is the fetched one; Cancel and
  // CancelUpdates give back what the reply carried.
  struct Edit {
    int row;
    bool post;
  } edits[] = {{0, false}, {2, true}, {5, true}, {1, true}};
  // Each turn finds its row again from the start. Row 0 is edited and cancelled, so it must equal
  // the fetched row; rows 2, 5 and 1 are posted and stay changed until CancelUpdates. Row 1 is
  // wholly NULL, so its old values must be NULL too.
  for (const Edit& e : edits) {
    const std::string what = "edit of row " + std::to_string(e.row);
    ds.First();
    expected.First();
    ds.MoveBy(e.row);
    expected.MoveBy(e.row);
    same_row(what + " before");
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Edited");
    ds.FieldByName("Small").Clear();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Edited") << what;
    EXPECT_TRUE(ds.FieldByName("Small").IsNull()) << what;
    // The memory dataset has not been edited yet at this point, so its current value is the
    // fetched one that OldValue has to return. The same holds for the check of Small after Post,
    // and it is why expected.Edit comes last.
    EXPECT_TRUE(ds.FieldByName("Name").OldValue() == expected.FieldByName("Name").AsVariant())
        << what;
    // Skips columns 0 to 4, because Name (0) and Small (4) now differ from the memory dataset. The
    // three between them are left out along with these and are compared again once both sides
    // carry the edit.
    same_row(what + ", the values not edited", 5);
    if (!e.post) {
      ds.Cancel();
      same_row(what + " cancelled");
      EXPECT_EQ(ds.UpdateStatus(), usUnmodified) << what;
      continue;
    }
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), usModified) << what;
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Edited") << what;
    EXPECT_TRUE(ds.FieldByName("Small").OldValue() == expected.FieldByName("Small").AsVariant())
        << what;
    // Repeats the edit on the memory dataset so that the full comparison, from column 0 on, holds
    // again.
    expected.Edit();
    expected.FieldByName("Name").SetAsString("Edited");
    expected.FieldByName("Small").Clear();
    expected.Post();
    same_row(what + " posted");
  }
  // Undoes the three posted edits at once on both sides. The memory dataset falls back to the
  // state fixed by MergeChangeLog.
  ds.CancelUpdates();
  expected.CancelUpdates();
  EXPECT_EQ(ds.ChangeCount(), 0);
  ds.First();
  expected.First();
  for (int r = 0; r < kRows; ++r) {
    same_row("after CancelUpdates, row " + std::to_string(r));
    ds.Next();
    expected.Next();
  }
  // A row deleted and restored comes back as it was.
  ds.First();
  // The current row is row 0, the one without NULLs, so the comparison after the restore covers a
  // value in each column.
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), kRows - 1);
  ds.CancelUpdates();
  ds.First();
  expected.First();
  same_row("deleted and restored");

  // Filters, sorting, locating and bookmarks read the rows where they are kept.
  // Int: 1000, NULL, NULL, 997, 996, 995.
  ds.SetFilter("Int > 996");
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.SetFiltered(false);
  // The second argument asks for descending order. NULLs are written as -1 in the list, which no
  // real Int value here equals, and in this order they come last.
  ds.SortOnFields("Int", true);
  std::vector<int> order;
  for (ds.First(); !ds.Eof(); ds.Next())
    order.push_back(ds.FieldByName("Int").IsNull() ? -1 : ds.FieldByName("Int").AsInteger());
  EXPECT_EQ(order, (std::vector<int>{1000, 997, 996, 995, -1, -1}));
  // An empty field list gives up the sort and returns to the order of the reply. The next lines
  // need that: Int 996 is then row 4 again, the row MoveBy(4) reaches in the unsorted memory
  // dataset.
  ds.SortOnFields("");
  ASSERT_TRUE(ds.Locate("Int", Variant(996), {}));
  TBookmark mark = ds.GetBookmark();
  expected.First();
  expected.MoveBy(4);
  same_row("located");
  ds.First();
  ds.GotoBookmark(mark);
  same_row("back at the bookmark");
  // Fetches again through the scripted server, which sends the same six rows, so the count must
  // not change or double.
  ds.Refresh();
  EXPECT_EQ(ds.RecordCount(), kRows);
}

// Over loopback, compressing costs more than the bytes it saves: frames go as they are. A peer
// elsewhere (here the in-process peer) gets long bodies compressed.
TEST(RelayLoopbackTest, OnlyPeersBeyondLoopbackGetCompressedFrames) {
  FakeBackend backend;
  testing::FakeTable big;
  big.columns = {{"Text", ftString, 2000, false}};
  // Eight rows of 1500 equal letters each, "aaa..." to "hhh...", make 12000 bytes of text that
  // compress extremely well. The limits used below, over 12000 and under 2000 bytes, are far
  // enough apart to show which form was sent.
  for (int i = 0; i < 8; ++i) big.rows.push_back({Variant(std::string(1500, 'a' + i))});
  backend.tables["BIG"] = big;
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = "ALICE";
  login.password = "secret";
  TRelayRequest select;
  select.kind = rmSubmitSQL;
  select.name = "Select * from Big";
  std::vector<std::uint8_t> request = EncodeRelayFrame(rmLogin, 1, EncodeRequest(login), false);
  std::vector<std::uint8_t> second = EncodeRelayFrame(rmSubmitSQL, 2, EncodeRequest(select), false);
  // Login and select travel as one block of bytes, so the server finds both frames in a single
  // delivery and has to answer them in order. The same block is used for both peers.
  request.insert(request.end(), second.begin(), second.end());

  QTcpSocket raw;
  raw.connectToHost("127.0.0.1", static_cast<quint16>(backend.Port()));
  ASSERT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
  raw.write(reinterpret_cast<const char*>(request.data()), static_cast<qint64>(request.size()));
  QByteArray over_tcp;
  ASSERT_TRUE(WaitUntil([&] {
    over_tcp.append(raw.readAll());
    return FrameFlags(over_tcp).size() == 2;
  }));
  QByteArray in_process;
  // An in-process peer has no socket: what the server sends comes to this callback, and what the
  // peer sends is handed over through PeerReceive. The server treats it as a peer elsewhere.
  int peer = backend.server.AttachPeer([&](const std::uint8_t* data, std::size_t size) {
    in_process.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  });
  backend.server.PeerReceive(peer, request.data(), request.size());
  ASSERT_TRUE(WaitUntil([&] { return FrameFlags(in_process).size() == 2; }));
  for (const QByteArray* stream : {&over_tcp, &in_process}) {
    // Entry 0 is the reply to the login, entry 1 the rows.
    std::pair<std::uint16_t, std::uint32_t> rows = FrameFlags(*stream)[1];
    bool compressed = (rows.first & relay_wire::kFlagCompressed) != 0;
    EXPECT_EQ(compressed, stream == &in_process);
    if (compressed) {
      EXPECT_LT(rows.second, 2000u);
    } else {
      EXPECT_GT(rows.second, 12000u);
    }
  }
  // Both carry the same rows.
  TRelayFrameDecoder a, b;
  a.Feed(reinterpret_cast<const std::uint8_t*>(over_tcp.constData()),
         static_cast<std::size_t>(over_tcp.size()));
  b.Feed(reinterpret_cast<const std::uint8_t*>(in_process.constData()),
         static_cast<std::size_t>(in_process.size()));
  TRelayFrame fa, fb;
  // Next is called twice on each decoder because the first frame is the login reply; the second
  // call overwrites it, leaving the rows in fa and fb. The bodies can then be compared directly,
  // as the decoder has already undone the compression.
  ASSERT_TRUE(a.Next(fa) && a.Next(fa) && b.Next(fb) && b.Next(fb));
  EXPECT_EQ(fa.body, fb.body);
  EXPECT_EQ(DecodeReply(fa.kind, fa.body).rows.size(), 8u);

  // The client over loopback sends a long request as it is.
  TRelayReply applied;
  applied.kind = rmApplyReply;
  applied.ok = true;
  ScriptedServer server(applied);
  TRelayClientSocket client;
  client.Port = server.Port();
  client.LoginMode = lmNoLogin;
  client.Open();
  ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
  TRelayRequest apply;
  apply.kind = rmApply;
  apply.statements.push_back(
      {"UPDATE Big SET Text = '" + std::string(3000, 'z') + "'", {}, {}, {}});
  EXPECT_TRUE(client.Request(apply).ok);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> sent = FrameFlags(server.Received());
  // The first frame is the login, which the client sends even with lmNoLogin; the second is the
  // request with 3000 letters. That request would shrink a great deal, so its size above 3000
  // confirms what the flag says.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first & relay_wire::kFlagCompressed, 0);
  EXPECT_GT(sent[1].second, 3000u);
}

// Frames go straight to the kernel while the socket holds nothing; once the kernel's buffer is
// full the rest waits in the socket. Either way the peer reads every byte in order.
TEST(RelayLoopbackTest, FramesWrittenStraightOrBufferedArriveInOrder) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket writer;
  writer.connectToHost("127.0.0.1", server.serverPort());
  ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
  // Taken over by a unique_ptr although the server is its parent. It is declared after the server
  // and so destroyed before it, and a deleted child leaves its parent's list, so nothing is freed
  // twice.
  std::unique_ptr<QTcpSocket> reader(server.nextPendingConnection());
  ASSERT_TRUE(WaitUntil([&] { return writer.state() == QAbstractSocket::ConnectedState; }));
  relay_io::SetLowDelay(writer);
  std::vector<std::uint8_t> expected;
  // Until the kernel refuses more (the reader reads nothing yet), then a few frames beyond.
  int beyond = 0;
  // The upper limit of 2048 frames of about 64 KiB, some 128 MiB, keeps the loop finite if the
  // kernel accepts whatever it is given. The sizes grow by one byte per frame, so the frames do
  // not end at regular offsets.
  for (int i = 0; i < 2048 && beyond < 4; ++i) {
    std::vector<std::uint8_t> frame(64 * 1024 + static_cast<std::size_t>(i));
    // The pattern starts at a different value in neighbouring frames: frame 0 begins 0, 1, 2 and
    // frame 1 begins 7, 8, 9. Swapped or overlapping frames would therefore show up in the
    // comparison.
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(i * 7 + k);
    relay_io::WriteFrame(writer, frame.data(), frame.size());
    expected.insert(expected.end(), frame.begin(), frame.end());
    // Bytes left in the socket mean that the kernel did not take the whole frame. The four frames
    // counted this way have to queue behind bytes that already wait, the case in which writing
    // straight to the kernel would break the order.
    if (writer.bytesToWrite() > 0) ++beyond;
  }
  ASSERT_EQ(beyond, 4) << "the kernel took everything: nothing was buffered";
  QByteArray got;
  ASSERT_TRUE(WaitUntil([&] {
    // Reading happens inside the wait on purpose: the writer can pass on its buffered rest only as
    // the reader makes room, and that needs the event loop. The exact size check afterwards
    // catches bytes that arrived twice.
    got.append(reader->readAll());
    return got.size() >= static_cast<qsizetype>(expected.size());
  }));
  ASSERT_EQ(got.size(), static_cast<qsizetype>(expected.size()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                         reinterpret_cast<const std::uint8_t*>(got.constData())));
}

// A server of our own making that answers the login at once, and every other request with
// `before` (frames of its own) followed by `reply`, cut at `cuts` (offsets into the whole) and
// written one piece per pass of the event loop: the client's wait sees them come in pieces, and
// gets its reply only while its event loop keeps running.
class PiecewiseServer {
 public:
  PiecewiseServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    // One socket and one decoder are kept, so a second connection would take the place of the
    // first. The tests connect one client to each server object.
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      socket_ = server_.nextPendingConnection();
      relay_io::SetLowDelay(*socket_);
      QObject::connect(socket_, &QTcpSocket::readyRead, [this] { Read(); });
    });
  }
  // These three are read when a request arrives, not when the server is built, so they must be
  // filled in before the client's first request. They may also be changed between requests.
  std::vector<std::uint8_t> before;
  TRelayReply reply;
  // The offsets must rise strictly and lie inside the bytes of before and reply together; Read
  // checks this.
  std::vector<std::size_t> cuts;
  int Port() const { return server_.serverPort(); }
  // Pieces written so far.
  std::size_t written = 0;

 private:
  void Read() {
    QByteArray data = socket_->readAll();
    decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                  static_cast<std::size_t>(data.size()));
    TRelayFrame frame;
    while (decoder_.Next(frame)) {
      // The login is answered in one piece whatever the cuts say, because they are offsets into
      // the answer to a request and the client has to be active before it can make one.
      if (frame.kind == rmLogin) {
        TRelayReply login;
        login.kind = rmLoginReply;
        login.ok = true;
        Write(EncodeRelayFrame(login.kind, frame.request_id, EncodeReply(login), false));
        continue;
      }
      std::vector<std::uint8_t> whole = before;
      std::vector<std::uint8_t> answer =
          EncodeRelayFrame(reply.kind, frame.request_id, EncodeReply(reply), false);
      whole.insert(whole.end(), answer.begin(), answer.end());
      // Shared because the pieces outlive this call: Read returns after the first one is written,
      // and the pending timer holds the vector until the last has gone out.
      auto pieces = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
      std::size_t from = 0;
      for (std::size_t cut : cuts) {
        // A cut equal to the previous one would make an empty piece, and one at the end an empty
        // last piece. With 100 bytes, cuts of 10 and 10 fail at the second. The client then gets
        // no reply, and the failure recorded here tells why.
        if (cut <= from || cut >= whole.size()) {
          ADD_FAILURE() << "cut " << cut << " not inside " << whole.size() << " bytes in order";
          return;
        }
        pieces->emplace_back(whole.begin() + static_cast<std::ptrdiff_t>(from),
                             whole.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
      }
      // What follows the last cut is a piece as well. Without cuts, from is still 0 and the whole
      // answer goes out at once.
      pieces->emplace_back(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end());
      WritePiece(pieces, 0);
    }
  }
  void WritePiece(const std::shared_ptr<std::vector<std::vector<std::uint8_t>>>& pieces,
                  std::size_t i) {
    Write((*pieces)[i]);
    ++written;
    if (i + 1 < pieces->size()) {
      // A timer of 0 ms fires on the next pass of the event loop, not within this call, so the
      // client can read between two pieces. The socket is the timer's context object: if it is
      // destroyed, the remaining pieces are dropped instead of being written to a dead socket.
      QTimer::singleShot(0, socket_, [this, pieces, i] { WritePiece(pieces, i + 1); });
    }
  }
  void Write(const std::vector<std::uint8_t>& bytes) {
    socket_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Hands the piece to the system now. Left in Qt's buffer, it could be joined with the next one
    // and the cut would be lost.
    socket_->flush();
  }

  QTcpServer server_;
  // Becomes null by itself when the socket is destroyed. The server object owns the socket; this
  // class only refers to it.
  QPointer<QTcpSocket> socket_;
  TRelayFrameDecoder decoder_;
};

TEST(RelayLoopbackTest, ARequestWaitingForAReplyInPiecesReadsItWhole) {
  TRelayReply broadcast;
  broadcast.kind = rmBroadcast;
  broadcast.text = "news";
  // Sent with request id 0, since a broadcast answers no request.
  const std::vector<std::uint8_t> news =
      EncodeRelayFrame(broadcast.kind, 0, EncodeReply(broadcast), false);
  const std::size_t header = relay_wire::kHeaderSize;
  struct Case {
    const char* name;
    int rows;
    bool with_news;
    std::vector<std::size_t> cuts;  // into the news (when sent) and the reply
  };
  const std::size_t n = news.size();
  // Offsets count from the start of the broadcast where one is sent, so n is the first byte of the
  // reply. {n / 2, n + header + 1} gives half the broadcast, then its rest with the reply's header
  // and one body byte, then the remainder.
  const std::vector<Case> cases = {
      {"whole", 1, false, {}},
      {"a byte, then inside the header, then the rest", 1, false, {1, header - 2}},
      {"the header alone, then the body a byte at a time",
       1,
       false,
       {header, header + 1, header + 2, header + 3}},
      {"a broadcast and the reply's first bytes, then the rest", 1, true, {n + 3}},
      {"inside the broadcast, then across into the reply", 1, true, {n / 2, n + header + 1}},
      {"a reply longer than one read, cut around 64 KiB",
       4000,
       true,
       {n, 65535, 65536, 65537, 100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PiecewiseServer server;
    server.reply.kind = rmDataReply;
    server.reply.fields = {{"AccountNo", ftString, 20, true}, {"AccountName", ftString, 50, false}};
    // For 4000 rows the two texts alone add up to 93780 bytes. The encoding around them has to
    // carry the answer past the last cut at 100000; with fewer rows Read would report that cut as
    // out of range.
    for (int i = 0; i < c.rows; ++i) {
      server.reply.rows.push_back(
          {{Variant("A" + std::to_string(i)), Variant("Account number " + std::to_string(i))}, {}});
    }
    if (c.with_news) server.before = news;
    server.cuts = c.cuts;
    TRelayClientSocket client;
    client.Port = server.Port();
    client.LoginMode = lmNoLogin;
    std::vector<std::string> seen;
    // Broadcasts and the return of Open are written to the same list, so their order can be
    // compared. "broadcast news" must stand before "opened": it was delivered while the request
    // was still waiting.
    client.OnServerBroadcast = [&](TRelayClientSocket&, const std::string& text) {
      seen.push_back("broadcast " + text);
    };
    client.Open();
    ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
    TRelayClientDataSet ds;
    ds.SetSocket(&client);
    ds.SetSQL("Select * from Accounts");
    ds.Open();
    seen.push_back("opened");
    // Open may return only once the last piece has been written. The count also shows that the
    // cuts were really used.
    EXPECT_EQ(server.written, c.cuts.size() + 1);
    ASSERT_EQ(ds.RecordCount(), c.rows);
    // The last row is checked because it ends in the last piece. For 4000 rows it must read
    // "Account number 3999".
    ds.Last();
    EXPECT_EQ(ds.FieldByName("AccountName").AsString(),
              "Account number " + std::to_string(c.rows - 1));
    std::vector<std::string> expected = {"opened"};
    if (c.with_news) expected.insert(expected.begin(), "broadcast news");
    EXPECT_EQ(seen, expected);
  }
}

// Frames the server sends a client while one of its requests waits (broadcasts, a pushed list,
// the reply to a request that a broadcast handler makes) reach their events in the order they
// came, before the request returns; provider
// broadcasts reach the datasets' listeners only after the request, so that none is refreshed
// inside its own request.
TEST(RelayLoopbackTest, WhatArrivesDuringARequestReachesItsEventsInOrder) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  std::vector<std::string> seen;
  // Stands in for a dataset that wants to know about table changes. It writes to the same list as
  // the socket's events, which makes the delay of its call visible.
  struct Listener : TRelayBroadcastListener {
    std::vector<std::string>* seen = nullptr;
    void ProviderBroadcast(const std::string& table) override {
      seen->push_back("listener " + table);
    }
    void SocketDestroyed(TRelayClientSocket&) override {}
  } listener;
  listener.seen = &seen;
  client.AddBroadcastListener(&listener);
  // Makes a request of its own while the outer Open is still waiting, so two requests are under
  // way on one connection. "inner" is written only when the Picklist rows are in.
  client.OnServerBroadcast = [&](TRelayClientSocket& s, const std::string& text) {
    seen.push_back("broadcast " + text);
    TRelayClientDataSet picklist;
    picklist.SetSocket(&s);
    picklist.SetSQL("Select * from Picklist");
    picklist.Open();
    seen.push_back("inner " + std::to_string(picklist.RecordCount()));
  };
  client.OnCodedParamList = [&](TRelayClientSocket&, int id, const TParams&) {
    seen.push_back("list " + std::to_string(id));
  };
  client.OnProviderBroadcast = [&](TRelayClientSocket&, const std::string& table) {
    seen.push_back("provider " + table);
  };
  bool first = true;
  backend.server.OnSubmitSQL = [&](TRelayServerSocket& s, TRelayServerClient& c, TDataSet* q,
                                   const std::string&, const std::string& sql, TRelaySelectOptions,
                                   const TParams&) {
    const bool accounts = sql.find("Accounts") != std::string::npos;
    // This handler takes over the select, so it has to fill the query itself, for the inner
    // Picklist request as well as for Accounts.
    testing::ShowRows(*dynamic_cast<TRelayClientDataSet*>(q),
                      backend.Table(accounts ? "Accounts" : "Picklist"));
    // The three messages go out once, during the outer select. The inner request leaves here
    // because it asks for Picklist, and a later select of Accounts because first is already false.
    if (!accounts || !first) return;
    first = false;
    s.Broadcast("refresh");
    TParams params;
    params.CreateParam(ftString, "Rights", ptInput).SetAsString("FullAccessRights");
    s.SendCodedParamList(c, 1000, params);
    s.BroadcastTableChange("Accounts");
  };
  TRelayClientDataSet accounts;
  accounts.SetSocket(&client);
  accounts.SetSQL("Select * from Accounts");
  // By the time the outer Open returns, five entries exist. The handler of "refresh" starts the
  // inner request; while that waits, the list and the provider broadcast arrive and are delivered;
  // then come the inner rows and last the outer ones.
  accounts.Open();
  seen.push_back("outer " + std::to_string(accounts.RecordCount()));
  // The pushed list and the provider broadcast came before the inner request's reply.
  EXPECT_EQ(seen, (std::vector<std::string>{"broadcast refresh", "list 1000", "provider Accounts",
                                            "inner 3", "outer 3"}));
  // The sixth entry is the listener's. It comes after Open has returned, when the event loop runs
  // again, so it needs a wait of its own.
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 6; }));
  EXPECT_EQ(seen.back(), "listener Accounts");
  // The listener is declared after the client and so destroyed first. Left registered, it would be
  // a dangling pointer in the client's list.
  client.RemoveBroadcastListener(&listener);
}

// Follows typed values both ways: parameters from client to server, and columns from server to
// client. The second part does the same for an answer without rows.
TEST(RelayLoopbackTest, SelectSendsTypedParametersAndReturnsTypedRows) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.FetchMemos = true;
  ds.SetSQL("Select * from Accounts where Region = :sRegion AND Since >= :dSince");
  // The two parameters come from the :names in the statement; SetSQL creates them, and the test
  // only fills in their values.
  ASSERT_EQ(ds.Params().Count(), 2);
  ds.Params().ParamByName("sRegion").SetAsString("North");
  // Dates are day numbers, the whole part of a date-time value. The same 38000 must come back as a
  // double on the server and in the Since column.
  ds.Params().ParamByName("dSince").SetAsDate(38000);
  ds.Open();
  EXPECT_EQ(backend.last_sql, "Select * from Accounts where Region = :sRegion AND Since >= :dSince")
      << "the text goes as written, values as parameters";
  ASSERT_EQ(backend.last_params.Count(), 2);
  EXPECT_EQ(backend.last_params[0].DataType(), ftString);
  EXPECT_EQ(backend.last_params[1].DataType(), ftDate);
  EXPECT_DOUBLE_EQ(backend.last_params[1].AsDateTime(), 38000);
  ASSERT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("AccountNo").DataType(), ftString);
  EXPECT_EQ(ds.FieldByName("AccountNo").Size(), 20);
  EXPECT_EQ(ds.FieldByName("AccountNo").AsString(), "A1");
  EXPECT_DOUBLE_EQ(ds.FieldByName("Credit").AsFloat(), 1500.25);
  EXPECT_TRUE(ds.FieldByName("Active").AsBoolean());
  EXPECT_EQ(ds.FieldByName("Since").DataType(), ftDate);
  EXPECT_DOUBLE_EQ(ds.FieldByName("Since").AsDateTime(), 38000);
  EXPECT_EQ(ds.FieldByName("Notes").AsString(), "first note");
  ds.Next();
  // A key with an apostrophe, so that text built from it without doubling the quote would break.
  // Other tests here use this row for that reason.
  EXPECT_EQ(ds.FieldByName("AccountNo").AsString(), "B'2");
  EXPECT_FALSE(ds.FieldByName("Active").AsBoolean());

  TRelayClientDataSet empty;
  empty.SetSocket(&client);
  // A condition that no row meets is the usual way to ask for the structure of a table. The field
  // list must arrive even without a row to go with it.
  empty.SetSQL("Select * from Accounts where 1 = 2");
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.FieldCount(), 7) << "an empty answer keeps the full field list";
}

// Compares two ways to change the statement of an open dataset: SetSQLKeepingRows leaves rows,
// position and parameter values alone, while SetSQL closes it.
TEST(RelayLoopbackTest, TextReplacedWhileOpenKeepsTheRowsUntilTheNextOpen) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.SetSQL("Select * from Accounts where Region = :sRegion");
  ds.Params().ParamByName("sRegion").SetAsString("North");
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 2);
  ds.Last();

  ds.SetSQLKeepingRows("Select * from Accounts where 1 = 2 and Region = :sRegion");
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("AccountNo").AsString(), "B'2") << "the current row stays";
  // The parameter occurs in both texts under the same name, so its value is carried over and the
  // later Open can run without setting it again.
  EXPECT_EQ(ds.Params().ParamByName("sRegion").AsString(), "North");
  // The backend still shows the first statement: replacing the text did not send a request.
  EXPECT_EQ(backend.last_sql, "Select * from Accounts where Region = :sRegion");

  ds.Close();
  ds.Open();
  EXPECT_EQ(backend.last_sql, "Select * from Accounts where 1 = 2 and Region = :sRegion");
  EXPECT_TRUE(ds.IsEmpty());

  ds.SetSQL("Select * from Accounts");
  EXPECT_FALSE(ds.Active()) << "SetSQL closes";
}

// A method's result is sent from its first row wherever the method left it: on its first row
// (read from there), elsewhere, at its end, or on its first row with a handler that watches its
// moves (which sees the reply go to the first row).
TEST(RelayLoopbackTest, AResultIsSentFromItsFirstRowWhereverItStands) {
  FakeBackend backend;
  // Lives outside the method because call.Result keeps a pointer to it, and the rows are read
  // after the method has returned. A local dataset would be gone by then. It is also reused by all
  // five runs.
  TRelayClientDataSet result;
  std::string position;
  std::vector<std::string> scrolled_to;
  backend.server.RegisterMethod("RelayDataModule.Positioned", [&](TRelayMethodCall& call) {
    ShowRows(result, backend.Table("Accounts"));
    // Taken off before the moves below, so that a watcher from an earlier run would not record the
    // method's own positioning.
    result.AfterScroll = nullptr;
    if (position == "first" || position == "watched") result.First();
    if (position == "third") {
      result.First();
      result.Next();
      result.Next();
    }
    if (position == "end") {
      // Last stands on the last row, and the Next after it goes past the end, where there is no
      // current row to send from. For "appended" none of these branches applies and the dataset
      // stays where ShowRows left it.
      result.Last();
      result.Next();
    }
    if (position == "watched") {
      // Set after First, so the method's own move is not recorded. Whatever is noted comes from
      // the sending of the reply.
      result.AfterScroll = [&](TDataSet& moved) {
        scrolled_to.push_back(moved.FieldByName("AccountNo").AsString());
      };
    }
    call.Result = &result;
  });
  std::vector<std::string> all;
  for (const auto& row : backend.Table("Accounts").rows) all.push_back(row[0].AsString());
  // The "third" run steps to the third row, so with fewer rows it would fall together with "end".
  ASSERT_GE(all.size(), 3u);
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  for (const char* where : {"appended", "first", "third", "end", "watched"}) {
    SCOPED_TRACE(where);
    position = where;
    scrolled_to.clear();
    TRelayClientDataSet sent;
    sent.SetSocket(&client);
    sent.SetServerMethod("RelayDataModule.Positioned");
    sent.Open();
    std::vector<std::string> rows;
    for (; !sent.Eof(); sent.Next()) rows.push_back(sent.FieldByName("AccountNo").AsString());
    EXPECT_EQ(rows, all);
    if (position == "watched") {
      ASSERT_FALSE(scrolled_to.empty());
      EXPECT_EQ(scrolled_to.front(), all.front()) << "the reply went to the first row";
    }
  }
}

// Goes through the named entry points of the server: a provider, a method with parameters, a call
// lacking one of them, an alias for the method, and a name that is not registered.
TEST(RelayLoopbackTest, ProviderAndServerMethodWithOutParameters) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet picklist;
  picklist.SetSocket(&client);
  // The blanks and the lower case are deliberate: the name must be found without regard to either.
  picklist.SetProviderName(" relaydatamodule.appicklist ");
  picklist.FetchParams();
  ASSERT_EQ(picklist.Params().Count(), 1);
  EXPECT_EQ(picklist.Params()[0].Name(), "sCategory");
  picklist.Params()[0].SetAsString("Titles");
  picklist.Open();
  EXPECT_EQ(picklist.RecordCount(), 2);

  TRelayClientDataSet accounts;
  accounts.SetSocket(&client);
  accounts.SetServerMethod("RelayDataModule.GetAccountRecords");
  // The parameters are created by hand here, as there is no statement from which names could be
  // read. For the provider above, FetchParams asked the server for them.
  for (const char* name : {"MethodType", "AccountParam", "CurrentUsername", "AccountField"}) {
    accounts.Params().CreateParam(ftString, name, ptInput);
  }
  accounts.Params().ParamByName("MethodType").SetAsString("AccountSearch");
  accounts.Params().ParamByName("AccountParam").SetAsString("South");
  accounts.Params().ParamByName("CurrentUsername").SetAsString("ALICE");
  accounts.Open();
  EXPECT_EQ(accounts.RecordCount(), 1);
  EXPECT_EQ(accounts.FieldByName("AccountNo").AsString(), "C3");
  // RowsFetched and SQL were not created by the client. They are results of the method, and they
  // come back into the same parameter list that carried the input.
  EXPECT_EQ(accounts.Params().ParamByName("RowsFetched").AsInteger(), 1);
  EXPECT_EQ(accounts.Params().ParamByName("SQL").AsString(), "AccountSearch for ALICE");

  TRelayClientDataSet missing;
  missing.SetSocket(&client);
  missing.SetServerMethod("RelayDataModule.GetAccountRecords");
  missing.Params().CreateParam(ftString, "MethodType", ptInput).SetAsString("All Accounts");
  try {
    missing.Open();
    FAIL() << "an absent parameter fails the call";
  } catch (const ERelayError& e) {
    // The call sends MethodType alone. The error names the parameter the method could not find, in
    // the server's own spelling, and it travels to the client with the prefix.
    EXPECT_EQ(e.Message(), "[Relay] Parameter Not Found:  currentusername ");
  }
  backend.server.RegisterServerProcedure("RelayFindKey", "RelayDataModule.GetAccountRecords");
  TRelayClientDataSet alias;
  alias.SetSocket(&client);
  alias.SetServerMethod("RelayFindKey");
  // Copies the inputs together with the two results of the earlier call, so the method also has to
  // cope with parameters it did not ask for.
  alias.Params().Assign(accounts.Params());
  alias.Open();
  EXPECT_EQ(alias.RecordCount(), 1) << "a server procedure name reaches its method";

  TRelayClientDataSet unknown;
  unknown.SetSocket(&client);
  unknown.SetServerMethod("RelayDataModule.NoSuchMethod");
  EXPECT_THROW(unknown.Open(), ERelayError);
}

// Sends an update, an insert that the backend refuses and a delete in one go, then corrects the
// refused row and sends them again. Either all three reach the table or none does, and the
// client's cache must agree with that.
TEST(RelayLoopbackTest, CachedChangesGoAsOneTransactionAllOrNothing) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  // The name is passed to the server as the name of the transaction, which is why the log reads
  // "BEGIN cdsAccounts".
  ds.SetName("cdsAccounts");
  ds.SetSocket(&client);
  // The table to write to and its key field. The generated statements use them: the row is found
  // by the old key value, and only changed columns are set.
  ds.UpdateTable = "Accounts";
  ds.PrimeFields = "AccountNo";
  ds.SetSQL("Select * from Accounts");
  ds.Open();
  ds.Edit();
  ds.FieldByName("AccountName").SetAsString("Acme Ltd");
  ds.Post();
  ds.Append();
  ds.FieldByName("AccountNo").SetAsString("D4");
  ds.FieldByName("AccountName").SetAsString("FAIL");  // the server refuses this row
  ds.Post();
  // The appended D4 is the last row, so one step back stands on C3.
  ds.Last();
  ds.Prior();
  ds.Delete();  // C3
  EXPECT_TRUE(ds.UpdatesPending());
  EXPECT_EQ(ds.ChangeCount(), 3);
  backend.log.clear();
  try {
    ds.ApplyUpdates();
    FAIL() << "the insert fails";
  } catch (const ERelayError& e) {
    EXPECT_NE(e.Message().find("Key violation"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().rfind("[Relay] ", 0), 0u);
  }
  EXPECT_EQ(
      backend.log,
      (std::vector<std::string>{
          "BEGIN cdsAccounts",
          "EXEC UPDATE Accounts SET AccountName = :AccountName WHERE AccountNo = :OLD_AccountNo",
          "EXEC INSERT INTO Accounts (AccountNo, AccountName) VALUES (:AccountNo, :AccountName)",
          "ROLLBACK"}));
  EXPECT_EQ(backend.Table("Accounts").rows[0][1].AsString(), "Acme")
      << "the first statement was rolled back";
  // The three changes must survive the failure, otherwise the user could not correct the bad row
  // and try again. The delete is not in the log above because the transaction stopped at the
  // insert.
  EXPECT_EQ(ds.ChangeCount(), 3) << "the cache is kept";

  // Finds the inserted row in the cache. Editing it must not add a fourth change: it stays one
  // insert, now with another name.
  ds.Locate("AccountNo", Variant("D4"), 0);
  ds.Edit();
  ds.FieldByName("AccountName").SetAsString("Delta");
  ds.Post();
  backend.log.clear();
  ds.ApplyUpdates();
  EXPECT_EQ(backend.log.front(), "BEGIN cdsAccounts");
  EXPECT_EQ(backend.log.back(), "COMMIT");
  // BEGIN, the three statements and COMMIT make five entries.
  EXPECT_EQ(backend.log.size(), 5u);
  EXPECT_FALSE(ds.UpdatesPending());
  const auto& rows = backend.Table("Accounts").rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].AsString(), "Acme Ltd");
  EXPECT_EQ(rows[1][0].AsString(), "B'2");
  EXPECT_EQ(rows[2][0].AsString(), "D4");
  EXPECT_EQ(rows[2][1].AsString(), "Delta");
  EXPECT_EQ(ds.RecordCount(), 3);
}

// Names of a dataset's rows in its order.
std::vector<std::string> Names(TRelayClientDataSet& ds, const char* field) {
  std::vector<std::string> names;
  // Moves the dataset through its rows and leaves it at the end. Checks of the current row have to
  // come before a call, and an edit afterwards has to find its row again.
  for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName(field).AsString());
  return names;
}

// A sorted view whose rows are sent as they are posted stays as a whole sort orders it: rows
// applied keep their places, and a key the server gave (an auto-increment value) or an edit moved
// is sorted in.
TEST(RelayLoopbackTest, RowsAppliedAsTheyArePostedKeepASortedViewInOrder) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.UpdateTable = "Accounts";
  ds.PrimeFields = "AccountNo";
  ds.SetSQL("Select * from Accounts");
  ds.Open();
  ds.SortOnFields("AccountName");
  // The reference order: the same table fetched into a new dataset and sorted as a whole. It reads
  // from the server, so it can agree only after ApplyUpdates has sent the new row.
  auto whole_sort = [&] {
    TRelayClientDataSet fetched;
    fetched.SetSocket(&client);
    fetched.SetSQL("Select * from Accounts");
    fetched.Open();
    fetched.SortOnFields("AccountName");
    return Names(fetched, "AccountNo");
  };
  // "Apex" comes twice, so two rows tie on the sort key. Their order must also match that of a
  // whole sort.
  const char* names[] = {"Delta", "Apex", "Kilo", "Apex", "Brick"};
  for (int i = 0; i < 5; ++i) {
    ds.Append();
    ds.FieldByName("AccountNo").SetAsString("N" + std::to_string(i));
    ds.FieldByName("AccountName").SetAsString(names[i]);
    ds.Post();
    ds.ApplyUpdates();
    // After the apply the current row must still be the one just appended. This has to be checked
    // before Names moves the dataset.
    EXPECT_EQ(ds.FieldByName("AccountNo").AsString(), "N" + std::to_string(i));
    EXPECT_EQ(Names(ds, "AccountNo"), whole_sort()) << "row " << i;
  }
  // Needed because Names has left the dataset at its end. The new name "Zulu" sorts after the
  // others, so the row has to leave its old place.
  ASSERT_TRUE(ds.Locate("AccountNo", Variant("A1"), 0));
  ds.Edit();
  ds.FieldByName("AccountName").SetAsString("Zulu");
  ds.Post();
  ds.ApplyUpdates();
  EXPECT_EQ(Names(ds, "AccountNo"), whole_sort()) << "after an edit of the key";

  TRelayClientDataSet notes;
  notes.SetSocket(&client);
  notes.UpdateTable = "Notes";
  notes.PrimeFields = "NoteID";
  notes.SetSQL("Select * from Notes");
  notes.Open();
  // The sort key is the value the server assigns. A row is posted without it and gets it only
  // during the apply, so its place in the view has to be found again at that point.
  notes.SortOnFields("NoteID", true);
  for (const char* text : {"first", "second", "third"}) {
    notes.Append();
    notes.FieldByName("Text").SetAsString(text);
    notes.Post();
    notes.ApplyUpdates();
  }
  EXPECT_EQ(Names(notes, "Text"), (std::vector<std::string>{"third", "second", "first"}))
      << "sorted by the values the server gave";
}

// A filtered dataset opened again on the same statement matches its fields to the reply's
// columns once; a statement whose reply has the columns in another order is matched anew.
TEST(RelayLoopbackTest, AFilterReadsTheRightColumnsAcrossOpenings) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.SetSQL("Select * from Accounts");
  ds.SetFilter("Region = 'South'");
  ds.SetFiltered(true);
  // The first opening has to match the filter's field names to columns, the later ones can reuse
  // that match. The result must be the same three times.
  for (int opening = 0; opening < 3; ++opening) {
    ds.Open();
    EXPECT_EQ(Names(ds, "AccountNo"), std::vector<std::string>{"C3"}) << "opening " << opening;
    ds.Close();
  }
  // The same text, the columns now in another order.
  testing::FakeTable& accounts = backend.Table("Accounts");
  // Columns and values are reversed together, so the table says the same as before but Region
  // stands elsewhere. A match kept from the earlier openings would now compare "South" with the
  // values of another column.
  std::reverse(accounts.columns.begin(), accounts.columns.end());
  for (auto& row : accounts.rows) std::reverse(row.begin(), row.end());
  ds.Open();
  EXPECT_EQ(Names(ds, "AccountNo"), std::vector<std::string>{"C3"});
  ds.Refresh();
  EXPECT_EQ(Names(ds, "AccountNo"), std::vector<std::string>{"C3"});
}

// Covers two settings of EditMode: emAfterPost, in which Post and Delete write to the server at
// once, and emCachedProvider, in which changes wait for ApplyUpdates and belong to a provider.
TEST(RelayLoopbackTest, AfterPostAndCachedProviderModes) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.EditMode = emAfterPost;
  ds.UpdateTable = "Accounts";
  ds.PrimeFields = "AccountNo";
  ds.SetSQL("Select * from Accounts");
  ds.Open();
  ds.Edit();
  ds.FieldByName("Credit").SetAsFloat(99);
  ds.Post();
  EXPECT_FALSE(ds.UpdatesPending());
  EXPECT_DOUBLE_EQ(backend.Table("Accounts").rows[0][3].AsFloat(), 99);
  ds.Edit();
  ds.FieldByName("AccountName").SetAsString("FAIL");
  EXPECT_THROW(ds.Post(), ERelayError);
  // The edit is not lost when the server refuses it: the row stays open, so the user can correct
  // it or, as here, cancel and get the fetched value back.
  EXPECT_EQ(ds.State(), dsEdit) << "a refused post stays in edit mode";
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("AccountName").AsString(), "Acme");
  ds.Delete();
  EXPECT_EQ(backend.Table("Accounts").rows.size(), 2u);

  TRelayClientDataSet picklist;
  picklist.SetSocket(&client);
  // No UpdateTable or PrimeFields are set on this dataset, yet the statement in the log names the
  // table and its key. The dataset has no name either, hence the blank after BEGIN.
  picklist.EditMode = emCachedProvider;
  picklist.SetProviderName("RelayDataModule.APPicklist");
  picklist.Open();
  ASSERT_TRUE(picklist.Locate("PicklistID", Variant("P2"), 0));
  picklist.Edit();
  picklist.FieldByName("Value").SetAsString("Mrs");
  picklist.Post();
  backend.log.clear();
  picklist.ApplyUpdates();
  EXPECT_EQ(
      backend.log,
      (std::vector<std::string>{
          "BEGIN ", "EXEC UPDATE Picklist SET Value = :Value WHERE PicklistID = :OLD_PicklistID",
          "COMMIT"}));
  EXPECT_EQ(backend.Table("Picklist").rows[1][2].AsString(), "Mrs");
}

// Without fetching on demand a value left on the server reads empty, is never sent as changed,
// and comes only when asked for by name.
TEST(RelayLoopbackTest, BlobsLeftOnTheServerWithoutFetchingOnDemand) {
  // The memo column Notes is the value left on the server, as FetchMemos is not set. The backend's
  // log shows whether a blob was fetched: it has to stay empty until FetchValue.
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.UpdateTable = "Accounts";
  ds.PrimeFields = "AccountNo";
  ds.FetchOnDemand = false;
  ds.SetSQL("Select * from Accounts");
  ds.Open();
  ds.Next();  // B'2
  backend.log.clear();
  TField& notes = ds.FieldByName("Notes");
  EXPECT_FALSE(ds.IsFetched(notes));
  EXPECT_TRUE(ds.IsFetched(ds.FieldByName("AccountName")));
  // Reads as empty text and does not fetch. IsFetched is what tells a value left behind from one
  // that really is empty.
  EXPECT_EQ(notes.AsString(), "");
  EXPECT_TRUE(backend.log.empty()) << "nothing fetched";
  ds.Edit();
  ds.FieldByName("AccountName").SetAsString("Renamed");
  ds.Post();
  ds.ApplyUpdates();
  // BEGIN, one UPDATE and COMMIT, so entry 1 is the statement. If Notes were in it, the empty text
  // shown on the client would overwrite the note on the server.
  ASSERT_EQ(backend.log.size(), 3u);
  EXPECT_EQ(backend.log[1].find("Notes"), std::string::npos) << backend.log[1];
  EXPECT_EQ(backend.Table("Accounts").rows[1][6].AsString(), "second note");
  // Asked for by name, the value comes once and counts as held.
  backend.log.clear();
  ds.FetchValue(notes);
  EXPECT_TRUE(ds.IsFetched(notes));
  EXPECT_EQ(notes.AsString(), "second note");
  // The key B'2 is written as a literal with its apostrophe doubled, giving 'B''2'.
  EXPECT_EQ(backend.log, std::vector<std::string>{"BLOB Accounts.Notes Where AccountNo = 'B''2'"});
}

// Runs ready-made statements under a name, with no rows involved; the dataset only lends its
// socket. The second list fails at its second statement, and the first one has to be rolled back
// with it.
TEST(RelayLoopbackTest, NamedStatementListsRunAsOneTransaction) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet carrier;
  carrier.SetSocket(&client);
  carrier.ExecSQLList("AuditDeletes", {"Delete From Contacts Where ContactNo = 'AB''12'",
                                       "Delete From Accounts Where AccountNo = 'A1'"});
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{
                "BEGIN AuditDeletes", "EXEC Delete From Contacts Where ContactNo = 'AB''12'",
                "EXEC Delete From Accounts Where AccountNo = 'A1'", "COMMIT"}));
  backend.log.clear();
  try {
    carrier.ExecSQLList("AuditDeletes", {"Delete From X", "Delete From FAIL"});
    FAIL();
  } catch (const ERelayError& e) {
    EXPECT_EQ(e.Message().rfind("[Relay] ", 0), 0u);
  }
  EXPECT_EQ(backend.log.back(), "ROLLBACK");
}

// Four separate parts on one connection: a memo fetched when it is read, memos sent along with the
// rows, a hook that writes the key of a fetch, and keys assigned by the server.
TEST(RelayLoopbackTest, BlobsOnDemandAndAutoIncrementValues) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.UpdateTable = "Accounts";
  ds.PrimeFields = "AccountNo";
  ds.SetSQL("Select * from Accounts");
  ds.Open();
  ds.Next();  // B'2
  backend.log.clear();
  // Whether the value is NULL is known from the rows, so asking costs no request. The third row's
  // note further down really is NULL.
  EXPECT_FALSE(ds.FieldByName("Notes").IsNull()) << "a value left on the server is not null";
  EXPECT_TRUE(backend.log.empty()) << "asking for null does not fetch";
  EXPECT_EQ(ds.FieldByName("Notes").AsString(), "second note");
  EXPECT_EQ(backend.log, std::vector<std::string>{"BLOB Accounts.Notes Where AccountNo = 'B''2'"});
  EXPECT_EQ(ds.FieldByName("Notes").AsString(), "second note");
  // The second read is served from the value already held; the log has not grown.
  EXPECT_EQ(backend.log.size(), 1u) << "fetched once";
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("Notes").IsNull());

  TRelayClientDataSet with_memos;
  with_memos.SetSocket(&client);
  with_memos.UpdateTable = "Accounts";
  with_memos.PrimeFields = "AccountNo";
  with_memos.FetchMemos = true;
  with_memos.SetSQL("Select * from Accounts");
  with_memos.Open();
  backend.log.clear();
  EXPECT_EQ(with_memos.FieldByName("Notes").AsString(), "first note");
  EXPECT_TRUE(backend.log.empty()) << "memos came with the rows";

  // The socket's literal hook writes the key of the fetch.
  client.OnCustomSQLSyntax = [](TRelayClientSocket&, TDataSet*, TField& field, std::string& text,
                                bool& handled) {
    if (field.FieldName() == "AccountNo") {
      // Deliberately the wrong key for the row it is used on. Setting handled makes the socket
      // take this text in place of the literal it would build.
      text = "'A1'";
      handled = true;
    }
  };
  TRelayClientDataSet hooked;
  hooked.SetSocket(&client);
  hooked.UpdateTable = "Accounts";
  hooked.PrimeFields = "AccountNo";
  hooked.SetSQL("Select * from Accounts where Region = :r");
  hooked.Params()[0].SetAsString("North");
  hooked.Open();
  hooked.Next();
  backend.log.clear();
  // The current row is B'2, but the hook wrote the key of A1, so the first note comes back. That
  // proves the hook's text was really used.
  EXPECT_EQ(hooked.FieldByName("Notes").AsString(), "first note");
  EXPECT_EQ(backend.log, std::vector<std::string>{"BLOB Accounts.Notes Where AccountNo = 'A1'"});
  client.OnCustomSQLSyntax = nullptr;

  TRelayClientDataSet notes;
  notes.SetSocket(&client);
  notes.UpdateTable = "Notes";
  notes.PrimeFields = "NoteID";
  notes.SetSQL("Select * from Notes");
  notes.Open();
  notes.Append();
  notes.FieldByName("Text").SetAsString("hello");
  notes.Post();
  notes.Append();
  notes.FieldByName("Text").SetAsString("world");
  notes.Post();
  backend.log.clear();
  notes.ApplyUpdates();
  // Entries 0 and 1 are the BEGIN and the first INSERT, so the new key is asked for right after
  // the row that caused it. The two rows then hold 100 and 101 in the order they were appended.
  EXPECT_EQ(backend.log[2], "AUTOINC Notes.NoteID");
  notes.First();
  EXPECT_EQ(notes.FieldByName("NoteID").AsInteger(), 100);
  notes.Next();
  EXPECT_EQ(notes.FieldByName("NoteID").AsInteger(), 101);
  EXPECT_EQ(backend.Table("Notes").rows.size(), 2u);
}

// Passes the messages that are not selects in both directions over one connection: utility
// information, table metadata, a broadcast, coded parameter lists and a coded message.
TEST(RelayLoopbackTest, MetadataBroadcastUtilityAndCodedParameterList) {
  FakeBackend backend;
  TRelayClientSocket client;
  std::vector<std::string> broadcasts, utility;
  // Keeps copies of the lists, because the handler receives its parameters by reference and they
  // are examined after it has returned.
  std::vector<std::pair<int, TParams>> lists;
  client.OnServerBroadcast = [&](TRelayClientSocket&, const std::string& text) {
    broadcasts.push_back(text);
  };
  client.OnServerUtilityInfoEvent = [&](TRelayClientSocket&, int code, const std::string& info) {
    utility.push_back(std::to_string(code) + ":" + info);
  };
  client.OnCodedParamList = [&](TRelayClientSocket&, int id, const TParams& params) {
    lists.emplace_back(id, params);
  };
  // The request is made from within the connect event. Its answer comes as an event of its own and
  // may arrive after Connect has returned, so the next lines wait for it.
  client.OnConnect = [](TRelayClientSocket& s) { s.ServerUtilityRequest(14); };
  ASSERT_TRUE(backend.Connect(client));
  ASSERT_TRUE(WaitUntil([&] { return !utility.empty(); }));
  EXPECT_EQ(utility[0].rfind("14:ServerName=RelayMarlServer", 0), 0u);

  TRelayClientDataSet tables;
  tables.SetSocket(&client);
  tables.FetchMetaData(kMetaTables);
  EXPECT_EQ(tables.RecordCount(), 3);
  EXPECT_EQ(tables.FieldByName("Table Name").AsString(), "ACCOUNTS");

  backend.server.Broadcast("Server going down at 5");
  ASSERT_TRUE(WaitUntil([&] { return !broadcasts.empty(); }));
  EXPECT_EQ(broadcasts, std::vector<std::string>{"Server going down at 5"});

  TParams params;
  params.CreateParam(ftString, "Rights", ptInput).SetAsString("FullAccessRights");
  params.CreateParam(ftString, "Strategic", ptInput).SetAsString("AllowStrategicEditing");
  params.CreateParam(ftString, "ToDo", ptInput).SetAsString("DeleteToDoHistoryYes");
  params.CreateParam(ftString, "Forecasts", ptInput).SetAsString("AccessAllForecasts");
  // One value that is not text, to show that each parameter travels with its own type. 46000.5 is
  // noon of its day, so a loss of the time part would show.
  params.CreateParam(ftDateTime, "Clock", ptInput).SetAsDateTime(46000.5);
  params.CreateParam(ftString, "Reports", ptInput).SetAsString("ReportOnlineYes");
  ASSERT_EQ(backend.server.Clients().size(), 1u);
  backend.server.SendCodedParamList(*backend.server.Clients()[0], 1000, params);
  ASSERT_TRUE(WaitUntil([&] { return !lists.empty(); }));
  EXPECT_EQ(lists[0].first, 1000);
  const TParams& got = lists[0].second;
  ASSERT_EQ(got.Count(), 6);
  EXPECT_EQ(got[0].AsString(), "FullAccessRights");
  EXPECT_EQ(got[3].AsString(), "AccessAllForecasts");
  EXPECT_EQ(got[4].DataType(), ftDateTime);
  EXPECT_DOUBLE_EQ(got[4].AsDateTime(), 46000.5);
  EXPECT_EQ(got[5].AsString(), "ReportOnlineYes");

  std::vector<std::string> server_lists;
  backend.server.OnCodedParamList = [&](TRelayServerSocket&, TRelayServerClient& c, int id,
                                        const TParams& p) {
    server_lists.push_back(c.UserName() + " " + std::to_string(id) + " " + p[0].AsString());
  };
  client.SendCodedParamList(7, params);
  ASSERT_TRUE(WaitUntil([&] { return !server_lists.empty(); }));
  EXPECT_EQ(server_lists[0], "ALICE 7 FullAccessRights");

  std::vector<std::string> coded;
  backend.server.OnCodedMessage = [&](TRelayServerSocket&, TRelayServerClient&, int id,
                                      const std::string& m) {
    coded.push_back(std::to_string(id) + " " + m);
  };
  client.SendCodedMessage(1002, "trim");
  ASSERT_TRUE(WaitUntil([&] { return !coded.empty(); }));
  EXPECT_EQ(coded[0], "1002 trim");
}

// A session whose number tells which one it is. Sessions are numbered in the order the handlers
// below create them, so a list of numbers shows who was served by which.
struct DataModule : TRelaySession {
  explicit DataModule(int n) : number(n) {}
  int number;
};

// Runs the same three selects under two threading models and compares which session served them.
// Then it lets the server clear up its sessions in the way that suits the model.
TEST(RelayLoopbackTest, SessionModelsSupplyAndTrimSessions) {
  for (TRelayThreadingModel model : {tmPersistentSessions, tmPooledSessions}) {
    SCOPED_TRACE(model == tmPersistentSessions ? "per client" : "pooled");
    FakeBackend backend;
    backend.server.ThreadingModel = model;
    backend.server.PoolSize = 3;
    int created = 0;
    std::vector<int> served;
    backend.server.ThreadedDBSupplySession = [&](TRelayServerSocket& s, TRelayServerClient&,
                                                 std::unique_ptr<TRelaySession>& session) {
      // Taking the pool's lock here would hang if the server held it while calling, as a
      // std::mutex cannot be locked twice by one thread. The test thus holds the server to calling
      // this handler without the lock.
      std::lock_guard<std::mutex> lock(s.SessionPool().Lock());  // the supply may look at the pool
      session = std::make_unique<DataModule>(++created);
    };
    backend.server.OnClientDBLogin = [&](TRelayServerSocket&, const std::string& user,
                                         const std::string&, const std::string&, bool& verified,
                                         std::unique_ptr<TRelaySession>& session) {
      verified = user == "ALICE";
      session = std::make_unique<DataModule>(++created);
    };
    backend.server.ThreadedDBSupplyQuery = [&](TRelayServerSocket&, TRelayServerClient& c,
                                               TRelayDBAction, const std::string&, bool,
                                               TDataSet*& query, TRelaySelectOptions) {
      // The cast relies on both handlers above creating DataModule objects and nothing else.
      served.push_back(static_cast<DataModule*>(c.Session())->number);
      query = &backend.query;
    };
    backend.server.OnCodedMessage = [](TRelayServerSocket& s, TRelayServerClient&, int id,
                                       const std::string&) {
      // The codes 1001 and 1002 belong to this test: one removes sessions whose client is gone,
      // the other trims the pool to two idle ones. The work is done under the pool's lock.
      std::lock_guard<std::mutex> lock(s.SessionPool().Lock());
      if (id == 1001) s.SessionPool().PurgeDeadSessions();
      if (id == 1002 && s.SessionPool().Count() > 2) s.SessionPool().TrimIdleSessions(2);
    };
    // Held by pointer so that this client can be destroyed in the middle of the test while the
    // second stays connected.
    auto first = std::make_unique<TRelayClientSocket>();
    TRelayClientSocket second;
    ASSERT_TRUE(backend.Connect(*first));
    ASSERT_TRUE(backend.Connect(second));
    for (TRelayClientSocket* s : {first.get(), &second, first.get()}) {
      TRelayClientDataSet ds;
      ds.SetSocket(s);
      ds.SetSQL("Select * from Accounts");
      ds.Open();
      EXPECT_EQ(ds.RecordCount(), 3);
    }
    if (model == tmPersistentSessions) {
      // The order of requests is first, second, first, so 1, 2, 1 means that the third request got
      // the same session as the first.
      EXPECT_EQ(served, (std::vector<int>{1, 2, 1})) << "each client keeps its own session";
      first.reset();
      ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 1; }));
      EXPECT_EQ(backend.server.SessionPool().Count(), 2) << "a dead session waits for the purge";
      second.SendCodedMessage(1001, "");
      // Two sessions became one: the purge took the one left by the destroyed client and kept that
      // of the client that asked.
      ASSERT_TRUE(WaitUntil([&] { return backend.server.SessionPool().Count() == 1; }));
    } else {
      // PoolSize is 3 and two clients connected, so the third session was made for the pool, not
      // for a client. The requests come one after another, so session 1 is idle again each time
      // and serves all three.
      EXPECT_EQ(created, 3) << "the pool is filled to its size";
      EXPECT_EQ(served, (std::vector<int>{1, 1, 1})) << "an idle pooled session serves everyone";
      second.SendCodedMessage(1002, "");
      ASSERT_TRUE(WaitUntil([&] { return backend.server.SessionPool().Count() == 2; }));
    }
  }
}

}  // namespace
}  // namespace dorvik

namespace dorvik {
namespace {

// Each case makes one server handler throw and checks the text that reaches the client. The
// expected texts differ by where it failed: supplying the query adds "DBSupplyQuery", metadata
// adds "MetaData Error:", and the other two carry just the common prefix.
TEST(RelayLoopbackTest, HandlerFailuresReachTheClientWithTheirPrefixes) {
  struct Case {
    const char* name;
    // Applied to a backend made for this case alone, so a broken handler does not carry over into
    // the next one.
    std::function<void(FakeBackend&)> break_it;
    std::function<void(TRelayClientSocket&)> request;
    std::string expected;
  } cases[] = {
      {"query supply",
       [](FakeBackend& b) {
         b.server.ThreadedDBSupplyQuery = [](TRelayServerSocket&, TRelayServerClient&,
                                             TRelayDBAction, const std::string&, bool, TDataSet*&,
                                             TRelaySelectOptions) { throw Exception("no query"); };
       },
       [](TRelayClientSocket& s) {
         TRelayClientDataSet ds;
         ds.SetSocket(&s);
         ds.SetSQL("Select * from Accounts");
         ds.Open();
       },
       "[Relay] DBSupplyQuery no query"},
      {"metadata",
       [](FakeBackend& b) {
         b.server.OnFetchMetaData = [](TRelayServerSocket&, TRelayServerClient&, int,
                                       const std::string&, const std::string&, const std::string&) {
           throw Exception("Table does not exist");
         };
       },
       [](TRelayClientSocket& s) {
         TRelayClientDataSet ds;
         ds.SetSocket(&s);
         ds.FetchMetaData(kMetaFields, "Nope");
       },
       "[Relay] MetaData Error: Table does not exist"},
      {"transaction begin",
       [](FakeBackend& b) {
         b.server.OnTransactionBegin = [](TRelayServerSocket&, TRelayServerClient&, TRelaySession*,
                                          const std::string&) {
           throw Exception("database locked");
         };
       },
       [](TRelayClientSocket& s) {
         TRelayClientDataSet ds;
         ds.SetSocket(&s);
         ds.ExecSQLList("List", {"Delete From X"});
       },
       "[Relay] database locked"},
      {"SQL select",
       [](FakeBackend& b) {
         b.server.OnSubmitSQL = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                   const std::string&, const std::string&, TRelaySelectOptions,
                                   const TParams&) { throw Exception("Invalid use of keyword"); };
       },
       [](TRelayClientSocket& s) {
         TRelayClientDataSet ds;
         ds.SetSocket(&s);
         ds.SetSQL("Select from");
         ds.Open();
       },
       "[Relay] Invalid use of keyword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    c.break_it(backend);
    TRelayClientSocket client;
    ASSERT_TRUE(backend.Connect(client));
    try {
      c.request(client);
      // Records the failure without leaving the test, so the check of the connection below and the
      // remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ERelayError& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
    EXPECT_TRUE(client.Active()) << "a failed request keeps the connection";
  }
}

}  // namespace
}  // namespace dorvik

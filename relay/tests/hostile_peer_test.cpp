// The server socket under hostile peers on loopback: what it decodes before a login, bombs after
// one, time-outs, caps on connections and on what a connection holds, descriptors running out,
// a crowd of idle and half-sending peers beside a real client, and the proof of the
// installation's secret against squatters, replays and reflections.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <memory>

#include "relay/relay_messages.h"
#include "relay/relay_proof.h"
#include "relay/tests/relay_fixture.h"
#include "relay/wire_format.h"

namespace dorvik {
namespace {

using testing::FakeBackend;
using testing::FakeTimers;
using testing::Holds;
using testing::RawPeer;
using testing::Squatter;
using testing::WaitUntil;

const bool kAppReady = (testing::App(), true);

int Pending(TRelayServerSocket& server) {
  int n = 0;
  for (TRelayServerClient* c : server.Clients()) n += c->Verified() ? 0 : 1;
  return n;
}

// A coded parameter list whose one value is `arrays` arrays of `nulls` nulls each: a small
// frame once compressed, a great many objects once decoded.
std::vector<std::uint8_t> BombBody(int arrays, std::uint32_t nulls) {
  TRelayWireWriter w;
  w.I32(250);
  w.U32(static_cast<std::uint32_t>(arrays));
  for (int a = 0; a < arrays; ++a) {
    w.Str("P");
    w.U8(ftString);
    w.U8(ptInput);
    w.U8(relay_wire::kTagArray);
    w.U32(nulls);
    for (std::uint32_t i = 0; i < nulls; ++i) w.U8(relay_wire::kTagNull);
  }
  return w.Take();
}

// A client that keeps asking while hostile peers do their worst.
struct RealClient {
  TRelayClientSocket socket;
  int answered = 0;
  explicit RealClient(FakeBackend& backend) { EXPECT_TRUE(backend.Connect(socket)); }
  // One request; true when its rows came back whole.
  bool Ask() {
    TRelayClientDataSet ds;
    ds.SetSocket(&socket);
    ds.SetSQL("Select * from Accounts");
    ds.Open();
    if (ds.RecordCount() != 3 || ds.FieldByName("AccountNo").AsString() != "A1") return false;
    ++answered;
    return true;
  }
};

TEST(RelayHostilePeerTest, NothingButALoginIsDecodedBeforeALogin) {
  FakeBackend backend;
  RealClient real(backend);

  // A request before a login is refused without being read: a body that would not decode
  // gets the refusal, not a protocol error.
  RawPeer early(backend.Port());
  ASSERT_TRUE(early.WaitConnected());
  std::vector<std::uint8_t> junk(100, 0xEE);
  early.Write(EncodeRelayFrame(rmSubmitSQL, 7, junk, false));
  ASSERT_TRUE(early.WaitFrames(1));
  EXPECT_EQ(early.Frames()[0].kind, rmErrorReply);
  EXPECT_EQ(early.Frames()[0].request_id, 7u);
  EXPECT_FALSE(early.Closed());
  EXPECT_EQ(backend.submit_count, 0);

  std::vector<std::uint8_t> long_header =
      EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(5000), false);
  long_header.resize(relay_wire::kHeaderSize);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      // A few KB compressed, about a million values decoded.
      {"compressed bomb", EncodeRelayFrame(rmCodedParamList, 1, BombBody(16, 65536), true)},
      {"header of a long frame", long_header},
      {"login inflating too far",
       EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(100000, 'a'), true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(backend.Port());
    ASSERT_TRUE(peer.WaitConnected());
    peer.Write(c.bytes);
    EXPECT_TRUE(peer.WaitClosed()) << "the peer is closed";
    EXPECT_TRUE(real.Ask()) << "the real client is still served";
  }
  // Closings before a login are told one, then counted: the first of these is told.
  EXPECT_TRUE(std::any_of(
      backend.server_messages.begin(), backend.server_messages.end(),
      [](const std::string& m) { return m.find("longer than allowed") != std::string::npos; }));
  EXPECT_FALSE(early.Closed());
  EXPECT_LT(backend.server.BufferedBytes(), std::size_t{relay_wire::kMaxLoginFrameBody});
}

TEST(RelayHostilePeerTest, BombsAfterALoginCloseThatConnectionOnly) {
  FakeBackend backend;
  backend.server.MaxRequestItems = 100000;
  RealClient real(backend);
  int coded = 0;
  backend.server.OnCodedParamList = [&](TRelayServerSocket&, TRelayServerClient&, int,
                                        const TParams&) { ++coded; };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    bool compress;
  } cases[] = {
      {"more items than a request may hold", BombBody(2, 60000), true},
      {"an array longer than allowed", BombBody(1, relay_wire::kMaxArrayItems + 1), true},
      {"a body that does not decode", std::vector<std::uint8_t>(300, 0xEE), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(backend.Port());
    ASSERT_TRUE(peer.WaitConnected());
    peer.LogIn();
    ASSERT_TRUE(peer.WaitFrames(1));
    ASSERT_EQ(peer.Frames()[0].kind, rmLoginReply);
    peer.Write(EncodeRelayFrame(rmCodedParamList, 0, c.body, c.compress));
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_TRUE(real.Ask());
  }
  EXPECT_EQ(coded, 0);
  RawPeer fits(backend.Port());
  ASSERT_TRUE(fits.WaitConnected());
  fits.LogIn();
  fits.Write(EncodeRelayFrame(rmCodedParamList, 0, BombBody(1, 60000), true));
  ASSERT_TRUE(WaitUntil([&] { return coded == 1; })) << "a request within the limits is served";
  EXPECT_FALSE(fits.Closed());
}

TEST(RelayHostilePeerTest, LoginAndIdleTimeOutsCloseConnections) {
  FakeTimers server_timers, client_timers;
  FakeBackend backend;
  backend.server.SetTimerFactory(server_timers.Factory());
  backend.server.LoginTimeout = 20000;
  backend.server.IdleTimeout = 600000;

  RawPeer silent(backend.Port());
  ASSERT_TRUE(silent.WaitConnected());
  ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 1; }));
  TRelayClientSocket client;
  client.SetTimerFactory(client_timers.Factory());
  client.KeepAliveInterval = 45000;
  ASSERT_TRUE(backend.Connect(client));
  EXPECT_EQ(server_timers.FireAll(20000), 1) << "only the silent peer waits for its login";
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(client.Active());

  // The client's keep-alive restarts the server's idle time-out.
  testing::FakeTimers::Timer* idle = nullptr;
  for (auto* t : server_timers.timers_) {
    if (t->armed_ && t->msec_ == 600000) idle = t;
  }
  ASSERT_NE(idle, nullptr);
  int starts = idle->starts_;
  ASSERT_EQ(client_timers.FireAll(45000), 1) << "a quiet client sends a keep-alive";
  ASSERT_TRUE(WaitUntil([&] { return idle->starts_ > starts; }));
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client_timers.FireAll(45000), 1) << "and keeps doing so";

  std::vector<std::string> seen;
  client.OnDisconnect = [&](TRelayClientSocket&) { seen.push_back("disconnect"); };
  EXPECT_EQ(server_timers.FireAll(600000), 1);
  ASSERT_TRUE(WaitUntil([&] { return !client.Active(); })) << "an idle client is closed";
  EXPECT_EQ(seen, std::vector<std::string>{"disconnect"});
  EXPECT_EQ(backend.server.ClientCount(), 0);

  // A client refused and closed for not logging in in time connects again to log in again.
  TRelayClientSocket refused;
  refused.SetTimerFactory(client_timers.Factory());
  std::vector<bool> verdicts;
  refused.OnLoginAttempt = [&](TRelayClientSocket&, bool v) { verdicts.push_back(v); };
  refused.Port = backend.Port();
  refused.LoginMode = lmLoginNoDialog;
  refused.UserName = "ALICE";
  refused.Password = "wrong";
  refused.Open();
  ASSERT_TRUE(WaitUntil([&] { return verdicts.size() == 1; }));
  EXPECT_EQ(server_timers.FireAll(20000), 1);
  ASSERT_TRUE(WaitUntil([&] { return !refused.Connected(); }));
  refused.Password = "secret";
  refused.Login();
  ASSERT_TRUE(WaitUntil([&] { return refused.Active(); }));
  EXPECT_EQ(verdicts, (std::vector<bool>{false, true}));

  // A user slower than the login time-out: the answers go on a new connection, asked once.
  TRelayClientSocket slow;
  slow.SetTimerFactory(client_timers.Factory());
  slow.Port = backend.Port();
  slow.LoginMode = lmLoginDialog;
  int asked = 0;
  slow.LoginDialog = [&](TRelayClientSocket&, std::string& user, std::string& password) {
    ++asked;
    EXPECT_EQ(server_timers.FireAll(20000), 1);
    EXPECT_TRUE(WaitUntil([&] { return !slow.Connected(); }));
    user = "ALICE";
    password = "secret";
    return true;
  };
  slow.Open();
  ASSERT_TRUE(WaitUntil([&] { return slow.Active(); }));
  EXPECT_EQ(asked, 1);
}

TEST(RelayHostilePeerTest, ConnectionCapsCloseTheLongestSilentThenTheLongestWaiting) {
  FakeTimers server_timers;
  FakeBackend backend;
  backend.server.SetTimerFactory(server_timers.Factory());
  backend.server.MaxPendingLogins = 3;
  backend.server.MaxConnections = 5;
  RealClient first(backend);
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = "MALLORY";
  std::vector<std::uint8_t> half = EncodeRelayFrame(rmLogin, 1, EncodeRequest(login), false);
  half.resize(half.size() / 2);
  auto speak = [&](RawPeer& peer) {
    std::size_t before = backend.server.BufferedBytes();
    peer.Write(half);
    ASSERT_TRUE(WaitUntil([&] { return backend.server.BufferedBytes() > before; }));
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(std::make_unique<RawPeer>(backend.Port()));
    ASSERT_TRUE(peers.back()->WaitConnected());
    ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 2 + std::min(i, 2); }));
    if (i == 0) speak(*peers[0]);  // in the middle of logging in
  }
  EXPECT_TRUE(peers[1]->WaitClosed()) << "the longest waiting without a word makes room";
  EXPECT_FALSE(peers[0]->Closed()) << "not one that is logging in";
  EXPECT_FALSE(peers[2]->Closed());
  EXPECT_EQ(Pending(backend.server), 3);

  RealClient second(backend);  // waits like the others, then logs in
  EXPECT_TRUE(peers[2]->WaitClosed());
  EXPECT_FALSE(peers[0]->Closed());
  EXPECT_EQ(Pending(backend.server), 2);
  EXPECT_EQ(backend.server.ClientCount(), 4);

  // When every one waiting has spoken, the one that waited longest goes.
  backend.server.MaxConnections = 0;
  speak(*peers[3]);
  RawPeer third(backend.Port());
  ASSERT_TRUE(third.WaitConnected());
  ASSERT_TRUE(WaitUntil([&] { return Pending(backend.server) == 3; }));
  speak(third);
  RawPeer fourth(backend.Port());
  ASSERT_TRUE(fourth.WaitConnected());
  EXPECT_TRUE(peers[0]->WaitClosed());
  EXPECT_FALSE(peers[3]->Closed());
  EXPECT_FALSE(third.Closed());

  // Full of verified clients: a newcomer is closed at once.
  backend.server.MaxPendingLogins = 0;
  backend.server.MaxConnections = 2;
  for (auto& p : peers) p->Socket().abort();
  third.Socket().abort();
  fourth.Socket().abort();
  ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 2; }));
  // A minute without closings, so that the next is told at once.
  while (server_timers.FireAll(60000) > 0) {
  }
  RawPeer late(backend.Port());
  EXPECT_TRUE(late.WaitClosed());
  EXPECT_EQ(backend.server.ClientCount(), 2);
  EXPECT_NE(backend.server_messages.back().find("Too many connections: refused"),
            std::string::npos);
  EXPECT_TRUE(first.Ask());
  EXPECT_TRUE(second.Ask());
}

TEST(RelayHostilePeerTest, ClientsThatDoNotReadAreNotServedFurther) {
  FakeBackend backend;
  backend.server.Compression = false;
  // Each answer is about a megabyte.
  testing::FakeTable big;
  big.columns = {{"Text", ftMemo, 0, false}};
  for (int i = 0; i < 16; ++i) big.rows.push_back({Variant(std::string(64 * 1024, 'a' + i))});
  backend.tables["BIG"] = big;
  RealClient real(backend);
  RawPeer greedy(backend.Port());
  ASSERT_TRUE(greedy.WaitConnected());
  greedy.LogIn();
  ASSERT_TRUE(greedy.WaitFrames(1));
  greedy.Socket().setReadBufferSize(1);  // reads nothing more
  int before = backend.submit_count;
  TRelayRequest select;
  select.kind = rmSubmitSQL;
  select.name = "Select * from Big";
  select.options = soFetchMemos;
  std::vector<std::uint8_t> requests;
  for (std::uint32_t id = 2; id < 42; ++id) {
    auto frame = EncodeRelayFrame(rmSubmitSQL, id, EncodeRequest(select), false);
    requests.insert(requests.end(), frame.begin(), frame.end());
  }
  greedy.Write(requests);
  // The server reads the requests at once and serves them one after another in that go, until
  // the replies pile up.
  ASSERT_TRUE(WaitUntil([&] { return backend.submit_count > before; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(real.Ask());
  int served = backend.submit_count - before - 3;
  EXPECT_LT(served, 30) << "the server stopped serving a client that does not read";
  EXPECT_FALSE(greedy.Closed());

  greedy.Socket().setReadBufferSize(0);
  ASSERT_TRUE(WaitUntil([&] { return greedy.Frames().size() >= std::size_t(served) + 11; }, 60000))
      << "it is served again once it reads";
  EXPECT_GE(backend.submit_count - before - 3, served + 10);
}

TEST(RelayHostilePeerTest, AcceptResumesAfterDescriptorsRanOut) {
  FakeTimers server_timers;
  FakeBackend backend;
  backend.server.SetTimerFactory(server_timers.Factory());
  RealClient real(backend);
  // Peers whose connections wait in the listening socket's queue before the server runs out.
  std::vector<int> peers;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(backend.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    peers.push_back(fd);
  }
  auto accept_errors = [&] {
    int n = 0;
    for (const std::string& m : backend.server_messages) {
      n += m.find("Cannot accept connections for now") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Take the free numbers below the limit too, so that no descriptor is left.
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  bool failed = WaitUntil([&] { return accept_errors() > 0; }, 5000);
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
  int errors = accept_errors();
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(failed) << "accepting failed for want of descriptors";
  EXPECT_EQ(errors, 1) << "paused, not retrying in a loop";
  for (int fd : peers) ::close(fd);
  EXPECT_TRUE(real.Ask());

  EXPECT_EQ(server_timers.FireAll(250), 1) << "accepting resumes after a pause";
  TRelayClientSocket later;
  ASSERT_TRUE(backend.Connect(later)) << "a new client is accepted again";
  EXPECT_TRUE(real.Ask());
}

// 200 peers connect; half stay idle, half send half a frame; one real client keeps asking.
TEST(RelayHostilePeerTest, TwoHundredHostilePeersDoNotStopARealClient) {
  FakeTimers server_timers;
  FakeBackend backend;
  backend.server.SetTimerFactory(server_timers.Factory());
  RealClient real(backend);
  std::vector<std::unique_ptr<RawPeer>> peers;
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = "MALLORY";
  std::vector<std::uint8_t> login_frame = EncodeRelayFrame(rmLogin, 1, EncodeRequest(login), false);
  std::vector<std::uint8_t> half(
      login_frame.begin(),
      login_frame.begin() + static_cast<std::ptrdiff_t>(login_frame.size() / 2));
  std::vector<std::uint8_t> half_long =
      EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(4000, 'x'), false);
  half_long.resize(2016);
  for (int i = 0; i < 200; ++i) {
    peers.push_back(std::make_unique<RawPeer>(backend.Port()));
    if (i % 2 == 1) {
      ASSERT_TRUE(peers.back()->WaitConnected());
      peers.back()->Write(i % 4 == 1 ? half : half_long);
    }
    if (i % 10 == 9) {
      ASSERT_TRUE(real.Ask()) << "after " << i + 1 << " peers";
      EXPECT_LE(Pending(backend.server), backend.server.MaxPendingLogins);
      EXPECT_LE(backend.server.BufferedBytes(),
                std::size_t(backend.server.MaxPendingLogins) * relay_wire::kMaxLoginFrameBody);
    }
  }
  EXPECT_EQ(real.answered, 20);
  EXPECT_TRUE(real.socket.Active());
  auto closed = [&] {
    int n = 0;
    for (auto& p : peers) n += p->Closed() ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return closed() >= 200 - backend.server.MaxPendingLogins; }))
      << "the longest waiting made room: " << closed() << " closed";

  // The login time-out clears the rest; the real client stays.
  EXPECT_EQ(server_timers.FireAll(backend.server.LoginTimeout), Pending(backend.server));
  ASSERT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 1; }));
  EXPECT_TRUE(real.Ask());
  TRelayClientSocket newcomer;
  EXPECT_TRUE(backend.Connect(newcomer));
}

constexpr char kSecret[] = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";

std::vector<std::uint8_t> ReplyFrame(const TRelayReply& reply, std::uint32_t id) {
  return EncodeRelayFrame(reply.kind, id, EncodeReply(reply), false);
}

// What a peer of the real server gets for a challenge with `nonce`: the server's nonce and proof.
TRelayReply Challenge(RawPeer& peer, const std::string& nonce) {
  TRelayRequest challenge;
  challenge.kind = rmChallenge;
  challenge.nonce = nonce;
  std::size_t before = peer.Frames().size();
  peer.Send(challenge, 1);
  EXPECT_TRUE(peer.WaitFrames(before + 1));
  const TRelayFrame& frame = peer.Frames().at(before);
  EXPECT_EQ(frame.kind, rmChallengeReply);
  return DecodeReply(frame.kind, frame.body);
}

// Another program on the port: the client sends it its challenge and nothing else, whatever it
// answers; what it saw does not log it in to the real server either.
TEST(RelayHostilePeerTest, ASquatterOnThePortGetsNothingThatLogsIn) {
  FakeBackend real;
  real.server.InstallationSecret = kSecret;
  std::vector<std::uint8_t> seen_challenge;
  struct Answer {
    const char* name;
    std::function<std::vector<std::uint8_t>(const TRelayFrame& challenge)> bytes;
    int error;
  } answers[] = {
      {"a proof of its own making",
       [](const TRelayFrame& challenge) {
         TRelayReply reply;
         reply.kind = rmChallengeReply;
         reply.nonce = relay_proof::NewNonce();
         reply.proof = relay_proof::ServerProof("guessed", "", reply.nonce);
         return ReplyFrame(reply, challenge.request_id);
       },
       kWsaEAccess},
      {"the real server's proof for a nonce of its own",
       [&real](const TRelayFrame& challenge) {
         RawPeer peer(real.Port());
         EXPECT_TRUE(peer.WaitConnected());
         return ReplyFrame(Challenge(peer, relay_proof::NewNonce()), challenge.request_id);
       },
       kWsaEAccess},
      {"its nonce sent back as the proof",
       [](const TRelayFrame& challenge) {
         TRelayRequest asked = DecodeRequest(challenge.kind, challenge.body);
         TRelayReply reply;
         reply.kind = rmChallengeReply;
         reply.nonce = asked.nonce;
         reply.proof = asked.nonce;
         return ReplyFrame(reply, challenge.request_id);
       },
       kWsaEAccess},
      {"a verdict without a proof",
       [](const TRelayFrame& challenge) {
         TRelayReply reply;
         reply.kind = rmLoginReply;
         reply.ok = true;
         return ReplyFrame(reply, challenge.request_id);
       },
       kWsaEAccess},
      {"an error",
       [](const TRelayFrame& challenge) {
         TRelayReply reply;
         reply.kind = rmErrorReply;
         reply.text = "no";
         return ReplyFrame(reply, challenge.request_id);
       },
       kWsaEAccess},
      {"garbage", [](const TRelayFrame&) { return std::vector<std::uint8_t>(64, 0x5A); },
       kWsaEProto},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    Squatter squatter;
    TRelayClientSocket client;
    client.Port = squatter.Port();
    client.LoginMode = lmLoginNoDialog;
    client.UserName = "ALICE";
    client.Password = "Lanterns-7";
    client.InstallationSecret = kSecret;
    std::vector<bool> verdicts;
    int error = 0;
    client.OnLoginAttempt = [&](TRelayClientSocket&, bool v) { verdicts.push_back(v); };
    client.OnError = [&](TRelayClientSocket&, int code, const std::string&) { error = code; };
    client.Open();
    TRelayFrame challenge;
    ASSERT_TRUE(squatter.WaitChallenge(challenge));
    EXPECT_EQ(challenge.kind, rmChallenge);
    EXPECT_EQ(DecodeRequest(challenge.kind, challenge.body).nonce.size(), relay_proof::kNonceSize);
    squatter.Write(a.bytes(challenge));
    ASSERT_TRUE(WaitUntil([&] { return error != 0; }));
    EXPECT_EQ(error, a.error);
    EXPECT_TRUE(squatter.WaitLeft()) << "the client left";
    EXPECT_TRUE(verdicts.empty());
    EXPECT_FALSE(client.Active());
    // All the squatter ever received is the challenge frame.
    const std::vector<std::uint8_t>& got = squatter.Received();
    EXPECT_EQ(got.size(), relay_wire::kHeaderSize + challenge.body.size());
    for (const std::string& kept : {std::string(kSecret), std::string("Lanterns-7"),
                                    std::string("ALICE"), std::string(kSecret).substr(0, 8)}) {
      EXPECT_FALSE(Holds(got, kept)) << kept;
    }
    seen_challenge = got;
  }

  // The squatter takes what it saw to the real server: the client's challenge gets it the
  // server's proof, and nothing it can send with that logs it in.
  RawPeer thief(real.Port());
  ASSERT_TRUE(thief.WaitConnected());
  thief.Write(seen_challenge);
  ASSERT_TRUE(thief.WaitFrames(1));
  TRelayReply proof = DecodeReply(thief.Frames()[0].kind, thief.Frames()[0].body);
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = "ALICE";
  login.password = "secret";
  login.secret_proof = proof.proof;  // the server's own proof sent back
  thief.Send(login, 2);
  ASSERT_TRUE(thief.WaitFrames(2));
  EXPECT_EQ(thief.Frames()[1].kind, rmLoginReply);
  EXPECT_FALSE(DecodeReply(thief.Frames()[1].kind, thief.Frames()[1].body).ok);
  EXPECT_TRUE(thief.WaitClosed());
}

// The real server lets no login through without a fresh proof made with the secret.
TEST(RelayHostilePeerTest, TheServerRefusesALoginWithoutAFreshProof) {
  FakeBackend backend;
  backend.server.InstallationSecret = kSecret;
  // A proof that logs in once, on its own connection.
  RawPeer first(backend.Port());
  ASSERT_TRUE(first.WaitConnected());
  std::string nonce = relay_proof::NewNonce();
  TRelayReply answer = Challenge(first, nonce);
  EXPECT_TRUE(
      relay_proof::SameProof(relay_proof::ServerProof(kSecret, nonce, answer.nonce), answer.proof));
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = "ALICE";
  login.password = "secret";
  login.secret_proof = relay_proof::ClientProof(kSecret, nonce, answer.nonce);
  first.Send(login, 2);
  ASSERT_TRUE(first.WaitFrames(2));
  EXPECT_TRUE(DecodeReply(first.Frames()[1].kind, first.Frames()[1].body).ok);
  const std::string used_proof = login.secret_proof;

  struct Case {
    const char* name;
    bool challenge;  // the peer sends a challenge first
    std::function<std::string(const std::string& nonce, const TRelayReply& answer)> proof;
  } cases[] = {
      {"no challenge, the secret itself", false,
       [](const std::string&, const TRelayReply&) { return std::string(kSecret); }},
      {"the secret itself", true,
       [](const std::string&, const TRelayReply&) { return std::string(kSecret); }},
      {"another connection's proof", true,
       [&](const std::string&, const TRelayReply&) { return used_proof; }},
      {"a proof made with another secret", true,
       [](const std::string& nonce, const TRelayReply& answer) {
         return relay_proof::ClientProof("0123", nonce, answer.nonce);
       }},
      {"the server's proof sent back", true,
       [](const std::string&, const TRelayReply& answer) { return answer.proof; }},
      {"the server's proof for the nonces, as the client's", true,
       [](const std::string& nonce, const TRelayReply& answer) {
         return relay_proof::ServerProof(kSecret, nonce, answer.nonce);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handled = static_cast<int>(backend.server_messages.size());
    RawPeer peer(backend.Port());
    ASSERT_TRUE(peer.WaitConnected());
    std::string peer_nonce = relay_proof::NewNonce();
    TRelayReply peer_answer;
    if (c.challenge) peer_answer = Challenge(peer, peer_nonce);
    std::size_t before = peer.Frames().size();
    login.secret_proof = c.proof(peer_nonce, peer_answer);
    peer.Send(login, 2);
    ASSERT_TRUE(peer.WaitFrames(before + 1));
    EXPECT_FALSE(DecodeReply(peer.Frames()[before].kind, peer.Frames()[before].body).ok);
    EXPECT_TRUE(peer.WaitClosed()) << "the connection goes";
    for (std::size_t i = static_cast<std::size_t>(handled); i < backend.server_messages.size(); ++i)
      EXPECT_NE(backend.server_messages[i], "login ALICE") << "no handler saw the login";
  }

  // A second challenge on a connection is a protocol error.
  RawPeer twice(backend.Port());
  ASSERT_TRUE(twice.WaitConnected());
  Challenge(twice, relay_proof::NewNonce());
  TRelayRequest again;
  again.kind = rmChallenge;
  again.nonce = relay_proof::NewNonce();
  twice.Send(again, 3);
  EXPECT_TRUE(twice.WaitClosed());
  // So is a nonce of the wrong size.
  RawPeer short_nonce(backend.Port());
  ASSERT_TRUE(short_nonce.WaitConnected());
  again.nonce = "short";
  short_nonce.Send(again, 1);
  EXPECT_TRUE(short_nonce.WaitClosed());

  // The logged-in peer is still served.
  TRelayRequest select;
  select.kind = rmSubmitSQL;
  select.name = "Select * from Accounts";
  first.Send(select, 9);
  ASSERT_TRUE(first.WaitFrames(3));
  EXPECT_EQ(first.Frames()[2].kind, rmDataReply);
}

}  // namespace
}  // namespace dorvik

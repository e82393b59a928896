// The middleware's round trip against a plain TCP echo over the same loopback, in one run:
// a one-row SELECT, a 1,000-row SELECT, and echoes of a small message and of as many bytes as
// the 1,000 rows take on the wire. The summary prints each middleware figure as a multiple of
// its echo; the one-row round trip should stay within 3x.
//
// The reference is a plain echo on one thread: POSIX sockets, both ends driven by the
// benchmark's thread with poll, no event loop. The same echo through Qt's event loop is measured
// too, to show what the loop itself costs.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_line.h"
#include "bench/ratio_reporter.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"
#include "relay/server_socket.h"

namespace dorvik {
namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "relay_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

void Pump(const std::function<bool()>& done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

void Fill(TRelayClientDataSet& ds, int rows) {
  ds.FieldDefs().Add("AccountNo", ftString, 20);
  ds.FieldDefs().Add("AccountName", ftString, 50);
  ds.FieldDefs().Add("Credit", ftFloat);
  ds.FieldDefs().Add("Since", ftDate);
  ds.FieldDefs().Add("Active", ftBoolean);
  ds.CreateDataSet();
  for (int i = 0; i < rows; ++i) {
    std::string number = std::to_string(i);
    std::string key = "A";
    key += number;
    std::string name = "Account number ";
    name += number;
    ds.AppendRecord({Variant(key), Variant(name), Variant(i * 1.25),
                     Variant::FromDateTime(38000 + i), Variant(i % 2 == 0)});
  }
}

// A relay server with two result sets, chosen by the request's database name.
struct RelayRig {
  TRelayServerSocket server;
  TRelayClientSocket client;
  TRelayClientDataSet one, thousand;
  RelayRig() {
    App();
    Fill(one, 1);
    Fill(thousand, 1000);
    server.Port = 0;
    server.BindAddress = "127.0.0.1";
    server.ThreadedDBSupplyQuery = [this](TRelayServerSocket&, TRelayServerClient&, TRelayDBAction,
                                          const std::string& database, bool, TDataSet*& query,
                                          TRelaySelectOptions) {
      query = database == "thousand" ? &thousand : &one;
    };
    server.OnSubmitSQL = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*, const std::string&,
                            const std::string&, TRelaySelectOptions, const TParams&) {};
    server.Open();
    client.Port = server.ListeningPort();
    client.LoginMode = lmNoLogin;
    client.Open();
    Pump([this] { return client.Active(); });
  }
};

RelayRig& Rig() {
  static RelayRig* rig = new RelayRig;
  return *rig;
}

// A raw echo server and client on the same thread.
struct EchoRig {
  QTcpServer server;
  QTcpSocket client;
  QTcpSocket* peer = nullptr;
  EchoRig() {
    App();
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] { peer->write(peer->readAll()); });
    });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    Pump([this] { return client.state() == QAbstractSocket::ConnectedState && peer != nullptr; });
  }
  void RoundTrip(const QByteArray& message) {
    client.write(message);
    qint64 got = 0;
    while (got < message.size()) {
      Pump([this] { return client.bytesAvailable() > 0; });
      got += client.readAll().size();
    }
  }
};

EchoRig& Echo() {
  static EchoRig* rig = new EchoRig;
  return *rig;
}

// A plain echo: a loopback TCP connection whose two ends one thread drives, without an event
// loop. A round trip writes the message at one end, the other end reads what arrives and writes
// it back, and the first end reads until the whole message is back.
class PlainEcho {
 public:
  PlainEcho() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("plain echo: cannot listen on the loopback");
    }
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      throw std::runtime_error("plain echo: cannot connect");
    }
    peer_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (peer_ < 0) throw std::runtime_error("plain echo: cannot accept");
    for (const int fd : {client_, peer_}) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    buffer_.resize(1 << 16);
  }

  void RoundTrip(const QByteArray& message) {
    const auto total = static_cast<size_t>(message.size());
    size_t sent = 0;
    size_t back = 0;
    std::vector<char> echo;  // read by the peer, not yet written back
    size_t echo_sent = 0;
    while (back < total) {
      bool moved = false;
      if (sent < total)
        moved |= Step(::send(client_, message.data() + sent, total - sent, 0), sent);
      size_t got = 0;
      if (Step(::recv(peer_, buffer_.data(), buffer_.size(), 0), got)) {
        echo.insert(echo.end(), buffer_.data(), buffer_.data() + got);
        moved = true;
      }
      if (echo_sent < echo.size()) {
        moved |=
            Step(::send(peer_, echo.data() + echo_sent, echo.size() - echo_sent, 0), echo_sent);
      }
      moved |= Step(::recv(client_, buffer_.data(), buffer_.size(), 0), back);
      if (!moved) {
        pollfd fds[2] = {{client_, short(POLLIN | (sent < total ? POLLOUT : 0)), 0},
                         {peer_, short(POLLIN | (echo_sent < echo.size() ? POLLOUT : 0)), 0}};
        ::poll(fds, 2, 1000);
      }
    }
  }

 private:
  // Adds what a send or recv moved to `done`; false when it moved nothing.
  static bool Step(ssize_t n, size_t& done) {
    if (n > 0) {
      done += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      throw std::runtime_error("plain echo: socket error");
    }
    return false;
  }

  int client_ = -1;
  int peer_ = -1;
  std::vector<char> buffer_;
};

PlainEcho& Plain() {
  static PlainEcho* echo = new PlainEcho;
  return *echo;
}

std::size_t ThousandRowWireBytes() {
  static std::size_t bytes = [] {
    TRelayReply reply;
    reply.kind = rmDataReply;
    TRelayClientDataSet& ds = Rig().thousand;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      reply.fields.push_back(
          {ds.Fields()[i].FieldName(), ds.Fields()[i].DataType(), ds.Fields()[i].Size(), false});
    }
    ds.First();
    while (!ds.Eof()) {
      TRelayRow row;
      for (int i = 0; i < ds.FieldCount(); ++i) row.values.push_back(ds.Fields()[i].AsVariant());
      reply.rows.push_back(row);
      ds.Next();
    }
    return EncodeRelayFrame(rmDataReply, 1, EncodeReply(reply), true).size();
  }();
  return bytes;
}

void PlainEchoSmall(benchmark::State& state) {
  QByteArray message(64, 'x');
  for (auto _ : state) Plain().RoundTrip(message);
}

void PlainEchoThousandRowBytes(benchmark::State& state) {
  QByteArray message(static_cast<qsizetype>(ThousandRowWireBytes()), 'x');
  for (auto _ : state) Plain().RoundTrip(message);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void QtEchoSmall(benchmark::State& state) {
  QByteArray message(64, 'x');
  for (auto _ : state) Echo().RoundTrip(message);
}

void QtEchoThousandRowBytes(benchmark::State& state) {
  QByteArray message(static_cast<qsizetype>(ThousandRowWireBytes()), 'x');
  for (auto _ : state) Echo().RoundTrip(message);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void RelayOneRowSelect(benchmark::State& state) {
  TRelayClientDataSet ds;
  ds.SetSocket(&Rig().client);
  ds.DatabaseName = "one";
  ds.SetSQL("Select * from Accounts where AccountNo = :sAccountNo");
  ds.Params()[0].SetAsString("A0");
  for (auto _ : state) {
    ds.Open();
    if (ds.FieldByName("AccountName").AsString() != "Account number 0") {
      state.SkipWithError("wrong row");
      break;
    }
    ds.Close();
  }
}

void RelayThousandRowSelect(benchmark::State& state) {
  TRelayClientDataSet ds;
  ds.SetSocket(&Rig().client);
  ds.DatabaseName = "thousand";
  ds.SetSQL("Select * from Accounts");
  for (auto _ : state) {
    ds.Open();
    if (ds.RecordCount() != 1000) {
      state.SkipWithError("wrong row count");
      break;
    }
    ds.Close();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(PlainEchoSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtEchoSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(RelayOneRowSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainEchoThousandRowBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtEchoThousandRowBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(RelayThousandRowSelect)->Unit(benchmark::kMicrosecond);

// The middleware against the plain one-thread TCP echo, and the same echo through Qt's loop.
void PrintSummary(const bench::RatioReporter& reporter) {
  std::printf(
      "\nMiddleware against the plain one-thread TCP echo (goal for the one-row round trip: "
      "within 3x), and the same echo through Qt's event loop\n");
  reporter.PrintRatio("RelayOneRowSelect", "PlainEchoSmall", "us");
  reporter.PrintRatio("RelayThousandRowSelect", "PlainEchoThousandRowBytes", "us");
  reporter.PrintRatio("QtEchoSmall", "PlainEchoSmall", "us");
  reporter.PrintRatio("QtEchoThousandRowBytes", "PlainEchoThousandRowBytes", "us");
}

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::App();
  dorvik::bench::PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  dorvik::PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}

/*
 * Runs both ends of a relay conversation inside one test process, where the sockets move data
 * while events are processed. A test starts a FakeBackend, which listens on a free loopback port,
 * and reaches it through a real client socket or through a RawPeer that sends frames it built
 * itself; a Squatter takes the server's place when the client's behaviour is in question. Waiting
 * goes through WaitUntil, which pumps events until a condition holds or its time is up. The
 * backend's handlers share in-memory tables, a snapshot for rollback and a log, and ShowRows fills
 * the datasets the server answers from. FakeTimers hands out timers through a factory and leaves
 * the moment of firing to the test.
 */
#pragma once
// Loopback fixtures: a Qt core application for the process, bounded waits on events, hand-fired
// timers, and a fake backend behind a server socket that keeps its tables in memory and runs
// the statement shapes the SQL generator writes.

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/str_utils.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"
#include "relay/relay_messages.h"
#include "relay/server_socket.h"
#include "relay/wire_format.h"

namespace dorvik::testing {

// A scratch folder of this process, removed when the test ends.
class ScratchDir {
 public:
  // The process id keeps test programs that run side by side apart: with DORVIK_TEST_TMP=/data and
  // process 412 the folder is /data/relay-412. Two objects in one process would share that folder,
  // and the first to go would remove it for both, so hold one at a time.
  ScratchDir() {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    path_ = (std::filesystem::path(root ? root : "/tmp") / ("relay-" + std::to_string(::getpid())))
                .string();
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The error_code form reports a failed removal here instead of throwing, because an exception
    // leaving a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder in its own destructor while the original still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The process's application: the one a test program made already (the widget
// tests' TApplication), else a core application made here.
inline QCoreApplication& App() {
  // Qt keeps referring to argc and argv for as long as the application lives, so they are static
  // and not locals.
  static int argc = 1;
  static char name[] = "relay_test";
  static char* argv[] = {name, nullptr};
  // Looked up once, at the first call: a program that makes its own application must do so before
  // anything calls App(). The one made here is not deleted and lasts until the process ends.
  static QCoreApplication* app = QCoreApplication::instance() != nullptr
                                     ? QCoreApplication::instance()
                                     : new QCoreApplication(argc, argv);
  return *app;
}

// Processes events until `done` holds; false after `msec` without it.
inline bool WaitUntil(const std::function<bool()>& done, int msec = 10000) {
  // Events can't be processed without an application, so one is made here if the test has none
  // yet.
  App();
  QDeadlineTimer deadline(msec);
  // The condition is tested before the deadline, so one that already holds gives true even with
  // `msec` 0, and one met by the last pass still counts.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // The 20 ms bound ends a pass that keeps finding events, so `done` and the deadline are looked
    // at again; a single handler that runs longer is not cut short.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// A peer that speaks raw frames.
class RawPeer {
 public:
  // This starts the connection, which completes while events are processed; WaitConnected does
  // that.
  explicit RawPeer(int port) { socket_.connectToHost("127.0.0.1", static_cast<quint16>(port)); }
  bool WaitConnected() {
    return WaitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
  }
  void Write(const std::vector<std::uint8_t>& bytes) {
    socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  // The caller picks the id, so a test can tell replies apart or send ids a real client would not.
  // The body is encoded first and then wrapped in a frame of the same kind.
  void Send(const TRelayRequest& request, std::uint32_t id, bool compress = false) {
    Write(EncodeRelayFrame(request.kind, id, EncodeRequest(request), compress));
  }
  // The login goes out under id 1 and its answer is not awaited; number later requests from 2 to
  // keep their replies distinct.
  void LogIn(const std::string& user = "ALICE", const std::string& password = "secret") {
    TRelayRequest login;
    login.kind = rmLogin;
    login.user_name = user;
    login.password = password;
    Send(login, 1);
  }
  // Frames received so far.
  const std::vector<TRelayFrame>& Frames() {
    // Takes whatever has arrived and processes no events itself, so more bytes turn up between
    // calls, not during one. The decoder lives as long as the peer, which lets a frame split over
    // two reads come together in a later call.
    QByteArray data = socket_.readAll();
    decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                  static_cast<std::size_t>(data.size()));
    TRelayFrame frame;
    while (decoder_.Next(frame)) frames_.push_back(frame);
    return frames_;
  }
  // Counts from the start of the connection: after two frames WaitFrames(2) returns at once, and
  // waiting for the next one takes WaitFrames(3).
  bool WaitFrames(std::size_t n) {
    return WaitUntil([&] { return Frames().size() >= n; });
  }
  // A connection that was refused ends in this state too, so true does not show that the peer was
  // ever connected.
  bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
  bool WaitClosed() {
    return WaitUntil([&] { return Closed(); });
  }
  QTcpSocket& Socket() { return socket_; }

 private:
  QTcpSocket socket_;
  TRelayFrameDecoder decoder_;
  std::vector<TRelayFrame> frames_;
};

// Whether `bytes` hold `text` anywhere.
inline bool Holds(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  // A plain byte comparison that heeds case. An empty text counts as held, except in empty
  // `bytes`, where the search result equals the end.
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A program that listens on the client's port in place of the server: it records every byte its
// clients send and answers the first frame of each connection with what Answer gives.
class Squatter {
 public:
  explicit Squatter(int port = 0) {
    // With port 0 the system picks a free port, which Port() then tells. Listening on a port
    // already in use fails without throwing, so a test that names a port should look at
    // Listening().
    listener_.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] { Accept(); });
  }
  // Called once per connection, when its first whole frame has been decoded, so set it before a
  // client connects. Without it the connection stays open and gets no reply.
  std::function<std::vector<std::uint8_t>(const TRelayFrame& first)> Answer;

  int Port() const { return listener_.serverPort(); }
  bool Listening() const { return listener_.isListening(); }
  // Waits for the first frame of the first connection.
  bool WaitChallenge(TRelayFrame& challenge) {
    // Needs the frame as well as the connection, since a client may connect some time before its
    // first frame is complete. On a timeout `challenge` is left as it was.
    if (!WaitUntil([&] { return !connections_.empty() && connections_[0]->first; })) return false;
    challenge = *connections_[0]->first;
    return true;
  }
  // To the first connection.
  void Write(const std::vector<std::uint8_t>& bytes) {
    // Throws std::out_of_range while nobody has connected; WaitChallenge first makes sure of a
    // connection.
    connections_.at(0)->socket->write(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qint64>(bytes.size()));
  }
  // Until the first connection's client has gone.
  bool WaitLeft() {
    return WaitUntil([&] {
      return !connections_.empty() &&
             connections_[0]->socket->state() == QAbstractSocket::UnconnectedState;
    });
  }
  // The bytes of the first connection, and of all.
  const std::vector<std::uint8_t>& Received() const { return connections_.at(0)->received; }
  // Joined connection by connection, not in order of arrival, so a text found here could in
  // principle span the end of one connection and the start of the next.
  std::vector<std::uint8_t> AllReceived() const {
    std::vector<std::uint8_t> all;
    for (const auto& c : connections_)
      all.insert(all.end(), c->received.begin(), c->received.end());
    return all;
  }
  std::size_t Connections() const { return connections_.size(); }
  // Connections without a complete frame are skipped, so an index here need not be the
  // connection's own index.
  std::vector<TRelayFrame> FirstFrames() const {
    std::vector<TRelayFrame> frames;
    for (const auto& c : connections_) {
      if (c->first) frames.push_back(*c->first);
    }
    return frames;
  }

 private:
  // Held by pointer so that its address stays the same while the vector grows; the read handler
  // keeps that address.
  struct Connection {
    // Not owned here: a socket from nextPendingConnection is a child of the listener and is
    // deleted along with it, so its state can still be read after the client has left.
    QTcpSocket* socket = nullptr;
    std::vector<std::uint8_t> received;
    TRelayFrameDecoder decoder;
    std::optional<TRelayFrame> first;
  };
  void Accept() {
    // Drains the queue, so a signal that comes for a connection already taken finds nothing and
    // does no harm.
    while (listener_.hasPendingConnections()) {
      auto connection = std::make_unique<Connection>();
      connection->socket = listener_.nextPendingConnection();
      Connection* c = connection.get();
      connections_.push_back(std::move(connection));
      QObject::connect(c->socket, &QTcpSocket::readyRead, c->socket, [this, c] { Read(*c); });
      // Bytes may have come in before readyRead was connected, and no signal would follow for
      // them. With nothing there the call adds nothing.
      Read(*c);
    }
  }
  void Read(Connection& c) {
    QByteArray data = c.socket->readAll();
    // Stored before decoding, so bytes that are no valid frame are kept too.
    c.received.insert(c.received.end(), data.begin(), data.end());
    try {
      c.decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()),
                     static_cast<std::size_t>(data.size()));
      TRelayFrame frame;
      // Decoding stops at the first frame; later bytes still go into `received` but are not taken
      // apart, and Answer is not called again.
      if (!c.first && c.decoder.Next(frame)) {
        c.first = frame;
        if (Answer) {
          std::vector<std::uint8_t> bytes = Answer(frame);
          c.socket->write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qint64>(bytes.size()));
        }
      }
    } catch (const ERelayProtocolError&) {
      // Recorded all the same.
    }
  }

  QTcpServer listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// Timers that run only when the test fires them.
class FakeTimers {
 public:
  class Timer : public TRelayTimer {
   public:
    // A timer enters itself in its owner's list and takes itself out when destroyed, so the list
    // holds living timers and the owner has to outlive them.
    explicit Timer(FakeTimers& owner) : owner_(owner) { owner_.timers_.push_back(this); }
    ~Timer() override { std::erase(owner_.timers_, this); }
    // Starting an armed timer again replaces its action and its time, and `starts_` counts that as
    // one more start.
    void Start(int msec, std::function<void()> fire) override {
      msec_ = msec;
      fire_ = std::move(fire);
      armed_ = true;
      ++starts_;
    }
    // Disarms and nothing more: the last time and action stay readable for a test.
    void Stop() override { armed_ = false; }
    FakeTimers& owner_;
    std::function<void()> fire_;
    int msec_ = 0;
    bool armed_ = false;
    int starts_ = 0;
  };
  TRelayTimerFactory Factory() {
    // The factory refers to this object, so FakeTimers must outlive whatever holds the factory.
    return [this] { return std::unique_ptr<TRelayTimer>(new Timer(*this)); };
  }
  // Fires the first armed timer; false when none is armed.
  bool FireFirst() {
    // "First" goes by the order of making, not by the shortest time: a timer of 5000 ms made
    // before one of 100 ms fires before it.
    for (Timer* t : timers_) {
      if (t->armed_) {
        // Disarmed before the call, so an action that starts its own timer again leaves it armed.
        t->armed_ = false;
        // The copy runs because the action may call Start, which replaces `fire_`, or destroy the
        // timer altogether. For the same reason the loop does not go on after the call.
        auto fire = t->fire_;
        fire();
        return true;
      }
    }
    return false;
  }
  // Fires timer `index` (in the order they were made) when it is armed.
  bool Fire(std::size_t index) {
    // The index counts living timers: when the first of three is destroyed, index 0 means the
    // former second one.
    if (index >= timers_.size() || !timers_[index]->armed_) return false;
    Timer* t = timers_[index];
    t->armed_ = false;
    auto fire = t->fire_;
    fire();
    return true;
  }
  // Fires every timer armed with `msec`; returns how many.
  int FireAll(int msec) {
    int fired = 0;
    // Collected beforehand because an action may make or destroy timers, which would upset a walk
    // over `timers_`. Timers made during the pass are left for a later call.
    std::vector<Timer*> armed;
    for (Timer* t : timers_) {
      if (t->armed_ && t->msec_ == msec) armed.push_back(t);
    }
    for (Timer* t : armed) {
      // An earlier action may have destroyed or stopped this timer. The address is looked up
      // before it is followed. With two timers at 500 ms, where the first's action stops the
      // second, the result is 1.
      if (std::find(timers_.begin(), timers_.end(), t) == timers_.end() || !t->armed_) continue;
      t->armed_ = false;
      auto fire = t->fire_;
      fire();
      ++fired;
    }
    return fired;
  }
  int Armed() const {
    int n = 0;
    for (const Timer* t : timers_) n += t->armed_ ? 1 : 0;
    return n;
  }
  // In order of making, and not owned: the timers belong to whoever called the factory.
  std::vector<Timer*> timers_;
};

// A row holds one value per entry of `columns`, in the same order, which lets the code use
// Column's result as an index into a row.
struct FakeTable {
  std::vector<TRelayFieldInfo> columns;
  std::vector<std::vector<Variant>> rows;
  // The first row inserted into a table with an auto-increment column gets 100 and leaves 101
  // here.
  std::int32_t next_autoinc = 100;

  // Gives -1 for an unknown name. The handlers below index with the result directly, so the names
  // they pass must be columns of the table.
  int Column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (SameRelayName(columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }
};

// Fills a memory dataset with a table's rows that pass `keep`.
inline void ShowRows(TRelayClientDataSet& ds, const FakeTable& table,
                     const std::function<bool(const std::vector<Variant>&)>& keep = nullptr) {
  // Closed before its field list is rebuilt, then created anew with the table's columns, so one
  // dataset can serve tables of different shapes. Without `keep` every row goes in; if none
  // passes, the dataset is open and empty but still has its columns.
  ds.Close();
  ds.FieldDefs().Clear();
  for (const TRelayFieldInfo& c : table.columns) ds.FieldDefs().Add(c.name, c.type, c.size);
  ds.CreateDataSet();
  for (const auto& row : table.rows) {
    if (!keep || keep(row)) ds.AppendRecord(row);
  }
}

// A real server socket with handlers that work on memory tables. Statements fill `query`, the
// provider `provider_rows`, the method `method_rows` and table lists `meta`, so an answer of one
// kind does not overwrite the rows of another.
class FakeBackend {
 public:
  TRelayServerSocket server;
  // Keyed by upper-case names, since Table() upper-cases what it looks up: "Picklist" finds
  // "PICKLIST", while a key stored in mixed case would not be found.
  std::map<std::string, FakeTable> tables;
  TRelayClientDataSet query, provider_rows, method_rows, meta;
  // One line per handler call, in order of arrival. Tests clear it and then compare it whole, so a
  // change of wording here breaks them.
  std::vector<std::string> log;
  std::vector<std::string> server_messages;
  TParams last_params;
  std::string last_sql;
  // Read at the moment of a login, so a change takes effect for the next one.
  bool allow_anonymous = true;
  int submit_count = 0;

  FakeBackend() {
    App();
    query.SetName("Query");
    // Port 0 lets test programs run side by side; the real number is known once Open has run,
    // through Port().
    server.Port = 0;
    server.BindAddress = "127.0.0.1";
    server.DataSet = &query;
    FakeTable accounts;
    accounts.columns = {{"AccountNo", ftString, 20, true}, {"AccountName", ftString, 50, false},
                        {"Region", ftString, 20, false},   {"Credit", ftFloat, 0, false},
                        {"Active", ftBoolean, 0, false},   {"Since", ftDate, 0, false},
                        {"Notes", ftMemo, 0, false}};
    // Two accounts in North and one in South make filters countable, the quote in the second key
    // tests quoting in statements, and the last row has NULL for Credit and Notes.
    accounts.rows = {
        {Variant("A1"), Variant("Acme"), Variant("North"), Variant(1500.25), Variant(true),
         Variant::FromDateTime(38000), Variant("first note")},
        {Variant("B'2"), Variant("Brick"), Variant("North"), Variant(20.0), Variant(false),
         Variant::FromDateTime(38100), Variant("second note")},
        {Variant("C3"), Variant("Cobalt"), Variant("South"), Variant(), Variant(true),
         Variant::FromDateTime(38200), Variant()},
    };
    tables["ACCOUNTS"] = accounts;
    FakeTable picklist;
    picklist.columns = {{"PicklistID", ftString, 20, true},
                        {"Category", ftString, 20, false},
                        {"Value", ftString, 50, false}};
    picklist.rows = {{Variant("P1"), Variant("Titles"), Variant("Mr")},
                     {Variant("P2"), Variant("Titles"), Variant("Ms")},
                     {Variant("P3"), Variant("Towns"), Variant("Leeds")}};
    tables["PICKLIST"] = picklist;
    FakeTable notes;
    notes.columns = {{"NoteID", ftAutoInc, 0, false}, {"Text", ftString, 40, false}};
    tables["NOTES"] = notes;
    // The handlers are in place before the server opens, so a client can't reach one that is still
    // unset.
    Install();
    server.Open();
  }

  int Port() const { return server.ListeningPort(); }
  FakeTable& Table(const std::string& name) { return tables.at(UpperCase(name)); }

  // Connects `client` and waits until the server verified it.
  bool Connect(TRelayClientSocket& client, const std::string& user = "ALICE",
               const std::string& password = "secret") {
    client.Port = Port();
    client.LoginMode = lmLoginNoDialog;
    client.UserName = user;
    client.Password = password;
    client.Open();
    // Active turns true after the server has accepted the login, so a refused login shows up as
    // false when the ten seconds of WaitUntil are over.
    return WaitUntil([&] { return client.Active(); });
  }

 private:
  // Separators in a row give no empty words: "INSERT INTO Accounts (AccountNo) VALUES
  // (:AccountNo)" becomes INSERT, INTO, Accounts, AccountNo, VALUES, :AccountNo. Execute and the
  // select handler rely on these positions.
  static std::vector<std::string> Words(const std::string& sql) {
    std::vector<std::string> words;
    std::string word;
    for (char c : sql) {
      if (c == ' ' || c == '(' || c == ')' || c == ',') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
    return words;
  }

  // A test makes the server refuse a row by giving a text field exactly this value.
  static bool Fails(const TParams& params) {
    for (int i = 0; i < params.Count(); ++i) {
      if (params[i].Value().IsString() && params[i].AsString() == "FAIL") return true;
    }
    return false;
  }

  // Runs INSERT / UPDATE / DELETE as the generator writes them; anything else is only logged.
  void Execute(const std::string& sql, const TParams& params) {
    std::vector<std::string> w = Words(sql);
    // Thrown before a table is touched, so a refused statement changes nothing by itself; undoing
    // earlier statements is left to the rollback.
    if (Fails(params) || sql.find("FAIL") != std::string::npos) {
      throw Exception("Key violation in " + sql);
    }
    // Keywords are matched in upper case, as the generator writes them. A statement beginning with
    // "Update" matches neither branch and changes no rows.
    if (w.size() > 2 && w[0] == "INSERT") {
      FakeTable& t = Table(w[2]);
      std::vector<Variant> row(t.columns.size());
      for (int i = 0; i < params.Count(); ++i) {
        // The column names start at word 3 and parameter i belongs to the i-th of them. Columns
        // the statement does not name stay NULL.
        row[static_cast<std::size_t>(t.Column(w[3 + static_cast<std::size_t>(i)]))] =
            params[i].Value();
      }
      // Done after the parameters, so the number given here replaces a value the client sent for
      // such a column.
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        if (t.columns[c].type == ftAutoInc) row[c] = Variant(t.next_autoinc++);
      }
      t.rows.push_back(row);
    } else if (w.size() > 1 && (w[0] == "UPDATE" || w[0] == "DELETE")) {
      FakeTable& t = Table(w[0] == "UPDATE" ? w[1] : w[2]);
      // A parameter whose name begins with OLD_ holds the value a column had before the change:
      // OLD_AccountNo is compared with AccountNo. The WHERE text is not read, so without such
      // parameters every row matches.
      auto matches = [&](const std::vector<Variant>& row) {
        for (int i = 0; i < params.Count(); ++i) {
          const std::string& n = params[i].Name();
          if (n.rfind("OLD_", 0) != 0) continue;
          if (!(row[static_cast<std::size_t>(t.Column(n.substr(4)))] == params[i].Value()))
            return false;
        }
        return true;
      };
      for (auto it = t.rows.begin(); it != t.rows.end();) {
        if (!matches(*it)) {
          ++it;
          continue;
        }
        if (w[0] == "DELETE") {
          // erase gives the following row, so the loop must not step forward as well.
          it = t.rows.erase(it);
          continue;
        }
        // The parameters without the prefix are the new values; the OLD_ ones only chose the row.
        for (int i = 0; i < params.Count(); ++i) {
          const std::string& n = params[i].Name();
          if (n.rfind("OLD_", 0) == 0) continue;
          (*it)[static_cast<std::size_t>(t.Column(n))] = params[i].Value();
        }
        ++it;
      }
    }
  }

  void Install() {
    server.OnShowServerMessage = [this](TRelayServerSocket&, const std::string& m) {
      server_messages.push_back(m);
    };
    server.OnClientLogin = [this](TRelayServerSocket&, const std::string& user,
                                  const std::string& password, const std::string&, bool& verified) {
      verified = (user == "ALICE" && password == "secret") || (user.empty() && allow_anonymous);
      server_messages.push_back("login " + user);
    };
    server.OnSubmitSQL = [this](TRelayServerSocket&, TRelayServerClient&, TDataSet* q,
                                const std::string&, const std::string& sql, TRelaySelectOptions,
                                const TParams& params) {
      // Recorded before the statement runs, so a test can see what arrived even if it fails below.
      ++submit_count;
      last_sql = sql;
      last_params = params;
      log.push_back("SQL " + sql);
      std::vector<std::string> w = Words(sql);
      // "Select * from T [where Column = :param | where 1 = 2]"
      FakeTable& t = Table(w.at(3));
      auto* ds = dynamic_cast<TRelayClientDataSet*>(q);
      // The generator's way to ask for the columns alone: "where 1 = 2" leaves the dataset empty
      // but with its fields.
      if (w.size() >= 8 && w[4] == "where" && w[5] == "1") {
        ShowRows(*ds, t, [](const auto&) { return false; });
      } else if (w.size() >= 8 && w[4] == "where") {
        int column = t.Column(w[5]);
        // In "Select * from Accounts where Region = :r" word 5 is Region and word 7 is ":r"; the
        // colon is cut off to find the parameter. Values are compared as text.
        std::string value = params.ParamByName(w[7].substr(1)).AsString();
        ShowRows(*ds, t, [&](const auto& row) {
          return row[static_cast<std::size_t>(column)].AsString() == value;
        });
      } else {
        ShowRows(*ds, t);
      }
    };
    server.OnTransactionBegin = [this](TRelayServerSocket&, TRelayServerClient&, TRelaySession*,
                                       const std::string& name) {
      // Copies the tables whole, counters included. There is one snapshot, so a second transaction
      // begun before the first ends would replace it.
      snapshot_ = tables;
      log.push_back("BEGIN " + name);
    };
    server.OnTransactionEnd = [this](TRelayServerSocket&, TRelayServerClient&, TRelaySession*,
                                     bool success) {
      if (!success) tables = snapshot_;
      log.push_back(success ? "COMMIT" : "ROLLBACK");
    };
    server.OnExecSQLParamList = [this](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                       const std::string&, const std::string& sql, bool& result,
                                       std::string& error, const TParams& params) {
      log.push_back("EXEC " + sql);
      try {
        Execute(sql, params);
        // Reached only if Execute did not throw; otherwise the text of the error goes back in
        // `error`.
        result = true;
      } catch (const std::exception& e) {
        error = e.what();
      }
    };
    server.OnInsertAutoIncrementFetch = [this](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                               const std::string&, const std::string& table,
                                               const std::string& field, std::int64_t& value) {
      log.push_back("AUTOINC " + table + "." + field);
      // The counter has moved past the last number given: after an insert that got 100 it stands
      // at 101, and 100 is the answer.
      value = Table(table).next_autoinc - 1;
    };
    server.OnFetchBlobEvent = [this](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                     const std::string&, const std::string& table,
                                     const std::string& field, const std::string& where,
                                     std::vector<std::uint8_t>& data) {
      log.push_back("BLOB " + table + "." + field + " " + where);
      FakeTable& t = Table(table);
      // "Where Key = 'literal'"
      std::size_t eq = where.find(" = ");
      // For "Where AccountNo = 'A1'" the " = " is at 15, so 9 characters from position 6 give
      // AccountNo and the quoted literal starts at 18.
      std::string key = Trim(where.substr(6, eq - 6));
      std::string literal = AnsiDequotedStr(where.substr(eq + 3));
      for (const auto& row : t.rows) {
        if (row[static_cast<std::size_t>(t.Column(key))].AsString() == literal) {
          data = row[static_cast<std::size_t>(t.Column(field))].AsBytes();
        }
      }
    };
    server.OnFetchMetaData = [this](TRelayServerSocket& s, TRelayServerClient&, int request,
                                    const std::string&, const std::string& arg1,
                                    const std::string&) {
      log.push_back("META " + std::to_string(request) + " " + arg1);
      // Other kinds are logged and get no dataset from this handler; a test that needs them sets
      // its own.
      if (request != kMetaTables) return;
      FakeTable list;
      list.columns = {{"Table Name", ftString, 40, false}};
      // The map is sorted, so the names come as ACCOUNTS, NOTES, PICKLIST.
      for (const auto& [name, table] : tables) list.rows.push_back({Variant(name)});
      ShowRows(meta, list);
      s.SetMetaDataSet(&meta);
    };
    TRelayProvider picklist;
    picklist.name = "RelayDataModule.APPicklist";
    picklist.dataset = &provider_rows;
    picklist.update_table = "Picklist";
    picklist.prime_fields = "PicklistID";
    server.RegisterProvider(picklist);
    ShowRows(provider_rows, Table("Picklist"));
    server.OnProviderConvertParams = [](TRelayServerSocket&, TRelayProvider&, TParams& params,
                                        bool& converted) {
      params.CreateParam(ftString, "sCategory", ptInput);
      converted = true;
    };
    server.OnProviderSetParams = [this](TRelayServerSocket&, TRelayServerClient&, TRelayProvider&,
                                        const TParams& params) {
      // Without a category, or with an empty one, the whole list is shown; "Titles" leaves P1 and
      // P2.
      std::string category = params.Count() > 0 ? params[0].AsString() : "";
      ShowRows(provider_rows, Table("Picklist"),
               [&](const auto& row) { return category.empty() || row[1].AsString() == category; });
    };
    server.RegisterMethod("RelayDataModule.GetAccountRecords", [this](TRelayMethodCall& call) {
      std::string type = call.ParamByName("MethodType").AsString();
      std::string user = call.ParamByName(" currentusername ").AsString();
      std::string region = call.ParamByName("AccountParam").AsString();
      ShowRows(method_rows, Table("Accounts"), [&](const auto& row) {
        // "All Accounts" disregards the region; another type filters on column 2, so "North" gives
        // two rows.
        return type == "All Accounts" || row[2].AsString() == region;
      });
      // Counted after ShowRows, so it is the number of rows the call returns.
      call.OutParam("RowsFetched", ftInteger).SetAsInteger(method_rows.RecordCount());
      call.OutParam("SQL", ftString).SetAsString(type + " for " + user);
      call.Result = &method_rows;
    });
  }

  std::map<std::string, FakeTable> snapshot_;
};

}  // namespace dorvik::testing

// The local server against PostgreSQL on the same generated accounts, in one run.
//
// The run makes a program folder with dorvik-setup's tables, fills its Accounts (all 169
// columns, the same rows PostgreSQL gets) and starts DorvikDbiLocalServer on it; beside it, it
// starts a PostgreSQL server of its own on a private data folder and a loopback port (as the
// "postgres" user when run as root, which PostgreSQL requires). Both serve the same table with
// a key and a name index. Measured, each side in turn:
//   1. point SELECT by key, one client: the latency of "select * ... where AccountNo = key";
//   2. account search by name prefix, one client: ours through the server method
//      GetAccountRecords ("AccountSearch", the personal user), PostgreSQL through the SELECT it
//      makes ("select * from accounts where accountname like 'Pre%'");
//   3. throughput of 8 concurrent clients (processes) for 20 seconds of point SELECTs.
// It prints each figure and the ratios ours/PostgreSQL, with the goals: point SELECT latency at
// most 1.5x PostgreSQL's, 8-client throughput at least half of PostgreSQL's.
//
// usage: localserver_bench [--rows N] [--seconds S] [--clients C] [--samples K] [--server PATH]
//                          [--dir DIR]
// (a worker process is the same program with --worker ours|pg, started by the run itself)

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/settings_store.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"
#include "schema/table_schema.h"
#include "tools/setup/program_folder.h"

#ifndef DORVIK_BENCH_BUILD_TYPE
// Stands in when the build passes no type; the text is printed in the machine line of the results.
#define DORVIK_BENCH_BUILD_TYPE "unknown"
#endif

// POSIX leaves this declaration to the program; Spawn copies the list for the child.
extern char** environ;

namespace dorvik::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fixed, so the run and its worker processes generate the same accounts without passing them
// around. Offsets from it give the prefixes (+1), the measured keys (+2) and the workers' keys
// (+100 and the process id) sequences of their own.
constexpr uint32_t kSeed = 4401;
constexpr char kUser[] = "PersonalVersion";  // the personal user: no region join

// Shared by the run and its workers: a non-empty `worker` turns the program into a worker, and
// `port` and `start_at` matter only then.
struct Options {
  int rows = 10000;
  int seconds = 20;
  int clients = 8;
  int samples = 2000;
  std::string server;  // DorvikDbiLocalServer; default beside this program
  std::string dir;     // scratch folder; default a fresh one under /tmp
  // Worker mode.
  std::string worker;
  int port = 0;
  double start_at = 0;  // seconds since the epoch at which a worker begins
};

// A failure of the run: the run stops its servers and ends with status 1.
class BenchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws instead of exiting, so that RunBench still reaches the code that stops both servers. In a
// worker the exception ends in main with status 1, which the parent sees.
[[noreturn]] void Die(const std::string& message) { throw BenchError(message); }

// Wall-clock time, since the value is passed from the parent to its workers. Durations are taken
// from the steady clock instead, which clock adjustments do not move.
double EpochSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- The generated accounts -------------------------------------------------------------------

constexpr const char* kFirstWords[] = {
    "Alder",  "Beacon",   "Birch",   "Castle",  "Cedar",  "Copper",  "Crown",   "Eagle",
    "Falcon", "Granite",  "Harbour", "Heron",   "Iron",   "Juniper", "Kestrel", "Maple",
    "Meadow", "Northern", "Oak",     "Pioneer", "Quarry", "Raven",   "Silver",  "Stone",
    "Summit", "Thistle",  "Valley",  "Willow",  "Yew",    "Zenith"};
// The first three letters differ for all sixteen words, so a prefix such as "Cedar Eng" matches a
// single pair of words.
constexpr const char* kSecondWords[] = {"Engineering", "Foods",     "Logistics", "Motors",
                                        "Printing",    "Textiles",  "Finance",   "Hotels",
                                        "Ceramics",    "Plastics",  "Builders",  "Optics",
                                        "Electronics", "Packaging", "Insurance", "Steel"};
constexpr const char* kRegions[] = {"North", "South", "East", "West"};
constexpr const char* kCities[] = {"Leeds", "York", "Bristol", "Norwich", "Exeter", "Derby"};

struct Account {
  std::string no, name, city, region, postcode;
  int employees;
  double sales;
};

// The rows depend on the count and the seed, and on the order of the draws: adding, dropping or
// moving one changes every later value. The workers run this same program and must be given the
// same row count, or their keys would not be in the tables.
std::vector<Account> GenerateAccounts(int rows) {
  std::mt19937 random(kSeed);
  std::vector<Account> accounts;
  accounts.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    Account a;
    // The row number makes the key unique whatever the random suffix is: row 7 gets "Bench45007."
    // and up to five digits.
    a.no = "Bench" + std::to_string(45000 + i) + "." + std::to_string(random() % 100000);
    // The row number at the end makes names unique too, so comparing the names of two point
    // SELECTs shows whether both sides found the same account.
    a.name = std::string(kFirstWords[random() % std::size(kFirstWords)]) + " " +
             kSecondWords[random() % std::size(kSecondWords)] + " " + std::to_string(i);
    a.city = kCities[random() % std::size(kCities)];
    a.region = kRegions[i % 4];
    a.postcode = "ZZ" + std::to_string(random() % 90 + 10) + " 1AB";
    a.employees = static_cast<int>(random() % 5000);
    // Whole hundredths from 0.00 to 99999.99, which the numeric(19,4) column holds exactly.
    a.sales = static_cast<double>(random() % 10000000) / 100.0;
    accounts.push_back(std::move(a));
  }
  return accounts;
}

// Keys and name prefixes the clients ask for, the same for both sides.
std::vector<std::string> SampleKeys(const std::vector<Account>& accounts, int count,
                                    uint32_t seed) {
  // Keys are drawn with replacement, so one may come up twice. The list of accounts must not be
  // empty, because its size is the divisor; ParseOptions keeps it at 100 or more.
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(accounts[random() % accounts.size()].no);
  return keys;
}

std::vector<std::string> SamplePrefixes(int count) {
  std::mt19937 random(kSeed + 1);
  std::vector<std::string> prefixes;
  for (int i = 0; i < count; ++i) {
    // "Word Sec": one first word and the start of a second, a few dozen rows of 10,000.
    const std::string second = kSecondWords[random() % std::size(kSecondWords)];
    // 30 first words and 16 second words make 480 pairs, so with 10,000 accounts a prefix matches
    // about 21 rows on average.
    prefixes.push_back(std::string(kFirstWords[random() % std::size(kFirstWords)]) + " " +
                       second.substr(0, 3));
  }
  return prefixes;
}

// ---- Processes --------------------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            int stdout_fd = -1, const std::string& log = "") {
  // posix_spawn takes arrays of writable char pointers that end in null, so the environment and
  // arguments are copied into strings of our own. The pointers are collected once each list is
  // complete, as a growing vector could move its strings.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const std::string& e : extra_env) env_text.push_back(e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With a descriptor given, the child's standard output goes there; this is how a worker's count
  // reaches Throughput.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  // Standard error goes to the log, and standard output too unless it was already sent to a pipe.
  // Both are opened for appending, so neither overwrites what the other wrote.
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (stdout_fd < 0) {
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
    }
  }
  pid_t pid = 0;
  // The program is started by its path, without a search of PATH. The error comes back as the
  // return value, not in errno.
  const int error =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Die("cannot start " + args[0] + ": " + std::strerror(error));
  return pid;
}

// Tries again when a signal interrupts the wait. A normal exit gives its status, and death by a
// signal gives 128 plus its number, as in a shell: SIGTERM (15) gives 143.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a PostgreSQL program, as `user` (by fork, setgid and setuid) when one is given.
int RunAs(const passwd* user, const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    if (user != nullptr) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
        // _exit leaves without the parent's exit handlers and without flushing the copy of its
        // buffered output a second time.
        _exit(126);
      }
    }
    // Opened after the change of user, so a new log belongs to the user the program runs as and
    // that user's later commands can append to it.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (std::string& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    execv(ptrs[0], ptrs.data());
    // Reached only when execv fails; the non-zero status tells the caller that the command did not
    // succeed.
    _exit(127);
  }
  return Wait(pid);
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning so that a server can bind the same number.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Die("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// A connection that is accepted shows that the server is listening; it is closed at once, with
// nothing sent.
bool PortAnswers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// ---- Our side: the local server over the middleware --------------------------------------------

QCoreApplication& App() {
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does and
  // are static. The object is made on the first call and never deleted.
  static int argc = 1;
  static char name[] = "localserver_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop in turns until the condition holds. The condition is tested first, so one
// that already holds returns at once, and a condition still unmet after the time limit ends the
// run through Die.
void Pump(const std::function<bool()>& done, double timeout_seconds = 30) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (!done()) {
    if (Clock::now() > deadline) Die("the local server did not answer in time");
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
}

class OurClient {
 public:
  explicit OurClient(int port) {
    // The application object must exist before the socket is opened, since Pump waits for the
    // login by running its events.
    App();
    socket_.Address = "127.0.0.1";
    socket_.Port = port;
    socket_.LoginMode = lmLoginNoDialog;
    socket_.UserName = "Bench User";
    socket_.Password = "bench";
    socket_.InstallationSecret = InstallationSecret();
    socket_.Open();
    // The socket may not be active yet when Open returns, so the datasets are set up after this
    // wait.
    Pump([this] { return socket_.Active(); });
    point_.SetSocket(&socket_);
    point_.SetSQL("Select * from Accounts where AccountNo = :sAccountNo");
    search_.SetSocket(&socket_);
    // Three of the four parameters keep their values for the client's whole life; Search fills in
    // AccountParam before each call.
    search_.SetServerMethod("RelayDataModule.GetAccountRecords");
    search_.Params().CreateParam(ftString, "MethodType", ptInput).SetAsString("AccountSearch");
    search_.Params().CreateParam(ftString, "AccountParam", ptInput);
    search_.Params().CreateParam(ftString, "CurrentUsername", ptInput).SetAsString(kUser);
    search_.Params().CreateParam(ftString, "AccountField", ptInput).SetAsString("");
  }

  // The account's name (checked by the caller).
  std::string Point(const std::string& key) {
    // The SELECT has one parameter, so index 0 is :sAccountNo.
    point_.Params()[0].SetAsString(key);
    point_.Open();
    // Eof straight after Open means that no row matched, which gives an empty name.
    std::string name = point_.Eof() ? std::string() : point_.FieldByName("AccountName").AsString();
    // Closed each time, so the next Open sends the request again and a measured call is a full
    // round trip.
    point_.Close();
    return name;
  }
  int Search(const std::string& prefix) {
    search_.Params().ParamByName("AccountParam").SetAsString(prefix);
    search_.Open();
    const int rows = search_.RecordCount();
    search_.Close();
    return rows;
  }

 private:
  TRelayClientSocket socket_;
  TRelayClientDataSet point_;
  TRelayClientDataSet search_;
};

// ---- PostgreSQL -------------------------------------------------------------------------------

class PgClient {
 public:
  // `prepare`: prepare the benchmark's statements (the table exists).
  PgClient(int port, bool prepare) {
    // No password is given: initdb creates the user bench as the superuser and lets local
    // connections in on trust.
    const std::string info =
        "host=127.0.0.1 port=" + std::to_string(port) + " dbname=postgres user=bench";
    connection_ = PQconnectdb(info.c_str());
    if (PQstatus(connection_) != CONNECTION_OK) {
      Die(std::string("PostgreSQL: ") + PQerrorMessage(connection_));
    }
    // The connection that loads the data passes false, because PostgreSQL refuses to prepare a
    // statement on a table that does not exist yet.
    if (!prepare) return;
    Prepare("point", "select * from accounts where accountno = $1");
    Prepare("search", "select * from accounts where accountname like $1");
  }
  ~PgClient() { PQfinish(connection_); }

  void Exec(const std::string& sql) {
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // The message is copied into a string before the result is cleared and Die throws.
      const std::string error = PQerrorMessage(connection_);
      PQclear(result);
      Die("PostgreSQL: " + error);
    }
    PQclear(result);
  }
  std::string Point(const std::string& key) {
    PGresult* result = Run("point", key);
    const int column = PQfnumber(result, "accountname");
    // The text belongs to the result, so it is copied out before PQclear. Anything but exactly one
    // row gives an empty name.
    std::string name = PQntuples(result) == 1 ? PQgetvalue(result, 0, column) : "";
    PQclear(result);
    return name;
  }
  int Search(const std::string& prefix) {
    // The wildcard is added here, so callers pass both clients the same bare prefix. The generated
    // words contain neither % nor _, which LIKE would treat specially.
    PGresult* result = Run("search", prefix + "%");
    const int rows = PQntuples(result);
    PQclear(result);
    return rows;
  }
  PGconn* Connection() { return connection_; }

 private:
  void Prepare(const char* name, const char* sql) {
    // One parameter with no type given: PostgreSQL infers it from the column it is compared with.
    PGresult* result = PQprepare(connection_, name, sql, 1, nullptr);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) Die(PQerrorMessage(connection_));
    PQclear(result);
  }
  PGresult* Run(const char* name, const std::string& value) {
    const char* values[] = {value.c_str()};
    // The final 0 asks for the results as text. The caller owns the returned result and must clear
    // it.
    PGresult* result = PQexecPrepared(connection_, name, 1, values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) Die(PQerrorMessage(connection_));
    return result;
  }
  PGconn* connection_ = nullptr;
};

// Auto-increment fields become plain integers with no sequence behind them, and a type not listed
// is stored as text.
std::string PgType(const FieldSchema& field) {
  switch (field.type) {
    case ftString:
      return "varchar(" + std::to_string(field.size) + ")";
    case ftInteger:
    case ftAutoInc:
      return "integer";
    case ftBoolean:
      return "boolean";
    case ftFloat:
      return "double precision";
    case ftCurrency:
      return "numeric(19,4)";
    case ftDate:
      return "date";
    case ftTime:
      return "time";
    case ftDateTime:
      return "timestamp";
    case ftMemo:
      return "text";
    case ftBlob:
      return "bytea";
    default:
      return "text";
  }
}

// The table as dorvik-setup describes it, its columns named in lower case.
std::string PgCreateTable(const TableSchema& schema) {
  // PostgreSQL folds unquoted names to lower case, so the queries may spell them either way, but
  // PQfnumber is given the lower-case form. The key is fixed, so the schema must have an AccountNo
  // field.
  std::string sql = "create table " + LowerCase(schema.name) + " (";
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += LowerCase(schema.fields[i].name) + " " + PgType(schema.fields[i]);
  }
  return sql + ", primary key (accountno))";
}

// A quote inside the text is doubled: O'Neil becomes 'O''Neil'.
std::string SqlQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

void FillPg(PgClient& pg, const std::vector<Account>& accounts) {
  const TableSchema* schema = FindTableSchema("Accounts");
  pg.Exec(PgCreateTable(*schema));
  pg.Exec("begin");
  // Up to 500 rows go into one INSERT, all in one transaction: 1,200 accounts make statements of
  // 500, 500 and 200 rows. Columns not named in the list stay null, as in the rows FillOurs
  // writes.
  for (size_t start = 0; start < accounts.size(); start += 500) {
    std::string sql =
        "insert into accounts (accountno, accountname, city, region, postcode, country, "
        "totalemployees, totalsales, masteraccountyn, subsidaryyn, inactive) values ";
    for (size_t i = start; i < std::min(accounts.size(), start + 500); ++i) {
      const Account& a = accounts[i];
      if (i > start) sql += ",";
      sql += "(" + SqlQuote(a.no) + "," + SqlQuote(a.name) + "," + SqlQuote(a.city) + "," +
             SqlQuote(a.region) + "," + SqlQuote(a.postcode) + ",'England'," +
             std::to_string(a.employees) + "," + std::to_string(a.sales) + ",true,false,false)";
    }
    pg.Exec(sql);
  }
  pg.Exec("commit");
  // Built after the load, which costs less than updating it for each row. The cluster uses the C
  // locale, where a plain index like this one can serve LIKE with a fixed prefix.
  pg.Exec("create index byaccountname on accounts (accountname)");
  // Gives the planner fresh statistics before the first query, so its choice of plan does not
  // depend on when autovacuum gets to the table.
  pg.Exec("analyze accounts");
}

// A throwaway PostgreSQL cluster. Start creates and launches it, and `running` is set only after
// that succeeded, so Stop may be called after a failure at any point.
struct PgServer {
  std::string bin;
  std::string data;
  std::string log;
  // Points into storage that getpwnam owns, so it is never freed here. Null means that the
  // programs run as the current user.
  const passwd* user = nullptr;  // run as this user (when we are root)
  int port = 0;
  bool running = false;

  void Start(const std::string& folder) {
    bin = FindPgBin();
    data = folder + "/pgdata";
    log = folder + "/postgresql.log";
    port = FreePort();
    fs::create_directories(folder);
    if (geteuid() == 0) {
      // PostgreSQL refuses to run as root: its folders go to the user postgres, who must be able
      // to pass through the run's folder.
      user = getpwnam("postgres");
      if (user == nullptr) Die("running as root, and there is no user 'postgres' to run it as");
      fs::create_directories(data);
      // The parent is the run's folder, which mkdtemp makes open to its owner alone. Mode 0711
      // lets the user postgres pass through it without listing it.
      const std::string parent = fs::path(folder).parent_path().string();
      if (chmod(parent.c_str(), 0711) != 0 ||
          chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0 ||
          chown(data.c_str(), user->pw_uid, user->pw_gid) != 0) {
        Die("cannot give " + folder + " to the user postgres");
      }
    }
    // The C locale makes text compare by bytes, which the name index needs to serve the prefix
    // search. Skipping the sync saves time on a cluster that lasts one run.
    if (RunAs(user,
              {bin + "/initdb", "-D", data, "-U", "bench", "-A", "trust", "-E", "UTF8",
               "--locale=C", "--no-sync"},
              log) != 0) {
      Die("initdb failed; see " + log);
    }
    // The Unix socket goes into the run's folder, so the system's default socket folder need not
    // be writable. The limit of 40 connections also caps the --clients value that can work.
    const std::string options = "-p " + std::to_string(port) +
                                " -c listen_addresses=127.0.0.1 -k " + folder +
                                " -c max_connections=40";
    // With -w the command returns once the server accepts connections, so the loader can connect
    // straight after Start.
    if (RunAs(user, {bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-o", options, "start"}, log) !=
        0) {
      Die("PostgreSQL did not start; see " + log);
    }
    running = true;
  }
  void Stop() {
    if (!running) return;
    // A fast stop ends the open sessions instead of waiting for their clients to leave.
    RunAs(user, {bin + "/pg_ctl", "-D", data, "-m", "fast", "-w", "stop"}, log);
    running = false;
  }

  static std::string FindPgBin() {
    std::string best;
    std::error_code error;
    // With an error code passed, a missing folder gives an empty loop instead of an exception, and
    // the run ends with the message below.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
      const std::string candidate = entry.path().string() + "/bin";
      // A folder counts only if it has both programs. Versions are compared as numbers, so 16
      // beats 9, which a text comparison would order the other way; for `best`, ".../16/bin", the
      // number is the name of the parent folder.
      if (FileExists(candidate + "/initdb") && FileExists(candidate + "/pg_ctl") &&
          (best.empty() || std::stoi(entry.path().filename()) >
                               std::stoi(fs::path(best).parent_path().filename()))) {
        best = candidate;
      }
    }
    if (best.empty()) Die("no PostgreSQL under /usr/lib/postgresql (scripts/install-deps)");
    return best;
  }
};

// ---- Our server -------------------------------------------------------------------------------

void FillOurs(const std::string& tables, const std::vector<Account>& accounts) {
  // Writes the table files through the engine inside this process, before the server is started on
  // them. The names tie the query to this session and database.
  marl::TMarlSession session(nullptr, "BenchSession");
  session.SetSessionName("Bench");
  marl::TMarlDatabase database(nullptr, &session);
  database.SetDatabaseName("BenchTables");
  database.SetDirectory(tables);
  database.Open();
  marl::TMarlQuery insert;
  insert.SetSessionName("Bench");
  insert.SetDatabaseName("BenchTables");
  insert.SetSQL(
      "insert into Accounts (AccountNo, AccountName, City, Region, Postcode, Country, "
      "TotalEmployees, TotalSales, MasterAccountYN, SubsidaryYN, InActive) values (:no, :name, "
      ":city, :region, :postcode, 'England', :employees, :sales, TRUE, FALSE, FALSE)");
  // Prepared once and run for each account with new values, in one transaction. The columns and
  // constants match those in FillPg.
  insert.Prepare();
  database.StartTransaction();
  for (const Account& a : accounts) {
    insert.ParamByName("no").SetAsString(a.no);
    insert.ParamByName("name").SetAsString(a.name);
    insert.ParamByName("city").SetAsString(a.city);
    insert.ParamByName("region").SetAsString(a.region);
    insert.ParamByName("postcode").SetAsString(a.postcode);
    insert.ParamByName("employees").SetAsInteger(a.employees);
    insert.ParamByName("sales").SetAsFloat(a.sales);
    insert.ExecSQL();
  }
  database.Commit();
  insert.Close();
  database.Close();
}

struct OurServer {
  pid_t pid = -1;
  int port = 0;

  void Start(const std::string& program, const std::string& folder, const std::string& log) {
    port = FreePort();
    // The port reaches the server through the settings, so it is written before the start.
    // RunBench has pointed DORVIK_SETTINGS at the run's folder by then, and the server inherits
    // that variable.
    SettingsStore::ForPath(DefaultSettingsPath())
        ->Write("ConnectionSettings", "LocalPortNo", std::to_string(port));
    pid =
        Spawn({program}, {"DORVIK_PROGRAM_FOLDER=" + folder, "QT_QPA_PLATFORM=offscreen"}, -1, log);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!PortAnswers(port)) {
      int status = 0;
      // Looks without blocking whether the server has already ended, so a failed start is reported
      // at once and not after 30 seconds. That wait also reaps the process, so pid is reset and
      // Stop will not signal a number that may have passed to another process.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        Die("DorvikDbiLocalServer ended at start; see " + log);
      }
      if (Clock::now() > deadline) Die("DorvikDbiLocalServer does not listen; see " + log);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Stop() {
    // Without this test a pid of -1 would make kill signal every process the user may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Waits until the server is gone, so its files are no longer in use when the folder is
    // removed.
    Wait(pid);
    pid = -1;
  }
};

// ---- Measurements -----------------------------------------------------------------------------

struct Latency {
  double median_us = 0;
  double mean_us = 0;
};

// Times each call separately, passing its index so the caller can pick a key or prefix. The count
// must be above zero, as it is a divisor and count / 2 an index; the callers pass at least 10.
Latency Measure(int count, const std::function<void(int)>& call) {
  std::vector<double> times;
  times.reserve(count);
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    call(i);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Latency latency;
  double sum = 0;
  for (double t : times) sum += t;
  latency.mean_us = sum / count;
  // Puts just the middle element in its sorted place, which is cheaper than a full sort. With
  // 2,000 times this is element 1000, the upper of the two middle ones.
  std::nth_element(times.begin(), times.begin() + count / 2, times.end());
  latency.median_us = times[count / 2];
  return latency;
}

// A worker process: point SELECTs of its own key sequence from start_at for `seconds`; prints
// the number done.
int RunWorker(const Options& options) {
  const std::vector<Account> accounts = GenerateAccounts(options.rows);
  // The process id in the seed gives each worker its own keys, so the clients do not all ask for
  // the same rows in step.
  const std::vector<std::string> keys =
      SampleKeys(accounts, 4096, kSeed + 100 + static_cast<uint32_t>(getpid()));
  std::function<std::string(const std::string&)> point;
  std::unique_ptr<OurClient> ours;
  std::unique_ptr<PgClient> pg;
  if (options.worker == "ours") {
    ours = std::make_unique<OurClient>(options.port);
    point = [&](const std::string& key) { return ours->Point(key); };
  } else {
    pg = std::make_unique<PgClient>(options.port, true);
    point = [&](const std::string& key) { return pg->Point(key); };
  }
  // The accounts are generated and the connection is open by now; waiting for the shared moment
  // keeps that work, and the uneven start of the processes, out of the measured time.
  while (EpochSeconds() < options.start_at)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto end = Clock::now() + std::chrono::seconds(options.seconds);
  long done = 0;
  // The clock is read before each request, so the last one may finish slightly past the end and
  // still counts.
  while (Clock::now() < end) {
    if (point(keys[done % keys.size()]).empty()) Die("a worker's key was not found");
    ++done;
  }
  // The parent reads this number from the pipe as the worker's whole output, so nothing else may
  // be printed to standard output here.
  std::printf("%ld\n", done);
  return 0;
}

// Starts `clients` workers against one side; the requests per second of all of them.
double Throughput(const Options& options, const std::string& side, int port) {
  // Starting the very same executable is what guarantees that the workers generate the accounts
  // the tables were filled with.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Leaves the workers time to generate their accounts and connect; with 8 clients they begin 2.8
  // seconds from now.
  const double start_at = EpochSeconds() + 2.0 + 0.1 * options.clients;
  std::vector<std::pair<pid_t, int>> workers;
  for (int i = 0; i < options.clients; ++i) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) Die("pipe failed");
    const pid_t pid =
        Spawn({self, "--worker", side, "--port", std::to_string(port), "--rows",
               std::to_string(options.rows), "--seconds", std::to_string(options.seconds),
               "--start-at", std::to_string(start_at)},
              {}, pipe_fds[1]);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // output.
    close(pipe_fds[1]);
    workers.emplace_back(pid, pipe_fds[0]);
  }
  long total = 0;
  // Reading until the pipe closes also waits for the worker to finish. One failed worker fails the
  // whole run, since a rate with its share missing would be wrong.
  for (auto [pid, fd] : workers) {
    std::string text;
    char buffer[64];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    close(fd);
    if (Wait(pid) != 0) Die("a " + side + " worker failed");
    total += std::atol(text.c_str());
  }
  // 400,000 requests in 20 seconds make 20,000 a second.
  return static_cast<double>(total) / options.seconds;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--rows") {
      // atoi gives 0 for text that is not a number, so such a value ends up at the minimum, as one
      // that is too small does. The minimums keep later divisions and indexes valid.
      options.rows = std::max(100, std::atoi(value().c_str()));
    } else if (arg == "--seconds") {
      options.seconds = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--clients") {
      options.clients = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--samples") {
      options.samples = std::max(10, std::atoi(value().c_str()));
    } else if (arg == "--server") {
      options.server = value();
    } else if (arg == "--dir") {
      options.dir = value();
    } else if (arg == "--worker") {
      options.worker = value();
    } else if (arg == "--port") {
      options.port = std::atoi(value().c_str());
    } else if (arg == "--start-at") {
      options.start_at = std::atof(value().c_str());
    } else {
      Die("unknown option " + arg +
          "\nusage: localserver_bench [--rows N] [--seconds S] [--clients C] [--samples K] "
          "[--server PATH] [--dir DIR]");
    }
  }
  return options;
}

// A goal of 0 means that none is set and the verdict is left out. For latency, 150 us against 100
// us is a ratio of 1.50, which just meets a goal of 1.5; for throughput the ratio must reach the
// goal from above.
void PrintRatio(const char* what, double ours, double theirs, const char* unit, double goal,
                bool higher_is_better) {
  const double ratio = theirs > 0 ? ours / theirs : 0;
  const bool met = higher_is_better ? ratio >= goal : ratio <= goal;
  std::printf("%-36s ours %10.1f %s   PostgreSQL %10.1f %s   ratio %.2f", what, ours, unit, theirs,
              unit, ratio);
  if (goal > 0) {
    std::printf("   goal %s %.2f: %s", higher_is_better ? ">=" : "<=", goal,
                met ? "met" : "NOT met");
  }
  std::printf("\n");
}

// The CPU time (user and system, in seconds) a process has used so far; 0 when it is gone.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: the fields are counted after its closing one.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string skipped;
  // The text after the parenthesis begins with field 3. Eleven fields, 3 to 13, are skipped, and
  // fields 14 and 15 are the user and system time in clock ticks; at 100 ticks a second, 250 ticks
  // are 2.5 seconds.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user_ticks = 0;
  long long system_ticks = 0;
  fields >> user_ticks >> system_ticks;
  return static_cast<double>(user_ticks + system_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's 1-minute load average: runs on a busy machine say so beside their figures.
double LoadAverage() {
  // Returns -1 when the system gives no figure, a value no real load can have.
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int RunBench(const Options& options) {
  utsname machine{};
  uname(&machine);
  std::printf("Machine: %s %s, %u hardware threads; build: %s; load average %.1f\n",
              machine.sysname, machine.machine, std::thread::hardware_concurrency(),
              DORVIK_BENCH_BUILD_TYPE, LoadAverage());
  std::string server = options.server;
  if (server.empty()) {
    server = fs::read_symlink("/proc/self/exe").parent_path().string() + "/DorvikDbiLocalServer";
  }
  if (!FileExists(server)) Die("no local server program at " + server + " (--server PATH)");

  std::string folder = options.dir;
  bool remove_folder = false;
  if (folder.empty()) {
    // mkdtemp replaces the X's in the string itself, so `pattern` holds the real path afterwards.
    // Only a folder made here is removed at the end; one given with --dir stays.
    std::string pattern = "/tmp/localserver-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Die("cannot make a scratch folder");
    folder = pattern;
    remove_folder = true;
  }
  fs::create_directories(folder);
  const std::string program_folder = folder + "/program";
  // The settings and the secret of this run stay in its folder; the workers inherit them.
  setenv("DORVIK_SETTINGS", (folder + "/settings/DorvikTessel.ini").c_str(), 1);

  std::printf("Generating %d accounts (169 columns, key and name indexes on both sides)\n",
              options.rows);
  const std::vector<Account> accounts = GenerateAccounts(options.rows);
  setup::SetupOptions setup_options;
  setup::MakeProgramFolder(program_folder, setup_options);
  FillOurs(program_folder + "/" + setup::kTableFolder, accounts);
  // This process is done with the engine before the server opens the same table files.
  marl::DoneMarlComponents();

  // Declared outside the try block, so both can be stopped below however far the run got.
  OurServer ours_server;
  PgServer pg_server;
  int status = 0;
  try {
    ours_server.Start(server, program_folder, folder + "/localserver.log");
    pg_server.Start(folder + "/pg");
    {
      // The inner block closes the loading connection before anything is measured.
      PgClient loader(pg_server.port, false);
      FillPg(loader, accounts);
    }

    const std::vector<std::string> keys = SampleKeys(accounts, options.samples, kSeed + 2);
    // A tenth of the point samples, with at least 20: 2,000 samples give 200 searches.
    const std::vector<std::string> prefixes = SamplePrefixes(std::max(20, options.samples / 10));
    std::map<std::string, Latency> ours_latency, pg_latency;
    {
      // Both clients live in this block, so their connections are gone before the throughput runs
      // begin.
      OurClient ours(ours_server.port);
      PgClient pg(pg_server.port, true);
      // Both sides must give the same rows; a warm-up pass checks that.
      for (size_t i = 0; i < prefixes.size(); ++i) {
        const int a = ours.Search(prefixes[i]);
        const int b = pg.Search(prefixes[i]);
        if (a != b) {
          Die("the searches for '" + prefixes[i] + "' differ: ours " + std::to_string(a) +
              " rows, PostgreSQL " + std::to_string(b));
        }
      }
      // Every key measured is checked, which also puts each side in the state of a server that
      // has served these keys before: PostgreSQL's buffers already hold the rows it was just
      // loaded with, while our server was started on files filled by another process.
      for (size_t i = 0; i < keys.size(); ++i) {
        if (ours.Point(keys[i]) != pg.Point(keys[i])) Die("the point SELECTs differ");
      }
      ours_latency["point"] = Measure(options.samples, [&](int i) { ours.Point(keys[i]); });
      pg_latency["point"] = Measure(options.samples, [&](int i) { pg.Point(keys[i]); });
      const int searches = static_cast<int>(prefixes.size());
      ours_latency["search"] = Measure(searches, [&](int i) { ours.Search(prefixes[i]); });
      pg_latency["search"] = Measure(searches, [&](int i) { pg.Search(prefixes[i]); });
    }
    std::printf("Throughput: %d clients, %d seconds of point SELECTs each side\n", options.clients,
                options.seconds);
    // The server serves its clients on one thread: its CPU time per request bounds the rate it
    // can reach with a core to itself, and is steadier than the rate on a busy machine.
    const double ours_cpu_before = ProcessCpuSeconds(ours_server.pid);
    const double ours_rate = Throughput(options, "ours", ours_server.port);
    const double ours_cpu = ProcessCpuSeconds(ours_server.pid) - ours_cpu_before;
    // The two sides are loaded one after the other, so they do not compete for the processor.
    const double pg_rate = Throughput(options, "pg", pg_server.port);

    std::printf("\nLocal server against PostgreSQL, %d accounts (ratio ours/PostgreSQL)\n",
                options.rows);
    PrintRatio("point SELECT by key, median", ours_latency["point"].median_us,
               pg_latency["point"].median_us, "us", 1.5, false);
    PrintRatio("point SELECT by key, mean", ours_latency["point"].mean_us,
               pg_latency["point"].mean_us, "us", 0, false);
    PrintRatio("account search by name prefix, median", ours_latency["search"].median_us,
               pg_latency["search"].median_us, "us", 0, false);
    const std::string throughput = std::to_string(options.clients) + "-client throughput";
    PrintRatio(throughput.c_str(), ours_rate, pg_rate, "/s", 0.5, true);
    if (ours_rate > 0) {
      const double requests = ours_rate * options.seconds;
      // With 12 CPU seconds over 400,000 requests this prints 30.0 us and at most 33333/s.
      std::printf(
          "our server's CPU time per request in that run: %.1f us (at most %.0f/s on one "
          "core); load average at the end %.1f\n",
          ours_cpu * 1e6 / requests, ours_cpu > 0 ? requests / ours_cpu : 0.0, LoadAverage());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "localserver_bench: %s\n", error.what());
    status = 1;
  }
  ours_server.Stop();
  pg_server.Stop();
  // After a failure the folder is kept, because the messages refer to the logs inside it. An error
  // while removing it is ignored, so it does not change the result of a finished run.
  if (remove_folder && status == 0) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  } else if (status != 0) {
    std::fprintf(stderr, "localserver_bench: the run's files are kept in %s\n", folder.c_str());
  }
  return status;
}

}  // namespace
}  // namespace dorvik::bench

int main(int argc, char** argv) {
  try {
    const dorvik::bench::Options options = dorvik::bench::ParseOptions(argc, argv);
    // Workers branch off here, before RunBench would create folders or start servers of its own.
    if (!options.worker.empty()) return dorvik::bench::RunWorker(options);
    return dorvik::bench::RunBench(options);
  } catch (const std::exception& error) {
    // Catches what RunBench does not: bad options, failures before the servers start, and errors
    // in a worker.
    std::fprintf(stderr, "localserver_bench: %s\n", error.what());
    return 1;
  }
}

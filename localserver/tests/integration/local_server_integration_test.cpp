// The real DorvikDbiLocalServer on a program folder made by `dorvik-setup --sample-data`, spoken
// to as a middleware client over 127.0.0.1: providers, the account and contact methods against
// the SQL their method types stand for, transactions, BLOB and auto-increment fetches, metadata,
// logins and the end of the server after its client closed.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/loopback_port.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"
#include "relay/client_dataset.h"
#include "relay/client_socket.h"
#include "relay/relay_proof.h"
#include "relay/relay_protocol.h"
#include "relay/tests/relay_fixture.h"

extern char** environ;

namespace dorvik {
namespace {

using ::testing::HasSubstr;
using Rows = std::vector<std::string>;

constexpr char kUser[] = "Anna Berg";
constexpr char kPersonal[] = "PersonalVersion";
constexpr char kSampleDay[] = "2026-01-15";

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "local_server_integration_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

bool WaitUntil(const std::function<bool()>& done, int msec = 60000) {
  App();
  QDeadlineTimer deadline(msec);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

int FreePort() { return dorvik::test_support::ReservedLoopbackPort(); }

pid_t Spawn(const std::vector<std::string>& command) {
  std::vector<std::string> copies = command;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Q(const std::string& text) { return QuotedStr(text); }

// A program folder made once by dorvik-setup, copied for each test, the settings of the test
// (port, secret) beside it, and the server started on it.
class LocalServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    const char* root = std::getenv("DORVIK_TEST_TMP");
    base_ = (root != nullptr && *root != '\0' ? std::string(root) : std::string("/tmp")) +
            "/localserver-integration-" + std::to_string(getpid()) + "/";
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_);
    setenv("DORVIK_SETTINGS", (base_ + "settings/DorvikTessel.ini").c_str(), 1);
    pid_t setup = Spawn(
        {DORVIK_SETUP_PROGRAM, base_ + "template", "--sample-data", "--sample-day", kSampleDay});
    ASSERT_NE(setup, 0);
    ASSERT_EQ(WaitFor(setup), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(base_); }

  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = base_ + test->name() + "/";
    std::filesystem::copy(base_ + "template", folder_, std::filesystem::copy_options::recursive);
    setenv("DORVIK_PROGRAM_FOLDER", folder_.c_str(), 1);
    port_ = FreePort();
    TRegIniFile settings;
    settings.WriteString("ConnectionSettings", "LocalPortNo", std::to_string(port_));
    settings.DeleteKey("RunningOptions", "DorvikRunning");
    std::ofstream(folder_ + "RelayAlias.ini") << "[Alias]\nMain=Data/Marl\nArchive=Old/Marl\n";
    StartServer();
  }

  void TearDown() override {
    clients_.clear();
    if (server_ != 0) {
      kill(server_, SIGTERM);
      EXPECT_EQ(WaitFor(server_), 0);
    }
    unsetenv("DORVIK_PROGRAM_FOLDER");
  }

  void StartServer(const std::vector<std::string>& arguments = {}) {
    // As on a machine without a desktop: the server must choose to serve offscreen itself.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    std::vector<std::string> command = {DORVIK_LOCAL_SERVER_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    server_ = Spawn(command);
    ASSERT_NE(server_, 0);
  }

  // A client logged in to the server; the first waits until the server listens.
  TRelayClientSocket& Connect(std::optional<std::string> secret = std::nullopt,
                              bool expect_verified = true) {
    auto client = std::make_unique<TRelayClientSocket>();
    client->Port = port_;
    client->LoginMode = lmLoginNoDialog;
    client->UserName = kUser;
    client->Password = "Lanterns";
    client->AppName = "DorvikTessel";
    client->InstallationSecret = secret ? *secret : InstallationSecret();
    client->ConnectTimeout = 5000;
    std::optional<bool> verdict;
    bool failed = false;
    client->OnLoginAttempt = [&](TRelayClientSocket&, bool ok) { verdict = ok; };
    client->OnError = [&](TRelayClientSocket&, int code, const std::string&) {
      // A server without the proof of the client's secret is left unasked: that is its verdict.
      if (code == kWsaEAccess) {
        verdict = false;
      } else {
        failed = true;
      }
    };
    // The server takes a moment to start: a refused connection is tried again.
    bool answered = WaitUntil([&] {
      if (verdict) return true;
      if (failed) {
        failed = false;
        client->Close();
        client->Open();
      } else if (!client->Connected()) {
        client->Open();
      }
      return false;
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(verdict.value_or(!expect_verified), expect_verified);
    client->OnLoginAttempt = nullptr;
    client->OnError = nullptr;
    clients_.push_back(std::move(client));
    return *clients_.back();
  }

  static TRelayReply Submit(TRelayClientSocket& client, const std::string& sql) {
    TRelayRequest request;
    request.kind = rmSubmitSQL;
    request.name = sql;
    return client.Request(request);
  }

  static Rows Column(const TRelayReply& reply, const std::string& name) {
    Rows values;
    for (std::size_t i = 0; i < reply.fields.size(); ++i) {
      if (!SameText(reply.fields[i].name, name)) continue;
      for (const TRelayRow& row : reply.rows) {
        values.push_back(row.values[i].IsNull() ? "" : row.values[i].AsString());
      }
    }
    return values;
  }
  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  Rows Select(TRelayClientSocket& client, const std::string& sql, const std::string& field) {
    return Sorted(Column(Submit(client, sql), field));
  }

  static TRelayReply Method(TRelayClientSocket& client, const std::string& method,
                            const std::vector<std::pair<std::string, std::string>>& params) {
    TRelayRequest request;
    request.kind = rmMethodCall;
    request.name = "RelayDataModule." + method;
    for (const auto& [name, value] : params) {
      request.params.CreateParam(ftString, name, ptInput).SetAsString(value);
    }
    return client.Request(request);
  }

  static inline std::string base_;
  std::string folder_;
  int port_ = 0;
  pid_t server_ = 0;
  std::vector<std::unique_ptr<TRelayClientSocket>> clients_;
};

TEST_F(LocalServerTest, EveryProviderServesItsRowsAndAppliesCachedChanges) {
  TRelayClientSocket& client = Connect();
  std::string account =
      Column(Submit(client, "Select AccountNo from Accounts TOP 1"), "AccountNo").at(0);
  TDateTime day = EncodeDate(2026, 1, 15);
  struct Case {
    const char* provider;
    std::vector<Variant> params;
    int rows;  // -1: not checked
  };
  const Case cases[] = {
      {"ApAccounts", {Variant(kUser)}, 26},
      {"ApContacts", {Variant(kUser)}, 52},
      {"APDiaryInvitations", {Variant::FromDateTime(day), Variant(kUser)}, 0},
      {"APCompetitorInfo", {Variant(kUser)}, 0},
      {"APDiary", {Variant(kUser), Variant::FromDateTime(day - 10)}, 3},
      {"APToDo", {Variant(kUser)}, 2},
      {"APEmployees", {}, 8},
      {"APCurrency", {}, -1},
      {"APProducts", {}, 12},
      {"APProductGroups", {}, 3},
      {"APProjects", {Variant(account)}, 0},
      {"APProjectParts", {Variant("P1")}, 0},
      {"APProjectTeam", {Variant("P1")}, 0},
      {"APProjectSalesTeam", {Variant("P1")}, 0},
      {"APProjectMilestones", {Variant("P1")}, 0},
      {"APProjectActivities", {Variant("P1")}, 0},
      {"APQuotations", {Variant(account)}, 0},
      {"APQuotationDetails", {Variant("Q1")}, 0},
      {"APPicklist", {}, 48},
      {"APAccForContact", {Variant(account)}, 1},
      {"APConsForAccount", {Variant(account)}, 2},
      {"APAccSearch", {Variant("Abbotsford%")}, 3},
      {"APContactSearch", {Variant("Nobody")}, 0},
  };
  for (const Case& c : cases) {
    TRelayClientDataSet ds;
    ds.SetSocket(&client);
    ds.SetProviderName(std::string("RelayDataModule.") + c.provider);
    ds.FetchParams();
    ASSERT_EQ(ds.Params().Count(), static_cast<int>(c.params.size())) << c.provider;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      ds.Params()[static_cast<int>(i)].SetValue(c.params[i]);
    }
    ASSERT_NO_THROW(ds.Open()) << c.provider;
    if (c.rows >= 0) {
      EXPECT_EQ(ds.RecordCount(), c.rows) << c.provider;
    }
  }

  // Cached changes through a provider: an edit, an insert and a delete in one apply.
  TRelayClientDataSet picklist;
  picklist.SetSocket(&client);
  picklist.SetProviderName("RelayDataModule.APPicklist");
  picklist.EditMode = emCachedProvider;
  picklist.Open();
  std::string edited = picklist.FieldByName("PicklistID").AsString();
  picklist.Edit();
  picklist.FieldByName("Value").SetAsString("Edited value");
  picklist.Post();
  picklist.Next();
  std::string deleted = picklist.FieldByName("PicklistID").AsString();
  picklist.Delete();
  picklist.Append();
  picklist.FieldByName("PicklistID").SetAsString("New pick");
  picklist.FieldByName("Value").SetAsString("Inserted value");
  picklist.Post();
  picklist.ApplyUpdates();
  EXPECT_EQ(Select(client, "Select Value from Picklist where PicklistID = " + Q(edited), "Value"),
            Rows{"Edited value"});
  EXPECT_TRUE(Select(client, "Select PicklistID from Picklist where PicklistID = " + Q(deleted),
                     "PicklistID")
                  .empty());
  EXPECT_EQ(Select(client, "Select Value from Picklist where PicklistID = 'New pick'", "Value"),
            Rows{"Inserted value"});
}

TEST_F(LocalServerTest, ChangesAppliedByOneClientAreBroadcastToTheOthers) {
  TRelayClientSocket& writer = Connect();
  TRelayClientSocket& reader = Connect();
  std::vector<std::string> heard;
  reader.OnProviderBroadcast = [&](TRelayClientSocket&, const std::string& table) {
    heard.push_back(table);
  };
  TRelayClientDataSet employees;
  employees.SetSocket(&writer);
  employees.SetProviderName("RelayDataModule.APEmployees");
  employees.EditMode = emCachedProvider;
  employees.Open();
  employees.Edit();
  employees.FieldByName("JobTitle").SetAsString("Head of Sales");
  employees.Post();
  employees.ApplyUpdates();
  ASSERT_TRUE(WaitUntil([&] { return !heard.empty(); }));
  EXPECT_TRUE(SameText(heard[0], "Employees")) << heard[0];
}

TEST_F(LocalServerTest, AccountRecordsAnswerEveryMethodTypeWithTheRowsOfItsSql) {
  TRelayClientSocket& client = Connect();
  std::string account =
      Column(Submit(client, "Select AccountNo from Accounts TOP 1"), "AccountNo").at(0);
  const std::string ra =
      "Select A.* from Accounts A JOIN Regions R On R.Region = A.Region Where R.Username = ";
  const std::string d = " AND RecordState <> 'Deleted Record'";
  struct Case {
    std::string type, param, user, field, sql;
  };
  std::vector<Case> cases;
  for (const std::string& user : {std::string(kUser), std::string(kPersonal)}) {
    bool personal = user == kPersonal;
    std::string regional = ra + Q(user);
    cases.push_back(
        {"All Accounts", "", user, "", personal ? "Select * from Accounts" : regional + d});
    for (const std::string& p : {std::string("Ab"), std::string("O'N")}) {
      cases.push_back({"AccountSearch", p, user, "",
                       personal ? "Select * from Accounts where AccountName like " + Q(p + "%")
                                : regional + " AND AccountName like " + Q(p + "%") + d});
    }
    cases.push_back({"AccountAnyWhereSearch", "ing", user, "",
                     personal ? "Select * from Accounts where Upper(AccountName) like '%ING%'"
                              : regional + " AND Upper(AccountName) like '%ING%'" + d});
    for (const char* type : {"AccountForContact", "AccountForAccountNo"}) {
      cases.push_back(
          {type, account, user, "", "Select * from Accounts where AccountNo = " + Q(account) + d});
    }
    std::string base = personal ? "Select * from Accounts where " : regional + " AND ";
    cases.push_back(
        {"SearchThisField", "b", user, "accountname", base + "Upper(AccountName) like 'B%'" + d});
    cases.push_back({"AnyFieldAnyWhereSearch", "land", user, "Country",
                     base + "Upper(Country) like '%LAND%'" + d});
  }
  for (const Case& c : cases) {
    Rows expected = Select(client, c.sql, "AccountNo");
    Rows got = Sorted(Column(Method(client, "GetAccountRecords",
                                    {{"MethodType", c.type},
                                     {"AccountParam", c.param},
                                     {"CurrentUserName", c.user},
                                     {"AccountField", c.field}}),
                             "AccountNo"));
    EXPECT_EQ(got, expected) << c.type << " / " << c.user << " / " << c.param;
    if (c.param != "O'N") {
      EXPECT_FALSE(got.empty()) << c.type << " / " << c.user;
    }
  }
  // All accounts of the user's two regions but the deleted one; all 50 in personal mode.
  EXPECT_EQ(Column(Method(client, "GetAccountRecords",
                          {{"MethodType", "All Accounts"},
                           {"AccountParam", ""},
                           {"CurrentUserName", kPersonal},
                           {"AccountField", ""}}),
                   "AccountNo")
                .size(),
            50u);

  // An AccountField that is not a column of Accounts is refused before any SQL runs.
  for (const char* field : {"AccountName) like '%' or (AccountNo", "NoSuchColumn", ""}) {
    try {
      Method(client, "GetAccountRecords",
             {{"MethodType", "SearchThisField"},
              {"AccountParam", "x"},
              {"CurrentUserName", kUser},
              {"AccountField", field}});
      ADD_FAILURE() << "accepted " << field;
    } catch (const ERelayError& error) {
      EXPECT_THAT(error.Message(), HasSubstr("is not in table Accounts"));
    }
  }
  EXPECT_THROW(Method(client, "GetAccountRecords",
                      {{"MethodType", "Every Account"},
                       {"AccountParam", ""},
                       {"CurrentUserName", kUser},
                       {"AccountField", ""}}),
               ERelayError);
}

TEST_F(LocalServerTest, ContactRecordsAnswerEveryMethodTypeWithTheRowsOfItsSql) {
  TRelayClientSocket& client = Connect();
  std::string account =
      Column(Submit(client, "Select AccountNo from Accounts TOP 1"), "AccountNo").at(0);
  const std::string rc1 =
      "Select C.* from Contacts C Join Accounts A On A.AccountNo = C.AccountNo Join Regions R on "
      "R.Region = A.Region Where R.Username = ";
  const std::string d = " AND RecordState <> 'Deleted Record'";
  struct Case {
    std::string type, param, user, sql;
  };
  std::vector<Case> cases;
  for (const std::string& user : {std::string(kUser), std::string(kPersonal)}) {
    bool personal = user == kPersonal;
    cases.push_back(
        {"AllContacts", "", user, personal ? "Select * from Contacts" : rc1 + Q(user) + d});
    cases.push_back(
        {"ContactAnyWhereSearch", "so", user,
         personal ? "Select * from Contacts where Upper(Surname) like '%SO%'"
                  : rc1 + Q(user) + " And Upper(C.Surname) like '%SO%'" + d + " NOJOINOPTIMIZE"});
    cases.push_back({"SearchContacts", "B", user,
                     personal
                         ? "Select * from Contacts where Surname like 'B%'"
                         : rc1 + Q(user) + " And C.Surname like 'B%'" + d + " NOJOINOPTIMIZE"});
    cases.push_back({"SearchForThisContacts", account, user,
                     "Select * from Contacts where Contacts.AccountNo = " + Q(account) + d});
  }
  for (const Case& c : cases) {
    Rows expected = Select(client, c.sql, "ContactNo");
    Rows got = Sorted(Column(
        Method(client, "GetContactRecords",
               {{"MethodType", c.type}, {"ContactParam", c.param}, {"CurrentUsername", c.user}}),
        "ContactNo"));
    EXPECT_EQ(got, expected) << c.type << " / " << c.user;
    EXPECT_FALSE(got.empty()) << c.type << " / " << c.user;
  }
  try {
    Method(client, "GetContactRecords",
           {{"MethodType", "allcontacts"}, {"ContactParam", ""}, {"CurrentUsername", kUser}});
    ADD_FAILURE() << "accepted";
  } catch (const ERelayError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("unknown MethodType"));
  }
}

TEST_F(LocalServerTest, AFailedStatementRollsTheWholeParameterListBack) {
  TRelayClientSocket& client = Connect();
  std::string account =
      Column(Submit(client, "Select AccountNo from Accounts TOP 1"), "AccountNo").at(0);
  Rows before = Select(client, "Select City from Accounts where AccountNo = " + Q(account), "City");
  TRelayRequest apply;
  apply.kind = rmApply;
  apply.transaction = "Two";
  TRelayStatement update;
  update.sql = "UPDATE Accounts SET City = :City WHERE AccountNo = :AccountNo";
  update.params.CreateParam(ftString, "City", ptInput).SetAsString("Changed Town");
  update.params.CreateParam(ftString, "AccountNo", ptInput).SetAsString(account);
  TRelayStatement duplicate;
  duplicate.sql = "INSERT INTO Accounts (AccountNo, AccountName) VALUES (:AccountNo, :Name)";
  duplicate.params.CreateParam(ftString, "AccountNo", ptInput).SetAsString(account);
  duplicate.params.CreateParam(ftString, "Name", ptInput).SetAsString("Twin");
  apply.statements = {update, duplicate};
  TRelayReply reply = client.Request(apply);
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.text, HasSubstr("Marl Engine Error #"));
  EXPECT_EQ(Select(client, "Select City from Accounts where AccountNo = " + Q(account), "City"),
            before);
  EXPECT_EQ(
      Select(client, "Select AccountNo from Accounts where AccountName = 'Twin'", "AccountNo"),
      Rows{});
  // The next list commits.
  apply.statements = {update};
  EXPECT_TRUE(client.Request(apply).ok);
  EXPECT_EQ(Select(client, "Select City from Accounts where AccountNo = " + Q(account), "City"),
            Rows{"Changed Town"});
}

TEST_F(LocalServerTest, BlobAndAutoIncrementFetches) {
  TRelayClientSocket& client = Connect();
  TRelayRequest apply;
  apply.kind = rmApply;
  apply.transaction = "Insert";
  TRelayStatement region;
  region.sql = "INSERT INTO Regions (UserName, Region) VALUES (:UserName, :Region)";
  region.params.CreateParam(ftString, "UserName", ptInput).SetAsString("Lena Dahl");
  region.params.CreateParam(ftString, "Region", ptInput).SetAsString("Islands");
  region.autoinc_table = "Regions";
  region.autoinc_field = "RegionID";
  TRelayStatement document;
  document.sql = "INSERT INTO Documents (DocID, Document) VALUES (:DocID, :Document)";
  document.params.CreateParam(ftString, "DocID", ptInput).SetAsString("Doc1");
  std::vector<std::uint8_t> bytes = {'P', 'K', 3, 4, 0, 255, 10, 13};
  document.params.CreateParam(ftBlob, "Document", ptInput).SetAsBlob(bytes);
  apply.statements = {region, document};
  TRelayReply reply = client.Request(apply);
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_EQ(reply.autoinc_values.size(), 2u);
  EXPECT_EQ(Select(client, "Select RegionID from Regions where Region = 'Islands'", "RegionID"),
            Rows{std::to_string(reply.autoinc_values[0])});
  EXPECT_EQ(client.FetchAutoIncrement("Regions", "RegionID"), reply.autoinc_values[0]);

  TRelayRequest blob;
  blob.kind = rmFetchBlob;
  blob.name = "Documents";
  blob.arg1 = "Document";
  blob.arg2 = "where DocID =\r\n'Doc1'";
  EXPECT_EQ(client.Request(blob).bytes, bytes);
}

TEST_F(LocalServerTest, MetaDataOfTablesFieldsAndTheDatabaseSystem) {
  TRelayClientSocket& client = Connect();
  auto meta = [&](int kind, const std::string& arg1 = {}) {
    TRelayRequest request;
    request.kind = rmMetaData;
    request.code = kind;
    request.arg1 = arg1;
    return client.Request(request);
  };
  Rows tables = Column(meta(kMetaTables), "Table Name");
  for (const char* table : {"Accounts", "Contacts", "Users", "Regions", "Picklist", "ToDo"}) {
    EXPECT_NE(std::find_if(tables.begin(), tables.end(),
                           [&](const std::string& t) { return SameText(t, table); }),
              tables.end())
        << table;
  }
  TRelayReply fields = meta(kMetaFields, "Regions");
  EXPECT_EQ(Column(fields, "Field Name"), (Rows{"RegionID", "UserName", "Region"}));
  EXPECT_EQ(Column(fields, "Field Type"),
            (Rows{std::to_string(ftAutoInc), std::to_string(ftString), std::to_string(ftString)}));
  EXPECT_EQ(Column(fields, "Size"), (Rows{"0", "30", "50"}));
  TRelayReply dbms = meta(kMetaDBMSInfo);
  EXPECT_EQ(Column(dbms, "RelayServer"), Rows{"RelayMarlServer"});
  EXPECT_EQ(Column(dbms, "Server EXE Name"), Rows{"DorvikDbiLocalServer"});
  EXPECT_EQ(Column(dbms, "Alias"), Rows{"Data/Marl\nOld/Marl"});
}

// Another local user reaches the port but not the secret: whatever it sends, it is not served.
TEST_F(LocalServerTest, ALoginWithoutTheSecretIsRefused) {
  TRelayRequest request;
  request.kind = rmSubmitSQL;
  request.name = "Select * from Users";
  // A client of another installation: the server cannot prove that secret, so the client leaves
  // before it sends its login.
  TRelayClientSocket& stranger = Connect(std::string(64, 'a'), false);
  EXPECT_FALSE(stranger.Active());
  EXPECT_THROW(stranger.Request(request), ERelayError);
  // A client without a secret sends its login at once: refused.
  TRelayClientSocket& bare = Connect(std::string(), false);
  EXPECT_FALSE(bare.Active());
  // A peer that takes the server's proof and answers with one of its own making.
  testing::RawPeer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  TRelayRequest challenge;
  challenge.kind = rmChallenge;
  challenge.nonce = relay_proof::NewNonce();
  peer.Send(challenge, 1);
  ASSERT_TRUE(peer.WaitFrames(1));
  ASSERT_EQ(peer.Frames()[0].kind, rmChallengeReply);
  TRelayReply proof = DecodeReply(peer.Frames()[0].kind, peer.Frames()[0].body);
  TRelayRequest login;
  login.kind = rmLogin;
  login.user_name = kUser;
  login.password = "Lanterns";
  login.secret_proof = relay_proof::ClientProof(std::string(64, 'a'), challenge.nonce, proof.nonce);
  peer.Send(login, 2);
  ASSERT_TRUE(peer.WaitFrames(2));
  EXPECT_FALSE(DecodeReply(peer.Frames()[1].kind, peer.Frames()[1].body).ok);
  EXPECT_TRUE(peer.WaitClosed());

  TRelayClientSocket& owner = Connect();
  EXPECT_EQ(Column(owner.Request(request), "UserName").size(), 4u);
}

// A flood of connections that never log in, from many threads, does not keep the owner's client
// out: each of its logins during the flood takes no longer than the client's own wait for the
// server (ten ticks of a second). DORVIK_FLOOD_SECONDS sets the flood's length (default 20).
TEST_F(LocalServerTest, AFloodOfSilentConnectionsDoesNotKeepTheClientOut) {
  Connect();  // the server listens
  int seconds = 20;
  if (const char* text = std::getenv("DORVIK_FLOOD_SECONDS"))
    seconds = std::max(1, std::atoi(text));
  constexpr int kThreads = 16;
  constexpr std::size_t kHeldPerThread = 32;
  // Stopped and joined however the test ends.
  struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::vector<std::thread> threads;
    ~Flood() {
      stop = true;
      for (std::thread& t : threads) t.join();
    }
  } flood;
  const int port = port_;
  for (int t = 0; t < kThreads; ++t) {
    flood.threads.emplace_back([&flood, port] {
      std::deque<int> held;
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      while (!flood.stop.load()) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          ::close(fd);
          continue;
        }
        ++flood.opened;
        held.push_back(fd);
        if (held.size() > kHeldPerThread) {
          ::close(held.front());
          held.pop_front();
        }
      }
      for (int fd : held) ::close(fd);
    });
  }
  const QDeadlineTimer flood_ends(std::chrono::seconds{seconds});
  std::vector<qint64> logins;
  while (!flood_ends.hasExpired()) {
    // As the client's wait does: connect, and connect again at each tick while not connected.
    QElapsedTimer took;
    took.start();
    TRelayClientSocket client;
    client.Port = port_;
    client.LoginMode = lmNoLogin;
    client.AppName = "DorvikTessel";
    client.InstallationSecret = InstallationSecret();
    client.Open();
    qint64 tried_at = 0;
    bool in = WaitUntil(
        [&] {
          if (client.Active()) return true;
          if (!client.Connected() && took.elapsed() - tried_at >= 1000) {
            tried_at = took.elapsed();
            client.Open();
          }
          return false;
        },
        10000);
    logins.push_back(in ? took.elapsed() : -1);
    ASSERT_TRUE(in) << "login " << logins.size() << " of the flood";
    EXPECT_EQ(Column(Submit(client, "Select UserName from Users"), "UserName").size(), 4u);
    client.Close();
  }
  flood.stop = true;
  for (std::thread& t : flood.threads) t.join();
  flood.threads.clear();
  qint64 slowest = *std::max_element(logins.begin(), logins.end());
  std::cout << "[ flood    ] " << kThreads << " threads, " << seconds << " s, "
            << flood.opened.load() << " connections; " << logins.size() << " logins, the slowest "
            << slowest << " ms" << std::endl;
  EXPECT_GT(flood.opened.load(), kThreads * static_cast<long>(kHeldPerThread)) << "it was a flood";
  EXPECT_GE(logins.size(), 1u);
  // And the server is well afterwards.
  EXPECT_EQ(Column(Submit(Connect(), "Select UserName from Users"), "UserName").size(), 4u);
}

// Everything dorvik-setup and the server make in the program folder is the user's alone.
TEST_F(LocalServerTest, NothingTheProgramsMakeIsOpenToOtherUsers) {
  // The server again, logging requests, which it saves to Requests/ when it ends.
  Connect();
  clients_.clear();
  kill(server_, SIGTERM);
  ASSERT_EQ(WaitFor(server_), 0);
  StartServer({"--request-log"});
  TRelayClientSocket& client = Connect();
  Submit(client, "Select UserName from Users");
  clients_.clear();
  kill(server_, SIGTERM);
  ASSERT_EQ(WaitFor(server_), 0);
  server_ = 0;
  ASSERT_FALSE(std::filesystem::is_empty(folder_ + "Requests"));

  std::vector<std::string> open;
  int files = 0;
  for (const std::string& root : {base_ + "template", folder_}) {
    struct stat state {};
    ASSERT_EQ(::stat(root.c_str(), &state), 0);
    if ((state.st_mode & 077) != 0) open.push_back(root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lstat(entry.path().c_str(), &state), 0);
      // RelayAlias.ini is the test's own.
      if (entry.path().filename() == "RelayAlias.ini") continue;
      if (S_ISREG(state.st_mode)) ++files;
      if ((state.st_mode & 077) != 0) open.push_back(entry.path().string());
    }
  }
  EXPECT_GT(files, 50) << "tables, indexes, the sound, the request log";
  EXPECT_EQ(open, std::vector<std::string>{});
}

TEST_F(LocalServerTest, ASecondServerOnTheTakenPortEndsWithAMessage) {
  Connect();
  pid_t second = Spawn({DORVIK_LOCAL_SERVER_PROGRAM});
  ASSERT_NE(second, 0);
  EXPECT_EQ(WaitFor(second), 1);
  // The first one still serves.
  EXPECT_EQ(Column(Submit(Connect(), "Select UserName from Users"), "UserName").size(), 4u);
}

TEST_F(LocalServerTest, TheServerEndsAfterItsClientClearedTheRunningFlag) {
  TRelayClientSocket& first = Connect();
  first.Close();
  // The flag is missing: the server goes on serving.
  TRelayClientSocket& second = Connect();
  TRegIniFile().WriteBool("RunningOptions", "DorvikRunning", true);
  second.Close();
  TRelayClientSocket& third = Connect();
  EXPECT_TRUE(third.Active());
  TRegIniFile().WriteBool("RunningOptions", "DorvikRunning", false);
  third.Close();
  EXPECT_EQ(WaitFor(server_), 0);
  server_ = 0;
}

}  // namespace
}  // namespace dorvik

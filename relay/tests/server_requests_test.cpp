// What a server built on the server socket needs besides the plain requests: the proof of the
// installation secret before a login, the auto-increment fetch on its own, provider broadcasts
// between clients, metadata answers with memo columns, the middleware's command-line switches and
// the alias list.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "platform/db/db_error.h"
#include "platform/db/memory_dataset.h"
#include "relay/tests/relay_fixture.h"

namespace dorvik {
namespace {

using testing::FakeBackend;
using testing::ScratchDir;
using testing::ShowRows;
using testing::WaitUntil;

// Runs while the program's globals are initialised, so the application exists before the first
// test body starts. The comma expression only serves to give the variable a value.
const bool kAppReady = (testing::App(), true);

// The table shows who notices a mismatch. A client without a secret gets an ordinary refusal and
// no error code, while a client that holds one the server can't match stops with kWsaEAccess. In
// both cases the login does not reach the handlers.
TEST(RelayServerRequestsTest, BothSidesProveTheInstallationSecretBeforeTheLogin) {
  struct Case {
    const char* name;
    TRelayThreadingModel model;
    TRelayLoginMode mode;
    std::string server_secret, client_secret, password;
    bool verified;
    bool handlers_asked;  // the login reached the server's handlers
    int client_error;     // OnError's code, 0 when none
  } cases[] = {
      {"both hold it", tmSingleSession, lmLoginNoDialog, "s3cret", "s3cret", "secret", true, true,
       0},
      {"the client holds none", tmSingleSession, lmLoginNoDialog, "s3cret", "", "secret", false,
       false, 0},
      {"the client holds another", tmSingleSession, lmLoginNoDialog, "s3cret", "s3creT", "secret",
       false, false, kWsaEAccess},
      {"the server holds none", tmSingleSession, lmLoginNoDialog, "", "s3cret", "secret", false,
       false, kWsaEAccess},
      {"neither holds one", tmSingleSession, lmLoginNoDialog, "", "", "secret", true, true, 0},
      {"both hold it, wrong password", tmSingleSession, lmLoginNoDialog, "s3cret", "s3cret", "nope",
       false, true, 0},
      {"both hold it, no login asked", tmSingleSession, lmNoLogin, "s3cret", "s3cret", "", true,
       true, 0},
      {"per-client sessions", tmPersistentSessions, lmLoginNoDialog, "s3cret", "s3cret", "secret",
       true, true, 0},
      {"per-client sessions, the client holds none", tmPersistentSessions, lmLoginNoDialog,
       "s3cret", "", "secret", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    // The backend is already listening here, so the model and the secret take effect for
    // connections made after they are set.
    backend.server.ThreadingModel = c.model;
    backend.server.InstallationSecret = c.server_secret;
    std::vector<std::string> seen;
    backend.server.OnVerifyLogin = [&](TRelayServerSocket&, TRelayServerClient& client,
                                       const TRelayLogin& login, bool& verified) {
      // The handler must say yes itself: leaving `verified` alone would refuse the login.
      EXPECT_FALSE(verified) << "a refusal is the default";
      seen.push_back(login.user_name + "/" + login.app_name + " from " + client.RemoteAddress());
      verified = true;
    };
    int db_logins = 0;
    if (c.model == tmPersistentSessions) {
      // With per-client sessions the password is judged here, and the handler passes a session
      // along with its verdict. The counter shows that a login without the proof did not get this
      // far.
      backend.server.OnClientDBLogin =
          [&](TRelayServerSocket&, const std::string&, const std::string& password,
              const std::string&, bool& verified, std::unique_ptr<TRelaySession>& session) {
            ++db_logins;
            verified = password == "secret";
            session = std::make_unique<TRelaySession>();
          };
    }
    TRelayClientSocket client;
    std::vector<bool> verdicts;
    int error = 0;
    client.OnLoginAttempt = [&](TRelayClientSocket&, bool v) { verdicts.push_back(v); };
    client.OnError = [&](TRelayClientSocket&, int code, const std::string&) { error = code; };
    client.Port = backend.Port();
    client.LoginMode = c.mode;
    client.UserName = "ALICE";
    client.Password = c.password;
    client.AppName = "DorvikTessel";
    client.InstallationSecret = c.client_secret;
    client.Open();
    // A case ends in a verdict or in an error, so waiting for verdicts alone would run into the
    // time limit when the client itself breaks off.
    ASSERT_TRUE(WaitUntil([&] { return !verdicts.empty() || error != 0; }));
    EXPECT_EQ(error, c.client_error);
    // The check for an empty list comes first because a client that stops with an error may have
    // had no verdict.
    EXPECT_EQ(!verdicts.empty() && verdicts[0], c.verified);
    EXPECT_EQ(client.Active(), c.verified);
    // In this mode the login carries no name although UserName is set, and the backend lets it in
    // as an anonymous one.
    std::string user = c.mode == lmNoLogin ? "" : "ALICE";
    EXPECT_EQ(seen, c.handlers_asked
                        ? std::vector<std::string>{user + "/DorvikTessel from 127.0.0.1"}
                        : std::vector<std::string>{});
    if (c.model == tmPersistentSessions) {
      EXPECT_EQ(db_logins, c.handlers_asked ? 1 : 0);
      // One session is in the pool for the accepted client, and none is left behind by a refused
      // one.
      EXPECT_EQ(backend.server.SessionPool().Count(), c.verified ? 1 : 0);
    }
    if (!c.handlers_asked) {
      // A login without the proof is not kept waiting: its connection goes.
      EXPECT_TRUE(WaitUntil([&] { return backend.server.ClientCount() == 0; }));
    }
    for (const std::string& m : backend.server_messages) {
      // The text searched for is the part both spellings used above have in common, so a message
      // holding either of them would be caught.
      EXPECT_EQ(m.find("s3cre"), std::string::npos) << "the secret is never logged";
    }
  }
}

// Asks for the number without an insert before it, and checks that a handler's error, a missing
// handler and a missing connection each raise ERelayError.
TEST(RelayServerRequestsTest, AutoIncrementFetchOnItsOwn) {
  FakeBackend backend;
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  std::vector<std::string> asked;
  // Replaces the backend's handler on a connection that is already open, so the server has to look
  // it up for each request.
  backend.server.OnInsertAutoIncrementFetch =
      [&](TRelayServerSocket&, TRelayServerClient& c, TDataSet* query, const std::string& database,
          const std::string& table, const std::string& field, std::int64_t& value) {
        asked.push_back(c.UserName() + " " + database + " " + table + "." + field +
                        (query == &backend.query ? " on the default query" : ""));
        // More than 32 bits can hold (at most 4294967295), so a value cut short on the way would
        // not compare equal.
        value = std::int64_t{5000000000};
      };
  EXPECT_EQ(client.FetchAutoIncrement("Notes", "NoteID", "RelayDataBase"), 5000000000);
  // No database is given, so the name is empty and the recorded line has two blanks in a row after
  // ALICE.
  EXPECT_EQ(client.FetchAutoIncrement("Regions", "RegionID"), 5000000000);
  EXPECT_EQ(asked,
            (std::vector<std::string>{"ALICE RelayDataBase Notes.NoteID on the default query",
                                      "ALICE  Regions.RegionID on the default query"}));

  backend.server.OnInsertAutoIncrementFetch =
      [](TRelayServerSocket&, TRelayServerClient&, TDataSet*, const std::string&,
         const std::string& table, const std::string&,
         std::int64_t&) { throw Exception("Table does not exist: " + table); };
  try {
    client.FetchAutoIncrement("Nope", "Id");
    FAIL() << "the handler's error reaches the client";
  } catch (const ERelayError& e) {
    // The handler's text arrives whole, with the client's prefix in front of it.
    EXPECT_EQ(e.Message(), "[Relay] Table does not exist: Nope");
  }
  backend.server.OnInsertAutoIncrementFetch = nullptr;
  EXPECT_THROW(client.FetchAutoIncrement("Notes", "NoteID"), ERelayError)
      << "a server without the handler says so instead of answering 0";
  // Two failed requests in a row have not cost the client its connection.
  EXPECT_TRUE(client.Active());

  TRelayClientSocket idle;
  EXPECT_THROW(idle.FetchAutoIncrement("Notes", "NoteID"), ERelayError) << "not connected";
}

// Two clients of one server: the first changes tables, the second hears about it.
struct TwoClients {
  // Declared before the sockets, so it is destroyed after them and both clients are gone before
  // their server.
  FakeBackend backend;
  TRelayClientSocket writer, reader;
  std::vector<std::string> writer_heard, reader_heard;

  TwoClients() {
    // Set before the connections are made, so a broadcast can't arrive while nobody is listening.
    writer.OnProviderBroadcast = [this](TRelayClientSocket&, const std::string& table) {
      writer_heard.push_back(table);
    };
    reader.OnProviderBroadcast = [this](TRelayClientSocket&, const std::string& table) {
      reader_heard.push_back(table);
    };
    // EXPECT rather than ASSERT, because ASSERT returns from the function it is in, which a
    // constructor does not allow.
    EXPECT_TRUE(backend.Connect(writer));
    EXPECT_TRUE(backend.Connect(reader));
  }

  // The key and table names and the registration are set before Open. Three accounts are loaded at
  // first, which the tests take as their starting count.
  void Bind(TRelayClientDataSet& ds, TRelayClientSocket& socket, bool registered) {
    ds.SetSocket(&socket);
    ds.UpdateTable = "Accounts";
    ds.PrimeFields = "AccountNo";
    ds.ProviderBroadcasts = registered;
    ds.SetSQL("Select * from Accounts");
    ds.Open();
  }

  // The short-lived dataset belongs to the writer and is registered too, which lets a test show
  // that the writer is not told of its own change. The reader hears of it later, so callers wait
  // for `reader_heard`.
  void AddAccount(const std::string& number) {
    TRelayClientDataSet ds;
    Bind(ds, writer, true);
    ds.Append();
    ds.FieldByName("AccountNo").SetAsString(number);
    ds.Post();
    ds.ApplyUpdates();
  }

  // A reply to a later request of the writer comes after any broadcast sent to it before.
  void RoundTrip() {
    // Open returns when the reply is in, which turns "nothing was heard" into a fact instead of a
    // matter of waiting long enough.
    TRelayClientDataSet ds;
    ds.SetSocket(&writer);
    ds.SetSQL("Select * from Picklist");
    ds.Open();
  }
};

// Three routes are followed: rows applied by a dataset, rows applied through a provider, and a
// broadcast started by the server itself.
TEST(RelayServerRequestsTest, ProviderBroadcastsRefreshRegisteredDatasetsOfOtherClients) {
  TwoClients t;
  TRelayClientDataSet registered, unregistered, by_provider;
  t.Bind(registered, t.reader, true);
  t.Bind(unregistered, t.reader, false);
  registered.Last();
  ASSERT_EQ(registered.RecordCount(), 3);

  t.AddAccount("D4");
  // The count grows by one for each broadcast the socket hears, not for each dataset, so it is 1
  // although two datasets are bound to this socket.
  ASSERT_TRUE(WaitUntil([&] { return t.reader_heard.size() == 1; }));
  EXPECT_EQ(t.reader_heard[0], "Accounts");
  EXPECT_EQ(registered.RecordCount(), 4) << "a registered dataset refreshed itself";
  EXPECT_EQ(unregistered.RecordCount(), 3) << "an unregistered one did not";
  t.RoundTrip();
  EXPECT_TRUE(t.writer_heard.empty()) << "the client that made the change is not told";

  // A provider's changes name the provider's update table; a statement list names none.
  by_provider.SetSocket(&t.reader);
  by_provider.ProviderBroadcasts = true;
  by_provider.SetProviderName("RelayDataModule.APPicklist");
  by_provider.Open();
  TRelayClientDataSet picklist;
  picklist.SetSocket(&t.writer);
  // In this mode the changes go through the provider, and the table name in the broadcast comes
  // from the provider's registration, since the dataset sets no UpdateTable.
  picklist.EditMode = emCachedProvider;
  picklist.SetProviderName("RelayDataModule.APPicklist");
  picklist.Open();
  picklist.Append();
  picklist.FieldByName("PicklistID").SetAsString("P4");
  picklist.Post();
  picklist.ApplyUpdates();
  // A list like this must cause no broadcast. The backend only logs it, as its keyword is not in
  // upper case.
  picklist.ExecSQLList("AuditDeletes", {"Update Picklist Set Value = 'x' Where 1 = 2"});
  // Serves as a marker as well: it is sent last, so a broadcast wrongly caused by the statement
  // list would stand before "Regions" in the comparison below.
  t.backend.server.BroadcastTableChange("Regions");
  ASSERT_TRUE(WaitUntil([&] { return t.reader_heard.size() == 3; }));
  EXPECT_EQ(t.reader_heard, (std::vector<std::string>{"Accounts", "Picklist", "Regions"}));
  // Three rows from the start and P4, which the dataset got by refreshing itself.
  EXPECT_EQ(by_provider.RecordCount(), 4);
  t.RoundTrip();
  // A change announced by the server has no originating client, so the writer hears it too; its
  // own two changes are still missing from the list.
  EXPECT_EQ(t.writer_heard, std::vector<std::string>{"Regions"});
}

// Datasets applied together are one transaction: a row the server refuses in the second takes
// back the first's changes and both keep their caches; applied, the other clients hear of both
// tables.
TEST(RelayServerRequestsTest, DatasetsAppliedTogetherAreOneTransaction) {
  TwoClients t;
  TRelayClientDataSet accounts, picklist;
  t.Bind(accounts, t.writer, false);
  // The first dataset's name becomes the name of the transaction, which the log checks below
  // depend on.
  accounts.SetName("cdsAccounts");
  picklist.SetSocket(&t.writer);
  picklist.UpdateTable = "Picklist";
  picklist.PrimeFields = "PicklistID";
  picklist.SetSQL("Select * from Picklist");
  picklist.Open();
  accounts.Append();
  accounts.FieldByName("AccountNo").SetAsString("D4");
  accounts.Post();
  picklist.Append();
  picklist.FieldByName("PicklistID").SetAsString("P4");
  picklist.FieldByName("Value").SetAsString("FAIL");  // the server refuses this row
  picklist.Post();
  // Opening the datasets has logged statements, so the log is cleared to make BEGIN its first
  // line.
  t.backend.log.clear();
  EXPECT_THROW(TRelayClientDataSet::ApplyUpdatesTogether({&accounts, &picklist}), ERelayError);
  EXPECT_EQ(t.backend.log.front(), "BEGIN cdsAccounts");
  EXPECT_EQ(t.backend.log.back(), "ROLLBACK");
  // The insert of D4 had gone through and made four rows; the rollback put the tables back to the
  // snapshot of three.
  EXPECT_EQ(t.backend.Table("Accounts").rows.size(), 3u) << "the first insert was taken back";
  // Each cache still holds its one inserted row, so a corrected row can be applied again without
  // entering the other one anew.
  EXPECT_EQ(accounts.ChangeCount(), 1);
  EXPECT_EQ(picklist.ChangeCount(), 1);

  // The refused row is still the current one and still counts as an insert, so this edit alters
  // its value and adds no second change.
  picklist.Edit();
  picklist.FieldByName("Value").SetAsString("Dr");
  picklist.Post();
  t.backend.log.clear();
  TRelayClientDataSet::ApplyUpdatesTogether({&accounts, &picklist});
  // One BEGIN and one COMMIT enclose both inserts, in the order the datasets were given. A
  // statement names the fields that were set and no others.
  EXPECT_EQ(
      t.backend.log,
      (std::vector<std::string>{
          "BEGIN cdsAccounts", "EXEC INSERT INTO Accounts (AccountNo) VALUES (:AccountNo)",
          "EXEC INSERT INTO Picklist (PicklistID, Value) VALUES (:PicklistID, :Value)", "COMMIT"}));
  EXPECT_FALSE(accounts.UpdatesPending());
  EXPECT_FALSE(picklist.UpdatesPending());
  EXPECT_EQ(t.backend.Table("Accounts").rows.size(), 4u);
  EXPECT_EQ(t.backend.Table("Picklist").rows.size(), 4u);
  // One broadcast per table after the commit. The attempt that was rolled back told nobody, or
  // there would be more than these two.
  ASSERT_TRUE(WaitUntil([&] { return t.reader_heard.size() == 2; }));
  EXPECT_EQ(t.reader_heard, (std::vector<std::string>{"Accounts", "Picklist"}));

  // Nothing pending: nothing is sent.
  t.backend.log.clear();
  // Not even an empty transaction is opened, as BEGIN would be in the log.
  TRelayClientDataSet::ApplyUpdatesTogether({&accounts, &picklist});
  EXPECT_TRUE(t.backend.log.empty());
}

// Three datasets on one socket meet the same broadcast in different states: an open edit with
// caching, an open edit without it, and a posted change not yet applied with caching.
TEST(RelayServerRequestsTest, ProviderBroadcastsWaitForAnEditOnlyWhenCached) {
  TwoClients t;
  TRelayClientDataSet caching, dropping, pending;
  t.Bind(caching, t.reader, true);
  caching.CacheBroadcasts = true;
  t.Bind(dropping, t.reader, true);
  t.Bind(pending, t.reader, true);
  pending.CacheBroadcasts = true;
  caching.Edit();
  dropping.Edit();
  pending.Edit();
  // Posted but not applied, so no edit is open, yet a refresh now would load the rows over the
  // change.
  pending.FieldByName("AccountName").SetAsString("Acme Ltd");
  pending.Post();
  ASSERT_TRUE(pending.UpdatesPending());

  t.AddAccount("D4");
  ASSERT_TRUE(WaitUntil([&] { return t.reader_heard.size() == 1; }));
  EXPECT_EQ(caching.RecordCount(), 3) << "no refresh in the middle of an edit";
  EXPECT_EQ(dropping.RecordCount(), 3);
  // The refresh runs inside Cancel, so the new count can be checked right away without processing
  // events.
  caching.Cancel();
  EXPECT_EQ(caching.RecordCount(), 4) << "the held broadcast ran when the edit ended";
  // The contrast to the case above: ending the edit brings no refresh, and the dataset keeps its
  // three rows until it is loaded again.
  dropping.Cancel();
  EXPECT_EQ(dropping.RecordCount(), 3) << "without caching the broadcast was dropped";
  EXPECT_EQ(pending.RecordCount(), 3) << "changes not yet applied hold the refresh back";
  // Sends the change first and refreshes afterwards, so the new account appears and the changed
  // name comes back from the server.
  pending.ApplyUpdates();
  EXPECT_EQ(pending.RecordCount(), 4);
  EXPECT_EQ(pending.FieldByName("AccountName").AsString(), "Acme Ltd");
}

TEST(RelayServerRequestsTest, DatasetsOutliveTheirSocket) {
  FakeBackend backend;
  TRelayClientDataSet ds;
  {
    // The inner block ends the client's life before that of the dataset, which is the order under
    // test.
    TRelayClientSocket client;
    ASSERT_TRUE(backend.Connect(client));
    ds.SetSocket(&client);
    ds.ProviderBroadcasts = true;
    ds.SetSQL("Select * from Accounts");
    ds.Open();
    // Closed while the socket still exists, so what is left to check is the binding and not an
    // open result.
    ds.Close();
  }
  EXPECT_EQ(ds.Socket(), nullptr) << "a destroyed socket unbinds its datasets";
  // Opening with no socket gives a database error and does not touch the socket that is gone.
  EXPECT_THROW(ds.Open(), EDatabaseError);
}

TEST(RelayServerRequestsTest, MetadataKindsReachTheHandlerAndMemosTravel) {
  FakeBackend backend;
  TRelayClientDataSet dbms, columns;
  // Takes the place of the backend's handler, which answers table lists only, and logs the
  // database and both arguments as well.
  backend.server.OnFetchMetaData = [&](TRelayServerSocket& s, TRelayServerClient&, int request,
                                       const std::string& database, const std::string& arg1,
                                       const std::string& arg2) {
    // Empty arguments leave their blanks behind, so a request with neither ends in two blanks; the
    // comparison at the end counts on that.
    backend.log.push_back("META " + std::to_string(request) + " " + database + " " + arg1 + " " +
                          arg2);
    if (request == kMetaDBMSInfo) {
      testing::FakeTable info;
      info.columns = {{"RelayServer", ftString, 25, false}, {"Alias", ftMemo, 0, false}};
      // The line break inside the memo shows that its text comes through unaltered and in full,
      // not as a value to be fetched later.
      info.rows = {{Variant("RelayMarlServer"), Variant("Main\nBackup")}};
      ShowRows(dbms, info);
      s.SetMetaDataSet(&dbms);
    } else if (request == kMetaFields && !arg1.empty()) {
      testing::FakeTable fields;
      fields.columns = {{"Field Name", ftString, 25, false},
                        {"Field Type", ftInteger, 0, false},
                        {"Size", ftSmallint, 0, false}};
      // One row per column of the table asked for: Picklist has three, the first being PicklistID
      // with size 20, which the checks below look for.
      for (const TRelayFieldInfo& f : backend.Table(arg1).columns) {
        fields.rows.push_back(
            {Variant(f.name), Variant(static_cast<int>(f.type)), Variant(f.size)});
      }
      ShowRows(columns, fields);
      s.SetMetaDataSet(&columns);
    }
  };
  TRelayClientSocket client;
  ASSERT_TRUE(backend.Connect(client));
  TRelayClientDataSet ds;
  ds.SetSocket(&client);
  ds.DatabaseName = "RelayDataBase";
  ds.FetchMetaData(kMetaDBMSInfo);
  EXPECT_EQ(ds.FieldByName("RelayServer").AsString(), "RelayMarlServer");
  EXPECT_EQ(ds.FieldByName("Alias").AsString(), "Main\nBackup");
  ds.FetchMetaData(kMetaFields, "Picklist");
  ASSERT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("Field Name").AsString(), "PicklistID");
  EXPECT_EQ(ds.FieldByName("Size").AsInteger(), 20);
  // The handler names no dataset this time, so the server answers with the one set last.
  ds.FetchMetaData(kMetaFields, "");
  EXPECT_EQ(ds.FieldByName("Field Name").AsString(), "PicklistID")
      << "an empty table name leaves the previous answer in place";
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"META 8 RelayDataBase  ", "META 3 RelayDataBase Picklist ",
                                      "META 3 RelayDataBase  "}));
}

TEST(RelayServerRequestsTest, CommandLineSwitchesChooseTheSessionModel) {
  // The cases cover switch names and values in any mix of case, unrelated arguments that are
  // passed over, and a repeated switch, where the last one wins. Bad values are an unknown model,
  // sizes 0 and 65, a number with a letter after it, and a switch without its value.
  struct Case {
    std::vector<std::string> arguments;
    TRelayThreadingModel model;
    int pool_size;
    // When set, the model and the size of the case are not looked at.
    bool fails;
  } cases[] = {
      {{"Path=/data/marl"}, tmSingleSession, 4, false},
      {{"--relay-threading=pooled", "--relay-pool-size=6"}, tmPooledSessions, 6, false},
      {{"--Relay-Threading=Persistent", "Path=x"}, tmPersistentSessions, 4, false},
      {{"--relay-threading=pooled", "--relay-threading=single"}, tmSingleSession, 4, false},
      {{"--relay-threading=threads"}, tmSingleSession, 4, true},
      {{"--relay-pool-size=0"}, tmSingleSession, 4, true},
      {{"--relay-pool-size=65"}, tmSingleSession, 4, true},
      {{"--relay-pool-size=3x"}, tmSingleSession, 4, true},
      {{"--relay-pool-size"}, tmSingleSession, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // A new server for every case, so defaults are checked as defaults and not as leftovers of the
    // case before.
    TRelayServerSocket server;
    if (c.fails) {
      EXPECT_THROW(server.ApplyCommandLine(c.arguments), ERelayError);
      continue;
    }
    server.ApplyCommandLine(c.arguments);
    EXPECT_EQ(server.ThreadingModel, c.model);
    EXPECT_EQ(server.PoolSize, c.pool_size);
  }
}

TEST(RelayServerRequestsTest, AliasListFromTheProgramFolder) {
  ScratchDir scratch;
  // The folder exists but holds no alias file, which counts as an empty list and not as an error.
  EXPECT_TRUE(ReadRelayAliases(scratch.path()).empty()) << "no file, no aliases";
  {
    // The inner block closes the file, so its text is on disk before it is read.
    std::ofstream file(scratch.path() + "/relayalias.INI");
    // Mixes the forms a value may take: blanks around the equals sign, a carriage return before
    // the line end, and nothing after the equals sign. The entry under [Other] must not show up in
    // the result.
    file << "[Other]\nX=1\n[Alias]\nMain = /srv/dorvik/Data/Marl\r\nBackup=/mnt/backup\nEmpty=\n";
  }
  // Values without their names, in the order of the file. The empty one keeps its place as an
  // empty text.
  EXPECT_EQ(ReadRelayAliases(scratch.path()),
            (std::vector<std::string>{"/srv/dorvik/Data/Marl", "/mnt/backup", ""}));
  {
    // Opening the file for writing again empties it first, so the aliases written before are gone.
    std::ofstream file(scratch.path() + "/relayalias.INI");
    file << "[Other]\nX=1\n";
  }
  EXPECT_TRUE(ReadRelayAliases(scratch.path()).empty()) << "no section, no aliases";
}

// ---- Data replies: the server's rows and field lists ----

// A memory dataset that, when asked to, hands its values out where they lie, as the engine's
// datasets do: texts exactly as wide as their field (a text that fills it has no zero after it
// there), numbers, dates and Booleans in their native form; and, when `placed`, also in a record
// image of the current row holding each such value at a fixed place (a null flag, then the
// bytes, then a byte never read), as the engine's table records do.
class TypedDataSet : public TMemoryDataSet {
 public:
  // `in_place` alone offers single values where they lie; with `placed` the dataset offers the
  // record image too. With both false the server has to copy values out.
  explicit TypedDataSet(bool in_place, bool placed = false) : placed_(placed) {
    SetValuesInPlace(in_place);
  }
  using TMemoryDataSet::ClearColumns;
  const std::uint8_t* RecordInPlace() override {
    // Null says that there is no record image, and callers must then read field by field.
    if (!placed_) return nullptr;
    // Built anew on each call for the current row, so the pointer returned holds until the next
    // call.
    record_.clear();
    for (int i = 0; i < FieldCount(); ++i) {
      TField* field = &Fields()[i];
      std::uint16_t offset = 0;
      std::uint16_t size = 0;
      if (!FieldPlace(field, offset, size)) continue;
      std::size_t stored = 0;
      bool present = false;
      const char* bytes = FieldInPlace(field, stored, present);
      // Grows the image to the end of this field. The byte after the value is filled with 'y', so
      // reading one byte too far changes the reply and fails the comparison.
      record_.resize(offset + 1u + size + 1u, 'y');
      // The flag byte tells NULL apart from a value; the bytes after it mean nothing when it is 0.
      record_[offset] = present ? 1 : 0;
      std::copy(bytes, bytes + std::min<std::size_t>(stored, size), record_.begin() + offset + 1);
    }
    return record_.data();
  }
  bool FieldPlace(const TField* field, std::uint16_t& offset, std::uint16_t& size) override {
    // The width of a field's bytes in the image, or -1 for blobs and BCD values, which have no
    // place there. A text counts its declared size, without room for an ending zero.
    auto place_size = [](const TField& f) -> int {
      if (f.IsBlob() || f.DataType() == ftBCD) return -1;
      return IsStringType(f.DataType()) ? f.Size() : f.DataSize();
    };
    if (!placed_ || place_size(*field) < 0) return false;
    offset = 0;
    // Adds up the fields in front of this one, each taking its flag, its bytes and the spare byte.
    // Code has size 10 and starts at 0, so Fixed starts at 12 (0 + 1 + 10 + 1), and with size 6 it
    // puts Count at 20. The loop ends on the field's address, so the field must be one of this
    // dataset.
    for (int i = 0; &Fields()[i] != field; ++i) {
      const int before = place_size(Fields()[i]);
      if (before >= 0) offset = static_cast<std::uint16_t>(offset + 1 + before + 1);
    }
    size = static_cast<std::uint16_t>(place_size(*field));
    return true;
  }
  const char* FieldInPlace(const TField* field, std::size_t& size, bool& present) override {
    // No place in memory for these kinds; null sends the caller back to the ordinary way of
    // reading.
    if (field->IsBlob() || field->DataType() == ftBCD) return nullptr;
    const bool text = IsStringType(field->DataType());
    std::vector<char> copy(static_cast<std::size_t>(field->DataSize()), 0);
    present = GetFieldData(const_cast<TField*>(field), copy.data());
    // The declared width, whatever the length of the text, so the reader must find the end of a
    // shorter text by itself.
    size = text ? static_cast<std::size_t>(field->Size()) : copy.size();
    std::vector<char>& room = rooms_[field];
    // Filled with 'x' first, so a text that fills its field is followed by an 'x' and not by a
    // zero, and a NULL leaves nothing but filler. A reader that looks for a zero or skips the null
    // check gives itself away.
    room.assign(copy.size(), 'x');
    if (present) std::copy(copy.begin(), copy.begin() + static_cast<long>(size), room.begin());
    return room.data();
  }

 private:
  bool placed_;
  // One buffer per field, so the pointer for one field stays good while others are read; reading
  // the same field again overwrites it.
  std::map<const TField*, std::vector<char>> rooms_;
  std::vector<std::uint8_t> record_;
};

// The order of the list counts: TypedRows gives its values by position, and the test below changes
// columns by index.
struct TypedColumn {
  std::string name;
  TFieldType type;
  int size;
  bool required;
};

// Every kind of column a reply carries, and rows of values, NULLs and edge values for them.
const std::vector<TypedColumn> kTypedColumns = {
    {"Code", ftString, 10, true},    {"Fixed", ftFixedChar, 6, false},
    {"Count", ftInteger, 0, false},  {"Small", ftSmallint, 0, false},
    {"Word", ftWord, 0, false},      {"Price", ftCurrency, 0, false},
    {"Time", ftTime, 0, false},      {"Big", ftLargeint, 0, false},
    {"Ratio", ftFloat, 0, false},    {"Money", ftBCD, 4, false},
    {"Active", ftBoolean, 0, false}, {"Since", ftDate, 0, false},
    {"Stamp", ftDateTime, 0, false}, {"Picture", ftBlob, 0, false},
    {"Notes", ftMemo, 0, false},
};

// The first row has values at their limits: a text as long as its field, trailing blanks, the
// largest Word and a number beyond 32 bits. The second is NULL except for the required column,
// which is empty text. The third has multi-byte text, zeros and negative numbers.
std::vector<std::vector<Variant>> TypedRows() {
  Variant null;
  return {
      {Variant("ABCDEFGHIJ"), Variant("ab  "), Variant(std::int32_t{-7}), Variant(std::int16_t{12}),
       Variant(std::uint16_t{65535}), Variant(19.99), Variant::FromDateTime(0.5),
       Variant(std::int64_t{1} << 40), Variant(2.5), Variant(Currency::FromRaw(123456)),
       Variant(true), Variant::FromDateTime(45000), Variant::FromDateTime(45000.5),
       Variant::FromBytes({0, 1, 2, 255}), Variant("a note")},
      {Variant(""), null, null, null, null, null, null, null, null, null, null, null, null, null,
       null},
      {Variant("\xC3\xA9t\xC3\xA9"), Variant("x"), Variant(std::int32_t{0}),
       Variant(std::int16_t{-1}), Variant(std::uint16_t{0}), Variant(-1.5),
       Variant::FromDateTime(0.25), Variant(std::int64_t{-3}), Variant(-0.125),
       Variant(Currency::FromRaw(-5)), Variant(false), Variant::FromDateTime(1),
       Variant::FromDateTime(2.75), Variant::FromBytes({7}), Variant("m")},
  };
}

void FillTyped(TypedDataSet& ds, const std::vector<TypedColumn>& columns) {
  // The old rows are deleted while the dataset is still open, so those of the previous step do not
  // mix with the ones appended below.
  if (ds.Active()) {
    while (!ds.IsEmpty()) ds.Delete();
  }
  ds.Close();
  ds.ClearColumns();
  for (const TypedColumn& c : columns) ds.AddColumn(c.name, c.type, c.size, c.required);
  ds.Open();
  for (const std::vector<Variant>& row : TypedRows()) {
    // A shorter column list takes the front part of each row: with 13 of the 15 columns the last
    // two values, Picture and Notes, are left off.
    std::vector<Variant> values(row.begin(), row.begin() + static_cast<long>(columns.size()));
    ds.AppendRecord(values);
  }
}

// The reply as the server made it before it kept field lists and wrote rows as it read them:
// a list of the fields made for every reply, and each value through AsVariant.
TRelayReply ReplyThroughVariants(TDataSet& ds, TRelaySelectOptions options) {
  TRelayReply reply;
  reply.kind = rmDataReply;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields()[i];
    reply.fields.push_back({f.FieldName(), f.DataType(), f.Size(), f.Required()});
  }
  // Starts from the first row, so it does not matter where the server's own reading left the
  // cursor.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    TRelayRow row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      TField& f = ds.Fields()[i];
      bool memo = f.DataType() == ftMemo || f.DataType() == ftFmtMemo;
      // A memo travels with either option, another blob with soFetchBlobs alone, and other fields
      // in every case.
      bool send =
          !f.IsBlob() || (options & soFetchBlobs) != 0 || (memo && (options & soFetchMemos) != 0);
      // A NULL that is held back goes out as a plain NULL, since there is nothing to fetch later.
      if (!send && !f.IsNull()) {
        // Given its size at the first value held back, so the list stays empty for a row that is
        // complete; readers must check for that before indexing.
        row.unfetched.resize(static_cast<std::size_t>(ds.FieldCount()), false);
        row.unfetched[static_cast<std::size_t>(i)] = true;
        // A NULL keeps the later values at the index of their field.
        row.values.emplace_back();
      } else {
        row.values.push_back(send ? f.AsVariant() : Variant());
      }
    }
    reply.rows.push_back(std::move(row));
  }
  return reply;
}

// The server's data replies are the bytes the reply through Variants encodes to, request after
// request, while the dataset's fields stay, change (a size, a name, one more column) and come
// back; a changed list goes out whole into a new slot, a list seen before by its slot.
TEST(RelayServerRequestsTest, DataRepliesKeepTheirBytesAcrossFieldChanges) {
  // The variants differ from the base list in a single point (one size, one name, two columns
  // fewer, one required flag), which shows that each of these counts as a different list.
  std::vector<TypedColumn> resized = kTypedColumns;
  resized[0].size = 12;
  std::vector<TypedColumn> renamed = kTypedColumns;
  renamed[2].name = "Total";
  std::vector<TypedColumn> fewer(kTypedColumns.begin(), kTypedColumns.end() - 2);
  std::vector<TypedColumn> required = kTypedColumns;
  required[1].required = true;
  // Fields changed while the dataset stays open, between two requests.
  using Change = std::function<void(TDataSet&)>;
  // These act on the field objects of an open dataset, so the server can't count on a reopening to
  // tell it that its field list is out of date.
  const Change rename = [](TDataSet& ds) { ds.Fields()[2].SetFieldName("Total"); };
  const Change name_back = [](TDataSet& ds) { ds.Fields()[2].SetFieldName("Count"); };
  const Change require = [](TDataSet& ds) { ds.Fields()[1].SetRequired(true); };
  // Does nothing but is still a set function, so the dataset stays open; an empty Change would
  // have it reopened.
  const Change nothing = [](TDataSet&) {};
  struct Step {
    const std::vector<TypedColumn>* columns;
    TRelaySelectOptions options;
    std::uint8_t form;  // 1: the list goes out into a slot; 2: the slot's number only
    std::uint8_t slot;
    Change change = {};  // none: the dataset is reopened with `columns`
  };
  // New lists take slots 0 to 4 in order of appearance, and a list seen before goes out as the
  // number of its slot, even after others came between. The fetch options differ between steps and
  // do not make a new list. The steps depend on their order, so one put in between may shift the
  // slots after it.
  const std::vector<Step> steps = {
      {&kTypedColumns, 0, 1, 0},
      {&kTypedColumns, 0, 2, 0},
      {&kTypedColumns, soFetchBlobs, 2, 0},
      {&kTypedColumns, soFetchMemos, 2, 0},
      {&resized, 0, 1, 1},
      {&renamed, soFetchBlobs, 1, 2},
      {&fewer, 0, 1, 3},
      {&kTypedColumns, 0, 2, 0},
      {&renamed, 0, 2, 2},
      {&kTypedColumns, 0, 2, 0},
      {&renamed, 0, 2, 2, rename},
      {&kTypedColumns, 0, 2, 0, name_back},
      {&required, 0, 1, 4, require},
      {&required, 0, 2, 4, nothing},
  };
  // The same steps run for each way of reading values, and the same bytes are expected. Dataset,
  // server and slots are made anew for each mode, so numbering starts at 0 again.
  for (int mode : {0, 1, 2}) {
    const bool in_place = mode > 0;
    SCOPED_TRACE(mode == 2 ? "values at places" : in_place ? "values in place" : "values copied");
    auto ds = std::make_unique<TypedDataSet>(in_place, mode == 2);
    TRelayServerSocket server;
    server.Port = 0;
    server.BindAddress = "127.0.0.1";
    server.DataSet = ds.get();
    // The statement is accepted without doing anything, because the test has filled the dataset
    // the server answers from.
    server.OnSubmitSQL = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*, const std::string&,
                            const std::string&, TRelaySelectOptions, const TParams&) {};
    std::vector<std::uint8_t> received;
    // Attached directly, without a TCP connection: what the server sends is handed to this
    // function, and PeerReceive takes the other direction.
    int peer = server.AttachPeer([&](const std::uint8_t* data, std::size_t size) {
      received.insert(received.end(), data, data + size);
    });
    TRelayFrameDecoder decoder;
    std::size_t fed = 0;
    auto next_frame = [&](TRelayFrame& frame) {
      if (!WaitUntil([&] {
            // `fed` marks how much of `received` the decoder has had, so no byte reaches it twice
            // while the wait goes round.
            decoder.Feed(received.data() + fed, received.size() - fed);
            fed = received.size();
            return decoder.Next(frame);
          })) {
        return false;
      }
      return true;
    };
    TRelayRequest login;
    login.kind = rmLogin;
    login.user_name = "ALICE";
    std::vector<std::uint8_t> bytes = EncodeRelayFrame(rmLogin, 1, EncodeRequest(login), false);
    server.PeerReceive(peer, bytes.data(), bytes.size());
    TRelayFrame frame;
    ASSERT_TRUE(next_frame(frame));
    // The server takes requests after a login, so a refusal here would make the steps below
    // meaningless.
    ASSERT_TRUE(DecodeReply(frame.kind, frame.body).ok);

    // One set follows what the server has sent and is used to encode the expected bytes; the other
    // plays the client and learns from the frames themselves. Both last through the steps of a
    // mode, as slots belong to a connection.
    TRelayFieldSlots expected_slots, client_slots;
    // The login used 1.
    std::uint32_t id = 2;
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << "request " << id);
      // Reopened for every request, as a prepared query runs again, or changed while open.
      if (step.change) {
        // The rows stay as they are, so such a step changes nothing but the field list.
        step.change(*ds);
      } else {
        FillTyped(*ds, *step.columns);
      }
      TRelayRequest select;
      select.kind = rmSubmitSQL;
      select.name = "select * from Typed";
      select.options = step.options;
      bytes = EncodeRelayFrame(rmSubmitSQL, id, EncodeRequest(select), false);
      server.PeerReceive(peer, bytes.data(), bytes.size());
      ASSERT_TRUE(next_frame(frame));
      ASSERT_EQ(frame.kind, rmDataReply);
      EXPECT_EQ(frame.request_id, id);
      // Computed after the server has answered, from the same dataset and options, so a difference
      // lies in how the reply was made and not in the data.
      std::vector<std::uint8_t> expected =
          EncodeReply(ReplyThroughVariants(*ds, step.options), &expected_slots);
      // Done after each reply, so the next encoding can build on the slot used by this one.
      expected_slots.Commit();
      EXPECT_EQ(frame.body, expected);
      // Guards the two reads below, which would run past the end of a shorter body.
      ASSERT_GE(frame.body.size(), 2u);
      EXPECT_EQ(frame.body[0], step.form);
      EXPECT_EQ(frame.body[1], step.slot);

      // A reply of form 2 carries no field list, so decoding it gives the right names only if the
      // earlier lists were kept under the right numbers.
      TRelayReply reply = DecodeReply(frame.kind, frame.body, &client_slots);
      ASSERT_EQ(reply.fields.size(), step.columns->size());
      for (std::size_t c = 0; c < reply.fields.size(); ++c) {
        const TypedColumn& column = (*step.columns)[c];
        EXPECT_EQ(reply.fields[c].name, column.name);
        EXPECT_EQ(reply.fields[c].type, column.type);
        EXPECT_EQ(reply.fields[c].size, column.size);
        EXPECT_EQ(reply.fields[c].required, column.required);
      }
      std::vector<std::vector<Variant>> rows = TypedRows();
      ASSERT_EQ(reply.rows.size(), rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < reply.fields.size(); ++c) {
          SCOPED_TRACE(::testing::Message() << "row " << r << " column " << reply.fields[c].name);
          Variant want = rows[r][c];
          // Fixed-width text comes back without its trailing blanks: "ab  " is expected as "ab".
          if (reply.fields[c].type == ftFixedChar && !want.IsNull()) {
            std::string text = want.AsString();
            while (!text.empty() && text.back() == ' ') text.pop_back();
            want = Variant(text);
          }
          // Whether these options hold the column back: a blob without soFetchBlobs, a memo
          // without either option.
          bool held = reply.fields[c].type == ftBlob ? (step.options & soFetchBlobs) == 0
                      : reply.fields[c].type == ftMemo
                          ? (step.options & (soFetchBlobs | soFetchMemos)) == 0
                          : false;
          bool unfetched = !reply.rows[r].unfetched.empty() && reply.rows[r].unfetched[c];
          // The list is empty for a complete row, hence the check above. NULL values must not be
          // marked, as they have nothing left to fetch.
          EXPECT_EQ(unfetched, held && !want.IsNull());
          if (!unfetched) {
            EXPECT_EQ(reply.rows[r].values[c], want);
          }
        }
      }
      ++id;
    }
    // The sending function refers to `received`, which is destroyed before the server is, so the
    // peer is detached while both still exist.
    server.DetachPeer(peer);
  }
}

}  // namespace
}  // namespace dorvik

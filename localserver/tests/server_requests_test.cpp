// Client requests on the server socket, in process: logins, SQL with parameters, parameter
// lists in transactions, auto-increment and BLOB fetches, metadata, providers and methods.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>

#include "localserver/tests/server_fixture.h"
#include "platform/rtl/str_utils.h"
#include "relay/client_dataset.h"
#include "relay/relay_protocol.h"
#include "relay/tests/relay_fixture.h"

namespace dorvik::server_test {
namespace {

using ::testing::HasSubstr;

TRelayReply MetaData(TRelayClientSocket& client, int kind, const std::string& arg1 = {}) {
  TRelayRequest request;
  request.kind = rmMetaData;
  request.code = kind;
  request.arg1 = arg1;
  return client.Request(request);
}

TEST_F(ServerTest, ALoginWithoutTheInstallationSecretIsRefused) {
  auto refused = Connect("ANN", std::string("not-the-secret"), false);
  EXPECT_FALSE(refused->Active());
  auto empty = Connect("ANN", std::string(), false);
  EXPECT_FALSE(empty->Active());
  auto good = Connect("ANN");
  EXPECT_TRUE(good->Active());
  EXPECT_EQ(
      Column(Submit(*good, "Select AccountNo from Accounts where AccountNo = 'A1'"), "AccountNo"),
      std::vector<std::string>{"A1"});
}

// The server object serves on its own: the central stand-in and the benchmarks make no window.
TEST_F(ServerTest, TheServerObjectServesWithoutAWindow) {
  form_.reset();
  server_.reset();
  ASSERT_TRUE(QApplication::topLevelWidgets().isEmpty());
  TLocalServer server(*module_, {});
  std::vector<std::string> users;
  server.OnUserListChange = [&](TRelayServerClient&, TRelayUserState state) {
    if (state == usLoggedIn) users.push_back("login");
  };
  server.Requests.SetEnabled(true);
  EXPECT_EQ(server.Start(), port_);
  auto client = Connect("ANN");
  ASSERT_TRUE(client->Active());
  EXPECT_EQ(
      Column(Submit(*client, "Select AccountNo from Accounts where AccountNo = 'A1'"), "AccountNo"),
      std::vector<std::string>{"A1"});
  EXPECT_EQ(users, std::vector<std::string>{"login"});
  EXPECT_FALSE(server.Requests.Lines().empty());
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// A crowd of connections refused before they logged in leaves one line in the request log and
// then a count, never a line each.
TEST_F(ServerTest, ConnectionsRefusedBeforeALoginDoNotEachAddALogLine) {
  testing::FakeTimers timers;
  form_->RelayServerSocket1.SetTimerFactory(timers.Factory());
  form_->mnuShowClientRequestsClick();
  const std::size_t before = form_->Requests.Lines().size();
  for (int i = 0; i < 30; ++i) Connect("ANN", std::string(), false);  // no secret: refused
  EXPECT_TRUE(WaitUntil([&] { return form_->RelayServerSocket1.ClientCount() == 0; }));
  std::vector<std::string> lines(form_->Requests.Lines().begin() + static_cast<long>(before),
                                 form_->Requests.Lines().end());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[Relay] Login refused without proof of the installation's "
                                  "secret (127.0.0.1:"));
  EXPECT_EQ(timers.FireAll(60000), 1);
  EXPECT_EQ(form_->Requests.Lines().back(), "[Relay] 29 more connections closed before logging in");
  const std::size_t told = form_->Requests.Lines().size();
  EXPECT_EQ(timers.FireAll(60000), 1);
  EXPECT_EQ(form_->Requests.Lines().size(), told) << "a quiet minute says nothing";
  EXPECT_EQ(timers.FireAll(60000), 0) << "and ends the count";
  // The next refusal after a quiet minute is told again.
  Connect("ANN", std::string(), false);
  EXPECT_THAT(form_->Requests.Lines().back(), HasSubstr("Login refused without proof"));
  form_.reset();  // the socket's timers go before the test's
  server_.reset();
}

TEST_F(ServerTest, SubmittedSqlBindsItsParametersAndReturnsTheEngineError) {
  auto client = Connect();
  TParams params;
  params.CreateParam(ftString, "sCity", ptInput).SetAsString("Leeds");
  TRelayReply reply = Submit(
      *client, "Select AccountNo from Accounts where City = :sCity order by AccountNo", params);
  EXPECT_EQ(Column(reply, "AccountNo"), (std::vector<std::string>{"A1", "A4"}));
  // The same text again without a value: the parameter is null, not the last request's value.
  reply = Submit(*client, "Select AccountNo from Accounts where City = :sCity order by AccountNo");
  EXPECT_TRUE(reply.rows.empty());
  try {
    Submit(*client, "Select Nothing from Nowhere");
    FAIL() << "no error";
  } catch (const ERelayError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Marl Engine Error #"));
  }
  // Table names may not leave the database directory.
  EXPECT_THROW(Submit(*client, "Select * from \"/etc/passwd\""), ERelayError);
  EXPECT_THROW(Submit(*client, "Select * from ..\\..\\Accounts"), ERelayError);
}

// The server keeps a repeated text prepared; each run must still see what changed since.
TEST_F(ServerTest, ARepeatedSelectSeesEveryChangeMadeBetweenItsRuns) {
  auto client = Connect();
  const std::string by_key = "Select City from Accounts where AccountNo = :No";
  auto city = [&](const std::string& key) {
    TParams params;
    params.CreateParam(ftString, "No", ptInput).SetAsString(key);
    return Column(Submit(*client, by_key, params), "City");
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(city("A1"), V{"Leeds"});
  EXPECT_EQ(city("A2"), V{"York"});
  // Written by another session on the same tables, outside the server.
  RunScript(folder_ + "Data/Marl/", "UPDATE Accounts SET City = 'Ripon' WHERE AccountNo = 'A2'");
  EXPECT_EQ(city("A2"), V{"Ripon"});
  // Written through the server by this client, and a key longer than any bound before.
  TRelayReply reply = Apply(
      *client, {Statement("INSERT INTO Accounts (AccountNo, City) VALUES (:No, :City)",
                          {{"No", Variant("A-long-key-00000001")}, {"City", Variant("Selby")}})});
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(city("A-long-key-00000001"), V{"Selby"});
  EXPECT_EQ(city("A1"), V{"Leeds"});
  // Another text between runs of the first, then the first again; a deleted row is gone.
  EXPECT_EQ(
      Column(Submit(*client, "Select AccountNo from Accounts where City = 'Bath'"), "AccountNo"),
      V{"B1"});
  RunScript(folder_ + "Data/Marl/", "DELETE FROM Accounts WHERE AccountNo = 'A1'");
  EXPECT_EQ(city("A1"), V{});

  auto search = [&](const std::string& prefix) {
    std::vector<std::string> rows =
        Column(CallMethod(*client, "GetAccountRecords",
                          {{"MethodType", Variant("AccountSearch")},
                           {"AccountParam", Variant(prefix)},
                           {"CurrentUserName", Variant("PersonalVersion")},
                           {"AccountField", Variant("")}}),
               "AccountNo");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(search("Ac"), V{"A4"});
  RunScript(folder_ + "Data/Marl/",
            "INSERT INTO Accounts VALUES ('A5', 'Acme North', 'North', 'Leeds', 'Active')");
  EXPECT_EQ(search("Ac"), (V{"A4", "A5"}));
  EXPECT_EQ(search("Bolt"), V{"B1"});
}

// Past its first rows a reply is read from the engine in blocks: every row comes once, in
// order, with its values (NULLs, texts filling their column, numbers, dates), whether the reply
// has fewer rows than are read singly, just more, or spans several blocks; the same prepared
// text read again gives the same rows, and another session's change between two requests shows
// in the next.
TEST_F(ServerTest, RepliesOfManyRowsCarryEveryRowOnceInOrder) {
  const std::string directory = folder_ + "Data/Marl/";
  RunScript(directory,
            "CREATE TABLE Wide (Id INTEGER, Name CHAR(250), Note CHAR(250), Amount FLOAT, "
            "Day DATE, PRIMARY KEY (Id))");
  constexpr int kRows = 300;
  const auto name_of = [](int id) {
    return id % 11 == 0 ? std::string(249, static_cast<char>('a' + id % 26))
                        : "Name " + std::to_string(id);
  };
  std::string script;
  for (int id = 1; id <= kRows; ++id) {
    if (!script.empty()) script += ";";
    script +=
        "INSERT INTO Wide VALUES (" + std::to_string(id) + ", '" + name_of(id) + "', " +
        (id % 3 == 0 ? std::string("NULL") : "'note " + std::to_string(id) + "'") + ", " +
        (id % 5 == 0 ? std::string("NULL") : std::to_string(id) + ".25") + ", " +
        (id % 4 == 0 ? std::string("NULL") : "'2026-02-" + std::to_string(id % 28 + 1) + "'") + ")";
  }
  RunScript(directory, script);
  const auto expected = [&](int last, int changed) {
    std::vector<std::vector<std::string>> rows;
    for (int id = 1; id <= last; ++id) {
      rows.push_back(
          {std::to_string(id), id == changed ? "Changed" : name_of(id),
           id % 3 == 0 ? "" : "note " + std::to_string(id),
           id % 5 == 0 ? "" : Variant(id + 0.25).AsString(),
           id % 4 == 0 ? "" : Variant::FromDateTime(EncodeDate(2026, 2, id % 28 + 1)).AsString()});
    }
    return rows;
  };
  auto client = Connect();
  const auto rows_to = [&](int last) {
    TParams params;
    params.CreateParam(ftInteger, "Last", ptInput).SetAsInteger(last);
    return Rows(Submit(*client, "Select * from Wide where Id <= :Last", params));
  };
  for (int round = 0; round < 2; ++round) {
    for (int last : {1, 2, 3, 4, 5, 9, 70, kRows}) {
      SCOPED_TRACE(last);
      EXPECT_EQ(rows_to(last), expected(last, 0));
    }
  }
  RunScript(directory, "UPDATE Wide SET Name = 'Changed' WHERE Id = 150");
  EXPECT_EQ(rows_to(kRows), expected(kRows, 150));
}

TEST_F(ServerTest, AParameterListWhoseSecondStatementFailsChangesNothing) {
  auto client = Connect();
  TRelayReply reply =
      Apply(*client, {Statement("UPDATE Accounts SET City = :City WHERE AccountNo = :AccountNo",
                                {{"City", Variant("Paris")}, {"AccountNo", Variant("A1")}}),
                      Statement("UPDATE Nowhere SET City = :City", {{"City", Variant("Rome")}})});
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.text, HasSubstr("Marl Engine Error #"));
  EXPECT_EQ(Select("Select City from Accounts where AccountNo = 'A1'", "City"),
            std::vector<std::string>{"Leeds"});
  // The transaction was rolled back: the next one starts and commits.
  reply = Apply(*client, {Statement("UPDATE Accounts SET City = :City WHERE AccountNo = :AccountNo",
                                    {{"City", Variant("Paris")}, {"AccountNo", Variant("A1")}})});
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(Select("Select City from Accounts where AccountNo = 'A1'", "City"),
            std::vector<std::string>{"Paris"});
}

TEST_F(ServerTest, ParametersOfEveryKindBindAndAnUnbindableOneFails) {
  auto client = Connect();
  TRelayStatement insert = Statement(
      "INSERT INTO Notes (Title, Body, Remark, Password) VALUES (:Title, :Body, :Remark, "
      ":Password)");
  insert.params.CreateParam(ftString, "Title", ptInput).SetAsString("Second");
  insert.params.CreateParam(ftBlob, "Body", ptInput)
      .SetAsBlob(std::vector<std::uint8_t>{0, 1, 2, 255});
  insert.params.CreateParam(ftMemo, "Remark", ptInput).SetAsMemo("memo text");
  TParam& password = insert.params.CreateParam(ftString, "Password", ptInput);
  password.Clear();
  password.SetBound(true);
  TRelayReply reply = Apply(*client, {insert});
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(Select("Select Remark from Notes where Title = 'Second'", "Remark"),
            std::vector<std::string>{"memo text"});

  TRelayStatement odd = Statement("UPDATE Notes SET Title = :Title");
  TParam& untyped = odd.params.CreateParam(ftUnknown, "Title", ptInput);
  untyped.SetValue(Variant("x"));
  untyped.SetDataType(ftUnknown);
  reply = Apply(*client, {odd});
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.text, HasSubstr("cannot bind"));
  EXPECT_EQ(Select("Select Title from Notes where Title = 'x'", "Title").size(), 0u);
}

TEST_F(ServerTest, AutoIncrementFetchGivesThisClientsInsert) {
  auto ann = Connect("ANN");
  auto bob = Connect("BOB");
  TRelayReply first = Apply(*ann, {Statement("INSERT INTO Notes (Title) VALUES (:Title)",
                                             {{"Title", Variant("from ann")}}, "Notes", "NoteID")});
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(first.autoinc_values.size(), 1u);
  std::int64_t ann_id = first.autoinc_values[0];
  EXPECT_EQ(Select("Select NoteID from Notes where Title = 'from ann'", "NoteID"),
            std::vector<std::string>{std::to_string(ann_id)});
  TRelayReply second =
      Apply(*bob, {Statement("INSERT INTO Notes (Title) VALUES (:Title)",
                             {{"Title", Variant("from bob")}}, "Notes", "NoteID")});
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_GT(second.autoinc_values[0], ann_id);

  // Asked on its own afterwards, each client gets its own insert, not the table's last.
  TRelayRequest fetch;
  fetch.kind = rmAutoIncFetch;
  fetch.name = "notes";
  fetch.arg1 = "NoteID";
  EXPECT_EQ(ann->Request(fetch).value.AsLargeInt(), ann_id);
  EXPECT_EQ(bob->Request(fetch).value.AsLargeInt(), second.autoinc_values[0]);
  fetch.arg1 = "NoSuchField";
  EXPECT_THROW(ann->Request(fetch), ERelayError);
  fetch.name = "../Notes";
  fetch.arg1 = "NoteID";
  EXPECT_THROW(ann->Request(fetch), ERelayError);
}

TEST_F(ServerTest, BlobFetchReadsOneValueAndChecksItsNames) {
  auto client = Connect();
  TRelayRequest request;
  request.kind = rmFetchBlob;
  request.name = "Notes";
  request.arg1 = "Remark";
  request.arg2 = "where Title =\r\n'First'";
  TRelayReply reply = client->Request(request);
  EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.end()), "A remark");
  request.arg1 = "Remark from Notes; Select Password";
  EXPECT_THROW(client->Request(request), ERelayError);
  request.arg1 = "Remark";
  request.name = "Nowhere";
  EXPECT_THROW(client->Request(request), ERelayError);
}

// A reply carries the BLOB values its client asked for; the others stay on the server, still
// telling which are NULL, and the client fetches one when it reads it. The same text asked again
// with other options carries what those ask for.
TEST_F(ServerTest, RepliesReadOnlyTheBlobValuesTheyCarry) {
  auto client = Connect();
  const std::string text = "A remark";
  const Variant bytes = Variant::FromBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
  TRelayReply written =
      Apply(*client,
            {Statement("INSERT INTO Notes (Title) VALUES ('Second')"),
             Statement("UPDATE Notes SET Body = :Body WHERE Title = 'First'", {{"Body", bytes}})});
  ASSERT_TRUE(written.ok) << written.text;
  struct Case {
    bool memos, blobs;
    bool remark_sent, body_sent;
  } cases[] = {{false, false, false, false},
               {true, false, true, false},
               {false, true, true, true},
               {false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memos) + std::to_string(c.blobs));
    TRelayClientDataSet notes;
    notes.SetSocket(client.get());
    notes.UpdateTable = "Notes";
    notes.PrimeFields = "NoteID";
    notes.FetchMemos = c.memos;
    notes.FetchBlobs = c.blobs;
    notes.SetSQL("Select * from Notes Order By Title");
    notes.Open();
    ASSERT_EQ(notes.RecordCount(), 2);
    TField& remark = notes.FieldByName("Remark");
    TField& body = notes.FieldByName("Body");
    EXPECT_EQ(notes.IsFetched(remark), c.remark_sent);
    EXPECT_EQ(notes.IsFetched(body), c.body_sent);
    EXPECT_FALSE(remark.IsNull());
    EXPECT_FALSE(body.IsNull());
    EXPECT_EQ(remark.AsString(), "A remark");
    EXPECT_EQ(body.AsString(), "A remark");
    notes.Next();
    EXPECT_TRUE(remark.IsNull());
    EXPECT_TRUE(body.IsNull());
  }
}

TEST_F(ServerTest, MetaDataListsTablesFieldsAndTheDatabaseSystem) {
  auto client = Connect();
  TRelayReply tables = MetaData(*client, kMetaTables);
  std::vector<std::string> names = Column(tables, "Table Name");
  for (const char* table : {"Accounts", "Contacts", "Notes", "Users"}) {
    EXPECT_NE(std::find_if(names.begin(), names.end(),
                           [&](const std::string& n) { return SameText(n, table); }),
              names.end())
        << table;
  }
  TRelayReply fields = MetaData(*client, kMetaFields, "notes");
  EXPECT_EQ(Column(fields, "Field Name"),
            (std::vector<std::string>{"NoteID", "Title", "Body", "Remark", "Password"}));
  EXPECT_EQ(Column(fields, "Field Type")[1], std::to_string(ftString));
  EXPECT_EQ(Column(fields, "Size")[1], "30");
  // An empty table name leaves the last answer in place.
  EXPECT_EQ(Column(MetaData(*client, kMetaFields, ""), "Field Name").size(), 5u);
  EXPECT_THROW(MetaData(*client, kMetaFields, "../Users"), ERelayError);

  TRelayReply dbms = MetaData(*client, kMetaDBMSInfo);
  ASSERT_EQ(dbms.rows.size(), 1u);
  EXPECT_EQ(Column(dbms, "RelayServer")[0], "RelayMarlServer");
  EXPECT_EQ(Column(dbms, "DataBase")[0], "DorvikMarl");
  EXPECT_THROW(MetaData(*client, 5), ERelayError);
}

TEST_F(ServerTest, ProvidersServeTheirRowsAndApplyCachedChanges) {
  auto client = Connect();
  TRelayClientDataSet todo;
  todo.SetSocket(client.get());
  todo.SetProviderName("RelayDataModule.APToDo");
  todo.EditMode = emCachedProvider;
  todo.FetchParams();
  ASSERT_EQ(todo.Params().Count(), 1);
  EXPECT_EQ(todo.Params()[0].Name(), "sUserName");
  todo.Params()[0].SetAsString("ANN");
  todo.Open();
  EXPECT_EQ(todo.RecordCount(), 1);
  EXPECT_EQ(todo.FieldByName("ToDoId").AsString(), "T1");
  todo.Edit();
  todo.FieldByName("Completed").SetAsBoolean(true);
  todo.Post();
  todo.ApplyUpdates();
  EXPECT_EQ(Select("Select ToDoId from ToDo where Completed = TRUE order by ToDoId", "ToDoId"),
            (std::vector<std::string>{"T1", "T2"}));
  todo.Close();

  // A parameter the request leaves out is null, not the earlier request's "ANN".
  TRelayRequest fetch;
  fetch.kind = rmProviderFetch;
  fetch.name = "RelayDataModule.APToDo";
  EXPECT_TRUE(client->Request(fetch).rows.empty());
  fetch.params.CreateParam(ftString, "sUserName", ptInput).SetAsString("BOB");
  EXPECT_EQ(Column(client->Request(fetch), "ToDoId"), std::vector<std::string>{"T5"});

  TRelayRequest competitors;
  competitors.kind = rmProviderFetch;
  competitors.name = "RelayDataModule.APCompetitorInfo";
  competitors.params.CreateParam(ftString, "sUserName", ptInput).SetAsString("ANN");
  TRelayReply rows = client->Request(competitors);
  std::vector<std::string> ids = Column(rows, "CompetitorID");
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"I1", "I2"}));
  EXPECT_EQ(rows.update_table, "CompetitorInfo");
  EXPECT_EQ(rows.prime_fields, "CompetitorID");
}

TEST_F(ServerTest, AccountRecordsFollowTheMethodTypeAndTheUser) {
  auto client = Connect();
  auto accounts = [&](const std::string& type, const std::string& param, const std::string& user,
                      const std::string& field = "") {
    std::vector<std::string> rows = Column(CallMethod(*client, "GetAccountRecords",
                                                      {{"MethodType", Variant(type)},
                                                       {"AccountParam", Variant(param)},
                                                       {"CurrentUserName", Variant(user)},
                                                       {"AccountField", Variant(field)}}),
                                           "AccountNo");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(accounts("All Accounts", "", "ANN"), (V{"A1", "A2", "A3"}));
  EXPECT_EQ(accounts("All Accounts", "", "PersonalVersion"), (V{"A1", "A2", "A3", "A4", "B1"}));
  EXPECT_EQ(accounts("AccountSearch", "Ac", "ANN"), (V{"A1"}));
  EXPECT_EQ(accounts("AccountSearch", "Ac", "PersonalVersion"), (V{"A1", "A4"}));
  EXPECT_EQ(accounts("AccountAnyWhereSearch", "o", "ANN"), (V{"A2", "A3"}));
  EXPECT_EQ(accounts("AccountAnyWhereSearch", "'n", "ANN"), (V{"A3"}));
  EXPECT_EQ(accounts("AccountForAccountNo", "B1", "ANN"), (V{"B1"}));
  EXPECT_EQ(accounts("AccountForContact", "A4", "PersonalVersion"), V{});
  EXPECT_EQ(accounts("SearchThisField", "le", "ANN", "city"), (V{"A1"}));
  // The two field searches leave out deleted rows in personal mode too.
  EXPECT_EQ(accounts("AnyFieldAnyWhereSearch", "E", "PersonalVersion", "City"), (V{"A1"}));
  EXPECT_EQ(accounts("AnyFieldAnyWhereSearch", "o", "ANN", "City"), (V{"A2"}));

  // The name search keeps the letter case of the beginning; the anywhere search ignores it.
  RunScript(folder_ + "Data/Marl/",
            "INSERT INTO Accounts VALUES ('A6', 'ACORN Hall', 'North', 'Ely', 'Active');"
            "INSERT INTO Accounts VALUES ('A7', 'acme south', 'North', 'Ely', 'Active');"
            "INSERT INTO Accounts VALUES ('A8', 'ÃngstrÃ¶m Optics', 'North', 'Ely', "
            "'Active');");
  EXPECT_EQ(accounts("AccountSearch", "Ac", "ANN"), (V{"A1"}));
  EXPECT_EQ(accounts("AccountSearch", "ac", "PersonalVersion"), (V{"A7"}));
  EXPECT_EQ(accounts("AccountSearch", "ACORN", "PersonalVersion"), (V{"A6"}));
  EXPECT_EQ(accounts("AccountSearch", "Ãng", "ANN"), (V{"A8"}));
  EXPECT_EQ(accounts("AccountSearch", "Ã¥ng", "ANN"), V{});
  EXPECT_EQ(accounts("AccountAnyWhereSearch", "ac", "ANN"), (V{"A1", "A6", "A7"}));

  // An identifier from the client that is not a real column never reaches the SQL.
  EXPECT_THROW(accounts("SearchThisField", "x", "ANN", "City) like '%' or (1"), ERelayError);
  EXPECT_THROW(accounts("SearchThisField", "x", "ANN", "Password"), ERelayError);
  try {
    accounts("all accounts", "", "ANN");
    FAIL() << "no error";
  } catch (const ERelayError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("unknown MethodType"));
  }
  try {
    CallMethod(*client, "GetAccountRecords", {{"MethodType", Variant("All Accounts")}});
    FAIL() << "no error";
  } catch (const ERelayError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Parameter Not Found: AccountParam"));
  }
}

TEST_F(ServerTest, ContactRecordsFollowTheMethodTypeAndTheUser) {
  auto client = Connect();
  auto contacts = [&](const std::string& type, const std::string& param, const std::string& user) {
    std::vector<std::string> rows = Column(CallMethod(*client, "GetContactRecords",
                                                      {{" MethodType ", Variant(type)},
                                                       {"ContactParam", Variant(param)},
                                                       {"currentusername", Variant(user)}}),
                                           "ContactNo");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(contacts("AllContacts", "", "ANN"), (V{"C1", "C2", "C3"}));
  EXPECT_EQ(contacts("AllContacts", "", "PersonalVersion"), (V{"C1", "C2", "C3", "C4", "C5"}));
  EXPECT_EQ(contacts("SearchContacts", "Sm", "ANN"), (V{"C1", "C2"}));
  EXPECT_EQ(contacts("SearchContacts", "Sm", "PersonalVersion"), (V{"C1", "C2", "C4"}));
  EXPECT_EQ(contacts("ContactAnyWhereSearch", "o", "ANN"), (V{"C3"}));
  EXPECT_EQ(contacts("ContactAnyWhereSearch", "R", "PersonalVersion"), (V{"C4", "C5"}));
  EXPECT_EQ(contacts("SearchForThisContacts", "B1", "ANN"), (V{"C5"}));
  EXPECT_THROW(contacts("Nonsense", "", "ANN"), ERelayError);
}

TEST_F(ServerTest, NearestKeyRangeAndBlobUpdateMethods) {
  auto client = Connect();
  TRelayReply nearest = CallMethod(*client, "FindNearest",
                                   {{"TableName", Variant("accounts")},
                                    {"FieldName", Variant("accountname")},
                                    {"RowsToReturn", Variant(1)},
                                    {"Value", Variant("A")},
                                    {"UseQuotes", Variant(true)}});
  EXPECT_EQ(Column(nearest, "AccountNo"), std::vector<std::string>{"A1"});
  ASSERT_NE(nearest.params.FindParam("RowsFetched"), nullptr);
  EXPECT_EQ(nearest.params.FindParam("RowsFetched")->AsInteger(), 2);
  // The server procedure name the window registers reaches the same method.
  TRelayRequest find_key;
  find_key.kind = rmMethodCall;
  find_key.name = "RelayFindKey";
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, Variant>>{{"TableName", Variant("Notes")},
                                                    {"FieldName", Variant("NoteID")},
                                                    {"RowsToReturn", Variant(0)},
                                                    {"Value", Variant("0")},
                                                    {"UseQuotes", Variant(false)}}) {
    find_key.params.CreateParam(ftUnknown, name, ptInput).SetValue(value);
  }
  TRelayReply none = client->Request(find_key);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.params.FindParam("RowsFetched")->AsInteger(), 1);
  EXPECT_THROW(CallMethod(*client, "FindNearest",
                          {{"TableName", Variant("Notes")},
                           {"FieldName", Variant("NoteID")},
                           {"RowsToReturn", Variant(1)},
                           {"Value", Variant("1 or 1=1")},
                           {"UseQuotes", Variant(false)}}),
               ERelayError);

  TRelayReply range = CallMethod(*client, "SetRange",
                                 {{"TableName", Variant("Accounts")},
                                  {"FieldName", Variant("AccountNo")},
                                  {"StartValue", Variant("A2")},
                                  {"EndValue", Variant("A4")},
                                  {"UseQuotes", Variant(true)}});
  EXPECT_EQ(Column(range, "AccountNo"), (std::vector<std::string>{"A2", "A3", "A4"}));

  auto blob_update = [&](const std::string& table, const std::string& value) {
    return CallMethod(*client, "BlobUpdate",
                      {{"Tablename", Variant(table)},
                       {"BlobFieldName", Variant("Remark")},
                       {"PrimeKeyName", Variant("Title")},
                       {"PrimeKeyType", Variant(1)},
                       {"Blob", Variant("new remark")},
                       {"Value", Variant(value)}});
  };
  TRelayReply updated = blob_update("Notes", "first");
  EXPECT_TRUE(updated.params.FindParam("Success")->AsBoolean());
  EXPECT_EQ(Select("Select Remark from Notes where Title = 'First'", "Remark"),
            std::vector<std::string>{"new remark"});
  try {
    blob_update("Notes", "Nobody");
    FAIL() << "no error";
  } catch (const ERelayError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Nobody Not Found"));
  }
  EXPECT_THROW(blob_update("../../Notes", "First"), ERelayError);
}

}  // namespace
}  // namespace dorvik::server_test

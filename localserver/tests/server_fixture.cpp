#include "localserver/tests/server_fixture.h"

#include "platform/ui/application.h"

namespace dorvik::server_test {

TRelayStatement Statement(const std::string& sql,
                          const std::vector<std::pair<std::string, Variant>>& values,
                          const std::string& autoinc_table, const std::string& autoinc_field) {
  TRelayStatement s;
  s.sql = sql;
  for (const auto& [name, value] : values) {
    TParam& p = s.params.CreateParam(ftUnknown, name, ptInput);
    p.SetValue(value);
    p.SetBound(true);
  }
  s.autoinc_table = autoinc_table;
  s.autoinc_field = autoinc_field;
  return s;
}

TRelayReply Apply(TRelayClientSocket& client, std::vector<TRelayStatement> statements,
                  const std::string& name) {
  TRelayRequest request;
  request.kind = rmApply;
  request.transaction = name;
  request.statements = std::move(statements);
  return client.Request(request);
}

TRelayReply Submit(TRelayClientSocket& client, const std::string& sql, const TParams& params) {
  TRelayRequest request;
  request.kind = rmSubmitSQL;
  request.name = sql;
  request.params = params;
  return client.Request(request);
}

void RunScript(const std::string& directory, const std::string& script) {
  marl::TMarlSession session(nullptr, "FixtureSession");
  session.SetSessionName("Fixture");
  session.SetActive(true);
  {
    marl::TMarlDatabase database(nullptr, &session);
    database.SetDatabaseName("FixtureTables");
    database.SetDirectory(directory);
    marl::TMarlQuery query;
    query.SetSessionName("Fixture");
    query.SetDatabaseName("FixtureTables");
    query.SetSQL(script);
    query.ExecSQL();
    query.Close();
  }
}

void CreateTestTables(const std::string& directory) {
  RunScript(directory,
            "CREATE TABLE Users (UserName CHAR(20), FirstName CHAR(25), Surname CHAR(25), "
            "Password CHAR(20), FullName CHAR(50), Prefix CHAR(10), RestrictedRights BOOLEAN, "
            "PRIMARY KEY (UserName));"
            "INSERT INTO Users (UserName, Password, FullName) VALUES ('ANN', 'SECRET', 'Ann Lee');"
            "INSERT INTO Users (UserName, Password, FullName) VALUES ('BOB', 'pw', 'Bob Ray');"
            "CREATE TABLE Regions (RegionID AUTOINC, UserName CHAR(30), Region CHAR(50), "
            "PRIMARY KEY (RegionID));"
            "INSERT INTO Regions (UserName, Region) VALUES ('ANN', 'North');"
            "INSERT INTO Regions (UserName, Region) VALUES ('BOB', 'South');"
            "CREATE TABLE Accounts (AccountNo CHAR(20), AccountName CHAR(50), Region CHAR(50), "
            "City CHAR(30), RecordState CHAR(20), PRIMARY KEY (AccountNo));"
            "INSERT INTO Accounts VALUES ('A1', 'Acme Ltd', 'North', 'Leeds', 'Active');"
            "INSERT INTO Accounts VALUES ('A2', 'Brick & Co', 'North', 'York', 'Active');"
            "INSERT INTO Accounts VALUES ('A3', 'O''Neil Farms', 'North', 'Hull', 'Active');"
            "INSERT INTO Accounts VALUES ('A4', 'Acorn Gone', 'North', 'Leeds', 'Deleted Record');"
            "INSERT INTO Accounts VALUES ('B1', 'Bolt Works', 'South', 'Bath', 'Active');"
            "CREATE TABLE Contacts (ContactNo CHAR(20), AccountNo CHAR(20), Surname CHAR(30), "
            "FirstName CHAR(30), RecordState CHAR(20), PRIMARY KEY (ContactNo));"
            "INSERT INTO Contacts VALUES ('C1', 'A1', 'Smith', 'Jo', 'Active');"
            "INSERT INTO Contacts VALUES ('C2', 'A1', 'Smythe', 'Al', 'Active');"
            "INSERT INTO Contacts VALUES ('C3', 'A2', 'Jones', 'Cy', 'Active');"
            "INSERT INTO Contacts VALUES ('C4', 'A1', 'Smart', 'Di', 'Deleted Record');"
            "INSERT INTO Contacts VALUES ('C5', 'B1', 'Brown', 'Ed', 'Active');"
            "CREATE TABLE ToDo (ToDoId CHAR(20), SendTo CHAR(20), Completed BOOLEAN, "
            "Declined BOOLEAN, RecordState CHAR(20), PRIMARY KEY (ToDoId));"
            "INSERT INTO ToDo VALUES ('T1', 'ANN', FALSE, FALSE, 'Active');"
            "INSERT INTO ToDo VALUES ('T2', 'ANN', TRUE, FALSE, 'Active');"
            "INSERT INTO ToDo VALUES ('T3', 'ANN', FALSE, TRUE, 'Active');"
            "INSERT INTO ToDo VALUES ('T4', 'ANN', FALSE, FALSE, 'Deleted Record');"
            "INSERT INTO ToDo VALUES ('T5', 'BOB', FALSE, FALSE, 'Active');"
            "CREATE TABLE CompetitorInfo (CompetitorID CHAR(50), ContactNo CHAR(50), "
            "Name CHAR(50), Alignment CHAR(20), PRIMARY KEY (CompetitorID));"
            "INSERT INTO CompetitorInfo VALUES ('I1', 'C1', 'Rival One', 'Low');"
            "INSERT INTO CompetitorInfo VALUES ('I2', 'C3', 'Rival Two', 'High');"
            "INSERT INTO CompetitorInfo VALUES ('I3', 'C5', 'Rival Three', 'High');"
            "CREATE TABLE Picklist (PicklistID CHAR(20), Category CHAR(20), Value CHAR(50), "
            "RecordState CHAR(20), PRIMARY KEY (PicklistID));"
            "INSERT INTO Picklist VALUES ('P1', 'Titles', 'Mr', 'Active');"
            "INSERT INTO Picklist VALUES ('P2', 'Titles', 'Ms', 'Deleted Record');"
            "CREATE TABLE Notes (NoteID AUTOINC, Title CHAR(30), Body BLOB, Remark MEMO, "
            "Password CHAR(20), PRIMARY KEY (NoteID));"
            "INSERT INTO Notes (Title, Remark) VALUES ('First', 'A remark');");
}

void ServerTest::SetUp() {
  folder_ = TestFolder("localserver");
  program_env_ = std::make_unique<ScopedEnv>("DORVIK_PROGRAM_FOLDER", folder_);
  settings_env_ = std::make_unique<ScopedEnv>("DORVIK_SETTINGS", folder_ + "settings/Dorvik.ini");
  std::filesystem::create_directories(folder_ + "Data/Marl");
  CreateTestTables(folder_ + "Data/Marl/");
  port_ = FreePort();
  TRegIniFile().WriteString("ConnectionSettings", "LocalPortNo", std::to_string(port_));
  driver_ = std::make_unique<ScriptedUiDriver>();
  module_ = std::make_unique<TRelayDataModule>();
  server_ = std::make_unique<TLocalServer>(*module_, std::vector<std::string>{});
  form_ = std::make_unique<TfrmZBLclDorvikSrvr>(*server_);
  form_->OnTerminate = [this] { ++terminated_; };
  form_->FormCreate();
  ASSERT_TRUE(form_->RelayServerSocket1.Active());
}

void ServerTest::Restart(const std::vector<std::string>& arguments) {
  form_.reset();
  server_.reset();
  server_ = std::make_unique<TLocalServer>(*module_, arguments);
  form_ = std::make_unique<TfrmZBLclDorvikSrvr>(*server_);
  form_->OnTerminate = [this] { ++terminated_; };
  form_->FormCreate();
  ASSERT_TRUE(form_->RelayServerSocket1.Active());
}

void ServerTest::TearDown() {
  form_.reset();
  server_.reset();
  module_.reset();
  driver_.reset();
  marl::DoneMarlComponents();
  settings_env_.reset();
  program_env_.reset();
}

std::unique_ptr<TRelayClientSocket> ServerTest::Connect(const std::string& user,
                                                        std::optional<std::string> secret,
                                                        bool expect_verified) {
  auto client = std::make_unique<TRelayClientSocket>();
  client->Address = "127.0.0.1";
  client->Port = port_;
  client->LoginMode = lmLoginNoDialog;
  client->UserName = user;
  client->Password = "pw";
  client->AppName = "DorvikTessel";
  client->InstallationSecret = secret ? *secret : InstallationSecret();
  bool answered = false;
  bool verified = false;
  client->OnLoginAttempt = [&](TRelayClientSocket&, bool ok) {
    answered = true;
    verified = ok;
  };
  // A client that finds the server without the proof of its secret leaves it unasked.
  client->OnError = [&](TRelayClientSocket&, int, const std::string&) { answered = true; };
  client->Open();
  EXPECT_TRUE(WaitUntil([&] { return answered; }));
  EXPECT_EQ(verified, expect_verified);
  client->OnLoginAttempt = nullptr;
  client->OnError = nullptr;
  return client;
}

std::vector<std::vector<std::string>> ServerTest::Rows(const TRelayReply& reply) {
  std::vector<std::vector<std::string>> rows;
  for (const TRelayRow& row : reply.rows) {
    std::vector<std::string> values;
    for (const Variant& v : row.values) values.push_back(v.IsNull() ? "" : v.AsString());
    rows.push_back(values);
  }
  return rows;
}

std::vector<std::string> ServerTest::Column(const TRelayReply& reply, const std::string& name) {
  std::size_t index = reply.fields.size();
  for (std::size_t i = 0; i < reply.fields.size(); ++i) {
    if (SameRelayName(reply.fields[i].name, name)) index = i;
  }
  std::vector<std::string> values;
  if (index == reply.fields.size()) return values;
  for (const TRelayRow& row : reply.rows) {
    const Variant& v = row.values[index];
    values.push_back(v.IsNull() ? "" : v.AsString());
  }
  return values;
}

TRelayReply ServerTest::CallMethod(TRelayClientSocket& client, const std::string& method,
                                   const std::vector<std::pair<std::string, Variant>>& params) {
  TRelayRequest request;
  request.kind = rmMethodCall;
  request.name = std::string("RelayDataModule.") + method;
  for (const auto& [name, value] : params) {
    TParam& p = request.params.CreateParam(ftUnknown, name, ptInput);
    p.SetValue(value);
  }
  return client.Request(request);
}

std::vector<std::string> ServerTest::Select(const std::string& sql, const std::string& field) {
  marl::TMarlQuery query(module_.get());
  query.SetDatabaseName(module_->DatabaseName());
  query.SetSQL(sql);
  query.Open();
  std::vector<std::string> values;
  for (query.First(); !query.Eof(); query.Next()) {
    values.push_back(query.FieldByName(field).AsString());
  }
  query.Close();
  return values;
}

}  // namespace dorvik::server_test

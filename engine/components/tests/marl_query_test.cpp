// The query component on a database directory: scripts of several statements, ":name"
// parameters, ExecSQL of changes and of SELECTs, opening on a result, DELETE with a date literal,
// and the errors of empty and wrong texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table.h"
#include "engine/remote/remote_directory.h"
#include "engine/sql/sql_prepared.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tests/test_dir.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

class MarlQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<TMarlSession>(nullptr, "MarlSession1");
    session_->SetSessionName("Work");
    database_ = std::make_unique<TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName("TempTables");
    database_->SetDirectory(dir_.path());
    query_ = std::make_unique<TMarlQuery>();
    query_->SetSessionName("Work");
    query_->SetDatabaseName("TempTables");
  }
  void TearDown() override {
    query_.reset();
    database_.reset();
    session_.reset();
    DoneMarlComponents();
  }

  void Exec(const std::string& sql) {
    query_->ClearSQL();
    query_->SetSQL(sql);
    query_->ExecSQL();
  }
  std::vector<std::string> Column(const std::string& sql, const std::string& field) {
    Exec(sql);
    std::vector<std::string> values;
    for (query_->First(); !query_->Eof(); query_->Next()) {
      values.push_back(query_->FieldByName(field).AsString());
    }
    query_->Close();
    return values;
  }
  void CreateOrders() {
    Exec(
        "CREATE TABLE Orders (Id INTEGER, Name CHAR(20), StartDate DATE, Done BOOLEAN, "
        "PRIMARY KEY (Id));"
        "INSERT INTO Orders VALUES (1, 'Ann', '2026-01-10', FALSE);"
        "INSERT INTO Orders VALUES (2, 'Bob', '2026-03-01', TRUE);"
        "INSERT INTO Orders VALUES (3, 'Cy', '2026-06-30', FALSE);");
  }

  TestDir dir_;
  std::unique_ptr<TMarlSession> session_;
  std::unique_ptr<TMarlDatabase> database_;
  std::unique_ptr<TMarlQuery> query_;
};

TEST_F(MarlQueryTest, ScriptsRunInOrderAndCountTheirRows) {
  CreateOrders();
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->RowsAffected(), 3);
  EXPECT_EQ(Column("SELECT Id, Name FROM Orders ORDER BY Id", "Name"),
            (std::vector<std::string>{"Ann", "Bob", "Cy"}));
  // One DELETE per table at once, as a purge sends them.
  Exec("DELETE FROM Orders WHERE Id = 1;\nDELETE FROM Orders WHERE Id = 3;");
  EXPECT_EQ(query_->RowsAffected(), 2);
  EXPECT_EQ(Column("SELECT Name FROM Orders", "Name"), (std::vector<std::string>{"Bob"}));
}

TEST_F(MarlQueryTest, ExecSqlOfASelectLeavesTheQueryOpen) {
  CreateOrders();
  Exec("Select Count(*) AS N From Orders");
  EXPECT_TRUE(query_->Active());
  EXPECT_EQ(query_->FieldByName("N").AsInteger(), 3);
  EXPECT_THROW(query_->ExecSQL(), EDatabaseError);  // must be closed
  query_->Close();
  // Open runs the text too; a text without rows cannot be opened.
  query_->SetSQL("SELECT Id, Done FROM Orders WHERE Done = TRUE");
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 1);
  EXPECT_EQ(query_->FieldByName("Id").AsInteger(), 2);
  EXPECT_TRUE(query_->FieldByName("Done").AsBoolean());
  EXPECT_FALSE(query_->CanModify());
  query_->Close();
  query_->SetSQL("UPDATE Orders SET Done = TRUE WHERE Id = 1");
  EXPECT_THROW(query_->Open(), EDatabaseError);
  EXPECT_FALSE(query_->Active());
}

TEST_F(MarlQueryTest, DeleteWithADateLiteralAndQualifiedUpdate) {
  CreateOrders();
  Exec("DELETE FROM Orders WHERE StartDate < '2026-03-01'");
  EXPECT_EQ(query_->RowsAffected(), 1);
  Exec("Update Orders SET Orders.Name = 'Bea',Orders.Done = FALSE Where Orders.Id = 2");
  EXPECT_EQ(query_->RowsAffected(), 1);
  EXPECT_EQ(Column("SELECT Id, Name FROM Orders ORDER BY Id", "Name"),
            (std::vector<std::string>{"Bea", "Cy"}));
  Exec("SELECT Max(StartDate) AS Last FROM Orders WHERE Id > 100");
  EXPECT_TRUE(query_->FieldByName("Last").IsNull());
  query_->Close();
}

TEST_F(MarlQueryTest, MemoColumnsOfResults) {
  Exec("CREATE TABLE Notes (Id INTEGER, Body MEMO, PRIMARY KEY (Id))");
  // The memos are written through the table component.
  const std::string long_text(600, 'y');
  {
    TMarlTable notes;
    notes.SetSessionName("Work");
    notes.SetDatabaseName("TempTables");
    notes.SetTableName("Notes");
    notes.Open();
    const std::pair<int, std::string> rows[] = {{1, "first note"}, {2, ""}, {3, long_text}};
    for (const auto& [id, body] : rows) {
      notes.Insert();
      notes.FieldByName("Id").SetAsInteger(id);
      if (!body.empty()) notes.FieldByName("Body").SetAsString(body);
      notes.Post();
    }
  }
  EXPECT_EQ(Column("SELECT Id, Body FROM Notes ORDER BY Id", "Body"),
            (std::vector<std::string>{"first note", "", long_text}));
  Exec("SELECT Body FROM Notes WHERE Id = 1");
  EXPECT_EQ(query_->FieldByName("Body").DataType(), ftMemo);
  EXPECT_EQ(query_->FieldByName("Body").AsString(), "first note");
  EXPECT_THROW(query_->CreateBlobStream(&query_->FieldByName("Body"), bmWrite), EDatabaseError);
  query_->Close();
  EXPECT_EQ(Column("SELECT Id FROM Notes WHERE Body IS NULL", "Id"),
            (std::vector<std::string>{"2"}));
}

// BLOB values a result leaves in the table: each still tells whether it holds a value, and reads
// as empty; the kinds not left are read whole, also by a prepared text run again, and a SELECT
// that writes its rows into a table takes them whole whatever is asked.
TEST_F(MarlQueryTest, BlobsLeftUnreadTellOnlyWhetherTheyHoldAValue) {
  Exec("CREATE TABLE Docs (Id INTEGER, Body MEMO, Pic LONGVARBINARY, PRIMARY KEY (Id))");
  const std::string picture(3000, 'p');
  {
    TMarlTable docs;
    docs.SetSessionName("Work");
    docs.SetDatabaseName("TempTables");
    docs.SetTableName("Docs");
    docs.Open();
    const std::tuple<int, std::string, std::string> rows[] = {
        {1, "first", picture}, {2, "", ""}, {3, "third", ""}};
    for (const auto& [id, body, pic] : rows) {
      docs.Insert();
      docs.FieldByName("Id").SetAsInteger(id);
      if (!body.empty()) docs.FieldByName("Body").SetAsString(body);
      if (!pic.empty()) docs.FieldByName("Pic").SetAsString(pic);
      docs.Post();
    }
  }
  // Each row as "Body|Pic", a NULL as "-".
  auto rows = [this] {
    std::vector<std::string> seen;
    for (query_->First(); !query_->Eof(); query_->Next()) {
      auto shown = [this](const char* field) {
        TField& f = query_->FieldByName(field);
        return f.IsNull() ? std::string("-") : f.AsString();
      };
      seen.push_back(shown("Body") + "|" + shown("Pic"));
    }
    return seen;
  };
  struct Case {
    bool binary, memos;
    std::vector<std::string> rows;
  } cases[] = {
      {false, false, {"first|" + picture, "-|-", "third|-"}},
      {true, false, {"first|", "-|-", "third|-"}},
      {true, true, {"|", "-|-", "|-"}},
      {false, false, {"first|" + picture, "-|-", "third|-"}},
  };
  query_->SetSQL("SELECT Id, Body, Pic FROM Docs WHERE Id > 0 ORDER BY Id");
  query_->Prepare();
  for (const Case& c : cases) {
    query_->SetUnreadBlobs(c.binary, c.memos);
    if (query_->Active()) {
      query_->RunAgain();
    } else {
      query_->Open();
    }
    EXPECT_EQ(rows(), c.rows) << c.binary << c.memos;
  }
  query_->Close();
  query_->SetUnreadBlobs(true, true);
  Exec("SELECT Id, Body, Pic INTO DocsCopy FROM Docs");
  query_->SetUnreadBlobs(false, false);
  EXPECT_EQ(Column("SELECT Id, Pic FROM DocsCopy ORDER BY Id", "Pic"),
            (std::vector<std::string>{picture, "", ""}));
}

TEST_F(MarlQueryTest, NamedParameters) {
  CreateOrders();
  query_->SetSQL("SELECT Id, Name FROM Orders WHERE Id >= :low AND Name <> :skip ORDER BY Id");
  ASSERT_EQ(query_->Params().Count(), 2);
  query_->ParamByName("low").SetAsInteger(2);
  query_->ParamByName("skip").SetAsString("Cy");
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 1);
  EXPECT_EQ(query_->FieldByName("Name").AsString(), "Bob");
  query_->Close();

  // Parameters in a change; a blank string passes as NULL, so the row gets no name.
  query_->SetSQL("INSERT INTO Orders (Id, Name, StartDate) VALUES (:id, :name, :start)");
  query_->ParamByName("id").SetAsInteger(9);
  query_->ParamByName("name").SetAsString("   ");
  query_->ParamByName("start").SetAsDateTime(EncodeDate(2026, 12, 24));
  query_->ParamByName("start").SetDataType(ftDate);
  query_->ExecSQL();
  EXPECT_EQ(query_->RowsAffected(), 1);
  EXPECT_EQ(Column("SELECT Id FROM Orders WHERE Name IS NULL AND StartDate = '2026-12-24'", "Id"),
            (std::vector<std::string>{"9"}));

  // The same text again keeps the values; a changed text keeps same-named values.
  query_->SetSQL("SELECT Name FROM Orders WHERE Id = :id");
  query_->ParamByName("id").SetAsInteger(1);
  query_->SetSQL("SELECT Name FROM Orders WHERE Id = :id ");
  EXPECT_EQ(query_->ParamByName("id").AsInteger(), 1);
  // Values from another list by name.
  TParams given;
  given.CreateParam(ftInteger, "id", ptInput).SetAsInteger(3);
  given.CreateParam(ftInteger, "other", ptInput).SetAsInteger(4);
  query_->SetParams(given);
  EXPECT_EQ(query_->Params().Count(), 1);
  EXPECT_EQ(query_->ParamByName("id").AsInteger(), 3);
}

// One prepared INSERT run again and again: each run's values are its own, whatever the run
// before held in the same parameter (longer text, a value where now there is NULL, another kind).
TEST_F(MarlQueryTest, APreparedChangeRunAgainTakesEachRunsValuesWhole) {
  CreateOrders();
  query_->SetSQL("INSERT INTO Orders (Id, Name, Done) VALUES (:id, :name, :done)");
  query_->Prepare();
  struct Run {
    int id;
    const char* name;  // nullptr: NULL
    bool done;
  };
  const Run runs[] = {{10, "Alexandra Longname", true},
                      {11, "Bo  ", false},
                      {12, nullptr, true},
                      {13, "Di", false}};
  for (const Run& run : runs) {
    query_->ParamByName("id").SetAsInteger(run.id);
    if (run.name != nullptr) {
      query_->ParamByName("name").SetAsString(run.name);
    } else {
      query_->ParamByName("name").Clear();
    }
    query_->ParamByName("done").SetAsBoolean(run.done);
    query_->ExecSQL();
    EXPECT_EQ(query_->RowsAffected(), 1);
  }
  EXPECT_EQ(
      Column("SELECT Id, Name FROM Orders WHERE Id >= 10 AND Name IS NOT NULL ORDER BY Id", "Name"),
      (std::vector<std::string>{"Alexandra Longname", "Bo", "Di"}));
  EXPECT_EQ(Column("SELECT Id FROM Orders WHERE Id >= 10 AND Name IS NULL", "Id"),
            (std::vector<std::string>{"12"}));
  EXPECT_EQ(Column("SELECT Id FROM Orders WHERE Id >= 10 AND Done = TRUE ORDER BY Id", "Id"),
            (std::vector<std::string>{"10", "12"}));
}

TEST_F(MarlQueryTest, FieldDefinitionsFollowTheColumnsOfEachRun) {
  CreateOrders();
  const auto names = [this] {
    std::vector<std::string> list;
    for (const TFieldDef& def : query_->FieldDefs()) {
      list.push_back(def.Name + ":" + std::to_string(def.FieldNo) + ":" + std::to_string(def.Size));
    }
    return list;
  };
  query_->SetSQL("SELECT Id, Name, Name FROM Orders WHERE Id = :id");
  std::vector<std::string> first;
  for (int id : {1, 2}) {
    query_->ParamByName("id").SetAsInteger(id);
    query_->Open();
    if (first.empty()) first = names();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], "Id:1:0");
    EXPECT_NE(first[1].substr(0, first[1].find(':')), first[2].substr(0, first[2].find(':')));
    EXPECT_EQ(names(), first);
    EXPECT_EQ(query_->FieldCount(), 3);
    EXPECT_EQ(query_->Fields()[2].AsString(), id == 1 ? "Ann" : "Bob");
    query_->Close();
  }
  // Definitions changed between runs are made again from the columns.
  query_->FieldDefs().Clear();
  query_->Open();
  EXPECT_EQ(names(), first);
  query_->Close();
  const std::string second_name = query_->FieldDefs()[1].Name;
  query_->FieldDefs()[1].Name = "Renamed";
  query_->Open();
  EXPECT_EQ(query_->Fields()[1].FieldName(), second_name);
  EXPECT_EQ(names(), first);
  query_->Close();
  // Another text has other columns.
  query_->SetSQL("SELECT Name AS Who, StartDate FROM Orders WHERE Id = 3");
  query_->Open();
  EXPECT_EQ(names(), (std::vector<std::string>{"Who:1:20", "StartDate:2:0"}));
  EXPECT_EQ(query_->FieldByName("Who").AsString(), "Cy");
  query_->Close();
}

// A live result describes its columns anew at every run, in the room its query's last live
// result used: names, types, sizes, origins and values follow each text and run (more columns
// after fewer and fewer after more) as a copied result of the same text gives them.
TEST_F(MarlQueryTest, LiveResultsDescribeTheColumnsOfEachRun) {
  CreateOrders();
  const auto shown = [](TDataSet& data) {
    std::string text;
    for (int i = 0; i < data.FieldCount(); ++i) {
      const TField& field = data.Fields()[i];
      text += field.FieldName() + "/" + std::to_string(field.DataType()) + "/" +
              std::to_string(field.Size()) + "/" + field.Origin() + "=" + field.AsString() + ";";
    }
    return text;
  };
  struct Case {
    const char* sql;
    const char* names;
  };
  const Case cases[] = {
      {"SELECT * FROM Orders WHERE Id = 2", "Id,Name,StartDate,Done"},
      {"SELECT Name AS Who, Id FROM Orders WHERE Id = 3", "Who,Id"},
      {"SELECT Done FROM Orders WHERE Id = 1", "Done"},
      {"SELECT StartDate AS Id, Id AS StartDate, Name FROM Orders WHERE Id = 1",
       "Id,StartDate,Name"},
  };
  TMarlQuery copied;
  copied.SetSessionName("Work");
  copied.SetDatabaseName("TempTables");
  query_->SetRequestLive(true);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      copied.SetSQL(c.sql);
      copied.Open();
      const std::string expected = shown(copied);
      copied.Close();
      query_->SetSQL(c.sql);
      for (int run = 0; run < 2; ++run) {
        query_->Open();
        EXPECT_EQ(query_->Handle()->HeldRows(), nullptr);
        EXPECT_EQ(shown(*query_), expected);
        std::string names;
        for (int i = 0; i < query_->FieldCount(); ++i) {
          names += (i > 0 ? "," : "") + query_->Fields()[i].FieldName();
        }
        EXPECT_EQ(names, c.names);
        query_->Close();
      }
    }
  }
  // The same text after its table changed one column's width: the descriptions differ there
  // alone, and the fields follow.
  query_->SetSQL("SELECT * FROM Orders WHERE Id = 2");
  query_->Open();
  EXPECT_EQ(query_->FieldByName("Name").Size(), 20);
  query_->Close();
  // The prepared statement keeps the table open: it lets go of it for the change.
  query_->Unprepare();
  copied.SetSQL("ALTER TABLE Orders REDEFINE Name CHAR(25)");
  copied.ExecSQL();
  query_->Open();
  EXPECT_EQ(query_->Handle()->HeldRows(), nullptr);
  EXPECT_EQ(query_->FieldByName("Name").Size(), 25);
  EXPECT_EQ(query_->FieldByName("Name").AsString(), "Bob");
  EXPECT_EQ(query_->FieldDefs()[1].Size, 25);
  query_->Close();
}

TEST_F(MarlQueryTest, ResultFieldsFollowTheColumnsOfEachText) {
  CreateOrders();
  const std::string long_name(50, 'w');
  Exec(
      "CREATE TABLE Wide (Id INTEGER, Name CHAR(60), PRIMARY KEY (Id));"
      "INSERT INTO Wide VALUES (1, '" +
      long_name + "')");
  // Columns of one name but another size, type or count, text after text on one query: each
  // result has its own columns' fields and whole values.
  struct Case {
    std::string sql;
    int size;
    std::string value;
    std::string origin;
  };
  const Case cases[] = {
      {"SELECT Name FROM Orders WHERE Id = 2", 20, "Bob", "Orders.Name"},
      {"SELECT Name FROM Wide WHERE Id = 1", 60, long_name, "Wide.Name"},
      {"SELECT Name FROM Orders WHERE Id = 2", 20, "Bob", "Orders.Name"},
      {"SELECT Id AS Name FROM Orders WHERE Id = 3", 0, "3", "Orders.Id"},
      {"SELECT Name, Id FROM Wide WHERE Id = 1", 60, long_name, "Wide.Name"},
      {"SELECT Name FROM Wide WHERE Id = 1", 60, long_name, "Wide.Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    for (int run = 0; run < 2; ++run) {
      query_->SetSQL(c.sql);
      query_->Open();
      EXPECT_EQ(query_->FieldCount(), c.sql.find(", Id") != std::string::npos ? 2 : 1);
      EXPECT_EQ(query_->FieldByName("Name").Size(), c.size);
      EXPECT_EQ(query_->FieldByName("Name").AsString(), c.value);
      EXPECT_EQ(query_->FieldDefs()[0].Size, c.size);
      EXPECT_EQ(query_->FieldByName("Name").Origin(), c.origin);
      query_->Close();
    }
  }
}

TEST_F(MarlQueryTest, APreparedSelectRunAgainSeesWhatOthersWrote) {
  // With and without a condition placed on the table: a run again starts from what the table
  // holds now, whoever wrote it.
  for (const std::string& where : {std::string(), std::string(" WHERE Done = :done")}) {
    SCOPED_TRACE(where);
    Exec("DROP TABLE IF EXISTS Orders");
    CreateOrders();
    Exec("UPDATE Orders SET Done = FALSE");
    query_->SetSQL("SELECT Id FROM Orders" + where + " ORDER BY Id");
    query_->Prepare();
    const auto ids = [this, &where] {
      if (!where.empty()) query_->ParamByName("done").SetAsBoolean(false);
      query_->Open();
      std::vector<int> list;
      for (; !query_->Eof(); query_->Next()) {
        list.push_back(query_->FieldByName("Id").AsInteger());
      }
      query_->Close();
      return list;
    };
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    // Another query of this database.
    TMarlQuery other;
    other.SetSessionName("Work");
    other.SetDatabaseName("TempTables");
    other.SetSQL("INSERT INTO Orders VALUES (4, 'Dee', '2026-07-01', FALSE)");
    other.ExecSQL();
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4}));
    // Another session's directory on the same folder keeps tables of its own, as another
    // program would: its writes reach this query through the files.
    {
      TMarlSession session(nullptr, "MarlSession2");
      session.SetSessionName("Second");
      TMarlDatabase database(nullptr, &session);
      database.SetDatabaseName("SecondTables");
      database.SetDirectory(dir_.path());
      TMarlQuery writer;
      writer.SetSessionName("Second");
      writer.SetDatabaseName("SecondTables");
      writer.SetSQL("DELETE FROM Orders WHERE Id = 1");
      writer.ExecSQL();
      EXPECT_EQ(writer.RowsAffected(), 1);
      EXPECT_EQ(ids(), (std::vector<int>{2, 3, 4}));
      writer.SetSQL("INSERT INTO Orders VALUES (5, 'Eve', '2026-08-01', FALSE)");
      writer.ExecSQL();
    }
    EXPECT_EQ(ids(), (std::vector<int>{2, 3, 4, 5}));
    query_->Unprepare();
  }
}

// A prepared SELECT run again in place gives the rows a close and an open give, and sees what
// others wrote since; its fields stay (the same objects, the same stamp) while nothing watches
// it, and a query with open or close handlers, or a closed one, is closed and opened.
TEST_F(MarlQueryTest, RunAgainGivesTheRowsOfACloseAndAnOpen) {
  CreateOrders();
  const auto rows = [](TMarlQuery& q) {
    std::vector<std::string> list;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields()[i].AsString() + "|";
      list.push_back(row);
    }
    return list;
  };
  for (bool live : {false, true}) {
    for (const std::string& where : {std::string("Id = :id"), std::string("Id >= :id")}) {
      SCOPED_TRACE(::testing::Message() << (live ? "live " : "copied ") << where);
      const std::string sql = "SELECT * FROM Orders WHERE " + where + " ORDER BY Id";
      TMarlQuery again;
      again.SetSessionName("Work");
      again.SetDatabaseName("TempTables");
      again.SetRequestLive(live);
      again.SetSQL(sql);
      again.Prepare();
      again.ParamByName("id").SetAsInteger(1);
      again.Open();
      TField* const name = &again.FieldByName("Name");
      const std::uint64_t stamp = again.FieldsStamp();
      TMarlQuery fresh;
      fresh.SetSessionName("Work");
      fresh.SetDatabaseName("TempTables");
      fresh.SetRequestLive(live);
      fresh.SetSQL(sql);
      fresh.Prepare();
      struct Step {
        int id;
        const char* write;  // by another session first, when set
        size_t equal_rows;  // the rows of "Id = :id" and of "Id >= :id"
        size_t from_rows;
      };
      const Step steps[] = {
          {2, nullptr, 1, 2},
          {9, nullptr, 0, 0},
          {1, nullptr, 1, 3},
          {4, "INSERT INTO Orders VALUES (4, 'Dee', '2026-07-01', TRUE)", 1, 1},
          {2, "DELETE FROM Orders WHERE Id = 2", 0, 2},
          {2, "INSERT INTO Orders VALUES (2, 'Bea', '2026-03-02', FALSE)", 1, 3},
      };
      const bool equal = where.find(">=") == std::string::npos;
      for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        if (step.write != nullptr) {
          TMarlSession session(nullptr, "MarlSession2");
          session.SetSessionName("Second");
          TMarlDatabase database(nullptr, &session);
          database.SetDatabaseName("SecondTables");
          database.SetDirectory(dir_.path());
          TMarlQuery writer;
          writer.SetSessionName("Second");
          writer.SetDatabaseName("SecondTables");
          writer.SetSQL(step.write);
          writer.ExecSQL();
          EXPECT_EQ(writer.RowsAffected(), 1);
        }
        again.ParamByName("id").SetAsInteger(step.id);
        again.RunAgain();
        EXPECT_TRUE(again.Bof());
        fresh.ParamByName("id").SetAsInteger(step.id);
        fresh.Open();
        EXPECT_EQ(rows(again), rows(fresh));
        EXPECT_EQ(rows(again).size(), equal ? step.equal_rows : step.from_rows);
        fresh.Close();
        EXPECT_EQ(&again.FieldByName("Name"), name);
        EXPECT_EQ(again.FieldsStamp(), stamp);
      }
      // Watched by handlers: closed and opened, each handler told.
      int opened = 0;
      int closed = 0;
      again.AfterOpen = [&opened](TDataSet&) { ++opened; };
      again.BeforeClose = [&closed](TDataSet&) { ++closed; };
      again.ParamByName("id").SetAsInteger(3);
      again.RunAgain();
      EXPECT_EQ(opened, 1);
      EXPECT_EQ(closed, 1);
      EXPECT_NE(again.FieldsStamp(), stamp);
      EXPECT_EQ(again.FieldByName("Id").AsInteger(), 3);
      again.AfterOpen = nullptr;
      again.BeforeClose = nullptr;
      // Closed: opened.
      again.Close();
      again.ParamByName("id").SetAsInteger(1);
      again.RunAgain();
      ASSERT_TRUE(again.Active());
      EXPECT_EQ(again.FieldByName("Id").AsInteger(), 1);
      again.Close();
      fresh.Unprepare();
      again.Unprepare();
      Exec("DELETE FROM Orders WHERE Id = 4");
    }
  }
}

TEST_F(MarlQueryTest, DetailQueryTakesItsParametersFromTheMaster) {
  CreateOrders();
  Exec(
      "CREATE TABLE Items (OrderId INTEGER, Line INTEGER, What CHAR(10), "
      "PRIMARY KEY (OrderId, Line));"
      "INSERT INTO Items VALUES (1, 1, 'pen'); INSERT INTO Items VALUES (1, 2, 'ink');"
      "INSERT INTO Items VALUES (3, 1, 'cap');");
  TMarlTable orders;
  orders.SetSessionName("Work");
  orders.SetDatabaseName("TempTables");
  orders.SetTableName("Orders");
  TDataSource source;
  source.SetDataSet(&orders);
  TMarlQuery items;
  items.SetSessionName("Work");
  items.SetDatabaseName("TempTables");
  items.SetSQL("SELECT Line, What FROM Items WHERE OrderId = :Id ORDER BY Line");
  items.SetDataSource(&source);
  const auto walk = [&items] {
    std::vector<std::string> values;
    for (items.First(); !items.Eof(); items.Next()) {
      values.push_back(items.FieldByName("What").AsString());
    }
    return values;
  };
  orders.Open();
  items.Open();
  EXPECT_EQ(walk(), (std::vector<std::string>{"pen", "ink"}));
  // The open query runs again as the master moves.
  orders.Next();
  EXPECT_TRUE(items.IsEmpty());
  orders.Next();
  EXPECT_EQ(walk(), (std::vector<std::string>{"cap"}));
  EXPECT_FALSE(items.ParamByName("Id").Bound());
  std::vector<TField*> master_fields;
  std::vector<TField*> detail_fields;
  items.GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0], &orders.FieldByName("Id"));
  EXPECT_TRUE(detail_fields.empty());
  // A parameter given a value keeps it.
  items.Close();
  items.ParamByName("Id").SetAsInteger(1);
  items.Open();
  EXPECT_EQ(walk(), (std::vector<std::string>{"pen", "ink"}));
  orders.First();
  EXPECT_EQ(walk(), (std::vector<std::string>{"pen", "ink"}));
  // A parameter the master has no field for; a circular link.
  items.Close();
  items.SetSQL("SELECT What FROM Items WHERE OrderId = :Nope");
  EXPECT_THROW(items.Open(), EDatabaseError);
  EXPECT_FALSE(items.Active());
  TDataSource items_source;
  items_source.SetDataSet(&items);
  EXPECT_THROW(items.SetDataSource(&items_source), EDatabaseError);
  EXPECT_THROW(orders.SetMasterSource(&items_source), EDatabaseError);
  EXPECT_EQ(orders.MasterSource(), nullptr);
  EXPECT_EQ(items.DataSource(), &source);
}

TEST_F(MarlQueryTest, QueryProgressReportsAndCanStopAChange) {
  std::string script = "CREATE TABLE Counts (N INTEGER, Flag BOOLEAN, PRIMARY KEY (N));";
  for (int n = 1; n <= 20; ++n) {
    script += "INSERT INTO Counts VALUES (" + std::to_string(n) + ", FALSE);";
  }
  Exec(script);
  session_->SetProgressSteps(10);
  std::vector<int> percents;
  query_->OnQueryProgress = [&](TMarlQuery& sender, int percent, bool& abort) {
    EXPECT_EQ(&sender, query_.get());
    EXPECT_FALSE(abort);
    percents.push_back(percent);
  };
  Exec("UPDATE Counts SET Flag = TRUE");
  EXPECT_EQ(query_->RowsAffected(), 20);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // Asking to stop at the first report ends the statement there, keeping what it did.
  percents.clear();
  query_->OnQueryProgress = [&](TMarlQuery&, int percent, bool& abort) {
    percents.push_back(percent);
    abort = true;
  };
  Exec("UPDATE Counts SET Flag = FALSE");
  EXPECT_GT(query_->RowsAffected(), 0);
  EXPECT_LT(query_->RowsAffected(), 20);
  EXPECT_EQ(Column("SELECT Count(*) AS C FROM Counts WHERE Flag = FALSE", "C"),
            (std::vector<std::string>{std::to_string(query_->RowsAffected())}));
}

TEST_F(MarlQueryTest, LiveResultsEditTheirTable) {
  CreateOrders();
  query_->SetRequestLive(true);
  query_->SetSQL("SELECT Name, Id FROM Orders WHERE Id > 1");
  query_->Open();
  ASSERT_TRUE(query_->CanModify());
  EXPECT_EQ(query_->RecordCount(), 2);
  EXPECT_EQ(query_->Fields()[0].FieldName(), "Name");
  ASSERT_TRUE(query_->Locate("Id", Variant(2), 0));
  query_->Edit();
  query_->FieldByName("Name").SetAsString("Bobby");
  query_->Post();
  query_->AppendRecord({Variant("Eve"), Variant(5)});
  query_->AppendRecord({Variant("Zed"), Variant(0)});  // stored, outside the WHERE
  ASSERT_TRUE(query_->Locate("Id", Variant(3), 0));
  query_->Delete();
  query_->First();
  std::vector<std::string> shown;
  for (; !query_->Eof(); query_->Next()) shown.push_back(query_->FieldByName("Name").AsString());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Bobby", "Eve"}));
  query_->Close();
  query_->SetRequestLive(false);
  EXPECT_EQ(Column("SELECT Id, Name FROM Orders ORDER BY Id", "Name"),
            (std::vector<std::string>{"Zed", "Ann", "Bobby", "Eve"}));
  // Columns the table's defaults fill: Done of a row inserted through the live result.
  EXPECT_EQ(Column("SELECT Id FROM Orders WHERE Done IS NULL ORDER BY Id", "Id"),
            (std::vector<std::string>{"0", "5"}));
  // Without the request, or with a result that cannot stay live, the rows are a read-only copy.
  query_->SetSQL("SELECT Name FROM Orders");
  query_->Open();
  EXPECT_FALSE(query_->CanModify());
  query_->Close();
  query_->SetRequestLive(true);
  query_->SetSQL("SELECT Name, Count(*) AS N FROM Orders GROUP BY Name");
  query_->Open();
  EXPECT_FALSE(query_->CanModify());
  EXPECT_FALSE(query_->ReadOnly());
  query_->Close();
  query_->SetSQL("SELECT Id, Id * 2 AS Twice FROM Orders WHERE Id > 1 ORDER BY Id");
  query_->Open();
  EXPECT_FALSE(query_->CanModify());
  std::vector<std::string> twice;
  for (; !query_->Eof(); query_->Next()) twice.push_back(query_->FieldByName("Twice").AsString());
  EXPECT_EQ(twice, (std::vector<std::string>{"4", "10"}));
  query_->Close();
  // An alias names a live column.
  query_->SetSQL("SELECT Name AS Who FROM Orders WHERE Id = 5");
  query_->Open();
  EXPECT_TRUE(query_->CanModify());
  EXPECT_EQ(query_->FieldByName("Who").AsString(), "Eve");
  query_->Close();
}

TEST_F(MarlQueryTest, LiveResultsWriteMemos) {
  Exec("CREATE TABLE Notes (Id INTEGER, Body MEMO, PRIMARY KEY (Id))");
  query_->SetRequestLive(true);
  query_->SetSQL("SELECT Body, Id FROM Notes");
  query_->Open();
  query_->Insert();
  query_->FieldByName("Id").SetAsInteger(1);
  query_->FieldByName("Body").SetAsString("written live");
  query_->Post();
  query_->First();
  EXPECT_EQ(query_->FieldByName("Body").AsString(), "written live");
  query_->Edit();
  auto stream = query_->CreateBlobStream(&query_->FieldByName("Body"), bmReadWrite);
  stream->Seek(0, soEnd);
  stream->Write(" and appended", 13);
  stream.reset();
  query_->Post();
  query_->Close();
  query_->SetRequestLive(false);
  EXPECT_EQ(Column("SELECT Id, Body FROM Notes", "Body"),
            (std::vector<std::string>{"written live and appended"}));
}

TEST_F(MarlQueryTest, RowLimitsLongStringsAndTheSameTextAgain) {
  CreateOrders();
  query_->SetMaxRowCount(2);
  EXPECT_EQ(Column("SELECT Id FROM Orders ORDER BY Id", "Id"),
            (std::vector<std::string>{"1", "2"}));
  // A limit set after Prepare reaches the prepared statement.
  query_->SetMaxRowCount(-1);
  query_->SetSQL("SELECT Id FROM Orders ORDER BY Id");
  query_->Prepare();
  query_->SetMaxRowCount(1);
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 1);
  // The same text again leaves the query open.
  query_->SetSQL("SELECT Id FROM Orders ORDER BY Id");
  EXPECT_TRUE(query_->Active());
  query_->Close();
  query_->Unprepare();
  query_->SetMaxRowCount(-1);

  // Texts up to 250 characters are strings, longer ones BLOB values: both fill a memo.
  Exec("CREATE TABLE Notes (Id INTEGER, Body MEMO, PRIMARY KEY (Id))");
  query_->SetSQL("INSERT INTO Notes VALUES (:id, :body)");
  for (int length : {250, 251, 4000}) {
    query_->ParamByName("id").SetAsInteger(length);
    query_->ParamByName("body").SetAsString(std::string(static_cast<size_t>(length), 'n'));
    query_->ExecSQL();
  }
  std::vector<std::string> lengths;
  for (const std::string& body : Column("SELECT Id, Body FROM Notes ORDER BY Id", "Body")) {
    lengths.push_back(std::to_string(body.size()));
  }
  EXPECT_EQ(lengths, (std::vector<std::string>{"250", "251", "4000"}));
}

// A statement of a remote session as the server would run it: its SELECT result is a cursor the
// link holds (here a local cursor on a table of the test directory).
class FakeRemoteLink : public TRemoteStatementLink {
 public:
  explicit FakeRemoteLink(TDataCursor* result) : result_(result) {}
  TRemoteStatementState Prepare(std::string_view /*text*/, bool /*request_live*/,
                                int32_t /*max_row_count*/) override {
    state_.Kind = kSqlSelect;
    return state_;
  }
  void Execute(const std::vector<TSqlParameter>& /*parameters*/,
               bool /*progress_assigned*/) override {}
  TRemoteStatementState State() const override { return state_; }
  double ExecutionTime() const override { return 0; }
  int32_t RowsAffected() const override { return 0; }
  TDataCursor* ResultCursor() override { return result_; }

 private:
  TDataCursor* result_;
  TRemoteStatementState state_;
};

TEST_F(MarlQueryTest, RemoteResultsAreTheServersCursor) {
  CreateOrders();
  TDataSession engine;
  TDataDirectory* directory = OpenDataDirectory(engine, "", dir_.path());
  {
    TDataCursor result(directory);
    result.SetTableName("Orders");
    result.SetReadOnly(true);
    result.Open();
    SetRemoteStatementFactory([&result](TDataDirectory&, const TRemoteStatementHandlers&) {
      return std::make_unique<FakeRemoteLink>(&result);
    });
    SetRemoteSide(*session_->GetEngineSession(), true);
    query_->SetSQL("SELECT * FROM Orders");
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), 3);
    EXPECT_EQ(query_->FieldByName("Name").AsString(), "Ann");
    EXPECT_FALSE(query_->CanModify());
    query_->Close();
    query_->ClearSQL();
    SetRemoteSide(*session_->GetEngineSession(), false);
    SetRemoteStatementFactory(nullptr);
  }
  CloseDataDirectory(engine, directory);
}

// A server's side that keeps the parameters of every run it is given.
class ParameterKeepingLink : public TRemoteStatementLink {
 public:
  explicit ParameterKeepingLink(std::vector<std::vector<TSqlParameter>>* runs) : runs_(runs) {}
  TRemoteStatementState Prepare(std::string_view /*text*/, bool /*request_live*/,
                                int32_t /*max_row_count*/) override {
    state_.Kind = kSqlInsert;
    return state_;
  }
  void Execute(const std::vector<TSqlParameter>& parameters, bool /*progress_assigned*/) override {
    runs_->push_back(parameters);
  }
  TRemoteStatementState State() const override { return state_; }
  double ExecutionTime() const override { return 0; }
  int32_t RowsAffected() const override { return 1; }
  TDataCursor* ResultCursor() override { return nullptr; }

 private:
  std::vector<std::vector<TSqlParameter>>* runs_;
  TRemoteStatementState state_;
};

// Text parameters reach the statement as their text, whatever kind of value they hold, and
// each run's bytes are that run's alone (the statement's room for them is reused).
TEST_F(MarlQueryTest, TextParametersReachTheStatementAsTheirTextInEveryRun) {
  // The database is open before the session turns remote, as a server's would be.
  CreateOrders();
  std::vector<std::vector<TSqlParameter>> runs;
  SetRemoteStatementFactory([&runs](TDataDirectory&, const TRemoteStatementHandlers&) {
    return std::make_unique<ParameterKeepingLink>(&runs);
  });
  SetRemoteSide(*session_->GetEngineSession(), true);
  query_->SetSQL("INSERT INTO T VALUES (:a)");
  query_->Prepare();
  TParam& a = query_->ParamByName("a");
  const std::string long_text(251, 'w');
  constexpr uint8_t kFixedChar = 31;  // the engine's sub type of a fixed-length text
  struct Case {
    const char* name;
    std::function<void()> set;
    uint8_t type;
    uint8_t sub_type;
    bool is_null;
    std::string bytes;
  };
  const Case cases[] = {
      {"long text", [&] { a.SetAsString(long_text); }, field_type::kBlob, kExpSubTypeMemo, false,
       long_text},
      {"text", [&] { a.SetAsString("Ann"); }, field_type::kString, 0, false, "Ann"},
      {"trailing blanks", [&] { a.SetAsString(" B  "); }, field_type::kString, 0, false, " B"},
      {"blanks only", [&] { a.SetAsString("   "); }, field_type::kString, 0, true, ""},
      {"empty", [&] { a.SetAsString(""); }, field_type::kString, 0, true, ""},
      {"inner zero", [&] { a.SetAsString(std::string("x\0y", 3)); }, field_type::kString, 0, false,
       std::string("x\0y", 3)},
      {"integer in a text",
       [&] {
         a.SetAsString("x");
         a.SetValue(Variant(42));
       },
       field_type::kString, 0, false, "42"},
      {"float in a fixed text",
       [&] {
         a.SetValue(Variant(2.5));
         a.SetDataType(ftFixedChar);
       },
       field_type::kString, kFixedChar, false, Variant(2.5).AsString()},
      {"long bytes in a text",
       [&] {
         a.SetAsBlob(std::vector<uint8_t>(300, 'b'));
         a.SetDataType(ftWideString);
       },
       field_type::kBlob, kExpSubTypeMemo, false, std::string(300, 'b')},
      {"null text",
       [&] {
         a.SetAsString("gone");
         a.Clear();
       },
       field_type::kString, 0, true, ""},
      {"memo", [&] { a.SetAsMemo("a memo "); }, field_type::kBlob, kExpSubTypeMemo, false,
       "a memo "},
      {"text again", [&] { a.SetAsString("Bo"); }, field_type::kString, 0, false, "Bo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    query_->ExecSQL();
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs.back().size(), 1u);
    const TSqlParameter& given = runs.back()[0];
    EXPECT_EQ(given.DataType, c.type);
    EXPECT_EQ(given.SubType, c.sub_type);
    EXPECT_EQ(given.IsNull, c.is_null);
    EXPECT_EQ(std::string(given.Bytes.begin(), given.Bytes.end()), c.bytes);
  }
  EXPECT_EQ(runs.size(), std::size(cases));
  query_->Unprepare();
  SetRemoteSide(*session_->GetEngineSession(), false);
  SetRemoteStatementFactory(nullptr);
}

TEST_F(MarlQueryTest, ErrorsOfTexts) {
  query_->SetSQL("x");
  EXPECT_THROW(query_->ExecSQL(), EDatabaseError);  // "No SQL statement available"
  query_->SetSQL("SELEKT * FROM Nowhere");
  try {
    query_->ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_SQLPARSE);
  }
  EXPECT_FALSE(query_->Prepared());
  // A corrected text runs.
  query_->SetSQL("CREATE TABLE T1 (A INTEGER)");
  query_->ExecSQL();
  EXPECT_FALSE(query_->Prepared());
  // An error in a later statement comes to the caller after the earlier ones ran.
  query_->SetSQL("INSERT INTO T1 VALUES (1); INSERT INTO Nowhere VALUES (2);");
  EXPECT_THROW(query_->ExecSQL(), EMarlEngineError);
  EXPECT_EQ(Column("SELECT A FROM T1", "A"), (std::vector<std::string>{"1"}));
  // Prepare keeps the statement for later runs.
  query_->SetSQL("INSERT INTO T1 VALUES (:a)");
  query_->Prepare();
  for (int a : {5, 6}) {
    query_->ParamByName("a").SetAsInteger(a);
    query_->ExecSQL();
    EXPECT_TRUE(query_->Prepared());
  }
  query_->Unprepare();
  EXPECT_EQ(Column("SELECT A FROM T1 ORDER BY A", "A"), (std::vector<std::string>{"1", "5", "6"}));
}

// A zero byte never ends a text early: outside a string it is a syntax error, inside one it is
// refused; either way nothing runs.
TEST_F(MarlQueryTest, AZeroByteInATextIsRefused) {
  CreateOrders();
  using namespace std::string_literals;
  const std::string texts[] = {
      "DELETE FROM Orders\0 WHERE Id = 5"s,
      "DELETE FROM Orders WHERE Id = 5\0"s,
      "DELETE FROM Orders WHERE Name = 'Ann\0' OR Id = 2"s,
      "UPDATE Orders SET Name = 'x\0y'"s,
      "DELETE FROM Orders; \0 DELETE FROM Orders"s,
      "DELETE FROM Orders /* \0 */"s,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    query_->SetSQL(text);
    try {
      query_->ExecSQL();
      ADD_FAILURE() << "ran";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_SQLPARSE);
      const bool in_string =
          text.find("'") != std::string::npos && text.find("'") < text.find('\0');
      EXPECT_NE(std::string(error.what())
                    .find(in_string ? "A string cannot hold a zero byte" : "zero byte"),
                std::string::npos)
          << error.what();
    }
    query_->Close();
  }
  EXPECT_EQ(Column("SELECT Id, Name FROM Orders ORDER BY Id", "Name"),
            (std::vector<std::string>{"Ann", "Bob", "Cy"}));
}

// A prepared query run again with values of the types it ran with keeps its run; values of
// another type or a longer text make it run afresh. Either way every result shows its columns
// and values whole, also when the table gained a column between two preparations.
// A prepared SELECT whose parameters give a unique key whole finds its record by the key at
// every run: each run's values, NULL, values no stored text equals, and what another session
// wrote between runs give the rows the same SELECT gives over a table without the key.
TEST_F(MarlQueryTest, ARunAgainByKeyGivesTheRowsOfAFilteredRun) {
  for (const char* table : {"Keyed", "Plain"}) {
    const std::string key = std::string(table) == "Keyed" ? ", PRIMARY KEY (Code, Part)" : "";
    Exec(std::string("CREATE TABLE ") + table + " (Code CHAR(6), Part INTEGER, Name CHAR(10)" +
         key + ")");
    for (const char* values : {"('A1', 1, 'one')", "('a1', 1, 'low')", "('A1', 2, 'two')",
                               "('ABCDE', 1, 'full')", "('B2', 1, NULL)"}) {
      Exec(std::string("INSERT INTO ") + table + " VALUES " + values);
    }
  }
  const auto open = [](const std::string& table) {
    auto query = std::make_unique<TMarlQuery>();
    query->SetSessionName("Work");
    query->SetDatabaseName("TempTables");
    query->SetSQL("SELECT * FROM " + table + " WHERE Code = :code AND Part = :part");
    query->Prepare();
    return query;
  };
  const auto rows = [](TMarlQuery& q) {
    std::vector<std::string> list;
    for (q.First(); !q.Eof(); q.Next()) {
      list.push_back(q.FieldByName("Code").AsString() + "|" + q.FieldByName("Part").AsString() +
                     "|" + q.FieldByName("Name").AsString());
    }
    return list;
  };
  const auto others_write = [this](const std::string& sql) {
    TMarlSession session(nullptr, "MarlSession2");
    session.SetSessionName("Second");
    TMarlDatabase database(nullptr, &session);
    database.SetDatabaseName("SecondTables");
    database.SetDirectory(dir_.path());
    for (const char* table : {"Keyed", "Plain"}) {
      TMarlQuery writer;
      writer.SetSessionName("Second");
      writer.SetDatabaseName("SecondTables");
      std::string text = sql;
      text.replace(text.find("@"), 1, table);
      writer.SetSQL(text);
      writer.ExecSQL();
      EXPECT_EQ(writer.RowsAffected(), 1) << text;
    }
  };
  struct Step {
    const char* code;  // nullptr: NULL
    int part;
    const char* write;  // by another session first, when set ("@" the table)
    size_t rows;
  };
  const Step steps[] = {
      {"A1", 1, nullptr, 1},
      {"a1", 1, nullptr, 1},
      {"A1", 2, nullptr, 1},
      {"A1", 3, nullptr, 0},
      // A string parameter's trailing blanks go, as when it is stored.
      {"A1 ", 1, nullptr, 1},
      {"ABCDEFG", 1, nullptr, 0},
      {"ABCDE", 1, nullptr, 1},
      {nullptr, 1, nullptr, 0},
      {"", 1, nullptr, 0},
      {"B2", 1, nullptr, 1},
      {"C3", 1, "INSERT INTO @ VALUES ('C3', 1, 'new')", 1},
      {"C3", 1, "UPDATE @ SET Name = 'changed' WHERE Code = 'C3'", 1},
      {"C3", 1, "UPDATE @ SET Part = 4 WHERE Code = 'C3'", 0},
      {"C3", 4, nullptr, 1},
      {"A1", 1, "DELETE FROM @ WHERE Code = 'A1' AND Part = 1", 0},
      {"a1", 1, nullptr, 1},
  };
  std::unique_ptr<TMarlQuery> keyed = open("Keyed");
  std::unique_ptr<TMarlQuery> plain = open("Plain");
  const auto set = [](TMarlQuery& q, const Step& step) {
    if (step.code == nullptr) {
      q.ParamByName("code").Clear();
      q.ParamByName("code").SetDataType(ftString);
    } else {
      q.ParamByName("code").SetAsString(step.code);
    }
    q.ParamByName("part").SetAsInteger(step.part);
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message()
                 << (step.code != nullptr ? step.code : "NULL") << " " << step.part);
    if (step.write != nullptr) others_write(step.write);
    set(*keyed, step);
    if (keyed->Active()) {
      keyed->RunAgain();
    } else {
      keyed->Open();
    }
    set(*plain, step);
    plain->Open();
    EXPECT_EQ(rows(*keyed), rows(*plain));
    EXPECT_EQ(rows(*keyed).size(), step.rows);
    plain->Close();
  }
  EXPECT_EQ(rows(*keyed), std::vector<std::string>{"a1|1|low"});
  // This session's own writes, in a transaction and after its rollback.
  const auto run = [&](const Step& step) {
    set(*keyed, step);
    keyed->RunAgain();
    return rows(*keyed);
  };
  Exec("INSERT INTO Keyed VALUES ('D4', 1, 'mine')");
  EXPECT_EQ(run({"D4", 1, nullptr, 1}), std::vector<std::string>{"D4|1|mine"});
  database_->StartTransaction();
  Exec("UPDATE Keyed SET Name = 'pending' WHERE Code = 'D4'");
  Exec("INSERT INTO Keyed VALUES ('E5', 1, 'pending')");
  EXPECT_EQ(run({"D4", 1, nullptr, 1}), std::vector<std::string>{"D4|1|pending"});
  EXPECT_EQ(run({"E5", 1, nullptr, 1}), std::vector<std::string>{"E5|1|pending"});
  database_->Rollback();
  EXPECT_EQ(run({"E5", 1, nullptr, 0}), std::vector<std::string>{});
  EXPECT_EQ(run({"D4", 1, nullptr, 1}), std::vector<std::string>{"D4|1|mine"});
}

// Runs by key and filtered runs of one prepared SELECT follow each other in any order: a run by
// key leaves the table's cursor as the last clear left it, and a filtered run after it places
// its own filters there. The condition beside the key is tested on the record found, whether it
// is read in place or needs evaluating (UPPER), and whatever the last run compiled of it. A
// condition giving no key whole gives the same rows through its filters.
TEST_F(MarlQueryTest, RunsByKeyAndFilteredRunsAlternateWithTheirOwnRows) {
  for (const char* table : {"Keyed", "Plain"}) {
    const std::string key = std::string(table) == "Keyed" ? ", PRIMARY KEY (Code)" : "";
    Exec(std::string("CREATE TABLE ") + table + " (Code CHAR(6), Part INTEGER, Name CHAR(10)" +
         key + ")");
    for (const char* values : {"('A1', 1, 'one')", "('B2', 2, 'two')", "('C3', 3, NULL)"}) {
      Exec(std::string("INSERT INTO ") + table + " VALUES " + values);
    }
  }
  const char* const conditions[] = {
      "Code = :code AND Part < :part",
      "Code = :code AND Part < :part AND UPPER(Name) <> 'TWO'",
      "UPPER(Name) <> 'TWO' AND Code = :code AND Part < :part",
      // No "=" among the ANDed conditions: never a run by key.
      "(Code = :code OR Code = 'Z9') AND Part < :part",
  };
  struct Step {
    const char* code;  // nullptr: NULL, which no key finds (a filtered run)
    int part;
    size_t rows;        // under the first condition
    size_t upper_rows;  // under the others ('two' fails UPPER(Name) <> 'TWO')
  };
  const Step steps[] = {{"A1", 5, 1, 1},    {"A1", 1, 0, 0}, {nullptr, 5, 0, 0}, {"B2", 5, 1, 0},
                        {"", 5, 0, 0},      {"C3", 5, 1, 1}, {"B2", 3, 1, 0},    {"Z9", 5, 0, 0},
                        {nullptr, 5, 0, 0}, {"A1", 2, 1, 1}};
  for (const char* condition : conditions) {
    const bool upper = std::string(condition).find("UPPER") != std::string::npos;
    const auto open = [condition](const std::string& table) {
      auto query = std::make_unique<TMarlQuery>();
      query->SetSessionName("Work");
      query->SetDatabaseName("TempTables");
      query->SetSQL("SELECT Code, Name FROM " + table + " WHERE " + condition);
      query->Prepare();
      return query;
    };
    std::unique_ptr<TMarlQuery> keyed = open("Keyed");
    std::unique_ptr<TMarlQuery> plain = open("Plain");
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message()
                   << condition << " / " << (step.code != nullptr ? step.code : "NULL") << " "
                   << step.part);
      std::vector<std::string> found[2];
      int side = 0;
      for (TMarlQuery* q : {keyed.get(), plain.get()}) {
        if (step.code == nullptr) {
          q->ParamByName("code").Clear();
          q->ParamByName("code").SetDataType(ftString);
        } else {
          q->ParamByName("code").SetAsString(step.code);
        }
        q->ParamByName("part").SetAsInteger(step.part);
        q->Close();
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
          found[side].push_back(q->FieldByName("Code").AsString() + "|" +
                                q->FieldByName("Name").AsString());
        }
        ++side;
      }
      EXPECT_EQ(found[0], found[1]);
      EXPECT_EQ(found[0].size(), upper ? step.upper_rows : step.rows);
    }
  }
}

TEST_F(MarlQueryTest, APreparedQueryShowsItsColumnsWholeWhetherRunAgainOrAfresh) {
  CreateOrders();
  TMarlQuery other;
  other.SetSessionName("Work");
  other.SetDatabaseName("TempTables");
  query_->SetSQL("SELECT * FROM Orders WHERE Name = :name OR Id = :id");
  query_->Prepare();
  struct Run {
    const char* name;
    bool float_id;
    int id;
    const char* alter;
    std::vector<std::string> shown;
  };
  const Run runs[] = {
      {"Ann", false, 0, nullptr, {"1", "Ann"}},
      {"Cy", false, 0, nullptr, {"3", "Cy"}},
      {"Nobody at all", false, 2, nullptr, {"2", "Bob"}},
      {"x", true, 3, nullptr, {"3", "Cy"}},
      {"Bob", true, 0, "ALTER TABLE Orders ADD Note CHAR(30)", {"2", "Bob", ""}},
      {"Ann",
       true,
       0,
       "UPDATE Orders SET Note = 'a note as long as thirty!' WHERE Id = 1",
       {"1", "Ann", "a note as long as thirty!"}},
      {"Ann", false, 0, nullptr, {"1", "Ann", "a note as long as thirty!"}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    if (run.alter != nullptr) {
      // The prepared statement keeps the table open: it lets go of it for the change.
      query_->Unprepare();
      other.SetSQL(run.alter);
      other.ExecSQL();
    }
    query_->ParamByName("name").SetAsString(run.name);
    if (run.float_id) {
      query_->ParamByName("id").SetAsFloat(run.id);
    } else {
      query_->ParamByName("id").SetAsInteger(run.id);
    }
    query_->Open();
    ASSERT_EQ(query_->RecordCount(), 1);
    const int count = query_->FieldCount();
    ASSERT_EQ(count, 4 + (run.shown.size() == 3 ? 1 : 0));
    EXPECT_EQ(query_->FieldByName("Id").AsString(), run.shown[0]);
    EXPECT_EQ(query_->FieldByName("Name").AsString(), run.shown[1]);
    EXPECT_EQ(query_->FieldByName("Name").Size(), 20);
    if (run.shown.size() == 3) {
      EXPECT_EQ(query_->FieldByName("Note").AsString(), run.shown[2]);
      EXPECT_EQ(query_->FieldByName("Note").Size(), 30);
      EXPECT_EQ(query_->FieldDefs()[count - 1].Name, "Note");
    }
    query_->Close();
  }
}

// A prepared SELECT run again drops its last run's filters and places the new ones: each run
// finds its own rows only, whether an index serves the condition, part of it or none.
TEST_F(MarlQueryTest, APreparedSelectRunAgainFindsEachRunsRowsOnly) {
  CreateOrders();
  struct Run {
    int id;
    std::string name;
    std::vector<int> ids;
  };
  const struct {
    std::string where;
    std::vector<Run> runs;
  } cases[] = {
      {"Id = :id", {{2, "", {2}}, {3, "", {3}}, {9, "", {}}, {1, "", {1}}, {2, "", {2}}}},
      {"Id = :id OR Name = :name",
       {{2, "Cy", {2, 3}}, {9, "Nobody", {}}, {1, "Bob", {1, 2}}, {3, "Cy", {3}}}},
      {"Name = :name", {{0, "Bob", {2}}, {0, "Nobody", {}}, {0, "Ann", {1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    query_->SetSQL("SELECT Id FROM Orders WHERE " + c.where + " ORDER BY Id");
    query_->Prepare();
    for (const Run& run : c.runs) {
      if (c.where.find(":id") != std::string::npos) query_->ParamByName("id").SetAsInteger(run.id);
      if (c.where.find(":name") != std::string::npos) {
        query_->ParamByName("name").SetAsString(run.name);
      }
      query_->Open();
      std::vector<int> ids;
      for (; !query_->Eof(); query_->Next()) ids.push_back(query_->FieldByName("Id").AsInteger());
      query_->Close();
      EXPECT_EQ(ids, run.ids) << run.id << " " << run.name;
    }
  }
}

// A name search (LIKE a prefix, without case where the table has no language) on a table whose
// name index keeps case gives the rows, in the order, of the same search on a table without it:
// prepared once and run with each prefix, live and as a copy, alone and with the exact-case check
// the server's account search adds.
TEST_F(MarlQueryTest, NameSearchesWithoutCaseFindTheRowsOfAScanThroughAnIndexThatKeepsCase) {
  const std::vector<std::string> names = {"Alder Finance",
                                          "alder foods",
                                          "ALDER FIN",
                                          "Alder",
                                          "Birch",
                                          "birch",
                                          "\u00c9tude",
                                          "\u00e9tude",
                                          "\u00c9TUDE",
                                          "a_b",
                                          "A%B",
                                          "Alder_Fin",
                                          "",
                                          "Stra\u00dfe",
                                          "STRASSE",
                                          "zed",
                                          "Alder Finance",
                                          "aLDER fINANCE"};
  for (const std::string table : {"Kept", "Plain"}) {
    Exec("CREATE TABLE " + table + " (Id INTEGER, Name CHAR(20), PRIMARY KEY (Id))");
    if (table == "Kept") Exec("CREATE INDEX ByName ON Kept (Name)");
    // Inserted in an order of their own, so that the rows' order is neither the key's nor the
    // name's; the row without a name has a NULL.
    for (size_t i = 0; i < names.size(); ++i) {
      const size_t at = (i * 7) % names.size();
      const std::string name = names[at].empty() ? "NULL" : "'" + names[at] + "'";
      Exec("INSERT INTO " + table + " VALUES (" + std::to_string(100 - at) + ", " + name + ")");
    }
  }
  const std::vector<std::string> prefixes = {
      "Alder F", "alder f", "ALDER",  "al",         "B",       "\u00e9t", "\u00c9T",
      "a_",      "A%",      "Alder_", "Stra\u00df", "strasse", "q",       "Alder Finance!",
      "%",       "_",       ""};
  const std::vector<std::string> wheres = {
      "Name LIKE :p",
      "Name LIKE :p AND SUBSTRING(Name FROM 1 FOR :n) = :q",
      "Name LIKE :p OR Id = 99",
  };
  for (const bool live : {false, true}) {
    for (const std::string& where : wheres) {
      std::map<std::string, std::vector<std::vector<int>>> found;
      for (const std::string table : {"Kept", "Plain"}) {
        SCOPED_TRACE(where + " on " + table + (live ? " live" : ""));
        TMarlQuery query;
        query.SetSessionName("Work");
        query.SetDatabaseName("TempTables");
        query.SetRequestLive(live);
        query.SetSQL("SELECT Id FROM " + table + " WHERE " + where);
        query.Prepare();
        for (const std::string& prefix : prefixes) {
          query.ParamByName("p").SetAsString(prefix + "%");
          if (where.find(":q") != std::string::npos) {
            query.ParamByName("n").SetAsInteger(static_cast<int>(prefix.size()));
            query.ParamByName("q").SetAsString(prefix);
          }
          query.Open();
          std::vector<int> ids;
          for (; !query.Eof(); query.Next()) ids.push_back(query.Fields()[0].AsInteger());
          query.Close();
          found[table].push_back(ids);
        }
      }
      for (size_t i = 0; i < prefixes.size(); ++i) {
        SCOPED_TRACE(where + " '" + prefixes[i] + "%'" + (live ? " live" : ""));
        EXPECT_EQ(found["Kept"][i], found["Plain"][i]);
      }
      if (where == wheres[0]) {
        // The case-blind search finds every spelling: five of "Alder F".
        EXPECT_EQ(found["Plain"][0].size(), 5u);
      }
    }
  }
}

// Conditions no index serves wholly: tested on each row of a single table (one whose ANDs an
// index partly serves included) or made the filter of a joined table's cursor; each run of the
// prepared text finds its own rows.
TEST_F(MarlQueryTest, APreparedSelectRunAgainTestsConditionsNoIndexServes) {
  CreateOrders();
  Exec(
      "CREATE TABLE Notes (OrderId INTEGER, Remark CHAR(20), PRIMARY KEY (OrderId));"
      "INSERT INTO Notes VALUES (1, 'first');"
      "INSERT INTO Notes VALUES (3, 'third')");
  const struct {
    std::string sql;
    std::vector<std::pair<std::string, std::vector<int>>> runs;
  } cases[] = {
      {"SELECT Id FROM Orders WHERE (Name = :name AND Id > 0) OR Done = TRUE ORDER BY Id",
       {{"Ann", {1, 2}}, {"Cy", {2, 3}}, {"Nobody", {2}}, {"Bob", {2}}}},
      {"SELECT Id FROM Orders WHERE Done = TRUE OR (Id > 0 AND Name = :name) ORDER BY Id",
       {{"Cy", {2, 3}}, {"Ann", {1, 2}}}},
      {"SELECT o.Id FROM Orders o LEFT OUTER JOIN Notes n ON o.Id = n.OrderId "
       "WHERE o.Name = :name OR o.Done = TRUE ORDER BY o.Id",
       {{"Ann", {1, 2}}, {"Cy", {2, 3}}, {"Nobody", {2}}}},
      {"SELECT o.Id FROM Orders o, Notes n WHERE o.Id = n.OrderId AND "
       "(n.Remark = :name OR o.Done = TRUE) ORDER BY o.Id",
       {{"third", {3}}, {"first", {1}}, {"none", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    query_->SetSQL(c.sql);
    query_->Prepare();
    for (const auto& [name, expected] : c.runs) {
      query_->ParamByName("name").SetAsString(name);
      query_->Open();
      std::vector<int> ids;
      for (; !query_->Eof(); query_->Next()) ids.push_back(query_->Fields()[0].AsInteger());
      query_->Close();
      EXPECT_EQ(ids, expected) << name;
    }
  }
}

TEST_F(MarlQueryTest, ResultValuesReadAsTheirOwnKindAndAsVariants) {
  Exec(
      "CREATE TABLE Kinds (Id INTEGER, Code CHAR(6), Note CHAR(6), KSmall SMALLINT, "
      "KWord WORD, KBig LARGEINT, KRatio FLOAT, KPrice MONEY, KFlag BOOLEAN, KDay DATE, "
      "KClock TIME, KStamp TIMESTAMP, PRIMARY KEY (Id))");
  const TDateTime day = EncodeDate(2026, 2, 28);
  const TDateTime clock = EncodeTime(13, 45, 30, 250);
  query_->SetSQL(
      "INSERT INTO Kinds VALUES (:id, :code, :note, :small, :unsigned, :big, :ratio, "
      ":price, :flag, :day, :clock, :stamp)");
  auto insert = [this](int id, const char* code, const char* note, bool values, int sign) {
    TParams& p = query_->Params();
    p[0].SetAsInteger(id);
    for (int i : {1, 2}) {
      const char* text = i == 1 ? code : note;
      p[i].SetDataType(ftString);
      if (text == nullptr) {
        p[i].Clear();
      } else {
        p[i].SetAsString(text);
      }
    }
    if (!values) {
      for (int i = 3; i < 12; ++i) p[i].Clear();
    } else {
      p[3].SetAsSmallInt(sign * 32767);
      p[4].SetAsWord(65535);
      p[5].SetAsLargeInt(sign * 9000000000LL);
      p[6].SetAsFloat(sign * 2.5);
      p[7].SetAsCurrency(Currency::FromDouble(sign * 12.25));
      p[8].SetAsBoolean(sign > 0);
      p[9].SetAsDate(EncodeDate(2026, 2, 28));
      p[10].SetAsTime(EncodeTime(13, 45, 30, 250));
      p[11].SetAsDateTime(EncodeDate(2026, 2, 28) + EncodeTime(13, 45, 30, 250));
    }
    query_->ExecSQL();
  };
  for (int i = 3; i < 12; ++i) query_->Params()[i].SetDataType(ftInteger);
  query_->Params()[9].SetDataType(ftDate);
  query_->Params()[10].SetDataType(ftTime);
  query_->Params()[11].SetDataType(ftDateTime);
  // Texts as wide as their column next to another text, a NULL text after a full one, and rows
  // of values and of NULLs one after the other in the same record room.
  insert(1, "ABCDEF", "ghijkl", true, 1);
  insert(2, nullptr, "x", false, 1);
  insert(3, "A", nullptr, true, -1);
  insert(4, "", "  pad", false, 1);

  struct Row {
    const char* code;
    const char* note;
    bool values;
    int sign;
  };
  const Row rows[] = {{"ABCDEF", "ghijkl", true, 1},
                      {nullptr, "x", false, 1},
                      {"A", nullptr, true, -1},
                      {nullptr, "  pad", false, 1}};
  for (const char* sql :
       {"SELECT * FROM Kinds ORDER BY Id",
        "SELECT Note, Code, Id, KStamp, KClock, KDay, KFlag, KPrice, KRatio, KBig, "
        "KWord, KSmall FROM Kinds ORDER BY Id"}) {
    SCOPED_TRACE(sql);
    query_->SetSQL(sql);
    query_->Open();
    size_t n = 0;
    for (query_->First(); !query_->Eof(); query_->Next(), ++n) {
      ASSERT_LT(n, std::size(rows));
      const Row& row = rows[n];
      SCOPED_TRACE(n);
      for (const char* name : {"Code", "Note"}) {
        const TField& field = query_->FieldByName(name);
        const char* text = std::string_view(name) == "Code" ? row.code : row.note;
        EXPECT_EQ(field.IsNull(), text == nullptr) << name;
        EXPECT_EQ(field.AsString(), text == nullptr ? "" : text) << name;
        EXPECT_EQ(field.AsVariant().IsNull(), text == nullptr) << name;
        if (text != nullptr) {
          EXPECT_EQ(field.AsVariant().AsString(), text) << name;
        }
      }
      const char* fixed[] = {"KSmall", "KWord", "KBig",   "KRatio", "KPrice",
                             "KFlag",  "KDay",  "KClock", "KStamp"};
      for (const char* name : fixed) {
        const TField& field = query_->FieldByName(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(field.IsNull(), !row.values);
        const Variant value = field.AsVariant();
        if (!row.values) {
          EXPECT_EQ(field.AsFloat(), 0.0);
          EXPECT_EQ(field.AsDateTime(), 0.0);
          EXPECT_FALSE(field.AsBoolean());
          if (field.DataType() != ftFloat && field.DataType() != ftCurrency) {
            EXPECT_EQ(field.AsLargeInt(), 0);
          }
          continue;
        }
        EXPECT_EQ(field.AsFloat(), value.AsFloat());
        if (field.DataType() != ftBoolean) {
          EXPECT_EQ(field.AsDateTime(), value.AsDateTime());
        }
        EXPECT_EQ(field.AsBoolean(), value.AsBoolean());
        if (field.DataType() != ftFloat && field.DataType() != ftCurrency &&
            field.DataType() != ftDateTime && field.DataType() != ftTime) {
          EXPECT_EQ(field.AsLargeInt(), value.AsLargeInt());
        }
      }
      if (!row.values) continue;
      EXPECT_EQ(query_->FieldByName("KSmall").AsInteger(), row.sign * 32767);
      EXPECT_EQ(query_->FieldByName("KWord").AsInteger(), 65535);
      EXPECT_EQ(query_->FieldByName("KBig").AsLargeInt(), row.sign * 9000000000LL);
      EXPECT_EQ(query_->FieldByName("KRatio").AsFloat(), row.sign * 2.5);
      EXPECT_EQ(query_->FieldByName("KPrice").AsFloat(), row.sign * 12.25);
      EXPECT_EQ(query_->FieldByName("KFlag").AsBoolean(), row.sign > 0);
      EXPECT_EQ(query_->FieldByName("KDay").AsDateTime(), day);
      EXPECT_NEAR(query_->FieldByName("KClock").AsDateTime(), clock, 1e-9);
      EXPECT_NEAR(query_->FieldByName("KStamp").AsDateTime(), day + clock, 1e-9);
    }
    EXPECT_EQ(n, std::size(rows));
    query_->Close();
  }
}

// A copied result's record images as the dataset's handle gives them: images of one row read
// its values (a text within its column's room, with its terminator), a value written into an
// image changes that image alone (not another of the same row, nor the row read again), a NULL
// written reads NULL, and a cleared image reads NULL everywhere.
TEST_F(MarlQueryTest, ResultRecordImagesReadTheirRowAndKeepWritesToThemselves) {
  CreateOrders();
  Exec("SELECT Id, Name, StartDate FROM Orders ORDER BY Id");
  query_->Next();
  TMarlCursor* cursor = query_->Handle();
  ASSERT_NE(cursor, nullptr);
  const size_t size = cursor->GetRecordSize();
  std::vector<uint8_t> first(size), second(size), again(size);
  ASSERT_TRUE(query_->GetCurrentRecord(first.data()));
  ASSERT_TRUE(query_->GetCurrentRecord(second.data()));
  auto text_of = [cursor](const std::vector<uint8_t>& record, int n, bool& is_null) {
    char value[21];
    std::memset(value, 'x', sizeof value);
    cursor->GetField(n, record.data(), is_null, value);
    EXPECT_EQ(value[20], '\0');  // the room of CHAR(20) ends with its terminator
    return std::string(value);
  };
  auto id_of = [cursor](const std::vector<uint8_t>& record, bool& is_null) {
    int32_t value = -1;
    cursor->GetField(1, record.data(), is_null, &value);
    return value;
  };
  bool is_null = true;
  EXPECT_EQ(text_of(first, 2, is_null), "Bob");
  EXPECT_FALSE(is_null);
  EXPECT_EQ(id_of(second, is_null), 2);
  EXPECT_FALSE(is_null);

  char written[21] = "Robert";
  cursor->PutField(2, first.data(), written);
  EXPECT_EQ(text_of(first, 2, is_null), "Robert");
  EXPECT_EQ(id_of(first, is_null), 2);  // the other values of the row stay
  EXPECT_EQ(text_of(second, 2, is_null), "Bob");
  ASSERT_TRUE(query_->GetCurrentRecord(again.data()));
  EXPECT_EQ(text_of(again, 2, is_null), "Bob");
  EXPECT_EQ(query_->FieldByName("Name").AsString(), "Bob");
  // A second write to the written image, then a NULL.
  const int32_t id = 7;
  cursor->PutField(1, first.data(), &id);
  EXPECT_EQ(id_of(first, is_null), 7);
  EXPECT_EQ(text_of(first, 2, is_null), "Robert");
  cursor->PutField(2, first.data(), nullptr);
  EXPECT_EQ(text_of(first, 2, is_null), "");
  EXPECT_TRUE(is_null);
  EXPECT_EQ(text_of(second, 2, is_null), "Bob");

  cursor->InitRecordBuffer(second.data());
  for (int n = 1; n <= 3; ++n) {
    uint8_t value[32];
    cursor->GetField(n, second.data(), is_null, value);
    EXPECT_TRUE(is_null) << n;
  }
  EXPECT_THROW(cursor->GetField(4, again.data(), is_null, nullptr), EMarlEngineError);
  EXPECT_THROW(cursor->GetField(0, again.data(), is_null, nullptr), EMarlEngineError);
  // The dataset still walks the result as it was.
  std::vector<std::string> names;
  for (query_->First(); !query_->Eof(); query_->Next()) {
    names.push_back(query_->FieldByName("Name").AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cy"}));
  query_->Close();
}

// The rows of a result belong to its dataset until it closes: a prepared query run again and
// again (results of many rows, one, none, long texts and NULLs), each reading its own rows,
// while another query's result of the same text stays open and unchanged throughout.
TEST_F(MarlQueryTest, ResultsKeepTheirOwnRowsWhileOthersRunAgain) {
  Exec("CREATE TABLE Notes (Id INTEGER, Body CHAR(200), PRIMARY KEY (Id))");
  query_->SetSQL("INSERT INTO Notes VALUES (:id, :body)");
  auto body_of = [](int id) {
    return id % 3 == 0 ? std::string() : std::string(static_cast<size_t>(id * 9), 'a' + id % 26);
  };
  for (int id = 1; id <= 20; ++id) {
    query_->ParamByName("id").SetAsInteger(id);
    query_->ParamByName("body").SetAsString(body_of(id));
    query_->ExecSQL();
  }
  const std::string sql = "SELECT Id, Body FROM Notes WHERE Id >= :low AND Id <= :high";
  auto read_all = [](TMarlQuery& query) {
    std::vector<std::string> seen;
    for (query.First(); !query.Eof(); query.Next()) {
      seen.push_back(
          query.FieldByName("Id").AsString() + ":" +
          (query.FieldByName("Body").IsNull() ? "null" : query.FieldByName("Body").AsString()));
    }
    return seen;
  };
  auto expected = [&body_of](int low, int high) {
    std::vector<std::string> seen;
    for (int id = std::max(low, 1); id <= std::min(high, 20); ++id) {
      seen.push_back(std::to_string(id) + ":" + (body_of(id).empty() ? "null" : body_of(id)));
    }
    return seen;
  };
  TMarlQuery kept;
  kept.SetSessionName("Work");
  kept.SetDatabaseName("TempTables");
  kept.SetSQL(sql);
  kept.ParamByName("low").SetAsInteger(1);
  kept.ParamByName("high").SetAsInteger(20);
  kept.Open();
  query_->SetSQL(sql);
  query_->Prepare();
  const std::pair<int, int> runs[] = {{1, 20},  {5, 5},  {30, 40}, {3, 14},
                                      {18, 18}, {1, 20}, {6, 6}};
  for (const auto& [low, high] : runs) {
    SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
    query_->ParamByName("low").SetAsInteger(low);
    query_->ParamByName("high").SetAsInteger(high);
    query_->Open();
    EXPECT_EQ(read_all(*query_), expected(low, high));
    query_->Close();
    EXPECT_EQ(read_all(kept), expected(1, 20));
  }
  kept.Close();
}

// Definitions a run of a prepared query keeps are made again from its columns whenever they
// may have changed: through a definition handed out writable before the openings and written
// only between later ones, after a Clear, and after definitions were added; definitions left
// alone stay as they are from run to run.
TEST_F(MarlQueryTest, DefinitionsWrittenBetweenRunsAreMadeAgainFromTheColumns) {
  CreateOrders();
  query_->SetSQL("SELECT Id, Name FROM Orders WHERE Id = :id");
  query_->Prepare();
  auto run = [this](int id) {
    query_->ParamByName("id").SetAsInteger(id);
    query_->Open();
    std::string seen;
    for (int i = 0; i < query_->FieldCount(); ++i) {
      seen += query_->Fields()[i].FieldName() + "=" + query_->Fields()[i].AsString() + ";";
    }
    for (const TFieldDef& def : query_->FieldDefs()) seen += def.Name + ";";
    query_->Close();
    return seen;
  };
  EXPECT_EQ(run(1), "Id=1;Name=Ann;Id;Name;");
  TFieldDef& kept = query_->FieldDefs()[1];
  EXPECT_EQ(run(2), "Id=2;Name=Bob;Id;Name;");
  EXPECT_EQ(run(3), "Id=3;Name=Cy;Id;Name;");
  kept.Name = "Written";
  EXPECT_EQ(run(1), "Id=1;Name=Ann;Id;Name;");
  query_->FieldDefs().Clear();
  EXPECT_EQ(run(2), "Id=2;Name=Bob;Id;Name;");
  query_->FieldDefs().Add("Extra", ftInteger);
  EXPECT_EQ(run(3), "Id=3;Name=Cy;Id;Name;");
  EXPECT_EQ(run(1), "Id=1;Name=Ann;Id;Name;");
}

// The fields of a prepared query are taken back at its next run: whatever their holder changed
// on them (their name, type and size too) is gone then, each reading as a new field of its
// column does, run after run.
TEST_F(MarlQueryTest, FieldsChangedByTheirHoldersStartFreshAtTheNextRun) {
  CreateOrders();
  Exec("INSERT INTO Orders VALUES (4, 'Di  ', '2026-07-01', TRUE)");
  query_->SetSQL("SELECT Id, Name, StartDate FROM Orders WHERE Id = :id");
  query_->Prepare();
  auto run = [this](int id, const std::function<void(TMarlQuery&)>& change) {
    query_->ParamByName("id").SetAsInteger(id);
    query_->Open();
    std::string seen;
    for (int i = 0; i < query_->FieldCount(); ++i) {
      const TField& f = query_->Fields()[i];
      seen += f.FieldName() + ":" + FieldTypeName(f.DataType()) + "/" + std::to_string(f.Size()) +
              "/" + std::to_string(f.FieldNo()) + " '" + f.DisplayLabel() + "' " + f.Origin() +
              (f.ReadOnly() ? " ro" : "") + (f.Required() ? " req" : "") +
              (f.OnChange || f.OnValidate ? " handlers" : "") + f.KeyFields + f.LookupKeyFields +
              f.LookupResultField + (f.LookupDataSet != nullptr ? " lookup" : "") + " =" +
              f.AsString() + ";";
    }
    if (change) change(*query_);
    query_->Close();
    return seen;
  };
  const std::string fresh =
      "Id:Integer/0/1 'Id' Orders.Id =4;Name:String/20/2 'Name' Orders.Name =Di;"
      "StartDate:Date/0/3 'StartDate' Orders.StartDate =7/1/2026;";
  struct Case {
    const char* what;
    std::function<void(TMarlQuery&)> change;
  };
  const Case cases[] = {
      {"nothing", nullptr},
      {"renamed", [](TMarlQuery& q) { q.FieldByName("Name").SetFieldName("Other"); }},
      {"renamed alike", [](TMarlQuery& q) { q.FieldByName("Name").SetFieldName("NAME"); }},
      {"resized", [](TMarlQuery& q) { q.FieldByName("Name").SetSize(5); }},
      {"made fixed-width",
       [](TMarlQuery& q) { static_cast<TStringField&>(q.FieldByName("Name")).SetFixedChar(true); }},
      {"properties",
       [](TMarlQuery& q) {
         TField& f = q.FieldByName("StartDate");
         f.SetDisplayLabel("Start");
         f.SetOrigin("Elsewhere.Start");
         f.SetReadOnly(true);
         f.SetRequired(true);
         f.SetFieldKind(fkCalculated);
         f.OnChange = [](TField&) {};
         f.OnValidate = [](TField&) {};
         f.KeyFields = "Id";
         f.LookupKeyFields = "Id";
         f.LookupResultField = "Name";
         f.LookupDataSet = &q;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(4, c.change), fresh);
    EXPECT_EQ(run(4, nullptr), fresh);
    EXPECT_EQ(run(4, nullptr), fresh);
  }
  // Several at once, and a run of other rows between.
  EXPECT_EQ(run(4,
                [](TMarlQuery& q) {
                  q.FieldByName("Id").SetFieldName("Name2");
                  q.FieldByName("Name").SetDisplayLabel("N");
                }),
            fresh);
  EXPECT_EQ(run(1, nullptr).substr(0, 24), "Id:Integer/0/1 'Id' Orde");
  EXPECT_EQ(run(4, nullptr), fresh);
}

// A copied result's fields read what the table's own cursor reads for the same rows (a live
// result of the same text): values and NULLs of every kind, texts as wide as their column or
// empty, memos; and a copied result's rows are held where the dataset reads them, a live
// result's are not.
TEST_F(MarlQueryTest, CopiedResultFieldsReadAsTheTableGivesThem) {
  Exec(
      "CREATE TABLE Kinds (Id INTEGER, Code CHAR(6), Body MEMO, Ratio FLOAT, Day DATE, "
      "Flag BOOLEAN, PRIMARY KEY (Id))");
  {
    TMarlTable kinds;
    kinds.SetSessionName("Work");
    kinds.SetDatabaseName("TempTables");
    kinds.SetTableName("Kinds");
    kinds.Open();
    struct Row {
      int id;
      const char* code;
      const char* body;
      bool values;
    };
    const Row rows[] = {{1, "ABCDEF", "first note", true},
                        {2, nullptr, nullptr, false},
                        {3, "", "", true},
                        {4, "  pad", nullptr, true}};
    for (const Row& row : rows) {
      kinds.Insert();
      kinds.FieldByName("Id").SetAsInteger(row.id);
      if (row.code != nullptr) kinds.FieldByName("Code").SetAsString(row.code);
      if (row.body != nullptr && *row.body != 0) kinds.FieldByName("Body").SetAsString(row.body);
      if (row.values) {
        kinds.FieldByName("Ratio").SetAsFloat(row.id * -1.25);
        kinds.FieldByName("Day").SetAsDateTime(EncodeDate(2026, 2, row.id));
        kinds.FieldByName("Flag").SetAsBoolean(row.id % 2 == 0);
      }
      kinds.Post();
    }
  }
  // Each row by its Id: every field's null flag, text and variant.
  using Shown = std::map<int, std::vector<std::string>>;
  auto show = [](TDataSet& data, Shown& shown) {
    std::vector<std::string> values;
    for (int i = 0; i < data.Fields().Count(); ++i) {
      const TField& field = data.Fields()[i];
      const Variant value = field.AsVariant();
      values.push_back(std::string(field.IsNull() ? "null:" : "value:") + field.AsString() +
                       (value.IsNull() ? "|null" : "|" + value.AsString()));
    }
    shown[data.FieldByName("Id").AsInteger()] = values;
  };
  auto read_all = [&](TMarlQuery& query, bool live) {
    Shown browsed;
    query.SetRequestLive(live);
    query.Open();
    EXPECT_EQ(query.Handle()->HeldRows() != nullptr, !live);
    for (query.First(); !query.Eof(); query.Next()) show(query, browsed);
    query.Close();
    return browsed;
  };
  for (const char* sql :
       {"SELECT * FROM Kinds", "SELECT Flag, Day, Body, Ratio, Code, Id FROM Kinds",
        "SELECT Id, Code FROM Kinds WHERE Id > 1"}) {
    SCOPED_TRACE(sql);
    TMarlQuery copied, live;
    for (TMarlQuery* query : {&copied, &live}) {
      query->SetSessionName("Work");
      query->SetDatabaseName("TempTables");
      query->SetSQL(sql);
    }
    const Shown from_table = read_all(live, true);
    EXPECT_FALSE(from_table.empty());
    EXPECT_EQ(read_all(copied, false), from_table);
  }
}

// A table component and a live result read their fields where the table's record holds them;
// they read what a copied result of the same text gives from the rows the SQL engine holds:
// values and NULLs of every stored kind, texts as wide as their column, padded or empty, and the
// kinds never read in place (auto-increment numbers, BCD, memos), also in a live result whose
// columns are not the table's order, and in the record a live edit is writing.
TEST_F(MarlQueryTest, TableFieldsReadInPlaceAsALiveResultGivesThem) {
  Exec(
      "CREATE TABLE Stored (Id AUTOINC, Code CHAR(6), Name VARCHAR(12), Body MEMO, "
      "Small SMALLINT, Whole INTEGER, Ratio FLOAT, Money MONEY, Exact NUMERIC(10,2), "
      "Day DATE, Hour TIME, Stamp TIMESTAMP, Flag BOOLEAN, PRIMARY KEY (Id))");
  Exec(
      "INSERT INTO Stored (Code, Name, Body, Small, Whole, Ratio, Money, Exact, Day, Hour, "
      "Stamp, Flag) VALUES ('ABCDEF', 'twelve chars', 'a note', -7, 123456, -1.25, 12.5, "
      "1234.56, '2026-02-03', '13:14:15', '2026-02-03 04:05:06', TRUE)");
  Exec("INSERT INTO Stored (Code) VALUES (NULL)");
  Exec(
      "INSERT INTO Stored (Code, Name, Small, Whole, Ratio, Flag) VALUES ('  pad', '', 0, 0, "
      "0, FALSE)");
  using Shown = std::vector<std::vector<std::string>>;
  // Also checks that a row's fields asked for at once are answered as each asked alone.
  auto show = [](TDataSet& data) {
    Shown shown;
    std::vector<TField*> fields;
    for (int i = 0; i < data.Fields().Count(); ++i) fields.push_back(&data.Fields()[i]);
    std::vector<TDataSet::TValueInPlace> together(fields.size());
    for (data.First(); !data.Eof(); data.Next()) {
      data.FieldsInPlace(fields.data(), fields.size(), together.data());
      std::vector<std::string> values;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const TField& field = *fields[i];
        std::size_t size = 0;
        bool present = false;
        const char* alone = data.FieldInPlace(&field, size, present);
        EXPECT_EQ(together[i].bytes, alone) << field.FieldName();
        if (alone != nullptr) {
          EXPECT_EQ(together[i].size, size) << field.FieldName();
          EXPECT_EQ(together[i].present, present) << field.FieldName();
        }
        const Variant value = field.AsVariant();
        values.push_back(field.FieldName() + (field.IsNull() ? "=null:" : "=value:") +
                         field.AsString() + (value.IsNull() ? "|null" : "|" + value.AsString()));
      }
      shown.push_back(values);
    }
    return shown;
  };
  auto run = [&](const char* sql, bool live) {
    TMarlQuery query;
    query.SetSessionName("Work");
    query.SetDatabaseName("TempTables");
    query.SetSQL(sql);
    query.SetRequestLive(live);
    query.Open();
    EXPECT_EQ(query.Handle()->HeldRows() == nullptr, live);
    EXPECT_EQ(query.ValuesInPlace(), true);
    Shown shown = show(query);
    query.Close();
    return shown;
  };
  const Shown from_sql = run("SELECT * FROM Stored", false);
  ASSERT_EQ(from_sql.size(), 3u);
  EXPECT_EQ(from_sql[0][1], "Code=value:ABCDEF|ABCDEF");
  EXPECT_EQ(from_sql[1][1], "Code=null:|null");
  EXPECT_EQ(run("SELECT * FROM Stored", true), from_sql);
  const char* reordered =
      "SELECT Stamp, Flag, Exact, Id, Body, Name, Hour, Money, Code, Day, Ratio, Whole, Small "
      "FROM Stored WHERE Id > 0";
  EXPECT_EQ(run(reordered, true), run(reordered, false));
  TMarlTable table;
  table.SetSessionName("Work");
  table.SetDatabaseName("TempTables");
  table.SetTableName("Stored");
  table.Open();
  EXPECT_TRUE(table.ValuesInPlace());
  EXPECT_EQ(show(table), from_sql);
  table.Close();

  // A live edit's record: the values written read back before and after the post.
  TMarlQuery live;
  live.SetSessionName("Work");
  live.SetDatabaseName("TempTables");
  live.SetSQL("SELECT Small, Name, Day, Id FROM Stored WHERE Id = 2");
  live.SetRequestLive(true);
  live.Open();
  ASSERT_FALSE(live.Eof());
  EXPECT_TRUE(live.FieldByName("Small").IsNull());
  live.Edit();
  live.FieldByName("Small").SetAsInteger(-3);
  live.FieldByName("Name").SetAsString("edited");
  live.FieldByName("Day").SetAsDateTime(EncodeDate(2026, 3, 4));
  EXPECT_EQ(live.FieldByName("Small").AsInteger(), -3);
  EXPECT_EQ(live.FieldByName("Name").AsString(), "edited");
  live.FieldByName("Name").Clear();
  EXPECT_TRUE(live.FieldByName("Name").IsNull());
  live.Post();
  EXPECT_EQ(live.FieldByName("Small").AsVariant(), Variant(-3));
  EXPECT_TRUE(live.FieldByName("Name").IsNull());
  EXPECT_EQ(live.FieldByName("Day").AsDateTime(), EncodeDate(2026, 3, 4));
  EXPECT_EQ(live.FieldByName("Id").AsInteger(), 2);
  live.Close();
}

TEST_F(MarlQueryTest, FreshQueriesOfTheSameColumnsDescribeTheirFieldsAlike) {
  CreateOrders();
  Exec(
      "CREATE TABLE Wide (Id INTEGER, Name CHAR(60), PRIMARY KEY (Id));"
      "INSERT INTO Wide VALUES (1, 'Wendy')");
  // Texts of one group have the same columns (name, type, size, origin); each runs on a query
  // of its own. Every group's results promise one field layout, other groups' another.
  struct Case {
    std::string sql;
    int group;
    std::string field;
    int size;
    std::string value;
    std::string origin;
  };
  const Case cases[] = {
      {"SELECT Name FROM Orders WHERE Id = 2", 1, "Name", 20, "Bob", "Orders.Name"},
      {"SELECT Name FROM Orders WHERE Id = 3", 1, "Name", 20, "Cy", "Orders.Name"},
      {"SELECT Name FROM Wide WHERE Id = 1", 2, "Name", 60, "Wendy", "Wide.Name"},
      {"SELECT Id AS Name FROM Orders WHERE Id = 3", 3, "Name", 0, "3", "Orders.Id"},
      {"SELECT Name AS Who FROM Orders WHERE Id = 1", 4, "Who", 20, "Ann", "Orders.Name"},
      {"SELECT Name, Id FROM Orders WHERE Id = 1", 5, "Name", 20, "Ann", "Orders.Name"},
      {"SELECT Name FROM Orders WHERE Id = 1", 1, "Name", 20, "Ann", "Orders.Name"},
      {"SELECT Name AS Who FROM Orders WHERE Id = 2", 4, "Who", 20, "Bob", "Orders.Name"},
  };
  std::map<int, uint64_t> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TMarlQuery query;
    query.SetSessionName("Work");
    query.SetDatabaseName("TempTables");
    query.SetSQL(c.sql);
    query.Open();
    const uint64_t key = query.Handle()->FieldLayoutKey();
    EXPECT_NE(key, 0u);
    const auto [known, added] = keys.emplace(c.group, key);
    EXPECT_EQ(known->second, key);
    if (added) {
      for (const auto& [group, other] : keys) {
        if (group != c.group) {
          EXPECT_NE(other, key) << "group " << group;
        }
      }
    }
    EXPECT_EQ(query.FieldByName(c.field).Size(), c.size);
    EXPECT_EQ(query.FieldByName(c.field).AsString(), c.value);
    EXPECT_EQ(query.FieldByName(c.field).Origin(), c.origin);
    query.Close();
  }
  // After many other column lists in turn, a text still reads whole through its own columns.
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 12; ++n) {
      const std::string name = "C" + std::to_string(n);
      TMarlQuery query;
      query.SetSessionName("Work");
      query.SetDatabaseName("TempTables");
      query.SetSQL("SELECT Name AS " + name + " FROM Wide WHERE Id = 1");
      query.Open();
      EXPECT_EQ(query.FieldCount(), 1);
      EXPECT_EQ(query.FieldByName(name).AsString(), "Wendy");
      EXPECT_EQ(query.FieldByName(name).Size(), 60);
      query.Close();
    }
  }
}

}  // namespace
}  // namespace dorvik::marl

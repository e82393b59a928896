// Scripts of data-definition and data-changing statements run through a prepared statement
// against a real database directory: rows affected, the tables they leave, transactions and the
// statements' refusals.
#include "engine/sql/sql_exec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_directory.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/sql/tests/sql_script.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl {
namespace {

TSqlParameter IntParam(int32_t value) {
  TSqlParameter p;
  p.DataType = kExpTypeInteger;
  p.IsNull = false;
  p.Bytes.resize(4);
  std::memcpy(p.Bytes.data(), &value, 4);
  return p;
}

TSqlParameter TextParam(const std::string& text) {
  TSqlParameter p;
  p.DataType = kExpTypeString;
  p.IsNull = false;
  p.Bytes.assign(text.begin(), text.end());
  return p;
}

TSqlParameter MemoParam(const std::string& text) {
  TSqlParameter p = TextParam(text);
  p.DataType = kExpTypeBlob;
  p.SubType = 22;
  return p;
}

class SqlExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SetPrivateDirectory(dir_.path());
    directory_ = OpenDataDirectory(session_, "Data", dir_.path());
  }
  void TearDown() override { CloseDataDirectory(session_, directory_); }

  // Runs the script and gives its rows affected.
  int32_t Run(const std::string& text, const std::vector<TSqlParameter>& params = {}) {
    TQueryStatement statement(directory_);
    statement.Prepare(text);
    statement.Execute(params);
    return statement.RowsAffected();
  }

  // "error <code>: <message>" of a failing script, "" when it runs.
  std::string ErrorOf(const std::string& text, const std::vector<TSqlParameter>& params = {}) {
    try {
      Run(text, params);
    } catch (const EMarlEngineError& error) {
      return "error " + std::to_string(error.ErrorCode) + ": " + error.ErrorMessage;
    }
    return "";
  }

  // The table's records in natural order, fields joined by "|", NULL as "-".
  std::vector<std::string> Rows(const std::string& table) {
    TDataCursor cursor(directory_);
    cursor.SetTableName(table);
    cursor.SetNaturalOrder(true);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    std::vector<std::string> rows;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row;
      for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDesc& desc = cursor.GetFieldDesc(n);
        uint8_t value[260] = {};
        bool is_null = false;
        cursor.GetField(n, record.data(), is_null, value);
        if (n > 1) row += "|";
        if (is_null) {
          row += "-";
        } else if (desc.Type() == kExpTypeString) {
          row += reinterpret_cast<const char*>(value);
        } else if (desc.Type() == kExpTypeInteger) {
          int32_t v;
          std::memcpy(&v, value, 4);
          row += std::to_string(v);
        } else if (desc.Type() == kExpTypeBlob) {
          int32_t size = 0;
          cursor.CheckError(cursor.OpenBlob(n, record.data(), false, size, false, false, 1));
          std::string text(static_cast<size_t>(size), '\0');
          int32_t count = 0;
          cursor.CheckError(cursor.GetBlob(n, record.data(), false, count, size, text.data(), 0));
          cursor.FreeBlob(n, record.data(), false);
          row += "<" + text.substr(0, static_cast<size_t>(count)) + ">";
        } else {
          row += "?";
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Runs the records of a statement script in tests/scripts (sql_script.h) in order against this
  // directory, each checked as its kind says:
  //   statement ok             the SQL runs;
  //   statement rows <n>       the SQL runs and changes n rows;
  //   error <code>             the SQL fails with that code and, after "----", exactly that
  //                            message ("{database}" stands for the directory's database name;
  //                            nothing follows "----" for an error without a message);
  //   query                    the SELECT's result: after "----", its column names, then its
  //                            rows (sql_script.h);
  //   table <name>             after "----", the table's records in natural order as Rows gives
  //                            them, one a line (none when nothing follows "----");
  //   no table <name>          the directory holds no such table;
  //   transaction open|closed  whether the directory is in a transaction.
  void RunScript(const std::string& name) {
    const std::vector<testing::ScriptRecord> records = testing::ReadScript(name);
    EXPECT_FALSE(records.empty()) << name;
    for (const testing::ScriptRecord& r : records) {
      SCOPED_TRACE(r.Where());
      const std::string& what = r.args.empty() ? "" : r.args[0];
      if (r.kind == "statement" && (what == "ok" || (what == "rows" && r.args.size() == 2))) {
        try {
          const int32_t rows = Run(r.sql);
          if (what == "rows") EXPECT_EQ(rows, std::stoi(r.args[1]));
        } catch (const EMarlEngineError& error) {
          ADD_FAILURE() << error.ErrorCode << ": " << error.ErrorMessage;
        }
      } else if (r.kind == "error" && r.args.size() == 1 && r.has_expected &&
                 r.expected.size() <= 1) {
        std::string message = r.expected.empty() ? "" : r.expected[0];
        const std::string database = "{database}";
        if (size_t at = message.find(database); at != std::string::npos) {
          message.replace(at, database.size(), directory_->GetDatabaseName());
        }
        EXPECT_EQ(ErrorOf(r.sql), "error " + r.args[0] + ": " + message);
      } else if (r.kind == "query" && r.args.empty() && !r.expected.empty()) {
        try {
          TQueryStatement statement(directory_);
          statement.Prepare(r.sql);
          statement.Execute();
          ASSERT_NE(statement.Result(), nullptr);
          EXPECT_EQ(testing::ColumnNames(*statement.Result()), r.expected[0]);
          EXPECT_EQ(testing::RowsText(*statement.Result()), testing::ExpectedRows(r.expected));
        } catch (const EMarlEngineError& error) {
          ADD_FAILURE() << error.ErrorCode << ": " << error.ErrorMessage;
        }
      } else if (r.kind == "table" && r.args.size() == 1 && r.has_expected && r.sql.empty()) {
        EXPECT_EQ(Rows(r.args[0]), r.expected);
      } else if (r.kind == "no" && r.args.size() == 2 && r.args[0] == "table") {
        EXPECT_FALSE(directory_->TableExists(r.args[1], false));
      } else if (r.kind == "transaction" && (what == "open" || what == "closed")) {
        EXPECT_EQ(directory_->InTransaction(), what == "open");
      } else {
        ADD_FAILURE() << "a record of an unknown kind: " << r.kind;
      }
    }
  }

  marl::testing::TestDir dir_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

using Rows_ = std::vector<std::string>;

// The statement scripts: data changes with their refusals and transactions, changes over joined
// tables, and data definition.
TEST_F(SqlExecTest, DataChangesRefusalsAndTransactions) { RunScript("data_changes.sqltest"); }

TEST_F(SqlExecTest, ChangesOverJoinedTables) { RunScript("joined_changes.sqltest"); }

TEST_F(SqlExecTest, DataDefinitionIfExistsAlterAndRefusals) { RunScript("definitions.sqltest"); }

TEST_F(SqlExecTest, JoinsClosingARingOrLeavingTheFirstTableOut) {
  RunScript("join_shapes.sqltest");
}

// Each row's values come from that row as it was: texts of different lengths, NULLs, values
// that read both target columns and a nested function.
TEST_F(SqlExecTest, UpdateValuesAreEachRowsOwn) {
  Run("CREATE TABLE u (id INTEGER, a CHAR(20), b CHAR(20), PRIMARY KEY (id))");
  Run("INSERT INTO u VALUES (1, 'a much longer text', 'x'); INSERT INTO u VALUES (2, NULL, 'yy'); "
      "INSERT INTO u VALUES (3, 'zzz', NULL); INSERT INTO u VALUES (4, '', 'w')");
  EXPECT_EQ(Run("UPDATE u SET a = b, b = UPPER(SUBSTRING(a FROM 2 FOR 3)) || CAST(id AS CHAR(2))"),
            4);
  EXPECT_EQ(Rows("u"), (Rows_{"1|x| MU1", "2|yy|2", "3|-|ZZ3", "4|w|4"}));
}

TEST_F(SqlExecTest, ScriptCreatesFillsChangesAndEmptiesATable) {
  EXPECT_EQ(Run("CREATE TABLE t (id INTEGER, name CHAR(20), PRIMARY KEY (id)); "
                "CREATE INDEX ByName ON t (name)"),
            0);
  EXPECT_EQ(Run("INSERT INTO t VALUES (1, 'a'); INSERT INTO t (name, id) VALUES ('b', 2); "
                "INSERT INTO t VALUES (?, ?)",
                {IntParam(3), TextParam("c")}),
            3);
  EXPECT_EQ(Rows("t"), (Rows_{"1|a", "2|b", "3|c"}));
  EXPECT_EQ(Run("UPDATE t SET name = name + 'x' WHERE id >= ?", {IntParam(2)}), 2);
  EXPECT_EQ(Rows("t"), (Rows_{"1|a", "2|bx", "3|cx"}));
  EXPECT_EQ(Run("DELETE FROM t WHERE name = 'bx'"), 1);
  EXPECT_EQ(Rows("t"), (Rows_{"1|a", "3|cx"}));
  EXPECT_EQ(Run("UPDATE t SET name = NULL"), 2);
  EXPECT_EQ(Rows("t"), (Rows_{"1|-", "3|-"}));
  EXPECT_EQ(Run("DELETE FROM t"), 2);
  EXPECT_EQ(Rows("t"), Rows_{});
  EXPECT_EQ(Run("DROP INDEX t.ByName; DROP INDEX t.PRIMARY; DROP TABLE t"), 0);
  EXPECT_FALSE(directory_->TableExists("t", false));
}

TEST_F(SqlExecTest, InsertSelectCopiesRowsAndSelectResultIsReturned) {
  Run("CREATE TABLE src (id INTEGER, name CHAR(10)); CREATE TABLE dst (code CHAR(5), id INTEGER); "
      "INSERT INTO src VALUES (1, 'a'); INSERT INTO src VALUES (2, 'b'); "
      "INSERT INTO src VALUES (3, 'c')");
  EXPECT_EQ(Run("INSERT INTO dst (id, code) SELECT id, name FROM src WHERE id > ?", {IntParam(1)}),
            2);
  EXPECT_EQ(Rows("dst"), (Rows_{"b|2", "c|3"}));
  // Converted on the way in: an integer into a text column.
  EXPECT_EQ(Run("INSERT INTO dst SELECT id, id FROM src WHERE id = 1 COMMIT INTERVAL 1"), 1);
  EXPECT_EQ(Rows("dst"), (Rows_{"b|2", "c|3", "1|1"}));
  // A table inserted into itself copies what it held before.
  EXPECT_EQ(Run("INSERT INTO src SELECT * FROM src"), 3);
  EXPECT_EQ(Rows("src").size(), 6u);
  EXPECT_EQ(ErrorOf("INSERT INTO dst SELECT id FROM src"),
            "error 11949: The number of values must match the number of table columns");

  TQueryStatement statement(directory_);
  statement.Prepare("SELECT name FROM src WHERE id = 2; SELECT code FROM dst WHERE id > ?");
  statement.Execute({IntParam(1)});
  EXPECT_EQ(statement.Kind(), kSqlSelect);
  ASSERT_NE(statement.Result(), nullptr);
  EXPECT_EQ(statement.Result()->RowCount(), 2);  // the second SELECT's result
  EXPECT_EQ(statement.Result()->Columns().at(0).Name, "code");

  // A SELECT reports its progress to the statement's handler too.
  std::vector<int> reports;
  TQueryStatement reported(directory_);
  reported.SetProgressHandler([&reports](int percent, bool&) { reports.push_back(percent); });
  reported.Prepare("SELECT name FROM src");
  reported.Execute();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);

  // A row limit set after Prepare reaches the SELECT already parsed.
  TQueryStatement limited(directory_);
  limited.Prepare("SELECT id FROM src");
  limited.SetMaxRowCount(2);
  limited.Execute();
  ASSERT_NE(limited.Result(), nullptr);
  EXPECT_EQ(limited.Result()->RowCount(), 2);
}

TEST_F(SqlExecTest, MemoryTablesLiveInTheMemoryDatabase) {
  EXPECT_EQ(ErrorOf("CREATE TABLE MEMORY mt (id INTEGER)"), "");
  EXPECT_EQ(ErrorOf("INSERT INTO MEMORY mt VALUES (7)"), "");
  EXPECT_EQ(ErrorOf("INSERT INTO MEMORY mt VALUES (8)"), "");
  EXPECT_EQ(ErrorOf("DELETE FROM MEMORY mt WHERE id = 7"), "");
  EXPECT_FALSE(directory_->TableExists("mt", false));
  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT id FROM MEMORY mt");
    statement.Execute();
    ASSERT_NE(statement.Result(), nullptr);
    EXPECT_EQ(statement.Result()->RowCount(), 1);
    // The result keeps its table open until the statement goes.
    EXPECT_NE(ErrorOf("DROP TABLE MEMORY mt"), "");
  }
  EXPECT_EQ(Run("DROP TABLE MEMORY mt"), 0);
  EXPECT_EQ(ErrorOf("DROP TABLE IF EXISTS MEMORY mt"), "");
}

TEST_F(SqlExecTest, TablesNamedWithTheirDirectoryReadThatDirectorysTable) {
  // The own directory's table has one row, the same name in another directory two.
  EXPECT_EQ(ErrorOf("CREATE TABLE t (id INTEGER)"), "");
  EXPECT_EQ(Run("INSERT INTO t VALUES (1)"), 1);
  marl::testing::TestDir other_dir;
  TDataDirectory* other = OpenDataDirectory(session_, "Other", other_dir.path());
  {
    TQueryStatement statement(other);
    statement.Prepare(
        "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    statement.Execute();
  }
  auto backslashed = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  const std::string own = dir_.path();
  const std::string elsewhere = other_dir.path();
  const struct {
    std::string written;
    int32_t rows;
  } cases[] = {
      {own + "/t", 1},
      {own + "//t", 1},
      {backslashed(own) + "\\t", 1},
      {backslashed(own) + "\\\\t", 1},
      {elsewhere + "/t", 2},
      {backslashed(elsewhere) + "\\t", 2},
      // A directory whose name only begins as the own one's does is another directory.
      {own + "x/t", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    TQueryStatement statement(directory_);
    if (c.rows < 0) {
      EXPECT_THROW(
          {
            statement.Prepare("SELECT id FROM \"" + c.written + "\"");
            statement.Execute();
          },
          EMarlEngineError);
      continue;
    }
    statement.Prepare("SELECT id FROM \"" + c.written + "\"");
    statement.Execute();
    ASSERT_NE(statement.Result(), nullptr);
    EXPECT_EQ(statement.Result()->RowCount(), c.rows);
  }
  CloseDataDirectory(session_, other);
}

TEST_F(SqlExecTest, ProgressStopKeepsRowsDoneAndKeyChangesCountOnce) {
  Run("CREATE TABLE t (id INTEGER, name CHAR(10), PRIMARY KEY (id))");
  for (int i = 1; i <= 10; ++i) Run("INSERT INTO t VALUES (?, 'a')", {IntParam(i)});
  // Every record's key moves behind the others: each still counts once.
  EXPECT_EQ(Run("UPDATE t SET id = id + 100"), 10);

  std::vector<int> reports;
  TQueryStatement statement(directory_);
  statement.SetProgressHandler([&reports](int percent, bool& stop) {
    reports.push_back(percent);
    if (percent >= 50) stop = true;
  });
  statement.Prepare("UPDATE t SET name = 'b'");
  statement.Execute();
  EXPECT_EQ(statement.RowsAffected(), 5);
  EXPECT_EQ(reports.front(), 10);
  EXPECT_EQ(reports.back(), 100);
  int changed = 0;
  for (const std::string& row : Rows("t")) changed += row.back() == 'b' ? 1 : 0;
  EXPECT_EQ(changed, 5);
  EXPECT_FALSE(directory_->InTransaction());

  // A DELETE stops the same way, after the row it reported.
  reports.clear();
  TQueryStatement deleting(directory_);
  deleting.SetProgressHandler([&reports](int percent, bool& stop) {
    reports.push_back(percent);
    if (percent >= 50) stop = true;
  });
  deleting.Prepare("DELETE FROM t WHERE name <> 'c'");
  deleting.Execute();
  EXPECT_EQ(deleting.RowsAffected(), 5);
  EXPECT_EQ(reports.front(), 10);
  EXPECT_EQ(reports.back(), 100);
  EXPECT_EQ(Rows("t"), (Rows_{"106|a", "107|a", "108|a", "109|a", "110|a"}));
  EXPECT_FALSE(directory_->InTransaction());
}

// The structure an ALTER TABLE statement asks for, from the table's current one.
std::string AlterFields(const AlterStructure& alter) {
  std::string out;
  for (const TFieldDesc& field : alter.Params.Fields) {
    out += (out.empty() ? "" : " ") + field.Name() + ":" + std::to_string(field.Number()) + ":" +
           std::to_string(field.Type()) + "/" + std::to_string(field.Length());
  }
  return out;
}

class AlterTest : public SqlExecTest {
 protected:
  void SetUp() override {
    SqlExecTest::SetUp();
    Run("CREATE TABLE t (a INTEGER, b CHAR(10), c INTEGER, d INTEGER, e INTEGER, "
        "PRIMARY KEY (a)); CREATE INDEX ByB ON t (b)");
  }
  AlterStructure Build(const std::string& text) {
    statement_ = std::make_unique<TQueryStatement>(directory_);
    statement_->Parser().SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
    statement_->Parser().SetText(text);
    statement_->Parser().NextToken();
    TDataQuery* query = statement_->NewQuery();
    query->Parse(false, false, nullptr);
    TDataCursor cursor(directory_);
    cursor.SetTableName("t");
    cursor.Open();
    return BuildAlterStructure(*query, cursor);
  }
  std::unique_ptr<TQueryStatement> statement_;
};

TEST_F(AlterTest, ColumnActionsInOrderWithPositionsAndNumbers) {
  struct Case {
    const char* text;
    const char* fields;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD x INTEGER AT 1, REDEFINE c AT 99, DROP b",
       "x:6:6/0 a:1:6/0 d:4:6/0 e:5:6/0 c:3:6/0"},
      {"ALTER TABLE t ADD x CHAR(5), ADD y INTEGER AT 2",
       "a:1:6/0 y:7:6/0 b:2:1/10 c:3:6/0 d:4:6/0 e:5:6/0 x:6:1/5"},
      {"ALTER TABLE t REDEFINE b bb CHAR(20), REDEFINE d AT 0",
       "a:1:6/0 bb:2:1/20 c:3:6/0 d:4:6/0 e:5:6/0"},
  };
  for (const Case& c : cases) EXPECT_EQ(AlterFields(Build(c.text)), c.fields) << c.text;
  AlterStructure alter = Build("ALTER TABLE t DESCRIPTION 'changed'");
  EXPECT_EQ(alter.Params.Description, "changed");
  EXPECT_EQ(alter.Params.Indexes.size(), 2u);  // the primary key and ByB pass through
  EXPECT_EQ(alter.Params.Indexes[1].Name, "ByB");
}

TEST_F(AlterTest, PrimaryKeyTextIndexAndCharacterSets) {
  AlterStructure alter = Build(
      "ALTER TABLE t DROP PRIMARY KEY, ADD DESC PRIMARY KEY (c, a) TEXT INDEX (b) "
      "SPACE CHARS '-' INCLUDE CHARS 'xyz'");
  const TIndexDescriptor& primary = alter.Params.Indexes[0];
  EXPECT_EQ(primary.FieldCount, 2);
  EXPECT_EQ(primary.FieldNumbers[0], 3);
  EXPECT_EQ(primary.FieldNumbers[1], 1);
  EXPECT_EQ(primary.FieldDescending[0], 1);  // from the statement's DESC
  EXPECT_EQ(primary.FieldDescending[1], 1);
  EXPECT_EQ(alter.Params.TextIndex.Name, "Sys Text");
  EXPECT_EQ(alter.Params.TextIndex.FieldNumbers[0], 2);
  // Passed although no STOP WORDS were written.
  EXPECT_TRUE(alter.Params.SpaceChars.test('-'));
  EXPECT_TRUE(alter.Params.IncludeChars.test('y'));
  EXPECT_EQ(alter.Params.StopWords, nullptr);

  alter = Build("ALTER TABLE t REDEFINE PRIMARY KEY (b)");
  EXPECT_EQ(alter.Params.Indexes[0].FieldNumbers[0], 2);
  EXPECT_EQ(alter.Params.Indexes[0].FieldDescending[0], 0);
}

TEST_F(SqlExecTest, EncryptedTablesAskTheStatementsPasswordHandler) {
  Run("CREATE TABLE e (a INTEGER ENCRYPTED WITH 'secret')");
  EXPECT_NE(ErrorOf("INSERT INTO e VALUES (1)"), "");
  int asked = 0;
  for (const char* text : {"INSERT INTO e VALUES (1)", "SELECT a FROM e"}) {
    session_.RemoveAllPasswords();
    TQueryStatement statement(directory_);
    statement.SetPasswordHandler([this, &asked](TDataCursor&) {
      ++asked;
      session_.AddPassword("secret");
      return true;
    });
    statement.Prepare(text);
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected(), 1) << text;
  }
  EXPECT_EQ(asked, 2);
}

TEST_F(SqlExecTest, MemoColumnsTakeTextValues) {
  Run("CREATE TABLE m (id INTEGER, notes MEMO); INSERT INTO m VALUES (1, 'first note'); "
      "INSERT INTO m VALUES (2, NULL)");
  EXPECT_EQ(Rows("m"), (Rows_{"1|<first note>", "2|-"}));
  EXPECT_EQ(Run("UPDATE m SET notes = 'x' WHERE id = 1; UPDATE m SET notes = ? WHERE id = 2",
                {TextParam("second")}),
            2);
  EXPECT_EQ(Rows("m"), (Rows_{"1|<x>", "2|<second>"}));
}

// A memo set to null gives its blocks back: the table verifies clean, and a new value of the
// same size reuses them instead of growing the BLOB file.
TEST_F(SqlExecTest, MemoSetToNullFreesItsBlocks) {
  const std::string long_text(2500, 'n');
  Run("CREATE TABLE m (id INTEGER, notes MEMO, PRIMARY KEY (id))");
  Run("INSERT INTO m VALUES (1, ?); INSERT INTO m VALUES (2, 'short')", {MemoParam(long_text)});
  // The BLOB file's size as the table sees it (commits wait in the journal for a while).
  const auto blob_size = [&] {
    TDataCursor cursor(directory_);
    cursor.SetTableName("m");
    cursor.Open();
    const int64_t size = cursor.Table()->Blob().GetSize();
    cursor.Close();
    return size;
  };
  const auto full = blob_size();
  EXPECT_EQ(Run("UPDATE m SET notes = NULL WHERE id = 1; UPDATE m SET notes = NULL, id = 3 "
                "WHERE id = 2"),
            2);
  EXPECT_EQ(Rows("m"), (Rows_{"1|-", "3|-"}));
  TDataCursor cursor(directory_);
  cursor.SetTableName("m");
  cursor.SetExclusive(true);
  std::vector<std::string> findings;
  cursor.SetLogHandler([&](TDataCursor&, const std::string& line) { findings.push_back(line); });
  EXPECT_TRUE(VerifyRepairTable(cursor, true, false, false)) << ::testing::PrintToString(findings);
  Run("INSERT INTO m VALUES (4, ?)", {MemoParam(long_text)});
  EXPECT_EQ(blob_size(), full);
}

TEST_F(SqlExecTest, InsertWithCommitFlushCommitsItsOwnTransactionOnly) {
  Run("CREATE TABLE t (id INTEGER)");
  EXPECT_EQ(Run("INSERT INTO t VALUES (1) COMMIT FLUSH"), 1);
  EXPECT_FALSE(directory_->InTransaction());
  // Inside a caller's transaction the row waits for the caller's end.
  EXPECT_EQ(Run("START TRANSACTION; INSERT INTO t VALUES (2) COMMIT FLUSH"), 1);
  EXPECT_TRUE(directory_->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(Rows("t"), Rows_{"1"});
}

TEST_F(SqlExecTest, DeleteWithCommitIntervalInsideACallersTransactionRollsBackWhole) {
  Run("CREATE TABLE t (id INTEGER)");
  for (int i = 1; i <= 10; ++i) Run("INSERT INTO t VALUES (?)", {IntParam(i)});
  EXPECT_EQ(Run("DELETE FROM t WHERE id > 0 COMMIT INTERVAL 3"), 10);
  EXPECT_EQ(Rows("t").size(), 0u);
  for (int i = 1; i <= 10; ++i) Run("INSERT INTO t VALUES (?)", {IntParam(i)});
  EXPECT_EQ(Run("START TRANSACTION; DELETE FROM t"), 10);
  EXPECT_EQ(Run("ROLLBACK"), 0);
  EXPECT_EQ(Rows("t").size(), 10u);
}

// A DELETE walks on from each deleted row to the next one: rows next to each other, the first
// and last records, slots reused out of key order, interval commits between rows, a condition
// an index serves and one it does not all find exactly the rows asked for.
TEST_F(SqlExecTest, DeleteFindsEveryRowItAsksForWhereverTheyLie) {
  auto tagged = [](int id) {
    return id == 1 || id == 30 || (id >= 10 && id <= 14) || id % 7 == 0 || id == 31;
  };
  struct Case {
    const char* what;
    const char* statement;
    std::function<bool(int id)> goes;
  } cases[] = {
      {"unindexed, runs and both ends", "DELETE FROM t WHERE tag = 'x'", tagged},
      {"unindexed, every row", "DELETE FROM t WHERE tag <> 'none'", [](int) { return true; }},
      {"unindexed, with interval commits", "DELETE FROM t WHERE tag = 'x' COMMIT INTERVAL 2",
       tagged},
      {"indexed condition", "DELETE FROM t WHERE grp = 1", [](int id) { return id % 3 == 1; }},
      {"primary key range", "DELETE FROM t WHERE id BETWEEN 5 AND 9",
       [](int id) { return id >= 5 && id <= 9; }},
      {"inside a caller's transaction", "START TRANSACTION; DELETE FROM t WHERE tag = 'x'", tagged},
  };
  auto insert = [&](int id) {
    Run("INSERT INTO t VALUES (?, ?, ?)",
        {IntParam(id), IntParam(id % 3), TextParam(tagged(id) ? "x" : "y")});
  };
  for (const Case& c : cases) {
    Run("CREATE TABLE t (id INTEGER, grp INTEGER, tag CHAR(4), PRIMARY KEY (id)); "
        "CREATE INDEX ByGrp ON t (grp)");
    // Ids 1..30; then 3 and 4 go and 31 and 32 take their freed slots, so the natural order is
    // no longer the key order.
    for (int id = 1; id <= 30; ++id) insert(id);
    Run("DELETE FROM t WHERE id = 3 OR id = 4");
    insert(31);
    insert(32);
    std::vector<std::string> expected;
    for (const std::string& row : Rows("t")) {
      if (!c.goes(std::stoi(row))) expected.push_back(row);
    }
    ASSERT_EQ(Rows("t").size(), 30u);
    EXPECT_EQ(Run(c.statement), int32_t(30 - expected.size())) << c.what;
    if (directory_->InTransaction()) Run("COMMIT");
    EXPECT_EQ(Rows("t"), expected) << c.what;
    // The indexes hold exactly the rows left.
    EXPECT_EQ(Run("DELETE FROM t WHERE grp >= 0"), int32_t(expected.size())) << c.what;
    EXPECT_EQ(Rows("t"), Rows_{}) << c.what;
    Run("DROP TABLE t");
  }
}

// A DELETE over a table many times its record buffer's size, where the rows are read from the
// file run by run and committed every few rows, finds exactly the rows asked for: scattered, in
// stretches, every row and none; also when rows changed just before are still buffered, and
// under a small commit interval. The indexes hold exactly the rows left.
TEST_F(SqlExecTest, DeleteOverATableLargerThanItsBufferFindsEveryRow) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 8192;
  session_.SetBufferLimits(limits);
  constexpr int kRows = 900;
  const auto tagged = [](int id) { return id % 7 == 3 || (id > 300 && id <= 360) || id == kRows; };
  struct Case {
    const char* what;
    const char* before;
    const char* statement;
    std::function<bool(int id)> goes;
  } cases[] = {
      {"scattered and stretches", "", "DELETE FROM t WHERE tag = 'x'", tagged},
      {"every row", "", "DELETE FROM t WHERE id > 0", [](int) { return true; }},
      {"no row", "", "DELETE FROM t WHERE tag = 'z'", [](int) { return false; }},
      {"without a condition", "", "DELETE FROM t", [](int) { return true; }},
      {"small commit interval", "", "DELETE FROM t WHERE tag = 'x' COMMIT INTERVAL 3", tagged},
      {"rows buffered by a change before", "UPDATE t SET pad = 'q' WHERE grp = 2",
       "DELETE FROM t WHERE tag = 'x'", tagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("CREATE TABLE t (id INTEGER, grp INTEGER, tag CHAR(4), pad CHAR(200), PRIMARY KEY (id)); "
        "CREATE INDEX ByGrp ON t (grp)");
    {
      Run("START TRANSACTION");
      TQueryStatement insert(directory_);
      insert.Prepare("INSERT INTO t VALUES (?, ?, ?, 'p')");
      for (int id = 1; id <= kRows; ++id) {
        insert.Execute({IntParam(id), IntParam(id % 5), TextParam(tagged(id) ? "x" : "y")});
      }
      Run("COMMIT");
    }
    if (*c.before != '\0') Run(c.before);
    std::vector<std::string> expected;
    for (const std::string& row : Rows("t")) {
      if (!c.goes(std::stoi(row))) expected.push_back(row);
    }
    EXPECT_EQ(Run(c.statement), int32_t(kRows - expected.size()));
    EXPECT_EQ(Rows("t"), expected);
    EXPECT_EQ(Run("DELETE FROM t WHERE grp >= 0"), int32_t(expected.size()));
    EXPECT_EQ(Rows("t"), Rows_{});
    Run("DROP TABLE t");
  }
}

// The system walks every lock held on a file at each lock call: an UPDATE that owns its
// transaction must not keep thousands of changed rows locked until one commit at its end, and
// holds those of an interval as one span; in a caller's transaction each row keeps its own.
TEST_F(SqlExecTest, UpdateOwningItsTransactionHoldsItsRowLocksForOneCommitIntervalAtMost) {
  Run("CREATE TABLE t (id INTEGER, a CHAR(250), b CHAR(250), c CHAR(200))");
  constexpr int kRows = 1200;
  {
    Run("START TRANSACTION");
    TQueryStatement insert(directory_);
    insert.Prepare("INSERT INTO t VALUES (?, 'a', 'b', 'c')");
    for (int i = 1; i <= kRows; ++i) insert.Execute({IntParam(i)});
    Run("COMMIT");
  }
  TDataCursor watch(directory_);
  watch.SetTableName("t");
  watch.Open();
  ASSERT_GT(watch.GetRecordSize(), 700);  // a row of the size a contact or account row has
  auto held = [&] {
    int count = 0;
    for (int n = 1; n <= kRows; ++n) count += watch.Table()->RecordHeld(n) ? 1 : 0;
    return count;
  };
  session_.SetProgressSteps(100);
  int most = 0;
  bool released_midway = false;
  int last = 0;
  bool spanned = false;
  TQueryStatement update(directory_);
  update.SetProgressHandler([&](int, bool&) {
    const int now = held();
    most = std::max(most, now);
    if (now < last) released_midway = true;
    last = now;
    spanned = spanned || watch.Table()->RecordLocksSpanned();
  });
  update.Prepare("UPDATE t SET a = 'changed'");
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), kRows);
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 1000);
  EXPECT_TRUE(released_midway);
  EXPECT_TRUE(spanned);
  EXPECT_FALSE(watch.Table()->RecordLocksSpanned());
  EXPECT_EQ(held(), 0);
  EXPECT_FALSE(directory_->InTransaction());

  Run("START TRANSACTION");
  spanned = false;
  TQueryStatement again(directory_);
  again.SetProgressHandler(
      [&](int, bool&) { spanned = spanned || watch.Table()->RecordLocksSpanned(); });
  again.Prepare("UPDATE t SET b = 'again'");
  again.Execute();
  EXPECT_EQ(held(), kRows);
  Run("COMMIT");
  EXPECT_FALSE(spanned);
  EXPECT_EQ(held(), 0);
  watch.Close();
  const Rows_ rows = Rows("t");
  ASSERT_EQ(rows.size(), size_t{kRows});
  EXPECT_EQ(rows.front(), "1|changed|again|c");
  EXPECT_EQ(rows.back(), "1200|changed|again|c");
}

// A DELETE walking its table gathers the rows it deletes and deletes them together; with a
// progress handler (which may look at the table between two rows) each row goes at once. Both
// leave the same rows, the indexes holding exactly them, and the same failures: a row another
// process holds stops the statement after the rows before it, which a caller's transaction then
// keeps or rolls back whole, and a statement owning its transaction rolls back whole.
TEST_F(SqlExecTest, DeletesGatheredOrRowByRowLeaveTheSameTable) {
  ASSERT_TRUE(session_.SetLockRetryCount(0));
  constexpr int kRows = 700;
  const auto tagged = [](int id) { return id % 9 == 4 || (id > 200 && id <= 260) || id == kRows; };
  // The rows the statement deletes before the one of id `id` (row 3 goes before it runs).
  const auto tagged_before = [&](int id) {
    int count = 0;
    for (int n = 1; n < id; ++n) count += n != 3 && tagged(n) ? 1 : 0;
    return count;
  };
  struct Case {
    const char* what;
    const char* before;
    const char* statement;
    const char* after;
    int held;  // the id of a row another process holds, or 0
  } cases[] = {
      {"alone", "", "DELETE FROM t WHERE tag = 'x'", "", 0},
      {"commit interval", "", "DELETE FROM t WHERE tag = 'x' COMMIT INTERVAL 17", "", 0},
      {"caller's transaction kept", "START TRANSACTION", "DELETE FROM t WHERE tag = 'x'", "COMMIT",
       0},
      {"caller's transaction rolled back", "START TRANSACTION", "DELETE FROM t WHERE tag = 'x'",
       "ROLLBACK", 0},
      {"row held, own transaction", "", "DELETE FROM t WHERE tag = 'x'", "", 229},
      {"row held, caller's transaction kept", "START TRANSACTION", "DELETE FROM t WHERE tag = 'x'",
       "COMMIT", 229},
      {"row held, caller's transaction rolled back", "START TRANSACTION",
       "DELETE FROM t WHERE tag = 'x'", "ROLLBACK", 229},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rows_> left;
    std::vector<Rows_> after_end;
    std::vector<std::string> errors;
    for (const bool row_by_row : {false, true}) {
      Run("CREATE TABLE t (id INTEGER, grp INTEGER, tag CHAR(4), name CHAR(20), pad CHAR(250), "
          "PRIMARY KEY (id)); CREATE INDEX ByGrp ON t (grp); CREATE INDEX ByName ON t (name)");
      {
        Run("START TRANSACTION");
        TQueryStatement insert(directory_);
        insert.Prepare("INSERT INTO t VALUES (?, ?, ?, ?, 'p')");
        for (int id = 1; id <= kRows; ++id) {
          insert.Execute({IntParam(id), IntParam(id % 5), TextParam(tagged(id) ? "x" : "y"),
                          TextParam("n" + std::to_string((id * 37) % 1009))});
        }
        Run("COMMIT");
      }
      Run("DELETE FROM t WHERE id = 3");
      TDataSession other_session;
      TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
      auto theirs_owned = std::make_unique<TDataCursor>(other);
      TDataCursor& theirs = *theirs_owned;
      theirs.SetTableName("t");
      theirs.Open();
      if (c.held != 0) {
        std::vector<uint8_t> record(theirs.GetRecordSize());
        theirs.SetToBegin();
        int32_t id = 0;
        while (id != c.held && theirs.GetNextRecord(record.data()) == 0) {
          std::memcpy(&id, theirs.CurrentRecord() + theirs.GetFieldDesc(1).Offset() + 1, 4);
        }
        ASSERT_EQ(id, c.held);
        theirs.LockRecord();
      }
      if (*c.before != '\0') Run(c.before);
      std::string error;
      {
        TQueryStatement deleting(directory_);
        if (row_by_row) deleting.SetProgressHandler([](int, bool&) {});
        deleting.Prepare(c.statement);
        try {
          deleting.Execute();
          EXPECT_EQ(deleting.RowsAffected(), tagged_before(kRows + 1));
        } catch (const EMarlEngineError& failure) {
          error = std::to_string(failure.ErrorCode);
        }
      }
      errors.push_back(error);
      left.push_back(Rows("t"));
      if (*c.after != '\0') Run(c.after);
      if (c.held != 0) theirs.UnlockRecord();
      theirs_owned.reset();
      CloseDataDirectory(other_session, other);
      EXPECT_FALSE(directory_->InTransaction());
      // Through each index and after the statement's end.
      after_end.push_back(Rows("t"));
      for (const char* order : {"grp, id", "name", "id"}) {
        TQueryStatement select(directory_);
        select.Prepare("SELECT id, grp, name FROM t WHERE grp >= 0 AND name >= '' ORDER BY " +
                       std::string(order));
        select.Execute();
        EXPECT_EQ(select.Result()->Rows().size(), after_end.back().size()) << order;
      }
      EXPECT_EQ(Run("DELETE FROM t WHERE grp >= 0"), int32_t(after_end.back().size()));
      Run("DROP TABLE t");
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(errors[0].empty(), c.held == 0) << errors[0];
    EXPECT_EQ(left[0], left[1]);
    EXPECT_EQ(after_end[0], after_end[1]);
    // While the caller's transaction goes on it no longer sees the rows deleted before the
    // failure; a statement owning its transaction leaves none of them deleted.
    const int gone =
        c.held == 0 ? tagged_before(kRows + 1) : (*c.before != '\0' ? tagged_before(c.held) : 0);
    EXPECT_EQ(left[0].size(), size_t(kRows - 1 - gone));
  }
}

TEST_F(SqlExecTest, PreparedScriptRunsWholeAgainWithParametersAcrossStatements) {
  Run("CREATE TABLE t (id INTEGER, name CHAR(10))");
  TQueryStatement statement(directory_);
  statement.Prepare("INSERT INTO t VALUES (?, 'a'); INSERT INTO t VALUES (?, 'b')");
  statement.Execute({IntParam(1), IntParam(2)});
  EXPECT_EQ(statement.RowsAffected(), 2);
  statement.Execute({IntParam(3), IntParam(4)});
  EXPECT_EQ(statement.RowsAffected(), 2);
  EXPECT_EQ(statement.Kind(), kSqlInsert);
  EXPECT_EQ(Rows("t"), (Rows_{"1|a", "2|b", "3|a", "4|b"}));
  EXPECT_EQ(ErrorOf("INSERT INTO t VALUES (?, 'a'); INSERT INTO t VALUES (?, 'b')", {IntParam(5)}),
            "error 11949: No value for parameter");
  // The first statement ran before the second found no value.
  EXPECT_EQ(Rows("t").size(), 5u);
}

// The rows of a statement's SELECT result: strings and integers, fields joined by "|".
std::string ResultText(const TQueryStatement& statement) {
  std::string out;
  if (statement.Result() == nullptr) return "<none>";
  const TSelectRun& run = *statement.Result();
  for (const TSqlRowSet::Row row : run.Rows()) {
    if (!out.empty()) out += ";";
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += "|";
      if (row[c].IsNull) {
        out += "-";
      } else if (run.Columns()[c].DataType == kExpTypeInteger) {
        int32_t v = 0;
        std::memcpy(&v, row[c].Data.data(), 4);
        out += std::to_string(v);
      } else {
        const auto* text = reinterpret_cast<const char*>(row[c].Data.data());
        out += std::string(text, strnlen(text, row[c].Data.size()));
      }
    }
  }
  return out;
}

TEST_F(SqlExecTest, PreparedSelectRunsAgainWithNewValuesAndSeesNewRecords) {
  Run("CREATE TABLE t (id INTEGER, name CHAR(10)); INSERT INTO t VALUES (1, 'apple'); "
      "INSERT INTO t VALUES (2, 'apricot'); INSERT INTO t VALUES (3, 'banana')");
  TQueryStatement statement(directory_);
  statement.Prepare("SELECT name, id FROM t WHERE name LIKE ? || '%' AND id > ? ORDER BY name");
  statement.Execute({TextParam("ap"), IntParam(0)});
  EXPECT_EQ(ResultText(statement), "apple|1;apricot|2");
  statement.Execute({TextParam("b"), IntParam(0)});
  EXPECT_EQ(ResultText(statement), "banana|3");
  EXPECT_EQ(statement.RowsAffected(), 1);
  EXPECT_EQ(statement.Kind(), kSqlSelect);
  // A record another statement adds between runs is seen.
  Run("INSERT INTO t VALUES (4, 'banjo')");
  statement.Execute({TextParam("b"), IntParam(3)});
  EXPECT_EQ(ResultText(statement), "banjo|4");
  // A longer text than the one planned with is matched whole.
  statement.Execute({TextParam("banj"), IntParam(0)});
  EXPECT_EQ(ResultText(statement), "banjo|4");
  statement.Execute({TextParam("apr"), IntParam(0)});
  EXPECT_EQ(ResultText(statement), "apricot|2");
  // A failing run leaves the next one whole.
  EXPECT_THROW(statement.Execute({TextParam("a")}), EMarlEngineError);
  statement.Execute({TextParam("a"), IntParam(1)});
  EXPECT_EQ(ResultText(statement), "apricot|2");
  // A value of another type is checked anew, not read as the planned type.
  EXPECT_THROW(statement.Execute({TextParam(""), TextParam("3")}), EMarlEngineError);
  statement.Execute({TextParam(""), IntParam(3)});
  EXPECT_EQ(ResultText(statement), "banjo|4");
}

TEST_F(SqlExecTest, PreparedInsertRunsAgainWithNewValues) {
  Run("CREATE TABLE t (id INTEGER, name CHAR(10), born DATE, PRIMARY KEY (id))");
  TSqlParameter null_text = TextParam("");
  null_text.IsNull = true;
  {
    TQueryStatement statement(directory_);
    statement.Prepare("INSERT INTO t VALUES (?, ?, ?)");
    statement.Execute({IntParam(1), TextParam("a"), TextParam("2024-02-29")});
    // Longer and shorter texts, NULL, and a text converted to a date again on every run.
    statement.Execute({IntParam(2), TextParam("longer one"), null_text});
    statement.Execute({IntParam(3), TextParam("c"), TextParam("2023-01-02")});
    EXPECT_EQ(statement.Kind(), kSqlInsert);
    EXPECT_EQ(statement.RowsAffected(), 1);
    // Values are checked anew on every run, and a refused run leaves the next one whole.
    try {
      statement.Execute({IntParam(5), TextParam("e"), TextParam("not a date")});
      ADD_FAILURE() << "bad date accepted";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorMessage,
                "Date, time, or timestamp expression expected, instead found '?' in update values");
    }
    statement.Execute({IntParam(5), TextParam("e"), TextParam("2020-05-06")});
    // A record another statement adds between runs is seen by the unique check.
    Run("INSERT INTO t VALUES (4, 'other', NULL)");
    try {
      statement.Execute({IntParam(4), TextParam("dup"), null_text});
      ADD_FAILURE() << "duplicate key accepted";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_KEYVIOL);
    }
    EXPECT_THROW(statement.Execute({IntParam(6)}), EMarlEngineError);
    statement.Execute({IntParam(6), TextParam("f"), null_text});
  }
  EXPECT_EQ(Rows("t"), (Rows_{"1|a|?", "2|longer one|-", "3|c|?", "5|e|?", "4|other|-", "6|f|-"}));
  {
    TQueryStatement dates(directory_);
    dates.Prepare("SELECT id FROM t WHERE born IN ('2024-02-29', '2023-01-02', '2020-05-06')");
    dates.Execute();
    EXPECT_EQ(ResultText(dates), "1;3;5");
  }
  // The statement gone, its table is closed again.
  EXPECT_EQ(ErrorOf("DROP TABLE t"), "");
}

TEST_F(SqlExecTest, PreparedInsertStoresEachKindOfValueAcrossRuns) {
  Run("CREATE TABLE t (id INTEGER, code CHAR(4), note MEMO, tag CHAR(6))");
  TQueryStatement statement(directory_);
  // Parameters, a text constant and a NULL constant side by side; texts cut to the column.
  statement.Prepare("INSERT INTO t VALUES (?, ?, ?, 'fixed')");
  statement.Execute({IntParam(1), TextParam("abcdefgh"), MemoParam("first memo")});
  statement.Execute({IntParam(2), TextParam("xy"), MemoParam("")});
  statement.Execute({IntParam(3), TextParam(""), MemoParam("third")});
  TQueryStatement nulls(directory_);
  nulls.Prepare("INSERT INTO t VALUES (?, NULL, ?, NULL)");
  TSqlParameter null_memo = MemoParam("");
  null_memo.IsNull = true;
  nulls.Execute({IntParam(4), null_memo});
  nulls.Execute({IntParam(5), MemoParam("after a null")});
  EXPECT_EQ(Rows("t"), (Rows_{"1|abcd|<first memo>|fixed", "2|xy|-|fixed", "3|-|<third>|fixed",
                              "4|-|-|-", "5|-|<after a null>|-"}));
}

// Values are stored from the parameter's own bytes, which keep what a longer value of an
// earlier run left past the new one's end: only the value's own bytes count. A text ends at its
// first zero and loses its trailing blanks; an integer bound in fewer bytes than the column's
// is read as zeros past them.
TEST_F(SqlExecTest, PreparedInsertStoresOnlyEachRunsOwnBytes) {
  Run("CREATE TABLE t (id INTEGER, name CHAR(8), n INTEGER)");
  const auto short_int = [](int16_t value) {
    TSqlParameter p = IntParam(0);
    p.Bytes.resize(2);
    std::memcpy(p.Bytes.data(), &value, 2);
    return p;
  };
  TSqlParameter zero_ended = TextParam("ab");
  zero_ended.Bytes.push_back(0);
  TSqlParameter inner_zero = TextParam("cd");
  inner_zero.Bytes.push_back(0);
  inner_zero.Bytes.push_back('e');
  struct Case {
    TSqlParameter name;
    TSqlParameter n;
  };
  const std::vector<Case> runs = {
      {TextParam("abcdefghijkl"), IntParam(-1)},  // longer than the column: cut
      {TextParam("x"), short_int(5)},             // the earlier bytes of both stay behind
      {zero_ended, IntParam(0x01020304)},
      {inner_zero, short_int(-2)},
      {TextParam("pad   "), IntParam(7)},
      {TextParam("   "), IntParam(8)},  // blanks only: NULL, as an empty text is
      {TextParam("12345678"), short_int(9)},
  };
  TQueryStatement statement(directory_);
  statement.Prepare("INSERT INTO t VALUES (?, ?, ?)");
  int32_t id = 0;
  for (const Case& run : runs) statement.Execute({IntParam(++id), run.name, run.n});
  EXPECT_EQ(Rows("t"), (Rows_{"1|abcdefgh|-1", "2|x|5", "3|ab|16909060", "4|cd|65534", "5|pad|7",
                              "6|-|8", "7|12345678|9"}));
}

// Each run checks its parameters' types against the columns anew: a marker bound in one run
// with a value of the column's type and in the next with a value the column cannot take is
// refused in that run only, and a value that takes a conversion (a text into a date) is
// converted in every run whatever the run before bound.
TEST_F(SqlExecTest, PreparedInsertChecksEachRunsParameterTypes) {
  Run("CREATE TABLE t (id INTEGER, born DATE)");
  TQueryStatement statement(directory_);
  statement.Prepare("INSERT INTO t VALUES (?, ?)");
  TSqlParameter null_date = TextParam("");
  null_date.IsNull = true;
  TSqlParameter true_value = IntParam(1);
  true_value.DataType = kExpTypeBoolean;
  true_value.Bytes.resize(2);
  struct Case {
    TSqlParameter id;
    TSqlParameter born;
    std::string error;  // "" when the run stores its row
  };
  const std::vector<Case> runs = {
      {IntParam(1), TextParam("2024-02-29"), ""},
      {TextParam("two"), TextParam("2024-03-01"),
       "Type mismatch between column 'id' and constant '?' in update values"},
      {IntParam(3), null_date, ""},
      {true_value, TextParam("2024-03-02"),
       "Type mismatch between column 'id' and constant '?' in update values"},
      {IntParam(5), IntParam(7),
       "Type mismatch between column 'born' and constant '?' in update values"},
      {IntParam(6), TextParam("2020-05-06"), ""},
  };
  for (const Case& run : runs) {
    SCOPED_TRACE(run.error);
    try {
      statement.Execute({run.id, run.born});
      EXPECT_EQ(run.error, "");
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorMessage, run.error);
    }
  }
  TQueryStatement dates(directory_);
  dates.Prepare("SELECT id FROM t WHERE born IN ('2024-02-29', '2020-05-06') OR born IS NULL");
  dates.Execute();
  EXPECT_EQ(ResultText(dates), "1;3;6");
}

// The script of a table's whole life through one prepared statement with positional
// parameters; run twice, its second run starts again from its first statement.
TEST_F(SqlExecTest, WholeTableLifeThroughOnePreparedScript) {
  Run("CREATE TABLE src (id INTEGER, name CHAR(10)); INSERT INTO src VALUES (10, 'ten'); "
      "INSERT INTO src VALUES (20, 'twenty')");
  const std::string script =
      "CREATE TABLE t (id INTEGER, name CHAR(10), PRIMARY KEY (id)); "
      "CREATE INDEX ByName ON t (name); "
      "INSERT INTO t VALUES (?, ?); INSERT INTO t (id, name) VALUES (?, 'b'); "
      "INSERT INTO t SELECT id, name FROM src WHERE id > ?; "
      "UPDATE t SET name = ? WHERE id = ?; "
      "DELETE FROM t WHERE id = ?; "
      "ALTER TABLE t ADD extra INTEGER; "
      "UPDATE t SET extra = id * 2; "
      "INSERT INTO kept SELECT * FROM t; "
      "DROP INDEX t.ByName; DROP TABLE t";
  Run("CREATE TABLE kept (id INTEGER, name CHAR(10), extra INTEGER)");
  const std::vector<TSqlParameter> params = {IntParam(1), TextParam("a"),   IntParam(2),
                                             IntParam(0), TextParam("one"), IntParam(1),
                                             IntParam(2)};
  TQueryStatement statement(directory_);
  statement.Prepare(script);
  for (int run = 0; run < 2; ++run) {
    statement.Execute(params);
    // 1 + 1 + 2 inserted, 1 updated, 1 deleted, 3 extras set, 3 kept.
    EXPECT_EQ(statement.RowsAffected(), 12) << run;
    EXPECT_EQ(statement.Kind(), kSqlDropTable);
    EXPECT_FALSE(directory_->TableExists("t", false));
  }
  EXPECT_EQ(Rows("kept"), (Rows_{"1|one|2", "10|ten|20", "20|twenty|40", "1|one|2", "10|ten|20",
                                 "20|twenty|40"}));
}

TEST_F(SqlExecTest, MemoColumnsInConditionsAndMemoParameters) {
  Run("CREATE TABLE m (id INTEGER, notes MEMO)");
  const std::string long_text(600, 'n');
  EXPECT_EQ(Run("INSERT INTO m VALUES (1, ?); INSERT INTO m VALUES (2, ?); "
                "INSERT INTO m VALUES (3, NULL)",
                {MemoParam("first note"), MemoParam(long_text)}),
            3);
  EXPECT_EQ(Rows("m"), (Rows_{"1|<first note>", "2|<" + long_text + ">", "3|-"}));
  EXPECT_EQ(Run("UPDATE m SET id = id + 10 WHERE notes LIKE 'first%'"), 1);
  EXPECT_EQ(Run("UPDATE m SET notes = notes + '!' WHERE notes = ?", {MemoParam(long_text)}), 1);
  EXPECT_EQ(Run("DELETE FROM m WHERE notes IS NULL"), 1);
  EXPECT_EQ(Rows("m"), (Rows_{"11|<first note>", "2|<" + long_text + "!>"}));
}

TEST_F(SqlExecTest, LastAutoIncAndIdentCurrentReadTheNamedTable) {
  Run("CREATE TABLE a (id AUTOINC, name CHAR(10)); CREATE TABLE b (ref INTEGER, note CHAR(10))");
  EXPECT_EQ(
      Run("INSERT INTO a (name) VALUES ('x'); INSERT INTO b VALUES (LASTAUTOINC('a'), 'l'); "
          "INSERT INTO a (name) VALUES ('y'); INSERT INTO b VALUES (IDENT_CURRENT('a'), 'i')"),
      4);
  EXPECT_EQ(Rows("b"), (Rows_{"1|l", "2|i"}));
  EXPECT_EQ(Run("UPDATE b SET note = 'last' WHERE ref = LASTAUTOINC('a'); "
                "DELETE FROM b WHERE ref < IDENT_CURRENT('a')"),
            2);
  EXPECT_EQ(Rows("b"), (Rows_{"2|last"}));
  EXPECT_EQ(ErrorOf("INSERT INTO b VALUES (LASTAUTOINC(1), 'x')"),
            "error 11949: Type mismatch between LASTAUTOINC function and table name function "
            "argument in insert values");
  EXPECT_NE(ErrorOf("INSERT INTO b VALUES (IDENT_CURRENT('missing'), 'x')"), "");
  EXPECT_EQ(Rows("b").size(), 1u);
  // An auto-increment column takes a value only under NOAUTOINC.
  EXPECT_EQ(Run("UPDATE a SET id = 50 FROM a, b WHERE a.id = b.ref"), 1);
  EXPECT_EQ(Rows("a"), (Rows_{"1|x", "2|y"}));
  EXPECT_EQ(Run("UPDATE a SET id = 50 FROM a, b WHERE a.id = b.ref NOAUTOINC"), 1);
  EXPECT_EQ(Rows("a"), (Rows_{"1|x", "50|y"}));
}

TEST_F(SqlExecTest, StatementHookIsToldTheTargetAndTheChange) {
  Run("CREATE TABLE t (id INTEGER); CREATE TABLE u (id INTEGER)");
  std::vector<int> classes;
  session_.SetTransactionHook([&](TDataDirectory* directory, int change) {
    EXPECT_EQ(directory, directory_);
    classes.push_back(change);
  });
  Run("INSERT INTO t VALUES (1); INSERT INTO u SELECT * FROM t; UPDATE t SET id = 2; "
      "UPDATE t SET id = 3 FROM t, u WHERE t.id = u.id; DELETE FROM t; SELECT * FROM t");
  EXPECT_EQ(classes, (std::vector<int>{1, 1, 2, 2, 3}));
}

// A remote link that records what the statement forwards.
class FakeRemoteLink : public TRemoteStatementLink {
 public:
  explicit FakeRemoteLink(std::vector<std::string>& log, const TRemoteStatementHandlers& handlers)
      : log_(log), handlers_(handlers) {
    log_.push_back("create");
  }
  ~FakeRemoteLink() override { log_.push_back("free"); }
  TRemoteStatementState Prepare(std::string_view text, bool request_live,
                                int32_t max_row_count) override {
    log_.push_back("prepare " + std::string(text) + " " + std::to_string(request_live) + " " +
                   std::to_string(max_row_count));
    state_.Kind = kSqlSelect;
    return state_;
  }
  void Execute(const std::vector<TSqlParameter>& parameters, bool progress_assigned) override {
    log_.push_back("execute " + std::to_string(parameters.size()) + " " +
                   std::to_string(progress_assigned));
    bool abort = false;
    handlers_.Progress(50, abort);
    log_.push_back("abort " + std::to_string(abort) + " password " +
                   std::to_string(handlers_.Password()));
    state_.Kind = kSqlDelete;
  }
  TRemoteStatementState State() const override { return state_; }
  double ExecutionTime() const override { return 0.5; }
  int32_t RowsAffected() const override { return 7; }
  TDataCursor* ResultCursor() override { return nullptr; }

 private:
  std::vector<std::string>& log_;
  const TRemoteStatementHandlers& handlers_;
  TRemoteStatementState state_;
};

TEST_F(SqlExecTest, RemoteSessionsForwardToTheInstalledLink) {
  SetRemoteSide(session_, true);
  EXPECT_EQ(ErrorOf("DELETE FROM t"), "error 11949: Remote SQL statements are not available");
  std::vector<std::string> log;
  SetRemoteStatementFactory([&log](TDataDirectory&, const TRemoteStatementHandlers& handlers) {
    return std::make_unique<FakeRemoteLink>(log, handlers);
  });
  {
    TQueryStatement statement(directory_);
    statement.SetRequestLive(true);
    statement.SetMaxRowCount(5);
    statement.SetProgressHandler([](int, bool& stop) { stop = true; });
    statement.SetPasswordHandler([](TDataCursor&) { return true; });
    statement.Prepare("SELECT * FROM t; DELETE FROM t");
    EXPECT_EQ(statement.Kind(), kSqlSelect);
    statement.Execute({IntParam(1)});
    EXPECT_EQ(statement.Kind(), kSqlDelete);
    EXPECT_EQ(statement.RowsAffected(), 7);
    EXPECT_DOUBLE_EQ(statement.ExecutionTime(), 0.5);
    EXPECT_TRUE(statement.Directory()->Session().Side().RunsStatementsOnServer());
    EXPECT_EQ(statement.RemoteResult(), nullptr);
  }
  SetRemoteStatementFactory(nullptr);
  SetRemoteSide(session_, false);
  EXPECT_EQ(log, (std::vector<std::string>{"create", "prepare SELECT * FROM t; DELETE FROM t 1 5",
                                           "execute 1 1", "abort 1 password 1", "free"}));
}

// A statement finds each column it names among the source table's fields by name, in any letter
// case; a name that only begins or ends as a field's, or runs on past it, names none.
TEST_F(SqlExecTest, SourceColumnsAreFoundByTheirWholeNameInAnyCase) {
  Run("CREATE TABLE cols (Name CHAR(10), NameLong CHAR(10), Amount INTEGER, "
      "ThirtyCharactersLongFieldName_ INTEGER)");
  auto engine = std::make_unique<TDataCursor>(directory_);
  engine->SetTableName("cols");
  engine->Open();
  TSqlDataCursor source(std::move(engine));
  const struct {
    const char* name;
    uint16_t number;
  } cases[] = {{"Name", 1},
               {"name", 1},
               {"NAME", 1},
               {"NameLong", 2},
               {"namelong", 2},
               {"Amount", 3},
               {"aMOUNT", 3},
               {"Nam", 0},
               {"Names", 0},
               {"NameLon", 0},
               {"NameLongX", 0},
               {"mount", 0},
               {"", 0},
               {"Amount ", 0},
               {"ThirtyCharactersLongFieldName_", 4},
               {"thirtycharacterslongfieldname_", 4},
               {"ThirtyCharactersLongFieldName_X", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(source.FieldNumberOf(c.name), c.number) << "'" << c.name << "'";
  }
}

}  // namespace
}  // namespace dorvik::marl

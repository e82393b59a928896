/*
 * Checks the parsed-statement classes field by field instead of through the dump: name resolution,
 * descriptor filling, resetting, and the masking of passwords in SQL text. Tests that need an
 * owner create a FakeQueryStatement, which supplies /data/db as the database directory; those that
 * parse call SetText and then ParseNext before they look at the query. No state passes from one
 * test to the next.
 */
#include "engine/sql/sql_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/include/marl/redact.h"
#include "engine/sql/tests/sql_statement_fixture.h"

namespace dorvik::marl {
namespace {

// The last separator or drive colon splits database from table, a .dat ending is dropped in
// whatever case, and backslashes become slashes. A name without a directory takes the owner's
// /data/db, while InMemory replaces whatever directory was written with Memory.
TEST(SqlStatementTest, SourceTableNamesResolveToDatabaseAndTable) {
  struct Case {
    const char* written;
    bool in_memory;
    const char* database;
    const char* table;
  };
  for (const Case& c : std::vector<Case>{
           {"c:\\data\\customer.dat", false, "c:/data", "customer"},
           {"customer", true, "Memory", "customer"},
           {"dir\\customer.DAT", true, "Memory", "customer"},
           {"parts/old", false, "parts", "old"},
           {"customer.Dat", false, "/data/db", "customer"},
           {"Orders", false, "/data/db", "Orders"},
           {"d:x", false, "d:", "x"},
           {"top\\\\x", false, "top", "x"},
       }) {
    // Each case gets a new table, since an alias that is already set outlives later table names.
    testing::FakeQueryStatement statement;
    TDataQuery query(&statement);
    TSourceTable table(&query);
    table.InMemory = c.in_memory;
    table.SetTableName(c.written);
    EXPECT_EQ(table.DatabaseName, c.database) << c.written;
    EXPECT_EQ(table.TableName, c.table) << c.written;
    EXPECT_EQ(table.Alias, c.table) << c.written;
  }
}

TEST(SqlStatementTest, AliasSurvivesLaterNames) {
  testing::FakeQueryStatement statement;
  TDataQuery query(&statement);
  TSourceTable table(&query);
  table.SetAlias("c");
  table.SetTableName("customer");
  EXPECT_EQ(table.Alias, "c");
  table.SetTableName("orders");
  EXPECT_EQ(table.TableName, "orders");
  EXPECT_EQ(table.Alias, "c");
}

// The star gives no result name, the first real name fills it, and later names leave it as it is.
TEST(SqlStatementTest, ResultFieldColumnNames) {
  TResultField field(nullptr);
  field.SetColumnName("*");
  EXPECT_EQ(field.ColumnName, "*");
  EXPECT_EQ(field.ResultName, "");
  field.SetColumnName("Name");
  EXPECT_EQ(field.ResultName, "Name");
  field.SetColumnName("City");
  EXPECT_EQ(field.ColumnName, "City");
  EXPECT_EQ(field.ResultName, "Name");
  // An overlong name is cut to kSqlNameMax characters rather than refused.
  field.SetColumnName(std::string(300, 'x'));
  EXPECT_EQ(field.ColumnName.size(), kSqlNameMax);
}

// The codes 0 and 13 lie just outside the named range 1 to 12.
TEST(SqlStatementTest, StatementKindNames) {
  const std::vector<std::pair<int, const char*>> kinds = {
      {1, "SELECT"},       {2, "INSERT"},
      {3, "UPDATE"},       {4, "DELETE"},
      {5, "CREATE TABLE"}, {6, "ALTER TABLE"},
      {7, "DROP TABLE"},   {8, "CREATE INDEX"},
      {9, "DROP INDEX"},   {10, "START TRANSACTION"},
      {11, "ROLLBACK"},    {12, "COMMIT"},
      {0, "UNKNOWN"},      {13, "UNKNOWN"}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(StatementKindName(kind), name);
}

// Column definitions as later stages read them, after the parser built them.
TEST(SqlStatementTest, FillDescriptorAndIndexColumnNames) {
  testing::FakeQueryStatement statement;
  statement.SetText(
      "ALTER TABLE t ADD Name CHAR(30), ADD Price NUMERIC(12, 3), ADD Raw BYTES(6), "
      "REDEFINE Old New VARBYTES(9), REDEFINE Keep, DROP Gone, ADD PRIMARY KEY ('Name', Raw)");
  TDataQuery& query = statement.ParseNext();
  // Six column clauses make six fields, and the ADD PRIMARY KEY clause goes to CreateIndexes. A
  // mismatch must stop the test here, because the loop below indexes CreateFields by the length of
  // the expected list.
  ASSERT_EQ(query.CreateFields.size(), 6u);
  struct Expected {
    const char* name;
    const char* new_name;
    uint8_t type;
    int32_t size;
    uint8_t decimals;
  };
  // NUMERIC(12, 3) keeps its 3 decimals but has size 0, BYTES and VARBYTES share type 9, and a
  // clause without a type leaves type 0.
  const std::vector<Expected> expected = {
      {"Name", "", 1, 30, 0},  {"Price", "", 8, 0, 3}, {"Raw", "", 9, 6, 0},
      {"Old", "New", 9, 9, 0}, {"Keep", "", 0, 0, 0},  {"Gone", "", 0, 0, 0},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    TCreateField& field = *query.CreateFields[i];
    field.FillDescriptor(static_cast<uint16_t>(i + 1));
    EXPECT_EQ(field.Name, expected[i].name) << i;
    EXPECT_EQ(field.NewName, expected[i].new_name) << i;
    EXPECT_EQ(field.DataType, expected[i].type) << i;
    EXPECT_EQ(field.Size, expected[i].size) << i;
    EXPECT_EQ(field.Decimals, expected[i].decimals) << i;
    EXPECT_EQ(field.FieldNumber, i + 1);
  }
  // With no Definition, FillDescriptor leaves both the name and the number alone: 9 is passed and
  // FieldNumber stays 0.
  TCreateField without_definition(&query);
  without_definition.Name = "kept";
  without_definition.FillDescriptor(9);
  EXPECT_EQ(without_definition.Name, "kept");
  EXPECT_EQ(without_definition.FieldNumber, 0);

  ASSERT_EQ(query.CreateIndexes.size(), 1u);
  EXPECT_EQ(query.CreateIndexes[0]->ColumnNames, (std::vector<std::string>{"Name", "Raw"}));
  EXPECT_EQ(query.CreateIndexes[0]->ColumnText, "Raw");
}

TEST(SqlStatementTest, ResetRestoresTheDefaults) {
  testing::FakeQueryStatement statement;
  statement.SetText(
      "CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS 'x y' DESCRIPTION 'd' "
      "BLOB BLOCK SIZE 64 USER MAJOR VERSION 3 LAST AUTOINC 4)");
  TDataQuery& query = statement.ParseNext();
  // Makes sure there is something for Reset to undo; otherwise the checks below could pass on a
  // query that was never filled.
  ASSERT_TRUE(query.StopWordsGiven);
  query.Reset();
  EXPECT_EQ(query.Kind, 0);
  EXPECT_EQ(query.TargetTableName, "");
  EXPECT_EQ(query.BlobBlockSize, 512);
  EXPECT_EQ(query.UserMajorVersion, 1);
  EXPECT_EQ(query.LastAutoInc, -1);
  EXPECT_TRUE(query.StopWords.empty());
  EXPECT_FALSE(query.StopWordsGiven);
  EXPECT_EQ(query.TextIndex, nullptr);
  EXPECT_TRUE(query.UnionAll);
  // The part lists stay.
  EXPECT_EQ(query.CreateFields.size(), 1u);
}

// A colon or either slash counts as leaving, but dots do so only when they are the whole name, so
// a..b and ..x stay inside.
TEST(SqlStatementTest, TableNamesThatLeaveTheDirectory) {
  for (const char* name : {"c:x", "a\\b", "a/b", "..", "\\x"}) {
    EXPECT_TRUE(TableNameLeavesDirectory(name)) << name;
  }
  for (const char* name : {"customer", "customer.dat", "a..b", "..x", ""}) {
    EXPECT_FALSE(TableNameLeavesDirectory(name)) << name;
  }
}

// The password is replaced by '***' in single quotes whatever form it was written in, while the
// spacing and comments before it stay. A doubled quote belongs to the password, an unterminated
// one runs to the end of the text, and in 1.5E-3x the number ends before the x, which remains.
TEST(SqlRedactTest, PasswordsAfterEncryptedWithAreHidden) {
  struct Case {
    const char* sql;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{
           {"CREATE TABLE t (a INTEGER) ENCRYPTED WITH 'secret'",
            "CREATE TABLE t (a INTEGER) ENCRYPTED WITH '***'"},
           {"alter table t drop a encrypted   with\nsecret nobackup",
            "alter table t drop a encrypted   with\n'***' nobackup"},
           {"SELECT * FROM t ENCRYPTED /* c */ WITH \"it''s\" ; SELECT 1 ENCRYPTED WITH [x y]",
            "SELECT * FROM t ENCRYPTED /* c */ WITH '***' ; SELECT 1 ENCRYPTED WITH '***'"},
           {"SELECT * FROM t ENCRYPTED WITH 'unterminated", "SELECT * FROM t ENCRYPTED WITH '***'"},
           {"SELECT * FROM t ENCRYPTED WITH 1.5E-3x", "SELECT * FROM t ENCRYPTED WITH '***'x"},
           {"SELECT * FROM t ENCRYPTED WITH 'a''b' LANGUAGE x",
            "SELECT * FROM t ENCRYPTED WITH '***' LANGUAGE x"},
           // Not the keywords: quoted, bracketed, commented or apart.
           {"SELECT 'ENCRYPTED WITH x' FROM t", "SELECT 'ENCRYPTED WITH x' FROM t"},
           {"SELECT [ENCRYPTED] WITH x FROM t", "SELECT [ENCRYPTED] WITH x FROM t"},
           {"SELECT /* ENCRYPTED WITH x */ 1", "SELECT /* ENCRYPTED WITH x */ 1"},
           {"SELECT ENCRYPTED, WITH x", "SELECT ENCRYPTED, WITH x"},
           {"ENCRYPTED WITH", "ENCRYPTED WITH"},
           {"", ""},
       }) {
    EXPECT_EQ(RedactSqlPasswords(c.sql), c.shown) << c.sql;
  }
}

}  // namespace
}  // namespace dorvik::marl

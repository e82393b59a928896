/*
 * Checks that TRelaySQLGenerator puts row values in parameters, not in the SQL text, and that
 * values it must spell out are written as literals. Update, Insert and Delete take parallel lists
 * indexed by column and return a statement whose params follow the order of the placeholders.
 * Literal and KeyWhere instead read the current record of a data set and ask OnCustomSQLSyntax
 * first.
 */
#include "relay/sql_generator.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

using Column = TRelaySQLGenerator::Column;

// Position matters here: value lists, changed flags and key indexes all refer to this order.
// "Order No" has a blank, so its name is quoted and its parameter is called P3, after index 3.
const std::vector<Column> kColumns = {{"AccountNo", ftString},
                                      {"AccountName", ftString},
                                      {"Credit", ftFloat},
                                      {"Order No", ftInteger}};

TEST(RelaySQLGeneratorTest, StatementsCarryValuesAsParameters) {
  TRelaySQLGenerator g;
  std::vector<Variant> old_values = {Variant("A'1"), Variant("Old"), Variant(1.5), Variant(3)};
  std::vector<Variant> new_values = {Variant("A'1"), Variant("New'; DROP TABLE x"), Variant(1.5),
                                     Variant(4)};

  // The flags mark columns 1 and 3 as changed and {0} makes AccountNo the key, so Credit appears
  // in neither SET nor WHERE.
  TRelayStatement update =
      g.Update("Accounts", kColumns, old_values, new_values, {false, true, false, true}, {0});
  EXPECT_EQ(update.sql,
            "UPDATE Accounts SET AccountName = :AccountName, \"Order No\" = :P3 WHERE AccountNo = "
            ":OLD_AccountNo");
  ASSERT_EQ(update.params.Count(), 3);
  EXPECT_EQ(update.params[0].AsString(), "New'; DROP TABLE x");
  EXPECT_EQ(update.params[1].AsInteger(), 4);
  // The key parameter comes last and takes the old value, so the row is found as it was before the
  // change.
  EXPECT_EQ(update.params[2].Name(), "OLD_AccountNo");
  EXPECT_EQ(update.params[2].AsString(), "A'1");

  EXPECT_TRUE(
      g.Update("Accounts", kColumns, old_values, old_values, {false, false, false, false}, {0})
          .sql.empty())
      << "nothing changed, nothing sent";

  // The NULL AccountName is left out of both lists, yet "Order No" keeps the name P3 because the
  // number is the column's index.
  TRelayStatement insert =
      g.Insert("Accounts", kColumns, {Variant("B2"), Variant(), Variant(2.0), Variant(7)});
  EXPECT_EQ(
      insert.sql,
      "INSERT INTO Accounts (AccountNo, Credit, \"Order No\") VALUES (:AccountNo, :Credit, :P3)");
  EXPECT_EQ(insert.params.Count(), 3);

  // A NULL key needs IS NULL, since "= NULL" matches no row in SQL; it takes no parameter.
  TRelayStatement remove =
      g.Delete("Accounts", kColumns, {Variant(), Variant(), Variant(), Variant()}, {0});
  EXPECT_EQ(remove.sql, "DELETE FROM Accounts WHERE AccountNo IS NULL");
  EXPECT_EQ(remove.params.Count(), 0);

  EXPECT_THROW(g.Delete("Accounts", kColumns, old_values, {}), EDatabaseError)
      << "keys are required";
  EXPECT_EQ(TRelaySQLGenerator::QuoteName("A\"b"), "\"A\"\"b\"");
}

TEST(RelaySQLGeneratorTest, PrimeFieldsMatchWithoutCaseAndBlanks) {
  EXPECT_EQ(TRelaySQLGenerator::ResolvePrime(kColumns, " accountno ; CREDIT"),
            (std::vector<int>{0, 2}));
  EXPECT_THROW(TRelaySQLGenerator::ResolvePrime(kColumns, "Missing"), EDatabaseError);
}

TEST(RelaySQLGeneratorTest, LiteralsUseTheHookFirstThenTheirOwnForm) {
  TRelayClientDataSet ds;
  ds.FieldDefs().Add("S", ftString, 20);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("D", ftDate);
  ds.FieldDefs().Add("T", ftDateTime);
  ds.FieldDefs().Add("B", ftBoolean);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("O'Neil"), Variant(12.5), Variant::FromDateTime(EncodeDate(2004, 3, 7)),
                   Variant::FromDateTime(EncodeDate(2004, 3, 7) + EncodeTime(13, 5, 9, 0)),
                   Variant(true)});
  TRelaySQLGenerator g;
  struct Case {
    const char* field;
    const char* literal;
  } cases[] = {{"S", "'O''Neil'"},
               {"F", "12.5"},
               {"D", "'2004-03-07'"},
               {"T", "'2004-03-07 13:05:09'"},
               {"B", "TRUE"}};
  for (const Case& c : cases)
    EXPECT_EQ(g.Literal(&ds, ds.FieldByName(c.field)), c.literal) << c.field;
  EXPECT_THROW(g.Literal(&ds, ds.FieldByName("M")), EDatabaseError);

  // Setting handled is what makes the hook's text count.
  g.OnCustomSQLSyntax = [](TDataSet*, TField& field, std::string& text, bool& handled) {
    if (field.DataType() == ftFloat) {
      text = "12.50";
      handled = true;
    }
  };
  EXPECT_EQ(g.Literal(&ds, ds.FieldByName("F")), "12.50");
  EXPECT_EQ(g.Literal(&ds, ds.FieldByName("S")), "'O''Neil'")
      << "unhandled values keep the default";
  // KeyWhere goes through the hook too, hence 12.50.
  EXPECT_EQ(g.KeyWhere(&ds, {&ds.FieldByName("S"), &ds.FieldByName("F")}),
            "Where S = 'O''Neil' And F = 12.50");
}

}  // namespace
}  // namespace dorvik

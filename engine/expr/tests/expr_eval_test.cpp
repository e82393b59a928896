/*
 * Checks what expressions evaluate to, mostly by giving SQL text and a table record to the fixture
 * and comparing the result's printed form, which names the type as well as the value. The fake
 * table logs the columns it is asked for, so some cases also pin down which operands are evaluated
 * at all. Other tests call the evaluator directly, to check the token it returns, the errors it
 * raises without a host, and that the tree is left unchanged. The last part covers sub-selects and
 * last-autoincrement functions, which need callbacks during type checking and a host during
 * evaluation.
 */
#include "engine/expr/expr_eval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/tests/expr_fixture.h"

namespace dorvik::marl {
namespace {

using namespace testing;

// The expected text carries a type tag before the value, as in "small:30000" or "bcd:10.25/2", so
// a case fails if the value is right but the type is not. NULL prints as "null" and a refused
// expression as "error: " and its message.
struct Case {
  const char* text;
  const char* expected;
};

// A record with a value in most columns and NULL in Name's neighbour City.
void FillRecord(FakeTable& table) {
  table.ClearRecord();
  table.Set("Name", Str("Smith"));
  table.Set("Notes", Str("long text"));
  table.Set("Active", Bool(true));
  table.Set("Qty", I32(7));
  // Fits a signed 16-bit value, but twice as much does not, which the addition case relies on.
  table.Set("Small", I16(30000));
  // The highest unsigned 16-bit value; read as signed it would be -1 and sort below Small.
  table.Set("Code", U16(65535));
  // Needs more than 32 bits, so a path that narrows it gives a visibly different number.
  table.Set("Big", I64(5000000000LL));
  table.Set("Price", F64(2.5));
  // The amount is given with four implied decimals: 102500 stands for 10.25, kept to 2 decimals.
  table.Set("Amount", Bcd(102500, 2));
  table.Set("OrderDate", Date(2004, 3, 7));  // a Sunday
  table.Set("StartTime", Time(23, 0, 0));
  table.Set("Stamp", Stamp(2004, 3, 7, 17, 30, 15));
}

void RunCases(FakeTable& table, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the expression's text to a failure message; without it the failures of a long table
    // would all point at the same line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EvalColumn(table, c.text), c.expected);
  }
}

// Comparisons give a plain true or false even for NULL, not a third state. For typed values two
// NULLs are equal, so =, and also >=, hold between them. One NULL against a value makes <> true
// and the other comparisons false.
TEST(ExpressionOperatorTest, NullRulesOfComparisons) {
  FakeTable table;
  FillRecord(table);
  // A bare NULL has no type of its own and takes it from the other side, which is why NULL = NULL
  // is an error while two cast NULLs compare equal. Between strings a NULL column counts as the
  // empty text, so City < 'a' and City = '' are both true. Against the literal NULL that does not
  // apply: Name > NULL is false although Name > City is true.
  RunCases(
      table,
      {
          {"City = NULL", "bool:1"},
          {"City <> NULL", "bool:0"},
          {"Name = NULL", "bool:0"},
          {"Name <> NULL", "bool:1"},
          {"NULL = NULL",
           "error: Type mismatch between constant 'NULL' and constant 'NULL' in source columns"},
          {"City = City", "bool:1"},
          {"City <> City", "bool:0"},
          {"CAST(NULL AS INTEGER) <> 5", "bool:1"},
          {"CAST(NULL AS INTEGER) = 5", "bool:0"},
          {"CAST(NULL AS INTEGER) > 5", "bool:0"},
          {"CAST(NULL AS INTEGER) < 5", "bool:0"},
          {"CAST(NULL AS INTEGER) >= 5", "bool:0"},
          {"CAST(NULL AS INTEGER) <= 5", "bool:0"},
          {"CAST(NULL AS INTEGER) = CAST(NULL AS INTEGER)", "bool:1"},
          {"CAST(NULL AS INTEGER) <> CAST(NULL AS INTEGER)", "bool:0"},
          {"CAST(NULL AS INTEGER) >= CAST(NULL AS INTEGER)", "bool:1"},
          {"CAST(NULL AS INTEGER) > CAST(NULL AS INTEGER)", "bool:0"},
          // Strings compare their texts as stored: NULL is the empty text.
          {"City < 'a'", "bool:1"},
          {"Name > City", "bool:1"},
          {"Name > NULL", "bool:0"},
          {"Name = ''", "bool:0"},
          {"City = ''", "bool:1"},
      });
}

TEST(ExpressionOperatorTest, ComparisonsOfEachFamily) {
  FakeTable table;
  FillRecord(table);
  // Mixed types must meet in one that holds both values. Code > Small is 65535 > 30000 and would
  // fail with Code read as signed. A date against a timestamp counts as midnight, so 2004-03-07 is
  // less than 17:30:15 on the same day. Strings differ by case here: 'SMITH' is not 'Smith'.
  RunCases(table, {
                      {"Name = 'Smith'", "bool:1"},
                      {"Name = 'SMITH'", "bool:0"},
                      {"Name < 'Smithson'", "bool:1"},
                      {"Small = 30000", "bool:1"},
                      {"Code > Small", "bool:1"},
                      {"Big > Qty", "bool:1"},
                      {"Code < Big", "bool:1"},
                      {"Price = 2.5", "bool:1"},
                      {"Qty > Price", "bool:1"},
                      {"Amount = 10.25", "bool:1"},
                      {"Amount > 10", "bool:1"},
                      {"Amount = Amount", "bool:1"},
                      {"OrderDate = '2004-03-07'", "bool:1"},
                      {"OrderDate < Stamp", "bool:1"},
                      {"Stamp > OrderDate", "bool:1"},
                      {"StartTime >= '23:00'", "bool:1"},
                      {"Active = TRUE", "bool:1"},
                      {"Active <> FALSE", "bool:1"},
                      {"Notes = 'long text'", "bool:1"},
                  });
}

TEST(ExpressionOperatorTest, LogicAndShortCircuit) {
  FakeTable table;
  FillRecord(table);
  // With 'y' stored, the test against 'x' is false and settles the AND, and the test against 'y'
  // is true and settles the OR.
  table.Set("Name", Str("y"));
  table.reads.clear();
  // The right operand decides: Price > 10 is never read.
  EXPECT_EQ(EvalFilter(table, "Price > 10 AND Name = 'x'"), "bool:0");
  // A single entry shows that the right operand is evaluated first and that the left one is
  // skipped once the answer is known. A change in the order of evaluation would show here even if
  // the results stayed right.
  EXPECT_EQ(table.reads, std::vector<std::string>{"Name"});
  table.reads.clear();
  EXPECT_EQ(EvalFilter(table, "Price > 10 OR Name = 'y'"), "bool:1");
  EXPECT_EQ(table.reads, std::vector<std::string>{"Name"});
  RunCases(table, {
                      {"Qty > 1 AND Qty < 10", "bool:1"},
                      {"Qty > 10 OR Qty < 1", "bool:0"},
                      {"NOT (Qty > 10)", "bool:1"},
                  });
  // NOT of a NULL boolean whose value is 0 is TRUE.
  table.Set("Active", kNull);
  EXPECT_EQ(EvalFilter(table, "NOT Active"), "bool:1");
  // A bare boolean column used as a filter is treated as a comparison with TRUE, and NULL = TRUE
  // is false. Active and NOT Active are therefore still opposites for a NULL.
  EXPECT_EQ(EvalFilter(table, "Active"), "bool:0") << "Active = TRUE with Active NULL";
}

// Division gives a float even for two integers, and a zero divisor gives NULL instead of an error.
// A NULL operand makes a numeric result NULL. In string joining a single NULL counts as empty
// text, so Name || City is 'Smith', but two NULLs give NULL.
TEST(ExpressionOperatorTest, Arithmetic) {
  FakeTable table;
  FillRecord(table);
  // Two 16-bit operands are added as 32-bit, giving 60000, while 32-bit addition wraps: 4000000000
  // - 4294967296 = -294967296. Decimals keep two places, so 10.25 * 10.25 = 105.0625 becomes
  // 105.06. Adding to a date counts days, to a time milliseconds: 23:00 is 82800000, and with
  // 7200000 more it becomes 90000000, running past the end of the day without wrapping. Stamp -
  // StartTime uses the times of day only: 63015000 - 82800000 = -19785000.
  RunCases(table, {
                      {"7 / 2", "float:3.5"},
                      {"7 / 0", "null"},
                      {"Price / 0.0", "null"},
                      {"Small + Small", "int:60000"},
                      {"2000000000 + 2000000000", "int:-294967296"},
                      {"Big * 2", "large:10000000000"},
                      {"Qty - Price", "float:4.5"},
                      {"Qty + CAST(NULL AS INTEGER)", "null"},
                      {"Qty * Qty", "int:49"},
                      {"- Qty", "int:-7"},
                      {"- Amount", "bcd:-10.25/2"},
                      {"+ Code", "word:65535"},
                      {"Amount * 3", "bcd:30.75/2"},
                      {"Amount + 1", "bcd:11.25/2"},
                      {"Amount / 0", "null"},
                      {"Amount / (Amount - Amount)", "null"},
                      {"Amount * Amount", "bcd:105.06/2"},
                      {"Amount - Amount", "bcd:0/2"},
                      {"41 / Amount", "bcd:4/2"},
                      {"Amount + Price", "float:12.75"},
                      {"Price / Amount", "float:0.243902439"},
                      {"OrderDate + 1", "date:2004-03-08"},
                      {"OrderDate - 1", "date:2004-03-06"},
                      {"OrderDate - CAST('2004-01-01' AS DATE)", "int:66"},
                      {"StartTime + 7200000", "time:90000000"},
                      {"StartTime - StartTime", "int:0"},
                      {"Stamp - 1", "stamp:2004-03-06 17:30:15"},
                      {"1 + Stamp", "stamp:2004-03-08 17:30:15"},
                      {"Stamp - (Stamp - 1)", "float:86400000"},
                      {"Stamp - OrderDate", "int:0"},
                      {"Stamp - StartTime", "int:-19785000"},
                      {"Name + ' Jr'", "str:'Smith Jr'"},
                      {"Name || City", "str:'Smith'"},
                      {"City + City", "null"},
                  });
}

// Calls the comparison directly with hand-made tokens, because the length limit and the case flag
// are separate arguments. The result is a 16-bit 0 or 1 in the result token's data.
TEST(ExpressionOperatorTest, StringComparisonOptions) {
  TExpToken left;
  left.SetDataType(kExpTypeString);
  left.SetDataString("abc");
  TExpToken right;
  right.SetDataType(kExpTypeString);
  right.SetDataString("ABC");
  TExpToken result;
  result.SetDataType(kExpTypeBoolean);
  EvaluateStringComparison(kOpEqual, 0, false, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 0);
  // Same operands as above; only the case flag differs, and it turns the answer around.
  EvaluateStringComparison(kOpEqual, 0, true, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 1);
  right.SetDataString("abd");
  // With a length of 2 only "ab" of each side is compared, so "abc" equals "abd". With 3, below,
  // the last letter counts and the two differ.
  EvaluateStringComparison(kOpEqual, 2, false, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 1);
  EvaluateStringComparison(kOpNotEqual, 3, false, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 1);
  // The bytes stay in place when the null flag is set, so the flag has to be looked at before the
  // text.
  right.SetNull(true);
  EvaluateStringComparison(kOpEqual, 0, false, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 0);
  left.SetNull(true);
  // Both sides are NULL now and count as equal, although the bytes they still hold, "abc" and
  // "abd", differ.
  EvaluateStringComparison(kOpEqual, 0, false, left, right, result, 0, 0);
  EXPECT_EQ(result.DataAs<uint16_t>(), 1);
}

TEST(ExpressionOperatorTest, TableLanguageCollation) {
  // English (United States): case counts, accents do not.
  constexpr uint16_t kEnglish = 0x0409;
  FakeTable table;
  FillRecord(table);
  EXPECT_EQ(EvalColumn(table, "'abc' = 'ABC'", kEnglish), "bool:0");
  EXPECT_EQ(EvalColumn(table, "'resume' = 'résumé'", kEnglish), "bool:1");
  // The same language, but here the filter's flags let 'SMITH' match the stored 'Smith', whereas
  // the comparison above keeps case apart.
  EXPECT_EQ(EvalFilter(table, "Name = 'SMITH'", true, false, kEnglish), "bool:1");
}

// Positions and lengths count characters, not bytes: 'déjà' has length 4 though it takes 6 bytes
// in UTF-8, and 'j' is at position 3. A function whose result would be the empty text gives NULL
// instead, as when trimming a text of nothing but spaces or replacing the whole text with ''.
TEST(ExpressionFunctionTest, StringFunctions) {
  FakeTable table;
  FillRecord(table);
  // A SUBSTRING start below 1 is moved to 1 before the length is applied, so FROM -5 FOR 2 gives
  // 'ab' and not an empty piece. OCCURS goes on after the end of each match: 'ana' is found once
  // in 'banana', as the second one overlaps the first. REPLACE turns the three letters a of
  // 'banana' into 'bb' each and leaves the rest alone.
  RunCases(table, {
                      {"UPPER(Name)", "str:'SMITH'"},
                      {"LOWER(Name)", "str:'smith'"},
                      {"UPPER(City)", "null"},
                      {"UPPER('déjà vu')", "str:'DÉJÀ VU'"},
                      {"LOWER('ÉTÉ')", "str:'été'"},
                      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "str:'cd'"},
                      {"SUBSTRING('abcdef' FROM 0)", "str:'abcdef'"},
                      {"SUBSTRING('abcdef' FROM -5 FOR 2)", "str:'ab'"},
                      {"SUBSTRING('abc' FROM 2 FOR 0)", "null"},
                      {"SUBSTRING('abc' FROM 2 FOR -1)", "null"},
                      {"SUBSTRING('abc' FROM 9)", "null"},
                      {"SUBSTRING('abc' FROM 2 FOR 9)", "str:'bc'"},
                      {"SUBSTRING('déjà' FROM 2 FOR 2)", "str:'éj'"},
                      {"REPLACE('a' WITH 'bb' IN 'banana')", "str:'bbbnbbnbb'"},
                      {"REPLACE('x' WITH 'y' IN 'banana')", "str:'banana'"},
                      {"REPLACE('banana' WITH '' IN 'banana')", "null"},
                      {"POS('na' IN 'banana')", "int:3"},
                      {"POS('x' IN 'banana')", "int:0"},
                      {"POS('j' IN 'déjà')", "int:3"},
                      {"POS('a' IN City)", "null"},
                      {"OCCURS('ana' IN 'banana')", "int:1"},
                      {"OCCURS('a' IN 'banana')", "int:3"},
                      {"OCCURS('a' IN City)", "null"},
                      {"TRIM(BOTH '*' FROM '**a*b**')", "str:'a*b'"},
                      {"TRIM(LEADING '*' FROM '**a*')", "str:'a*'"},
                      {"TRIM(TRAILING '*' FROM '**a*')", "str:'**a'"},
                      {"TRIM(LEADING ' ' FROM '   ')", "null"},
                      {"LENGTH(Name)", "int:5"},
                      {"LENGTH('déjà')", "int:4"},
                      {"LENGTH(City)", "null"},
                      {"LENGTH(Notes)", "int:9"},
                  });
}

TEST(ExpressionFunctionTest, NullArgumentsIgnoreStaleBytes) {
  FakeTable table;
  FillRecord(table);
  // The fake table now leaves old bytes behind in columns that are NULL. Functions must go by the
  // null flag; one that read the data first would work on text the column no longer has.
  table.stale_bytes_in_nulls = true;
  // Makes the condition of the IF case below NULL as well, so that it has to take the ELSE branch
  // whatever bytes the column still holds.
  table.Set("Active", kNull);
  RunCases(table, {
                      {"UPPER(City)", "null"},
                      {"UPPER('déjà vu')", "str:'DÉJÀ VU'"},
                      {"LOWER('ÉTÉ')", "str:'été'"},
                      {"LOWER(City)", "null"},
                      {"SUBSTRING(City FROM 1)", "null"},
                      {"REPLACE('a' WITH 'b' IN City)", "null"},
                      {"TRIM(BOTH 'x' FROM City)", "null"},
                      {"LENGTH(City)", "null"},
                      {"POS('s' IN City)", "null"},
                      {"City = NULL", "bool:1"},
                      {"City LIKE 'st%'", "bool:0"},
                      {"IF(Active THEN 1 ELSE 2)", "int:2"},
                  });
}

// Both expressions would give 400 characters: two texts of 200 joined, and 200 letters each
// replaced by two. The text is plain ASCII, so LENGTH, which counts characters, here equals the
// number of bytes kept.
TEST(ExpressionFunctionTest, StringResultsAreCutAt250Bytes) {
  FakeTable table;
  FillRecord(table);
  std::string long_text(200, 'x');
  EXPECT_EQ(EvalColumn(table, "LENGTH('" + long_text + "' + '" + long_text + "')"), "int:250");
  EXPECT_EQ(EvalColumn(table, "LENGTH(REPLACE('x' WITH 'yy' IN '" + long_text + "'))"), "int:250");
}

// A cast that cannot be done gives 0 of the new type, not an error and not NULL; NULL comes out
// only when NULL goes in. Conditionals treat a NULL condition as false.
TEST(ExpressionFunctionTest, CastAndConditionals) {
  FakeTable table;
  FillRecord(table);
  // '12abc' becomes 0, not 12, so leading digits do not count. 1.9 is cut to 1, not rounded. 70000
  // is too large for SMALLINT and gives 0, where plain truncation to 16 bits would leave 4464. In
  // IF(Active THEN Small ELSE Qty) the result keeps the 16-bit type of the branch taken, though
  // the other one is 32-bit.
  RunCases(table, {
                      {"CAST('12abc' AS INTEGER)", "int:0"},
                      {"CAST('12' AS INTEGER)", "int:12"},
                      {"CAST(1.9 AS INTEGER)", "int:1"},
                      {"CAST(70000 AS SMALLINT)", "small:0"},
                      {"CAST(Qty AS CHAR(10))", "str:'7'"},
                      {"CAST(Name AS CHAR(3))", "str:'Smi'"},
                      {"CAST(Stamp AS DATE)", "date:2004-03-07"},
                      {"CAST('2004-03-07' AS TIMESTAMP)", "stamp:2004-03-07 00:00"},
                      {"CAST(Amount AS FLOAT)", "float:10.25"},
                      {"CAST(Price AS DECIMAL(10,2))", "bcd:2.5/2"},
                      {"CAST(2 AS BOOLEAN)", "bool:1"},
                      {"CAST(0 AS BOOLEAN)", "bool:0"},
                      {"CAST(Big AS BOOLEAN)", "bool:1"},
                      {"CAST(Amount AS BOOLEAN)", "bool:1"},
                      {"CAST(Small AS BOOLEAN)", "bool:1"},
                      {"CAST('true' AS BOOLEAN)", "bool:1"},
                      {"CAST(City AS INTEGER)", "null"},
                      {"COALESCE(City, 'x')", "str:'x'"},
                      {"COALESCE(Name, 'x')", "str:'Smith'"},
                      {"COALESCE(City, City)", "null"},
                      {"IF(CAST(NULL AS BOOLEAN) THEN 1 ELSE 2)", "int:2"},
                      {"IF(Qty > 1 THEN 1 ELSE 2)", "int:1"},
                      {"IF(Active THEN Small ELSE Qty)", "small:30000"},
                      {"IFNULL(City THEN 1 ELSE 2)", "int:1"},
                      {"IFNULL(Name THEN 1 ELSE 2)", "int:2"},
                      {"IFNULL(NULL, 1, 2)", "int:1"},
                  });
}

TEST(ExpressionFunctionTest, NumberAndDateFunctions) {
  FakeTable table;
  FillRecord(table);
  // FillRecord stores 2.5, on which ABS would have nothing to do.
  table.Set("Price", F64(-2.5));
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Rounding a decimal to one place
  // gives 10.3 but keeps its scale of 2. The week starts on Monday, so a Sunday is day 7, and
  // 2004-03-07 is day 31 + 29 + 7 = 67 of a leap year. Weeks belong to the year that holds most of
  // their days, which puts 2005-01-01 in week 53. A date has hour 0 and a time has year 0, without
  // an error.
  RunCases(table, {
                      {"ABS(Price)", "float:2.5"},
                      {"ABS(-Qty)", "int:7"},
                      {"ABS(-Amount)", "bcd:10.25/2"},
                      {"ABS(Code)", "word:65535"},
                      {"ABS(CAST(NULL AS INTEGER))", "null"},
                      {"ROUND(2.5)", "float:3"},
                      {"ROUND(-2.5)", "float:-3"},
                      {"ROUND(0.0 TO 2)", "float:0"},
                      {"ROUND(1234.5678 TO 2)", "float:1234.57"},
                      {"ROUND(Amount TO 1)", "bcd:10.3/2"},
                      {"ROUND(CAST(NULL AS FLOAT))", "null"},
                      {"EXTRACT(YEAR FROM OrderDate)", "int:2004"},
                      {"EXTRACT(MONTH FROM OrderDate)", "int:3"},
                      {"EXTRACT(DAY FROM Stamp)", "int:7"},
                      {"EXTRACT(DAYOFWEEK FROM OrderDate)", "int:7"},
                      {"EXTRACT(DAYOFYEAR FROM OrderDate)", "int:67"},
                      {"EXTRACT(WEEK FROM OrderDate)", "int:10"},
                      {"EXTRACT(WEEK FROM '2005-01-01')", "int:53"},
                      {"EXTRACT(HOUR FROM Stamp)", "int:17"},
                      {"EXTRACT(MINUTE FROM Stamp)", "int:30"},
                      {"EXTRACT(SECOND FROM Stamp)", "int:15"},
                      {"EXTRACT(HOUR FROM OrderDate)", "int:0"},
                      {"EXTRACT(YEAR FROM StartTime)", "int:0"},
                      {"EXTRACT(HOUR FROM StartTime)", "int:23"},
                      {"EXTRACT(DAYOFWEEK FROM StartTime)", "int:6"},
                      {"EXTRACT(SECOND FROM '10:30:45.900')", "int:45"},
                      {"EXTRACT(YEAR FROM CAST(NULL AS DATE))", "null"},
                  });
}

// LIKE ignores case, unlike = in a column expression: 's_ith' matches 'Smith'. A NULL never
// matches a pattern, so its NOT LIKE is true. In an IN list, however, a NULL member does match a
// NULL value.
TEST(ExpressionFunctionTest, PredicatesAndTableFunctions) {
  FakeTable table;
  FillRecord(table);
  // Aggregates over the single current record return that record's value in its own type, so
  // RUNSUM(Small) is still 16-bit. COUNT(*) gives 1, while COUNT(City) on a NULL column gives NULL
  // and not 0. LASTAUTOINC gets its 41 from the fake table.
  RunCases(table, {
                      {"Name LIKE 'S%h'", "bool:1"},
                      {"Name LIKE 's_ith'", "bool:1"},
                      {"Name LIKE 'x%'", "bool:0"},
                      {"Name NOT LIKE 'x%'", "bool:1"},
                      {"City LIKE 'a%'", "bool:0"},
                      {"City NOT LIKE 'a%'", "bool:1"},
                      {"Qty IN (1, 7, 9)", "bool:1"},
                      {"Qty IN (1, 2)", "bool:0"},
                      {"Qty NOT IN (1, 2)", "bool:1"},
                      {"City IN ('a', NULL)", "bool:1"},
                      {"Qty BETWEEN 7 AND 8", "bool:1"},
                      {"Qty BETWEEN 8 AND 9", "bool:0"},
                      {"Qty NOT BETWEEN 1 AND 5", "bool:1"},
                      {"OrderDate BETWEEN '2004-03-01' AND '2004-03-31'", "bool:1"},
                      {"TEXTSEARCH('mit' IN Name)", "bool:1"},
                      {"TEXTSEARCH('x' IN Name)", "bool:0"},
                      {"TEXTOCCURS('t' IN Notes)", "int:2"},
                      {"LASTAUTOINC('Orders')", "int:41"},
                      {"SUM(Qty)", "int:7"},
                      {"RUNSUM(Small)", "small:30000"},
                      {"MIN(OrderDate)", "date:2004-03-07"},
                      {"AVG(Price)", "float:2.5"},
                      {"MAX(Amount)", "bcd:10.25/2"},
                      {"COUNT(*)", "int:1"},
                      {"COUNT(City)", "null"},
                  });
  // BETWEEN reads the high bound only when the low one holds.
  table.reads.clear();
  // Qty is 7, so the low bound of 8 already fails and Small must not turn up in the log.
  EXPECT_EQ(EvalColumn(table, "Qty BETWEEN 8 AND Small"), "bool:0");
  EXPECT_EQ(table.reads, std::vector<std::string>{"Qty"});
}

// A column's value comes from the host, so evaluating one with a null host has to raise an error
// instead of reading through the pointer.
TEST(ExpressionEvaluatorTest, ColumnWithoutHostRaises) {
  FakeTable table;
  ExpTreeHolder tree(
      CheckedTree("Name", SqlContext(&table, "source columns", StringColumnNames::kNever, false)));
  uint16_t code = 0;
  std::string message = ErrorOf(
      [&] {
        TExpToken* result = EvaluateExpression(*tree.get(), nullptr, nullptr, 0, 0);
        // Only reached if no error is raised; the token would then belong to the caller and has to
        // be given back.
        ReleaseExpToken(result);
      },
      &code);
  EXPECT_EQ(code, MARL_SQLPARSE);
  EXPECT_EQ(message, "Internal error: Column 'Name' specified illegally");

  // A column written as a string constant keeps the text it holds.
  tree.get()->SetFromConstant(true);
  // The value is put into the column token itself. With the flag set above, evaluation takes the
  // text from there and no longer needs a host.
  tree.get()->SetDataString("Name");
  TExpToken* result = EvaluateExpression(*tree.get(), nullptr, nullptr, 0, 0);
  EXPECT_EQ(ShowValue(*result), "str:'Name'");
  // The result is a constant of its own, not the column token from the tree, so releasing it below
  // leaves the tree whole.
  EXPECT_EQ(result->Kind(), kTokenConstant);
  ReleaseExpToken(result);
}

// A checked tree is evaluated once per record, so evaluation must not leave intermediate results
// in it. The expression mixes a function, string joining, a comparison, AND and an IN list to pass
// through several kinds of token.
TEST(ExpressionEvaluatorTest, EvaluationLeavesTheTreeAlone) {
  FakeTable table;
  FillRecord(table);
  ExpTreeHolder tree(
      CheckedTree("UPPER(Name) + 'x' = 'SMITHx' AND Qty IN (1, 7)", FilterContext(table)));
  ExpTreeHolder copy(CopyExpressionTree(tree.get()));
  // Repeating the run would expose state carried over from one evaluation to the next. With
  // 'Smith' and 7 in the record both sides of the AND hold each time.
  for (int i = 0; i < 3; ++i) {
    TExpToken* result = EvaluateExpression(*tree.get(), nullptr, &table, 0, 0);
    EXPECT_EQ(ShowValue(*result), "bool:1");
    // The result has no links into the tree, so the caller can release it alone.
    EXPECT_EQ(result->Left(), nullptr);
    EXPECT_EQ(result->ArgumentCount(), 0);
    ReleaseExpToken(result);
  }
  // The copy was taken before the first run, so any change evaluation made to a token and left
  // there shows as a difference.
  EXPECT_TRUE(TreesEqual(tree.get(), copy.get()));
}

}  // namespace
}  // namespace dorvik::marl

namespace dorvik::marl {
namespace {

using namespace testing;

// A host whose sub-select holds the values 3 and 7, recording the conditions it was given.
class SubSelectHost : public FakeTable {
 public:
  bool SubSelectHasRows(TExpToken& condition) override {
    ++calls;
    // IN and NOT IN both arrive here as a plain equality. The host only answers whether a row
    // matches, and the evaluator does the negation for NOT IN.
    EXPECT_EQ(condition.Code(), kOpEqual);
    EXPECT_EQ(condition.Right()->Kind(), kTokenColumn);  // the evaluated sub-select
    int32_t value = condition.Left()->DataAs<int32_t>();
    // A NULL on the left matches no row, whatever number its bytes still hold.
    return !condition.Left()->IsNull() && (value == 3 || value == 7);
  }
  int calls = 0;
};

// Qty IN (SELECT ...) built by hand: the parser reads sub-selects only for a statement.
ExpTreeHolder InSubSelect(uint8_t code) {
  ExpTreeHolder predicate(AcquireExpToken());
  predicate->SetKind(kTokenPredicate);
  predicate->SetCode(code);
  // The operator's text is not just decoration: the type checker quotes it in its error, as in
  // "between NOT IN operator".
  predicate->SetText(code == kPredInSelect ? "IN" : "NOT IN");
  TExpToken* column = AcquireExpToken();
  column->SetKind(kTokenColumn);
  column->SetColumnName("Qty");
  column->SetText("Qty");
  // Argument 0 is the value looked for and argument 1 the sub-select; both the checker and the
  // evaluator rely on this order.
  predicate->SetArgument(0, column);
  TExpToken* sub_select = AcquireExpToken();
  sub_select->SetKind(kTokenSubSelect);
  sub_select->SetText("SELECT Id FROM Other");
  predicate->SetArgument(1, sub_select);
  return predicate;
}

// The checker cannot know a sub-select's columns by itself, so it asks a callback for them. Here
// the callback stands in for the planner and reports whatever column count and type the test has
// set.
TEST(ExpressionSubSelectTest, CheckedThroughThePlannerAndEvaluatedThroughTheHost) {
  SubSelectHost table;
  FillRecord(table);
  TypeCheckContext context =
      SqlContext(&table, "WHERE or JOIN clause", StringColumnNames::kAlways, true);
  // The callback captures these by reference, so changing them further down alters what the same
  // context reports.
  int columns = 1;
  uint8_t column_type = kExpTypeInteger;
  context.bind_sub_select = [&](TExpToken& sub_select, bool& bound) {
    // The sub-select counts as bound only with exactly one column, since a single value is
    // compared with it.
    bound = columns == 1;
    sub_select.SetDataType(column_type);
    sub_select.SetDataSize(4);
    return columns;
  };
  for (uint8_t code : {kPredInSelect, kPredNotInSelect}) {
    // A new tree for each code, because checking writes types and sizes into the tokens.
    ExpTreeHolder tree = InSubSelect(code);
    CheckExpressionTypes(context, tree.get(), nullptr);
    EXPECT_EQ(tree->DataType(), kExpTypeBoolean);
    TExpToken* result = EvaluateExpression(*tree.get(), nullptr, &table, 0, 0);
    // Qty is 7, which the host has among its rows, so IN is true and NOT IN false.
    EXPECT_EQ(ShowValue(*result), code == kPredInSelect ? "bool:1" : "bool:0");
    ReleaseExpToken(result);
  }
  // One call for each of the two evaluations: the rows are asked for once, and type checking does
  // not touch the host.
  EXPECT_EQ(table.calls, 2);

  columns = 2;
  ExpTreeHolder two = InSubSelect(kPredInSelect);
  EXPECT_EQ(ErrorOf([&] { CheckExpressionTypes(context, two.get(), nullptr); }),
            "More than 1 column for sub-select  specified in WHERE or JOIN clause");
  columns = 1;
  // Back to one column, but a string one. Qty is an integer, so the count passes and the type
  // check is what fails.
  column_type = kExpTypeString;
  ExpTreeHolder mismatch = InSubSelect(kPredNotInSelect);
  EXPECT_EQ(ErrorOf([&] { CheckExpressionTypes(context, mismatch.get(), nullptr); }),
            "Type mismatch between NOT IN operator and expression 'SELECT Id FROM Other' in "
            "WHERE or JOIN clause");
}

TEST(ExpressionSubSelectTest, LastAutoIncOpensItsTableThroughTheCaller) {
  FakeTable table;
  TypeCheckContext context =
      SqlContext(&table, "source columns", StringColumnNames::kQuotedOnly, false);
  std::vector<std::string> opened;
  // Called while types are checked, not during evaluation, so the table's name has to be known
  // from the text alone.
  context.bind_function_table = [&](TExpToken& function, const std::string& name) {
    opened.push_back(name);
    function.SetSourceTable(static_cast<TDataCursor*>(nullptr));
  };
  ExpTreeHolder tree(CheckedTree("IDENT_CURRENT('Orders') + LASTAUTOINC('Lines')", context));
  // One call per function, left operand first. IDENT_CURRENT goes through the same callback as
  // LASTAUTOINC.
  EXPECT_EQ(opened, (std::vector<std::string>{"Orders", "Lines"}));
  TExpToken* result = EvaluateExpression(*tree.get(), nullptr, &table, 0, 0);
  // Both spellings ask the host, which answers 41 for each: 41 + 41 = 82.
  EXPECT_EQ(ShowValue(*result), "int:82");
  ReleaseExpToken(result);
  // Without a host there is no table to ask: 0.
  result = EvaluateExpression(*tree.get(), nullptr, nullptr, 0, 0);
  EXPECT_EQ(ShowValue(*result), "int:0");
  ReleaseExpToken(result);
}

}  // namespace
}  // namespace dorvik::marl

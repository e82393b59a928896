/*
 * Tests the type checker, which walks a parsed expression, refuses operands that do not fit, and
 * rewrites tokens as it goes: strings become columns or dates, and a bare Boolean becomes a
 * comparison. A TypeCheckContext supplies the table, the clause name used in messages, the error
 * code, and the rule for strings that name columns. Most tests are tables of texts run through
 * Check, which folds success and failure into one string, either the tree's dump or the error
 * message. The others inspect tokens directly or call the operand rules without a tree.
 */
#include "engine/expr/expr_typecheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/tests/expr_fixture.h"
#include "engine/expr/value_convert.h"

namespace dorvik::marl {
namespace {

using testing::CheckedTree;
using testing::DumpTree;
using testing::ErrorOf;
using testing::FakeTable;
using testing::FilterContext;

// The dump of the checked tree, or "error: " and the message.
std::string Check(const std::string& text, const TypeCheckContext& context, uint8_t* type = nullptr,
                  int32_t* size = nullptr) {
  std::string dump;
  // The dump, type and size are taken inside the lambda because the tree is released when it ends.
  // If checking throws, none of them is set, so the caller's type and size keep their earlier
  // values.
  std::string error = ErrorOf([&] {
    ExpTreeHolder tree(CheckedTree(text, context));
    dump = DumpTree(tree.get());
    if (type != nullptr) *type = tree->DataType();
    if (size != nullptr) *size = tree->DataSize();
  });
  return error.empty() ? dump : "error: " + error;
}

TEST(ExpressionTypeCheckTest, FilterMismatchMessages) {
  FakeTable table;
  const TypeCheckContext filter = FilterContext(table);
  struct Case {
    const char* text;
    const char* expected;
  };
  // The message describes each operand by its kind: column, constant, function, or expression with
  // its operator. NULL is accepted on the right of a comparison but not on the left. A string
  // facing a date column must be written year first, so '07/03/2004' is refused, while
  // '2004-03-07' becomes a date constant on either side. A bare Active gains "= TRUE", also under
  // NOT and AND, but Active = FALSE is already a comparison and gets no second one.
  const std::vector<Case> cases = {
      {"Qty = 'x'",
       "error: Type mismatch between column 'Qty' and constant 'x' in filter expression"},
      {"NULL = Name",
       "error: Type mismatch between constant 'NULL' and column 'Name' in filter expression"},
      {"Name = NULL", "(= col:Name null)"},
      {"Active > TRUE",
       "error: Type mismatch between column 'Active' and constant 'TRUE' in filter expression"},
      {"Qty + 1 = Name",
       "error: Type mismatch between expression '+' and column 'Name' in filter expression"},
      {"UPPER(Name) = 5",
       "error: Type mismatch between function 'UPPER' and constant '5' in filter expression"},
      {"- Name = 'a'", "error: Type mismatch between '-' operator and 'Name' in filter expression"},
      {"NOT Qty", "error: Type mismatch between 'NOT' operator and 'Qty' in filter expression"},
      {"Nope = 1",
       "error: Invalid column name 'Nope' or table correlation name '' specified in filter "
       "expression"},
      {"OrderDate > '07/03/2004'",
       "error: Date, time, or timestamp expression expected, instead found '07/03/2004' in filter "
       "expression"},
      {"OrderDate > '2004-03-07'", "(> col:OrderDate date:2004-03-07)"},
      {"'2004-03-07' < OrderDate", "(< date:2004-03-07 col:OrderDate)"},
      {"Stamp BETWEEN '2004-03-07' AND '2004-03-08 12:00'",
       "BETWEEN(col:Stamp, stamp:2004-03-07 00:00, stamp:2004-03-08 12:00)"},
      {"OrderDate IN ('2004-03-07', 'x')",
       "error: Date, time, or timestamp expression expected, instead found 'x' in filter "
       "expression"},
      {"Qty IN (1, 'a')",
       "error: Type mismatch between IN operator and expression 'a' in filter expression"},
      {"Qty NOT BETWEEN 1 AND 'z'",
       "error: Type mismatch between NOT BETWEEN operator and expression 'z' in filter expression"},
      {"Qty LIKE 'a%'",
       "error: Type mismatch between LIKE operator and expression 'Qty' in filter expression"},
      {"Name NOT LIKE 5",
       "error: Type mismatch between NOT LIKE operator and expression '5' in filter expression"},
      {"Raw < Raw",
       "error: Type mismatch between column 'Raw' and column 'Raw' in filter expression"},
      {"Active", "(= col:Active bool:1)"},
      {"NOT Active", "(NOT (= col:Active bool:1))"},
      {"Active AND Qty > 1", "(AND (= col:Active bool:1) (> col:Qty int:1))"},
      {"Active = FALSE", "(= col:Active bool:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Check(c.text, filter), c.expected);
  }
}

// The expected outcome is computed, not listed: each text goes through SqlTextToValue directly,
// and the type checker must then accept or refuse it in the same way and store the same bytes.
TEST(ExpressionTypeCheckTest, DateTimeConstantsTakeTheValueAConversionBufferGives) {
  FakeTable table;
  const TypeCheckContext filter = FilterContext(table);
  struct Case {
    const char* column;
    uint8_t type;
    std::string text;
  };
  // Texts longer than a conversion buffer holds are read as far as it holds them.
  const std::string spaces(240, ' ');
  // Besides ordinary good and bad values, some rows test long texts. The padded dates are 250 and
  // 253 characters long, the row of spaces 480, and the padded time 251, so an ending such as
  // "xyz" matters only as far as the buffer reaches it.
  const std::vector<Case> cases = {
      {"OrderDate", kExpTypeDate, "2004-03-07"},
      {"OrderDate", kExpTypeDate, "1-1-1"},
      {"OrderDate", kExpTypeDate, "2004-02-30"},
      {"OrderDate", kExpTypeDate, "x"},
      {"OrderDate", kExpTypeDate, spaces + "2004-03-07"},
      {"OrderDate", kExpTypeDate, spaces + "2004-03-07xyz"},
      {"OrderDate", kExpTypeDate, spaces + spaces},
      {"StartTime", kExpTypeTime, "12:34:56"},
      {"StartTime", kExpTypeTime, "12:34:56.789"},
      {"StartTime", kExpTypeTime, "25:00"},
      {"StartTime", kExpTypeTime, "12:34" + std::string(245, ' ') + "x"},
      {"Stamp", kExpTypeTimestamp, "2004-03-08 12:00"},
      {"Stamp", kExpTypeTimestamp, "2004-03-08"},
      {"Stamp", kExpTypeTimestamp, "2004-03-08 12:00:01.5"},
      {"Stamp", kExpTypeTimestamp, "noon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " '" + c.text + "'");
    // The buffer starts zeroed and at most size - 1 characters are copied, so a zero byte ends the
    // text however long it is.
    std::vector<uint8_t> buffer(kConvertBufferSize, 0);
    std::copy_n(c.text.begin(), std::min<size_t>(c.text.size(), kConvertBufferSize - 1),
                buffer.begin());
    // The conversion happens in the buffer itself: on success the text is replaced by the value,
    // which the checks below then use as the expected bytes.
    const bool converts = SqlTextToValue(buffer.data(), c.type);
    // The constant is tried on both sides of the operator, since the checker has to find the
    // column's type from either direction.
    for (const std::string& text :
         {std::string(c.column) + " = '" + c.text + "'", "'" + c.text + "' < " + c.column}) {
      const std::string error = ErrorOf([&] {
        ExpTreeHolder tree(CheckedTree(text, filter));
        // The two texts put the constant on opposite sides, so it is picked by kind and not by
        // position.
        const TExpToken& constant =
            tree->Left()->Kind() == kTokenConstant ? *tree->Left() : *tree->Right();
        EXPECT_EQ(constant.DataType(), c.type);
        EXPECT_EQ(constant.Kind(), kTokenConstant);
        // Eight bytes are compared whatever the type, enough for a timestamp. For a shorter value
        // such as a date, the bytes behind it must match the buffer too.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, constant.Data().begin()));
        // The rest of the token's data must be zero, so that no part of the original text remains
        // behind the converted value.
        EXPECT_TRUE(std::all_of(constant.Data().begin() + 8, constant.Data().end(),
                                [](uint8_t b) { return b == 0; }));
      });
      if (converts) {
        EXPECT_EQ(error, "");
      } else {
        // Calling rfind with position 0 tests only whether the message starts with this text. The
        // rest quotes the constant, which differs from row to row.
        EXPECT_EQ(error.rfind("Date, time, or timestamp expression expected, instead found '", 0),
                  0u)
            << error;
      }
    }
  }
}

// The same mistake is reported under different codes depending on the context: a filter gives
// MARL_INVALIDFILTER and an SQL clause MARL_SQLPARSE.
TEST(ExpressionTypeCheckTest, ErrorsCarryTheCallersCodeAndNames) {
  FakeTable table;
  uint16_t code = 0;
  ErrorOf([&] { ExpTreeHolder tree(CheckedTree("Qty = 'x'", FilterContext(table))); }, &code);
  EXPECT_EQ(code, MARL_INVALIDFILTER);
  // ErrorOf hands back only the message and the code, so the exception is caught here to reach its
  // table name.
  try {
    ExpTreeHolder tree(CheckedTree("Qty = 'x'", FilterContext(table)));
    // Reached only if checking accepts the text; without it, a missing error would pass unnoticed.
    FAIL();
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorTableName, "Orders");
  }
  TypeCheckContext where =
      testing::SqlContext(&table, "WHERE or JOIN clause", StringColumnNames::kAlways, true);
  ErrorOf([&] { ExpTreeHolder tree(CheckedTree("Qty = 'x'", where)); }, &code);
  EXPECT_EQ(code, MARL_SQLPARSE);
}

TEST(ExpressionTypeCheckTest, StringConstantsNamingColumns) {
  FakeTable table;
  const TypeCheckContext filter = FilterContext(table);
  struct Case {
    const char* text;
    const char* expected;
  };
  // Smith is a column of the fake table as well as a likely value, which makes these rows
  // ambiguous. 'Nobody' names no column and stays a constant. 'Qty' is bound to the column, so 5
  // is checked against an integer and not against a string.
  const std::vector<Case> cases = {
      // Bound to the column Smith first, then turned back into the constant.
      {"Name = 'Smith'", "(= col:Name str:'Smith')"},
      // With the constant on the left, the right side keeps Name as the column.
      {"'Smith' = Name", "(= str:'Smith' col:Name)"},
      // A lone string naming a column is that column.
      {"'Qty' > 5", "(> col:Qty int:5)"},
      {"UPPER(Name) = UPPER('Smith')", "(= UPPER(col:Name) UPPER(str:'Smith'))"},
      {"Name = 'Nobody'", "(= col:Name str:'Nobody')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Check(c.text, filter), c.expected);
  }
}

// In a value position a plain string that happens to match a column name must keep its text;
// otherwise storing the word City would store the contents of the City column.
TEST(ExpressionTypeCheckTest, ValuePositionsBindOnlyQuotedNames) {
  FakeTable table;
  // A select-list item or an UPDATE value: 'City' stays the text a user typed.
  for (const char* clause : {"source columns", "update values"}) {
    SCOPED_TRACE(clause);
    TypeCheckContext context =
        testing::SqlContext(&table, clause, StringColumnNames::kQuotedOnly, false);
    // City is a column of this table, so only the kQuotedOnly rule keeps the text from being
    // bound.
    EXPECT_EQ(Check("'City'", context), "str:'City'");
    EXPECT_EQ(Check("'City' + Name", context), "(+ str:'City' col:Name)");

    // The parser marks a constant written in double quotes: that one names the column.
    ExpTreeHolder quoted(testing::ParseExpressionText("'City'"));
    // The mark is set by hand because the text here uses single quotes. It has to be in place
    // before the check, which reads it to decide whether the string may name a column.
    quoted->SetFromConstant(true);
    // The token is passed by plain pointer, so the binding happens inside the same token: the
    // holder stays valid and the dump below shows the constant turned into a column.
    CheckExpressionTypes(context, quoted.get(), nullptr);
    EXPECT_EQ(DumpTree(quoted.get()), "col:City");
    EXPECT_EQ(quoted->DataType(), kExpTypeString);

    // Two quoted names joined stay the two columns.
    ExpTreeHolder joined(testing::ParseExpressionText("'City' + 'Name'"));
    // Each operand carries its own mark. If only one were set, the other would stay a string, as
    // 'City' does in the unmarked sum above.
    joined->Left()->SetFromConstant(true);
    joined->Right()->SetFromConstant(true);
    CheckExpressionTypes(context, joined.get(), nullptr);
    EXPECT_EQ(DumpTree(joined.get()), "(+ col:City col:Name)");

    // A quoted text that names no column stays a constant.
    ExpTreeHolder unknown(testing::ParseExpressionText("'Town'"));
    unknown->SetFromConstant(true);
    CheckExpressionTypes(context, unknown.get(), nullptr);
    EXPECT_EQ(DumpTree(unknown.get()), "str:'Town'");
    // The mark is cleared when no column is found, so later code sees an ordinary constant.
    EXPECT_FALSE(unknown->FromConstant());
  }
  // Without names in strings (insert values) nothing binds.
  TypeCheckContext insert =
      testing::SqlContext(nullptr, "insert values", StringColumnNames::kNever, false);
  // With kNever the strings are not looked up, so the context can do without a table.
  EXPECT_EQ(Check("'City'", insert), "str:'City'");
}

// Covers the refusals of each function with their exact wording, mixed with a few accepted calls
// that show where the limit lies or how an argument is converted.
TEST(ExpressionTypeCheckTest, FunctionMessages) {
  FakeTable table;
  // The clause name given here is the text that appears in every expected message below.
  const TypeCheckContext context =
      testing::SqlContext(&table, "source columns", StringColumnNames::kAlways, false);
  struct Case {
    const char* text;
    const char* expected;
  };
  // Several rows sit just outside a limit: CHAR lengths 0 and 251 around the range 1 to 250, scale
  // 5 above 4, and 33 decimal places above 32. NULL is refused as the first COALESCE argument but
  // accepted later, and IF needs at least one value that is not NULL. EXTRACT gives a string
  // constant the type its text fits: '10:30' becomes a time of 37800000 milliseconds, that is 10.5
  // hours of 3600000 each.
  const std::vector<Case> cases = {
      {"SUM(Name)",
       "error: SUM aggregate function must contain a numeric, date, time, or timestamp expression "
       "in source columns"},
      {"AVG(Active)",
       "error: AVG aggregate function must contain a numeric, date, time, or timestamp expression "
       "in source columns"},
      {"COUNT(Name)", "COUNT(col:Name)"},
      {"UPPER(Qty)",
       "error: Type mismatch between UPPER function and function argument in source columns"},
      {"LOWER(Price)",
       "error: Type mismatch between LOWER function and function argument in source columns"},
      {"SUBSTRING(Qty FROM 1)",
       "error: Expression argument of SUBSTRING function must be a string or memo in source "
       "columns"},
      {"SUBSTRING(Name FROM 'a')",
       "error: FROM argument of SUBSTRING function must be an integer value in source columns"},
      {"SUBSTRING(Name FROM 1 FOR 2.5)",
       "error: FOR argument of SUBSTRING function must be an integer value in source columns"},
      {"REPLACE('a' WITH 'b' IN Qty)",
       "error: IN argument of REPLACE function must be a string or memo in source columns"},
      {"REPLACE(1 WITH 'b' IN Name)",
       "error: Type mismatch between REPLACE function and search string argument in source "
       "columns"},
      {"REPLACE('a' WITH 2 IN Name)",
       "error: Type mismatch between REPLACE function and replacement string argument in source "
       "columns"},
      {"POS('a' IN Qty)",
       "error: Type mismatch between POS function and IN argument in source columns"},
      {"POS(1 IN Name)",
       "error: Type mismatch between POS function and search string argument in source columns"},
      {"OCCURS('a' IN Qty)",
       "error: Type mismatch between OCCURS function and IN argument in source columns"},
      {"OCCURS(1 IN Name)",
       "error: Type mismatch between OCCURS function and search string argument in source columns"},
      {"TRIM(BOTH 'ab' FROM Name)",
       "error: Trim character argument of TRIM function must be a single character constant in "
       "source columns"},
      {"TRIM(LEADING Name FROM Name)",
       "error: Trim character argument of TRIM function must be a single character constant in "
       "source columns"},
      {"TRIM(TRAILING ' ' FROM Qty)",
       "error: FROM argument of TRIM function must be a string or memo in source columns"},
      {"LENGTH(Qty)",
       "error: Type mismatch between LENGTH function and function argument in source columns"},
      {"CAST(OrderDate AS INTEGER)",
       "error: Type mismatch between column 'OrderDate' and AS argument in source columns"},
      {"CAST(Price AS BOOLEAN)",
       "error: Type mismatch between column 'Price' and AS argument in source columns"},
      {"CAST(Name AS CHAR(251))",
       "error: Length argument must be an integer greater than 0 and less than or equal to 250 in "
       "source columns"},
      {"CAST(Name AS CHAR(0))",
       "error: Length argument must be an integer greater than 0 and less than or equal to 250 in "
       "source columns"},
      {"CAST(Name AS DECIMAL(10,5))",
       "error: Scale argument must be an integer less than or equal to 4 but greater than or equal "
       "to 0 for the BCD data type source columns"},
      {"CAST(Name AS BYTES(0))",
       "error: Length argument must be an integer greater than 0 and less than or equal to 250 in "
       "source columns"},
      {"CAST(NULL AS DATE)", "CAST(null)"},
      {"EXTRACT(YEAR FROM Qty)",
       "error: FROM argument of EXTRACT function must be a date, time, or timestamp in source "
       "columns"},
      {"EXTRACT(YEAR FROM 'x')",
       "error: FROM argument of EXTRACT function must be a date, time, or timestamp in source "
       "columns"},
      {"EXTRACT(HOUR FROM '10:30')", "EXTRACT(time:37800000)"},
      {"EXTRACT(DAY FROM '2004-03-07')", "EXTRACT(date:2004-03-07)"},
      {"EXTRACT(DAY FROM '2004-03-07 10:30')", "EXTRACT(stamp:2004-03-07 10:30)"},
      {"IF(Qty THEN 1 ELSE 2)",
       "error: First expression argument of IF function must be a boolean type in source columns"},
      {"IF(Active THEN 1 ELSE 'x')",
       "error: Type mismatch between IF expression arguments in source columns"},
      {"IF(Active THEN NULL ELSE NULL)",
       "error: At least one of the IF expression arguments in source columns must be a non-NULL "
       "value"},
      {"COALESCE(NULL, Name)",
       "error: Type mismatch between COALESCE expression arguments in source columns"},
      {"COALESCE(Name, NULL)", "COALESCE(col:Name, null)"},
      {"IFNULL(Qty THEN 'a' ELSE 2)",
       "error: Type mismatch between IFNULL expression arguments in source columns"},
      {"ABS(Name)",
       "error: Expression argument of ABS function must be an integer, floating-point, or BCD type "
       "in source columns"},
      {"ROUND(Qty)",
       "error: Expression argument of ROUND function must be a floating-point or BCD type in "
       "source columns"},
      {"ROUND(Price TO 33)",
       "error: Decimal places argument of ROUND function must be an integer constant between 0 and "
       "32 in source columns"},
      {"ROUND(Price TO Qty)",
       "error: Decimal places argument of ROUND function must be an integer constant in source "
       "columns"},
      {"ROUND(Price TO 2)", "ROUND(col:Price, int:2)"},
      {"TEXTSEARCH(1 IN Name)",
       "error: Type mismatch between TEXTSEARCH function and search text function argument in "
       "source columns"},
      {"TEXTSEARCH(City IN Name)",
       "error: TEXTSEARCH search text function argument must be a string constant in source "
       "columns"},
      {"TEXTSEARCH('a' IN 'b')",
       "error: TEXTSEARCH function column argument must be a valid column name in source columns"},
      {"TEXTSEARCH('a' IN Qty)",
       "error: Type mismatch between TEXTSEARCH function and column function argument in source "
       "columns"},
      {"TEXTOCCURS('a' IN Qty)",
       "error: Type mismatch between TEXTOCCURS function and column function argument in source "
       "columns"},
      {"LASTAUTOINC(1)",
       "error: Type mismatch between LASTAUTOINC function and table name function argument in "
       "source columns"},
      {"IDENT_CURRENT(Name)",
       "error: IDENT_CURRENT table name function argument must be a string constant in source "
       "columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Accepted and refused rows share this one comparison, because Check puts "error: " in front
    // of a message and returns a plain dump otherwise.
    EXPECT_EQ(Check(c.text, context), c.expected);
  }
}

// The size matters as much as the type: it is the number of bytes the result takes, as the root
// token reports it after checking.
TEST(ExpressionTypeCheckTest, ResultTypesAndSizes) {
  FakeTable table;
  const TypeCheckContext context =
      testing::SqlContext(&table, "source columns", StringColumnNames::kNever, false);
  struct Case {
    const char* text;
    uint8_t type;
    int32_t size;
  };
  // String sizes include one byte beyond the text, so CHAR(10) gives 11. Joining counts that byte
  // once: Name and City are 21 each, and 21 + 21 - 1 is 41. COALESCE takes its largest argument,
  // here the 41 of City + City. Two small integers add up to a 4-byte integer, while negating one
  // keeps 2 bytes. Integer division gives a float, and BCD mixed with float becomes float. The
  // difference of two dates is an integer, that of two timestamps a float.
  const std::vector<Case> cases = {
      {"Small + Small", kExpTypeInteger, 4},
      {"Small + Big", kExpTypeLargeInt, 8},
      {"Qty + Price", kExpTypeFloat, 8},
      {"Qty + Amount", kExpTypeBcd, 34},
      {"Amount + Price", kExpTypeFloat, 8},
      {"Qty / Qty", kExpTypeFloat, 8},
      {"Qty / Amount", kExpTypeBcd, 34},
      {"OrderDate + 1", kExpTypeDate, 4},
      {"1 + OrderDate", kExpTypeDate, 4},
      {"OrderDate - OrderDate", kExpTypeInteger, 4},
      {"StartTime - StartTime", kExpTypeInteger, 4},
      {"Stamp - Stamp", kExpTypeFloat, 8},
      {"Stamp - OrderDate", kExpTypeInteger, 4},
      {"Stamp + 1", kExpTypeTimestamp, 8},
      {"Name + City", kExpTypeString, 41},
      {"Name + Notes", kExpTypeBlob, 28},
      {"Qty > 1", kExpTypeBoolean, 2},
      {"- Small", kExpTypeSmallInt, 2},
      {"COUNT(*)", kExpTypeInteger, 4},
      {"MAX(OrderDate)", kExpTypeDate, 4},
      {"UPPER(Notes)", kExpTypeBlob, 8},
      {"SUBSTRING(Name FROM 2)", kExpTypeString, 21},
      {"LENGTH(Name)", kExpTypeInteger, 4},
      {"CAST(Qty AS CHAR(10))", kExpTypeString, 11},
      {"CAST(Qty AS VARCHAR(250))", kExpTypeString, 251},
      {"CAST(Name AS SMALLINT)", kExpTypeSmallInt, 2},
      {"CAST(Name AS DECIMAL(10,2))", kExpTypeBcd, 34},
      {"CAST(Name AS BYTES(4))", kExpTypeBytes, 4},
      {"CAST(Name AS MEMO)", kExpTypeBlob, 21},
      {"IF(Active THEN Qty ELSE Small)", kExpTypeInteger, 4},
      {"COALESCE(Name, City + City, 'abc')", kExpTypeString, 41},
      {"ABS(Amount)", kExpTypeBcd, 34},
      {"TEXTOCCURS('a' IN Name)", kExpTypeInteger, 4},
      {"LASTAUTOINC('Orders')", kExpTypeInteger, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t type = 0;
    int32_t size = 0;
    std::string dump = Check(c.text, context, &type, &size);
    // Check does not touch type and size on failure, so this line prints the message itself;
    // otherwise only two puzzling zeros would be reported.
    EXPECT_EQ(dump.rfind("error", 0), std::string::npos) << dump;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
  }
}

// The arguments mirror the expression: operator, left type, left subtype, right subtype, right
// type. The two subtypes sit side by side in the middle, which makes them easy to swap.
TEST(ExpressionTypeCheckTest, OperandTablesAgreeWithTheRules) {
  // A few rows of each table, including the refusals that matter most.
  EXPECT_TRUE(BinaryOperandsValid(kOpEqual, kExpTypeString, 0, 0, kExpTypeUnknown));
  // The unknown type stands on the left here and is refused, although it is accepted on the right.
  // This is the rule that lets Name = NULL pass and turns NULL = Name away.
  EXPECT_FALSE(BinaryOperandsValid(kOpEqual, kExpTypeUnknown, 0, 0, kExpTypeString));
  EXPECT_FALSE(BinaryOperandsValid(kOpEqual, kExpTypeVarBytes, 0, 0, kExpTypeVarBytes));
  EXPECT_TRUE(BinaryOperandsValid(kOpEqual, kExpTypeBlob, kExpSubTypeMemo, 0, kExpTypeString));
  // The subtype decides for blobs: a memo compares with a string, a binary blob does not.
  EXPECT_FALSE(BinaryOperandsValid(kOpEqual, kExpTypeBlob, kExpSubTypeBinary, 0, kExpTypeString));
  EXPECT_TRUE(BinaryOperandsValid(kOpEqual | 128, kExpTypeDate, 0, 0, kExpTypeTimestamp));
  // Booleans can be tested for equality but have no order, which is why Active > TRUE is refused
  // in a filter.
  EXPECT_FALSE(BinaryOperandsValid(kOpLess, kExpTypeBoolean, 0, 0, kExpTypeBoolean));
  EXPECT_TRUE(BinaryOperandsValid(kOpAdd, kExpTypeSmallInt, 0, 0, kExpTypeTime));
  // Dates and times take whole numbers: a small integer plus a time is valid, a float plus a date
  // is not.
  EXPECT_FALSE(BinaryOperandsValid(kOpAdd, kExpTypeFloat, 0, 0, kExpTypeDate));
  EXPECT_TRUE(BinaryOperandsValid(kOpSubtract, kExpTypeTimestamp, 0, 0, kExpTypeTime));
  EXPECT_FALSE(BinaryOperandsValid(kOpSubtract, kExpTypeTime, 0, 0, kExpTypeDate));
  EXPECT_FALSE(BinaryOperandsValid(kOpMultiply, kExpTypeDate, 0, 0, kExpTypeInteger));
  // A money operand on the left keeps its subtype through an addition with an integer.
  EXPECT_EQ(BinaryResultSubType(kOpAdd, kExpTypeFloat, kExpSubTypeMoney, 0, kExpTypeInteger),
            kExpSubTypeMoney);
  // Here money stands on the right of a subtraction and the result loses the subtype. The memo
  // subtype in the next check, by contrast, is taken over from the right operand.
  EXPECT_EQ(BinaryResultSubType(kOpSubtract, kExpTypeFloat, 0, kExpSubTypeMoney, kExpTypeFloat), 0);
  EXPECT_EQ(BinaryResultSubType(kOpAdd, kExpTypeString, 0, kExpSubTypeMemo, kExpTypeBlob),
            kExpSubTypeMemo);
  EXPECT_TRUE(UnaryOperandValid(kOpUnaryPlus, kExpTypeWord));
  EXPECT_FALSE(UnaryOperandValid(kOpNegate, kExpTypeWord));
  // Casting rules are narrower than they may seem: a Boolean may become a large integer but not a
  // float, and a date cannot become a time.
  EXPECT_TRUE(CastAllowed(kExpTypeBoolean, kExpTypeLargeInt));
  EXPECT_FALSE(CastAllowed(kExpTypeBoolean, kExpTypeFloat));
  EXPECT_FALSE(CastAllowed(kExpTypeDate, kExpTypeTime));
  EXPECT_TRUE(CastAllowed(kExpTypeVarBytes, kExpTypeBlob));
}

// A filter made of a lone Boolean function is wrapped as a comparison with TRUE. The root is then
// the comparison, the function moves to its Left, and the links in both directions have to follow
// the move.
TEST(ExpressionTypeCheckTest, WrappedBooleanKeepsItsOperandsLinked) {
  FakeTable table;
  ExpTreeHolder tree(CheckedTree("IF(Active THEN TRUE ELSE FALSE)", FilterContext(table)));
  // These two checks are asserted because the lines after them go through Left, which must not be
  // null.
  ASSERT_EQ(tree->Kind(), kTokenBinary);
  ASSERT_NE(tree->Left(), nullptr);
  EXPECT_EQ(tree->Left()->Kind(), kTokenFunction);
  EXPECT_EQ(tree->Left()->Parent(), tree.get());
  // The argument must point to the function at its new place, not to the root that the function
  // token was before wrapping.
  EXPECT_EQ(tree->Left()->GetArgument(0)->Parent(), tree->Left());
  EXPECT_EQ(tree->Right()->Text(), "True");
}

}  // namespace
}  // namespace dorvik::marl

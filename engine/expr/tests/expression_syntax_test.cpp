/*
 * Checks the parts of the expression grammar that depend on keywords: functions, aggregates,
 * constants and SQL data types, with the error messages they raise. Table cases are parsed, dumped
 * to a string and compared, and a text without an error must be read to its end. Other tests call
 * the parser step by step to look at token fields, at the reuse of pooled tokens and at where a
 * data type stops. Tests of the current date and time hold the clock at a fixed moment so that
 * their results can be calculated in advance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/tests/expression_dump.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using testing::DumpTree;
using testing::ParseText;

// Everything optional that these tests need; parameters and sub-selects are absent. A case with 0
// can still use the ordinary functions, since only aggregates need a flag.
constexpr int kColumn = kParseAggregates | kParseAllColumns | kParseExtendedPredicates;

// There is no field for a stopping token, because a text that parses here is expected to be used
// up completely.
struct Case {
  const char* text;
  int flags;
  const char* dump;  // the tree, or "error: " and the message
};

// No owner is passed to ParseText, so these tables hold no ? and no sub-select. The context phrase
// ends up at the end of the error messages.
void RunCases(const std::vector<Case>& cases, const char* context = "SQL statement") {
  for (const Case& c : cases) {
    testing::ParseOutcome outcome = ParseText(c.text, c.flags, context);
    EXPECT_EQ(outcome.dump, c.dump) << "text: " << c.text;
    // The prefix test skips the check on the rest after an error, when parsing stopped in the
    // middle of the text. Without an error anything left unread fails the case, so a function that
    // ends too early can't go unnoticed.
    if (outcome.dump.rfind("error: ", 0) != 0) {
      EXPECT_EQ(outcome.rest, "") << "text: " << c.text;
    }
  }
}

// Dumps show the function name in upper case, then in brackets the result type if the token has
// one, then the arguments in the order of the text. ROUND(2.5 TO 2) has float from its operand,
// while ROUND(a) over a column shows no type. Words such as FROM, WITH and IN only separate
// arguments and leave no node.
TEST(ExpressionSyntaxTest, EveryFunctionKeywordIsRecognised) {
  // IF and IFNULL take either commas or THEN and ELSE, and both forms give the same tree. The unit
  // of EXTRACT and the side of TRIM are part of the function's own token, not arguments, so they
  // appear in the name of the dump. The length or precision of a CAST follows the value as further
  // arguments. An aggregate inside another one is accepted at this stage.
  RunCases({
      {"SUM(a)", kColumn, "SUM(col:a)"},
      {"RunSum(a + 1)", kColumn, "RUNSUM((+ col:a integer:1))"},
      {"COUNT(a)", kColumn, "COUNT(col:a)"},
      {"count(*)", kColumn, "COUNT(col:*)"},
      {"MIN(a)", kColumn, "MIN(col:a)"},
      {"MAX(a)", kColumn, "MAX(col:a)"},
      {"AVG(a)", kColumn, "AVG(col:a)"},
      {"SUM(SUM(a))", kColumn, "SUM(SUM(col:a))"},
      {"UPPER(Name)", 0, "UPPER[string](col:Name)"},
      {"lower(Name || 'x')", 0, "LOWER[string]((+ col:Name string:'x'))"},
      {"LENGTH(Name)", 0, "LENGTH[integer](col:Name)"},
      {"SUBSTRING(Name FROM 2)", 0, "SUBSTRING[string](col:Name, integer:2)"},
      {"SUBSTRING(Name FROM 2 FOR n + 1)", 0,
       "SUBSTRING[string](col:Name, integer:2, (+ col:n integer:1))"},
      {"REPLACE('a' WITH 'bb' IN Name)", 0, "REPLACE[string](string:'a', string:'bb', col:Name)"},
      {"POS('na' IN Name)", 0, "POS[integer](string:'na', col:Name)"},
      {"OCCURS('na' IN Name)", 0, "OCCURS[integer](string:'na', col:Name)"},
      {"CAST(Total AS INTEGER)", 0, "CAST[integer](col:Total)"},
      {"CAST(Total AS DECIMAL(10))", 0, "CAST[bcd](col:Total, integer:10)"},
      {"CAST(Total AS DECIMAL(10, 2))", 0, "CAST[bcd](col:Total, integer:10, integer:2)"},
      {"CAST(x AS CHAR(20))", 0, "CAST[string](col:x, integer:20)"},
      {"TRIM(LEADING ' ' FROM Name)", 0, "TRIM LEADING[string](string:' ', col:Name)"},
      {"TRIM(TRAILING '*' FROM Name)", 0, "TRIM TRAILING[string](string:'*', col:Name)"},
      {"TRIM(BOTH ' ' FROM Name)", 0, "TRIM BOTH[string](string:' ', col:Name)"},
      {"TRIM(BOTH (' ') FROM Name)", 0, "TRIM BOTH[string](string:' ', col:Name)"},
      {"EXTRACT(YEAR FROM d)", 0, "EXTRACT YEAR[integer](col:d)"},
      {"EXTRACT(month FROM d)", 0, "EXTRACT MONTH[integer](col:d)"},
      {"EXTRACT(WEEK FROM d)", 0, "EXTRACT WEEK[integer](col:d)"},
      {"EXTRACT(DAY FROM d)", 0, "EXTRACT DAY[integer](col:d)"},
      {"EXTRACT(DAYOFWEEK FROM d)", 0, "EXTRACT DAYOFWEEK[integer](col:d)"},
      {"EXTRACT(DAYOFYEAR FROM d)", 0, "EXTRACT DAYOFYEAR[integer](col:d)"},
      {"EXTRACT(HOUR FROM '10:30')", 0, "EXTRACT HOUR[integer](string:'10:30')"},
      {"EXTRACT(MINUTE FROM d)", 0, "EXTRACT MINUTE[integer](col:d)"},
      {"EXTRACT(SECOND FROM d)", 0, "EXTRACT SECOND[integer](col:d)"},
      {"ABS(-a)", 0, "ABS((NEG col:a))"},
      {"ROUND(a)", 0, "ROUND(col:a)"},
      {"ROUND(2.5 TO 2)", 0, "ROUND[float](float:2.5, integer:2)"},
      {"IF(a > 1, 'x', 'y')", 0, "IF((> col:a integer:1), string:'x', string:'y')"},
      {"IF(a > 1 THEN 'x' ELSE 'y')", 0, "IF((> col:a integer:1), string:'x', string:'y')"},
      {"IF(Name LIKE 'A%' THEN 1 ELSE 0)", 0,
       "IF((LIKE col:Name string:'A%'), integer:1, integer:0)"},
      {"IFNULL(a, 1, 2)", 0, "IFNULL(col:a, integer:1, integer:2)"},
      {"IFNULL(a THEN 1 ELSE 2)", 0, "IFNULL(col:a, integer:1, integer:2)"},
      {"COALESCE(a)", 0, "COALESCE(col:a)"},
      {"COALESCE(a, b, 'x')", 0, "COALESCE(col:a, col:b, string:'x')"},
      {"TEXTSEARCH('red car' IN Notes)", 0, "TEXTSEARCH[boolean](string:'red car', col:Notes)"},
      {"TEXTOCCURS('red' IN Notes)", 0, "TEXTOCCURS[word](string:'red', col:Notes)"},
      {"LASTAUTOINC('Orders')", 0, "LASTAUTOINC[integer](string:'Orders')"},
      {"IDENT_CURRENT(Orders)", 0, "IDENT_CURRENT[integer](col:Orders)"},
      {"MYFUNC(1)", 0, "error: Unknown or unexpected function 'MYFUNC' found in SQL statement"},
  });
}

// The token text keeps the spelling of the source, upper or Round, although the dumps print upper
// case. Code that needs to know the function therefore can't compare the text exactly.
TEST(ExpressionSyntaxTest, FunctionTokensKeepTheKeywordAsWrittenAndRoundCopiesItsOperand) {
  TExpressionParser parser;
  // Two complete calls in a row: each ParsePrimary reads up to and including the closing
  // parenthesis and leaves the parser on the next function.
  parser.SetText("upper(Name) Round(1.5 TO 1)");
  parser.NextToken();
  TExpToken* upper = parser.ParsePrimary(0);
  EXPECT_EQ(upper->Text(), "upper");
  EXPECT_EQ(upper->Kind(), kTokenFunction);
  EXPECT_TRUE(IsUpperOfColumn(upper));
  TExpToken* round = parser.ParsePrimary(0);
  EXPECT_EQ(round->Text(), "Round");
  // ROUND has no fixed result type. It takes type and size from its first operand, here the float
  // constant 1.5 with 8 bytes, and the number of digits after TO has no part in that.
  EXPECT_EQ(round->DataType(), kExpTypeFloat);
  EXPECT_EQ(round->DataSize(), 8);
  FreeExpressionTree(upper);
  FreeExpressionTree(round);
}

// The condition of IF switches extended predicates on by itself, so LIKE works there even with
// flags 0. The first argument of IFNULL keeps the caller's flags, and the same LIKE is refused. In
// the last case the value b ends before LIKE, so the complaint is about the missing ELSE or comma
// and not about the predicate.
TEST(ExpressionSyntaxTest, IfAllowsExtendedPredicatesWhileIfNullFollowsTheContext) {
  RunCases({
      {"IF(Name LIKE 'A%' THEN 1 ELSE 0)", 0,
       "IF((LIKE col:Name string:'A%'), integer:1, integer:0)"},
      {"IFNULL(Name LIKE 'A%', 1, 0)", 0,
       "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in SQL "
       "statement"},
      // The value arguments are Sums: a predicate there is not allowed even inside IF.
      {"IF(a = 1, b LIKE 'x', 0)", kParseExtendedPredicates,
       "error: ELSE keyword or comma expected after second IF function argument, instead found "
       "'LIKE' in SQL statement"},
  });
}

// Count is a keyword even without a parenthesis after it, and the flag is checked before the
// parenthesis: Count > 5 reports a forbidden aggregate, not a missing parenthesis. A column of
// that name has to be written in brackets.
TEST(ExpressionSyntaxTest, AggregatesNeedTheirFlag) {
  RunCases(
      {
          {"SUM(a)", 0, "error: Aggregate functions are not allowed in WHERE or JOIN clause"},
          {"Count > 5", kParseExtendedPredicates,
           "error: Aggregate functions are not allowed in WHERE or JOIN clause"},
          {"[Count] > 5", kParseExtendedPredicates, "(> col:Count integer:5)"},
      },
      "WHERE or JOIN clause");
}

TEST(ExpressionSyntaxTest, ConstantKeywords) {
  // 2004-03-07 17:30:15.250, a Sunday.
  ScopedClockOverride clock(EncodeDateTime(2004, 3, 7, 17, 30, 15, 250));
  // The encoded date counts from another starting day, and kDateDelta moves it to the parser's
  // count, in which 1 January of year 1 is day 1. 7 March 2004 becomes day 731647.
  const int32_t day = static_cast<int32_t>(EncodeDate(2004, 3, 7) + kDateDelta);
  // Milliseconds since midnight: 17:30 is 1050 minutes, with the 15 seconds that makes 63015
  // seconds, and with the 250 milliseconds 63015250.
  const int32_t msecs = ((17 * 60 + 30) * 60 + 15) * 1000 + 250;
  // A timestamp is the day count in milliseconds plus the time of day. The day is widened first
  // because the product, about 63 million million, doesn't fit in 32 bits.
  const std::string timestamp = std::to_string(static_cast<int64_t>(day) * kMSecsPerDay + msecs);
  // The strings behind these c_str() pointers are temporaries that live until the whole call has
  // ended, so RunCases can read them. Moving the table into a named variable would leave the
  // pointers dangling. The three CURRENT_ functions may be written with or without empty
  // parentheses, and a comment between them still counts as empty.
  RunCases({
      {"TRUE", 0, "boolean:1"},
      {"False", 0, "boolean:0"},
      {"NULL", 0, "null"},
      {"CURRENT_DATE", 0, ("date:" + std::to_string(day)).c_str()},
      {"current_date()", 0, ("date:" + std::to_string(day)).c_str()},
      {"CURRENT_DATE ( /* empty */ )", 0, ("date:" + std::to_string(day)).c_str()},
      {"CURRENT_TIME", 0, ("time:" + std::to_string(msecs)).c_str()},
      {"CURRENT_TIME()", 0, ("time:" + std::to_string(msecs)).c_str()},
      {"CURRENT_TIMESTAMP", 0, ("timestamp:" + timestamp).c_str()},
      {"CURRENT_TIMESTAMP()", 0, ("timestamp:" + timestamp).c_str()},
      {"CURRENT_DATE( 1 )", 0,
       "error: Right parentheses expected after first CURRENT_DATE function parentheses, "
       "instead found '1' in SQL statement"},
      {"CURRENT_TIME(", 0,
       "error: Right parentheses expected after first CURRENT_TIME function parentheses, "
       "instead found '' in SQL statement"},
      {"current_timestamp(x)", 0,
       "error: Right parentheses expected after first CURRENT_TIMESTAMP function parentheses, "
       "instead found 'x' in SQL statement"},
  });
  // 1 January of year 1 is day 1.
  EXPECT_EQ(static_cast<int32_t>(EncodeDate(1, 1, 1) + kDateDelta), 1);
}

// A keyword must match over its whole length, ignoring the case of ASCII letters: one letter more,
// one less or a different one makes the word a column. Brackets also turn a keyword into a column,
// while double quotes turn it into a string. A keyword that needs a parenthesis doesn't fall back
// to a column when there is none, so abs x is an error.
TEST(ExpressionSyntaxTest, NamesCloseToAnOperandKeywordAreColumns) {
  // The literals with accented letters are split because a hex escape takes every hex digit that
  // follows: in "\xA4BS" the B would become part of the escape. The names themselves check that
  // the bytes of a letter outside ASCII are never taken for a plain letter, even if the length of
  // the word in bytes equals that of a keyword.
  RunCases({
      {"CURRENT_TIMESTAMPS", 0, "col:CURRENT_TIMESTAMPS"},
      {"CURRENT_TIMESTAM", 0, "col:CURRENT_TIMESTAM"},
      {"Current_Timestamp_And_A_Much_Longer_Name", 0,
       "col:Current_Timestamp_And_A_Much_Longer_Name"},
      {"TRUEX", 0, "col:TRUEX"},
      {"nul", 0, "col:nul"},
      {"SUMS", kColumn, "col:SUMS"},
      {"\xC3\xA4"
       "BS",
       0,
       "col:\xC3\xA4"
       "BS"},
      {"[NULL]", 0, "col:NULL"},
      {"\"TRUE\"", 0, "string:'TRUE'"},
      {"Ident_Current(T)", 0, "IDENT_CURRENT[integer](col:T)"},
      {"nUlL", 0, "null"},
      // The length and both end letters of a keyword, or all but one of them.
      {"LastContact", 0, "col:LastContact"},
      {"LastAutoIncC", 0, "col:LastAutoIncC"},
      {"LASTAUTOINX", 0, "col:LASTAUTOINX"},
      {"lASTAUTOINc(T)", 0, "LASTAUTOINC[integer](col:T)"},
      {"MAXIMUM", kColumn, "col:MAXIMUM"},
      {"Mix", kColumn, "col:Mix"},
      {"mAx(a)", kColumn, "MAX(col:a)"},
      {"CURRENT_DATA", 0, "col:CURRENT_DATA"},
      {"Cast_", 0, "col:Cast_"},
      {"_CAST", 0, "col:_CAST"},
      {"\xC3\xA4"
       "F",
       0,
       "col:\xC3\xA4"
       "F"},
      {"I\xC3\x86", 0, "col:I\xC3\x86"},
      {"abs x", 0,
       "error: Left parentheses expected after ABS keyword, instead found 'x' in SQL statement"},
      {"ident_current x", 0,
       "error: Left parentheses expected after IDENT_CURRENT keyword, instead found 'x' in SQL "
       "statement"},
  });
}

TEST(ExpressionSyntaxTest, TokenTextsAreTheirOwnWhateverTheirTokensHeldBefore) {
  // Tokens come back from the pool with the room of their last text: a short text after a long
  // one, and a long one after a short one, are each held whole and alone.
  InitExpTokenPool();
  const std::string long_text(300, 'q');
  // The second round can be served with tokens that the first one freed, so a token may come back
  // with room left from a text of another length.
  for (int round = 0; round < 2; ++round) {
    TExpressionParser parser;
    // Long, short, long and short again: a constant of 300 letters, the constant ab, a column of
    // 300 letters and a small comparison.
    parser.SetText("'" + long_text + "' 'ab' " + long_text + " x = 'ab'");
    parser.NextToken();
    TExpToken* long_constant = parser.ParsePrimary(0);
    TExpToken* short_constant = parser.ParsePrimary(0);
    TExpToken* long_column = parser.ParsePrimary(0);
    // ParseComparison reads x = 'ab' as one tree. ParsePrimary would stop after x.
    TExpToken* comparison = parser.ParseComparison(0);
    // All the tokens are still alive here, so two that shared the same room would show the wrong
    // text in one of these checks.
    EXPECT_EQ(long_constant->Text(), long_text);
    EXPECT_EQ(short_constant->Text(), "ab");
    EXPECT_EQ(long_column->Text(), long_text);
    // The column name has a limited length and is cut at kTokenNameMax, while the token text keeps
    // all 300 letters.
    EXPECT_EQ(long_column->ColumnName(), long_text.substr(0, kTokenNameMax));
    EXPECT_EQ(comparison->Text(), "=");
    EXPECT_EQ(DumpTree(comparison), "(= col:x string:'ab')");
    // Freed only after the last check, since a token given back too early could be handed out
    // again and overwritten.
    for (TExpToken* token : {long_constant, short_constant, long_column, comparison}) {
      FreeExpressionTree(token);
    }
  }
}

// Sizes belong to the type and not to the text: a boolean takes 2 bytes whether it is written true
// or false, and a time takes 4.
TEST(ExpressionSyntaxTest, ConstantTokenFields) {
  TExpressionParser parser;
  parser.SetText("true null current_time");
  parser.NextToken();
  TExpToken* yes = parser.ParsePrimary(0);
  EXPECT_EQ(yes->Kind(), kTokenConstant);
  EXPECT_EQ(yes->DataSize(), 2);
  EXPECT_EQ(yes->Text(), "true");
  TExpToken* none = parser.ParsePrimary(0);
  EXPECT_TRUE(none->IsNull());
  // A null constant has no type of its own, so code that picks a type from an operand has to be
  // ready for kExpTypeUnknown.
  EXPECT_EQ(none->DataType(), kExpTypeUnknown);
  TExpToken* time = parser.ParsePrimary(0);
  EXPECT_EQ(time->DataSize(), 4);
  for (TExpToken* token : {yes, none, time}) FreeExpressionTree(token);
}

// Several keywords lead to one type: INTEGER, INT and AUTOINC all give an integer, and CHAR,
// CHARACTER and VARCHAR a string. What sets AUTOINC, MONEY or MEMO apart is kept in the subtype.
// The length is required for strings and bytes, but optional for DECIMAL, NUMERIC and FLOAT.
TEST(ExpressionSyntaxTest, EveryDataTypeKeywordIsRecognised) {
  struct TypeCase {
    const char* text;
    uint8_t data_type;
    // Here 0 means that the keyword leaves the subtype alone, except for a BLOB with arguments,
    // where 0 is the value really expected.
    uint8_t sub_type;
    const char* arguments;  // dumps of arguments 1 and 2
  };
  const TypeCase cases[] = {
      {"SMALLINT", kExpTypeSmallInt, 0, "_ _"},
      {"WORD", kExpTypeWord, 0, "_ _"},
      {"INTEGER", kExpTypeInteger, 0, "_ _"},
      {"int", kExpTypeInteger, 0, "_ _"},
      {"LARGEINT", kExpTypeLargeInt, 0, "_ _"},
      {"AUTOINC", kExpTypeInteger, kExpSubTypeAutoInc, "_ _"},
      {"DECIMAL", kExpTypeBcd, 0, "_ _"},
      {"DECIMAL(10)", kExpTypeBcd, 0, "integer:10 _"},
      {"NUMERIC(10, 2)", kExpTypeBcd, 0, "integer:10 integer:2"},
      {"FLOAT", kExpTypeFloat, 0, "_ _"},
      {"FLOAT(15)", kExpTypeFloat, 0, "integer:15 _"},
      {"FLOAT(15, 2)", kExpTypeFloat, 0, "integer:15 integer:2"},
      {"MONEY", kExpTypeFloat, kExpSubTypeMoney, "_ _"},
      {"CHARACTER(5)", kExpTypeString, 0, "integer:5 _"},
      {"CHAR(5)", kExpTypeString, 0, "integer:5 _"},
      {"VarChar(40)", kExpTypeString, 0, "integer:40 _"},
      {"BYTES(8)", kExpTypeBytes, 0, "integer:8 _"},
      {"VARBYTES(8)", kExpTypeBytes, 0, "integer:8 _"},
      {"BINARY(8)", kExpTypeBytes, 0, "integer:8 _"},
      {"VARBINARY(8)", kExpTypeBytes, 0, "integer:8 _"},
      {"DATE", kExpTypeDate, 0, "_ _"},
      {"TIME", kExpTypeTime, 0, "_ _"},
      {"TIMESTAMP", kExpTypeTimestamp, 0, "_ _"},
      {"BOOLEAN", kExpTypeBoolean, 0, "_ _"},
      {"BOOL", kExpTypeBoolean, 0, "_ _"},
      {"BIT", kExpTypeBoolean, 0, "_ _"},
      {"BLOB", kExpTypeBlob, kExpSubTypeBinary, "_ _"},
      {"BLOB(512, 1)", kExpTypeBlob, 0, "integer:512 integer:1"},
      {"LONGVARBINARY", kExpTypeBlob, kExpSubTypeBinary, "_ _"},
      {"LONGVARCHAR", kExpTypeBlob, kExpSubTypeMemo, "_ _"},
      {"MEMO", kExpTypeBlob, kExpSubTypeMemo, "_ _"},
      {"GRAPHIC", kExpTypeBlob, kExpSubTypeGraphic, "_ _"},
  };
  for (const TypeCase& c : cases) {
    TExpressionParser parser;
    parser.SetErrorContext(MARL_SQLPARSE, "", "", "table column");
    // NOT NULL follows the type as it would in a column definition. It gives the parser something
    // to stop at, so the last check can show that the type took its own words and no more.
    parser.SetText(std::string(c.text) + " NOT NULL");
    parser.NextToken();
    // The holder frees the token and the arguments attached to it, also when an ASSERT or an
    // exception ends the loop early.
    ExpTreeHolder token(AcquireExpToken());
    token->SetSubType(99);  // "unchanged" keeps what the token had
    parser.ParseDataType(token.get(), 0, false);
    EXPECT_EQ(token->DataType(), c.data_type) << c.text;
    // Turns the table's 0 into the value that the token should hold. SMALLINT has 0 and no
    // arguments, so the 99 set above must have survived. MEMO expects its own subtype. BLOB(512,
    // 1) expects a true 0, which means that it did overwrite the 99.
    uint8_t expected_sub_type =
        c.sub_type == 0 && std::string(c.text).rfind("BLOB(", 0) != 0 ? 99 : c.sub_type;
    EXPECT_EQ(token->SubType(), expected_sub_type) << c.text;
    // Argument 0 is kept free for the value to be converted: in CAST(Total AS DECIMAL(10, 2))
    // Total goes there, and 10 and 2 are arguments 1 and 2. A type read by itself must not fill
    // it.
    EXPECT_EQ(token->GetArgument(0), nullptr) << c.text;
    // A missing argument dumps as an underscore, so DECIMAL(10) gives "integer:10 _".
    EXPECT_EQ(DumpTree(token->GetArgument(1)) + " " + DumpTree(token->GetArgument(2)), c.arguments)
        << c.text;
    EXPECT_TRUE(parser.IsKeyword("NOT")) << c.text;
  }
}

// The last argument of ParseDataType says whether the type may be missing. With true, a text that
// doesn't start with a type keyword leaves both the token and the position untouched. [INTEGER] is
// such a text, because a name in brackets is never a keyword.
TEST(ExpressionSyntaxTest, OptionalDataTypeReadsNothingWithoutAKeyword) {
  TExpressionParser parser;
  parser.SetText("[INTEGER], x");
  parser.NextToken();
  ExpTreeHolder token(AcquireExpToken());
  parser.ParseDataType(token.get(), 0, true);
  EXPECT_EQ(token->DataType(), 0);
  EXPECT_TRUE(parser.IsToken(kLexBracketedName));
  // The parser still stands on the same name, and now the type is required, so the same text
  // raises an error.
  EXPECT_THROW(parser.ParseDataType(token.get(), 0, false), EMarlEngineError);
}

// Messages name the function or type in upper case however it was written, so ifnull is reported
// as IFNULL and Numeric as NUMERIC. The symbol found instead is quoted as in the text but without
// its brackets or quotes, and the end of the text appears as ''. Callers may show these messages
// to users, so a change in wording has to be made here too.
TEST(ExpressionSyntaxTest, EveryMessageOfTheFunctionsAndDataTypes) {
  // Where parsing stops depends on what an argument may be. IDENT_CURRENT takes a single operand,
  // so the + in t + 1 is already unexpected, while LOWER accepts a whole sum. The separators
  // aren't interchangeable either: SUBSTRING and REPLACE insist on their words and refuse a comma.
  // BLOB may stand alone, but once its parenthesis is open both arguments are required, so
  // BLOB(512) asks for a comma, whereas DECIMAL(10) is complete.
  RunCases({
      {"SUM a", kColumn,
       "error: Left parentheses expected after aggregate function 'SUM', instead found 'a' in "
       "SQL statement"},
      {"sum(a b)", kColumn,
       "error: Right parentheses expected after aggregate sum function argument, instead found "
       "'b' in SQL statement"},
      {"UPPER Name", 0,
       "error: Left parentheses expected after UPPER keyword, instead found 'Name' in SQL "
       "statement"},
      {"ifnull", 0,
       "error: Left parentheses expected after IFNULL keyword, instead found '' in SQL "
       "statement"},
      {"UPPER(a, b)", 0,
       "error: Right parentheses expected after UPPER function argument, instead found ',' in "
       "SQL statement"},
      {"LOWER(a b)", 0,
       "error: Right parentheses expected after LOWER function argument, instead found 'b' in "
       "SQL statement"},
      {"LENGTH(a b)", 0,
       "error: Right parentheses expected after LENGTH function argument, instead found 'b' in "
       "SQL statement"},
      {"ABS(a b)", 0,
       "error: Right parentheses expected after ABS function argument, instead found 'b' in "
       "SQL statement"},
      {"TEXTSEARCH('a' IN b c)", 0,
       "error: Right parentheses expected after TEXTSEARCH function argument, instead found "
       "'c' in SQL statement"},
      {"TEXTOCCURS('a' IN b c)", 0,
       "error: Right parentheses expected after TEXTOCCURS function argument, instead found "
       "'c' in SQL statement"},
      {"LASTAUTOINC(t c)", 0,
       "error: Right parentheses expected after LASTAUTOINC function argument, instead found "
       "'c' in SQL statement"},
      {"IDENT_CURRENT(t + 1)", 0,
       "error: Right parentheses expected after IDENT_CURRENT function argument, instead found "
       "'+' in SQL statement"},
      {"SUBSTRING(a FROM 1 FOR 2 3)", 0,
       "error: Right parentheses expected after SUBSTRING function arguments, instead found "
       "'3' in SQL statement"},
      {"REPLACE(a WITH b IN c d)", 0,
       "error: Right parentheses expected after REPLACE function arguments, instead found 'd' "
       "in SQL statement"},
      {"POS(a IN b c)", 0,
       "error: Right parentheses expected after POS function arguments, instead found 'c' in "
       "SQL statement"},
      {"OCCURS(a IN b c)", 0,
       "error: Right parentheses expected after OCCURS function arguments, instead found 'c' "
       "in SQL statement"},
      {"CAST(a AS INTEGER c)", 0,
       "error: Right parentheses expected after CAST function arguments, instead found 'c' in "
       "SQL statement"},
      {"TRIM(BOTH 'x' FROM a b)", 0,
       "error: Right parentheses expected after TRIM function arguments, instead found 'b' in "
       "SQL statement"},
      {"EXTRACT(YEAR FROM a b)", 0,
       "error: Right parentheses expected after EXTRACT function arguments, instead found 'b' "
       "in SQL statement"},
      {"ROUND(a TO 2 3)", 0,
       "error: Right parentheses expected after ROUND function arguments, instead found '3' in "
       "SQL statement"},
      {"IF(a, b, c d)", 0,
       "error: Right parentheses expected after IF function arguments, instead found 'd' in "
       "SQL statement"},
      {"IFNULL(a, b, c d)", 0,
       "error: Right parentheses expected after IFNULL function arguments, instead found 'd' in "
       "SQL statement"},
      {"COALESCE(a b)", 0,
       "error: Expected right parentheses after COALESCE expression arguments, instead found "
       "'b' in SQL statement"},
      {"SUBSTRING(a, 1)", 0,
       "error: FROM keyword expected after first SUBSTRING function argument, instead found "
       "',' in SQL statement"},
      {"REPLACE(a IN b)", 0,
       "error: WITH keyword expected after first REPLACE function argument, instead found 'IN' "
       "in SQL statement"},
      {"REPLACE(a WITH b, c)", 0,
       "error: IN keyword expected after second REPLACE function argument, instead found ',' "
       "in SQL statement"},
      {"POS(a, b)", 0,
       "error: IN keyword expected after first POS function argument, instead found ',' in SQL "
       "statement"},
      {"OCCURS(a, b)", 0,
       "error: IN keyword expected after first OCCURS function argument, instead found ',' in "
       "SQL statement"},
      {"CAST(a INTEGER)", 0,
       "error: AS keyword expected after first CAST function argument, instead found 'INTEGER' "
       "in SQL statement"},
      {"TRIM(' ' FROM a)", 0,
       "error: LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found ' "
       "' in SQL statement"},
      {"TRIM(BOTH ' ' IN a)", 0,
       "error: FROM keyword expected after second TRIM function argument, instead found 'IN' "
       "in SQL statement"},
      {"EXTRACT(QUARTER FROM a)", 0,
       "error: YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword "
       "expected after EXTRACT keyword, instead found 'QUARTER' in SQL statement"},
      {"EXTRACT(YEAR a)", 0,
       "error: FROM keyword expected after second EXTRACT function argument, instead found 'a' "
       "in SQL statement"},
      {"IF(a b)", 0,
       "error: THEN keyword or comma expected after first IF function argument, instead found "
       "'b' in SQL statement"},
      {"IF(a, b c)", 0,
       "error: ELSE keyword or comma expected after second IF function argument, instead found "
       "'c' in SQL statement"},
      {"IFNULL(a b)", 0,
       "error: THEN keyword or comma expected after first IFNULL function argument, instead "
       "found 'b' in SQL statement"},
      {"IFNULL(a, b c)", 0,
       "error: ELSE keyword or comma expected after second IFNULL function argument, instead "
       "found 'c' in SQL statement"},
      {"TEXTSEARCH(a, b)", 0,
       "error: IN keyword expected after first TEXTSEARCH function argument, instead found ',' "
       "in SQL statement"},
      {"TEXTOCCURS(a, b)", 0,
       "error: IN keyword expected after first TEXTOCCURS function argument, instead found ',' "
       "in SQL statement"},
      {"CAST(a AS VARIANT)", 0,
       "error: SQL data type keyword expected, instead found 'VARIANT' in SQL statement"},
      {"CAST(a AS [INTEGER])", 0,
       "error: SQL data type keyword expected, instead found 'INTEGER' in SQL statement"},
      {"CAST(x AS CHAR)", 0,
       "error: Left parentheses expected after CHAR data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS character)", 0,
       "error: Left parentheses expected after CHARACTER data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS varchar 5)", 0,
       "error: Left parentheses expected after VARCHAR data type, instead found '5' in SQL "
       "statement"},
      {"CAST(x AS BYTES)", 0,
       "error: Left parentheses expected after BYTES data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS VARBYTES)", 0,
       "error: Left parentheses expected after VARBYTES data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS BINARY)", 0,
       "error: Left parentheses expected after BINARY data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS VARBINARY)", 0,
       "error: Left parentheses expected after VARBINARY data type, instead found ')' in SQL "
       "statement"},
      {"CAST(x AS CHAR(5 6))", 0,
       "error: Right parentheses expected after CHAR data type arguments, instead found '6' in "
       "SQL statement"},
      {"CAST(x AS Numeric(5, 2 3))", 0,
       "error: Right parentheses expected after NUMERIC data type arguments, instead found '3' "
       "in SQL statement"},
      {"CAST(x AS DECIMAL(5 2))", 0,
       "error: Comma expected after first DECIMAL argument, instead found '2' in SQL statement"},
      {"CAST(x AS NUMERIC(5 2))", 0,
       "error: Comma expected after first NUMERIC argument, instead found '2' in SQL statement"},
      {"CAST(x AS FLOAT(5 2))", 0,
       "error: Comma expected after first FLOAT argument, instead found '2' in SQL statement"},
      {"CAST(x AS FLOAT(5, 2 3))", 0,
       "error: Right parentheses expected after FLOAT data type arguments, instead found '3' in "
       "SQL statement"},
      {"CAST(x AS BLOB(512))", 0,
       "error: Comma expected after first BLOB argument, instead found ')' in SQL statement"},
      {"CAST(x AS BLOB(512, 1 2))", 0,
       "error: Right parentheses expected after BLOB data type arguments, instead found '2' in "
       "SQL statement"},
  });
}

}  // namespace
}  // namespace dorvik::marl

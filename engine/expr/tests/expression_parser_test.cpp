/*
 * Runs expression texts through the SQL expression parser and compares trees, token fields and
 * error messages with expected values. In the table-driven tests a text and its flags are parsed
 * with a fake owner, the tree is turned into a dump string, and the token where parsing stopped is
 * compared too. Tests that look at single tokens drive the parser directly: set the text, read one
 * token, parse, inspect, then free the tree. The fake owner keeps pointers into that tree, so its
 * parameters are checked before the tree is freed. The last tests cover error details, whole
 * filters and the nesting limit.
 */
#include "engine/expr/expression_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/tests/expression_dump.h"

namespace dorvik::marl {
namespace {

using testing::DumpTree;
using testing::ParseText;

// The flags switch on optional grammar, and a case with 0 gets none of it. A filter may use LIKE,
// BETWEEN, IN and IS NULL, but a ? or a sub-select in it is an error. kWhere adds those two, and
// kColumn adds aggregates and * instead.
constexpr int kFilter = kParseExtendedPredicates;
constexpr int kWhere = kParseExtendedPredicates | kParseParameters | kParseSubSelects;
constexpr int kColumn = kParseAggregates | kParseAllColumns | kParseExtendedPredicates;

// Stands in for the SQL statement: keeps the parameters and reads a sub-select by skipping to
// its closing parenthesis.
class FakeStatement : public TExpressionParserOwner {
 public:
  // Stores the pointer only. The token stays part of the parsed tree, so the entry dangles once
  // that tree has been freed.
  void AddParameter(TExpToken* token) override { parameters.push_back(token); }
  // Starts behind the opening parenthesis of the sub-select and stops on the matching closing one
  // without consuming it, which leaves that token for the parser to check. For SELECT b FROM t
  // WHERE c IN (1, 2)) the inner parenthesis raises depth to 1, the one after 2 lowers it to 0 and
  // is skipped, and the last one ends the loop. The end-of-text test keeps an unclosed sub-select
  // from looping forever.
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override {
    ++sub_selects;
    int depth = 0;
    while (!parser.IsToken(kLexEnd) && !(depth == 0 && parser.IsToken(')'))) {
      if (parser.IsToken('(')) ++depth;
      // Depth can't fall below zero here, because the loop condition has already stopped on a
      // closing parenthesis met at depth 0.
      if (parser.IsToken(')')) --depth;
      parser.NextToken();
    }
    // A non-null marker, not a query object: it points at the counter. Tests may compare it with
    // null but must not use it as a TDataQuery.
    return reinterpret_cast<TDataQuery*>(&sub_selects);
  }

  std::vector<TExpToken*> parameters;
  int sub_selects = 0;
};

struct Case {
  const char* text;
  int flags;
  const char* dump;  // the tree, or "error: " and the message
  const char* rest;  // the token the parse stopped at ("" = end of text)
};

// Parses each text with a new FakeStatement, so parameters and sub-select counts of one case can't
// reach the next. The context is the phrase that ends the error messages, which is why the HAVING
// cases pass their own.
void RunCases(const std::vector<Case>& cases, const char* context = "filter expression") {
  for (const Case& c : cases) {
    FakeStatement statement;
    testing::ParseOutcome outcome = ParseText(c.text, c.flags, context, &statement);
    EXPECT_EQ(outcome.dump, c.dump) << "text: " << c.text;
    // With position 0, rfind can match only at the very start, so this is a prefix test. After an
    // error the stopping token isn't compared, and the rest field of an error case has no effect.
    if (outcome.dump.rfind("error: ", 0) != 0) {
      EXPECT_EQ(outcome.rest, c.rest) << "text: " << c.text;
    }
  }
}

// From loosest to tightest the levels are OR, AND, NOT, one comparison, sums, products and signs.
// In a + b * c - d / e the two products are built first, then a + b * c becomes the left side of
// the minus, since operators of one level group to the left. NOT a = 1 AND b negates the
// comparison alone and leaves the AND outside.
TEST(ExpressionParserTest, PrecedenceAndAssociativity) {
  // Concatenation with || builds the same node as +, which is why it dumps as +. Operators of two
  // characters are put together from two tokens, so a blank or a comment between the halves
  // changes nothing. A rest other than "" shows that stopping early is no error at this level: the
  // caller decides what may follow.
  RunCases({
      {"a OR b AND c", 0, "(OR col:a (AND col:b col:c))", ""},
      {"a AND b OR c", 0, "(OR (AND col:a col:b) col:c)", ""},
      {"a OR b OR c", 0, "(OR (OR col:a col:b) col:c)", ""},
      {"NOT a = 1 AND b", 0, "(AND (NOT (= col:a integer:1)) col:b)", ""},
      {"a + b * c - d / e", 0, "(- (+ col:a (* col:b col:c)) (/ col:d col:e))", ""},
      {"(a + b) * c", 0, "(* (+ col:a col:b) col:c)", ""},
      {"a || b || 'x'", 0, "(+ (+ col:a col:b) string:'x')", ""},
      {"a | | b", 0, "(+ col:a col:b)", ""},
      {"-a * +b", 0, "(* (NEG col:a) (POS col:b))", ""},
      {"a - -1", 0, "(- col:a (NEG integer:1))", ""},
      {"a = b + 1", 0, "(= col:a (+ col:b integer:1))", ""},
      {"a < b", 0, "(< col:a col:b)", ""},
      {"a > b", 0, "(> col:a col:b)", ""},
      {"a <= b", 0, "(<= col:a col:b)", ""},
      {"a >= b", 0, "(>= col:a col:b)", ""},
      {"a <> b", 0, "(<> col:a col:b)", ""},
      {"a < > 5", 0, "(<> col:a integer:5)", ""},
      {"a > /* c */ = 5", 0, "(>= col:a integer:5)", ""},
      // At most one comparison: the second is left to the caller.
      {"a = 1 = 2", 0, "(= col:a integer:1)", "="},
      // One NOT only: the second is a column named NOT, and the parse stops before a.
      {"NOT NOT a", 0, "(NOT col:NOT)", "a"},
      {"Amount > 5 junk", kFilter, "(> col:Amount integer:5)", "junk"},
  });
}

// The first text parses as ((a < > 5 AND b || 'x' = c) and (not d)). The root is therefore the
// second, lower-case and, and the upper-case AND is its left operand.
TEST(ExpressionParserTest, OperatorTokensCarryTheirTextAndTypes) {
  TExpressionParser parser;
  parser.SetText("a < > 5 AND b || 'x' = c and not d");
  // Parsing begins at the current token, so after SetText one NextToken has to load the first
  // token before any parse call.
  parser.NextToken();
  TExpToken* tree = parser.ParseExpression(0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Text(), "and");
  EXPECT_EQ(tree->DataType(), kExpTypeBoolean);
  TExpToken* first_and = tree->Left();
  EXPECT_EQ(first_and->Left()->Text(), "< >");
  EXPECT_EQ(first_and->Left()->Kind(), kTokenBinary);
  EXPECT_EQ(first_and->Left()->DataType(), kExpTypeBoolean);
  // The right operand of the first AND is the = comparison, and the concatenation is the left side
  // of that. Its text stays || as written, while its code is the one for addition.
  TExpToken* concatenation = first_and->Right()->Left();
  EXPECT_EQ(concatenation->Text(), "||");
  EXPECT_EQ(concatenation->Code(), kOpAdd);
  EXPECT_EQ(tree->Right()->Text(), "not");
  EXPECT_EQ(tree->Right()->Kind(), kTokenUnary);
  FreeExpressionTree(tree);

  // Arithmetic takes the left operand's type at first; a sign takes its operand's.
  parser.SetText("1.5 * a + 2");
  parser.NextToken();
  tree = parser.ParseExpression(0);
  // The root is the +, its left operand is the product, and the left operand of that is 1.5. Float
  // passes up through both nodes, and the integer 2 on the right doesn't change it.
  EXPECT_EQ(tree->DataType(), kExpTypeFloat);
  EXPECT_EQ(tree->Left()->DataType(), kExpTypeFloat);
  FreeExpressionTree(tree);
  parser.SetText("-7");
  parser.NextToken();
  tree = parser.ParseExpression(0);
  // The sign isn't folded into the number: -7 remains a unary node above the integer constant 7.
  EXPECT_EQ(tree->Kind(), kTokenUnary);
  EXPECT_EQ(tree->DataType(), kExpTypeInteger);
  FreeExpressionTree(tree);
}

// The first AND after BETWEEN belongs to the predicate and separates the bounds, so in a NOT
// BETWEEN 1 AND 2 AND b only the second AND joins conditions. The bounds are full sums, as 2 + 3
// shows. IN keeps a flat argument list with the tested operand first. IS NULL and IS NOT NULL have
// no node of their own: they become = and <> against a null constant, the same tree that a = NULL
// gives.
TEST(ExpressionParserTest, ExtendedPredicates) {
  RunCases({
      {"Name LIKE 'A%'", kFilter, "(LIKE col:Name string:'A%')", ""},
      {"Name not like 'A%' || b", kFilter, "(NOT LIKE col:Name (+ string:'A%' col:b))", ""},
      {"a BETWEEN 1 AND 2 + 3", kFilter, "(BETWEEN col:a integer:1 (+ integer:2 integer:3))", ""},
      {"a NOT BETWEEN 1 AND 2 AND b", kFilter,
       "(AND (NOT BETWEEN col:a integer:1 integer:2) col:b)", ""},
      {"a IN (1, 2, 'x')", kFilter, "(IN col:a integer:1 integer:2 string:'x')", ""},
      {"a NOT IN (1)", kFilter, "(NOT IN col:a integer:1)", ""},
      {"a IS NULL", kFilter, "(= col:a null)", ""},
      {"a IS NOT NULL", kFilter, "(<> col:a null)", ""},
      {"a = NULL", 0, "(= col:a null)", ""},
      {"a IN (SELECT b FROM t WHERE c IN (1, 2))", kWhere, "(IN-SELECT col:a select)", ""},
      {"a NOT IN (SELECT b FROM t)", kWhere, "(NOT IN-SELECT col:a select)", ""},
  });
}

// A predicate of several words keeps the letter case of its text, but the words are joined by one
// blank: NOT, three blanks and IN give "NOT IN".
TEST(ExpressionParserTest, PredicateTokensCarryTheirKeywordsAsWritten) {
  struct Case {
    const char* text;
    const char* token_text;
  };
  const Case cases[] = {
      {"a not between 1 and 2", "not between"},
      {"a Like 'x'", "Like"},
      {"a NOT   IN (1)", "NOT IN"},
      {"a is not null", "is not null"},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    parser.SetText(c.text);
    parser.NextToken();
    TExpToken* tree = parser.ParseExpression(kFilter);
    EXPECT_EQ(tree->Text(), c.token_text);
    EXPECT_EQ(tree->DataType(), kExpTypeBoolean);
    FreeExpressionTree(tree);
  }
}

// The token of the sub-select gets its own piece of the text, SELECT b FROM t, without the
// parentheses. Capturing that piece must not move the mark set before the outer condition, or
// MarkedText would begin in the wrong place.
TEST(ExpressionParserTest, SubSelectIsReadByTheOwnerAndKeepsTheOuterMark) {
  FakeStatement statement;
  TExpressionParser parser(&statement);
  parser.SetText("x WHERE a IN (SELECT b FROM t) AND c = ?");
  // Three reads are needed: the first loads x, the second WHERE and the third a, so that the mark
  // lies at the start of the condition.
  parser.NextToken();
  parser.NextToken();
  parser.NextToken();
  parser.MarkStart();
  TExpToken* tree = parser.ParseExpression(kWhere);
  EXPECT_EQ(parser.MarkedText(), "a IN (SELECT b FROM t) AND c = ?");
  EXPECT_EQ(statement.sub_selects, 1);
  TExpToken* in = tree->Left();
  // Argument 0 is the tested column a, so the sub-select is argument 1. ASSERT is used because
  // reading argument 1 makes sense only for this predicate.
  ASSERT_EQ(in->Code(), kPredInSelect);
  EXPECT_EQ(in->GetArgument(1)->Kind(), kTokenSubSelect);
  EXPECT_EQ(in->GetArgument(1)->Text(), "SELECT b FROM t");
  EXPECT_NE(in->GetArgument(1)->SubQuery(), nullptr);
  ASSERT_EQ(statement.parameters.size(), 1u);
  // Compares addresses: the owner gets the very token that sits in the tree, here the right side
  // of c = ?, and not a copy.
  EXPECT_EQ(statement.parameters[0], tree->Right()->Right());
  FreeExpressionTree(tree);
}

// The order in which the owner receives the ? tokens is the order of the text, even when they lie
// in different branches. Within IN the two parameters are arguments 1 and 2, behind the tested
// column b.
TEST(ExpressionParserTest, ParametersAreAddedInTextOrder) {
  FakeStatement statement;
  TExpressionParser parser(&statement);
  parser.SetText("a = ? OR b IN (?, ?)");
  parser.NextToken();
  TExpToken* tree = parser.ParseExpression(kWhere);
  ASSERT_EQ(statement.parameters.size(), 3u);
  EXPECT_EQ(statement.parameters[0], tree->Left()->Right());
  EXPECT_EQ(statement.parameters[1], tree->Right()->GetArgument(1));
  EXPECT_EQ(statement.parameters[2], tree->Right()->GetArgument(2));
  EXPECT_TRUE(statement.parameters[0]->IsParam());
  EXPECT_EQ(statement.parameters[0]->Text(), "?");
  // A parameter is a constant token with the parameter mark set, so code that looks only at the
  // kind can't tell it from a literal.
  EXPECT_EQ(statement.parameters[0]->Kind(), kTokenConstant);
  FreeExpressionTree(tree);
}

// Brackets make a plain column name of any word. A quoted text alone is a string, but before a dot
// it names the table: 'C:\Data\Orders.dat'.Name loses the directory and the extension and becomes
// Orders.Name. Extra parentheses leave no node in the tree.
TEST(ExpressionParserTest, OperandsAndConstants) {
  // A whole number takes the smallest type that holds it: 2147483647 is an integer, 2147483648 a
  // large integer, and twenty nines exceed 64 bits and become a float. A # code stands for one
  // character, kept as UTF-8, so #233 is stored as two bytes.
  RunCases({
      {"Name", 0, "col:Name", ""},
      {"[Last Name]", 0, "col:Last Name", ""},
      {"[SELECT]", 0, "col:SELECT", ""},
      {"SELECT", 0, "col:SELECT", ""},
      {"t.Name", 0, "col:t.Name", ""},
      {"[Order].[Date]", 0, "col:Order.Date", ""},
      {"'C:\\Data\\Orders.dat'.Name", 0, "col:Orders.Name", ""},
      {"\"Data/Sub/Customer.DAT\".\"Last Name\"", 0, "col:Customer.Last Name", ""},
      {"t.'x'", 0, "col:t.x", ""},
      {"t.*", kParseAllColumns, "col:t.*", ""},
      // A dot directly before a digit starts a real number, not a qualified name.
      {"t.5", 0, "col:t", ".5"},
      {"*", kParseAllColumns, "col:*", ""},
      {"'abc'", 0, "string:'abc'", ""},
      {"\"abc\"", 0, "string:'abc'", ""},
      {"''", 0, "string:''n", ""},
      {"Name = ''", 0, "(= col:Name string:''n)", ""},
      {"#65", 0, "string:'A'", ""},
      {"#0065", 0, "string:'A'", ""},
      {"#233", 0, "string:'\xC3\xA9'", ""},
      {"0", 0, "integer:0", ""},
      {"2147483647", 0, "integer:2147483647", ""},
      {"2147483648", 0, "largeint:2147483648", ""},
      {"9223372036854775807", 0, "largeint:9223372036854775807", ""},
      {"99999999999999999999", 0, "float:1e+20", ""},
      {"1.5", 0, "float:1.5", ""},
      {".25", 0, "float:0.25", ""},
      {"1.", 0, "float:1", ""},
      {"2.5E-3", 0, "float:0.0025000000000000001", ""},
      {"1e+2", 0, "float:100", ""},
      {"TRUE", 0, "boolean:1", ""},
      {"false", 0, "boolean:0", ""},
      {"Null", 0, "null", ""},
      {"?", kParseParameters, "?", ""},
      {"((a))", 0, "col:a", ""},
  });
}

TEST(ExpressionParserTest, ColumnAndConstantTokenFields) {
  TExpressionParser parser;
  // Five operands in a row without operators. ParsePrimary reads one and leaves the parser on the
  // next, so the calls need no NextToken between them.
  parser.SetText("[Order].[Date] 'ab' #66 12345678901 2.5");
  parser.NextToken();
  TExpToken* column = parser.ParsePrimary(0);
  EXPECT_EQ(column->Kind(), kTokenColumn);
  EXPECT_EQ(column->Text(), "Order.Date");
  EXPECT_EQ(column->ColumnName(), "Date");
  EXPECT_EQ(column->TableName(), "Order");
  TExpToken* text = parser.ParsePrimary(0);
  // The size of a string counts one more than its characters: 3 for 'ab', and 2 for the single
  // character of #66.
  EXPECT_EQ(text->DataSize(), 3);
  EXPECT_EQ(text->Text(), "ab");
  EXPECT_FALSE(text->IsNull());
  TExpToken* character = parser.ParsePrimary(0);
  EXPECT_EQ(character->DataSize(), 2);
  // The text keeps the digits as written, without the #. The value of the constant is the
  // character they stand for.
  EXPECT_EQ(character->Text(), "66");
  TExpToken* large = parser.ParsePrimary(0);
  EXPECT_EQ(large->DataSize(), 8);
  EXPECT_EQ(large->DataType(), kExpTypeLargeInt);
  TExpToken* real = parser.ParsePrimary(0);
  EXPECT_EQ(real->DataSize(), 8);
  EXPECT_EQ(real->Text(), "2.5");
  // These are five separate trees, so each one has to be freed by itself.
  for (TExpToken* token : {column, text, character, large, real}) FreeExpressionTree(token);

  // Column names are short strings; the token's text keeps the whole name.
  std::string long_name(300, 'n');
  parser.SetText("[" + long_name + "]");
  parser.NextToken();
  column = parser.ParsePrimary(0);
  EXPECT_EQ(column->ColumnName().size(), 255u);
  EXPECT_EQ(column->Text(), long_name);
  FreeExpressionTree(column);
}

// The end of the text is reported as the empty symbol ''. A flag that is missing gives a message
// of its own: a IS NULL is refused under 0 although a = NULL passes. A second sign straight after
// the first is refused, so --a fails while a - -1 is a subtraction of a signed number.
TEST(ExpressionParserTest, ErrorsCarryTheExactMessage) {
  // A number is read as one piece before it is checked, so 1.2.3 is quoted whole. 1e999 has a
  // valid form but is too large for a double. A lone # gets the range message, just as #256 does.
  // An unknown name followed by a parenthesis is taken for a function, not a column.
  RunCases({
      {"", 0, "error: Unknown or unexpected symbol '' found in filter expression", ""},
      {"a +", 0, "error: Unknown or unexpected symbol '' found in filter expression", ""},
      {"a = )", 0, "error: Unknown or unexpected symbol ')' found in filter expression", ""},
      {"--a", 0, "error: Unknown or unexpected symbol '-' found in filter expression", ""},
      {"a IN ()", kFilter, "error: Unknown or unexpected symbol ')' found in filter expression",
       ""},
      {"a NOT b", kFilter, "error: Unknown or unexpected symbol 'b' in filter expression", ""},
      {"a IS b", kFilter, "error: Unknown or unexpected symbol 'b' found in filter expression", ""},
      {"a IS NOT b", kFilter, "error: Unknown or unexpected symbol 'b' found in filter expression",
       ""},
      {"a LIKE 'x'", 0,
       "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in "
       "filter expression",
       ""},
      {"a IS NULL", 0,
       "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in "
       "filter expression",
       ""},
      {"a BETWEEN 1 OR 2", kFilter,
       "error: Expected AND operator in BETWEEN operator, instead found 'OR' in filter expression",
       ""},
      {"a NOT BETWEEN 1, 2", kFilter,
       "error: Expected AND operator in NOT BETWEEN operator, instead found ',' in filter "
       "expression",
       ""},
      {"a IN 1", kFilter,
       "error: Expected left parentheses for IN operator, instead found '1' in filter expression",
       ""},
      {"a NOT IN 1", kFilter,
       "error: Expected left parentheses for NOT IN operator, instead found '1' in filter "
       "expression",
       ""},
      {"a IN (1 2)", kFilter,
       "error: Expected right parentheses after IN operator, instead found '2' in filter "
       "expression",
       ""},
      {"a NOT IN (1", kFilter,
       "error: Expected right parentheses after NOT IN operator, instead found '' in filter "
       "expression",
       ""},
      {"a IN (SELECT b FROM t)", kFilter,
       "error: Sub-select queries are not allowed in filter expression", ""},
      {"a | b", 0,
       "error: Second concatenation symbol '|' expected after first concatentation symbol, "
       "instead found 'b' in filter expression",
       ""},
      {"#256", 0,
       "error: Character constants (#) must be within the range of 0 to 255 in filter "
       "expression",
       ""},
      {"#", 0,
       "error: Character constants (#) must be within the range of 0 to 255 in filter "
       "expression",
       ""},
      {"1.2.3", 0, "error: Constant '1.2.3' is not a valid number  in filter expression", ""},
      {"1E", 0, "error: Constant '1E' is not a valid number  in filter expression", ""},
      {"1e999", 0, "error: Constant '1e999' is not a valid number  in filter expression", ""},
      {"(a + b", 0, "error: Right parentheses expected, instead found '' in filter expression", ""},
      {"*", 0, "error: * (all columns) symbol is not allowed in filter expression", ""},
      {"t.*", 0, "error: * (all columns) symbol is not allowed in filter expression", ""},
      {"?", 0, "error: Parameters are not allowed in filter expression", ""},
      {"t.+", 0,
       "error: Symbol or string expression expected after table correlation name separator "
       "'.', instead found '+' in filter expression",
       ""},
      {"t.(", 0,
       "error: Symbol or string expression expected after table correlation name separator "
       "'.', instead found '(' in filter expression",
       ""},
      {"MYFUNC(1)", 0, "error: Unknown or unexpected function 'MYFUNC' found in filter expression",
       ""},
      {"a = 'open", 0, "error: Missing single quote after 'open' in filter expression", ""},
  });
}

// Allowing aggregates doesn't allow the * inside COUNT: that takes a second flag. The SUM case
// shows that the flags still hold to the right of a comparison, where the ? is refused.
TEST(ExpressionParserTest, CountOfAllColumnsNeedsTheAllColumnsFlag) {
  RunCases(
      {{"COUNT(*)", kParseAggregates,
        "error: * (all columns) symbol is not allowed in HAVING clause", ""},
       {"COUNT(*)", kColumn, "COUNT(col:*)", ""},
       {"SUM(a) > ?", kParseAggregates, "error: Parameters are not allowed in HAVING clause", ""}},
      "HAVING clause");
}

TEST(ExpressionParserTest, ErrorsAreRaisedWithTheParsersCodeAndNames) {
  TExpressionParser parser;
  parser.SetErrorContext(MARL_INVALIDFILTER, "Data", "Customers", "filter expression");
  parser.SetText("a +");
  parser.NextToken();
  try {
    parser.ParseExpression(kFilter);
    // Without this line a parse that raised nothing would let the test pass.
    FAIL() << "no error";
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorCode, MARL_INVALIDFILTER);
    EXPECT_EQ(e.ErrorTableName, "Customers");
    EXPECT_EQ(e.ErrorDatabaseName, "Data");
    // Message() puts the error number and the table in front, while ErrorMessage, used below,
    // holds only the parser's own words.
    EXPECT_EQ(e.Message(),
              "Marl Engine Error # 10051 Filter error for the table 'Customers' - Unknown or "
              "unexpected symbol '' found in filter expression");
  }

  // Messages are cut to 255 characters.
  parser.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
  // The fixed words up to and including the opening quote take 28 characters, which leaves room
  // for 227 of the 400 letters. The closing words about the context are cut off.
  parser.SetText("a = '" + std::string(400, 'x'));
  parser.NextToken();
  try {
    parser.ParseExpression(0);
    FAIL() << "no error";
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorMessage.size(), 255u);
    EXPECT_EQ(e.ErrorMessage.rfind("Missing single quote after 'xxx", 0), 0u);
  }
}

// ParseFilter handles a whole text, so a token left over is an error here: a = 1 = 2 fails, while
// ParseExpression would stop quietly before the second =. A text of blanks and comments, or an
// empty one, gives a null tree, meaning no filter.
TEST(ExpressionParserTest, FiltersMustEndWhereTheirTextEnds) {
  struct Case {
    const char* text;
    const char* outcome;  // dump, "none" for no filter, or the message part of the error
  };
  const Case cases[] = {
      {"Amount > 5", "(> col:Amount integer:5)"},
      {"  /* nothing */ ", "none"},
      {"", "none"},
      {"Amount > 5 junk", "Unknown or unexpected symbol 'junk' found in filter expression"},
      {"Amount > 5)", "Unknown or unexpected symbol ')' found in filter expression"},
      {"a = 1 = 2", "Unknown or unexpected symbol '=' found in filter expression"},
      {"Name LIKE 'A%' AND State IN ('NY', 'NJ')",
       "(AND (LIKE col:Name string:'A%') (IN col:State string:'NY' string:'NJ'))"},
      {"a = ?", "Parameters are not allowed in filter expression"},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    std::string outcome;
    try {
      // No SetText, NextToken or SetErrorContext comes before this call. The method loads the text
      // itself and sets the error code, the table and the context phrase that the checks below
      // expect.
      TExpToken* tree = parser.ParseFilter(c.text, "Customers");
      outcome = tree == nullptr ? "none" : DumpTree(tree);
      // The tree is null for the texts without a filter, so FreeExpressionTree has to accept null.
      FreeExpressionTree(tree);
    } catch (const EMarlEngineError& e) {
      EXPECT_EQ(e.ErrorCode, MARL_INVALIDFILTER);
      EXPECT_EQ(e.ErrorTableName, "Customers");
      outcome = e.ErrorMessage;
    }
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
}

// Both the nesting of the text and the depth of the finished tree count. A chain of ORs has no
// parentheses, but it groups to the left, so each OR puts the tree one level deeper, and a very
// long chain is refused like deep parentheses.
TEST(ExpressionParserTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Repeats the opening part n times, then the inner text, then the closing part n times:
  // nested(2, "UPPER(", "a", ")") gives UPPER(UPPER(a)).
  auto nested = [](int n, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string text;
    for (int i = 0; i < n; ++i) text += open;
    text += inner;
    for (int i = 0; i < n; ++i) text += close;
    return text;
  };
  // Here n counts the operators, so the text has n + 1 operands: chain(2) is a OR a OR a.
  auto chain = [](int n) {
    std::string text = "a";
    for (int i = 0; i < n; ++i) text += " OR a";
    return text;
  };
  const Case cases[] = {
      {nested(200, "(", "a", ")"), true},
      {nested(100000, "(", "a", ")"), false},
      {nested(200, "UPPER(", "a", ")"), true},
      {nested(100000, "UPPER(", "a", ")"), false},
      {nested(100000, "-(", "a", ")"), false},
      {chain(1000), true},
      {chain(100000), false},
      {nested(100000, "COALESCE(", "a", ")"), false},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    parser.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
    parser.SetText(c.text);
    parser.NextToken();
    try {
      TExpToken* tree = parser.ParseExpression(kFilter);
      // The two branches cover each other: a parse that succeeds must have been expected to, and
      // one that raises must not. Only 40 characters of the text are printed, because some texts
      // repeat their opening part 100000 times.
      EXPECT_TRUE(c.accepted) << c.text.substr(0, 40);
      FreeExpressionTree(tree);
    } catch (const EMarlEngineError& e) {
      EXPECT_FALSE(c.accepted) << c.text.substr(0, 40);
      EXPECT_EQ(e.ErrorMessage, "Expression nested too deeply in SQL statement");
    }
  }
}

}  // namespace
}  // namespace dorvik::marl

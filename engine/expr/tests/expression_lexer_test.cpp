/*
 * Fixes how TExpressionParser cuts text into tokens, which errors it raises and how it tracks its
 * position. Most tests are tables of cases: the Lex helper sets a text, reads tokens until the end
 * or an error, and the result is compared with the expected list or message. The tests for
 * keywords, marked text and restarting drive the parser directly, because they ask about its
 * current token. That token exists only after SetText and then NextToken, an order each test
 * follows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/expression_parser.h"

namespace dorvik::marl {
namespace {

// The kind is a plain int because punctuation uses its own character as kind, such as '-',
// alongside the kLex constants. The defaulted equality lets whole vectors be compared at once.
struct Lexed {
  int kind;
  std::string text;
  bool operator==(const Lexed&) const = default;
};

// GoogleTest prints tokens through this operator when a comparison fails. It has to live in the
// namespace of Lexed to be found.
std::ostream& operator<<(std::ostream& out, const Lexed& token) {
  return out << "{" << token.kind << ", \"" << token.text << "\"}";
}

// Every token of text up to the end, or the error message part.
std::vector<Lexed> Lex(const std::string& text, std::string* error = nullptr) {
  TExpressionParser parser;
  // This context supplies the "in SQL statement" ending that the expected messages carry.
  parser.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
  std::vector<Lexed> tokens;
  try {
    parser.SetText(text);
    while (parser.NextToken() != kLexEnd)
      tokens.push_back({parser.TokenKind(), parser.TokenText()});
  } catch (const EMarlEngineError& e) {
    // Tokens read before the error are still returned. Without an error pointer the message is
    // dropped, and the case shows only as a shorter list.
    if (error != nullptr) *error = e.ErrorMessage;
  }
  return tokens;
}

TEST(ExpressionLexerTest, SplitsTextIntoKindsAndTexts) {
  struct Case {
    std::string text;
    std::vector<Lexed> tokens;
  };
  // A number that starts with a digit takes in further dots, so "1.2.3" is one real, while one
  // that starts with a dot stops at the next, so ".5.3" gives ".5" and ".3". A sign joins a number
  // only after the exponent letter, which is why "1-2" is three tokens. A comment separates names
  // just as a blank does.
  const Case cases[] = {
      {"Name", {{kLexName, "Name"}}},
      {"_a1!$@ b", {{kLexName, "_a1!$@"}, {kLexName, "b"}}},
      {"Größe", {{kLexName, "Größe"}}},
      {"[Last Name]", {{kLexBracketedName, "Last Name"}}},
      {"[a''b]", {{kLexBracketedName, "a'b"}}},
      {"'it''s'", {{kLexSingleQuoted, "it's"}}},
      {"'say \"\"hi\"\"'", {{kLexSingleQuoted, "say \"\"hi\"\""}}},
      {"\"a\"\"b\"", {{kLexDoubleQuoted, "a\"b"}}},
      {"''", {{kLexSingleQuoted, ""}}},
      {"#65 # #", {{kLexCharCode, "#65"}, {kLexCharCode, "#"}, {kLexCharCode, "#"}}},
      {"123", {{kLexInteger, "123"}}},
      {"1.5 1E5 1e+5 2.5E-3",
       {{kLexReal, "1.5"}, {kLexReal, "1E5"}, {kLexReal, "1e+5"}, {kLexReal, "2.5E-3"}}},
      {"1.2.3", {{kLexReal, "1.2.3"}}},
      {"1E", {{kLexReal, "1E"}}},
      {"1-2", {{kLexInteger, "1"}, {'-', "-"}, {kLexInteger, "2"}}},
      {".5", {{kLexReal, ".5"}}},
      {".5.3", {{kLexReal, ".5"}, {kLexReal, ".3"}}},
      {"a.b", {{kLexName, "a"}, {'.', "."}, {kLexName, "b"}}},
      {"<>=||", {{'<', "<"}, {'>', ">"}, {'=', "="}, {'|', "|"}, {'|', "|"}}},
      {"a/*x*/b /* y */ /**/c", {{kLexName, "a"}, {kLexName, "b"}, {kLexName, "c"}}},
      {"\t\r\n a \x01", {{kLexName, "a"}}},
      {"-- not a comment",
       {{'-', "-"}, {'-', "-"}, {kLexName, "not"}, {kLexName, "a"}, {kLexName, "comment"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lex(c.text), c.tokens) << c.text;
  }
}

TEST(ExpressionLexerTest, DoubledQuotesAreUndoubledWhereverTheyStand) {
  // Texts long enough to live outside the string's own room are among them.
  const std::string long_text(40, 'x');
  struct Case {
    std::string text;
    std::vector<Lexed> tokens;
  };
  // Inside quotes only the enclosing kind is undoubled, so four single quotes between a and b
  // become two, and doubled double quotes stay. Brackets undouble both kinds of quote but not the
  // bracket itself: "[a]]" closes at the first one and leaves a ']' token.
  const Case cases[] = {
      {"'''a'", {{kLexSingleQuoted, "'a"}}},
      {"'a'''", {{kLexSingleQuoted, "a'"}}},
      {"''''", {{kLexSingleQuoted, "'"}}},
      {"'a''''b'", {{kLexSingleQuoted, "a''b"}}},
      {"'\"\"'", {{kLexSingleQuoted, "\"\""}}},
      {"\"''\"", {{kLexDoubleQuoted, "''"}}},
      {"\"\"\"\"", {{kLexDoubleQuoted, "\""}}},
      {"[\"\"a'']", {{kLexBracketedName, "\"a'"}}},
      {"[a]]", {{kLexBracketedName, "a"}, {']', "]"}}},
      {"'" + long_text + "'", {{kLexSingleQuoted, long_text}}},
      {"'" + long_text + "''" + long_text + "'", {{kLexSingleQuoted, long_text + "'" + long_text}}},
      {"[" + long_text + "]", {{kLexBracketedName, long_text}}},
      {long_text, {{kLexName, long_text}}},
      // Each token is undoubled for itself, whatever the one before held.
      {"'a''b' 'c' \"d\"\"e\" \"f\" [g''h] 'i'",
       {{kLexSingleQuoted, "a'b"},
        {kLexSingleQuoted, "c"},
        {kLexDoubleQuoted, "d\"e"},
        {kLexDoubleQuoted, "f"},
        {kLexBracketedName, "g'h"},
        {kLexSingleQuoted, "i"}}},
      {"'c' 'a''b'", {{kLexSingleQuoted, "c"}, {kLexSingleQuoted, "a'b"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lex(c.text), c.tokens) << c.text;
  }
}

TEST(ExpressionLexerTest, UnterminatedPiecesRaiseTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a /* open", "Missing ending comment slash and asterisk in SQL statement"},
      {"/*/", "Missing ending comment slash and asterisk in SQL statement"},
      {"Name = 'Smi", "Missing single quote after 'Smi' in SQL statement"},
      {"'it''s", "Missing single quote after 'it''s' in SQL statement"},
      {"\"abc", "Missing double quote after 'abc' in SQL statement"},
      {"[Last Name", "Missing right bracket after 'Last Name' in SQL statement"},
  };
  for (const Case& c : cases) {
    std::string error;
    Lex(c.text, &error);
    EXPECT_EQ(error, c.message) << c.text;
  }
}

// A zero byte does not end the text: the text is refused when it is set, before any token.
TEST(ExpressionLexerTest, ZeroBytesAreRefusedWhereverTheyStand) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string message;
  };
  // The s suffix keeps the bytes after a zero, where a plain literal would be cut short. Positions
  // count from 1, so the zero in "a\0b" is at position 2. Inside quotes, brackets or comments the
  // message names the construct instead, and an unclosed string is reported as unclosed even when
  // it holds a zero.
  const Case cases[] = {
      {"a\0b"s, "Invalid zero byte at position 2 in SQL statement"},
      {"abc = 1\0"s, "Invalid zero byte at position 8 in SQL statement"},
      {"\0"s, "Invalid zero byte at position 1 in SQL statement"},
      {"12\0"s, "Invalid zero byte at position 3 in SQL statement"},
      {"'a' = 'b\0c'"s, "A string cannot hold a zero byte in SQL statement"},
      {"\"\0\""s, "A string cannot hold a zero byte in SQL statement"},
      {"[a\0]"s, "A name cannot hold a zero byte in SQL statement"},
      {"a /* \0 */"s, "A comment cannot hold a zero byte in SQL statement"},
      {"'open \0"s, "Missing single quote after 'open \0' in SQL statement"s},
  };
  for (const Case& c : cases) {
    std::string error;
    // The list is empty even for "abc = 1\0", where good tokens come before the zero, which shows
    // that SetText raises the error.
    EXPECT_EQ(Lex(c.text, &error), std::vector<Lexed>{}) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(ExpressionLexerTest, KeywordsArePlainNamesWithoutRegardToCase) {
  TExpressionParser parser;
  parser.SetText("select [select] 'select' selects");
  // Before the first NextToken the parser reports the end, even though text is waiting.
  EXPECT_EQ(parser.TokenKind(), kLexEnd);
  parser.NextToken();
  EXPECT_TRUE(parser.IsKeyword("SELECT"));
  EXPECT_TRUE(parser.IsSymbolOrString());
  parser.NextToken();
  // Brackets turn the word into an ordinary name, so it still counts as a symbol but no longer as
  // a keyword.
  EXPECT_FALSE(parser.IsKeyword("SELECT"));
  EXPECT_TRUE(parser.IsSymbolOrString());
  parser.NextToken();
  EXPECT_FALSE(parser.IsKeyword("SELECT"));
  parser.NextToken();
  // The current token is "selects" here: the whole word must match, not just its beginning.
  EXPECT_FALSE(parser.IsKeyword("SELECT"));
  parser.NextToken();
  EXPECT_TRUE(parser.IsToken(kLexEnd));
  EXPECT_FALSE(parser.IsSymbolOrString());
  EXPECT_EQ(parser.TokenText(), "");
}

TEST(ExpressionLexerTest, KeywordsMatchLettersInEitherCaseAndEveryOtherByteExactly) {
  struct Case {
    std::string text;  // one name
    std::string keyword;
    bool same;
  };
  // Upper and lower case ASCII letters differ by the bit 0x20, as 'A' (0x41) and 'a' (0x61) do.
  // '@' (0x40) and '`' (0x60) differ by the same bit, so a comparison that merely ignored it would
  // wrongly match them.
  const Case cases[] = {
      {"select", "SELECT", true},
      {"SeLeCt", "SELECT", true},
      {"SELECT", "select", true},
      {"a_b1", "A_B1", true},
      {"selecx", "SELECT", false},
      {"xelect", "SELECT", false},
      // Bytes that differ only where a letter's two cases differ, but are no letters.
      {"a@", "A`", false},
      {"a!", "A\x01", false},
      {"a$", "A\x04", false},
      {"a1", "A\x11", false},
      {"a_", "A\x7F", false},
      // Letters past ASCII have no case here: an accented small letter is not its capital.
      {"\xC3\xA9", "\xC3\x89", false},
      {"\xC3\xA9", "\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    parser.SetText(c.text);
    // An assertion rather than an expectation, because the keyword check means nothing on another
    // kind of token.
    ASSERT_EQ(parser.NextToken(), kLexName) << c.text;
    EXPECT_EQ(parser.IsKeyword(c.keyword), c.same) << c.text << " / " << c.keyword;
  }
}

TEST(ExpressionLexerTest, MarkedTextRunsToTheTokenBeforeTheCurrentWithoutLineBreaks) {
  TExpressionParser parser;
  parser.SetText("SELECT a +\r\n b  AS x FROM t");
  parser.NextToken();
  parser.NextToken();
  // The mark falls on "a", the second token. ParseExpression then reads up to AS, so the marked
  // text ends with "b" and leaves out the two blanks after it.
  parser.MarkStart();
  TExpToken* tree = parser.ParseExpression(0);
  EXPECT_TRUE(parser.IsKeyword("AS"));
  EXPECT_EQ(parser.MarkedText(), "a + b");
  FreeExpressionTree(tree);
}

// The marked piece is the source from the marked token to the end of the token before the
// current one, every line break (CR or LF, anywhere in it, inside strings too) left out; nothing
// marked when no token was passed since the mark.
TEST(ExpressionLexerTest, MarkedPiecesLeaveOutEveryLineBreak) {
  struct Case {
    std::string text;
    int skip;     // tokens read before the mark
    int advance;  // tokens read after it
    std::string marked;
  };
  // The piece ends before the current token, so with "x" alone one advance, onto the end, is
  // needed to get "x". In the last row six names and five dots make the 11 tokens that bring the
  // parser to FROM. Only line breaks vanish, while blanks stay: "a +", a break and " b" join to "a
  // + b".
  const Case cases[] = {
      {"x", 1, 0, ""},
      {"x y", 1, 1, "x"},
      {"x", 1, 1, "x"},
      {"x", 2, 0, ""},
      {"a +\r\n b AS x", 1, 3, "a + b"},
      {"\r\nab\rc\n\nd e", 1, 3, "abcd"},
      {"'a\r\nb' z", 1, 1, "'ab'"},
      {"SELECT LongColumnName\n+ AnotherLongName\r\n* 2 FROM t", 2, 5,
       "LongColumnName+ AnotherLongName* 2"},
      {"SELECT Long.Column.Name.Without.Any.Break FROM t", 2, 11,
       "Long.Column.Name.Without.Any.Break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpressionParser parser;
    parser.SetText(c.text);
    for (int i = 0; i < c.skip; ++i) parser.NextToken();
    parser.MarkStart();
    for (int i = 0; i < c.advance; ++i) parser.NextToken();
    EXPECT_EQ(parser.MarkedText(), c.marked);
    // HasMarkedText must agree with the text, being false in the rows where nothing was passed
    // since the mark.
    EXPECT_EQ(parser.HasMarkedText(), !c.marked.empty());
  }
}

TEST(ExpressionLexerTest, SetTextStartsOverWithANewText) {
  TExpressionParser parser;
  parser.SetText("a b");
  parser.NextToken();
  parser.NextToken();
  // Replaced while "b" is still the current token, to show that neither the old token nor the old
  // position survives.
  parser.SetText("c");
  EXPECT_EQ(parser.TokenKind(), kLexEnd);
  parser.NextToken();
  EXPECT_EQ(parser.TokenText(), "c");
  parser.NextToken();
  EXPECT_EQ(parser.TokenKind(), kLexEnd);
  // At the end the position stays.
  parser.NextToken();
  EXPECT_EQ(parser.TokenKind(), kLexEnd);
}

}  // namespace
}  // namespace dorvik::marl

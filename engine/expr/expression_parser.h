// The expression parser: a lexer over a filter or SQL text and a recursive-descent parser that
// turns expressions into TExpToken trees. A table cursor owns one for its filter; the SQL
// statement parser owns one per statement, drives the lexer itself for its keywords and calls
// the expression levels for each clause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

class TExpressionParser;
struct TBuiltinFunction;

// Lexer token kinds; any other character is a token of its own whose kind is its code.
inline constexpr int kLexEnd = 0;
inline constexpr int kLexName = 1;
inline constexpr int kLexBracketedName = 2;
inline constexpr int kLexSingleQuoted = 3;
inline constexpr int kLexDoubleQuoted = 4;
inline constexpr int kLexCharCode = 5;  // '#' and digits
inline constexpr int kLexInteger = 6;
inline constexpr int kLexReal = 7;

// Parse flags: what an expression may contain besides operators, columns and constants.
inline constexpr int kParseAggregates = 1;
inline constexpr int kParseAllColumns = 2;          // the symbol *
inline constexpr int kParseExtendedPredicates = 4;  // LIKE, BETWEEN, IN, IS NULL
inline constexpr int kParseParameters = 8;          // the marker ?
inline constexpr int kParseSubSelects = 16;         // IN ( SELECT ... )

// Trees deeper than this, or more parentheses and function calls nested than
// kMaxExpressionNesting, are refused: every walk over a tree recurses per level.
inline constexpr int kMaxExpressionDepth = 1024;
inline constexpr int kMaxExpressionNesting = 256;

// What the parser needs of the SQL statement it parses for. A cursor's filter parser has no
// owner: it refuses sub-selects, and parameter markers (when a flag allows them) go on no list.
class TExpressionParserOwner {
 public:
  virtual ~TExpressionParserOwner() = default;
  // A "?" marker was read; called in text order. The token stays owned by its tree.
  virtual void AddParameter(TExpToken* token) = 0;
  // IN ( SELECT ...: the parser stands on SELECT. Reads the query from parser as a query of the
  // statement, leaving the parser on the first token after it, and returns it (owned by the
  // statement). Raises on a parse error.
  virtual TDataQuery* ParseSubSelect(TExpressionParser& parser) = 0;
};

// The code of an aggregate name (SUM 23, RUNSUM 24, COUNT 25, MIN 26, MAX 27, AVG 28), compared
// without regard to case; 0 for anything else.
uint8_t AggregateFunctionCode(std::string_view name);

class TExpressionParser {
 public:
  // Requires: owner (when given) outlives the parser.
  explicit TExpressionParser(TExpressionParserOwner* owner = nullptr);
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // Error context, set by the owner before each parse: every parse error is raised as
  // EMarlEngineError with error_code, the two names and the message, which mostly ends with
  // " in " and context. A filter sets 10051, its table and "filter expression"; an SQL statement
  // 11949, no names and "SQL statement", switching the context per clause.
  void SetErrorContext(uint16_t error_code, std::string database_name, std::string table_name,
                       std::string context);
  void SetContext(std::string_view context);
  const std::string& Context() const { return context_; }
  uint16_t ErrorCode() const { return error_code_; }
  // Raises message as a parse error of this parser (cut to 255 characters). Never returns.
  [[noreturn]] void RaiseError(const std::string& message) const;

  // Lexer. SetText copies text and starts before its first token (kind 0): call NextToken. A text
  // holding a zero byte is refused here (as NextToken would refuse it), so that none of it runs.
  void SetText(std::string_view text);
  // Reads the next token and returns its kind. Raises on an unterminated comment, string or
  // bracketed name, and on a zero byte (the text's end is its size, not a terminating zero).
  int NextToken();
  int TokenKind() const { return kind_; }
  // The current token's text: without delimiters for bracketed names and strings, doubled quotes
  // made single.
  std::string TokenText() const;
  // True when the current token is a plain name equal to word without regard to case. A
  // statement asks this of many keywords per token, nearly all of another length: that answer
  // is given here without a call.
  bool IsKeyword(std::string_view word) const {
    return kind_ == kLexName && position_ - token_start_ == word.size() && SameWordAsToken(word);
  }
  bool IsToken(int kind) const { return kind_ == kind; }
  bool IsSymbolOrString() const;
  // MarkedText: the source from the last MarkStart to the end of the token before the current
  // one, line breaks removed.
  void MarkStart();
  std::string MarkedText() const;
  // Whether MarkedText would be non-empty, without building it.
  bool HasMarkedText() const;

  // Expression levels, loosest to tightest. Each begins at the current token, leaves the first
  // token that does not belong to it current, and returns a tree the caller owns (free it with
  // FreeExpressionTree). Nothing checks that the text was consumed: a caller that requires it
  // tests the current token. Raise EMarlEngineError on bad input; nothing leaks then.
  TExpToken* ParseExpression(int flags);
  TExpToken* ParseAnd(int flags);
  TExpToken* ParseNot(int flags);
  TExpToken* ParseComparison(int flags);
  TExpToken* ParseSum(int flags);
  TExpToken* ParseProduct(int flags);
  TExpToken* ParseSigned(int flags);
  TExpToken* ParsePrimary(int flags);
  // A table's filter condition: parses text with the extended predicates allowed, raising
  // 10051 for the table with "filter expression" as the context. The whole text must be one
  // condition: anything after it is refused as an unexpected symbol rather than silently ignored.
  // Returns nullptr when the text holds no token at all (no filter); else a tree the caller owns.
  TExpToken* ParseFilter(std::string_view text, std::string table_name,
                         std::string database_name = {});
  // Reads a data type into token's DataType and SubType, its size arguments into token's
  // arguments 1 and 2. With optional set and no type keyword current, reads nothing. On an error
  // the arguments read so far stay on token, which the caller frees.
  void ParseDataType(TExpToken* token, int flags, bool optional);

 private:
  struct Parsed {
    ExpTreeHolder tree;
    int depth = 0;
  };
  class NestingGuard;

  // Lexer internals.
  char At(size_t position) const;
  // The current token's bytes against word's, letters without regard to case. Bytes that
  // differ only in bit 0x20 are the same letter in two cases when they are letters at all.
  bool SameWordAsToken(std::string_view word) const {
    const char* token = text_.data() + token_start_;
    for (size_t i = 0; i < word.size(); ++i) {
      const char differ = static_cast<char>(token[i] ^ word[i]);
      if (differ == 0) continue;
      const char lower = static_cast<char>(word[i] | 0x20);
      if (differ != 0x20 || lower < 'a' || lower > 'z') return false;
    }
    return true;
  }
  // TokenText as a view: into the text, or into undoubled when quotes had to be made single.
  // Valid until the next SetText (or the next change of undoubled).
  std::string_view TokenTextView(std::string& undoubled) const;
  // The marked source as it stands in the text, line breaks included.
  std::string_view MarkedSource() const;
  void SkipBlanksAndComments();
  void ScanQuoted(char quote, int kind);
  [[noreturn]] void RaiseUnterminated(const char* what) const;
  // Raises "<what> cannot hold a zero byte" when text_[start, end) holds one.
  void RaiseZeroByte(size_t start, size_t end, const char* what) const;
  void Rewind();

  // Grammar internals.
  Parsed Expression(int flags);
  Parsed And(int flags);
  Parsed Not(int flags);
  Parsed Comparison(int flags);
  Parsed Sum(int flags);
  Parsed Product(int flags);
  Parsed Signed(int flags);
  Parsed Primary(int flags);
  Parsed Predicate(Parsed operand, int flags);
  Parsed QualifiedColumn(std::string correlation, int flags);
  Parsed NumberConstant();
  Parsed CharacterConstant();
  Parsed StringConstant(std::string_view text);
  // The operand level's keywords: aggregates, functions and constants.
  bool TryKeywordOperand(int flags, Parsed& result);
  Parsed Aggregate(uint8_t code, int flags);
  Parsed Function(const TBuiltinFunction& syntax, int flags);
  Parsed DateTimeConstant(const std::string& keyword);
  Parsed Constant(const std::string& keyword);
  int DataType(TExpToken* token, int flags, bool optional, int depth);
  // Binds child under parent as its left or right operand and returns the depth the pair
  // reaches; raises past the limit.
  int AttachLeft(TExpToken* parent, Parsed child, int depth);
  int AttachRight(TExpToken* parent, Parsed child, int depth);
  int AttachArgument(TExpToken* parent, int index, Parsed child, int depth);
  void CheckDepth(int depth) const;
  void Expect(int kind, const std::string& message_start);
  void ExpectKeyword(std::string_view keyword, const std::string& message_start);
  [[noreturn]] void RaiseExpected(const std::string& message_start) const;

  TExpressionParserOwner* owner_;
  uint16_t error_code_ = 0;
  std::string database_name_;
  std::string table_name_;
  std::string context_;

  std::string text_;
  size_t position_ = 0;
  size_t token_start_ = 0;
  size_t token_end_ = 0;     // after the closing delimiter of a quoted or bracketed token
  size_t previous_end_ = 0;  // where the current token's scan began
  size_t marked_start_ = 0;
  int kind_ = kLexEnd;
  int nesting_ = 0;
  bool quote_doubled_ = false;  // the current quoted token holds a doubled quote
};

}  // namespace dorvik::marl

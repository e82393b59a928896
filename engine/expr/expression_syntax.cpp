// The keywords of the operand level: aggregate functions, scalar functions, constant keywords
// and the data types of CAST and of column definitions.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expression_internal.h"
#include "engine/expr/expression_parser.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::marl {

namespace internal {

// Changes only the 26 ASCII letters, without regard to locale: bytes of accented or multi-byte
// characters pass through, and the length stays the same.
std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Callers must go by the returned flag. After a conversion failure value keeps what it held
// before, but a non-finite result has already been written to it when false is returned.
bool TryReadSqlFloat(const std::string& text, double& value) {
  // A conversion failure becomes the parser's own message; it never escapes as such.
  try {
    value = SqlStrToFloat(text);
  } catch (const EConvertError&) {
    return false;
  }
  // A text that converts to an infinity or a NaN is refused just like a malformed one.
  return std::isfinite(value);
}

}  // namespace internal

namespace {

// Maps a keyword inside a function's parentheses to the function code that replaces the general
// one on the token. Keywords must be upper case, since FindKeyword compares exact bytes with a
// raised name.
struct KeywordCode {
  std::string_view keyword;
  uint8_t code;
};

constexpr std::array<KeywordCode, 3> kTrimModes = {{
    {"LEADING", kFuncTrimLeading},
    {"TRAILING", kFuncTrimTrailing},
    {"BOTH", kFuncTrimBoth},
}};

// Whole words are compared, so DAY standing before DAYOFWEEK and DAYOFYEAR cannot shadow them, and
// the order is free.
constexpr std::array<KeywordCode, 9> kExtractParts = {{
    {"YEAR", kFuncExtractYear},
    {"MONTH", kFuncExtractMonth},
    {"WEEK", kFuncExtractWeek},
    {"DAY", kFuncExtractDay},
    {"DAYOFWEEK", kFuncExtractDayOfWeek},
    {"DAYOFYEAR", kFuncExtractDayOfYear},
    {"HOUR", kFuncExtractHour},
    {"MINUTE", kFuncExtractMinute},
    {"SECOND", kFuncExtractSecond},
}};

// The shape of the parenthesised list after a type keyword. DataType puts what it reads into
// argument slots 1 and 2, because slot 0 holds the value of a CAST.
enum class TypeArguments {
  kNone,
  kLength,     // required ( length )
  kPrecision,  // optional ( a ) or ( a , b )
  kBlob,       // optional ( block size , blob type ), both required
};

// Outside the range of uint8_t, so it can never equal a real sub type.
constexpr int kSubTypeUnchanged = -1;

struct DataTypeSyntax {
  std::string_view keyword;
  uint8_t data_type;
  // Wider than the token's uint8_t so that it can hold kSubTypeUnchanged; DataType narrows it only
  // after ruling that value out.
  int sub_type;
  TypeArguments arguments;
};

// Synonyms give identical rows, as INT and INTEGER do, and DataType does not record which spelling
// was used. Keep the array size equal to the number of rows: a size too large would compile and
// leave rows with an empty keyword.
constexpr std::array<DataTypeSyntax, 28> kDataTypes = {{
    {"SMALLINT", kExpTypeSmallInt, kSubTypeUnchanged, TypeArguments::kNone},
    {"WORD", kExpTypeWord, kSubTypeUnchanged, TypeArguments::kNone},
    {"INTEGER", kExpTypeInteger, kSubTypeUnchanged, TypeArguments::kNone},
    {"INT", kExpTypeInteger, kSubTypeUnchanged, TypeArguments::kNone},
    {"LARGEINT", kExpTypeLargeInt, kSubTypeUnchanged, TypeArguments::kNone},
    {"AUTOINC", kExpTypeInteger, kExpSubTypeAutoInc, TypeArguments::kNone},
    {"DECIMAL", kExpTypeBcd, kSubTypeUnchanged, TypeArguments::kPrecision},
    {"NUMERIC", kExpTypeBcd, kSubTypeUnchanged, TypeArguments::kPrecision},
    {"FLOAT", kExpTypeFloat, kSubTypeUnchanged, TypeArguments::kPrecision},
    {"MONEY", kExpTypeFloat, kExpSubTypeMoney, TypeArguments::kNone},
    {"CHARACTER", kExpTypeString, kSubTypeUnchanged, TypeArguments::kLength},
    {"CHAR", kExpTypeString, kSubTypeUnchanged, TypeArguments::kLength},
    {"VARCHAR", kExpTypeString, kSubTypeUnchanged, TypeArguments::kLength},
    {"BYTES", kExpTypeBytes, kSubTypeUnchanged, TypeArguments::kLength},
    {"VARBYTES", kExpTypeBytes, kSubTypeUnchanged, TypeArguments::kLength},
    {"BINARY", kExpTypeBytes, kSubTypeUnchanged, TypeArguments::kLength},
    {"VARBINARY", kExpTypeBytes, kSubTypeUnchanged, TypeArguments::kLength},
    {"DATE", kExpTypeDate, kSubTypeUnchanged, TypeArguments::kNone},
    {"TIME", kExpTypeTime, kSubTypeUnchanged, TypeArguments::kNone},
    {"TIMESTAMP", kExpTypeTimestamp, kSubTypeUnchanged, TypeArguments::kNone},
    {"BOOLEAN", kExpTypeBoolean, kSubTypeUnchanged, TypeArguments::kNone},
    {"BOOL", kExpTypeBoolean, kSubTypeUnchanged, TypeArguments::kNone},
    {"BIT", kExpTypeBoolean, kSubTypeUnchanged, TypeArguments::kNone},
    {"BLOB", kExpTypeBlob, kExpSubTypeBinary, TypeArguments::kBlob},
    {"LONGVARBINARY", kExpTypeBlob, kExpSubTypeBinary, TypeArguments::kNone},
    {"LONGVARCHAR", kExpTypeBlob, kExpSubTypeMemo, TypeArguments::kNone},
    {"MEMO", kExpTypeBlob, kExpSubTypeMemo, TypeArguments::kNone},
    {"GRAPHIC", kExpTypeBlob, kExpSubTypeGraphic, TypeArguments::kNone},
}};

// Every name operand is looked up: as views, the keywords of another length are passed over
// without comparing their bytes.
template <typename Table>
auto FindKeyword(const Table& table, std::string_view upper) -> decltype(&table[0]) {
  // A linear scan that returns a pointer into the table itself, so the table must outlive the
  // result; those used here are constants at namespace scope.
  for (const auto& entry : table) {
    if (upper == entry.keyword) return &entry;
  }
  return nullptr;
}

// The text is copied into the token's own string, which a pooled token brings with the room
// of its last use: a text that fits takes no allocation.
ExpTreeHolder NewToken(uint8_t kind, uint8_t code, std::string_view text) {
  // The holder takes the token at once, so an exception from a later step, such as the text
  // running out of memory, does not leak it.
  ExpTreeHolder token(AcquireExpToken());
  token->SetKind(kind);
  token->SetCode(code);
  token->SetText(text);
  return token;
}

// A word added here also needs a branch in Constant, which treats whatever is neither NULL nor
// TRUE as false.
constexpr std::array<std::string_view, 3> kConstantKeywords = {"TRUE", "FALSE", "NULL"};
// A word added here also needs a branch in DateTimeConstant, whose last branch makes a timestamp
// of whatever is neither CURRENT_DATE nor CURRENT_TIME.
constexpr std::array<std::string_view, 3> kDateTimeKeywords = {"CURRENT_DATE", "CURRENT_TIME",
                                                               "CURRENT_TIMESTAMP"};

// Longer than every operand keyword (the names of the built-in functions, the constants and the
// moments); a longer name is none of them.
constexpr size_t kLongestOperandKeyword = 24;

// For each length, the first and the last letters of the operand keywords that long, one bit per
// letter: nearly every column name is turned away by its length and two of its letters alone.
struct OperandKeywordLetters {
  // Indexed directly by length, hence the extra element. TRUE sets bit 19 (T) in first[4] and bit
  // 4 (E) in last[4]; NULL adds bits 13 (N) and 11 (L) to the same two elements.
  uint32_t first[kLongestOperandKeyword + 1] = {};
  uint32_t last[kLongestOperandKeyword + 1] = {};

  // Requires an upper-case keyword of 1 to kLongestOperandKeyword letters that begins and ends
  // with a letter: its size indexes the arrays and its letters give the shift counts. A longer
  // keyword means raising the constant first.
  void Add(std::string_view keyword) {
    assert(keyword.size() <= kLongestOperandKeyword);
    assert(keyword.front() >= 'A' && keyword.front() <= 'Z');
    assert(keyword.back() >= 'A' && keyword.back() <= 'Z');
    first[keyword.size()] |= uint32_t{1} << (keyword.front() - 'A');
    last[keyword.size()] |= uint32_t{1} << (keyword.back() - 'A');
  }
};

// Built on the first call and only read afterwards; C++ makes the initialisation of a local static
// run once even when threads race to it.
const OperandKeywordLetters& OperandLetters() {
  static const OperandKeywordLetters letters = [] {
    OperandKeywordLetters made;
    for (const TBuiltinFunction& function : BuiltinFunctions()) {
      if (function.syntax != FunctionSyntax::kNone) made.Add(function.name);
    }
    for (std::string_view keyword : kConstantKeywords) made.Add(keyword);
    for (std::string_view keyword : kDateTimeKeywords) made.Add(keyword);
    return made;
  }();
  return letters;
}

// The bit of a letter in either case; 0 for any other byte.
uint32_t LetterBit(char c) {
  // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41) and leaves capitals alone. Other bytes miss
  // the range: '1' (0x31) becomes 0x11, and '_' (0x5F) stays above 'Z'.
  const char upper = static_cast<char>(c & ~0x20);
  return upper >= 'A' && upper <= 'Z' ? uint32_t{1} << (upper - 'A') : 0;
}

// False is final, true only means that a lookup is worth making. NONE passes, for example, with
// its N from NULL and its E from TRUE, because the two letters are tested independently of each
// other.
bool MayBeOperandKeyword(const char* name, size_t length) {
  // Must come first: it keeps the array index in range and name[length - 1] valid, and
  // TryKeywordOperand relies on it for the size of its buffer.
  if (length == 0 || length > kLongestOperandKeyword) return false;
  const OperandKeywordLetters& letters = OperandLetters();
  return (letters.first[length] & LetterBit(name[0])) != 0 &&
         (letters.last[length] & LetterBit(name[length - 1])) != 0;
}

}  // namespace

uint8_t AggregateFunctionCode(std::string_view name) {
  const TBuiltinFunction* entry =
      FindBuiltinFunctionByName(internal::AsciiUpper(std::string(name)));
  // A scalar function is found by the lookup too, so the aggregate kind has to be tested as well
  // as the pointer.
  return entry == nullptr || entry->aggregate == kAggNone ? 0 : entry->code;
}

// On false the lexer has not moved and result is untouched, so the caller can still read the name
// as something else. Once a keyword is recognised there is no way back: a function name without
// its parenthesis raises an error. A bracketed name is of another token kind and is never taken as
// a keyword.
bool TExpressionParser::TryKeywordOperand(int flags, Parsed& result) {
  // Every name operand, column names above all, comes here: it is compared where it stands in
  // the text, raised in a buffer on the stack, and copied only when it is a keyword. A name
  // holds no quote, so its token text is the text as written.
  const size_t length = position_ - token_start_;
  if (kind_ != kLexName || !MayBeOperandKeyword(text_.data() + token_start_, length)) return false;
  // Holds no terminating zero and is read only through upper. Longer names have been turned away
  // above, so the loop cannot run past its end.
  char raised[kLongestOperandKeyword];
  for (size_t i = 0; i < length; ++i) {
    char c = text_[token_start_ + i];
    raised[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view upper(raised, length);
  // The lexer still stands on the name here; the methods called read its spelling from the current
  // token and then move on themselves.
  if (const TBuiltinFunction* function = FindBuiltinFunctionByName(upper)) {
    result = function->syntax == FunctionSyntax::kAggregate ? Aggregate(function->code, flags)
                                                            : Function(*function, flags);
    return true;
  }
  if (std::find(kConstantKeywords.begin(), kConstantKeywords.end(), upper) !=
      kConstantKeywords.end()) {
    result = Constant(std::string(upper));
    return true;
  }
  if (std::find(kDateTimeKeywords.begin(), kDateTimeKeywords.end(), upper) !=
      kDateTimeKeywords.end()) {
    result = DateTimeConstant(std::string(upper));
    return true;
  }
  return false;
}

// Refuses the aggregate before reading further when the flags do not allow one. The argument is
// read with the caller's flags unchanged, so whether it may be * is the caller's choice too.
TExpressionParser::Parsed TExpressionParser::Aggregate(uint8_t code, int flags) {
  if ((flags & kParseAggregates) == 0) {
    RaiseError("Aggregate functions are not allowed in " + context_);
  }
  // Must be copied before NextToken, after which TokenText gives the parenthesis.
  std::string name = TokenText();
  NextToken();
  // The messages passed to Expect stop after an opening quote; the text found instead is added
  // when the error is raised.
  Expect('(', "Left parentheses expected after aggregate function '" + name + "', instead found '");
  Parsed node{NewToken(kTokenFunction, code, name), 0};
  node.depth = AttachArgument(node.tree.get(), 0, Sum(flags), 0);
  Expect(')', "Right parentheses expected after aggregate " + name +
                  " function argument, instead found '");
  return node;
}

// Reads the parenthesised arguments in the form given by syntax.syntax and binds them to numbered
// slots of one function token. Error messages name the function as the table spells it, while the
// token keeps the spelling of the text. When a step raises, node releases whatever was built so
// far.
TExpressionParser::Parsed TExpressionParser::Function(const TBuiltinFunction& syntax, int flags) {
  const std::string keyword(syntax.name);
  std::string written = TokenText();
  NextToken();
  Expect('(', "Left parentheses expected after " + keyword + " keyword, instead found '");
  Parsed node{NewToken(kTokenFunction, syntax.code, written), 0};
  TExpToken* token = node.tree.get();
  // Only a starting value: CAST and ROUND replace it below.
  token->SetDataType(syntax.parsed_type);
  const std::string one_argument_end =
      "Right parentheses expected after " + keyword + " function argument, instead found '";
  const std::string arguments_end =
      "Right parentheses expected after " + keyword + " function arguments, instead found '";
  // A reference into node, so the depth returned with the tree is current after each attachment.
  int& depth = node.depth;

  switch (syntax.syntax) {
    case FunctionSyntax::kOneSum:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      Expect(')', one_argument_end);
      break;
    // A primary ends before any operator, so an argument such as a + b stops at the plus sign and
    // the parenthesis check refuses it.
    case FunctionSyntax::kOnePrimary:
      depth = AttachArgument(token, 0, Primary(flags), depth);
      Expect(')', one_argument_end);
      break;
    // Arguments here are sums rather than full expressions: IN is a predicate of the looser
    // comparison level, so a sum leaves it current as the separator for ExpectKeyword.
    case FunctionSyntax::kSumInPrimary:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      ExpectKeyword("IN", "IN keyword expected after first " + keyword +
                              " function argument, instead found '");
      depth = AttachArgument(token, 1, Primary(flags), depth);
      Expect(')', one_argument_end);
      break;
    case FunctionSyntax::kSumInSum:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      ExpectKeyword("IN", "IN keyword expected after first " + keyword +
                              " function argument, instead found '");
      depth = AttachArgument(token, 1, Sum(flags), depth);
      Expect(')', arguments_end);
      break;
    // SUBSTRING(s FROM 2 FOR 3) puts s, 2 and 3 into slots 0, 1 and 2. Without FOR, slot 2 gets
    // nothing.
    case FunctionSyntax::kSubstring:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      ExpectKeyword(
          "FROM", "FROM keyword expected after first SUBSTRING function argument, instead found '");
      depth = AttachArgument(token, 1, Sum(flags), depth);
      if (IsKeyword("FOR")) {
        NextToken();
        depth = AttachArgument(token, 2, Sum(flags), depth);
      }
      Expect(')', arguments_end);
      break;
    // Slots follow the order of the text: REPLACE('a' WITH 'b' IN s) gives 'a', 'b' and s, so the
    // text worked on is in slot 2, not slot 0.
    case FunctionSyntax::kReplace:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      ExpectKeyword("WITH",
                    "WITH keyword expected after first REPLACE function argument, instead found '");
      depth = AttachArgument(token, 1, Sum(flags), depth);
      ExpectKeyword("IN",
                    "IN keyword expected after second REPLACE function argument, instead found '");
      depth = AttachArgument(token, 2, Sum(flags), depth);
      Expect(')', arguments_end);
      break;
    // CAST(x AS DECIMAL(10, 2)) puts x into slot 0, and DataType adds 10 and 2 in slots 1 and 2
    // and sets the token's type to the target type.
    case FunctionSyntax::kCast:
      depth = AttachArgument(token, 0, Sum(flags), depth);
      ExpectKeyword("AS",
                    "AS keyword expected after first CAST function argument, instead found '");
      depth = DataType(token, flags, false, depth);
      Expect(')', arguments_end);
      break;
    case FunctionSyntax::kTrim: {
      // The kind is tested first so that a quoted 'BOTH' does not count as the keyword.
      const KeywordCode* mode =
          IsToken(kLexName) ? FindKeyword(kTrimModes, internal::AsciiUpper(TokenText())) : nullptr;
      if (mode == nullptr) {
        RaiseExpected(
            "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
      }
      // The mode lives in the code alone and takes no slot: TRIM(BOTH ' ' FROM s) becomes a
      // kFuncTrimBoth token with ' ' in slot 0 and s in slot 1.
      token->SetCode(mode->code);
      NextToken();
      depth = AttachArgument(token, 0, Primary(flags), depth);
      ExpectKeyword("FROM",
                    "FROM keyword expected after second TRIM function argument, instead found '");
      depth = AttachArgument(token, 1, Sum(flags), depth);
      Expect(')', arguments_end);
      break;
    }
    case FunctionSyntax::kExtract: {
      const KeywordCode* part = IsToken(kLexName)
                                    ? FindKeyword(kExtractParts, internal::AsciiUpper(TokenText()))
                                    : nullptr;
      if (part == nullptr) {
        RaiseExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword "
            "expected after EXTRACT keyword, instead found '");
      }
      // As with TRIM, the part selects the code: EXTRACT(YEAR FROM d) becomes kFuncExtractYear
      // with d alone in slot 0.
      token->SetCode(part->code);
      NextToken();
      ExpectKeyword(
          "FROM", "FROM keyword expected after second EXTRACT function argument, instead found '");
      depth = AttachArgument(token, 0, Sum(flags), depth);
      Expect(')', arguments_end);
      break;
    }
    case FunctionSyntax::kRound: {
      Parsed value = Sum(flags);
      // The result takes type, size and decimals from the value being rounded. They must be copied
      // before the move below, which leaves value without its tree.
      token->SetDataType(value.tree->DataType());
      token->SetDataSize(value.tree->DataSize());
      token->SetDecimals(value.tree->Decimals());
      depth = AttachArgument(token, 0, std::move(value), depth);
      if (IsKeyword("TO")) {
        NextToken();
        depth = AttachArgument(token, 1, Primary(flags), depth);
      }
      Expect(')', arguments_end);
      break;
    }
    case FunctionSyntax::kConditional: {
      // IF's condition may always use the extended predicates; IFNULL's follows the context.
      int condition_flags = syntax.code == kFuncIf ? (flags | kParseExtendedPredicates) : flags;
      depth = AttachArgument(token, 0, Expression(condition_flags), depth);
      // Each separator is checked by itself, so keyword and comma may be mixed: IF(a > 1 THEN 2,
      // 3) is accepted.
      if (!IsKeyword("THEN") && !IsToken(',')) {
        RaiseExpected("THEN keyword or comma expected after first " + keyword +
                      " function argument, instead found '");
      }
      NextToken();
      depth = AttachArgument(token, 1, Sum(flags), depth);
      if (!IsKeyword("ELSE") && !IsToken(',')) {
        RaiseExpected("ELSE keyword or comma expected after second " + keyword +
                      " function argument, instead found '");
      }
      NextToken();
      depth = AttachArgument(token, 2, Sum(flags), depth);
      Expect(')', arguments_end);
      break;
    }
    // Arguments take slots 0, 1, 2 and on in text order. A single one is enough, and no upper
    // limit on their number is set here.
    case FunctionSyntax::kCoalesce: {
      int index = 0;
      for (;;) {
        depth = AttachArgument(token, index++, Sum(flags), depth);
        if (!IsToken(',')) break;
        NextToken();
      }
      Expect(')',
             "Expected right parentheses after COALESCE expression arguments, instead found '");
      break;
    }
    case FunctionSyntax::kNone:
    case FunctionSyntax::kAggregate:
      // Not read here: predicates by the comparison level, aggregates by Aggregate.
      assert(false);
      break;
  }
  return node;
}

// Expects keyword in upper case and still current in the lexer: the token's text is taken as
// written before NextToken. Being a leaf, it has depth 1.
TExpressionParser::Parsed TExpressionParser::Constant(const std::string& keyword) {
  Parsed node{NewToken(kTokenConstant, 0, TokenText()), 1};
  if (keyword == "NULL") {
    // No data type is set for NULL, only the null mark.
    node.tree->SetNull(true);
  } else {
    node.tree->SetDataType(kExpTypeBoolean);
    // Stored as a 16-bit value, so code reading it back has to use the same width.
    node.tree->SetDataValue<uint16_t>(keyword == "TRUE" ? 1 : 0);
  }
  NextToken();
  return node;
}

TExpressionParser::Parsed TExpressionParser::DateTimeConstant(const std::string& keyword) {
  Parsed node{NewToken(kTokenConstant, 0, TokenText()), 1};
  NextToken();
  // The parentheses are optional and must be empty: CURRENT_DATE and CURRENT_DATE() give the same
  // token.
  if (IsToken('(')) {
    NextToken();
    Expect(')', "Right parentheses expected after first " + keyword +
                    " function parentheses, instead found '");
  }
  // The moment is taken once, when the text is parsed: every record sees the same value.
  int64_t moment = DateTimeToMSecs(Now());
  // Splits the 64-bit count into whole days and the rest of the day, each of which fits 32 bits: a
  // moment two days and 5000 milliseconds after the origin gives day 2 and msecs 5000. Each
  // constant reads the clock itself, so two in one text may differ slightly.
  int32_t day = static_cast<int32_t>(moment / kMSecsPerDay);
  int32_t msecs = static_cast<int32_t>(moment % kMSecsPerDay);
  TExpToken* token = node.tree.get();
  if (keyword == "CURRENT_DATE") {
    token->SetDataType(kExpTypeDate);
    token->SetDataValue<int32_t>(day);
  } else if (keyword == "CURRENT_TIME") {
    token->SetDataType(kExpTypeTime);
    token->SetDataValue<int32_t>(msecs);
  } else {
    token->SetDataType(kExpTypeTimestamp);
    // Multiplied as doubles, because days times milliseconds per day would overflow 32 bits. Whole
    // milliseconds stay exact in a double up to 2^53.
    token->SetDataValue<double>(static_cast<double>(day) * static_cast<double>(kMSecsPerDay) +
                                static_cast<double>(msecs));
  }
  return node;
}

void TExpressionParser::ParseDataType(TExpToken* token, int flags, bool optional) {
  // The depth reached is dropped, since the caller's token is not a Parsed; the limit is still
  // checked as each argument is attached.
  DataType(token, flags, optional, 0);
}

// Takes the depth token has already reached, for CAST that of its value, and returns it with the
// size arguments counted in. The arguments are stored as parsed trees; their values are not
// examined here.
int TExpressionParser::DataType(TExpToken* token, int flags, bool optional, int depth) {
  const DataTypeSyntax* syntax =
      IsToken(kLexName) ? FindKeyword(kDataTypes, internal::AsciiUpper(TokenText())) : nullptr;
  if (syntax == nullptr) {
    // Leaves both the token and the lexer as they were, so the caller can go on with the same
    // current token.
    if (optional) return depth;
    RaiseExpected("SQL data type keyword expected, instead found '");
  }
  const std::string name(syntax->keyword);
  // Type and sub type are set before the arguments are read, so they remain on the token if an
  // argument raises an error.
  token->SetDataType(syntax->data_type);
  if (syntax->sub_type != kSubTypeUnchanged)
    token->SetSubType(static_cast<uint8_t>(syntax->sub_type));
  NextToken();
  const std::string arguments_end =
      "Right parentheses expected after " + name + " data type arguments, instead found '";

  switch (syntax->arguments) {
    case TypeArguments::kNone:
      break;
    case TypeArguments::kLength:
      Expect('(', "Left parentheses expected after " + name + " data type, instead found '");
      depth = AttachArgument(token, 1, Primary(flags), depth);
      Expect(')', arguments_end);
      break;
    // DECIMAL, DECIMAL(10) and DECIMAL(10, 2) are all accepted, filling no slot, slot 1, or slots
    // 1 and 2.
    case TypeArguments::kPrecision:
      if (!IsToken('(')) break;
      NextToken();
      depth = AttachArgument(token, 1, Primary(flags), depth);
      if (IsToken(')')) {
        NextToken();
        break;
      }
      Expect(',', "Comma expected after first " + name + " argument, instead found '");
      depth = AttachArgument(token, 2, Primary(flags), depth);
      Expect(')', arguments_end);
      break;
    case TypeArguments::kBlob:
      if (!IsToken('(')) break;
      // A bare BLOB keeps the binary sub type from the table. With arguments that default is
      // cleared, and the blob type is the expression in slot 2: BLOB(4096, 1) leaves 4096 in slot
      // 1 and 1 in slot 2.
      token->SetSubType(0);
      NextToken();
      depth = AttachArgument(token, 1, Primary(flags), depth);
      Expect(',', "Comma expected after first BLOB argument, instead found '");
      depth = AttachArgument(token, 2, Primary(flags), depth);
      Expect(')', arguments_end);
      break;
  }
  return depth;
}

}  // namespace dorvik::marl

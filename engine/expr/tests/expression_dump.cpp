/*
 * Turns expression text into a compact one-line string, so that tests can compare parse results as
 * plain text. ParseText runs the parser, hands the finished tree to DumpTree and reports either
 * the dump or the engine's error message. DumpTree walks the tree recursively, taking operator and
 * function names from CodeName and literal values from ConstantValue, which labels them through
 * TypeName. Kinds, codes and types without a spelling here still print as a number or a question
 * mark, so an unexpected token shows up as a differing string.
 */
#include "engine/expr/tests/expression_dump.h"

#include <cstdio>
#include <map>

#include "engine/base/errors.h"

namespace dorvik::marl::testing {

namespace {

const char* TypeName(uint8_t type) {
  switch (type) {
    case kExpTypeString:
      return "string";
    case kExpTypeDate:
      return "date";
    case kExpTypeBlob:
      return "blob";
    case kExpTypeBoolean:
      return "boolean";
    case kExpTypeSmallInt:
      return "smallint";
    case kExpTypeInteger:
      return "integer";
    case kExpTypeFloat:
      return "float";
    case kExpTypeBcd:
      return "bcd";
    case kExpTypeBytes:
      return "bytes";
    case kExpTypeTime:
      return "time";
    case kExpTypeTimestamp:
      return "timestamp";
    case kExpTypeWord:
      return "word";
    case kExpTypeVarBytes:
      return "varbytes";
    case kExpTypeLargeInt:
      return "largeint";
    default:
      return "?";
  }
}

std::string CodeName(const TExpToken& token) {
  // Built on the first call and reused by later ones. A code missing from the table prints as
  // "code" and its number, so a new operator needs an entry here to be readable in the tests.
  static const std::map<int, const char*> names = {
      {kOpIsNull, "IS NULL"},
      {kOpIsNotNull, "IS NOT NULL"},
      {kOpEqual, "="},
      {kOpNotEqual, "<>"},
      {kOpGreater, ">"},
      {kOpLess, "<"},
      {kOpGreaterOrEqual, ">="},
      {kOpLessOrEqual, "<="},
      {kOpNot, "NOT"},
      {kOpAnd, "AND"},
      {kOpOr, "OR"},
      {kOpNegate, "NEG"},
      {kOpUnaryPlus, "POS"},
      {kOpAdd, "+"},
      {kOpSubtract, "-"},
      {kOpMultiply, "*"},
      {kOpDivide, "/"},
      {kPredLike, "LIKE"},
      {kPredIn, "IN"},
      {kPredInSelect, "IN-SELECT"},
      {kPredBetween, "BETWEEN"},
      {kPredNotBetween, "NOT BETWEEN"},
      {kPredNotLike, "NOT LIKE"},
      {kPredNotIn, "NOT IN"},
      {kPredNotInSelect, "NOT IN-SELECT"},
      {kFuncSum, "SUM"},
      {kFuncRunSum, "RUNSUM"},
      {kFuncCount, "COUNT"},
      {kFuncMin, "MIN"},
      {kFuncMax, "MAX"},
      {kFuncAvg, "AVG"},
      {kFuncUpper, "UPPER"},
      {kFuncLower, "LOWER"},
      {kFuncSubstring, "SUBSTRING"},
      {kFuncReplace, "REPLACE"},
      {kFuncPos, "POS"},
      {kFuncOccurs, "OCCURS"},
      {kFuncTrimLeading, "TRIM LEADING"},
      {kFuncTrimTrailing, "TRIM TRAILING"},
      {kFuncTrimBoth, "TRIM BOTH"},
      {kFuncLength, "LENGTH"},
      {kFuncCast, "CAST"},
      {kFuncExtractYear, "EXTRACT YEAR"},
      {kFuncExtractMonth, "EXTRACT MONTH"},
      {kFuncExtractWeek, "EXTRACT WEEK"},
      {kFuncExtractDay, "EXTRACT DAY"},
      {kFuncExtractDayOfWeek, "EXTRACT DAYOFWEEK"},
      {kFuncExtractDayOfYear, "EXTRACT DAYOFYEAR"},
      {kFuncExtractHour, "EXTRACT HOUR"},
      {kFuncExtractMinute, "EXTRACT MINUTE"},
      {kFuncExtractSecond, "EXTRACT SECOND"},
      {kFuncIf, "IF"},
      {kFuncCoalesce, "COALESCE"},
      {kFuncIfNull, "IFNULL"},
      {kFuncAbs, "ABS"},
      {kFuncRound, "ROUND"},
      {kFuncTextSearch, "TEXTSEARCH"},
      {kFuncTextOccurs, "TEXTOCCURS"},
      {kFuncLastAutoInc, "LASTAUTOINC"},
      {kFuncIdentCurrent, "IDENT_CURRENT"},
  };
  auto it = names.find(token.Code());
  return it == names.end() ? "code" + std::to_string(token.Code()) : it->second;
}

std::string ConstantValue(const TExpToken& token) {
  // Tested before the type, so a parameter prints as a bare "?" whatever type or value it carries.
  if (token.IsParam()) return "?";
  // Without a known type there is no label to print, so these two words stand alone, with no colon
  // and no "n" suffix.
  if (token.DataType() == kExpTypeUnknown) return token.IsNull() ? "null" : "untyped";
  std::string value;
  switch (token.DataType()) {
    case kExpTypeString:
      value = "'" + token.DataString() + "'";
      break;
    case kExpTypeInteger:
    case kExpTypeDate:
    case kExpTypeTime:
      // Dates and times appear as their stored 32-bit number, not as calendar text: a date holding
      // 5 prints as "date:5".
      value = std::to_string(token.DataAs<int32_t>());
      break;
    case kExpTypeLargeInt:
      value = std::to_string(token.DataAs<int64_t>());
      break;
    case kExpTypeBoolean:
      value = std::to_string(token.DataAs<uint16_t>());
      break;
    case kExpTypeFloat:
    case kExpTypeTimestamp: {
      char buffer[64];
      // Seventeen significant digits tell any two different finite doubles apart, at the price of
      // longer text: 0.1 prints as 0.10000000000000001, while 1.5 stays 1.5.
      std::snprintf(buffer, sizeof buffer, "%.17g", token.DataAs<double>());
      value = buffer;
      break;
    }
    default:
      value = "?";
  }
  std::string result = std::string(TypeName(token.DataType())) + ":" + value;
  // A NULL constant keeps its type and stored value in the dump, so a NULL integer holding 0 gives
  // "integer:0n".
  if (token.IsNull()) result += "n";
  return result;
}

}  // namespace

std::string DumpTree(const TExpToken* token) {
  // Ends the recursion and keeps an omitted argument visible in its position.
  if (token == nullptr) return "_";
  const TExpToken& t = *token;
  switch (t.Kind()) {
    case kTokenUnary:
      return "(" + CodeName(t) + " " + DumpTree(t.Left()) + ")";
    case kTokenBinary:
    case kTokenStringComparison:
      return "(" + CodeName(t) + " " + DumpTree(t.Left()) + " " + DumpTree(t.Right()) + ")";
    case kTokenColumn:
      // The dot belongs to the table name, so a column without a table gives "col:Name".
      return "col:" + (t.TableName().empty() ? "" : t.TableName() + ".") + t.ColumnName();
    case kTokenConstant:
      return ConstantValue(t);
    case kTokenSubSelect:
      // The inner query is not descended into, so two different subselects dump alike.
      return "select";
    case kTokenPredicate:
    case kTokenFunction: {
      std::string result;
      std::string name = CodeName(t);
      if (t.Kind() == kTokenPredicate) {
        result = "(" + name;
        for (const TExpToken* argument : t.Arguments()) result += " " + DumpTree(argument);
        return result + ")";
      }
      result = name;
      // The subtype is looked at only when a type is set: a string type with subtype 2 adds
      // "[string/2]", and type 0 adds nothing.
      if (t.DataType() != 0) {
        result += std::string("[") + TypeName(t.DataType());
        if (t.SubType() != 0) result += "/" + std::to_string(t.SubType());
        result += "]";
      }
      result += "(";
      for (size_t i = 0; i < t.Arguments().size(); ++i) {
        if (i > 0) result += ", ";
        result += DumpTree(t.Arguments()[i]);
      }
      return result + ")";
    }
    default:
      return "kind" + std::to_string(t.Kind());
  }
}

ParseOutcome ParseText(const std::string& text, int flags, const std::string& context,
                       TExpressionParserOwner* owner) {
  TExpressionParser parser(owner);
  // Set ahead of the text because SetText itself can raise an error, whose message ends with this
  // context.
  parser.SetErrorContext(MARL_SQLPARSE, "", "", context);
  ParseOutcome outcome;
  try {
    parser.SetText(text);
    // SetText leaves the parser before the first token, so one must be read before ParseExpression
    // can start.
    parser.NextToken();
    TExpToken* tree = parser.ParseExpression(flags);
    outcome.dump = DumpTree(tree);
    outcome.rest = parser.TokenText();
    // The tree belongs to the caller. The dump is a separate string and outlives it.
    FreeExpressionTree(tree);
  } catch (const EMarlEngineError& error) {
    // When parsing fails, rest stays empty. Exceptions of other types pass through to the test.
    outcome.dump = "error: " + error.ErrorMessage;
  }
  return outcome;
}

}  // namespace dorvik::marl::testing

/*
 * Types an expression tree bottom-up and in place. Check sets a token's parent, may reinterpret a
 * string constant as a column, and dispatches on the token's kind. The operator and function
 * branches type their operands first and then derive the token's own type, sub-type, size and
 * decimals. The free functions after the class hold the rules as plain tables over type codes:
 * which operands an operator takes, what it yields, what may be cast. Column, sub-select and table
 * lookups go through the callbacks of the TypeCheckContext. A broken rule raises at once and ends
 * the walk, leaving the tokens already changed as they are.
 */
#include "engine/expr/expr_typecheck.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_typecheck_internal.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"
#include "engine/include/marl/sql_literals.h"

namespace dorvik::marl {

namespace {

// Floats and BCDs are left out on purpose: date and time arithmetic accepts a count from this
// group only, so a date plus 1.5 is refused while a date plus 1 passes.
bool IsIntegral(uint8_t t) {
  return t == kExpTypeSmallInt || t == kExpTypeInteger || t == kExpTypeWord ||
         t == kExpTypeLargeInt;
}
bool IsNumeric(uint8_t t) { return IsIntegral(t) || t == kExpTypeFloat || t == kExpTypeBcd; }
bool IsDateTimeType(uint8_t t) {
  return t == kExpTypeDate || t == kExpTypeTime || t == kExpTypeTimestamp;
}
// A blob counts as text only when its sub-type says memo; with any other sub-type it follows the
// much narrower blob rules.
bool IsStringOrMemoType(uint8_t type, uint8_t sub_type) {
  return type == kExpTypeString || (type == kExpTypeBlob && sub_type == kExpSubTypeMemo);
}
// Relies on the six comparison codes being contiguous from kOpEqual to kOpLessOrEqual. Pass a code
// already reduced with kCodeMask, or a flagged operator falls outside the range.
bool IsComparison(uint8_t code) { return code >= kOpEqual && code <= kOpLessOrEqual; }

// The value of a date, time or timestamp text in the record encoding, as SqlTextToValue stores
// it in a conversion buffer; false when the text is none. Requires: type is one of the three.
bool DateTimeTextToValue(std::string_view text, uint8_t type, uint8_t (&value)[8]) {
  // The parsing functions report bad text by throwing. The exception is turned into false here so
  // that ConvertDateConstant can raise its own message, which quotes the constant.
  try {
    // A date or a time fills the first four bytes of value and a timestamp all eight; the bytes
    // not written keep what the caller put there.
    if (type == kExpTypeDate) {
      const int32_t day = DateTimeToDateValue(SqlStrToDate(text));
      std::memcpy(value, &day, sizeof day);
    } else if (type == kExpTypeTime) {
      const int32_t msecs = DateTimeToTimeValue(SqlStrToTime(text));
      std::memcpy(value, &msecs, sizeof msecs);
    } else if (type == kExpTypeTimestamp) {
      const double moment = DateTimeToTimestampValue(SqlStrToDateTime(text));
      std::memcpy(value, &moment, sizeof moment);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A function counts as soon as a column appears among its arguments, so CheckBinary can look for a
// wrongly guessed name inside a function as well as directly beside the operator.
bool ColumnOrColumnFunction(const TExpToken* t) {
  return t->Kind() == kTokenColumn || (t->Kind() == kTokenFunction && HasColumnReference(t));
}

}  // namespace

namespace internal {

bool IsStringOrMemo(const TExpToken& t) { return IsStringOrMemoType(t.DataType(), t.SubType()); }

// Only a blob argument gives a memo result; an argument of whatever other type gives a plain
// string with that argument's size.
void SetStringResult(TExpToken& token, const TExpToken& argument) {
  if (argument.DataType() == kExpTypeBlob) {
    token.SetDataType(kExpTypeBlob);
    token.SetSubType(kExpSubTypeMemo);
  } else {
    token.SetDataType(kExpTypeString);
    token.SetSubType(0);
  }
  token.SetDataSize(argument.DataSize());
  token.SetDecimals(0);
}

void SetFixedResult(TExpToken& token, uint8_t type, int32_t size) {
  token.SetDataType(type);
  token.SetSubType(0);
  token.SetDecimals(0);
  token.SetDataSize(size);
}

void CopyResultType(TExpToken& token, const TExpToken& from) {
  token.SetDataType(from.DataType());
  token.SetSubType(from.SubType());
  token.SetDecimals(from.Decimals());
  token.SetDataSize(from.DataSize());
}

// Sub-selects and predicates have no word of their own and yield an empty one, so a mismatch
// message identifies them by their quoted text alone.
const char* KindWord(const TExpToken& token) {
  switch (token.Kind()) {
    case kTokenUnary:
    case kTokenBinary:
    case kTokenStringComparison:
      return "expression";
    case kTokenColumn:
      return "column";
    case kTokenConstant:
      return "constant";
    case kTokenFunction:
      return "function";
    default:
      return "";
  }
}

// The length limit is applied to the finished message, including the source text that RaiseIn
// appends, and the cut goes through CutUtf8 rather than a plain byte count.
void TypeChecker::Raise(const std::string& message) const {
  RaiseEngineError(c_.error_code, "", "", c_.database_name, c_.table_name, "", "",
                   CutUtf8(message, kErrorContextTextMax));
}

void TypeChecker::RaiseIn(const std::string& message) const {
  Raise(message + " in " + c_.source_text);
}

void TypeChecker::Check(TExpToken* token, TExpToken* parent, StringColumnNames names) {
  // The parent has to be set before anything else, because MaybeWrap reads it while the token
  // itself is being checked.
  token->SetParent(parent);
  // Comes before the dispatch because it can change the token's kind. A constant that turns into a
  // column goes on to CheckColumn, which calls bind_column a second time and may wrap a boolean
  // column.
  TryStringAsColumn(*token, names);
  switch (token->Kind()) {
    case kTokenUnary:
      CheckUnary(*token, names);
      break;
    case kTokenBinary:
    case kTokenStringComparison:
      CheckBinary(*token, names);
      break;
    case kTokenColumn:
      CheckColumn(*token);
      break;
    case kTokenSubSelect:
      CheckSubSelect(*token);
      break;
    case kTokenFunction:
    case kTokenPredicate:
      CheckFunction(*token, names);
      break;
    // Constants, among others, arrive here and keep the type they already carry.
    default:
      break;
  }
}

// Wraps a boolean only where it stands as a condition by itself, as in "Active AND Paid", which
// becomes "Active = TRUE AND Paid = TRUE". Below a comparison such as "Active = FALSE" the column
// is an ordinary operand and stays as it is. The token is rewritten in place, so references to it
// then denote the "=" operator.
void TypeChecker::MaybeWrap(TExpToken& token) const {
  if (!c_.wrap_boolean_columns || token.DataType() != kExpTypeBoolean) return;
  const TExpToken* parent = token.Parent();
  bool logical_parent =
      parent == nullptr ||
      (parent->Kind() == kTokenUnary && (parent->Code() & kCodeMask) == kOpNot) ||
      (parent->Kind() == kTokenBinary &&
       ((parent->Code() & kCodeMask) == kOpAnd || (parent->Code() & kCodeMask) == kOpOr));
  if (logical_parent) WrapBooleanColumn(token);
}

void TypeChecker::TryStringAsColumn(TExpToken& token, StringColumnNames names) {
  // Parameters are skipped even when they hold strings, so a parameter's text is never taken for a
  // column name.
  if (names == StringColumnNames::kNever || token.Kind() != kTokenConstant ||
      token.DataType() != kExpTypeString || token.IsParam()) {
    return;
  }
  bool quoted_name = token.FromConstant();
  // The mark changes its meaning here. From the parser it says that the constant was written as a
  // quoted name; after this method it says that a column was once a constant, which is what
  // CheckBinary looks for. The old value therefore has to be read before it is cleared.
  token.SetFromConstant(false);
  if (names == StringColumnNames::kQuotedOnly && !quoted_name) return;
  const std::string_view text = token.DataText();
  if (text.size() <= kTokenNameMax) {
    token.SetColumnName(text);
  } else {
    token.SetColumnName(CutUtf8(text, kTokenNameMax));
  }
  // An empty name or "*" cannot name a single column, so the token stays a constant. Its type has
  // not been touched yet, so there is nothing to restore.
  if (token.ColumnName().empty() || token.ColumnName() == "*") return;
  // bind_column overwrites the type, size and decimals with the column's. They are saved first so
  // that RestoreConstant can bring back those of the text, either right below or later from
  // CheckBinary.
  token.SaveValueType();
  if (c_.bind_column && c_.bind_column(token)) {
    token.SetKind(kTokenColumn);
    token.SetFromConstant(true);
    return;
  }
  // Also reached when the context has no bind_column, in which case each candidate string remains
  // a constant.
  RestoreConstant(token);
}

// Undoes a binding made by TryStringAsColumn. Requires that SaveValueType ran on this token before
// it was bound; without that there is no type of the constant to go back to. Clearing the
// FromConstant mark keeps the token from being taken for a guessed column again.
void TypeChecker::RestoreConstant(TExpToken& token) {
  token.SetKind(kTokenConstant);
  token.SetColumnName("");
  token.SetFieldNo(0);
  token.SetSourceTable(std::monostate{});
  token.SetFromConstant(false);
  token.RestoreValueType();
}

void TypeChecker::CheckUnary(TExpToken& token, StringColumnNames names) {
  if (token.Left() == nullptr) RaiseIn("Missing operand of '" + token.Text() + "' operator");
  // The operand is typed before it is tested, and it may have been rewritten by then: a boolean
  // column under NOT can already be an "=" expression, which is still boolean.
  Check(token.Left(), &token, names);
  const TExpToken& operand = *token.Left();
  if (!UnaryOperandValid(token.Code(), operand.DataType())) {
    RaiseIn("Type mismatch between '" + token.Text() + "' operator and '" + operand.Text() + "'");
  }
  token.SetDataType(UnaryResultType(token.Code(), operand.DataType()));
  token.SetSubType(UnaryResultSubType(token.Code(), operand.SubType()));
  // The operand's size fits the result in every accepted case: a sign keeps the operand's type,
  // and the operators that yield a boolean accept only a boolean operand.
  token.SetDataSize(operand.DataSize());
  token.SetDecimals(operand.Decimals());
}

void TypeChecker::ConvertDateConstant(const TExpToken& typed, TExpToken& constant) {
  // A column, expression or parameter is left alone without an error. The operand rules that
  // CheckBinary applies afterwards decide whether the pair is acceptable.
  if (constant.Kind() != kTokenConstant || constant.IsParam()) return;
  // The text as a conversion buffer would hold it: cut to the buffer's room, converted in place.
  std::string_view text =
      constant.DataText().substr(0, static_cast<size_t>(kConvertBufferSize) - 1);
  // A local text that reads as a date or time becomes its SQL literal; any other stays as it is.
  const std::string local =
      c_.local_date_literals ? LocalTextToSqlValue(text, typed.DataType()) : std::string();
  // From here on the view points into local, which must stay alive and unchanged until the
  // conversion below is done.
  if (c_.local_date_literals) text = local;
  // Zeroed because all eight bytes are copied into the constant later, while a date or time sets
  // only the first four.
  uint8_t value[8] = {};
  // Nothing in the constant has changed up to this point, so the message still quotes the text as
  // it was written.
  if (!DateTimeTextToValue(text, typed.DataType(), value)) {
    RaiseIn("Date, time, or timestamp expression expected, instead found '" + constant.Text() +
            "'");
  }
  if (constant.DataSize() > kConvertBufferSize) constant.SetDataSize(kConvertBufferSize);
  // Clears what is left of the text, which may be longer than the eight bytes of the value written
  // over its start.
  std::fill(constant.Data().begin(), constant.Data().end(), 0);
  std::memcpy(constant.Data().data(), value, sizeof value);
  constant.SetDataType(typed.DataType());
  constant.SetDataSizeOnly(typed.DataSize());
  constant.SetDecimals(typed.Decimals());
  if (constant.DataSize() > constant.DataCapacity()) constant.SetDataSize(typed.DataSize());
}

// The order of steps matters. Both operands are typed first; then a wrongly guessed column becomes
// a constant again, since only a constant can be turned into a date; then date texts are
// converted, so that the operand test sees two date types instead of a date and a string; the
// result type comes last.
void TypeChecker::CheckBinary(TExpToken& token, StringColumnNames names) {
  if (token.Left() == nullptr || token.Right() == nullptr) {
    RaiseIn("Missing operand of '" + token.Text() + "' operator");
  }
  Check(token.Left(), &token, names);
  Check(token.Right(), &token, names);
  TExpToken& left = *token.Left();
  TExpToken& right = *token.Right();
  uint8_t code = token.Code() & kCodeMask;
  // Undoes a guess: a text in single quotes that happened to name a column. A name written in
  // double quotes in a value position was meant as one and stays bound.
  if (names != StringColumnNames::kQuotedOnly && ColumnOrColumnFunction(&left) &&
      ColumnOrColumnFunction(&right) && (IsComparison(code) || code == kOpAdd) &&
      !token.JoinCondition()) {
    // With a column City in the table, "Name = 'City'" arrives here with both sides bound. The
    // right side carries the FromConstant mark and becomes the text 'City' again. If both sides
    // were constants, only the right one is restored, so "'Name' = 'City'" compares the column
    // Name with the text. A join condition is exempt and keeps both columns.
    TExpToken* left_column = FirstColumnReference(&left);
    TExpToken* right_column = FirstColumnReference(&right);
    if (right_column != nullptr && right_column->FromConstant()) {
      RestoreConstant(*right_column);
    } else if (left_column != nullptr && left_column->FromConstant()) {
      RestoreConstant(*left_column);
    }
  }
  // Applies to each binary operator, not just comparisons: a date column minus '2001-02-03'
  // becomes a date minus a date and so yields an integer. When the constant is the date side and
  // the string side is a column, ConvertDateConstant does nothing and the test below raises.
  if (left.Kind() == kTokenConstant || right.Kind() == kTokenConstant) {
    if (IsDateTimeType(left.DataType()) && right.DataType() == kExpTypeString) {
      ConvertDateConstant(left, right);
    } else if (IsDateTimeType(right.DataType()) && left.DataType() == kExpTypeString) {
      ConvertDateConstant(right, left);
    }
  }
  // The arguments run left type, left sub-type, right sub-type, right type. All are uint8_t, so a
  // swapped pair would compile without complaint.
  if (!BinaryOperandsValid(code, left.DataType(), left.SubType(), right.SubType(),
                           right.DataType())) {
    RaiseIn(std::string("Type mismatch between ") + KindWord(left) + " '" + left.Text() + "' and " +
            KindWord(right) + " '" + right.Text() + "'");
  }
  SetBinaryResultType(token, left, right);
}

void TypeChecker::CheckColumn(TExpToken& token) {
  // The "*" stands for no single column and is never bound. Without a bind_column callback the
  // token keeps the type it came with.
  if (token.ColumnName() != "*" && c_.bind_column) {
    if (!c_.bind_column(token)) {
      RaiseIn("Invalid column name '" + token.ColumnName() + "' or table correlation name '" +
              token.TableName() + "' specified");
    }
  }
  // Has to follow the binding, which is what reveals that the column is boolean. After a wrap, the
  // column lives on as the left operand of the new "=" token and is not checked again.
  MaybeWrap(token);
}

void TypeChecker::CheckSubSelect(TExpToken& token) {
  if (!c_.bind_sub_select) return;
  bool bound = false;
  int columns = c_.bind_sub_select(token, bound);
  // Tested before the binding result, because a sub-select with several columns is also left
  // unbound and would otherwise get the less fitting message about a column name. A sub-select
  // without columns falls through to that message.
  if (columns > 1) RaiseIn("More than 1 column for sub-select  specified");
  if (!bound) {
    RaiseIn("Invalid column name '" + token.ColumnName() + "' or table correlation name '" +
            token.TableName() + "' specified");
  }
}

// Fetches the slot without checking what is in it; CheckArgument is the variant that also types
// the argument.
TExpToken& TypeChecker::Argument(TExpToken& token, int index, std::string_view name) {
  TExpToken* argument = token.GetArgument(index);
  if (argument == nullptr) {
    RaiseIn("Missing argument of " + std::string(name) + " function");
  }
  return *argument;
}

TExpToken& TypeChecker::CheckArgument(TExpToken& token, int index, std::string_view name,
                                      StringColumnNames names) {
  TExpToken& argument = Argument(token, index, name);
  // Check may turn the argument into a column, but it does so in the same token, so the reference
  // remains valid for the caller.
  Check(&argument, &token, names);
  return argument;
}

// Functions and predicates are typed by their entries in the built-in table; every predicate
// is a boolean.
void TypeChecker::CheckFunction(TExpToken& token, StringColumnNames names) {
  const TBuiltinFunction* function = FindBuiltinFunction(token);
  if (function == nullptr) {
    RaiseIn((token.Kind() == kTokenFunction ? "Unknown function '" : "Unknown operator '") +
            token.Text() + "'");
  }
  // This method does not walk the arguments itself. The entry's rule receives the checker and has
  // to check each argument it reads, usually through CheckArgument.
  function->type(*this, *function, token, names);
  // Runs after the rule, so it overrides whatever result type the rule may have set on a
  // predicate.
  if (token.Kind() == kTokenPredicate) SetFixedResult(token, kExpTypeBoolean, 2);
}

void TypeChecker::CheckCommon(std::string_view name, TExpToken& token, int first) {
  // The function builds a checker of its own from the same context. That makes no difference,
  // since a checker holds nothing but the reference to its context.
  CheckCommonArgumentType(c_, std::string(name), token, first);
}

}  // namespace internal

bool UnaryOperandValid(uint8_t code, uint8_t type) {
  switch (code & kCodeMask) {
    case kOpNot:
    case kOpIsNull:
    case kOpIsNotNull:
      return type == kExpTypeBoolean;
    case kOpNegate:
      // Word is the one numeric type that cannot be negated; unary plus adds it back below. The
      // unknown type, which is how NULL appears, may carry a sign.
      return type == kExpTypeUnknown || type == kExpTypeDate || type == kExpTypeSmallInt ||
             type == kExpTypeInteger || type == kExpTypeFloat || type == kExpTypeBcd ||
             type == kExpTypeTime || type == kExpTypeTimestamp || type == kExpTypeLargeInt;
    case kOpUnaryPlus:
      return UnaryOperandValid(kOpNegate, type) || type == kExpTypeWord;
    default:
      return false;
  }
}

uint8_t UnaryResultType(uint8_t code, uint8_t type) {
  switch (code & kCodeMask) {
    case kOpNot:
    case kOpIsNull:
    case kOpIsNotNull:
      return kExpTypeBoolean;
    default:
      return type;
  }
}

// A sign keeps the sub-type, so a negated money amount is still money; a boolean result has none.
uint8_t UnaryResultSubType(uint8_t code, uint8_t sub_type) {
  switch (code & kCodeMask) {
    case kOpNegate:
    case kOpUnaryPlus:
      return sub_type;
    default:
      return 0;
  }
}

// The left type selects the rule and the right type is tested against it, so the table is not
// symmetric: an integer plus a date is accepted, a float plus a date is not.
bool BinaryOperandsValid(uint8_t code, uint8_t lt, uint8_t ls, uint8_t rs, uint8_t rt) {
  code &= kCodeMask;
  // A NULL on the right passes wherever the left type suits the operator. On the left, the unknown
  // type matches no rule and is refused.
  const bool right_null = rt == kExpTypeUnknown;
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreater:
    case kOpLess:
    case kOpGreaterOrEqual:
    case kOpLessOrEqual: {
      // Booleans and bytes can be tested for equality only; the four ordering operators are
      // refused for them even against NULL.
      const bool ordering = code != kOpEqual && code != kOpNotEqual;
      if (IsStringOrMemoType(lt, ls)) return right_null || IsStringOrMemoType(rt, rs);
      // Blobs that are not memos can be compared only with NULL.
      if (lt == kExpTypeBlob) return right_null;
      // Dates and timestamps compare with each other, while a time compares only with another
      // time.
      if (lt == kExpTypeDate || lt == kExpTypeTimestamp) {
        return right_null || rt == kExpTypeDate || rt == kExpTypeTimestamp;
      }
      if (lt == kExpTypeBoolean) return !ordering && (right_null || rt == kExpTypeBoolean);
      if (IsNumeric(lt)) return right_null || IsNumeric(rt);
      if (lt == kExpTypeBytes) return !ordering && (right_null || rt == kExpTypeBytes);
      if (lt == kExpTypeTime) return right_null || rt == kExpTypeTime;
      return false;
    }
    case kOpAnd:
    case kOpOr:
      return lt == kExpTypeBoolean && (right_null || rt == kExpTypeBoolean);
    case kOpAdd:
      if (IsDateTimeType(lt)) return right_null || IsIntegral(rt);
      if (IsStringOrMemoType(lt, ls)) return right_null || IsStringOrMemoType(rt, rs);
      if (lt == kExpTypeBlob) return right_null;
      // A whole number may come before a date, time or timestamp, so 3 + date works like date + 3.
      if (IsIntegral(lt)) return right_null || IsNumeric(rt) || IsDateTimeType(rt);
      if (lt == kExpTypeFloat || lt == kExpTypeBcd) return right_null || IsNumeric(rt);
      return false;
    case kOpSubtract:
      if (lt == kExpTypeDate) return right_null || rt == kExpTypeDate || IsIntegral(rt);
      if (IsNumeric(lt)) return right_null || IsNumeric(rt);
      if (lt == kExpTypeTime) return right_null || rt == kExpTypeTime || IsIntegral(rt);
      // A timestamp may have a date, a time or a timestamp subtracted from it. The reverse is
      // narrower: a date takes no timestamp or time, and a time takes no date or timestamp.
      if (lt == kExpTypeTimestamp) return right_null || IsDateTimeType(rt) || IsIntegral(rt);
      return false;
    case kOpMultiply:
    case kOpDivide:
      return IsNumeric(lt) && (right_null || IsNumeric(rt));
    default:
      return false;
  }
}

// Expects operands that BinaryOperandsValid has accepted. Arithmetic and concatenation with a NULL
// on the right pass that test but yield the unknown type here; comparisons, AND and OR are boolean
// whatever the operands are.
uint8_t BinaryResultType(uint8_t code, uint8_t lt, uint8_t /*ls*/, uint8_t /*rs*/, uint8_t rt) {
  code &= kCodeMask;
  if ((code >= kOpEqual && code <= kOpLessOrEqual) || code == kOpAnd || code == kOpOr) {
    return kExpTypeBoolean;
  }
  // The arithmetic of two numbers: a float wins, then a BCD, then a largeint.
  auto numeric = [&](uint8_t both_short) -> uint8_t {
    if (!IsNumeric(rt)) return kExpTypeUnknown;
    if (lt == kExpTypeFloat || rt == kExpTypeFloat) return kExpTypeFloat;
    if (lt == kExpTypeBcd || rt == kExpTypeBcd) return kExpTypeBcd;
    if (lt == kExpTypeLargeInt || rt == kExpTypeLargeInt) return kExpTypeLargeInt;
    // Reached when both sides are smallint, integer or word. The callers pass integer, so two
    // smallints widen: 30000 + 30000 = 60000 would not fit a signed two-byte result.
    return both_short;
  };
  switch (code) {
    case kOpAdd:
      if (lt == kExpTypeString) {
        if (rt == kExpTypeString) return kExpTypeString;
        if (rt == kExpTypeBlob) return kExpTypeBlob;
        return kExpTypeUnknown;
      }
      if (lt == kExpTypeBlob) {
        return rt == kExpTypeString || rt == kExpTypeBlob ? kExpTypeBlob : kExpTypeUnknown;
      }
      if (lt == kExpTypeDate || lt == kExpTypeTime || lt == kExpTypeTimestamp) {
        // A date, time or timestamp shifted by a whole number keeps its own type.
        return IsIntegral(rt) ? lt : kExpTypeUnknown;
      }
      if (IsIntegral(lt)) {
        if (IsDateTimeType(rt)) return rt;
        return numeric(kExpTypeInteger);
      }
      if (IsNumeric(lt)) return numeric(kExpTypeInteger);
      return kExpTypeUnknown;
    case kOpSubtract:
      if (lt == kExpTypeDate) {
        if (rt == kExpTypeDate) return kExpTypeInteger;
        return IsIntegral(rt) ? kExpTypeDate : kExpTypeUnknown;
      }
      if (lt == kExpTypeTime) {
        if (rt == kExpTypeTime) return kExpTypeInteger;
        return IsIntegral(rt) ? kExpTypeTime : kExpTypeUnknown;
      }
      if (lt == kExpTypeTimestamp) {
        // The difference is whole when a date or time is subtracted, but a float between two
        // timestamps.
        if (rt == kExpTypeDate || rt == kExpTypeTime) return kExpTypeInteger;
        if (rt == kExpTypeTimestamp) return kExpTypeFloat;
        return IsIntegral(rt) ? kExpTypeTimestamp : kExpTypeUnknown;
      }
      if (IsNumeric(lt)) return numeric(kExpTypeInteger);
      return kExpTypeUnknown;
    case kOpMultiply:
      if (IsNumeric(lt)) return numeric(kExpTypeInteger);
      return kExpTypeUnknown;
    case kOpDivide:
      if (!IsNumeric(lt) || !IsNumeric(rt)) return kExpTypeUnknown;
      if (lt == kExpTypeFloat || rt == kExpTypeFloat) return kExpTypeFloat;
      if (lt == kExpTypeBcd || rt == kExpTypeBcd) return kExpTypeBcd;
      // Two integers divide to a float, so the result type can hold the fraction of 7 / 2 = 3.5.
      return kExpTypeFloat;
    default:
      return kExpTypeUnknown;
  }
}

uint8_t BinaryResultSubType(uint8_t code, uint8_t lt, uint8_t ls, uint8_t rs, uint8_t rt) {
  code &= kCodeMask;
  if (code == kOpAdd) {
    // Text joined with a blob on either side is a memo, in line with the blob type that
    // BinaryResultType gives for it.
    if (((lt == kExpTypeString || lt == kExpTypeBlob) && rt == kExpTypeBlob) ||
        lt == kExpTypeBlob) {
      return kExpSubTypeMemo;
    }
  }
  if (code == kOpAdd || code == kOpMultiply) {
    // Money spreads from either side of + and *, so 2 * price is money just as price * 2 is. From
    // the right it does so only when the left operand has no sub-type.
    if ((ls == kExpSubTypeMoney && IsNumeric(rt)) || (ls == 0 && rs == kExpSubTypeMoney)) {
      return kExpSubTypeMoney;
    }
  }
  // Here only the left side counts: price / 2 is money, 100 / price is a plain number.
  if (code == kOpSubtract || code == kOpDivide) {
    if (ls == kExpSubTypeMoney && IsNumeric(rt)) return kExpSubTypeMoney;
  }
  return 0;
}

void SetBinaryResultType(TExpToken& token, const TExpToken& left, const TExpToken& right) {
  uint8_t code = token.Code() & kCodeMask;
  uint8_t type =
      BinaryResultType(code, left.DataType(), left.SubType(), right.SubType(), right.DataType());
  token.SetDataType(type);
  token.SetSubType(BinaryResultSubType(code, left.DataType(), left.SubType(), right.SubType(),
                                       right.DataType()));
  token.SetDecimals(0);
  auto string_or_blob = [](const TExpToken& t) {
    return t.DataType() == kExpTypeString || t.DataType() == kExpTypeBlob;
  };
  if (code == kOpAdd && string_or_blob(left) && string_or_blob(right)) {
    // Each size includes one terminating byte and the result needs just one: 'abc' (4) plus 'de'
    // (3) gives 6. The lower bound of 1 covers two operands of size 0, which would otherwise give
    // -1.
    token.SetDataSize(std::max(left.DataSize() + right.DataSize() - 1, 1));
    return;
  }
  switch (type) {
    case kExpTypeString:
      token.SetDataSize(std::max(left.DataSize(), right.DataSize()));
      break;
    case kExpTypeDate:
    case kExpTypeInteger:
    case kExpTypeTime:
      token.SetDataSize(4);
      break;
    case kExpTypeBlob:
    case kExpTypeFloat:
    case kExpTypeTimestamp:
    case kExpTypeLargeInt:
      token.SetDataSize(8);
      break;
    case kExpTypeBoolean:
    case kExpTypeSmallInt:
    case kExpTypeWord:
      token.SetDataSize(2);
      break;
    case kExpTypeBcd:
      token.SetDataSize(34);
      // The larger scale wins, so operands with 2 and 4 decimals give 4. For other types the zero
      // set above stands.
      token.SetDecimals(std::max(left.Decimals(), right.Decimals()));
      break;
    default:
      // An unknown result type, such as that of a number plus NULL, leaves the token's size as it
      // was.
      break;
  }
}

bool CastAllowed(uint8_t target, uint8_t source) {
  const bool null = source == kExpTypeUnknown;
  // Bytes can be cast to each supported target. A blob source, memo or not, is accepted only by
  // the string, blob and bytes targets above.
  const bool bytes = source == kExpTypeBytes || source == kExpTypeVarBytes;
  switch (target) {
    case kExpTypeString:
    case kExpTypeBlob:
    case kExpTypeBytes:
    case kExpTypeVarBytes:
      return true;
    case kExpTypeDate:
      // A date cannot be cast to a time nor a time to a date; a timestamp casts to both.
      return null || bytes || source == kExpTypeString || source == kExpTypeDate ||
             source == kExpTypeTimestamp;
    case kExpTypeTime:
      return null || bytes || source == kExpTypeString || source == kExpTypeTime ||
             source == kExpTypeTimestamp;
    case kExpTypeTimestamp:
      return null || bytes || source == kExpTypeString || IsDateTimeType(source);
    case kExpTypeBoolean:
      // Float is the one numeric type with no cast to boolean.
      return null || bytes || source == kExpTypeString || source == kExpTypeBoolean ||
             source == kExpTypeSmallInt || source == kExpTypeInteger || source == kExpTypeBcd ||
             source == kExpTypeWord || source == kExpTypeLargeInt;
    case kExpTypeSmallInt:
    case kExpTypeWord:
      return null || bytes || source == kExpTypeString || source == kExpTypeBoolean ||
             IsNumeric(source);
    case kExpTypeInteger:
    // Unlike smallint and word, these targets do not accept a boolean source.
    case kExpTypeFloat:
    case kExpTypeBcd:
    case kExpTypeLargeInt:
      return null || bytes || source == kExpTypeString || IsNumeric(source);
    default:
      return false;
  }
}

// In a column definition there is no expression in argument 0, so each size taken from it needs a
// fallback or a null test.
void SizeDataTypeToken(const TypeCheckContext& context, TExpToken& token) {
  internal::TypeChecker checker(context);
  const TExpToken* expression = token.GetArgument(0);
  const TExpToken* first = token.GetArgument(1);
  const TExpToken* second = token.GetArgument(2);
  auto is_integer = [](const TExpToken* t) {
    // The type must be exactly integer, because the callers go on to read the value with
    // DataAs<int32_t>.
    return t != nullptr && t->DataType() == kExpTypeInteger && !t->IsNull();
  };
  const std::string length_range =
      "Length argument must be an integer greater than 0 and less than or equal to 250";
  token.SetDecimals(0);
  switch (token.DataType()) {
    case kExpTypeString:
      if (first != nullptr) {
        if (!is_integer(first)) checker.RaiseIn("Length argument must be an integer");
        int32_t length = first->DataAs<int32_t>();
        if (length < 1 || length > 250) checker.RaiseIn(length_range);
        // One byte more than the declared length, for the terminator: a length of 20 gives a size
        // of 21.
        token.SetDataSize(length + 1);
      } else {
        token.SetDataSize(expression != nullptr ? expression->DataSize() : 10);
      }
      break;
    case kExpTypeDate:
    case kExpTypeInteger:
    case kExpTypeTime:
      token.SetDataSize(4);
      break;
    case kExpTypeBoolean:
    case kExpTypeSmallInt:
    case kExpTypeWord:
      token.SetDataSize(2);
      break;
    case kExpTypeFloat:
    case kExpTypeTimestamp:
    case kExpTypeLargeInt:
      token.SetDataSize(8);
      break;
    case kExpTypeBlob: {
      if (expression != nullptr) token.SetDataSize(expression->DataSize());
      // A sub-type that is already set names the kind of blob, and the type arguments are then
      // neither needed nor checked.
      if (token.SubType() != 0) break;
      if (!is_integer(first)) checker.RaiseIn("First BLOB type argument must be an integer");
      if (!is_integer(second)) checker.RaiseIn("BLOB type argument must be an integer");
      int32_t kind = second->DataAs<int32_t>();
      if (kind != 1 && kind != 2 && kind != 3 && kind != 5 && kind != 7) {
        checker.RaiseIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7");
      }
      // The kind maps to the sub-type by a fixed offset: kind 1 becomes 22 and kind 7 becomes 28.
      token.SetSubType(static_cast<uint8_t>(kind + 21));
      break;
    }
    case kExpTypeBcd:
      token.SetDataSize(34);
      // The scale is read only when both arguments are given; otherwise the decimals stay 0.
      if (first != nullptr && second != nullptr) {
        if (!is_integer(second)) checker.RaiseIn("Scale argument must be an integer");
        int32_t scale = second->DataAs<int32_t>();
        if (scale < 0 || scale > 4) {
          // Uses Raise because the message already ends with the source text, which RaiseIn would
          // append again.
          checker.Raise(
              "Scale argument must be an integer less than or equal to 4 but greater than or "
              "equal to 0 for the BCD data type " +
              context.source_text);
        }
        token.SetDecimals(static_cast<uint8_t>(scale));
      }
      break;
    case kExpTypeBytes:
    case kExpTypeVarBytes: {
      int32_t size = 10;
      if (first != nullptr) {
        if (!is_integer(first)) checker.RaiseIn("Length argument must be an integer");
        size = first->DataAs<int32_t>();
      } else if (expression != nullptr) {
        size = expression->DataSize();
      }
      // Also applies to a size taken over from the expression, so an expression of size 300 needs
      // an explicit length here. Unlike strings, bytes get no extra byte for a terminator.
      if (size < 1 || size > 250) checker.RaiseIn(length_range);
      token.SetDataSize(size);
      break;
    }
    default:
      break;
  }
}

// Reads the types of the arguments, so they must have been checked before this is called.
void CheckCommonArgumentType(const TypeCheckContext& context, const std::string& name,
                             TExpToken& token, int first) {
  internal::TypeChecker checker(context);
  const int count = token.ArgumentCount();
  bool any_value = false;
  for (int i = first; i < count; ++i) {
    const TExpToken* argument = token.GetArgument(i);
    if (argument != nullptr && !argument->IsNull()) {
      any_value = true;
      break;
    }
  }
  // Also raised when there are no arguments from first on.
  if (!any_value) {
    checker.Raise("At least one of the " + name + " expression arguments in " +
                  context.source_text + " must be a non-NULL value");
  }
  // Only neighbours are compared, using the operand rule of "=", so a date followed by a timestamp
  // passes and a date followed by a string does not.
  for (int i = first; i + 1 < count; ++i) {
    const TExpToken* left = token.GetArgument(i);
    const TExpToken* right = token.GetArgument(i + 1);
    if (left == nullptr || right == nullptr ||
        !BinaryOperandsValid(kOpEqual, left->DataType(), left->SubType(), right->SubType(),
                             right->DataType())) {
      checker.RaiseIn("Type mismatch between " + name + " expression arguments");
    }
  }
  // Cannot be an empty slot: a single argument was found non-null by the search above, and with
  // several the pairwise test has raised for any gap. The first value argument alone decides the
  // type.
  const TExpToken& head = *token.GetArgument(first);
  token.SetDataType(head.DataType());
  token.SetSubType(head.SubType());
  bool any_blob = false;
  int32_t size = 0;
  uint8_t decimals = 0;
  for (int i = first; i < count; ++i) {
    const TExpToken& argument = *token.GetArgument(i);
    any_blob = any_blob || argument.DataType() == kExpTypeBlob;
    size = std::max(size, argument.DataSize());
    decimals = std::max(decimals, argument.Decimals());
  }
  // Strings take the widest argument, so sizes 11 and 21 give 21. With any other type, or a blob
  // among the arguments, the first argument's size and decimals are used.
  if (token.DataType() == kExpTypeString && !any_blob) {
    token.SetDataSize(size);
    token.SetDecimals(decimals);
  } else {
    token.SetDataSize(head.DataSize());
    token.SetDecimals(head.Decimals());
  }
  // Must come last: it may turn the function token into an "=" whose left operand is a copy
  // carrying the type just set.
  checker.MaybeWrap(token);
}

// The token keeps its address and takes the role of the operator, so whoever points to it, its
// parent included, needs no update.
void WrapBooleanColumn(TExpToken& token) {
  TExpToken* copy = AcquireExpToken();
  copy->Assign(token);
  copy->SetParent(&token);
  // The operands and arguments still name the original token as their parent; they now belong
  // under the copy.
  for (TExpToken* child : {copy->Left(), copy->Right()}) {
    if (child != nullptr) child->SetParent(copy);
  }
  for (TExpToken* argument : copy->Arguments()) {
    if (argument != nullptr) argument->SetParent(copy);
  }
  TExpToken* truth = AcquireExpToken();
  truth->SetKind(kTokenConstant);
  truth->SetText("True");
  truth->SetDataType(kExpTypeBoolean);
  truth->SetDataValue<uint16_t>(1);
  truth->SetParent(&token);

  // Clear wipes the token, so the parent is saved across it. The copy above has to be complete by
  // then.
  TExpToken* parent = token.Parent();
  token.Clear();
  token.SetParent(parent);
  token.SetKind(kTokenBinary);
  token.SetCode(kOpEqual);
  token.SetText("=");
  token.SetDataType(kExpTypeBoolean);
  token.SetDataSize(2);
  token.SetLeft(copy);
  token.SetRight(truth);
}

void CheckExpressionTypes(const TypeCheckContext& context, TExpToken* token, TExpToken* parent) {
  // The checker lives only for this call and refers to the context without copying it. The
  // context's names rule applies from the root down, until a function's rule picks another for its
  // arguments.
  internal::TypeChecker(context).Check(token, parent, context.column_names_in_strings);
}

}  // namespace dorvik::marl

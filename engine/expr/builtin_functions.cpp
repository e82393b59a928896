// The built-in functions and predicates: for each, its typing rule and its evaluation rule side
// by side, and the table that names them with their syntax, arity and legacy layout.
#include "engine/expr/builtin_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/dates.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/expr/expr_eval_internal.h"
#include "engine/expr/expr_typecheck_internal.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {

namespace {

using internal::CopyResultType;
using internal::Evaluator;
using internal::IsDateTimeType;
using internal::IsStringOrMemo;
using internal::ScopedValue;
using internal::SetBoolean;
using internal::SetFixedResult;
using internal::SetInteger;
using internal::SetNullResult;
using internal::SetStringResult;
using internal::SetTextResult;
using internal::TextOf;
using internal::TypeChecker;

// Gives the expression engine its built-in functions and predicates as pairs of rules joined in
// one constant table. The typing rule runs first: it checks the arguments, raises an error for a
// misfit, and usually gives the token its result type and size. The evaluation rule later works
// out the arguments through the Evaluator and writes into a result token, relying on what typing
// has already refused. An index built at compile time leads from a token's kind and code to its
// entry, and a scan by name serves lookups by keyword.
constexpr StringColumnNames kNoNames = StringColumnNames::kNever;

bool IsNumeric(uint8_t type) { return internal::IsNumericType(type); }

// The name is a string_view, which operator+ does not join to a std::string, so the messages need
// this copy.
std::string Name(const TBuiltinFunction& function) { return std::string(function.name); }

// True for a literal whose value can be read while typing. A missing argument, a NULL and a
// parameter all give false, so TypeRound can read the number right after this test.
bool IsIntegerConstant(const TExpToken* t) {
  return t != nullptr && t->Kind() == kTokenConstant && t->DataType() == kExpTypeInteger &&
         !t->IsNull() && !t->IsParam();
}

// ---- Aggregates: SUM, RUNSUM, MIN, MAX, AVG and COUNT ----
// Evaluated per row, an aggregate is its argument's value (COUNT: 1, or NULL for a NULL value);
// the SQL half gathers the rows' values.

void TypeAggregate(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                   StringColumnNames names) {
  TExpToken& argument = checker.CheckArgument(token, 0, function.name, names);
  // One rule serves SUM, RUNSUM, MIN, MAX and AVG, so a string argument is refused for MIN and MAX
  // as well.
  if (!IsDateTimeType(argument.DataType()) && !IsNumeric(argument.DataType())) {
    checker.RaiseIn(Name(function) +
                    " aggregate function must contain a numeric, date, time, or timestamp "
                    "expression");
  }
  CopyResultType(token, argument);
}

// Copies the argument's bytes without converting them, which works because TypeAggregate gave the
// token the argument's own type.
void EvaluateAggregate(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  result.SetDataSize(std::max(value->DataSize(), 0));
  // The two buffers may differ in capacity, so the smaller one limits the copy.
  std::copy(value->Data().begin(),
            value->Data().begin() + std::min(value->DataCapacity(), result.DataCapacity()),
            result.Data().begin());
  result.SetNull(value->IsNull());
}

// The argument is checked but its type is not restricted, since COUNT looks at whether a value is
// NULL and not at the value.
void TypeCount(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
               StringColumnNames names) {
  checker.CheckArgument(token, 0, function.name, names);
  SetFixedResult(token, kExpTypeInteger, 4);
}

void EvaluateCount(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  const TExpToken* argument = token.GetArgument(0);
  bool counted = true;
  // A missing argument or the column "*" counts the row without evaluating anything. Otherwise a
  // row with a NULL value gives 0 and is marked NULL as well.
  if (argument != nullptr && !(argument->Kind() == kTokenColumn && argument->ColumnName() == "*")) {
    ScopedValue value(evaluator.Sub(argument));
    counted = !value->IsNull();
  }
  SetInteger(result, counted ? 1 : 0);
  result.SetNull(!counted);
}

// ---- Strings: UPPER, LOWER, SUBSTRING, REPLACE, POS, OCCURS, TRIM, LENGTH ----

void TypeCaseChange(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                    StringColumnNames names) {
  TExpToken& argument = checker.CheckArgument(token, 0, function.name, names);
  if (!IsStringOrMemo(argument)) {
    checker.RaiseIn("Type mismatch between " + Name(function) + " function and function argument");
  }
  SetStringResult(token, argument);
}

// The language and sort ids go along because the mapping of letters depends on the locale.
void EvaluateUpper(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  SetTextResult(result, LocaleUpperCase(evaluator.language_id(), evaluator.sort_id(),
                                        evaluator.TextArgument(token, 0)));
}

void EvaluateLower(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  SetTextResult(result, LocaleLowerCase(evaluator.language_id(), evaluator.sort_id(),
                                        evaluator.TextArgument(token, 0)));
}

// The arguments are the text, the FROM position and an optional FOR length. The first two are
// fetched as required; the third comes through GetArgument, which gives null when FOR was left
// out.
void TypeSubstring(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                   StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 0, function.name, names);
  if (!IsStringOrMemo(x)) {
    checker.RaiseIn("Expression argument of SUBSTRING function must be a string or memo");
  }
  TExpToken& from = checker.CheckArgument(token, 1, function.name, kNoNames);
  if (from.DataType() != kExpTypeInteger) {
    checker.RaiseIn("FROM argument of SUBSTRING function must be an integer value");
  }
  if (TExpToken* length = token.GetArgument(2)) {
    checker.Check(length, &token, kNoNames);
    if (length->DataType() != kExpTypeInteger) {
      checker.RaiseIn("FOR argument of SUBSTRING function must be an integer value");
    }
  }
  SetStringResult(token, x);
}

// Counts in characters, not bytes. For 'engine' FROM 3 FOR 2, the two leading characters "en" are
// measured and skipped, the tail is "gine", and its first two characters give "gi".
void EvaluateSubstring(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string text = evaluator.TextArgument(token, 0);
  // A start below 1 is moved to 1 without shortening the length, so FROM -2 FOR 3 still gives the
  // first three characters.
  int64_t from = std::max<int64_t>(evaluator.IntegerArgument(token, 1), 1);
  int64_t characters = static_cast<int64_t>(internal::CharacterCount(text));
  // Without FOR the rest of the text is taken. A start past the end makes this negative, for
  // example 6 - 9 + 1 = -2, which the next step raises to 0.
  int64_t length =
      token.GetArgument(2) != nullptr ? evaluator.IntegerArgument(token, 2) : characters - from + 1;
  length = std::max<int64_t>(length, 0);
  std::string part;
  if (from <= characters && length > 0) {
    std::string tail =
        text.substr(internal::LeadingCharacters(text, static_cast<size_t>(from - 1)).size());
    // Limiting the length to the character count keeps a huge FOR value within the text before the
    // cast to size_t.
    part = internal::LeadingCharacters(tail, static_cast<size_t>(std::min(length, characters)));
  }
  SetTextResult(result, part);
}

// The arguments are stored as search, replacement and text, so the text that gives the result its
// type is argument 2.
void TypeReplace(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                 StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 2, function.name, names);
  if (!IsStringOrMemo(x)) {
    checker.RaiseIn("IN argument of REPLACE function must be a string or memo");
  }
  TExpToken& search = checker.CheckArgument(token, 0, function.name, kNoNames);
  if (search.DataType() != kExpTypeString) {
    checker.RaiseIn("Type mismatch between REPLACE function and search string argument");
  }
  TExpToken& replacement = checker.CheckArgument(token, 1, function.name, kNoNames);
  if (replacement.DataType() != kExpTypeString) {
    checker.RaiseIn("Type mismatch between REPLACE function and replacement string argument");
  }
  SetStringResult(token, x);
  // A memo result keeps the size SetStringResult gave it; the growth below is worked out for
  // strings.
  if (token.DataType() == kExpTypeString) {
    // A replacement longer than what it replaces lengthens the text: the result is sized
    // for every possible match replaced (a search of unknown length may be one byte),
    // within the engine's text limit, so it is never cut below its own length.
    const int64_t source = std::max<int64_t>(x.DataSize() - 1, 0);
    // A string's data size includes one byte for the terminator, which is taken off to get the
    // length of the text.
    const int64_t with = std::max<int64_t>(replacement.DataSize() - 1, 0);
    // A constant search has a known length, raised to 1 for an empty one so that the division
    // below has a divisor.
    const int64_t found = search.Kind() == kTokenConstant
                              ? std::max<int64_t>(static_cast<int64_t>(TextOf(search).size()), 1)
                              : 1;
    if (with > found) {
      // The text is taken as packed with matches, and the remainder is kept as it is. With 21
      // bytes, a search of 2 and a replacement of 5, that is 10 * 5 + 1 = 51, and the terminator
      // makes 52. The 64-bit arithmetic keeps the product from overflowing before the limit is
      // applied.
      const int64_t longest = source / found * with + source % found;
      token.SetDataSize(static_cast<int32_t>(
          std::min<int64_t>(longest, static_cast<int64_t>(internal::kMaxStringValue)) + 1));
    }
  }
}

void EvaluateReplace(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string text = evaluator.TextArgument(token, 2);
  std::string replacement = evaluator.TextArgument(token, 1);
  std::string search = evaluator.TextArgument(token, 0);
  // An empty search leaves the text unchanged, and so does replacing a text with itself, which
  // saves the pass over it.
  if (!search.empty() && search != replacement) {
    text = StrReplaceAll(search, replacement, text);
  }
  SetTextResult(result, text);
}

// Serves POS and OCCURS, whose arguments are the search and then the text. The text may be a memo,
// but the search has to be a string.
void TypeSearchIn(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                  StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 1, function.name, names);
  if (!IsStringOrMemo(x)) {
    checker.RaiseIn("Type mismatch between " + Name(function) + " function and IN argument");
  }
  TExpToken& search = checker.CheckArgument(token, 0, function.name, kNoNames);
  if (search.DataType() != kExpTypeString) {
    checker.RaiseIn("Type mismatch between " + Name(function) +
                    " function and search string argument");
  }
  SetFixedResult(token, kExpTypeInteger, 4);
}

// POS and OCCURS: NULL when the text searched is NULL.
bool SearchedText(Evaluator& evaluator, const TExpToken& token, TExpToken& result,
                  std::string& text, std::string& search) {
  // The NULL flag is asked for the text alone; a NULL search gets no NULL result here. The integer
  // type is set before the NULL test, so a NULL result is typed too. On false the result is
  // complete and the caller returns at once.
  bool text_null = false;
  text = evaluator.TextArgument(token, 1, &text_null);
  search = evaluator.TextArgument(token, 0);
  result.SetDataType(kExpTypeInteger);
  if (text_null) SetNullResult(result);
  return !text_null;
}

void EvaluatePos(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string text;
  std::string search;
  if (!SearchedText(evaluator, token, result, text, search)) return;
  // StrPosIndex gives a byte position counted from 1, or 0 for no match; an empty search counts as
  // no match. The characters before the match are counted and 1 is added. If the first character
  // takes two bytes and the others one, a match at byte 4 has two characters before it and is
  // reported as 3.
  size_t byte_position = search.empty() ? 0 : StrPosIndex(search, text);
  // Positions count characters, as SUBSTRING and LENGTH do.
  SetInteger(result, byte_position == 0
                         ? 0
                         : static_cast<int64_t>(internal::CharacterCount(
                               std::string_view(text).substr(0, byte_position - 1))) +
                               1);
}

void EvaluateOccurs(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string text;
  std::string search;
  if (!SearchedText(evaluator, token, result, text, search)) return;
  SetInteger(result, static_cast<int64_t>(StrOccurs(search, text)));
}

void TypeTrim(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
              StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 1, function.name, names);
  if (!IsStringOrMemo(x))
    checker.RaiseIn("FROM argument of TRIM function must be a string or memo");
  // The trim character is fetched without the full check, so its parent is set by hand here.
  TExpToken& c = checker.Argument(token, 0, function.name);
  c.SetParent(&token);
  // A data size of 2 is one byte and the terminator. A character that takes more than one byte is
  // refused, as EvaluateTrim passes on a single char.
  if (c.Kind() != kTokenConstant || c.IsParam() || c.DataType() != kExpTypeString ||
      c.DataSize() != 2) {
    checker.RaiseIn("Trim character argument of TRIM function must be a single character constant");
  }
  SetStringResult(token, x);
}

// The template argument chooses which end is trimmed, so the three TRIM entries share this body.
template <void (*trim)(std::string&, char)>
void EvaluateTrim(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string text = evaluator.TextArgument(token, 1);
  std::string characters = evaluator.TextArgument(token, 0);
  // The first character is read only when there is one.
  if (!characters.empty()) trim(text, characters[0]);
  SetTextResult(result, text);
}

void TypeLength(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                StringColumnNames names) {
  TExpToken& argument = checker.CheckArgument(token, 0, function.name, names);
  if (!IsStringOrMemo(argument)) {
    checker.RaiseIn("Type mismatch between LENGTH function and function argument");
  }
  SetFixedResult(token, kExpTypeInteger, 4);
}

// A NULL text gives NULL and not 0, with the integer type set in both cases.
void EvaluateLength(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  bool is_null = false;
  std::string text = evaluator.TextArgument(token, 0, &is_null);
  result.SetDataType(kExpTypeInteger);
  if (is_null) {
    SetNullResult(result);
    return;
  }
  SetInteger(result, static_cast<int64_t>(internal::CharacterCount(text)));
}

// ---- CAST ----

void TypeCast(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
              StringColumnNames names) {
  // The token's own data type is already the target named after AS when this rule runs; the
  // argument's type is compared against it.
  TExpToken& x = checker.CheckArgument(token, 0, function.name, names);
  // A literal NULL has no value to convert, so it may be cast to whatever type is named.
  bool null_constant = x.Kind() == kTokenConstant && x.IsNull();
  if (!null_constant && !CastAllowed(token.DataType(), x.DataType())) {
    checker.RaiseIn(std::string("Type mismatch between ") + internal::KindWord(x) + " '" +
                    x.Text() + "' and AS argument");
  }
  SizeDataTypeToken(checker.context(), token);
  checker.MaybeWrap(token);
}

// The conversion aims at the type the result already carries, so the result token must have been
// given its type beforehand.
void EvaluateCast(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  AssignConvertedValue(result, *value);
}

// ---- EXTRACT ----

// EXTRACT's string constant: a date, failing that a time, failing that a timestamp.
bool ConvertExtractConstant(TExpToken& x) {
  std::string text = x.DataString();
  struct Attempt {
    uint8_t type;
    int32_t size;
  };
  // The order decides how a text is read: the first type whose conversion succeeds wins, and a
  // timestamp is tried last.
  for (Attempt attempt :
       {Attempt{kExpTypeDate, 4}, Attempt{kExpTypeTime, 4}, Attempt{kExpTypeTimestamp, 8}}) {
    // SqlTextToValue replaces the text in the buffer with the value, so each attempt starts from a
    // new buffer. One byte fewer than its size is copied, which leaves a zero at the end of a long
    // text.
    std::vector<uint8_t> buffer(kConvertBufferSize, 0);
    std::memcpy(buffer.data(), text.data(), std::min<size_t>(text.size(), kConvertBufferSize - 1));
    if (SqlTextToValue(buffer.data(), attempt.type)) {
      // The constant itself is rewritten while typing: its text is cleared, the value put in its
      // place, and type and size changed to match. Evaluation then finds a date or time value and
      // has no text to parse.
      std::fill(x.Data().begin(), x.Data().end(), 0);
      std::memcpy(x.Data().data(), buffer.data(), 8);
      x.SetDataType(attempt.type);
      x.SetDataSizeOnly(attempt.size);
      return true;
    }
  }
  return false;
}

void TypeExtract(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                 StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 0, function.name, names);
  const std::string message =
      "FROM argument of EXTRACT function must be a date, time, or timestamp";
  // A parameter is not converted here, so one typed as a string fails the test that follows.
  if (x.DataType() == kExpTypeString && x.Kind() == kTokenConstant && !x.IsParam()) {
    if (!ConvertExtractConstant(x)) checker.RaiseIn(message);
  }
  if (!IsDateTimeType(x.DataType())) checker.RaiseIn(message);
  SetFixedResult(token, kExpTypeInteger, 4);
}

// The parts of a date, time or timestamp value: a date has no time (its parts are 0), a time no
// date (its date parts are those of day 0).
struct DateTimeParts {
  // Kept next to the decoded year, month and day because the week, the day of the week and the day
  // of the year are worked out from the whole date.
  TDateTime date = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  // Milliseconds since midnight.
  int32_t msecs = 0;
  bool has_time = false;
};

// Brings the three value types to one form. Dates are stored as 32-bit day numbers, times as
// 32-bit milliseconds, and a timestamp as a double that is split into both.
DateTimeParts PartsOf(const TExpToken& value) {
  DateTimeParts parts;
  const bool has_date = value.DataType() != kExpTypeTime;
  parts.has_time = value.DataType() != kExpTypeDate;
  if (value.DataType() == kExpTypeDate) {
    parts.date = DateValueToDateTime(value.DataAs<int32_t>());
  } else if (value.DataType() == kExpTypeTime) {
    parts.msecs = value.DataAs<int32_t>();
  } else {
    int32_t day = 0;
    SplitTimestampValue(value.DataAs<double>(), day, parts.msecs);
    parts.date = DateValueToDateTime(day);
  }
  // Skipped for a time value, so year, month and day stay 0, while the week and the other calendar
  // parts are computed from date 0.
  if (has_date) DecodeDate(parts.date, parts.year, parts.month, parts.day);
  return parts;
}

// Handles NULL and decoding once for the nine EXTRACT entries; the template argument picks the
// part to return.
template <int64_t (*part)(const DateTimeParts&)>
void EvaluateExtract(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  result.SetDataType(kExpTypeInteger);
  if (value->IsNull()) {
    SetNullResult(result);
    return;
  }
  SetInteger(result, part(PartsOf(*value)));
}

int64_t YearPart(const DateTimeParts& p) { return p.year; }
int64_t MonthPart(const DateTimeParts& p) { return p.month; }
int64_t WeekPart(const DateTimeParts& p) { return WeekOfYear(p.date); }
int64_t DayPart(const DateTimeParts& p) { return p.day; }
int64_t DayOfWeekPart(const DateTimeParts& p) { return IsoDayOfWeek(p.date); }
int64_t DayOfYearPart(const DateTimeParts& p) { return DayOfYear(p.date); }
// At 12:34:56 msecs is 45296000. Division by 3600000 gives hour 12; 45296000 / 60000 is 754, and
// 754 % 60 gives minute 34; 45296 % 60 gives second 56.
int64_t HourPart(const DateTimeParts& p) { return p.has_time ? p.msecs / 3600000 : 0; }
int64_t MinutePart(const DateTimeParts& p) { return p.has_time ? (p.msecs / 60000) % 60 : 0; }
int64_t SecondPart(const DateTimeParts& p) { return p.has_time ? (p.msecs / 1000) % 60 : 0; }

// ---- Conditionals: IF, IFNULL, COALESCE ----

void TypeIf(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
            StringColumnNames names) {
  TExpToken& condition = checker.CheckArgument(token, 0, function.name, names);
  if (condition.DataType() != kExpTypeBoolean) {
    checker.RaiseIn("First expression argument of IF function must be a boolean type");
  }
  // The two branches are checked as values of their own, and CheckCommon then settles a common
  // type starting from argument 1, which leaves the boolean condition out.
  checker.CheckArgument(token, 1, function.name, TypeChecker::WithNames(names));
  checker.CheckArgument(token, 2, function.name, TypeChecker::WithNames(names));
  checker.CheckCommon(function.name, token, 1);
}

void EvaluateIf(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue condition(evaluator.Sub(token.GetArgument(0)));
  // A NULL condition counts as false and takes the third argument. Booleans are stored in 16 bits,
  // hence the type read here.
  bool holds = !condition->IsNull() && condition->DataAs<uint16_t>() != 0;
  // Just the chosen branch is evaluated, and its value is converted to the common type found while
  // typing.
  ScopedValue chosen(evaluator.Sub(token.GetArgument(holds ? 1 : 2)));
  AssignConvertedValue(result, *chosen);
}

// Takes three arguments: the value tested, the result when it is NULL and the result when it is
// not. The tested value may have a type of its own, as the common type starts at argument 1.
void TypeIfNull(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                StringColumnNames names) {
  checker.CheckArgument(token, 0, function.name, names);
  checker.CheckArgument(token, 1, function.name, TypeChecker::WithNames(names));
  checker.CheckArgument(token, 2, function.name, TypeChecker::WithNames(names));
  checker.CheckCommon(function.name, token, 1);
}

void EvaluateIfNull(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue tested(evaluator.Sub(token.GetArgument(0)));
  // With a NULL first argument followed by 0 and 5 the result is 0; with a first argument that has
  // a value it is 5.
  ScopedValue chosen(evaluator.Sub(token.GetArgument(tested->IsNull() ? 1 : 2)));
  AssignConvertedValue(result, *chosen);
}

void TypeCoalesce(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                  StringColumnNames /*names*/) {
  // The loop would pass over an empty list without complaint, so argument 0 is asked for by name
  // to have its absence handled by the checker.
  if (token.ArgumentCount() == 0) checker.Argument(token, 0, function.name);
  for (int i = 0; i < token.ArgumentCount(); ++i) {
    checker.CheckArgument(token, i, function.name, kNoNames);
  }
  checker.CheckCommon(function.name, token, 0);
}

// Stops at the first value that is not NULL, so the arguments after it are not evaluated. If the
// loop runs out, the result is NULL.
void EvaluateCoalesce(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  for (int i = 0; i < token.ArgumentCount(); ++i) {
    ScopedValue value(evaluator.Sub(token.GetArgument(i)));
    if (!value->IsNull()) {
      AssignConvertedValue(result, *value);
      return;
    }
  }
  SetNullResult(result);
}

// ---- Numbers: ABS, ROUND ----

void TypeAbs(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
             StringColumnNames names) {
  TExpToken& argument = checker.CheckArgument(token, 0, function.name, names);
  if (!IsNumeric(argument.DataType())) {
    checker.RaiseIn(
        "Expression argument of ABS function must be an integer, floating-point, or BCD type");
  }
  // The result has the argument's type, which is why EvaluateAbs can write it with the same width
  // as the value it reads.
  CopyResultType(token, argument);
}

void EvaluateAbs(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  if (value->IsNull()) {
    SetNullResult(result);
    return;
  }
  result.SetDataSize(value->DataSize());
  switch (value->DataType()) {
    case kExpTypeSmallInt: {
      int16_t v = value->DataAs<int16_t>();
      // Negation is done on unsigned numbers, where it is defined for the most negative value as
      // well. For -5 the 16-bit pattern is 65531, and 0 - 65531 cut back to 16 bits is 5.
      result.SetDataValue<uint16_t>(
          static_cast<uint16_t>(v < 0 ? 0u - static_cast<uint16_t>(v) : static_cast<uint16_t>(v)));
      break;
    }
    case kExpTypeInteger: {
      int32_t v = value->DataAs<int32_t>();
      result.SetDataValue<uint32_t>(v < 0 ? 0u - static_cast<uint32_t>(v)
                                          : static_cast<uint32_t>(v));
      break;
    }
    case kExpTypeLargeInt: {
      int64_t v = value->DataAs<int64_t>();
      result.SetDataValue<uint64_t>(v < 0 ? 0u - static_cast<uint64_t>(v)
                                          : static_cast<uint64_t>(v));
      break;
    }
    case kExpTypeFloat:
      result.SetDataValue<double>(std::fabs(value->DataAs<double>()));
      break;
    case kExpTypeBcd: {
      int64_t raw = internal::CurrencyOf(*value).Raw();
      // The lowest 64-bit number has no positive counterpart, so it becomes the highest one
      // instead of being passed to llabs.
      raw = raw == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                       : std::llabs(raw);
      // The result is made at least 34 bytes long before the BCD value is written straight into
      // its buffer.
      result.SetDataSize(std::max(result.DataSize(), 34));
      CurrencyToBcdValue(value->Decimals(), Currency::FromRaw(raw), result.Data().data());
      break;
    }
    default:
      // A numeric type without a case of its own is copied as it stands, limited by the smaller
      // buffer.
      std::copy(value->Data().begin(),
                value->Data().begin() + std::min(value->DataCapacity(), result.DataCapacity()),
                result.Data().begin());
      break;
  }
  result.SetNull(false);
}

void TypeRound(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
               StringColumnNames names) {
  TExpToken& x = checker.CheckArgument(token, 0, function.name, names);
  if (x.DataType() != kExpTypeFloat && x.DataType() != kExpTypeBcd) {
    checker.RaiseIn("Expression argument of ROUND function must be a floating-point or BCD type");
  }
  if (TExpToken* places = token.GetArgument(1)) {
    places->SetParent(&token);
    // The number of places must be a literal because its range is checked here, before there is a
    // row to evaluate.
    if (!IsIntegerConstant(places)) {
      checker.RaiseIn("Decimal places argument of ROUND function must be an integer constant");
    }
    int32_t n = places->DataAs<int32_t>();
    if (n < 0 || n > 32) {
      checker.RaiseIn(
          "Decimal places argument of ROUND function must be an integer constant between 0 and "
          "32");
    }
  }
  CopyResultType(token, x);
}

void EvaluateRound(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  if (value->IsNull()) {
    SetNullResult(result);
    return;
  }
  // Without a second argument the value is rounded to a whole number. The clamp repeats the range
  // from typing, so the cast to int cannot lose anything.
  int places =
      token.GetArgument(1) != nullptr
          ? static_cast<int>(std::clamp<int64_t>(evaluator.IntegerArgument(token, 1), 0, 32))
          : 0;
  if (value->DataType() == kExpTypeBcd) {
    Currency rounded = RoundCurrency(places, internal::CurrencyOf(*value));
    result.SetDataSize(std::max(result.DataSize(), 34));
    // The BCD value is written with the decimals of the result token, whatever number of places it
    // was rounded to.
    CurrencyToBcdValue(result.Decimals(), rounded, result.Data().data());
  } else {
    result.SetDataValue<double>(RoundFloat(places, value->DataAs<double>()));
  }
  result.SetNull(false);
}

// ---- Text index: TEXTSEARCH, TEXTOCCURS ----

void TypeTextSearch(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                    StringColumnNames names) {
  // Shared by TEXTSEARCH and TEXTOCCURS. The search must be a constant and the other argument a
  // plain column, since evaluation hands that column to the host together with its text.
  const std::string name = Name(function);
  TExpToken& search = checker.CheckArgument(token, 0, name, kNoNames);
  if (!IsStringOrMemo(search)) {
    checker.RaiseIn("Type mismatch between " + name +
                    " function and search text function argument");
  }
  if (search.Kind() != kTokenConstant) {
    checker.RaiseIn(name + " search text function argument must be a string constant");
  }
  TExpToken& column = checker.CheckArgument(token, 1, name, names);
  if (column.Kind() != kTokenColumn) {
    checker.RaiseIn(name + " function column argument must be a valid column name");
  }
  if (!IsStringOrMemo(column)) {
    checker.RaiseIn("Type mismatch between " + name + " function and column function argument");
  }
  // The code is masked before the comparison so that other bits kept with it do not matter.
  // TEXTSEARCH answers with a boolean, TEXTOCCURS with a count.
  if ((token.Code() & kCodeMask) == kFuncTextSearch) {
    SetFixedResult(token, kExpTypeBoolean, 2);
    checker.MaybeWrap(token);
  } else {
    SetFixedResult(token, kExpTypeInteger, 4);
  }
}

// The search itself is the host's work: it gets the column token, the words and the column's
// current text. Without a host the answer is FALSE.
void EvaluateTextSearch(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string search = evaluator.TextArgument(token, 0);
  ScopedValue column(evaluator.Sub(token.GetArgument(1)));
  std::string text = TextOf(*column);
  TExpressionHost* host = evaluator.host();
  SetBoolean(result, host != nullptr && host->TextSearch(*column, search, text));
}

// Prepares the same three inputs as EvaluateTextSearch, but the host returns a number, and a
// missing host gives 0.
void EvaluateTextOccurs(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  std::string search = evaluator.TextArgument(token, 0);
  ScopedValue column(evaluator.Sub(token.GetArgument(1)));
  std::string text = TextOf(*column);
  TExpressionHost* host = evaluator.host();
  SetInteger(result, host != nullptr ? host->TextOccurs(*column, search, text) : 0);
}

// ---- Auto-increment values: LASTAUTOINC, IDENT_CURRENT ----

void TypeLastAutoInc(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                     StringColumnNames /*names*/) {
  const std::string name = Name(function);
  TExpToken& table = checker.CheckArgument(token, 0, name, kNoNames);
  if (table.DataType() != kExpTypeString) {
    checker.RaiseIn("Type mismatch between " + name + " function and table name function argument");
  }
  if (table.Kind() != kTokenConstant) {
    checker.RaiseIn(name + " table name function argument must be a string constant");
  }
  // The callback is optional. It ties the token to the named table while typing, when the name is
  // known to be a constant.
  if (checker.context().bind_function_table) {
    checker.context().bind_function_table(token, table.DataString());
  }
  SetFixedResult(token, kExpTypeInteger, 4);
}

// Passes just the token to the host and does not read the table name again. LASTAUTOINC and
// IDENT_CURRENT share this rule.
void EvaluateLastAutoInc(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  TExpressionHost* host = evaluator.host();
  SetInteger(result, host != nullptr ? host->LastAutoIncValue(token) : 0);
}

// ---- Predicates: LIKE, IN, BETWEEN, IN ( SELECT ... ) and their negations ----

[[noreturn]] void RaisePredicateMismatch(TypeChecker& checker, const TBuiltinFunction& function,
                                         const TExpToken& operand) {
  checker.RaiseIn("Type mismatch between " + Name(function) + " operator and expression '" +
                  operand.Text() + "'");
}

// Checks the operands and leaves the token's type alone, as the other predicate rules do; the
// boolean is written at evaluation by EvaluatePredicate. The value may be a memo, the pattern may
// not.
void TypeLike(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
              StringColumnNames names) {
  TExpToken& value = checker.CheckArgument(token, 0, function.name, names);
  if (!IsStringOrMemo(value)) RaisePredicateMismatch(checker, function, value);
  TExpToken& pattern = checker.CheckArgument(token, 1, function.name, kNoNames);
  if (pattern.DataType() != kExpTypeString) RaisePredicateMismatch(checker, function, pattern);
}

bool Like(Evaluator& evaluator, const TExpToken& token) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  ScopedValue pattern(evaluator.Sub(token.GetArgument(1)));
  // NULL on either side means no match, and the pattern is then not compared at all.
  return !value->IsNull() && !pattern->IsNull() &&
         StrLike(evaluator.language_id(), evaluator.sort_id(), TextOf(*value), TextOf(*pattern));
}

// IN's and BETWEEN's value against each of the others.
void TypeValueList(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                   StringColumnNames names) {
  TExpToken& value = checker.CheckArgument(token, 0, function.name, names);
  int count = token.ArgumentCount();
  // At least one value has to follow the first argument; asking for argument 1 leaves a missing
  // one to the checker.
  if (count < 2) checker.Argument(token, 1, function.name);
  for (int i = 1; i < count; ++i) {
    TExpToken& argument = checker.CheckArgument(token, i, function.name, kNoNames);
    // A text compared with a date, time or timestamp is converted to fit before the types are
    // compared; otherwise the pair would be judged as a date and a string.
    if (IsDateTimeType(value.DataType()) && argument.DataType() == kExpTypeString) {
      checker.ConvertDateConstant(value, argument);
    }
    // Note the order of the parameters: type and subtype of the left side, then subtype and type
    // of the right.
    if (!BinaryOperandsValid(kOpEqual, value.DataType(), value.SubType(), argument.SubType(),
                             argument.DataType())) {
      RaisePredicateMismatch(checker, function, argument);
    }
  }
}

// Compares by the engine's equality and stops at the first match, so the items after it are not
// evaluated.
bool In(Evaluator& evaluator, const TExpToken& token) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  bool found = false;
  for (int i = 1; i < token.ArgumentCount() && !found; ++i) {
    ScopedValue item(evaluator.Sub(token.GetArgument(i)));
    found = evaluator.Holds(kOpEqual, *value, *item);
  }
  return found;
}

// Both bounds are included, so 5 BETWEEN 1 AND 5 holds. The upper bound is not evaluated once the
// lower one has failed.
bool Between(Evaluator& evaluator, const TExpToken& token) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  ScopedValue low(evaluator.Sub(token.GetArgument(1)));
  bool between = evaluator.Holds(kOpGreaterOrEqual, *value, *low);
  if (between) {
    ScopedValue high(evaluator.Sub(token.GetArgument(2)));
    between = evaluator.Holds(kOpLessOrEqual, *value, *high);
  }
  return between;
}

void TypeInSelect(TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
                  StringColumnNames names) {
  TExpToken& value = checker.CheckArgument(token, 0, function.name, names);
  // The SELECT stands as argument 1 and is checked like an ordinary operand, so its type can be
  // compared with the value's.
  TExpToken& sub_select = checker.CheckArgument(token, 1, function.name, names);
  if (!BinaryOperandsValid(kOpEqual, value.DataType(), value.SubType(), sub_select.SubType(),
                           sub_select.DataType())) {
    RaisePredicateMismatch(checker, function, sub_select);
  }
}

bool InSelect(Evaluator& evaluator, const TExpToken& token) {
  ScopedValue value(evaluator.Sub(token.GetArgument(0)));
  ScopedValue sub_select(evaluator.Sub(token.GetArgument(1)));
  TExpressionHost* host = evaluator.host();
  // Without a host there is no one to run the SELECT, so the value counts as not found.
  if (host == nullptr) return false;
  // Builds the comparison "value = sub-select" as a token and asks the host whether rows meet it.
  // The token is made after typing has run, so its kind, code, type and size are filled in by
  // hand.
  ScopedValue condition(AcquireExpToken());
  condition->SetKind(kTokenBinary);
  condition->SetCode(kOpEqual);
  condition->SetText("=");
  condition->SetDataType(kExpTypeBoolean);
  condition->SetDataSize(2);
  // The condition points at tokens held by the two scoped values above. They were declared earlier
  // and are therefore released after it.
  condition->SetLeft(&*value);
  condition->SetRight(&*sub_select);
  return host->SubSelectHasRows(*condition);
}

// A predicate's value, or its negation's.
template <bool (*holds)(Evaluator&, const TExpToken&), bool negated>
void EvaluatePredicate(Evaluator& evaluator, const TExpToken& token, TExpToken& result) {
  // The negated forms turn the plain answer round. As Like gives false for a NULL value, NULL LIKE
  // 'A%' is FALSE and NULL NOT LIKE 'A%' is TRUE.
  SetBoolean(result, holds(evaluator, token) != negated);
}

// ---- The table ----

using enum FunctionSyntax;
using enum LegacyLayout;

constexpr uint8_t kAny = kAnyArgumentCount;
// These arrays map a place in the legacy layout to an argument index, with -1 for an unused place.
constexpr std::array<int8_t, 3> kFirst = {0, -1, -1};
constexpr std::array<int8_t, 3> kInOrder = {0, 1, 2};
// Used where the text is argument 1, as in POS, OCCURS and TRIM: the text takes the first place
// and the search or trim character the second.
constexpr std::array<int8_t, 3> kSecondFirst = {1, 0, -1};
// Goes with the layouts that take the arguments as a list, where no places are assigned.
constexpr std::array<int8_t, 3> kNoOrder = {-1, -1, -1};

// The braces fill the fields by position, and that order differs from the order of the parameters:
// the aggregate kind comes last here but sits before the rules in the entry. A change to the
// struct's field order has to be made here and in P as well.
constexpr TBuiltinFunction F(uint8_t code, std::string_view name, FunctionSyntax syntax,
                             uint8_t parsed_type, uint8_t min_arguments, uint8_t max_arguments,
                             decltype(TBuiltinFunction::type) type,
                             decltype(TBuiltinFunction::evaluate) evaluate, LegacyLayout legacy,
                             std::array<int8_t, 3> order, uint8_t aggregate = kAggNone) {
  return {kTokenFunction, code,      name, syntax,   parsed_type, min_arguments,
          max_arguments,  aggregate, type, evaluate, legacy,      order};
}

// A predicate has no call syntax, which keeps it out of the search by name, no preset type and no
// aggregate kind.
constexpr TBuiltinFunction P(uint8_t code, std::string_view name, uint8_t min_arguments,
                             uint8_t max_arguments, decltype(TBuiltinFunction::type) type,
                             decltype(TBuiltinFunction::evaluate) evaluate, LegacyLayout legacy,
                             std::array<int8_t, 3> order) {
  return {kTokenPredicate, code,     name, kNone,    0,      min_arguments,
          max_arguments,   kAggNone, type, evaluate, legacy, order};
}

// Each pair of kind and code needs an entry of its own, or the later one would take over the slot
// in the index. Names may repeat: a search for TRIM or EXTRACT returns the first entry with that
// name, here the one for both ends and the one for the year.
constexpr TBuiltinFunction kBuiltins[] = {
    // Aggregates.
    F(kFuncSum, "SUM", kAggregate, 0, 1, 1, TypeAggregate, EvaluateAggregate, kChain, kFirst,
      kAggSum),
    F(kFuncRunSum, "RUNSUM", kAggregate, 0, 1, 1, TypeAggregate, EvaluateAggregate, kChain, kFirst,
      kAggRunSum),
    F(kFuncCount, "COUNT", kAggregate, 0, 1, 1, TypeCount, EvaluateCount, kChain, kFirst,
      kAggCount),
    F(kFuncMin, "MIN", kAggregate, 0, 1, 1, TypeAggregate, EvaluateAggregate, kChain, kFirst,
      kAggMin),
    F(kFuncMax, "MAX", kAggregate, 0, 1, 1, TypeAggregate, EvaluateAggregate, kChain, kFirst,
      kAggMax),
    F(kFuncAvg, "AVG", kAggregate, 0, 1, 1, TypeAggregate, EvaluateAggregate, kChain, kFirst,
      kAggAvg),
    // Strings.
    F(kFuncUpper, "UPPER", kOneSum, kExpTypeString, 1, 1, TypeCaseChange, EvaluateUpper, kChain,
      kFirst),
    F(kFuncLower, "LOWER", kOneSum, kExpTypeString, 1, 1, TypeCaseChange, EvaluateLower, kChain,
      kFirst),
    F(kFuncLength, "LENGTH", kOneSum, kExpTypeInteger, 1, 1, TypeLength, EvaluateLength, kChain,
      kFirst),
    F(kFuncSubstring, "SUBSTRING", kSubstring, kExpTypeString, 2, 3, TypeSubstring,
      EvaluateSubstring, kChain, kInOrder),
    // The legacy form hangs the text on Left, the search on Right and the replacement after it.
    F(kFuncReplace, "REPLACE", kReplace, kExpTypeString, 3, 3, TypeReplace, EvaluateReplace, kChain,
      {2, 0, 1}),
    F(kFuncPos, "POS", kSumInSum, kExpTypeInteger, 2, 2, TypeSearchIn, EvaluatePos, kChain,
      kSecondFirst),
    F(kFuncOccurs, "OCCURS", kSumInSum, kExpTypeInteger, 2, 2, TypeSearchIn, EvaluateOccurs, kChain,
      kSecondFirst),
    // TRIM is read by its keyword; the LEADING, TRAILING or BOTH after it gives the code.
    F(kFuncTrimBoth, "TRIM", kTrim, kExpTypeString, 2, 2, TypeTrim, EvaluateTrim<StrTrimChar>,
      kChain, kSecondFirst),
    F(kFuncTrimLeading, "TRIM", kTrim, kExpTypeString, 2, 2, TypeTrim,
      EvaluateTrim<StrTrimLeftChar>, kChain, kSecondFirst),
    F(kFuncTrimTrailing, "TRIM", kTrim, kExpTypeString, 2, 2, TypeTrim,
      EvaluateTrim<StrTrimRightChar>, kChain, kSecondFirst),
    // CAST's arguments 1 and 2 are its data type's size arguments.
    F(kFuncCast, "CAST", kCast, 0, 1, 3, TypeCast, EvaluateCast, kChain, kInOrder),
    // EXTRACT is read by its keyword; the part after it gives the code.
    F(kFuncExtractYear, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<YearPart>, kChain, kFirst),
    F(kFuncExtractMonth, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<MonthPart>, kChain, kFirst),
    F(kFuncExtractWeek, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<WeekPart>, kChain, kFirst),
    F(kFuncExtractDay, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<DayPart>, kChain, kFirst),
    F(kFuncExtractDayOfWeek, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<DayOfWeekPart>, kChain, kFirst),
    F(kFuncExtractDayOfYear, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<DayOfYearPart>, kChain, kFirst),
    F(kFuncExtractHour, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<HourPart>, kChain, kFirst),
    F(kFuncExtractMinute, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<MinutePart>, kChain, kFirst),
    F(kFuncExtractSecond, "EXTRACT", kExtract, kExpTypeInteger, 1, 1, TypeExtract,
      EvaluateExtract<SecondPart>, kChain, kFirst),
    // Numbers.
    F(kFuncAbs, "ABS", kOneSum, 0, 1, 1, TypeAbs, EvaluateAbs, kChain, kFirst),
    F(kFuncRound, "ROUND", kRound, 0, 1, 2, TypeRound, EvaluateRound, kChain, kInOrder),
    // Conditionals.
    F(kFuncIf, "IF", kConditional, 0, 3, 3, TypeIf, EvaluateIf, kConditionThenElse, kInOrder),
    F(kFuncIfNull, "IFNULL", kConditional, 0, 3, 3, TypeIfNull, EvaluateIfNull, kArgumentList,
      kNoOrder),
    F(kFuncCoalesce, "COALESCE", kCoalesce, 0, 1, kAny, TypeCoalesce, EvaluateCoalesce,
      kArgumentList, kNoOrder),
    // Text index.
    F(kFuncTextSearch, "TEXTSEARCH", kSumInPrimary, kExpTypeBoolean, 2, 2, TypeTextSearch,
      EvaluateTextSearch, kArgumentList, kNoOrder),
    F(kFuncTextOccurs, "TEXTOCCURS", kSumInPrimary, kExpTypeWord, 2, 2, TypeTextSearch,
      EvaluateTextOccurs, kArgumentList, kNoOrder),
    // Auto-increment values.
    F(kFuncLastAutoInc, "LASTAUTOINC", kOnePrimary, kExpTypeInteger, 1, 1, TypeLastAutoInc,
      EvaluateLastAutoInc, kArgumentList, kNoOrder),
    F(kFuncIdentCurrent, "IDENT_CURRENT", kOnePrimary, kExpTypeInteger, 1, 1, TypeLastAutoInc,
      EvaluateLastAutoInc, kArgumentList, kNoOrder),
    // Predicates.
    P(kPredLike, "LIKE", 2, 2, TypeLike, EvaluatePredicate<Like, false>, kChain, kInOrder),
    P(kPredNotLike, "NOT LIKE", 2, 2, TypeLike, EvaluatePredicate<Like, true>, kChain, kInOrder),
    P(kPredIn, "IN", 2, kAny, TypeValueList, EvaluatePredicate<In, false>, kChainAll, kNoOrder),
    P(kPredNotIn, "NOT IN", 2, kAny, TypeValueList, EvaluatePredicate<In, true>, kChainAll,
      kNoOrder),
    P(kPredInSelect, "IN", 2, 2, TypeInSelect, EvaluatePredicate<InSelect, false>, kChain,
      kInOrder),
    P(kPredNotInSelect, "NOT IN", 2, 2, TypeInSelect, EvaluatePredicate<InSelect, true>, kChain,
      kInOrder),
    P(kPredBetween, "BETWEEN", 3, 3, TypeValueList, EvaluatePredicate<Between, false>, kChain,
      kInOrder),
    P(kPredNotBetween, "NOT BETWEEN", 3, 3, TypeValueList, EvaluatePredicate<Between, true>, kChain,
      kInOrder),
};

// Entry indexes by kind and code, 0 for none (1 + the entry's index otherwise).
struct BuiltinIndex {
  // Functions and predicates have separate arrays, so the same code may be used once in each.
  std::array<uint8_t, 128> functions{};
  std::array<uint8_t, 128> predicates{};
};

// Runs at compile time, so a code of 128 or more would index outside the array and stop the build.
constexpr BuiltinIndex MakeIndex() {
  BuiltinIndex index;
  for (size_t i = 0; i < std::size(kBuiltins); ++i) {
    auto& slots = kBuiltins[i].kind == kTokenFunction ? index.functions : index.predicates;
    // Storing the position plus 1 leaves 0 free for "no entry": SUM is entry 0 and stored as 1. A
    // slot is one byte, which limits the table to 255 entries.
    slots[kBuiltins[i].code] = static_cast<uint8_t>(i + 1);
  }
  return index;
}

constexpr BuiltinIndex kIndex = MakeIndex();

}  // namespace

// The span covers a constant array with static lifetime, so entries and pointers to them stay
// valid while the program runs.
std::span<const TBuiltinFunction> BuiltinFunctions() { return kBuiltins; }

const TBuiltinFunction* FindBuiltinFunction(uint8_t kind, uint8_t code) {
  // Drops the bits outside the code, so a code can be passed as the token holds it. A kind that is
  // neither function nor predicate leaves the slot at 0 and gives null.
  code &= kCodeMask;
  uint8_t slot = 0;
  if (kind == kTokenFunction) {
    slot = kIndex.functions[code];
  } else if (kind == kTokenPredicate) {
    slot = kIndex.predicates[code];
  }
  return slot == 0 ? nullptr : &kBuiltins[slot - 1];
}

const TBuiltinFunction* FindBuiltinFunctionByName(std::string_view upper_name) {
  for (const TBuiltinFunction& function : kBuiltins) {
    // The comparison is exact, so the caller has to pass the name in upper case. Predicates are
    // skipped, and "LIKE" or "BETWEEN" gives null.
    if (function.syntax != FunctionSyntax::kNone && function.name == upper_name) return &function;
  }
  return nullptr;
}

// Tokens of another kind and codes without an entry give kAggNone, the same answer as for an
// ordinary function, so a caller needs no test beforehand.
uint8_t AggregateKindOf(const TExpToken& token) {
  const TBuiltinFunction* function =
      token.Kind() == kTokenFunction ? FindBuiltinFunction(token) : nullptr;
  return function != nullptr ? function->aggregate : kAggNone;
}

}  // namespace dorvik::marl

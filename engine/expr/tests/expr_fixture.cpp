/*
 * Builds typed values as raw bytes, keeps them as one in-memory record, and runs expression texts
 * against that record through the real parser, checker, preparer and evaluator. A column's
 * position in the column list ties the steps together: binding turns it into a field number while
 * types are checked, and evaluation turns that number back into a position to fetch the bytes.
 * Values set on the table must therefore have the binary form of their column's type, since
 * nothing converts them on the way. Results and engine errors both come back as text, so one
 * string comparison covers either outcome.
 */
#include "engine/expr/tests/expr_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/value_convert.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl::testing {

namespace {

// Copies the value's memory as it stands, so the bytes have the machine's own order and the
// result's length is the C++ type's size. The argument type decides the width: an int16_t gives 2
// bytes, a double 8.
template <typename T>
FakeValue Bytes(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Only a to z change; bytes of accented letters pass through untouched, whatever the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Ten significant digits with trailing zeros dropped, so 3.50 shows as 3.5 and small binary
// rounding errors stay out of the expected texts.
std::string FormatReal(long double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.10Lg", value);
  return text;
}

}  // namespace

// The terminating zero is part of the value and of its size: "ab" takes 3 bytes, and "" takes 1,
// which keeps an empty string distinct from NULL.
FakeValue Str(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
FakeValue I16(int16_t v) { return Bytes(v); }
FakeValue U16(uint16_t v) { return Bytes(v); }
FakeValue I32(int32_t v) { return Bytes(v); }
FakeValue I64(int64_t v) { return Bytes(v); }
FakeValue F64(double v) { return Bytes(v); }
FakeValue Bool(bool v) { return Bytes<uint16_t>(v ? 1 : 0); }
// The buffer has the 34 bytes declared for the Amount column. A raw value of 307500 with 2
// decimals is 30.75.
FakeValue Bcd(int64_t raw, int decimals) {
  std::vector<uint8_t> bytes(34);
  CurrencyToBcdValue(decimals, Currency::FromRaw(raw), bytes.data());
  return bytes;
}
int32_t DayNumber(int year, int month, int day) {
  return DateTimeToDateValue(EncodeDate(year, month, day));
}
// Milliseconds, counted as whole days plus the time of day. The day number becomes a double before
// it is multiplied, so the product is not limited to 32 bits. 17:30:15 adds 63015000.
double StampValue(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<double>(DayNumber(year, month, day)) * kMSecsPerDayValue +
         ((hour * 60.0 + minute) * 60.0 + second) * 1000.0;
}
FakeValue Date(int year, int month, int day) { return I32(DayNumber(year, month, day)); }
FakeValue Time(int hour, int minute, int second, int msec) {
  return I32(((hour * 60 + minute) * 60 + second) * 1000 + msec);
}
FakeValue Stamp(int year, int month, int day, int hour, int minute, int second) {
  return F64(StampValue(year, month, day, hour, minute, second));
}

// Each entry gives name, type, subtype, size and decimals. String sizes include the terminator,
// hence 21 for 20 characters. Reordering entries changes the field numbers handed out by Bind.
FakeTable::FakeTable() {
  columns = {
      {"Name", kExpTypeString, 0, 21, 0},   {"City", kExpTypeString, 0, 21, 0},
      {"Smith", kExpTypeString, 0, 21, 0},  {"Notes", kExpTypeBlob, kExpSubTypeMemo, 8, 0},
      {"Active", kExpTypeBoolean, 0, 2, 0}, {"Qty", kExpTypeInteger, 0, 4, 0},
      {"Small", kExpTypeSmallInt, 0, 2, 0}, {"Code", kExpTypeWord, 0, 2, 0},
      {"Big", kExpTypeLargeInt, 0, 8, 0},   {"Price", kExpTypeFloat, 0, 8, 0},
      {"Amount", kExpTypeBcd, 0, 34, 2},    {"OrderDate", kExpTypeDate, 0, 4, 0},
      {"StartTime", kExpTypeTime, 0, 4, 0}, {"Stamp", kExpTypeTimestamp, 0, 8, 0},
      {"Raw", kExpTypeBytes, 0, 4, 0},
  };
  ClearRecord();
}

// Also sizes the record to the column list, so it has to run again after columns is replaced;
// otherwise Set could index past the record's end.
void FakeTable::ClearRecord() { record.assign(columns.size(), kNull); }

void FakeTable::Set(const std::string& column, FakeValue value) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (Upper(columns[i].name) == Upper(column)) {
      record[i] = std::move(value);
      return;
    }
  }
  // A misspelt column name stops the test here instead of leaving a NULL that looks like a result.
  throw std::runtime_error("no column " + column);
}

// Field numbers start at 1, so the first column gets 1 and GetColumnValue subtracts it again. An
// unknown name returns false and leaves the token unchanged.
bool FakeTable::Bind(TExpToken& token) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    const FakeColumn& column = columns[i];
    if (Upper(column.name) == Upper(token.ColumnName())) {
      token.SetFieldNo(static_cast<uint16_t>(i + 1));
      token.SetDataType(column.type);
      token.SetSubType(column.sub_type);
      token.SetDataSize(column.size);
      token.SetDecimals(column.decimals);
      token.SetTableName("");
      return true;
    }
  }
  return false;
}

bool FakeTable::GetColumnValue(const uint8_t* /*record_buffer*/, TExpToken& token) {
  ++column_reads;
  // Field number 0 wraps round to the largest size_t and so fails the range check below. The read
  // was already counted, but its name is not recorded.
  size_t index = static_cast<size_t>(token.FieldNo()) - 1;
  if (index >= record.size()) return false;
  reads.push_back(columns[index].name);
  // Clears what an earlier, longer value left, so a short value is followed by zeros.
  std::fill(token.Data().begin(), token.Data().end(), 0);
  const FakeValue& value = record[index];
  token.SetNull(!value.has_value());
  if (!value) {
    if (stale_bytes_in_nulls) {
      token.SetDataSize(5);
      std::memcpy(token.Data().data(), "stal", 5);
    } else if (token.DataType() == kExpTypeString) {
      // With the buffer cleared, size 1 makes a NULL string look like an empty terminated one.
      token.SetDataSize(1);
    }
    return true;
  }
  // The size goes first because a memo can be far longer than the 8 bytes its column declares.
  token.SetDataSize(static_cast<int32_t>(value->size()));
  std::memcpy(token.Data().data(), value->data(), value->size());
  return true;
}

// A plain, case-sensitive substring test; an empty search text matches nothing.
bool FakeTable::TextSearch(const TExpToken&, const std::string& search, const std::string& text) {
  return !search.empty() && text.find(search) != std::string::npos;
}

int32_t FakeTable::TextOccurs(const TExpToken&, const std::string& search,
                              const std::string& text) {
  return static_cast<int32_t>(StrOccurs(search, text));
}

int32_t FakeTable::LastAutoIncValue(const TExpToken&) { return 41; }

// The binder keeps a reference to the table, so the table must outlive the context.
TypeCheckContext FilterContext(FakeTable& table) {
  TypeCheckContext context;
  context.error_code = MARL_INVALIDFILTER;
  context.table_name = "Orders";
  context.source_text = "filter expression";
  context.bind_column = [&table](TExpToken& token) { return table.Bind(token); };
  context.wrap_boolean_columns = true;
  context.column_names_in_strings = StringColumnNames::kAlways;
  return context;
}

// With a null table no binder is set, which suits clauses checked without columns.
TypeCheckContext SqlContext(FakeTable* table, const std::string& clause, StringColumnNames names,
                            bool wrap) {
  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = clause;
  if (table != nullptr) {
    context.bind_column = [table](TExpToken& token) { return table->Bind(token); };
  }
  context.wrap_boolean_columns = wrap;
  context.column_names_in_strings = names;
  return context;
}

// NextToken loads the first token, which ParseExpression starts from. The caller owns the returned
// tree.
TExpToken* ParseExpressionText(const std::string& text) {
  TExpressionParser parser;
  parser.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
  parser.SetText(text);
  parser.NextToken();
  return parser.ParseExpression(kParseAggregates | kParseAllColumns | kParseExtendedPredicates);
}

// The holder frees the tree if checking raises; release then passes ownership to the caller.
TExpToken* CheckedTree(const std::string& text, const TypeCheckContext& context) {
  ExpTreeHolder tree(ParseExpressionText(text));
  CheckExpressionTypes(context, tree.get(), nullptr);
  return tree.release();
}

// Other exceptions, such as the one Set throws, pass through to the test. The code is written only
// when an engine error is caught.
std::string ErrorOf(const std::function<void()>& fn, uint16_t* code) {
  try {
    fn();
  } catch (const EMarlEngineError& error) {
    if (code != nullptr) *code = error.ErrorCode;
    return error.ErrorMessage;
  }
  return "";
}

std::string ShowValue(const TExpToken& token) {
  // NULL is tested before any bytes are read, as the buffer may then hold stale data.
  if (token.IsNull()) return "null";
  switch (token.DataType()) {
    case kExpTypeBoolean:
      return "bool:" + std::to_string(token.DataAs<uint16_t>());
    case kExpTypeInteger:
      return "int:" + std::to_string(token.DataAs<int32_t>());
    case kExpTypeSmallInt:
      return "small:" + std::to_string(token.DataAs<int16_t>());
    case kExpTypeWord:
      return "word:" + std::to_string(token.DataAs<uint16_t>());
    case kExpTypeLargeInt:
      return "large:" + std::to_string(token.DataAs<int64_t>());
    case kExpTypeFloat:
      return "float:" + FormatReal(token.DataAs<double>());
    case kExpTypeBcd:
      // The raw amount counts ten-thousandths, so 307500 shows as 30.75; the number of places
      // comes from the low six bits of the value's second byte.
      return "bcd:" +
             FormatReal(static_cast<long double>(internal::CurrencyOf(token).Raw()) / 10000) + "/" +
             std::to_string(token.Data()[1] & 0x3F);
    case kExpTypeString:
      return "str:'" + internal::TextOf(token) + "'";
    case kExpTypeBlob:
      return "memo:'" + internal::TextOf(token) + "'";
    case kExpTypeDate:
      return "date:" + DateToSqlStr(DateValueToDateTime(token.DataAs<int32_t>()));
    case kExpTypeTime:
      return "time:" + std::to_string(token.DataAs<int32_t>());
    case kExpTypeTimestamp:
      return "stamp:" + DateTimeToSqlStr(true, TimestampValueToDateTime(token.DataAs<double>()));
    case kExpTypeBytes: {
      std::string hex;
      char part[4];
      for (int i = 0; i < token.DataSize(); ++i) {
        std::snprintf(part, sizeof(part), "%02x", token.Data()[static_cast<size_t>(i)]);
        hex += part;
      }
      return "bytes:" + hex;
    }
    default:
      return "type" + std::to_string(token.DataType());
  }
}

// Recurses through the operands and prints a missing one as "_", so incomplete trees can be dumped
// too.
std::string DumpTree(const TExpToken* token) {
  if (token == nullptr) return "_";
  switch (token->Kind()) {
    case kTokenUnary:
      return "(" + token->Text() + " " + DumpTree(token->Left()) + ")";
    case kTokenBinary:
      return "(" + token->Text() + " " + DumpTree(token->Left()) + " " + DumpTree(token->Right()) +
             ")";
    case kTokenStringComparison:
      return std::string("[") + (token->Code() == kOpEqual ? "=" : "<>") + " " +
             DumpTree(token->Left()) + " " + DumpTree(token->Right()) + " " +
             std::to_string(token->PartialLength()) + (token->CaseInsensitive() ? " ci" : "") + "]";
    case kTokenColumn:
      return "col:" + token->ColumnName();
    case kTokenConstant:
      return ShowValue(*token);
    case kTokenFunction:
    case kTokenPredicate: {
      std::string text = token->Text() + "(";
      for (int i = 0; i < token->ArgumentCount(); ++i) {
        if (i > 0) text += ", ";
        text += DumpTree(token->GetArgument(i));
      }
      return text + ")";
    }
    default:
      return "kind" + std::to_string(token->Kind());
  }
}

namespace {

// Checking, preparing and evaluating all run inside ErrorOf, so an engine error from any stage
// becomes the result text. The checked and prepared trees have separate holders, and the result is
// shown before it is released.
std::string Evaluate(FakeTable& table, const std::string& text, const TypeCheckContext& context,
                     bool case_insensitive, bool no_partial_compare, uint16_t language_id) {
  std::string shown;
  std::string error = ErrorOf([&] {
    ExpTreeHolder checked(CheckedTree(text, context));
    ExpTreeHolder prepared(PrepareExpressionTree(*checked.get(), &table, language_id, 0,
                                                 case_insensitive, no_partial_compare));
    TExpToken* result = EvaluateExpression(*prepared.get(), nullptr, &table, language_id, 0);
    shown = ShowValue(*result);
    ReleaseExpToken(result);
  });
  return error.empty() ? shown : "error: " + error;
}

}  // namespace

std::string EvalFilter(FakeTable& table, const std::string& text, bool case_insensitive,
                       bool no_partial_compare, uint16_t language_id) {
  return Evaluate(table, text, FilterContext(table), case_insensitive, no_partial_compare,
                  language_id);
}

std::string EvalColumn(FakeTable& table, const std::string& text, uint16_t language_id) {
  return Evaluate(table, text,
                  SqlContext(&table, "source columns", StringColumnNames::kQuotedOnly, false),
                  false, false, language_id);
}

}  // namespace dorvik::marl::testing

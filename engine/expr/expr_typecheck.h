// Type checking of expression trees. Every tree the expression parser produces is checked once,
// before it is prepared or evaluated: column references are bound through the caller, every
// operator, function and predicate gets its result type, sub-type, size and decimal places,
// string constants standing against a date, time or timestamp become values of that type, and a
// mismatch raises EMarlEngineError whose message names the offending part of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

// Whether a string constant may name a column.
enum class StringColumnNames {
  kNever,
  // Conditions: any string constant is tried as a column name; a comparison of two columns turns
  // one that was written as a constant back into the constant.
  kAlways,
  // Value positions (select-list items, UPDATE values): only a constant written as a quoted name
  // ("City", which the parser marks with FromConstant) binds; 'City' stays the text it is, so a
  // value a user typed never silently becomes another column's value.
  kQuotedOnly,
};

struct TypeCheckContext {
  // Raised with every error: 10051 for filters, 11949 for SQL; the names go into the error.
  uint16_t error_code = 0;
  std::string database_name;
  std::string table_name;
  // Ends every message: "filter expression", "WHERE or JOIN clause", "source columns" ...
  std::string source_text;
  // Finds the column token.ColumnName (and TableName) names and sets its FieldNo, DataType,
  // SubType, DataSize and Decimals (and SourceTable); false when there is none. May be empty.
  std::function<bool(TExpToken& token)> bind_column;
  // LASTAUTOINC and IDENT_CURRENT of an SQL query: opens the named table for the function and
  // stores it in the token's SourceTable. May be empty (filters).
  std::function<void(TExpToken& function, const std::string& table_name)> bind_function_table;
  // A sub-select: its result's column count; with exactly one column, also binds that column's
  // type to the token and answers whether it could. May be empty (no sub-selects).
  std::function<int(TExpToken& sub_select, bool& bound)> bind_sub_select;
  bool wrap_boolean_columns = false;
  StringColumnNames column_names_in_strings = StringColumnNames::kNever;
  // Date, time and timestamp constants may also be written in the user's local formats (the
  // process's default format settings), as a client dataset's filter reads them.
  bool local_date_literals = false;
};

// Checks `token`'s tree in place (token.Parent becomes `parent`). Raises EMarlEngineError with
// the context's code and names on the first mismatch; tokens changed before it stay changed and
// the caller discards the tree. Requires: token is not null.
void CheckExpressionTypes(const TypeCheckContext& context, TExpToken* token, TExpToken* parent);

// The operand rules (operator codes are taken modulo 128).
bool UnaryOperandValid(uint8_t code, uint8_t type);
bool BinaryOperandsValid(uint8_t code, uint8_t left_type, uint8_t left_sub_type,
                         uint8_t right_sub_type, uint8_t right_type);
bool CastAllowed(uint8_t target_type, uint8_t source_type);
uint8_t UnaryResultType(uint8_t code, uint8_t type);
uint8_t UnaryResultSubType(uint8_t code, uint8_t sub_type);
uint8_t BinaryResultType(uint8_t code, uint8_t left_type, uint8_t left_sub_type,
                         uint8_t right_sub_type, uint8_t right_type);
uint8_t BinaryResultSubType(uint8_t code, uint8_t left_type, uint8_t left_sub_type,
                            uint8_t right_sub_type, uint8_t right_type);
// Sets the type, sub-type, size and decimals of a binary operator token from its operands.
void SetBinaryResultType(TExpToken& token, const TExpToken& left, const TExpToken& right);

// Sizes a data-type token of CAST or of a column definition from its type arguments (arguments
// 1 and 2; argument 0 is CAST's expression). Raises as CheckExpressionTypes does.
void SizeDataTypeToken(const TypeCheckContext& context, TExpToken& token);

// The common type of the value arguments from `first` on of IF, IFNULL and COALESCE, set on
// the function token. Raises as CheckExpressionTypes does.
void CheckCommonArgumentType(const TypeCheckContext& context, const std::string& name,
                             TExpToken& token, int first);

// Turns a boolean token into the comparison "= TRUE": a copy of the token becomes the left
// operand and the token itself the operator.
void WrapBooleanColumn(TExpToken& token);

}  // namespace dorvik::marl

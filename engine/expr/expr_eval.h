// Evaluation of type-checked expression trees for one record. The values of column references
// and the few functions that need a table come from the caller through TExpressionHost, so the
// same evaluator serves a table's filter, a join of several tables and a grouped result.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

// What the evaluator asks of the cursor or query it evaluates for.
class TExpressionHost {
 public:
  virtual ~TExpressionHost() = default;
  // Puts the value of the column `token` references (its FieldNo and SourceTable) into
  // token.Data with IsNull: strings with DataSize = length + 1, BLOBs whole (a memo with a zero
  // after it). A filter's cursor also makes itself the token's SourceTable when it has none.
  virtual bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) = 0;
  // TEXTSEARCH and TEXTOCCURS on the table of `column` (its SourceTable and FieldNo). Without a
  // table: FALSE and 0.
  virtual bool TextSearch(const TExpToken& column, const std::string& search,
                          const std::string& text);
  virtual int32_t TextOccurs(const TExpToken& column, const std::string& search,
                             const std::string& text);
  // LASTAUTOINC and IDENT_CURRENT: the last auto-increment value of the table that type
  // checking opened for `function`; 0 when there is none.
  virtual int32_t LastAutoIncValue(const TExpToken& function);
  // IN (SELECT ...): `condition` is "value = sub-select column" (Left the value, Right the
  // sub-select token); sets it as the sub-select's result condition, replacing the previous
  // one, and answers whether the result then holds a record. Without sub-selects: false.
  virtual bool SubSelectHasRows(TExpToken& condition);
};

// The value of `token`'s tree for the record in record_buffer (null when folding constants), as
// a new constant token from the pool that the caller owns and gives back with ReleaseExpToken.
// The input tree is not changed. host may be null: a column reference then raises 11949
// "Internal error: Column '<column>' specified illegally" unless it was written as a string
// constant, which keeps its value. Errors of the host propagate; arithmetic never raises.
// Strings compare under the collation of language_id and sort_id (0: bytes).
TExpToken* EvaluateExpression(const TExpToken& token, const uint8_t* record_buffer,
                              TExpressionHost* host, uint16_t language_id, uint16_t sort_id);

// Stores source's value into result in result's type, size and decimals (CAST, IF, IFNULL,
// COALESCE). A NULL source makes result NULL. A value that does not convert becomes the zero of
// the type; never raises. An integral or BCD value cast to boolean is TRUE when not zero.
void AssignConvertedValue(TExpToken& result, const TExpToken& source);

}  // namespace dorvik::marl

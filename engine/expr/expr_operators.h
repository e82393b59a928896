// The operators of the expression language over evaluated operands. Each routine writes the
// operator's value into `result`, a token that already carries the result type, sub-type, size
// and decimals that type checking gave the operator and whose Data is zero-filled.
//
// NULL rules (the engine's own, not SQL's three-valued logic): = and <> treat NULL as a value
// (NULL = NULL is TRUE, NULL <> 5 is TRUE); ordering comparisons with one NULL operand are FALSE
// except on strings, which compare their texts as stored; arithmetic with a NULL operand is
// NULL; division by zero is NULL; integer overflow wraps. None of them raises.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

// NOT, IS NULL, IS NOT NULL, unary minus and plus.
void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result);

// Comparisons, AND, OR and the four arithmetic operators over every pair of types that type
// checking admits. Strings compare under the collation of language_id and sort_id (0: bytes).
void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, uint16_t language_id, uint16_t sort_id);

// = (3) or <> (4) of two strings, over the first partial_length characters of each (0: whole
// texts), ignoring case when asked.
void EvaluateStringComparison(uint8_t code, int32_t partial_length, bool case_insensitive,
                              const TExpToken& left, const TExpToken& right, TExpToken& result,
                              uint16_t language_id, uint16_t sort_id);

// Whether comparison operator `code` holds for two operands whose order is `order` (negative,
// zero or positive, as memcmp gives it); FALSE for any other operator.
bool ComparisonHolds(uint8_t code, int order);

}  // namespace dorvik::marl

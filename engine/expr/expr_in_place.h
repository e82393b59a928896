// Comparisons of one stored field with a constant ("City = 'Oslo'", "Qty >= 5") tested on the
// record bytes in place: the answers the evaluator gives, without copying each record's value
// into tokens and strings. SQL filter residues and filters that read records both use them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

struct TInPlaceComparison {
  uint8_t type = 0;                // the field's expression type
  uint8_t code = 0;                // the comparison operator
  uint16_t text_room = 0;          // bytes a text may fill; a shorter one ends at a zero byte
  bool string_comparison = false;  // = or <> with a case rule: NULL against a constant decides
  bool case_insensitive = false;
  bool constant_first = false;  // the constant is the left operand
  std::string text;
  int64_t integer = 0;
  double real = 0;
  // = or <> of a text without a case rule: a first byte unlike the constant's decides it unequal
  // where no language orders the texts (set by TakeInPlaceConstant).
  bool first_byte_decides = false;
  uint8_t first_byte = 0;
  // SUBSTRING(field FROM 1 FOR prefix_characters) compared instead of the field's text (set by
  // TakeInPlacePrefixOperands); -1 for the field itself.
  int64_t prefix_characters = -1;
};

// Takes the operator and the operands of the comparison `node` (a field and a constant, either
// way round) and returns the field's token, with the constant in `constant`; nullptr when the
// comparison is not one of a field with a non-NULL constant that can be tested in place.
const TExpToken* TakeInPlaceOperands(const TExpToken& node, TInPlaceComparison& test,
                                     const TExpToken*& constant);

// As TakeInPlaceOperands for "SUBSTRING(field FROM 1 FOR n) = constant" (or <>, either way round,
// n a constant): a name's beginning compared, which the evaluator would judge by cutting the text
// and comparing the cut. Sets test.prefix_characters; nullptr for any other comparison.
const TExpToken* TakeInPlacePrefixOperands(const TExpToken& node, TInPlaceComparison& test,
                                           const TExpToken*& constant);

// Takes the constant's value for a field of `test.type`; false when the pair cannot be tested in
// place (the evaluator then answers).
bool TakeInPlaceConstant(TInPlaceComparison& test, const TExpToken& constant);

// `slot` is the field's not-null byte, its value following.
bool InPlaceComparisonHoldsAt(const TInPlaceComparison& test, const uint8_t* slot,
                              uint16_t language_id, uint16_t sort_id);

// As InPlaceComparisonHoldsAt; a scan's most common answer, a text unlike the constant from its
// first byte, without a call.
inline bool InPlaceComparisonHolds(const TInPlaceComparison& test, const uint8_t* slot,
                                   uint16_t language_id, uint16_t sort_id) {
  if (test.first_byte_decides && language_id == 0 && slot[0] != 0 && slot[1] != test.first_byte) {
    return test.code == kOpNotEqual;
  }
  return InPlaceComparisonHoldsAt(test, slot, language_id, sort_id);
}

}  // namespace dorvik::marl

/*
 * Answers a comparison of a stored field with a constant straight from the record's bytes. One of
 * the two operand functions first picks the column and the constant out of the node and fills in
 * the operator and its flags; the field's type and text size must then be in the test before
 * TakeInPlaceConstant reads the constant in the form that type needs. InPlaceComparisonHoldsAt
 * only reads the finished test, so one test serves many records, and its NULL rules have to match
 * those of the evaluator's operators.
 */
#include "engine/expr/expr_in_place.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/base/collation.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_values.h"

namespace dorvik::marl {

namespace {

template <typename T>
T ReadValue(const uint8_t* value) {
  // Copied rather than read through a cast pointer: the value follows a one-byte NULL flag, so its
  // address need not be aligned for T.
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

// An integral, date or time value as the evaluator widens it.
int64_t IntegralAt(uint8_t type, const uint8_t* value) {
  // Width and sign follow the type: the bytes FF FF widen to -1 as a small integer but to 65535 as
  // a word.
  switch (type) {
    case kExpTypeSmallInt:
      return ReadValue<int16_t>(value);
    case kExpTypeWord:
      return ReadValue<uint16_t>(value);
    case kExpTypeLargeInt:
      return ReadValue<int64_t>(value);
    default:  // integers, dates, times
      return ReadValue<int32_t>(value);
  }
}

// LocaleCompareStr of two texts without zero bytes (as record texts and constants are), with
// the byte order of no language taken here.
int CompareTexts(uint16_t language_id, uint16_t sort_id, std::string_view a, bool no_case,
                 std::string_view b) {
  if (language_id != 0 || no_case) return LocaleCompareStr(language_id, sort_id, a, no_case, 0, b);
  const size_t n = std::min(a.size(), b.size());
  // memcmp is kept from empty texts, whose data pointer may be null. When the shared bytes agree
  // the shorter text sorts first, so "ab" comes before "abc".
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

}  // namespace

const TExpToken* TakeInPlaceOperands(const TExpToken& node, TInPlaceComparison& test,
                                     const TExpToken*& constant) {
  if (node.Left() == nullptr || node.Right() == nullptr) return nullptr;
  // These fields are written before the node is accepted, so after a nullptr the test holds
  // leftovers of the refused node.
  test.code = node.Code() & kCodeMask;
  test.string_comparison = node.Kind() == kTokenStringComparison;
  test.case_insensitive = node.CaseInsensitive();
  // A string comparison is taken only over whole texts and only for = and <>; a partial length or
  // an ordering is left to the evaluator.
  if (test.string_comparison &&
      (node.PartialLength() != 0 || (test.code != kOpEqual && test.code != kOpNotEqual))) {
    return nullptr;
  }
  const TExpToken* column = node.Left();
  constant = node.Right();
  // Anything but a column on the left is provisionally taken as the constant and swapped over; the
  // check of both kinds below then refuses two constants or two columns.
  test.constant_first = column->Kind() != kTokenColumn;
  if (test.constant_first) std::swap(column, constant);
  if (column->Kind() != kTokenColumn || constant->Kind() != kTokenConstant || constant->IsNull()) {
    return nullptr;
  }
  return column;
}

const TExpToken* TakeInPlacePrefixOperands(const TExpToken& node, TInPlaceComparison& test,
                                           const TExpToken*& constant) {
  if (node.Kind() != kTokenBinary || node.Left() == nullptr || node.Right() == nullptr) {
    return nullptr;
  }
  test.code = node.Code() & kCodeMask;
  if (test.code != kOpEqual && test.code != kOpNotEqual) return nullptr;
  test.string_comparison = false;
  test.case_insensitive = false;
  const TExpToken* function = node.Left();
  constant = node.Right();
  test.constant_first = function->Kind() != kTokenFunction;
  if (test.constant_first) std::swap(function, constant);
  if (function->Kind() != kTokenFunction || function->Code() != kFuncSubstring ||
      constant->Kind() != kTokenConstant || constant->IsNull() ||
      constant->DataType() != kExpTypeString) {
    return nullptr;
  }
  const TExpToken* column = function->GetArgument(0);
  const TExpToken* from = function->GetArgument(1);
  const TExpToken* length = function->GetArgument(2);
  if (column == nullptr || column->Kind() != kTokenColumn || from == nullptr || length == nullptr) {
    return nullptr;
  }
  // Start and length must be known before a record is read, so both have to be non-NULL
  // whole-number constants.
  for (const TExpToken* number : {from, length}) {
    if (number->Kind() != kTokenConstant || number->IsNull() ||
        !internal::IsIntegralType(number->DataType())) {
      return nullptr;
    }
  }
  // SUBSTRING starts at the first character for any FROM up to 1.
  if (internal::IntegralOf(*from) > 1) return nullptr;
  // A negative length becomes 0, since -1 in this field means that no prefix is compared. FOR -3
  // thus gives an empty cut, for which = fails and <> holds.
  test.prefix_characters = std::max<int64_t>(internal::IntegralOf(*length), 0);
  return column;
}

bool TakeInPlaceConstant(TInPlaceComparison& test, const TExpToken& constant) {
  const uint8_t other = constant.DataType();
  test.first_byte_decides = false;
  if (test.type == kExpTypeString && other == kExpTypeString) {
    test.text = internal::TextOf(constant);
    // A text holding a zero byte ends there in the record: only a whole comparison tells.
    test.first_byte_decides = (test.code == kOpEqual || test.code == kOpNotEqual) &&
                              !(test.string_comparison && test.case_insensitive) &&
                              !test.text.empty() && test.text[0] != '\0';
    // The shortcut also fits a prefix test: a cut that is empty or starts with another byte cannot
    // equal a constant starting with this one.
    test.first_byte = test.first_byte_decides ? static_cast<uint8_t>(test.text[0]) : 0;
  } else if (test.string_comparison) {
    return false;
  } else if (internal::IsIntegralType(test.type) && internal::IsIntegralType(other)) {
    // Whole numbers of different widths can meet here because both sides are widened to 64 bits; a
    // float field with a whole-number constant matches no branch and is refused.
    test.integer = internal::IntegralOf(constant);
  } else if ((test.type == kExpTypeDate || test.type == kExpTypeTime) && other == test.type) {
    test.integer = constant.DataAs<int32_t>();
  } else if (test.type == kExpTypeFloat && other == kExpTypeFloat) {
    test.real = constant.DataAs<double>();
  } else {
    return false;
  }
  return true;
}

bool InPlaceComparisonHoldsAt(const TInPlaceComparison& test, const uint8_t* slot,
                              uint16_t language_id, uint16_t sort_id) {
  const bool is_null = slot[0] == 0;
  const uint8_t* value = slot + 1;
  // Handled before the type branches, which would compare the whole text. Operand order can be
  // ignored, as TakeInPlacePrefixOperands lets only = and <> through.
  if (test.prefix_characters >= 0) {
    // The evaluator's cut: an empty one (a NULL or empty text, or no characters asked for) is
    // NULL, which = a constant never holds and <> always does.
    std::string_view text;
    if (!is_null) {
      // strnlen stops at text_room because a text that fills its field has no zero byte after it.
      // The prefix counts characters, so it is turned into a byte size before the cut.
      text = std::string_view(reinterpret_cast<const char*>(value),
                              strnlen(reinterpret_cast<const char*>(value), test.text_room));
      text = text.substr(
          0, internal::LeadingCharactersSize(text, static_cast<size_t>(test.prefix_characters)));
    }
    if (text.empty()) return test.code == kOpNotEqual;
    const bool equal = CompareTexts(language_id, sort_id, text, false, test.text) == 0;
    return equal == (test.code == kOpEqual);
  }
  if (test.type == kExpTypeString) {
    const bool equality = test.code == kOpEqual || test.code == kOpNotEqual;
    // Against a constant a NULL text is only unequal; in an ordering it compares as its bytes.
    if (is_null && (test.string_comparison || equality)) {
      return test.string_comparison ? test.code != kOpEqual : test.code == kOpNotEqual;
    }
    if (equality && language_id == 0 && !(test.string_comparison && test.case_insensitive)) {
      // Equal bytes without a language or case rule: the text ends where the constant does (its
      // last byte or a zero after it), with no length taken first.
      const size_t n = test.text.size();
      // With room for 10 bytes and the constant "Oslo", four bytes must match and value[4] must be
      // zero, so "Oslofjord" fails there. The size tests come first to keep both reads inside the
      // field.
      const bool equal = n <= test.text_room && std::memcmp(value, test.text.data(), n) == 0 &&
                         (n == test.text_room || value[n] == 0);
      return equal == (test.code == kOpEqual);
    }
    const std::string_view text(reinterpret_cast<const char*>(value),
                                strnlen(reinterpret_cast<const char*>(value), test.text_room));
    if (test.string_comparison) {
      const bool equal =
          CompareTexts(language_id, sort_id, text, test.case_insensitive, test.text) == 0;
      return test.code == kOpEqual ? equal : !equal;
    }
    // The texts go in as written, the constant first if it stood first, so the operator applies to
    // the result without being turned round.
    const int order = test.constant_first
                          ? CompareTexts(language_id, sort_id, test.text, false, text)
                          : CompareTexts(language_id, sort_id, text, false, test.text);
    return ComparisonHolds(test.code, order);
  }
  if (is_null) return test.code == kOpNotEqual;
  int order;
  if (test.type == kExpTypeFloat) {
    const double field = ReadValue<double>(value);
    order = field < test.real ? -1 : (test.real < field ? 1 : 0);
  } else {
    const int64_t field = IntegralAt(test.type, value);
    order = field < test.integer ? -1 : (test.integer < field ? 1 : 0);
  }
  // order is the field against the constant, so it is negated when the constant came first: for 5
  // <= Qty with Qty 7, order 1 becomes -1 and <= holds.
  return ComparisonHolds(test.code, test.constant_first ? -order : order);
}

}  // namespace dorvik::marl

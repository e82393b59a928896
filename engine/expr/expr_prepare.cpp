// Preparation of a checked tree for evaluation against one table: constants folded once and
// converted to the type of what they are compared with, and string comparisons with a trailing
// wildcard turned into prefix comparisons that the per-record evaluation can run directly.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"

namespace dorvik::marl {

namespace {

using internal::IsIntegralType;

bool IsComparison(uint8_t code) { return code >= kOpEqual && code <= kOpLessOrEqual; }

bool IsStringConstant(const TExpToken* t) {
  return t != nullptr && t->Kind() == kTokenConstant && t->DataType() == kExpTypeString &&
         !t->IsParam();
}

// Removes every trailing `wildcard` from the constant's text and answers the length, in
// characters, of what remains.
int32_t StripTrailingWildcards(TExpToken& constant, char wildcard) {
  std::string_view text = constant.DataText();
  while (!text.empty() && text.back() == wildcard) text.remove_suffix(1);
  const size_t length = text.size();
  const auto characters = static_cast<int32_t>(internal::CharacterCount(text));
  // What remains stays where it is: everything after it is cleared.
  std::fill(constant.Data().begin() + static_cast<std::ptrdiff_t>(length), constant.Data().end(),
            0);
  constant.SetDataSizeOnly(static_cast<int32_t>(length) + 1);
  constant.SetNull(false);
  return characters;
}

// The value of a number held by `value` as a real, for checking that a conversion kept it.
long double NumberOf(const TExpToken& value) { return internal::RealOf(value); }

// Converts a folded constant to the target's type in place; false when the pair has no rule or
// the number would not keep its value.
bool ConvertConstantValue(const TExpToken& target, TExpToken& value) {
  const uint8_t from = value.DataType();
  const uint8_t to = target.DataType();
  TExpToken converted;
  converted.SetDataType(to);
  converted.SetDecimals(target.Decimals());
  if (to == kExpTypeDate && from == kExpTypeTimestamp) {
    int32_t day = 0;
    int32_t time = 0;
    SplitTimestampValue(value.DataAs<double>(), day, time);
    converted.SetDataValue<int32_t>(day);
  } else if (to == kExpTypeTimestamp && from == kExpTypeDate) {
    converted.SetDataValue<double>(static_cast<double>(value.DataAs<int32_t>()) *
                                   kMSecsPerDayValue);
  } else if (IsIntegralType(to) && internal::IsNumericType(from)) {
    long double number = NumberOf(value);
    long double low = to == kExpTypeSmallInt ? -32768.0L
                      : to == kExpTypeWord   ? 0.0L
                      : to == kExpTypeInteger
                          ? static_cast<long double>(std::numeric_limits<int32_t>::min())
                          : -9223372036854775808.0L;
    long double high = to == kExpTypeSmallInt ? 32767.0L
                       : to == kExpTypeWord   ? 65535.0L
                       : to == kExpTypeInteger
                           ? static_cast<long double>(std::numeric_limits<int32_t>::max())
                           : 9223372036854775807.0L;
    // Comparing a column with 2.7 as with 2, or a smallint with 70000 as with its low bits,
    // would match the wrong records: such a constant keeps its own type.
    if (!std::isfinite(static_cast<double>(number)) || std::trunc(number) != number ||
        number < low || number > high) {
      return false;
    }
    internal::StoreIntegral(converted, from == kExpTypeFloat || from == kExpTypeBcd
                                           ? static_cast<int64_t>(number)
                                           : internal::IntegralOf(value));
  } else if (to == kExpTypeFloat && internal::IsNumericType(from)) {
    converted.SetDataValue<double>(static_cast<double>(NumberOf(value)));
  } else if (to == kExpTypeBcd && internal::IsNumericType(from)) {
    long double raw = NumberOf(value) * 10000.0L;
    long double rounded = std::nearbyint(raw);
    if (!std::isfinite(static_cast<double>(raw)) || rounded != raw ||
        std::fabs(rounded) >= 9.2e18L) {
      return false;
    }
    Currency currency = Currency::FromRaw(static_cast<int64_t>(rounded));
    converted.SetDataSize(34);
    CurrencyToBcdValue(target.Decimals(), currency, converted.Data().data());
    // A value with more places than the column holds would be rounded into a wrong match.
    if (internal::CurrencyOf(converted).Raw() != currency.Raw()) return false;
  } else {
    return false;
  }
  value.SetDataType(target.DataType());
  value.SetSubType(target.SubType());
  value.SetDecimals(target.Decimals());
  value.SetDataSize(target.DataSize());
  std::fill(value.Data().begin(), value.Data().end(), 0);
  std::memcpy(value.Data().data(), converted.Data().data(),
              static_cast<size_t>(std::min(converted.DataCapacity(), value.DataCapacity())));
  return true;
}

class Preparer {
 public:
  Preparer(TExpressionHost* host, uint16_t language_id, uint16_t sort_id, bool case_insensitive,
           bool no_partial_compare)
      : host_(host),
        language_id_(language_id),
        sort_id_(sort_id),
        case_insensitive_(case_insensitive),
        no_partial_compare_(no_partial_compare) {}

  TExpToken* Prepare(const TExpToken* token) {
    if (token == nullptr) return nullptr;
    ExpTreeHolder result(AcquireExpTokenCopy(*token));
    const uint8_t code = token->Code() & kCodeMask;
    switch (token->Kind()) {
      case kTokenUnary:
        AttachLeft(*result.get(), Prepare(token->Left()));
        break;
      case kTokenBinary:
        if (IsComparison(code)) {
          PrepareComparison(*token, *result.get());
        } else {
          AttachLeft(*result.get(), Prepare(token->Left()));
          AttachRight(*result.get(), Prepare(token->Right()));
        }
        break;
      case kTokenStringComparison:
        AttachLeft(*result.get(), Prepare(token->Left()));
        AttachRight(*result.get(), Prepare(token->Right()));
        break;
      case kTokenFunction:
        for (int i = 0; i < token->ArgumentCount(); ++i) {
          const TExpToken* argument = token->GetArgument(i);
          if (argument == nullptr) {
            result->SetArgument(i, nullptr);
            continue;
          }
          TExpToken* prepared =
              HasColumnReference(argument)
                  ? Prepare(argument)
                  : PrepareConstant(*argument, *argument, host_, language_id_, sort_id_);
          prepared->SetParent(result.get());
          result->SetArgument(i, prepared);
        }
        break;
      case kTokenPredicate:
        PreparePredicate(*token, result);
        break;
      default:
        break;
    }
    return result.release();
  }

 private:
  static void AttachLeft(TExpToken& parent, TExpToken* child) {
    parent.SetLeft(child);
    if (child != nullptr) child->SetParent(&parent);
  }
  static void AttachRight(TExpToken& parent, TExpToken* child) {
    parent.SetRight(child);
    if (child != nullptr) child->SetParent(&parent);
  }

  // A column-free operand becomes the folded value of the other side's type.
  TExpToken* Operand(const TExpToken& target, const TExpToken* operand) {
    if (operand == nullptr) return nullptr;
    if (HasColumnReference(operand) || operand->Kind() == kTokenSubSelect) return Prepare(operand);
    return PrepareConstant(target, *operand, host_, language_id_, sort_id_);
  }

  void PrepareComparison(const TExpToken& token, TExpToken& result) {
    AttachLeft(result, Prepare(token.Left()));
    if (token.Left() == nullptr) {
      AttachRight(result, Prepare(token.Right()));
      return;
    }
    AttachRight(result, Operand(*token.Left(), token.Right()));
    const uint8_t code = token.Code() & kCodeMask;
    TExpToken* right = result.Right();
    if ((code != kOpEqual && code != kOpNotEqual) || !IsStringConstant(right) || right->IsNull()) {
      return;
    }
    const bool wildcard = EndsWithWildcard(language_id_, sort_id_, right->DataText(), '*');
    if (!case_insensitive_ && !wildcard) return;
    result.SetKind(kTokenStringComparison);
    result.SetCaseInsensitive(case_insensitive_);
    result.SetPartialLength(0);
    // Only a trailing "*" asks for a prefix: without one a case-insensitive comparison still
    // compares whole texts ('Smith' must not match 'Smithson').
    if (wildcard && !no_partial_compare_) {
      result.SetPartialLength(StripTrailingWildcards(*right, '*'));
    }
  }

  void PreparePredicate(const TExpToken& token, ExpTreeHolder& result) {
    const uint8_t code = token.Code() & kCodeMask;
    const TExpToken* value = token.GetArgument(0);
    if (value == nullptr) return;
    TExpToken* prepared_value = Prepare(value);
    prepared_value->SetParent(result.get());
    result->SetArgument(0, prepared_value);
    if (code == kPredInSelect || code == kPredNotInSelect) {
      TExpToken* sub_select = Prepare(token.GetArgument(1));
      if (sub_select != nullptr) sub_select->SetParent(result.get());
      result->SetArgument(1, sub_select);
      return;
    }
    for (int i = 1; i < token.ArgumentCount(); ++i) {
      TExpToken* prepared = Operand(*value, token.GetArgument(i));
      if (prepared != nullptr) prepared->SetParent(result.get());
      result->SetArgument(i, prepared);
    }
    if (code != kPredLike && code != kPredNotLike) return;
    TExpToken* pattern = result->GetArgument(1);
    // A parameter's pattern is a pattern as a literal's is, taken with the value it has for this
    // run: a tree is prepared for each run (unlike "= :p", whose "*" is the value's own).
    if (pattern == nullptr || pattern->Kind() != kTokenConstant ||
        pattern->DataType() != kExpTypeString || pattern->IsNull()) {
      return;
    }
    std::string_view prefix = pattern->DataText();
    if (!EndsWithWildcard(language_id_, sort_id_, prefix, '%')) return;
    while (!prefix.empty() && prefix.back() == '%') prefix.remove_suffix(1);
    // A prefix holding "_" still needs LIKE's own matching, and "%" alone matches every value:
    // neither is a prefix comparison.
    if (prefix.empty() || prefix.find('_') != std::string::npos) return;
    result->SetKind(kTokenStringComparison);
    result->SetCode(code == kPredLike ? kOpEqual : kOpNotEqual);
    result->SetLeft(result->GetArgument(0));
    result->SetRight(pattern);
    result->ResetArguments(0);
    // LIKE ignores case where the table has no language; the prefix comparison must agree.
    result->SetCaseInsensitive(language_id_ == 0);
    result->SetPartialLength(StripTrailingWildcards(*pattern, '%'));
  }

  TExpressionHost* host_;
  uint16_t language_id_;
  uint16_t sort_id_;
  bool case_insensitive_;
  bool no_partial_compare_;
};

}  // namespace

TExpToken* PrepareConstant(const TExpToken& target, const TExpToken& constant,
                           TExpressionHost* host, uint16_t language_id, uint16_t sort_id) {
  TExpToken* value = EvaluateExpression(constant, nullptr, host, language_id, sort_id);
  if (value->IsNull() || value->DataType() == kExpTypeString ||
      value->DataType() == target.DataType()) {
    return value;
  }
  ConvertConstantValue(target, *value);
  return value;
}

TExpToken* PrepareExpressionTree(const TExpToken& token, TExpressionHost* host,
                                 uint16_t language_id, uint16_t sort_id, bool case_insensitive,
                                 bool no_partial_compare) {
  return Preparer(host, language_id, sort_id, case_insensitive, no_partial_compare).Prepare(&token);
}

}  // namespace dorvik::marl

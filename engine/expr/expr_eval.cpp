#include "engine/expr/expr_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_eval_internal.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"

namespace dorvik::marl {

bool TExpressionHost::TextSearch(const TExpToken&, const std::string&, const std::string&) {
  return false;
}
int32_t TExpressionHost::TextOccurs(const TExpToken&, const std::string&, const std::string&) {
  return 0;
}
int32_t TExpressionHost::LastAutoIncValue(const TExpToken&) { return 0; }
bool TExpressionHost::SubSelectHasRows(TExpToken&) { return false; }

namespace internal {

void ZeroData(TExpToken& token) { std::fill(token.Data().begin(), token.Data().end(), 0); }

void SetBoolean(TExpToken& result, bool value) {
  result.SetDataValue<uint16_t>(NormalizeBoolean(value ? 1 : 0));
  result.SetNull(false);
}

void SetNullResult(TExpToken& result) {
  ZeroData(result);
  result.SetNull(true);
}

void SetInteger(TExpToken& result, int64_t value) {
  result.SetDataType(kExpTypeInteger);
  result.SetDataValue<int32_t>(static_cast<int32_t>(value));
  result.SetNull(false);
}

void SetTextResult(TExpToken& result, std::string text) {
  if (result.DataType() != kExpTypeBlob) text = CutString(text);
  StoreText(result, text);
}

TExpToken* Evaluator::Evaluate(const TExpToken& token) {
  ScopedValue result(AcquireExpTokenCopy(token));
  switch (token.Kind()) {
    case kTokenUnary:
      Unary(token, *result);
      break;
    case kTokenBinary:
      Binary(token, *result);
      break;
    case kTokenStringComparison:
      StringComparison(token, *result);
      break;
    case kTokenColumn:
      Column(token, *result);
      break;
    case kTokenFunction:
    case kTokenPredicate:
      Function(token, *result);
      break;
    default:
      break;
  }
  result->SetKind(token.Kind() == kTokenSubSelect ? kTokenColumn : kTokenConstant);
  return result.release();
}

TExpToken* Evaluator::NullValue() {
  // A tree with an empty operand slot: the value is NULL.
  TExpToken* empty = AcquireExpToken();
  empty->SetKind(kTokenConstant);
  empty->SetNull(true);
  return empty;
}

void Evaluator::Unary(const TExpToken& token, TExpToken& result) {
  ScopedValue operand(Sub(token.Left()));
  ZeroData(result);
  EvaluateUnaryOperator(token.Code(), *operand, result);
}

void Evaluator::Binary(const TExpToken& token, TExpToken& result) {
  const uint8_t code = token.Code() & kCodeMask;
  if (code == kOpAnd || code == kOpOr) {
    // The right operand first: it alone often decides.
    ScopedValue right(Sub(token.Right()));
    bool value = right->DataAs<uint16_t>() != 0;
    if ((code == kOpAnd && !value) || (code == kOpOr && value)) {
      ZeroData(result);
      SetBoolean(result, value);
      result.SetNull(right->IsNull());
      return;
    }
    ScopedValue left(Sub(token.Left()));
    ZeroData(result);
    EvaluateBinaryOperator(code, *left, *right, result, language_id_, sort_id_);
    return;
  }
  ScopedValue left(Sub(token.Left()));
  ScopedValue right(Sub(token.Right()));
  SetBinaryResultType(result, *left, *right);
  ZeroData(result);
  EvaluateBinaryOperator(code, *left, *right, result, language_id_, sort_id_);
}

void Evaluator::StringComparison(const TExpToken& token, TExpToken& result) {
  ScopedValue left(Sub(token.Left()));
  ScopedValue right(Sub(token.Right()));
  ZeroData(result);
  if (left->DataType() == kExpTypeString || left->DataType() == kExpTypeBlob) {
    EvaluateStringComparison(token.Code(), token.PartialLength(), token.CaseInsensitive(), *left,
                             *right, result, language_id_, sort_id_);
  } else {
    EvaluateBinaryOperator(token.Code(), *left, *right, result, language_id_, sort_id_);
  }
}

void Evaluator::Column(const TExpToken& token, TExpToken& result) {
  if (host_ != nullptr) {
    host_->GetColumnValue(record_, result);
    return;
  }
  if (token.FromConstant()) return;
  RaiseEngineError(
      MARL_SQLPARSE, "", "", "", "", "", "",
      CutUtf8("Internal error: Column '" + token.ColumnName() + "' specified illegally",
              kErrorContextTextMax));
}

// Functions and predicates are evaluated by their entries in the built-in table; an unknown one
// leaves its zero-filled copy.
void Evaluator::Function(const TExpToken& token, TExpToken& result) {
  ZeroData(result);
  if (token.Kind() == kTokenFunction) result.SetNull(false);
  const TBuiltinFunction* function = FindBuiltinFunction(token);
  if (function != nullptr) function->evaluate(*this, token, result);
}

std::string Evaluator::TextArgument(const TExpToken& token, int index, bool* is_null) {
  ScopedValue value(Sub(token.GetArgument(index)));
  if (is_null != nullptr) *is_null = value->IsNull();
  // A NULL value's bytes are whatever its record held: its text is empty.
  return value->IsNull() ? std::string() : TextOf(*value);
}

int64_t Evaluator::IntegerArgument(const TExpToken& token, int index) {
  ScopedValue value(Sub(token.GetArgument(index)));
  return IntegralOf(*value);
}

bool Evaluator::Holds(uint8_t code, const TExpToken& left, const TExpToken& right) {
  ScopedValue answer(AcquireExpToken());
  answer->SetKind(kTokenConstant);
  answer->SetDataType(kExpTypeBoolean);
  answer->SetDataSize(2);
  EvaluateBinaryOperator(code, left, right, *answer, language_id_, sort_id_);
  return answer->DataAs<uint16_t>() != 0;
}

}  // namespace internal

namespace {

using internal::TextOf;

// Cuts the text in a string result's Data to size - 1 bytes, never inside a character.
void TerminateString(TExpToken& result) {
  if (result.DataSize() < 1) result.SetDataSize(1);
  std::string text = TextOf(result);
  std::string cut = CutUtf8(text, static_cast<size_t>(result.DataSize() - 1));
  std::fill(result.Data().begin() + static_cast<std::ptrdiff_t>(cut.size()), result.Data().end(),
            0);
}

}  // namespace

void AssignConvertedValue(TExpToken& result, const TExpToken& source) {
  if (source.IsNull()) {
    result.SetNull(true);
    return;
  }
  result.SetNull(false);
  const size_t source_bytes =
      static_cast<size_t>(std::clamp(source.DataSize(), 0, source.DataCapacity()));
  if (result.DataType() == kExpTypeBlob || source.DataType() == kExpTypeBlob) {
    if (result.DataType() != kExpTypeString) {
      result.SetDataSize(static_cast<int32_t>(source_bytes));
      std::fill(result.Data().begin(), result.Data().end(), 0);
      std::copy_n(source.Data().begin(), source_bytes, result.Data().begin());
    } else {
      size_t n = std::min(source_bytes, static_cast<size_t>(std::max(result.DataSize(), 0)));
      std::fill(result.Data().begin(), result.Data().end(), 0);
      std::copy_n(source.Data().begin(), n, result.Data().begin());
      TerminateString(result);
    }
    return;
  }
  if (result.DataType() == kExpTypeBoolean &&
      (source.DataType() == kExpTypeInteger || source.DataType() == kExpTypeLargeInt ||
       source.DataType() == kExpTypeBcd)) {
    bool non_zero = source.DataType() == kExpTypeBcd ? internal::CurrencyOf(source).Raw() != 0
                                                     : internal::IntegralOf(source) != 0;
    std::fill(result.Data().begin(), result.Data().end(), 0);
    result.SetDataValue<uint16_t>(non_zero ? 1 : 0);
    return;
  }
  uint8_t buffer[kConvertBufferSize] = {};
  std::memcpy(buffer, source.Data().data(),
              std::min(source_bytes, static_cast<size_t>(kConvertBufferSize)));
  ConvertFieldValue(source.DataType(), source.DataSize(), source.Decimals(), result.DataType(),
                    result.DataSize(), result.Decimals(), buffer);
  if (result.DataSize() < 1 && result.DataType() != kExpTypeUnknown) {
    result.SetDataSize(result.DataType() == kExpTypeString ? 1 : 0);
  }
  std::fill(result.Data().begin(), result.Data().end(), 0);
  std::memcpy(result.Data().data(), buffer,
              std::min(static_cast<size_t>(std::max(result.DataSize(), 0)),
                       static_cast<size_t>(kConvertBufferSize)));
  if (result.DataType() == kExpTypeString) TerminateString(result);
}

TExpToken* EvaluateExpression(const TExpToken& token, const uint8_t* record_buffer,
                              TExpressionHost* host, uint16_t language_id, uint16_t sort_id) {
  return internal::Evaluator(record_buffer, host, language_id, sort_id).Evaluate(token);
}

}  // namespace dorvik::marl

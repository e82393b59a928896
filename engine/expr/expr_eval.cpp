/*
 * Values an expression tree for one record by walking it recursively, leaving the input tree
 * unchanged. EvaluateInto picks a handler by node kind, and the handlers and built-in functions
 * value their operands through Sub. Each value lands either in a pooled token or in a slot of a
 * TExpressionFrame, and the same handlers serve both. With a frame, current_ names the node being
 * valued and evaluation stamps show which slots are already taken, so the frame must have numbered
 * the tree before the walk starts. AssignConvertedValue stands apart and converts a finished value
 * to another type.
 */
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

// Writes two bytes and the NULL flag only. Type and size must already be boolean, and callers
// clear the remaining bytes with ZeroData first.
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

namespace {

// Whether a node's evaluation reads what its copy holds in Data: operators and functions fill
// their results from zero.
bool ValueStartsFromCopy(const TExpToken& token) {
  switch (token.Kind()) {
    case kTokenUnary:
    case kTokenBinary:
    case kTokenStringComparison:
    case kTokenFunction:
    case kTokenPredicate:
      return false;
    default:
      // Constants and sub-selects have no handler, so the copied bytes are their value. A column
      // written as a string constant also keeps its copy when there is no host.
      return true;
  }
}

}  // namespace

ScopedValue Evaluator::Evaluate(const TExpToken& token) {
  if (frame_ != nullptr && current_ == 0) {
    TExpToken& result = *frame_->slots_[0];
    result.ResetToCopyOf(token, ValueStartsFromCopy(token));
    EvaluateInto(token, result);
    return ScopedValue(&result, false);
  }
  ScopedValue result(AcquireExpTokenCopy(token));
  EvaluateInto(token, *result);
  return result;
}

// Gives an operand's value in one of three ways: the constant itself, the child's frame slot, or a
// fresh pooled copy. The returned holder knows whether it owns the token, so callers treat all
// three alike.
ScopedValue Evaluator::Sub(const TExpToken* token) {
  if (token == nullptr) return ScopedValue(NullValue());
  const uint32_t parent = current_;
  if (parent != kNoNode) {
    // A constant is its own value (the rules only read their operands): a copy would hold the
    // same fields and bytes.
    if (token->Kind() == kTokenConstant && token->DataCapacity() >= kTokenDataStep) {
      return ScopedValue(const_cast<TExpToken*>(token), false);
    }
    const TExpressionFrame::Node& node = frame_->nodes_[parent];
    uint32_t found = kNoNode;
    // Looks by address among this node's own children and stops at the first match. If Left and
    // Right are the same token, both lookups find the first entry; the second then sees the
    // current stamp and falls through to a fresh token, so the first value is not overwritten.
    for (uint32_t c = node.children_begin; c < node.children_end; ++c) {
      if (frame_->children_[c].token == token) {
        found = frame_->children_[c].node;
        break;
      }
    }
    if (found == kNoNode) {
      // The tree changed under the frame: this subtree is valued in fresh tokens.
      frame_->stale_ = true;
    } else if (frame_->nodes_[found].evaluation != frame_->evaluation_) {
      // A node met again in the same evaluation (a tree that holds it in two places) keeps its
      // first value; the second is valued in a fresh token.
      frame_->nodes_[found].evaluation = frame_->evaluation_;
      TExpToken& result = *frame_->slots_[found];
      result.ResetToCopyOf(*token, ValueStartsFromCopy(*token));
      // While the handler runs, its own Sub calls must search the child's range, not the parent's.
      // The parent is put back afterwards for its next operand.
      current_ = found;
      EvaluateInto(*token, result);
      current_ = parent;
      return ScopedValue(&result, false);
    }
  }
  // The whole subtree below runs without slots, because kNoNode is also the parent its operands
  // see.
  current_ = kNoNode;
  ScopedValue result(AcquireExpTokenCopy(*token));
  EvaluateInto(*token, *result);
  current_ = parent;
  return result;
}

void Evaluator::EvaluateInto(const TExpToken& token, TExpToken& result) {
  switch (token.Kind()) {
    case kTokenUnary:
      Unary(token, result);
      break;
    case kTokenBinary:
      Binary(token, result);
      break;
    case kTokenStringComparison:
      StringComparison(token, result);
      break;
    case kTokenColumn:
      Column(token, result);
      break;
    case kTokenFunction:
    case kTokenPredicate:
      Function(token, result);
      break;
    default:
      break;
  }
  // Set after the handler, since a host receives result itself as the column reference it has to
  // fill.
  result.SetKind(token.Kind() == kTokenSubSelect ? kTokenColumn : kTokenConstant);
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
      // Must follow SetBoolean, which clears the NULL flag. The left operand is never valued on
      // this path, so an error it would raise does not occur.
      result.SetNull(right->IsNull());
      return;
    }
    // Reached when the right operand reads TRUE for AND or FALSE for OR, so the left one is still
    // needed.
    ScopedValue left(Sub(token.Left()));
    ZeroData(result);
    EvaluateBinaryOperator(code, *left, *right, result, language_id_, sort_id_);
    return;
  }
  ScopedValue left(Sub(token.Left()));
  ScopedValue right(Sub(token.Right()));
  // Takes the types of the operand values, so both must exist first. AND and OR skip this step.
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
  // A host takes precedence even for a column written as a string constant; that constant's own
  // value counts only without a host.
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
  // No argument has been valued yet: the entry receives the evaluator and asks for the ones it
  // needs.
  if (function != nullptr) function->evaluate(*this, token, result);
}

std::string Evaluator::TextArgument(const TExpToken& token, int index, bool* is_null) {
  ScopedValue value(Sub(token.GetArgument(index)));
  if (is_null != nullptr) *is_null = value->IsNull();
  // A NULL value's bytes are whatever its record held: its text is empty.
  return value->IsNull() ? std::string() : TextOf(*value);
}

// Has no way to report NULL, unlike TextArgument.
int64_t Evaluator::IntegerArgument(const TExpToken& token, int index) {
  ScopedValue value(Sub(token.GetArgument(index)));
  return IntegralOf(*value);
}

// Compares two values already at hand. One answer token per frame is enough because its bytes are
// read before returning; its NULL flag is not consulted.
bool Evaluator::Holds(uint8_t code, const TExpToken& left, const TExpToken& right) {
  ScopedValue answer = frame_ != nullptr ? ScopedValue(frame_->answer_.get(), false)
                                         : ScopedValue(AcquireExpToken());
  if (frame_ != nullptr) answer->Clear();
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
  // Leaves room for the ending zero. With DataSize 4 the text may take 3 bytes, so "abé", 4 bytes
  // in UTF-8, is cut to "ab".
  if (result.DataSize() < 1) result.SetDataSize(1);
  std::string text = TextOf(result);
  std::string cut = CutUtf8(text, static_cast<size_t>(result.DataSize() - 1));
  std::fill(result.Data().begin() + static_cast<std::ptrdiff_t>(cut.size()), result.Data().end(),
            0);
}

}  // namespace

void AssignConvertedValue(TExpToken& result, const TExpToken& source) {
  // Only the flag changes; result's old bytes, type and size stay.
  if (source.IsNull()) {
    result.SetNull(true);
    return;
  }
  result.SetNull(false);
  // Bounds the size by the buffer, so a negative DataSize copies nothing.
  const size_t source_bytes =
      static_cast<size_t>(std::clamp(source.DataSize(), 0, source.DataCapacity()));
  if (result.DataType() == kExpTypeBlob || source.DataType() == kExpTypeBlob) {
    if (result.DataType() != kExpTypeString) {
      // A non-string result takes the source's size. This precedes the copy, which needs Data to
      // hold source_bytes.
      result.SetDataSize(static_cast<int32_t>(source_bytes));
      std::fill(result.Data().begin(), result.Data().end(), 0);
      std::copy_n(source.Data().begin(), source_bytes, result.Data().begin());
    } else {
      // A string keeps its declared size instead: a 10-byte BLOB into DataSize 5 copies 5 bytes,
      // and TerminateString then leaves at most 4 of text.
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
  // ConvertFieldValue works in place, so it gets a scratch copy and the source stays intact. Bytes
  // past the source are zero, and a source longer than the buffer is cut to fit.
  uint8_t buffer[kConvertBufferSize] = {};
  std::memcpy(buffer, source.Data().data(),
              std::min(source_bytes, static_cast<size_t>(kConvertBufferSize)));
  ConvertFieldValue(source.DataType(), source.DataSize(), source.Decimals(), result.DataType(),
                    result.DataSize(), result.Decimals(), buffer);
  // A string needs at least its ending zero; other types fall back to size 0 and copy nothing.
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
  return internal::Evaluator(record_buffer, host, language_id, sort_id).Evaluate(token).release();
}

TExpToken* TExpressionValue::release() {
  // Emptying the holder first keeps its destructor from returning a token the caller now owns. A
  // borrowed token is copied, since its slot will be overwritten by a later evaluation.
  TExpToken* token = token_;
  token_ = nullptr;
  if (owned_ || token == nullptr) return token;
  return AcquireExpTokenCopy(*token);
}

namespace {

// Larger trees (a long IN list) are evaluated in fresh tokens rather than kept a token per node.
constexpr size_t kMaxFrameNodes = 4096;

}  // namespace

TExpressionFrame::TExpressionFrame() : answer_(std::make_unique<TExpToken>()) {}

TExpressionFrame::~TExpressionFrame() = default;

// usable_ stays false until the end, so an early return marks the tree as too large. The root
// remains in nodes_ and stale_ is false, so later evaluations of that tree skip the rebuild.
void TExpressionFrame::Build(const TExpToken& tree) {
  nodes_.clear();
  children_.clear();
  stale_ = false;
  usable_ = false;
  nodes_.push_back({&tree, 0, 0, 0});
  // Breadth first, so that each node's children lie side by side.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_.size() > kMaxFrameNodes) return;
    const TExpToken& token = *nodes_[i].token;
    // For (a = 1) AND b the nodes are AND 0, = 1, b 2, a 3 and the constant 4. AND gets children 0
    // to 2, = gets 2 to 4 and b the empty range 4 to 4, ends excluded.
    nodes_[i].children_begin = static_cast<uint32_t>(children_.size());
    // Appending may move nodes_, so entries are reached by index; token stays valid because it
    // refers to the tree.
    auto add = [this](const TExpToken* child) {
      if (child == nullptr) return;
      children_.push_back({child, static_cast<uint32_t>(nodes_.size())});
      nodes_.push_back({child, 0, 0, 0});
    };
    add(token.Left());
    add(token.Right());
    for (const TExpToken* argument : token.Arguments()) add(argument);
    nodes_[i].children_end = static_cast<uint32_t>(children_.size());
  }
  while (slots_.size() < nodes_.size()) slots_.push_back(std::make_unique<TExpToken>());
  usable_ = true;
}

TExpressionValue TExpressionFrame::Evaluate(const TExpToken& token, const uint8_t* record_buffer,
                                            TExpressionHost* host, uint16_t language_id,
                                            uint16_t sort_id) {
  // A host evaluating through this same frame would overwrite slots the outer evaluation still
  // reads.
  if (busy_) {
    return internal::Evaluator(record_buffer, host, language_id, sort_id).Evaluate(token);
  }
  // Only the root's address is compared here. A change deeper down shows when Sub misses a child
  // and sets stale_, which leads to a rebuild on the next call.
  if (stale_ || nodes_.empty() || nodes_.front().token != &token) Build(token);
  if (!usable_) {
    return internal::Evaluator(record_buffer, host, language_id, sort_id).Evaluate(token);
  }
  // 0 is what a node holds before its first evaluation.
  if (++evaluation_ == 0) evaluation_ = 1;
  // The root is filled by Evaluate, not Sub, so it is stamped here. Raising the counter makes all
  // earlier stamps out of date without touching the nodes.
  nodes_.front().evaluation = evaluation_;
  // Clears the flag on exceptions too; otherwise one host error would keep the frame on pooled
  // tokens from then on.
  struct Busy {
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    bool& flag_;
  } busy(busy_);
  return internal::Evaluator(record_buffer, host, language_id, sort_id, this).Evaluate(token);
}

}  // namespace dorvik::marl

// The evaluator's walk as the built-in functions' evaluation rules (builtin_functions.cpp) call
// back into it, and the result setters they share with it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"

namespace dorvik::marl::internal {

// A node's value: a pooled token given back when it goes out of scope, or the node's token in a
// frame.
using ScopedValue = TExpressionValue;

class Evaluator {
 public:
  // frame, when given, is usable and was built for the tree about to be evaluated.
  Evaluator(const uint8_t* record, TExpressionHost* host, uint16_t language_id, uint16_t sort_id,
            TExpressionFrame* frame = nullptr)
      : record_(record),
        host_(host),
        language_id_(language_id),
        sort_id_(sort_id),
        frame_(frame),
        current_(frame != nullptr ? 0 : kNoNode) {}

  // The value of token's tree: into the frame's token of its root (the tree's root when the
  // evaluator has a frame), else a fresh pooled token.
  ScopedValue Evaluate(const TExpToken& token);
  // The value of a subtree of the node being evaluated; an empty operand slot is NULL.
  ScopedValue Sub(const TExpToken* token);
  // The text of an argument, "" for a missing or NULL one.
  std::string TextArgument(const TExpToken& token, int index, bool* is_null = nullptr);
  int64_t IntegerArgument(const TExpToken& token, int index);
  // Whether comparison `code` holds between two values.
  bool Holds(uint8_t code, const TExpToken& left, const TExpToken& right);

  // May be null: evaluation without a table.
  TExpressionHost* host() const { return host_; }
  uint16_t language_id() const { return language_id_; }
  uint16_t sort_id() const { return sort_id_; }

 private:
  static constexpr uint32_t kNoNode = UINT32_MAX;

  // Evaluates token into result, a copy of it.
  void EvaluateInto(const TExpToken& token, TExpToken& result);
  static TExpToken* NullValue();
  void Unary(const TExpToken& token, TExpToken& result);
  void Binary(const TExpToken& token, TExpToken& result);
  void StringComparison(const TExpToken& token, TExpToken& result);
  void Column(const TExpToken& token, TExpToken& result);
  void Function(const TExpToken& token, TExpToken& result);

  const uint8_t* record_;
  TExpressionHost* host_;
  uint16_t language_id_;
  uint16_t sort_id_;
  TExpressionFrame* frame_;
  // The frame's node being evaluated; kNoNode outside the frame's tree.
  uint32_t current_;
};

void ZeroData(TExpToken& token);
void SetBoolean(TExpToken& result, bool value);
void SetNullResult(TExpToken& result);
// An integer result: the type becomes integer.
void SetInteger(TExpToken& result, int64_t value);
// A string function's text result: cut to the longest string value (memos are not cut); an
// empty text is NULL.
void SetTextResult(TExpToken& result, std::string text);

}  // namespace dorvik::marl::internal

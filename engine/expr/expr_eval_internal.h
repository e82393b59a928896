// The evaluator's walk as the built-in functions' evaluation rules (builtin_functions.cpp) call
// back into it, and the result setters they share with it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"

namespace dorvik::marl::internal {

// One pooled token, given back when it goes out of scope. Only the token: its links are never
// owned by an evaluation result.
class ScopedValue {
 public:
  explicit ScopedValue(TExpToken* token) : token_(token) {}
  ~ScopedValue() {
    if (token_ != nullptr) {
      token_->SetLeft(nullptr);
      token_->SetRight(nullptr);
      token_->ResetArguments(0);
      ReleaseExpToken(token_);
    }
  }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  TExpToken* operator->() const { return token_; }
  TExpToken& operator*() const { return *token_; }
  TExpToken* release() {
    TExpToken* token = token_;
    token_ = nullptr;
    return token;
  }

 private:
  TExpToken* token_;
};

class Evaluator {
 public:
  Evaluator(const uint8_t* record, TExpressionHost* host, uint16_t language_id, uint16_t sort_id)
      : record_(record), host_(host), language_id_(language_id), sort_id_(sort_id) {}

  // The value of token's tree, a pooled constant the caller owns.
  TExpToken* Evaluate(const TExpToken& token);
  // The value of a subtree; an empty operand slot is NULL.
  TExpToken* Sub(const TExpToken* token) {
    return token != nullptr ? Evaluate(*token) : NullValue();
  }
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

// Evaluation of type-checked expression trees for one record. The values of column references
// and the few functions that need a table come from the caller through TExpressionHost, so the
// same evaluator serves a table's filter, a join of several tables and a grouped result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

namespace internal {
class Evaluator;
}  // namespace internal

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

// The value an evaluation gives: either a pooled token this holder owns and gives back, or a
// token a TExpressionFrame keeps (valid until the frame evaluates again or is destroyed). Its
// links are never owned.
class TExpressionValue {
 public:
  // Owns token.
  explicit TExpressionValue(TExpToken* token) : token_(token), owned_(true) {}
  TExpressionValue(TExpToken* token, bool owned) : token_(token), owned_(owned) {}
  ~TExpressionValue() {
    if (owned_ && token_ != nullptr) {
      token_->SetLeft(nullptr);
      token_->SetRight(nullptr);
      token_->ResetArguments(0);
      ReleaseExpToken(token_);
    }
  }
  TExpressionValue(const TExpressionValue&) = delete;
  TExpressionValue& operator=(const TExpressionValue&) = delete;
  TExpressionValue(TExpressionValue&& other) noexcept
      : token_(std::exchange(other.token_, nullptr)), owned_(other.owned_) {}
  TExpressionValue& operator=(TExpressionValue&&) = delete;
  TExpToken* operator->() const { return token_; }
  TExpToken& operator*() const { return *token_; }
  // A pooled token for the caller to own: the held one, or a copy of the frame's.
  TExpToken* release();

 private:
  TExpToken* token_;
  bool owned_;
};

// Result tokens for evaluating one tree over many records: each node of the tree evaluates into
// a token of its own kept here, so that a record is judged without copying the tree's nodes or
// allocating once the values have their room. The tree is only read; its nodes are found by
// address, so a tree whose nodes changed since is met again (a node the frame does not know is
// evaluated into fresh tokens, and the next evaluation takes the tree anew). A node the tree
// holds in two places, and every node of an evaluation through a frame already evaluating (a
// host that evaluates again), is valued in fresh tokens.
//
// Not synchronised: one thread at a time evaluates through a frame; two cursors judging with
// the same tree each keep a frame.
class TExpressionFrame {
 public:
  TExpressionFrame();
  ~TExpressionFrame();
  TExpressionFrame(const TExpressionFrame&) = delete;
  TExpressionFrame& operator=(const TExpressionFrame&) = delete;

  // As EvaluateExpression; the value is the frame's unless the evaluation was nested.
  TExpressionValue Evaluate(const TExpToken& token, const uint8_t* record_buffer,
                            TExpressionHost* host, uint16_t language_id, uint16_t sort_id);

 private:
  friend class internal::Evaluator;

  struct Node {
    const TExpToken* token;
    uint32_t children_begin;
    uint32_t children_end;
    // The evaluation that last gave the node's token a value.
    uint32_t evaluation;
  };
  struct Child {
    const TExpToken* token;
    uint32_t node;
  };

  // Numbers the nodes of tree (operands and arguments), each node's children together.
  void Build(const TExpToken& tree);

  std::vector<Node> nodes_;
  std::vector<Child> children_;
  // One per node, kept over rebuilds so their buffers are reused.
  std::vector<std::unique_ptr<TExpToken>> slots_;
  // Holds' comparison answers.
  std::unique_ptr<TExpToken> answer_;
  // False for a tree too large to keep a token per node: every value is then a fresh token.
  bool usable_ = false;
  uint32_t evaluation_ = 0;
  // A node was not found: take the tree anew next time.
  bool stale_ = true;
  bool busy_ = false;
};

// Stores source's value into result in result's type, size and decimals (CAST, IF, IFNULL,
// COALESCE). A NULL source makes result NULL. A value that does not convert becomes the zero of
// the type; never raises. An integral or BCD value cast to boolean is TRUE when not zero.
void AssignConvertedValue(TExpToken& result, const TExpToken& source);

}  // namespace dorvik::marl

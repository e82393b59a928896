// Whole expression trees: copying, comparing, the questions the SQL planner and the filter
// optimiser ask of a tree, preparation of a checked tree for evaluation against a table, and the
// stream forms in which a remote session sends a tree. Trees own their tokens through Left,
// Right, Third and the arguments; Parent links are not owning. Tokens come from the process-wide
// pool (AcquireExpToken) and go back through FreeExpressionTree (exp_token.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"

namespace dorvik::marl {

class TExpressionHost;

// A new tree of pooled tokens assigned from the ones of `token`'s tree (nullptr for nullptr);
// Third is not copied. The copy's children have the copy as their Parent. The caller owns it.
TExpToken* CopyExpressionTree(const TExpToken* token);

// True when both are null, or both agree token by token (TExpToken::SameToken) in Left, Right
// and every argument slot (two empty slots are equal).
bool TreesEqual(const TExpToken* a, const TExpToken* b);

// True for a column reference, or an operator, function or predicate with one below it;
// false for constants, sub-selects and prepared string comparisons.
bool HasColumnReference(const TExpToken* token);
// True for an aggregate function (SUM, RUNSUM, COUNT, MIN, MAX, AVG) anywhere in the tree.
bool HasAggregate(const TExpToken* token);
// The first column reference depth-first (the token, its Left, Right, arguments in order).
TExpToken* FirstColumnReference(TExpToken* token);
// True for OR; for NOT, the negation of its operand's answer; false otherwise.
bool IsOrCondition(const TExpToken* token);
// For a unary operator whether it is NOT; for a binary one its Parent's answer; else false.
bool IsUnderNot(const TExpToken* token);

// True when text ends in one or two `wildcard` characters and holds no other.
bool EndsWithWildcard(uint16_t language_id, uint16_t sort_id, std::string_view text, char wildcard);

// A prepared copy of a checked tree (the given tree is left unchanged), owned by the caller:
// constant subtrees folded to values of the type they are compared with, and = or <> against a
// string constant ending in "*" (or any string constant when case_insensitive is set) turned
// into a prepared string comparison: a prefix comparison unless no_partial_compare is set.
// LIKE with a pattern ending in "%" and no other wildcard (a literal, or a parameter with the
// value it has when the tree is prepared) becomes the same prefix comparison.
// Errors of evaluating a constant propagate; nothing leaks then.
TExpToken* PrepareExpressionTree(const TExpToken& token, TExpressionHost* host,
                                 uint16_t language_id, uint16_t sort_id, bool case_insensitive,
                                 bool no_partial_compare);
// The value of a constant subtree converted to target's type (a NULL or string value, or one
// already of that type, as it is). A number that would not keep its value in an integral or BCD
// target (a fraction, or beyond its range) stays unconverted, so it still compares exactly.
TExpToken* PrepareConstant(const TExpToken& target, const TExpToken& constant,
                           TExpressionHost* host, uint16_t language_id, uint16_t sort_id);

// The argument-list stream form (servers of version 30400 on): the tree's tokens pre-order,
// each followed by its Left, Right and argument subtrees. Sets the stream positions in the
// tree's tokens; `buffer` is replaced by exactly the bytes written. Returns its size (0 for
// nullptr). An empty argument slot is written as a token of kind 0.
int32_t WriteExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer);
// The legacy form for older servers: Left, Right and Third only. Run
// ConvertToLegacyExpressionTree on the tree first.
int32_t WriteLegacyExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer);
// Rebuilds a tree written by WriteExpressionTree; `token` receives it (nullptr for an empty
// buffer) and the result is the position after the last item read. Every length and position is
// checked against the buffer and the depth is bounded: a malformed stream raises
// EMarlEngineError (11299) and leaves `token` null.
int32_t ReadExpressionTree(std::span<const uint8_t> buffer, TExpToken*& token);
// Rearranges function and predicate arguments in place into the Left/Right/Third chains of the
// legacy form. COALESCE, IFNULL, TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT, and any
// function whose arguments cannot be chained without dropping a subtree, keep their arguments.
void ConvertToLegacyExpressionTree(TExpToken* token);

}  // namespace dorvik::marl

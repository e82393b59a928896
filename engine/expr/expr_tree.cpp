// Copying, comparing and questioning whole trees, and their stream forms.
#include "engine/expr/expr_tree.h"

#include <cassert>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expression_parser.h"

namespace dorvik::marl {

namespace {

bool IsOperator(const TExpToken* t) {
  return t->Kind() == kTokenUnary || t->Kind() == kTokenBinary;
}

[[noreturn]] void RaiseMalformedStream() {
  RaiseEngineError(MARL_REMOTEINVREQUEST, "", "", "", "", "", "",
                   "The expression stream is malformed");
}

// Lays a tree out and emits it in one recursive pass. The writer keeps a reference to the caller's
// buffer, and it stores offsets in the tokens themselves, which is why the tree is not const.
class StreamWriter {
 public:
  StreamWriter(std::vector<uint8_t>& buffer, bool legacy) : buffer_(buffer), legacy_(legacy) {}

  // Returns the offset just past the whole subtree. With a root of 100 bytes, a Left of 40 and a
  // Right of 50, the root sits at 0, Left at 100, Right at 140, and the result is 190.
  int32_t Write(TExpToken* token, int32_t position) {
    int32_t end = position + (legacy_ ? token->LegacyStreamSize() : token->StreamSize());
    token->SetWritePos(position);
    // Zero means "no link". It cannot be mistaken for a child's offset, because offset 0 belongs
    // to the root.
    token->SetLeftPos(0);
    token->SetRightPos(0);
    token->SetThirdPos(0);
    token->SetArgumentsPos(0);
    if (token->Left() != nullptr) {
      token->SetLeftPos(end);
      end = Write(token->Left(), end);
    }
    if (token->Right() != nullptr) {
      token->SetRightPos(end);
      end = Write(token->Right(), end);
    }
    // The legacy form has links only, so this branch returns before the argument list is walked.
    // Arguments must already have been moved to links to be visited here.
    if (legacy_) {
      if (token->Third() != nullptr) {
        token->SetThirdPos(end);
        end = Write(token->Third(), end);
      }
      token->WriteLegacy(buffer_, position);
      return end;
    }
    if (!token->Arguments().empty()) {
      token->SetArgumentsPos(end);
      for (TExpToken* argument : token->Arguments()) {
        if (argument != nullptr) {
          end = Write(argument, end);
        } else {
          // Only the start of the list is recorded, not an offset for each slot, so a gap must
          // take up a token of its own or the later arguments would be read back into the wrong
          // slots.
          end = empty_slot_.Write(buffer_, end);
        }
      }
    }
    // The token's own bytes go in after its children, since they carry link offsets known only
    // once the subtrees ahead have been sized.
    token->Write(buffer_, position);
    return end;
  }

 private:
  std::vector<uint8_t>& buffer_;
  bool legacy_;
  TExpToken empty_slot_;
};

int32_t WriteTree(TExpToken* token, std::vector<uint8_t>& buffer, bool legacy) {
  buffer.clear();
  // A null tree leaves the buffer empty, which ReadExpressionTree turns back into a null tree.
  if (token == nullptr) return 0;
  StreamWriter writer(buffer, legacy);
  int32_t size = writer.Write(token, 0);
  assert(static_cast<size_t>(size) == buffer.size());
  buffer.resize(static_cast<size_t>(size));
  return size;
}

class StreamReader {
 public:
  explicit StreamReader(std::span<const uint8_t> buffer) : buffer_(buffer) {}

  // Nonzero link positions serve only as flags that a subtree follows. The subtrees are taken one
  // after another from the shared running position, so the order here must stay the order of
  // StreamWriter::Write: Left, Right, arguments.
  TExpToken* Read(int32_t& position, int depth) {
    // The bound is tested before a token is acquired, and it keeps a deeply nested stream from
    // exhausting the call stack. The root counts as depth 0.
    if (depth > kMaxExpressionDepth) RaiseMalformedStream();
    // The holder owns the partly built tree, so an error raised while a later subtree is read
    // releases what was attached so far.
    ExpTreeHolder token(AcquireExpToken());
    if (!token->Read(buffer_, position)) RaiseMalformedStream();
    if (token->LeftPos() != 0) token->SetLeft(Read(position, depth + 1));
    if (token->RightPos() != 0) token->SetRight(Read(position, depth + 1));
    if (token->ArgumentsPos() != 0) {
      for (int i = 0; i < token->ArgumentCount(); ++i) {
        TExpToken* argument = Read(position, depth + 1);
        // Kind 0 is the writer's filler for an empty slot, not a real argument, so the token goes
        // back to the pool.
        if (argument->Kind() == 0) FreeExpressionTree(argument);
        token->SetArgument(i, argument);
      }
    }
    // The offsets describe the stream just read and mean nothing in the rebuilt tree.
    token->SetLeftPos(0);
    token->SetRightPos(0);
    token->SetArgumentsPos(0);
    return token.release();
  }

 private:
  std::span<const uint8_t> buffer_;
};

// Moves argument `index` out of the list (the slot stays empty) for a legacy link.
TExpToken* TakeArgument(TExpToken* token, int index) {
  TExpToken* argument = token->GetArgument(index);
  if (argument != nullptr) token->SetArgument(index, nullptr);
  return argument;
}

bool RightFree(const TExpToken* t) { return t == nullptr || t->Right() == nullptr; }

}  // namespace

TExpToken* CopyExpressionTree(const TExpToken* token) {
  if (token == nullptr) return nullptr;
  ExpTreeHolder copy(AcquireExpToken());
  copy->Assign(*token);
  // The links are reset before any child is copied, so the holder never has a pointer into the
  // source tree that it might free if a later step throws.
  copy->SetLeft(nullptr);
  copy->SetRight(nullptr);
  copy->SetThird(nullptr);
  copy->ResetArguments(token->ArgumentCount());
  copy->SetLeft(CopyExpressionTree(token->Left()));
  if (copy->Left() != nullptr) copy->Left()->SetParent(copy.get());
  copy->SetRight(CopyExpressionTree(token->Right()));
  if (copy->Right() != nullptr) copy->Right()->SetParent(copy.get());
  for (int i = 0; i < token->ArgumentCount(); ++i) {
    TExpToken* argument = CopyExpressionTree(token->GetArgument(i));
    copy->SetArgument(i, argument);
    if (argument != nullptr) argument->SetParent(copy.get());
  }
  return copy.release();
}

bool TreesEqual(const TExpToken* a, const TExpToken* b) {
  // Two nulls are equal, and a null never equals a token. Third and Parent take no part in the
  // comparison below.
  if (a == nullptr || b == nullptr) return a == b;
  if (!a->SameToken(*b) || !TreesEqual(a->Left(), b->Left()) ||
      !TreesEqual(a->Right(), b->Right())) {
    return false;
  }
  if (a->Arguments().size() != b->Arguments().size()) return false;
  for (size_t i = 0; i < a->Arguments().size(); ++i) {
    if (!TreesEqual(a->Arguments()[i], b->Arguments()[i])) return false;
  }
  return true;
}

bool HasColumnReference(const TExpToken* token) {
  if (token == nullptr) return false;
  switch (token->Kind()) {
    case kTokenColumn:
      return true;
    case kTokenUnary:
    case kTokenBinary:
      return HasColumnReference(token->Left()) || HasColumnReference(token->Right());
    case kTokenFunction:
    case kTokenPredicate:
      for (const TExpToken* argument : token->Arguments()) {
        if (HasColumnReference(argument)) return true;
      }
      return false;
    // Sub-selects end up here too, which is why Preparer::Operand tests for them separately before
    // it folds a column-free operand.
    default:
      return false;
  }
}

bool HasAggregate(const TExpToken* token) {
  if (token == nullptr) return false;
  switch (token->Kind()) {
    case kTokenFunction:
      if (AggregateKindOf(*token) != kAggNone) return true;
      // A function that is no aggregate itself may still hold one, as in ROUND(SUM(x)), so its
      // arguments are searched as well.
      [[fallthrough]];
    case kTokenPredicate:
      for (const TExpToken* argument : token->Arguments()) {
        if (HasAggregate(argument)) return true;
      }
      return false;
    case kTokenUnary:
    case kTokenBinary:
    case kTokenStringComparison:
      return HasAggregate(token->Left()) || HasAggregate(token->Right());
    default:
      return false;
  }
}

TExpToken* FirstColumnReference(TExpToken* token) {
  if (token == nullptr) return nullptr;
  if (token->Kind() == kTokenColumn) return token;
  // The search follows links whatever the token's kind, so it also finds a column under a prepared
  // string comparison, for which HasColumnReference answers false. The result points into the
  // given tree and is still owned by it.
  if (TExpToken* found = FirstColumnReference(token->Left())) return found;
  if (TExpToken* found = FirstColumnReference(token->Right())) return found;
  for (TExpToken* argument : token->Arguments()) {
    if (TExpToken* found = FirstColumnReference(argument)) return found;
  }
  return nullptr;
}

bool IsOrCondition(const TExpToken* token) {
  if (token == nullptr) return false;
  if (token->Kind() == kTokenBinary && (token->Code() & kCodeMask) == kOpOr) return true;
  if (token->Kind() == kTokenUnary && (token->Code() & kCodeMask) == kOpNot) {
    // NOT (a AND b) answers true, being the same as NOT a OR NOT b, while NOT (a OR b) answers
    // false. NOT over a plain comparison answers true as well.
    return !IsOrCondition(token->Left());
  }
  return false;
}

bool IsUnderNot(const TExpToken* token) {
  if (token == nullptr) return false;
  if (token->Kind() == kTokenUnary) return (token->Code() & kCodeMask) == kOpNot;
  // Climbs through binary operators to the nearest other token, so correct Parent links are
  // required. For a = 1 inside NOT (a = 1 AND b = 2) it passes AND and reaches NOT: true. A
  // function in between ends the climb with false.
  if (token->Kind() == kTokenBinary) return IsUnderNot(token->Parent());
  return false;
}

bool EndsWithWildcard(uint16_t /*language_id*/, uint16_t /*sort_id*/, std::string_view text,
                      char wildcard) {
  if (text.empty()) return false;
  size_t first = text.find(wildcard);
  if (first == std::string_view::npos) return false;
  size_t n = text.size();
  // The first wildcard must be the last or last but one character: "Smi*" (3 of 4) and "Smi**" (3
  // of 5) pass, "S*i*" and "***" do not. Writing first + 2 == n avoids n - 2, which would wrap for
  // a one-character text.
  return first == n - 1 || (first + 2 == n && text[n - 1] == wildcard);
}

int32_t WriteExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer) {
  return WriteTree(token, buffer, false);
}

int32_t WriteLegacyExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer) {
  return WriteTree(token, buffer, true);
}

int32_t ReadExpressionTree(std::span<const uint8_t> buffer, TExpToken*& token) {
  token = nullptr;
  if (buffer.empty()) return 0;
  int32_t position = 0;
  StreamReader reader(buffer);
  // Assigned only once the whole tree has been read, so a raised error leaves the caller's pointer
  // null.
  token = reader.Read(position, 0);
  return position;
}

void ConvertToLegacyExpressionTree(TExpToken* token) {
  if (token == nullptr) return;
  if (IsOperator(token) || token->Kind() == kTokenStringComparison) {
    ConvertToLegacyExpressionTree(token->Left());
    ConvertToLegacyExpressionTree(token->Right());
    return;
  }
  if (token->Kind() != kTokenFunction && token->Kind() != kTokenPredicate) return;
  // A second pass over the same tree must not rebuild existing chains.
  if (token->Left() != nullptr || token->Right() != nullptr) return;  // already converted
  const TBuiltinFunction* function = FindBuiltinFunction(*token);
  if (function == nullptr || function->legacy == LegacyLayout::kArgumentList) return;
  // A token with more arguments than its layout moves keeps its list.
  if (function->legacy != LegacyLayout::kChainAll &&
      token->ArgumentCount() > function->max_arguments) {
    return;
  }
  if (function->legacy == LegacyLayout::kConditionThenElse) {
    token->SetLeft(TakeArgument(token, 0));
    token->SetRight(TakeArgument(token, 1));
    token->SetThird(TakeArgument(token, 2));
    // Left is left out here because the last line of the function converts it for both layouts.
    ConvertToLegacyExpressionTree(token->Right());
    ConvertToLegacyExpressionTree(token->Third());
  } else {
    std::vector<int> order;
    if (function->legacy == LegacyLayout::kChainAll) {
      for (int i = 0; i < token->ArgumentCount(); ++i) order.push_back(i);
    } else {
      for (int8_t index : function->legacy_order) {
        if (index >= 0) order.push_back(index);
      }
    }
    // An argument followed in the chain by another must leave its Right free for it.
    for (size_t i = 1; i + 1 < order.size(); ++i) {
      // The check starts at the second entry, since the first goes to Left and carries no chain.
      // If the second argument is a + b, its Right is taken and a third argument has nowhere to
      // hang. All of this is checked before anything moves, so returning leaves the list intact.
      const TExpToken* holder = token->GetArgument(order[i]);
      if (token->GetArgument(order[i + 1]) != nullptr &&
          (holder == nullptr || !RightFree(holder))) {
        return;
      }
    }
    // For order 0, 1, 2, 3 over a, b, c, d the result is Left = a, Right = b, then c as b's Right
    // and d as c's Right.
    token->SetLeft(order.empty() ? nullptr : TakeArgument(token, order[0]));
    token->SetRight(order.size() < 2 ? nullptr : TakeArgument(token, order[1]));
    TExpToken* previous = token->Right();
    for (size_t i = 2; i < order.size(); ++i) {
      TExpToken* next = TakeArgument(token, order[i]);
      // The check above guarantees that previous is not null whenever next is present: an empty
      // slot can only be followed by empty slots.
      if (next != nullptr) previous->SetRight(next);
      previous = next;
    }
  }
  // Every argument now hangs on a link: the list goes.
  for (TExpToken* left_over : token->Arguments()) {
    assert(left_over == nullptr);
    (void)left_over;
  }
  token->ResetArguments(0);
  ConvertToLegacyExpressionTree(token->Left());
}

}  // namespace dorvik::marl

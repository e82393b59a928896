// The type checker's walk as the built-in functions' typing rules (builtin_functions.cpp) call
// back into it, and the result shapes those rules share with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_typecheck.h"

namespace dorvik::marl::internal {

class TypeChecker {
 public:
  // Requires: context outlives the checker.
  explicit TypeChecker(const TypeCheckContext& context) : c_(context) {}

  // Checks token's tree in place; token.Parent becomes parent.
  void Check(TExpToken* token, TExpToken* parent, StringColumnNames names);

  // Argument `index` of a function token; raises "Missing argument of <name> function" when the
  // slot is empty.
  TExpToken& Argument(TExpToken& token, int index, std::string_view name);
  // The argument, checked under `names` with the function as its parent.
  TExpToken& CheckArgument(TExpToken& token, int index, std::string_view name,
                           StringColumnNames names);

  [[noreturn]] void Raise(const std::string& message) const;
  // Raise with " in " and the context's source text after the message.
  [[noreturn]] void RaiseIn(const std::string& message) const;

  // With the context's wrap_boolean_columns, a boolean token whose parent is none, NOT, AND or
  // OR becomes "token = TRUE".
  void MaybeWrap(TExpToken& token) const;
  // A date, time or timestamp on one side turns a string constant on the other into its type;
  // raises when the text is none.
  void ConvertDateConstant(const TExpToken& typed, TExpToken& constant);
  // The common type of IF's, IFNULL's and COALESCE's value arguments from `first` on.
  void CheckCommon(std::string_view name, TExpToken& token, int first);

  const TypeCheckContext& context() const { return c_; }

  // The names rule of a value argument of IF and IFNULL: a string may name a column there
  // unless only quoted names may.
  static StringColumnNames WithNames(StringColumnNames names) {
    return names == StringColumnNames::kQuotedOnly ? names : StringColumnNames::kAlways;
  }

 private:
  void TryStringAsColumn(TExpToken& token, StringColumnNames names);
  static void RestoreConstant(TExpToken& token);
  void CheckUnary(TExpToken& token, StringColumnNames names);
  void CheckBinary(TExpToken& token, StringColumnNames names);
  void CheckColumn(TExpToken& token);
  void CheckSubSelect(TExpToken& token);
  void CheckFunction(TExpToken& token, StringColumnNames names);

  const TypeCheckContext& c_;
};

bool IsStringOrMemo(const TExpToken& token);
// "expression", "column", "constant" or "function", as mismatch messages name a token.
const char* KindWord(const TExpToken& token);

// Result shapes: a string function's result follows its string-or-memo argument (memo stays
// memo); a fixed type with its size; a copy of another token's type.
void SetStringResult(TExpToken& token, const TExpToken& argument);
void SetFixedResult(TExpToken& token, uint8_t type, int32_t size);
void CopyResultType(TExpToken& token, const TExpToken& from);

}  // namespace dorvik::marl::internal

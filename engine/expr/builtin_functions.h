// The built-in functions and predicates of the expression language, one entry each: the name
// that texts and messages use, how the parser reads it, how many arguments it takes, how type
// checking gives it its type, how it is evaluated, and how its arguments hang in the legacy
// stream layout. The parser, the type check, the evaluator and the legacy conversion all look a
// function up here, so each is defined in one place (builtin_functions.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_typecheck.h"

namespace dorvik::marl {

namespace internal {
class TypeChecker;
class Evaluator;
}  // namespace internal

// Aggregate kinds of the aggregate functions (also a result column's TResultField::Aggregate).
inline constexpr uint8_t kAggNone = 0;
inline constexpr uint8_t kAggSum = 1;
inline constexpr uint8_t kAggRunSum = 2;
inline constexpr uint8_t kAggMin = 3;
inline constexpr uint8_t kAggMax = 4;
inline constexpr uint8_t kAggAvg = 5;
inline constexpr uint8_t kAggCount = 6;

// How the parser reads a function's arguments after its keyword and "(".
enum class FunctionSyntax : uint8_t {
  kNone,          // not read by name: the predicates, which the comparison level reads
  kAggregate,     // K ( Sum0 ), where aggregates are allowed
  kOneSum,        // K ( Sum0 )
  kOnePrimary,    // K ( Primary0 )
  kSumInPrimary,  // K ( Sum0 IN Primary1 )
  kSumInSum,      // K ( Sum0 IN Sum1 )
  kSubstring,     // SUBSTRING ( Sum0 FROM Sum1 [ FOR Sum2 ] )
  kReplace,       // REPLACE ( Sum0 WITH Sum1 IN Sum2 )
  kCast,          // CAST ( Sum0 AS data type )
  kTrim,          // TRIM ( LEADING|TRAILING|BOTH Primary0 FROM Sum1 )
  kExtract,       // EXTRACT ( part FROM Sum0 )
  kRound,         // ROUND ( Sum0 [ TO Primary1 ] )
  kConditional,   // IF / IFNULL ( Expression0 THEN|, Sum1 ELSE|, Sum2 )
  kCoalesce,      // COALESCE ( Sum0 { , Sum } )
};

// How the legacy layout (servers before version 30400) holds the arguments.
enum class LegacyLayout : uint8_t {
  // The argument list stays: the legacy form has no place for these arguments.
  kArgumentList,
  // The arguments in `legacy_order`: the first on Left, the second on Right, each further one
  // on the Right of the one before it.
  kChain,
  // As kChain over every argument, however many (IN's list).
  kChainAll,
  // IF: the condition on Left, the two values on Right and Third.
  kConditionThenElse,
};

// An argument count without an upper bound.
inline constexpr int kAnyArgumentCount = 255;

struct TBuiltinFunction {
  uint8_t kind;  // kTokenFunction or kTokenPredicate
  uint8_t code;
  // As texts write it and messages name it ("TRIM" for each of its three codes, "IN" for both
  // IN forms).
  std::string_view name;
  FunctionSyntax syntax;
  // The DataType the parser gives the token; 0 leaves it to type checking.
  uint8_t parsed_type;
  uint8_t min_arguments;
  uint8_t max_arguments;
  uint8_t aggregate;  // kAgg..., kAggNone for every other function
  // Checks the arguments and sets the token's type, sub-type, size and decimals. A predicate's
  // boolean result is set by the caller afterwards. Raises through the checker.
  void (*type)(internal::TypeChecker& checker, const TBuiltinFunction& function, TExpToken& token,
               StringColumnNames names);
  // Writes the value into result: a copy of the token whose Data is zero-filled (and, for a
  // function, IsNull cleared).
  void (*evaluate)(internal::Evaluator& evaluator, const TExpToken& token, TExpToken& result);
  LegacyLayout legacy;
  std::array<int8_t, 3> legacy_order;  // argument indexes, -1 past the last
};

// Every built-in, functions before predicates; entries of one name stand together.
std::span<const TBuiltinFunction> BuiltinFunctions();
// The entry of a token kind and code (bit 7 of the code is ignored), nullptr for none.
const TBuiltinFunction* FindBuiltinFunction(uint8_t kind, uint8_t code);
inline const TBuiltinFunction* FindBuiltinFunction(const TExpToken& token) {
  return FindBuiltinFunction(token.Kind(), token.Code());
}
// The first function read by name (any syntax but kNone) whose name is upper_name.
const TBuiltinFunction* FindBuiltinFunctionByName(std::string_view upper_name);
// The aggregate kind of an aggregate function token, kAggNone for any other token.
uint8_t AggregateKindOf(const TExpToken& token);

}  // namespace dorvik::marl

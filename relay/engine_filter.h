#pragma once
// The client dataset's Filter text evaluated by the engine's expression evaluator, with the
// engine's filter rules (its NULL semantics, string comparisons, partial compares and case
// options); dates and times in the filter are read in the client's formats (or the engine's own).
// It is the client dataset's default evaluator.

#include <memory>

#include "relay/client_dataset.h"

namespace dorvik {

// Parses, type-checks and prepares the text in Prepare (raising the engine's filter errors,
// code 10051); Accepts evaluates it for one record. Field types map to the engine's types.
std::unique_ptr<TRelayFilterEvaluator> CreateEngineFilterEvaluator();

}  // namespace dorvik

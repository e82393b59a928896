// What the engine's tests share, whatever part of the engine they drive: the error code an action
// raises. Header only, in its own folder so that every engine test reaches the same one.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/include/marl/errors.h"

namespace dorvik::marl::testing {

// The engine error code an action raises; 0 when it raises none. `seen`, when given, gets the
// error itself (its message and context).
inline uint16_t CodeOf(const std::function<void()>& action, EMarlEngineError* seen = nullptr) {
  try {
    action();
  } catch (const EMarlEngineError& error) {
    if (seen != nullptr) *seen = error;
    return error.ErrorCode;
  }
  return 0;
}

}  // namespace dorvik::marl::testing

// What the engine's tests share, whatever part of the engine they drive: the error code an action
// raises, bytes shown as hex. Header only, in its own folder so that every engine test reaches the
// same one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// The same, with the error's message (what()) in `message`.
inline uint16_t CodeOf(const std::function<void()>& action, std::string* message) {
  try {
    action();
  } catch (const EMarlEngineError& error) {
    *message = error.what();
    return error.ErrorCode;
  }
  return 0;
}

// The bytes in upper-case hex pairs separated by blanks ("00 0A FF").
inline std::string Hex(const uint8_t* bytes, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace dorvik::marl::testing

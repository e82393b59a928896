#pragma once
// Small helpers the engine's halves share: path-like database names, table version texts, the
// collation map of a table language, and buffer growth.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/storage/formats/languages.h"

namespace dorvik::marl {

// True when `name` is empty or contains ":", "/" or "\": a directory, not a database name.
bool IsPathLikeName(std::string_view name);
// "1.00", "1.02", "1.04", "1.08", "2.00", "3.00" for the format versions 0 to 5; "" otherwise.
std::string TableVersionText(uint8_t code);
// Fills the 256-byte collation map of the language from the process-wide cache.
void GetLanguageCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map);
// 0 or 1.
inline uint16_t NormalizeBoolean(uint16_t value) { return value != 0 ? 1 : 0; }

// Grows a malloc'ed buffer to hold `size` bytes rounded up to a multiple of `step`, zero-filling
// the new part and keeping the old; it never shrinks. A size below 1 frees it (capacity 0).
void GrowBuffer(int64_t size, int64_t step, uint8_t*& buffer, int64_t& capacity);
// Frees a malloc'ed block when not null and clears the reference.
template <typename T>
void FreeMemAndNil(T*& block) {
  if (block != nullptr) std::free(block);
  block = nullptr;
}

}  // namespace dorvik::marl

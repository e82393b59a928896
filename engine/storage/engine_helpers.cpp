/*
 * Backs the storage code with name tests, version texts, a pass-through to the shared collation
 * cache, and growth of malloc'ed buffers whose pointer and capacity the caller keeps as a pair.
 */
#include "engine/storage/engine_helpers.h"

#include <cstring>
#include <new>

#include "engine/storage/engine_globals.h"

namespace dorvik::marl {

bool IsPathLikeName(std::string_view name) {
  return name.empty() || name.find_first_of(":/\\") != std::string_view::npos;
}

std::string TableVersionText(uint8_t code) {
  static const char* const kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00"};
  return code < 6 ? kTexts[code] : std::string();
}

void GetLanguageCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map) {
  LanguageCharMaps().GetCharMap(language_id, sort_id, map);
}

void GrowBuffer(int64_t size, int64_t step, uint8_t*& buffer, int64_t& capacity) {
  if (size < 1) {
    FreeMemAndNil(buffer);
    capacity = 0;
    return;
  }
  if (step < 1) step = 1;
  // Rounds up to whole steps: size 10 with step 8 gives (10 + 7) / 8 * 8 = 16.
  const int64_t wanted = (size + step - 1) / step * step;
  if (buffer != nullptr && capacity >= wanted) return;
  // A failed realloc leaves the old block valid, so `buffer` and `capacity` are stored only after
  // success.
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(wanted)));
  if (grown == nullptr) throw std::bad_alloc();
  const int64_t old = buffer == nullptr ? 0 : capacity;
  std::memset(grown + old, 0, static_cast<size_t>(wanted - old));
  buffer = grown;
  capacity = wanted;
}

}  // namespace dorvik::marl

/*
 * Grows malloc'ed blocks in whole steps, so small increases seldom reallocate.
 */
#include "engine/base/buffers.h"

#include <cstring>
#include <new>

namespace dorvik::marl {

void GrowBuffer(int64_t size, int64_t step, uint8_t*& buffer, int64_t& capacity) {
  if (size < 1) {
    FreeMemAndNil(buffer);
    capacity = 0;
    return;
  }
  if (step < 1) step = 1;
  // Size 10 with step 8 gives 17 / 8 * 8 = 16.
  const int64_t wanted = (size + step - 1) / step * step;
  if (buffer != nullptr && capacity >= wanted) return;
  // Kept apart from buffer until checked: on failure the old block stays valid.
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(wanted)));
  if (grown == nullptr) throw std::bad_alloc();
  const int64_t old = buffer == nullptr ? 0 : capacity;
  std::memset(grown + old, 0, static_cast<size_t>(wanted - old));
  buffer = grown;
  capacity = wanted;
}

}  // namespace dorvik::marl

#pragma once
// Growing and freeing the engine's malloc'ed buffers (record and key buffers that C routines fill).

#include <cstdint>
#include <cstdlib>

namespace dorvik::marl {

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

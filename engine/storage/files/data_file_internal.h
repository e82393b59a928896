#pragma once
// Helpers shared by the data file's source files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/files/file_handler.h"

namespace dorvik::marl::data_file_internal {

inline constexpr size_t kIoBufferStep = 4096;

// Grows `buffer` to at least `size` bytes in whole steps; never shrinks; new bytes are zero.
inline void Grow(std::vector<uint8_t>& buffer, size_t size, size_t step) {
  size_t rounded = (size + step - 1) / step * step;
  if (buffer.size() < rounded) buffer.resize(rounded, 0);
}

}  // namespace dorvik::marl::data_file_internal

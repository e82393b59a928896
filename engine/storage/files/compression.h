#pragma once
// Buffer compression for the engine: plain zlib streams at level 9, no length prefix.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorvik::marl {

// Compresses `length` bytes into a new zlib stream. Raises MARL_COMPRESS on any failure.
std::vector<uint8_t> CompressBuffer(const void* input, size_t length);

// Inflates one zlib stream. Raises MARL_UNCOMPRESS on any failure, also on a stream that is
// truncated or followed by extra bytes.
std::vector<uint8_t> DecompressBuffer(const void* input, size_t length);

}  // namespace dorvik::marl

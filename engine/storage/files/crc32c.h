#pragma once
// CRC-32C (the Castagnoli polynomial), the checksum of the redo journal's records. The journal
// checksums every byte a commit writes, so the checksum runs at the speed of the processor's
// CRC instruction where there is one, and by tables elsewhere; both give the same value.

#include <cstddef>
#include <cstdint>

namespace dorvik::marl {

// Continues `crc` (0 to start) over `length` bytes.
uint32_t Crc32c(uint32_t crc, const void* bytes, size_t length);

// The table form alone, whatever the processor offers (tests compare the two).
uint32_t Crc32cPortable(uint32_t crc, const void* bytes, size_t length);

}  // namespace dorvik::marl

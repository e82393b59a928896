#pragma once
// The scramble of encrypted tables: records, field descriptors, BLOB blocks and the description
// and password texts are stored XOR-scrambled. It is obfuscation, not encryption: anyone with the
// code can read such a table; the table password only decides whom the engine lets in. Kept
// byte-compatible with existing files.

#include <cstddef>
#include <cstdint>

#include "engine/include/marl/scramble_seeds.h"

namespace dorvik::marl {

// XORs every byte with the low and the high byte of a running 16-bit value (low = seed_a,
// high = seed_b), then raises the low and lowers the high byte. A length whose low 16 bits are
// all 0 leaves the buffer unchanged. Applying it twice restores the bytes.
void ScrambleBuffer(uint8_t* buffer, size_t length, uint8_t seed_a, uint8_t seed_b);
inline void UnscrambleBuffer(uint8_t* buffer, size_t length, uint8_t seed_a, uint8_t seed_b) {
  ScrambleBuffer(buffer, length, seed_a, seed_b);
}

}  // namespace dorvik::marl

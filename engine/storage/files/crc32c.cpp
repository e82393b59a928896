/*
 * Computes CRC-32C by table or by the SSE4.2 instruction, chosen at run time on x86-64. Both raw
 * forms work on the inverted checksum; the public functions invert it on the way in and out, so a
 * returned value can be passed back to continue over the next bytes.
 */
#include "engine/storage/files/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace dorvik::marl {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;  // reflected

// Eight tables, so the portable form takes eight bytes a step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    // For i = 0x80 seven shifts bring the set bit to the bottom and the eighth applies the
    // polynomial, so tables[0][0x80] is 0x82F63B78.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    tables[0][i] = crc;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t t = 1; t < 8; ++t) {
      const uint32_t prev = tables[t - 1][i];
      // Table t holds the effect of a byte followed by t zero bytes, one more than the table
      // before.
      tables[t][i] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr auto kTables = MakeTables();

uint32_t PortableRaw(uint32_t crc, const uint8_t* p, size_t length) {
  while (length >= 8) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    // The tables are for little-endian words, as every platform the engine builds on has.
    low ^= crc;
    // The first byte has seven more after it in this step and so uses table 7; the last uses table
    // 0.
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The target attribute lets this one function use SSE4.2 in a build for plain x86-64, so it may
// run only after HasHardwareCrc has returned true.
__attribute__((target("sse4.2"))) uint32_t HardwareRaw(uint32_t crc, const uint8_t* p,
                                                       size_t length) {
  uint64_t wide = crc;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    wide = _mm_crc32_u64(wide, word);
    p += 8;
    length -= 8;
  }
  crc = static_cast<uint32_t>(wide);
  while (length-- > 0) crc = _mm_crc32_u8(crc, *p++);
  return crc;
}

bool HasHardwareCrc() {
  // The processor is asked once; later calls reuse the answer.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return has;
}
#endif

}  // namespace

uint32_t Crc32cPortable(uint32_t crc, const void* bytes, size_t length) {
  return ~PortableRaw(~crc, static_cast<const uint8_t*>(bytes), length);
}

uint32_t Crc32c(uint32_t crc, const void* bytes, size_t length) {
#if defined(__x86_64__)
  if (HasHardwareCrc()) return ~HardwareRaw(~crc, static_cast<const uint8_t*>(bytes), length);
#endif
  return Crc32cPortable(crc, bytes, length);
}

}  // namespace dorvik::marl

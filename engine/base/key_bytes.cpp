/*
 * Turns numbers into bytes that sort by plain unsigned comparison, and compares and measures such
 * runs. The numeric forms all end in BigEndian, which puts the most significant byte first, so the
 * first differing byte decides. Nothing here keeps state or checks sizes: the caller owns each
 * buffer and must provide the bytes written.
 */
#include "engine/base/key_bytes.h"

#include <algorithm>
#include <cstring>

namespace dorvik::marl {

namespace {

void BigEndian(uint64_t bits, int bytes, uint8_t* out) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

}  // namespace

int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count, bool descending) {
  if (a == nullptr) return 1;
  const int sign = descending ? -1 : 1;
  for (uint16_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return (a[i] > b[i] ? 1 : -1) * sign;
  }
  return 0;
}

int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count) {
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int TrailingZeroCount(const uint8_t* last, int count) {
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && *(last - n) == 0) ++n;
  return n;
}

void ZeroBytes(uint8_t* buffer, int count) {
  if (count > 0) std::memset(buffer, 0, static_cast<size_t>(std::min(count, 255)));
}

// ---- Ordered byte forms ----

void OrderedInt16(int16_t value, uint8_t* out) {
  // Flipping the sign bit puts negatives below positives: -1 (FFFF) becomes 7F FF, 0 becomes 80 00
  // and 1 becomes 80 01.
  BigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, out);
}
void OrderedWord(uint16_t value, uint8_t* out) { BigEndian(value, 2, out); }
void OrderedInt32(int32_t value, uint8_t* out) {
  BigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, out);
}
void OrderedInt64(int64_t value, uint8_t* out) {
  BigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, out);
}
void OrderedCurrency(Currency value, uint8_t* out) { OrderedInt64(value.Raw(), out); }

void OrderedFloat(double value, uint8_t* out) {
  if (value == 0) value = 0;  // -0.0 sorts as 0.0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // A negative double's bits grow with its magnitude, so inverting them reverses that order: -1.0
  // starts 40 0F and sorts below 1.0, which starts BF F0.
  bits = (bits & 0x8000000000000000ull) != 0 ? ~bits : bits | 0x8000000000000000ull;
  BigEndian(bits, 8, out);
}

void InvertBytes(uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

}  // namespace dorvik::marl

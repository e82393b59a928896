#pragma once
// Bytes of index keys: comparing and measuring byte runs, and the order-preserving byte forms of
// numbers (big-endian; unsigned byte order is numeric order).

#include <cstdint>

#include "platform/rtl/currency.h"

namespace dorvik::marl {

// ---- Byte runs ----

// 0 when the first `count` bytes are equal, else 1 or -1 by the first differing byte (unsigned);
// signs swapped when descending. A null `a` gives 1.
int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count, bool descending);
// Equal leading bytes, at most `count` and 254.
int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count);
// Zero bytes counted backwards from `last`, at most `count` and 254.
int TrailingZeroCount(const uint8_t* last, int count);
// Requires: count <= 255.
void ZeroBytes(uint8_t* buffer, int count);

// ---- Order-preserving byte forms (big-endian; unsigned byte order is numeric order) ----

void OrderedInt16(int16_t value, uint8_t* out);      // 2 bytes, top bit inverted
void OrderedWord(uint16_t value, uint8_t* out);      // 2 bytes
void OrderedInt32(int32_t value, uint8_t* out);      // 4 bytes, top bit inverted
void OrderedInt64(int64_t value, uint8_t* out);      // 8 bytes, top bit inverted
void OrderedCurrency(Currency value, uint8_t* out);  // 8 bytes of the raw value, top bit inverted
// 8 bytes: sign bit set for values not negative, all bits inverted for negative ones; both zeros
// give the same bytes.
void OrderedFloat(double value, uint8_t* out);
void InvertBytes(uint8_t* buffer, int count);

}  // namespace dorvik::marl

#pragma once
// The column types as the data file stores them (a field descriptor's type byte), which
// expressions, storage and SQL all speak.

#include <cstdint>

namespace dorvik::marl {

namespace field_type {
inline constexpr uint8_t kString = 1;
inline constexpr uint8_t kDate = 2;
inline constexpr uint8_t kBlob = 3;
inline constexpr uint8_t kBoolean = 4;
inline constexpr uint8_t kSmallInt = 5;
inline constexpr uint8_t kInteger = 6;
inline constexpr uint8_t kFloat = 7;
inline constexpr uint8_t kBcd = 8;
inline constexpr uint8_t kBytes = 9;
inline constexpr uint8_t kTime = 10;
inline constexpr uint8_t kTimestamp = 11;
inline constexpr uint8_t kWord = 12;
inline constexpr uint8_t kUInteger = 13;
inline constexpr uint8_t kExtended = 14;
inline constexpr uint8_t kVarBytes = 15;
inline constexpr uint8_t kLargeInt = 18;
// Sub-type of an auto-increment integer field.
inline constexpr uint8_t kSubAutoInc = 29;
// Types whose declared length is their size (at most kMaxLength).
inline constexpr bool HasLength(uint8_t type) {
  return type == kString || type == kBytes || type == kVarBytes;
}
inline constexpr int kMaxLength = 250;
}  // namespace field_type

}  // namespace dorvik::marl

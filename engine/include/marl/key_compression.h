// The key compression of a restructured index (TRestructureIndexDef::Compression in table.h).
#pragma once

#include <cstdint>

namespace dorvik::marl {

// 0 keeps keys whole, 1 drops the leading bytes a key shares with the one before it, 2 its
// trailing zeros; this one does both.
inline constexpr std::uint8_t kFullKeyCompression = 3;

}  // namespace dorvik::marl

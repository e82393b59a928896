#pragma once
// The briefcase file: a client dataset saved with its pending changes (SaveToFile), read back by
// LoadFromFile. Little-endian:
// | offset         | size | content                                                        |
// |----------------|------|----------------------------------------------------------------|
// | kMagicOffset   | 4    | kMagic ("DRVB")                                                |
// | kVersionOffset | 4    | kVersion                                                       |
// | kLengthOffset  | 4    | the body's inflated length, at most the wire's kMaxInflatedBody |
// | kHeaderSize    | rest | the body as one zlib stream                                    |
// The body holds, in the wire format (wire_format.h): the columns, the server's update table and
// prime fields, the row count, then each row's update status, values and, for a modified or
// deleted row, its original values.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dorvik::relay_briefcase {

inline constexpr std::uint32_t kMagic = 0x42565244;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kLengthOffset = 8;
inline constexpr std::size_t kHeaderSize = 12;

// The file of `body`: the header and the body deflated. False when zlib cannot deflate it.
bool PackBriefcase(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& file);

}  // namespace dorvik::relay_briefcase

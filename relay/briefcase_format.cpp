/*
 * Lays out a briefcase in memory: it reserves the header plus zlib's worst case, stores the three
 * little-endian words, then deflates the body behind them.
 */
#include "relay/briefcase_format.h"

#include <zlib.h>

namespace dorvik::relay_briefcase {

bool PackBriefcase(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& file) {
  uLongf bound = compressBound(static_cast<uLong>(body.size()));
  file.assign(kHeaderSize + bound, 0);
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  put32(kMagicOffset, kMagic);
  put32(kVersionOffset, kVersion);
  put32(kLengthOffset, static_cast<std::uint32_t>(body.size()));
  if (compress2(file.data() + kHeaderSize, &bound, body.data(), static_cast<uLong>(body.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  // `bound` now holds the deflated length, so the unused tail is cut off.
  file.resize(kHeaderSize + bound);
  return true;
}

}  // namespace dorvik::relay_briefcase

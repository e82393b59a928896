// The journal's checksum: the published CRC-32C values, continuation across pieces, and the
// processor's instruction agreeing with the tables at every length and alignment.

#include "engine/storage/files/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace dorvik::marl {
namespace {

// Element i is first + step * i cut to its low eight bits: step 0 repeats one byte, and first 31
// with step -1 runs down to 0 over 32 bytes.
std::vector<uint8_t> Sequence(size_t n, int first, int step) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + step * int(i));
  return bytes;
}

TEST(Crc32cTest, PublishedValues) {
  const std::string nine = "123456789";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t crc;
  } cases[] = {
      {"empty", {}, 0},
      {"123456789", std::vector<uint8_t>(nine.begin(), nine.end()), 0xE3069283},
      {"32 zeros", Sequence(32, 0, 0), 0x8A9136AA},
      {"32 x FF", Sequence(32, 0xFF, 0), 0x62A8AB43},
      {"0 to 31", Sequence(32, 0, 1), 0x46DD794E},
      {"31 to 0", Sequence(32, 31, -1), 0x113FDB5C},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32c(0, c.bytes.data(), c.bytes.size()), c.crc) << c.name;
    // Both forms are held to the published value, since comparing them only with each other would
    // miss an error they share.
    EXPECT_EQ(Crc32cPortable(0, c.bytes.data(), c.bytes.size()), c.crc) << c.name;
  }
}

TEST(Crc32cTest, PiecesContinueAndBothFormsAgree) {
  std::mt19937 random(7);
  // The 16 spare bytes keep the furthest read inside the buffer: offset 7 plus length 4096 ends at
  // 4103 of 4112.
  std::vector<uint8_t> bytes(4096 + 16);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // Eight successive starts meet every alignment to an eight-byte word, wherever the vector's
  // storage begins.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 4096}) {
      const uint8_t* p = bytes.data() + offset;
      const uint32_t whole = Crc32c(0, p, length);
      ASSERT_EQ(Crc32cPortable(0, p, length), whole) << offset << " " << length;
      // Lengths 0 and 1 give an empty first piece; 1000 splits into 333 and 667, so the second
      // piece starts at another alignment.
      const size_t cut = length / 3;
      ASSERT_EQ(Crc32c(Crc32c(0, p, cut), p + cut, length - cut), whole) << offset << " " << length;
    }
  }
}

}  // namespace
}  // namespace dorvik::marl

#include "engine/storage/table_scramble.h"

#include <mutex>

namespace dorvik::marl {

namespace {

std::mutex& SeedsLock() {
  static std::mutex lock;
  return lock;
}
TScrambleSeeds& Seeds() {
  static TScrambleSeeds seeds;
  return seeds;
}

}  // namespace

void ScrambleBuffer(uint8_t* buffer, size_t length, uint8_t seed_a, uint8_t seed_b) {
  // The routine always counted in 16 bits: a multiple of 65,536 bytes runs zero times, and
  // existing files depend on it.
  if ((length & 0xFFFF) == 0) return;
  uint8_t low = seed_a;
  uint8_t high = seed_b;
  for (size_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<uint8_t>(buffer[i] ^ low ^ high);
    ++low;
    --high;
  }
}

TScrambleSeeds GetScrambleSeeds() {
  std::lock_guard<std::mutex> guard(SeedsLock());
  return Seeds();
}

void SetScrambleSeeds(const TScrambleSeeds& seeds) {
  std::lock_guard<std::mutex> guard(SeedsLock());
  Seeds() = seeds;
}

}  // namespace dorvik::marl

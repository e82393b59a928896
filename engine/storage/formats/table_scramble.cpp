/*
 * XOR-scrambles buffers with two running bytes and holds the process-wide seeds behind one lock.
 * Both seed pairs are checked before the lock is taken, and seeds are copied in and out whole, so
 * a reader never sees half of a change.
 */
#include "engine/storage/formats/table_scramble.h"

#include <mutex>

#include "engine/base/errors.h"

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

// Each step of the scramble changes b - a by 2, so odd stays odd and the XOR is never 0: seeds 1
// and 4 give 5, 1, 1, 5. Seeds 1 and 3 give 2, then 0.
bool ScrambleSeedPairChangesEveryByte(uint8_t a, uint8_t b) { return ((b - a) & 1) != 0; }

void SetScrambleSeeds(const TScrambleSeeds& seeds) {
  if (!ScrambleSeedPairChangesEveryByte(seeds.record_a, seeds.record_b) ||
      !ScrambleSeedPairChangesEveryByte(seeds.text_a, seeds.text_b)) {
    RaiseEngineError(MARL_OUTOFRANGE, "", "", "", "", "", "",
                     "A scramble seed pair whose bytes differ by an even number leaves bytes "
                     "unchanged");
  }
  std::lock_guard<std::mutex> guard(SeedsLock());
  Seeds() = seeds;
}

}  // namespace dorvik::marl

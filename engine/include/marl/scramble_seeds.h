#pragma once
// The seeds of the scramble that encrypted tables are stored with. Programs that share tables
// must use the same seeds: a program installs them from its settings at start, before any table
// opens. The scramble is obfuscation, not encryption; the table password decides whom the engine
// lets in.

#include <cstdint>

namespace dorvik::marl {

// The seed pairs of the table files: one for field descriptors, records and BLOB blocks, one for
// the description and password texts. One process-wide setting; changing it makes existing
// encrypted tables unreadable, so set it once, before any table opens.
//
// The two running bytes of a pair (a rising, b falling) cancel at byte i when a + i = b - i
// (mod 256): with an even difference b - a that happens twice in every 256 bytes and those
// bytes are stored as they are. A pair must differ by an odd number.
struct TScrambleSeeds {
  uint8_t record_a = 0x4D;
  uint8_t record_b = 0xA8;
  uint8_t text_a = 0x2B;
  uint8_t text_b = 0xD4;
};
// Whether the pair changes every byte of any scrambled length (b - a is odd).
bool ScrambleSeedPairChangesEveryByte(uint8_t a, uint8_t b);
TScrambleSeeds GetScrambleSeeds();
// Raises EMarlEngineError MARL_OUTOFRANGE, keeping the seeds as they were, when a pair would
// leave bytes unchanged (seeds read from settings are checked here).
void SetScrambleSeeds(const TScrambleSeeds& seeds);

}  // namespace dorvik::marl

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
struct TScrambleSeeds {
  uint8_t record_a = 0x4D;
  uint8_t record_b = 0xA7;
  uint8_t text_a = 0x2B;
  uint8_t text_b = 0xD3;
};
TScrambleSeeds GetScrambleSeeds();
void SetScrambleSeeds(const TScrambleSeeds& seeds);

}  // namespace dorvik::marl

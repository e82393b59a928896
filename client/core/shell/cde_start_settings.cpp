/*
 * Two start-up steps: one installs the display formats, the other lets stored settings replace the
 * engine's scramble seeds.
 */
#include "client/core/shell/cde_start_settings.h"

#include <string>

#include "engine/include/marl/scramble_seeds.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {

void InstallLocaleFormatSettings() { InstallDisplayFormats(true); }

void InstallEngineScrambleSeeds() {
  TRegIniFile reg;
  marl::TScrambleSeeds seeds = marl::GetScrambleSeeds();
  auto read = [&reg](const char* name, uint8_t& seed) {
    // The current seed is the default, so a missing entry changes nothing. A value that does not
    // fit a byte, such as 300, is ignored.
    int value = reg.ReadInteger("EngineOptions", name, seed);
    if (value >= 0 && value <= 255) seed = static_cast<uint8_t>(value);
  };
  read("RecordSeedA", seeds.record_a);
  read("RecordSeedB", seeds.record_b);
  read("TextSeedA", seeds.text_a);
  read("TextSeedB", seeds.text_b);
  marl::SetScrambleSeeds(seeds);
}

}  // namespace dorvik

// What the client installs at start for the layers below it: the user's number and date
// formats, and the engine's scramble seeds from the settings store.
#pragma once

#include "platform/ui/display_formats.h"

namespace dorvik {

// DefaultFormatSettings() := the user's locale with the installation's date and time formats,
// which the first start keeps in the settings store (InstallDisplayFormats).
void InstallLocaleFormatSettings();

// Sets the engine's scramble seeds from EngineOptions\RecordSeedA, RecordSeedB, TextSeedA and
// TextSeedB (0..255; a missing or bad value keeps the built-in seed). Requires: no table is open
// yet.
void InstallEngineScrambleSeeds();

}  // namespace dorvik

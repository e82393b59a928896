// What the client installs at start for the layers below it: the user's number and date
// formats, and the engine's scramble seeds from the settings store.
#pragma once

#include <QLocale>

#include "platform/rtl/format_settings.h"

namespace dorvik {

// The separators, date and time formats, names and currency layout of `locale` as the
// system's FormatSettings (the C locale gives US English). Separators the settings cannot hold
// as one byte fall back: '.' for decimals, ' ' for grouping.
FormatSettings FormatSettingsFromLocale(const QLocale& locale);

// DefaultFormatSettings() := the settings of the user's locale (QLocale::system()).
void InstallLocaleFormatSettings();

// Sets the engine's scramble seeds from EngineOptions\RecordSeedA, RecordSeedB, TextSeedA and
// TextSeedB (0..255; a missing or bad value keeps the built-in seed). Requires: no table is open
// yet.
void InstallEngineScrambleSeeds();

}  // namespace dorvik

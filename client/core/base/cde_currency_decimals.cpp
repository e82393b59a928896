/*
 * Keeps one count of live holds and works out the shared currency decimals from it and the stored
 * setting.
 */
#include "client/core/base/cde_currency_decimals.h"

#include "platform/rtl/format_settings.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {

namespace {

// Everything runs on the GUI thread.
int hold_count = 0;

}  // namespace

void ApplyClientCurrencyDecimals() {
  const bool whole =
      hold_count > 0 || TRegIniFile().ReadBool("RunningOptions", "UseWholeNumbers", false);
  DefaultFormatSettings().CurrencyDecimals = whole ? 0 : 2;
}

TWholeAmountsHold::TWholeAmountsHold() {
  ++hold_count;
  ApplyClientCurrencyDecimals();
}

TWholeAmountsHold::~TWholeAmountsHold() {
  // Lowered before the rule is applied: with two holds alive, ending one leaves 1 and the decimals
  // stay 0.
  --hold_count;
  ApplyClientCurrencyDecimals();
}

bool WholeAmountsHeld() { return hold_count > 0; }

}  // namespace dorvik

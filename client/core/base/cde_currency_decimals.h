// The client's currency decimals (DefaultFormatSettings().CurrencyDecimals): 0 while whole
// amounts are held or RunningOptions\UseWholeNumbers is set, else 2. The forecast window holds
// whole amounts from its creation to its close; a window that sets the decimals when it opens
// (the price list) goes through ApplyClientCurrencyDecimals, so it cannot put 2 back meanwhile.
#pragma once

namespace dorvik {

// Sets the decimals by the rule above.
void ApplyClientCurrencyDecimals();

// Holds whole amounts (0 decimals) for its lifetime; holds nest. The constructor and the
// destructor both apply the rule.
class TWholeAmountsHold {
 public:
  TWholeAmountsHold();
  ~TWholeAmountsHold();
  TWholeAmountsHold(const TWholeAmountsHold&) = delete;
  TWholeAmountsHold& operator=(const TWholeAmountsHold&) = delete;
};

// Whether a TWholeAmountsHold is alive.
bool WholeAmountsHeld();

}  // namespace dorvik

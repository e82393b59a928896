// The price list in the window registry: TfrmProducts ("Price List"), the currencies
// TfrmCurrency and the product picker TfrmProductSelection.
#pragma once

namespace dorvik {

void RegisterProductWindows();

}  // namespace dorvik

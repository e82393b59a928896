// The windows of the sales folder in the window registry: TfrmQuotations (replacing the main
// window's stand-in) and the four quotation pickers; TfrmProducts ("Price List") and TfrmCurrency,
// replacing the main window's stand-ins, and the product picker TfrmProductSelection.
#pragma once

namespace dorvik {

void RegisterSalesWindows();

}  // namespace dorvik

// The windows of the sales folder in the window registry: TfrmQuotations (replacing the main
// window's stand-in) and the four quotation pickers.
#pragma once

namespace dorvik {

void RegisterSalesWindows();

}  // namespace dorvik

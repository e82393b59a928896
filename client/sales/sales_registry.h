// The windows of the sales folder in the window registry: TfrmQuotations (replacing the main
// window's stand-in) and the four quotation pickers; TfrmProducts ("Price List") and TfrmCurrency,
// replacing the main window's stand-ins, the product picker TfrmProductSelection, and the two
// install-base capture dialogs TfrmInstallBasePOInfo and TfrmExistingInstallBaseItems, and the
// sales-meeting report type dialog TdlgOpportunityReportType, and TfrmSmallProjects (replacing its
// stand-in).
#pragma once

namespace dorvik {

void RegisterSalesWindows();

}  // namespace dorvik

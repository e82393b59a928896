// The quotations in the window registry: TfrmQuotations, its configuration screen
// TfrmQuoteConfigScreen and the quotation pickers TfrmViewQuotes, TfrmQuotesAccountSelection,
// TfrmQuotesContactSelection and TfrmLinkToProject.
#pragma once

namespace dorvik {

void RegisterQuoteWindows();

}  // namespace dorvik

// The quotations in the window registry: TfrmQuotations, its configuration screen
// TfrmQuoteConfigScreen and the quotation pickers TfrmViewQuotes, TfrmQuotesAccountSelection,
// TfrmQuotesContactSelection and TfrmLinkToProject; and the quotation totals as the data module's
// rule after a posted line (quote_totals.h).
#pragma once

namespace dorvik {

void RegisterQuoteWindows();

}  // namespace dorvik

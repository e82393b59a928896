/*
 * Sets the totals rule in the data module and enters a factory under the class name of the
 * quotation windows, so that a window can be built from its name.
 */
#include "client/sales/quotes/quotes_registry.h"

#include "client/sales/quotes/frm_quotations.h"
#include "client/sales/quotes/frm_quote_config_screen.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/quotes/quote_totals.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterQuoteWindows() {
  InstallQuotationTotals();
  // The factory runs when a window is asked for, not here, and passes the owner on; the string is
  // not checked against the class after new.
  RegisterFormClass("TfrmQuotations", [](QWidget* owner) { return new TfrmQuotations(owner); });
  RegisterFormClass("TfrmViewQuotes", [](QWidget* owner) { return new TfrmViewQuotes(owner); });
  RegisterFormClass("TfrmQuotesAccountSelection",
                    [](QWidget* owner) { return new TfrmQuotesAccountSelection(owner); });
  RegisterFormClass("TfrmQuotesContactSelection",
                    [](QWidget* owner) { return new TfrmQuotesContactSelection(owner); });
  RegisterFormClass("TfrmLinkToProject",
                    [](QWidget* owner) { return new TfrmLinkToProject(owner); });
  RegisterFormClass("TfrmQuoteConfigScreen",
                    [](QWidget* owner) { return new TfrmQuoteConfigScreen(owner); });
}

}  // namespace dorvik

/*
 * Enters the windows of the sales area in the form registry, pairing a class name with a factory
 * that builds the window for the given owner. Nothing is created here, since the factories run
 * when a window is asked for by name. Unlike RegisterQuoteWindows, it installs no rule for the
 * quotation totals.
 */
#include "client/sales/sales_registry.h"

#include "client/core/frm_install_base_dialogs.h"
#include "client/sales/dlg_opportunity_report_type.h"
#include "client/sales/frm_currency.h"
#include "client/sales/frm_product_selection.h"
#include "client/sales/frm_products.h"
#include "client/sales/frm_quotations.h"
#include "client/sales/frm_quote_config_screen.h"
#include "client/sales/frm_quote_pickers.h"
#include "client/sales/frm_small_projects.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterSalesWindows() {
  // The quotation window, its pickers and its configuration screen are registered under the same
  // names by RegisterQuoteWindows, so a renamed class has to be changed in both functions.
  RegisterFormClass("TfrmQuotations", [](QWidget* owner) { return new TfrmQuotations(owner); });
  RegisterFormClass("TfrmViewQuotes", [](QWidget* owner) { return new TfrmViewQuotes(owner); });
  RegisterFormClass("TfrmQuotesAccountSelection",
                    [](QWidget* owner) { return new TfrmQuotesAccountSelection(owner); });
  RegisterFormClass("TfrmQuotesContactSelection",
                    [](QWidget* owner) { return new TfrmQuotesContactSelection(owner); });
  RegisterFormClass("TfrmLinkToProject",
                    [](QWidget* owner) { return new TfrmLinkToProject(owner); });
  RegisterFormClass("TfrmProducts", [](QWidget* owner) { return new TfrmProducts(owner); });
  RegisterFormClass("TfrmCurrency", [](QWidget* owner) { return new TfrmCurrency(owner); });
  RegisterFormClass("TfrmProductSelection",
                    [](QWidget* owner) { return new TfrmProductSelection(owner); });
  // The two install-base dialogs are declared in a client/core header, although their names are
  // entered with the sales windows.
  RegisterFormClass("TfrmInstallBasePOInfo",
                    [](QWidget* owner) { return new TfrmInstallBasePOInfo(owner); });
  RegisterFormClass("TfrmExistingInstallBaseItems",
                    [](QWidget* owner) { return new TfrmExistingInstallBaseItems(owner); });
  RegisterFormClass("TfrmQuoteConfigScreen",
                    [](QWidget* owner) { return new TfrmQuoteConfigScreen(owner); });
  RegisterFormClass("TdlgOpportunityReportType",
                    [](QWidget* owner) { return new TdlgOpportunityReportType(owner); });
  RegisterFormClass("TfrmSmallProjects",
                    [](QWidget* owner) { return new TfrmSmallProjects(owner); });
}

}  // namespace dorvik

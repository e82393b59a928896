/*
 * Ties the dialog's class name to a factory that creates it with the owner it is given.
 */
#include "client/sales/shared/sales_registry.h"

#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterSalesWindows() {
  RegisterFormClass("TdlgOpportunityReportType",
                    [](QWidget* owner) { return new TdlgOpportunityReportType(owner); });
}

}  // namespace dorvik

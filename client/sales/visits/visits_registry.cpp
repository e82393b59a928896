/*
 * Maps two form class names to factories that construct the matching window with the given owner;
 * no window is built until its factory is called.
 */
#include "client/sales/visits/visits_registry.h"

#include "client/sales/visits/frm_visit_report.h"
#include "client/sales/visits/frm_visit_report_templates.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterVisitReportWindows() {
  RegisterFormClass("TfrmVisitReport", [](QWidget* owner) { return new TfrmVisitReport(owner); });
  RegisterFormClass("TfrmVisitReportTemplates",
                    [](QWidget* owner) { return new TfrmVisitReportTemplates(owner); });
}

}  // namespace dorvik

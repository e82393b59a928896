/*
 * Ties window class names to factory functions, so that a window can be created from its name as a
 * string. Each factory passes the owner it is given straight to the window's constructor.
 */
#include "client/sales/opportunities/opportunities_registry.h"

#include "client/sales/opportunities/dlg_opportunity_report_selection.h"
#include "client/sales/opportunities/frm_opportunities.h"
#include "client/sales/opportunities/frm_opportunity_details.h"
#include "client/sales/opportunities/frm_sales_meeting2.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// The strings must match what callers look up, as the test fixture does with "TfrmOpportunities".
// That fixture calls this in every SetUp, so registration repeats within one test process.
void RegisterOpportunityWindows() {
  RegisterFormClass("TfrmOpportunities",
                    [](QWidget* owner) { return new TfrmOpportunities(owner); });
  RegisterFormClass("TfrmSalesMeeting2",
                    [](QWidget* owner) { return new TfrmSalesMeeting2(owner); });
  RegisterFormClass("TdlgOpportunityReportSelection",
                    [](QWidget* owner) { return new TdlgOpportunityReportSelection(owner); });
  RegisterFormClass("TfrmOpportunityDetails",
                    [](QWidget* owner) { return new TfrmOpportunityDetails(owner); });
  RegisterFormClass("TfrmLostOpportunityDetails",
                    [](QWidget* owner) { return new TfrmLostOpportunityDetails(owner); });
}

}  // namespace dorvik

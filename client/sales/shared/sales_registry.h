// What the sales rooms share in the window registry: the sales-meeting report type dialog
// TdlgOpportunityReportType.
#pragma once

namespace dorvik {

void RegisterSalesWindows();

}  // namespace dorvik

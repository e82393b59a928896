// The sales plan report "ppPlanReport": the lines of a year through the pipeline "Plan" (the
// plan window's dsPlan). The built-in layout: landscape Letter with 6.35 mm margins, a page
// header with the title "Plan Report for - " and the column titles, one detail line per plan
// line. A template (Data/PlanReport.rtm) replaces the layout; its title label is ppPlanTitle.
#pragma once

#include <string>

#include "platform/db/data_source.h"
#include "platform/office/reports/report.h"

namespace dorvik {

// Adds the pipeline "Plan" over `plan` and lays out the built-in report.
void BuildPlanReport(TReport& report, TDataSource& plan);

// The template's title: "Sales Plan - <year>".
std::string PlanReportTitle(int year);

}  // namespace dorvik

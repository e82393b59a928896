// RepProject: the printout of one project, "Project Report": the current project's 24 labelled
// values, a footer with the print date, time and page number, on Letter paper with 6.35 mm
// margins. It has no master pipeline: the detail band prints once, from the current row of the
// "Projects" pipeline, which never moves the dataset.
#pragma once

#include <array>
#include <string_view>

#include "platform/db/data_source.h"
#include "platform/office/reports/report.h"

namespace dorvik {

// The printed fields of a project with their labels, in print order.
struct TProjectReportField {
  std::string_view field, label;
};
extern const std::array<TProjectReportField, 24> kProjectReportFields;

// Lays out `report` (named "RepProject") over `projects`, the window's source on cdsProjects.
void BuildRepProject(TReport& report, TDataSource& projects);

}  // namespace dorvik

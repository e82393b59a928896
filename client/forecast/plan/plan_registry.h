// The sales plan in the window registry: the plan window TfrmMainPlan, the plan year
// TfrmPlanYearSelect, and the project pickers TdlgExistingProjects and TfrmForecastProjectParts.
#pragma once

namespace dorvik {

void RegisterPlanWindows();

}  // namespace dorvik

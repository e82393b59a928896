/*
 * Registers the plan's windows under their class names, each with a function that builds one on
 * demand.
 */
#include "client/forecast/plan/plan_registry.h"

#include "client/forecast/plan/dlg_existing_projects.h"
#include "client/forecast/plan/frm_main_plan.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterPlanWindows() {
  // Each function captures nothing and returns a new window for the owner it is given, so calls
  // never share an instance.
  RegisterFormClass("TfrmMainPlan", [](QWidget* owner) { return new TfrmMainPlan(owner); });
  RegisterFormClass("TfrmPlanYearSelect",
                    [](QWidget* owner) { return new TfrmPlanYearSelect(owner); });
  RegisterFormClass("TdlgExistingProjects",
                    [](QWidget* owner) { return new TdlgExistingProjects(owner); });
  RegisterFormClass("TfrmForecastProjectParts",
                    [](QWidget* owner) { return new TfrmForecastProjectParts(owner); });
}

}  // namespace dorvik

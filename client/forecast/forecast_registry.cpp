/*
 * Links the class names of the forecast windows to functions that create them, so that code
 * elsewhere can open a window by its name without including its header. Each function makes a new
 * window with the owner it is given, and nothing is shared between two windows opened under one
 * name.
 */
#include "client/forecast/forecast_registry.h"

#include "client/forecast/dlg_choose_db_type.h"
#include "client/forecast/frm_db_selection.h"
#include "client/forecast/dlg_existing_projects.h"
#include "client/forecast/frm_edit_forecast_text.h"
#include "client/forecast/frm_forecast_export.h"
#include "client/forecast/frm_forecast_tracker.h"
#include "client/forecast/frm_main_forecast.h"
#include "client/forecast/frm_main_plan.h"
#include "client/forecast/frm_plan_dialogs.h"
#include "client/forecast/frm_user_pickers.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Must run before one of these windows is asked for by name. No window is created here: a
// constructor runs only once its lambda is called, so the data module that the user and region
// pickers hold a reference to is not needed yet.
void RegisterForecastWindows() {
  // The name is plain text that the compiler cannot check against the class, so renaming a class
  // means changing its string and the callers that use it.
  RegisterFormClass("TfrmMainForecast",
                    [](QWidget* owner) { return new TfrmMainForecast(owner); });
  RegisterFormClass("TfrmEditForecastText",
                    [](QWidget* owner) { return new TfrmEditForecastText(owner); });
  // The forecast window opens the tracker by name and hands its inputs over as properties.
  RegisterFormClass("TfrmForecastTracker",
                    [](QWidget* owner) { return new TfrmForecastTracker(owner); });
  RegisterFormClass("TfrmForecastExport",
                    [](QWidget* owner) { return new TfrmForecastExport(owner); });
  RegisterFormClass("TdlgChooseDBType",
                    [](QWidget* owner) { return new TdlgChooseDBType(owner); });
  RegisterFormClass("TfrmDBSelection", [](QWidget* owner) { return new TfrmDBSelection(owner); });
  RegisterFormClass("TfrmMainPlan", [](QWidget* owner) { return new TfrmMainPlan(owner); });
  RegisterFormClass("TfrmPlanYearSelect",
                    [](QWidget* owner) { return new TfrmPlanYearSelect(owner); });
  RegisterFormClass("TdlgExistingProjects",
                    [](QWidget* owner) { return new TdlgExistingProjects(owner); });
  RegisterFormClass("TfrmForecastProjectParts",
                    [](QWidget* owner) { return new TfrmForecastProjectParts(owner); });
  // The Outlook import of the main window, and the manager views, open these by name.
  RegisterFormClass("TfrmSelectRegion", [](QWidget* owner) { return new TfrmSelectRegion(owner); });
  RegisterFormClass("TfrmGetFromUserList",
                    [](QWidget* owner) { return new TfrmGetFromUserList(owner); });
  RegisterFormClass("TfrmSelectUsers", [](QWidget* owner) { return new TfrmSelectUsers(owner); });
}

}  // namespace dorvik

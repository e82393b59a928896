#include "client/forecast/forecast/forecast_registry.h"

#include "client/forecast/forecast/frm_edit_forecast_text.h"
#include "client/forecast/forecast/frm_forecast_export.h"
#include "client/forecast/forecast/frm_forecast_tracker.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterForecastWindows() {
  RegisterFormClass("TfrmMainForecast", [](QWidget* owner) { return new TfrmMainForecast(owner); });
  RegisterFormClass("TfrmEditForecastText",
                    [](QWidget* owner) { return new TfrmEditForecastText(owner); });
  // The forecast window opens the tracker by name and hands its inputs over as properties.
  RegisterFormClass("TfrmForecastTracker",
                    [](QWidget* owner) { return new TfrmForecastTracker(owner); });
  RegisterFormClass("TfrmForecastExport",
                    [](QWidget* owner) { return new TfrmForecastExport(owner); });
  // The Outlook import of the main window, and the manager views, open these by name.
  RegisterFormClass("TfrmSelectRegion", [](QWidget* owner) { return new TfrmSelectRegion(owner); });
  RegisterFormClass("TfrmGetFromUserList",
                    [](QWidget* owner) { return new TfrmGetFromUserList(owner); });
  RegisterFormClass("TfrmSelectUsers", [](QWidget* owner) { return new TfrmSelectUsers(owner); });
}

}  // namespace dorvik

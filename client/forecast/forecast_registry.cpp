#include "client/forecast/forecast_registry.h"

#include "client/forecast/dlg_choose_db_type.h"
#include "client/forecast/frm_db_selection.h"
#include "client/forecast/frm_main_forecast.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterForecastWindows() {
  RegisterFormClass("TfrmMainForecast",
                    [](QWidget* owner) { return new TfrmMainForecast(owner); });
  RegisterFormClass("TdlgChooseDBType",
                    [](QWidget* owner) { return new TdlgChooseDBType(owner); });
  RegisterFormClass("TfrmDBSelection", [](QWidget* owner) { return new TfrmDBSelection(owner); });
}

}  // namespace dorvik

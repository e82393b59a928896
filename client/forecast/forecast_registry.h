// The windows of the forecast folder in the window registry: TfrmMainForecast (replacing the
// main window's stand-in), its store dialogs TdlgChooseDBType and TfrmDBSelection, and the
// item tracker TfrmForecastTracker the forecast window opens by name.
#pragma once

namespace dorvik {

void RegisterForecastWindows();

}  // namespace dorvik

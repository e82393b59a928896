// The windows of the forecast folder in the window registry: TfrmMainForecast (replacing the
// main window's stand-in), and its store dialogs TdlgChooseDBType and TfrmDBSelection.
#pragma once

namespace dorvik {

void RegisterForecastWindows();

}  // namespace dorvik

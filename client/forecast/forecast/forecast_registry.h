// The forecast's windows in the window registry: TfrmMainForecast, the item text editor
// TfrmEditForecastText, the item tracker TfrmForecastTracker the forecast window opens by name,
// the export TfrmForecastExport, and the user and region pickers TfrmSelectRegion,
// TfrmGetFromUserList and TfrmSelectUsers.
#pragma once

namespace dorvik {

void RegisterForecastWindows();

}  // namespace dorvik

// The diary's windows in the window registry: TfrmMainDiary, TfrmSetDiaryEvent, the day's events
// list, the event lists and view the account and contact windows open, and the preferences.
#pragma once

namespace dorvik {

void RegisterDiaryWindows();

}  // namespace dorvik

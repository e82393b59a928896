// The to-do windows in the window registry: TfrmToDoMain and the alert windows
// TfrmToDoPendingAlarm, TfrmToDoIncoming and TfrmActionsOutstanding that the data module's checks
// open.
#pragma once

namespace dorvik {

void RegisterToDoWindows();

}  // namespace dorvik

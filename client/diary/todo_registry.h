// The to-do windows in the window registry: TfrmToDoMain (replacing the main window's stand-in),
// the alert windows TfrmToDoPendingAlarm, TfrmToDoIncoming and TfrmActionsOutstanding that the
// data module's checks open, and the stand-in of TfrmToDoPendingDetails.
#pragma once

namespace dorvik {

void RegisterToDoWindows();

}  // namespace dorvik

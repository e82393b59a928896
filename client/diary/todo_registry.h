// The to-do windows in the window registry: TfrmToDoMain (replacing the main window's stand-in),
// the alert windows TfrmToDoPendingAlarm, TfrmToDoIncoming and TfrmActionsOutstanding that the
// data module's checks open, the In Tray (TfrmToDoPending2) with an item's details
// (TfrmToDoPendingDetails, TfrmPendingHistoryDetail) and edit (TfrmToDoItemEdit), the declined
// items' notice (TfrmDeclineToDo), the to-do events picker (TfrmSelectToDoEvents) and the past
// actions window (TfrmActions).
#pragma once

namespace dorvik {

void RegisterToDoWindows();

}  // namespace dorvik

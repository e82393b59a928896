// The In Tray's windows in the window registry: the In Tray (TfrmToDoPending2) with an item's
// details (TfrmToDoPendingDetails, TfrmPendingHistoryDetail) and edit (TfrmToDoItemEdit), the
// declined items' notice (TfrmDeclineToDo), the to-do events picker (TfrmSelectToDoEvents) and the
// past actions window (TfrmActions).
#pragma once

namespace dorvik {

void RegisterInTrayWindows();

}  // namespace dorvik

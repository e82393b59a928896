// The diary's windows in the window registry: TfrmMainDiary (replacing the main window's
// stand-in) and TfrmSetDiaryEvent, with the stand-ins of diary_seams.h for the windows that
// other modules will bring.
#pragma once

namespace dorvik {

void RegisterDiaryWindows();

}  // namespace dorvik

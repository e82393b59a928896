// The projects module in the window registry: TfrmProjectsMainForm2 (a new window at every
// opening), TdlgNewProject and TfrmProjectNotes.
#pragma once

namespace dorvik {

void RegisterProjectWindows();

}  // namespace dorvik

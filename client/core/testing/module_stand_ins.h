// Stand-ins for the module windows, for tests of the client's core that run without the modules:
// each registers under the class name the main window opens (TfrmAccounts, TfrmMailMerge, ...)
// only when that class has no factory, so a module's own registration replaces it. A module
// window's stand-in is a plain MDI child titled with the class name, the diary's a plain window,
// a dialog's a dialog with a Close button (modal result Cancel).
#pragma once

#include <string>
#include <vector>

namespace dorvik {

void RegisterModuleStandIns();
// The class names RegisterModuleStandIns covers.
const std::vector<std::string>& ModuleStandInClasses();

// Plain dialogs under the class names of the module windows the start-up opens
// (TfrmActionsOutstanding, TfrmToDoPendingAlarm), for each that has no factory yet: they say what
// the window would show.
void RegisterStandInForms();

}  // namespace dorvik

// The tools of the main window's menus: the search engine, the test query window, the import
// tool and the export utility.
#pragma once

namespace dorvik {

// Registers TfrmSearchScreen, TfrmTestQueryForm, TfrmImport and TfrmExport in the window
// registry.
void RegisterToolWindows();

}  // namespace dorvik

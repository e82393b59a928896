// Every window the client can open by its class name: the modules' windows and the dialogs the
// core opens.
#pragma once

namespace dorvik {

// Fills the window registry. Called once by the program before its data module is made (and by
// the tests that walk the whole client).
void RegisterAllWindows();

}  // namespace dorvik

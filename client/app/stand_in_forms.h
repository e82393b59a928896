// Plain windows registered under the class names of module windows the start-up opens, until
// the modules that own them register their own.
#pragma once

namespace dorvik {

// Registers a stand-in for each such class that has no factory yet.
void RegisterStandInForms();

}  // namespace dorvik

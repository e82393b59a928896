// The private forecast stores in the window registry: the store kind dialog TdlgChooseDBType and
// the store dialog TfrmDBSelection.
#pragma once

namespace dorvik {

void RegisterStoreWindows();

}  // namespace dorvik

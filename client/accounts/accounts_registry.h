// The windows of the accounts folder in the window registry: TfrmAccounts (replacing the main
// window's stand-in), TfrmAccountDetails and TfrmContactDetails.
#pragma once

namespace dorvik {

void RegisterAccountWindows();

}  // namespace dorvik

// The windows of the accounts folder in the window registry: TfrmAccounts (replacing the main
// window's stand-in), TfrmAccountDetails, TfrmContactDetails and TfrmEmployees (replacing its
// stand-in).
#pragma once

namespace dorvik {

void RegisterAccountWindows();

}  // namespace dorvik

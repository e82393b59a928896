// The account window and the account and contact detail views in the window registry:
// TfrmAccounts, TfrmAccountDetails and TfrmContactDetails.
#pragma once

namespace dorvik {

void RegisterAccountWindows();

}  // namespace dorvik

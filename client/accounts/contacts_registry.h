// The contact window and the small pickers and editors of the accounts folder in the window
// registry: TfrmContacts, TfrmPickList, TfrmEmpSearch, TfrmEmpDetails, TfrmSelectSingleContact,
// TfrmNotePad, TfrmHelpfullHint and TfrmEMailMessage (each replacing a stand-in).
#pragma once

namespace dorvik {

void RegisterContactWindows();

}  // namespace dorvik

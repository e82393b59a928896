// The contact window and the contact picker in the window registry: TfrmContacts and
// TfrmSelectSingleContact.
#pragma once

namespace dorvik {

void RegisterContactWindows();

}  // namespace dorvik

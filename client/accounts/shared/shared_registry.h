// The small windows every room of the accounts module opens, in the window registry: the pick
// list editor TfrmPickList, the note pad TfrmNotePad and the hint TfrmHelpfullHint.
#pragma once

namespace dorvik {

void RegisterSharedWindows();

}  // namespace dorvik

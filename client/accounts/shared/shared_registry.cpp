/*
 * Ties three class names to factories, each of which builds its window for the owner passed in, so
 * that the form registry can make one from the name alone.
 */
#include "client/accounts/shared/shared_registry.h"

#include "client/accounts/shared/frm_helpfull_hint.h"
#include "client/accounts/shared/frm_note_pad.h"
#include "client/accounts/shared/frm_pick_list.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterSharedWindows() {
  RegisterFormClass("TfrmPickList", [](QWidget* owner) { return new TfrmPickList(owner); });
  RegisterFormClass("TfrmNotePad", [](QWidget* owner) { return new TfrmNotePad(owner); });
  RegisterFormClass("TfrmHelpfullHint", [](QWidget* owner) { return new TfrmHelpfullHint(owner); });
}

}  // namespace dorvik

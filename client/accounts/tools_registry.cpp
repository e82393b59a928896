/*
 * Registers factories for the search and test query windows under their class names, each creating
 * its window with the given owner.
 */
#include "client/accounts/tools_registry.h"

#include "client/accounts/frm_search_screen.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterToolWindows() {
  RegisterFormClass("TfrmSearchScreen", [](QWidget* owner) { return new TfrmSearchScreen(owner); });
  RegisterFormClass("TfrmTestQueryForm",
                    [](QWidget* owner) { return new TfrmTestQueryForm(owner); });
}

}  // namespace dorvik

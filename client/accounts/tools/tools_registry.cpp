/*
 * Ties the names of the four tool windows to factories, so that a window can be created through
 * the form registry by name. Each factory passes the owner on and returns a new window.
 */
#include "client/accounts/tools/tools_registry.h"

#include "client/accounts/tools/frm_export.h"
#include "client/accounts/tools/frm_import.h"
#include "client/accounts/tools/frm_search_screen.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterToolWindows() {
  RegisterFormClass("TfrmSearchScreen", [](QWidget* owner) { return new TfrmSearchScreen(owner); });
  RegisterFormClass("TfrmTestQueryForm",
                    [](QWidget* owner) { return new TfrmTestQueryForm(owner); });
  RegisterFormClass("TfrmImport", [](QWidget* owner) { return new TfrmImport(owner); });
  RegisterFormClass("TfrmExport", [](QWidget* owner) { return new TfrmExport(owner); });
}

}  // namespace dorvik

/*
 * Registers factories under the two dialogs' class names, so that the form registry can create
 * them by name; the given owner is passed on.
 */
#include "client/forecast/stores/stores_registry.h"

#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterStoreWindows() {
  RegisterFormClass("TdlgChooseDBType", [](QWidget* owner) { return new TdlgChooseDBType(owner); });
  RegisterFormClass("TfrmDBSelection", [](QWidget* owner) { return new TfrmDBSelection(owner); });
}

}  // namespace dorvik

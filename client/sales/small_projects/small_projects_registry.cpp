/*
 * Ties the class name "TfrmSmallProjects" to a factory, letting the window registry make the
 * window for an owner.
 */
#include "client/sales/small_projects/small_projects_registry.h"

#include "client/sales/small_projects/frm_small_projects.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterSmallProjectWindows() {
  RegisterFormClass("TfrmSmallProjects",
                    [](QWidget* owner) { return new TfrmSmallProjects(owner); });
}

}  // namespace dorvik

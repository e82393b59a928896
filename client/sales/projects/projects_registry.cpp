/*
 * Pairs three window class names with functions that each build a new window of that class for the
 * given owner, so one call makes the module's windows available by name.
 */
#include "client/sales/projects/projects_registry.h"

#include "client/sales/projects/dlg_new_project.h"
#include "client/sales/projects/frm_project_notes.h"
#include "client/sales/projects/frm_projects_main_form2.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterProjectWindows() {
  RegisterFormClass("TfrmProjectsMainForm2",
                    [](QWidget* owner) { return new TfrmProjectsMainForm2(owner); });
  RegisterFormClass("TdlgNewProject", [](QWidget* owner) { return new TdlgNewProject(owner); });
  RegisterFormClass("TfrmProjectNotes", [](QWidget* owner) { return new TfrmProjectNotes(owner); });
}

}  // namespace dorvik

/*
 * Ties the class names of the to-do windows to functions that build them, so that a window can be
 * created from its name alone.
 */
#include "client/diary/todo/todo_registry.h"

#include "client/diary/todo/frm_todo_alerts.h"
#include "client/diary/todo/frm_todo_main.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Each name string must match what callers ask for; the compiler can't check it.
void RegisterToDoWindows() {
  RegisterFormClass("TfrmToDoMain", [](QWidget* owner) { return new TfrmToDoMain(owner); });
  RegisterFormClass("TfrmToDoPendingAlarm",
                    [](QWidget* owner) { return new TfrmToDoPendingAlarm(owner); });
  RegisterFormClass("TfrmToDoIncoming", [](QWidget* owner) { return new TfrmToDoIncoming(owner); });
  RegisterFormClass("TfrmActionsOutstanding",
                    [](QWidget* owner) { return new TfrmActionsOutstanding(owner); });
}

}  // namespace dorvik

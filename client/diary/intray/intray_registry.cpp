/*
 * Ties the class name of each In Tray window to a factory, so that a window can be made from its
 * name alone. A factory allocates a new window for the owner it is given and returns the bare
 * pointer. The registration has to run before one of these windows is first asked for by name.
 */
#include "client/diary/intray/intray_registry.h"

#include "client/diary/intray/frm_decline_todo.h"
#include "client/diary/intray/frm_select_todo_events.h"
#include "client/diary/intray/frm_todo_item_edit.h"
#include "client/diary/intray/frm_todo_pending2.h"
#include "client/diary/intray/frm_todo_pending_details.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterInTrayWindows() {
  RegisterFormClass("TfrmToDoPending2", [](QWidget* owner) { return new TfrmToDoPending2(owner); });
  RegisterFormClass("TfrmToDoPendingDetails",
                    [](QWidget* owner) { return new TfrmToDoPendingDetails(owner); });
  RegisterFormClass("TfrmPendingHistoryDetail",
                    [](QWidget* owner) { return new TfrmPendingHistoryDetail(owner); });
  RegisterFormClass("TfrmToDoItemEdit", [](QWidget* owner) { return new TfrmToDoItemEdit(owner); });
  RegisterFormClass("TfrmDeclineToDo", [](QWidget* owner) { return new TfrmDeclineToDo(owner); });
  RegisterFormClass("TfrmSelectToDoEvents",
                    [](QWidget* owner) { return new TfrmSelectToDoEvents(owner); });
  // TfrmActions has no include under its own name; its declaration comes in through one of the
  // headers above.
  RegisterFormClass("TfrmActions", [](QWidget* owner) { return new TfrmActions(owner); });
}

}  // namespace dorvik

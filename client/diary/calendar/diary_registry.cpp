/*
 * Ties the class names of the diary's windows to functions that make them, so that an opener needs
 * only the name and an owner, not the window's header. Each call makes a new window. The names
 * must match what openers ask for, and RegisterDiaryWindows has to run before the first diary
 * window is opened by name.
 */
#include "client/diary/calendar/diary_registry.h"

#include "client/diary/calendar/diary_seams.h"
#include "client/diary/calendar/frm_diary_events_lists.h"
#include "client/diary/calendar/frm_diary_preferences.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterDiaryWindows() {
  RegisterFormClass("TfrmMainDiary", [](QWidget* owner) { return new TfrmMainDiary(owner); });
  RegisterFormClass("TfrmSetDiaryEvent",
                    [](QWidget* owner) { return new TfrmSetDiaryEvent(owner); });
  RegisterFormClass("TfrmDiaryDaysEvents",
                    [](QWidget* owner) { return new TfrmDiaryDaysEvents(owner); });
  RegisterFormClass("TfrmViewDiaryEvents",
                    [](QWidget* owner) { return new TfrmViewDiaryEvents(owner); });
  RegisterFormClass("TfrmViewDiaryEventMainProg",
                    [](QWidget* owner) { return new TfrmViewDiaryEventMainProg(owner); });
  RegisterFormClass("TfrmDiaryPreferences",
                    [](QWidget* owner) { return new TfrmDiaryPreferences(owner); });
}

}  // namespace dorvik

/*
 * Ties the class names of the diary's windows to small factories that make each window with new
 * for a given owner. RegisterDiaryWindows is the complete entry: it registers the main diary,
 * event and preference windows, then calls RegisterMeetingWindows for the rest. The factories are
 * only handed over here, not called.
 */
#include "client/diary/diary_registry.h"

#include "client/diary/diary_seams.h"
#include "client/diary/frm_diary_events_lists.h"
#include "client/diary/frm_diary_preferences.h"
#include "client/diary/frm_diary_permissions.h"
#include "client/diary/frm_main_diary.h"
#include "client/diary/frm_meeting_notices.h"
#include "client/diary/frm_new_meeting.h"
#include "client/diary/frm_receive_invite.h"
#include "client/diary/frm_set_diary_event.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// RegisterDiaryWindows calls this too, so a program that calls both registers these eight names
// twice.
void RegisterMeetingWindows() {
  // The name is a plain string that the compiler does not compare with the class in the lambda, so
  // renaming a window means changing both. The lambda captures nothing and can therefore be kept
  // and run at any later time.
  RegisterFormClass("TfrmNewMeeting", [](QWidget* owner) { return new TfrmNewMeeting(owner); });
  RegisterFormClass("TfrmReceiveInvite",
                    [](QWidget* owner) { return new TfrmReceiveInvite(owner); });
  RegisterFormClass("TfrmDeclineMeeting",
                    [](QWidget* owner) { return new TfrmDeclineMeeting(owner); });
  RegisterFormClass("TfrmDeletedMeetingDetails",
                    [](QWidget* owner) { return new TfrmDeletedMeetingDetails(owner); });
  RegisterFormClass("TfrmMeetingAttendees",
                    [](QWidget* owner) { return new TfrmMeetingAttendees(owner); });
  RegisterFormClass("TfrmCheckInvites",
                    [](QWidget* owner) { return new TfrmCheckInvites(owner); });
  RegisterFormClass("TfrmDiaryPermissions",
                    [](QWidget* owner) { return new TfrmDiaryPermissions(owner); });
  RegisterFormClass("TfrmOtherDiaries",
                    [](QWidget* owner) { return new TfrmOtherDiaries(owner); });
}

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
  RegisterMeetingWindows();
}

}  // namespace dorvik

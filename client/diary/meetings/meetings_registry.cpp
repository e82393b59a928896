/*
 * Ties the class names of the meeting and diary-sharing windows to factories, so that a window can
 * be opened knowing its name alone. Each factory builds a fresh window with new and passes on the
 * owner it is handed.
 */
#include "client/diary/meetings/meetings_registry.h"

#include "client/diary/meetings/frm_diary_permissions.h"
#include "client/diary/meetings/frm_meeting_notices.h"
#include "client/diary/meetings/frm_new_meeting.h"
#include "client/diary/meetings/frm_receive_invite.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Has to run before the first of these windows is opened by name. The names are plain strings, so
// the compiler does not notice when one differs from the spelling its opener uses.
void RegisterMeetingWindows() {
  RegisterFormClass("TfrmNewMeeting", [](QWidget* owner) { return new TfrmNewMeeting(owner); });
  RegisterFormClass("TfrmReceiveInvite",
                    [](QWidget* owner) { return new TfrmReceiveInvite(owner); });
  RegisterFormClass("TfrmDeclineMeeting",
                    [](QWidget* owner) { return new TfrmDeclineMeeting(owner); });
  RegisterFormClass("TfrmDeletedMeetingDetails",
                    [](QWidget* owner) { return new TfrmDeletedMeetingDetails(owner); });
  RegisterFormClass("TfrmMeetingAttendees",
                    [](QWidget* owner) { return new TfrmMeetingAttendees(owner); });
  RegisterFormClass("TfrmCheckInvites", [](QWidget* owner) { return new TfrmCheckInvites(owner); });
  RegisterFormClass("TfrmDiaryPermissions",
                    [](QWidget* owner) { return new TfrmDiaryPermissions(owner); });
  RegisterFormClass("TfrmOtherDiaries", [](QWidget* owner) { return new TfrmOtherDiaries(owner); });
}

}  // namespace dorvik

// The meeting windows in the window registry (TfrmNewMeeting, TfrmReceiveInvite,
// TfrmDeclineMeeting, TfrmDeletedMeetingDetails, TfrmMeetingAttendees, TfrmCheckInvites), which
// the diary window opens by class name (calendar/diary_seams.h), and the diary-sharing dialogs
// (TfrmDiaryPermissions, TfrmOtherDiaries).
#pragma once

namespace dorvik {

void RegisterMeetingWindows();

}  // namespace dorvik

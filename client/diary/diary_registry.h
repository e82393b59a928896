// The diary's windows in the window registry: TfrmMainDiary (replacing the main window's
// stand-in), TfrmSetDiaryEvent and the meeting and diary-sharing windows, with the stand-ins of
// diary_seams.h for the windows that are not in this version yet.
#pragma once

namespace dorvik {

void RegisterDiaryWindows();
// The meeting windows (TfrmNewMeeting, TfrmReceiveInvite, TfrmDeclineMeeting,
// TfrmDeletedMeetingDetails, TfrmMeetingAttendees, TfrmCheckInvites) and the diary-sharing
// dialogs (TfrmDiaryPermissions, TfrmOtherDiaries); part of RegisterDiaryWindows.
void RegisterMeetingWindows();

}  // namespace dorvik

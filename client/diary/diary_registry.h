// The diary's windows in the window registry: TfrmMainDiary (replacing the main window's
// stand-in), TfrmSetDiaryEvent, the day's events list, the event lists and view the account and
// contact windows open, the preferences, and the meeting and diary-sharing windows.
#pragma once

namespace dorvik {

void RegisterDiaryWindows();
// The meeting windows (TfrmNewMeeting, TfrmReceiveInvite, TfrmDeclineMeeting,
// TfrmDeletedMeetingDetails, TfrmMeetingAttendees, TfrmCheckInvites) and the diary-sharing
// dialogs (TfrmDiaryPermissions, TfrmOtherDiaries); part of RegisterDiaryWindows.
void RegisterMeetingWindows();

}  // namespace dorvik

// The windows the diary window opens through the window registry, and what each one is handed
// and hands back.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmMainDiary;

// "TfrmNewMeeting": invitations for a new meeting. mrOk keeps the meeting, anything else
// abandons it.
class TNewMeetingWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  std::string UniqueDiaryID;  // the organiser's ReminderID
  std::string DiaryOwner;
  std::string CreatorFullName;
  TDateTime MeetingDate = 0;
  int Duration = 0;
  std::string Title;
  TDateTime MeetingTime = 0;
  std::string Notes;
  std::string Location;
  bool NewDiaryEvent = false;
};

// "TfrmOtherDiaries": the choice of another user's diary. After mrOk: the user name chosen
// (empty when none) and the access granted, "Full" or "Part".
class TOtherDiariesWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  std::string OwnerName;
  std::string ChosenUserName;
  std::string Access;
};

// "TfrmDiaryPermissions": who may see the owner's diary.
class TDiaryPermissionsWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  std::string OwnerName;
};

// "TfrmMeetingAttendees": the attendees a withdrawn meeting was deleted for, as full names.
class TMeetingAttendeesWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  std::vector<std::string> Names;
};

// "TfrmDiaryDaysEvents": the events of one day, or every event from that day on. Hands back
// whether it deleted an event.
class TDiaryDaysEventsWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  TDateTime SelectedDate = 0;
  bool AllFromDate = false;
  bool DeleteDisabled = false;
  bool EventDeleted = false;
  TfrmMainDiary* Diary = nullptr;  // edits and deletes through it
};

// "TfrmCheckInvites" lists cdsGetDiaryInvites as the diary window left it; "TfrmDiaryPreferences"
// edits the Diary\Preferences values; both are plain forms to the diary.

}  // namespace dorvik

// TfrmNewMeeting ("New Meeting"): the organiser picks the users he invites to the meeting the
// diary window is about to save, and may still change its title, location and notes. Save
// writes one DiaryInvitations row per invitee and sends them to the server together; the diary
// window keeps the meeting only when the dialog ends with OK.
//
// Made through the window registry on the contract of TNewMeetingWindow (diary_seams.h): the
// diary window hands over the organiser's ReminderID (UniqueDiaryID), the diary's owner
// (DiaryOwner), the organiser's full name (CreatorFullName), the meeting's day, time, duration,
// title, notes and location, and holds the organiser's new Diary row in insert state in the data
// module's cdsDiary while the dialog is open. Requires: dmDbiSoloDorvik() exists while it lives.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

#include "client/diary/calendar/diary_seams.h"
#include "client/diary/meetings/user_lists.h"
#include "platform/ui/button.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmNewMeeting : public TNewMeetingWindow {
  Q_OBJECT

 public:
  // Builds the dialog and runs FormCreate.
  explicit TfrmNewMeeting(QWidget* owner = nullptr);
  ~TfrmNewMeeting() override;

  TUserList* list1 = nullptr;  // "Available Users"
  TUserList* List2 = nullptr;  // "Invited people"
  TUserListButtons Buttons;
  QLineEdit *txtLocation = nullptr, *txtSender = nullptr, *txtDate = nullptr, *txtTime = nullptr,
            *txtDuration = nullptr, *txtTitle = nullptr;
  QPlainTextEdit* memNotes = nullptr;
  TButton *cmdSave = nullptr, *cmdCancel = nullptr;
  std::unique_ptr<TUserListPair> Lists;

  // The users to choose from in the data module's cdsAllUsers: online the server's list, offline
  // the list saved at the last online log-on (Data/LocalData/AllUsers.cds) when there is one.
  void FormCreate();
  // On the first showing: list1 gets every user but the organiser as "FirstName Surname",
  // sorted ("Can't open this table at the moment\rTry again later" when the users cannot be
  // read), and the edits the values handed over.
  void FormShow();
  // "Save": without invitees a message and the dialog stays; otherwise SendMeetingInvitations,
  // and OK when they were sent.
  void cmdSaveClick();
  // Writes location, title and notes into the organiser's new Diary row, then one invitation per
  // List2 user, in list order, and sends them to the server in one apply. From then on for the
  // rest of the run a posted invitation is sent at once while online (the data module's
  // ApplyInvitationUpdatesOnline). When writing or sending fails, the error is shown, the
  // invitations not sent are taken back, and false comes back.
  bool SendMeetingInvitations();

 private:
  void SetupControls();
  TdmDbiSoloDorvik& dm_;
  bool shown_ = false;
};

}  // namespace dorvik

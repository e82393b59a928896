// TfrmReceiveInvite ("Meeting Invitation"): the invitee's side of a meeting invitation. It shows
// the user's unanswered invitations of the data module's cdsDiaryInvitations one at a time with
// his own diary events of the meeting's day, and lets him accept one (a Meeting event in his
// diary and its reminder row) or decline it with a reason (a DeclineMeeting row for the
// organiser).
//
// The data module's invitations check opens it without making it modal, one at a time. Raised by
// a timer, it stays on top and never takes the keyboard focus from what the user is typing; it
// frees itself when closed. Requires: dmDbiSoloDorvik() exists while it lives.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <string>

#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmReceiveInvite : public TForm {
  Q_OBJECT

 public:
  explicit TfrmReceiveInvite(QWidget* owner = nullptr);
  ~TfrmReceiveInvite() override;

  // ---- The current invitation ----
  TDBEdit *txtDateOfMeeting = nullptr, *txtTimeOfMeeting = nullptr, *txtLocation = nullptr,
          *txtTitle = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBMemo* memDecliningNotes = nullptr;  // "Reason For Declining Meeting", editable
  QLabel* lblDuration = nullptr;         // "Estimated Meeting Duration"
  TDBNavigator* navInvites = nullptr;    // "Navigate Invites"
  // ---- The organiser's event ----
  QLabel *lblSentBy = nullptr, *lblAccountName = nullptr, *lblContactName = nullptr;
  // ---- The user's events of that day ----
  TDBGrid* grdDayEvents = nullptr;
  TDBMemo* memEventNotes = nullptr;  // "Notes For Above Selected Diary Event"
  TButton *cmdAccept = nullptr, *cmdDecline = nullptr, *cmdClose = nullptr;

  TDataSource dsDiaryInvitations;
  TDataSource dsDiary;
  // The window's own look-ups of the organiser's event: the data module's shared query dataset
  // belongs to whichever window used it last.
  TRelayClientDataSet cdsOrganiserEvent;
  marl::TMarlTable tblDiaryAlerter;

  // "Sent By", "Account Name" and "Contact Name" from the organiser's event (empty when it is
  // gone or cannot be read).
  void ShowOrganiserDetails();
  // cdsDiary filtered to the current invitation's day; a failure leaves it as it was.
  void ShowDayEvents();
  // "Accept": the meeting into the user's diary at its start (moved on by whole minutes while
  // an event of his already has that identity, its StartTime as sent), the invitation answered,
  // its reminder row written. A failure says "Could not add this appointment to your diary" and
  // goes to the application's error report; before the invitation was answered it stays
  // offered.
  void AcceptInvitation();
  // "Decline": the invitation answered with the reason typed, and a DeclineMeeting row for the
  // organiser (a failure of that row is passed over).
  void DeclineInvitation();
  // After an answer: the invitations queried again; the window shows the now current one, or
  // closes when none is left.
  void NextInvitation();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  void InvitationChanged();
  void ShowDuration();
  TdmDbiSoloDorvik& dm_;
  std::string shown_invite_;
};

}  // namespace dorvik

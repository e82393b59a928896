// The small modal windows around a meeting's invitations:
//   TfrmDeclineMeeting ("Meeting Declined"): the organiser's notice that an invitee declined,
//     for the current row of the data module's cdsDeclineMeeting; closing it deletes that row.
//   TfrmDeletedMeetingDetails ("Deleted Meeting Details"): the invitee's notice that the
//     organiser cancelled a meeting he had accepted, over cdsGetDiaryInvites as the data
//     module's check left it; OK acknowledges it and shows the next one.
//   TfrmMeetingAttendees ("Attendees"): the invitees a cancelled meeting was withdrawn from
//     (TMeetingAttendeesWindow's Names, full names), filled by the diary window.
//   TfrmCheckInvites ("Check Invites"): the answers to one meeting, over cdsGetDiaryInvites as
//     the diary window selected it.
// Each is made through the window registry. Requires: dmDbiSoloDorvik() exists while it lives.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <string>

#include "client/diary/calendar/diary_seams.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmDeclineMeeting : public TForm {
  Q_OBJECT

 public:
  // Reads the invitation and the organiser's event of the current refusal (LoadDetails).
  explicit TfrmDeclineMeeting(QWidget* owner = nullptr);
  ~TfrmDeclineMeeting() override;

  QLabel* lblDeclinedBy = nullptr;  // "This Meeting Has Been Declined By <full name>"
  QPlainTextEdit *memOriginalNotes = nullptr, *memDecliningNotes = nullptr;
  QLineEdit *txtAccountName = nullptr, *txtContactName = nullptr, *txtLocation = nullptr,
            *txtMeetingDate = nullptr, *txtMeetingTime = nullptr;
  TButton* cmdClose = nullptr;
  // The window's own query (memos fetched with the rows): the data module's shared query
  // dataset belongs to whichever window used it last.
  TRelayClientDataSet cdsMeetingDetails;

  // The decliner's invitation joined with the organiser's event; any failure leaves the fields
  // empty.
  void LoadDetails();

 protected:
  // Deletes the refusal shown (a real delete, sent at once); a failure leaves it for the next
  // check.
  void DoClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmDeletedMeetingDetails : public TForm {
  Q_OBJECT

 public:
  explicit TfrmDeletedMeetingDetails(QWidget* owner = nullptr);
  ~TfrmDeletedMeetingDetails() override;

  QLabel* lblMessage = nullptr;
  TDBEdit *txtTitle = nullptr, *txtDateOfMeeting = nullptr, *txtTimeOfMeeting = nullptr,
          *txtLocation = nullptr;
  TDBMemo* memNotes = nullptr;
  TButton* cmdOK = nullptr;
  TDataSource dsGetDiaryInvites;

  // "OK": the current invitation's Status set to "OK" on the server in the transaction
  // "Acknowlege Meeting Deletion", the user's cancelled meetings queried again; the window stays
  // on the first one left, or closes.
  void AcknowledgeDeletion();

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmMeetingAttendees : public TMeetingAttendeesWindow {
  Q_OBJECT

 public:
  explicit TfrmMeetingAttendees(QWidget* owner = nullptr);
  ~TfrmMeetingAttendees() override;

  QListWidget* lstNames = nullptr;  // Names, sorted, when shown
  TButton* cmdClose = nullptr;
};

class TfrmCheckInvites : public TForm {
  Q_OBJECT

 public:
  explicit TfrmCheckInvites(QWidget* owner = nullptr);
  ~TfrmCheckInvites() override;

  TDBGrid* grdInvites = nullptr;
  TDBMemo* memDecliningNotes = nullptr;  // "Declining notes for selected user"
  TButton* cmdClose = nullptr;
  TDataSource dsGetDiaryInvites;

  // The text colour of a cell of the answer columns: blue for TRUE, red for FALSE; invalid (the
  // grid's own) for other columns.
  static QColor AnswerColour(const TColumn& column, const TField* field);

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

// TfrmSetDiaryEvent ("Diary Event"): the modal editor of one diary event. Its caller puts the
// current row of the data module's cdsDiary into insert or edit state, hands it the values below
// and posts or cancels the row after it closes; the editor edits the row through data-bound
// controls and, on OK, writes the fields it computes (Reminder, Duration, ImageIndex, BeforeTime,
// ReminderMinutes). It also links the event to an account and a contact.
//
// Messages have the caption "Dorvik Diary". Requires: dmDbiSoloDorvik() exists while the editor
// lives.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <string>

#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// A number box with up and down arrows (the arrow keys and the buttons step it between Min and
// Max) whose text the user may still type freely: the editor checks it on OK.
class TUpDownEdit : public QWidget {
  Q_OBJECT

 public:
  TUpDownEdit(int min, int max, int step, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  std::string Text() const { return edit_->text().toStdString(); }
  void SetText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }
  // One step up (+1) or down (-1), kept within the bounds; a text that is no number counts as 0.
  void Step(int direction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_ = nullptr;
  int min_, max_, step_;
};

class TfrmSetDiaryEvent : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSetDiaryEvent(QWidget* owner = nullptr);
  ~TfrmSetDiaryEvent() override;

  // ---- Handed over by the caller before showing ----
  bool NewEvent = false;
  int DurationToShow = 0;
  int ReminderMinutesToShow = 0;
  bool ChangesAllowed = true;
  // ---- Handed back ----
  bool InvitationWanted = false;

  // ---- Components ----
  TLocalPicklist* pckDiaryTitle = nullptr;
  TLocalPicklist* pckDiaryLocation = nullptr;
  QLabel* lblLocation = nullptr;
  TDBDateEdit* txtStartDate = nullptr;
  TDBEdit* txtStartTime = nullptr;
  QLabel* lblCreatedBy = nullptr;
  TDBEdit* txtCreatedBy = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBEdit* txtAccountName = nullptr;
  TDBEdit* txtContactName = nullptr;
  QToolButton* cmdGetAccount = nullptr;
  QToolButton* cmdGetContact = nullptr;
  TButton* cmdGetAccountDetails = nullptr;
  TButton* cmdGetContactDetails = nullptr;
  QGroupBox* grpEventType = nullptr;
  QRadioButton* rdoAlarm = nullptr;
  QRadioButton* rdoMeeting = nullptr;
  QRadioButton* rdoMailReminder = nullptr;
  QGroupBox* grpDuration = nullptr;
  TUpDownEdit* txtHours = nullptr;
  TUpDownEdit* txtMins = nullptr;
  QGroupBox* grpReminder = nullptr;
  TDBCheckBox* chkReminder = nullptr;
  QLineEdit* txtReminderMinutes = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsDiary;

  // ---- Operations ----
  void FormShow();
  // Shows or hides the location with the Meeting choice.
  void EventTypeClick();
  void txtReminderMinutesChange();
  // A key in the start date while changes are not allowed: the explanation, the text kept.
  // True when the key was refused.
  bool txtStartDateKeyDown();
  // The checks and writes of OK; the dialog stays open (modal result None) when one fails.
  void cmdOKClick();
  void cmdGetContactClick();
  void cmdGetAccountDetailsClick();
  void cmdGetContactDetailsClick();
  // Disables everything but the start date and time (a meeting opened by someone who may not
  // change it); the location stays shown.
  void LockForMeeting();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupControls();
  // Writes what the bound controls still hold into the row.
  void WritePendingEdits();
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik

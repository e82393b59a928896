// TfrmToDoRetieveData ("Collate To Do Data", captioned by the action type when shown): the modal
// dialog that completes a new to-do item after the entry window has put the data module's cdsToDo
// row into insert state with its account, contact, people and type. OK checks everything first,
// then writes the item, its entry in the assignee's diary and its recurring copies; Cancel leaves
// the row to the caller. TfrmToDoEndDate ("Recurring End Date ") asks the end of a recurrence.
//
// Messages have the caption "Dorvik". The data module's periodic timers are stopped while the
// dialog exists. Requires: dmDbiSoloDorvik() exists while the dialog lives.
#pragma once

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <optional>
#include <string>

#include "client/core/base/local_picklist.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;
struct TDiaryStarts;

// The first item's values that its recurring copies take over (texts cut to their field's
// length).
struct TRecurringEvent {
  TDateTime EventDate = 0;
  TDateTime EventTime = 0;
  std::string AccountNo, AccountName, ContactNo, ContactName, ActionFor, ActionType, CreatedBy,
      SendTo, Reference, Notes, PriorityUnit;
  bool Alarm = false;
  TDateTime AlarmDateTime = 0;
};

// "Recurring End Date ": a month calendar on today with OK and Cancel; it has no close box and
// any other way of closing it is refused with "You must select either OK or Cancel".
class TfrmToDoEndDate : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoEndDate(QWidget* owner = nullptr);
  QCalendarWidget* calEndDate = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDateTime ChosenDate() const;

 protected:
  bool CloseQuery() override;
};

class TfrmToDoRetieveData : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoRetieveData(QWidget* owner = nullptr);
  ~TfrmToDoRetieveData() override;

  // ---- Handed over before showing ----
  std::string ActionType;
  // ---- State ----
  int DiaryDuration = 0;
  std::optional<TDateTime> RecurrenceEndDate;
  TRecurringEvent RecurringEvent;

  // ---- Components ----
  QLabel* lblDate = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblEnteredBy = nullptr;
  QLabel* lblEnteredFor = nullptr;
  TLocalPicklist* pckReference = nullptr;
  TDBMemo* memNotes = nullptr;
  QLabel* lblToDoDate = nullptr;
  QDateEdit* DtpToDoDate = nullptr;
  QLabel* lblToDoTime = nullptr;
  QTimeEdit* dtpToDoTime = nullptr;
  QCheckBox* chkNoCompellingDate = nullptr;
  QCheckBox* chkAddTIme = nullptr;
  QCheckBox* chkCommitToDiary = nullptr;
  QGroupBox* grpDuration = nullptr;
  QLabel* lblHours = nullptr;
  QLabel* lblMins = nullptr;
  TUpDownEdit* txtHours = nullptr;
  TUpDownEdit* txtMins = nullptr;
  QGroupBox* grpRecurring = nullptr;
  QRadioButton *rdoOnce = nullptr, *rdoDaily = nullptr, *rdoWeekly = nullptr, *rdoMonthly = nullptr,
               *rdoQuarterly = nullptr, *rdoYearly = nullptr;
  QGroupBox* grpPriority = nullptr;
  QRadioButton *rdoHigh = nullptr, *rdoMedium = nullptr, *rdoLow = nullptr;
  QGroupBox* grpLeadTime = nullptr;
  QCheckBox* chkAlarm = nullptr;
  TUpDownEdit* txtLeadTime = nullptr;
  QComboBox* cboLeadTimeUnits = nullptr;
  TButton* cmdAddTimeStamp = nullptr;
  TButton* cmdOk = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsToDo;

  // ---- Operations ----
  void FormShow();
  void chkNoCompellingDateClick();
  void chkAddTImeClick();
  void chkAlarmClick();
  void chkCommitToDiaryClick();
  void cmdAddTimeStampClick();
  // The end-date dialog for a frequency just chosen.
  void AskRecurrenceEndDate();
  // The duration of the boxes; empty when invalid.
  std::optional<int> ReadDiaryDuration() const;
  // The refusal of the lead time in the dialog, or empty.
  std::string CheckLeadTime() const;
  static TDateTime AlarmTimeFromLeadTime(const std::string& unit, int value, TDateTime moment);
  // OK: the checks, then the writes; the dialog stays open (modal result None) while a check
  // fails or the item could not be saved.
  void SaveToDoItem();
  // The copies after the first item was posted, with their diary entries when the item is
  // committed to the diary: posted, then sent in one apply each; the first failure passes to the
  // caller, with what was not sent dropped.
  void ExpandRecurringToDo(char frequency);
  // Posts one copy (not sent) and, with `starts`, its diary entry.
  void AddRecurringToDoCopy(TDateTime day, TDiaryStarts* starts);

  // The action moment of the pickers (the date's day plus the time picker's time of day).
  TDateTime ActionDate() const;
  TDateTime ActionTime() const;
  char Frequency() const;

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  void SetDetailsEnabled(bool enabled);
  std::string LeadUnit() const;
  TdmDbiSoloDorvik& dm_;
  bool timers_resumed_ = false;
};

}  // namespace dorvik

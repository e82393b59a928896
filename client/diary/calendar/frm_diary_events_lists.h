// The small windows that show diary rows of the data module's cdsDiary: the day's events list
// the diary window opens (TfrmDiaryDaysEvents), the list of an account's or contact's events
// (TfrmViewDiaryEvents) and the read-only view of one event (TfrmViewDiaryEventMainProg).
// Requires: dmDbiSoloDorvik() exists while they live.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <string>

#include "client/diary/calendar/diary_seams.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// "Days Events": the events of SelectedDate, or every event from it on (AllFromDate), oldest
// first; an event opens in the editor, one selected event can be deleted. Editing and deleting
// go through the diary window handed over in Diary (without one both do nothing).
class TfrmDiaryDaysEvents : public TDiaryDaysEventsWindow {
  Q_OBJECT

 public:
  explicit TfrmDiaryDaysEvents(QWidget* owner = nullptr);

  TDBGrid* DbGrdDaysEvents = nullptr;
  TButton* cmdViewEvent = nullptr;
  TButton* cmdClose = nullptr;
  TButton* cmdDelete = nullptr;
  TDataSource dsDiary;

  // Filters and sorts cdsDiary for the date.
  void FormShow();
  void EditSelectedEvent();
  // Exactly one selected row: asks, deletes it with its alarm row and closes the list.
  void cmdDeleteClick();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

// The events its caller filtered into cdsDiary; Select hands back the current row's ReminderID
// (the property "ReminderID") and closes with OK. The caller points the one TDBGrid and the one
// TDBNavigator at its data source and sets the caption. The grid's columns are kept in
// Data/DBGrids/frmViewDiaryEvents.grd.
class TfrmViewDiaryEvents : public TForm {
  Q_OBJECT

 public:
  explicit TfrmViewDiaryEvents(QWidget* owner = nullptr);

  TDBGrid* dbGrdDiaryEvents = nullptr;
  TDBNavigator* dbNavDiaryEvents = nullptr;
  TButton* cmdSelect = nullptr;
  TButton* cmdClose = nullptr;
  std::string ReminderID;

  void cmdSelectClick();

 protected:
  void DoClose(TCloseAction& action) override;
};

// "Diary Event": the current row of cdsDiary, read-only; only Close works.
class TfrmViewDiaryEventMainProg : public TForm {
  Q_OBJECT

 public:
  explicit TfrmViewDiaryEventMainProg(QWidget* owner = nullptr);

  TDBEdit* txtTitle = nullptr;
  TDBEdit* txtStartDate = nullptr;
  TDBEdit* txtStartTime = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBEdit* cboDBAccountName = nullptr;
  TDBEdit* cboDBContactName = nullptr;
  TDBCheckBox* chkReminder = nullptr;
  QLineEdit* txtReminderMinutes = nullptr;
  QRadioButton *rdoAlarm = nullptr, *rdoMeeting = nullptr, *rdoMailReminder = nullptr;
  QLineEdit* txtHours = nullptr;
  QLineEdit* txtMins = nullptr;
  TButton* cmdOk = nullptr;
  TButton* cmdClose = nullptr;
  TDataSource dsDiary;

  // The duration, the event type and the reminder minutes of the current row.
  void FormShow();
};

}  // namespace dorvik

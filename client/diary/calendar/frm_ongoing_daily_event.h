// TfrmOnGoingDailyEvent: the modal dialog of the two ongoing commands of the diary window. It
// only collects and checks the values of a series; the diary window writes the rows
// (TfrmMainDiary::CreateOngoingDailyEvents / CreateOngoingWeeklyEvents). Messages have the
// caption "Dorvik Diary"; an input error keeps the dialog open.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <array>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TUpDownEdit;

// What "Create Event" hands back.
struct TOngoingEventValues {
  TDateTime start_date = 0;
  TDateTime finish_date = 0;
  TDateTime time_of_day = 0;
  int duration = 0;  // minutes
  std::string title;
  bool reminder = false;
  TDateTime before_time = 0;  // the reminder's time of day
  int reminder_minutes = 0;
  bool weekends = false;
  std::array<bool, 5> weekdays{true, true, true, true, true};  // Monday .. Friday
};

// The days a series takes, oldest first: from the start date through the finish date (none when
// the finish lies before the start). Daily: every day whose weekday box is ticked, Saturdays and
// Sundays only with `weekends`. Weekly: the start date and every seventh day after it.
std::vector<TDateTime> OngoingEventDays(const TOngoingEventValues& values, bool weekly);

class TfrmOnGoingDailyEvent : public TForm {
  Q_OBJECT

 public:
  // `weekly` gives the weekly command's caption and hides "Include Weekends".
  explicit TfrmOnGoingDailyEvent(bool weekly, QWidget* owner = nullptr);

  TOngoingEventValues Values;

  QDateEdit* txtEventStart = nullptr;
  QDateEdit* txtEventStop = nullptr;
  QLineEdit* txtTime = nullptr;
  QLineEdit* txtTitle = nullptr;
  TUpDownEdit* txtHours = nullptr;
  TUpDownEdit* txtMins = nullptr;
  QCheckBox* chkAllDayEvent = nullptr;
  QCheckBox* chkReminder = nullptr;
  QComboBox* cboRemindBefore = nullptr;
  QCheckBox* chkWeekends = nullptr;
  QCheckBox *chkMon = nullptr, *chkTues = nullptr, *chkWed = nullptr, *chkThurs = nullptr,
            *chkFri = nullptr;
  TButton* cmdSetupEvent = nullptr;
  TButton* cmdCancelEvent = nullptr;

  // The checks of "Create Event": fills Values and closes with OK, or shows what is wrong and
  // stays open.
  void cmdSetupEventClick();

 private:
  void SetupControls(bool weekly);
  // Runs the checks; false when one failed (its message shown).
  bool CheckValues();
};

}  // namespace dorvik

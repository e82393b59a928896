/*
 * Collects the settings of a repeating event in a modal dialog and turns them into the list of
 * days the series falls on. The create button runs the checks, and only when they pass does the
 * dialog close with OK and a filled Values. The caller then hands those values to
 * OngoingEventDays, which needs no dialog and works from the values alone. The same weekly flag
 * must be given to both, since it decides which controls are shown here and how the days are
 * stepped there.
 */
#include "client/diary/calendar/frm_ongoing_daily_event.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

std::string CurrentTimeText() { return FormatDateTime("hh:mm", Now()); }

}  // namespace

std::vector<TDateTime> OngoingEventDays(const TOngoingEventValues& values, bool weekly) {
  std::vector<TDateTime> days;
  // Both ends are cut to whole days, so a time of day in either date cannot drop the last day. A
  // weekly series from day 100 to day 114 gives 100, 107 and 114.
  const TDateTime finish = std::floor(values.finish_date);
  const int step = weekly ? 7 : 1;
  for (TDateTime day = std::floor(values.start_date); day <= finish; day += step) {
    if (!weekly) {
      const int weekday = DayOfTheWeek(day);  // 1 Monday .. 7 Sunday
      // Saturday (6) and Sunday (7) depend on the weekend flag alone; Wednesday (3) reads
      // weekdays[2]. Testing for the weekend first keeps the index within the five entries.
      if (weekday >= 6 ? !values.weekends : !values.weekdays[weekday - 1]) continue;
    }
    days.push_back(day);
  }
  return days;
}

TfrmOnGoingDailyEvent::TfrmOnGoingDailyEvent(bool weekly, QWidget* owner) : TForm(owner) {
  SetName("frmOnGoingDailyEvent");
  SetCaption(weekly ? "Ongoing weekly event" : "On Going Daily Event");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetupControls(weekly);
  // Runs when the dialog is shown, by which time SetupControls has created the title field.
  OnShow = [this] { txtTitle->setFocus(); };
}

void TfrmOnGoingDailyEvent::SetupControls(bool weekly) {
  QWidget* area = ClientArea();
  auto* grid = new QGridLayout(area);
  // Both dates start as today, so an untouched pair describes a series of at most one day.
  auto date_edit = [area](const char* name) {
    auto* edit = NewControl<QDateEdit>(area, name);
    edit->setCalendarPopup(true);
    edit->setDate(ToQDate(Today()));
    return edit;
  };
  auto label = [](QWidget* parent, const char* name, const char* text, QWidget* buddy) {
    auto* l = NewControl<QLabel>(parent, name, text);
    l->setBuddy(buddy);
    return l;
  };
  // The last widget placed on each grid row advances the counter, so a new control has to go
  // before that increment to share the row.
  int row = 0;
  txtEventStart = date_edit("txtEventStart");
  txtEventStop = date_edit("txtEventStop");
  grid->addWidget(label(area, "lblEventStart", "Start Date", txtEventStart), row, 0);
  grid->addWidget(txtEventStart, row, 1);
  grid->addWidget(label(area, "lblEventStop", "Finish Date", txtEventStop), row, 2);
  grid->addWidget(txtEventStop, row++, 3);
  txtTime = NewControl<QLineEdit>(area, "txtTime");
  txtTime->setText(QString::fromStdString(CurrentTimeText()));
  grid->addWidget(label(area, "lblTime", "Time of Event", txtTime), row, 0);
  grid->addWidget(txtTime, row++, 1);
  txtTitle = NewControl<QLineEdit>(area, "txtTitle");
  grid->addWidget(label(area, "lblTitle", "Event Title", txtTitle), row, 0);
  grid->addWidget(txtTitle, row++, 1, 1, 3);

  auto* duration = NewControl<QGroupBox>(area, "grpDuration", "Duration Of Event");
  auto* duration_row = new QHBoxLayout(duration);
  // The limits and the step govern the arrows only; typed text is read by CheckValues when the
  // event is created.
  txtHours = new TUpDownEdit(0, 24, 1, duration);
  txtHours->Edit()->setObjectName("txtHours");
  txtHours->SetText("0");
  txtMins = new TUpDownEdit(1, 59, 1, duration);
  txtMins->Edit()->setObjectName("txtMins");
  txtMins->SetText("15");
  duration_row->addWidget(label(duration, "lblHours", "Hours", txtHours->Edit()));
  duration_row->addWidget(txtHours);
  duration_row->addWidget(label(duration, "lblMins", "Mins", txtMins->Edit()));
  duration_row->addWidget(txtMins);
  grid->addWidget(duration, row, 0, 1, 2);
  chkAllDayEvent = NewControl<QCheckBox>(area, "chkAllDayEvent", "All Day Event");
  grid->addWidget(chkAllDayEvent, row++, 2, 1, 2);

  chkReminder = NewControl<QCheckBox>(area, "chkReminder", "Reminder Required");
  chkReminder->setChecked(true);
  cboRemindBefore = NewControl<QComboBox>(area, "cboRemindBefore");
  // Being editable, the box accepts leads that are not in the list, so CheckValues has to parse
  // its text as a number.
  cboRemindBefore->setEditable(true);
  for (const char* minutes : {"1", "2", "3", "4", "5", "10", "15", "20", "30", "45", "60"}) {
    cboRemindBefore->addItem(minutes);
  }
  cboRemindBefore->setCurrentText("5");
  grid->addWidget(chkReminder, row, 0);
  grid->addWidget(
      label(area, "lblRemindBefore", "Time in minutes before reminder is shown", cboRemindBefore),
      row, 1, 1, 2);
  grid->addWidget(cboRemindBefore, row++, 3);

  auto* days = NewControl<QGroupBox>(area, "grpDays", "Include/Exclude the following days");
  auto* days_row = new QHBoxLayout(days);
  chkWeekends = NewControl<QCheckBox>(days, "chkWeekends", "Include Weekends");
  // OngoingEventDays looks at the weekend flag only for a daily series, so the box would have no
  // effect on a weekly one.
  chkWeekends->setVisible(!weekly);
  days_row->addWidget(chkWeekends);
  // Pairs the address of each member pointer with its object name and caption, so one loop can
  // create the boxes and fill the members. The order here is the order on screen.
  const std::pair<QCheckBox**, std::pair<const char*, const char*>> boxes[] = {
      {&chkMon, {"chkMon", "Monday"}},
      {&chkTues, {"chkTues", "Tuesday"}},
      {&chkWed, {"chkWed", "Wednesday"}},
      {&chkThurs, {"chkThurs", "Thursday"}},
      {&chkFri, {"chkFri", "Friday"}}};
  for (const auto& [box, names] : boxes) {
    *box = NewControl<QCheckBox>(days, names.first, names.second);
    (*box)->setChecked(true);
    days_row->addWidget(*box);
  }
  grid->addWidget(days, row++, 0, 1, 4);

  cmdSetupEvent = NewControl<TButton>(area, "cmdSetupEvent", "Create Event");
  cmdSetupEvent->SetDefault(true);
  // This button gets no fixed modal result, unlike Cancel, because the outcome depends on the
  // checks.
  cmdSetupEvent->OnClick = [this] { cmdSetupEventClick(); };
  cmdCancelEvent = NewControl<TButton>(area, "cmdCancelEvent", "Cancel Event");
  cmdCancelEvent->SetCancel(true);
  cmdCancelEvent->SetModalResult(mrCancel);
  grid->addLayout(ButtonRow({cmdSetupEvent, cmdCancelEvent}), row, 0, 1, 4);
}

// mrNone keeps the modal dialog open, so the user can correct the entry that was refused.
void TfrmOnGoingDailyEvent::cmdSetupEventClick() { SetModalResult(CheckValues() ? mrOk : mrNone); }

// Works on a local copy and assigns it to Values as the last step, so a failed check leaves the
// earlier Values untouched. Checks run one at a time and the first failure ends the run with its
// own message.
bool TfrmOnGoingDailyEvent::CheckValues() {
  try {
    TOngoingEventValues values;
    TDateTime time = 0;
    // The time text is checked even for an all-day event, which does not use it. A bad entry is
    // replaced with the current time.
    if (!TryStrToTime(txtTime->text().toStdString(), time)) {
      Say("This is not a valid time");
      txtTime->setFocus();
      txtTime->setText(QString::fromStdString(CurrentTimeText()));
      return false;
    }
    // With the reminder off, the minutes are not parsed, and the reminder flag, lead and reminder
    // time keep their zero defaults.
    if (chkReminder->isChecked()) {
      if (!TryStrToInt(cboRemindBefore->currentText().toStdString(), values.reminder_minutes)) {
        Say("You have entered an invalid amount for your event reminder minutes");
        cboRemindBefore->setFocus();
        return false;
      }
      values.reminder = true;
    }
    values.title = txtTitle->text().toStdString();
    if (values.title.empty()) {
      Say("You must put in a title for these events");
      txtTitle->setFocus();
      return false;
    }
    // An all-day event is fixed at 09:00 for 480 minutes, so it ends at 17:00, and the duration
    // fields are ignored.
    if (chkAllDayEvent->isChecked()) {
      values.time_of_day = EncodeTime(9, 0, 0, 0);
      values.duration = 480;
    } else {
      const int hours = StrToIntDef(txtHours->Text(), 0);
      // Text that is not a number counts as 0, and hours below 1 add nothing. 1 hour and 30
      // minutes give 30 + 60 = 90; a total of 0 is refused.
      values.duration = StrToIntDef(txtMins->Text(), 0) + (hours < 1 ? 0 : 60 * hours);
      if (values.duration == 0) {
        txtHours->SetText("");
        txtMins->SetText("15");
        txtMins->Edit()->setFocus();
        Say("You must put in a valid duration");
        return false;
      }
      // Keeps only the fraction, the time of day, because the series adds it to each whole day
      // later.
      values.time_of_day = time - std::floor(time);
    }
    // A lead reaching back past midnight stops at 00:00, as the event editor stores it: the
    // alarm program compares times on the event's own day.
    if (values.reminder) {
      // Has to follow the branch above, which settles the time of day the reminder is counted back
      // from.
      values.before_time = ReminderTimeBefore(values.time_of_day, values.reminder_minutes);
    }
    values.start_date = FromQDate(txtEventStart->date());
    values.finish_date = FromQDate(txtEventStop->date());
    values.weekends = chkWeekends->isChecked();
    values.weekdays = {chkMon->isChecked(), chkTues->isChecked(), chkWed->isChecked(),
                       chkThurs->isChecked(), chkFri->isChecked()};
    Values = values;
    return true;
  } catch (const std::exception&) {
    Say("Please check you Date and Time values");
    return false;
  }
}

}  // namespace dorvik

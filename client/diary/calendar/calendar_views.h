// The diary's calendar: a day view, a week view and a month panel over one TAppointmentList.
// They show what the list holds and tell which slot, appointment or day the user chose; the
// list is the truth, the views only draw it (they redraw when it changes).
#pragma once

#include <QCalendarWidget>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <functional>

#include "client/diary/calendar/appointment_list.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

// One day in rows of `Interval` minutes (a time column and an event column). A row holds the
// appointments that start within it. Read-only: a double-click asks the window to act.
class TDayView : public QTableWidget {
  Q_OBJECT

 public:
  TDayView(TAppointmentList& list, QWidget* parent = nullptr);

  TDateTime Date() const { return date_; }
  void SetDate(TDateTime date);
  int Interval() const { return interval_; }
  // The rows' length in minutes; false (unchanged) unless it divides an hour: 5, 6, 10, 12, 15,
  // 20, 30 or 60.
  bool SetInterval(int minutes);
  // Hours as "13:00" (true) or "1:00 pm".
  void SetHour24(bool value);
  bool Hour24() const { return hour24_; }
  // The time of day of the selected row (0 when none is selected).
  TDateTime SelectedTime() const;
  // Selects the row of that time of day.
  void SelectTime(TDateTime time);
  // The list index of the selected appointment (the first one of the selected row that holds
  // any, or the one chosen with SelectAppointment), -1 when none.
  int SelectedAppointment() const;
  // Shows the appointment's day and selects it; -1 clears the choice of an appointment.
  void SelectAppointment(int index);
  // Scrolls so that the row of that time of day is in view.
  void ScrollToTime(TDateTime time);

  // A double-click on a row (after it was selected).
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Rebuild();
  int RowOfTime(TDateTime time) const;
  TAppointmentList& list_;
  TDateTime date_ = 0;
  int interval_ = 15;
  bool hour24_ = false;
  int chosen_ = -1;
};

// The week of Date(), Sunday to Saturday, one list per day under its heading: the day's name and
// its date in the short date format ("dddd:  ddddd").
class TWeekView : public QWidget {
  Q_OBJECT

 public:
  TWeekView(TAppointmentList& list, QWidget* parent = nullptr);
  TDateTime Date() const { return date_; }
  void SetDate(TDateTime date);
  // The heading of a day column ("Monday:  17/05/2004" with a day-first short date).
  std::string DayHeading(int column) const;
  // The day selected last (Date() until a day is clicked).
  TDateTime SelectedDate() const { return selected_; }
  std::function<void()> OnDblClick;

 private:
  void Rebuild();
  TDateTime FirstDay() const;
  TAppointmentList& list_;
  TDateTime date_ = 0;
  TDateTime selected_ = 0;
  std::array<QLabel*, 7> headings_{};
  std::array<QListWidget*, 7> days_{};
};

// A month with its weeks starting on Sunday and without the neighbouring months' days; days that
// hold an appointment are drawn red. The heading shows the selected date as "mmmm d, yyyy".
class TMonthPanel : public QWidget {
  Q_OBJECT

 public:
  TMonthPanel(TAppointmentList& list, QWidget* parent = nullptr);
  TDateTime Date() const;
  void SetDate(TDateTime date);
  QCalendarWidget* Calendar() const { return calendar_; }
  std::string Heading() const { return heading_->text().toStdString(); }
  // True when the day's cell is drawn red (it holds an appointment).
  bool IsMarked(TDateTime date) const { return list_.HasEventOn(date); }
  // A double-click (or Enter) on a day.
  std::function<void()> OnDblClick;
  // The user chose another day.
  std::function<void()> OnDateChange;

 private:
  class TMarkedCalendar;
  TAppointmentList& list_;
  QLabel* heading_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
};

}  // namespace dorvik

// TAppointmentList: the one list of appointments that the diary window's day, week and month
// views show. Each appointment has a start, a duration in minutes, a caption and an icon index
// (0 Activity, 1 Meeting, 2 Post / EMail). The list may refuse an appointment it cannot place;
// views listen to Changed, which an update bracket holds back until it closes.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

struct TAppointment {
  TDateTime start = 0;
  int duration = 0;  // minutes
  std::string caption;
  int icon = 0;
};

class TAppointmentList : public QObject {
  Q_OBJECT

 public:
  // The longest appointment the views can place: a week.
  static constexpr int kMaxDuration = 7 * 1440;

  explicit TAppointmentList(QObject* owner = nullptr) : QObject(owner) {}

  // Adds the appointment; false (nothing added) for one the views cannot place: a start that is
  // not a finite date-time from 1 January 0100 to 31 December 9999, or a duration below 0 or above
  // kMaxDuration.
  bool Add(const TAppointment& appointment);
  // Removes the appointment at `index`. Requires: 0 <= index < Count().
  void Remove(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  const TAppointment& operator[](int index) const { return items_[index]; }
  const std::vector<TAppointment>& Items() const { return items_; }

  // The first appointment whose start is in the same minute as `start`, -1 when none;
  // `except` (an index) does not count.
  int IndexOfStart(TDateTime start, int except = -1) const;
  // True when an appointment starts on the day of `date`.
  bool HasEventOn(TDateTime date) const;
  // The indexes of the appointments starting on the day of `date`, by start.
  std::vector<int> EventsOn(TDateTime date) const;

  // Changes inside a bracket signal Changed once, when the outermost bracket closes.
  void BeginUpdate() { ++update_depth_; }
  void EndUpdate();

 signals:
  void Changed();

 private:
  void Notify();
  std::vector<TAppointment> items_;
  int update_depth_ = 0;
  bool pending_ = false;
};

}  // namespace dorvik

/*
 * Keeps appointments in insertion order and finds them by minute or by day. Positions in that
 * order serve as indexes, so a removal shifts those after it. Add, Remove and Clear go through
 * Notify, which emits Changed at once or, inside a bracket, leaves it to the closing EndUpdate.
 */
#include "client/diary/calendar/appointment_list.h"

#include <algorithm>
#include <cmath>

#include "client/diary/calendar/diary_identity.h"

namespace dorvik {

namespace {

// 1 January 0100 and 31 December 9999 as date-time numbers.
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958466.0;

// The added 1e-9 of a day, under 0.1 ms, lifts a value that rounding left just below midnight into
// the following day.
std::int64_t DayNumber(TDateTime moment) {
  return static_cast<std::int64_t>(std::floor(moment + 1e-9));
}

}  // namespace

bool TAppointmentList::Add(const TAppointment& appointment) {
  // Comparisons with NaN are false, so the range tests alone would let it through.
  if (!std::isfinite(appointment.start) || appointment.start < kFirstDay ||
      appointment.start >= kLastDay) {
    return false;
  }
  if (appointment.duration < 0 || appointment.duration > kMaxDuration) return false;
  items_.push_back(appointment);
  Notify();
  return true;
}

void TAppointmentList::Remove(int index) {
  items_.erase(items_.begin() + index);
  Notify();
}

void TAppointmentList::Clear() {
  items_.clear();
  Notify();
}

int TAppointmentList::IndexOfStart(TDateTime start, int except) const {
  const std::int64_t minute = MinuteIndex(start);
  for (int i = 0; i < Count(); ++i) {
    if (i != except && MinuteIndex(items_[i].start) == minute) return i;
  }
  return -1;
}

bool TAppointmentList::HasEventOn(TDateTime date) const {
  const std::int64_t day = DayNumber(date);
  return std::any_of(items_.begin(), items_.end(),
                     [day](const TAppointment& a) { return DayNumber(a.start) == day; });
}

std::vector<int> TAppointmentList::EventsOn(TDateTime date) const {
  const std::int64_t day = DayNumber(date);
  std::vector<int> found;
  for (int i = 0; i < Count(); ++i) {
    if (DayNumber(items_[i].start) == day) found.push_back(i);
  }
  // Equal starts keep their list order.
  std::stable_sort(found.begin(), found.end(),
                   [this](int a, int b) { return items_[a].start < items_[b].start; });
  return found;
}

void TAppointmentList::EndUpdate() {
  if (update_depth_ > 0) --update_depth_;
  if (update_depth_ == 0 && pending_) {
    // Cleared before the emit, so a listener that opens and closes its own bracket does not signal
    // again.
    pending_ = false;
    emit Changed();
  }
}

void TAppointmentList::Notify() {
  if (update_depth_ > 0) {
    pending_ = true;
    return;
  }
  emit Changed();
}

}  // namespace dorvik

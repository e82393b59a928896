/*
 * Drives OnTimer from a QTimer: the setters go through one restart, and a timeout passes through
 * the error guard into Tick.
 */
#include "platform/ui/timer.h"

#include "platform/ui/application.h"

namespace dorvik {

TTimer::TTimer(QObject* owner) : QObject(owner) {
  connect(&timer_, &QTimer::timeout, this, [this] { RunGuarded([this] { Tick(); }); });
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds < 0 ? 0 : milliseconds;
  Restart();
}

void TTimer::Restart() {
  timer_.stop();
  // A QTimer accepts 0 and would then fire continuously.
  if (enabled_ && interval_ > 0) timer_.start(interval_);
}

bool TTimer::Tick() {
  if (!enabled_ || interval_ <= 0) return false;
  if (OnTimer) OnTimer();
  return true;
}

}  // namespace dorvik

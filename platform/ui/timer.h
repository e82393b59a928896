// A timer of the GUI thread: Enabled, Interval, OnTimer. Tests drive it with
// Tick() instead of waiting for time to pass.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace dorvik {

class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* owner = nullptr);

  bool Enabled() const { return enabled_; }
  // Starting restarts the interval; a timer with interval 0 never fires.
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  // Milliseconds; a running timer starts its new interval at once.
  void SetInterval(int milliseconds);

  // Runs on every tick. An error it raises goes to the application's handler.
  std::function<void()> OnTimer;

  // One tick as the platform would give it: runs OnTimer when enabled.
  // Returns whether it ran.
  bool Tick();

 private:
  void Restart();

  QTimer timer_;
  bool enabled_ = false;
  int interval_ = 1000;
};

}  // namespace dorvik

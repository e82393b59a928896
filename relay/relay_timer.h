#pragma once
// The one-shot timers the sockets use for connect and request time-outs. Tests install a
// factory whose timers they fire by hand, so that no test waits for time to pass.

#include <functional>
#include <memory>

namespace dorvik {

class TRelayTimer {
 public:
  virtual ~TRelayTimer() = default;
  // (Re)starts the timer: `fire` runs once on the owner's thread after `msec`, unless stopped.
  virtual void Start(int msec, std::function<void()> fire) = 0;
  virtual void Stop() = 0;
};

using TRelayTimerFactory = std::function<std::unique_ptr<TRelayTimer>()>;

// A timer over the Qt event loop of the calling thread.
std::unique_ptr<TRelayTimer> CreateQtRelayTimer();

}  // namespace dorvik

/*
 * Runs a callback once through a single-shot QTimer, whose timeout is connected at construction
 * and uses whichever callback the latest Start stored.
 */
#include "relay/relay_timer.h"

#include <QTimer>

namespace dorvik {

namespace {

class QtRelayTimer : public TRelayTimer {
 public:
  QtRelayTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (fire_) {
        // The copy keeps the running callback alive if it calls Start, which replaces fire_.
        auto fire = fire_;
        fire();
      }
    });
  }
  void Start(int msec, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(msec);
  }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<TRelayTimer> CreateQtRelayTimer() { return std::make_unique<QtRelayTimer>(); }

}  // namespace dorvik

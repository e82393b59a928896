// Tests: the screen's available area for the life of the object, as if the desktop had that
// screen (every placement of the UI layer reads it through AvailableScreenArea). The test
// programs start on a 1920x1080 desktop (qt_test_environment.cpp).
#pragma once

#include <QRect>
#include <optional>

#include "platform/ui/window_placement.h"

namespace dorvik {

class ScopedScreenArea {
 public:
  explicit ScopedScreenArea(const QRect& area) : previous_(AvailableScreenAreaForTesting()) {
    SetAvailableScreenAreaForTesting(area);
  }
  ~ScopedScreenArea() { SetAvailableScreenAreaForTesting(previous_); }
  ScopedScreenArea(const ScopedScreenArea&) = delete;
  ScopedScreenArea& operator=(const ScopedScreenArea&) = delete;

 private:
  std::optional<QRect> previous_;
};

}  // namespace dorvik

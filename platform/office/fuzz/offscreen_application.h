// The application object the office layers' fuzzers need: laying out text and reading fonts go
// through the font database, which wants a QGuiApplication. Made once, from
// LLVMFuzzerInitialize, on the offscreen platform.
#pragma once

#include <QGuiApplication>
#include <cstdlib>

namespace dorvik::testing {

inline void MakeOffscreenApplication(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(*argc, *argv);
  (void)app;
}

}  // namespace dorvik::testing

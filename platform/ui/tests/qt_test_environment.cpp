// One TApplication for the whole test binary, made before the first test.
// Widget tests never need a display: without a platform chosen they run on
// the offscreen one. A message box, dialog or modal form that the test did not
// script fails the running test at once instead of waiting for a user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window_placement.h"

// Allocations Qt, fontconfig and the GL stack keep for the life of the
// process are not leaks of ours (LeakSanitizer reads this at start).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\nleak:libfontconfig\nleak:libdbus\nleak:libglib\n";
}

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // DORVIK_TEST_SCREEN (as "1366x768") sets the desktop's size, for pictures of the windows as
    // a user of that screen sees them: the offscreen screen itself is made that size, so that a
    // maximised window fills it. The test runner names the offscreen platform itself.
    const QSize asked = AskedScreen();
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
      platform = "offscreen";
      if (asked.isValid()) {
        screen_config_ = TestFolder() + "/offscreen-screen-" + std::to_string(getpid()) + ".json";
        std::FILE* file = std::fopen(screen_config_.c_str(), "w");
        if (file != nullptr) {
          std::fprintf(file,
                       "{\"screens\": [{\"name\": \"Desktop\", \"x\": 0, \"y\": 0, "
                       "\"width\": %d, \"height\": %d, \"logicalDpi\": 96, "
                       "\"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                       asked.width(), asked.height());
          std::fclose(file);
          platform += ":configfile=" + QByteArray::fromStdString(screen_config_);
        }
      }
      qputenv("QT_QPA_PLATFORM", platform);
    }
    // Windows keep their places in the settings file: never the user's own. Tests that need
    // settings of their own set the variable themselves.
    if (qEnvironmentVariableIsEmpty("DORVIK_SETTINGS")) {
      settings_ = TestFolder() + "/ui-settings-" + std::to_string(getpid()) + ".ini";
      qputenv("DORVIK_SETTINGS", QByteArray::fromStdString(settings_));
    }
    // A run with the real date moved on (DORVIK_TEST_DAYS_AHEAD days) shows that no test depends
    // on the day it runs on: each fixed day is set by its test before the client reads the clock.
    const QByteArray days_ahead = qgetenv("DORVIK_TEST_DAYS_AHEAD");
    if (!days_ahead.isEmpty()) {
      dorvik::SetRealClockShiftForTesting(days_ahead.toLongLong() * 24 * 60 * 60 * 1000);
    }
    app_ = std::make_unique<dorvik::TApplication>(argc_, argv_);
    // The offscreen screen is small (800x800) unless asked for: windows are placed as on a usual
    // desktop unless a test sets a screen of its own.
    dorvik::SetAvailableScreenAreaForTesting(
        QRect(QPoint(0, 0), asked.isValid() ? asked : QSize(1920, 1080)));
    dorvik::SetUnscriptedPromptHandler(
        [](const std::string& description) { ADD_FAILURE() << description; });
  }
  void TearDown() override {
    dorvik::SetUnscriptedPromptHandler(nullptr);
    app_.reset();
    if (!settings_.empty()) {
      std::remove(settings_.c_str());
      std::remove((settings_ + ".lock").c_str());
    }
    if (!screen_config_.empty()) std::remove(screen_config_.c_str());
  }

 private:
  // DORVIK_TEST_SCREEN's size; invalid when it is not set or not "<width>x<height>".
  static QSize AskedScreen() {
    const QList<QByteArray> asked = qgetenv("DORVIK_TEST_SCREEN").split('x');
    if (asked.size() != 2 || asked[0].toInt() <= 0 || asked[1].toInt() <= 0) return QSize();
    return QSize(asked[0].toInt(), asked[1].toInt());
  }
  // The folder for the run's own files (DORVIK_TEST_TMP, else /tmp), made when missing.
  static std::string TestFolder() {
    const QByteArray tmp = qgetenv("DORVIK_TEST_TMP");
    const std::string folder = tmp.isEmpty() ? std::string("/tmp") : tmp.toStdString();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
  }

  int argc_ = 1;
  char name_[16] = "dorvik-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<dorvik::TApplication> app_;
  std::string settings_;
  std::string screen_config_;
};

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// One TApplication for the whole test binary, made before the first test.
// Widget tests never need a display: without a platform chosen they run on
// the offscreen one. A message box, dialog or modal form that the test did not
// script fails the running test at once instead of waiting for a user.
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

// Allocations Qt, fontconfig and the GL stack keep for the life of the
// process are not leaks of ours (LeakSanitizer reads this at start).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\nleak:libfontconfig\nleak:libdbus\nleak:libglib\n";
}

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<dorvik::TApplication>(argc_, argv_);
    dorvik::SetUnscriptedPromptHandler(
        [](const std::string& description) { ADD_FAILURE() << description; });
  }
  void TearDown() override {
    dorvik::SetUnscriptedPromptHandler(nullptr);
    app_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "dorvik-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<dorvik::TApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// One QGuiApplication for a test program whose code lays out text (QTextDocument needs the
// font database); without a platform chosen it runs on the offscreen one.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\nleak:libfontconfig\nleak:libdbus\nleak:libglib\n";
}

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "dorvik-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const g_gui_environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

// One TApplication for the whole test binary, made before the first test.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<dorvik::TApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "dorvik-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<dorvik::TApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

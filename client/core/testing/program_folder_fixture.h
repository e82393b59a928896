// Points the program folder at a fresh scratch folder for the test's lifetime.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dorvik {

// Gives each test an empty folder and points DORVIK_PROGRAM_FOLDER at it, putting the earlier
// value back in TearDown. A derived fixture adds its files after SetUp, which clears the folder,
// and lets go of them before this TearDown, which deletes it.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = base / ("client-core-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                      "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const char* old = std::getenv("DORVIK_PROGRAM_FOLDER");
    had_old_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv; the flag tells an unset
    // variable from an empty one.
    if (had_old_) old_ = old;
    ::setenv("DORVIK_PROGRAM_FOLDER", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      ::setenv("DORVIK_PROGRAM_FOLDER", old_.c_str(), 1);
    } else {
      ::unsetenv("DORVIK_PROGRAM_FOLDER");
    }
    // Restores the owner's access first, since a folder made read-only could not be emptied;
    // errors are ignored.
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  // The program folder with its trailing '/'.
  std::string Root() const { return folder_.string() + "/"; }

  std::filesystem::path folder_;

 private:
  bool had_old_ = false;
  std::string old_;
};

}  // namespace dorvik

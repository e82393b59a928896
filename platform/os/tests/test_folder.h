/*
 * Builds a directory path from the running test's suite name, test name and process id, empties
 * that directory and returns it with a trailing slash.
 */
#pragma once
// A fresh scratch folder for one test, under the tests' scratch root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dorvik::os_test {

inline std::string MakeTestFolder() {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path();
  // Null outside a running test, so the function must be called from a test body or its fixture's
  // SetUp.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = base / ("os-" + std::string(test->test_suite_name()) + "-" +
                                         test->name() + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

}  // namespace dorvik::os_test

/*
 * Gives each test an empty folder of its own and runs the writer program as a child process.
 * StartWriter and WaitForWriter are separate so that several writers can overlap; RunWriter joins
 * them for a single step. A started writer has to be waited for once, which also yields its
 * result.
 */
#pragma once
// Scratch folders, environment and second processes for the settings tests.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/testing/scoped_env.h"

extern char** environ;

namespace dorvik::settings_test {

inline std::string MakeTestFolder() {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path();
  // This is null outside a running test, so call the function from a test body or SetUp.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = base / ("settings-" + std::string(test->test_suite_name()) + "-" +
                                         test->name() + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test_support::ScopedEnv;

// Starts the writer program with `arguments`; it inherits this process's environment.
inline pid_t StartWriter(const std::vector<std::string>& arguments) {
  std::string program = DORVIK_SETTINGS_TEST_WRITER;
  std::vector<char*> argv{program.data()};
  // argv needs writable strings, and these copies must outlive the spawn call. The vector is
  // complete before pointers are taken, as growing it could move them.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

inline int WaitForWriter(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A writer killed by a signal gives 128 plus its number, as in a shell: signal 9 becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunWriter(const std::vector<std::string>& arguments) {
  return WaitForWriter(StartWriter(arguments));
}

}  // namespace dorvik::settings_test

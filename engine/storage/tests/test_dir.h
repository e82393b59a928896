/*
 * Makes the directory in the constructor and deletes its whole tree in the destructor, so the
 * object has to live as long as its files are used.
 */
#pragma once
// A fresh scratch folder per test below $DORVIK_TEST_TMP (or /tmp), removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dorvik::marl::testing {

class TestDir {
 public:
  TestDir() {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : "/tmp";
    std::filesystem::create_directories(base);
    // mkdtemp rewrites the X's in place, so the buffer must be writable and holds the real name
    // afterwards.
    std::string pattern = (base / "marl-storage-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace dorvik::marl::testing

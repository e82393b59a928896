// A fresh folder of its own for a test or a fuzzer input, removed with everything in it: below
// $TMPDIR (or /tmp), which the fuzzers' runner points at a folder of each run's own.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace dorvik::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix = "dorvik-scratch") {
    const char* root = std::getenv("TMPDIR");
    path_ =
        std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Without a trailing '/'.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// What a folder holds, by name, with each file's bytes (a subfolder is named, its files are not):
// what a fuzzer makes once and copies into each input's fresh folder, or compares a folder with
// after a step.
using FolderFiles = std::map<std::string, std::string>;

inline FolderFiles FilesOf(const std::string& folder) {
  FolderFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

inline void WriteFiles(const std::string& folder, const FolderFiles& files) {
  for (const auto& [name, bytes] : files) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
}

}  // namespace dorvik::testing

// TShellFileOp: the settings of a shell file operation and its file list
// (sorted, duplicates ignored). Nothing in the program runs one; only its
// tests use it.
#pragma once

#include <string>
#include <vector>

namespace dorvik {

class TShellFileOp {
 public:
  bool FilesOnly = false;
  bool NoConfirmation = false;
  bool AutoMakeDir = false;
  bool RenameOnCollision = false;
  bool Animate = false;
  std::string ProgressTitle;

  // Adds a file name in sorted place (letters without regard to case); a name
  // already listed is ignored. Returns whether it was added.
  bool AddFile(const std::string& name);
  const std::vector<std::string>& Files() const { return files_; }
  void ClearFiles() { files_.clear(); }

 private:
  std::vector<std::string> files_;
};

// The data module's FileComp settings: files only, no confirmation, make
// folders, no renaming, animated, "Backing Up Files".
TShellFileOp MakeFileComp();

}  // namespace dorvik

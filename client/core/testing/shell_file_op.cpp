/*
 * Builds a file list kept in case-insensitive order without duplicates, and the preset backup
 * operation.
 */
#include "client/core/testing/shell_file_op.h"

#include <algorithm>

#include "platform/rtl/str_utils.h"

namespace dorvik {

bool TShellFileOp::AddFile(const std::string& name) {
  auto at = std::lower_bound(
      files_.begin(), files_.end(), name,
      [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  // lower_bound stops at the first entry not below the name, so an equal entry can only be this
  // one.
  if (at != files_.end() && AnsiCompareText(*at, name) == 0) return false;
  files_.insert(at, name);
  return true;
}

TShellFileOp MakeFileComp() {
  TShellFileOp op;
  op.FilesOnly = true;
  op.NoConfirmation = true;
  op.AutoMakeDir = true;
  op.RenameOnCollision = false;
  op.Animate = true;
  op.ProgressTitle = "Backing Up Files";
  return op;
}

}  // namespace dorvik

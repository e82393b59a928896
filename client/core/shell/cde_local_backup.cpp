/*
 * Copies the files of one folder into a private backup folder in two passes. The first finds the
 * tables by their data files and has the engine copy each as a set; the second copies what is left
 * one file at a time. Both take their target names from CollisionFreeName, and a failed table or
 * file is noted in the returned list while the rest goes on.
 */
#include "client/core/shell/cde_local_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/include/marl/table_tools.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace fs = std::filesystem;

namespace {

// The extension of `path` in upper case when it is one of a table's files, else empty.
std::string TableExtensionOf(const fs::path& path) {
  // Compared in upper case, so a file ending in ".dat" counts as ".DAT".
  const std::string extension = UpperCase(path.extension().string());
  for (const std::string& e : marl::TableFileExtensions()) {
    if (extension == e) return e;
  }
  return {};
}

void MakePrivateFolder(const fs::path& folder) {
  // No error code is passed, so a failure here throws out of BackupFolder before a file is copied
  // and does not appear in its list.
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

// The name has no time part, so two backups of one day can share a folder; the later copies then
// get new names.
std::string BackupFolderName(TDateTime date) { return FormatDateTime("ddmmmyyyy", date); }

std::string CollisionFreeName(const std::string& folder, const std::string& stem,
                              const std::vector<std::string>& extensions) {
  std::error_code error;
  auto taken = [&](const std::string& base) {
    for (const std::string& extension : extensions) {
      // One hit on any extension rejects the base name for all of them, which keeps a table's
      // files under one name.
      if (fs::exists(fs::path(folder) / (base + extension), error)) return true;
    }
    return false;
  };
  std::string base = stem;
  for (int n = 1; taken(base); ++n) {
    base = stem + (n == 1 ? " - Copy" : " - Copy (" + std::to_string(n) + ")");
  }
  return base;
}

std::vector<std::string> BackupFolder(const std::string& source, const std::string& destination) {
  std::vector<std::string> failed;
  MakePrivateFolder(destination);
  std::error_code error;
  std::vector<fs::path> files;
  // If the folder cannot be opened the loop runs zero times and the check below reports the
  // reason. The listing ends before the first copy, so new copies cannot join it.
  for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  if (error) {
    failed.push_back(source + ": " + error.message());
    return failed;
  }
  std::sort(files.begin(), files.end());
  // The tables: every data file names one; its other files go with it.
  std::set<std::string> tables;
  for (const fs::path& file : files) {
    if (TableExtensionOf(file) == ".DAT") tables.insert(file.stem().string());
  }
  for (const std::string& table : tables) {
    try {
      marl::CopyTableFiles(source, table, destination, [&](const std::string& name) {
        return CollisionFreeName(destination, name, marl::TableFileExtensions());
      });
    } catch (const std::exception& e) {
      failed.push_back(table + ": " + e.what());
    }
    TApplication::ProcessMessages();
  }
  for (const fs::path& file : files) {
    // Skips files already handled with their table, even if that copy failed. An index file
    // without its data file belongs to no set and is copied here as an ordinary file.
    if (!TableExtensionOf(file).empty() && tables.count(file.stem().string()) > 0) continue;
    const std::string extension = file.extension().string();
    const std::string base = CollisionFreeName(destination, file.stem().string(), {extension});
    const fs::path target = fs::path(destination) / (base + extension);
    if (!fs::copy_file(file, target, error)) {
      failed.push_back(file.filename().string() + ": " + error.message());
      continue;
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, error);
    TApplication::ProcessMessages();
  }
  return failed;
}

}  // namespace dorvik

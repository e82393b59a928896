/*
 * Works out the program's folders and handles paths as plain strings with '/' as the separator,
 * asking the file system only where existence matters. ProgramFolder falls back to
 * ExecutableFolder, which cuts the executable's link target with ExtractFilePath. The two
 * trailing-delimiter helpers sit under the folder functions, so a returned folder can be joined to
 * a name directly.
 */
#include "platform/os/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/os_error.h"
#include "platform/os/os_internal.h"

namespace dorvik {

namespace fs = std::filesystem;

std::string ProgramFolder() {
  const char* overridden = std::getenv("DORVIK_PROGRAM_FOLDER");
  if (overridden != nullptr && *overridden != '\0') {
    std::error_code error;
    fs::path absolute = fs::absolute(overridden, error);
    // Normalizing works on the text alone, so links are not resolved: "/srv/a/../b" becomes
    // "/srv/b". If no absolute form can be made, the value is used as given.
    std::string folder = error ? std::string(overridden) : absolute.lexically_normal().string();
    return IncludeTrailingPathDelimiter(folder);
  }
  return ExecutableFolder();
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length < 0) {
    throw EOSError("Cannot find the folder of the running program: " +
                   os_internal::ErrnoText(errno));
  }
  // readlink writes no terminating NUL, so the string is built from the returned length.
  return ExtractFilePath(std::string(buffer, static_cast<size_t>(length)));
}

std::string NativePath(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty()) return path;
  // Stripping first makes "a//" and "a" both end as "a/"; the root is exempt because it would
  // become "//".
  std::string trimmed = ExcludeTrailingPathDelimiter(path);
  return trimmed == "/" ? trimmed : trimmed + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

std::string ExtractFilePath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool DirectoryExists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  // The trailing '/' must go first: the folder part of "a/b/" is "a/b/" itself, while that of
  // "a/b" is "a/".
  const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(path));
  // The recursion stops at a relative name's empty parent, or at "/", which is its own parent.
  if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  // Made private to the user whatever the umask says; one that appeared meanwhile is kept.
  if (::mkdir(path.c_str(), 0700) == 0) ::chmod(path.c_str(), 0700);
  return DirectoryExists(path);
}

void KeepNewFilesPrivate() { ::umask(077); }

std::optional<std::string> FindFileIgnoringCase(const std::string& folder,
                                                const std::string& name) {
  std::string prefix = IncludeTrailingPathDelimiter(folder.empty() ? "." : folder);
  if (name.empty()) return std::nullopt;
  std::error_code error;
  // Saves listing the folder when the case already fits.
  if (fs::exists(prefix + name, error)) return prefix + name;
  fs::directory_iterator entries(prefix, error);
  if (error) return std::nullopt;
  for (const fs::directory_entry& entry : entries) {
    std::string entry_name = entry.path().filename().string();
    if (os_internal::SameFileName(entry_name, name)) return prefix + entry_name;
  }
  return std::nullopt;
}

}  // namespace dorvik

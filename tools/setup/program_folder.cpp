#include "tools/setup/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "alarm/notify_tone.h"
#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/settings/installation_secret.h"
#include "schema/table_schema.h"
#include "tools/setup/sample_data.h"

namespace dorvik::setup {

namespace {

constexpr char kVersionIni[] = "Version.ini";
// Only the marker's presence counts (the client's personal mode); the text says what it is.
constexpr char kVersionIniText[] = "[Version]\nEdition=Personal\n";
// The request log is private to the user.
constexpr char kPrivateFolder[] = "Requests/";

[[noreturn]] void RaiseOsError(const std::string& what, const std::string& path, int error) {
  throw EOSError("Cannot " + what + " " + path + ": " + std::strerror(error));
}

// Makes `path` (and its parents) unless it is a folder already; true when it made it.
bool MakeFolder(const std::string& path, mode_t mode) {
  if (DirectoryExists(path)) return false;
  const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(path));
  if (!parent.empty() && !DirectoryExists(parent) && !ForceDirectories(parent)) {
    RaiseOsError("create the folder", parent, errno);
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    RaiseOsError("create the folder", path, errno);
  }
  if (!DirectoryExists(path)) RaiseOsError("create the folder", path, ENOTDIR);
  // mkdir's mode passes through the umask; a private folder must be private whatever it is.
  if (mode == 0700 && ::chmod(path.c_str(), mode) != 0) {
    RaiseOsError("make private the folder", path, errno);
  }
  return true;
}

// Writes a new file; an existing one is left as it is. True when it wrote the file.
bool WriteNewFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseOsError("create the file", path, errno);
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      RaiseOsError("write the file", path, error);
    }
    done += static_cast<size_t>(written);
  }
  if (::close(fd) != 0) RaiseOsError("write the file", path, errno);
  return true;
}

}  // namespace

const std::vector<std::string>& ProgramFolderDirectories() {
  static const std::vector<std::string> folders = {
      "Data/",
      "Data/Marl/",
      "Data/LocalData/",
      "Data/DBGrids/",
      "Data/Reports/",
      "Data/Reports/Templates/",
      "TempDocs/",
      "QuoteTemplates/",
      "MailMergeTemplates/",
      "VisitTemplates/",
      "ContactDocs/",
      "Forecast/",
      "Forecast/LocalData/",
      "LocalBackups/",
      "FCastBackups/",
      "Export/",
      "Help/",
      "Requests/",
      "Sound/",
      "HTMLDocs/",
  };
  return folders;
}

SetupResult MakeProgramFolder(const std::string& folder, const SetupOptions& options) {
  SetupResult result;
  const std::string root = IncludeTrailingPathDelimiter(folder);
  if (root.empty()) throw EOSError("No program folder was given");
  if (FileExists(ExcludeTrailingPathDelimiter(root))) {
    RaiseOsError("use as the program folder", root, ENOTDIR);
  }
  MakeFolder(root, 0755);
  for (const std::string& relative : ProgramFolderDirectories()) {
    const mode_t mode = relative == kPrivateFolder ? 0700 : 0755;
    if (MakeFolder(root + relative, mode)) result.created_folders.push_back(relative);
  }
  if (options.personal) {
    // Any spelling of the marker counts, as file names are matched without regard to case.
    if (!FindFileIgnoringCase(root, kVersionIni).has_value()) {
      result.version_ini_created = WriteNewFile(root + kVersionIni, kVersionIniText);
    }
  }

  // The sound is ours to make; a file of that name (the user's own sound) stays.
  if (!FindFileIgnoringCase(root + kNotifySoundFolder, kNotifySoundFile).has_value()) {
    WriteNotifyTone(root + kNotifySoundFolder + kNotifySoundFile);
    result.notify_sound_created = true;
  }

  const std::string tables = root + kTableFolder;
  for (const TableSchema& schema : AllTableSchemas()) {
    if (CreateTableFromSchema(schema, tables)) {
      result.created_tables.push_back(schema.name);
      continue;
    }
    result.kept_tables.push_back(schema.name);
    for (const std::string& difference :
         CompareLayouts(schema, ReadTableLayout(tables, schema.file_name))) {
      result.layout_differences.push_back(schema.name + ": " + difference);
    }
  }

  if (options.make_secret) InstallationSecret();

  if (options.sample_data) {
    const std::string filled = FirstFilledSampleTable(tables);
    if (!filled.empty()) {
      result.sample_data_skipped = "the table " + filled + " holds rows already";
    } else {
      FillSampleData(tables, options.sample_day != 0 ? options.sample_day : Today());
      result.sample_data_added = true;
    }
  }
  return result;
}

}  // namespace dorvik::setup

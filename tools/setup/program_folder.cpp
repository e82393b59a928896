#include "tools/setup/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "alarm/notify_tone.h"
#include "engine/include/marl/table.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/settings/installation_secret.h"
#include "schema/table_schema.h"
#include "tools/setup/mail_merge_template.h"
#include "tools/setup/report_templates.h"
#include "tools/setup/sample_data.h"
#include "tools/setup/sample_templates.h"

namespace dorvik::setup {

namespace {

constexpr char kVersionIni[] = "Version.ini";
// Only the marker's presence counts (the client's personal mode); the text says what it is.
constexpr char kVersionIniText[] = "[Version]\nEdition=Personal\n";
// The installation belongs to one user: its folders and files are no one else's.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void RaiseOsError(const std::string& what, const std::string& path, int error) {
  throw EOSError("Cannot " + what + " " + path + ": " + std::strerror(error));
}

// Makes `path` (and its parents) private to the user unless it is a folder already; true when
// it made it. A folder that was there and is open to other users is closed to them, and its
// former mode put in `opened` (nullopt when it was private).
bool MakeFolder(const std::string& path, std::optional<mode_t>& opened) {
  opened.reset();
  if (DirectoryExists(path)) {
    struct stat state {};
    if (::stat(path.c_str(), &state) != 0) RaiseOsError("read the mode of the folder", path, errno);
    if ((state.st_mode & 077) != 0) {
      if (::chmod(path.c_str(), kFolderMode) != 0) {
        RaiseOsError("make private the folder", path, errno);
      }
      opened = state.st_mode & 0777;
    }
    return false;
  }
  const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(path));
  if (!parent.empty() && !DirectoryExists(parent) && !ForceDirectories(parent)) {
    RaiseOsError("create the folder", parent, errno);
  }
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    RaiseOsError("create the folder", path, errno);
  }
  if (!DirectoryExists(path)) RaiseOsError("create the folder", path, ENOTDIR);
  // mkdir's mode passes through the umask; the folder must be private whatever it is.
  if (::chmod(path.c_str(), kFolderMode) != 0) RaiseOsError("make private the folder", path, errno);
  return true;
}

std::string OctalMode(mode_t mode) {
  std::string text = "0";
  for (int shift = 6; shift >= 0; shift -= 3)
    text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

// Takes the group and other bits off every file below `root` that has any (links are not
// followed: what they point to is not the installation's), keeping the owner's own. Each such
// file is put in `opened` as "<relative> (was <mode>)", in name order.
void CloseOpenFiles(const std::string& root, std::vector<std::string>& opened) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::file_status status = walk->symlink_status(error);
    if (error) break;
    if (!fs::is_regular_file(status)) continue;
    const mode_t mode = static_cast<mode_t>(status.permissions() & fs::perms::all);
    if ((mode & 077) == 0) continue;
    const std::string path = walk->path().string();
    if (::chmod(path.c_str(), mode & ~mode_t{077}) != 0) {
      RaiseOsError("make private the file", path, errno);
    }
    found.push_back(path.substr(root.size()) + " (was " + OctalMode(mode) + ")");
  }
  if (error) RaiseOsError("look through the folder", root, error.value());
  std::sort(found.begin(), found.end());
  opened.insert(opened.end(), found.begin(), found.end());
}

// Writes a new file; an existing one is left as it is. True when it wrote the file.
bool WriteNewFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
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

// Appends the empty row of ForecastText when the table has none; true when it did.
bool AddForecastTextRow(const std::string& tables) {
  marl::TMarlTable texts;
  texts.SetTableName(tables + "ForecastText");
  texts.Open();
  if (!texts.IsEmpty()) return false;
  texts.Append();
  texts.FieldByName("ForecastTextID").SetAsString(kForecastTextRowKey);
  texts.Post();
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
      "QuoteTemplates/Quotations/",
      "QuoteTemplates/QuotationProducts/",
      "QuoteTemplates/EndingNotes/",
      "QuoteTemplates/TempHolder/",
      "MailMergeTemplates/",
      "VisitTemplates/",
      "SalesMeeting/",
      "SalesMeeting/Weekly/",
      "SalesMeeting/Monthly/",
      "SalesMeeting/Sales Meeting/",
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
  std::optional<mode_t> opened;
  MakeFolder(root, opened);
  if (opened) result.made_private.push_back("./ (was " + OctalMode(*opened) + ")");
  for (const std::string& relative : ProgramFolderDirectories()) {
    if (MakeFolder(root + relative, opened)) result.created_folders.push_back(relative);
    if (opened) result.made_private.push_back(relative + " (was " + OctalMode(*opened) + ")");
  }
  // A copy made without the folders' modes must not open what they close.
  CloseOpenFiles(root, result.made_private_files);
  if (options.personal) {
    // Any spelling of the marker counts, as file names are matched without regard to case.
    if (!FindFileIgnoringCase(root, kVersionIni).has_value()) {
      result.version_ini_created = WriteNewFile(root + kVersionIni, kVersionIniText);
    }
  }

  // The sound is ours to make; a file of that name (the user's own sound) stays.
  if (!FindFileIgnoringCase(root + kNotifySoundFolder, kNotifySoundFile).has_value()) {
    const std::string sound = root + kNotifySoundFolder + kNotifySoundFile;
    WriteNotifyTone(sound);
    if (::chmod(sound.c_str(), kFileMode) != 0) RaiseOsError("make private the file", sound, errno);
    result.notify_sound_created = true;
  }

  // The default Word mail-merge template; one the user designed under that name stays.
  if (!FindFileIgnoringCase(root + kMailMergeTemplateFolder, kMailMergeTemplateFile).has_value()) {
    WriteStandardMailMergeTemplate(root + kMailMergeTemplateFolder + kMailMergeTemplateFile);
    result.mail_merge_template_created = true;
  }

  // The example templates of the Word quotation; one the user changed under its name stays.
  for (const ExampleQuoteTemplate& example : ExampleQuoteTemplates()) {
    if (FindFileIgnoringCase(root + example.folder, example.file_name).has_value()) continue;
    example.write(root + example.folder + example.file_name);
    result.word_templates_created.push_back(std::string(example.folder) + example.file_name);
  }

  // The shipped report templates; a template the user changed under its name stays.
  for (const ShippedReportTemplate& shipped : ShippedReportTemplates()) {
    if (FindFileIgnoringCase(root + shipped.folder, shipped.file_name).has_value()) continue;
    WriteFileReplacing(root + shipped.folder + shipped.file_name, shipped.text);
    result.report_templates_created.push_back(std::string(shipped.folder) + shipped.file_name);
  }

  for (const TableSchema& schema : AllTableSchemas()) {
    const std::string tables = root + schema.folder;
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

  // The forecast's stage and class texts live in the table's one row, which readers and the
  // editor expect to find.
  result.forecast_text_row_added = AddForecastTextRow(root + kTableFolder);

  if (options.make_secret) InstallationSecret();

  if (options.sample_data) {
    const std::string tables = root + kTableFolder;
    const std::string filled = FirstFilledSampleTable(tables);
    if (!filled.empty()) {
      result.sample_data_skipped = "the table " + filled + " holds rows already";
    } else {
      FillSampleData(tables, options.sample_day != 0 ? options.sample_day : Today());
      result.sample_data_added = true;
      result.sample_templates_created = WriteSampleTemplates(root);
    }
  }
  return result;
}

}  // namespace dorvik::setup

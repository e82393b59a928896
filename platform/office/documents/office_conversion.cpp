/*
 * Converts a document by running LibreOffice headless in a scratch folder, and tells whether the
 * suite holds a document open. ConvertDocument settles the program, the source and the format
 * first, then starts the child, waits up to the time limit, reads the produced file into memory
 * and writes it to the target. The target is written only once the result has been accepted, so a
 * failed run leaves an earlier target as it was. The scratch folder is owned by a local object and
 * is removed whether the call returns or throws.
 */
#include "platform/office/documents/office_conversion.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/office/documents/docx_document.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/os/processes.h"

namespace dorvik {

namespace {

// A scratch folder (0700) removed with everything in it when the conversion ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* root = std::getenv("TMPDIR");
    // TMPDIR counts only when it starts with a slash; unset, empty or relative falls back to /tmp.
    // This keeps path_ absolute, as the file URL of the profile needs.
    std::string pattern =
        std::string(root != nullptr && *root == '/' ? root : "/tmp") + "/dorvik-office-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable buffer; afterwards it
    // holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw EOfficeConversionError("Cannot make a folder for the office conversion");
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload reports a failed removal instead of throwing it. The destructor also
    // runs while a conversion error unwinds, when a second exception would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string FindOfficeProgram() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  // The name is the outer loop, so "soffice" in a late folder wins over "libreoffice" in an early
  // one: with PATH=/a:/b, /b/soffice is taken before /a/libreoffice.
  for (const char* name : {"soffice", "libreoffice"}) {
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (folder.empty()) continue;
      std::string candidate = folder + "/" + name;
      // A folder with search permission also passes X_OK, hence the second test.
      if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
        return candidate;
      }
    }
  }
  return std::string();
}

void ConvertDocument(const std::string& source, const std::string& target,
                     const TOfficeConverter& converter) {
  std::string program = converter.program.empty() ? FindOfficeProgram() : converter.program;
  QFileInfo source_info(QString::fromStdString(source));
  std::string source_name = source_info.fileName().toStdString();
  if (program.empty()) {
    throw EOfficeMissing("LibreOffice is needed to convert \"" + source_name +
                         "\", and it is not installed");
  }
  if (!source_info.isFile()) {
    throw EOfficeConversionError("The document \"" + source + "\" does not exist");
  }
  // The lowercased suffix serves both as the --convert-to argument and as the extension of the
  // expected file: "Offer.PDF" gives "pdf".
  std::string format = QFileInfo(QString::fromStdString(target)).suffix().toLower().toStdString();
  if (format.empty())
    throw EOfficeConversionError("No format to convert \"" + source_name + "\" into");

  ScratchFolder scratch;
  std::string profile = scratch.path() + "/profile";
  std::string output = scratch.path() + "/out";
  std::filesystem::create_directories(output);
  std::string profile_url = QUrl::fromLocalFile(QString::fromStdString(profile))
                                .toString(QUrl::FullyEncoded)
                                .toStdString();
  std::vector<std::string> arguments = {"-env:UserInstallation=" + profile_url,
                                        "--headless",
                                        "--invisible",
                                        "--norestore",
                                        "--nologo",
                                        "--nodefault",
                                        "--nolockcheck",
                                        "--convert-to",
                                        format,
                                        "--outdir",
                                        output,
                                        source_info.absoluteFilePath().toStdString()};
  StartOptions options;
  options.own_process_group = true;
  options.discard_output = true;
  ChildProcess process;
  try {
    process = StartProgram(program, arguments, options);
  } catch (const EOSError& error) {
    throw EOfficeMissing("LibreOffice is needed to convert \"" + source_name +
                         "\", and it cannot be started: " + error.Message());
  }
  std::optional<int> code = process.WaitFor(converter.time_limit);
  // No exit code means the time limit passed. The child is ended before the throw, because
  // unwinding deletes the folder it is working in.
  if (!code) {
    process.Kill();
    throw EOfficeConversionError("LibreOffice did not finish converting \"" + source_name +
                                 "\" in time");
  }
  // Only the last suffix is dropped, as the suite does when it names its output: "offer.v2.doc" is
  // expected as "offer.v2.pdf".
  std::string produced = output + "/" + source_info.completeBaseName().toStdString() + "." + format;
  // The suite can exit with 0 and still write nothing, so the file itself is checked too.
  if (*code != 0 || !std::filesystem::is_regular_file(produced)) {
    throw EOfficeConversionError("LibreOffice could not convert \"" + source_name + "\"");
  }
  std::string bytes = ReadAll(produced);
  if (format == "docx" && !TDocxDocument::IsDocx(bytes)) {
    throw EOfficeConversionError("LibreOffice did not make a .docx of \"" + source_name + "\"");
  }
  try {
    WriteFileReplacing(target, bytes);
  } catch (const EOSError& error) {
    throw EOfficeConversionError("Cannot write the converted document: " + error.Message());
  }
}

bool IsOpenInOfficeSuite(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  // For "/docs/Offer.docx" this looks for "/docs/.~lock.Offer.docx#"; a relative path is first
  // resolved against the working folder.
  return QFileInfo::exists(info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() +
                           QLatin1Char('#'));
}

}  // namespace dorvik

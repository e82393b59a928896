#include "platform/os/desktop_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/os_internal.h"
#include "platform/os/paths.h"
#include "platform/os/processes.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// How long OpenDocument waits for xdg-open's verdict.
constexpr std::chrono::milliseconds kOpenerVerdictWait(2000);

std::mutex g_opener_mutex;
DocumentOpener g_opener;

// Extensions of files the desktop runs instead of showing, or hands to an interpreter.
constexpr std::string_view kRefusedExtensions[] = {
    "desktop", "sh",  "bash", "zsh",      "csh",        "ksh",     "tcsh", "fish", "py",  "pyc",
    "pyw",     "pl",  "pm",   "rb",       "php",        "js",      "jse",  "mjs",  "vbs", "vbe",
    "wsf",     "wsh", "ps1",  "psm1",     "bat",        "cmd",     "com",  "exe",  "msi", "scr",
    "pif",     "cpl", "jar",  "appimage", "run",        "bin",     "elf",  "so",   "out", "apk",
    "deb",     "rpm", "snap", "flatpak",  "flatpakref", "command", "lnk",  "reg",  "hta",
};

std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return LowerCase(name.substr(dot + 1));
}

// The first line of `bytes` that is neither blank nor a comment, without its blanks.
std::string_view FirstMeaningfulLine(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!line.empty() && line.front() != '#') return line;
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return std::string_view();
}

std::string OpenedDocumentsRoot() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value == '/') return IncludeTrailingPathDelimiter(value);
  }
  return "/tmp/";
}

}  // namespace

DocumentOpener SetDocumentOpener(DocumentOpener opener) {
  std::lock_guard<std::mutex> lock(g_opener_mutex);
  std::swap(g_opener, opener);
  return opener;
}

ChildProcess OpenDocument(const std::string& document_or_link) {
  DocumentOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_opener_mutex);
    opener = g_opener;
  }
  if (opener) {
    opener(document_or_link);
    return ChildProcess();
  }
  // A relative name starting with '-' would be read by the opener as one of its options.
  std::string target = document_or_link;
  if (!target.empty() && target[0] == '-') target = "./" + target;
  ChildProcess opener_process = StartProgram("xdg-open", {target});
  // The opener hands the target over and ends at once, or ends at once because no program on
  // this desktop takes it. One that still runs after a moment runs the program itself.
  std::optional<int> ended = opener_process.WaitFor(kOpenerVerdictWait);
  if (!ended.has_value()) return opener_process;
  if (*ended != 0) {
    throw EOSError("No program on this desktop opens \"" + document_or_link +
                   "\" (xdg-open ended with code " + std::to_string(*ended) + ")");
  }
  return ChildProcess();
}

RecordedDocumentOpener::RecordedDocumentOpener() {
  previous_ = SetDocumentOpener([this](const std::string& target) {
    bool fail;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.push_back(target);
      fail = Fail;
    }
    if (fail) {
      throw EOSError("Cannot start the program \"xdg-open\": the opener is set to fail");
    }
  });
}

RecordedDocumentOpener::~RecordedDocumentOpener() { SetDocumentOpener(std::move(previous_)); }

std::vector<std::string> RecordedDocumentOpener::Opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

void RecordedDocumentOpener::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.clear();
}

std::string SafeDocumentFileName(const std::string& file_name) {
  size_t slash = file_name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  std::string name;
  for (char c : base) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name += c;
  }
  if (name.size() > 255) {
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Blanks go after the cut, which can leave one at the end.
  size_t first = name.find_first_not_of(' ');
  size_t last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name.empty() || name == "." || name == "..") return "Document";
  return name;
}

std::string RefusalToOpen(const std::string& file_name, std::string_view bytes) {
  std::string name = SafeDocumentFileName(file_name);
  std::string extension = Extension(name);
  bool refused = false;
  for (std::string_view refused_extension : kRefusedExtensions) {
    if (extension == refused_extension) refused = true;
  }
  if (bytes.substr(0, 4) ==
          "\x7F"
          "ELF" ||
      bytes.substr(0, 2) == "#!")
    refused = true;
  if (FirstMeaningfulLine(bytes) == "[Desktop Entry]") refused = true;
  if (!refused) return std::string();
  return "The document \"" + name +
         "\" is a program, a script or a desktop entry and will not be opened";
}

std::string OpenedDocumentsFolder() {
  static std::mutex mutex;
  static std::string root, folder;
  std::lock_guard<std::mutex> lock(mutex);
  std::string wanted_root = OpenedDocumentsRoot();
  struct stat info;
  if (root != wanted_root || folder.empty() || lstat(folder.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    // A fresh folder of a name nobody can guess: a folder of a fixed name in a shared place
    // could have been made beforehand by someone else.
    std::string pattern = wanted_root + "dorvik-documents-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw EOSError("Cannot make a folder for opened documents in \"" + wanted_root +
                     "\": " + os_internal::ErrnoText(errno));
    }
    chmod(pattern.c_str(), 0700);
    root = wanted_root;
    folder = pattern + "/";
  }
  return folder;
}

std::string WriteDocumentForOpening(const std::string& file_name, std::string_view bytes) {
  std::string refusal = RefusalToOpen(file_name, bytes);
  if (!refusal.empty()) throw EDocumentRefused(refusal);
  std::string folder = OpenedDocumentsFolder();
  std::string path = folder + SafeDocumentFileName(file_name);
  WriteFileReplacing(path, bytes, 0600);
  return path;
}

}  // namespace dorvik

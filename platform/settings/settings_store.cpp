/*
 * Keeps text values in one INI file that several processes read and change, caching the parsed
 * text between calls. A read takes the store's mutex, lets Current() compare the file's identity
 * with that of the cached snapshot, and parses again when they differ. A change goes through
 * Modify(), which adds the file lock, hands a private copy of the fresh document to a lambda and
 * passes it to Replace() if the lambda returns true. Section names are normalised before lookup,
 * and values pass through EncodeValue() on the way in and DecodeValue() on the way out.
 */
#include "platform/settings/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

constexpr char kSectionSeparator = '\\';
constexpr mode_t kNewFileMode = 0600;

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw ESettingsError("Cannot " + what + " the settings file \"" + path + "\": " + Reason(error));
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return ".";
}

// Names compare as the INI text compares them.
bool SameName(const std::string& a, const std::string& b) { return SameText(a, b); }

// The INI text trims values and cannot hold line breaks, while a registry value is any text.
// A value that would not come back as written is therefore stored in double quotes, with
// '\', '"', CR and LF escaped by a backslash; every other value is stored as it is, so the
// file stays plain for the values the programs really keep (numbers, names, paths).
bool NeedsQuotes(const std::string& value) {
  if (value.empty()) return false;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC2 would be negative there and
  // pass for a blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  // A leading quote forces quoting, or DecodeValue() would take the value's own quotes for the
  // stored ones and strip them.
  if (blank(value.front()) || blank(value.back()) || value.front() == '"') return true;
  return value.find_first_of("\r\n") != std::string::npos;
}

// With a leading blank, the path C:\x is stored inside quotes and its backslash is doubled;
// without the blank it is stored untouched, with its single backslash.
std::string EncodeValue(const std::string& value) {
  if (!NeedsQuotes(value)) return value;
  std::string stored = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        stored += "\\\\";
        break;
      case '"':
        stored += "\\\"";
        break;
      case '\r':
        stored += "\\r";
        break;
      case '\n':
        stored += "\\n";
        break;
      default:
        stored += c;
    }
  }
  return stored + "\"";
}

std::string DecodeValue(const std::string& stored) {
  if (stored.size() < 2 || stored.front() != '"' || stored.back() != '"') return stored;
  std::string value;
  for (size_t i = 1; i + 1 < stored.size(); ++i) {
    char c = stored[i];
    // The bound keeps the escaped character inside the closing quote. In the four characters "a\"
    // the backslash at index 2 has just the closing quote after it (2 + 2 is not below 4), so it
    // stays a plain backslash.
    if (c == '\\' && i + 2 < stored.size()) {
      char next = stored[i + 1];
      if (next == '\\' || next == '"' || next == 'r' || next == 'n') {
        value += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        ++i;
        continue;
      }
    }
    value += c;
  }
  return value;
}

// True when `section` is `parent` itself or lies below it; `rest` gets the part below.
bool IsWithin(const std::string& section, const std::string& parent, std::string* rest) {
  if (parent.empty()) {
    *rest = section;
    return true;
  }
  if (section.size() < parent.size()) return false;
  if (!SameName(section.substr(0, parent.size()), parent)) return false;
  if (section.size() == parent.size()) {
    rest->clear();
    return true;
  }
  // The separator must follow at once: "DiaryX" starts with "Diary" but is not below it, while
  // "Diary\Preferences" leaves "Preferences" in `rest`.
  if (section[parent.size()] != kSectionSeparator) return false;
  *rest = section.substr(parent.size() + 1);
  return true;
}

// The change time is compared too, so a chmod alone causes a fresh read; Replace() relies on that
// when it copies the mode from the snapshot.
bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    done += static_cast<size_t>(written);
  }
}

// The exclusive lock every writer takes on "<settings file>.lock" for the whole of its
// read-change-write. flock locks belong to the open file, so two threads of one process
// exclude each other as two processes do.
class FileLock {
 public:
  // A separate file is locked because Replace() swaps the settings file for a new inode, and a
  // lock on the old inode would not stop a writer that opens the new one.
  explicit FileLock(const std::string& settings_path) {
    std::string lock_path = settings_path + ".lock";
    fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode);
    if (fd_ < 0) Fail("lock", settings_path, errno);
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        close(fd_);
        Fail("lock", settings_path, error);
      }
    }
  }
  ~FileLock() { close(fd_); }  // closing the only descriptor releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// The document last read and the file it came from. The descriptor stays open so that the
// file's inode cannot be reused by a later version: an unchanged identity then proves an
// unchanged file, since writers only ever replace it whole.
struct SettingsStore::Snapshot {
  ~Snapshot() {
    if (fd >= 0) close(fd);
  }
  // -1 marks a snapshot of a missing file, whose document is empty.
  int fd = -1;
  struct stat state {};
  std::shared_ptr<const IniDocument> document;
};

std::string DefaultSettingsPath() {
  const char* explicit_path = std::getenv("DORVIK_SETTINGS");
  if (explicit_path != nullptr && *explicit_path != '\0') return explicit_path;
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    config = HomeFolder() + "/.config";
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/Zembo/DorvikTessel.ini";
}

std::string NormalizeSectionName(const std::string& section) {
  std::string result;
  size_t at = 0;
  while (at <= section.size()) {
    size_t end = section.find(kSectionSeparator, at);
    if (end == std::string::npos) end = section.size();
    if (end > at) {
      if (!result.empty()) result += kSectionSeparator;
      result += section.substr(at, end - at);
    }
    at = end + 1;
  }
  return result;
}

std::shared_ptr<SettingsStore> SettingsStore::ForPath(const std::string& path) {
  static std::mutex stores_mutex;
  static std::map<std::string, std::shared_ptr<SettingsStore>> stores;
  std::lock_guard<std::mutex> lock(stores_mutex);
  std::error_code error;
  // Different spellings of one path, such as "/a/./b.ini" and "/a/b.ini", must share one store and
  // so one mutex. Symbolic links are not resolved.
  std::string key = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) key = path;
  std::shared_ptr<SettingsStore>& store = stores[key];
  if (!store) store = std::make_shared<SettingsStore>(key);
  return store;
}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

SettingsStore::~SettingsStore() = default;

std::shared_ptr<const IniDocument> SettingsStore::Current() {
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) Fail("read", path_, errno);
    if (!snapshot_ || snapshot_->fd >= 0) {
      snapshot_ = std::make_unique<Snapshot>();
      snapshot_->document = std::make_shared<const IniDocument>();
    }
    return snapshot_->document;
  }
  if (snapshot_ && snapshot_->fd >= 0 && SameFileState(now, snapshot_->state)) {
    return snapshot_->document;
  }

  // Filled apart from snapshot_: if a step below raises, the old snapshot stays and the new one's
  // destructor closes the descriptor.
  auto fresh = std::make_unique<Snapshot>();
  fresh->fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fresh->fd < 0) {
    if (errno != ENOENT) Fail("read", path_, errno);
    fresh->document = std::make_shared<const IniDocument>();  // removed in between
    snapshot_ = std::move(fresh);
    return snapshot_->document;
  }
  // Taken from the open descriptor and not from `now`, because the file may have been replaced
  // since the stat; the state must belong to the text that is read.
  if (fstat(fresh->fd, &fresh->state) != 0) Fail("read", path_, errno);
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = read(fresh->fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read", path_, errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  fresh->document = std::make_shared<const IniDocument>(IniDocument::Parse(text));
  snapshot_ = std::move(fresh);
  return snapshot_->document;
}

template <typename Change>
void SettingsStore::Modify(Change change) {
  // The order counts: the mutex guards snapshot_, the folder must exist before the lock file can
  // be made in it, and the document is read after the lock is held, so it includes what the last
  // writer saved.
  std::lock_guard<std::mutex> guard(mutex_);
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) Fail("create the folder of", path_, error.value());
  }
  FileLock lock(path_);
  // A copy, since the cached document is const and still describes the file on disk; if `change`
  // raises, the copy is dropped and the file stays as it was.
  IniDocument document = *Current();
  if (!change(document)) return;
  Replace(document);
}

void SettingsStore::Replace(const IniDocument& document) {
  std::filesystem::path target(path_);
  std::string folder = target.parent_path().string();
  std::string temp = (folder.empty() ? std::string() : folder + "/") + "." +
                     target.filename().string() + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Fail("write", path_, errno);
  try {
    // An existing file keeps its permission bits; Current() has just run in Modify(), so the
    // snapshot describes the file about to be replaced.
    mode_t mode =
        snapshot_ && snapshot_->fd >= 0 ? (snapshot_->state.st_mode & 07777) : kNewFileMode;
    if (fchmod(fd, mode) != 0) Fail("write", path_, errno);
    WriteAll(fd, document.ToText(), path_);
    // The data must reach the disk before the rename, or a crash could leave the settings file's
    // name on an incomplete file.
    if (fsync(fd) != 0) Fail("write", path_, errno);
    if (close(fd) != 0) {
      // The descriptor is gone even though close failed, so the handler below must not close it
      // again.
      fd = -1;
      Fail("write", path_, errno);
    }
    fd = -1;
    // snapshot_ is left alone: the new file has another identity, so the next Current() reads it.
    if (rename(temp.c_str(), path_.c_str()) != 0) Fail("replace", path_, errno);
  } catch (...) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    throw;
  }
  // The rename must itself survive a crash, or a later read could find the old file.
  int folder_fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
}

std::optional<std::string> SettingsStore::Read(const std::string& section,
                                               const std::string& name) {
  std::string key = NormalizeSectionName(section);
  std::lock_guard<std::mutex> guard(mutex_);
  std::optional<std::string> stored = Current()->Find(key, name);
  if (!stored) return std::nullopt;
  return DecodeValue(*stored);
}

bool SettingsStore::SectionExists(const std::string& section) {
  std::string key = NormalizeSectionName(section);
  std::lock_guard<std::mutex> guard(mutex_);
  std::string rest;
  for (const std::string& name : Current()->ReadSections()) {
    if (IsWithin(NormalizeSectionName(name), key, &rest)) return true;
  }
  return false;
}

std::vector<std::string> SettingsStore::SubsectionNames(const std::string& parent) {
  std::string key = NormalizeSectionName(parent);
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> names;
  std::string rest;
  for (const std::string& name : Current()->ReadSections()) {
    if (!IsWithin(NormalizeSectionName(name), key, &rest) || rest.empty()) continue;
    // For parent "Diary" and section "Diary\Preferences\Fonts", `rest` is "Preferences\Fonts" and
    // the child "Preferences". Without a separator, find gives npos and the whole of `rest` is
    // taken.
    std::string child = rest.substr(0, rest.find(kSectionSeparator));
    bool known = false;
    for (const std::string& seen : names) known = known || SameName(seen, child);
    if (!known) names.push_back(child);
  }
  return names;
}

std::vector<SettingsStore::NameValue> SettingsStore::SectionValues(const std::string& section) {
  std::string key = NormalizeSectionName(section);
  std::lock_guard<std::mutex> guard(mutex_);
  std::shared_ptr<const IniDocument> document = Current();
  std::vector<NameValue> values;
  for (const std::string& name : document->ReadSection(key)) {
    values.emplace_back(name, DecodeValue(document->Find(key, name).value_or("")));
  }
  return values;
}

void SettingsStore::Write(const std::string& section, const std::string& name,
                          const std::string& value) {
  std::string key = NormalizeSectionName(section);
  std::string stored = EncodeValue(value);
  Modify([&](IniDocument& document) {
    // A missing value differs even from an empty `stored`, so writing "" still creates the value.
    // An equal text returns false and leaves the file untouched.
    if (document.Find(key, name) == stored) return false;
    document.WriteString(key, name, stored);
    return true;
  });
}

void SettingsStore::DeleteValue(const std::string& section, const std::string& name) {
  std::string key = NormalizeSectionName(section);
  Modify([&](IniDocument& document) { return document.DeleteKey(key, name); });
}

void SettingsStore::EraseSection(const std::string& section) {
  std::string key = NormalizeSectionName(section);
  Modify([&](IniDocument& document) {
    bool erased = false;
    std::string rest;
    for (const std::string& name : document.ReadSections()) {
      // Compared in normalised form but erased under the spelling the file uses. An empty key
      // would match every section.
      if (IsWithin(NormalizeSectionName(name), key, &rest)) {
        document.EraseSection(name);
        erased = true;
      }
    }
    return erased;
  });
}

}  // namespace dorvik

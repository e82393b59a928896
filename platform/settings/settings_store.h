#pragma once
// The store behind the registry key \Software\Zembo\DorvikTessel of the current user: one
// INI file of sections ("subkeys", joined with '\', such as "Diary\Preferences") holding
// text values. The client, the local server and the alarm program share the file, so:
//  - every read sees the file as it is on disk now (it is re-read whenever it changed);
//  - every change is made under an exclusive lock on a lock file beside it, on a fresh read
//    of the file, and lands by writing a temporary file that is synced and renamed over the
//    old one, so that readers never see half a file and no writer's change is lost.
// Section and value names compare without regard to case, as registry names do.

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace dorvik {

class IniDocument;

// The settings file cannot be read or written; the message names the file and the reason.
class ESettingsError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESettingsError"; }
};

// Where the settings file lives: $DORVIK_SETTINGS when set, else
// $XDG_CONFIG_HOME/Zembo/DorvikTessel.ini (an absolute XDG_CONFIG_HOME only), else
// ~/.config/Zembo/DorvikTessel.ini. Read from the environment at each call.
std::string DefaultSettingsPath();

// A section name in its stored form: '\'-separated parts without empty ones
// ("\Diary\\Preferences\" -> "Diary\Preferences").
std::string NormalizeSectionName(const std::string& section);

class SettingsStore {
 public:
  using NameValue = std::pair<std::string, std::string>;

  // The one store of this process for `path` (a file that need not exist yet).
  static std::shared_ptr<SettingsStore> ForPath(const std::string& path);

  explicit SettingsStore(std::string path);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& Path() const { return path_; }

  // Reads raise ESettingsError only when the file exists but cannot be read; a missing
  // file is an empty store. Requires: `section` is not empty after normalising.
  std::optional<std::string> Read(const std::string& section, const std::string& name);
  // True when the section or a subsection below it is in the file, as a registry key exists
  // once written until it is erased (deleting its last value leaves it in place).
  bool SectionExists(const std::string& section);
  // The names of the direct subsections of `parent` ("" for the top level), each once,
  // in the order they first appear in the file.
  std::vector<std::string> SubsectionNames(const std::string& parent);
  // The values of one section (not of its subsections), in file order.
  std::vector<NameValue> SectionValues(const std::string& section);

  // Writes raise ESettingsError when the folder, the lock, the temporary file or the rename
  // fails; the file on disk is then unchanged. A name the INI text cannot hold (a line break,
  // ']' in a section, '=' in a value name) raises EConvertError. Any value text is kept exactly.
  void Write(const std::string& section, const std::string& name, const std::string& value);
  // Removes one value; nothing happens when it is missing.
  void DeleteValue(const std::string& section, const std::string& name);
  // Removes the section with every value and every subsection below it.
  void EraseSection(const std::string& section);

 private:
  struct Snapshot;

  // The document as the file holds it now. Requires: mutex_ held.
  std::shared_ptr<const IniDocument> Current();
  // Runs `change` on a fresh read of the file under the file lock and writes the result
  // back when `change` reports that it changed something.
  template <typename Change>
  void Modify(Change change);
  void Replace(const IniDocument& document);

  const std::string path_;
  std::mutex mutex_;
  std::unique_ptr<Snapshot> snapshot_;
};

}  // namespace dorvik

#pragma once
// TRegIniFile: section/value access to the registry key \Software\Zembo\DorvikTessel of the
// current user (or a subkey of it), kept in the settings file of SettingsStore. A section is
// a subkey, created when a value is written into it. Every value is stored as text:
// integers in decimal, Booleans as "1" and "0".
//
// Objects are cheap: each names a key and shares the process's one store of its file, so
// "create, read or write, free" at each use is the intended pattern. Every read sees what
// any program wrote last. Reads and writes raise ESettingsError only when the settings file
// cannot be read or written.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings/settings_store.h"

namespace dorvik {

// The client's key, the root of the settings file.
inline constexpr const char* kDorvikTesselKey = "\\Software\\Zembo\\DorvikTessel";

class TRegIniFile {
 public:
  // Opens `key` in the settings file at DefaultSettingsPath(). `key` is the client's key or a
  // subkey of it ("\Software\Zembo\DorvikTessel\Diary"), in any letter case, with or without
  // the leading '\'. Raises ESettingsError for a key outside the client's key.
  explicit TRegIniFile(const std::string& key = kDorvikTesselKey);
  // The same over a given store (tests, tools).
  TRegIniFile(std::shared_ptr<SettingsStore> store, const std::string& key = kDorvikTesselKey);

  // The path of the settings file.
  const std::string& FileName() const { return store_->Path(); }

  // `section` names a subkey of this object's key ("Preferences", "Diary\Preferences"). It
  // may be empty only when this object opened a subkey: the values of that subkey itself.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& default_value) const;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);

  // The value as a decimal (or $/0x hexadecimal) 32-bit integer; `default_value` when it is
  // missing or its text is not such a number.
  int ReadInteger(const std::string& section, const std::string& ident, int default_value) const;
  void WriteInteger(const std::string& section, const std::string& ident, int value);

  // True for any integer other than 0; `default_value` when missing or not a number.
  bool ReadBool(const std::string& section, const std::string& ident, bool default_value) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  bool ValueExists(const std::string& section, const std::string& ident) const;
  // True when the subkey exists (it or a subkey below it was written and not erased).
  bool SectionExists(const std::string& section) const;

  // Removes the subkey with all its values and subkeys.
  void EraseSection(const std::string& section);
  // Removes one value; nothing happens when it is missing.
  void DeleteKey(const std::string& section, const std::string& ident);

  // The names of the direct subkeys of this object's key.
  std::vector<std::string> ReadSections() const;
  // The value names of one subkey, in stored order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The name/value pairs of one subkey, in stored order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      const std::string& section) const;

 private:
  std::string SectionOf(const std::string& section) const;

  std::shared_ptr<SettingsStore> store_;
  std::string prefix_;  // this object's key below the client's key; "" for the client's key
};

}  // namespace dorvik

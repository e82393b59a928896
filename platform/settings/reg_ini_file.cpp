/*
 * Offers registry-style access by section and name on top of a shared SettingsStore. The
 * constructor checks that the key lies at or below kDorvikTesselKey and keeps the part below it as
 * prefix_, which SectionOf then puts before the section of a call. Integers and booleans are
 * stored as text, so their methods go through string reads and writes. Apart from ReadSections,
 * which passes prefix_ on directly, the calls reach the store with a section name from SectionOf,
 * which is never empty.
 */
#include "platform/settings/reg_ini_file.h"

#include <optional>

#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// The part of `key` below the client's key; nullopt when `key` lies outside it.
std::optional<std::string> KeyBelowRoot(const std::string& key) {
  std::string normalized = NormalizeSectionName(key);
  std::string root = NormalizeSectionName(kDorvikTesselKey);
  // The length is compared first, so a key shorter than the root is refused without comparing
  // text. Case does not matter.
  if (normalized.size() < root.size() || !SameText(normalized.substr(0, root.size()), root)) {
    return std::nullopt;
  }
  // An empty string means the root itself and must stay distinct from nullopt, which means
  // outside.
  if (normalized.size() == root.size()) return std::string();
  // The match must end at a separator: with a root of A\B, the key A\B\C gives C, but A\Bc only
  // begins alike and is refused.
  if (normalized[root.size()] != '\\') return std::nullopt;
  return normalized.substr(root.size() + 1);
}

}  // namespace

TRegIniFile::TRegIniFile(const std::string& key)
    : TRegIniFile(SettingsStore::ForPath(DefaultSettingsPath()), key) {}

TRegIniFile::TRegIniFile(std::shared_ptr<SettingsStore> store, const std::string& key)
    : store_(std::move(store)) {
  // Refuses a key outside the root here, so later calls can rely on prefix_ being valid.
  std::optional<std::string> below = KeyBelowRoot(key);
  if (!below) {
    throw ESettingsError("The registry key \"" + key + "\" is not kept in the settings of " +
                         std::string(kDorvikTesselKey));
  }
  prefix_ = *below;
}

std::string TRegIniFile::SectionOf(const std::string& section) const {
  std::string below = NormalizeSectionName(section);
  // With prefix P and section S this gives P\S; if one of them is empty, the other stands alone.
  // Both empty leaves no section to hold a value, so that case throws.
  std::string full = prefix_.empty() ? below : below.empty() ? prefix_ : prefix_ + "\\" + below;
  if (full.empty()) {
    throw ESettingsError("A value of " + std::string(kDorvikTesselKey) +
                         " must be kept in a section");
  }
  return full;
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& default_value) const {
  // The default replaces only a missing value; a stored empty string is returned as it is.
  return store_->Read(SectionOf(section), ident).value_or(default_value);
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  store_->Write(SectionOf(section), ident, value);
}

int TRegIniFile::ReadInteger(const std::string& section, const std::string& ident,
                             int default_value) const {
  std::optional<std::string> text = store_->Read(SectionOf(section), ident);
  int value = 0;
  // Missing text and text that is no integer both give the default. The test of text comes first
  // because an empty optional must not be dereferenced.
  return text && TryStrToInt(*text, value) ? value : default_value;
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& ident,
                           bool default_value) const {
  // The default travels as 1 or 0, so unreadable text such as "yes" returns it unchanged, while
  // any non-zero number, not just 1, reads as true.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TRegIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  return store_->Read(SectionOf(section), ident).has_value();
}

bool TRegIniFile::SectionExists(const std::string& section) const {
  return store_->SectionExists(SectionOf(section));
}

void TRegIniFile::EraseSection(const std::string& section) {
  // An empty section name stands for the object's own key, so with a prefix set this call erases
  // the section of prefix_ itself.
  store_->EraseSection(SectionOf(section));
}

void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  store_->DeleteValue(SectionOf(section), ident);
}

std::vector<std::string> TRegIniFile::ReadSections() const {
  // Skips SectionOf because an empty prefix is allowed here: it asks for the names directly below
  // the root instead of throwing.
  return store_->SubsectionNames(prefix_);
}

std::vector<std::string> TRegIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  // Keeps the order in which the store hands out the pairs and drops the values.
  for (const auto& [name, value] : store_->SectionValues(SectionOf(section))) {
    names.push_back(name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> TRegIniFile::ReadSectionValues(
    const std::string& section) const {
  return store_->SectionValues(SectionOf(section));
}

}  // namespace dorvik

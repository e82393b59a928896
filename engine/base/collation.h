#pragma once
// Table languages: how a table compares, upper-cases and lower-cases its text. Language id 0
// ("ANSI Standard") compares bytes and maps case for ASCII and the Latin-1 letters as US English
// does; every other id is a Windows language id served by ICU collation and case mapping. Text is
// UTF-8. Language and sort ids stored in tables stay the Windows ids.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace dorvik::marl {

struct TableLanguage {
  const char* name;
  uint16_t id;
};
// The 99 table languages in their fixed order, "ANSI Standard" (0) first.
const std::vector<TableLanguage>& TableLanguages();

uint16_t MakeLangId(uint16_t primary, uint16_t sub_language);
uint32_t MakeLCID(uint16_t language_id, uint16_t sort_id);
// Whether the collation library serves the locale.
bool IsLocaleInstalled(uint32_t locale_id);

// -1, 0 or 1 as `a` sorts before, equal to or after `b`, over `length` bytes of each (0: the whole
// texts). Language 0: bytes (texts end in a zero byte), after upper-casing when case-insensitive.
// Otherwise the language's collation ignoring accents, with or without case.
int LocaleCompareStr(uint16_t language_id, uint16_t sort_id, std::string_view a,
                     bool case_insensitive, uint16_t length, std::string_view b);
// Compares two characters (code points; byte values are read as Latin-1) with case counting;
// language 0 upper-cases both and compares code points.
int CompareLocaleChar(uint16_t language_id, uint16_t sort_id, char32_t a, char32_t b);
// Case mapping under the language (US English for 0, which keeps the byte length).
std::string LocaleUpperCase(uint16_t language_id, uint16_t sort_id, std::string_view text);
std::string LocaleLowerCase(uint16_t language_id, uint16_t sort_id, std::string_view text);

// A string list sorted and searched under a language, case-insensitively, each item with an
// integer object (a count, for the text-index word lists).
class TLanguageStringList {
 public:
  enum class Duplicates { kIgnore, kAccept, kError };
  TLanguageStringList(uint16_t language_id = 0, uint16_t sort_id = 0)
      : language_id_(language_id), sort_id_(sort_id) {}

  void Sort();
  // Binary search: true when found; `index` is where the text is or would go. The first of equal
  // items is found unless duplicates are accepted.
  bool Find(std::string_view text, int& index) const;
  // The same from `index` on, comparing the first `length` bytes only.
  bool FindPrefix(std::string_view text, int& index, uint16_t length) const;
  // Appends, or inserts in order when the list is sorted (a duplicate is then ignored unless
  // accepted). Returns the index.
  int Add(std::string_view text, intptr_t object = 0);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int i) const { return items_[i].first; }
  intptr_t Objects(int i) const { return items_[i].second; }
  void SetObject(int i, intptr_t object) { items_[i].second = object; }

  uint16_t LanguageId() const { return language_id_; }
  uint16_t SortId() const { return sort_id_; }
  bool Sorted = false;
  Duplicates DuplicatesMode = Duplicates::kIgnore;

 private:
  int Compare(std::string_view a, std::string_view b, uint16_t length) const;
  uint16_t language_id_;
  uint16_t sort_id_;
  std::vector<std::pair<std::string, intptr_t>> items_;
};

// A cache of 256-entry collation orders (the process keeps one: LanguageCharMaps).
using TCharMap = std::array<uint8_t, 256>;
class TLanguageCharMapsList {
 public:
  // The map of the language and sort order: position i holds the i-th byte value in collation
  // order. Built on first use and cached; language 0 is the identity.
  void GetCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map);

 private:
  struct Entry {
    uint16_t language_id;
    uint16_t sort_id;
    TCharMap map;
  };
  std::mutex lock_;
  std::vector<Entry> maps_;
};

// The process's cache: made on first use; ReleaseLanguageCharMaps frees it when the engine shuts
// down (DoneEngineGlobals).
TLanguageCharMapsList& LanguageCharMaps();
void ReleaseLanguageCharMaps();
// Fills the 256-byte collation map of the language from the process's cache.
void GetLanguageCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map);

// True when both lists are missing, or both have the same count and equal items in order
// (case-insensitive under the language).
bool CompareStringLists(uint16_t language_id, uint16_t sort_id, const std::vector<std::string>* a,
                        const std::vector<std::string>* b);

// The language's date, time and number formats (fixed ISO-like values for language 0).
void GetLanguageFormatSettings(uint16_t language_id, uint16_t sort_id, FormatSettings& settings);
// Copy the process's formats (DefaultFormatSettings) out and back; hold the engine lock
// (EnterEngineLock) while they are swapped.
void SaveFormatSettings(FormatSettings& settings);
void RestoreFormatSettings(const FormatSettings& settings);

// The engine's global lock (re-entrant); held while the process's formats are swapped.
void EnterEngineLock();
void LeaveEngineLock();

}  // namespace dorvik::marl

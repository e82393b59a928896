#pragma once
// INI texts: "[Section]" headers and "Key=Value" lines.
//
// Sections and keys are matched without regard to ASCII case; the first of duplicate sections or
// keys wins. Names and values are read with blanks around them removed. Lines that are neither a
// header nor a key (comments, blank lines, text before the first header) are kept in place, as is
// the order of sections and keys, and the line ending of the text read ("\r\n" or "\n").
// New sections go to the end of the text, new keys after the last key of their section.
// A Boolean is written "1"/"0" and read true for any number but 0; integers that are missing or
// not numbers read as the default.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace dorvik {

// An INI text in memory; knows nothing of files.
class IniDocument {
 public:
  IniDocument() = default;
  // Never fails: lines that cannot be read as a header or a key are kept as they are.
  static IniDocument Parse(std::string_view text);
  std::string ToText() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  // Read with the settings' decimal separator; a missing or invalid text gives the default.
  double ReadFloat(std::string_view section, std::string_view key, double fallback,
                   const FormatSettings& fs = DefaultFormatSettings()) const;

  // Raises EConvertError "Invalid INI text: ..." when the section, key or value holds a line break,
  // the section a "]" or the key a "=" or nothing, since such a text would read back as
  // different entries.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value,
                  const FormatSettings& fs = DefaultFormatSettings());

  // Key names of a section, in order (empty when the section is missing).
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  // "Key=Value" for each key of the section.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

  // Both return whether something was removed.
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    enum class Kind { kOther, kSection, kKey };
    Kind kind = Kind::kOther;
    std::string text;   // the line as read or written
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
  };

  // Index range of a section's body: (header, end) with end the next header or the end.
  bool FindSection(std::string_view section, std::size_t& header, std::size_t& end) const;
  const Line* FindKey(std::string_view section, std::string_view key) const;

  std::vector<Line> lines_;
  std::string line_end_ = "\n";
  bool bom_ = false;
};

// An INI file on disk. Every read looks at the file as it is now; every write reads it, changes
// it and replaces it at once (written to a temporary file, then renamed), so that other programs
// sharing the file see either the old or the new text. A missing file reads as empty.
// A write that cannot be done raises Exception "Unable to write to <path>".
class TIniFile {
 public:
  explicit TIniFile(std::string file_name);

  const std::string& FileName() const { return file_name_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  double ReadFloat(std::string_view section, std::string_view key, double fallback,
                   const FormatSettings& fs = DefaultFormatSettings()) const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value,
                  const FormatSettings& fs = DefaultFormatSettings());
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  // Writes are never held back, so there is nothing to flush; kept for callers that ask.
  void UpdateFile() {}

 private:
  IniDocument Load() const;
  void Save(const IniDocument& document) const;

  std::string file_name_;
};

}  // namespace dorvik

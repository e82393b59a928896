/*
 * Turns CSV bytes into records and looks up their values by a loosely compared column name.
 * Reading a file ends in the same parser as bytes in memory: the bytes are brought to UTF-8, split
 * into lines of fields, and each line after the first is paired with the first as its column
 * names. Stored names and looked-up names pass through one key function, so both sides compare
 * alike.
 */
#include "platform/office/documents/merge_data.h"

#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dorvik {

namespace {

// The bytes as UTF-8: kept when they are valid UTF-8, else read as Latin-1.
std::string AsUtf8(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Decoding happens while the result is converted to QString, so hasError() means something only
  // after this line.
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return std::string(bytes);
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, field_started = false;
  size_t i = 0;
  auto end_field = [&] {
    fields.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  auto end_line = [&] {
    end_field();
    lines.push_back(std::move(fields));
    fields.clear();
  };
  // AsUtf8 returns valid input byte for byte, so a byte order mark is still here; left in, it
  // would become part of the first column name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only as its first character: "a,b" in quotes is one field,
    // while 5"x keeps its quote as text.
    if (c == '"' && !field_started) {
      quoted = true;
      field_started = true;
    } else if (c == ',') {
      end_field();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The CR of a CR LF ends the line with the LF.
    } else if (c == '\n') {
      end_line();
    } else {
      field += c;
      field_started = true;
    }
  }
  // Ends a last line that has no line feed. "a," still yields two fields because `fields` is not
  // empty, and a text ending in a line feed adds no extra line.
  if (field_started || !fields.empty() || !field.empty()) end_line();
  return lines;
}

}  // namespace

std::string MergeFieldKey(std::string_view name) {
  QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded();
  key.remove(QLatin1Char(' '));
  key.remove(QLatin1Char('_'));
  // The no-break space is a character of its own, which removing ' ' leaves in place.
  key.remove(QChar(0x00A0));
  return key.toStdString();
}

TMergeRecord::TMergeRecord(const std::vector<std::string>& names,
                           const std::vector<std::string>& values) {
  for (size_t i = 0; i < names.size(); ++i) {
    Add(names[i], i < values.size() ? values[i] : std::string());
  }
}

// The three vectors grow together, so one index addresses the same column in each.
void TMergeRecord::Add(const std::string& name, const std::string& value) {
  names_.push_back(name);
  values_.push_back(value);
  keys_.push_back(MergeFieldKey(name));
}

// A column that exists but is empty gives an empty string, not nullopt; filling relies on this to
// tell a blank value from an unknown field.
std::optional<std::string> TMergeRecord::Find(std::string_view field_name) const {
  std::string key = MergeFieldKey(field_name);
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return values_[i];
  }
  return std::nullopt;
}

std::vector<TMergeRecord> ParseMergeData(std::string_view bytes) {
  std::vector<std::vector<std::string>> lines = ParseCsv(AsUtf8(bytes));
  std::vector<TMergeRecord> records;
  if (lines.empty()) return records;
  const std::vector<std::string>& header = lines.front();
  for (size_t i = 1; i < lines.size(); ++i) {
    // A blank line carries no record.
    if (lines[i].size() == 1 && lines[i][0].empty()) continue;
    records.emplace_back(header, lines[i]);
  }
  return records;
}

std::vector<TMergeRecord> ReadMergeDataFile(const std::string& path) {
  // Binary mode hands line ends to the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EMergeDataError("Cannot read the merge data file \"" + path +
                          "\": " + std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return ParseMergeData(bytes.str());
}

}  // namespace dorvik

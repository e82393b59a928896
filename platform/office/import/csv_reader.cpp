/*
 * Turns delimited text into a table of UTF-8 strings. The options are checked first, then the text
 * is converted to UTF-8 or checked as such, so the record loop can compare single bytes with the
 * ASCII delimiter and quote. That loop gathers bytes into a value, values into a record and
 * records into a list, counting lines so that errors and records can name theirs. Last, the header
 * is split off and columns without a name are given one.
 */
#include "platform/office/import/csv_reader.h"

#include <fstream>
#include <sstream>

#include "platform/rtl/exceptions.h"

namespace dorvik {

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
  throw Exception("Line " + std::to_string(line) + ": " + what);
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  std::size_t length = 0;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin a longer form of an ASCII character, and F5 upward would pass
  // U+10FFFF, so none of them is taken as a lead byte.
  if ((c & 0xE0) == 0xC0 && c >= 0xC2)
    length = 2;
  else if ((c & 0xF0) == 0xE0)
    length = 3;
  else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
    length = 4;
  else
    return 0;
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void CheckUtf8(std::string_view s) {
  int line = 1;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\n') ++line;
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) Fail(line, "the text is not UTF-8; choose Latin-1 for this file");
    i += n;
  }
}

}  // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the first byte and the low six into the second: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TCsvTable ReadCsv(std::string_view bytes, const TCsvOptions& options) {
  // Text is read as UTF-8, where a byte past ASCII is part of a character, never one itself.
  for (const char c : {options.delimiter, options.quote}) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n') {
      throw Exception("The delimiter and the quote must be ASCII characters other than a line end");
    }
  }
  if (options.delimiter == options.quote) {
    throw Exception("The quote and the delimiter must differ");
  }
  std::string converted;
  std::string_view text = bytes;
  if (options.encoding == TTextEncoding::kLatin1) {
    converted = Latin1ToUtf8(bytes);
    text = converted;
  } else {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    CheckUtf8(text);
  }
  const char delimiter = options.delimiter;
  const char quote = options.quote;
  std::vector<TCsvRecord> records;
  TCsvRecord record;
  std::string value;
  int line = 1;
  record.line = 1;
  bool quoted = false;      // inside a quoted value
  bool was_quoted = false;  // the value had quotes (so an empty one still counts)
  bool any = false;         // the record has something (a blank line has nothing)
  auto end_value = [&] {
    record.values.push_back(std::move(value));
    value.clear();
    was_quoted = false;
  };
  // Closes the open value, then the record: "a," gives two values, the second empty, and a line
  // holding only "" gives one empty value. A blank line has no values and `any` unset, so it adds
  // nothing.
  auto end_record = [&] {
    if (any || record.values.size() > 0) {
      end_value();
      records.push_back(std::move(record));
    }
    record = TCsvRecord{};
    value.clear();
    was_quoted = false;
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          value += quote;
          ++i;
        } else {
          quoted = false;
          // Only a delimiter or a line end may follow a closing quote.
          if (i + 1 < text.size() && text[i + 1] != delimiter && text[i + 1] != '\n' &&
              text[i + 1] != '\r') {
            Fail(line, "text after a closing quote");
          }
        }
      } else {
        if (c == '\n') ++line;
        value += c;
      }
      continue;
    }
    if (c == delimiter) {
      any = true;
      end_value();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_record();
      ++line;
      record.line = line;
    } else if (c == quote && value.empty() && !was_quoted) {
      quoted = true;
      was_quoted = true;
      any = true;
    } else {
      value += c;
      any = true;
    }
  }
  if (quoted) Fail(record.line, "a quoted value is not closed");
  // Stores a last record that has no line end; after a final line end nothing is open and nothing
  // is added.
  end_record();

  TCsvTable table;
  std::size_t widest = 0;
  for (const TCsvRecord& r : records) widest = std::max(widest, r.values.size());
  std::size_t first = 0;
  if (options.header_row && !records.empty()) {
    table.columns = records.front().values;
    first = 1;
  }
  // Two header names and a record of four values give the added names Column3 and Column4. No
  // record is wider than the columns, but one may be shorter, so readers must check its size.
  for (std::size_t i = table.columns.size(); i < widest; ++i) {
    table.columns.push_back("Column" + std::to_string(i + 1));
  }
  table.records.assign(
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(first)),
      std::make_move_iterator(records.end()));
  return table;
}

TCsvTable ReadCsvFile(const std::string& path, const TCsvOptions& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open file " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return ReadCsv(bytes.str(), options);
}

}  // namespace dorvik

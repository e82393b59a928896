// libFuzzer target: delimited text as the import wizard reads it. The first three bytes choose
// the options (the delimiter, the quote, and bit 0 of the third a header row, bit 1 Latin-1);
// the rest is the text. What is read must be UTF-8 whatever the file held, and must read back
// the same when written out again as the standard writes it (every value quoted). Nothing is
// touched outside memory, so each input stands alone. A refusal (Exception "Line <n>: ...") is
// an answer; a crash, a sanitizer report, another exception or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/office/import/csv_reader.h"
#include "platform/rtl/exceptions.h"

namespace {

using namespace dorvik;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "csv reader fuzzer: %s\n", what);
  std::abort();
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                          ? 1
                         : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2
                         : (c & 0xF0) == 0xE0              ? 3
                         : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4
                                                           : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

void AppendQuoted(std::string& out, const std::string& value, char quote) {
  out += quote;
  for (const char c : value) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
}

// The table as RFC 4180 writes it with these options, every value quoted.
std::string Written(const TCsvTable& table, const TCsvOptions& options) {
  std::string text;
  auto line = [&](const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text += options.delimiter;
      AppendQuoted(text, values[i], options.quote);
    }
    text += "\r\n";
  };
  if (options.header_row) line(table.columns);
  for (const TCsvRecord& record : table.records) line(record.values);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TCsvOptions options;
  options.delimiter = static_cast<char>(data[0]);
  options.quote = static_cast<char>(data[1]);
  options.header_row = (data[2] & 1) != 0;
  options.encoding = (data[2] & 2) != 0 ? TTextEncoding::kLatin1 : TTextEncoding::kUtf8;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  TCsvTable table;
  try {
    table = ReadCsv(text, options);
  } catch (const Exception&) {
    return 0;
  }
  for (const std::string& column : table.columns) {
    if (!IsUtf8(column)) Fault("a column name is not UTF-8");
  }
  int last_line = 0;
  for (const TCsvRecord& record : table.records) {
    if (record.line <= last_line) Fault("records do not follow the lines they start on");
    last_line = record.line;
    if (record.values.size() > table.columns.size()) Fault("a record has more values than columns");
    for (const std::string& value : record.values) {
      if (!IsUtf8(value)) Fault("a value is not UTF-8");
    }
  }

  TCsvOptions again = options;
  again.encoding = TTextEncoding::kUtf8;
  TCsvTable reread;
  try {
    reread = ReadCsv(Written(table, again), again);
  } catch (const Exception&) {
    Fault("the table written out again does not read");
  }
  if (reread.columns != table.columns || reread.records.size() != table.records.size()) {
    Fault("the table written out again reads other columns or records");
  }
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    if (reread.records[i].values != table.records[i].values) {
      Fault("a record written out again reads other values");
    }
  }
  return 0;
}

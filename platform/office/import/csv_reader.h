// Delimited text as RFC 4180 describes it, with the delimiter and quote of the user's choice:
// a quoted value may hold the delimiter, doubled quotes and line breaks; records end with CR LF
// or LF (a last record may have no line end); text is UTF-8 (a byte order mark is skipped) or
// Latin-1, given back as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

enum class TTextEncoding { kUtf8, kLatin1 };

struct TCsvOptions {
  char delimiter = ',';
  char quote = '"';
  // The first record names the columns; otherwise they are "Column1", "Column2", ...
  bool header_row = true;
  TTextEncoding encoding = TTextEncoding::kUtf8;
};

struct TCsvRecord {
  int line = 0;  // the line of the file the record starts on (1 for the first)
  std::vector<std::string> values;
};

struct TCsvTable {
  std::vector<std::string> columns;
  std::vector<TCsvRecord> records;  // without the header; blank lines left out
};

// Reads the text. A quote inside an unquoted value is kept as it is (5" discs). Raises Exception
// "Line <n>: ..." for a quoted value that is not closed or text after a closing quote, and for
// UTF-8 text that is not valid UTF-8 (naming the line); and Exception for a delimiter or quote
// that is not an ASCII character or is a line end, or both the same.
TCsvTable ReadCsv(std::string_view bytes, const TCsvOptions& options);
// Reads a file; raises Exception "Cannot open file <path>" when it cannot be read.
TCsvTable ReadCsvFile(const std::string& path, const TCsvOptions& options);

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace dorvik

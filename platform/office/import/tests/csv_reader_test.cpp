/*
 * Runs table-driven cases through ReadCsv, giving each text and its options and comparing what
 * comes back. The first test checks column names, values and the line number kept with each
 * record. The second checks the exact message of the exception raised for malformed text or
 * unusable options. The cases are independent of one another, so one that fails does not stop the
 * rest.
 */
#include "platform/office/import/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers so that a whole table compares with one EXPECT_EQ; the lines are checked
// on their own.
Rows ValuesOf(const TCsvTable& table) {
  Rows rows;
  for (const TCsvRecord& r : table.records) rows.push_back(r.values);
  return rows;
}

TEST(CsvReader, RecordsAsTheStandardWritesThem) {
  struct Case {
    const char* name;
    std::string text;
    TCsvOptions options;
    std::vector<std::string> columns;
    Rows rows;
    std::vector<int> lines;
  };
  TCsvOptions semicolon;
  semicolon.delimiter = ';';
  TCsvOptions no_header;
  no_header.header_row = false;
  TCsvOptions single_quote;
  single_quote.quote = '\'';
  TCsvOptions latin1;
  latin1.encoding = TTextEncoding::kLatin1;
  const Case cases[] = {
      {"plain, LF", "A,B\n1,2\n3,4\n", {}, {"A", "B"}, {{"1", "2"}, {"3", "4"}}, {2, 3}},
      {"CR LF, no last line end",
       "A,B\r\n1,2\r\n3,4",
       {},
       {"A", "B"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"quoted comma, doubled quote, line break",
       "Name,Note\n\"Smith, Jones\",\"He said \"\"hi\"\"\"\n\"Two\r\nlines\",x\nlast,y\n",
       {},
       {"Name", "Note"},
       {{"Smith, Jones", "He said \"hi\""}, {"Two\r\nlines", "x"}, {"last", "y"}},
       {2, 3, 5}},
      {"empty values and quoted empties",
       "A,B,C\n,,\n\"\",x,\n",
       {},
       {"A", "B", "C"},
       {{"", "", ""}, {"", "x", ""}},
       {2, 3}},
      {"blank lines left out", "A\n\n1\n\n", {}, {"A"}, {{"1"}}, {3}},
      {"a quote inside a value kept", "Size\n5\" disc\n", {}, {"Size"}, {{"5\" disc"}}, {2}},
      {"semicolon", "A;B\n\"1;2\";3\n", semicolon, {"A", "B"}, {{"1;2", "3"}}, {2}},
      {"single quote", "A,B\n'x,y',z\n", single_quote, {"A", "B"}, {{"x,y", "z"}}, {2}},
      {"no header row",
       "1,2,3\n4\n",
       no_header,
       {"Column1", "Column2", "Column3"},
       {{"1", "2", "3"}, {"4"}},
       {1, 2}},
      {"short header gets names", "A\n1,2\n", {}, {"A", "Column2"}, {{"1", "2"}}, {2}},
      {"UTF-8 with byte order mark",
       "\xEF\xBB\xBFName\nM\xC3\xBCller\n",
       {},
       {"Name"},
       {{"M\xC3\xBCller"}},
       {2}},
      {"Latin-1",
       "Name\nM\xFCller,Ca\xF1\x61\n",
       latin1,
       {"Name", "Column2"},
       {{"M\xC3\xBCller", "Ca\xC3\xB1\x61"}},
       {2}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the expectations in the loop are shared.
    SCOPED_TRACE(c.name);
    TCsvTable table = ReadCsv(c.text, c.options);
    EXPECT_EQ(table.columns, c.columns);
    EXPECT_EQ(ValuesOf(table), c.rows);
    std::vector<int> lines;
    for (const TCsvRecord& r : table.records) lines.push_back(r.line);
    EXPECT_EQ(lines, c.lines);
  }
}

// Also options that are no character of the text read: a byte past ASCII is part of one, and as
// a delimiter or a quote (the first byte of a quote typed as "é") would cut characters in two.
TEST(CsvReader, BadTextAndOptionsAreRefused) {
  struct Case {
    std::string text;
    const char* message;
    TCsvOptions options = {};
  };
  const char* const kNotAscii =
      "The delimiter and the quote must be ASCII characters other than a line end";
  const Case cases[] = {
      {"A,B\n1,2\n\"open,3\n4,5\n", "Line 3: a quoted value is not closed"},
      {"A,B\n\"x\"y,2\n", "Line 2: text after a closing quote"},
      {"Name\nok\nM\xFCller\n", "Line 3: the text is not UTF-8; choose Latin-1 for this file"},
      {"Name\n\xC3\xA9t\xC3\xA9\n", kNotAscii, {.quote = '\xC3'}},
      {"Name\n\xC3\xA9t\xC3\xA9\n", kNotAscii, {.delimiter = '\x84'}},
      {"Name\nx\n", kNotAscii, {.delimiter = '\n'}},
      {"Name\nx\n", "The quote and the delimiter must differ", {.delimiter = ';', .quote = ';'}},
  };
  for (const Case& c : cases) {
    try {
      ReadCsv(c.text, c.options);
      // Reached only when ReadCsv returned normally; without it a case that raises nothing would
      // pass unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A file that cannot be opened raises as well instead of giving an empty table; only the type is
  // checked here.
  EXPECT_THROW(ReadCsvFile("/nonexistent/file.csv", {}), Exception);
}

}  // namespace
}  // namespace dorvik

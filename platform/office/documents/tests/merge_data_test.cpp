/*
 * Checks how merge records are looked up by field name and how they are read from CSV, first from
 * bytes in memory and then from a file. The parsing cases compare whole records by value, so they
 * fix both the number of records and the number of values in each.
 */
#include "platform/office/documents/merge_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/office/documents/tests/docx_test_support.h"

namespace dorvik {
namespace {

TEST(MergeData, NamesCompareWithoutCaseBlanksAndUnderscores) {
  // Three names but only two values: the name without a value must be found as empty, not be
  // missing.
  TMergeRecord record({"First Name", "Address 1", "EMail"}, {"Ann", "1 Mill Lane"});
  struct Case {
    std::string name;
    std::optional<std::string> value;
  };
  // Case, blanks and underscores are ignored, but a hyphen counts, so E-Mail does not find EMail.
  // Part of a name and the empty name find nothing.
  const Case cases[] = {
      {"First Name", "Ann"},    {"first_name", "Ann"},        {"FIRSTNAME", "Ann"},
      {" First  Name ", "Ann"}, {"Address_1", "1 Mill Lane"}, {"EMail", ""},
      {"E-Mail", std::nullopt}, {"First", std::nullopt},      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(record.Find(c.name), c.value) << c.name;
  EXPECT_EQ(MergeFieldKey("Job_Title"), MergeFieldKey("JOB TITLE"));
}

TEST(MergeData, CsvAsTheWindowsWriteIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::vector<std::string>> values;  // per record
  };
  // The header fixes the width: a third field under two names is dropped and missing ones become
  // empty. Blanks after a comma belong to the value, as in " Jones", and line breaks inside quotes
  // stay as written. The single byte FC is not valid UTF-8, so that input is read as Latin-1.
  const Case cases[] = {
      {"plain, CR LF", "A,B,C\r\n1,2,3\r\n4,,6\r\n", {{"1", "2", "3"}, {"4", "", "6"}}},
      {"quoted with commas, quotes and breaks",
       "A,B\r\n\"Smith, Jones\",\"say \"\"hi\"\"\r\nthere\"\r\n",
       {{"Smith, Jones", "say \"hi\"\r\nthere"}}},
      {"LF only, no last line end", "A,B\n1,2", {{"1", "2"}}},
      {"a blank last line is no record", "A\r\nx\r\n\r\n", {{"x"}}},
      {"more fields than the header", "A,B\r\nSmith, Jones,2\r\n", {{"Smith", " Jones"}}},
      {"fewer fields", "A,B,C\r\n1\r\n", {{"1", "", ""}}},
      {"Latin-1 when not UTF-8", "A\r\nM\xFCller\r\n", {{"Müller"}}},
      {"UTF-8 with a byte order mark",
       "\xEF\xBB\xBF"
       "A\r\nMüller\r\n",
       {{"Müller"}}},
      {"a quote inside an unquoted value", "A\r\nO\"Neil\r\n", {{"O\"Neil"}}},
      {"only a header", "A,B\r\n", {}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<TMergeRecord> records = ParseMergeData(c.bytes);
    // Fatal, because the loop below indexes the expected values by record.
    ASSERT_EQ(records.size(), c.values.size()) << c.what;
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<std::string> values = records[i].Values();
      EXPECT_EQ(values, c.values[i]) << c.what;
    }
  }
  EXPECT_EQ(*ParseMergeData("First Name,Surname\r\nAnn,Lee\r\n")[0].Find("surname"), "Lee");
}

TEST(MergeData, FilesAreReadOrRefusedClearly) {
  std::string folder = docx_test::TestFolder();
  // The stream is a temporary, so the file is flushed and closed before it is read.
  std::ofstream(folder + "Quote.csv", std::ios::binary)
      << "\"QuoteNo\",\"Grand Total\"\r\n\"Q1\",\"1,234.50\"\r\n";
  std::vector<TMergeRecord> records = ReadMergeDataFile(folder + "Quote.csv");
  ASSERT_EQ(records.size(), 1u);
  // The comma in the amount is inside quotes and must not split the value.
  EXPECT_EQ(*records[0].Find("Grand_Total"), "1,234.50");
  EXPECT_THROW(ReadMergeDataFile(folder + "missing.csv"), EMergeDataError);
}

}  // namespace
}  // namespace dorvik

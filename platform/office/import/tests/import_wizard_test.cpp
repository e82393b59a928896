/*
 * Drives the import wizard without showing it: a temporary CSV file is written, its path and
 * options are put into the source page's controls, and ReadSource and Run are called directly. The
 * rows go into an in-memory dataset whose columns define the fields to fill. The tests then
 * compare the wizard's result with the rows the dataset really holds. ReadSource has to succeed
 * before mappings are checked or Run is called, because both work on the records it read.
 */
#include "platform/office/import/import_wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/db/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik {
namespace {

// Points the wizard at the file `path` (comma-delimited, double quotes, a header row) for `rows`
// and reads it.
void ReadSourceFile(TImportWizard& wizard, TMemoryDataSet& rows, const std::string& path) {
  // The dataset is set before reading. The tests do not call MatchColumns themselves, so they rely
  // on the fields being matched to columns by the time ReadSource returns.
  wizard.SetDataSet(&rows, "Name");
  wizard.txtSourceFile->setText(QString::fromStdString(path));
  wizard.cboDelimiter->setEditText(",");
  wizard.txtQuote->setText("\"");
  wizard.chkHeaderRow->setChecked(true);
  // A failed ASSERT returns from this helper only, so the callers test HasFatalFailure before they
  // go on.
  ASSERT_TRUE(wizard.ReadSource());
}

TEST(ImportWizard, ColumnsMatchFieldsValuesConvertAndRulesLeaveRowsOut) {
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("wizard-" + std::to_string(::getpid()) + ".csv"))
          .string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the wizard opens it. Binary mode keeps the CR LF as written. The value 1,5 is quoted
  // because its decimal comma is also the delimiter.
  std::ofstream(path, std::ios::binary) << "name,BORN,count,Cost,active,Unused\r\n"
                                           "Ann,14/03/2026,3,\"1,5\",yes,x\r\n"
                                           "skip,01/01/2020,1,2,no,x\r\n"
                                           "Bob,not a date,2,2,no,x\r\n"
                                           "Cy,,,,,x\r\n";
  TMemoryDataSet rows;
  rows.AddColumn("Name", ftString, 40);
  rows.AddColumn("Born", ftDate);
  rows.AddColumn("Count", ftInteger);
  rows.AddColumn("Price", ftFloat);
  rows.AddColumn("Active", ftBoolean);
  rows.Open();
  // Stands in for a caller's row rule: raising ERowLeftOut cancels this one insert, and the import
  // goes on with the next record.
  rows.BeforePost = [](TDataSet& row) {
    if (row.FieldByName("Name").AsString() == "skip") throw ERowLeftOut("the rule says no");
  };

  TImportWizard wizard;
  wizard.Settings.ShortDateFormat = "dd/mm/yyyy";
  wizard.Settings.DateSeparator = '/';
  // With a decimal comma the text "1,5" becomes 1.5, as checked on the stored row below.
  wizard.Settings.DecimalSeparator = ',';
  ReadSourceFile(wizard, rows, path);
  if (HasFatalFailure()) return;
  // Four data records; the header row is not counted as one.
  EXPECT_EQ(wizard.grdPreview->rowCount(), 4);
  // The preview shows the text as read, before conversion.
  EXPECT_EQ(wizard.grdPreview->item(0, 3)->text(), "1,5");
  // Matched by name whatever the case; the rest chosen on the mapping page.
  EXPECT_EQ(wizard.MappedColumn("Name"), 0);
  EXPECT_EQ(wizard.MappedColumn("Born"), 1);
  EXPECT_EQ(wizard.MappedColumn("Count"), 2);
  // The file calls this column Cost, so no name matches and the field stays unmapped until
  // MapField sets it.
  EXPECT_EQ(wizard.MappedColumn("Price"), -1);
  EXPECT_TRUE(wizard.MapField("Price", "Cost"));
  EXPECT_FALSE(wizard.MapField("Price", "No Such Column"));
  // The refused call just above must leave the earlier mapping to Cost, at index 3, in place.
  EXPECT_EQ(wizard.MappedColumn("Price"), 3);

  const TImportResult result = wizard.Run();
  EXPECT_TRUE(wizard.Completed());
  EXPECT_EQ(result.stored, 2);
  ASSERT_EQ(result.left_out.size(), 2u);
  EXPECT_EQ(result.left_out[0].line, 3);
  EXPECT_EQ(result.left_out[0].reason, "the rule says no");
  EXPECT_EQ(result.left_out[1].line, 4);
  EXPECT_EQ(result.left_out[1].reason, "Born: 'not a date' is not a date or time");
  EXPECT_EQ(wizard.lstLeftOut->count(), 2);
  EXPECT_EQ(wizard.lstLeftOut->item(0)->text(), "Line 3: the rule says no");
  EXPECT_EQ(wizard.pgWizard->currentWidget(), wizard.tsFinish);

  ASSERT_EQ(rows.RowCount(), 2);
  rows.First();
  EXPECT_EQ(rows.FieldByName("Name").AsString(), "Ann");
  EXPECT_EQ(rows.FieldByName("Born").AsDateTime(), EncodeDate(2026, 3, 14));
  EXPECT_EQ(rows.FieldByName("Count").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(rows.FieldByName("Price").AsFloat(), 1.5);
  EXPECT_TRUE(rows.FieldByName("Active").AsBoolean());
  rows.Next();
  EXPECT_EQ(rows.FieldByName("Name").AsString(), "Cy");
  // An empty text is stored as null in a date field and does not count as a failed conversion.
  EXPECT_TRUE(rows.FieldByName("Born").IsNull());
  std::filesystem::remove(path);
}

// A text longer than its field is never stored cut: its row is left out with the reason, as a
// value of any other kind that does not fit. Every row stored holds what the file holds.
TEST(ImportWizard, ATextLongerThanItsFieldLeavesItsRowOut) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("overlong-" + std::to_string(::getpid()) + ".csv"))
          .string();
  // The file that found the fault: Name is 10 characters wide.
  const std::string text =
      "Name,Cnt,Sm,Price,Active,Notes\n"
      "\"ok\",\"1\",\"1\",\"1.5\",\"true\",\"short\"\n"
      "\"toolongname12345\",\"2\",\"2\",\"2\",\"true\",\"name over 10\"\n"
      "\"big\",\"99999999999\",\"3\",\"3\",\"true\",\"int over 32 bits\"\n"
      "\"neg\",\"-2147483649\",\"3\",\"3\",\"true\",\"int under 32 bits\"\n"
      "\"small\",\"4\",\"70000\",\"4\",\"true\",\"smallint over 16 bits\"\n"
      "\"nan\",\"5\",\"5\",\"nan\",\"true\",\"NaN\"\n"
      "\"inf\",\"6\",\"6\",\"1e400\",\"true\",\"1e400\"\n"
      "\"hex\",\"0x10\",\"7\",\"7\",\"true\",\"hex int\"\n"
      "\"quote'\",\"10\",\"10\",\"10\",\"true\",\"quote; DROP TABLE T\"\n"
      "\"\",\"11\",\"11\",\"11\",\"true\",\"empty key\"\n";
  std::ofstream(path, std::ios::binary) << text;
  TMemoryDataSet rows;
  rows.AddColumn("Name", ftString, 10);
  rows.AddColumn("Cnt", ftInteger);
  rows.AddColumn("Sm", ftSmallint);
  rows.AddColumn("Price", ftFloat);
  rows.AddColumn("Active", ftBoolean);
  rows.AddColumn("Notes", ftString, 30);
  rows.Open();

  // Settings keep their defaults here, and the row "ok" is stored only if those read 1.5 with a
  // decimal point.
  TImportWizard wizard;
  ReadSourceFile(wizard, rows, path);
  if (HasFatalFailure()) return;
  const TImportResult result = wizard.Run();
  // Removed before the assertions, which can end the test early. The comparison at the end needs
  // no file, as Source() keeps the records in memory.
  std::filesystem::remove(path);

  // Every row with a value that does not fit is left out; the name's row says why.
  std::vector<int> lines;
  for (const TLeftOutRow& row : result.left_out) lines.push_back(row.line);
  EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8}));
  // Guards the access to element 0 below, since a failed EXPECT_EQ does not stop the test.
  ASSERT_FALSE(result.left_out.empty());
  EXPECT_EQ(result.left_out[0].reason, "too long for Name (16 characters, at most 10)");
  EXPECT_EQ(result.stored, 4);
  ASSERT_EQ(rows.RowCount(), result.stored);
  const TCsvTable& source = wizard.Source();
  // Looks each stored row up in the source by its name, which is unique in this file. A name cut
  // to "toolongnam" would match no record and fail here; comparing Notes then shows that the row
  // was not mixed with another.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::string name = rows.FieldByName("Name").AsString();
    const auto record = std::find_if(source.records.begin(), source.records.end(),
                                     [&](const TCsvRecord& r) { return r.values[0] == name; });
    ASSERT_NE(record, source.records.end()) << "stored as read from no row: " << name;
    EXPECT_EQ(rows.FieldByName("Notes").AsString(), record->values[5]) << name;
  }
}

}  // namespace
}  // namespace dorvik

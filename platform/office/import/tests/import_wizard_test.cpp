#include "platform/office/import/import_wizard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/db/memory_dataset.h"

namespace dorvik {
namespace {

TEST(ImportWizard, ColumnsMatchFieldsValuesConvertAndRulesLeaveRowsOut) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("wizard-" + std::to_string(::getpid()) + ".csv"))
          .string();
  std::ofstream(path, std::ios::binary)
      << "name,BORN,count,Cost,active,Unused\r\n"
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
  rows.BeforePost = [](TDataSet& row) {
    if (row.FieldByName("Name").AsString() == "skip") throw ERowLeftOut("the rule says no");
  };

  TImportWizard wizard;
  wizard.Settings.ShortDateFormat = "dd/mm/yyyy";
  wizard.Settings.DateSeparator = '/';
  wizard.Settings.DecimalSeparator = ',';
  wizard.SetDataSet(&rows, "Name");
  wizard.txtSourceFile->setText(QString::fromStdString(path));
  wizard.cboDelimiter->setEditText(",");
  wizard.txtQuote->setText("\"");
  wizard.chkHeaderRow->setChecked(true);
  ASSERT_TRUE(wizard.ReadSource());
  EXPECT_EQ(wizard.grdPreview->rowCount(), 4);
  EXPECT_EQ(wizard.grdPreview->item(0, 3)->text(), "1,5");
  // Matched by name whatever the case; the rest chosen on the mapping page.
  EXPECT_EQ(wizard.MappedColumn("Name"), 0);
  EXPECT_EQ(wizard.MappedColumn("Born"), 1);
  EXPECT_EQ(wizard.MappedColumn("Count"), 2);
  EXPECT_EQ(wizard.MappedColumn("Price"), -1);
  EXPECT_TRUE(wizard.MapField("Price", "Cost"));
  EXPECT_FALSE(wizard.MapField("Price", "No Such Column"));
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
  EXPECT_TRUE(rows.FieldByName("Born").IsNull());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace dorvik

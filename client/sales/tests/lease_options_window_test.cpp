// The quotations window's "Lease Options" page over a real local server on a personal program
// folder with sample data: offered only as CompDetails.ini asks, its captions from CustomDefs and
// [LeaseOptions], the quarterly values saved with the line and summed into the header, and the
// report's line-field captions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "client/sales/tests/quotation_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

// The cases prepare files and tables inside the callback given to Start, so the configuration and
// custom definitions are in place before the quotations window is opened.
class LeaseOptionsTest : public QuotationWindowTest {
 protected:
  // Replaces the whole file. The stream is a temporary, so it is flushed and closed when the
  // statement ends, and a reader that comes next finds the complete text.
  void WriteCompDetails(const std::string& text) {
    std::ofstream(Root() + "CompDetails.ini") << text;
  }
  // Adds one CustomDefs row straight to the table. The table name counts as much as the field
  // name: a row is applied to the quotation lines only when `table` is "QuoteDetails".
  void AddCustomDef(const std::string& table, const std::string& field, const std::string& caption,
                    bool visible) {
    marl::TMarlTable defs;
    defs.SetTableName(Tables() + "CustomDefs");
    defs.Open();
    defs.Insert();
    defs.FieldByName("TableName").SetAsString(table);
    defs.FieldByName("FieldName").SetAsString(field);
    defs.FieldByName("FieldCaption").SetAsString(caption);
    defs.FieldByName("Visible").SetAsBoolean(visible);
    defs.Post();
  }
  // `unit_cost_raw` is in ten-thousandths of the currency unit, so 12500000 stands for 1,250.00;
  // passing 1250 would mean 0.125.
  void AddProduct(const std::string& part_no, std::int64_t unit_cost_raw) {
    marl::TMarlTable products;
    products.SetTableName(Tables() + "Products");
    products.Open();
    products.Insert();
    products.FieldByName("PartNo").SetAsString(part_no);
    products.FieldByName("Description").SetAsString("Leased plotter");
    products.FieldByName("UnitCost").SetAsCurrency(Currency::FromRaw(unit_cost_raw));
    products.FieldByName("RecordState").SetAsString("");
    products.Post();
  }
  // Gives the captions in tab order, so an ElementsAre on the result checks the order of the pages
  // as well as which ones exist.
  static std::vector<std::string> TabTexts(TfrmQuotations& window) {
    std::vector<std::string> tabs;
    for (int i = 0; i < window.PgCtrlQuotations->count(); ++i) {
      tabs.push_back(window.PgCtrlQuotations->tabText(i).toStdString());
    }
    return tabs;
  }
  QWidget* Find(TfrmQuotations& window, const char* name) {
    auto* widget = window.FindComponent<QWidget>(name);
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
    // void. The widget name in the message tells which lookup failed.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
};

TEST_F(LeaseOptionsTest, ThePageIsOfferedOnlyWhenCompDetailsAsksForIt) {
  Start("Ada", "Lovelace", [this] { WriteCompDetails("[LeaseOptions]\nShowLeaseOptionTab=0\n"); });
  GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  EXPECT_THAT(TabTexts(Window()),
              ElementsAre("Main View", "Product Info", "Extended Product View"));
  EXPECT_TRUE(Window().LeaseOptions->ReportLineFields.empty()) << "the report keeps its names";
}

TEST_F(LeaseOptionsTest, CaptionsTitlesAndQuarterlyValuesOfTheLine) {
  Start("Ada", "Lovelace", [this] {
    WriteCompDetails("[LeaseOptions]\nShowLeaseOptionTab=1\nOption1Title=Three Year Lease\n");
    AddCustomDef("QuoteDetails", "Option1LeaseRate", "Rate A", true);
    AddCustomDef("QuoteDetails", "Option2LeaseRate", "Rate B", false);
    // This row names "QuotationDetails", which is what the database table is called, but the
    // definitions go by "QuoteDetails". It must therefore neither rename nor hide
    // Option3LeaseRate, which is checked on the page and in the report fields below.
    AddCustomDef("QuotationDetails", "Option3LeaseRate", "Not this table", false);
    AddCustomDef("QuoteDetails", "nCustom1", "Residual", true);
    // A definition for a field the line does not have must not stop the other rows from being
    // applied, nor leave an entry in ReportLineFields.
    AddCustomDef("QuoteDetails", "NoSuchField", "Passed over", true);
    AddProduct("LS-1", 12500000);  // 1,250.00
  });
  GoToQuotedAccount();
  TfrmQuotations& window = SavedQuotationOnProductInfo();
  EXPECT_THAT(TabTexts(window),
              ElementsAre("Main View", "Product Info", "Extended Product View", "Lease Options"));
  auto text = [&](const char* name) {
    return static_cast<QLabel*>(Find(window, name))->text().toStdString();
  };
  EXPECT_EQ(text("lblOption1Title"), "Three Year Lease");
  // Only Option1Title is in the ini file, so the second option shows its built-in title.
  EXPECT_EQ(text("lblOption2Title"), "Lease Option 2 Title");
  EXPECT_EQ(text("lblOption1LeaseRate"), "Rate A");
  EXPECT_EQ(text("lblOption3LeaseRate"), "Option 3 Lease Rate");
  EXPECT_EQ(text("lblnCustom1"), "Residual");
  // One invisible field takes away its label, edit box and button together. isHidden is asked
  // rather than isVisible because a widget on a page that is not current is not visible either,
  // though nobody hid it.
  for (const char* hidden : {"lblOption2LeaseRate", "txtOption2LeaseRate", "cmdOption2LeaseRate"}) {
    EXPECT_TRUE(Find(window, hidden)->isHidden()) << hidden;
  }
  for (const char* shown : {"lblOption2QtrRate", "txtOption2QtrRate", "txtOption3LeaseRate"}) {
    EXPECT_FALSE(Find(window, shown)->isHidden()) << shown;
  }

  // A line of 2 × 1,250.00 = 2,500.00 at 36.5 gives 91.25 a quarter.
  AddPart(window, "LS-1");
  Type(window.txtQty, "2");
  ASSERT_TRUE(window.SaveRecord());
  window.PgCtrlQuotations->setCurrentWidget(window.tsLeaseOptions);
  TLeaseOptions& lease = *window.LeaseOptions;
  EXPECT_EQ(lease.dblblProductCost->text().toStdString(), "2,500.00");
  driver_->ClearPrompts();
  // The save above ended the editing of the line, so it is put back into edit before a rate is
  // typed.
  dm_->cdsQuotationDetails.Edit();
  Type(lease.txtOptionLeaseRate[0], "36.5");
  // Return in the rate box works out the quarterly value: 2,500.00 × 36.5 / 1000 = 91.25, which is
  // 912500 raw.
  QTest::keyClick(lease.txtOptionLeaseRate[0], Qt::Key_Return);
  EXPECT_EQ(dm_->cdsQuotationDetails.FieldByName("LeaseOption1QtrValue").AsCurrency(),
            Currency::FromRaw(912500));
  // An empty rate works nothing out and says nothing.
  lease.cmdOptionLeaseRate[2]->click();
  // Both an empty field and a zero amount are accepted here; what matters is that no value was
  // worked out from the empty rate.
  EXPECT_TRUE(dm_->cdsQuotationDetails.FieldByName("LeaseOption3QtrValue").IsNull() ||
              dm_->cdsQuotationDetails.FieldByName("LeaseOption3QtrValue").AsCurrency() ==
                  Currency());
  EXPECT_TRUE(driver_->Prompts().empty());
  ASSERT_TRUE(window.SaveRecord());
  const std::string quote_no = dm_->cdsQuotations.FieldByName("QuoteNo").AsString();
  EXPECT_EQ(Rows("select Option1LeaseRate, LeaseOption1QtrValue from QuotationDetails where "
                 "QuoteNo = '" +
                 quote_no + "'"),
            std::vector<std::string>{"36.5|91.25"});
  // The quotation has a single line, so the header's total equals that line's quarterly value.
  EXPECT_EQ(Rows("select TotalLeaseOption1 from Quotations where QuoteNo = '" + quote_no + "'"),
            std::vector<std::string>{"91.25"});

  // A line without a price yet: the message, nothing worked out.
  window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
  window.NewRecord();
  window.PgCtrlQuotations->setCurrentWidget(window.tsLeaseOptions);
  driver_->ClearPrompts();
  lease.cmdOptionLeaseRate[0]->click();
  EXPECT_THAT(MessageTexts(), ElementsAre("There is no product price available yet\rPlease select "
                                          "your product before the lease options"));
  // Drops the unpriced line, so the window is not left in editing for the checks that follow.
  window.CancelEdit();

  // The report's line fields: renamed, hidden, the stamps hidden, other tables' rows ignored.
  const auto& fields = lease.ReportLineFields;
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.at("Option1LeaseRate").alias, "Rate A");
  EXPECT_FALSE(fields.at("Option2LeaseRate").visible);
  EXPECT_TRUE(fields.at("Option3LeaseRate").visible);
  // With no "QuoteDetails" row of its own, a field stays visible and its alias is simply the field
  // name.
  EXPECT_EQ(fields.at("Option3LeaseRate").alias, "Option3LeaseRate");
  // The stamp fields are hidden without any CustomDefs row asking for it.
  EXPECT_FALSE(fields.at("Insert_Date").visible);
  EXPECT_FALSE(fields.at("IPLocation").visible);
  EXPECT_EQ(fields.count("NoSuchField"), 0u);

  EXPECT_TRUE(SaveScreenshot(window, "quotations_lease_options"));
}

TEST_F(LeaseOptionsTest, AnUnreadableCustomDefsTableSaysSoOnce) {
  Start("Ada", "Lovelace", [this] {
    WriteCompDetails("[LeaseOptions]\nShowLeaseOptionTab=1\n");
    for (const auto& entry : std::filesystem::directory_iterator(Tables())) {
      std::string stem = entry.path().stem().string();
      // File names are compared in lower case, and by stem, so the table's files go whatever their
      // letter case or extension. The cast to unsigned char is needed because tolower is undefined
      // for negative char values.
      for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (stem == "customdefs") std::filesystem::remove(entry.path());
    }
  });
  GoToQuotedAccount();
  // Messages from the start are dropped here, so the single element expected below proves that
  // opening the quotation reports the trouble exactly once.
  driver_->ClearPrompts();
  window_->OpenQuotationForEdit();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("An error occured while opening the Custom fields table\rYour cutom "
                          "fields will not work correctly until this error is fixed"));
  // The lease page is still offered without its definitions: the three usual pages and "Lease
  // Options" make four.
  EXPECT_EQ(Window().PgCtrlQuotations->count(), 4);
}

}  // namespace
}  // namespace dorvik

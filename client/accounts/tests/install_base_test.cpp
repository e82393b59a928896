// The account window's install base over a real local server on a personal sample folder: the
// tab's height, a product from the picker (a stand-in here), the prices of a line, the filters by
// product group and type, and the tab hidden by DisplayDefs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client/accounts/accounts/install_base_filter.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/form_registry.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr char kNoUnitPrice[] =
    "Warning - No unit price exists for this item.\rThe unit cost will be entered as a zero "
    "value item";

std::string SampleName(int n) { return std::string(setup::kSampleAccountNames[n - 1]); }

class InstallBaseTest : public AccountWindowTest {
 protected:
  // The window on sample account 5, activated, on the install base tab; `prepare` may change the
  // folder's tables first.
  TfrmAccounts& OnInstallBase(const std::function<void()>& prepare = {}) {
    TfrmAccounts& window = Start(prepare);
    Search("");
    GoTo(SampleName(5));
    window.FormActivate();
    window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
    window.PageControl1->setCurrentWidget(window.tsInstallBase);
    return window;
  }

  // Rows of account 5 written before the client starts: one product of each group and one the
  // price list does not hold.
  void AddRows() {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.SetReadOnly(true);
    accounts.Open();
    ASSERT_TRUE(accounts.Locate("AccountName", Variant(SampleName(5)), 0));
    const std::string account_no = accounts.FieldByName("AccountNo").AsString();
    marl::TMarlTable rows;
    rows.SetTableName(Tables() + "InstallBase");
    rows.Open();
    int n = 0;
    for (const char* product : {"HW-100", "SW-200", "SV-300", "ZZ-999"}) {
      rows.Insert();
      rows.FieldByName("InstallBaseID").SetAsString("IB" + std::to_string(++n));
      rows.FieldByName("AccountNo").SetAsString(account_no);
      rows.FieldByName("ProductNo").SetAsString(product);
      rows.FieldByName("PODate").SetAsDateTime(EncodeDate(2026, 1, n));
      rows.FieldByName("RecordState").SetAsString("");
      rows.Post();
    }
  }

  std::vector<std::string> Listed() {
    std::vector<std::string> products;
    TDataSet& rows = dm_->cdsInstallBase;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      products.push_back(rows.FieldByName("ProductNo").AsString());
    }
    return products;
  }

  // A product picker that hands back one product.
  ScopedFormClass product_selection_{"TfrmProductSelection",
                                     [](QWidget* owner) { return new TForm(owner); }};
  void PickProduct(const std::string& part_no, const std::string& unit_cost) {
    driver_->OnModal([part_no, unit_cost](TForm& form) {
      form.setProperty("PartNo", QString::fromStdString(part_no));
      form.setProperty("Description", QString::fromStdString(part_no + " item"));
      form.setProperty("UnitCost", QString::fromStdString(unit_cost));
      form.setProperty("Notes", QStringLiteral("From the price list"));
      form.SetModalResult(mrOk);
    });
  }

  double Number(const char* field) { return dm_->cdsInstallBase.FieldByName(field).AsFloat(); }
};

TEST_F(InstallBaseTest, TheTabGrowsTheWindowAndAPickedProductIsSavedPriced) {
  TfrmAccounts& window = OnInstallBase();
  EXPECT_EQ(window.height(), 475);
  EXPECT_TRUE(dm_->cdsInstallBase.Active());
  EXPECT_TRUE(window.chkViewAll->isChecked());
  std::vector<std::string> shown;
  for (int i = 0; i < window.dbGrdInstallBase->Columns().Count(); ++i) {
    const TColumn& column = window.dbGrdInstallBase->Columns()[i];
    if (column.Visible) shown.push_back(column.FieldName);
  }
  EXPECT_THAT(shown, ElementsAre("AccountName", "ProductNo", "Description", "PODate", "PONumber",
                                 "UnitCost", "Qty", "DiscountPercent", "OtherCosts", "DiscPrice",
                                 "NetPrice", "Total", "Currency", "ItemNotes"))
      << "key, account and stamps hidden";

  // "New Product Details" while browsing inserts a row with the product.
  PickProduct("HW-100", "899");
  window.cmdGetPart->click();
  TRelayClientDataSet& rows = dm_->cdsInstallBase;
  ASSERT_EQ(rows.State(), dsInsert);
  EXPECT_EQ(rows.FieldByName("ProductNo").AsString(), "HW-100");
  EXPECT_EQ(rows.FieldByName("ItemNotes").AsString(), "From the price list");
  EXPECT_EQ(rows.FieldByName("AccountName").AsString(), SampleName(5));
  EXPECT_EQ(rows.FieldByName("Currency").AsString(),
            std::string(setup::kSampleCurrencies[0].currency));

  // Quantity 0 is saved as 1, the net price then equals the unit cost.
  rows.FieldByName("Qty").SetAsFloat(0);
  EXPECT_FALSE(window.SaveRecord()) << "the tab's save always answers false";
  EXPECT_EQ(Rows("select ProductNo, Qty, NetPrice, DiscPrice, Total from InstallBase"),
            std::vector<std::string>{"HW-100|1|899|899|899"});

  // Unit cost 0 warns and still saves zero prices.
  ASSERT_FALSE(window.NewRecord());
  ASSERT_EQ(rows.State(), dsInsert);
  rows.FieldByName("ProductNo").SetAsString("FREE-1");
  driver_->AnswerMessage(mrOk);
  window.SaveRecord();
  EXPECT_THAT(PromptTextsOf(ScriptedUiDriver::Kind::MessageBox), ElementsAre(kNoUnitPrice));
  EXPECT_EQ(Rows("select NetPrice, DiscPrice, Total from InstallBase where ProductNo = 'FREE-1'"),
            std::vector<std::string>{"0|0|0"});

  EXPECT_TRUE(SaveScreenshot(window, "accounts_install_base"));

  // Leaving the tab puts the height back.
  window.PageControl1->setCurrentWidget(window.tsAccount1);
  EXPECT_EQ(window.height(), 228);

  // The grid's layout is saved on closing, into a folder made when missing.
  std::filesystem::remove_all(GetDBGridsFolder());
  window.SaveInstallBaseGridLayout();
  EXPECT_TRUE(std::filesystem::exists(GetDBGridsFolder() + "InstallBase.grd"));
}

TEST_F(InstallBaseTest, PricesFollowTheRowsNumbersAndTheOverride) {
  TfrmAccounts& window = OnInstallBase();
  TRelayClientDataSet& rows = dm_->cdsInstallBase;
  struct Case {
    const char* name;
    bool whole_numbers;
    double unit_cost, qty, percent, other_costs;
    const char* override_text;
    double net, disc, total, percent_after;
  };
  const Case cases[] = {
      {"plain", false, 10, 3, 10, 4.5, "", 30, 27, 31.5, 10},
      {"whole numbers, halves to even", true, 10.6, 3, 10, 4.5, "", 33, 30, 34, 10},
      {"override", false, 25, 4, 0, 2, "90", 100, 90, 92, 10},
      // With no unit cost no discount can be told from the override: it stays 0.
      {"override without a unit cost", false, 0, 0, 0, 0, "90", 0, 90, 90, 0},
      {"half a cent to even", false, 2.675, 1, 0, 0, "", 2.675, 2.68, 2.68, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSetting("RunningOptions", "UseWholeNumbers", c.whole_numbers ? "1" : "0");
    window.NewRecord();
    ASSERT_EQ(rows.State(), dsInsert);
    rows.FieldByName("UnitCost").SetAsFloat(c.unit_cost);
    rows.FieldByName("Qty").SetAsFloat(c.qty);
    rows.FieldByName("DiscountPercent").SetAsFloat(c.percent);
    rows.FieldByName("OtherCosts").SetAsFloat(c.other_costs);
    window.txtOverrideNetPrice->setText(c.override_text);
    if (c.unit_cost == 0) driver_->AnswerMessage(mrOk);
    window.ComputeInstallBasePrices();
    EXPECT_DOUBLE_EQ(Number("NetPrice"), c.net);
    EXPECT_DOUBLE_EQ(Number("DiscPrice"), c.disc);
    EXPECT_DOUBLE_EQ(Number("Total"), c.total);
    EXPECT_DOUBLE_EQ(Number("DiscountPercent"), c.percent_after);
    EXPECT_DOUBLE_EQ(Number("OtherCosts"), c.other_costs) << "never rounded";
    rows.Cancel();
  }

  // An override that is no number empties the box; Enter there cancels the row's changes.
  window.NewRecord();
  window.txtOverrideNetPrice->setText("lots");
  EXPECT_FALSE(window.ApplyOverrideNetPrice());
  EXPECT_EQ(window.txtOverrideNetPrice->text(), "");
  window.txtOverrideNetPrice->setText("lots");
  QTest::keyClick(window.txtOverrideNetPrice, Qt::Key_Return);
  EXPECT_EQ(rows.State(), dsBrowse);
}

TEST_F(InstallBaseTest, GroupAndTypeFiltersListOnlyTheirProductsAndLeaveTheOwnStatement) {
  TfrmAccounts& window = OnInstallBase([this] { AddRows(); });
  const std::string own_sql = dm_->cdsInstallBase.SQL();
  EXPECT_THAT(Listed(), UnorderedElementsAre("HW-100", "SW-200", "SV-300", "ZZ-999"));
  // The groups by name, the types in the order the server returned them.
  EXPECT_EQ(window.dbLckGroups->findText("Hardware") > 0, true);
  EXPECT_GT(window.cboProductTypes->findText("Licence"), 0);

  window.dbLckGroups->setCurrentIndex(window.dbLckGroups->findText("Hardware"));
  window.dbLckGroupsClick();
  EXPECT_FALSE(window.chkViewAll->isChecked());
  EXPECT_THAT(Listed(), ElementsAre("HW-100"));
  EXPECT_EQ(dm_->cdsInstallBase.SQL(), own_sql);

  // A type with the group: none of the hardware is a licence.
  window.cboProductTypes->setCurrentIndex(window.cboProductTypes->findText("Licence"));
  window.cboProductTypesChange();
  EXPECT_TRUE(Listed().empty());
  // A type alone.
  window.dbLckGroups->setCurrentIndex(0);
  window.cboProductTypesChange();
  EXPECT_THAT(Listed(), ElementsAre("SW-200"));

  // View All lists everything again, the product the price list lacks among them.
  window.chkViewAll->click();
  EXPECT_THAT(Listed(), UnorderedElementsAre("HW-100", "SW-200", "SV-300", "ZZ-999"));
  EXPECT_EQ(window.cboProductTypes->currentText(), "");

  // Values go in as literals with their quotes doubled.
  EXPECT_EQ(window.InstallBaseFilterSql("O'Brien Kit", "Lease"),
            "Select * from Installbase I Join Products P On I.ProductNo = P.PartNo  Where "
            "I.AccountNo = '" +
                dm_->cdsAccounts.FieldByName("AccountNo").AsString() +
                "' And P.GroupRef = 'O''Brien Kit' And P.ProductType = 'Lease' And "
                "I.RecordState <> 'Deleted Record'");
}

TEST(InstallBaseFilter, AFailedOpenStillPutsTheOwnStatementBack) {
  // No socket: the filtered open fails.
  TRelayClientDataSet rows;
  const std::string own =
      "Select * from InstallBase Where AccountNo = :sAccountNo AND RecordState <> 'Deleted "
      "Record' Order By PODate Desc";
  rows.SetSQL(own);
  rows.Params().ParamByName("sAccountNo").SetAsString("ACC1");
  EXPECT_ANY_THROW(OpenInstallBaseFiltered(rows, InstallBaseFilterSql("ACC1", "Hardware", "")));
  EXPECT_EQ(rows.SQL(), own);
  EXPECT_EQ(rows.Params().ParamByName("sAccountNo").AsString(), "ACC1");
}

TEST_F(InstallBaseTest, DisplayDefsCanHideTheTab) {
  TfrmAccounts& window = Start([this] {
    marl::TMarlTable defs;
    defs.SetTableName(Tables() + "DisplayDefs");
    defs.Open();
    // The first "Install Base" row decides: the demo configuration's own when it has one.
    if (defs.Locate("ModuleName", Variant(std::string("Install Base")), 0)) {
      defs.Edit();
    } else {
      defs.Insert();
      defs.FieldByName("ConfigID").SetAsString("IB1");
      defs.FieldByName("ModuleName").SetAsString("Install Base");
    }
    defs.FieldByName("ModuleVisible").SetAsBoolean(false);
    defs.Post();
  });
  EXPECT_EQ(window.PageControl1->indexOf(window.tsInstallBase), -1);
  EXPECT_FALSE(window.InstallBaseTabShown());
}

}  // namespace
}  // namespace dorvik

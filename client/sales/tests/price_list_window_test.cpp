// The price list, its group dialogs, the product picker and the currencies over a real local
// server on a program folder made by dorvik-setup with its sample data: rights offline, groups
// with an apostrophe in their name, searches, the screen configuration, the part-number check
// of a save, the web link, the currency decimals, and the pictures for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/core/data/deletions.h"
#include "client/sales/products/frm_currency.h"
#include "client/sales/products/frm_product_groups.h"
#include "client/sales/products/frm_product_selection.h"
#include "client/sales/products/frm_products.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using Kind = ScriptedUiDriver::Kind;

// Used for products, groups and currencies alike. As in the other messages, \r parts the lines,
// and the texts are compared whole, so a change of wording in the client must be made here too.
constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";
constexpr char kPartNoExists[] =
    "This part number already exists and can not be saved\rPlease re-enter a new part number";
// Shown when a link is refused before any attempt to open it, as the file: address in the web link
// case is.
constexpr char kCannotOpenWebLink[] =
    "Please check the Web Address as the program cannot start your Internet Application.\rMake "
    "sure you have one set-up before using this link";

// Adds to the quotations fixture the windows the price list leads to, and helpers that either open
// a window as the user would or write rows directly into the tables.
class PriceListTest : public QuotationWindowTest {
 protected:
  // The base set-up comes first; the contact, shared and employee window classes are then
  // registered on top of it, before a case opens the employee search or the employee details.
  void SetUp() override {
    QuotationWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
  }
  void TearDown() override {
    // The format settings are shared by the whole process, and opening the price list can set the
    // decimals to 0. Without this reset a later case would show 349 where it expects 349.00.
    DefaultFormatSettings().CurrencyDecimals = 2;
    QuotationWindowTest::TearDown();
  }

  // The price list as the main window's command opens it.
  TfrmProducts& OpenPriceList() {
    window_->OpenModule("Products");
    // The window is looked up by its class name after the command has run, so this also checks
    // that the module name "Products" leads to a TfrmProducts.
    auto* window = dynamic_cast<TfrmProducts*>(FindFormOfClass("TfrmProducts"));
    EXPECT_NE(window, nullptr);
    TApplication::ProcessMessages();
    return *window;
  }
  TfrmCurrency& OpenCurrencies() {
    window_->OpenModule("Currency");
    auto* window = dynamic_cast<TfrmCurrency*>(FindFormOfClass("TfrmCurrency"));
    EXPECT_NE(window, nullptr);
    TApplication::ProcessMessages();
    return *window;
  }

  // Adds a group and its products to the folder's tables before the start.
  void AddGroup(const std::string& group_ref, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& parts) {
    marl::TMarlTable groups;
    groups.SetTableName(Tables() + "ProductGroups");
    groups.Open();
    groups.Insert();
    groups.FieldByName("GroupRef").SetAsString(group_ref);
    groups.FieldByName("GroupName").SetAsString(name);
    groups.FieldByName("RecordState").SetAsString("");
    groups.Post();
    marl::TMarlTable products;
    products.SetTableName(Tables() + "Products");
    products.Open();
    for (const auto& [part_no, description] : parts) {
      products.Insert();
      products.FieldByName("PartNo").SetAsString(part_no);
      // A product's GroupRef holds the group's name, not the GroupRef value of the ProductGroups
      // row. For the group "G-MT" named "Men's Tools" the products carry "Men's Tools", which is
      // what the filters in the cases compare.
      products.FieldByName("GroupRef").SetAsString(name);
      products.FieldByName("Description").SetAsString(description);
      // 125000 raw is 12.50, the same for each product added here.
      products.FieldByName("UnitCost").SetAsCurrency(Currency::FromRaw(125000));
      products.FieldByName("ProductType").SetAsString("Tools");
      products.FieldByName("Notes").SetAsString("Sold in pairs");
      products.FieldByName("RecordState").SetAsString("");
      products.Post();
    }
  }

  // Sets the state of the given price list fields, as the screen configuration stores it. An
  // existing row is changed and a missing one inserted, so it can be called again for the same
  // fields within a case.
  void AddDisplayDefs(const std::vector<std::pair<std::string, std::string>>& states) {
    marl::TMarlTable defs;
    defs.SetTableName(Tables() + "DisplayDefs");
    defs.Open();
    for (const auto& [field, state] : states) {
      // The key has one value for each field named in Locate, in the same order: the module first,
      // then the field.
      const Variant key = Variant::FromArray({Variant("Price List"), Variant(field)});
      if (defs.Locate("ModuleName;FieldName", key, 0)) {
        defs.Edit();
      } else {
        defs.Insert();
        // The ID is built from the field name, for example "PL-Notes", so that the rows added here
        // do not share one.
        defs.FieldByName("ConfigID").SetAsString("PL-" + field);
        defs.FieldByName("ModuleName").SetAsString("Price List");
        defs.FieldByName("FieldName").SetAsString(field);
      }
      defs.FieldByName("FieldState").SetAsString(state);
      defs.Post();
    }
  }

  std::vector<std::string> Messages() const { return MessageTexts(); }
};

// The price list's report: PriceList.rtm as shipped, previewed maximised at 100 %, printed to a
// PDF file, and designed: the designer's Save writes the template back, and the next print
// shows the change. A damaged template goes to the report log, not to the screen.
TEST_F(PriceListTest, TheReportPreviewsPrintsToPdfAndTheDesignerSavesTheTemplate) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  const std::vector<std::string> parts = Rows("select PartNo from Products order by PartNo");
  ASSERT_FALSE(parts.empty());
  // The window's own handler runs as the preview is made (before it shows).
  std::vector<TWindowState> made;
  {
    // The window's own handler is kept and called first, so the state recorded is the one it left
    // behind. `made` is captured by reference, so the handler must not run after this case has
    // ended.
    auto own = prices.ppProductReport.OnPreviewFormCreate;
    prices.ppProductReport.OnPreviewFormCreate = [own, &made](TReportPreview& preview) {
      own(preview);
      made.push_back(preview.WindowState());
    };
  }
  std::vector<TDrawnPage> pages;
  // Scripts the answer to one preview, so it has to be called before each PrintPreview. The pages
  // are copied out while the dialog is open, because they are examined after it has closed.
  auto preview = [this, &pages] {
    pages.clear();
    driver_->OnModal([&pages](TForm& form) {
      auto& shown = dynamic_cast<TReportPreview&>(form);
      EXPECT_EQ(shown.ZoomPercent(), 100);
      pages = shown.Pages();
      form.SetModalResult(mrOk);
    });
  };
  preview();
  prices.PrintPreview();
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].ContainsText("Price List")) << pages[0].Text();
  // One entry, and that maximised: the handler ran once for the one preview made so far.
  EXPECT_EQ(made, std::vector<TWindowState>{wsMaximized});
  for (const std::string& part : parts) {
    // The list may run over several pages, so a part number counts as printed when any page
    // contains it.
    const bool found = std::any_of(pages.begin(), pages.end(),
                                   [&part](const TDrawnPage& p) { return p.ContainsText(part); });
    EXPECT_TRUE(found) << part;
  }

  const std::string pdf = Root() + "TempDocs/prices.pdf";
  // The print dialog is answered with a file name, which sends the output to a file instead of a
  // printer.
  driver_->AnswerPrint(true, [&pdf](TPrintDialog& dialog) {
    dialog.PrintToFile = true;
    dialog.PrintFileName = pdf;
  });
  prices.PrintReport();
  std::ifstream printed(pdf, std::ios::binary);
  // A PDF file begins with "%PDF". If the file is missing, the buffer keeps its four zero bytes
  // and the comparison fails.
  std::string head(4, '\0');
  printed.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");

  std::string caption;
  driver_->OnModal([&caption](TForm& form) {
    caption = form.Caption();
    auto& designer = dynamic_cast<TReportDesigner&>(form);
    // An ASSERT inside the lambda leaves only the lambda, not the test, so the checks after
    // DesignReport still run and show whether the template was written.
    ASSERT_TRUE(designer.Select("ppLabel1"));
    ASSERT_TRUE(designer.SetSelectedProperty("caption", "Our Prices"));
    ASSERT_TRUE(designer.Save());
    form.SetModalResult(mrOk);
  });
  prices.DesignReport();
  EXPECT_EQ(caption, "ReportBuilder");
  std::ifstream saved(Root() + "Data/Reports/Templates/PriceList.rtm");
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function instead of reading the file.
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Our Prices"), std::string::npos);
  preview();
  prices.PrintPreview();
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].ContainsText("Our Prices")) << pages[0].Text();

  // Overwrites the template with a text that breaks off inside its first tag, so it cannot be read
  // as a report.
  std::ofstream(Root() + "Data/Reports/Templates/PriceList.rtm") << "<dorvik-report version=";
  driver_->ClearPrompts();
  preview();
  prices.PrintPreview();
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(std::filesystem::exists(Root() + "event.report.log"));
}

TEST_F(PriceListTest, OfflineWithoutRightsNothingOfTheMasterDataChanges) {
  StartOffline();  // as SALES9: the rights are "NoRightsSetup"
  ASSERT_EQ(dm_->GetAccessRights(), "NoRightsSetup");
  TfrmProducts& prices = OpenPriceList();
  EXPECT_EQ(prices.Caption(), "Price List");
  // Only the first row is kept for comparison; the row count taken next covers products added or
  // removed elsewhere in the table.
  const std::string products_before =
      Rows("select PartNo, Description, RecordState from Products order by PartNo").at(0);
  const int product_rows = Count("select count(*) from Products");

  // A new product offline: its own message first, and no half-made row.
  EXPECT_FALSE(prices.NewRecord());
  // This message differs from the rights message of the cases below: adding offline is refused by
  // the price list itself, and the data set must stay in browse with no row inserted.
  EXPECT_THAT(Messages(), ElementsAre("You can not make changes to the Price List while Offline"));
  EXPECT_EQ(dm_->cdsProducts.State(), dsBrowse);
  EXPECT_EQ(dm_->cdsProducts.RecordCount(), setup::kSampleProductCount);

  // Editing and deleting a product, a group and a currency: the rights message each time.
  struct Case {
    // The name goes into the trace, so a failure says which action let a change through.
    const char* name;
    std::function<void()> act;
  };
  // Opened before the table of cases because two of them work on the currency window and its data
  // set.
  TfrmCurrency& currencies = OpenCurrencies();
  const Case cases[] = {
      {"edit product", [&] { dm_->cdsProducts.Edit(); }},
      {"delete product", [&] { prices.DeleteRecord(); }},
      {"delete currency", [&] { currencies.DeleteRecord(); }},
      {"edit currency", [&] { dm_->cdsCurrency.Edit(); }},
      {"delete group", [&] { dm_->Deletions().DeleteCurrentProductGroup(); }},
      {"edit group", [&] { dm_->cdsProductGroups.Edit(); }},
      {"groups button", [&] { prices.cmdAddToGroup->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    // A refused Edit can end in EAbort, the silent exception, while other actions may simply
    // return. Both count as refusal; catching it lets the next case run, and the message is what
    // is checked.
    try {
      c.act();
    } catch (const EAbort&) {
    }
    EXPECT_THAT(Messages(), ElementsAre(kNoRights));
  }
  // The refusals must leave no trace in the tables, no row marked as deleted and no change waiting
  // in the client data sets to be sent later.
  EXPECT_EQ(Rows("select PartNo, Description, RecordState from Products order by PartNo").at(0),
            products_before);
  EXPECT_EQ(Count("select count(*) from Products"), product_rows);
  EXPECT_EQ(Count("select count(*) from Currency where RecordState = 'Deleted Record'"), 0);
  EXPECT_EQ(Count("select count(*) from ProductGroups where RecordState = 'Deleted Record'"), 0);
  EXPECT_FALSE(dm_->cdsProducts.UpdatesPending());
  EXPECT_FALSE(dm_->cdsCurrency.UpdatesPending());
  EXPECT_FALSE(dm_->cdsProductGroups.UpdatesPending());
}

TEST_F(PriceListTest, ViewAGroupListsItsProductsAndGoesToTheChosenPart) {
  Start("Ada", "Lovelace", [this] {
    AddGroup("G-MT", "Men's Tools", {{"MT-1", "Claw Hammer"}, {"MT-2", "Spirit Level"}});
  });
  TfrmProducts& prices = OpenPriceList();
  // A starting point outside the group, so that coming back to it can be told from staying on a
  // product of the group.
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("SV-310"), 0));

  // Closed without a choice: back to the remembered product, the filter off.
  driver_->OnModal([this](TForm& form) {
    auto& view = dynamic_cast<TfrmViewProductGroup&>(form);
    EXPECT_EQ(view.Caption(), "View Product Group");
    // The list is filled first; findText would otherwise look for the group in a list that may not
    // hold it yet.
    view.cboGroupName->RefreshList();
    view.cboGroupName->ChooseItem(view.cboGroupName->findText("Men's Tools"));
    // Choosing the group filters the product list at once. The apostrophe is doubled inside the
    // quoted value, so Men's Tools becomes 'Men''s Tools'; undoubled, it would end the text after
    // "Men".
    EXPECT_EQ(dm_->cdsProducts.Filter(),
              "GroupRef = 'Men''s Tools' AND RecordState <> 'Deleted Record'");
    EXPECT_TRUE(dm_->cdsProducts.Filtered());
    EXPECT_EQ(dm_->cdsProducts.RecordCount(), 2);
    // Moves off the remembered product before closing, so SV-310 can be current afterwards only if
    // Close went back to it.
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("MT-2"), 0));
    view.cmdClose->click();
  });
  prices.Button1->click();
  EXPECT_FALSE(dm_->cdsProducts.Filtered());
  EXPECT_EQ(dm_->cdsProducts.FieldByName("PartNo").AsString(), "SV-310");

  // "Goto Part": the product list moves to the part chosen.
  driver_->OnModal([this](TForm& form) {
    auto& view = dynamic_cast<TfrmViewProductGroup&>(form);
    view.cboGroupName->RefreshList();
    view.cboGroupName->ChooseItem(view.cboGroupName->findText("Men's Tools"));
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("MT-2"), 0));
    view.cmdGotoPart->click();
  });
  prices.Button1->click();
  EXPECT_FALSE(dm_->cdsProducts.Filtered());
  // The same move to MT-2 as before, but this time it outlasts the dialog, while the filter is
  // switched off in both cases.
  EXPECT_EQ(dm_->cdsProducts.FieldByName("PartNo").AsString(), "MT-2");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PriceListTest, SearchesFindTheFirstProductBeginningWithTheTextIgnoringCase) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  // The cases run in order on one window, each starting from the product the previous one found.
  // The last two expect SV-330 because the third case left it current, so reordering them changes
  // what they must expect.
  struct Case {
    QLineEdit* box;
    const char* text;
    const char* part_no;
  };
  const Case cases[] = {
      {prices.txtPartNoSearch, "sw-2", "SW-210"},  // "Accounts Package Licence" comes first
      {prices.txtDescriptionSearch, "laser", "HW-120"},
      {prices.txtDetailPartSearch, "sv-33", "SV-330"},
      {prices.txtPartNoSearch, "", "SV-330"},  // an empty box changes nothing
      {prices.txtDescriptionSearch, "zz", "SV-330"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.box->setText(c.text);
    // The search runs on Return; setting the text alone does not stand for a search here.
    QTest::keyClick(c.box, Qt::Key_Return);
    EXPECT_EQ(dm_->cdsProducts.FieldByName("PartNo").AsString(), c.part_no);
  }
  EXPECT_TRUE(prices.txtDetailPartSearch->text().isEmpty()) << "the detail search empties its box";
}

TEST_F(PriceListTest, SavingATakenPartNumberSaysSoAndKeepsTheRowInEditing) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  ASSERT_TRUE(prices.NewRecord());
  EXPECT_EQ(dm_->cdsProducts.State(), dsInsert);
  // A new product starts with support costs of 0 rather than empty, and the value is saved with
  // the row, as the query further down shows.
  EXPECT_EQ(dm_->cdsProducts.FieldByName("SupportCosts").AsString(), "0");
  QTest::keyClicks(prices.txtPartNo, "HW-100");
  QTest::keyClicks(prices.txtDescription, "Second workstation");
  EXPECT_FALSE(prices.SaveRecord());
  EXPECT_THAT(Messages(), ElementsAre(kPartNoExists));
  // The refused row stays in insert with what was typed, so the user can correct the number
  // instead of starting again.
  EXPECT_EQ(dm_->cdsProducts.State(), dsInsert);
  // Still one: only the sample product has the number, so the refused row did not reach the table.
  EXPECT_EQ(Count("select count(*) from Products where PartNo = 'HW-100'"), 1);

  // Mended, the same row is saved.
  driver_->ClearPrompts();
  // Selecting the text makes the typing replace it; otherwise the new number would be added to the
  // old one.
  prices.txtPartNo->selectAll();
  QTest::keyClicks(prices.txtPartNo, "HW-101");
  EXPECT_TRUE(prices.SaveRecord());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Rows("select Description, SupportCosts from Products where PartNo = 'HW-101'"),
            std::vector<std::string>{"Second workstation|0"});

  // Editing a product without changing its number is no clash with itself.
  prices.txtDescription->selectAll();
  QTest::keyClicks(prices.txtDescription, "Workstation II");
  EXPECT_TRUE(prices.SaveRecord());
  EXPECT_EQ(Rows("select Description from Products where PartNo = 'HW-101'"),
            std::vector<std::string>{"Workstation II"});

  // A product deleted in personal mode is gone; its number is free again.
  prices.DeleteRecord();
  // Counts only rows not marked as deleted, so the check holds whether the deletion removes the
  // row or marks it.
  EXPECT_EQ(Count("select count(*) from Products where PartNo = 'HW-101' and "
                  "RecordState <> 'Deleted Record'"),
            0);
}

TEST_F(PriceListTest, MaintainGroupsAddsExactNamesAndDeletingAGroupLeavesItsProducts) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  // Scripts the groups dialog with `act` and then presses the button that opens it. The script has
  // to be in place first, because the click runs the dialog modally.
  auto run = [&](std::function<void(TfrmProductGroups&)> act) {
    driver_->OnModal([act](TForm& form) {
      auto& groups = dynamic_cast<TfrmProductGroups&>(form);
      EXPECT_EQ(groups.Caption(), "Maintain Groups");
      act(groups);
    });
    prices.cmdAddToGroup->click();
  };
  // An exact duplicate stays open with its message; another letter case is a new group.
  run([this](TfrmProductGroups& groups) {
    EXPECT_THAT(groups.GroupNames(), ElementsAre("Hardware", "Services", "Software"));
    groups.cboGroups->setCurrentText("Hardware");
    groups.cmdAddGroup->click();
    EXPECT_THAT(Messages(),
                ElementsAre("This group already exists\rAll Group names must be unique"));
    // mrNone means the dialog has not been closed, which is why the second name can be tried in
    // the same run.
    EXPECT_EQ(groups.ModalResult(), mrNone);
    groups.cboGroups->setCurrentText("hardware");
    groups.cmdAddGroup->click();
  });
  // Finding one row rather than two also shows that the query tells "hardware" from the sample
  // group "Hardware".
  EXPECT_EQ(Count("select count(*) from ProductGroups where GroupName = 'hardware'"), 1);
  // An empty name closes without adding anything.
  const int groups_before = Count("select count(*) from ProductGroups");
  run([](TfrmProductGroups& groups) {
    groups.cboGroups->setCurrentText("");
    groups.cmdAddGroup->click();
  });
  EXPECT_EQ(Count("select count(*) from ProductGroups"), groups_before);
  // Deleting "Software" asks, then the group goes and its products keep their GroupRef.
  driver_->ClearPrompts();
  // The answer is queued before the dialog opens, since the question comes up while the delete
  // button's click is still being handled.
  driver_->AnswerMessage(mrYes);
  run([](TfrmProductGroups& groups) {
    groups.cboGroups->setCurrentText("Software");
    groups.cmdDeleteGroup->click();
  });
  EXPECT_THAT(Messages(), ElementsAre("Are you sure you want to delete the Software group ?"));
  EXPECT_EQ(Count("select count(*) from ProductGroups where GroupName = 'Software' and "
                  "RecordState <> 'Deleted Record'"),
            0);
  // The products refer to the group by name only, so the four of them go on carrying "Software"
  // after the group has gone.
  EXPECT_EQ(Count("select count(*) from Products where GroupRef = 'Software'"), 4);
  // The combo box keeps its own list, so it is refreshed before checking that the deleted group is
  // no longer offered.
  prices.cboGroupRef->RefreshList();
  EXPECT_EQ(prices.cboGroupRef->findText("Software"), -1);
}

TEST_F(PriceListTest, ProductSelectionReturnsTheSelectedProduct) {
  Start("Ada", "Lovelace", [this] {
    AddGroup("G-MT", "Men's Tools", {{"MT-1", "Claw Hammer"}, {"MT-2", "Level"}});
  });
  TfrmProductSelection picker(window_.get());
  EXPECT_EQ(picker.Caption(), "Product Selection");
  std::vector<std::string> types;
  for (int i = 0; i < picker.cboProductType->count(); ++i) {
    types.push_back(picker.cboProductType->itemText(i).toStdString());
  }
  // Each type is offered once, though both added products are "Tools". The order is left open, but
  // a missing, extra or repeated type fails.
  EXPECT_THAT(types, ::testing::UnorderedElementsAre("Hardware", "Licence", "Subscription",
                                                     "Service", "Tools"));
  // A type with its own filter, then a group; each clears the other's choice.
  picker.cboProductType->setCurrentIndex(picker.cboProductType->findText("Tools"));
  // An index set from code does not make QComboBox emit its signal for a user's choice, so the
  // handler is called directly.
  picker.cboProductTypeChange();
  EXPECT_EQ(dm_->cdsProducts.Filter(), "ProductType = 'Tools' AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(dm_->cdsProducts.RecordCount(), 2);
  picker.dbLckGroups->RefreshList();
  picker.dbLckGroups->ChooseItem(picker.dbLckGroups->findText("Men's Tools"));
  EXPECT_EQ(dm_->cdsProducts.Filter(),
            "GroupRef = 'Men''s Tools' AND RecordState <> 'Deleted Record'");
  // Choosing a group resets the type to no choice, in step with the filter, which now names only
  // the group.
  EXPECT_EQ(picker.cboProductType->currentIndex(), -1);

  // The current row not selected: the message, the dialog stays.
  picker.DbGrdProducts->SelectedRows().Clear();
  picker.cmdSelect->click();
  EXPECT_THAT(Messages(), ElementsAre("No Product has been selected"));
  EXPECT_EQ(picker.ModalResult(), mrNone);
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("MT-2"), 0));
  picker.DbGrdProducts->SelectedRows().SetCurrentRowSelected(true);
  picker.cmdSelect->click();
  EXPECT_EQ(picker.ModalResult(), mrOk);
  EXPECT_EQ(picker.PartNo, "MT-2");
  EXPECT_EQ(picker.Description, "Level");
  // 125000 raw is 12.50, the price AddGroup gives its products.
  EXPECT_EQ(picker.UnitCost, Currency::FromRaw(125000));
  EXPECT_EQ(picker.Notes, "Sold in pairs");
  EXPECT_EQ(picker.ProductType, "Tools");
  // The result can also be read as a Qt property by name, which serves a caller that knows the
  // picker only as a general form.
  EXPECT_EQ(picker.property("PartNo").toString().toStdString(), "MT-2");
  picker.close();
  EXPECT_FALSE(dm_->cdsProducts.Filtered()) << "closing switches the filter off";

  // Enter on the grid takes the row the user is on, none selected, as Select takes a selected one.
  TfrmProductSelection by_keyboard(window_.get());
  // The script runs inside ShowModal below. It can hold the dialog by reference because both live
  // until the end of this case.
  driver_->OnModal([&](TForm&) {
    by_keyboard.DbGrdProducts->SelectedRows().Clear();
    by_keyboard.DbGrdProducts->setFocus();
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("MT-1"), 0));
    QTest::keyClick(by_keyboard.DbGrdProducts, Qt::Key_Return);
  });
  EXPECT_EQ(by_keyboard.ShowModal(), mrOk);
  EXPECT_EQ(by_keyboard.PartNo, "MT-1");
  EXPECT_EQ(by_keyboard.Description, "Claw Hammer");
}

TEST_F(PriceListTest, TheScreenConfigurationHidesNotesAndAllTwelveDisabledLeaveNoTabs) {
  Start("Ada", "Lovelace", [this] {
    AddDisplayDefs({{"Notes", "Disabled"}, {"UnitCost", "Read Only"}});
  });
  TfrmProducts& prices = OpenPriceList();
  EXPECT_FALSE(prices.memNotes->isVisible());
  EXPECT_FALSE(prices.memNotes->isEnabled());
  // The time stamp button belongs to the notes, so disabling the field disables the button too,
  // although no definition names it.
  EXPECT_FALSE(prices.cmdAddTimeStamp->isEnabled());
  // "Read Only" locks the box against typing, whereas "Disabled", as the notes show, hides the
  // control as well.
  EXPECT_TRUE(prices.txtUnitCost->ReadOnly());
  EXPECT_TRUE(prices.txtDescription->isEnabled());
  EXPECT_EQ(prices.BasePgeCtrl->count(), 2);
  // The first window is closed and its pending messages are processed before the price list is
  // opened again, so the second opening is checked against the new configuration.
  prices.close();
  TApplication::ProcessMessages();

  std::vector<std::pair<std::string, std::string>> all;
  for (const char* key : TfrmProducts::FieldStateKeys()) all.emplace_back(key, "Disabled");
  // The data module's table is closed before the same table is written through a separate one.
  dm_->tblDisplayDefs.Close();
  // "Notes" and "UnitCost" already have rows from the start of the case, so these are changed to
  // "Disabled" in place.
  AddDisplayDefs(all);
  TfrmProducts& hidden = OpenPriceList();
  EXPECT_TRUE(hidden.TabsRemoved);
  EXPECT_EQ(hidden.BasePgeCtrl->count(), 0);
  // With its tabs removed the window has nowhere to enter a product, and so it refuses a new one.
  EXPECT_FALSE(hidden.NewRecord());
}

TEST_F(PriceListTest, TheWebLinkOpensOnlyWebAddresses) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  std::vector<std::string> opened;
  // Stands in for the opening of a browser: it records the address and reports success, so no
  // program is started by the case.
  prices.OpenWebAddress = [&](const std::string& address) {
    opened.push_back(address);
    return true;
  };
  struct Case {
    const char* link;
    const char* opened;  // nullptr: refused with the message
  };
  for (const Case& c :
       {Case{"www.example.com", "http://www.example.com"}, Case{"file:///etc/passwd", nullptr}}) {
    SCOPED_TRACE(c.link);
    opened.clear();
    driver_->ClearPrompts();
    dm_->cdsProducts.Edit();
    dm_->cdsProducts.FieldByName("WebLink").SetAsString(c.link);
    prices.cmdWWW->click();
    if (c.opened != nullptr) {
      EXPECT_THAT(opened, ElementsAre(c.opened));
      EXPECT_TRUE(Messages().empty());
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_THAT(Messages(), ElementsAre(kCannotOpenWebLink));
    }
    // Undoes the edit of the link, so the next case starts from the saved row and the product is
    // not changed by this test.
    dm_->cdsProducts.Cancel();
  }
}

TEST_F(PriceListTest, TechnicalSupportComesFromTheEmployeeSearch) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("HW-100"), 0));
  dm_->OpenEmployees();
  ASSERT_TRUE(dm_->cdsEmployees.Locate("FullName", Variant("Rolf Ek"), 0));
  // The employee is found by name once, and the ID is then handed to the script by value for use
  // in the search dialog.
  const std::string rolf = dm_->cdsEmployees.FieldByName("EmployeeID").AsString();
  driver_->OnModal([rolf](TForm& form) {
    auto& search = dynamic_cast<TfrmEmpSearch&>(form);
    // The search dialog takes the current row of the shared employees data set, so moving that
    // data set stands for the user's choice in the list.
    ASSERT_TRUE(dmDbiSoloDorvik()->cdsEmployees.Locate("EmployeeID", Variant(rolf), 0));
    search.cmdSelect->click();
  });
  prices.cmdTechnicalSupport->click();
  // The product was only being browsed; taking over the name puts it into editing, and it is saved
  // like any other change.
  EXPECT_EQ(dm_->cdsProducts.State(), dsEdit);
  EXPECT_EQ(dm_->cdsProducts.FieldByName("TechnicalSupport").AsString(), "Rolf Ek");
  EXPECT_TRUE(prices.SaveRecord());
  EXPECT_EQ(Rows("select TechnicalSupport from Products where PartNo = 'HW-100'"),
            std::vector<std::string>{"Rolf Ek"});
  // A double click on a known name shows the employee's details.
  driver_->OnModal([](TForm& form) {
    EXPECT_EQ(FormClassName(form), "TfrmEmpDetails");
    form.SetModalResult(mrCancel);
  });
  QTest::mouseDClick(prices.txtTechnicalSupport, Qt::LeftButton);
  // Empty when no modal window came up without a script to answer it.
  EXPECT_TRUE(driver_->Unanswered().empty());
}

TEST_F(PriceListTest, OpeningThePriceListSetsWholeNumbersForEveryWindow) {
  Start();
  // Set before the window is opened, because opening the price list is what applies it. TearDown
  // puts the two decimals back for the cases that follow.
  SetSetting("RunningOptions", "UseWholeNumbers", "1");
  OpenPriceList();
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 0);
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("HW-120"), 0));
  // The display text follows the shared decimals: with the usual two it would end in ".00".
  EXPECT_EQ(dm_->cdsProducts.FieldByName("UnitCost").DisplayText(), "349");
}

TEST_F(PriceListTest, CurrenciesAreKeptByCountry) {
  Start();
  TfrmCurrency& currencies = OpenCurrencies();
  EXPECT_EQ(currencies.Caption(), "Currency");
  EXPECT_EQ(currencies.size(), QSize(413, 246));
  ASSERT_TRUE(currencies.NewRecord());
  QTest::keyClicks(currencies.txtCountry, "France");
  QTest::keyClicks(currencies.txtCurrency, "Euro");
  EXPECT_TRUE(currencies.SaveRecord());
  EXPECT_EQ(Rows("select Currency from Currency where Country = 'France'"),
            std::vector<std::string>{"Euro"});
  // A second row for a country is refused by the key and stays to be mended.
  ASSERT_TRUE(currencies.NewRecord());
  // The sample data already has a row for Ireland, with the Euro, and the country is the table's
  // key. The clash shows only when the row is saved.
  QTest::keyClicks(currencies.txtCountry, "Ireland");
  QTest::keyClicks(currencies.txtCurrency, "Punt");
  EXPECT_FALSE(currencies.SaveRecord());
  EXPECT_THAT(Messages(), ElementsAre("Unable to save this record in the Currency table\rThere "
                                      "could be another record with the same primary key value"));
  EXPECT_TRUE(dm_->cdsCurrency.State() == dsEdit || dm_->cdsCurrency.State() == dsInsert);
  EXPECT_TRUE(currencies.CancelEdit());
  // Cancelling must also drop the refused row from the pending changes; left there, it would
  // remain among the changes still to be saved.
  EXPECT_EQ(dm_->cdsCurrency.ChangeCount(), 0);
  EXPECT_EQ(Rows("select Currency from Currency where Country = 'Ireland'"),
            std::vector<std::string>{"Euro"});
  driver_->ClearPrompts();
  // The command exists on the currency window but only answers with a message that it is not
  // available there.
  currencies.ExportUploadHtml();
  EXPECT_THAT(Messages(), ElementsAre("This function is not available for this Module"));
}

TEST_F(PriceListTest, ThePicturesForAPersonToLookAt) {
  Start();
  TfrmProducts& prices = OpenPriceList();
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("HW-120"), 0));
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(prices, "price_list_detail"));
  prices.BasePgeCtrl->setCurrentWidget(prices.BaseTsSummary);
  // Processing the waiting messages lets the newly chosen page be laid out and painted before its
  // picture is taken.
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(prices, "price_list_summary"));
  TfrmCurrency& currencies = OpenCurrencies();
  EXPECT_TRUE(SaveScreenshot(currencies, "currency"));
  TfrmProductSelection picker(window_.get());
  // Shown with show rather than ShowModal, which would not return until somebody closed the
  // dialog.
  picker.show();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(picker, "product_selection"));
  picker.close();
  TfrmProductGroups groups(window_.get());
  groups.show();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(groups, "maintain_groups"));
  groups.close();
}

}  // namespace
}  // namespace dorvik

// The report explorer over folder and item datasets held in memory: the folder tree, names
// refused, the recycle bin, a report opened to the preview and designed back into its row, and
// templates that cannot load.
#include "platform/office/reports/report_explorer.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>
#include <vector>

#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/office/reports/tests/report_test_support.h"

namespace dorvik::report_tests {
namespace {

using Kind = ScriptedUiDriver::Kind;

// Holds the explorer's two tables in memory and scripts the answers to its windows. A test fills
// the tables with AddItem, then works inside the callback it hands to Explore, where the explorer
// is already running. The tables outlive each explorer, so rows can be checked after it has
// closed.
class ReportExplorerTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    folders_.AddColumn("FolderId", ftInteger);
    folders_.AddColumn("Name", ftString, 60);
    folders_.AddColumn("ParentId", ftInteger);
    // Stands in for a key generator. Counting up before use makes the first id 1, which keeps 0
    // free for the top level, where AddItem(0, ...) puts its reports.
    folders_.OnNewRecord = [this](TDataSet& d) {
      d.FieldByName("FolderId").SetAsInteger(++folder_ids_);
    };
    for (auto [name, type] :
         std::vector<std::pair<const char*, TFieldType>>{{"ItemId", ftInteger},
                                                         {"FolderId", ftInteger},
                                                         {"Name", ftString},
                                                         {"Size", ftInteger},
                                                         {"ItemType", ftInteger},
                                                         {"Modified", ftDateTime},
                                                         {"Deleted", ftDateTime},
                                                         {"Template", ftMemo}}) {
      // Only the string column gets a length, 60; the other types pass 0.
      items_.AddColumn(name, type, type == ftString ? 60 : 0);
    }
    items_.OnNewRecord = [this](TDataSet& d) { d.FieldByName("ItemId").SetAsInteger(++item_ids_); };
  }

  // Writes a row straight into the table, past the explorer and its name checks, so it can also
  // store templates that do not load. Deleted is not set, and such rows are listed as live reports
  // in their folder.
  void AddItem(int folder, const std::string& name, const std::string& template_text) {
    // Tests may call this before an explorer exists or while one is running, so the table is
    // opened only when needed.
    if (!items_.Active()) items_.Open();
    items_.Append();
    items_.FieldByName("FolderId").SetAsInteger(folder);
    items_.FieldByName("Name").SetAsString(name);
    items_.FieldByName("ItemType").SetAsInteger(TReportExplorer::kReportItem);
    items_.FieldByName("Template").SetAsString(template_text);
    items_.Post();
  }

  // The explorer, run modally with `explore` working in it.
  void Explore(const std::function<void(TReportExplorer&)>& explore) {
    TReportExplorer explorer(report_, folders_, items_);
    // The handler has to be in place before Execute, which does not return until the form is
    // closed.
    driver_.OnModal([&](TForm& form) {
      // A failed ASSERT inside the callback leaves only the callback, so the modal result is still
      // set and the form still closes.
      explore(explorer);
      form.SetModalResult(mrOk);
    });
    // This ASSERT returns from the helper alone; the calling test goes on with its next statement.
    ASSERT_TRUE(explorer.Execute()) << explorer.ErrorText();
  }

  ScriptedUiDriver driver_;
  TMemoryDataSet folders_;
  TMemoryDataSet items_;
  int folder_ids_ = 0;
  int item_ids_ = 0;
};

// It has no pipeline and only a title band, so it prints one page without any data, and its
// caption is a text that tests can look for in the preview.
const char kTitled[] = R"(<dorvik-report version="1">
  <band kind="title" name="ppTitleBand1" height="10">
    <label name="ppLabel1" width="60" height="5" caption="Stored title"/>
  </band>
</dorvik-report>)";

TEST_F(ReportExplorerTest, FoldersNestAndRefuseNamesTakenOrEmpty) {
  Explore([&](TReportExplorer& explorer) {
    EXPECT_EQ(explorer.Caption(), "Report Explorer");
    EXPECT_EQ(explorer.CurrentFolderName(), "All Folders");
    const int sales = explorer.NewFolder("Sales");
    ASSERT_GT(sales, 0);
    // No folder is selected in between: a new folder becomes the current one, so Weekly lands
    // inside Sales.
    const int weekly = explorer.NewFolder("Weekly");
    ASSERT_GT(weekly, 0);
    EXPECT_EQ(explorer.FolderNames(sales), std::vector<std::string>{"Weekly"});
    EXPECT_EQ(explorer.FolderIdOf("Weekly", sales), weekly);
    // Without a parent the lookup covers the top level only, and -2 is the answer for a folder
    // that is not there. NewFolder returns the same value when it refuses.
    EXPECT_EQ(explorer.FolderIdOf("Weekly"), -2) << "not at the top";

    // Refused, each with its message: a taken name (any case), an empty one, the recycle bin.
    ASSERT_TRUE(explorer.SelectFolder(sales));
    // Forgets earlier prompts, so the list compared below holds just the three refusals, in order.
    driver_.ClearPrompts();
    EXPECT_EQ(explorer.NewFolder("WEEKLY"), -2);
    // A name of blanks counts as empty.
    EXPECT_EQ(explorer.NewFolder("  "), -2);
    ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kRecycleBin));
    EXPECT_EQ(explorer.NewFolder("Bin folder"), -2);
    EXPECT_EQ(Messages(driver_),
              (std::vector<std::string>{"There is already a folder named 'WEEKLY' here.",
                                        "A folder needs a name of up to 60 characters.",
                                        "Folders cannot be made in the recycle bin."}));
    EXPECT_FALSE(explorer.SelectFolder(999));

    // Renamed; a folder holding another is not deleted; an empty one is.
    ASSERT_TRUE(explorer.SelectFolder(weekly));
    // Renaming and deleting act on the current folder, which is why each call here follows a
    // selection. The id stays the same through the rename, so weekly remains valid.
    ASSERT_TRUE(explorer.RenameFolder("Monthly"));
    EXPECT_EQ(explorer.FolderNames(sales), std::vector<std::string>{"Monthly"});
    ASSERT_TRUE(explorer.SelectFolder(sales));
    EXPECT_FALSE(explorer.DeleteFolder());
    ASSERT_TRUE(explorer.SelectFolder(weekly));
    ASSERT_TRUE(explorer.DeleteFolder());
    EXPECT_EQ(explorer.CurrentFolderId(), sales) << "the parent becomes current";
    EXPECT_TRUE(explorer.FolderNames(sales).empty());

    // The tree shows the folders under "All Folders", and the recycle bin.
    auto* tree = explorer.findChild<QTreeWidget*>("tvFolders");
    ASSERT_NE(tree, nullptr);
    // The two roots are the top level and the recycle bin; Sales is a child of the first and not a
    // root itself.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "All Folders");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Sales");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Recycle Bin");
  });
}

TEST_F(ReportExplorerTest, TheRecycleBinKeepsDeletedReportsUntilEmptied) {
  folders_.Open();
  // This report is never deleted, so it shows that emptying the bin leaves live rows alone.
  AddItem(0, "Stays", kTitled);
  Explore([&](TReportExplorer& explorer) {
    const int folder = explorer.NewFolder("Old");
    AddItem(folder, "Quarter", kTitled);
    AddItem(folder, "Year", kTitled);
    ASSERT_TRUE(explorer.SelectFolder(folder));
    EXPECT_EQ(explorer.ReportNames(), (std::vector<std::string>{"Quarter", "Year"}));
    // Deleting moves a report to the recycle bin and keeps its row, which is what lets it be
    // listed there and restored below.
    ASSERT_TRUE(explorer.DeleteReport("Quarter"));
    ASSERT_TRUE(explorer.DeleteReport("Year"));
    EXPECT_TRUE(explorer.ReportNames().empty());
    // A folder whose reports wait in the recycle bin is not empty.
    EXPECT_FALSE(explorer.DeleteFolder());

    ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kRecycleBin));
    EXPECT_EQ(explorer.ReportNames(), (std::vector<std::string>{"Quarter", "Year"}));
    EXPECT_FALSE(explorer.OpenReport("Quarter")) << "restored first";
    // The report returns to the folder it was deleted from, not to the one selected at the time.
    ASSERT_TRUE(explorer.RestoreReport("Quarter"));
    ASSERT_TRUE(explorer.SelectFolder(folder));
    EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{"Quarter"});

    // Removed for good only after Yes.
    ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kRecycleBin));
    // With No the call reports false and the bin keeps its content; the same call then succeeds
    // with Yes.
    driver_.AnswerMessage(mrNo);
    EXPECT_FALSE(explorer.EmptyRecycleBin());
    EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{"Year"});
    driver_.AnswerMessage(mrYes);
    ASSERT_TRUE(explorer.EmptyRecycleBin());
    EXPECT_TRUE(explorer.ReportNames().empty());
    // Three rows were added and only Year was removed for good, so Stays and Quarter remain.
    EXPECT_EQ(items_.RecordCount(), 2);
  });
}

TEST_F(ReportExplorerTest, ARestoredReportWhoseFolderWentComesBackToTheTopUnderAFreeName) {
  folders_.Open();
  AddItem(0, "Plan", kTitled);
  Explore([&](TReportExplorer& explorer) {
    const int folder = explorer.NewFolder("Gone");
    AddItem(folder, "Plan", kTitled);
    // Gone is still current from NewFolder, so this deletes the Plan inside it and not the one at
    // the top level.
    ASSERT_TRUE(explorer.DeleteReport("Plan"));
    // The folder is empty now but for the recycle bin: removed behind the explorer's back.
    ASSERT_TRUE(folders_.Locate("FolderId", Variant(static_cast<std::int32_t>(folder)), 0));
    folders_.Delete();
    ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kRecycleBin));
    // The report falls back to the top level, where the name Plan is taken, so it comes back as
    // "Plan (2)" and the report already there keeps its name.
    ASSERT_TRUE(explorer.RestoreReport("Plan"));
    ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kAllFolders));
    EXPECT_EQ(explorer.ReportNames(), (std::vector<std::string>{"Plan", "Plan (2)"}));
  });
}

TEST_F(ReportExplorerTest, AReportOpensToThePreviewAndTheDesignerSavesIntoItsRow) {
  folders_.Open();
  AddItem(0, "Stored", kTitled);
  Explore([&](TReportExplorer& explorer) {
    std::vector<TDrawnPage> pages;
    // The explorer is itself inside a modal handler at this point; this one serves the next form,
    // the preview that OpenReport shows. The pages are kept in a local because the form is gone
    // once the call returns.
    driver_.OnModal([&pages](TForm& form) {
      pages = dynamic_cast<TReportPreview&>(form).Pages();
      form.SetModalResult(mrOk);
    });
    ASSERT_TRUE(explorer.OpenReport("stored")) << "names match without case";
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].FindText("Stored title"), nullptr);

    // A new report: an empty layout in its row, then the designer; its save lands in the row.
    driver_.OnModal([](TForm& form) {
      auto& designer = dynamic_cast<TReportDesigner&>(form);
      // The item goes into ppTitleBand1, so a new report's layout must already hold a band of that
      // name. The added label is also the selected item, which is why the caption can be set right
      // after.
      EXPECT_NE(designer.AddItem(TItemKind::kLabel, "ppTitleBand1", {0, 0, 50, 5}), nullptr);
      EXPECT_TRUE(designer.SetSelectedProperty("caption", "Made here"));
      EXPECT_TRUE(designer.Save());
      form.SetModalResult(mrOk);
    });
    ASSERT_TRUE(explorer.NewReport("Made"));
    // Puts the table on the new row, so the field reads that follow refer to it.
    ASSERT_TRUE(items_.Locate("Name", Variant(std::string("Made")), 0));
    const std::string saved = items_.FieldByName("Template").AsString();
    EXPECT_NE(saved.find("Made here"), std::string::npos);
    // Size is the length of the stored template text, so it has to be updated together with the
    // template on each save.
    EXPECT_EQ(items_.FieldByName("Size").AsInteger(), static_cast<int>(saved.size()));
    EXPECT_EQ(items_.FieldByName("ItemType").AsInteger(), TReportExplorer::kReportItem);
    // The expected time is a constant, so this holds only while the fixture's clock stands at that
    // moment.
    EXPECT_EQ(items_.FieldByName("Modified").AsDateTime(),
              EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
    EXPECT_TRUE(items_.FieldByName("Deleted").IsNull());
    driver_.ClearPrompts();
    // The name is refused regardless of case, and before any designer opens: no handler is
    // scripted for one here.
    EXPECT_FALSE(explorer.NewReport("MADE"));
    EXPECT_EQ(Messages(driver_),
              std::vector<std::string>{"There is already a report named 'MADE' in this folder."});

    // Renamed, then opened under its new name.
    ASSERT_TRUE(explorer.RenameReport("Made", "Made twice"));
    driver_.OnModal([&pages](TForm& form) {
      pages = dynamic_cast<TReportPreview&>(form).Pages();
      form.SetModalResult(mrOk);
    });
    ASSERT_TRUE(explorer.OpenReport("Made twice"));
    // The caption is part of the template and renaming changes only the row's name, so the text
    // saved by the designer must still be there.
    EXPECT_NE(pages[0].FindText("Made here"), nullptr);
  });
}

TEST_F(ReportExplorerTest, TemplatesThatCannotLoadAreNotOpened) {
  folders_.Open();
  // The XML is well formed, but its data view holds a statement that changes data, and that alone
  // must keep the template from loading.
  AddItem(0, "Writer", R"(<dorvik-report version="1" pipeline="W">
    <dataview name="W">DELETE FROM Accounts</dataview>
    <band kind="detail" name="ppDetailBand1" height="6"/>
  </dorvik-report>)");
  AddItem(0, "Broken", "<dorvik-report version=");
  int runs = 0;
  // Counts the statements that reach the runner. The null result does not matter as long as the
  // count stays at 0, which is checked at the end.
  report_.SetDataViewRunner([&runs](const std::string&) -> std::unique_ptr<TDataSet> {
    ++runs;
    return nullptr;
  });
  Explore([&](TReportExplorer& explorer) {
    driver_.ClearPrompts();
    for (const char* name : {"Writer", "Broken"}) {
      EXPECT_FALSE(explorer.OpenReport(name)) << name;
      EXPECT_FALSE(explorer.DesignReport(name)) << name;
    }
    EXPECT_FALSE(explorer.OpenReport("Nowhere"));
    const std::vector<std::string> shown = Messages(driver_);
    // Two templates, each opened and designed, give four messages, and the unknown name adds the
    // fifth.
    ASSERT_EQ(shown.size(), 5u);
    for (int i = 0; i < 4; ++i) {
      // Messages 0 and 1 belong to Writer, 2 and 3 to Broken. Only the beginning is compared,
      // because the reason that follows differs from one template to the other.
      EXPECT_EQ(shown[i].rfind(i < 2 ? "Cannot load the report template 'Writer'"
                                     : "Cannot load the report template 'Broken'",
                               0),
                0u)
          << shown[i];
      EXPECT_EQ(driver_.Prompts()[i].kind, Kind::MessageBox);
    }
    EXPECT_EQ(shown[4], "The report 'Nowhere' cannot be found in this folder.");
  });
  EXPECT_EQ(runs, 0);
  // The sink had each failure too.
  EXPECT_EQ(errors_.messages.size(), 4u);
}

TEST_F(ReportExplorerTest, AnExplorerWhoseTablesLackAFieldDoesNotStart) {
  TMemoryDataSet bare;
  // Only the folder table is short of columns; the item table is complete, so the error must come
  // from the first. Explore cannot be used here, since it asserts that Execute succeeds.
  bare.AddColumn("Name", ftString, 60);
  TReportExplorer explorer(report_, bare, items_);
  EXPECT_FALSE(explorer.Execute());
  EXPECT_NE(explorer.ErrorText().find("FolderId"), std::string::npos) << explorer.ErrorText();
}

}  // namespace
}  // namespace dorvik::report_tests

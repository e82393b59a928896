// The report explorers over a real local server on a sample folder: TfrmReports on the
// server's Folders and Items, TfrmReportsOffline on the same tables of the local database. A
// folder and a report made, designed, previewed; the recycle bin; a template whose data view
// would change data refused; the server's list without templates, one template fetched by name
// and folder. Every window and message is answered by the scripted driver.
#include "platform/office/reports/report_explorer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/accounts/reports/frm_reports.h"
#include "client/accounts/reports/reports_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/base/cde_definitions.h"
#include "engine/include/marl/query.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/ui/button.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// A report whose data view would rename every account for whoever opens it.
constexpr char kChangingTemplate[] = R"(<dorvik-report version="1" pipeline="Changer">
  <dataview name="Changer">UPDATE Accounts SET AccountName = 'Changed'</dataview>
  <band kind="detail" name="ppDetailBand1" height="6">
    <datatext name="ppDBText1" width="60" height="5" field="AccountName"/>
  </band>
</dorvik-report>)";

class ReportExplorerTest : public AccountWindowTest {
 protected:
  // Adds a report row to Items before the client starts.
  void AddItem(int folder_id, const std::string& name, const std::string& template_text) {
    marl::TMarlTable items;
    items.SetTableName(Tables() + "Items");
    items.Open();
    items.Append();
    items.FieldByName("FolderId").SetAsInteger(folder_id);
    items.FieldByName("Name").SetAsString(name);
    items.FieldByName("ItemType").SetAsInteger(TReportExplorer::kReportItem);
    items.FieldByName("Size").SetAsInteger(static_cast<int>(template_text.size()));
    items.FieldByName("Template").SetAsString(template_text);
    items.Post();
  }

  // Makes the window of `class_name`, whose explorer `explore` then works in.
  void Explore(const char* class_name, const std::function<void(TReportExplorer&)>& explore) {
    bool explored = false;
    driver_->OnModal([&](TForm& form) {
      auto* explorer = dynamic_cast<TReportExplorer*>(&form);
      ASSERT_NE(explorer, nullptr) << form.objectName().toStdString();
      explored = true;
      explore(*explorer);
      form.SetModalResult(mrOk);
    });
    std::unique_ptr<TForm> window(CreateFormOfClass(class_name, nullptr));
    EXPECT_TRUE(explored);
  }

  // Answers the next designer: a label with `caption` in the title band, saved and closed.
  void DesignTitle(const std::string& caption) {
    driver_->OnModal([caption](TForm& form) {
      auto& designer = dynamic_cast<TReportDesigner&>(form);
      ASSERT_NE(designer.AddItem(TItemKind::kLabel, "ppTitleBand1", {0, 2, 80, 6}), nullptr);
      ASSERT_TRUE(designer.SetSelectedProperty("caption", caption));
      ASSERT_TRUE(designer.Save());
      form.SetModalResult(mrOk);
    });
  }

  // Answers the next preview, keeping its pages.
  void CapturePreview(std::vector<TDrawnPage>& pages) {
    driver_->OnModal([&pages](TForm& form) {
      pages = dynamic_cast<TReportPreview&>(form).Pages();
      form.SetModalResult(mrOk);
    });
  }
};

TEST_F(ReportExplorerTest, ReportsAreMadeDesignedOpenedDeletedAndRestored) {
  Start([this] { AddItem(TReportExplorer::kAllFolders, "Renamer", kChangingTemplate); });
  RegisterReportWindows();
  const bool display_defs_open = dm_->tblDisplayDefs.Active();
  struct Case {
    const char* class_name;
    const char* report;
    const char* designer_caption;
    // The local designer offers everything the server's does but the charts.
    bool charts;
  };
  const Case cases[] = {{"TfrmReports", "Weekly", "ReportBuilder", true},
                        {"TfrmReportsOffline", "Monthly", "Offline Reporting", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    const std::string folder = std::string("Sales of ") + c.report;
    Explore(c.class_name, [&](TReportExplorer& explorer) {
      EXPECT_EQ(explorer.Caption(), "Report Explorer");
      const int id = explorer.NewFolder(folder);
      ASSERT_GT(id, 0);
      EXPECT_EQ(explorer.CurrentFolderId(), id);
      std::string designer_caption;
      driver_->OnModal([&designer_caption, &c](TForm& form) {
        designer_caption = form.Caption();
        auto& designer = dynamic_cast<TReportDesigner&>(form);
        for (const char* tool : {"cmdAddChart", "cmdAddDataChart"}) {
          EXPECT_EQ(designer.FindComponent<TButton>(tool) != nullptr, c.charts) << tool;
        }
        for (const char* tool : {"cmdAddCalc", "cmdAddDataCalc", "cmdAddBarCode",
                                 "cmdAddDataBarCode", "cmdAddRegion", "cmdAddDataRichText"}) {
          EXPECT_NE(designer.FindComponent<TButton>(tool), nullptr) << tool;
        }
        ASSERT_NE(designer.AddItem(TItemKind::kLabel, "ppTitleBand1", {0, 2, 80, 6}), nullptr);
        ASSERT_TRUE(designer.SetSelectedProperty("caption", "Sales this week"));
        ASSERT_TRUE(designer.Save());
        form.SetModalResult(mrOk);
      });
      ASSERT_TRUE(explorer.NewReport(c.report));
      EXPECT_EQ(designer_caption, c.designer_caption);
      EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{c.report});
      EXPECT_EQ(
          Rows("Select FolderId, ItemType From Items Where Name = '" + std::string(c.report) + "'"),
          std::vector<std::string>{std::to_string(id) + "|1"});
      EXPECT_GT(Count("Select Size From Items Where Name = '" + std::string(c.report) + "'"), 0);

      // Reopened: the preview shows what the designer saved; then designed again.
      std::vector<TDrawnPage> pages;
      CapturePreview(pages);
      ASSERT_TRUE(explorer.OpenReport(c.report));
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_NE(pages[0].FindText("Sales this week"), nullptr) << pages[0].Text();
      DesignTitle("Sales this month");
      ASSERT_TRUE(explorer.DesignReport(c.report));
      CapturePreview(pages);
      ASSERT_TRUE(explorer.OpenReport(c.report));
      EXPECT_NE(pages[0].FindText("Sales this month"), nullptr) << pages[0].Text();

      // Into the recycle bin and back.
      ASSERT_TRUE(explorer.DeleteReport(c.report));
      EXPECT_TRUE(explorer.ReportNames().empty());
      EXPECT_EQ(Count("Select Count(*) From Items Where Name = '" + std::string(c.report) +
                      "' And Deleted Is Not Null"),
                1);
      ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kRecycleBin));
      EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{c.report});
      ASSERT_TRUE(explorer.RestoreReport(c.report));
      ASSERT_TRUE(explorer.SelectFolder(id));
      EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{c.report});
      EXPECT_EQ(Count("Select Count(*) From Items Where Name = '" + std::string(c.report) +
                      "' And Deleted Is Null"),
                1);

      // A folder holding a report stays.
      driver_->ClearPrompts();
      EXPECT_FALSE(explorer.DeleteFolder());
      EXPECT_EQ(driver_->Prompts().size(), 1u);
      EXPECT_EQ(explorer.FolderIdOf(folder), id);

      // A template whose data view is not one SELECT is not opened; no row changes.
      ASSERT_TRUE(explorer.SelectFolder(TReportExplorer::kAllFolders));
      driver_->ClearPrompts();
      EXPECT_FALSE(explorer.OpenReport("Renamer"));
      EXPECT_FALSE(explorer.DesignReport("Renamer"));
      std::string all;
      for (const auto& prompt : driver_->Prompts()) all += "PROMPT " + prompt.text + "\n";
      ASSERT_EQ(driver_->Prompts().size(), 2u) << all;
      EXPECT_EQ(driver_->Prompts()[0].kind, Kind::MessageBox);
      EXPECT_NE(driver_->Prompts()[0].text.find("Cannot load the report template 'Renamer'"),
                std::string::npos)
          << driver_->Prompts()[0].text;
      EXPECT_EQ(Count("Select Count(*) From Accounts Where AccountName = 'Changed'"), 0);
    });
  }
  // The designer kept its place in RBuilder.ini; the local window left the other local tables
  // as they were.
  EXPECT_TRUE(std::filesystem::exists(GetRBuilderIniPath()));
  EXPECT_EQ(dm_->tblDisplayDefs.Active(), display_defs_open);
  EXPECT_FALSE(dm_->cdsItems.Active());
  EXPECT_FALSE(dm_->cdsFolders.Active());
}

// Offline, a template's data view runs on the local tables and may name no table outside their
// folder: a view naming another folder's table, by its path, a path up from Data/Marl/ or its
// data file, is refused by the designer and the preview alike, and nothing is read or written
// there (opening a table can replay or set aside a journal beside it).
TEST_F(ReportExplorerTest, OfflineDataViewsReachNoTableOutsideTheLocalFolder) {
  const std::string outside = Root() + "Elsewhere/";
  struct Case {
    const char* report;
    std::string table;
  };
  const Case cases[] = {{"Absolute", outside + "Secret"},
                        {"Upwards", "../../Elsewhere/Secret"},
                        {"DataFile", outside + "Secret.DAT"}};
  auto view_of = [](const Case& c) { return "SELECT s FROM \"" + c.table + "\""; };
  testing::FolderFiles before;
  Start([&] {
    std::filesystem::create_directories(outside);
    marl::TMarlQuery make;
    make.SetDatabaseName(outside);
    make.SetSQL("CREATE TABLE Secret (s CHAR(20)); INSERT INTO Secret VALUES ('not yours')");
    make.ExecSQL();
    for (const Case& c : cases) {
      AddItem(TReportExplorer::kAllFolders, c.report,
              std::string(R"(<dorvik-report version="1" pipeline="Peek">
  <dataview name="Peek">)") +
                  view_of(c) + R"(</dataview>
  <band kind="detail" name="ppDetailBand1" height="6">
    <datatext name="ppDBText1" width="60" height="5" field="s"/>
  </band>
</dorvik-report>)");
    }
  });
  // A relative path counts from the working folder: the local tables' own here.
  struct WorkingFolder {
    std::filesystem::path kept = std::filesystem::current_path();
    ~WorkingFolder() { std::filesystem::current_path(kept); }
  } working_folder;
  std::filesystem::current_path(Tables());
  before = testing::FilesOf(outside);
  ASSERT_FALSE(before.empty());
  RegisterReportWindows();
  Explore("TfrmReportsOffline", [&](TReportExplorer& explorer) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.report);
      bool ran = true;
      driver_->ClearPrompts();
      driver_->OnModal([&](TForm& form) {
        ran = dynamic_cast<TReportDesigner&>(form).RunDataView(view_of(c));
        form.SetModalResult(mrOk);
      });
      ASSERT_TRUE(explorer.DesignReport(c.report));
      EXPECT_FALSE(ran);
      EXPECT_FALSE(explorer.OpenReport(c.report));
      // The designer's refusal, then the preview's.
      std::vector<std::string> messages;
      for (const auto& prompt : driver_->Prompts()) {
        if (prompt.kind == Kind::MessageBox) messages.push_back(prompt.text);
      }
      ASSERT_EQ(messages.size(), 2u);
      for (const std::string& message : messages) {
        EXPECT_NE(message.find("outside the database directory"), std::string::npos) << message;
      }
    }
  });
  EXPECT_EQ(testing::FilesOf(outside), before);
}

TEST_F(ReportExplorerTest, TheServerListComesWithoutTemplatesAndOneTemplateByNameAndFolder) {
  const std::string one = R"(<dorvik-report version="1">
  <band kind="title" name="ppTitleBand1" height="10">
    <label name="ppLabel1" width="60" height="5" caption="The one at the top"/>
  </band>
</dorvik-report>)";
  Start([&] {
    AddItem(TReportExplorer::kAllFolders, "Twice", one);
    AddItem(77, "Twice", "not a template");
    AddItem(78, "Twin", one);
    AddItem(78, "Twin", one);
  });
  RegisterReportWindows();
  Explore("TfrmReports", [&](TReportExplorer& explorer) {
    EXPECT_FALSE(dm_->cdsItems.FetchMemos);
    EXPECT_EQ(dm_->cdsItems.SQL(), "Select * from Items");
    EXPECT_EQ(explorer.ReportNames(), std::vector<std::string>{"Twice"});

    // The one of the current folder opens; the list comes back afterwards.
    std::vector<TDrawnPage> pages;
    CapturePreview(pages);
    ASSERT_TRUE(explorer.OpenReport("Twice"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].FindText("The one at the top"), nullptr);
    EXPECT_EQ(dm_->cdsItems.SQL(), "Select * from Items");
    EXPECT_FALSE(dm_->cdsItems.FetchMemos);
    EXPECT_EQ(dm_->cdsItems.RecordCount(), 4 + 1) << "the test's four and the demo's report";
  });
  // Looked up directly: by name and folder, exactly one row.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrOk); });
  TfrmReports reports;
  dm_->cdsItems.Open();
  EXPECT_TRUE(reports.LoadServerTemplate("Twice", 0));
  EXPECT_TRUE(dm_->cdsItems.FetchMemos);
  EXPECT_EQ(dm_->cdsItems.SQL(), "Select * from Items where Name = 'Twice' AND FolderID = 0");
  EXPECT_NE(dm_->cdsItems.FieldByName("Template").AsString().find("The one at the top"),
            std::string::npos);
  EXPECT_TRUE(reports.LoadServerTemplate("Twice", 77));
  EXPECT_EQ(dm_->cdsItems.FieldByName("Template").AsString(), "not a template");
  EXPECT_FALSE(reports.LoadServerTemplate("Twin", 78)) << "two rows of one name";
  EXPECT_FALSE(reports.LoadServerTemplate("O'Hara", 0));
  reports.RestoreItemList();
  EXPECT_EQ(dm_->cdsItems.RecordCount(), 4 + 1) << "the test's four and the demo's report";
  EXPECT_FALSE(dm_->cdsItems.FetchMemos);
}

}  // namespace
}  // namespace dorvik

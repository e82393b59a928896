// The export utility and the import tool on the local tables of a personal folder made by
// dorvik-setup with its sample data, opened from the main window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/accounts/frm_export.h"
#include "client/accounts/tests/fields_fixture.h"
#include "client/accounts/tools_registry.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ImportExportTest : public FieldsTest {
 protected:
  void SetUp() override {
    FieldsTest::SetUp();
    RegisterToolWindows();
  }
  std::vector<Kind> PromptKinds() const {
    std::vector<Kind> kinds;
    for (const auto& p : driver_->Prompts()) kinds.push_back(p.kind);
    return kinds;
  }
  std::vector<std::string> PromptTexts() const {
    std::vector<std::string> texts;
    for (const auto& p : driver_->Prompts()) texts.push_back(p.text);
    return texts;
  }
};

TEST_F(ImportExportTest, TheExportWritesEachTickedTableIntoTheDatedFolder) {
  Start();
  const std::string dated = Root() + "Export/" + FormatDateTime("dd_mm_yyyy", Now()) + "/";
  TfrmExport* kept = nullptr;
  driver_->OnModal([&](TForm& form) {
    auto& w = dynamic_cast<TfrmExport&>(form);
    kept = &w;
    EXPECT_EQ(w.Caption(), "Export Utility");
    // The dated folder is made on opening and shown.
    EXPECT_EQ(w.txtSaveDirectory->text().toStdString(), dated);
    EXPECT_TRUE(std::filesystem::is_directory(dated));
    ASSERT_EQ(w.lstTables->count(), 20);
    // Nothing ticked: the message and nothing written.
    w.cmdRunExportClick();
    EXPECT_TRUE(std::filesystem::is_empty(dated));
    // Each check in its order, with its plain message.
    QListWidgetItem* sales_team = w.lstTables->findItems("Project Sales Team", Qt::MatchExactly)[0];
    sales_team->setCheckState(Qt::Checked);
    w.cboDelimiter->setEditText("");
    w.cboExtension->setEditText("");
    w.cmdRunExportClick();
    w.cboDelimiter->setEditText(";");
    std::ofstream(Root() + "NotAFolder") << "x";
    w.txtSaveDirectory->setText(QString::fromStdString(Root() + "NotAFolder/Export"));
    w.cmdRunExportClick();
    w.txtSaveDirectory->setText(QString::fromStdString(dated.substr(0, dated.size() - 1)));
    w.cmdRunExportClick();
    w.cboExtension->setEditText("txt");
    w.lstTables->findItems("Accounts", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    w.cmdRunExportClick();
    EXPECT_EQ(w.TableList, (std::vector<std::string>{"Accounts", "ProjectSalesTeam"}));
    EXPECT_EQ(w.Caption(), "Export Utility");
    form.SetModalResult(mrCancel);
  });
  window_->ExportTool1->Execute();
  EXPECT_EQ(PromptTexts(),
            (std::vector<std::string>{"dorvik::TfrmExport", "You have not selected any tables to export",
                                      "You need to select a field delimiter",
                                      "The directory you have choosen is not valid",
                                      "You must put in an extension for the export files",
                                      "Finished Exporting Data"}));
  EXPECT_EQ(PromptKinds(), (std::vector<Kind>{Kind::Modal, Kind::ShowMessage, Kind::ShowMessage,
                                              Kind::ShowMessage, Kind::ShowMessage,
                                              Kind::MessageBox}));
  EXPECT_EQ(driver_->Prompts().back().caption, "Dorvik Administrator");
  // The window stays with the main window.
  EXPECT_EQ(window_->findChild<TfrmExport*>(), kept);

  // One header line and a line per row, the values quoted and joined by the delimiter.
  const std::string team = ReadFile(dated + "ProjectSalesTeam.txt");
  ASSERT_FALSE(team.empty());
  EXPECT_EQ(team.substr(0, 1), "\"");
  EXPECT_NE(team.find("\";\""), std::string::npos);
  int lines = 0;
  for (std::size_t at = team.find("\r\n"); at != std::string::npos; at = team.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1 + 3) << "the header and the three sample projects' rows";
  const std::string accounts = ReadFile(dated + "Accounts.txt");
  EXPECT_NE(accounts.find("\"Hallam Steel\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dated + "Accounts.csv"));
}

}  // namespace
}  // namespace dorvik

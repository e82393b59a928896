// The projects window over a real local server: the sales windows' fixture (a personal program
// folder with dorvik-setup's sample data, the data module started, the main window shown, the
// clock set after start-up) with the projects module registered, and helpers that open the
// window on an account of the sample projects.
#pragma once

#include <string>
#include <vector>

#include "client/sales/projects/dlg_new_project.h"
#include "client/sales/projects/frm_projects_main_form2.h"
#include "client/sales/projects/projects_registry.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

class ProjectsWindowTest : public QuotationWindowTest {
 protected:
  void SetUp() override {
    QuotationWindowTest::SetUp();
    RegisterProjectWindows();
  }

  // The first sample account with projects (two of them) and the one with one project.
  static constexpr int kTwoProjects = setup::kSampleProjects[0].account;
  static constexpr int kOneProject = setup::kSampleProjects[2].account;

  // Opens a projects window as the main window's command does and answers it.
  TfrmProjectsMainForm2& OpenWindow() {
    window_->actShowProjects->Execute();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmProjectsMainForm2*>(FindFormOfClass("TfrmProjectsMainForm2"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  std::string ProjectId(const std::string& name) {
    return Rows("select ProjectId from Projects where ProjectName = " + QuotedStr(name)).at(0);
  }

  std::string Current(const char* field) {
    TRelayClientDataSet& projects = dm_->cdsProjects;
    return projects.Active() && !projects.IsEmpty() ? projects.FieldByName(field).AsString()
                                                    : std::string();
  }

  // Answers the next modal form with the new-project dialog filled in and OK pressed; the
  // messages it raises are answered with OK and the dialog is then cancelled.
  void AnswerNewProject(const std::string& name, const std::string& account_name,
                        const std::string& description = "") {
    driver_->OnModal([this, name, account_name, description](TForm& form) {
      auto* dialog = dynamic_cast<TdlgNewProject*>(&form);
      ASSERT_NE(dialog, nullptr);
      dialog->txtProjectName->setText(QString::fromStdString(name));
      if (!account_name.empty()) {
        dialog->cboAccounts->setCurrentText(QString::fromStdString(account_name));
      }
      dialog->txtDescription->setText(QString::fromStdString(description));
      dialog->cmdOK->click();
      if (dialog->ModalResult() != mrOk) {
        dialog_stayed_open_ = true;
        dialog->cmdCancel->click();
      }
    });
  }
  bool dialog_stayed_open_ = false;

  // Rows written straight into a table of the folder before the client starts (for Start's
  // `prepare`): each row as field names and values.
  using Row = std::vector<std::pair<std::string, Variant>>;
  void AddRows(const std::string& table_name, const std::vector<Row>& rows) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + table_name);
    table.Open();
    for (const Row& row : rows) {
      table.Append();
      for (const auto& [field, value] : row) table.FieldByName(field).SetAsVariant(value);
      table.Post();
    }
  }
  // A value of the first row of `table_name` whose `key` is `value`, read before the start.
  std::string TableValue(const std::string& table_name, const char* key, const std::string& value,
                         const char* field) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + table_name);
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName(key).AsString() == value) return table.FieldByName(field).AsString();
    }
    return "";
  }
  std::string SampleProjectId(int index) {
    return TableValue("Projects", "ProjectName", std::string(setup::kSampleProjects[index].name),
                      "ProjectId");
  }

  // Opens the window on the sample project `index` (through the ProjectName hand-over).
  TfrmProjectsMainForm2& OpenOnProject(int index) {
    GoToAccount(setup::kSampleProjects[index].account);
    TRegIniFile().WriteString("ProjectsScreen", "ProjectName",
                              std::string(setup::kSampleProjects[index].name));
    TfrmProjectsMainForm2& w = OpenWindow();
    EXPECT_EQ(Current("ProjectName"), setup::kSampleProjects[index].name);
    return w;
  }
};

}  // namespace dorvik

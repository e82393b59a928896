// The employee window over a real local server on a personal sample folder: opened by the main
// window's command, both names needed before a save, no report, and a deleted employee gone from
// the picker while the accounts keep the name they stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/employees/frm_employees.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

constexpr char kBothNames[] = "You must enter both a first and last name for this employee";

class EmployeesWindowTest : public AccountWindowTest {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
  }

  TfrmEmployees& OpenEmployees() {
    Start();
    // The periodic checks follow the real clock; none may open its window in a case.
    dm_->SuspendTimers();
    window_->actShowEmployees->Execute();
    auto* employees = dynamic_cast<TfrmEmployees*>(FindFormOfClass("TfrmEmployees"));
    EXPECT_NE(employees, nullptr);
    return *employees;
  }
  std::vector<std::string> Messages() const {
    return PromptTextsOf(ScriptedUiDriver::Kind::MessageBox);
  }
};

TEST_F(EmployeesWindowTest, TheWindowOpensOnceOnTheListWithoutAReport) {
  TfrmEmployees& window = OpenEmployees();
  EXPECT_EQ(window.Caption(), "Internal Employees");
  EXPECT_EQ(window.size(), QSize(412, 328));
  EXPECT_EQ(window_->ActiveModuleWindow(), &window);
  window_->actShowEmployees->Execute();
  EXPECT_EQ(OpenCount("TfrmEmployees"), 1);
  EXPECT_EQ(window.DbiMainGrid->DataSource()->DataSet(), &dm_->cdsEmployees);
  EXPECT_EQ(dm_->cdsEmployees.RecordCount(), Count("select count(*) from Employees"));
  // The list is sorted by surname.
  dm_->cdsEmployees.First();
  EXPECT_EQ(dm_->cdsEmployees.FieldByName("Surname").AsString(), "Berg");

  for (QAction* print : {window_->actPrintPreview, window_->actPrint}) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(mrOk);
    print->trigger();
    EXPECT_THAT(Messages(), ElementsAre("There is no report available for this Module"));
  }
}

TEST_F(EmployeesWindowTest, ANewEmployeeNeedsASurnameAndGetsItsFullName) {
  TfrmEmployees& window = OpenEmployees();
  const int before = Count("select count(*) from Employees");
  ASSERT_TRUE(window.NewRecord());
  EXPECT_EQ(dm_->cdsEmployees.State(), dsInsert);
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsDetail);

  // A first name without a surname: the message, no row, the row still being inserted.
  window.txtFirstName->setFocus();
  QTest::keyClicks(window.txtFirstName, "Olive");
  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(window.SaveRecord());
  EXPECT_THAT(Messages(), ElementsAre(kBothNames));
  EXPECT_EQ(dm_->cdsEmployees.State(), dsInsert);
  EXPECT_EQ(Count("select count(*) from Employees where FirstName = 'Olive'"), 0);

  // A surname without a first name: the message, and the row is saved as " <surname>".
  driver_->ClearPrompts();
  dm_->cdsEmployees.FieldByName("FirstName").SetAsString("");
  window.txtSurname->setFocus();
  QTest::keyClicks(window.txtSurname, "Other");
  driver_->AnswerMessage(mrOk);
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_THAT(Messages(), ElementsAre(kBothNames));
  EXPECT_EQ(dm_->cdsEmployees.State(), dsBrowse);
  EXPECT_EQ(Rows("select FullName from Employees where Surname = 'Other'"),
            std::vector<std::string>{" Other"});
  EXPECT_EQ(Count("select count(*) from Employees"), before + 1);

  // With both, the full name is the two joined by a blank, on the server too.
  driver_->ClearPrompts();
  dm_->cdsEmployees.Edit();
  dm_->cdsEmployees.FieldByName("FirstName").SetAsString("Olive");
  dm_->cdsEmployees.FieldByName("JobTitle").SetAsString("Buyer");
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(window.txtFullName->text(), "Olive Other");
  EXPECT_TRUE(SaveScreenshot(window, "employees_detail"));
  EXPECT_EQ(Rows("select FullName, JobTitle from Employees where Surname = 'Other'"),
            std::vector<std::string>{"Olive Other|Buyer"});
  EXPECT_EQ(Count("select count(*) from Employees"), before + 1);

  // An edit that empties the surname is refused the same way and cancels cleanly.
  dm_->cdsEmployees.Edit();
  dm_->cdsEmployees.FieldByName("Surname").SetAsString("");
  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(window.SaveRecord());
  EXPECT_TRUE(window.CancelEdit());
  EXPECT_EQ(Rows("select FirstName from Employees where Surname = 'Other'"),
            std::vector<std::string>{"Olive"});
}

TEST_F(EmployeesWindowTest, ADeletedEmployeeLeavesThePickerWhileAccountsKeepTheName) {
  OpenEmployees();
  const int holders =
      Count("select count(*) from Accounts where IntSalesContactName = 'Oskar Nyberg'");
  ASSERT_GT(holders, 0);
  ASSERT_TRUE(dm_->cdsEmployees.Locate("FullName", Variant("Oskar Nyberg"), 0));
  driver_->AnswerMessage(mrYes);
  window_->actDeleteRecord->Execute();
  EXPECT_FALSE(dm_->cdsEmployees.Locate("FullName", Variant("Oskar Nyberg"), 0));
  EXPECT_EQ(Count("select count(*) from Employees where FullName = 'Oskar Nyberg' and "
                  "RecordState <> 'Deleted Record'"),
            0);

  // The picker no longer lists the employee.
  std::vector<std::string> listed;
  driver_->OnModal([&listed](TForm& form) {
    auto& search = dynamic_cast<TfrmEmpSearch&>(form);
    TDataSet& employees = *search.DbGrdEmp->DataSource()->DataSet();
    for (employees.First(); !employees.Eof(); employees.Next()) {
      listed.push_back(employees.FieldByName("FullName").AsString());
    }
    form.SetModalResult(mrCancel);
  });
  std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", nullptr));
  search->ShowModal();
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Oskar Nyberg"), 0);

  // The accounts keep the name they stored.
  EXPECT_EQ(Count("select count(*) from Accounts where IntSalesContactName = 'Oskar Nyberg'"),
            holders);
}

}  // namespace
}  // namespace dorvik

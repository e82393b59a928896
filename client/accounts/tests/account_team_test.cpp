// The account window's team over a real local server on a personal sample folder: the change
// buttons store an employee for their role, the boxes show or pick employees, the boxes' field
// states, and the "Global Dorvik" box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/employees/frm_emp_details.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

class AccountTeamTest : public AccountWindowTest {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
  }

  // The window on the team tab of sample account `n` (1..50).
  TfrmAccounts& OnTeamOfAccount(int n) {
    TfrmAccounts& window = Start();
    // The periodic checks follow the real clock; none may open its window in a case.
    dm_->SuspendTimers();
    Search("");
    GoTo(std::string(setup::kSampleAccountNames[n - 1]));
    window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
    window.PageControl1->setCurrentWidget(window.tsAccount2);
    return window;
  }

  // Scripts the employee search to pick `full_name`.
  void PickEmployee(const std::string& full_name) {
    driver_->OnModal([full_name](TForm& form) {
      auto& search = dynamic_cast<TfrmEmpSearch&>(form);
      TDataSet& employees = *dmDbiSoloDorvik()->dsEmployees.DataSet();
      ASSERT_TRUE(employees.Locate("FullName", Variant(full_name), 0)) << full_name;
      search.cmdSelect->click();
    });
  }

  std::string Field(const char* name) { return dm_->cdsAccounts.FieldByName(name).AsString(); }
  std::string Status() { return window_->stsStartScreen->Panel(0).Text(); }
};

TEST_F(AccountTeamTest, AChangeButtonStoresTheEmployeeForItsRoleOnly) {
  TfrmAccounts& window = OnTeamOfAccount(2);
  const std::string tech_email = Field("TechSupportContactEMail");

  // The global Dorvik takes the name and the e-mail; the account stays in editing.
  PickEmployee("Petra Sand");
  window.cmdChangeGlobalDorvik->click();
  EXPECT_EQ(Field("GlobalDorvikName"), "Petra Sand");
  EXPECT_EQ(Field("GlobalDorvikEMail"), "petra.sand@dorvik-sales.example");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  EXPECT_EQ(Status(), "Edit Mode");
  EXPECT_EQ(window.txtGlobalManagerName->text(), "Petra Sand");
  EXPECT_TRUE(SaveScreenshot(window, "accounts_team"));

  // The account's Dorvik: only DorvikName changes, no e-mail field.
  PickEmployee("Rolf Ek");
  window.cmdChangeDorvikName->click();
  EXPECT_EQ(Field("DorvikName"), "Rolf Ek");
  EXPECT_EQ(Field("GlobalDorvikEMail"), "petra.sand@dorvik-sales.example");
  EXPECT_EQ(Field("TechSupportContactEMail"), tech_email);

  // Cancel in the picker changes nothing.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  window.cmdChangeIntSalesContact->click();
  EXPECT_EQ(Field("IntSalesContactName"), "Oskar Nyberg");

  // Saved, the server has the team.
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_EQ(Rows("select DorvikName, GlobalDorvikName, GlobalDorvikEMail from Accounts where "
                 "AccountNo = '" +
                 Field("AccountNo") + "'"),
            std::vector<std::string>{"Rolf Ek|Petra Sand|petra.sand@dorvik-sales.example"});

  // An ID the list does not hold stores nothing and leaves the account browsing.
  window.SetAccountTeamMember("nobody", "DorvikName");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_EQ(Field("DorvikName"), "Rolf Ek");
}

TEST_F(AccountTeamTest, ABoxShowsItsEmployeeOrPicksOneWhenEmpty) {
  TfrmAccounts& window = OnTeamOfAccount(2);

  // A filled box shows the employee's card and never changes the account.
  std::string shown;
  driver_->OnModal([&shown](TForm& form) {
    auto& card = dynamic_cast<TfrmEmpDetails&>(form);
    shown = card.lblFullName->text().toStdString();
    form.SetModalResult(mrCancel);
  });
  window.HighlightBoxDoubleClick(*window.txtIntContactName);
  EXPECT_EQ(shown, "Oskar Nyberg");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);

  // Enter in a box does the same.
  driver_->OnModal([](TForm& form) {
    EXPECT_NE(dynamic_cast<TfrmEmpDetails*>(&form), nullptr);
    form.SetModalResult(mrCancel);
  });
  QTest::keyClick(window.txtTechContactName, Qt::Key_Return);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);

  // A name that is no employee's shows nothing (an unscripted window would fail the test).
  dm_->cdsAccounts.Edit();
  dm_->cdsAccounts.FieldByName("DorvikName").SetAsString("Somebody Gone");
  dm_->cdsAccounts.Post();
  window.HighlightBoxDoubleClick(*window.txtManagerName);
  EXPECT_EQ(Field("DorvikName"), "Somebody Gone");

  // An empty box opens the picker, whose pick is stored.
  ASSERT_EQ(Field("GlobalDorvikName"), "");
  PickEmployee("Lena Dahl");
  window.HighlightBoxDoubleClick(*window.txtGlobalManagerName);
  EXPECT_EQ(Field("GlobalDorvikName"), "Lena Dahl");
  EXPECT_EQ(Field("GlobalDorvikEMail"), "lena.dahl@dorvik-sales.example");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  window.CancelEdit();

  // The window keeps each box's field state; a "Read Only" box ignores double-clicks.
  for (const auto& member : window.TeamMembers) EXPECT_EQ(member.FieldState, "Enabled");
  ASSERT_NE(window.TeamMemberOfField("GlobalDorvikName"), nullptr);
  window.TeamMemberOfField("GlobalDorvikName")->FieldState = "Read Only";
  window.HighlightBoxDoubleClick(*window.txtGlobalManagerName);
  EXPECT_EQ(Field("GlobalDorvikName"), "");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
}

TEST_F(AccountTeamTest, TheGlobalDorvikBoxMarksTheAccountGlobalOnlyWhileEditing) {
  TfrmAccounts& window = OnTeamOfAccount(2);
  window.PageControl1->setCurrentWidget(window.tsAccount3);
  ASSERT_FALSE(dm_->cdsAccounts.FieldByName("GlobalAccountYN").AsBoolean());

  // A click puts the account into editing and marks it global as well.
  window.chkGlobalDorvik->click();
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  EXPECT_TRUE(dm_->cdsAccounts.FieldByName("GlobalDorvikYN").AsBoolean());
  EXPECT_TRUE(dm_->cdsAccounts.FieldByName("GlobalAccountYN").AsBoolean());
  // Unticked, both are cleared.
  window.chkGlobalDorvik->click();
  EXPECT_FALSE(dm_->cdsAccounts.FieldByName("GlobalDorvikYN").AsBoolean());
  EXPECT_FALSE(dm_->cdsAccounts.FieldByName("GlobalAccountYN").AsBoolean());
  window.chkGlobalDorvik->click();
  ASSERT_TRUE(window.SaveRecord());
  const std::string account_no = Field("AccountNo");
  EXPECT_EQ(Rows("select GlobalDorvikYN, GlobalAccountYN from Accounts where AccountNo = '" +
                 account_no + "'"),
            std::vector<std::string>{"True|True"});

  // Moving to a global account and back (the box changes with the rows) sets nothing.
  GoTo(std::string(setup::kSampleAccountNames[0]));
  EXPECT_TRUE(window.chkGlobalDorvik->isChecked());
  GoTo(std::string(setup::kSampleAccountNames[3]));
  EXPECT_FALSE(window.chkGlobalDorvik->isChecked());
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_EQ(dm_->cdsAccounts.ChangeCount(), 0);
  EXPECT_FALSE(dm_->cdsAccounts.FieldByName("GlobalAccountYN").AsBoolean());
}

}  // namespace
}  // namespace dorvik

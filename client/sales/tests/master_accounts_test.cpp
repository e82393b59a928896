// The master and subsidiary accounts over a real local server on a personal sample folder: a
// master chosen with the account picker, and the contacts of the group, of which one can be
// opened with its account. In the sample data accounts 2 and 3 are subsidiaries of account 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "client/accounts/accounts/frm_all_contacts_for_master_account.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/products/products_registry.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/quotes/quotes_registry.h"
#include "client/sales/shared/sales_registry.h"
#include "client/sales/small_projects/small_projects_registry.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

constexpr char kNoMaster[] =
    "There is no Master Account set for this Account\rMake sure you have saved the Account "
    "before using this function";

std::string SampleName(int n) { return std::string(setup::kSampleAccountNames[n - 1]); }

class MasterAccountsTest : public AccountWindowTest {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterSalesWindows();
    RegisterQuoteWindows();
    RegisterProductWindows();
    RegisterSmallProjectWindows();
    RegisterInstallBaseDialogs();
  }

  // The window on the sample account `n`, with one contact of account 2 soft-deleted first.
  TfrmAccounts& OnAccount(int n) {
    TfrmAccounts& window = Start([this] { DeleteFirstContactOf(2); });
    // The periodic checks follow the real clock; none may open its window in a case.
    dm_->SuspendTimers();
    Search("");
    GoTo(SampleName(n));
    return window;
  }

  void DeleteFirstContactOf(int n) {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.SetReadOnly(true);
    accounts.Open();
    ASSERT_TRUE(accounts.Locate("AccountName", Variant(SampleName(n)), 0));
    const std::string account_no = accounts.FieldByName("AccountNo").AsString();
    marl::TMarlTable contacts;
    contacts.SetTableName(Tables() + "Contacts");
    contacts.Open();
    ASSERT_TRUE(contacts.Locate("AccountNo", Variant(account_no), 0));
    deleted_contact_ = contacts.FieldByName("ContactNo").AsString();
    contacts.Edit();
    contacts.FieldByName("RecordState").SetAsString("Deleted Record");
    contacts.Post();
  }

  // Scripts the account picker to choose the account of that name.
  void PickAccount(const std::string& name) {
    driver_->OnModal([name](TForm& form) {
      auto& picker = dynamic_cast<TfrmQuotesAccountSelection&>(form);
      ASSERT_TRUE(dmDbiSoloDorvik()->AccountList().Locate("AccountName", Variant(name), 0));
      picker.cmdOK->click();
    });
  }

  std::string Field(const char* name) { return dm_->cdsAccounts.FieldByName(name).AsString(); }
  std::string AccountNoOf(int n) {
    return Rows("select AccountNo from Accounts where AccountName = '" + SampleName(n) + "'").at(0);
  }

  std::string deleted_contact_;
};

TEST_F(MasterAccountsTest, AChosenMasterMakesTheAccountItsSubsidiary) {
  TfrmAccounts& window = OnAccount(4);
  ASSERT_TRUE(dm_->cdsAccounts.FieldByName("MasterAccountYN").AsBoolean());
  PickAccount(SampleName(1));
  window.cmdMasterAccountName->click();
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  EXPECT_FALSE(dm_->cdsAccounts.FieldByName("MasterAccountYN").AsBoolean());
  EXPECT_TRUE(dm_->cdsAccounts.FieldByName("SubsidaryYN").AsBoolean());
  EXPECT_EQ(Field("MasterAccountName"), SampleName(1));
  EXPECT_EQ(Field("MasterAccountNo"), AccountNoOf(1));
  EXPECT_EQ(window.txtMasterAccountName->text().toStdString(), SampleName(1));
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_EQ(Rows("select MasterAccountNo, SubsidaryYN from Accounts where AccountName = '" +
                 SampleName(4) + "'"),
            std::vector<std::string>{AccountNoOf(1) + "|True"});

  // Cancel in the picker changes nothing; an empty pick is refused.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  window.cmdMasterAccountName->click();
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  driver_->OnModal([](TForm& form) {
    form.setProperty("AccountName", QString());
    form.setProperty("AccountNo", QString());
    form.SetModalResult(mrOk);
  });
  driver_->AnswerMessage(mrOk);
  window.cmdMasterAccountName->click();
  EXPECT_THAT(PromptTextsOf(ScriptedUiDriver::Kind::MessageBox),
              ElementsAre("You have not selected a valid Account to be used as the "
                          "Master\rPlease re-select a valid Account"));
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
}

TEST_F(MasterAccountsTest, TheGroupsContactsLeaveDeletedOnesOutAndSelectOpensOne) {
  TfrmAccounts& window = OnAccount(2);
  const std::string master_no = AccountNoOf(1);
  std::set<std::string> accounts_listed;
  std::vector<std::string> contacts_listed;
  std::string chosen;
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmAllContactsForMasterAccount&>(form);
    EXPECT_EQ(dialog.Caption(), "All Contacts For Master Account");
    EXPECT_EQ(dialog.MasterAccountNo, master_no);
    TDataSet& list = dm_->cdsLiveQuery;
    for (list.First(); !list.Eof(); list.Next()) {
      accounts_listed.insert(list.FieldByName("Account_Name").AsString());
      contacts_listed.push_back(list.FieldByName("ContactNo").AsString());
    }
    // The last contact of account 3 is chosen.
    for (list.First(); !list.Eof(); list.Next()) {
      if (list.FieldByName("Account_Name").AsString() == SampleName(3)) {
        chosen = list.FieldByName("ContactNo").AsString();
      }
    }
    ASSERT_TRUE(list.Locate("ContactNo", Variant(chosen), 0));
    dialog.Button2->click();
  });
  window.PageControl1->setCurrentWidget(window.tsAccount3);
  window.cmdAllContactsForMasteClick();

  // Accounts 1, 2 and 3 with two contacts each, less the deleted one of account 2.
  EXPECT_EQ(accounts_listed, (std::set<std::string>{SampleName(1), SampleName(2), SampleName(3)}));
  EXPECT_EQ(contacts_listed.size(), 5u);
  EXPECT_EQ(std::count(contacts_listed.begin(), contacts_listed.end(), deleted_contact_), 0);

  // The contact's account is current, with the contact, on "Account Details".
  EXPECT_EQ(Field("AccountName"), SampleName(3));
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), chosen);
  EXPECT_EQ(window.PageControl1->currentWidget(), window.tsAccount1);
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsDetail);
  EXPECT_TRUE(dm_->PendingTimer.Enabled()) << "the timers run again";
}

TEST_F(MasterAccountsTest, AnAccountWithoutAMasterNumberListsNothing) {
  TfrmAccounts& window = OnAccount(5);
  // A new account has no master number until it is saved.
  window.NewRecord();
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrOk);
  window.cmdAllContactsForMasteClick();
  EXPECT_THAT(PromptTextsOf(ScriptedUiDriver::Kind::MessageBox), ElementsAre(kNoMaster));
  window.CancelEdit();

  // Close keeps the current account; the timers run again.
  GoTo(SampleName(5));
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  window.cmdAllContactsForMasteClick();
  EXPECT_EQ(Field("AccountName"), SampleName(5));
  EXPECT_TRUE(dm_->PendingTimer.Enabled());
}

}  // namespace
}  // namespace dorvik

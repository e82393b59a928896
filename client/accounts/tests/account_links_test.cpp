// The account window's links and note pad over a real local server on a personal folder with
// sample data: the View menu (entries hidden by module flags, the quotation picker, the diary
// list's filter, the account history hand-over) and the Note Pad page's commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/shared/frm_note_pad.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/db_grid.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

constexpr char kNoteQuestion[] =
    "All the Notes corresponding to this title will be deleted\rAre you sure you want to delete "
    "this Note Pad record ?";

class AccountLinksTest : public AccountWindowTest {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterContactWindows();  // the note editor
    RegisterSharedWindows();
    RegisterEmployeeWindows();
  }
  void GoToQuotedAccount() {
    Search(std::string(setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]));
    ASSERT_FALSE(dm_->cdsAccounts.IsEmpty());
  }
  std::string AccountNo() {
    TDataSet& accounts = dm_->cdsAccounts;
    return accounts.IsEmpty() ? "" : accounts.FieldByName("AccountNo").AsString();
  }
  std::vector<std::string> VisibleViewEntries() {
    std::vector<std::string> entries;
    QMenu* view = accounts_->popViewOptions->findChild<QMenu*>("View1");
    for (QAction* action : view->actions()) {
      if (action->isVisible()) entries.push_back(action->text().toStdString());
    }
    return entries;
  }
};

TEST_F(AccountLinksTest, TheViewMenuHidesSwitchedOffModulesAndOpensTheChosenQuote) {
  // With the Quotations module switched off there is no "Quotations" entry.
  Start({}, [] {
    StartScreenServices().IsModuleVisible = [](const std::string& name) {
      return name != "Quotations";
    };
  });
  StartScreenServices().IsModuleVisible = nullptr;
  EXPECT_EQ(VisibleViewEntries(),
            (std::vector<std::string>{"Diary Events", "To Do Items", "Projects", "Small Projects",
                                      "Visit Reports", "Opportunities", "Sales Meetings",
                                      "Account History"}));
  // The menu is the right-click menu of the address fields and the three pick lists.
  for (QWidget* field : std::vector<QWidget*>{accounts_->txtCity, accounts_->txtWebAddress,
                                              accounts_->pckCountry->cboItemList,
                                              accounts_->pckMarket->cboItemList}) {
    EXPECT_EQ(field->contextMenuPolicy(), Qt::CustomContextMenu);
  }

  // Switched on again: the entry is there and opens the picker on the account's quotations.
  window_->ModuleEnabled[TfrmStartScreen::modQuotations] = true;
  accounts_->HideDisabledModuleLinks();
  EXPECT_TRUE(accounts_->Quotations1->isVisible());
  GoToQuotedAccount();
  const std::string account_no = AccountNo();
  std::vector<std::string> listed;
  std::string chosen;
  ScopedFormClass picker("TfrmViewQuotes", [](QWidget* owner) {
    auto* form = new TForm(owner);
    NewControl<TDBGrid>(form->ClientArea(), "dbGrdViewOptions");
    return form;
  });
  driver_->OnModal([&](TForm& form) {
    EXPECT_EQ(form.Caption(), "Quotes for this Account");
    TDBGrid* grid = form.FindComponent<TDBGrid>("dbGrdViewOptions");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->DataSet(), nullptr);
    TDataSet& quotes = *grid->DataSet();
    for (quotes.First(); !quotes.Eof(); quotes.Next()) {
      listed.push_back(quotes.FieldByName("AccountNo").AsString());
    }
    quotes.First();
    chosen = quotes.FieldByName("QuoteNo").AsString();
    quotes.Last();  // the picker hands its choice over; the list may stand anywhere
    form.setProperty("QuoteNo", QString::fromStdString(chosen));
    form.SetModalResult(mrOk);
  });
  accounts_->Quotations1->trigger();
  EXPECT_EQ(listed, (std::vector<std::string>{account_no, account_no}));
  EXPECT_EQ(dm_->cdsQuotations.FieldByName("QuoteNo").AsString(), chosen);
  EXPECT_EQ(OpenCount("TfrmQuotations"), 1) << "the quote opens for editing";

  // Without a current account nothing opens.
  Search("Nothing Is Called So");
  ASSERT_TRUE(AccountNo().empty());
  driver_->ClearPrompts();
  accounts_->Quotations1->trigger();
  accounts_->AccountHistory1->trigger();
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(FindFormOfClass("TfrmAccountHistory"), nullptr);
}

TEST_F(AccountLinksTest, TheDiaryListIsFilteredToTheAccountAndTheFilterAlwaysGoes) {
  Start();
  GoToQuotedAccount();
  const std::string account_no = AccountNo();
  ScopedFormClass list("TfrmViewDiaryEvents", [](QWidget* owner) {
    auto* form = new TForm(owner);
    NewControl<TDBGrid>(form->ClientArea(), "dbGrdViewOptions");
    return form;
  });
  driver_->OnModal([&](TForm& form) {
    EXPECT_EQ(form.Caption(), "Diary Events for this Account");
    EXPECT_TRUE(dm_->cdsDiary.Filtered());
    EXPECT_EQ(dm_->cdsDiary.Filter(), "AccountNo = " + QuotedStr(account_no));
    form.SetModalResult(mrCancel);
  });
  accounts_->DiaryEvents1->trigger();
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  // An error in the list still takes the filter off.
  driver_->OnModal([](TForm&) { throw Exception("list failed"); });
  EXPECT_THROW(accounts_->ViewAccountDiaryEvents(), Exception);
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  EXPECT_EQ(dm_->cdsDiary.Filter(), "");
}

TEST_F(AccountLinksTest, AccountHistoryHandsTheAccountOverAndBringsTheOpenWindowForward) {
  Start();
  GoToQuotedAccount();
  const std::string account_no = AccountNo();
  accounts_->AccountHistory1->trigger();
  EXPECT_EQ(TRegIniFile().ReadString("AccountHistoryInfo", "AccountHistoryAccountNo", ""),
            account_no);
  EXPECT_EQ(TRegIniFile().ReadString("AccountHistoryInfo", "AccountHistoryAccountName", ""),
            setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]);
  TForm* history = FindFormOfClass("TfrmAccountHistory");
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->Visible());
  // Open already: the same window, brought forward, not a second one.
  accounts_->AccountHistory1->trigger();
  EXPECT_EQ(FindFormOfClass("TfrmAccountHistory"), history);
  EXPECT_EQ(OpenCount("TfrmAccountHistory"), 1);
}

TEST_F(AccountLinksTest, TheNotePadShowsAddsReopensAndDeletesTheAccountsNotes) {
  Start();
  // Without a current account the list is opened on the placeholder and New does nothing.
  Search("Nothing Is Called So");
  ASSERT_TRUE(dm_->cdsAccounts.IsEmpty());
  accounts_->BasePgeCtrl->setCurrentWidget(accounts_->tsNotePad);
  EXPECT_EQ(dm_->cdsAccountsNotePad.Params().ParamByName("sAccountNo").AsString(),
            "SpuriousAccount");
  EXPECT_TRUE(dm_->cdsAccountsNotePad.IsEmpty());
  driver_->ClearPrompts();
  EXPECT_FALSE(accounts_->NewRecord());
  EXPECT_TRUE(driver_->Prompts().empty()) << "no editor, no message";
  EXPECT_EQ(dm_->cdsAccountsNotePad.State(), dsBrowse);

  GoToQuotedAccount();
  const std::string account_no = AccountNo();
  accounts_->BasePgeCtrl->setCurrentWidget(accounts_->tsNotePad);
  EXPECT_EQ(dm_->cdsAccountsNotePad.Params().ParamByName("sAccountNo").AsString(), account_no);
  auto notes = [&] {
    return Rows("Select Title, AccountName From AccountsNotePad Where AccountNo = " +
                QuotedStr(account_no) + " And RecordState <> 'Deleted Record'");
  };
  const std::string long_text(3000, 'n');
  driver_->OnModal([&](TForm& form) {
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    EXPECT_EQ(pad.txtTitle->DataSource(), &accounts_->dsNotePad);
    QTest::keyClicks(pad.txtTitle, "Renewal talks");
    pad.memNotes->setPlainText(QString::fromStdString(long_text));
    pad.cmdOK->click();
  });
  EXPECT_FALSE(accounts_->NewRecord());
  const std::string name(setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]);
  EXPECT_EQ(notes(), (std::vector<std::string>{"Renewal talks|" + name}));
  // A second note, so that the reopened one must be found again.
  driver_->OnModal([&](TForm& form) {
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    QTest::keyClicks(pad.txtTitle, "Another");
    pad.cmdOK->click();
  });
  accounts_->NewRecord();
  ASSERT_EQ(notes().size(), 2u);

  // A double click reopens the note with its whole text and leaves it current.
  ASSERT_TRUE(dm_->cdsAccountsNotePad.Locate("Title", Variant(std::string("Renewal talks")), 0));
  const std::string note_id = dm_->cdsAccountsNotePad.FieldByName("NotePadID").AsString();
  std::string shown;
  driver_->OnModal([&](TForm& form) {
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    shown = pad.memNotes->toPlainText().toStdString();
    pad.cmdOK->click();
  });
  accounts_->grdAccountsNotePadDblClick();
  EXPECT_EQ(shown, long_text);
  EXPECT_EQ(dm_->cdsAccountsNotePad.FieldByName("NotePadID").AsString(), note_id);
  EXPECT_EQ(dm_->cdsAccountsNotePad.Params().ParamByName("sAccountNo").AsString(), account_no);

  // Delete through the main window: its question, then the note pad's; both Yes.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrYes);
  window_->actDeleteRecord->Execute();
  EXPECT_EQ(
      PromptTextsOf(Kind::MessageBox),
      (std::vector<std::string>{"Are you sure you want to delete this record ?", kNoteQuestion}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"Another|" + name}));
  EXPECT_TRUE(Rows("Select * From AccountsNotePad Where NotePadID = " + QuotedStr(note_id)).empty())
      << "in personal mode the delete is a real one";
  EXPECT_EQ(Count("Select Count(*) From Accounts Where AccountNo = " + QuotedStr(account_no) +
                  " And RecordState <> 'Deleted Record'"),
            1)
      << "the account itself stays";
}

}  // namespace
}  // namespace dorvik

// The account history window over a real local server: its scope from the hand-over section or
// the user, the selectors, the tabs and their options, colours, the tab order file and the
// window's own list.
#include <QTabBar>
#include <filesystem>
#include <fstream>

#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/tests/account_history_fixture.h"
#include "platform/settings/reg_ini_file.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

// Drives the account history window through the main window's menu and checks which rows, captions
// and colours result. A test starts with StartWithHistory, which can take a callback that adds
// rows, and most then hand over an account with HandOverHistoryScope before opening the window,
// since the scope has to be in place by then. From there the tests switch tabs, click selectors or
// set the scope fields directly, and compare the key column of the listed rows with the expected
// keys in order.
class AccountHistoryWindowTest : public AccountHistoryTest {
 protected:
  void SetUp() override {
    AccountHistoryTest::SetUp();
    RegisterAccountHistoryWindows();
  }
};

TEST_F(AccountHistoryWindowTest, FromTheMenuWithoutACurrentAccountItShowsTheUsersOwnHistory) {
  // The extra row has no AccountNo and is tied to the user only by EnteredBy, so it can be listed
  // only through the employee scope.
  StartWithHistory([this] {
    AddRow("ActivityLog", {{"ActivityLogID", std::string("OWN")},
                           {"ContactNo", std::string("CM1")},
                           D("Date", 0),
                           {"EnteredBy", std::string("Anna Berg")},
                           {"RecordState", std::string()}});
  });
  // With the accounts list closed there is no current account to take the scope from, so the
  // window has to fall back on the signed-in user.
  dm_->cdsAccounts.Close();
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  EXPECT_EQ(w.Caption(), "Account History");
  ExpectSizeWithinTheArea(w, QSize(662, 478));
  const std::string user = dm_->GetUserFullName();
  EXPECT_EQ(w.UserFullName, user);
  EXPECT_EQ(w.EmployeeName, user);
  EXPECT_EQ(w.dbLckupEmployeeName->Text(), user);
  EXPECT_EQ(w.ActiveTab(), TfrmAccountHistory::tabActivityLog);
  // The expected text comes from the same builder, given a scope holding nothing but the employee.
  // Equal statements therefore prove that no account or contact condition slipped in.
  HistoryScope alone;
  alone.employee_name = user;
  EXPECT_EQ(w.LastStatement(), BuildActivityLogHistorySql(alone));
  // The user's own note first (the latest), then the demo's notes, all of them hers.
  const std::vector<std::string> keys = HistoryKeys(w, "ActivityLogID");
  // An assertion rather than an expectation, because front() on an empty list is undefined.
  ASSERT_EQ(keys.size(), 1 + setup::kSampleActivityNotes.size());
  EXPECT_EQ(keys.front(), "OWN");
  SaveScreenshot(w, "account_history_own");
}

TEST_F(AccountHistoryWindowTest, HandedAccountScopeAndItsClearingAtClose) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  EXPECT_EQ(w.AccountNo, "M1");
  EXPECT_EQ(w.EmployeeName, "");
  EXPECT_EQ(w.dbLckupAccountName->Text(), "Master Mills");
  EXPECT_EQ(HistoryKeys(w, "ActivityLogID"), (std::vector<std::string>{"AL1", "AL3"}));
  // Buttons need the right, which personal mode never grants.
  EXPECT_FALSE(w.cmdDeleteActivity->isEnabled());
  EXPECT_FALSE(w.cmdDeleteContactDoc->isEnabled());

  ShowHistoryTab(w, TfrmAccountHistory::tabSentEMails);
  EXPECT_EQ(HistoryKeys(w, "EMailID"), (std::vector<std::string>{"E1", "E3"}));
  // Column indexes start at 0, so this is the third column. Its title differs between the two
  // e-mail tabs.
  EXPECT_EQ(w.grids[TfrmAccountHistory::tabSentEMails]->Columns()[2].Title, "Sent By");
  ShowHistoryTab(w, TfrmAccountHistory::tabReceivedEmails);
  EXPECT_EQ(HistoryKeys(w, "EMailID"), std::vector<std::string>{"E2"});
  EXPECT_EQ(w.grids[TfrmAccountHistory::tabReceivedEmails]->Columns()[2].Title, "Sent To");
  SaveScreenshot(w, "account_history_received");

  w.Close();
  // Lets events still pending after the close run before the settings are read.
  TApplication::ProcessMessages();
  TRegIniFile settings;
  for (const char* value : {"AccountHistoryAccountNo", "AccountHistoryAccountName",
                            "AccountHistoryContactNo", "AccountHistoryContactName"}) {
    EXPECT_TRUE(settings.ValueExists("AccountHistoryInfo", value)) << value;
    // The default "x" tells a missing value from a stored empty one: closing must blank the four
    // values, not remove them.
    EXPECT_EQ(settings.ReadString("AccountHistoryInfo", value, "x"), "") << value;
  }
}

TEST_F(AccountHistoryWindowTest, SubsidiariesShowOnFiveTabsAndTheActivityLogUnchecksIt) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  ShowHistoryTab(w, TfrmAccountHistory::tabQuotes);
  EXPECT_TRUE(w.chkIncludeSubsidiaries->isVisibleTo(&w));
  w.chkIncludeSubsidiaries->click();
  EXPECT_EQ(HistoryKeys(w, "QuoteNo"), (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  // Campaigns only hides the box. The tick survives underneath, which is why Projects below still
  // finds it checked and lists P2 as well.
  ShowHistoryTab(w, TfrmAccountHistory::tabCampaigns);
  EXPECT_FALSE(w.chkIncludeSubsidiaries->isVisibleTo(&w));
  ShowHistoryTab(w, TfrmAccountHistory::tabProjects);
  EXPECT_TRUE(w.chkIncludeSubsidiaries->isChecked());
  EXPECT_EQ(HistoryKeys(w, "ProjectID"), (std::vector<std::string>{"P1", "P2"}));
  // Unlike Campaigns, this tab really clears the tick, so the rows shrink back to those of M1
  // itself.
  ShowHistoryTab(w, TfrmAccountHistory::tabActivityLog);
  EXPECT_FALSE(w.chkIncludeSubsidiaries->isChecked());
  EXPECT_EQ(HistoryKeys(w, "ActivityLogID"), (std::vector<std::string>{"AL1", "AL3"}));
}

TEST_F(AccountHistoryWindowTest, AloneClearsTheOtherSelectors) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  // Choosing an employee with "Alone" on clears the account.
  int ann = w.dbLckupEmployeeName->findText("Ann Bo");
  if (ann < 0) {
    // The sample employees may not hold this name: choose whichever is first.
    ann = 0;
  }
  w.dbLckupEmployeeName->ChooseItem(ann);
  EXPECT_FALSE(w.EmployeeName.empty());
  EXPECT_EQ(w.AccountNo, "");
  // The selector's key must be null too, not just the window's AccountNo, or the box would go on
  // showing an account that no longer limits the rows.
  EXPECT_EQ(w.dbLckupAccountName->KeyValue().IsNull(), true);
  // Choosing an account then clears the employee again.
  int master = w.dbLckupAccountName->findText("Master Mills");
  // findText gives -1 when the name is absent, and that must not reach ChooseItem.
  ASSERT_GE(master, 0);
  w.dbLckupAccountName->ChooseItem(master);
  EXPECT_EQ(w.AccountNo, "M1");
  EXPECT_EQ(w.EmployeeName, "");
  // Switching "Alone" on clears the account even with no employee: no rows.
  w.chkJustEmployee->click();  // off
  w.chkJustEmployee->click();  // on
  EXPECT_EQ(w.AccountNo, "");
  EXPECT_TRUE(HistoryKeys(w, "ActivityLogID").empty());
}

TEST_F(AccountHistoryWindowTest, ToDoColoursAndThePendingReset) {
  // T5 is entered today and still open, which supplies the case that gets neither warning colour.
  StartWithHistory([this] {
    AddRow("ToDo", {{"ToDoId", std::string("T5")},
                    {"AccountNo", std::string("M1")},
                    {"CreatedBy", std::string("Ann Bo")},
                    D("DateEntered", 0),
                    {"Completed", false},
                    {"RecordState", std::string()}});
  });
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  ShowHistoryTab(w, TfrmAccountHistory::tabToDos);
  EXPECT_EQ(w.chkToDo->currentText(), "Pending");
  // The third choice also lists completed items, so T2 joins the open T5 and T1 and all three
  // colour cases stand in rows 0 to 2.
  w.chkToDo->setCurrentIndex(2);
  w.RefreshHistoryTab();
  ASSERT_EQ(HistoryKeys(w, "ToDoId"), (std::vector<std::string>{"T5", "T1", "T2"}));
  TDBGrid& grid = *w.grids[TfrmAccountHistory::tabToDos];
  grid.resize(600, 200);
  TGridCellStyle today = grid.CellStyle(0, 0);
  TGridCellStyle yesterday = grid.CellStyle(1, 0);
  TGridCellStyle completed = grid.CellStyle(2, 0);
  // Only the two special colours are ruled out, so the test does not depend on the grid's normal
  // background.
  EXPECT_NE(today.Color, QColor(Qt::red));
  EXPECT_NE(today.Color, QColor(Qt::darkGreen));
  EXPECT_EQ(yesterday.Color, QColor(Qt::red));
  EXPECT_EQ(yesterday.FontColor, QColor(Qt::white));
  EXPECT_EQ(completed.Color, QColor(Qt::darkGreen));
  EXPECT_EQ(completed.FontColor, QColor(Qt::white));
  SaveScreenshot(w, "account_history_todos");

  // Showing the tab again resets the choice to "Pending".
  ShowHistoryTab(w, TfrmAccountHistory::tabQuotes);
  // The reset happens when the tab is shown, hence the detour over Quotes. T2 is completed and
  // drops out again.
  ShowHistoryTab(w, TfrmAccountHistory::tabToDos);
  EXPECT_EQ(w.chkToDo->currentText(), "Pending");
  EXPECT_EQ(HistoryKeys(w, "ToDoId"), (std::vector<std::string>{"T5", "T1"}));
}

TEST_F(AccountHistoryWindowTest, TabOrderFileMovesTabsByTheirExactNames) {
  StartWithHistory();
  {
    // The enclosing block closes the stream, so the file is fully written before the window opens
    // and reads it.
    std::ofstream file(Root() + "AHTabOrder.txt");
    // Each line uses up one position, counted from 0: Visit Reports goes to 0, the unmatched
    // second line takes 1, Quotes goes to 2 and Received EMails to 3. Matching is case-sensitive.
    file << "Visit Reports\nReceived Emails\nQuotes\nReceived EMails\n";
  }
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  EXPECT_EQ(w.PageControl1->widget(0), w.tsVisitReport);
  // The window opens on whichever tab ends up first, not always on the activity log.
  EXPECT_EQ(w.ActiveTab(), TfrmAccountHistory::tabVisitReport);
  EXPECT_EQ(HistoryKeys(w, "VisitID"), std::vector<std::string>{"V1"});
  // "Received Emails" (the caption) names no tab and moves nothing; its index is used up.
  EXPECT_EQ(w.PageControl1->widget(2), w.tsQuotes);
  EXPECT_EQ(w.PageControl1->widget(3), w.tsReceivedEmails);
}

TEST_F(AccountHistoryWindowTest, EachWindowKeepsItsOwnRows) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& first = OpenHistoryFromMenu(*window_);
  // The apostrophe in this account number also checks that the value is quoted properly in the
  // SQL.
  HandOverHistoryScope("O'Neil");
  // The main window's action opens a further window each time, whereas the account window's link
  // brings an open one forward.
  window_->actShowAccountHistory->Execute();
  TApplication::ProcessMessages();
  auto* second = dynamic_cast<TfrmAccountHistory*>(FindFormOfClass("TfrmAccountHistory"));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, &first);
  EXPECT_EQ(HistoryKeys(*second, "ActivityLogID"), std::vector<std::string>{"AL4"});
  // Read after the second window has loaded its rows: a list shared by both would show AL4 here.
  EXPECT_EQ(HistoryKeys(first, "ActivityLogID"), (std::vector<std::string>{"AL1", "AL3"}));
}

TEST_F(AccountHistoryWindowTest, AnEmptyContactListSendsNothing) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  w.chkJustEmployee->click();  // off: the employee is looked for within the account
  w.AccountNo = "M1";
  w.EmployeeName = "Ann Bo";
  // The employee is looked for through the account's contacts. With that list closed there are no
  // contact numbers to build a condition from, so no statement may go out, not even one without a
  // limit.
  dm_->cdsContacts.Close();
  w.RefreshHistoryTab();
  EXPECT_EQ(w.LastStatement(), "");
  EXPECT_FALSE(w.HistoryList().Active());
}

TEST_F(AccountHistoryWindowTest, AnEmployeeWithinTheAccountLooksInTheAccountsContacts) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  w.chkJustEmployee->click();  // off
  int master = w.dbLckupAccountName->findText("Master Mills");
  ASSERT_GE(master, 0);
  w.dbLckupAccountName->ChooseItem(master);  // lists the account's contacts
  // Set directly rather than through the selector, so nothing reloads until RefreshHistoryTab is
  // called.
  w.EmployeeName = "Ann Bo";
  w.RefreshHistoryTab();
  // Shows that the rows were found by contact number; the keys alone would not, as the plain
  // account scope gives the same two.
  EXPECT_NE(w.LastStatement().find("Where (AL.ContactNo = "), std::string::npos);
  EXPECT_EQ(HistoryKeys(w, "ActivityLogID"), (std::vector<std::string>{"AL1", "AL3"}));
}

TEST_F(AccountHistoryWindowTest, TitleClicksSortTheLoadedRowsBothWays) {
  StartWithHistory();
  HandOverHistoryScope("M1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  TColumn& reference = *w.grids[TfrmAccountHistory::tabActivityLog]->Columns().Find("Date");
  w.TitleClick(reference);
  std::vector<std::string> once = HistoryKeys(w, "ActivityLogID");
  w.TitleClick(reference);
  std::vector<std::string> twice = HistoryKeys(w, "ActivityLogID");
  // Without the size check, two empty lists would pass the reversal test below.
  EXPECT_EQ(once.size(), 2u);
  EXPECT_EQ(once, std::vector<std::string>(twice.rbegin(), twice.rend()));
}

}  // namespace
}  // namespace dorvik

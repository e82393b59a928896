// The account window over a real local server on a personal program folder with sample data:
// the searches in their order, the count question, the test switch, saving, the web link, the
// region warning, the summary grid's colours and line switches, the in-active labels, the HTML
// upload, and the picture kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/contacts/frm_contacts.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/shared/cde_test_switch.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/base/cde_definitions.h"
#include "platform/office/tests/loopback_ftp_server.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/tests/scoped_screen_area.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;
using ::testing::ElementsAre;

constexpr char kCountQuestion201[] =
    "This query could return 201 records, which could take a while to process\rYou should try to "
    "narrow down your search\rAre you sure you want to run this query ?";

TEST_F(AccountWindowTest, TheWindowIsTheRegisteredModuleWindow) {
  // The custom tabs show when the installation switches them on.
  TfrmAccounts& window = Start([this] {
    std::ofstream(Root() + "CompDetails.ini")
        << "[CustomFields]\nShowAccountCustomTab1=1\nShowAccountCustomTab2=1\n";
  });
  EXPECT_EQ(window.Caption(), "Accounts");
  EXPECT_EQ(window.Name(), "frmAccounts");
  // Its size, as narrow as the main window's area makes it at the first start (the area of an
  // 800 pixel main window is narrower than the window's 662 pixels and its frame).
  EXPECT_EQ(window.height(), 228);
  ExpectSizeWithinTheArea(window, QSize(662, 228));
  EXPECT_EQ(window_->ActiveModuleWindow(), &window);
  // One window: opening the module again brings the same one forward.
  window_->OpenModule("Accounts");
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1);
  // Tabs and pages in their order.
  std::vector<std::string> tabs;
  for (int i = 0; i < window.PageControl1->count(); ++i) {
    tabs.push_back(window.PageControl1->tabText(i).toStdString());
  }
  EXPECT_THAT(tabs, ElementsAre("Account Details", "Account Team", "Account Information",
                                "Account Notes", "Install Base", "Others", "Others2"));
  EXPECT_EQ(window.BasePgeCtrl->count(), 3);
  EXPECT_EQ(window.BasePgeCtrl->tabText(2).toStdString(), "Note Pad");
  // At the window's size every side tab shows whole, without scroll arrows.
  TApplication::ProcessMessages();
  const QTabBar* side_tabs = window.BasePgeCtrl->tabBar();
  for (int i = 0; i < side_tabs->count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(side_tabs->rect().contains(side_tabs->tabRect(i)));
  }
  EXPECT_LE(side_tabs->sizeHint().height(), side_tabs->height());
  EXPECT_FALSE(window.DBNavigator1->isVisible());
  // The 19 search captions, sorted, no typing; with the custom tabs shown the six visible text
  // custom fields of the sample follow them.
  EXPECT_EQ(window.cboSearchField->count(), 19 + 6);
  EXPECT_FALSE(window.cboSearchField->isEditable());
  EXPECT_EQ(window.cboSearchField->itemText(0).toStdString(), "Account Name");
  // Each control shows its field of the data module's accounts.
  struct Bound {
    const char* control;
    const char* field;
  };
  for (const Bound& b :
       {Bound{"txtAccountName", "AccountName"}, Bound{"txtPostcode", "Postcode"},
        Bound{"txtSwitchboard", "SwitchBoard"}, Bound{"txtManagerName", "DorvikName"},
        Bound{"txtTotalEmployees", "TotalEmployees"}, Bound{"memNotes", "Notes"},
        Bound{"chkSubsidaryAccount", "SubsidaryYN"},
        Bound{"txtCustomShortNotes", "CustomShortNotes"}}) {
    SCOPED_TRACE(b.control);
    auto* control = dynamic_cast<TDBControlLink*>(window.FindComponent<QWidget>(b.control));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->DataField(), b.field);
    EXPECT_EQ(control->DataSource()->DataSet(), &dm_->cdsAccounts);
  }
  EXPECT_EQ(window.pckRegion->cboItemList->DataField(), "Region");
  EXPECT_EQ(window.txtQty->DataSource()->DataSet(), &dm_->cdsInstallBase);
  EXPECT_EQ(window.grdAccountsNotePad->DataSource()->DataSet(), &dm_->cdsAccountsNotePad);
  EXPECT_EQ(window.DbiMainGrid->DataSet(), &dm_->cdsAccounts);
}

TEST_F(AccountWindowTest, FindListsTheNamesBeginningWithTheTextWithoutDeletedOnes) {
  TfrmAccounts& window = Start([this] {
    AddAccounts({{"Acorn Bakery"},
                 {"Acme Tools", "South"},
                 {"Ackroyd Mills", "North", true},
                 {"Zac Access"},
                 {"Tractor Hire"},
                 {"ACE Haulage"},
                 {"acid Works"}});
  });
  // The name's beginning keeps its letter case.
  window.txtSearch->setText("Ac");
  window.cmdFind->click();
  EXPECT_THAT(ListedNames(), ElementsAre("Acme Tools", "Acorn Bakery"));
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsSummary);
  EXPECT_EQ(window.txtSearch->text(), "");
  EXPECT_EQ(Param("MethodType"), "AccountSearch");
  EXPECT_EQ(Param("AccountParam"), "Ac");
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);

  // F12: anywhere in the name, any letter case, sorted; no count, no question.
  window.txtSearch->setText("AC");
  QTest::keyClick(window.txtSearch, Qt::Key_F12);
  const std::vector<std::string> anywhere = ListedNames();
  EXPECT_THAT(anywhere, ::testing::IsSupersetOf({"Acme Tools", "Acorn Bakery", "Tractor Hire",
                                                 "Zac Access", "ACE Haulage", "acid Works"}));
  EXPECT_THAT(anywhere, ::testing::Not(::testing::Contains("Ackroyd Mills")));
  EXPECT_TRUE(std::is_sorted(anywhere.begin(), anywhere.end()));
  for (const std::string& name : anywhere) {
    EXPECT_NE(QString::fromStdString(name).indexOf("ac", 0, Qt::CaseInsensitive), -1) << name;
  }
  EXPECT_EQ(Param("MethodType"), "AccountAnyWhereSearch");
  EXPECT_EQ(window.txtSearch->text(), "");
  // F12 with an empty box does nothing.
  dm_->cdsAccounts.Params().ParamByName("MethodType").SetAsString("unchanged");
  QTest::keyClick(window.txtSearch, Qt::Key_F12);
  EXPECT_EQ(Param("MethodType"), "unchanged");
  EXPECT_TRUE(driver_->Prompts().empty());

  // Enter in the box searches as Find does.
  window.txtSearch->setText("Acm");
  QTest::keyClick(window.txtSearch, Qt::Key_Return);
  EXPECT_THAT(ListedNames(), ElementsAre("Acme Tools"));
}

TEST_F(AccountWindowTest, ASearchFiredAgainWhileItWaitsOnTheServerDoesNotRunInsideIt) {
  // A search waits for the server with the event loop running; what that loop delivers (a Return
  // meant for an alert, a click) may fire a search again. Run inside the first one's wait, it
  // would wait in turn, fire again, and so on without end.
  TfrmAccounts& window = Start([this] { AddAccounts({{"Acorn Bakery"}, {"Acme Tools"}}); });
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Return", [&] { QTest::keyClick(window.txtSearch, Qt::Key_Return); }},
      {"Find", [&] { window.cmdFind->click(); }},
      {"F12", [&] { QTest::keyClick(window.txtSearch, Qt::Key_F12); }},
  };
  for (const auto& [name, fire] : commands) {
    SCOPED_TRACE(name);
    QObject timers;  // takes the firings still pending with it
    bool searching = false;
    int fired = 0, depth = 0, deepest = 0;
    std::function<void()> fire_again = [&] {
      if (!searching) return;
      ++fired;
      deepest = std::max(deepest, ++depth);
      // Fired again in every wait that follows, as a key held down would.
      if (fired < 6) QTimer::singleShot(0, &timers, fire_again);
      window.txtSearch->setText("Acm");
      fire();
      --depth;
    };
    window.txtSearch->setText("Aco");
    QTimer::singleShot(0, &timers, fire_again);
    searching = true;
    window.SearchAccounts(false);
    searching = false;
    EXPECT_GE(fired, 1) << "the command was fired while the search waited";
    EXPECT_EQ(deepest, 1) << "a search ran inside the search";
    EXPECT_THAT(ListedNames(), ElementsAre("Acorn Bakery"));
    EXPECT_EQ(Param("AccountParam"), "Aco");
    // Once it has ended, the window searches again.
    Search("Acm");
    EXPECT_THAT(ListedNames(), ElementsAre("Acme Tools"));
  }
}

TEST_F(AccountWindowTest, AnEmptyFindAsksOnlyAbove200Accounts) {
  constexpr int kExtra = 151;  // with the 50 sample accounts: 201 rows
  Start([this] {
    std::vector<ExtraAccount> rows;
    for (int i = 0; i < kExtra; ++i) {
      // Some are deleted and some belong to a region without the user: all are counted.
      rows.push_back({"Extra " + std::to_string(i), i % 3 == 0 ? "Nowhere" : "North", i % 5 == 0});
    }
    AddAccounts(rows);
  });
  ASSERT_EQ(Count("Select Count(*) From Accounts"), 201);
  const std::vector<std::string> before = ListedNames();
  driver_->AnswerMessage(mrNo);
  Search("");
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text, kCountQuestion201);
  EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Question);
  EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(ListedNames(), before) << "No leaves the list";

  driver_->AnswerMessage(mrYes);
  Search("");
  EXPECT_EQ(Param("MethodType"), "All Accounts");
  // Personal mode: every live account, soft-deleted ones hidden by the client's filter.
  const int deleted = (kExtra + 4) / 5 + 1;
  EXPECT_EQ(static_cast<int>(ListedNames().size()), 50 + kExtra - deleted);
  EXPECT_EQ(driver_->Prompts().size(), 2u);

  // With 200 rows nothing is asked.
  dm_->cdsAuditDeletesUpdates.Close();
  dm_->cdsAuditDeletesUpdates.ExecSQLList("TestRemoveOne",
                                          {"Delete From Accounts Where AccountNo = 'TEST2'"});
  ASSERT_EQ(Count("Select Count(*) From Accounts"), 200);
  driver_->ClearPrompts();
  Search("");
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(static_cast<int>(ListedNames().size()), 50 + kExtra - deleted - 1);
}

TEST_F(AccountWindowTest, ASearchFieldSearchesItsFieldAndUnknownCaptionsEndSilently) {
  TfrmAccounts& window = Start();
  window.cboSearchField->setCurrentText("City");
  window.cboSearchFieldClick();
  EXPECT_EQ(window.lblSearchFor->text(), "Search for City");
  EXPECT_EQ(window.SearchFieldName, "City");
  const std::string city = Rows("Select City From Accounts Where AccountName = 'Hallam Steel'")[0];
  Search(city.substr(0, 3));
  EXPECT_EQ(Param("MethodType"), "SearchThisField");
  EXPECT_EQ(Param("AccountField"), "City");
  for (const std::string& name : ListedNames()) {
    EXPECT_EQ(Rows("Select City From Accounts Where AccountName = '" + name + "'")[0].substr(0, 3),
              city.substr(0, 3));
  }
  EXPECT_THAT(ListedNames(), ::testing::Contains("Hallam Steel"));
  // F12 with the field: anywhere in it.
  window.txtSearch->setText(QString::fromStdString(city.substr(1, 3)));
  window.AnywhereSearchAccounts();
  EXPECT_EQ(Param("MethodType"), "AnyFieldAnyWhereSearch");
  EXPECT_THAT(ListedNames(), ::testing::Contains("Hallam Steel"));

  // A caption without a FieldDefs row: Find and F12 end silently while the box holds text.
  window.cboSearchField->addItem("No Such Caption");
  window.cboSearchField->setCurrentText("No Such Caption");
  window.cboSearchFieldClick();
  EXPECT_EQ(window.SearchFieldName, "FieldNotFound");
  dm_->cdsAccounts.Params().ParamByName("MethodType").SetAsString("unchanged");
  Search("Hal");
  window.txtSearch->setText("Hal");
  window.AnywhereSearchAccounts();
  EXPECT_EQ(Param("MethodType"), "unchanged");
  EXPECT_EQ(window.txtSearch->text(), "Hal") << "the box empties only after a search";
  EXPECT_TRUE(driver_->Prompts().empty());
  // An empty box still lists all accounts.
  Search("");
  EXPECT_EQ(Param("MethodType"), "All Accounts");
  EXPECT_EQ(ListedNames().size(), 49u);
}

TEST_F(AccountWindowTest, AFieldTheServerRefusesShowsTheServersError) {
  TfrmAccounts& window = Start([this] {
    marl::TMarlTable defs;
    defs.SetTableName(Tables() + "FieldDefs");
    defs.Open();
    defs.Insert();
    defs.FieldByName("TableName").SetAsString("Accounts");
    defs.FieldByName("FieldName").SetAsString("NoSuchColumn");
    defs.FieldByName("FieldCaption").SetAsString("Broken Field");
    defs.Post();
  });
  window.cboSearchField->addItem("Broken Field");
  window.cboSearchField->setCurrentText("Broken Field");
  window.cboSearchFieldClick();
  ASSERT_EQ(window.SearchFieldName, "NoSuchColumn");
  driver_->AnswerMessage(mrOk);
  window.txtSearch->setText("x");
  window.cmdFind->click();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Error);
  EXPECT_THAT(driver_->Prompts()[0].text, ::testing::HasSubstr("NoSuchColumn"));
  EXPECT_EQ(window.txtSearch->text(), "x") << "a failed search keeps the box's text";
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
}

TEST_F(AccountWindowTest, TheTestSwitchAsksAMaskedPasswordAndStillSearches) {
  Start([this] { AddAccounts({{"4862395 Holdings"}}); });
  QMenu* test_options = window_->TestOptions1;
  struct Case {
    const char* typed;
    bool shown;
  };
  for (const Case& c :
       {Case{"pelminorawast", true}, Case{"wrong", false}, Case{"pelminorawast", true}}) {
    SCOPED_TRACE(c.typed);
    driver_->ClearPrompts();
    driver_->AnswerInput(true, c.typed);
    Search(kTestSwitchShow);
    ASSERT_EQ(driver_->Prompts().size(), 1u);
    const auto& prompt = driver_->Prompts()[0];
    EXPECT_EQ(prompt.kind, Kind::InputBox);
    EXPECT_TRUE(prompt.password) << "the typing is masked";
    EXPECT_EQ(prompt.caption, "Enter Password");
    EXPECT_EQ(prompt.text, "Enter your test password");
    EXPECT_EQ(test_options->menuAction()->isVisible(), c.shown);
    // The search goes on with the text as typed.
    EXPECT_EQ(Param("MethodType"), "AccountSearch");
    EXPECT_EQ(Param("AccountParam"), kTestSwitchShow);
    EXPECT_THAT(ListedNames(), ElementsAre("4862395 Holdings"));
  }
  // "4862396" hides the menu without asking.
  driver_->ClearPrompts();
  Search(kTestSwitchHide);
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_FALSE(test_options->menuAction()->isVisible());
  // A password of the installation's own replaces the built-in one.
  StoreTestPassword("site-secret");
  driver_->AnswerInput(true, "pelminorawast");
  Search(kTestSwitchShow);
  EXPECT_FALSE(test_options->menuAction()->isVisible());
  driver_->AnswerInput(true, "site-secret");
  Search(kTestSwitchShow);
  EXPECT_TRUE(test_options->menuAction()->isVisible());
}

TEST_F(AccountWindowTest, AnUnsavedAccountIsOfferedForSavingBeforeASearch) {
  TfrmAccounts& window = Start();
  Search("Hallam");
  ASSERT_THAT(ListedNames(), ElementsAre("Hallam Steel"));
  // Cancel keeps the edits and ends the search.
  dm_->cdsAccounts.Edit();
  dm_->cdsAccounts.FieldByName("Fax").SetAsString("0113 496 0000");
  driver_->AnswerMessage(mrCancel);
  Search("Abb");
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "You currently have an active record\rDo you want to save this record before "
            "continuing?");
  EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("Fax").AsString(), "0113 496 0000");
  // The list is not walked here: leaving the row would post it.
  EXPECT_EQ(Param("AccountParam"), "Hallam");
  EXPECT_EQ(dm_->cdsAccounts.RecordCount(), 1);
  EXPECT_EQ(window.txtSearch->text(), "Abb");
  // No discards them and searches.
  driver_->AnswerMessage(mrNo);
  Search("Abb");
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_EQ(ListedNames().size(), 3u);
  EXPECT_NE(Rows("Select Fax From Accounts Where AccountName = 'Hallam Steel'")[0],
            "0113 496 0000");
}

TEST_F(AccountWindowTest, SaveWithoutANameShowsItsMessageAndWritesNothing) {
  TfrmAccounts& window = Start();
  const int before = Count("Select Count(*) From Accounts");
  window.NewRecord();
  EXPECT_EQ(dm_->cdsAccounts.State(), dsInsert);
  EXPECT_EQ(window.PageControl1->currentWidget(), window.tsAccount1);
  EXPECT_EQ(dm_->cdsContacts.Params().ParamByName("ContactParam").AsString(),
            "Account doesnt exist");
  EXPECT_EQ(window.SaveAccount(), 0);
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "You have not entered an Account Name so the record can not be saved");
  EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik");
  EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Information);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsInsert);
  EXPECT_EQ(Count("Select Count(*) From Accounts"), before);
  EXPECT_TRUE(window.CancelEdit());
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
}

TEST_F(AccountWindowTest, EditingASavedAccountStampsTheChangedFieldAndTheUpdate) {
  TfrmAccounts& window = Start();
  Search("Hallam");
  ASSERT_THAT(ListedNames(), ElementsAre("Hallam Steel"));
  const std::string where = " From Accounts Where AccountName = 'Hallam Steel'";
  const std::optional<TDateTime> fax_stamp = DateTimeOf("Select FaxOU_D" + where);

  const TDateTime edited = EncodeDateTime(2031, 5, 6, 7, 8, 9, 0);
  ScopedClockOverride clock(edited, GetTickCount());
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  window.PageControl1->setCurrentWidget(window.tsAccount1);
  dm_->cdsAccounts.Edit();
  dm_->cdsAccounts.FieldByName("City").SetAsString("Rotherham");
  ASSERT_EQ(window.SaveAccount(), 1);

  EXPECT_EQ(DateTimeOf("Select CityOU_D" + where), edited);
  EXPECT_EQ(DateTimeOf("Select Update_Date" + where), edited);
  EXPECT_EQ(DateTimeOf("Select FaxOU_D" + where), fax_stamp)
      << "an untouched field keeps its stamp";
  EXPECT_EQ(Rows("Select City" + where), std::vector<std::string>{"Rotherham"});
}

TEST_F(AccountWindowTest, ANewAccountCarriesOnlyTheStampsOfItsCreation) {
  TfrmAccounts& window = Start();
  const TDateTime created = EncodeDateTime(2031, 5, 6, 7, 8, 9, 0);
  ScopedClockOverride clock(created, GetTickCount());
  window.NewRecord();
  ASSERT_EQ(dm_->cdsAccounts.State(), dsInsert);
  const std::string account_no = dm_->cdsAccounts.FieldByName("AccountNo").AsString();
  // Typed a minute later, while the row is still new: no change stamp moves.
  clock.Advance(60 * 1000);
  dm_->cdsAccounts.FieldByName("AccountName").SetAsString("Stamping Works");
  dm_->cdsAccounts.FieldByName("City").SetAsString("Sheffield");
  dm_->cdsAccounts.FieldByName("Region").SetAsString("North");
  ASSERT_EQ(window.SaveAccount(), 1);

  const std::string where = " From Accounts Where AccountNo = '" + account_no + "'";
  EXPECT_EQ(DateTimeOf("Select Insert_Date" + where), created);
  for (const char* stamp : {"AccountNameOU_D", "CityOU_D", "RegionOU_D", "FaxOU_D"}) {
    SCOPED_TRACE(stamp);
    EXPECT_EQ(DateTimeOf(std::string("Select ") + stamp + where), created);
  }
  EXPECT_EQ(DateTimeOf("Select Update_Date" + where), std::nullopt) << "never edited";
  EXPECT_EQ(Rows("Select MasterAccountNo, MasterAccountName" + where),
            std::vector<std::string>{account_no + "|Stamping Works"})
      << "a new account is its own master";
}

TEST_F(AccountWindowTest, ASubsidiaryWithoutAMasterIsNotSaved) {
  TfrmAccounts& window = Start();
  Search("Hallam");
  ASSERT_THAT(ListedNames(), ElementsAre("Hallam Steel"));
  const std::string where = " From Accounts Where AccountName = 'Hallam Steel'";
  const std::vector<std::string> before =
      Rows("Select MasterAccountYN, SubsidaryYN, MasterAccountNo" + where);
  dm_->cdsAccounts.Edit();
  dm_->cdsAccounts.FieldByName("MasterAccountYN").SetAsBoolean(false);
  dm_->cdsAccounts.FieldByName("SubsidaryYN").SetAsBoolean(true);
  dm_->cdsAccounts.FieldByName("MasterAccountName").SetAsString("");
  dm_->cdsAccounts.FieldByName("MasterAccountNo").SetAsString("");
  EXPECT_EQ(window.SaveAccount(), 0);
  EXPECT_EQ(PromptTextsOf(Kind::MessageBox),
            std::vector<std::string>{
                "You have set this Account to be a Subsidiary Account but you have not selected a "
                "Master Account\rPlease use the button on the Account Information Tab to select a "
                "Master Account"});
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit) << "the row keeps what was typed";
  EXPECT_TRUE(dm_->cdsAccounts.FieldByName("SubsidaryYN").AsBoolean());
  EXPECT_EQ(Rows("Select MasterAccountYN, SubsidaryYN, MasterAccountNo" + where), before);
  EXPECT_TRUE(window.CancelEdit());
}

TEST_F(AccountWindowTest, DeleteWithYesToBothQuestionsRemovesTheAccountAndMarksItsDetails) {
  Start([this] {
    AddAccounts({{"Doomed Ltd"}, {"Doorstep Deliveries"}});
    marl::TMarlTable base;
    base.SetTableName(Tables() + "InstallBase");
    base.Open();
    for (const char* id : {"IB1", "IB2"}) {
      base.Insert();
      base.FieldByName("InstallBaseID").SetAsString(id);
      base.FieldByName("AccountNo").SetAsString("TEST1");
      base.FieldByName("AccountName").SetAsString("Doomed Ltd");
      base.Post();
    }
  });
  Search("Doo");
  GoTo("Doomed Ltd");
  ASSERT_TRUE(dm_->AccountList().Active());
  ASSERT_TRUE(dm_->AccountList().Locate("AccountNo", Variant("TEST1"), 0));

  // No to the account's own question keeps everything.
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrNo);
  window_->actDeleteRecord->Execute();
  EXPECT_EQ(Count("Select Count(*) From Accounts Where AccountNo = 'TEST1'"), 1);

  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrYes);
  window_->actDeleteRecord->Execute();
  const std::vector<std::string> asked = PromptTextsOf(Kind::MessageBox);
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[2], "Are you sure you want to delete this record ?");
  EXPECT_EQ(asked[3],
            "If you delete this Account then all of its Contacts will also be deleted\rPlease "
            "confirm that you still want to delete the Account");
  EXPECT_EQ(Rows("Select RecordState From InstallBase Where AccountNo = 'TEST1'"),
            (std::vector<std::string>{"Deleted Record", "Deleted Record"}));
  // Personal mode: the account row itself is gone.
  EXPECT_EQ(Count("Select Count(*) From Accounts Where AccountNo = 'TEST1'"), 0);
  EXPECT_THAT(ListedNames(), ElementsAre("Doorstep Deliveries"));
  EXPECT_FALSE(dm_->AccountList().Locate("AccountNo", Variant("TEST1"), 0));
}

TEST_F(AccountWindowTest, SaveTakesTheTextBeingTypedWhateverTheFocusEvents) {
  TfrmAccounts& window = Start();
  Search("Hallam");
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  window.PageControl1->setCurrentWidget(window.tsAccount1);
  // The name is typed over and Save is pressed while the edit still has the focus; no focus
  // event reaches it in between.
  window.txtAccountName->setFocus();
  window.txtAccountName->selectAll();
  QTest::keyClicks(window.txtAccountName, "Hallam Steel Works");
  ASSERT_EQ(dm_->cdsAccounts.State(), dsEdit);
  window.txtAccountName->blockSignals(true);
  const int result = window.SaveAccount();
  window.txtAccountName->blockSignals(false);
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountName").AsString(), "Hallam Steel Works");
  if (result == 1) {
    EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  }
}

TEST_F(AccountWindowTest, TheWebLinkOpensOnlyWebPages) {
  TfrmAccounts& window = Start();
  std::vector<std::string> opened;
  window.OpenWebAddress = [&](const std::string& address) {
    opened.push_back(address);
    return true;
  };
  Search("Hallam");
  struct Case {
    const char* address;
    const char* opened;  // nullptr: refused
    const char* message;
  };
  const char* kRefused =
      "Please check the Web Address as the program cannot start your Internet Application.\rMake "
      "sure you have one set-up before using this link";
  const Case cases[] = {
      {"www.example.com", "http://www.example.com", nullptr},
      {"https://x.org", "https://x.org", nullptr},
      {"file:///etc/passwd", nullptr, kRefused},
      {"/usr/bin/xterm", nullptr, kRefused},
      {"javascript:x", nullptr, kRefused},
      {"", nullptr,
       "You have not got a Web Site Address to set this link up\rMake sure you have saved the data "
       "before you try the link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    opened.clear();
    driver_->ClearPrompts();
    dm_->cdsAccounts.Edit();
    dm_->cdsAccounts.FieldByName("WebAddress").SetAsString(c.address);
    dm_->cdsAccounts.Cancel();
    dm_->cdsAccounts.Edit();
    dm_->cdsAccounts.FieldByName("WebAddress").SetAsString(c.address);
    window.cmdWWW->click();
    if (c.opened != nullptr) {
      EXPECT_THAT(opened, ElementsAre(c.opened));
      EXPECT_TRUE(driver_->Prompts().empty());
    } else {
      EXPECT_TRUE(opened.empty()) << "nothing reaches an opener";
      EXPECT_THAT(PromptTextsOf(Kind::MessageBox), ElementsAre(c.message));
    }
    dm_->cdsAccounts.Cancel();
  }
  // Enter in the address edit does the same; a refusal of the desktop has its message.
  window.OpenWebAddress = [&](const std::string&) { return false; };
  driver_->ClearPrompts();
  dm_->cdsAccounts.Edit();
  dm_->cdsAccounts.FieldByName("WebAddress").SetAsString("www.example.com");
  QTest::keyClick(window.txtWebAddress, Qt::Key_Return);
  EXPECT_THAT(PromptTextsOf(Kind::MessageBox), ElementsAre(kRefused));
  dm_->cdsAccounts.Cancel();
}

// The pick-list window, counting its showings.
class CountingPickList : public TPickListWindow {
 public:
  explicit CountingPickList(QWidget* owner) : TPickListWindow(owner) { SetName("frmPickList"); }
};

TEST_F(AccountWindowTest, TheRegionListWarnsOnlyForAnExistingAccount) {
  ScopedFormClass pick_list("TfrmPickList",
                            [](QWidget* owner) { return new CountingPickList(owner); });
  TfrmAccounts& window = Start();
  int shown = 0;
  driver_->SetDefaultModalHandler([&](TForm& form) {
    ++shown;
    form.SetModalResult(mrCancel);
  });
  constexpr char kWarning[] =
      "Warning !. If you change the Region field to a different value then you may no longer be "
      "able to access this Account.\rAre you sure you want to go ahead and make a change to this "
      "Accounts region ?";
  Search("Hallam");
  // An existing account: the warning first; only Yes opens the list.
  for (TModalResult answer : {mrNo, mrCancel, mrYes}) {
    driver_->AnswerMessage(answer);
    window.pckRegion->cmdPickList->click();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_THAT(PromptTextsOf(Kind::MessageBox), ElementsAre(kWarning, kWarning, kWarning));
  // Enter in the region's edit asks the same.
  driver_->AnswerMessage(mrNo);
  QTest::keyClick(window.pckRegion->cboItemList, Qt::Key_Return);
  EXPECT_EQ(PromptTextsOf(Kind::MessageBox).size(), 4u);
  EXPECT_EQ(shown, 1);
  // A new account: the list opens at once. The country list never asks.
  driver_->ClearPrompts();
  window.NewRecord();
  window.pckRegion->cmdPickList->click();
  EXPECT_EQ(shown, 2);
  window.CancelEdit();
  window.pckCountry->cmdPickList->click();
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(PromptTextsOf(Kind::MessageBox).empty());
}

TEST_F(AccountWindowTest, InActiveAccountsAreRedInTheGridAndOnTheLabels) {
  TfrmAccounts& window = Start();
  Search("");
  const std::vector<std::string> names = ListedNames();
  const int in_active_row =
      static_cast<int>(std::find(names.begin(), names.end(), "Westfield Garages") - names.begin());
  const int other_row =
      static_cast<int>(std::find(names.begin(), names.end(), "Hallam Steel") - names.begin());
  ASSERT_LT(in_active_row, static_cast<int>(names.size()));
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
  TApplication::ProcessMessages();
  TDBGrid* grid = window.DbiMainGrid;
  // The background of a row's first cell as the grid draws it.
  auto background = [grid](int row) {
    QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    TApplication::ProcessMessages();
    QRect cell = grid->visualRect(index);
    return grid->viewport()->grab().toImage().pixelColor(cell.left() + 2, cell.top() + 2);
  };
  // The grid holds the rows around the current record: stand next to the row looked at.
  auto neighbour = [&names](int row) { return names[static_cast<size_t>(row == 0 ? 1 : row - 1)]; };
  GoTo(neighbour(in_active_row));
  EXPECT_EQ(background(in_active_row), QColor(Qt::red));
  GoTo(neighbour(other_row));
  EXPECT_NE(background(other_row), QColor(Qt::red));
  // Selected, the in-active row shows the selection.
  GoTo("Westfield Garages");
  EXPECT_NE(background(in_active_row), QColor(Qt::red));

  // Opened from the grid, an in-active account turns every label red; another turns them back.
  GoTo("Westfield Garages");
  window.DbiMainGridDblClick();
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsDetail);
  EXPECT_EQ(window.lblSearchFor->palette().color(QPalette::WindowText), QColor(Qt::red));
  auto* label = window.FindComponent<QLabel>("lblAccountName");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(dm_->cdsContacts.Params().ParamByName("ContactParam").AsString(),
            dm_->cdsAccounts.FieldByName("AccountNo").AsString());
  GoTo("Hallam Steel");
  char enter = '\r';
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
  window.DbiMainGridKeyPress(enter);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(AccountWindowTest, GridLineSwitchesAreSavedAtOnce) {
  TfrmAccounts& window = Start();
  const std::string ini = Root() + "Software/Zembo/DorvikTessel";
  window.ColumnlinesOff1->trigger();
  window.RowLinesOff1->trigger();
  EXPECT_EQ(window.DbiMainGrid->Options() & (dgColLines | dgRowLines), 0u);
  {
    TIniFile file(ini);
    EXPECT_EQ(file.ReadString("Grid Options/Accounts", "Columns Visible", ""), "0");
    EXPECT_EQ(file.ReadString("Grid Options/Accounts", "Rows Visible", ""), "0");
  }
  // A new window starts with them.
  window.Close();
  TApplication::ProcessMessages();
  window_->OpenModule("Accounts");
  auto* again = dynamic_cast<TfrmAccounts*>(FindFormOfClass("TfrmAccounts"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->DbiMainGrid->Options() & (dgColLines | dgRowLines), 0u);
  again->ColumnlinesOn1->trigger();
  EXPECT_NE(again->DbiMainGrid->Options() & dgColLines, 0u);
  EXPECT_EQ(TIniFile(ini).ReadString("Grid Options/Accounts", "Columns Visible", ""), "1");
  // "Set Font ..." applies the chosen font to the grid.
  QFont chosen("Monospace", 14);
  driver_->AnswerFont(true, chosen);
  again->SetFont1->trigger();
  EXPECT_EQ(again->DbiMainGrid->font().pointSize(), 14);
}

TEST_F(AccountWindowTest, TheHtmlPageIsUploadedWithTheWindowsQuestionAndMessages) {
  testing::LoopbackFtpServer server{"sales", "Ftp-Pa55"};
  TfrmAccounts& window = Start();
  window.NMFTP1.Port = server.Port();
  constexpr char kQuestion[] =
      "Are you sure you want to export the Account data in the summary grid to a HTML page ?";
  // Without settings the upload stops at their message.
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window.ExportUploadHtml();
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[0].text, kQuestion);
  EXPECT_THAT(driver_->Prompts()[1].text,
              ::testing::StartsWith("The connection settings needed to connect"));
  // With them the page arrives and the transfer's success is shown.
  SetSetting("FTPSettings", "Host Address", "127.0.0.1");
  SetSetting("FTPSettings", "Username", "sales");
  SetSetting("FTPSettings", "Password", "Ftp-Pa55");
  std::ofstream(GetHTMLDocsFolder() + "Accounts.html") << "<html>accounts</html>";
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window.ExportUploadHtml();
  EXPECT_EQ(server.Files()["Accounts.html"], "<html>accounts</html>");
  EXPECT_THAT(PromptTextsOf(Kind::MessageBox),
              ElementsAre(kQuestion, "File uploaded successfully"));
}

TEST_F(AccountWindowTest, ReportsNeedACurrentAccountAndTheReportWindow) {
  TfrmAccounts& window = Start();
  // No current account: nothing happens.
  EXPECT_NO_THROW(window.PrintPreview());
  Search("Hallam");
  // Without a report window registered the main window says there is no report.
  driver_->AnswerMessage(mrOk);
  window_->actPrintPreview->Execute();
  EXPECT_THAT(PromptTextsOf(Kind::MessageBox),
              ElementsAre("There is no report available for this Module"));
  EXPECT_EQ(dm_->cdsInstallBase.Params().ParamByName("sAccountNo").AsString(),
            dm_->cdsAccounts.FieldByName("AccountNo").AsString());
}

// ---- The first minutes
// ----------------------------------------------------------------------------

// Whether `control` shows whole inside the main window's module area (not clipped by its edge).
bool ShowsWholeInArea(QMdiArea* area, QWidget* control) {
  const QRect rect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
  return control->isVisible() && area->viewport()->rect().contains(rect);
}

TEST_F(AccountWindowTest, TheFirstStartShowsAccountsAndContactsWholeOnEachScreen) {
  RegisterContactWindows();
  RegisterSharedWindows();
  RegisterEmployeeWindows();
  struct Case {
    const char* name;
    QRect screen;
  };
  const Case cases[] = {{"1366x768", QRect(0, 0, 1366, 768)},
                        {"1920x1080", QRect(0, 0, 1920, 1080)}};
  bool started = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreenArea screen(c.screen);
    if (!started) {
      Start();
      started = true;
    } else {
      // The next first start: a new main window on the same installation.
      window_.reset();
      MakeWindow();
      ShowWindow();
    }
    TApplication::ProcessMessages();
    auto* accounts = dynamic_cast<TfrmAccounts*>(FindFormOfClass("TfrmAccounts"));
    auto* contacts = dynamic_cast<TfrmContacts*>(FindFormOfClass("TfrmContacts"));
    ASSERT_NE(accounts, nullptr);
    ASSERT_NE(contacts, nullptr);
    QMdiArea* area = window_->MdiArea();
    auto* accounts_frame = qobject_cast<QMdiSubWindow*>(accounts->parentWidget());
    auto* contacts_frame = qobject_cast<QMdiSubWindow*>(contacts->parentWidget());
    EXPECT_TRUE(c.screen.contains(window_->frameGeometry()));
    // Both windows inside the area, the accounts at the top and the contacts below them, both
    // title bars in sight.
    EXPECT_TRUE(area->viewport()->rect().contains(accounts_frame->geometry()));
    EXPECT_TRUE(area->viewport()->rect().contains(contacts_frame->geometry()));
    EXPECT_EQ(accounts_frame->pos(), QPoint(0, 0));
    EXPECT_GT(contacts_frame->y(), accounts_frame->geometry().bottom());
    // The right side of each window is not cut off.
    for (QWidget* control : std::initializer_list<QWidget*>{
             accounts->txtSearch, accounts->cboSearchField, accounts->cmdWWW, accounts->pckRegion,
             contacts->txtSearch}) {
      EXPECT_TRUE(ShowsWholeInArea(area, control)) << control->objectName().toStdString();
    }
    // Every side tab shows its whole caption.
    for (TfrmBaseForm* module : std::initializer_list<TfrmBaseForm*>{accounts, contacts}) {
      const QTabBar* tabs = module->BasePgeCtrl->tabBar();
      for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i)))
            << module->Name() << ": " << tabs->tabText(i).toStdString();
      }
    }
    EXPECT_TRUE(SaveArtifactScreenshot(*window_, std::string("first-start-") + c.name));
  }
}

TEST_F(AccountWindowTest, CtrlNOnTheSummaryPageStartsTheRecordInItsFirstFieldAndCtrlECancelsIt) {
  TfrmAccounts& window = Start();
  Search("");
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
  TApplication::ProcessMessages();
  window.DbiMainGrid->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsInsert);
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsDetail);
  EXPECT_EQ(QApplication::focusWidget(), window.txtAccountName);
  QTest::keyClicks(QApplication::focusWidget(), "Keyboard Works");
  EXPECT_EQ(window.txtAccountName->text(), "Keyboard Works");

  // Ctrl+E cancels the new record wherever the focus is: here in the field being typed in.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_EQ(Count("select count(*) from Accounts where AccountName = 'Keyboard Works'"), 0);

  // And from the summary grid.
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
  window.DbiMainGrid->setFocus();
  window_->actNewRecord->trigger();
  ASSERT_EQ(dm_->cdsAccounts.State(), dsInsert);
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
  window.DbiMainGrid->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
}

TEST_F(AccountWindowTest, ThePictureAPersonLooksAt) {
  TfrmAccounts& window = Start();
  Search("Hallam");
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(*window_, "accounts-window-details"));
  const char* tabs[] = {"team", "information", "notes", "install-base", "others", "others2"};
  for (int i = 1; i < window.PageControl1->count(); ++i) {
    window.PageControl1->setCurrentIndex(i);
    TApplication::ProcessMessages();
    EXPECT_TRUE(SaveScreenshot(window, std::string("accounts-window-") + tabs[i - 1]));
  }
  Search("");
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(window, "accounts-window-summary"));
}

}  // namespace
}  // namespace dorvik

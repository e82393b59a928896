// The account window configured without program changes: DisplayDefs' field states, CustomDefs'
// custom captions, CompDetails.ini's custom tabs, the custom fields in the search list and one
// customer's overdue marking, on a real local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTabBar>
#include <fstream>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/fields/fields_registry.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using testing::Contains;
using testing::Not;

// A test writes its definitions into the data folder before the window starts, since the field
// states are read during the start. State, CompDetails and LocalSQL do that writing inside the
// `prepare` callback; StartWith or StartSharedWith then runs the callback, starts the program and
// returns the accounts window.
class AccountFieldStatesTest : public AccountWindowTest {
 protected:
  // Registration follows the base set-up and comes before a test starts the window, so that forms
  // opened later by a click can be made from their class names.
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
    RegisterFieldWindows();
  }
  void TearDown() override {
    // Released by hand because a member's destructor runs after TearDown: left to itself the clock
    // override would still be in force while the base class tears down.
    clock_.reset();
    AccountWindowTest::TearDown();
  }

  // Before the start: the state of `key` in DisplayDefs.
  void State(const std::string& key, const std::string& state) {
    // Writes one row straight into the table: State("City", "Read Only") gives ConfigID
    // "AccountsCity" and FieldName "City". It inserts without looking for an existing row, so a
    // key should be given once per test.
    marl::TMarlTable defs;
    defs.SetTableName(Tables() + "DisplayDefs");
    defs.Open();
    defs.Insert();
    defs.FieldByName("ConfigID").SetAsString("Accounts" + key);
    defs.FieldByName("ModuleName").SetAsString("Accounts");
    defs.FieldByName("ModuleVisible").SetAsBoolean(true);
    defs.FieldByName("FieldName").SetAsString(key);
    defs.FieldByName("FieldState").SetAsString(state);
    defs.Post();
  }
  // Opening the stream truncates the file, so a second call replaces the first; a test has to pass
  // its sections together in one string. The temporary stream closes at the end of the statement,
  // which puts the text on disk before the start goes on.
  void CompDetails(const std::string& text) { std::ofstream(Root() + "CompDetails.ini") << text; }
  // Runs against the folder's own tables and not through the window, for changes to rows that are
  // already there, such as hiding a custom field. ExecSQL fits statements that return no rows.
  void LocalSQL(const std::string& sql) {
    marl::TMarlQuery query;
    query.SetDatabaseName(Tables());
    query.SetSQL(sql);
    query.ExecSQL();
  }

  // `started` is for hooks on the data module: it runs once dm_ exists but before the field states
  // are read. The clock is moved to ten o'clock today after the start, so a test that compares
  // with Date() stays well clear of midnight.
  TfrmAccounts& StartWith(const std::function<void()>& prepare,
                          const std::function<void()>& started = {}) {
    TfrmAccounts& window = Start(prepare, started);
    clock_ = std::make_unique<ScopedClockOverride>(Date() + EncodeTime(10, 0, 0, 0));
    return window;
  }
  // A shared folder started offline as Maria Lind: pick-list locks apply outside personal mode.
  TfrmAccounts& StartSharedWith(const std::function<void()>& prepare) {
    // The order matters: the folder must exist before `prepare` writes into it, and the settings
    // and the dialog handlers must be in place before DataModuleCreate, which brings up the
    // connection screen.
    MakeFolder(false, true);
    InstallServer();
    prepare();
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("RunningOptions", "UserName", "Maria Lind");
    // Answers the connection screen by choosing the briefcase, which is the offline start. The
    // cast is to a reference, so a different form arriving first throws instead of being clicked
    // through.
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoBriefcase->setChecked(true);
      screen.cmdOk->click();
    });
    // Accepts the other dialogs of the start. It is taken away right after DataModuleCreate, so
    // that a dialog a test did not expect is not quietly confirmed later.
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    // Guards the purpose of this helper: in personal mode the pick-list locks would not apply, and
    // a test of them would say nothing.
    EXPECT_FALSE(dm_->PersonalMode);
    clock_ = std::make_unique<ScopedClockOverride>(Date() + EncodeTime(10, 0, 0, 0));
    MakeWindow();
    ShowWindow();
    // Drops the prompts raised while starting, so that what a test reads afterwards comes from its
    // own actions.
    driver_->ClearPrompts();
    accounts_ = dynamic_cast<TfrmAccounts*>(FindFormOfClass("TfrmAccounts"));
    // The ASSERT macros need a function returning void, so this one, which returns a reference,
    // has to use EXPECT.
    EXPECT_NE(accounts_, nullptr);
    return *accounts_;
  }
  std::vector<std::string> TabTexts(const TfrmAccounts& window) const {
    std::vector<std::string> texts;
    for (int i = 0; i < window.PageControl1->count(); ++i) {
      texts.push_back(window.PageControl1->tabText(i).toStdString());
    }
    return texts;
  }
  // Returns the captions in the order of the search box. Custom fields appear there under their
  // caption and not their field name, so tests look for "Sector" and not for "sCustom1".
  std::vector<std::string> SearchCaptions(const TfrmAccounts& window) const {
    std::vector<std::string> captions;
    for (int i = 0; i < window.cboSearchField->count(); ++i) {
      captions.push_back(window.cboSearchField->itemText(i).toStdString());
    }
    return captions;
  }

  // Empty until one of the start helpers sets it. It is held by pointer so that the override can
  // begin after the start and end in TearDown.
  std::unique_ptr<ScopedClockOverride> clock_;
};

// "List Off" protects the list's items and not the field: the region can still be chosen and
// typed, while the editor behind its button has Add and Delete switched off. Country is given no
// state here and counts as "Enabled".
TEST_F(AccountFieldStatesTest, ListOffLetsTheRegionListChooseButNotChangeItsItems) {
  TfrmAccounts& window = StartSharedWith([this] { State("Region", "List Off"); });
  EXPECT_EQ(window.AccountFieldState("Region"), "List Off");
  EXPECT_EQ(window.AccountFieldState("Country"), "Enabled");
  EXPECT_TRUE(window.pckRegion->isEnabled());
  EXPECT_FALSE(window.pckRegion->cboItemList->ReadOnly());
  window.NewRecord();
  // The checks on the two buttons sit inside the dialog handler and would be skipped silently if
  // no dialog came; this flag makes that case fail.
  bool shown = false;
  driver_->OnModal([&](TForm& form) {
    shown = true;
    EXPECT_FALSE(form.FindComponent<QWidget>("cmdAdd")->isEnabled());
    EXPECT_FALSE(form.FindComponent<QWidget>("cmdDelete")->isEnabled());
    form.SetModalResult(mrCancel);
  });
  window.pckRegion->cmdPickList->click();
  EXPECT_TRUE(shown);
  // Drops the record begun by NewRecord, so the test does not end with an open edit.
  window.CancelEdit();
}

// One state looks different on different controls. "Read Only" makes a text box read-only but
// disables a check box or button; "Disabled" hides the notes memo and the global account check
// box, yet leaves the fax box in place, greyed and masked.
TEST_F(AccountFieldStatesTest, ReadOnlyDisabledAndUntouchedControlsKeepToTheirStates) {
  TfrmAccounts& window = StartWith([this] {
    // The notes' state outranks that of their button: with Notes "Disabled" the time stamp button
    // ends up disabled although the next row says "Enabled".
    State("Notes", "Disabled");
    State("NotesTimeStampButton", "Enabled");
    State("Market", "Read Only");
    State("City", "Read Only");
    State("Fax", "Disabled");
    State("StrategicAccountYN", "Read Only");
    State("GlobalAccountYN", "Disabled");
    State("MasterAccountName", "Read Only");
    State("WebAddressButton", "Read Only");
    State("DorvikName", "Read Only");
    // A text that is none of the known states has to leave the field usable, as the two postcode
    // checks below confirm.
    State("Postcode", "Something Else");
  });
  EXPECT_TRUE(window.memNotes->isHidden());
  EXPECT_FALSE(window.cmdAddTimeStamp->isEnabled());
  EXPECT_TRUE(window.txtCity->ReadOnly());
  EXPECT_FALSE(window.txtFax->isEnabled());
  // A disabled box would still show its text, so the fax number is masked as well.
  EXPECT_EQ(window.txtFax->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(window.chkStrategicAccount->isEnabled());
  EXPECT_TRUE(window.chkGlobalAccount->isHidden());
  // The state of a name field carries over to the button beside it: both the master account and
  // the manager name become read-only, and their buttons are disabled with them.
  EXPECT_TRUE(window.txtMasterAccountName->ReadOnly());
  EXPECT_FALSE(window.cmdMasterAccountName->isEnabled());
  EXPECT_FALSE(window.cmdWWW->isEnabled());
  EXPECT_TRUE(window.txtManagerName->ReadOnly());
  EXPECT_FALSE(window.cmdChangeDorvikName->isEnabled());
  // The team's double click and Enter ask the window for the role's state.
  EXPECT_EQ(window.TeamMemberOfField("DorvikName")->FieldState, "Read Only");
  EXPECT_EQ(window.TeamMemberOfField("IntSalesContactName")->FieldState, "Enabled");
  EXPECT_FALSE(window.txtPostcode->ReadOnly());
  EXPECT_TRUE(window.txtPostcode->isEnabled());
  // No tab had all its entries disabled.
  EXPECT_EQ(window.PageControl1->indexOf(window.tsAccountNotes) >= 0, true);
  // Notes is "Disabled" here, but its tab also holds InActive and InActiveReason, which are not,
  // so the tab stays and the count remains zero.
  EXPECT_EQ(window.RemovedStateTabCount, 0);

  // "Read Only" on the market takes no typing.
  Search("Hallam");
  GoTo("Hallam Steel");
  const std::string market = dm_->cdsAccounts.FieldByName("Market").AsString();
  window.PageControl1->setCurrentWidget(window.tsAccount3);
  // The keys go to the box itself, as a user's would. Comparing the value alone would miss an edit
  // that was begun and left open, so the dataset must also still be in dsBrowse.
  QTest::keyClicks(window.pckMarket->cboItemList, "Other");
  EXPECT_TRUE(window.pckMarket->cboItemList->ReadOnly());
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("Market").AsString(), market);
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  window.PageControl1->setCurrentWidget(window.tsAccount3);
  SaveScreenshot(window, "account_field_states_information");
}

// The details tab has thirteen entries and goes only when the last of them is "Disabled" too. The
// page object outlives its removal, which is why indexOf can still be asked about it and gives -1.
TEST_F(AccountFieldStatesTest, ATabWhoseEntriesAreAllDisabledIsRemoved) {
  const std::vector<std::string> details = {
      "AccountName", "Address1",   "Address2",        "Address3", "City",
      "County",      "Postcode",   "Switchboard",     "Fax",      "Region",
      "Country",     "WebAddress", "WebAddressButton"};
  {
    TfrmAccounts& window = StartWith([&] {
      for (const std::string& key : details) State(key, "Disabled");
    });
    EXPECT_EQ(window.PageControl1->indexOf(window.tsAccount1), -1);
    EXPECT_TRUE(window.AccountDetailsRemoved);
    EXPECT_NE(window.PageControl1->currentWidget(), window.tsAccount1);
    // Removing the first page must leave another one current, and that is the next in line,
    // tsAccount2.
    EXPECT_EQ(window.PageControl1->currentWidget(), window.tsAccount2);
  }
}

// Twelve of the thirteen entries are "Disabled" and the last is "Read Only", which counts as not
// disabled even though its button cannot be pressed. The three entries of the notes tab are
// disabled together, so that tab goes and the count is one.
TEST_F(AccountFieldStatesTest, OneEntryNotDisabledKeepsTheTab) {
  TfrmAccounts& window = StartWith([this] {
    for (const char* key : {"AccountName", "Address1", "Address2", "Address3", "City", "County",
                            "Postcode", "Switchboard", "Fax", "Region", "Country", "WebAddress"}) {
      State(key, "Disabled");
    }
    State("WebAddressButton", "Read Only");
    for (const char* key : {"Notes", "InActive", "InActiveReason"}) State(key, "Disabled");
  });
  EXPECT_GE(window.PageControl1->indexOf(window.tsAccount1), 0);
  EXPECT_FALSE(window.cmdWWW->isEnabled());
  EXPECT_EQ(window.PageControl1->indexOf(window.tsAccountNotes), -1);
  EXPECT_EQ(window.RemovedStateTabCount, 1);
}

// A broken read discards the field states as a whole: Address1 falls back to "Enabled" although
// its row says "Read Only". The web address button differs, because its state was taken before the
// break and is kept.
TEST_F(AccountFieldStatesTest, AFailedReadLeavesAllEnabledButTheButtonsReadBeforeIt) {
  TfrmAccounts& window = StartWith(
      [this] {
        // The sequence of these calls carries the test: the web address button has to come before
        // Market, where the read breaks, and the time stamp button after it.
        State("Address1", "Read Only");
        State("Region", "List Off");
        State("WebAddressButton", "Disabled");
        State("Market", "Read Only");
        State("Notes", "Disabled");
        State("NotesTimeStampButton", "Disabled");
      },
      [this] {
        // The read breaks at the "Market" row, after the web address button's row and before
        // the time stamp button's.
        dm_->tblDisplayDefs.AfterScroll = [](TDataSet& defs) {
          // AfterScroll runs when the cursor reaches a row, so the exception strikes on arrival at
          // Market, before that row's own state can take effect.
          if (defs.FieldByName("FieldName").AsString() == "Market") {
            throw EDatabaseError("DisplayDefs: the record cannot be read");
          }
        };
      });
  // Walks the window's own list of keys, so a key added there later is covered without a change
  // here.
  for (const char* key : TfrmAccounts::AccountFieldStateKeys()) {
    EXPECT_EQ(window.AccountFieldState(key),
              std::string(key) == "WebAddressButton" ? "Disabled" : "Enabled")
        << key;
  }
  EXPECT_FALSE(window.cmdWWW->isEnabled());
  EXPECT_FALSE(window.txtAddress1->ReadOnly());
  EXPECT_TRUE(window.txtAddress1->isEnabled());
  EXPECT_TRUE(window.pckMarket->isEnabled());
  EXPECT_FALSE(window.pckMarket->cboItemList->ReadOnly());
  EXPECT_FALSE(window.memNotes->isHidden());
  EXPECT_TRUE(window.cmdAddTimeStamp->isEnabled());
  EXPECT_EQ(window.RemovedStateTabCount, 0);
  // The failure stays silent: the user gets a working window and no message.
  EXPECT_TRUE(driver_->Prompts().empty());
}

TEST_F(AccountFieldStatesTest, CustomCaptionsTabsAndSearchFieldsFollowTheDefinitions) {
  TfrmAccounts& window = StartWith([this] {
    LocalSQL("update CustomDefs set Visible = FALSE where FieldName = 'sCustom3'");
    CompDetails(
        "[CompanyDetails]\nName=Lindqvist Trading\n[CustomFields]\n"
        "ShowAccountCustomTab1=1\nCustomTab1Caption=Classification\n");
  });
  // The control arrays count from zero and the fields from one: index 0 is sCustom1, index 1 is
  // dCustom2 and index 2 is sCustom3 or dCustom3.
  EXPECT_EQ(window.lblsCustom[0]->text(), "Sector");
  EXPECT_EQ(window.lbldCustom[1]->text(), "Contract Renewal");
  EXPECT_TRUE(window.lblsCustom[2]->isHidden());
  EXPECT_TRUE(window.pcksCustom[2]->isHidden());
  EXPECT_TRUE(window.cmddCustom[2]->isHidden());  // dCustom3 is hidden in the sample
  // Others shown with its caption (a company name is set), Others2 removed.
  EXPECT_GE(window.PageControl1->indexOf(window.tsOthers), 0);
  EXPECT_EQ(window.PageControl1->tabText(window.PageControl1->indexOf(window.tsOthers)),
            "Classification");
  EXPECT_EQ(window.PageControl1->indexOf(window.tsOthers2), -1);
  const std::vector<std::string> captions = SearchCaptions(window);
  EXPECT_THAT(captions, Contains("Sector"));
  EXPECT_THAT(captions, Contains("Lead Source"));
  EXPECT_THAT(captions, Not(Contains("Partner")));
  EXPECT_THAT(captions, Not(Contains("sCustom7")));  // invisible in the sample
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  window.PageControl1->setCurrentWidget(window.tsOthers);
  SaveScreenshot(window, "account_custom_fields");

  // A Find on the custom caption searches its field.
  window.cboSearchField->setCurrentText("Sector");
  // Picking the caption in code does not choose the field; this handler turns "Sector" into
  // sCustom1, and it has to run before the search, which reads SearchFieldName.
  window.cboSearchFieldClick();
  EXPECT_EQ(window.SearchFieldName, "sCustom1");
  Search("Retail");
  EXPECT_EQ(Param("MethodType"), "SearchThisField");
  EXPECT_EQ(Param("AccountField"), "sCustom1");
  EXPECT_EQ(Param("AccountParam"), "Retail");
}

// With no CompDetails.ini neither tab is switched on. The custom fields then leave the search list
// as well, although their definitions are still in CustomDefs.
TEST_F(AccountFieldStatesTest, CustomTabsWithoutCompDetailsOrCompanyName) {
  {
    TfrmAccounts& window = StartWith({});
    EXPECT_EQ(window.PageControl1->indexOf(window.tsOthers), -1);
    EXPECT_EQ(window.PageControl1->indexOf(window.tsOthers2), -1);
    EXPECT_THAT(SearchCaptions(window), Not(Contains("Sector")));
  }
}

// The file names a company and switches on both tabs but gives no captions, so each tab shows the
// fixed placeholder text instead of its design caption.
TEST_F(AccountFieldStatesTest, ATabShownWithoutCaptionIsNamedByDefaultOnlyForACompany) {
  TfrmAccounts& window = StartWith([this] {
    CompDetails(
        "[CompanyDetails]\nName=Lindqvist Trading\n[CustomFields]\n"
        "ShowAccountCustomTab1=1\nShowAccountCustomTab2=1\n");
  });
  EXPECT_EQ(window.PageControl1->tabText(window.PageControl1->indexOf(window.tsOthers)),
            "NoCustomTabCaptionFound");
  EXPECT_EQ(window.PageControl1->tabText(window.PageControl1->indexOf(window.tsOthers2)),
            "NoCustomTabCaptionFound");
}

// The caption in the file counts only together with a company name: "Classification" is given
// here, yet the tab remains "Others".
TEST_F(AccountFieldStatesTest, WithoutACompanyNameTheTabKeepsItsDesignCaption) {
  TfrmAccounts& window = StartWith([this] {
    CompDetails("[CustomFields]\nShowAccountCustomTab1=1\nCustomTab1Caption=Classification\n");
  });
  EXPECT_EQ(window.PageControl1->tabText(window.PageControl1->indexOf(window.tsOthers)), "Others");
  EXPECT_EQ(window.PageControl1->indexOf(window.tsOthers2), -1);
}

TEST_F(AccountFieldStatesTest, CarrowdenMarksAnOverdueFirstCustomDate) {
  TfrmAccounts& window = StartWith([this] {
    CompDetails("[CompanyDetails]\nName=Carrowden\n[CustomFields]\nShowAccountCustomTab2=1\n");
  });
  Search("Hallam");
  GoTo("Hallam Steel");
  TDataSet& accounts = dm_->cdsAccounts;
  struct Case {
    // Days from today, since a TDateTime counts whole days: -1 is yesterday and 1 is tomorrow.
    double offset;
    bool marked;
  };
  // The date must lie before today: yesterday is marked, today is not. Marked and unmarked cases
  // alternate, so each save has to change the look left by the one before, and clearing the
  // marking is tested as much as setting it.
  for (const Case& c : {Case{-1, true}, Case{0, false}, Case{-3, true}, Case{1, false}}) {
    SCOPED_TRACE(c.offset);
    accounts.Edit();
    accounts.FieldByName("dCustom1").SetAsDateTime(Date() + c.offset);
    EXPECT_TRUE(window.SaveRecord());
    EXPECT_EQ(window.txtdCustom[0]->font().bold(), c.marked);
    EXPECT_EQ(window.txtdCustom[0]->palette().color(QPalette::Text) == QColor(Qt::red), c.marked);
  }
}

// StartWith gives a program in personal mode, where the double click leads to the editor. The flag
// records the name of the form that came, so a different dialog fails the test just as no dialog
// does.
TEST_F(AccountFieldStatesTest, ADoubleClickOnACustomLabelOpensTheEditorInPersonalMode) {
  TfrmAccounts& window =
      StartWith([this] { CompDetails("[CustomFields]\nShowAccountCustomTab1=1\n"); });
  bool opened = false;
  driver_->OnModal([&](TForm& form) {
    opened = form.Name() == "frmCustomAccountFields";
    form.SetModalResult(mrOk);
  });
  window.PageControl1->setCurrentWidget(window.tsOthers);
  QTest::mouseDClick(window.lblsCustom[0], Qt::LeftButton);
  EXPECT_TRUE(opened);
}

// The button with index 1 belongs to dCustom2. Choosing a date opens an edit on the account and
// fills in the field but does not save, hence dsEdit and the CancelEdit at the end.
TEST_F(AccountFieldStatesTest, TheDateButtonPutsTheChosenDateIntoTheAccount) {
  TfrmAccounts& window =
      StartWith([this] { CompDetails("[CustomFields]\nShowAccountCustomTab2=1\n"); });
  Search("Hallam");
  GoTo("Hallam Steel");
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgDateSelect&>(form);
    dialog.SelectedDate = EncodeDate(2027, 1, 15);
    form.SetModalResult(mrOk);
  });
  window.cmddCustom[1]->click();
  EXPECT_EQ(dm_->cdsAccounts.State(), dsEdit);
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("dCustom2").AsDateTime(), EncodeDate(2027, 1, 15));
  window.CancelEdit();
}

}  // namespace
}  // namespace dorvik

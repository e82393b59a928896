// The small projects window over a real local server: opening on an account, saving, choosing
// accounts, the employee and the dates, the appointment taken from the diary, and the screen
// configuration of DisplayDefs.
#include <gmock/gmock.h>

#include <QTest>
#include <fstream>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/contacts/frm_select_single_contact.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/core/base/cde_field_states.h"
#include "client/core/base/dlg_date_select.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/small_projects/frm_small_proj_select_diary_event.h"
#include "client/sales/small_projects/frm_small_projects.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

// The demo's own small projects, which the sample data holds besides the tests' rows.
constexpr int kDemoSmallProjects = static_cast<int>(setup::kSampleSmallProjects.size());

using ::testing::ElementsAre;

// The personal-mode user of the sample data.
constexpr char kUser[] = "Anna Berg";
// Sample accounts (1-based) the cases use.
constexpr int kWithProjects = 4, kWithoutProjects = 6, kManyEvents = 7, kOtherWithProjects = 8;

// One row for the SmallProjects table. The defaults put it on the account that is meant to have
// projects, so a case names only what matters to it.
struct ProjectSeed {
  std::string id;
  int account = kWithProjects;
  // Long past, so that a row stamped with today by a save can be told from one that was left
  // alone.
  std::string last_updated = "2020-01-01";
};

// One row for the Diary table. By default it is an event the window would offer: today, of the
// test's user and not deleted. A case then changes a single property to see the event left out.
struct EventSeed {
  std::string id;
  int account = kWithoutProjects;
  int day = 0;  // from today
  int hour = 8;
  std::string contact_no = "EV-CON", contact_name = "Eve Event", title = "Visit";
  std::string user = kUser;
  std::string record_state;
  std::string account_no;  // instead of the sample account's
};

// Seeds the tables before the start, opens and closes the window through its menu action and
// scripts the dialogs. The tests read the window's unsaved row through cdsSmallProjects and the
// stored rows through SQL, so they can tell a changed row from a saved one.
class SmallProjectsTest : public QuotationWindowTest {
 protected:
  void SetUp() override {
    // The base set-up comes first. The windows registered after it include the ones these tests
    // reach from the small projects window, such as the account picker and the employee search.
    QuotationWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
  }

  // Finds the account by its name and returns its number. The index counts from 1, so 4 reads
  // element 3 of the names. It moves the cursor of the table it is given.
  std::string AccountNoOf(marl::TMarlTable& accounts, int account) {
    const std::string name(setup::kSampleAccountNames[account - 1]);
    EXPECT_TRUE(accounts.Locate("AccountName", Variant(name), 0)) << name;
    return accounts.FieldByName("AccountNo").AsString();
  }

  // For Start's `prepare`: rows written straight into the folder's tables.
  void SeedProjects(const std::vector<ProjectSeed>& seeds) {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    marl::TMarlTable table;
    table.SetTableName(Tables() + "SmallProjects");
    table.Open();
    for (const ProjectSeed& s : seeds) {
      // The number is looked up and not written as a constant, so the row really belongs to the
      // sample account that the test makes current later.
      const std::string account_no = AccountNoOf(accounts, s.account);
      table.Insert();
      table.FieldByName("ProjectID").SetAsString(s.id);
      table.FieldByName("AccountNo").SetAsString(account_no);
      table.FieldByName("AccountName").SetAsString(setup::kSampleAccountNames[s.account - 1]);
      table.FieldByName("LastUpdated").SetAsDateTime(marl::SqlStrToDate(s.last_updated));
      table.FieldByName("RecordState").SetAsString("");
      table.Post();
    }
  }

  // Writes diary rows for Start's `prepare`. Days are counted from today, because the window
  // offers events by date and fixed dates would soon lie in the past.
  void SeedEvents(const std::vector<EventSeed>& seeds) {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    marl::TMarlTable diary;
    diary.SetTableName(Tables() + "Diary");
    diary.Open();
    for (const EventSeed& s : seeds) {
      // An explicit number wins and the account index is then ignored. This allows a number like
      // "O'Neil 1" that is looked up in no account row.
      const std::string account_no =
          s.account_no.empty() ? AccountNoOf(accounts, s.account) : s.account_no;
      diary.Insert();
      diary.FieldByName("DiaryID").SetAsString(s.id);
      diary.FieldByName("UserName").SetAsString(s.user);
      diary.FieldByName("AccountNo").SetAsString(account_no);
      // Date and time of day are two separate fields, and the tests check that both reach the
      // project.
      diary.FieldByName("StartDate").SetAsDateTime(IncDay(Date(), s.day));
      diary.FieldByName("StartTime").SetAsDateTime(EncodeTime(s.hour, 0, 0, 0));
      diary.FieldByName("ContactNo").SetAsString(s.contact_no);
      diary.FieldByName("ContactName").SetAsString(s.contact_name);
      diary.FieldByName("Title").SetAsString(s.title);
      diary.FieldByName("RecordState").SetAsString(s.record_state);
      diary.Post();
    }
  }

  // Sets the FieldState of the window's DisplayDefs entries (all others "Enabled") through the
  // data module's local table, as the configurator does.
  void SetStates(const std::vector<std::pair<std::string, std::string>>& states) {
    marl::TMarlTable& defs = dm_->tblDisplayDefs;
    // The table stays open between calls, so its name is set and it is opened only when it is not
    // active yet.
    if (!defs.Active()) {
      defs.SetTableName("DisplayDefs");
      defs.Open();
    }
    // Goes through every key of the window and not just the given ones, so a restriction from an
    // earlier case is put back to "Enabled".
    for (const char* key : TfrmSmallProjects::SmallProjectStateKeys()) {
      // The entry is found by module and field name together, since the table is searched for this
      // window's module only. A missing entry ends the call and names the key.
      ASSERT_TRUE(defs.Locate("ModuleName;FieldName",
                              Variant::FromArray({Variant("Small Projects"), Variant(key)}), 0))
          << key;
      std::string state = kStateEnabled;
      // If a key is given twice, the later value wins.
      for (const auto& [field, value] : states) {
        if (field == key) state = value;
      }
      defs.Edit();
      defs.FieldByName("FieldState").SetAsString(state);
      defs.Post();
    }
  }

  // Opens the window through the main window's action, lets pending events run and finds it by its
  // class name. The reference is good only until Close.
  TfrmSmallProjects& Open() {
    window_->actShowSmallProjects->Execute();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmSmallProjects*>(FindFormOfClass("TfrmSmallProjects"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // Closes the window and requires it to be gone, so that the next Open cannot find the old one
  // with its old configuration. No reference to the window may be used afterwards.
  void Close(TfrmSmallProjects& window) {
    window.close();
    TApplication::ProcessMessages();
    ASSERT_EQ(FindFormOfClass("TfrmSmallProjects"), nullptr);
  }

  // Text of a field in the client's current row, including changes that are not saved yet.
  std::string Current(const char* field) { return CurrentText(dm_->cdsSmallProjects, field); }

  // Scripts the account picker to choose the sample account `account` without a contact.
  void PickAccount(int account) {
    // Must be called before the click that opens the picker. The index is captured by value, as
    // the handler runs after this method has returned.
    driver_->OnModal([account](TForm& form) {
      auto& picker = dynamic_cast<TfrmSelectSingleContact&>(form);
      // The window has to ask for an account alone, without requiring a contact.
      EXPECT_TRUE(picker.AccountOnly);
      TDBLookupComboBox& accounts = *picker.DbLckComboAccounts;
      // The item is found by the account's name, so the choice does not depend on the order of the
      // list.
      accounts.ChooseItem(accounts.findText(Name(account)));
      picker.cmdOk->click();
    });
  }

  // The sample account's name as Qt text, with the index counting from 1.
  static QString Name(int account) {
    return QString::fromStdString(std::string(setup::kSampleAccountNames[account - 1]));
  }

  // A hidden value is shown through the box's password mode, so the text stays in the box but
  // cannot be read.
  static bool Masked(const TDBEdit* box) { return box->echoMode() == QLineEdit::Password; }
};

// ---- Opening, saving ----------------------------------------------------------------------------

TEST_F(SmallProjectsTest, OpensOnTheSummaryOrInsertsForTheAccountButNotWithoutOne) {
  // Both projects go to the default account and the one event to the account without projects, so
  // each opening below finds a different situation. The event has no contact, so it brings only
  // its date and time.
  Start("Ada", "Lovelace", [this] {
    SeedProjects({{.id = "SP-1"}, {.id = "SP-2"}});
    SeedEvents({{.id = "EV-1", .account = kWithoutProjects, .contact_no = "", .contact_name = ""}});
  });
  GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  EXPECT_EQ(w.windowTitle(), "Small Projects");
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  EXPECT_EQ(projects.State(), dsBrowse);
  EXPECT_EQ(projects.RecordCount(), 2);
  // All three pages are there, since no kel.ini takes the second detail page away.
  EXPECT_EQ(w.BasePgeCtrl->count(), 3);
  EXPECT_EQ(w.BasePgeCtrl->tabText(1), "Detail View 2");
  EXPECT_TRUE(w.pnlKEL->isHidden()) << "no kel.ini: the picture stays";
  Close(w);

  // An account without small projects: a new row at once, with the diary's one appointment.
  const std::string account_no = GoToAccount(kWithoutProjects);
  TfrmSmallProjects& second = Open();
  // An assertion, because the checks below read the new row and would otherwise look at some other
  // one.
  ASSERT_EQ(projects.State(), dsInsert);
  EXPECT_EQ(Current("AccountNo"), account_no);
  EXPECT_EQ(Current("AccountName"), setup::kSampleAccountNames[kWithoutProjects - 1]);
  // The seeded event is on day 0, so the new row gets today's date from it without a question.
  EXPECT_EQ(projects.FieldByName("AppointmentDate").AsDateTime(), Date());
  EXPECT_EQ(second.BasePgeCtrl->currentWidget(), second.BaseTsDetail);
  // Drops the row that opening has inserted, so nothing is pending when the window closes.
  second.CancelEdit();
  Close(second);

  // No current account: nothing is inserted and the list is empty.
  dm_->Navigation().GotoAccount("");
  TfrmSmallProjects& third = Open();
  // Without an account the window must not insert by itself, although the list is just as empty as
  // in the case before.
  EXPECT_EQ(projects.State(), dsBrowse);
  EXPECT_TRUE(projects.IsEmpty());
  // The user's explicit New is still allowed here, unlike the automatic insert.
  third.NewRecord();
  EXPECT_EQ(projects.State(), dsInsert) << "New on no account: a row without an account";
  EXPECT_EQ(Current("AccountNo"), "");
  third.CancelEdit();
  // Three openings and two inserted rows later, only the two seeded projects have been added to
  // the demo's own.
  EXPECT_EQ(Count("select count(*) from SmallProjects"), 2 + kDemoSmallProjects);
}

TEST_F(SmallProjectsTest, SavingStampsTodayTakesTheProductAndLeavesABrowsedRowAlone) {
  Start("Ada", "Lovelace", [this] { SeedProjects({{.id = "SP-1"}}); });
  const std::string account_no = GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  ASSERT_EQ(projects.State(), dsBrowse);
  // A browsed row is not posted.
  w.SaveRecord();
  EXPECT_EQ(projects.State(), dsBrowse);
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsDetail) << "Save leaves the summary";
  // The seeded date is still stored, so the save did not stamp a row that nobody was editing.
  EXPECT_EQ(Count("select count(*) from SmallProjects where LastUpdated = '2020-01-01'"), 1);

  // A typed date is replaced by today; the product's number comes from the price list.
  w.NewRecord();
  ASSERT_EQ(projects.State(), dsInsert);
  w.BasePgeCtrl->setCurrentWidget(w.tsDetailView2);
  // Gives the row a date other than today, so that the stamp can be seen to replace it.
  Type(w.txtLastUpdated, DateToStr(EncodeDate(2021, 3, 4)));
  const int product = 2;
  w.dbLckCboProduct->ChooseItem(product);
  const std::string description = w.dbLckCboProduct->Text();
  // Guards against an empty item, for which the product number below would prove nothing.
  ASSERT_FALSE(description.empty());
  // The expected number is read from the price list itself, so the test holds no product number of
  // its own.
  const std::string part_no =
      Rows("select PartNo from Products where Description = " + QuotedStr(description)).at(0);
  w.SaveRecord();
  EXPECT_EQ(projects.State(), dsBrowse);
  // The query asks for today's date, so it finds the new row only if the typed one was replaced.
  // The seeded project of the same account is from 2020 and stays out of the result.
  EXPECT_THAT(
      Rows("select ProductName, ProductNo from SmallProjects where AccountNo = " +
           QuotedStr(account_no) + " and LastUpdated = " + QuotedStr(marl::DateToSqlStr(Date()))),
      ElementsAre(description + "|" + part_no));
}

// The current contact gives the row its number only when it is the row's contact.
TEST_F(SmallProjectsTest, SavingTakesTheContactNumberOnlyFromTheSameContact) {
  Start("Ada", "Lovelace", [this] { SeedProjects({{.id = "SP-1"}}); });
  GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  // Number and name come from the contact that is current after going to the account, which is
  // what the save compares the row with.
  const std::string current_no = CurrentText(dm_->cdsContacts, "ContactNo");
  const std::string current_name = CurrentText(dm_->cdsContacts, "FullName");
  ASSERT_FALSE(current_no.empty());
  struct Case {
    const char* contact_name;
    const char* contact_no;
    // A string and not a literal, because one case expects a number that is known only at run
    // time.
    std::string saved_no;
  };
  // Another name keeps the row's own number. The current contact's name replaces OLD-NO with the
  // real number. An empty name matches nobody, so KEPT stays.
  const Case cases[] = {{"Eve Event", "EV-CON", "EV-CON"},
                        {current_name.c_str(), "OLD-NO", current_no},
                        {"", "KEPT", "KEPT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contact_name);
    projects.First();
    // Each case edits the same project again, which works because the save before it has posted
    // the row.
    projects.Edit();
    projects.FieldByName("ContactName").SetAsString(c.contact_name);
    projects.FieldByName("ContactNo").SetAsString(c.contact_no);
    w.SaveRecord();
    // Stops the loop if the save left the row in edit, as the stored number would then be that of
    // the previous case.
    ASSERT_EQ(projects.State(), dsBrowse);
    EXPECT_EQ(Rows("select ContactNo from SmallProjects where ProjectID = 'SP-1'").at(0),
              c.saved_no);
  }
}

// The customer's kel.ini: the membership panel, no second detail page, and no row claiming a
// sale from both the presentation and the demonstration, not even a browsed one.
TEST_F(SmallProjectsTest, WithKelIniTheMembershipPanelReplacesThePictureAndOneSaleIsAllowed) {
  Start("Ada", "Lovelace", [this] {
    SeedProjects({{.id = "SP-1"}});
    // The file has to be there before the window opens. The temporary stream closes at the end of
    // the statement, so the text is on disk by then.
    std::ofstream(Root() + "KEL.INI") << "[Options]\n";
  });
  GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  // An index of -1 means that the page is no longer part of the tabs.
  EXPECT_EQ(w.BasePgeCtrl->indexOf(w.tsDetailView2), -1);
  EXPECT_FALSE(w.pnlKEL->isHidden());
  EXPECT_TRUE(w.bevelSP->isHidden());
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary) << "the rows are shown";
  projects.Edit();
  projects.FieldByName("PresentationSaleMade").SetAsBoolean(true);
  projects.FieldByName("DemonstrationSaleMade").SetAsBoolean(true);
  // Marks this row, so the counts below tell whether it has been stored.
  projects.FieldByName("CallType").SetAsString("Refused");
  const std::string refusal =
      "Please select either the Presentation Sale Made or the Demonstration Sale Made option";
  w.SaveRecord();
  // The refused row stays in edit, so the user can correct it without losing the other entries.
  EXPECT_EQ(projects.State(), dsEdit);
  EXPECT_THAT(MessageTexts(), ElementsAre(refusal));
  EXPECT_EQ(Count("select count(*) from SmallProjects where CallType = 'Refused'"), 0);
  // Clearing one of the two options is enough, and the same save then goes through.
  projects.FieldByName("DemonstrationSaleMade").SetAsBoolean(false);
  w.SaveRecord();
  EXPECT_EQ(Count("select count(*) from SmallProjects where CallType = 'Refused'"), 1);
  // A browsed row with both is refused as well.
  projects.Edit();
  projects.FieldByName("DemonstrationSaleMade").SetAsBoolean(true);
  projects.FieldByName("PresentationSaleMade").SetAsBoolean(true);
  // Posting on the dataset goes past the window's check, which sits in SaveRecord. That gives a
  // browsed row with both options set.
  projects.Post();
  // Removes the first refusal, so exactly one message is expected from the next save.
  driver_->ClearPrompts();
  w.SaveRecord();
  EXPECT_THAT(MessageTexts(), ElementsAre(refusal));
}

// ---- Accounts, the employee, dates --------------------------------------------------------------

TEST_F(SmallProjectsTest, ChoosingAnAccountWhileBrowsingShowsItsProjects) {
  Start("Ada", "Lovelace", [this] {
    // Two projects for the first account and one for the other, so the record counts below show
    // whose projects are listed.
    SeedProjects({{.id = "SP-1"}, {.id = "SP-2"}, {.id = "SP-8", .account = kOtherWithProjects}});
  });
  GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  // Leaves the summary first; otherwise the return to it checked below would be true from the
  // start.
  w.BasePgeCtrl->setCurrentWidget(w.BaseTsDetail);
  PickAccount(kOtherWithProjects);
  w.cmdGetAccount->click();
  // With nothing being edited, choosing an account moves the list to it and does not write the
  // account into the current project.
  EXPECT_EQ(projects.State(), dsBrowse);
  EXPECT_EQ(projects.RecordCount(), 1);
  EXPECT_EQ(Current("ProjectID"), "SP-8");
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  // The data module's current account follows the choice, not just the window's list.
  EXPECT_EQ(CurrentText(dm_->cdsAccounts, "AccountName"),
            setup::kSampleAccountNames[kOtherWithProjects - 1]);
  // Moving to another account has added no row: the three seeded ones and the demo's.
  EXPECT_EQ(Count("select count(*) from SmallProjects"), 3 + kDemoSmallProjects);

  // An account without any: a new row for it.
  PickAccount(kWithoutProjects);
  w.cmdGetAccount->click();
  // The list would be empty, so a row is started just as when the window opens on such an account.
  EXPECT_EQ(projects.State(), dsInsert);
  EXPECT_EQ(Current("AccountName"), setup::kSampleAccountNames[kWithoutProjects - 1]);
  // Drops the new row before the list is switched between its views.
  w.CancelEdit();

  // The summary's two views.
  w.chkGetAllProjects->click();
  EXPECT_EQ(projects.RecordCount(), 3 + kDemoSmallProjects) << "personal mode: every small project";
  w.chkGetAllProjects->click();
  // Without the tick the list is back on the current account, which has no projects.
  EXPECT_TRUE(projects.IsEmpty());
  w.dbLckAccSearch->ChooseItem(w.dbLckAccSearch->findText(Name(kWithProjects)));
  // Searching by account shows that account's two projects, again without the box being ticked.
  EXPECT_EQ(projects.RecordCount(), 2);
}

TEST_F(SmallProjectsTest, TheReceiverAndTheDatesChangeOnlyOnAChoice) {
  Start("Ada", "Lovelace", [this] { SeedProjects({{.id = "SP-1"}}); });
  GoToAccount(kWithProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  ASSERT_EQ(projects.State(), dsBrowse);

  // A name no employee has: "Change Name" does nothing.
  w.txtPOReceivedBy->setText("Nobody Known");
  w.cmdPOReceivedBy->click();
  // No dialog and no message appear, and the row does not go into edit.
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(projects.State(), dsBrowse);
  // An empty box opens the search; its choice becomes the receiver.
  w.txtPOReceivedBy->setText("");
  // Set by the handler, so the test fails if the search never opens, whatever the row contains.
  bool searched = false;
  driver_->OnModal([&searched](TForm& form) {
    auto& search = dynamic_cast<TfrmEmpSearch&>(form);
    searched = true;
    // Puts the search's employee list on the person to choose before its button is pressed.
    ASSERT_TRUE(dmDbiSoloDorvik()->cdsEmployees.Locate("FullName", Variant("Petra Sand"), 0));
    search.cmdSelect->click();
  });
  w.cmdPOReceivedBy->click();
  EXPECT_TRUE(searched);
  // The row was only browsed, so taking over the choice had to start the edit.
  EXPECT_EQ(projects.State(), dsEdit);
  EXPECT_EQ(Current("POReceivedBy"), "Petra Sand");
  // Back to browse state, since the date checks below also begin with a browsed row.
  w.CancelEdit();

  // A date dialog's Cancel changes nothing; OK on a browsed row starts editing.
  driver_->OnModal([](TForm& form) {
    // Proves that it was the date dialog that got cancelled.
    ASSERT_NE(dynamic_cast<TdlgDateSelect*>(&form), nullptr);
    form.SetModalResult(mrCancel);
  });
  w.cmdFollowUpDate->click();
  EXPECT_EQ(projects.State(), dsBrowse);
  // The date was empty before and must stay empty, not become today or zero.
  EXPECT_TRUE(projects.FieldByName("FollowUpDate").IsNull());
  // The same day as the one set in the calendar below, in the form the dataset returns.
  const TDateTime chosen = EncodeDate(2027, 2, 3);
  driver_->OnModal([chosen](TForm& form) {
    auto& dialog = dynamic_cast<TdlgDateSelect&>(form);
    dialog.POCalendar->setSelectedDate(QDate(2027, 2, 3));
    dialog.cmdOk->click();
  });
  w.cmdPOExpectedDate->click();
  // The change stays in the open edit and is not posted.
  EXPECT_EQ(projects.State(), dsEdit);
  EXPECT_EQ(projects.FieldByName("POExpectedDate").AsDateTime(), chosen);
}

// ---- The appointment from the diary -------------------------------------------------------------

TEST_F(SmallProjectsTest, TheAppointmentComesFromTheUsersEventsFromToday) {
  Start("Ada", "Lovelace", [this] {
    SeedProjects({{.id = "SP-1"}});
    // Each event that must not be offered differs from an offered one in a single point. The first
    // account is left with EV-1 alone, so it would get a chooser if one of the others slipped
    // through.
    SeedEvents({
        // One event offered: today at 08:00, passed when the clock says 10:00.
        {.id = "EV-1", .account = kWithoutProjects, .contact_no = "", .contact_name = ""},
        // Never offered: yesterday, another user's, a deleted one.
        {.id = "EV-2", .account = kWithoutProjects, .day = -1},
        {.id = "EV-3", .account = kWithoutProjects, .day = 3, .user = "Daniel Frost"},
        {.id = "EV-4", .account = kWithoutProjects, .day = 4, .record_state = "Deleted Record"},
        // Three for another account, out of order.
        {.id = "EV-5", .account = kManyEvents, .day = 5, .hour = 9, .title = "Late"},
        {.id = "EV-6", .account = kManyEvents, .day = 0, .hour = 11, .title = "Today"},
        {.id = "EV-7",
         .account = kManyEvents,
         .day = 2,
         .hour = 15,
         .contact_no = "C-7",
         .contact_name = "Carl Seven",
         .title = "Middle"},
        // An account number with a quote.
        {.id = "EV-8",
         .day = 1,
         .hour = 13,
         .contact_no = "C-8",
         .contact_name = "Quinn",
         .account_no = "O'Neil 1"},
    });
  });
  // The shared scratch query keeps what another window left there.
  dm_->cdsLiveQuery.Close();
  // Stands for another window's result. Its text and its open state are compared again later to
  // show that the diary search does not use this query.
  dm_->cdsLiveQuery.SetSQL("Select UserName from Users");
  dm_->cdsLiveQuery.Open();

  const std::string account_no = GoToAccount(kWithoutProjects);
  TfrmSmallProjects& w = Open();
  TRelayClientDataSet& projects = dm_->cdsSmallProjects;
  // The appointment is written only into a row being inserted or edited, so the checks below need
  // this state.
  ASSERT_EQ(projects.State(), dsInsert);
  EXPECT_EQ(projects.FieldByName("AppointmentDate").AsDateTime(), Date());
  // EV-1 is taken though its hour may have passed, as the comparison is by day. With a single
  // event there is no question, which is why no dialog is scripted before this point.
  EXPECT_EQ(projects.FieldByName("AppointmentTime").AsDateTime(), EncodeTime(8, 0, 0, 0));
  // An event's empty contact leaves the row's contact.
  projects.FieldByName("ContactNo").SetAsString("ROW-CON");
  projects.FieldByName("ContactName").SetAsString("Row Contact");
  // Takes EV-1 once more, now that the row has a contact of its own. Date and time are set again,
  // but the event's empty contact must not erase the row's.
  w.TakeAppointmentFromDiary(account_no);
  EXPECT_EQ(Current("ContactNo"), "ROW-CON");
  EXPECT_EQ(Current("ContactName"), "Row Contact");
  // Neither the text nor the open result of the shared query has changed, so the window looks up
  // events through a query of its own.
  EXPECT_EQ(dm_->cdsLiveQuery.SQL(), "Select UserName from Users");
  EXPECT_TRUE(dm_->cdsLiveQuery.Active());

  // Several: the chooser lists them earliest first; picking one takes it.
  const std::string many = SampleAccountNo(kManyEvents);
  std::vector<std::string> titles;
  // Records the order of the offered events, then picks one. The titles are collected by
  // reference, which is fine because the handler runs inside the call below, while the list still
  // exists.
  driver_->OnModal([&titles](TForm& form) {
    auto& chooser = dynamic_cast<TfrmSmallProjSelectDiaryEvent&>(form);
    EXPECT_EQ(chooser.windowTitle(), "Diary Event Selection For Projects");
    // Reads the dataset behind the grid, so the order is the one the user sees.
    TDataSet& events = *chooser.DbGrdEvents->DataSource()->DataSet();
    for (events.First(); !events.Eof(); events.Next()) {
      titles.push_back(events.FieldByName("Title").AsString());
    }
    // Goes back to the start and on to the second event, so that the choice differs from the first
    // row, which would be taken by default.
    events.First();
    events.Next();
    chooser.DbGrdEvents->OnDblClick();
  });
  w.TakeAppointmentFromDiary(many);
  // The events were seeded for days 5, 0 and 2, so the sorted order is Today, Middle, Late.
  EXPECT_THAT(titles, ElementsAre("Today", "Middle", "Late"));
  EXPECT_EQ(projects.FieldByName("AppointmentDate").AsDateTime(), IncDay(Date(), 2));
  EXPECT_EQ(projects.FieldByName("AppointmentTime").AsDateTime(), EncodeTime(15, 0, 0, 0));
  // This event does have a contact, so it replaces the row's own, unlike the one before.
  EXPECT_EQ(Current("ContactNo"), "C-7");
  EXPECT_EQ(Current("ContactName"), "Carl Seven");
  // "Create A Different Date/Time For Project" changes nothing.
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmSmallProjSelectDiaryEvent&>(form).cmdOwnDate->click(); });
  // The chooser opens again, but choosing an own date leaves the values from EV-7 as they are.
  w.TakeAppointmentFromDiary(many);
  EXPECT_EQ(projects.FieldByName("AppointmentDate").AsDateTime(), IncDay(Date(), 2));

  // An account number with a quote.
  w.TakeAppointmentFromDiary("O'Neil 1");
  // The quote must be doubled in the search's SQL, or the statement would break off after the "O".
  // One event is found, so it is taken without the chooser.
  EXPECT_EQ(projects.FieldByName("AppointmentDate").AsDateTime(), IncDay(Date(), 1));
  EXPECT_EQ(Current("ContactName"), "Quinn");

  // A browsed row is left alone.
  w.CancelEdit();
  // Moves from the dropped new row to an account with a stored project, which is then only
  // browsed.
  w.ShowAccountProjects(SampleAccountNo(kWithProjects));
  ASSERT_EQ(projects.State(), dsBrowse);
  ASSERT_EQ(Current("ProjectID"), "SP-1");
  driver_->OnModal([](TForm& form) {
    // Accepts an event at once, so that even a real choice is seen to leave the browsed row
    // unchanged.
    dynamic_cast<TfrmSmallProjSelectDiaryEvent&>(form).DbGrdEvents->OnDblClick();
  });
  w.TakeAppointmentFromDiary(many);
  EXPECT_EQ(projects.State(), dsBrowse);
  // SP-1 was seeded without a contact or an appointment, and both are still empty.
  EXPECT_EQ(Current("ContactNo"), "");
  EXPECT_TRUE(projects.FieldByName("AppointmentDate").IsNull());

  // Closing the window closes its own query only.
  Close(w);
  // The other window's query is still open after this window has gone.
  EXPECT_TRUE(dm_->cdsLiveQuery.Active());
}

// ---- The screen configuration -------------------------------------------------------------------

TEST_F(SmallProjectsTest, TheScreenConfigurationRestrictsFieldByField) {
  Start("Ada", "Lovelace", [this] { SeedProjects({{.id = "SP-1"}}); });
  GoToAccount(kWithProjects);
  // One screen configuration: the fields that differ from "Enabled" and a function that looks at
  // the open window. A function is used because each case checks other controls.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> states;
    std::function<void(TfrmSmallProjects&)> check;
  };
  const std::string disabled = kStateDisabled;
  std::vector<std::pair<std::string, std::string>> detail_view2_all, detail_view2_but_one;
  // Keys 18 to 31 are the fourteen fields of the second detail page. Their positions count here,
  // so adding or moving a key in SmallProjectStateKeys means changing these bounds.
  for (size_t i = 18; i < 32; ++i) {
    detail_view2_all.emplace_back(TfrmSmallProjects::SmallProjectStateKeys()[i], disabled);
  }
  // Leaves out key 18, so thirteen fields are disabled and one stays enabled. That is the edge at
  // which the page must still be shown.
  detail_view2_but_one.assign(detail_view2_all.begin() + 1, detail_view2_all.end());
  const Case cases[] = {
      {"all enabled",
       {},
       [](TfrmSmallProjects& w) {
         EXPECT_EQ(w.BasePgeCtrl->count(), 3);
         // The window keeps the states it has read, and each of them must be "Enabled" here.
         for (const std::string& state : w.SmallProjectsFieldsEnabled) EXPECT_EQ(state, "Enabled");
         // The cast gives the list a single element type, because the receiver's box is of another
         // class than the plain edits.
         for (TDBEdit* box :
              {w.txtAccountName, w.txtAddress2, static_cast<TDBEdit*>(w.txtPOReceivedBy)}) {
           EXPECT_TRUE(box->isEnabled());
           EXPECT_FALSE(Masked(box));
         }
         EXPECT_TRUE(w.cmdGetAccount->isEnabled());
       }},
      {"Address2 disabled",
       {{"Address2", "Disabled"}},
       [](TfrmSmallProjects& w) {
         EXPECT_TRUE(Masked(w.txtAddress2));
         // The address lines are configured one by one, so hiding the second must not touch its
         // neighbours or the account name.
         for (TDBEdit* box : {w.txtAddress1, w.txtAddress3, w.txtCity, w.txtCounty, w.txtPostcode,
                              w.txtAccountName}) {
           EXPECT_FALSE(Masked(box)) << box->objectName().toStdString();
         }
       }},
      {"Address1 read only",
       {{"Address1", "Read Only"}},
       [](TfrmSmallProjects& w) { EXPECT_FALSE(Masked(w.txtAddress1)); }},
      {"AccountName disabled",
       {{"AccountName", "Disabled"}},
       [](TfrmSmallProjects& w) {
         // The account name box is masked but stays enabled, and only the button for choosing
         // another account is switched off.
         EXPECT_TRUE(w.txtAccountName->isEnabled());
         EXPECT_TRUE(Masked(w.txtAccountName));
         EXPECT_FALSE(w.cmdGetAccount->isEnabled());
       }},
      {"AppointmentDate disabled",
       {{"AppointmentDate", "Disabled"}},
       [](TfrmSmallProjects& w) {
         // Here the box itself is disabled as well as masked, which differs from the account name
         // above.
         EXPECT_FALSE(w.txtAppointmentDate->isEnabled());
         EXPECT_TRUE(Masked(w.txtAppointmentDate));
         EXPECT_FALSE(w.cmdAppointmentDate->isEnabled());
       }},
      {"Product disabled, Presentation read only",
       {{"Product", "Disabled"}, {"Presentation", "Read Only"}, {"QuotationDone", "Disabled"}},
       [](TfrmSmallProjects& w) {
         // A combo box and a check box have no password mode, so "Disabled" hides them. "Read
         // Only" leaves a control visible and only stops changes, as the Presentation box shows.
         EXPECT_TRUE(w.dbLckCboProduct->isHidden());
         EXPECT_TRUE(w.dbLckCboProduct->ReadOnly());
         EXPECT_TRUE(w.DbChkPresentation->ReadOnly());
         EXPECT_TRUE(w.dbChkQuotationDone->isHidden());
       }},
      {"List Off on KeyCompetitor",
       {{"KeyCompetitor", "List Off"}},
       [this](TfrmSmallProjects& w) {
         const auto& names = kPicklistLockNames;
         // The locks stand in the same order as their names, so an index finds both. Exactly the
         // competitor list may be locked, and all the others must stay free.
         for (size_t i = 0; i < names.size(); ++i) {
           const std::string name = names[i];
           EXPECT_EQ(dm_->PicklistLocks[i], name == "pckCompetitorSP") << name;
         }
         // "List Off" locks the list of choices but leaves the box itself usable.
         EXPECT_TRUE(w.pckCompetitorSP->isEnabled());
       }},
      {"all of Detail View 2 disabled", detail_view2_all,
       [](TfrmSmallProjects& w) {
         // With every one of its fields disabled the page has nothing to show and is taken out,
         // leaving two tabs.
         EXPECT_EQ(w.BasePgeCtrl->indexOf(w.tsDetailView2), -1);
         EXPECT_EQ(w.BasePgeCtrl->count(), 2);
       }},
      {"13 of Detail View 2 disabled", detail_view2_but_one,
       [](TfrmSmallProjects& w) {
         // One enabled field is enough to keep the page in its usual place between the other two,
         // while the rest of its fields are still hidden one by one.
         EXPECT_EQ(w.BasePgeCtrl->indexOf(w.tsDetailView2), 1);
         EXPECT_TRUE(Masked(w.txtCompetitorPrice));
         EXPECT_TRUE(w.pckCompetitorSP->isEnabled());
       }},
      {"ViewAllProjectsCheckBox read only",
       {{"ViewAllProjectsCheckBox", "Read Only"}},
       [this](TfrmSmallProjects& w) {
         EXPECT_TRUE(w.chkGetAllProjects->isEnabled());
         w.chkGetAllProjects->click();
         // "Read Only" does not block this box, since ticking it changes no data. The click must
         // really switch the list to the query for all projects, here in its personal-mode form.
         EXPECT_EQ(dm_->cdsSmallProjects.SQL(), TfrmSmallProjects::AllProjectsSql(true));
       }},
      {"Summary disabled",
       {{"ViewByAccountSearch", "Disabled"}, {"ViewAllProjectsCheckBox", "Disabled"}},
       [](TfrmSmallProjects& w) {
         EXPECT_FALSE(w.chkGetAllProjects->isEnabled());
         // The summary goes when both of its fields are disabled, just as the second detail page
         // goes when all of its own are.
         EXPECT_EQ(w.BasePgeCtrl->indexOf(w.BaseTsSummary), -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The locks live in the data module and outlast the window, so one set by the "List Off" case
    // has to be cleared before the next case.
    dm_->ClearPicklistLocks();
    // Must come before Open, because the window applies the configuration while it opens.
    SetStates(c.states);
    TfrmSmallProjects& w = Open();
    c.check(w);
    // Closing after each case makes the next Open build a new window with the new states.
    Close(w);
  }
}

// "Read Only" on the receiver: neither a double-click nor Enter in the box opens anything.
TEST_F(SmallProjectsTest, AReadOnlyReceiverIgnoresDoubleClickAndEnter) {
  Start("Ada", "Lovelace", [this] { SeedProjects({{.id = "SP-1"}}); });
  GoToAccount(kWithProjects);
  // Counts the dialogs that open, whichever form they are.
  int searches = 0;
  // Answers every dialog that has no handler of its own. One handler for all is needed because the
  // number of dialogs is the thing under test, and cancelling keeps the receiver empty for the
  // next try.
  driver_->SetDefaultModalHandler([&searches](TForm& form) {
    ++searches;
    form.SetModalResult(mrCancel);
  });
  for (const char* state : {"Enabled", "Read Only"}) {
    SCOPED_TRACE(state);
    searches = 0;
    SetStates({{"POReceivedBy", state}});
    TfrmSmallProjects& w = Open();
    // The receiver's box is on this page, which has to be showing before mouse and key events are
    // sent to it.
    w.BasePgeCtrl->setCurrentWidget(w.tsDetailView2);
    QTest::mouseDClick(w.txtPOReceivedBy, Qt::LeftButton);
    QTest::keyClick(w.txtPOReceivedBy, Qt::Key_Return);
    const bool read_only = std::string(state) == "Read Only";
    // When enabled, the double-click and Enter open one search each, which makes 2. The box is
    // empty, as SP-1 has no receiver, so each of them leads to the search.
    EXPECT_EQ(searches, read_only ? 0 : 2);
    EXPECT_EQ(w.txtPOReceivedBy->ReadOnly(), read_only);
    // The button is switched off too, so no other way into the search is left open.
    EXPECT_EQ(w.cmdPOReceivedBy->isEnabled(), !read_only);
    Close(w);
  }
  // The handler refers to the local counter, so it has to be removed before the test returns and
  // the counter is gone.
  driver_->SetDefaultModalHandler(nullptr);
}

}  // namespace
}  // namespace dorvik

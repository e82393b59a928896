// The projects window's detail tabs: the parts of a project priced from the price list, the
// customer team and sales team by role, milestones and activities.
#include <QTest>
#include <filesystem>

#include "client/core/base/picklist_locks.h"
#include "client/core/data/deletions.h"
#include "client/core/data/navigation.h"
#include "client/sales/projects/dlg_project_team_contacts.h"
#include "client/sales/projects/tests/projects_window_fixture.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

using setup::kSampleProjects;

// Adds the helpers for the detail tabs to the window fixture: text into and out of edit boxes, a
// window with a part being inserted, and an answer queued for the next role dialog. The screen
// configuration tests build on it as well.
class ProjectDetailsTest : public ProjectsWindowTest {
 protected:
  // Sets the text from code, which sends no key events. Tests that need a box's key handling use
  // QTest::keyClick instead.
  static void Fill(QLineEdit* box, const std::string& text) {
    box->setText(QString::fromStdString(text));
  }
  static std::string Text(QLineEdit* box) { return box->text().toStdString(); }
  // The window on the first sample project with Product Info showing and a new part started.
  TfrmProjectsMainForm2& NewPart() {
    TfrmProjectsMainForm2& w = OpenOnProject(0);
    w.PageControl1->setCurrentWidget(w.tsProductInfo);
    // NewRecord works on the page that is showing: here it starts a part, on the milestones or
    // activities page a record of that kind. The page is therefore checked before the call.
    EXPECT_EQ(w.PageControl1->currentWidget(), w.tsProductInfo);
    w.NewRecord();
    EXPECT_EQ(dm_->cdsProjectParts.State(), dsInsert);
    return w;
  }
  // Answers the next modal form, a role dialog, with the contact (or employee) of that name.
  template <class Dialog>
  void AnswerRole(TDBLookupComboBox* Dialog::*list, const std::string& name) {
    // Has to be called before the click that opens the dialog. The handler runs after this method
    // has returned, so it captures the list pointer and the name by value. The member pointer
    // names both the dialog and its list, which lets callers leave out the template argument.
    driver_->OnModal([list, name](TForm& form) {
      auto* dialog = dynamic_cast<Dialog*>(&form);
      ASSERT_NE(dialog, nullptr);
      TDBLookupComboBox& box = *(dialog->*list);
      // findText gives -1 for a name that is not in the list, so the index is checked before it is
      // used to choose.
      const int index = box.findText(QString::fromStdString(name));
      ASSERT_GE(index, 0) << name;
      box.ChooseItem(index);
      dialog->cmdOK->click();
    });
  }
};

// The calculation's branches on the boxes, and what Save stores.
TEST_F(ProjectDetailsTest, PartsArePricedFromTheBoxesAndSavedAsShown) {
  Start();
  TfrmProjectsMainForm2& w = NewPart();
  // One row of the price table: the texts typed, the expected return value, and the boxes' texts
  // afterwards. A row without a message expects no prompt.
  struct Case {
    const char *qty, *list, *discount, *override_price, *part_no;
    bool result;
    const char *qty_box, *discount_box, *net_box;
    const char* message = "";
  };
  // In the first row 3 * 9.99 is 29.97, and less 10% that is 26.973. The quantity 0 behaves in two
  // ways: without an override the box becomes 1, while with the override 150 the box keeps its 0
  // and the discount is worked out on a single piece, 100 - 150 / 100 * 100 = -50. For an
  // unreadable override the message depends on whether a part number is given.
  const Case cases[] = {
      // The net cut, not rounded, to two decimals (26.973).
      {"3", "9.99", "10", "", "P1", true, "3", "10", "26.97"},
      // An override works the discount back: 100 - 150 / 200 * 100.
      {"2", "100", "0", "150", "P1", true, "2", "25", "150"},
      {"2", "100", "0", "0", "P1", true, "2", "100", "0"},
      // No part number: the override is taken as it is.
      {"4", "100", "5", "90", "", true, "4", "5", "90"},
      // A quantity that is no number, or outside 1 .. 32766, counts as 1.
      {"abc", "5", "0", "", "P1", true, "1", "0", "5"},
      {"0", "5", "0", "", "P1", true, "1", "0", "5"},
      {"40000", "5", "0", "", "P1", true, "1", "0", "5"},
      // (A quantity of 0 once made the gross 1 and the discount -14900.)
      {"0", "100", "0", "150", "P1", true, "0", "-50", "150"},
      // An unreadable list price prices nothing; a zero one leaves the boxes.
      {"2", "abc", "0", "", "P1", false, "2", "0", ""},
      {"2", "0", "7", "", "P1", true, "2", "7", ""},
      // An override that is no number is refused, not priced at 0.
      {"4", "100", "5", "9O", "", false, "4", "5", "",
       "The Net Sales price you have entered is invalid"},
      {"2", "100", "0", "abc", "P1", false, "2", "0", "",
       "Could not calculate this value\rPlease check your entries"},
  };
  for (const Case& c : cases) {
    // The rows share the checks below, so the inputs are added to a failure's output to tell which
    // row it was.
    SCOPED_TRACE(std::string(c.qty) + " x " + c.list + " - " + c.discount + "% / " +
                 c.override_price);
    // The rows use one window and one started part. Emptying the boxes keeps a result of the
    // previous row, such as its net price, from passing for this one's.
    w.ClearPartEntry();
    Fill(w.txtQty, c.qty);
    Fill(w.txtListPrice, c.list);
    Fill(w.txtDiscountPercent, c.discount);
    Fill(w.txtOverrideSalesPrice, c.override_price);
    Fill(w.txtPartNo, c.part_no);
    // Without this the messages of earlier rows would still be in the list compared below.
    driver_->ClearPrompts();
    EXPECT_EQ(w.CalculateProjectPartPrice(), c.result);
    EXPECT_EQ(Text(w.txtQty), c.qty_box);
    EXPECT_EQ(Text(w.txtDiscountPercent), c.discount_box);
    EXPECT_EQ(Text(w.txtNetSalesPrice), c.net_box);
    // An empty message has to become an empty list. A list holding one empty text would stand for
    // a prompt without words.
    EXPECT_EQ(MessageTexts(),
              *c.message == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }

  // Saved: the cut net, then an override as typed with its worked-back discount.
  w.ClearPartEntry();
  Fill(w.txtPartNo, "P1");
  Fill(w.txtDescription, "Widget");
  Fill(w.txtQty, "3");
  Fill(w.txtListPrice, "9.99");
  Fill(w.txtDiscountPercent, "10");
  // The test does not call the calculation before saving, and the net box was not filled, yet the
  // stored row must hold the net price 26.97.
  w.SaveRecord();
  EXPECT_EQ(dm_->cdsProjectParts.State(), dsBrowse);
  EXPECT_EQ(Text(w.txtPartNo), "") << "Save empties the boxes";
  const std::string project_id = Current("ProjectID");
  // Rows returns one string per record with the columns joined by "|", so a whole record is
  // compared at once. The account number was typed nowhere; it has to match the current project's.
  EXPECT_EQ(Rows("Select Qty, ListPrice, DiscPercent, NetSalesPrice, AccountNo From ProjectParts "
                 "Where PartNo = 'P1' And ProjectID = " +
                 QuotedStr(project_id)),
            std::vector<std::string>{"3|9.99|10|26.97|" + Current("AccountNo")});
  w.NewRecord();
  Fill(w.txtPartNo, "P2");
  Fill(w.txtQty, "2");
  Fill(w.txtListPrice, "100");
  Fill(w.txtOverrideSalesPrice, "150");
  w.SaveRecord();
  EXPECT_EQ(Rows("Select DiscPercent, NetSalesPrice From ProjectParts Where PartNo = 'P2'"),
            std::vector<std::string>{"25|150"});

  // Editing a line: the boxes take it, the override stays empty.
  ASSERT_TRUE(dm_->cdsProjectParts.Locate("PartNo", Variant("P1"), 0));
  // The handler is called directly and edits the dataset's current row, which is why Locate must
  // have succeeded first.
  w.DbGrdProjectPartInfo->OnDblClick();
  EXPECT_EQ(dm_->cdsProjectParts.State(), dsEdit);
  EXPECT_EQ(Text(w.txtNetSalesPrice), "26.97");
  EXPECT_EQ(Text(w.txtListPrice), "9.99");
  EXPECT_EQ(Text(w.txtOverrideSalesPrice), "");
  w.CancelEdit();
  EXPECT_EQ(Text(w.txtPartNo), "");

  // A new line priced by hand with a text that is no number is not saved.
  const std::string parts_sql =
      "Select PartNo, NetSalesPrice From ProjectParts Where ProjectID = " + QuotedStr(project_id);
  // The stored parts are read before the refused save and compared again after the cancel, so a
  // row added or changed by either step would show.
  const std::vector<std::string> saved = Rows(parts_sql);
  w.NewRecord();
  Fill(w.txtQty, "1");
  Fill(w.txtListPrice, "100");
  Fill(w.txtOverrideSalesPrice, "ninety");
  driver_->ClearPrompts();
  w.SaveRecord();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"The Net Sales price you have entered is invalid"});
  EXPECT_EQ(Text(w.txtOverrideSalesPrice), "ninety") << "the typed text stays to be mended";
  EXPECT_TRUE(SaveScreenshot(*window_, "walk-10-part-price-refused"));
  w.CancelEdit();
  EXPECT_EQ(Rows(parts_sql), saved);
}

TEST_F(ProjectDetailsTest, ProductsAreFoundAndTakenIntoThePart) {
  Start();
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  w.PageControl1->setCurrentWidget(w.tsProductInfo);
  TRelayClientDataSet& products = dm_->cdsProducts;
  ASSERT_TRUE(products.Active());
  ASSERT_TRUE(products.Locate("PartNo", Variant("HW-100"), 0));
  // The expected description and cost are read from the sample product itself, so the checks below
  // do not depend on its wording or price.
  const std::string description = products.FieldByName("Description").AsString();
  const double unit_cost = products.FieldByName("UnitCost").AsFloat();
  products.First();
  // Both searches look in the description, from its start, without regard to case.
  for (QLineEdit* search : {w.txtDescriptionSearch, w.txtPartNoSearch}) {
    // The first search leaves the dataset on the product looked for. Moving away before each
    // search makes the second one find it again by itself.
    products.Last();
    Fill(search, LowerCase(description.substr(0, 5)));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(products.FieldByName("Description").AsString(), description);
  }
  // This text begins the part number HW-100, so a search that looked at part numbers would have
  // something to find. The description search is expected to leave the dataset where it stands.
  Fill(w.txtPartNoSearch, "HW-");
  products.First();
  const std::string first = products.FieldByName("PartNo").AsString();
  w.cmdPartNoSearchClick();
  EXPECT_EQ(products.FieldByName("PartNo").AsString(), first) << "a part number is no description";

  // A key in the part number while the list only browses asks for New first.
  driver_->ClearPrompts();
  // A real key press is needed here, since the prompt comes from the box's key handling. The key
  // must not reach the box either, so its text stays empty.
  QTest::keyClick(w.txtPartNo, Qt::Key_H);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"To add a part press the new record button"});
  EXPECT_EQ(Text(w.txtPartNo), "");
  // Enter in the quantity, discount or override box then prices nothing and writes nothing.
  Fill(w.txtQty, "2");
  Fill(w.txtListPrice, "10");
  // Fill has put 2 and 10 into the boxes although no part is being entered. Had Enter priced them,
  // the net box would show 20 instead of staying empty.
  for (QLineEdit* box : {w.txtQty, w.txtDiscountPercent, w.txtOverrideSalesPrice}) {
    QTest::keyClick(box, Qt::Key_Return);
  }
  EXPECT_EQ(Text(w.txtNetSalesPrice), "");
  EXPECT_EQ(dm_->cdsProjectParts.State(), dsBrowse);
  // The one message is still the prompt from the H key; the three Enter presses add none.
  EXPECT_EQ(MessageTexts().size(), 1u);

  // A double-click on the product starts a part with it, priced at one.
  ASSERT_TRUE(products.Locate("PartNo", Variant("HW-100"), 0));
  w.DbGrdProjectProducts->OnDblClick();
  EXPECT_EQ(dm_->cdsProjectParts.State(), dsInsert);
  EXPECT_EQ(Text(w.txtPartNo), "HW-100");
  EXPECT_EQ(Text(w.txtDescription), description);
  EXPECT_EQ(Text(w.txtQty), "1");
  EXPECT_EQ(Text(w.txtListPrice), FloatToStr(unit_cost));
  // The number is checked in the inserted record as well as in the box, because taking a product
  // also writes to the dataset.
  EXPECT_EQ(dm_->cdsProjectParts.FieldByName("PartNo").AsString(), "HW-100");
  w.CancelEdit();
  // Leaving the part number box takes the product of exactly that number.
  w.NewRecord();
  Fill(w.txtPartNo, "HW-100");
  // Setting the text moves no focus, so the exit handler is called by hand.
  w.txtPartNoExit();
  EXPECT_EQ(Text(w.txtDescription), description);
  w.CancelEdit();
}

// Delete on an empty list, here or through the data module, makes no row.
TEST_F(ProjectDetailsTest, DeletingWithoutARowDoesNothing) {
  Start();
  // This project has one part and one team member, so the second Delete on each tab meets an empty
  // list.
  TfrmProjectsMainForm2& w = OpenOnProject(2);
  const std::string project_id = Current("ProjectID");
  for (QWidget* tab : {w.tsProductInfo, w.tsProjectContacts}) {
    w.PageControl1->setCurrentWidget(tab);
    // The answer is set before Execute because the question comes up while the action is running.
    driver_->AnswerMessage(mrYes);
    window_->actDeleteRecord->Execute();  // the only row
    driver_->AnswerMessage(mrYes);
    window_->actDeleteRecord->Execute();  // none left
  }
  EXPECT_TRUE(dm_->cdsProjectParts.IsEmpty());
  EXPECT_TRUE(dm_->cdsProjectTeam.IsEmpty());
  // From here the deletions are called past the window, with no row to work on. The state checks
  // that follow would catch a dataset left in insert or edit, which is how an unwanted empty row
  // would begin.
  EXPECT_FALSE(dm_->Deletions().SoftDeleteRecord(dm_->cdsProjectParts));
  dm_->Deletions().DeleteCurrentProjectTeamMember();
  EXPECT_EQ(dm_->cdsProjectParts.State(), dsBrowse);
  EXPECT_EQ(dm_->cdsProjectTeam.State(), dsBrowse);
  // The checks above look at the datasets the window uses; these counts look at what is stored.
  EXPECT_EQ(Count("Select Count(*) From ProjectParts Where ProjectID = " + QuotedStr(project_id)),
            0);
  EXPECT_EQ(Count("Select Count(*) From ProjectTeam Where ProjectID = " + QuotedStr(project_id)),
            0);
  EXPECT_EQ(Current("MainContactNo"), "") << "the main contact went with its member";
  // The list can also hold the delete questions, so the loop looks for the failure wording instead
  // of demanding that there were no messages.
  for (const std::string& text : MessageTexts()) {
    EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
  }
}

TEST_F(ProjectDetailsTest, RolesAreTakenOverInPlaceAndTheMainContactFollows) {
  Start();
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  w.PageControl1->setCurrentWidget(w.tsProjectContacts);
  const std::string project_id = Current("ProjectID");
  const std::string account_no = Current("AccountNo");
  // The order makes the first entry the sample's main contact, which the checks below rely on. The
  // columns are chosen to line up with ContactNo, ContactName and JobTitle of ProjectTeam, so that
  // a contact's row can be compared with a team row as one string.
  const std::vector<std::string> contacts =
      Rows("Select ContactNo, FullName, JobTitle From Contacts Where AccountNo = " +
           QuotedStr(account_no) + " Order By ContactNo");
  ASSERT_EQ(contacts.size(), 2u);
  // Splits a row at its "|" marks and returns one column: for "7|Smith|Buyer" index 1 gives
  // "Smith". The list starts with one empty cell, so a row without a mark still has column 0, and
  // at() throws for an index past the last column.
  auto part = [](const std::string& row, int index) {
    std::vector<std::string> cells(1);
    for (char ch : row) {
      if (ch == '|') {
        cells.emplace_back();
      } else {
        cells.back() += ch;
      }
    }
    return cells.at(static_cast<std::size_t>(index));
  };
  // The sample's main contact shows in its role.
  EXPECT_EQ(w.txtProjectTeamMainContact->text().toStdString(), part(contacts[0], 1));
  EXPECT_EQ(w.txtProjectTeamProjectManager->text().toStdString(), "");

  // A second Project Manager takes over the first one's row.
  AnswerRole(&TfrmProjectsTeamContact::dbLckUpProjectTeamMemberContacts, part(contacts[0], 1));
  w.cmdNewProjectTeamProjectManager->click();
  AnswerRole(&TfrmProjectsTeamContact::dbLckUpProjectTeamMemberContacts, part(contacts[1], 1));
  w.cmdNewProjectTeamProjectManager->click();
  // The expected list has a single entry, so the check fails both when the old contact is still
  // there and when the role has been given a second row.
  EXPECT_EQ(Rows("Select ContactNo, ContactName, JobTitle From ProjectTeam Where ContactType = "
                 "'Project Manager' And ProjectID = " +
                 QuotedStr(project_id)),
            std::vector<std::string>{contacts[1]});
  EXPECT_EQ(w.txtProjectTeamProjectManager->text().toStdString(), part(contacts[1], 1));
  EXPECT_EQ(w.lblProjectTeamProjectManager->text().toStdString(), part(contacts[1], 2));

  // OK without a contact is refused; Cancel changes nothing.
  driver_->ClearPrompts();
  // Both buttons are tried in one opening. OK without a choice must leave the result at mrNone,
  // which keeps the dialog open for the Cancel that follows. The cast to a reference throws if
  // another form comes up.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmProjectsTeamContact&>(form);
    EXPECT_EQ(dialog.Caption(), "New Team Contact");
    EXPECT_EQ(dialog.lblContactType->text().toStdString(),
              "This Contact Will Be The Main Project Contact");
    dialog.cmdOK->click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    dialog.cmdCancel->click();
  });
  w.cmdNewProjectTeamMainContact->click();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You have not selected a Contact from the list"});
  // Neither the refused OK nor the Cancel may have touched the project, so the main contact is
  // still the first one.
  EXPECT_EQ(Current("MainContactNo"), part(contacts[0], 0));
  // OK: the new main contact is the project's too.
  AnswerRole(&TfrmProjectsTeamContact::dbLckUpProjectTeamMemberContacts, part(contacts[1], 1));
  w.cmdNewProjectTeamMainContact->click();
  // The number is read from the Projects table, which shows that the change was stored with the
  // project and not just in the team list.
  EXPECT_EQ(Rows("Select MainContactNo From Projects Where ProjectId = " + QuotedStr(project_id)),
            std::vector<std::string>{part(contacts[1], 0)});
  // One row for the role means that the new contact replaced the old one instead of joining it.
  EXPECT_EQ(Count("Select Count(*) From ProjectTeam Where ContactType = 'Main Project Contact' "
                  "And ProjectID = " +
                  QuotedStr(project_id)),
            1);

  // The sales team: the employee of the role, written with the role.
  w.PageControl1->setCurrentWidget(w.tsProjectSalesTeam);
  AnswerRole(&TfrmProjectSalesTeamContact::dbLckUpEmployees, "Rolf Ek");
  w.cmdSalesTeamSalesManager->click();
  EXPECT_EQ(Rows("Select FullName, EmployeeType From ProjectSalesTeam Where ProjectID = " +
                 QuotedStr(project_id) + " And EmployeeType = 'Sales Manager'"),
            std::vector<std::string>{"Rolf Ek|Sales Manager"});
  EXPECT_EQ(w.txtSalesTeamSalesManager->text().toStdString(), "Rolf Ek");
}

TEST_F(ProjectDetailsTest, MilestonesAndActivitiesStartDatedAndActivitiesCompleteWhole) {
  Start();
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  w.PageControl1->setCurrentWidget(w.tsMilestones);
  w.NewRecord();
  EXPECT_EQ(dm_->cdsProjectMilestones.State(), dsInsert);
  EXPECT_EQ(w.txtMilestoneDate->text().toStdString(), DateToStr(Date()));
  // Dates count in days, so adding 1 to today gives tomorrow as the proposed deadline.
  EXPECT_EQ(w.txtMilestoneByWhen->text().toStdString(), DateToStr(Date() + 1));
  w.CancelEdit();

  w.PageControl1->setCurrentWidget(w.tsActivity);
  w.NewRecord();
  TRelayClientDataSet& activities = dm_->cdsProjectActivities;
  ASSERT_EQ(activities.State(), dsInsert);
  EXPECT_EQ(activities.FieldByName("ProjectName").AsString(), kSampleProjects[0].name);
  activities.FieldByName("Description").SetAsString("Site visit");
  // Sets one half of the pair on purpose: a completion date without a name has to be refused.
  activities.FieldByName("CompletedOn").SetAsDateTime(Date());
  driver_->ClearPrompts();
  w.SaveRecord();
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts().back(),
            "You have not selected a contact for the Completed By field\rBoth Completed By and "
            "Completed On fields must have values");
  // The refused record is still being inserted, so the missing name can be added to it and the
  // same entry saved.
  EXPECT_EQ(activities.State(), dsInsert);
  activities.FieldByName("CompletedBy").SetAsString("Rolf Ek");
  w.SaveRecord();
  EXPECT_EQ(activities.State(), dsBrowse);
  // The test never sets Completed. It is stored as True because the saved activity has both its
  // date and its name.
  EXPECT_EQ(Rows("Select Completed, CompletedBy From ProjectActivities Where Description = "
                 "'Site visit'"),
            std::vector<std::string>{"True|Rolf Ek"});
}

// ---- Screen configuration ----------------------------------------------------------------------

class ScreenConfigTest : public ProjectDetailsTest {
 protected:
  // Starts with these DisplayDefs rows of the module "Projects" (key, state).
  void StartWith(const std::vector<std::pair<std::string, std::string>>& states) {
    // The rows are added in the callback given to Start. It captures the list by value, so it does
    // not depend on the caller's copy.
    Start("Ada", "Lovelace", [this, states] {
      std::vector<Row> rows;
      int id = 0;
      for (const auto& [key, state] : states) {
        // The counter gives the rows of one call distinct keys: PRJ1, PRJ2 and so on.
        rows.push_back({{"ConfigID", Variant("PRJ" + std::to_string(++id))},
                        {"ModuleName", Variant(std::string("Projects"))},
                        {"ModuleVisible", Variant(true)},
                        {"FieldName", Variant(key)},
                        {"FieldState", Variant(state)},
                        {"ConfigurationName", Variant(std::string("Default"))}});
      }
      AddRows("DisplayDefs", rows);
    });
  }
  // Returns names instead of a count, so a failed comparison shows which boxes were off. In Qt a
  // box also counts as disabled when a parent widget is.
  static std::vector<std::string> Disabled(const std::vector<QWidget*>& boxes) {
    std::vector<std::string> names;
    for (QWidget* box : boxes) {
      if (!box->isEnabled()) names.push_back(box->objectName().toStdString());
    }
    return names;
  }
};

TEST_F(ScreenConfigTest, WithoutRowsEverythingStaysEnabled) {
  StartWith({});
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  // There is one state for each configurable key, and without a stored row it keeps the value
  // "Enabled".
  EXPECT_EQ(w.FieldStates.size(), 54u);
  for (const std::string& state : w.FieldStates) EXPECT_EQ(state, "Enabled");
  EXPECT_EQ(w.PageControl1->count(), 7);
  EXPECT_EQ(w.BasePgeCtrl->count(), 3);
  EXPECT_TRUE(w.txtListPrice->isEnabled());
  EXPECT_TRUE(w.cmdAllProjects->isEnabled());
  // The same lock is expected to be set in the next test, where ProjectStatus is "List Off".
  EXPECT_FALSE(dm_->PicklistLocks[28]) << kPicklistLockNames[28];
}

TEST_F(ScreenConfigTest, StatesReachTheirControlsOnly) {
  // The rows mix states and kinds of control, because the same state acts differently by kind.
  // "Read Only" leaves an edit box enabled but locks its text, while for the button of all
  // projects it means disabled.
  StartWith({{"ListPrice", "Disabled"},
             {"ProjectHQ", "Read Only"},
             {"ProjectStatus", "List Off"},
             {"ProjectStartDate", "Read Only"},
             {"ProjectManager", "Disabled"},
             {"ViewAllProjectsButton", "Read Only"}});
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  const std::vector<QWidget*> part_boxes = {
      w.txtPartNo,        w.txtDescription,       w.txtQty, w.txtListPrice, w.txtDiscountPercent,
      w.txtNetSalesPrice, w.txtOverrideSalesPrice};
  // Comparing the whole list also proves that the other six part boxes were left alone.
  EXPECT_EQ(Disabled(part_boxes), std::vector<std::string>{"txtListPrice"});
  EXPECT_EQ(w.txtListPrice->echoMode(), QLineEdit::Password) << "masked";
  EXPECT_TRUE(w.txtProjectHQ->ReadOnly());
  EXPECT_TRUE(w.txtProjectHQ->isEnabled());
  EXPECT_TRUE(w.txtProjectStartDate->ReadOnly());
  // A read-only start date turns off the button that belongs to it as well.
  EXPECT_FALSE(w.cmdStartDate->isEnabled());
  // "List Off": the list stays usable and its lock is set.
  EXPECT_TRUE(w.pckProjectStatus->isEnabled());
  EXPECT_TRUE(dm_->PicklistLocks[28]) << kPicklistLockNames[28];
  EXPECT_FALSE(w.cmdNewProjectTeamProjectManager->isEnabled());
  // The neighbouring role has no row, so its button must not follow the project manager's.
  EXPECT_TRUE(w.cmdNewProjectTeamProjectExecutive->isEnabled());
  EXPECT_FALSE(w.cmdAllProjects->isEnabled());
  // isVisibleTo also gives false when the page holding the button is hidden, as happens while
  // another tab is in front. The second condition lets that case pass.
  EXPECT_TRUE(w.cmdAllProjects->isVisibleTo(&w) || !w.TabSheet1->isVisible());
  EXPECT_EQ(w.PageControl1->count(), 7);
}

TEST_F(ScreenConfigTest, SixOfSevenDisabledLeaveTheTabWithOneUsableBox) {
  const std::vector<std::string> product_keys = {
      "PartNo",        "Description",          "ListPrice", "Qty", "Discount",
      "NetSalesPrice", "OverrideNetSalesPrice"};
  // Six of seven: the tab stays with one usable box.
  {
    std::vector<std::pair<std::string, std::string>> states;
    // The condition stops before the last key, so i runs from 0 to 5 and OverrideNetSalesPrice
    // gets no row.
    for (size_t i = 0; i + 1 < product_keys.size(); ++i)
      states.push_back({product_keys[i], "Disabled"});
    StartWith(states);
    TfrmProjectsMainForm2& w = OpenOnProject(0);
    EXPECT_GE(w.PageControl1->indexOf(w.tsProductInfo), 0);
    EXPECT_TRUE(w.txtOverrideSalesPrice->isEnabled());
    // udQty has no key of its own in the list; it goes off together with the quantity.
    EXPECT_FALSE(w.udQty->isEnabled());
    EXPECT_FALSE(w.ProductInfoTabRemoved);
  }
}

TEST_F(ScreenConfigTest, AllDetailTabsDisabledTakeTheBaseTabsAlong) {
  std::vector<std::pair<std::string, std::string>> states;
  // The range taken from this list covers 37 keys. Keys 0 to 15 get no row, which is why the
  // Project Info page remains.
  const std::vector<std::string>& keys = TfrmProjectsMainForm2::ProjectFieldKeys();
  // Relationship .. Activity: keys 16 to 52.
  for (size_t i = 16; i < 53; ++i) states.push_back({keys[i], "Disabled"});
  states.push_back({"ViewAllProjectsButton", "Disabled"});
  StartWith(states);
  // Any layout files from before are removed first, so a file found at the end must have been
  // written by this window.
  std::filesystem::remove_all(Root() + "Data/DBGrids");
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  EXPECT_EQ(w.PageControl1->count(), 1) << "Project Info stays";
  EXPECT_EQ(w.PageControl1->indexOf(w.tsProductInfo), -1);
  EXPECT_TRUE(w.ProductInfoTabRemoved && w.RelationshipTabRemoved && w.ProjectContactsTabRemoved &&
              w.SalesTeamTabRemoved && w.MilestonesTabRemoved && w.ActivityTabRemoved);
  EXPECT_EQ(w.BasePgeCtrl->count(), 0) << "the detail, summary and history tabs went";
  // Asked relative to its own page, the answer depends on the button and not on the page, which is
  // no longer among the tabs.
  EXPECT_FALSE(w.cmdAllProjects->isVisibleTo(w.TabSheet1));
  w.Close();
  // Work that closing the window has left in the message queue is finished before the files are
  // looked for.
  TApplication::ProcessMessages();
  for (const char* layout : {"ProjectParts", "ProjectPartInfo", "ProjectTeam", "ProjectSalesTeam",
                             "ProjectRelationship", "ProjectMilestones", "ProjectActivities"}) {
    // The grids of removed tabs must not leave a layout file behind when the window closes.
    EXPECT_FALSE(std::filesystem::exists(Root() + "Data/DBGrids/" + layout + ".grd")) << layout;
  }
}

}  // namespace
}  // namespace dorvik

// The search engine: its statements as a table of cases, then the window on the sample data of a
// personal folder and online through the central stand-in, each statement run on the server.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/accounts/tests/fields_fixture.h"
#include "client/accounts/tools/frm_search_screen.h"
#include "client/accounts/tools/tools_registry.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// Compared character for character with what the message box shows; the \r separates its two
// lines.
constexpr char kCannotRun[] =
    "Can not run this filter. Please try again\rMake sure you have made a selection from each box";

// Calls BuildSearchEngineSql directly, with no window or database, and compares whole strings.
// Spacing therefore counts: a statement with a condition has two blanks before its first JOIN, a
// whole-table statement has one.
TEST(SearchEngine, TheStatementsOfEachKindOfSearch) {
  // The same list goes with the requests for Contacts, Diary and Opportunities, so City, the field
  // they search, has to be in it. "*" is accepted without being listed.
  const std::vector<std::string> account_fields = {"AccountName", "City", "TotalEmployees",
                                                   "Region"};
  struct Case {
    const char* table;
    const char* field;
    const char* comparison;
    const char* text;
    // True leaves out the conditions on the user; false ties Accounts and Contacts to the user's
    // regions and Diary to the user's own entries.
    bool personal;
    const char* sql;
  };
  // Like compares in upper case and appends the wildcard, so "smi" becomes 'SMI%' and an empty
  // text becomes '%', which matches any name. Other comparisons quote the text and double its
  // quotes, while a number such as 42 stays bare even for City. A condition on TotalEmployees
  // carries no RecordState condition. "*" as the field, or as the text with City and "=", drops
  // the condition and the order and asks for the whole table. Products and Opportunities get no
  // user condition even when personal is false.
  const Case cases[] = {
      {"Accounts", "AccountName", "Like", "smi", true,
       "Select * From Accounts Where Upper(AccountName) like 'SMI%' AND RecordState <> 'Deleted "
       "Record' Order By AccountName"},
      {"Accounts", "AccountName", "Like", "smi", false,
       "Select * From Accounts  JOIN Regions R On Accounts.Region = R.Region Where R.Username = "
       "'ALICE' AND  Upper(AccountName) like 'SMI%' AND RecordState <> 'Deleted Record' Order By "
       "AccountName"},
      {"Accounts", "City", "=", "O'Hare", true,
       "Select * from Accounts Where City = 'O''Hare' AND RecordState <> 'Deleted Record' Order "
       "By City"},
      {"Accounts", "City", ">=", "42", true,
       "Select * from Accounts Where City >= 42 AND RecordState <> 'Deleted Record' Order By "
       "City"},
      {"Accounts", "TotalEmployees", ">", "100", true,
       "Select * from Accounts Where TotalEmployees > 100 Order By TotalEmployees"},
      {"Accounts", "TotalEmployees", "<", "5", false,
       "Select * from Accounts  JOIN Regions R On Accounts.Region = R.Region Where R.Username = "
       "'ALICE' AND  TotalEmployees < 5 Order By TotalEmployees"},
      {"Accounts", "*", "", "", true,
       "Select * From Accounts WHERE RecordState <> 'Deleted Record'"},
      {"Accounts", "City", "=", "*", false,
       "Select * From Accounts JOIN Regions R On Accounts.Region = R.Region Where R.Username = "
       "'ALICE' AND RecordState <> 'Deleted Record'"},
      {"Products", "*", "", "", false,
       "Select * From Products WHERE RecordState <> 'Deleted Record'"},
      {"Contacts", "*", "", "", false,
       "Select * From Contacts JOIN Accounts On Contacts.AccountNo = Accounts.AccountNo  JOIN "
       "Regions R On Accounts.Region = R.Region Where R.Username = 'ALICE' AND RecordState <> "
       "'Deleted Record'"},
      {"Contacts", "City", "<>", "York", false,
       "Select * from Contacts  JOIN Accounts On Contacts.AccountNo = Accounts.AccountNo  JOIN "
       "Regions R On Accounts.Region = R.Region Where R.Username = 'ALICE' AND  City <> 'York' "
       "AND RecordState <> 'Deleted Record' Order By City"},
      {"Diary", "City", "=", "York", false,
       "Select * from Diary  Where Diary.Username = 'ALICE' AND  City = 'York' AND RecordState <> "
       "'Deleted Record' Order By City"},
      {"Diary", "*", "", "", false,
       "Select * From Diary Where Diary.Username = 'ALICE' AND RecordState <> 'Deleted Record'"},
      {"Opportunities", "City", "Like", "", false,
       "Select * From Opportunities Where Upper(City) like '%' AND RecordState <> 'Deleted "
       "Record' Order By City"},
  };
  for (const Case& c : cases) {
    TSearchRequest request{c.table,        c.field,    c.comparison, c.text,
                           account_fields, c.personal, "ALICE"};
    // The label names the row, because a failure inside the loop would otherwise show just the two
    // statements.
    EXPECT_EQ(BuildSearchEngineSql(request), c.sql) << c.table << " " << c.field << " " << c.text;
  }

  // What the lists do not offer never reaches a statement.
  struct Refused {
    const char* field;
    const char* comparison;
    const char* text;
  };
  // The last row contrasts with the table above: "*" as the text turns City into a whole-table
  // search, but TotalEmployees with ">" still insists on a number.
  const Refused refused[] = {
      {"AccountName; Drop Table Accounts", "=", "x"},  // not a field of the category
      {"", "=", "x"},                                  // no field chosen
      {"City", "= 1 Or 1 =", "x"},                     // not one of the seven
      {"City", "", "x"},                               // no comparison chosen
      {"TotalEmployees", ">", "5 Or 1 = 1"},           // employees only with a number
      {"TotalEmployees", ">", "*"},
  };
  for (const Refused& r : refused) {
    // The user name can stay empty because a personal statement doesn't mention it.
    TSearchRequest request{"Accounts", r.field, r.comparison, r.text, account_fields, true, ""};
    EXPECT_THROW(BuildSearchEngineSql(request), Exception) << r.field << " " << r.comparison;
  }
  // "*" needs neither comparison nor text, but a table must still be named.
  EXPECT_THROW(BuildSearchEngineSql({"", "*", "", "", {}, true, ""}), Exception);
}

// Table definitions the search never offers, after the nine categories of the sample data: two
// visible ones it leaves out and a hidden one.
const std::vector<std::vector<std::pair<std::string, std::string>>>& TableDefRows() {
  // Built on the first call and then shared by the tests. Each row is a list of field and value
  // pairs, so the same data can be added to a personal folder or to the central one.
  static const std::vector<std::vector<std::pair<std::string, std::string>>> rows = [] {
    std::vector<std::vector<std::pair<std::string, std::string>>> r;
    const std::pair<const char*, const char*> tables[] = {
        {"ActivityLog", "cdsActivityLog"}, {"Documents", "cdsDocuments"}, {"Users", "cdsUsers"}};
    int n = 0;
    for (const auto& [table, cds] : tables) {
      // TableName gets a running number in front, giving 20ActivityLog, 21Documents and 22Users,
      // while RealTableName keeps the plain name. Of the three, Users is the hidden one.
      r.push_back({{"TableName", std::to_string(20 + n++) + table},
                   {"RealTableName", table},
                   {"TableType", std::string(table) == "Users" ? "Hidden" : "Visible"},
                   {"CdsName", cds}});
    }
    return r;
  }();
  return rows;
}

// Drives the window through its own boxes and reads the outcome from dm_->cdsLiveQuery, the query
// the window runs its searches on. The helpers therefore report on the latest search, and a test
// must call Start before it opens the window.
class SearchEngineTest : public FieldsTest {
 protected:
  void SetUp() override {
    FieldsTest::SetUp();
    // CreateFormOfClass finds the window by its class name, so the registration has to come before
    // any Open.
    RegisterToolWindows();
  }
  std::unique_ptr<TfrmSearchScreen> Open() {
    auto* form = dynamic_cast<TfrmSearchScreen*>(CreateFormOfClass("TfrmSearchScreen", nullptr));
    // EXPECT rather than ASSERT, since an ASSERT can't be used in a function that returns a value.
    // The caller owns the form through the returned pointer.
    EXPECT_NE(form, nullptr);
    return std::unique_ptr<TfrmSearchScreen>(form);
  }
  // Returns nothing so that ASSERT_GE may leave it early. If the text is missing, the failure is
  // recorded, the box keeps its old choice and the caller carries on.
  static void Choose(QComboBox* box, const std::string& text) {
    const int index = box->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    box->setCurrentIndex(index);
  }
  // Fills the boxes and runs the search.
  static bool Search(TfrmSearchScreen& w, const std::string& category, const std::string& field,
                     const std::string& comparison, const std::string& text) {
    // A category already showing is left alone, so the field list stays as the test left it; the
    // search for the hand-added "SendTo" counts on that.
    if (w.cboTableNames->currentText().toStdString() != category) {
      Choose(w.cboTableNames, category);
    }
    // Comes after the category, because the field is looked up in that category's list.
    Choose(w.cboFieldNames, field);
    if (comparison.empty()) {
      // Index -1 leaves the box without a choice, as a whole-table search needs no comparison.
      w.cboFilters->setCurrentIndex(-1);
    } else {
      Choose(w.cboFilters, comparison);
    }
    w.txtFilterText->setText(QString::fromStdString(text));
    // True means that the search ran, even if it found no row; false means that it was refused or
    // that the user declined the question about its size.
    return w.cmdExecuteClick();
  }
  std::vector<std::string> Column(const char* field) {
    std::vector<std::string> values;
    // A reference to the shared query, not a copy: reading a column moves its cursor and leaves it
    // at the end.
    TDataSet& rows = dm_->cdsLiveQuery;
    for (rows.First(); !rows.Eof(); rows.Next())
      values.push_back(rows.FieldByName(field).AsString());
    return values;
  }
  // Counts by walking RecordState, a field that the tables searched here have in common.
  int RowCount() { return static_cast<int>(Column("RecordState").size()); }
  // The statement last given to the query, which can also be the count made before a large search.
  std::string Sql() { return dm_->cdsLiveQuery.SQL(); }
};

// One window is used throughout, so the order of the steps matters: each search starts from the
// boxes, the query and the ticks left by the one before.
TEST_F(SearchEngineTest, PersonalSearchesRunOnTheServerAndHandTheRowOver) {
  Start([this] {
    for (const auto& row : TableDefRows()) AddRow("TableDefs", row);
    // A whole table of more than a thousand rows.
    for (int i = 0; i < 1001; ++i) {
      // The numbers run from OPP1000 to OPP2000, so no key repeats. RecordState is written as an
      // empty text because a null would not satisfy RecordState <> 'Deleted Record' and the row
      // would drop out of the result.
      AddRow("Opportunities",
             {{"OpportunityID", "OPP" + std::to_string(1000 + i)}, {"RecordState", ""}});
    }
  });
  std::unique_ptr<TfrmSearchScreen> w = Open();
  EXPECT_EQ(w->Caption(), "Search Engine");
  std::vector<std::string> categories;
  for (int i = 0; i < w->cboTableNames->count(); ++i) {
    categories.push_back(w->cboTableNames->itemText(i).toStdString());
  }
  // The order counts too. The box shows captions rather than table names, as "Price List" for
  // Products shows, and none of the three added definitions appears.
  EXPECT_EQ(categories,
            (std::vector<std::string>{"Accounts", "Contacts", "Diary", "Quotations", "Forecast",
                                      "Projects", "Price List", "ToDo", "Opportunities"}));
  // The condition can't hold, so the window opens on a query of Accounts without rows.
  EXPECT_EQ(Sql(), "Select * from Accounts Where 1 = 2");

  // The field list: "*" first, the change stamps out while the box is ticked.
  Choose(w->cboTableNames, "Accounts");
  ASSERT_GT(w->cboFieldNames->count(), 10);
  EXPECT_EQ(w->cboFieldNames->itemText(0), "*");
  EXPECT_GE(w->cboFieldNames->findText("AccountName"), 0);
  // findText gives -1 for a missing entry, so a negative index means that the field is not
  // offered.
  EXPECT_LT(w->cboFieldNames->findText("RegionOU_D"), 0);
  // Whatever its name suggests, this box decides whether the change stamps are listed. The test
  // refills the list itself and never ticks the box again, so the later searches run with it
  // unticked.
  w->chkRemoveDuplicates->setChecked(false);
  w->FillFieldNames();
  EXPECT_GE(w->cboFieldNames->findText("RegionOU_D"), 0);

  // Accounts whose name begins with "abb", in name order, without the deleted one.
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "Like", "abb"));
  EXPECT_EQ(Column("AccountName"),
            (std::vector<std::string>{"Abbotsford Castings", "Abbotsford Engineering",
                                      "Abbotsford Tooling"}));
  // The key columns are hidden in both grids.
  for (TDBGrid* grid : {w->DbGrdQueryDetail, w->DbGrdQueryResults}) {
    // The column must exist before its Visible can be read. The key stays in the result although
    // it is hidden, because "Go To Record" hands it over.
    ASSERT_NE(grid->Columns().Find("AccountNo"), nullptr);
    EXPECT_FALSE(grid->Columns().Find("AccountNo")->Visible);
    EXPECT_FALSE(grid->Columns().Find("Insert_Date")->Visible);
    EXPECT_TRUE(grid->Columns().Find("AccountName")->Visible);
  }
  // A comparison with a quoted text, and a number written as it is.
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "=", "Hallam Steel"));
  EXPECT_EQ(RowCount(), 1);
  // The quote in the name is doubled in the statement, so the search runs and simply finds
  // nothing.
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "=", "O'Hare"));
  EXPECT_EQ(RowCount(), 0);
  // The deleted account is not found, the in-active one is.
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "Like", "y"));
  EXPECT_EQ(RowCount(), 0);
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "Like", "w"));
  EXPECT_EQ(Column("AccountName"), (std::vector<std::string>{"Westfield Garages"}));
  // The number of employees only with a number; a field of another table is refused.
  driver_->ClearPrompts();
  EXPECT_FALSE(Search(*w, "Accounts", "TotalEmployees", ">", "5 Or 1 = 1"));
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kCannotRun}));
  ASSERT_TRUE(Search(*w, "Accounts", "TotalEmployees", ">=", "0"));
  // Puts a field that Accounts doesn't have into the box by hand. The choice then succeeds and the
  // refusal has to come from the check on the field.
  w->cboFieldNames->addItem("SendTo");
  driver_->ClearPrompts();
  EXPECT_FALSE(Search(*w, "Accounts", "SendTo", "=", "x"));
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kCannotRun}));

  // A date in the client's short date format goes in as the SQL date.
  const FormatSettings kept = DefaultFormatSettings();
  // Fixes the order of day and month: 01/02/2004 is the first of February and must reach the
  // statement as '2004-02-01', not as the second of January.
  DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  DefaultFormatSettings().DateSeparator = '/';
  ASSERT_TRUE(Search(*w, "Accounts", "Insert_Date", "<", "01/02/2004"));
  DefaultFormatSettings() = kept;
  EXPECT_EQ(Sql(),
            "Select * from Accounts Where Insert_Date < '2004-02-01' AND RecordState <> "
            "'Deleted Record' Order By Insert_Date");
  EXPECT_EQ(RowCount(), 0);

  // The price list as a whole, its table named Products.
  ASSERT_TRUE(Search(*w, "Price List", "*", "", ""));
  EXPECT_EQ(Sql(), "Select * From Products WHERE RecordState <> 'Deleted Record'");
  EXPECT_EQ(RowCount(), 12);

  // A whole table of 1,001 rows asks first; anything but Yes runs nothing.
  driver_->ClearPrompts();
  // The answer is queued first, because the question is asked and answered inside cmdExecuteClick,
  // before it returns.
  driver_->AnswerMessage(mrNo);
  EXPECT_FALSE(Search(*w, "Opportunities", "*", "", ""));
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  // The added rows plus those of the sample data. The count behind the question has no RecordState
  // condition, yet the search itself later returns the same number, so none of these rows is
  // marked deleted.
  const int opportunities = 1001 + static_cast<int>(setup::kSampleOpportunities.size());
  EXPECT_EQ(driver_->Prompts()[0].text,
            "This query could return " + std::to_string(opportunities) +
                " records, which could take a while to process\rYou should try to narrow down "
                "your search\rAre you sure you want to run this query ?");
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::MessageBox);
  // The count is still the last statement, which shows that the search itself never reached the
  // query.
  EXPECT_EQ(Sql(), "Select Count(*) From Opportunities");
  driver_->AnswerMessage(mrYes);
  // "*" as the text asks for the whole table too, even with a named field and no comparison. The
  // question comes again and this time gets a Yes.
  ASSERT_TRUE(Search(*w, "Opportunities", "OpportunityID", "", "*"));
  EXPECT_EQ(RowCount(), opportunities);
  // The change stamps are no result anyone reads.
  for (TDBGrid* grid : {w->DbGrdQueryDetail, w->DbGrdQueryResults}) {
    // The stamp is still among the columns; it is just not shown. Since the box for the field list
    // is unticked by now, the hiding in the grids doesn't depend on it.
    ASSERT_NE(grid->Columns().Find("MarketOU_D"), nullptr);
    for (TColumn* column : grid->VisibleColumns()) {
      EXPECT_EQ(column->FieldName.find("U_D"), std::string::npos) << column->FieldName;
    }
  }

  // "Go To Record" with no row of the diary keeps the window open.
  ASSERT_TRUE(Search(*w, "Diary", "Title", "=", "Nothing like this"));
  EXPECT_EQ(RowCount(), 0);
  w->cmdGotoRecordClick();
  // The member and the property of the same name must agree, as a caller that knows the window
  // just as a TForm reads the property.
  EXPECT_FALSE(w->GotoRecord);
  EXPECT_FALSE(w->property("GotoRecord").toBool());

  // A row of the accounts hands its key over and closes the window.
  ASSERT_TRUE(Search(*w, "Accounts", "AccountName", "=", "Hallam Steel"));
  // Column leaves the cursor at the end of the query. That does no harm here, as this name matches
  // a single account and no other row could be handed over.
  const std::string account_no = Column("AccountNo").front();
  // Must be set before ShowModal, which doesn't return until the window closes; the driver runs
  // this while the window is open.
  driver_->OnModal([](TForm& form) {
    auto& search = dynamic_cast<TfrmSearchScreen&>(form);
    search.cmdGotoRecordClick();
  });
  EXPECT_EQ(w->ShowModal(), mrOk);
  EXPECT_TRUE(w->property("GotoRecord").toBool());
  EXPECT_EQ(w->property("Category").toString().toStdString(), "Accounts");
  // The key is compared with the one read from the result before the window was shown, since
  // closing also closes the query.
  EXPECT_EQ(w->property("AccountNo").toString().toStdString(), account_no);
  EXPECT_FALSE(dm_->cdsLiveQuery.Active()) << "closing closes the query";
  EXPECT_TRUE(dm_->cdsAccounts.Filtered()) << "the account list keeps its filter";
}

// The same search started from the main window's command, to check what the caller does with the
// key it is handed.
TEST_F(SearchEngineTest, TheMainWindowOpensTheAccountChosenInTheSearch) {
  Start([this] {
    for (const auto& row : TableDefRows()) AddRow("TableDefs", row);
  });
  // Reads the expected key straight from the folder, so that it doesn't depend on the search under
  // test.
  const std::vector<std::string> row = FirstFolderRow(
      Folder(), "Accounts",
      [](marl::TMarlTable& t) { return t.FieldByName("AccountName").AsString() == "Hallam Steel"; },
      {"AccountNo"});
  ASSERT_EQ(row.size(), 1u);
  driver_->OnModal([](TForm& form) {
    auto& search = dynamic_cast<TfrmSearchScreen&>(form);
    // Search is static, so the lambda can call it without capturing the test.
    ASSERT_TRUE(Search(search, "Accounts", "AccountName", "Like", "hallam"));
    search.cmdGotoRecordClick();
  });
  window_->actSearchScreen->Execute();
  // Execute has returned, so the window is closed and the account list must stand on the chosen
  // row.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), row[0]);
}

// ---- Online: the user's regions and own diary
// ----------------------------------------------------

class SearchEngineOnlineTest : public NavigationFixture<CentralServer> {
 protected:
  void SetUp() override {
    NavigationFixture<CentralServer>::SetUp();
    RegisterToolWindows();
  }
};

// Alice has the North region alone. The rows added below would show up in a count or a column if a
// condition were missing or applied to the wrong table.
TEST_F(SearchEngineOnlineTest, TheSearchKeepsToTheUsersRegionsAndDiary) {
  MakeFolder(false, false);
  InstallServer();
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  StartCentral(
      {{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}}, false,
      [this] {
        // Online, the table definitions are added to the central folder instead of a personal one.
        for (const auto& values : TableDefRows()) {
          AddFolderRow(CentralFolder(), "TableDefs", [&](marl::TMarlTable& t) {
            for (const auto& [field, value] : values) {
              t.FieldByName(field).SetAsString(value);
            }
          });
        }
        // A deleted contact of a live North account: the condition on RecordState
        // must be the contact's, not its account's.
        const std::vector<std::string> north = FirstFolderRow(
            CentralFolder(), "Accounts",
            [](marl::TMarlTable& t) { return t.FieldByName("Region").AsString() == "North"; },
            {"AccountNo"});
        AddFolderRow(CentralFolder(), "Contacts", [&north](marl::TMarlTable& t) {
          t.FieldByName("ContactNo").SetAsString("GONE1");
          t.FieldByName("AccountNo").SetAsString(north.at(0));
          t.FieldByName("AccountName").SetAsString("Abbotsford Engineering");
          t.FieldByName("RecordState").SetAsString("Deleted Record");
        });
        AddFolderRow(CentralFolder(), "Diary", [](marl::TMarlTable& t) {
          t.FieldByName("DiaryID").SetAsString("ALICE1");
          t.FieldByName("ReminderID").SetAsString("ALICE1");
          t.FieldByName("UserName").SetAsString("ALICE");
          t.FieldByName("Title").SetAsString("Call North");
          // Empty rather than unset, since a null would fail the <> condition and hide the entry.
          t.FieldByName("RecordState").SetAsString("");
        });
      });
  StartOnlineAsAlice();
  MakeWindow();
  ShowWindow();
  // In personal mode the statements carry no user conditions, and the checks below would mean
  // nothing.
  ASSERT_FALSE(dm_->PersonalMode);
  auto* form = dynamic_cast<TfrmSearchScreen*>(CreateFormOfClass("TfrmSearchScreen", nullptr));
  ASSERT_NE(form, nullptr);
  std::unique_ptr<TfrmSearchScreen> w(form);
  // An unknown text gives index -1 and so clears the box; the empty comparison of a whole-table
  // search relies on this.
  auto choose = [](QComboBox* box, const char* text) {
    box->setCurrentIndex(box->findText(QString::fromUtf8(text)));
  };
  auto search = [&](const char* category, const char* field, const char* comparison,
                    const char* text) {
    choose(w->cboTableNames, category);
    choose(w->cboFieldNames, field);
    choose(w->cboFilters, comparison);
    w->txtFilterText->setText(QString::fromUtf8(text));
    return w->cmdExecuteClick();
  };
  // A set drops order and repeats, which suits checks on which values occur; the number of rows is
  // checked through count.
  auto column = [this](const char* field) {
    std::set<std::string> values;
    TDataSet& rows = dm_->cdsLiveQuery;
    for (rows.First(); !rows.Eof(); rows.Next()) values.insert(rows.FieldByName(field).AsString());
    return values;
  };
  auto count = [this] {
    int n = 0;
    TDataSet& rows = dm_->cdsLiveQuery;
    for (rows.First(); !rows.Eof(); rows.Next()) ++n;
    return n;
  };
  // Taken from the program rather than written out, so that the expected statement has the name as
  // the program keeps it.
  const std::string user = dm_->CurrentUserName;
  // The whole account table: the 13 accounts of the North region only.
  ASSERT_TRUE(search("Accounts", "*", "", ""));
  EXPECT_EQ(dm_->cdsLiveQuery.SQL(),
            "Select * From Accounts JOIN Regions R On Accounts.Region = R.Region Where "
            "R.Username = " +
                QuotedStr(user) + " AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(count(), 13);
  EXPECT_EQ(column("Region"), (std::set<std::string>{"North"}));
  // Names beginning with "a" of the user's regions: Abbotsford Engineering (1, North) and
  // Ashgrove Logistics (5, North), not the South and East ones.
  ASSERT_TRUE(search("Accounts", "AccountName", "Like", "a"));
  EXPECT_EQ(column("AccountName"),
            (std::set<std::string>{"Abbotsford Engineering", "Ashgrove Logistics"}));
  // Contacts through their accounts: two of each North account.
  ASSERT_TRUE(search("Contacts", "*", "", ""));
  // Two contacts for each of the 13 accounts make 26; with the deleted GONE1 it would be 27.
  EXPECT_EQ(count(), 26);
  EXPECT_EQ(column("Region"), (std::set<std::string>{"North"}));
  EXPECT_EQ(column("ContactNo").count("GONE1"), 0u);
  ASSERT_TRUE(search("Contacts", "AccountName", "Like", "abb"));
  EXPECT_EQ(count(), 2) << "Abbotsford Engineering's two; Tooling and Castings are not North";
  // The user's own diary.
  ASSERT_TRUE(search("Diary", "*", "", ""));
  EXPECT_EQ(column("Title"), (std::set<std::string>{"Call North"}));
  ASSERT_TRUE(search("Diary", "Title", "Like", "call"));
  EXPECT_EQ(count(), 1);
  // The price list has no restriction.
  ASSERT_TRUE(search("Price List", "*", "", ""));
  EXPECT_EQ(count(), 12);
}

}  // namespace
}  // namespace dorvik

// The sample data set: its counts, the relationships the demo and the server's tests rely on,
// and that it is the same for the same day.

#include "tools/setup/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table.h"
#include "platform/office/documents/docx_document.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "tools/setup/program_folder.h"
#include "tools/setup/sample_templates.h"
#include "tools/setup/tests/setup_test_util.h"

namespace dorvik::setup {
namespace {

using testing::ScratchFolder;
using testing::SelectCount;
using testing::SelectRows;
using testing::SelectValue;

// A fixed day keeps the literal dates and years below valid. Moving it changes the In Tray dates,
// the forecast year 2026 and the first account's number.
const TDateTime kDay = EncodeDate(2026, 3, 16);

// The program folder is built once for the suite and shared by its tests, which therefore only
// read from it. The last test needs a second data set and builds that in a folder of its own.
class SampleDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The variable is set before MakeProgramFolder runs, so the scratch path is already in place
    // during the build. setenv copies its value, so the temporary path may go away after the call,
    // and the 1 replaces a value inherited from the shell.
    settings_ = new ScratchFolder;
    folder_ = new ScratchFolder;
    setenv("DORVIK_SETTINGS", (*settings_ / "settings.ini").c_str(), 1);
    SetupOptions options;
    options.sample_data = true;
    // 0.75 of a day is 18:00. TheSameDayGivesTheSameData builds from kDay with no fraction and
    // compares with this folder, which tests that the fraction is dropped.
    options.sample_day = kDay + 0.75;  // the time of day does not count
    MakeProgramFolder(folder_->path(), options);
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete settings_;
    unsetenv("DORVIK_SETTINGS");
  }

  // Dereferences folder_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
  static std::string Tables() { return *folder_ / kTableFolder; }
  // Returns the single integer a query yields. That need not be a count: the plan test reads a sum
  // through it.
  static int Count(const std::string& sql) { return SelectCount(Tables(), sql); }

  // Static because googletest makes a new fixture object for each test, while these folders must
  // outlive them all. Pointers let SetUpTestSuite and TearDownTestSuite decide when the folders
  // are made and destroyed.
  static ScratchFolder* settings_;
  static ScratchFolder* folder_;
};

ScratchFolder* SampleDataTest::settings_ = nullptr;
ScratchFolder* SampleDataTest::folder_ = nullptr;

TEST_F(SampleDataTest, CountsAreTheDocumentedOnes) {
  struct Case {
    const char* table;
    int rows;
  };
  // Sizes taken from the sample arrays follow when a sample is added there. Two entries are sums:
  // ddReportFieldNames has the custom fields plus the report fields, and ProjectActivities one row
  // per project plus the In Tray rows. The join checks in later tests rely on these plain totals.
  const Case cases[] = {
      {"Users", kSampleUserCount},
      {"Regions", kSampleRegionRowCount},
      {"Accounts", kSampleAccountCount},
      {"Contacts", kSampleContactCount},
      {"Employees", kSampleEmployeeCount},
      {"ProductGroups", kSampleProductGroupCount},
      {"Products", kSampleProductCount},
      {"Picklist", kSamplePicklistCount},
      {"Diary", kSampleDiaryCount},
      {"ToDo", kSampleToDoCount},
      {"FieldDefs", kSampleFieldDefCount},
      {"CustomDefs", kSampleCustomFieldCount},
      {"ddReportFieldNames",
       kSampleCustomFieldCount + static_cast<int>(kSampleReportFields.size())},
      {"DDReportTables", static_cast<int>(kSampleReportTables.size())},
      {"TableDefs", static_cast<int>(kSampleSearchCategories.size())},
      {"ForecastText", 1},
      {"Opportunities", static_cast<int>(kSampleOpportunities.size())},
      {"SmallProjects", static_cast<int>(kSampleSmallProjects.size())},
      {"VisitReport", static_cast<int>(kSampleVisits.size())},
      {"EMailHistory", static_cast<int>(kSampleEMails.size())},
      {"ActivityLog", static_cast<int>(kSampleActivityNotes.size())},
      {"Campaigns", 1},
      {"Folders", 1},
      {"Items", 1},
      {"CampaignDetails", static_cast<int>(kSampleCampaignAccounts.size())},
      {"DisplayDefs", kSampleDisplayDefCount},
      {"Currency", kSampleCurrencyCount},
      {"Quotations", kSampleQuotationCount},
      {"QuotationDetails", kSampleQuotationLineCount},
      {"Projects", kSampleProjectCount},
      {"ProjectParts", kSampleProjectCount},
      {"ProjectTeam", kSampleProjectCount},
      {"ProjectSalesTeam", kSampleProjectCount},
      {"ProjectMilestones", kSampleProjectCount},
      {"ProjectActivities", kSampleProjectCount + static_cast<int>(kSampleInTrayActivities.size())},
      {"PlanForecast", kSamplePlanLineCount},
      {"PlanInfo", 1},
      {"Forecast", kSampleForecastCount},
      {"DateTracker", kSampleForecastCount},
      {"BusinessLost", 0},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed name tells
    // which table failed.
    EXPECT_EQ(Count(std::string("select count(*) from ") + c.table), c.rows) << c.table;
  }
  // One account is soft-deleted and its contacts with it. The 50 accounts leave 49, and two
  // contacts for each of those give 98.
  EXPECT_EQ(Count("select count(*) from Accounts where RecordState <> 'Deleted Record'"), 49);
  EXPECT_EQ(Count("select count(*) from Contacts where RecordState <> 'Deleted Record'"), 98);
  // SelectRows returns one string per row with the columns joined by a bar. The query has no order
  // by, so the list must match the order in which the rows come back.
  EXPECT_EQ(SelectRows(Tables(), "select UserName, FullName, Password from Users"),
            (std::vector<std::string>{
                "Anna Berg|Anna Berg|Lanterns", "Daniel Frost|Daniel Frost|Lanterns",
                "Maria Lind|Maria Lind|Lanterns", "Tomas Holm|Tomas Holm|Lanterns"}));
}

TEST_F(SampleDataTest, QuotationsCarryTheirLinesTotals) {
  // Every line belongs to a quotation of the account and the header sums its lines.
  EXPECT_EQ(Count("select count(*) from QuotationDetails D join Quotations Q on Q.QuoteNo = "
                  "D.QuoteNo where Q.AccountName = '" +
                  std::string(kSampleAccountNames[kSampleQuotationAccount - 1]) + "'"),
            kSampleQuotationLineCount);
  EXPECT_EQ(Count("select count(*) from QuotationDetails where ItemNotes is not null"),
            kSampleQuotationNoteCount);
  // The grand total is the discounted price plus the other costs: 4232.4 + 0 = 4232.4 for Q-1001
  // and 2465 + 60 = 2525 for Q-1002. These are literals, so a change to the sample lines means
  // working them out again.
  EXPECT_EQ(SelectRows(Tables(),
                       "select Reference, ItemCount, TotalNetPrice, TotalDiscPrice, "
                       "TotalOtherCosts, GrandTotal, Currency from Quotations order by Reference"),
            (std::vector<std::string>{"Q-1001|8|4592|4232.4|0|4232.4|Pounds Sterling",
                                      "Q-1002|3|2540|2465|60|2525|Pounds Sterling"}));
  // The contact is the account's.
  EXPECT_EQ(Count("select count(*) from Quotations Q join Contacts C on C.ContactNo = Q.ContactNo "
                  "and C.AccountNo = Q.AccountNo and C.FullName = Q.ContactName"),
            kSampleQuotationCount);
}

TEST_F(SampleDataTest, ProjectsHangFromTheirAccountsWithOneRowOfEachDetail) {
  // Each project's account and main contact are real, and the contact is its "Main Project
  // Contact"; every detail row belongs to a project.
  EXPECT_EQ(Count("select count(*) from Projects P join Accounts A on A.AccountNo = P.AccountNo "
                  "and A.AccountName = P.AccountName join Contacts C on C.ContactNo = "
                  "P.MainContactNo and C.AccountNo = P.AccountNo"),
            kSampleProjectCount);
  // The joined count equals the plain count of the first test, so no detail row is left without a
  // project.
  for (const char* detail :
       {"ProjectParts", "ProjectTeam", "ProjectSalesTeam", "ProjectMilestones"}) {
    EXPECT_EQ(Count(std::string("select count(*) from ") + detail +
                    " D join Projects P on P.ProjectId = D.ProjectID"),
              kSampleProjectCount)
        << detail;
  }
  EXPECT_EQ(Count("select count(*) from ProjectActivities D join Projects P on P.ProjectId = "
                  "D.ProjectID"),
            kSampleProjectCount + static_cast<int>(kSampleInTrayActivities.size()));
  EXPECT_EQ(Count("select count(*) from ProjectTeam T join Projects P on P.ProjectId = "
                  "T.ProjectID and P.MainContactNo = T.ContactNo where T.ContactType = "
                  "'Main Project Contact'"),
            kSampleProjectCount);
  // The sales team row repeats the employee's full name, which must agree with the employee the ID
  // points to.
  EXPECT_EQ(Count("select count(*) from ProjectSalesTeam T join Employees E on E.EmployeeID = "
                  "T.EmployeeID and E.FullName = T.FullName"),
            kSampleProjectCount);
  // The personal user's open activities, for her In Tray: one due today, one later.
  EXPECT_EQ(SelectRows(Tables(),
                       "select A.ByWho, A.ByWhen, P.ProjectName from ProjectActivities A "
                       "join Users U on U.FullName = A.ByWho join Projects P on "
                       "P.ProjectId = A.ProjectID where A.Completed = FALSE order by "
                       "A.ByWhen"),
            (std::vector<std::string>{"Anna Berg|3/16/2026|Fleet Telematics",
                                      "Anna Berg|3/20/2026|Fleet Telematics"}));
  std::vector<std::string> names;
  for (const SampleProject& p : kSampleProjects) {
    names.push_back(std::string(kSampleAccountNames[p.account - 1]) + "|" + std::string(p.name) +
                    "|Project Ongoing");
  }
  // The sort works on the joined strings, the query on the separate columns. They agree only while
  // no account name here is the start of another: the bar sorts after letters and spaces, so "Abc
  // Ltd|" would come before "Abc|", while the query puts "Abc" first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(SelectRows(Tables(),
                       "select AccountName, ProjectName, Status from Projects order by "
                       "AccountName, ProjectName"),
            names);
}

// The demo's forecast: the personal user's plan of D's year sums to its target, and the items of
// that year carry their net values, months and percentages of the target.
TEST_F(SampleDataTest, ThePersonalUsersForecastAndPlanAreOfTheDaysYear) {
  // The first quarter is 20% of the annual total (119810 * 0.2 = 23962) and the last 30% (35943).
  EXPECT_EQ(SelectRows(Tables(),
                       "select Year, AnnualTotal, Qtr1Total, Qtr4Total, EnteredBy from "
                       "PlanInfo"),
            std::vector<std::string>{"2026|119810|23962|35943|Anna Berg"});
  // The plan lines of a year are selected by its first of January, which stands for the whole year
  // in the Date column.
  EXPECT_EQ(Count("select sum(Value) from PlanForecast where Date = '2026-01-01' and EnteredBy = "
                  "'Anna Berg'"),
            kSampleSalesTarget);
  std::vector<std::string> items =
      SelectRows(Tables(),
                 "select Month, NetSalesPrice, SalesCycle, Classification, PercentToPlan from "
                 "Forecast");
  // The query has no order by, so both sides are in plain string order. That makes the months
  // alphabetical, and of the two March items 2697 comes before 3000.
  std::sort(items.begin(), items.end());
  // The last column is the net price as a percentage of the annual total 119810, to the nearest
  // whole number: 4233 is 3.53% and gives 4, while 2697 is 2.25% and gives 2.
  EXPECT_EQ(items,
            (std::vector<std::string>{"Apr|8586|55|U|7", "Feb|8540.5|100|B|7", "Jan|4233|100|B|4",
                                      "Jun|5995|45|P|5", "Mar|2697|45|P|2", "Mar|3000|75|F|3",
                                      "May|980|0|L|1", "Nov|1674|75|F|1", "Sep|2080|20|P|2"}));
  // Matching the full count means that no forecast item falls outside 2026, belongs to another
  // user or is marked deleted.
  EXPECT_EQ(Count("select count(*) from Forecast where EnteredBy = 'Anna Berg' and Date >= "
                  "'2026-01-01' and Date <= '2026-12-31' and DeletedItem = FALSE"),
            kSampleForecastCount);
  // Each item's creation is in its history, at the stage it was made with.
  EXPECT_EQ(Count("select count(*) from DateTracker T join Forecast F on F.ForecastID = "
                  "T.ForecastID where T.NewItemCreated = TRUE"),
            kSampleForecastCount);
  // The two rows correspond to the two items with a SalesCycle of 100, those of January and
  // February.
  EXPECT_EQ(Count("select count(*) from DateTracker where At100 is not null"), 2);
}

TEST_F(SampleDataTest, AccountsFollowTheirRegionsAndOwners) {
  // The accounts of a user's regions, as the account provider selects them.
  const char* kUserAccounts =
      "Select count(*) from Accounts A JOIN Regions R On R.Region = A.Region Where R.UserName = ";
  EXPECT_EQ(Count(std::string(kUserAccounts) + "'Anna Berg'"), 26);   // North 13, South 13
  EXPECT_EQ(Count(std::string(kUserAccounts) + "'Maria Lind'"), 24);  // East 12, West 12
  EXPECT_EQ(Count(std::string(kUserAccounts) + "'Tomas Holm'"), 50);
  EXPECT_EQ(
      Count(std::string(kUserAccounts) + "'Daniel Frost' AND RecordState <> 'Deleted Record'"),
      24);  // South 13 and East 12, less the soft-deleted account of the South
  // The first account and its number, made by the key rule.
  EXPECT_EQ(SelectRows(Tables(),
                       "select AccountNo, Region, DorvikName, Country from Accounts "
                       "where AccountName = 'Abbotsford Engineering'"),
            std::vector<std::string>{"Anna Berg" +
                                     FloatToStr(kDay - 99 + 0.375, InvariantFormatSettings()) +
                                     "|North|Anna Berg|England"});
  // Each account's DorvikName is its region's owner, who is an employee.
  EXPECT_EQ(Count("select count(*) from Accounts A join Regions R on R.Region = A.Region "
                  "and R.UserName = A.DorvikName"),
            kSampleAccountCount);
  EXPECT_EQ(Count("select count(*) from Accounts A join Employees E on E.FullName = A.DorvikName"),
            kSampleAccountCount);
  // Masters and subsidiaries.
  EXPECT_EQ(Count("select count(*) from Accounts where MasterAccountNo = AccountNo and "
                  "MasterAccountYN = TRUE and SubsidaryYN = FALSE"),
            kSampleAccountCount - 2);
  EXPECT_EQ(SelectRows(Tables(),
                       "select S.AccountName from Accounts S join Accounts M on "
                       "M.AccountNo = S.MasterAccountNo where S.SubsidaryYN = TRUE "
                       "and M.AccountName = 'Abbotsford Engineering' order by "
                       "S.AccountName"),
            (std::vector<std::string>{"Abbotsford Castings", "Abbotsford Tooling"}));
  // SelectValue reads one value, so this expects a single inactive account. The constant is a
  // position counted from 1.
  EXPECT_EQ(SelectValue(Tables(), "select AccountName from Accounts where InActive = TRUE"),
            std::string(kSampleAccountNames[kSampleInActiveAccount - 1]));
  EXPECT_EQ(SelectValue(Tables(),
                        "select AccountName from Accounts where RecordState = 'Deleted Record'"),
            std::string(kSampleAccountNames[kSampleDeletedAccount - 1]));
  // The account search the benchmark and the window make: a name prefix.
  EXPECT_EQ(Count("Select count(*) from Accounts where AccountName like 'Abbotsford%'"), 3);
}

TEST_F(SampleDataTest, ContactsBelongToTheirAccounts) {
  EXPECT_EQ(Count("select count(*) from Contacts C join Accounts A on A.AccountNo = C.AccountNo "
                  "and A.AccountName = C.AccountName"),
            kSampleContactCount);
  EXPECT_EQ(Count("select count(*) from Contacts where FullName = FirstName || ' ' || Surname"),
            kSampleContactCount);
  // Soft-deleting an account takes its contacts along: the deleted contacts that belong to a
  // deleted account number exactly one account's share.
  EXPECT_EQ(Count("select count(*) from Contacts C join Accounts A on A.AccountNo = C.AccountNo "
                  "where C.RecordState = 'Deleted Record' and A.RecordState = 'Deleted Record'"),
            kSampleContactsPerAccount);
  // Contact numbers must be unique, since the joins on ContactNo in the other tests would
  // otherwise count rows twice. The cast keeps the comparison with size() unsigned on both sides.
  EXPECT_EQ(SelectRows(Tables(), "select distinct ContactNo from Contacts").size(),
            static_cast<size_t>(kSampleContactCount));
}

TEST_F(SampleDataTest, SalutationsSuitTheFirstNames) {
  std::string women;
  for (std::string_view name :
       {"Alice", "Clare", "Emma", "Grace", "Isla", "Kate", "Megan", "Olive", "Rosa", "Tara"}) {
    // Builds a quoted list for the SQL in clause, 'Alice', 'Clare' and so on, with the comma
    // before each name but the first. Names go in unescaped, so they must not contain an
    // apostrophe.
    women += (women.empty() ? "'" : ", '") + std::string(name) + "'";
  }
  EXPECT_EQ(Count("select count(*) from Contacts where Salutation = 'Mr' and FirstName in (" +
                  women + ")"),
            0);
  EXPECT_EQ(Count("select count(*) from Contacts where Salutation in ('Mrs', 'Ms') and FirstName "
                  "not in (" +
                  women + ")"),
            0);
  // The two checks above expect zero and would also pass if no contact had such a salutation.
  // These make sure that both kinds occur.
  EXPECT_GT(Count("select count(*) from Contacts where Salutation = 'Mr'"), 0);
  EXPECT_GT(Count("select count(*) from Contacts where Salutation in ('Mrs', 'Ms')"), 0);
}

TEST_F(SampleDataTest, EveryOtherModuleHasThePersonalUsersRowsOnHerAccountsContacts) {
  struct Case {
    const char* table;
    const char* contact;
    int rows;
  };
  // The contact column is part of the case because Opportunities calls it KeyContactNo.
  const Case cases[] = {
      {"Opportunities", "KeyContactNo", static_cast<int>(kSampleOpportunities.size())},
      {"SmallProjects", "ContactNo", static_cast<int>(kSampleSmallProjects.size())},
      {"VisitReport", "ContactNo", static_cast<int>(kSampleVisits.size())},
      {"EMailHistory", "ContactNo", static_cast<int>(kSampleEMails.size())},
  };
  for (const Case& c : cases) {
    // A row counts only if its contact belongs to the same account as the row, that account is in
    // the North region and Anna Berg entered it. One row that breaks any of these makes the count
    // fall short.
    EXPECT_EQ(Count(std::string("select count(*) from ") + c.table +
                    " X join Contacts C on "
                    "C.ContactNo = X." +
                    c.contact +
                    " and C.AccountNo = X.AccountNo join "
                    "Accounts A on A.AccountNo = X.AccountNo and A.Region = 'North' where "
                    "X.EnteredBy = 'Anna Berg'"),
              c.rows)
        << c.table;
  }
  EXPECT_EQ(SelectRows(Tables(), "select Status from EMailHistory order by Status"),
            (std::vector<std::string>{"Incoming", "Outgoing"}));
  EXPECT_EQ(
      Count("select count(*) from ActivityLog L join Contacts C on C.ContactNo = L.ContactNo"),
      static_cast<int>(kSampleActivityNotes.size()));
  EXPECT_EQ(Count("select count(*) from CampaignDetails D join Campaigns G on G.CampaignID = "
                  "D.CampaignID join Contacts C on C.ContactNo = D.ContactNo and C.AccountNo = "
                  "D.AccountNo"),
            static_cast<int>(kSampleCampaignAccounts.size()));
  // The Search Engine's categories and the report dictionary's tables.
  EXPECT_EQ(Count("select count(*) from TableDefs where TableType = 'Visible'"),
            static_cast<int>(kSampleSearchCategories.size()));
  // Each report field is selectable, but a custom field only when it is visible, so hidden ones
  // are left out of the expected number. CustomFieldCaptionsAgreeAcrossTheDefinitionTables checks
  // the same flag field by field.
  EXPECT_EQ(
      Count("select count(*) from ddReportFieldNames F join DDReportTables T on "
            "T.TableName = F.TableName where F.Selectable = TRUE"),
      static_cast<int>(kSampleReportFields.size()) +
          static_cast<int>(std::count_if(kSampleCustomFields.begin(), kSampleCustomFields.end(),
                                         [](const SampleCustomField& f) { return f.visible; })));
  // The stage and class texts fill the forecast's one text row.
  EXPECT_EQ(SelectRows(Tables(), "select ForecastTextID, BBooked from ForecastText"),
            std::vector<std::string>{"1|B - Booked: the order is in."});
  // The demo's templates.
  EXPECT_TRUE(std::filesystem::exists(*folder_ / kSampleMeetingTemplate));
  // Reads the installed document back and counts its merge fields, so adding or removing one in
  // the visit template means changing the 19.
  EXPECT_EQ(TDocxDocument::FromFile(*folder_ / kSampleVisitTemplate).MergeFields().size(), 19u);
}

TEST_F(SampleDataTest, DiaryToDoAndPickListsAreEachUsersOwn) {
  for (std::string_view user : kSampleUsers) {
    const std::string name(user);
    SCOPED_TRACE(name);
    // The diary and to-do queries of the client and the server.
    EXPECT_EQ(
        Count("select count(*) from Diary where UserName = '" + name + "' AND StartDate >= '" +
              marl::DateToSqlStr(kDay - 365) + "' AND RecordState <> 'Deleted Record'"),
        3);
    // The reminder ID starts with the user's name. The prefix match works as long as no user name
    // is the start of another.
    EXPECT_EQ(Count("select count(*) from Diary where ReminderID like '" + name + "%'"), 3);
    // Open items only: the completed and declined samples do not count towards the two.
    EXPECT_EQ(Count("Select count(*) from ToDo where Completed <> TRUE And Declined <> TRUE And "
                    "SendTo = '" +
                    name + "' AND RecordState <> 'Deleted Record'"),
              2);
  }
  EXPECT_EQ(Count("select count(*) from ToDo where Declined = TRUE And CreatedBy = 'Anna Berg'"),
            1);
  // An item someone else sent to Anna Berg that she has not yet received. Items she created for
  // herself are excluded by the last condition.
  EXPECT_EQ(Count("select count(*) from ToDo where Completed <> TRUE And Declined <> TRUE And "
                  "Received <> TRUE And SendTo = 'Anna Berg' And CreatedBy <> 'Anna Berg'"),
            1);
  EXPECT_EQ(SelectRows(Tables(),
                       "select Value from Picklist where ScreenName = 'Accounts' and "
                       "PickListName = 'pckRegion' order by Value"),
            (std::vector<std::string>{"East", "North", "South", "West"}));
  // Each account's market must be in the pick list exactly once: a missing value lowers the count
  // and a repeated one raises it.
  EXPECT_EQ(Count("select count(*) from Accounts A join Picklist P on P.Value = A.Market and "
                  "P.PickListName = 'pckMarket'"),
            kSampleAccountCount);
  EXPECT_EQ(Count("select count(*) from Products P join ProductGroups G on G.GroupName = "
                  "P.GroupRef"),
            kSampleProductCount);
}

TEST_F(SampleDataTest, AccountSearchCaptionsNameRealAccountFields) {
  for (const SampleFieldDef& def : kSampleAccountSearchFields) {
    SCOPED_TRACE(std::string(def.caption));
    // Expecting exactly one row also means that a caption is not used twice among the fields of
    // Accounts; otherwise it would not identify a field.
    EXPECT_EQ(SelectRows(Tables(),
                         "select FieldName from FieldDefs where TableName = 'Accounts' "
                         "and FieldCaption = '" +
                             std::string(def.caption) + "'"),
              (std::vector<std::string>{std::string(def.field_name)}));
    // The field exists with that size, so that a search by it names a real column.
    marl::TMarlTable accounts;
    // The table is opened directly, not through a query, so its name includes the folder. Name and
    // read-only mode are set before Open, as they determine how it opens.
    accounts.SetTableName(Tables() + "/Accounts");
    accounts.SetReadOnly(true);
    accounts.Open();
    EXPECT_EQ(accounts.FieldByName(std::string(def.field_name)).Size(), def.size);
  }
}

// The custom fields carry one caption everywhere: the editor and the account window read
// CustomDefs, searches FieldDefs, reports the dictionary.
TEST_F(SampleDataTest, CustomFieldCaptionsAgreeAcrossTheDefinitionTables) {
  for (const SampleCustomField& custom : kSampleCustomFields) {
    SCOPED_TRACE(std::string(custom.field_name));
    // The three definition tables share the TableName and FieldName columns, so one clause serves
    // all the queries below.
    const std::string where =
        " where TableName = 'Accounts' and FieldName = '" + std::string(custom.field_name) + "'";
    const std::string caption(custom.caption);
    // This is the text SelectRows gives for a boolean column, unlike the TRUE and FALSE written in
    // the SQL.
    const std::string visible = custom.visible ? "True" : "False";
    EXPECT_EQ(SelectRows(Tables(), "select FieldCaption, Visible from CustomDefs" + where),
              (std::vector<std::string>{caption + "|" + visible}));
    EXPECT_EQ(SelectRows(Tables(), "select FieldCaption from FieldDefs" + where),
              (std::vector<std::string>{caption}));
    // Visibility decides all three flags together, so a hidden custom field stays in the report
    // dictionary but can be neither selected, searched nor sorted by.
    EXPECT_EQ(SelectRows(Tables(),
                         "select FieldAlias, Selectable, Searchable, Sortable from "
                         "ddReportFieldNames" +
                             where),
              (std::vector<std::string>{caption + "|" + visible + "|" + visible + "|" + visible}));
  }
}

TEST_F(SampleDataTest, TheSameDayGivesTheSameData) {
  ScratchFolder other;
  SetupOptions options;
  options.sample_data = true;
  options.sample_day = kDay;
  MakeProgramFolder(other.path(), options);
  // The queries have no order by, so the order of the rows must be the same as well as their
  // values. Two empty tables would also compare equal; the row counts in the first test rule that
  // out for the suite's folder.
  for (const char* table : {"Accounts", "Contacts", "Diary", "ToDo", "Employees", "Picklist"}) {
    const std::string sql = std::string("select * from ") + table;
    EXPECT_EQ(SelectRows(other / kTableFolder, sql), SelectRows(Tables(), sql)) << table;
  }
}

}  // namespace
}  // namespace dorvik::setup

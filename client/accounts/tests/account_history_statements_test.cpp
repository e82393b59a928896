// The history statements, scope to exact text: the texts servers have always been sent, with
// their doubled blanks and spellings, for each tab's cases.
#include "client/accounts/history/account_history_statements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

using Builder = std::function<std::string(const HistoryScope&)>;

// Pairs a scope with the complete statement expected for it. The comparison is by character, so a
// changed blank, keyword case or order of conditions fails even if a server would treat both texts
// alike.
struct StatementCase {
  const char* name;
  Builder build;
  HistoryScope scope;
  // Empty where the builder has nothing to send for the scope.
  std::string expected;
};

// A search by account with no contact and no employee. The other fields keep their defaults, which
// the cases rely on: to-do's are pending only, and the lost, won and outstanding filters are off.
HistoryScope Account(std::string account, bool subsidiaries = false) {
  HistoryScope s;
  s.account_no = std::move(account);
  s.include_subsidiaries = subsidiaries;
  return s;
}
// A search by contact. By default the employee is ignored; a case that wants both passes false for
// alone.
HistoryScope Contact(std::string contact, std::string employee = "", bool alone = true) {
  HistoryScope s;
  // The account is set too, as it would be for a contact chosen within an account. Most contact
  // statements must leave it out and test the contact alone, while project activities have no
  // contact of their own and use this account instead.
  s.account_no = "A1";
  s.contact_no = std::move(contact);
  s.employee_name = std::move(employee);
  s.alone = alone;
  return s;
}
// A search by employee. With alone set the account has no effect, even when given; with alone off
// and an account present, both conditions are combined. With alone off but no account, the
// activity statement falls back to the form for the employee alone.
HistoryScope Employee(std::string employee, std::string account = "", bool alone = true,
                      bool subsidiaries = false) {
  HistoryScope s;
  s.employee_name = std::move(employee);
  s.account_no = std::move(account);
  s.alone = alone;
  s.include_subsidiaries = subsidiaries;
  return s;
}
// Changes a copy of a scope within an expression, for the settings that the three helpers above
// don't take.
template <typename F>
HistoryScope With(HistoryScope s, F change) {
  change(s);
  return s;
}

// Ends in a blank, so the activity cases go on directly with their join. The heads from here to
// kMail don't all end alike, and the cases supply the missing blank where there is none; a blank
// added or removed here breaks every case built on the constant.
const std::string kAL =
    "Select AL.ActivityLogID,AL.Date,AL.EnteredBy,AL.Reference,AL.ShortNote,A.AccountName,"
    "C.FullName from ActivityLog AL ";
// Stops right after the table name, because the subsidiaries form adds the alias T and a join
// there, while the plain form goes straight on to its Where.
const std::string kToDo =
    "Select ToDoId,DateEntered,Completed,CreatedBy,ActionType,Reference,SendTo,AccountName From "
    "ToDo";
// Also open at the end: the subsidiaries form continues with the alias Q and then needs Q. before
// RecordState and EnteredBy.
const std::string kQuotes =
    "Select QuoteNo,Date,EnteredBy,QuoteTitle,Reference,AccountNo,AccountName From Quotations";
// The subsidiaries form appends the alias P here, in the same way as for quotes.
const std::string kProjects =
    "Select ProjectID,StartDate,EnteredBy,ProjectName,Status,AccountNo,AccountName From Projects";
// Activities hold no account number, so the project is joined from the start and P.AccountNo is
// what gets tested. The trailing blank meets the leading blank of " Where" in the cases, and the
// doubled blank is part of the exact text.
const std::string kPA =
    "Select PA.ActivityID,P.AccountNo,PA.DateEntered,PA.ByWho,PA.ByWhen,PA.ProjectName,"
    "PA.Description,P.AccountName From ProjectActivities PA Join Projects P On PA.ProjectID = "
    "P.ProjectID ";
// The opportunity's id is among the selected columns, so Distinct doesn't merge two opportunities
// that agree in date, product, price and account.
const std::string kOpp =
    "Select Distinct O.LastVisit,O.MainProductInterestDes,O.QuotedPriceValue,O.AccountName,"
    "O.OpportunityID From Opportunities O";
// Shared by the sent and the received list, which differ only in the Status they ask for. It stops
// before From, so the cases bring that part themselves.
const std::string kMail =
    "Select EMailID,DateCreated,TimeCreated,EnteredBy,Subject,AccountName,ContactName";
// The quotes belong to the constant, so it can be joined into a statement as a finished literal.
// The text is the one stored in RecordState for soft-deleted rows.
const std::string kDR = "'Deleted Record'";

// Builds the whole table on each call, after the constants above have been set up. The cases are
// grouped by tab; within a tab they go through account, contact, employee alone and employee
// combined as far as the forms differ.
std::vector<StatementCase> Cases() {
  // Differences between tabs are deliberate parts of the expected texts. To-do's test CreatedBy
  // where quotes test EnteredBy, projects test MainContactNo, and project activities test ByWho.
  // The account form of campaigns gives the same statement with subsidiaries switched on as
  // without them. When changing a builder, compare its group here before assuming that a rule of
  // one tab holds for another.
  return {
      // ---- Activity Log
      {"activity account", BuildActivityLogHistorySql, Account("A1"),
       kAL +
           "Join Contacts C on AL.ContactNo = C.ContactNo Join Accounts A on C.AccountNo = "
           "A.AccountNo Where A.AccountNo = 'A1' AND AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity account subsidiaries", BuildActivityLogHistorySql, Account("A1", true),
       kAL +
           "Join Contacts C on AL.ContactNo = C.ContactNo Join Accounts A on C.AccountNo = "
           "A.AccountNo Where A.MasterAccountNo = 'A1' AND AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity contact with employee", BuildActivityLogHistorySql, Contact("C1", "Ann Bo", false),
       kAL +
           "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where AL.ContactNo = 'C1' And AL.EnteredBy = 'Ann Bo' AND "
           "AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity contact, alone ignores the employee", BuildActivityLogHistorySql,
       Contact("C1", "Ann Bo", true),
       kAL +
           "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where AL.ContactNo = 'C1' AND AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity employee alone", BuildActivityLogHistorySql, Employee("Ann Bo"),
       kAL +
           "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where AL.EnteredBy = 'Ann Bo' AND AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity employee without account is the alone form", BuildActivityLogHistorySql,
       Employee("Ann Bo", "", false),
       kAL +
           "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where AL.EnteredBy = 'Ann Bo' AND AL.RecordState <> " +
           kDR + " Order By AL.Date Descending"},
      {"activity employee combined subsidiaries", BuildActivityLogHistorySql,
       Employee("Ann Bo", "A1", false, true),
       kAL +
           "Join Contacts C on AL.ContactNo = C.ContactNo Join Accounts A on C.AccountNo = "
           "A.AccountNo Where A.MasterAccountNo = 'A1' AND AL.RecordState <> " +
           kDR + "  AND AL.EnteredBy = 'Ann Bo' AND AL.RecordState <> " + kDR +
           "Order By AL.Date Descending"},
      {"activity employee combined, one contact", BuildActivityLogHistorySql,
       With(Employee("Ann Bo", "A1", false), [](HistoryScope& s) { s.contact_list = {"c1"}; }),
       kAL +
           "Join Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where AL.ContactNo = 'c1' AND AL.RecordState <> " +
           kDR + "  AND AL.EnteredBy = 'Ann Bo' AND AL.RecordState <> " + kDR +
           "Order By AL.Date Descending"},
      {"activity employee combined, three contacts last to first", BuildActivityLogHistorySql,
       With(Employee("Ann Bo", "A1", false),
            [](HistoryScope& s) {
              // The list is walked from its end, so c1, c2, c3 come out as c3, c2, c1, joined by
              // OR inside parentheses with a blank before the closing one. The parentheses keep
              // the conditions after them applying to all three contacts, since AND binds tighter
              // than OR. A single contact gets no parentheses, and with an empty list and no
              // subsidiaries the statement is empty.
              s.contact_list = {"c1", "c2", "c3"};
            }),
       kAL +
           "Join Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
           "A.AccountNo Where (AL.ContactNo = 'c3' OR AL.ContactNo = 'c2' OR AL.ContactNo = "
           "'c1' ) AND AL.RecordState <> " +
           kDR + "  AND AL.EnteredBy = 'Ann Bo' AND AL.RecordState <> " + kDR +
           "Order By AL.Date Descending"},
      {"activity employee combined, no contacts: nothing to send", BuildActivityLogHistorySql,
       Employee("Ann Bo", "A1", false), ""},
      // ---- To Do's
      {"todo account pending", BuildToDoHistorySql, Account("A1"),
       kToDo + " Where AccountNo = 'A1' AND RecordState <> " + kDR +
           " AND Completed <> TRUE Order By DateEntered Descending"},
      {"todo account subsidiaries completed", BuildToDoHistorySql,
       With(Account("A1", true),
            [](HistoryScope& s) { s.todo_status = THistoryToDoStatus::kCompleted; }),
       kToDo +
           " T Join Accounts A On T.AccountNo = A.AccountNo  Where A.MasterAccountNo = 'A1' "
           "AND T.RecordState <> " +
           kDR +
           " AND T.Completed = TRUE Order By DateEntered "
           "Descending"},
      {"todo contact with employee, all", BuildToDoHistorySql,
       With(Contact("C1", "Ann Bo", false),
            [](HistoryScope& s) { s.todo_status = THistoryToDoStatus::kAll; }),
       kToDo + " Where ContactNo = 'C1' AND CreatedBy = 'Ann Bo' AND RecordState <> " + kDR +
           " Order By DateEntered Descending"},
      {"todo employee alone", BuildToDoHistorySql, Employee("Ann Bo"),
       kToDo + " Where CreatedBy = 'Ann Bo' AND RecordState <> " + kDR +
           " AND Completed <> TRUE Order By DateEntered Descending"},
      {"todo employee combined", BuildToDoHistorySql, Employee("Ann Bo", "A1", false),
       kToDo + " Where CreatedBy = 'Ann Bo' AND AccountNo = 'A1' AND RecordState <> " + kDR +
           " AND Completed <> TRUE Order By DateEntered Descending"},
      {"todo employee combined subsidiaries", BuildToDoHistorySql,
       Employee("Ann Bo", "A1", false, true),
       kToDo +
           " T Join Accounts A On T.AccountNo = A.AccountNo  Where A.MasterAccountNo = 'A1' "
           "AND CreatedBy = 'Ann Bo' AND T.RecordState <> " +
           kDR + " AND T.Completed <> TRUE Order By DateEntered Descending"},
      // ---- Quotes
      {"quotes account O'Neil", BuildQuoteHistorySql, Account("O'Neil"),
       kQuotes + " Where AccountNo = 'O''Neil' AND RecordState <> " + kDR +
           " Order By Date Descending"},
      {"quotes account subsidiaries", BuildQuoteHistorySql, Account("A1", true),
       kQuotes +
           " Q JOIN Accounts A On Q.AccountNo = A.AccountNo  Where A.MasterAccountNo = 'A1' "
           "AND Q.RecordState <> " +
           kDR + " Order By Date Descending"},
      {"quotes contact", BuildQuoteHistorySql, Contact("C1", "Ann Bo", false),
       kQuotes + " Where ContactNo = 'C1' AND EnteredBy = 'Ann Bo' AND RecordState <> " + kDR +
           " Order By Date Descending"},
      {"quotes employee alone", BuildQuoteHistorySql, Employee("Ann Bo", "A1", true),
       kQuotes + " Where EnteredBy = 'Ann Bo' AND RecordState <> " + kDR +
           " Order By Date Descending"},
      {"quotes employee combined", BuildQuoteHistorySql, Employee("Ann Bo", "A1", false),
       kQuotes + " Where AccountNo = 'A1' AND EnteredBy = 'Ann Bo' AND RecordState <> " + kDR +
           " Order By Date Descending"},
      {"quotes combined with subsidiaries", BuildQuoteHistorySql,
       Employee("Ann Bo", "A1", false, true),
       kQuotes +
           " Q JOIN Accounts A On Q.AccountNo = A.AccountNo  Where A.MasterAccountNo = 'A1' "
           "AND Q.EnteredBy = 'Ann Bo' AND Q.RecordState <> " +
           kDR + " Order By Date Descending"},
      // ---- Projects
      {"projects contact tests the main contact", BuildProjectHistorySql, Contact("C1"),
       kProjects + " Where MainContactNo = 'C1' AND RecordState <> " + kDR +
           " Order By StartDate Descending"},
      {"projects combined with subsidiaries", BuildProjectHistorySql,
       Employee("Ann Bo", "A1", false, true),
       kProjects +
           " P Join Accounts A On P.AccountNo = A.AccountNo  Where A.MasterAccountNo = "
           "'A1' AND P.EnteredBy = 'Ann Bo' AND P.RecordState <> " +
           kDR + " Order By StartDate Descending"},
      // ---- Project Activities
      {"activities account", BuildProjectActivityHistorySql, Account("A1"),
       kPA + " Where P.AccountNo = 'A1' AND PA.RecordState <> " + kDR +
           " Order By PA.ByWhen Descending"},
      {"activities contact is the account's, with employee", BuildProjectActivityHistorySql,
       Contact("C1", "Ann Bo", false),
       kPA + " Where P.AccountNo = 'A1' AND PA.ByWho = 'Ann Bo' AND PA.RecordState <> " + kDR +
           " Order By PA.ByWhen Descending"},
      {"activities combined subsidiaries outstanding", BuildProjectActivityHistorySql,
       With(Employee("Ann Bo", "A1", false, true),
            [](HistoryScope& s) {
              // Outstanding adds two conditions: due before today and not completed. This case
              // joins them to the subsidiaries form, which tests P.RecordState, whereas the plain
              // account form tests PA.RecordState.
              s.outstanding_only = true;
              // A fixed day keeps the expected text independent of when the test runs. It has to
              // appear in the statement as '2026-12-15', year first, and the comparison is a
              // strict less-than, so an activity due on that day isn't outstanding yet.
              s.today = EncodeDate(2026, 12, 15);
            }),
       kPA +
           " Join Accounts A On P.AccountNo = A.AccountNo  Where A.MasterAccountNo = 'A1' AND "
           "PA.ByWho = 'Ann Bo' AND P.RecordState <> " +
           kDR +
           " AND PA.ByWhen < '2026-12-15' AND Completed <> TRUE  Order By PA.ByWhen Descending"},
      {"activities employee alone", BuildProjectActivityHistorySql, Employee("Ann Bo"),
       kPA + " Where PA.ByWho = 'Ann Bo' AND PA.RecordState <> " + kDR +
           " Order By PA.ByWhen Descending"},
      // ---- Campaigns: no soft-delete test, no subsidiaries
      {"campaigns account", BuildCampaignHistorySql, Account("A1", true),
       "Select Distinct C.Date,C.EnteredBy,C.Type,C.Name,C.CampaignID From Campaigns C Join "
       "CampaignDetails CD On C.CampaignID = CD.CampaignID Where CD.AccountNo = 'A1' Order By "
       "C.Date Descending"},
      {"campaigns contact", BuildCampaignHistorySql, Contact("C1", "Ann Bo", false),
       "Select C.Date,C.EnteredBy,C.Type,C.Name,C.CampaignID from Campaigns C Join "
       "CampaignDetails CD On C.CampaignID = CD.CampaignID Where CD.ContactNo = 'C1' And "
       "C.EnteredBy = 'Ann Bo' Order By Date Descending"},
      {"campaigns employee alone", BuildCampaignHistorySql, Employee("Ann Bo"),
       "Select Date,EnteredBy,Type,Name,CampaignID from Campaigns Where EnteredBy = 'Ann Bo' "
       "Order By Date Descending"},
      {"campaigns employee combined", BuildCampaignHistorySql, Employee("Ann Bo", "A1", false),
       "Select Distinct C.Date,C.EnteredBy,C.Type,C.Name,C.CampaignID From Campaigns C Join "
       "CampaignDetails CD On C.CampaignID = CD.CampaignID Where CD.AccountNo = 'A1' AND "
       "EnteredBy = 'Ann Bo' Order By Date Descending"},
      // ---- Opportunities
      {"opportunities account lost only", BuildOpportunityHistorySql,
       With(Account("A1"), [](HistoryScope& s) { s.lost_only = true; }),
       kOpp + " Where O.AccountNo = 'A1' And O.RecordState <> " + kDR +
           " And O.LostOpportunity = TRUE Order By O.LastVisit Descending"},
      {"opportunities contact won only with employee", BuildOpportunityHistorySql,
       With(Contact("C1", "Ann Bo", false), [](HistoryScope& s) { s.won_only = true; }),
       kOpp + " Where O.KeyContactNo = 'C1' And O.RecordState <> " + kDR +
           " And O.WonOpportunity = TRUE And O.EnteredBy = 'Ann Bo' Order By O.LastVisit "
           "Descending"},
      {"opportunities employee combined", BuildOpportunityHistorySql,
       Employee("Ann Bo", "A1", false),
       kOpp + " Where O.AccountNo = 'A1' AND O.EnteredBy = 'Ann Bo' And O.RecordState <> " + kDR +
           " Order By O.LastVisit Descending"},
      // ---- E-mails
      {"sent account", BuildSentEmailHistorySql, Account("A1"),
       kMail +
           " From EMailHistory Where AccountNo = 'A1' And Status = 'Outgoing' And "
           "RecordState <> " +
           kDR + " Order By DateCreated Descending ,TimeCreated Descending"},
      {"received contact with employee", BuildReceivedEmailHistorySql,
       Contact("C1", "Ann Bo", false),
       kMail +
           " From EMailHistory Where ContactNo = 'C1' And Status = 'Incoming' And "
           "RecordState <> " +
           kDR +
           " And EnteredBy = 'Ann Bo' Order By DateCreated Descending ,TimeCreated Descending"},
      {"sent employee combined", BuildSentEmailHistorySql, Employee("Ann Bo", "A1", false),
       kMail +
           " From EMailHistory Where AccountNo = 'A1' AND EnteredBy = 'Ann Bo' And Status = "
           "'Outgoing' And RecordState <> " +
           kDR + " Order By DateCreated Descending ,TimeCreated Descending"},
      // ---- Word documents and visit reports
      {"word docs employee alone", BuildWordDocHistorySql, Employee("Ann Bo"),
       "Select ContactDocID,AccountNo,ContactNo,Title,Date,EnteredBy,FileName,AccountName,"
       "ContactName From ContactDocs Where EnteredBy = 'Ann Bo' And RecordState <> " +
           kDR + " Order By Date Descending"},
      {"visit reports contact", BuildVisitReportHistorySql, Contact("C1", "Ann Bo", false),
       "Select VisitID,AccountNo,ContactNo,DateEntered,Title,EnteredBy,AccountName,ContactName "
       "From VisitReport Where ContactNo = 'C1' And RecordState <> " +
           kDR + " And EnteredBy = 'Ann Bo' Order By DateEntered Descending"},
      {"visit reports employee combined", BuildVisitReportHistorySql,
       Employee("Ann Bo", "A1", false),
       "Select VisitID,AccountNo,ContactNo,DateEntered,Title,EnteredBy,AccountName,ContactName "
       "From VisitReport Where AccountNo = 'A1' AND EnteredBy = 'Ann Bo' And RecordState <> " +
           kDR + " Order By DateEntered Descending"},
  };
}

// Needs no server, since the builders only turn a scope into text. Whether a server accepts the
// statements and finds the right rows is left to the tests that run them.
TEST(AccountHistoryStatements, EachCaseGivesItsExactText) {
  for (const StatementCase& c : Cases()) {
    // EXPECT goes on after a mismatch, so one run lists each case that changed, by name.
    EXPECT_EQ(c.build(c.scope), c.expected) << c.name;
  }
}

// Guards the case where an employee search is switched on but no name has been chosen. A condition
// on an empty name would hide the account's rows, so the builders must leave it out.
TEST(AccountHistoryStatements, AccountStatementNeverCarriesAnEmployeeCondition) {
  HistoryScope s = Account("A1");
  // Turned off explicitly so that the missing employee name is the one reason left for omitting
  // the condition.
  s.alone = false;  // no employee chosen: no empty-name test either
  // The three builders cover both column names for the employee: to-do's use CreatedBy, quotes and
  // e-mails use EnteredBy. Naming the Builder type makes the list elements one type that the loop
  // can go over.
  for (const Builder& build : {Builder(BuildToDoHistorySql), Builder(BuildQuoteHistorySql),
                               Builder(BuildSentEmailHistorySql)}) {
    // The search text includes the equals sign because the column names also stand in the select
    // lists: "EnteredBy," there is expected, while "EnteredBy =" would be a condition. npos means
    // that the text doesn't occur.
    EXPECT_EQ(build(s).find("EnteredBy ="), std::string::npos);
    EXPECT_EQ(build(s).find("CreatedBy ="), std::string::npos);
  }
}

// Every value in the statements passes into the text as a literal, so q has to add the outer
// quotes and double the inner ones. The cases go from no inner quote to several.
TEST(AccountHistoryStatements, QuoteDoublesEveryInnerQuote) {
  // No text still gives a complete literal of two quotes, so a statement built with it stays well
  // formed.
  EXPECT_EQ(q(""), "''");
  EXPECT_EQ(q("O'Neil"), "'O''Neil'");
  // Two inner quotes become four, and the outer pair makes six.
  EXPECT_EQ(q("''"), "''''''");
  // The four inner quotes become eight, so the whole input stays one literal and its OR remains
  // text instead of becoming a condition of the statement.
  EXPECT_EQ(q("a' OR '1'='1"), "'a'' OR ''1''=''1'");
}

}  // namespace
}  // namespace dorvik

// The history statements run by the local server over rows of every kind, and the e-mail log
// writing through the data module.
#include <filesystem>
#include <fstream>

#include "client/accounts/history/account_history_statements.h"
#include "client/accounts/mail/email_log.h"
#include "client/accounts/tests/account_history_fixture.h"

namespace dorvik {
namespace {

using Keys = std::vector<std::string>;
using Builder = std::string (*)(const HistoryScope&);

// One search: a statement builder, the scope given to it and the rows the server should return.
// Order counts as well as content, so a case also checks the sort.
struct ServerCase {
  const char* name;
  Builder build;
  HistoryScope scope;
  // For campaigns and opportunities the first column is a date and not a key, so CA1 is expected
  // as 3/13/2026 and CA2 as 3/12/2026.
  Keys expected;  // the first column of the rows, in the order given
};

// Sets the fields most cases vary; anything else keeps its default, such as the pending-only
// status of the to-do list, and is changed through With. With alone set, an employee is searched
// for by himself; without it, the employee narrows the account or contact.
HistoryScope Scope(std::string account, std::string contact, std::string employee, bool alone,
                   bool subsidiaries = false) {
  HistoryScope s;
  s.account_no = std::move(account);
  s.contact_no = std::move(contact);
  s.employee_name = std::move(employee);
  s.alone = alone;
  s.include_subsidiaries = subsidiaries;
  // The same day the fixture's rows are dated from. A later day would make PA2, due on 2026-03-14,
  // overdue and add it to the outstanding activities.
  s.today = EncodeDate(2026, 3, 14);
  return s;
}
// Takes the scope by value, so the change applies to a copy and the result can stand directly in
// the table of cases.
template <typename F>
HistoryScope With(HistoryScope s, F change) {
  change(s);
  return s;
}

// Starts the client once and runs every case against the same rows, which works because the cases
// only read. It complements the exact-text tests: here the server has to accept each statement and
// return the right rows.
TEST_F(AccountHistoryTest, EveryStatementRunsAndGivesItsRows) {
  StartWithHistory();
  // The lambdas below capture this by reference; With calls them at once, while it is still in
  // scope.
  const THistoryToDoStatus all = THistoryToDoStatus::kAll;
  const std::vector<ServerCase> cases = {
      {"activity account", BuildActivityLogHistorySql, Scope("M1", "", "", true), {"AL1", "AL3"}},
      {"activity subsidiaries: a master points at itself",
       BuildActivityLogHistorySql,
       Scope("M1", "", "", true, true),
       {"AL1", "AL2", "AL3"}},
      {"activity contact", BuildActivityLogHistorySql, Scope("M1", "CM1", "", true), {"AL1"}},
      {"activity employee alone",
       BuildActivityLogHistorySql,
       Scope("", "", "Ann Bo", true),
       {"AL1", "AL3", "AL4"}},
      {"activity employee combined over the contact list",
       BuildActivityLogHistorySql,
       With(Scope("M1", "", "Ann Bo", false),
            [](HistoryScope& s) {
              // A combined employee search for activities goes over the listed contacts, since
              // activity rows have no account number. Both contacts of M1 are given, which finds
              // AL1 under CM1 and AL3 under CM2.
              s.contact_list = {"CM1", "CM2"};
            }),
       {"AL1", "AL3"}},
      {"activity employee combined with subsidiaries",
       BuildActivityLogHistorySql,
       Scope("M1", "", "Ada Lovelace", false, true),
       {"AL2"}},
      {"todo account pending", BuildToDoHistorySql, Scope("M1", "", "", true), {"T1"}},
      {"todo account all",
       BuildToDoHistorySql,
       With(Scope("M1", "", "", true), [&](HistoryScope& s) { s.todo_status = all; }),
       {"T1", "T2"}},
      {"todo subsidiaries",
       BuildToDoHistorySql,
       With(Scope("M1", "", "", true, true), [&](HistoryScope& s) { s.todo_status = all; }),
       {"T3", "T1", "T2"}},
      {"todo completed",
       BuildToDoHistorySql,
       With(Scope("M1", "", "", true),
            [](HistoryScope& s) { s.todo_status = THistoryToDoStatus::kCompleted; }),
       {"T2"}},
      {"todo account O'Neil", BuildToDoHistorySql, Scope("O'Neil", "", "", true), {"T4"}},
      {"quotes account", BuildQuoteHistorySql, Scope("M1", "", "", true), {"Q1", "Q3"}},
      {"quotes combined with subsidiaries",
       BuildQuoteHistorySql,
       Scope("M1", "", "Ann Bo", false, true),
       {"Q1", "Q2"}},
      {"quotes contact with employee",
       BuildQuoteHistorySql,
       Scope("M1", "CM2", "Ada Lovelace", false),
       {"Q3"}},
      {"quotes O'Neil", BuildQuoteHistorySql, Scope("O'Neil", "", "", true), {"Q4"}},
      {"projects subsidiaries",
       BuildProjectHistorySql,
       Scope("M1", "", "", true, true),
       {"P1", "P2"}},
      {"projects contact", BuildProjectHistorySql, Scope("M1", "CS1", "", true), {"P2"}},
      {"project activities account",
       BuildProjectActivityHistorySql,
       Scope("M1", "", "", true),
       {"PA2", "PA1", "PA3"}},
      {"project activities outstanding",
       BuildProjectActivityHistorySql,
       With(Scope("M1", "", "", true), [](HistoryScope& s) { s.outstanding_only = true; }),
       {"PA1"}},
      // The subsidiaries variant tests the project's state, not the activity's.
      {"project activities subsidiaries with employee",
       BuildProjectActivityHistorySql,
       Scope("M1", "", "Ann Bo", false, true),
       {"PA1", "PA3", "PA4", "PAx"}},
      {"campaigns account, each campaign once",
       BuildCampaignHistorySql,
       Scope("M1", "", "", true),
       {"3/13/2026", "3/12/2026"}},
      {"campaigns contact", BuildCampaignHistorySql, Scope("M1", "CS1", "", true), {"3/12/2026"}},
      {"campaigns employee alone",
       BuildCampaignHistorySql,
       Scope("", "", "Ann Bo", true),
       {"3/13/2026"}},
      {"opportunities lost only",
       BuildOpportunityHistorySql,
       With(Scope("M1", "", "", true), [](HistoryScope& s) { s.lost_only = true; }),
       {"3/13/2026"}},
      {"opportunities contact",
       BuildOpportunityHistorySql,
       Scope("M1", "CM1", "", true),
       {"3/13/2026", "3/12/2026"}},
      {"sent e-mails", BuildSentEmailHistorySql, Scope("M1", "", "", true), {"E1", "E3"}},
      {"received e-mails", BuildReceivedEmailHistorySql, Scope("M1", "", "", true), {"E2"}},
      {"word documents employee combined",
       BuildWordDocHistorySql,
       Scope("M1", "", "Ada Lovelace", false),
       {"W2"}},
      {"visit reports contact", BuildVisitReportHistorySql, Scope("S1", "CS1", "", true), {"V2"}},
  };
  for (const ServerCase& c : cases) {
    const std::string sql = c.build(c.scope);
    // The case's name and statement are added to a failure, as the line alone wouldn't tell which
    // case it was. EXPECT lets the remaining cases run.
    EXPECT_EQ(Column(sql), c.expected) << c.name << "\n" << sql;
  }
}

// ---- The e-mail log --------------------------------------------------------------------------

class EMailLogTest : public AccountHistoryTest {
 protected:
  // The CC picker's result: contacts with their addresses.
  void FillCCResult() {
    // This query is shared scratch space of the data module, so whatever it showed before is
    // closed before the new text is set.
    dm_->cdsLiveQuery.Close();
    dm_->cdsLiveQuery.SetSQL(
        "Select C.Salutation,C.FirstName,C.Surname,C.FullName,C.ContactNo,C.EMail,C.JobTitle,"
        "C.AccountNo,A.AccountName,A.Address1,A.City from Contacts C Join Accounts A On "
        "C.AccountNo = A.AccountNo Where C.AccountNo = 'M1'");
    dm_->cdsLiveQuery.Open();
  }
  // Makes a real one-character file, because the log treats existing and missing files
  // differently. The stream is a temporary and closes at the end of its statement, so the file is
  // complete when the path is returned.
  std::string Attachment(const std::string& name) {
    const std::string path = Root() + name;
    std::ofstream(path) << "x";
    return path;
  }
  void SetUp() override {
    AccountHistoryTest::SetUp();
    // CE1 is added by the callback, so the row is in the table before the client starts and after
    // its account M1 has been written.
    StartWithHistory([this] {
      AddRow("Contacts", {{"ContactNo", std::string("CE1")},
                          {"AccountNo", std::string("M1")},
                          {"FullName", std::string("Eve Mail")},
                          {"EMail", std::string("eve@m1.test")},
                          {"RecordState", std::string()}});
    });
  }
};

TEST_F(EMailLogTest, MainEMailWithOneExistingAndOneMissingAttachment) {
  TEMailLog log(*dm_);
  const std::string kept = Attachment("report.txt");
  // The attachments belong to the e-mail logged here, so going on after a failure would make the
  // later checks meaningless.
  ASSERT_TRUE(log.LogMainEMail("Renewal", "Dear Cara", "M1", "Master Mills", "CM1", "Cara Main"));
  // Both paths go in together; the missing file must be passed over without keeping the existing
  // one from being logged.
  log.LogMainEMailAttachments({kept, Root() + "gone.txt"});

  EXPECT_EQ(Rows("Select AccountNo,AccountName,ContactNo,ContactName,Subject,Status,EnteredBy "
                 "from EMailHistory Where Subject = 'Renewal'"),
            Keys{"M1|Master Mills|CM1|Cara Main|Renewal|Outgoing|" + dm_->GetUserFullName()});
  // Name and folder are stored apart. Root() ends in a separator, which the stored folder doesn't
  // have, so the last character is cut off for the comparison.
  EXPECT_EQ(Rows("Select A.FileName,A.FilePath from EMailAttachments A Join EMailHistory E On "
                 "A.EMailID = E.EMailID Where E.Subject = 'Renewal'"),
            Keys{"report.txt|" + Root().substr(0, Root().size() - 1)});
}

// Missing numbers and names must be stored as NULL, not as empty text; a comparison with IS NULL
// finds the row only then.
TEST_F(EMailLogTest, EmptyAccountAndContactStayNull) {
  TEMailLog log(*dm_);
  ASSERT_TRUE(log.LogMainEMail("No contact", "text", "", "", "", ""));
  EXPECT_EQ(Count("Select Count(*) from EMailHistory Where Subject = 'No contact' And AccountNo "
                  "IS NULL And ContactNo IS NULL And ContactName IS NULL"),
            1);
}

TEST_F(EMailLogTest, CCRowsComeFromTheMarkedContactsEvenAfterTheResultWasReopened) {
  // The CC addresses: the main recipient's own, another contact's, and one from outside the
  // result (an address book entry), which gets no row.
  FillCCResult();
  TEMailLog log(*dm_);
  log.MarkAddressUsed("eve@m1.test");
  log.MarkAddressUsed("eve@m1.test");
  log.MarkAddressUsed("someone@else.test");
  // One entry is left of three calls: the repeated address counts once and the unknown one not at
  // all. ASSERT is needed because the next line reads element 0.
  ASSERT_EQ(log.MarkedContacts().size(), 1u);
  EXPECT_EQ(log.MarkedContacts()[0].contact_no, "CE1");
  // Locate makes Eve's row the current one, so the City read next is hers. The mark is written
  // over that field of the result.
  EXPECT_TRUE(dm_->cdsLiveQuery.Locate("EMail", Variant("eve@m1.test"), 0));
  EXPECT_EQ(dm_->cdsLiveQuery.FieldByName("City").AsString(), "ThisAddressIsUsed");

  // Something else reuses the scratch query before the e-mail is logged.
  dm_->cdsLiveQuery.Close();
  // The new result has none of the contact fields, so the log can succeed only with what it kept
  // when the addresses were marked.
  dm_->cdsLiveQuery.SetSQL("Select Count(*) From Accounts");
  dm_->cdsLiveQuery.Open();

  const std::string file = Attachment("cc.txt");
  // The main recipient's address differs from Eve's, so her marked entry is written. The
  // attachment must be linked to her row too, which the join below checks.
  log.LogSentEMails("Offer", "body", {file}, "cara@m1.test");
  EXPECT_EQ(Rows("Select ContactNo,ContactName,AccountName,Status from EMailHistory Where Subject "
                 "= 'Offer'"),
            Keys{"CE1|Eve Mail|Master Mills|Outgoing"});
  EXPECT_EQ(Count("Select Count(*) from EMailAttachments A Join EMailHistory E On A.EMailID = "
                  "E.EMailID Where E.Subject = 'Offer' And A.FileName = 'cc.txt'"),
            1);
}

// The main recipient is logged first with LogMainEMail and is then also among the marked CC
// addresses. Passing the same address to LogSentEMails must leave the count at one.
TEST_F(EMailLogTest, TheMainRecipientInTheCCListGetsNoSecondRow) {
  FillCCResult();
  TEMailLog log(*dm_);
  log.MarkAddressUsed("eve@m1.test");
  ASSERT_TRUE(log.LogMainEMail("Main", "b", "M1", "Master Mills", "CE1", "Eve Mail"));
  log.LogSentEMails("Main", "b", {}, "eve@m1.test");
  EXPECT_EQ(Count("Select Count(*) from EMailHistory Where Subject = 'Main'"), 1);
}

// These are plain text functions, so no client or fixture is started. The folder normally loses
// its trailing slash, but for a file directly in the root that would leave nothing, so "/" stays.
TEST(AttachmentPaths, FolderWithoutTrailingSlashTheRootKept) {
  EXPECT_EQ(AttachmentFolder("/report.doc"), "/");
  EXPECT_EQ(AttachmentName("/report.doc"), "report.doc");
  EXPECT_EQ(AttachmentFolder("/home/docs/report.doc"), "/home/docs");
  EXPECT_EQ(AttachmentName("/home/docs/report.doc"), "report.doc");
}

}  // namespace
}  // namespace dorvik

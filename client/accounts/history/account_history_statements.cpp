/*
 * Builds the SQL texts for an account's history, one public function per kind of record, and runs
 * none of them. ChooseCase reduces a HistoryScope to one of four cases, and each builder turns the
 * case into its Where condition. Values from the scope enter the text through q, which quotes
 * them. All statements except the campaign ones leave out rows marked as deleted. Callers must
 * expect an empty text from the activity log builder, which means there is nothing to run.
 */
#include "client/accounts/history/account_history_statements.h"

#include "platform/rtl/formatting.h"

namespace dorvik {

namespace {

// The RecordState value that keeps a row out of the statements below.
constexpr const char* kDeletedRecord = "Deleted Record";

enum class TStatementCase { kAccount, kContact, kEmployeeAlone, kEmployeeCombined };

// A contact wins over everything else, then an employee, and the account is what remains. The
// combined case needs "alone" off and an account number. For employee E1 and account 1001 without
// a contact, alone off gives kEmployeeCombined and alone on gives kEmployeeAlone; without the
// account number it is kEmployeeAlone either way.
TStatementCase ChooseCase(const HistoryScope& s) {
  if (!s.contact_no.empty()) return TStatementCase::kContact;
  if (!s.employee_name.empty()) {
    return (!s.alone && !s.account_no.empty()) ? TStatementCase::kEmployeeCombined
                                               : TStatementCase::kEmployeeAlone;
  }
  return TStatementCase::kAccount;
}

// The employee condition of a contact statement: only with "Alone" off and an employee chosen.
bool ContactWithEmployee(const HistoryScope& s) { return !s.alone && !s.employee_name.empty(); }

// Puts `piece` immediately in front of `marker` (the first one), as the statements have always
// been extended; the text is unchanged when the marker is missing.
std::string InsertBefore(std::string text, const std::string& marker, const std::string& piece) {
  std::size_t at = text.find(marker);
  if (at != std::string::npos) text.insert(at, piece);
  return text;
}

// Gives 'Deleted Record' with its quotes. The text is built on the first call and kept, so the
// returned reference stays valid.
const std::string& DeletedLiteral() {
  static const std::string literal = q(kDeletedRecord);
  return literal;
}

// ---- Activity Log -----------------------------------------------------------------------------

constexpr const char* kActivitySelect =
    "Select AL.ActivityLogID,AL.Date,AL.EnteredBy,AL.Reference,AL.ShortNote,A.AccountName,"
    "C.FullName from ActivityLog AL ";
// Also the marker that InsertBefore looks for, so each activity statement that gets an employee
// condition must contain exactly this text.
constexpr const char* kActivityOrder = "Order By AL.Date Descending";

// A log row is tied to its account through its contact, hence the two joins. With subsidiaries the
// test is on MasterAccountNo, which finds the accounts that name this one as their master;
// otherwise it is on the account's own number.
std::string ActivityAccountStatement(const HistoryScope& s, bool subsidiaries) {
  return std::string(kActivitySelect) + "Join Contacts C on AL.ContactNo " +
         (subsidiaries ? "= C.ContactNo Join Accounts A on C.AccountNo = A.AccountNo Where "
                         "A.MasterAccountNo = "
                       : "= C.ContactNo Join Accounts A on C.AccountNo = A.AccountNo Where "
                         "A.AccountNo = ") +
         q(s.account_no) + " AND AL.RecordState <> " + DeletedLiteral() + " " + kActivityOrder;
}

// Starts with a blank and AND because it goes behind a finished condition. The statements it is
// put into already test RecordState, so that test stands twice in the result without changing the
// rows found.
std::string EmployeeInsertion(const HistoryScope& s) {
  return " AND AL.EnteredBy = " + q(s.employee_name) + " AND AL.RecordState <> " + DeletedLiteral();
}

// " Where AL.ContactNo = 'c'" for one contact; for several, the contacts last to first inside
// " Where (AL.ContactNo = ... )"; empty for none.
std::string ContactListCondition(const std::vector<std::string>& contacts) {
  if (contacts.empty()) return {};
  if (contacts.size() == 1) return " Where AL.ContactNo = " + q(contacts.front());
  std::string condition = " Where (AL.ContactNo = ";
  for (auto it = contacts.rbegin(); it != contacts.rend(); ++it) {
    // Each pass leaves an opening for another value, 19 characters with its blanks, and the erase
    // below removes the last one except for its final blank. Contacts 1 and 2 give " Where
    // (AL.ContactNo = '2' OR AL.ContactNo = '1' )". The number 18 there depends on this text, so
    // the two must change together.
    condition += q(*it) + " OR AL.ContactNo = ";
  }
  // The trailing " OR AL.ContactNo =" goes; the final blank stays.
  condition.erase(condition.size() - 1 - 18, 18);
  return condition + ")";
}

}  // namespace

// Makes an SQL string literal: the value is put between single quotes and each quote inside it is
// doubled, so a'b becomes 'a''b'. An empty value gives two quotes, which still leaves a complete
// comparison in the statement.
std::string q(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string BuildActivityLogHistorySql(const HistoryScope& s) {
  constexpr const char* kJoined =
      "Join Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
      "A.AccountNo";
  // Only the account case and the combined case look at include_subsidiaries; for a contact or an
  // employee alone it has no effect.
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      return ActivityAccountStatement(s, s.include_subsidiaries);
    case TStatementCase::kContact:
      return std::string(kActivitySelect) +
             "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
             "A.AccountNo Where AL.ContactNo = " +
             q(s.contact_no) +
             (ContactWithEmployee(s) ? " And AL.EnteredBy = " + q(s.employee_name) : "") +
             " AND AL.RecordState <> " + DeletedLiteral() + " " + kActivityOrder;
    case TStatementCase::kEmployeeAlone:
      return std::string(kActivitySelect) +
             "JOIN Contacts C On AL.ContactNo = C.ContactNo Join Accounts A On C.AccountNo = "
             "A.AccountNo Where AL.EnteredBy = " +
             q(s.employee_name) + " AND AL.RecordState <> " + DeletedLiteral() + " " +
             kActivityOrder;
    case TStatementCase::kEmployeeCombined: {
      if (s.include_subsidiaries) {
        // The account statement is reused whole and the employee condition slipped in before its
        // Order By.
        return InsertBefore(ActivityAccountStatement(s, true), kActivityOrder,
                            EmployeeInsertion(s));
      }
      // Without subsidiaries the rows are found through contact_list, not account_no, so the
      // caller must have filled the list with the account's contacts. An empty list would leave no
      // condition to narrow the rows, so the result is an empty text and not a statement.
      std::string condition = ContactListCondition(s.contact_list);
      if (condition.empty()) return {};
      return InsertBefore(std::string(kActivitySelect) + kJoined + condition +
                              " AND AL.RecordState <> " + DeletedLiteral() + " " + kActivityOrder,
                          kActivityOrder, EmployeeInsertion(s));
    }
  }
  return {};
}

// Joins four pieces in a fixed order: select, condition, status test, order. For account 1001 with
// pending items and no subsidiaries the part after the table name is " Where AccountNo = '1001'
// AND RecordState <> 'Deleted Record' AND Completed <> TRUE Order By DateEntered Descending".
std::string BuildToDoHistorySql(const HistoryScope& s) {
  const std::string select =
      "Select ToDoId,DateEntered,Completed,CreatedBy,ActionType,Reference,SendTo,AccountName "
      "From ToDo";
  // Begins with the alias T because the select text ends with the bare table name.
  const std::string join = " T Join Accounts A On T.AccountNo = A.AccountNo ";
  std::string body;
  // Set when the body brings in Accounts and with it the alias T; the status test must then name
  // T, which does not exist in the statements without the join.
  bool joined = false;
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      if (s.include_subsidiaries) {
        joined = true;
        body = join + " Where A.MasterAccountNo = " + q(s.account_no) + " AND T.RecordState <> " +
               DeletedLiteral();
      } else {
        body = " Where AccountNo = " + q(s.account_no) + " AND RecordState <> " + DeletedLiteral();
      }
      break;
    case TStatementCase::kContact:
      body = " Where ContactNo = " + q(s.contact_no) +
             (ContactWithEmployee(s) ? " AND CreatedBy = " + q(s.employee_name) : "") +
             " AND RecordState <> " + DeletedLiteral();
      break;
    case TStatementCase::kEmployeeAlone:
      body = " Where CreatedBy = " + q(s.employee_name) + " AND RecordState <> " + DeletedLiteral();
      break;
    case TStatementCase::kEmployeeCombined:
      if (s.include_subsidiaries) {
        joined = true;
        body = join + " Where A.MasterAccountNo = " + q(s.account_no) +
               " AND CreatedBy = " + q(s.employee_name) + " AND T.RecordState <> " +
               DeletedLiteral();
      } else {
        body = " Where CreatedBy = " + q(s.employee_name) + " AND AccountNo = " + q(s.account_no) +
               " AND RecordState <> " + DeletedLiteral();
      }
      break;
  }
  // Can simply be appended with AND because each case above has already written a Where. For kAll
  // it stays empty.
  std::string status;
  switch (s.todo_status) {
    case THistoryToDoStatus::kPending:
      status = joined ? " AND T.Completed <> TRUE" : " AND Completed <> TRUE";
      break;
    case THistoryToDoStatus::kCompleted:
      status = joined ? " AND T.Completed = TRUE" : " AND Completed = TRUE";
      break;
    case THistoryToDoStatus::kAll:
      break;
  }
  return select + body + status + " Order By " + "DateEntered" + " Descending";
}

namespace {

// Quotes and Projects share their cases; what differs is named here.
struct TRecordTab {
  const char* select;
  // Starts with the table's alias, as the select text ends with the table name. The two qualified
  // pieces below must use the same alias; they are used only together with this join.
  const char* join;             // " Q JOIN Accounts A On Q.AccountNo = A.AccountNo "
  const char* contact_where;    // " Where ContactNo = "
  const char* qualified_by;     // " AND Q.EnteredBy = "
  const char* qualified_state;  // " AND Q.RecordState <> "
  // Without an alias, as it also ends the statements that have no join.
  const char* order_field;
};

// Puts the pieces of one tab around the condition for the scope. For quotes of contact C7 with
// employee E1 and alone off, the condition is " Where ContactNo = 'C7' AND EnteredBy = 'E1' AND
// RecordState <> 'Deleted Record'", followed by " Order By Date Descending". The subsidiaries flag
// matters only in the account and combined cases.
std::string BuildRecordTabSql(const HistoryScope& s, const TRecordTab& tab) {
  std::string body;
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      body =
          s.include_subsidiaries
              ? std::string(tab.join) + " Where A.MasterAccountNo = " + q(s.account_no) +
                    tab.qualified_state + DeletedLiteral()
              : " Where AccountNo = " + q(s.account_no) + " AND RecordState <> " + DeletedLiteral();
      break;
    case TStatementCase::kContact:
      body = tab.contact_where + q(s.contact_no) +
             (ContactWithEmployee(s) ? " AND EnteredBy = " + q(s.employee_name) : "") +
             " AND RecordState <> " + DeletedLiteral();
      break;
    case TStatementCase::kEmployeeAlone:
      body = " Where EnteredBy = " + q(s.employee_name) + " AND RecordState <> " + DeletedLiteral();
      break;
    case TStatementCase::kEmployeeCombined:
      body =
          s.include_subsidiaries
              ? std::string(tab.join) + " Where A.MasterAccountNo = " + q(s.account_no) +
                    tab.qualified_by + q(s.employee_name) + tab.qualified_state + DeletedLiteral()
              : " Where AccountNo = " + q(s.account_no) + " AND EnteredBy = " + q(s.employee_name) +
                    " AND RecordState <> " + DeletedLiteral();
      break;
  }
  return tab.select + body + " Order By " + tab.order_field + " Descending";
}

}  // namespace

std::string BuildQuoteHistorySql(const HistoryScope& s) {
  static const TRecordTab kQuotes{
      "Select QuoteNo,Date,EnteredBy,QuoteTitle,Reference,AccountNo,AccountName From Quotations",
      " Q JOIN Accounts A On Q.AccountNo = A.AccountNo ",
      " Where ContactNo = ",
      " AND Q.EnteredBy = ",
      " AND Q.RecordState <> ",
      "Date"};
  return BuildRecordTabSql(s, kQuotes);
}

std::string BuildProjectHistorySql(const HistoryScope& s) {
  // The contact condition is on MainContactNo, so a contact's history lists the projects where
  // that person is the main contact.
  static const TRecordTab kProjects{
      "Select ProjectID,StartDate,EnteredBy,ProjectName,Status,AccountNo,AccountName From "
      "Projects",
      " P Join Accounts A On P.AccountNo = A.AccountNo ",
      " Where MainContactNo = ",
      " AND P.EnteredBy = ",
      " AND P.RecordState <> ",
      "StartDate"};
  return BuildRecordTabSql(s, kProjects);
}

std::string BuildProjectActivityHistorySql(const HistoryScope& s) {
  std::string sql = std::string("Select PA.") + "ActivityID" + "," + "P." + "AccountNo" + "," +
                    "PA.DateEntered,PA.ByWho,PA.ByWhen,PA.ProjectName,PA.Description," +
                    "P.AccountName" + " From ProjectActivities" +
                    " PA Join Projects P On PA.ProjectID = P.ProjectID ";
  // Written to follow an account condition, hence the leading AND. It is built in every case but
  // used only when with_employee is true.
  const std::string employee = " AND PA." + std::string("ByWho") + " = " + q(s.employee_name);
  TStatementCase which = ChooseCase(s);
  // The one case without an account condition: it finds the employee's activities in all projects.
  if (which == TStatementCase::kEmployeeAlone) {
    sql += " Where PA." + std::string("ByWho") + " = " + q(s.employee_name) +
           " AND PA.RecordState <> " + DeletedLiteral();
  } else {
    // Project activities carry no contact: the contact statement is the account's.
    bool with_employee = which == TStatementCase::kEmployeeCombined ||
                         (which == TStatementCase::kContact && ContactWithEmployee(s));
    // Both branches test account_no, also when the scope names a contact, so the caller must set
    // the account number along with the contact. Accounts is joined only for subsidiaries, since
    // MasterAccountNo is a field of that table.
    if (s.include_subsidiaries) {
      sql += std::string(" Join Accounts A On P.AccountNo = A.AccountNo ") +
             " Where A.MasterAccountNo = " + q(s.account_no) + (with_employee ? employee : "") +
             " AND P.RecordState <> " + DeletedLiteral();
    } else {
      sql += " Where P.AccountNo = " + q(s.account_no) + (with_employee ? employee : "") +
             " AND PA.RecordState <> " + DeletedLiteral();
    }
  }
  // Outstanding means due before today and not completed; an activity due today is not included.
  // The date is written with the caller's sql_date_mask, which must be a form the database reads
  // as a date.
  if (s.outstanding_only) {
    sql += " AND PA.ByWhen < " + q(FormatDateTime(s.sql_date_mask, s.today)) +
           " AND Completed <> TRUE ";
  }
  return sql + " Order By PA." + "ByWhen" + " Descending";
}

std::string BuildCampaignHistorySql(const HistoryScope& s) {
  // The join gives a row for each matching detail, so an account with several details in one
  // campaign would list that campaign repeatedly; Distinct reduces this to one row.
  constexpr const char* kAccountHead =
      "Select Distinct C.Date,C.EnteredBy,C.Type,C.Name,C.CampaignID From Campaigns C Join "
      "CampaignDetails CD On C.CampaignID = CD.CampaignID";
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      return std::string(kAccountHead) + " Where CD.AccountNo = " + q(s.account_no) +
             " Order By C.Date Descending";
    case TStatementCase::kContact:
      return "Select C.Date,C.EnteredBy,C.Type,C.Name,C.CampaignID from Campaigns C Join "
             "CampaignDetails CD On C.CampaignID = CD.CampaignID Where CD.ContactNo = " +
             q(s.contact_no) +
             (ContactWithEmployee(s) ? " And C.EnteredBy = " + q(s.employee_name) : "") +
             " Order By Date Descending";
    // Reads Campaigns alone, so it also finds campaigns that have no details yet.
    case TStatementCase::kEmployeeAlone:
      return "Select Date,EnteredBy,Type,Name,CampaignID from Campaigns Where EnteredBy = " +
             q(s.employee_name) + " Order By Date Descending";
    case TStatementCase::kEmployeeCombined:
      return std::string(kAccountHead) + " Where CD.AccountNo = " + q(s.account_no) +
             " AND EnteredBy = " + q(s.employee_name) + " Order By Date Descending";
  }
  return {};
}

std::string BuildOpportunityHistorySql(const HistoryScope& s) {
  // Starts with And because it is added behind the first condition of each case. If lost_only and
  // won_only are both set, both tests are added and a row must pass the two together.
  std::string filter = " And O.RecordState <> " + DeletedLiteral();
  if (s.lost_only) filter += " And O.LostOpportunity = TRUE";
  if (s.won_only) filter += " And O.WonOpportunity = TRUE";
  std::string sql =
      "Select Distinct O.LastVisit,O.MainProductInterestDes,O.QuotedPriceValue,O.AccountName,"
      "O.OpportunityID From Opportunities O";
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      sql += " Where O.AccountNo = " + q(s.account_no) + filter;
      break;
    case TStatementCase::kContact:
      // Matches the key contact of the opportunity. The employee test comes after the filter here
      // and before it in the combined case; as the conditions are all joined with And, the order
      // makes no difference.
      sql += " Where O.KeyContactNo = " + q(s.contact_no) + filter +
             (ContactWithEmployee(s) ? " And O.EnteredBy = " + q(s.employee_name) : "");
      break;
    case TStatementCase::kEmployeeAlone:
      sql += " Where O.EnteredBy = " + q(s.employee_name) + filter;
      break;
    case TStatementCase::kEmployeeCombined:
      sql += " Where O.AccountNo = " + q(s.account_no) +
             " AND O.EnteredBy = " + q(s.employee_name) + filter;
      break;
  }
  return sql + " Order By O.LastVisit Descending";
}

namespace {

// Sent and received e-mails, Word documents and visit reports: one pattern on one table, with a
// status test for the e-mails only (`status` empty: none).
std::string BuildSimpleTabSql(const HistoryScope& s, const std::string& select,
                              const std::string& table, const std::string& status,
                              const std::string& order) {
  // Ends in Where, so each case must continue with a condition. include_subsidiaries is not read
  // here: these statements cover only the account itself.
  const std::string from = " From " + table + " Where ";
  // Follows the first condition of each case. With status "Outgoing" it is " And Status =
  // 'Outgoing' And RecordState <> 'Deleted Record'"; with an empty status only the RecordState
  // test remains.
  const std::string tail = (status.empty() ? "" : " And Status = " + q(status)) +
                           " And RecordState <> " + DeletedLiteral();
  std::string body;
  switch (ChooseCase(s)) {
    case TStatementCase::kAccount:
      body = from + "AccountNo = " + q(s.account_no) + tail;
      break;
    case TStatementCase::kContact:
      body = from + "ContactNo = " + q(s.contact_no) + tail +
             (ContactWithEmployee(s) ? " And EnteredBy = " + q(s.employee_name) : "");
      break;
    case TStatementCase::kEmployeeAlone:
      body = from + "EnteredBy = " + q(s.employee_name) + tail;
      break;
    case TStatementCase::kEmployeeCombined:
      body =
          from + "AccountNo = " + q(s.account_no) + " AND EnteredBy = " + q(s.employee_name) + tail;
      break;
  }
  // Adds no blanks of its own, so the order text passed in must begin with one.
  return select + body + order;
}

constexpr const char* kEmailSelect =
    "Select EMailID,DateCreated,TimeCreated,EnteredBy,Subject,AccountName,ContactName";
// Date and time are separate fields, so both are needed to put the newest message of a day first.
constexpr const char* kEmailOrder = " Order By DateCreated Descending ,TimeCreated Descending";

}  // namespace

// Sent and received messages share the table EMailHistory; Status alone tells them apart here and
// in the next function.
std::string BuildSentEmailHistorySql(const HistoryScope& s) {
  return BuildSimpleTabSql(s, kEmailSelect, "EMailHistory", "Outgoing", kEmailOrder);
}

std::string BuildReceivedEmailHistorySql(const HistoryScope& s) {
  return BuildSimpleTabSql(s, kEmailSelect, "EMailHistory", "Incoming", kEmailOrder);
}

// The empty status argument leaves out the status test, here and for the visit reports below.
std::string BuildWordDocHistorySql(const HistoryScope& s) {
  return BuildSimpleTabSql(
      s,
      "Select "
      "ContactDocID,AccountNo,ContactNo,Title,Date,EnteredBy,FileName,AccountName,ContactName",
      "ContactDocs", "", " Order By Date Descending");
}

std::string BuildVisitReportHistorySql(const HistoryScope& s) {
  return BuildSimpleTabSql(
      s, "Select VisitID,AccountNo,ContactNo,DateEntered,Title,EnteredBy,AccountName,ContactName",
      "VisitReport", "", " Order By DateEntered Descending");
}

}  // namespace dorvik

// The account history over a real local server: the account window's fixture (a personal
// program folder from dorvik-setup, the data module and main window started on it) with a set
// of history rows of every kind for three accounts of their own: a master "M1", its subsidiary
// "S1" and "O'Neil", each row either live or soft-deleted. The set day is 2026-03-14.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {

// Hands the history window its scope, as the account and contact windows do.
inline void HandOverHistoryScope(const std::string& account, const std::string& contact = "") {
  // The four values travel through the settings store, not through arguments, so they must be
  // written before the history window reads its scope. The display names are derived from the
  // numbers: "M1" without a contact writes "M1", "M1 name", an empty contact number and " name" as
  // the contact name.
  TRegIniFile settings;
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", account);
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName", account + " name");
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo", contact);
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactName", contact + " name");
}

// A new history window as the main menu makes it (TfrmAccountHistory registered).
inline TfrmAccountHistory& OpenHistoryFromMenu(TfrmStartScreen& main) {
  // The window is made by the menu action itself, so the test goes through the same creation path
  // as a user. The pending messages are then run before the window is looked up.
  main.actShowAccountHistory->Execute();
  TApplication::ProcessMessages();
  // The lookup goes by class name and gives a general form, so the cast is needed to reach the
  // members of the history window.
  auto* history = dynamic_cast<TfrmAccountHistory*>(FindFormOfClass("TfrmAccountHistory"));
  EXPECT_NE(history, nullptr);
  return *history;
}

// The values of one field of the window's rows, in its order.
inline std::vector<std::string> HistoryKeys(TfrmAccountHistory& w, const char* field) {
  std::vector<std::string> keys;
  TDataSet& list = w.HistoryList();
  // A list that isn't open gives an empty result, the same as an open list without rows; a test
  // that must tell the two apart has to check Active() itself.
  if (!list.Active()) return keys;
  // The walk moves the list's own cursor and leaves it past the last row. A test that needs a
  // current row afterwards has to position the list again.
  for (list.First(); !list.Eof(); list.Next()) keys.push_back(list.FieldByName(field).AsString());
  return keys;
}

// Selects the page by its sheet widget and not by a position, so the helper doesn't depend on the
// order of the tabs.
inline void ShowHistoryTab(TfrmAccountHistory& w, TfrmAccountHistory::TTab tab) {
  w.PageControl1->setCurrentWidget(w.Sheet(tab));
}

// Adds the history rows and a controlled clock to the account window's fixture. A test calls
// StartWithHistory, which writes the rows and starts the client, and then reads results back with
// Column. The expected keys in the tests depend on the exact dates, names and states written here,
// so a changed or added row can alter the result of several statements at once.
class AccountHistoryTest : public AccountWindowTest {
 protected:
  using Value = std::variant<std::string, bool, TDateTime>;
  // One field of a row to be written. The alternative held by the variant, not the field's type in
  // the table, decides which setter AddRow calls.
  struct Cell {
    const char* field;
    // Texts are wrapped in std::string where rows are listed, because under older library rules a
    // bare const char* converts to the bool alternative and would be stored as true.
    Value value;
  };
  // Makes a date cell relative to the set day: 0 is 2026-03-14, -1 is 2026-03-13 and -10 is
  // 2026-03-04. The base day must stay equal to the day StartWithHistory gives the clock and to
  // the day the server tests put in their scopes.
  static Cell D(const char* field, int days_from_today) {
    return {field, Value(IncDay(EncodeDate(2026, 3, 14), days_from_today))};
  }

  // The base class tears down first, while the clock object still exists; the clock goes last.
  void TearDown() override {
    AccountWindowTest::TearDown();
    clock_.reset();
  }

  // Adds one row to a table of the folder (before the client starts).
  void AddRow(const std::string& table_name, const std::vector<Cell>& cells) {
    marl::TMarlTable table;
    // The table name is appended to the folder as it stands, with no separator added in between.
    table.SetTableName(Tables() + table_name);
    table.Open();
    // The new row is filled between Insert and Post. Fields that aren't among the cells are not
    // touched, which is how a contact comes to have no e-mail address, for example.
    table.Insert();
    for (const Cell& c : cells) {
      TField& field = table.FieldByName(c.field);
      // A variant holds one alternative at a time, so just one of these three tests succeeds for a
      // cell.
      if (auto* s = std::get_if<std::string>(&c.value)) field.SetAsString(*s);
      if (auto* b = std::get_if<bool>(&c.value)) field.SetAsBoolean(*b);
      if (auto* d = std::get_if<TDateTime>(&c.value)) field.SetAsDateTime(*d);
    }
    // Post stores the row; without it the values set above would remain a pending edit.
    table.Post();
  }

  // The text must match the literal 'Deleted Record' that the history statements compare
  // RecordState with, letter for letter. Otherwise the rows meant as deleted would turn up as live
  // ones.
  static std::string Deleted(bool deleted) { return deleted ? "Deleted Record" : ""; }

  // Sends mail through a loopback SMTP server on `port` as `user` (plain, as tests may).
  void UseLoopbackSmtp(int port, const std::string& user, const std::string& password) {
    SetSetting("EMailClient", "SmtpServer", "127.0.0.1");
    // Settings are kept as text, so the port number is converted first.
    SetSetting("EMailClient", "SmtpPort", std::to_string(port));
    SetSetting("EMailClient", "SmtpTLS", "None");
    SetSetting("EMailClient", "SmtpUser", user);
    SetSetting("EMailClient", "SmtpPassword", password);
    // The user name doubles as the sender's address, so callers should pass it in the form of an
    // address.
    SetSetting("EMailClient", "SenderAddress", user);
  }

  // The history rows: keys name what each row is for ("x" marks soft-deleted ones).
  void AddHistoryRows() {
    // The accounts come first, then their contacts, then the rows that refer to both by number.
    // The lambdas below each fix the fields that don't vary, so that a call shows just what sets a
    // row apart.
    auto account = [&](const char* no, const char* name, const char* master) {
      AddRow("Accounts", {{"AccountNo", std::string(no)},
                          {"AccountName", std::string(name)},
                          {"MasterAccountNo", std::string(master)},
                          {"Region", std::string("North")},
                          {"RecordState", std::string()}});
    };
    // A master account names itself as its master. A search for MasterAccountNo = 'M1' therefore
    // finds both M1 and S1, and a subsidiaries statement needs no extra condition for the master's
    // own rows.
    account("M1", "Master Mills", "M1");
    account("S1", "Sub Mills", "M1");
    // The apostrophe in the number makes each statement for this account depend on proper quoting:
    // the literal has to become 'O''Neil'.
    account("O'Neil", "O'Neil Farms", "O'Neil");
    auto contact = [&](const char* no, const char* account_no, const char* name) {
      AddRow("Contacts", {{"ContactNo", std::string(no)},
                          {"AccountNo", std::string(account_no)},
                          {"FullName", std::string(name)},
                          {"RecordState", std::string()}});
    };
    // Two contacts under M1 make it possible to tell a contact's rows from those of the whole
    // account.
    contact("CM1", "M1", "Cara Main");
    contact("CM2", "M1", "Carl Main");
    contact("CS1", "S1", "Sam Sub");
    contact("CO1", "O'Neil", "Olly Neil");

    // An activity row carries no account number. Its account is reached through the contact, so a
    // wrong contact number here would move the row to another account.
    auto activity = [&](const char* id, const char* contact_no, const char* by, int day,
                        bool deleted) {
      AddRow("ActivityLog", {{"ActivityLogID", std::string(id)},
                             {"ContactNo", std::string(contact_no)},
                             D("Date", day),
                             {"EnteredBy", std::string(by)},
                             {"Reference", std::string("Call")},
                             {"RecordState", Deleted(deleted)}});
    };
    // Each row has a day of its own, which makes the newest-first order definite. For M1 alone the
    // result is AL1, AL3: AL2 belongs to S1 through CS1, AL4 to O'Neil, and ALx is deleted.
    activity("AL1", "CM1", "Ann Bo", -1, false);
    activity("AL2", "CS1", "Ada Lovelace", -2, false);
    activity("AL3", "CM2", "Ann Bo", -3, false);
    // The deleted row shares contact and employee with AL1, so its RecordState is the one thing
    // that keeps it out of the results for M1, CM1 or Ann Bo.
    activity("ALx", "CM1", "Ann Bo", -4, true);
    activity("AL4", "CO1", "Ann Bo", -5, false);

    // The creator is held in CreatedBy here, not in EnteredBy as in the other kinds, and the
    // account number also serves as the account's name.
    auto todo = [&](const char* id, const char* account_no, const char* contact_no, const char* by,
                    int day, bool completed, bool deleted) {
      AddRow("ToDo", {{"ToDoId", std::string(id)},
                      {"AccountNo", std::string(account_no)},
                      {"ContactNo", std::string(contact_no)},
                      {"CreatedBy", std::string(by)},
                      D("DateEntered", day),
                      {"Completed", completed},
                      {"AccountName", std::string(account_no)},
                      {"RecordState", Deleted(deleted)}});
    };
    // T1 is pending and T2 completed, both on M1, so each status filter gives a different result:
    // pending T1, completed T2, all T1 and T2.
    todo("T1", "M1", "CM1", "Ann Bo", -1, false, false);
    todo("T2", "M1", "CM1", "Ada Lovelace", -2, true, false);
    // Dated on the set day itself, this subsidiary row sorts ahead of the master's: with
    // subsidiaries and every status the order is T3, T1, T2.
    todo("T3", "S1", "CS1", "Ann Bo", 0, false, false);
    todo("Tx", "M1", "CM1", "Ann Bo", -3, false, true);
    todo("T4", "O'Neil", "CO1", "Ann Bo", -4, false, false);

    auto quote = [&](const char* no, const char* account_no, const char* contact_no, const char* by,
                     int day, bool deleted) {
      AddRow("Quotations", {{"QuoteNo", std::string(no)},
                            {"AccountNo", std::string(account_no)},
                            {"ContactNo", std::string(contact_no)},
                            {"EnteredBy", std::string(by)},
                            D("Date", day),
                            {"AccountName", std::string(account_no)},
                            {"RecordState", Deleted(deleted)}});
    };
    // Q1 and Q3 share the account but differ in contact and employee, so a filter on either one
    // separates them; Q2 joins them when subsidiaries are included.
    quote("Q1", "M1", "CM1", "Ann Bo", -1, false);
    quote("Q2", "S1", "CS1", "Ann Bo", -2, false);
    quote("Q3", "M1", "CM2", "Ada Lovelace", -3, false);
    quote("Qx", "M1", "CM1", "Ann Bo", -4, true);
    quote("Q4", "O'Neil", "CO1", "Ann Bo", -5, false);

    // Projects name their contact in MainContactNo, and the id is reused as the project's name.
    auto project = [&](const char* id, const char* account_no, const char* contact_no,
                       const char* by, int day, bool deleted) {
      AddRow("Projects", {{"ProjectID", std::string(id)},
                          {"AccountNo", std::string(account_no)},
                          {"MainContactNo", std::string(contact_no)},
                          {"EnteredBy", std::string(by)},
                          D("StartDate", day),
                          {"ProjectName", std::string(id)},
                          {"RecordState", Deleted(deleted)}});
    };
    project("P1", "M1", "CM1", "Ann Bo", -1, false);
    project("P2", "S1", "CS1", "Ann Bo", -2, false);
    project("Px", "M1", "CM1", "Ann Bo", -3, true);

    // The account is known only through the project. DateEntered is the same for all these rows
    // while ByWhen varies, so the expected order shows that ByWhen is the sort field.
    auto activity_of = [&](const char* id, const char* project_id, const char* by, int by_when,
                           bool completed, bool deleted) {
      AddRow("ProjectActivities", {{"ActivityID", std::string(id)},
                                   {"ProjectID", std::string(project_id)},
                                   {"ByWho", std::string(by)},
                                   D("ByWhen", by_when),
                                   D("DateEntered", -10),
                                   {"Completed", completed},
                                   {"RecordState", Deleted(deleted)}});
    };
    // For M1 these rows separate the parts of the outstanding test. PA1 was due yesterday and is
    // open, so it counts. PA2 is due on the set day, which isn't before today, and PA3 is
    // completed, so both drop out.
    activity_of("PA1", "P1", "Ann Bo", -1, false, false);
    activity_of("PA2", "P1", "Ada Lovelace", 0, false, false);
    activity_of("PA3", "P1", "Ann Bo", -2, true, false);
    activity_of("PA4", "P2", "Ann Bo", -3, false, false);
    // A deleted activity under a live project. It tells a statement that tests the activity's
    // state from one that tests the project's, since the latter still returns it.
    activity_of("PAx", "P1", "Ann Bo", -4, false, true);

    // A campaign has no account or contact of its own and is given no RecordState; the campaign
    // statements don't test for deletion.
    auto campaign = [&](const char* id, const char* by, int day) {
      AddRow("Campaigns", {{"CampaignID", std::string(id)},
                           {"EnteredBy", std::string(by)},
                           D("Date", day),
                           {"Name", std::string(id)},
                           {"Type", std::string("EMail")}});
    };
    // Links a campaign to one recipient. Account and contact are searched here, while date and
    // employee come from the campaign.
    auto sent_to = [&](const char* id, const char* campaign_id, const char* account_no,
                       const char* contact_no) {
      AddRow("CampaignDetails", {{"CampaignDetailID", std::string(id)},
                                 {"CampaignID", std::string(campaign_id)},
                                 {"AccountNo", std::string(account_no)},
                                 {"ContactNo", std::string(contact_no)}});
    };
    campaign("CA1", "Ann Bo", -1);
    campaign("CA2", "Ada Lovelace", -2);
    sent_to("CD1", "CA1", "M1", "CM1");
    sent_to("CD2", "CA1", "M1", "CM2");  // the same campaign twice for one account
    sent_to("CD3", "CA2", "M1", "CM1");
    // CS1 received CA2 alone, so a search by this contact gives one campaign, dated 3/12/2026.
    sent_to("CD4", "CA2", "S1", "CS1");

    auto opportunity = [&](const char* id, const char* account_no, const char* contact_no,
                           const char* by, int day, bool lost, bool won, bool deleted) {
      AddRow("Opportunities", {{"OpportunityID", std::string(id)},
                               {"AccountNo", std::string(account_no)},
                               {"KeyContactNo", std::string(contact_no)},
                               {"EnteredBy", std::string(by)},
                               D("LastVisit", day),
                               {"LostOpportunity", lost},
                               {"WonOpportunity", won},
                               {"RecordState", Deleted(deleted)}});
    };
    // One lost, one won, one still open, and a deleted one that is also marked lost. A lost-only
    // search must give O1 alone, which needs both the flag and the state test.
    opportunity("O1", "M1", "CM1", "Ann Bo", -1, true, false, false);
    opportunity("O2", "M1", "CM1", "Ann Bo", -2, false, true, false);
    opportunity("O3", "M1", "CM2", "Ada Lovelace", -3, false, false, false);
    opportunity("Ox", "M1", "CM1", "Ann Bo", -4, true, false, true);

    // Sent and received mail share one table; Status is what divides them between the two tabs.
    auto email = [&](const char* id, const char* account_no, const char* contact_no, const char* by,
                     const char* status, int day, bool deleted) {
      AddRow("EMailHistory", {{"EMailID", std::string(id)},
                              {"AccountNo", std::string(account_no)},
                              {"ContactNo", std::string(contact_no)},
                              {"EnteredBy", std::string(by)},
                              {"Status", std::string(status)},
                              D("DateCreated", day),
                              {"RecordState", Deleted(deleted)}});
    };
    email("E1", "M1", "CM1", "Ann Bo", "Outgoing", -1, false);
    email("E2", "M1", "CM1", "Ann Bo", "Incoming", -2, false);
    email("E3", "M1", "CM2", "Ada Lovelace", "Outgoing", -3, false);
    email("Ex", "M1", "CM1", "Ann Bo", "Outgoing", -4, true);

    // Word documents and visit reports have the same shape apart from the table, its key and its
    // date field, so those three names are parameters.
    auto document = [&](const char* table, const char* key, const char* date_field, const char* id,
                        const char* account_no, const char* contact_no, const char* by, int day,
                        bool deleted) {
      AddRow(table, {{key, std::string(id)},
                     {"AccountNo", std::string(account_no)},
                     {"ContactNo", std::string(contact_no)},
                     {"EnteredBy", std::string(by)},
                     D(date_field, day),
                     {"RecordState", Deleted(deleted)}});
    };
    document("ContactDocs", "ContactDocID", "Date", "W1", "M1", "CM1", "Ann Bo", -1, false);
    document("ContactDocs", "ContactDocID", "Date", "W2", "M1", "CM2", "Ada Lovelace", -2, false);
    document("ContactDocs", "ContactDocID", "Date", "Wx", "M1", "CM1", "Ann Bo", -3, true);
    document("VisitReport", "VisitID", "DateEntered", "V1", "M1", "CM1", "Ann Bo", -1, false);
    // The one visit report of the subsidiary, the row a search for contact CS1 has to find.
    document("VisitReport", "VisitID", "DateEntered", "V2", "S1", "CS1", "Ann Bo", -2, false);
    document("VisitReport", "VisitID", "DateEntered", "Vx", "M1", "CM1", "Ann Bo", -3, true);
  }

  // Starts the client on the folder with the history rows, the clock on the set day from before
  // the log-on.
  void StartWithHistory(const std::function<void()>& more = {}) {
    // Releases an earlier clock before the next one is built. The assignment alone would construct
    // the new clock while the old one still existed.
    clock_.reset();
    clock_ =
        std::make_unique<test_support::ClockFromLogOn>(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0));
    // The history rows go in before the caller's own, so extra rows may refer to the accounts and
    // contacts already written, as an added contact of M1 does.
    Start([&] {
      AddHistoryRows();
      // An empty std::function tests as false, so a call without an argument adds nothing.
      if (more) more();
    });
    // Reported only after Start has returned, when the start-up is behind us.
    clock_->LoggedOn();
  }

  // The values of column `column` of the rows of `sql`, in the order the server gives them.
  std::vector<std::string> Column(const std::string& sql, int column = 0) {
    std::vector<std::string> values;
    // Each row arrives as one text with its fields joined by '|', so a value that itself contains
    // that character would be split.
    for (const std::string& row : Rows(sql)) {
      std::size_t start = 0;
      // Skips one separator for each column to the left. In "M1|Mills|x", column 1 starts at 3,
      // the next separator is at 8, and five characters give "Mills". The column has to exist in
      // the row.
      for (int i = 0; i < column; ++i) start = row.find('|', start) + 1;
      // For the last column no further separator is found; the length is then larger than what
      // remains, and substr stops at the end of the text.
      values.push_back(row.substr(start, row.find('|', start) - start));
    }
    return values;
  }

  // Empty until StartWithHistory makes it, and emptied again by TearDown. It must outlive the
  // client's run, so it is a member and not a local of the start method.
  std::unique_ptr<test_support::ClockFromLogOn> clock_;
};

}  // namespace dorvik

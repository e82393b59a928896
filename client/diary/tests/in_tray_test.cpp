// The In Tray and the windows of an open item against the central server stand-in: lists by
// account, contact and employee with their tabs and periods, the item's details, its edit, the
// creator's declined items with forwarding, and the to-do events picker of the contact window.
// Items are written into the central server's ToDo table and read back by SQL.
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "client/accounts/contacts/frm_contacts.h"
#include "client/accounts/contacts/frm_select_single_contact.h"
#include "client/accounts/history/frm_account_history.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/testing/recorded_window.h"
#include "client/diary/intray/frm_decline_todo.h"
#include "client/diary/intray/frm_select_todo_events.h"
#include "client/diary/intray/frm_todo_item_edit.h"
#include "client/diary/intray/frm_todo_pending2.h"
#include "client/diary/intray/frm_todo_pending_details.h"
#include "client/diary/tests/todo_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

TDateTime At(int y, int m, int d, int hh = 0, int mm = 0) {
  return EncodeDateTime(y, m, d, hh, mm, 0, 0);
}

// A Saturday: its week (the period "Week") runs from Monday 9 to Sunday 15 March.
const TDateTime kToday = At(2026, 3, 14, 9, 0);
constexpr const char* kAccount = "Ashgrove Logistics";

// The defaults make an open phone call of medium priority from Alice to herself, dated kToday. A
// test therefore names just the fields in which its item differs.
struct Item {
  std::string id;
  std::string send_to = "Alice Archer";
  std::string reference;
  std::string type = "PhoneCall";
  TDateTime date = At(2026, 3, 14);
  std::string account_no = "";
  std::string account_name = "";
  std::string contact_no = "";
  std::string priority = "M";
  std::string created_by = "Alice Archer";
  bool completed = false;
  bool declined = false;
  bool deleted = false;
  std::string short_note = "";
  // 0 means that no time is written to the row, so an item at midnight can't be made with this
  // field.
  TDateTime time = 0;
  bool alarm = false;
};

// The client's short date format day first, as a user's locale may have it.
class DayFirstDates {
 public:
  // saved_ is filled before the body runs, so it holds the settings as they were before the
  // change. The separator is set too, because a slash in the format is replaced by DateSeparator
  // when a date is written.
  DayFirstDates() : saved_(DefaultFormatSettings()) {
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    DefaultFormatSettings().DateSeparator = '/';
  }
  // Restoring in the destructor also covers a failed ASSERT, which leaves the test early. The
  // settings are global and would otherwise reach the next test.
  ~DayFirstDates() { DefaultFormatSettings() = saved_; }

 private:
  FormatSettings saved_;
};

class InTrayTest : public ToDoWindowTest {
 protected:
  void TearDown() override {
    // The window uses the data module's datasets, so it goes before the base class takes those
    // down. tray_ is a QPointer and turns null when the window is destroyed, so a test that closed
    // the In Tray does not cause a second delete.
    if (tray_ != nullptr) delete tray_.data();
    ToDoWindowTest::TearDown();
  }

  // Online as Alice Archer, the client's clock on kToday.
  void Start(const std::function<void()>& before = {}) {
    StartOnline(kToday);
    if (before) before();
  }

  // The central server's row values of the sample account.
  std::string AccountNo(const std::string& name) {
    const std::vector<std::string> rows =
        Rows("Select AccountNo From Accounts Where AccountName = " + QuotedStr(name));
    // The check does not end the helper, so an account that is not found gives an empty string
    // instead of an access past the end of an empty vector.
    EXPECT_EQ(rows.size(), 1u) << name;
    return rows.empty() ? std::string() : rows[0];
  }
  std::vector<std::string> ContactsOf(const std::string& account_no) {
    // The order is fixed by ContactNo, so the first and second contact are the same ones at every
    // call.
    return Rows("Select ContactNo From Contacts Where AccountNo = " + QuotedStr(account_no) +
                " Order By ContactNo");
  }

  void AddItems(const std::vector<Item>& items) {
    // Goes to the central server's table directly and not through the client, so the client sees
    // the items only when it next reads them.
    marl::TMarlTable table;
    table.SetTableName(CentralFolder() + "Data/Marl/ToDo");
    table.Open();
    for (const Item& item : items) {
      table.Insert();
      table.FieldByName("ToDoId").SetAsString(item.id);
      table.FieldByName("SendTo").SetAsString(item.send_to);
      table.FieldByName("CreatedBy").SetAsString(item.created_by);
      table.FieldByName("Reference").SetAsString(item.reference);
      table.FieldByName("ActionType").SetAsString(item.type);
      table.FieldByName("DateEntered").SetAsDateTime(item.date);
      // The optional columns are left unset, not filled with an empty value, so such an item looks
      // like one that never had a time or a note.
      if (item.time != 0) table.FieldByName("TimeEntered").SetAsDateTime(item.time);
      table.FieldByName("AccountNo").SetAsString(item.account_no);
      table.FieldByName("AccountName").SetAsString(item.account_name);
      table.FieldByName("ContactNo").SetAsString(item.contact_no);
      table.FieldByName("PriorityUnit").SetAsString(item.priority);
      table.FieldByName("Completed").SetAsBoolean(item.completed);
      table.FieldByName("Declined").SetAsBoolean(item.declined);
      // Marked as received, so these items don't raise the alert for incoming ones. The test of
      // that alert inserts its own row with Received FALSE.
      table.FieldByName("Received").SetAsBoolean(true);
      table.FieldByName("Alarm").SetAsBoolean(item.alarm);
      if (!item.short_note.empty()) table.FieldByName("ShortNote").SetAsString(item.short_note);
      table.FieldByName("RecordState").SetAsString(item.deleted ? "Deleted Record" : "");
      table.Post();
    }
  }

  void Run(const std::string& sql) { dm_->cdsAuditDeletesUpdates.ExecSQLList("Test", {sql}); }

  // The In Tray as the main window's "Pending" opens it.
  TfrmToDoPending2& OpenInTray() {
    EXPECT_TRUE(window_->actShowToDoPending->Execute());
    // Lets the opening finish before the window is looked up and its lists are read.
    TApplication::ProcessMessages();
    tray_ = dynamic_cast<TfrmToDoPending2*>(FindFormOfClass("TfrmToDoPending2"));
    EXPECT_NE(tray_, nullptr);
    return *tray_;
  }

  // The references cdsToDo lists now, sorted.
  std::vector<std::string> Listed() {
    std::vector<std::string> references;
    TRelayClientDataSet& todo = dm_->cdsToDo;
    // An inactive dataset counts as an empty list. The loop leaves the dataset behind its last
    // row, so a test has to call Locate before it works on a single item. The result is sorted,
    // which makes the comparisons independent of the order shown.
    if (!todo.Active()) return references;
    for (todo.First(); !todo.Eof(); todo.Next()) {
      references.push_back(todo.FieldByName("Reference").AsString());
    }
    std::sort(references.begin(), references.end());
    return references;
  }

  static void Choose(TDBLookupComboBox& box, const std::string& text) {
    const int index = box.findText(QString::fromStdString(text));
    // An ASSERT in a helper leaves the helper and not the test; the failure is recorded and the
    // choice is simply not made.
    ASSERT_GE(index, 0) << text;
    box.ChooseItem(index);
  }
  static void ChoosePeriod(TfrmToDoPending2& tray, const std::string& period) {
    tray.cboPeriod->setCurrentIndex(tray.cboPeriod->findText(QString::fromStdString(period)));
    // Qt emits activated when the user picks an entry and not when the index is set from code, so
    // the signal is sent by hand.
    emit tray.cboPeriod->activated(tray.cboPeriod->currentIndex());
  }

  // The colours a grid's cell of the current row is drawn in (not selected).
  static std::pair<QColor, QColor> CellColours(TfrmToDoPending2& tray, int column) {
    // The image is a throwaway surface: the drawing handler needs a painter, but just the colours
    // it leaves in style are of interest. It starts from white and black, so a cell the handler
    // does not touch returns those. The handler judges the dataset's current row, which the caller
    // must have located.
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    TColumn& col = *tray.GrdToDoPending->VisibleColumns()[static_cast<std::size_t>(column)];
    TGridCellStyle style;
    style.Color = QColor(Qt::white);
    style.FontColor = QColor(Qt::black);
    TDrawColumnCellArgs cell{painter, QRect(0, 0, 10, 10), column, col, nullptr, 0, style};
    tray.AllGridsDrawColumnCell(cell);
    return {style.Color, style.FontColor};
  }

  QPointer<TfrmToDoPending2> tray_;
};

// ---- The lists --------------------------------------------------------------------------------

TEST_F(InTrayTest, AccountListsEveryAssigneeWhileTheTabNarrowsAndThePeriodsFollowTheClientsDates) {
  // This must come before Start and live to the end of the test, so that the lists and their
  // filters are built with day-first dates.
  DayFirstDates dates;
  Start();
  const std::string account_no = AccountNo(kAccount);
  const std::string contact_no = ContactsOf(account_no).at(0);
  // T1 to T3 are open items of the account for three people on three dates. T4, T5 and T6 are
  // completed, declined and deleted, so they must stay out of the lists. T7 is open but belongs to
  // no account, so it shows for Alice and vanishes once the account is chosen.
  AddItems({
      {.id = "T1",
       .reference = "Alice call today",
       .account_no = account_no,
       .contact_no = contact_no},
      {.id = "T2",
       .send_to = "Bob Baker",
       .reference = "Bob meeting friday",
       .type = "Meeting",
       .date = At(2026, 3, 13),
       .account_no = account_no},
      {.id = "T3",
       .send_to = "Anna Berg",
       .reference = "Anna call next week",
       .date = At(2026, 3, 20),
       .account_no = account_no},
      {.id = "T4", .reference = "Done call", .account_no = account_no, .completed = true},
      {.id = "T5",
       .send_to = "Bob Baker",
       .reference = "Declined call",
       .account_no = account_no,
       .declined = true},
      {.id = "T6", .reference = "Deleted call", .account_no = account_no, .deleted = true},
      {.id = "T7", .reference = "Alice meeting elsewhere", .type = "Meeting"},
  });
  // Switched on beforehand, so the check after the opening proves that the In Tray stopped it and
  // that it was not just off.
  dm_->PendingTimer.SetEnabled(true);
  TfrmToDoPending2& tray = OpenInTray();
  EXPECT_EQ(tray.Caption(), "In Tray");
  ExpectSizeWithinTheArea(tray, QSize(662, 478));
  EXPECT_FALSE(dm_->PendingTimer.Enabled()) << "stopped while the In Tray is open";
  EXPECT_EQ(tray.BasePgeCtrl->indexOf(tray.BaseTsSummary), -1);
  EXPECT_EQ(tray.BasePgeCtrl->currentWidget(), tray.BaseTsDetail);
  EXPECT_GE(tray.BasePgeCtrl->indexOf(tray.tsProjectActivities), 0);
  // After opening: the user's own open items, every period.
  EXPECT_EQ(tray.cboPeriod->currentText().toStdString(), "All");
  EXPECT_EQ(tray.dbLckUpEmployeeName->Text(), "");  // Alice is no employee
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alice call today", "Alice meeting elsewhere"}));

  // "Phone Calls" narrows the list; choosing the account lists every assignee's open items of
  // it (the sample data's meeting of the 17th too), of every type, while "Phone Calls" stays on
  // top.
  tray.PageControl1->setCurrentWidget(tray.tsPhoneCalls);
  // T7 is a meeting, so of Alice's two open items the tab leaves T1.
  EXPECT_EQ(Listed(), std::vector<std::string>{"Alice call today"});
  Choose(*tray.dbLckupAccountName, kAccount);
  EXPECT_EQ(tray.PageControl1->currentWidget(), tray.tsPhoneCalls);
  // Choosing an account sets the list anew without the type condition of the tab on top, so two
  // meetings show under "Phone Calls". The tab's condition returns when a tab is chosen, as the
  // next steps do.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alice call today", "Anna call next week",
                                                "Arrange a site visit", "Bob meeting friday"}));
  EXPECT_EQ(dm_->cdsContacts.RecordCount(), 2) << "the account's contacts for View By Contact";
  // Another tab narrows it again.
  tray.PageControl1->setCurrentWidget(tray.tsMeetings);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Arrange a site visit", "Bob meeting friday"}));
  tray.PageControl1->setCurrentWidget(tray.tsAll);
  EXPECT_EQ(Listed().size(), 4u);

  // "Today" and "Week" with the dates in the client's format.
  ChoosePeriod(tray, "Today");
  EXPECT_EQ(Listed(), std::vector<std::string>{"Alice call today"});
  // The filter compares with a date written as text. kToday has to appear as 14/03/2026, in the
  // client's format; a fixed month-first text would not match it.
  EXPECT_NE(dm_->cdsToDo.Filter().find("DateEntered = '14/03/2026'"), std::string::npos)
      << dm_->cdsToDo.Filter();
  ChoosePeriod(tray, "Week");
  // The week ends on the 15th, so the items of the 13th and 14th are in, while the site visit of
  // the 17th and Anna's call of the 20th are out.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alice call today", "Bob meeting friday"}));
  tray.PageControl1->setCurrentWidget(tray.tsPhoneCalls);
  EXPECT_EQ(Listed(), std::vector<std::string>{"Alice call today"}) << "type and period";
  ChoosePeriod(tray, "All");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alice call today", "Anna call next week"}));

  // A contact of the account: its open items of every type.
  std::vector<std::string> of_contact =
      Rows("Select Reference From ToDo Where ContactNo = " + QuotedStr(contact_no) +
           " And Completed <> TRUE And Declined <> TRUE And RecordState <> 'Deleted Record'");
  std::sort(of_contact.begin(), of_contact.end());
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contact_no), 0));
  Choose(*tray.dbLckUpContactName, dm_->cdsContacts.FieldByName("FullName").AsString());
  EXPECT_EQ(Listed(), of_contact);
  EXPECT_NE(std::find(of_contact.begin(), of_contact.end(), "Alice call today"), of_contact.end());

  // Activation shows the user's own items again.
  tray.FormActivate();
  // T7 is Alice's as well but is missing here: "Phone Calls" is still the tab on top, and for the
  // user's own items its type counts.
  EXPECT_EQ(Listed(), std::vector<std::string>{"Alice call today"});
  EXPECT_EQ(tray.dbLckupAccountName->Text(), "");
}

TEST_F(InTrayTest, QuotesInNamesReachTheListsAsTextAndClosingPutsTheOwnItemsBack) {
  Start();
  // A quote inside an SQL text is doubled, so the stored names are O'Brien Ltd and Dan O'Neil. Put
  // into a filter as they stand, they would end the text too early.
  Run("Insert Into Accounts (AccountNo, AccountName, Region, RecordState) Values "
      "('OBR1', 'O''Brien Ltd', 'North', '')");
  Run("Insert Into Employees (EmployeeID, FirstName, Surname, FullName) Values "
      "('EMPDAN', 'Dan', 'O''Neil', 'Dan O''Neil')");
  AddItems({
      {.id = "Q1",
       .send_to = "Bob Baker",
       .reference = "Visit the Irish office",
       .type = "Meeting",
       .account_no = "OBR1",
       .account_name = "O'Brien Ltd"},
      {.id = "Q2", .send_to = "Dan O'Neil", .reference = "Dan's call", .date = At(2026, 3, 14)},
      {.id = "Q3",
       .send_to = "Dan O'Neil",
       .reference = "Dan's meeting",
       .type = "Meeting",
       .date = At(2026, 3, 2)},
      {.id = "Q4", .reference = "Own call"},
  });
  // The rows were added behind the client's back. Closing the two lists makes the client read them
  // again, so that the combo boxes offer the new names.
  dm_->cdsAccountList.Close();
  ASSERT_TRUE(dm_->AccountList().Active()) << "read again with the new accounts";
  dm_->cdsEmployees.Close();
  dm_->cdsEmployees.Open();
  const bool timer_before = true;
  // The timer's state before the opening is what the closing must bring back, so it is set to a
  // known value first.
  dm_->PendingTimer.SetEnabled(timer_before);
  TfrmToDoPending2& tray = OpenInTray();

  Choose(*tray.dbLckupAccountName, "O'Brien Ltd");
  EXPECT_EQ(Listed(), std::vector<std::string>{"Visit the Irish office"});

  // The employee keeps the shown tab's type and the period.
  tray.PageControl1->setCurrentWidget(tray.tsPhoneCalls);
  ChoosePeriod(tray, "Week");
  Choose(*tray.dbLckUpEmployeeName, "Dan O'Neil");
  EXPECT_EQ(tray.dbLckupAccountName->Text(), "");
  // Dan has two items. The one of 2 March is a meeting and also outside the week, so "Phone Calls"
  // and "Week" leave the call. The account chosen before is cleared, as its condition would leave
  // nothing of his.
  EXPECT_EQ(Listed(), std::vector<std::string>{"Dan's call"});
  ChoosePeriod(tray, "All");
  EXPECT_EQ(Listed(), std::vector<std::string>{"Dan's call"});
  tray.PageControl1->setCurrentWidget(tray.tsAll);
  // With the tab and the period both open, the meeting shows as well. This proves that it was
  // hidden by the conditions and not missing.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dan's call", "Dan's meeting"}));

  // The overdue row is red in every column, its priority cell by its value.
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("Q3"), 0));
  // Q3 is dated 2 March, before kToday, and is still open, so its row is drawn white on red. The
  // priority cell keeps its own colour even in such a row.
  EXPECT_EQ(CellColours(tray, 0), std::make_pair(QColor(Qt::red), QColor(Qt::white)));
  EXPECT_EQ(CellColours(tray, 4).first, QColor(0, 0, 0x80)) << "M is navy";
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("Q2"), 0));
  EXPECT_EQ(CellColours(tray, 0).first, QColor(Qt::white)) << "today's row is not overdue";

  // New creates nothing; Delete marks the current item after the main window's question.
  tray.NewRecord();
  EXPECT_EQ(MessageTexts().back(), "To add another item you must use the ToDo module");
  // The answer is given before the action runs. The item marked is Q2, because the Locate for the
  // last colour check left it as the current row.
  driver_->AnswerMessage(mrYes);
  window_->actDeleteRecord->Execute();
  EXPECT_EQ(Rows("Select RecordState From ToDo Where ToDoId = 'Q2'"),
            std::vector<std::string>{"Deleted Record"});

  // Closing after another employee's items puts the user's own back, with the timer's state.
  tray.BasePgeCtrl->setCurrentWidget(tray.tsProjectActivities);
  tray.Close();
  TApplication::ProcessMessages();
  EXPECT_EQ(FindFormOfClass("TfrmToDoPending2"), nullptr);
  // cdsToDo is shared with the rest of the client. If Dan's list stayed in it after the closing,
  // the user's own open items would be missing elsewhere.
  EXPECT_EQ(Listed(), std::vector<std::string>{"Own call"});
  EXPECT_EQ(dm_->PendingTimer.Enabled(), timer_before);
  EXPECT_EQ(TRegIniFile().ReadString("ProjectsScreen", "LastUsedPATab", ""), "ProjectActivities");
  // The next opening starts on that page.
  TfrmToDoPending2& again = OpenInTray();
  EXPECT_EQ(again.BasePgeCtrl->currentWidget(), again.tsProjectActivities);
}

// ---- Project activities -----------------------------------------------------------------------

// The page's lists over projects of a master account (1), its subsidiary (2) and no account:
// own overdue activities first, then by account, subsidiaries and employee, the description
// filter, and the double-click's hand-over to the projects window.
TEST_F(InTrayTest, ProjectActivitiesListByAccountSubsidiariesAndEmployeeAndOpenTheirProject) {
  Start();
  const std::string master = AccountNo(std::string(setup::kSampleAccountNames[0]));
  const std::string subsidiary = AccountNo(std::string(setup::kSampleAccountNames[1]));
  Run("Insert Into Employees (EmployeeID, FirstName, Surname, FullName) Values "
      "('EMPCQ', 'Cara', 'Quinn', 'Cara Quinn')");
  // Alice is made an employee here, which the page needs to offer her by name as it opens. In the
  // first list test she is not one, and the employee box stays empty.
  Run("Insert Into Employees (EmployeeID, FirstName, Surname, FullName) Values "
      "('EMPAA', 'Alice', 'Archer', 'Alice Archer')");
  auto project = [this](const char* id, const char* name, const std::string& account,
                        const char* state) {
    // The statement is put together from plain text, so the names passed in must not hold a quote.
    // The account number goes through QuotedStr and may be empty.
    Run(std::string("Insert Into Projects (ProjectId, ProjectName, AccountNo, AccountName, "
                    "RecordState) Values ('") +
        id + "', '" + name + "', " + QuotedStr(account) + ", 'Name of " + name + "', '" + state +
        "')");
  };
  project("PJA", "Alpha Build", master, "");
  project("PJB", "Beta Build", subsidiary, "");
  project("PJC", "Gone Build", subsidiary, "Deleted Record");
  project("PJN", "Loose Build", "", "");
  // Due days before kToday (14 March); "null" leaves Completed empty.
  auto activity = [this](const char* id, const char* project_id, const char* project_name,
                         const char* by_who, int days_before, const char* completed,
                         const char* description, const char* state = "") {
    const std::string due = FormatDateTime("yyyy-mm-dd", kToday - days_before);
    // The Completed column is left out of the statement altogether, which gives an empty value and
    // not FALSE. A condition that asks for FALSE would miss such a row.
    const bool null_completed = std::string(completed) == "null";
    Run(std::string("Insert Into ProjectActivities (ActivityID, ProjectID, ProjectName, ByWho, "
                    "ByWhen, DateEntered, Description, RecordState") +
        (null_completed ? "" : ", Completed") + ") Values ('" + id + "', '" + project_id + "', '" +
        project_name + "', '" + by_who + "', '" + due + "', '2026-01-05', '" + description +
        "', '" + state + "'" + (null_completed ? "" : std::string(", ") + completed) + ")");
  };
  // Each activity has a different number of days, so the due date alone fixes the order. The set
  // has one case for each reason to stay out: due today, completed, someone else's, deleted, or in
  // a deleted project.
  activity("A1", "PJA", "Alpha Build", "Alice Archer", 1, "FALSE", "Call");
  activity("A2", "PJA", "Alpha Build", "Alice Archer", 0, "FALSE", "Call");
  activity("A3", "PJA", "Alpha Build", "Alice Archer", 5, "TRUE", "Call");
  activity("A4", "PJA", "Alpha Build", "Alice Archer", 3, "null", "Quote");
  activity("A5", "PJB", "Beta Build", "Alice Archer", 2, "FALSE", "Visit");
  activity("A6", "PJB", "Beta Build", "Cara Quinn", 4, "FALSE", "Visit");
  activity("A7", "PJB", "Beta Build", "Alice Archer", 6, "FALSE", "Visit", "Deleted Record");
  activity("A8", "PJC", "Gone Build", "Alice Archer", 7, "FALSE", "Call");
  activity("A9", "PJN", "Loose Build", "Alice Archer", 8, "FALSE", "Call");
  // The employee list is read again so that the two new employees can be chosen.
  dm_->cdsEmployees.Close();
  dm_->cdsEmployees.Open();

  TfrmToDoPending2& tray = OpenInTray();
  auto listed = [&tray] {
    // The order is kept here, unlike in Listed, because the sorting by due date is part of what is
    // checked.
    std::vector<std::string> ids;
    TRelayClientDataSet& list = tray.qryProjectActivities;
    for (list.First(); !list.Eof(); list.Next())
      ids.push_back(list.FieldByName("ActivityID").AsString());
    return ids;
  };
  using Ids = std::vector<std::string>;
  tray.BasePgeCtrl->setCurrentWidget(tray.tsProjectActivities);
  // The user's own overdue open activities (an empty Completed is open), newest due first.
  EXPECT_EQ(tray.dbLckupEmployeeNamePA->Text(), "Alice Archer");
  EXPECT_TRUE(tray.chkJustEmployeePA->isChecked());
  // Days overdue are 1, 2, 3, 7 and 8. A2 is due today and so not overdue, A3 is completed, A6 is
  // Cara's and A7 is deleted. A8 is in although its project is deleted: the employee's list does
  // not exclude by project.
  EXPECT_EQ(listed(), (Ids{"A1", "A5", "A4", "A8", "A9"}));
  EXPECT_EQ(tray.grdProjectActivities->DataSet(), &tray.qryProjectActivities);
  std::vector<std::string> shown;
  for (TColumn* column : tray.grdProjectActivities->VisibleColumns())
    shown.push_back(column->Title);
  EXPECT_EQ(shown, (Ids{"Date Entered", "By Who", "By When", "Project Name", "Description",
                        "Account Name"}));
  for (const char* description : {"Call", "Quote", "Visit"}) {
    EXPECT_GE(tray.cboFilterByDescription->findText(QString::fromUtf8(description)), 0)
        << description;
  }

  // The data module's shared query run by another window leaves the page's rows alone.
  dm_->cdsLiveQuery.Close();
  dm_->cdsLiveQuery.SetSQL("Select AccountNo From Accounts");
  dm_->cdsLiveQuery.Open();
  EXPECT_EQ(listed(), (Ids{"A1", "A5", "A4", "A8", "A9"}));

  // An account with "Alone": the account's list instead of the employee's.
  Choose(*tray.dbLckupAccountNamePA, std::string(setup::kSampleAccountNames[0]));
  EXPECT_EQ(tray.dbLckupEmployeeNamePA->Text(), "");
  // Just A1 and A4 are overdue and open in the account's own project. "Alone" lets one condition
  // stand at a time, so choosing the account has emptied the employee.
  EXPECT_EQ(listed(), (Ids{"A1", "A4"}));
  // With its subsidiaries: deleted activities and deleted projects stay out.
  tray.chkIncludeSubsidiariesPA->click();
  // Cara's A6 comes in because no employee is set. A8 now drops out: when the list goes by
  // account, an activity of a deleted project is not shown.
  EXPECT_EQ(listed(), (Ids{"A1", "A5", "A4", "A6"}));
  // "Alone" clear: the account and an employee combine.
  tray.chkJustEmployeePA->click();
  Choose(*tray.dbLckupEmployeeNamePA, "Cara Quinn");
  EXPECT_EQ(tray.dbLckupAccountNamePA->Text(), setup::kSampleAccountNames[0]);
  // With "Alone" clear the two conditions add up: of the account and its subsidiary, A6 is the one
  // activity that is Cara's.
  EXPECT_EQ(listed(), Ids{"A6"});
  // Without an account an employee alone lists that employee's activities.
  tray.chkJustEmployeePA->click();
  // Ticking "Alone" while both boxes are filled empties the account. It is then cleared again, so
  // the next choice is made with no account and nothing else to combine with.
  EXPECT_EQ(tray.dbLckupAccountNamePA->Text(), "");
  tray.chkJustEmployeePA->click();
  Choose(*tray.dbLckupEmployeeNamePA, "Alice Archer");
  tray.chkOutstandingActivities->click();
  // The click lifts the limit to overdue open activities, so A2, due today, and the completed A3
  // join. They fall into place by days: 0, 1, 2, 3, 5, 7, 8.
  EXPECT_EQ(listed(), (Ids{"A2", "A1", "A5", "A4", "A3", "A8", "A9"}));
  // The description filter; an empty text adds no condition.
  tray.cboFilterByDescription->setEditText(QStringLiteral("Visit"));
  tray.chkPADescription->click();
  // Three activities are visits, but A6 is Cara's and A7 is deleted, so A5 is left.
  EXPECT_EQ(listed(), Ids{"A5"});
  // The box stays ticked. Changing the text is enough to run the list again, and an empty text
  // must bring all of Alice's rows back instead of looking for an empty description.
  tray.cboFilterByDescription->setEditText(QString());
  EXPECT_EQ(listed(), (Ids{"A2", "A1", "A5", "A4", "A3", "A8", "A9"}));

  // A row whose project has no account hands nothing over and opens nothing.
  RecordedWindow projects("TfrmProjectsMainForm2", {{"ProjectsScreen", "ProjectName"},
                                                    {"ProjectsScreen", "ProjectActivityID"}});
  TRegIniFile settings;
  ASSERT_TRUE(tray.qryProjectActivities.Locate("ActivityID", Variant("A9"), 0));
  tray.grdProjectActivities->OnDblClick();
  EXPECT_TRUE(projects.Made().empty());
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectActivityID", "<none>"), "<none>");
  EXPECT_NE(FindFormOfClass("TfrmToDoPending2"), nullptr);
  // Any other: its project and activity handed over, its account current, the In Tray closed.
  ASSERT_TRUE(tray.qryProjectActivities.Locate("ActivityID", Variant("A5"), 0));
  tray.grdProjectActivities->OnDblClick();
  ASSERT_EQ(projects.Made().size(), 1u);
  EXPECT_EQ(projects.Made()[0].at("ProjectName"), "Beta Build");
  EXPECT_EQ(projects.Made()[0].at("ProjectActivityID"), "A5");
  // An empty text and not the default "x" means that the entry exists and was emptied. A value
  // left behind would steer the next opening of the projects window.
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectName", "x"), "");
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectActivityID", "x"), "");
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), subsidiary);
  TApplication::ProcessMessages();
  EXPECT_EQ(FindFormOfClass("TfrmToDoPending2"), nullptr);
}

TEST_F(InTrayTest, AnAlertsResumedTimerLeavesAnotherEmployeesListAlone) {
  Start();
  Run("Insert Into Employees (EmployeeID, FirstName, Surname, FullName) Values "
      "('EMPDAN', 'Dan', 'O''Neil', 'Dan O''Neil')");
  AddItems({{.id = "D1", .send_to = "Dan O'Neil", .reference = "Dan's call"},
            {.id = "A1", .reference = "Own call"}});
  // An item Bob sends Alice, not yet received: the incoming alert.
  Run("Insert Into ToDo (ToDoId, SendTo, CreatedBy, Reference, Received, Completed, Declined) "
      "Values ('B1', 'Alice Archer', 'Bob Baker', 'From Bob', FALSE, FALSE, FALSE)");
  dm_->cdsEmployees.Close();
  dm_->cdsEmployees.Open();
  TfrmToDoPending2& tray = OpenInTray();
  Choose(*tray.dbLckUpEmployeeName, "Dan O'Neil");
  ASSERT_EQ(Listed(), std::vector<std::string>{"Dan's call"});
  // The statement is compared as well as the rows. A refresh that put the user's own query in
  // place would show in it even if the rows happened to agree.
  const std::string sql = dm_->cdsToDo.SQL();

  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmToDoIncoming&>(form).cmdOK->Click(); });
  // Runs the check directly instead of waiting for its timer. Closing the alert starts the timers
  // again although the In Tray is open, so the tick below can really happen.
  dm_->Checks().ToDoIncomingTimer();
  ASSERT_TRUE(dm_->PendingTimer.Enabled()) << "the alert's close started the timers again";
  dm_->PendingTimer.Tick();
  EXPECT_EQ(dm_->cdsToDo.SQL(), sql);
  EXPECT_EQ(Listed(), std::vector<std::string>{"Dan's call"});
  // Without the In Tray the tick refreshes the user's own items.
  tray.Close();
  TApplication::ProcessMessages();
  // With the In Tray gone the same handler must do its work. Bob's item shows up now, as the alert
  // has been answered and the item is an open one of Alice's.
  dm_->Checks().PendingTimerTimer();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"From Bob", "Own call"}));
}

// ---- Pending details --------------------------------------------------------------------------

TEST_F(InTrayTest, PendingDetailsAskForAnActionKeepAnEditCancelledAndRecordTheChoice) {
  Start();
  const std::string account_no = AccountNo(kAccount);
  const std::string contact_no = ContactsOf(account_no).at(0);
  AddItems({{.id = "P1",
             .reference = "Call about the order",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contact_no,
             .short_note = "old note"},
            {.id = "P2",
             .reference = "No contact here",
             .account_no = account_no,
             .account_name = kAccount},
            {.id = "P3",
             .send_to = "Alice Archer",
             .reference = "Not for me",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contact_no,
             .created_by = "Bob Baker"}});
  TfrmToDoPending2& tray = OpenInTray();
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("P1"), 0));
  // The whole row is kept, so a change to a field that the test does not think of would be noticed
  // as well.
  const std::vector<std::string> before = Rows("Select * From ToDo Where ToDoId = 'P1'");

  // OK without a choice, then "Edit Item" cancelled in the edit dialog: the dialog stays open
  // and the item is as it was.
  TModalResult edit_result = mrNone;
  // The handler covers two refusals in one opening. A ModalResult of mrNone after OK means that
  // the dialog is still open, so the test can go on with it.
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmToDoPendingDetails&>(form);
    EXPECT_EQ(details.Caption(), "Pending Details");
    EXPECT_EQ(details.txtReference->text().toStdString(), "Call about the order");
    EXPECT_EQ(details.txtAccountName->text().toStdString(), kAccount);
    EXPECT_FALSE(details.txtConJobTitle->DataField().empty()) << "the contact was found";
    EXPECT_FALSE(dm_->PendingTimer.Enabled());
    details.cmdOK->Click();
    EXPECT_EQ(details.ModalResult(), mrNone);
    details.rdoEditItem->setChecked(true);
    driver_->OnModal([&](TForm& edit_form) {
      auto& edit = dynamic_cast<TfrmToDoItemEdit&>(edit_form);
      EXPECT_EQ(edit.Caption(), "Edit To Do Item");
      Type(edit.txtReference, " changed");
      // Typing has put the dataset into edit state. This makes sure that there is a change for
      // Cancel to undo; otherwise the comparison with the earlier row would prove little.
      EXPECT_EQ(dmDbiSoloDorvik()->cdsToDo.State(), dsEdit);
      edit.cmdCancel->Click();
      edit_result = edit.ModalResult();
    });
    details.cmdOK->Click();
    EXPECT_EQ(details.ModalResult(), mrNone);
    // Ends the details dialog, as ShowPendingDetails returns only when the dialog is closed.
    details.cmdCancel->Click();
  });
  tray.ShowPendingDetails();
  EXPECT_EQ(edit_result, mrCancel);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "You have not selected to mark this as completed or declined\rYou "
                                "must select an option from the Action Taken section"});
  EXPECT_EQ(Rows("Select * From ToDo Where ToDoId = 'P1'"), before);

  // Completed with "Add Note" and an empty note: the old note stays, DorCDate is today and the
  // item leaves the open list.
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("P1"), 0));
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmToDoPendingDetails&>(form);
    details.rdoCompleted->setChecked(true);
    details.chkShortNote->setChecked(true);
    driver_->OnModal([](TForm& note) {
      auto& dialog = dynamic_cast<TfrmToDoShortNote&>(note);
      EXPECT_EQ(dialog.txtShortNote->maxLength(), 250);
      // The note is confirmed without any text. The item already holds "old note", and an empty
      // entry must not overwrite it.
      dialog.cmdOK->Click();
    });
    details.cmdOK->Click();
  });
  // The double-click in the grid leads to the same dialog as ShowPendingDetails, so both ways in
  // are used in this test.
  tray.AllGridsDoubleClick();
  EXPECT_EQ(Rows("Select Completed, Declined, ShortNote, DorCDate From ToDo Where ToDoId = 'P1'"),
            std::vector<std::string>{"True|False|old note|" + DateToStr(At(2026, 3, 14))});
  EXPECT_FALSE(dm_->cdsToDo.Locate("ToDoId", Variant("P1"), 0));
  // Besides checking the list, this makes P2 the current row, on which the next ShowPendingDetails
  // opens.
  EXPECT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("P2"), 0));

  // Declined with a note; an item without a contact says so as it opens.
  driver_->ClearPrompts();
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmToDoPendingDetails&>(form);
    // P2 has no contact number, so no contact is found and the field is not bound. For P1 above
    // the same field had a DataField.
    EXPECT_TRUE(details.txtConJobTitle->DataField().empty());
    details.rdoDeclined->setChecked(true);
    details.chkShortNote->setChecked(true);
    driver_->OnModal([](TForm& note) {
      auto& dialog = dynamic_cast<TfrmToDoShortNote&>(note);
      dialog.txtShortNote->setText("Not my region");
      dialog.cmdOK->Click();
    });
    details.cmdOK->Click();
  });
  tray.ShowPendingDetails();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "There are no current details held locally for this "
                                "Contact\rIt could be that this Contact is not in your allocated "
                                "Regions\rYou may find that you have a few missing Contacts "
                                "details on the screen"});
  EXPECT_EQ(Rows("Select Completed, Declined, ShortNote From ToDo Where ToDoId = 'P2'"),
            std::vector<std::string>{"False|True|Not my region"});

  // The history twin shows the note.
  dm_->cdsPendingHistory.Close();
  dm_->cdsPendingHistory.SetSQL("Select * from ToDo where ToDoId = 'P2'");
  dm_->cdsPendingHistory.Open();
  driver_->ClearPrompts();
  // The form is made without an owner, so the unique_ptr is the one that destroys it.
  std::unique_ptr<TForm> history(CreateFormOfClass("TfrmPendingHistoryDetail", nullptr));
  auto& view = dynamic_cast<TfrmPendingHistoryDetail&>(*history);
  EXPECT_EQ(view.Caption(), "History Details");
  EXPECT_EQ(view.txtShortNote->text().toStdString(), "Not my region");
}

// The account history's To Do's tab opens the item double-clicked, whoever it is assigned to,
// however the user's own open items stand: the dialog shows it, and OK and "Edit Item" write to
// that row alone.
TEST_F(InTrayTest, TheAccountHistoryOpensAndRecordsItsOwnItemNotTheUsersCurrentOne) {
  Start();
  RegisterAccountHistoryWindows();
  const std::string account_no = AccountNo(kAccount);
  const std::string contact_no = ContactsOf(account_no).at(0);
  AddItems({{.id = "H1",
             .reference = "My own call",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contact_no},
            {.id = "H2",
             .send_to = "Bob Baker",
             .reference = "Bob's visit",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contact_no,
             .created_by = "Bob Baker"},
            {.id = "H3",
             .send_to = "Bob Baker",
             .reference = "Bob's letter",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contact_no,
             .created_by = "Bob Baker"}});
  // Fills cdsToDo with Alice's open items and then puts it on H1. That is the row a dialog would
  // wrongly take if it used the shared list instead of the history's own.
  dm_->Checks().RefreshPendingToDos();
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("H1"), 0));
  const std::vector<std::string> h1_before = Rows("Select * From ToDo Where ToDoId = 'H1'");

  TRegIniFile settings;
  // The history window takes its account from these settings, so they are written before the
  // action opens it.
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", account_no);
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName", kAccount);
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo", "");
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactName", "");
  ASSERT_TRUE(window_->actShowAccountHistory->Execute());
  TApplication::ProcessMessages();
  auto* history = dynamic_cast<TfrmAccountHistory*>(FindFormOfClass("TfrmAccountHistory"));
  ASSERT_NE(history, nullptr);
  history->PageControl1->setCurrentWidget(history->Sheet(TfrmAccountHistory::tabToDos));
  // Puts the history's list on the item and then calls the grid's double-click handler, which
  // works on the current row.
  auto open_from_history = [&](const char* id) {
    ASSERT_TRUE(history->HistoryList().Locate("ToDoId", Variant(std::string(id)), 0)) << id;
    history->grids[TfrmAccountHistory::tabToDos]->OnDblClick();
  };

  std::string shown;
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmToDoPendingDetails&>(form);
    shown = details.txtReference->text().toStdString();
    EXPECT_TRUE(SaveScreenshot(details, "walk-01-history-pending-details"));
    details.rdoCompleted->setChecked(true);
    details.cmdOK->Click();
  });
  open_from_history("H2");
  EXPECT_EQ(shown, "Bob's visit");
  // No dialog may have come up beyond those with a handler, such as a message about the assignee
  // or the contact.
  EXPECT_TRUE(driver_->Unanswered().empty());
  EXPECT_EQ(Rows("Select Completed, Declined, DorCDate From ToDo Where ToDoId = 'H2'"),
            std::vector<std::string>{"True|False|" + DateToStr(At(2026, 3, 14))});
  // H1 was the current row of the shared list all the time. Comparing the whole row shows that
  // nothing of H2's completion was written to it.
  EXPECT_EQ(Rows("Select * From ToDo Where ToDoId = 'H1'"), h1_before);

  // "Edit Item" edits the history's item too.
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("H1"), 0));
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmToDoPendingDetails&>(form);
    shown = details.txtReference->text().toStdString();
    details.rdoEditItem->setChecked(true);
    driver_->OnModal([](TForm& edit_form) {
      auto& edit = dynamic_cast<TfrmToDoItemEdit&>(edit_form);
      EXPECT_EQ(edit.txtReference->text().toStdString(), "Bob's letter");
      Type(edit.txtReference, " sent");
      edit.cmdOK->Click();
    });
    details.cmdOK->Click();
  });
  open_from_history("H3");
  EXPECT_EQ(shown, "Bob's letter");
  // Type adds to the text that is there, so "Bob's letter" becomes "Bob's letter sent".
  EXPECT_EQ(Rows("Select Reference From ToDo Where ToDoId = 'H3'"),
            std::vector<std::string>{"Bob's letter sent"});
  EXPECT_EQ(Rows("Select * From ToDo Where ToDoId = 'H1'"), h1_before);
  // The fixture keeps track of the In Tray only, so this window has to be destroyed here, before
  // the data module it reads from.
  delete history;
}

// ---- Item edit --------------------------------------------------------------------------------

TEST_F(InTrayTest, ItemEditMovesTheAlarmByDateArithmeticAndWritesTheDiaryEntry) {
  Start();
  const std::string account_no = AccountNo(kAccount);
  AddItems({{.id = "E1",
             .reference = "Quarterly review",
             .date = At(2026, 3, 16),
             .account_no = account_no,
             .account_name = kAccount,
             .time = EncodeTime(14, 0, 0, 0),
             .alarm = true},
            {.id = "E2",
             .reference = "No alarm here",
             .date = At(2026, 3, 16),
             .time = EncodeTime(9, 0, 0, 0)}});
  TfrmToDoPending2& tray = OpenInTray();
  (void)tray;
  const std::string stamp_sql = "Select AlarmDateTime From ToDo Where ToDoId = 'E1'";
  // The item is due on 16 March at 14:00 and the alarm is that moment less the lead time. 30 hours
  // go back over midnight: 24 bring 15 March 14:00, 6 more bring 08:00. Minutes below 5 are
  // refused, while 0 hours is accepted and puts the alarm on the due time itself.
  struct Case {
    std::string unit;
    std::string value;
    std::string message;  // empty: accepted
    TDateTime alarm;      // when accepted
  } cases[] = {
      {"", "5", "You have not selected the Lead time units", 0},
      {"Minutes", "4",
       "The minimun lead time is 5 Minutes\rPlease set to a value greater than 5 Minutes", 0},
      {"Minutes", "5", "", At(2026, 3, 16, 13, 55)},
      {"Hours", "2", "", At(2026, 3, 16, 12, 0)},
      {"Days", "1", "", At(2026, 3, 15, 14, 0)},
      {"Minutes", "90", "", At(2026, 3, 16, 12, 30)},
      {"Hours", "30", "", At(2026, 3, 15, 8, 0)},
      {"Hours", "0", "", At(2026, 3, 16, 14, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit + " " + c.value);
    ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("E1"), 0));
    driver_->ClearPrompts();
    // The dialog is built first and shown later, so its fields can be set in between. Building it
    // is already enough to stop the alarm timer.
    TfrmToDoItemEdit edit;
    EXPECT_FALSE(dm_->PendingAlarmTimer.Enabled()) << "the timers stop while it is open";
    edit.chkChangeAlarmTime->click();
    EXPECT_TRUE(edit.txtLeadTime->isEnabled());
    edit.txtLeadTime->SetText(c.value);
    edit.cboLeadTimeUnits->setCurrentIndex(
        edit.cboLeadTimeUnits->findText(QString::fromStdString(c.unit)));
    driver_->OnModal([](TForm& form) { dynamic_cast<TfrmToDoItemEdit&>(form).cmdOK->Click(); });
    const TModalResult result = edit.ShowModal();
    if (c.message.empty()) {
      EXPECT_EQ(result, mrOk);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
      // Each alarm is counted from the item's date and time and not from the alarm before it.
      // After 13:55 from the 5 minutes, 2 hours give 12:00 and not 11:55.
      EXPECT_EQ(Rows(stamp_sql), std::vector<std::string>{DateTimeToStr(c.alarm)});
    } else {
      EXPECT_NE(result, mrOk);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
      // A refused OK may leave the item in edit state. The edit is dropped, so the next case
      // starts from the stored row.
      if (dm_->cdsToDo.State() == dsEdit) dm_->cdsToDo.Cancel();
    }
  }

  // "Add To Diary": 0 hours 0 minutes is refused with nothing posted; 1 hour 30 writes 90
  // minutes into the assignee's diary in capitals, with the alarm as its reminder.
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("E1"), 0));
  driver_->ClearPrompts();
  {
    TfrmToDoItemEdit edit;
    edit.chkAddToDiary->click();
    EXPECT_TRUE(edit.grpDuration->isVisibleTo(&edit));
    edit.txtHours->SetText("0");
    edit.txtMins->SetText("0");
    // One opening covers both tries: the first OK is refused and leaves the dialog up with the
    // typed text, the second posts it. The new reference therefore also shows that the refusal
    // lost nothing.
    driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TfrmToDoItemEdit&>(form);
      Type(dialog.txtReference, " moved");
      dialog.cmdOK->Click();
      EXPECT_EQ(dialog.ModalResult(), mrNone);
      dialog.txtHours->SetText("1");
      dialog.txtMins->SetText("30");
      dialog.cmdOK->Click();
    });
    EXPECT_EQ(edit.ShowModal(), mrOk);
  }
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You can not commit this event to the Users Diary with an "
                                     "invalid duration\rPlease put in a valid duration before "
                                     "trying to commit this To Do item"});
  EXPECT_EQ(Rows("Select Reference From ToDo Where ToDoId = 'E1'"),
            std::vector<std::string>{"Quarterly review moved"});
  // 1 hour 30 becomes 1 x 60 + 30 = 90 minutes. The item names its assignee as Alice Archer, while
  // the diary row needs the user name, ALICE.
  EXPECT_EQ(Rows("Select UserName, Duration, Reminder, ReminderMinutes, CreatedBy From Diary "
                 "Where Title = 'Quarterly review moved'"),
            std::vector<std::string>{"ALICE|90|True|5|Alice Archer"});
  EXPECT_TRUE(dm_->PendingAlarmTimer.Enabled()) << "the timers run again";

  // Without an alarm the lead time is not looked at; an assignee with no user gets no diary
  // entry.
  ASSERT_TRUE(dm_->cdsToDo.Locate("ToDoId", Variant("E2"), 0));
  // Read before the edit, so the later comparison holds whatever an item without an alarm has in
  // this column.
  const std::string alarm_before = Rows("Select AlarmDateTime From ToDo Where ToDoId = 'E2'")[0];
  driver_->ClearPrompts();
  {
    TfrmToDoItemEdit edit;
    edit.chkChangeAlarmTime->click();
    edit.chkAddToDiary->click();
    // A valid duration is given on purpose. The missing diary entry must come from the assignee
    // having no user, not from the check of the duration.
    edit.txtHours->SetText("1");
    edit.DbCboSendTo->ChooseItem(edit.DbCboSendTo->findText("Petra Sand"));
    driver_->OnModal([](TForm& form) { dynamic_cast<TfrmToDoItemEdit&>(form).cmdOK->Click(); });
    EXPECT_EQ(edit.ShowModal(), mrOk);
  }
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(Rows("Select SendTo, AlarmDateTime From ToDo Where ToDoId = 'E2'"),
            std::vector<std::string>{"Petra Sand|" + alarm_before});
  // The item itself is saved with its new assignee; just the diary entry is left out, and without
  // a message.
  EXPECT_TRUE(Rows("Select Title From Diary Where Title = 'No alarm here'").empty());
}

// ---- Declined items ---------------------------------------------------------------------------

TEST_F(InTrayTest, DeclinedItemsForwardToOneUserOnlyAndTheLastDeleteClosesTheNotice) {
  Start();
  // Both items were sent by Alice and declined by Bob, so they come back to her as the creator.
  // Two are needed: one leaves by forwarding, and the notice has to stay open for the other.
  AddItems({{.id = "X1",
             .send_to = "Bob Baker",
             .reference = "Bob declined this",
             .declined = true,
             .short_note = "Too busy"},
            {.id = "X2",
             .send_to = "Bob Baker",
             .reference = "Bob declined that too",
             .declined = true,
             .short_note = "Wrong region"}});
  // Item has no field for this date, so it is set by SQL. It is a day before kToday, which tells a
  // kept date from one written anew at the forwarding.
  Run("Update ToDo Set DorCDate = '2026-03-13' Where ToDoId = 'X1'");
  const std::vector<std::string> x1_before = Rows("Select * From ToDo Where ToDoId = 'X1'");
  EXPECT_EQ(dm_->cdsUsers.FindField("Password"), nullptr) << "the forward list has no passwords";

  int notices = 0;
  // The whole course runs inside one handler, because the notice stays modal until its last item
  // is gone.
  driver_->OnModal([&](TForm& form) {
    auto& notice = dynamic_cast<TfrmDeclineToDo&>(form);
    ++notices;
    EXPECT_EQ(notice.Caption(), "Item Declined");
    ASSERT_TRUE(dm_->cdsDeclineToDo.Locate("ToDoId", Variant("X1"), 0));
    EXPECT_EQ(notice.txtReason->text().toStdString(), "Too busy");
    // Two users selected: one user only, nothing forwarded.
    driver_->OnModal([&](TForm& forward_form) {
      auto& forward = dynamic_cast<TfrmSelectAccountTeam&>(forward_form);
      EXPECT_EQ(forward.Caption(), "Internal Employees");
      TRelayClientDataSet& users = dm_->cdsUsers;
      ASSERT_TRUE(users.Locate("FullName", Variant("Anna Berg"), 0));
      // The selection is made on the grid's current row, so each user is located first and then
      // marked.
      forward.dbGridUsers->SelectedRows().SetCurrentRowSelected(true);
      ASSERT_TRUE(users.Locate("FullName", Variant("Daniel Frost"), 0));
      forward.dbGridUsers->SelectedRows().SetCurrentRowSelected(true);
      forward.cmdOK->Click();
      EXPECT_EQ(forward.ModalResult(), mrNone);
      forward.cmdCancel->Click();
    });
    notice.cmdSendOn->Click();
    // Neither the refused choice nor the cancel may have changed the item in any field.
    EXPECT_EQ(Rows("Select * From ToDo Where ToDoId = 'X1'"), x1_before);
    EXPECT_EQ(notice.ModalResult(), mrNone);

    // One user: the item is open again for that user, and leaves the notice.
    driver_->OnModal([&](TForm& forward_form) {
      auto& forward = dynamic_cast<TfrmSelectAccountTeam&>(forward_form);
      forward.cmdOK->Click();
      EXPECT_EQ(forward.ModalResult(), mrNone) << "none selected";
      ASSERT_TRUE(dm_->cdsUsers.Locate("FullName", Variant("Anna Berg"), 0));
      forward.dbGridUsers->SelectedRows().SetCurrentRowSelected(true);
      forward.cmdOK->Click();
    });
    // The forward acts on the notice's current item, so X1 is made current once more before the
    // second try.
    ASSERT_TRUE(dm_->cdsDeclineToDo.Locate("ToDoId", Variant("X1"), 0));
    notice.cmdSendOn->Click();
    EXPECT_EQ(notice.ModalResult(), mrNone) << "one declined item is left";
    EXPECT_EQ(dm_->cdsDeclineToDo.RecordCount(), 1);

    // Deleting the last one is a real delete and closes the notice.
    notice.cmdDelete->Click();
  });
  // Calls the check directly instead of waiting for its timer. The counter proves that both items
  // came in a single notice.
  dm_->Checks().DeclinedToDoTimerTimer();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{"You can only choose to forward this item to one user",
                                      "You have not selected a Team member from the list"}));
  // Forwarding sets Received to False, so the new assignee gets it as an incoming item. Declined
  // and Completed are emptied, not set to False, which queries on open items have to allow for.
  // The creator, Bob's note and his date of 13 March stay.
  EXPECT_EQ(Rows("Select SendTo, CreatedBy, Received, Declined, Completed, ShortNote, DorCDate "
                 "From ToDo Where ToDoId = 'X1'"),
            std::vector<std::string>{"Anna Berg|Alice Archer|False|||Too busy|" +
                                     DateToStr(At(2026, 3, 13))});
  EXPECT_TRUE(Rows("Select ToDoId From ToDo Where ToDoId = 'X2'").empty());
  EXPECT_TRUE(dm_->PendingAlarmTimer.Enabled());
}

// ---- The picker and the past actions ----------------------------------------------------------

TEST_F(InTrayTest, ThePickerOfTheContactWindowRestoresTheOpenItemsFilterAsItFoundIt) {
  Start();
  const std::string account_no = AccountNo(kAccount);
  const std::vector<std::string> contacts = ContactsOf(account_no);
  // The test needs one contact with an item and one without, so the sample account must have two.
  ASSERT_EQ(contacts.size(), 2u);
  AddItems({{.id = "S1",
             .reference = "Picked call",
             .account_no = account_no,
             .account_name = kAccount,
             .contact_no = contacts[0]}});
  dm_->Checks().RefreshPendingToDos();
  // The account is chosen before the contact window opens, so the window comes up with that
  // account's contacts.
  dm_->Navigation().OpenContactsOfAccount(account_no);
  window_->ShowSingle("TfrmContacts");
  TApplication::ProcessMessages();
  auto* contact_window = dynamic_cast<TfrmContacts*>(FindFormOfClass("TfrmContacts"));
  ASSERT_NE(contact_window, nullptr);
  const std::string open_filter = dm_->Checks().GetOpenToDoFilter();

  // A contact without items: "Select" does nothing, "Close" ends it with no details opened.
  for (bool filtered_before : {false, true}) {
    SCOPED_TRACE(filtered_before);
    ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contacts[1]), 0));
    dm_->cdsToDo.SetFilter("");
    dm_->cdsToDo.SetFiltered(filtered_before);
    driver_->OnModal([](TForm& form) {
      auto& picker = dynamic_cast<TfrmSelectToDoEvents&>(form);
      EXPECT_EQ(picker.Caption(), "To Do Events");
      EXPECT_EQ(picker.ModuleName, "Contacts");
      EXPECT_TRUE(dmDbiSoloDorvik()->cdsToDo.IsEmpty());
      picker.cmdSelect->Click();
      EXPECT_EQ(picker.ModalResult(), mrNone);
      picker.cmdClose->Click();
    });
    contact_window->ToDoItems1Click();
    // The text was blanked before the call and comes back as the filter of open items, while
    // Filtered returns to what it was. The text is thus set anew, and just the switch is restored
    // as found.
    EXPECT_EQ(dm_->cdsToDo.Filter(), open_filter);
    EXPECT_EQ(dm_->cdsToDo.Filtered(), filtered_before);
  }

  // A contact with an item: "Select" picks it and its details open on it.
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contacts[0]), 0));
  std::string shown;
  // Two dialogs follow one another here, not one inside the other: the picker closes with a choice
  // and then the details open. The handlers are used in the order in which they are given.
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmSelectToDoEvents&>(form).cmdSelect->Click(); });
  driver_->OnModal([&shown](TForm& form) {
    // The reference shown proves that the details opened on the item picked. The dialog is then
    // cancelled, as nothing is to be written.
    shown = dynamic_cast<TfrmToDoPendingDetails&>(form).txtReference->text().toStdString();
    form.SetModalResult(mrCancel);
  });
  contact_window->ToDoItems1Click();
  EXPECT_EQ(shown, "Picked call");
}

TEST_F(InTrayTest, PastActionsOpenEmptyAndTheirButtonsChangeNothing) {
  Start();
  ASSERT_TRUE(window_->actShowActions->Execute());
  TApplication::ProcessMessages();
  auto* actions = dynamic_cast<TfrmActions*>(FindFormOfClass("TfrmActions"));
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->Caption(), "Actions");
  EXPECT_EQ(actions->width(), 531);
  EXPECT_EQ(actions->height(), 465);
  EXPECT_EQ(actions->DbGrdAccounts->DataSet(), nullptr);
  // The number of items is taken before the clicks, so the sample's own items don't matter to the
  // comparison.
  const std::vector<std::string> before = Rows("Select Count(*) From ToDo");
  actions->Button1->Click();
  actions->Button2->Click();
  EXPECT_EQ(Rows("Select Count(*) From ToDo"), before);
  actions->Close();
}

}  // namespace
}  // namespace dorvik

// What a project reaches of other modules: its linked quotations and visit reports, listed in
// their own windows and opened in their modules through the main window, its documents through
// the documents window, and an activity handed over by another module.
#include <QTest>
#include <filesystem>
#include <fstream>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_documents.h"
#include "client/core/testing/recorded_window.h"
#include "client/sales/projects/frm_project_linked_records.h"
#include "client/sales/projects/tests/projects_window_fixture.h"
#include "engine/include/marl/sql_literals.h"

namespace dorvik {
namespace {

using setup::kSampleAccountNames;
using setup::kSampleProjects;

// Follows the links from a project to the quotations, visit reports, documents and activities that
// belong to it. Linked rows are written to the tables by the function given to Start, before the
// client runs, and OpenOnProject then opens the window on their project. Lists finds the list
// windows that the labels open and Mark chooses a row in one, after which Select hands the row
// over. A RecordedWindow takes the place of the module's own window and keeps the settings it was
// opened with, so what is checked is the hand-over, not the other module.
class LinkedRecordsTest : public ProjectsWindowTest {
 protected:
  // Sample accounts are numbered from 1 and the name array from 0. The number is read from the
  // table itself, so this can be used before the client has started.
  std::string AccountNoOf(int account) {
    return TableValue("Accounts", "AccountName", std::string(kSampleAccountNames[account - 1]),
                      "AccountNo");
  }
  // Handles pending events first, so that windows just opened or closed are counted rightly, and
  // passes over hidden ones. A base class finds the windows of its derived classes too:
  // TfrmProjectLinkedList gives both the quotation and the visit report lists.
  template <class W>
  std::vector<W*> Lists() {
    TApplication::ProcessMessages();
    std::vector<W*> lists;
    for (TForm* form : Application().Forms()) {
      if (auto* list = dynamic_cast<W*>(form); list != nullptr && list->isVisible()) {
        lists.push_back(list);
      }
    }
    return lists;
  }
  // Marks only the list's row whose `field` is `value` and makes it current.
  static void Mark(TfrmProjectLinkedList& list, const char* field, const std::string& value) {
    // Old marks go first so that one row is marked at the end. Locate must come before the
    // marking, which acts on the current row. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    list.Grid->SelectedRows().Clear();
    ASSERT_TRUE(list.qryLinked.Locate(field, Variant(value), 0)) << value;
    list.Grid->SelectedRows().SetCurrentRowSelected(true);
  }
  // The quotations label and the visit reports label both raise this same text.
  const char* kNoSavedProject =
      "You do not appear have a saved Project active at the moment\rPlease open an active Project "
      "or save what you are doing to view any linked Quotations";
};

TEST_F(LinkedRecordsTest, LinkedQuotationsListTheLiveOnesAndOpenTheChosenOneForEditing) {
  std::string project_id;
  Start("Ada", "Lovelace", [&] {
    // Kept outside the function because the test compares the list's ProjectID with it after the
    // start.
    project_id = SampleProjectId(0);
    const std::string account_no = AccountNoOf(kSampleProjects[0].account);
    const std::string account_name(kSampleAccountNames[kSampleProjects[0].account - 1]);
    // Builds a quotation linked to the project; an empty account number leaves the account name
    // empty as well.
    auto quote = [&](const char* no, const char* ref, const std::string& account,
                     const char* state) {
      return Row{{"QuoteNo", Variant(std::string(no))},
                 {"Reference", Variant(std::string(ref))},
                 {"QuoteTitle", Variant("Title of " + std::string(ref))},
                 {"Date", Variant::FromDateTime(marl::SqlStrToDate("2026-03-02"))},
                 {"AccountNo", Variant(account)},
                 {"AccountName", Variant(account.empty() ? std::string() : account_name)},
                 {"ProjectID", Variant(project_id)},
                 {"RecordState", Variant(std::string(state))}};
    };
    // One row for each outcome: LQ1 can be opened, LQ2 is marked deleted and must not be listed,
    // and LQ3 is listed but refused for want of an account. Hence two rows in the list.
    AddRows("Quotations", {quote("LQ1", "Linked one", account_no, ""),
                           quote("LQ2", "Linked gone", account_no, "Deleted Record"),
                           quote("LQ3", "Linked loose", "", "")});
  });
  // Names the section and value that the opened window is to find; Made gives one entry for each
  // opening, looked up by the value's name.
  RecordedWindow quotations("TfrmQuotations", {{"QuotationsScreen", "QuotesEditRecord"}});
  TfrmProjectsMainForm2& w = OpenOnProject(0);

  // Every double-click gives a list window of its own.
  w.lblViewLinkedQuotationsDblClick();
  w.lblViewLinkedQuotationsDblClick();
  std::vector<TfrmProjectLinkedQuotes*> lists = Lists<TfrmProjectLinkedQuotes>();
  ASSERT_EQ(lists.size(), 2u);
  TfrmProjectLinkedQuotes& list = *lists[0];
  EXPECT_EQ(list.Caption(), "Project Linked Quotes");
  EXPECT_EQ(list.ProjectID, project_id);
  EXPECT_EQ(list.qryLinked.RecordCount(), 2) << "the deleted quotation is left out";
  // The list has a query of its own instead of the data module's shared one, so several lists can
  // be open without replacing each other's rows.
  EXPECT_NE(&list.qryLinked, &dm_->cdsAlwaysOpenLiveQuery);
  std::vector<std::string> titles;
  for (int i = 0; i < list.dbGrdLinkedQuotes->Columns().Count(); ++i) {
    titles.push_back(list.dbGrdLinkedQuotes->Columns()[i].Title);
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Reference", "Quotation Title", "Date", "Account Name"}));

  // Nothing marked, then a quotation without an account: a message each and nothing opened.
  driver_->ClearPrompts();
  // Selecting is tried by the button, by calling its handler and, further down, by a double-click
  // in the grid.
  list.cmdSelect->click();
  Mark(list, "QuoteNo", "LQ3");
  list.cmdSelectClick();
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{
                "You must select a record from the grid",
                "There is no Account linked to this Quotation so the link may not be made"}));
  EXPECT_TRUE(quotations.Made().empty());

  // The chosen quotation is current and the quotations window opens to edit it.
  Mark(list, "QuoteNo", "LQ1");
  list.dbGrdLinkedQuotes->OnDblClick();
  ASSERT_EQ(quotations.Made().size(), 1u);
  EXPECT_EQ(quotations.Made()[0].at("QuotesEditRecord"), "1");
  EXPECT_EQ(dm_->cdsQuotations.FieldByName("QuoteNo").AsString(), "LQ1");
  EXPECT_EQ(Lists<TfrmProjectLinkedQuotes>().size(), 2u) << "Select leaves the list open";

  // Close frees the window.
  QPointer<TfrmProjectLinkedQuotes> closed = lists[1];
  lists[1]->cmdClose->click();
  // A deletion put off with deleteLater waits for the event loop, so it is delivered here by
  // force.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());

  // A project without linked quotations lists none; Select then asks for a row.
  w.SelectProjectByName(std::string(kSampleProjects[1].name));
  w.lblViewLinkedQuotationsDblClick();
  lists = Lists<TfrmProjectLinkedQuotes>();
  ASSERT_EQ(lists.size(), 2u);
  // One list was closed and one opened, which makes two again. No order is assumed: the new one is
  // whichever is not the first window. That reference names the window itself, not a place in the
  // vector, so it still holds after the vector is refilled.
  TfrmProjectLinkedQuotes* empty = lists[0] == &list ? lists[1] : lists[0];
  EXPECT_EQ(empty->qryLinked.RecordCount(), 0);
  driver_->ClearPrompts();
  empty->cmdSelectClick();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You must select a record from the grid"});
}

TEST_F(LinkedRecordsTest, WithoutASavedProjectTheLabelsAskForOne) {
  Start();
  GoToAccount(1);  // no projects
  TfrmProjectsMainForm2& w = OpenWindow();
  driver_->ClearPrompts();
  w.lblViewLinkedQuotationsDblClick();
  w.lblViewLinkedVisitReportsDblClick();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kNoSavedProject, kNoSavedProject}));
  EXPECT_TRUE(Lists<TfrmProjectLinkedList>().empty());
  // The documents button does nothing without a project.
  bool shown = false;
  // Queued only to notice a form that should not appear; the flag stays false when the button does
  // nothing.
  driver_->OnModal([&shown](TForm& form) {
    shown = true;
    form.SetModalResult(mrCancel);
  });
  w.cmdDocumentsClick();
  EXPECT_FALSE(shown);
  // Still the two messages of the labels, so the documents button gave none either.
  EXPECT_EQ(MessageTexts().size(), 2u);
}

TEST_F(LinkedRecordsTest, ALinkedVisitReportIsHandedToTheVisitReportWindow) {
  std::string contact_no;
  Start("Ada", "Lovelace", [&] {
    const std::string project_id = SampleProjectId(0);
    const std::string account_no = AccountNoOf(kSampleProjects[0].account);
    // The account's first contact in the table, used for the linked visit and looked for again
    // after Select.
    contact_no = TableValue("Contacts", "AccountNo", account_no, "ContactNo");
    auto visit = [&](const char* id, const char* title, const std::string& account) {
      return Row{{"VisitID", Variant(std::string(id))},
                 {"Title", Variant(std::string(title))},
                 {"DateEntered", Variant::FromDateTime(marl::SqlStrToDate("2026-02-11"))},
                 {"AccountNo", Variant(account)},
                 {"ContactNo", Variant(account.empty() ? std::string() : contact_no)},
                 {"ProjectID", Variant(project_id)},
                 {"RecordState", Variant(std::string())}};
    };
    AddRows("VisitReport",
            {visit("LV1", "Site survey", account_no), visit("LV2", "Loose notes", "")});
  });
  RecordedWindow visits("TfrmVisitReport", {{"VisitReportOptions", "StartFromAHVisitReport"},
                                            {"VisitReportOptions", "AHVisitID"}});
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  // Moves the contacts to another account first, so that finding the right contact at the end can
  // only be the work of Select.
  dm_->Navigation().OpenContactsOfAccount(SampleAccountNo(1));
  w.lblViewLinkedVisitReportsDblClick();
  std::vector<TfrmProjectLinkedVisitReports*> lists = Lists<TfrmProjectLinkedVisitReports>();
  ASSERT_EQ(lists.size(), 1u);
  TfrmProjectLinkedVisitReports& list = *lists[0];
  EXPECT_EQ(list.Caption(), "Project Linked Visit Reports");
  EXPECT_EQ(list.qryLinked.RecordCount(), 2);

  driver_->ClearPrompts();
  Mark(list, "VisitID", "LV2");
  list.cmdSelectClick();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "There is no Account linked to this Visit Report so the link may "
                                "not be made"});
  EXPECT_TRUE(visits.Made().empty());

  Mark(list, "VisitID", "LV1");
  list.cmdSelectClick();
  // The visit report window learns by settings that it is to start from a given visit and which
  // one, while the account and contact are handed over by making them current in the data module.
  ASSERT_EQ(visits.Made().size(), 1u);
  EXPECT_EQ(visits.Made()[0].at("StartFromAHVisitReport"), "1");
  EXPECT_EQ(visits.Made()[0].at("AHVisitID"), "LV1");
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(),
            SampleAccountNo(kSampleProjects[0].account));
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), contact_no);
}

TEST_F(LinkedRecordsTest, ADocumentAttachedToAProjectIsStoredUnderItsProjectId) {
  Start();
  RegisterDocumentWindows();
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  const std::string project_id = Current("ProjectID");
  const std::string path = Root() + "plan.txt";
  // The unnamed stream is closed at the end of the statement, so the file is complete before it is
  // attached.
  std::ofstream(path) << "site plan";
  std::string owner;
  driver_->OnModal([&](TForm& form) {
    auto* documents = dynamic_cast<TfrmDocuments*>(&form);
    ASSERT_NE(documents, nullptr);
    // For a project the documents window carries the ProjectID in its ContactNo, and the Documents
    // row below stores it in the field of that name.
    owner = documents->ContactNo;
    // The file answer is queued before the attach call, which asks for the file while it runs.
    driver_->AnswerFile(true, path);
    documents->cmdAttachClick();
    form.SetModalResult(mrOk);
  });
  w.cmdDocumentsClick();
  EXPECT_EQ(owner, project_id);
  EXPECT_EQ(Rows("Select ContactNo, FileName From Documents"),
            std::vector<std::string>{project_id + "|plan.txt"});
}

TEST_F(LinkedRecordsTest, AHandedActivityShowsTheActivityTabOnItAndIsReadOnce) {
  std::string sample_activity;
  Start("Ada", "Lovelace", [&] {
    const std::string project_id = SampleProjectId(0);
    // The project's own first activity. With the one added below there are two, so the hand-over
    // has to choose between them.
    sample_activity = TableValue("ProjectActivities", "ProjectID", project_id, "ActivityID");
    AddRows("ProjectActivities", {{{"ActivityID", Variant(std::string("PA-SECOND"))},
                                   {"ProjectID", Variant(project_id)},
                                   {"ProjectName", Variant(std::string(kSampleProjects[0].name))},
                                   {"Description", Variant(std::string("Second visit"))},
                                   {"RecordState", Variant(std::string())}}});
  });
  ASSERT_FALSE(sample_activity.empty());
  TRegIniFile settings;
  // Written before the window opens, because the opening reads it.
  settings.WriteString("ProjectsScreen", "ProjectActivityID", "PA-SECOND");
  TfrmProjectsMainForm2& w = OpenOnProject(0);
  TRelayClientDataSet& activities = dm_->cdsProjectActivities;
  EXPECT_EQ(w.PageControl1->currentWidget(), w.tsActivity);
  EXPECT_TRUE(activities.Filtered());
  EXPECT_EQ(activities.FieldByName("ActivityID").AsString(), "PA-SECOND");
  // The default x would come back if the value were missing, so an empty result shows that it was
  // cleared and not removed.
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectActivityID", "x"), "") << "read once";

  // An activity the project does not have: the tab shows and the current activity stays, from
  // either row.
  for (const std::string& current : {std::string("PA-SECOND"), sample_activity}) {
    w.PageControl1->setCurrentWidget(w.tsProjectInfo);
    ASSERT_TRUE(activities.Locate("ActivityID", Variant(current), 0));
    settings.WriteString("ProjectsScreen", "ProjectActivityID", "PA-NONE");
    // The window is already open, so the hand-over is read again by a direct call.
    w.ShowHandedActivity();
    EXPECT_EQ(w.PageControl1->currentWidget(), w.tsActivity);
    EXPECT_EQ(activities.FieldByName("ActivityID").AsString(), current);
  }
}

}  // namespace
}  // namespace dorvik

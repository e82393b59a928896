// What the account history does with its rows: details shown, records handed to their module
// windows through the settings sections, and, online with the delete right against the central
// stand-in, the selected rows soft-deleted after one question.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/mail/email_registry.h"
#include "client/accounts/mail/frm_history_details.h"
#include "client/accounts/tests/account_history_fixture.h"
#include "client/core/testing/navigation_fixture.h"
#include "client/core/testing/recorded_window.h"
#include "platform/rtl/clock.h"

namespace dorvik {
namespace {

using T = TfrmAccountHistory;

// True while the form exists and shows.
bool IsOpen(TForm* form) {
  // Lets pending events run first, so that a close which was only requested has taken effect. The
  // pointer is merely compared with the forms that exist, so it may belong to a window that is
  // already destroyed.
  TApplication::ProcessMessages();
  for (TForm* f : Application().Forms()) {
    if (f == form && f->isVisible()) return true;
  }
  return false;
}

class HistoryActionsTest : public AccountHistoryTest {
 protected:
  void SetUp() override {
    AccountHistoryTest::SetUp();
    RegisterAccountHistoryWindows();
    RegisterEMailWindows();
  }
  // The history of account M1 on `tab`, the current row on the row whose `field` is `key`.
  TfrmAccountHistory& HistoryOn(T::TTab tab, const char* field, const std::string& key) {
    // The scope is handed over before the window opens, because the window takes its account from
    // it. The tab is shown before Locate, because HistoryList is the list of the tab in front.
    // Prompts are cleared last, so Messages() covers what follows this call.
    HandOverHistoryScope("M1");
    TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
    ShowHistoryTab(w, tab);
    EXPECT_TRUE(w.HistoryList().Locate(field, Variant(key), 0)) << key;
    driver_->ClearPrompts();
    return w;
  }
  // Leaves out prompts of other kinds, so a test can compare the whole list with the exact message
  // boxes it expects.
  std::vector<std::string> Messages() const {
    return PromptTextsOf(ScriptedUiDriver::Kind::MessageBox);
  }
};

// Goes through the tabs one by one on a single window, which has to survive them all: showing
// details does not close it, unlike handing a record over to another module.
TEST_F(HistoryActionsTest, DoubleClicksShowTheDetailsOfTheirRows) {
  StartWithHistory([this] {
    AddRow("ActivityLog", {{"ActivityLogID", std::string("AL9")},
                           {"ContactNo", std::string("CM2")},
                           D("Date", 0),
                           {"EnteredBy", std::string("Ann Bo")},
                           {"Reference", std::string("Meeting")},
                           {"ShortNote", std::string("Site visit")},
                           {"RecordState", std::string()}});
  });
  // These two stand in for the real detail windows and note each time one is made, so the test can
  // tell which of the two views a to-do item opened. They still run as modal forms and need an
  // answer.
  RecordedWindow completed("TfrmPendingHistoryDetail", {});
  RecordedWindow pending("TfrmToDoPendingDetails", {});

  TfrmAccountHistory& w = HistoryOn(T::tabActivityLog, "ActivityLogID", "AL9");
  driver_->OnModal([](TForm& form) {
    // The cast shows that the right kind of dialog came. The row holds only the contact number
    // CM2, so the account and contact names must have been looked up, and the activity type is the
    // row's Reference, "Meeting".
    auto& details = dynamic_cast<TfrmActivityDetails&>(form);
    EXPECT_EQ(details.AccountName, "Master Mills");
    EXPECT_EQ(details.ContactName, "Carl Main");
    EXPECT_EQ(details.ShortNote, "Site visit");
    EXPECT_EQ(details.ActivityType, "Meeting");
    EXPECT_EQ(details.EnteredBy, "Ann Bo");
    EXPECT_EQ(details.ActivityDate, EncodeDate(2026, 3, 14));
    form.SetModalResult(mrOk);
  });
  w.grids[T::tabActivityLog]->OnDblClick();
  EXPECT_TRUE(driver_->Unanswered().empty());

  // A completed to-do item opens the history view, an open one the pending view; both get it
  // in cdsPendingHistory.
  ShowHistoryTab(w, T::tabToDos);
  w.chkToDo->setCurrentIndex(2);  // "All"
  // The list is reloaded by hand after the filter changes; the items wanted next have to be in it
  // before Locate can find them.
  w.RefreshHistoryTab();
  // One item is completed and the other open, so each of the two views is made once. T1 comes
  // last, which is why the dataset's statement names T1 afterwards.
  for (const char* id : {"T2", "T1"}) {
    ASSERT_TRUE(w.HistoryList().Locate("ToDoId", Variant(std::string(id)), 0));
    driver_->OnModal([id, this](TForm& form) {
      EXPECT_EQ(dm_->cdsPendingHistory.FieldByName("ToDoId").AsString(), id);
      form.SetModalResult(mrOk);
    });
    w.grids[T::tabToDos]->OnDblClick();
  }
  EXPECT_EQ(completed.Made().size(), 1u);
  EXPECT_EQ(pending.Made().size(), 1u);
  EXPECT_EQ(dm_->cdsPendingHistory.SQL(), "Select * from ToDo where ToDoId = 'T1'");

  // Campaigns: the row's campaign, or its message when it is gone.
  ShowHistoryTab(w, T::tabCampaigns);
  ASSERT_TRUE(w.HistoryList().Locate("CampaignID", Variant(std::string("CA1")), 0));
  driver_->OnModal([this](TForm& form) {
    EXPECT_EQ(dm_->cdsCampaigns.FieldByName("CampaignID").AsString(), "CA1");
    form.SetModalResult(mrOk);
  });
  w.grids[T::tabCampaigns]->OnDblClick();
  // The dialog works on the data module's shared campaign dataset. Once it is closed, the dataset
  // must be closed too and FetchBlobs be off, so that the next user does not inherit this one's
  // settings.
  EXPECT_FALSE(dm_->cdsCampaigns.Active());
  EXPECT_FALSE(dm_->cdsCampaigns.FetchBlobs);
  {
    // Deletes the campaign through a separate dataset on the same connection. The history list was
    // loaded earlier and still shows CA1, so the next double click meets a row whose campaign no
    // longer exists.
    TRelayClientDataSet changes;
    changes.SetSocket(dm_->cdsAccounts.Socket());
    changes.ExecSQLList("Gone", {"Delete From Campaigns Where CampaignID = 'CA1'"});
  }
  driver_->ClearPrompts();
  w.grids[T::tabCampaigns]->OnDblClick();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Unable to find the details of the selected Campaign"});

  // Opportunities open their details on the one opportunity.
  ShowHistoryTab(w, T::tabOpportunities);
  ASSERT_TRUE(w.HistoryList().Locate("OpportunityID", Variant(std::string("O3")), 0));
  // The opportunity opens in its real form, identified by class name, and the shared dataset must
  // hold O3 by the time the form shows.
  driver_->OnModal([this](TForm& form) {
    EXPECT_EQ(FormClassName(form), "TfrmOpportunityDetails");
    EXPECT_EQ(dm_->cdsOpportunities.FieldByName("OpportunityID").AsString(), "O3");
    form.SetModalResult(mrCancel);
  });
  w.grids[T::tabOpportunities]->OnDblClick();

  // A sent e-mail shows its logged row; a received one no longer in the Inbox says whom it was
  // sent to.
  ShowHistoryTab(w, T::tabSentEMails);
  ASSERT_TRUE(w.HistoryList().Locate("EMailID", Variant(std::string("E1")), 0));
  driver_->OnModal([this](TForm& form) {
    // A sent message is shown from its logged row as plain text, with its attachments already
    // loaded when the dialog appears.
    auto& details = dynamic_cast<TfrmEMailHistoryDetails&>(form);
    EXPECT_TRUE(details.AttachmentsOpenable);
    EXPECT_FALSE(details.ShowRichMessage);
    EXPECT_EQ(dm_->cdsEMailHistory.FieldByName("EMailID").AsString(), "E1");
    EXPECT_TRUE(dm_->cdsEMailAttachments.Active());
    form.SetModalResult(mrOk);
  });
  w.grids[T::tabSentEMails]->OnDblClick();
  ShowHistoryTab(w, T::tabReceivedEmails);
  ASSERT_TRUE(w.HistoryList().Locate("EMailID", Variant(std::string("E2")), 0));
  driver_->ClearPrompts();
  // The answer is queued before the double click because the message box is modal: the call does
  // not return until the box has been answered.
  driver_->AnswerMessage(mrOk);
  w.grids[T::tabReceivedEmails]->OnDblClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "The selected message could not be found in your EMail program\rPlease "
                            "Note: You can only view messages that were sent directly to your "
                            "EMail program\rThe selected message was originally sent to Ann Bo"});

  // A Word document whose template is gone from ContactDocs/.
  ShowHistoryTab(w, T::tabContactDocs);
  ASSERT_TRUE(w.HistoryList().Locate("ContactDocID", Variant(std::string("W1")), 0));
  // Clears the message of the received e-mail, so that the comparison below sees the template
  // message alone.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrOk);
  w.grids[T::tabContactDocs]->OnDblClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Unable to find the Word template associated with this entry\rIt "
                            "could be that this template is no longer on this machine or has "
                            "been renamed"});
  EXPECT_TRUE(driver_->Unanswered().empty());
  EXPECT_TRUE(IsOpen(&w)) << "details leave the window open";
}

// Campaign Details is as high as its kind needs: an e-mail campaign shows its e-mail, a mail
// merge only its document's button.
TEST_F(HistoryActionsTest, CampaignDetailsTakeTheHeightOfTheirKind) {
  StartWithHistory([this] {
    // The campaign row names no account. It is the CampaignDetails row that ties CA3 to account M1
    // and contact CM1, and so brings it into this account's history.
    AddRow("Campaigns", {{"CampaignID", std::string("CA3")},
                         {"EnteredBy", std::string("Ann Bo")},
                         D("Date", -3),
                         {"Name", std::string("CA3")},
                         {"Type", std::string("Mail Merge")}});
    AddRow("CampaignDetails", {{"CampaignDetailID", std::string("CD5")},
                               {"CampaignID", std::string("CA3")},
                               {"AccountNo", std::string("M1")},
                               {"ContactNo", std::string("CM1")}});
  });
  TfrmAccountHistory& w = HistoryOn(T::tabCampaigns, "CampaignID", "CA1");
  // The e-mail campaign CA1 is expected at a height of 369 and the mail merge CA3 at 172; both are
  // opened from the same window, one after the other, so the second must not inherit the first
  // one's size.
  for (const auto& [campaign, email, height] :
       {std::tuple{"CA1", true, 369}, std::tuple{"CA3", false, 172}}) {
    SCOPED_TRACE(campaign);
    ASSERT_TRUE(w.HistoryList().Locate("CampaignID", Variant(std::string(campaign)), 0));
    int shown_height = 0;
    // Starts as the opposite of what is expected, and the height starts at zero, so the checks
    // after the double click fail if the dialog never came.
    bool email_shown = !email;
    driver_->OnModal([&](TForm& form) {
      auto& details = dynamic_cast<TfrmCampaignDetails&>(form);
      // Lets the form finish its resizing and layout before the height and the groups are read.
      TApplication::ProcessMessages();
      shown_height = details.height();
      EXPECT_TRUE(SaveScreenshot(details, std::string("walk-09-campaign-details-") + campaign));
      email_shown = details.grpEMailDetails->isVisible();
      // Exactly one of the two groups may be visible; both or neither fails here.
      EXPECT_NE(details.grpMailMerge->isVisible(), email_shown);
      form.SetModalResult(mrOk);
    });
    w.grids[T::tabCampaigns]->OnDblClick();
    EXPECT_EQ(email_shown, email);
    EXPECT_EQ(shown_height, height);
  }
}

// Records go to the projects and visit windows through settings that are written just before the
// window is made and emptied afterwards. The recorded windows therefore note the values at the
// moment of making, when "P1" is still there to be seen.
TEST_F(HistoryActionsTest, HandOversWriteTheirValuesAndCloseTheWindow) {
  StartWithHistory();
  RecordedWindow projects("TfrmProjectsMainForm2", {{"ProjectsScreen", "ProjectName"},
                                                    {"ProjectsScreen", "ProjectActivityID"}});
  RecordedWindow visits("TfrmVisitReport", {{"VisitReportOptions", "StartFromAHVisitReport"},
                                            {"VisitReportOptions", "AHVisitID"}});
  TRegIniFile settings;

  // A pointer and not a reference, since each hand-over closes the window and `w` is then pointed
  // at a newly opened one.
  TfrmAccountHistory* w = &HistoryOn(T::tabProjects, "ProjectID", "P1");
  w->grids[T::tabProjects]->OnDblClick();
  ASSERT_EQ(projects.Made().size(), 1u);
  EXPECT_EQ(projects.Made()[0].at("ProjectName"), "P1");
  // The default "x" tells two cases apart: an empty result means the setting exists and was
  // blanked, while "x" would mean it is not there at all.
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectName", "x"), "") << "written back empty";
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "M1");
  EXPECT_FALSE(IsOpen(w));

  w = &HistoryOn(T::tabProjectActivities, "ActivityID", "PA2");
  w->grids[T::tabProjectActivities]->OnDblClick();
  ASSERT_EQ(projects.Made().size(), 2u);
  EXPECT_EQ(projects.Made()[1].at("ProjectName"), "") << "the activity row has no project name";
  // An activity is handed over by its own id, and the project name is left empty. The second entry
  // of Made() is checked because the project above already took the first.
  EXPECT_EQ(projects.Made()[1].at("ProjectActivityID"), "PA2");
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectActivityID", "x"), "");
  EXPECT_FALSE(IsOpen(w));

  w = &HistoryOn(T::tabVisitReport, "VisitID", "V1");
  w->grids[T::tabVisitReport]->OnDblClick();
  ASSERT_EQ(visits.Made().size(), 1u);
  // Two settings work together: the flag "1" says that the start comes from the history, and the
  // id says which visit to show. The contact dataset has to stand on the visit's contact, CM1, as
  // well.
  EXPECT_EQ(visits.Made()[0].at("StartFromAHVisitReport"), "1");
  EXPECT_EQ(visits.Made()[0].at("AHVisitID"), "V1");
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), "CM1");
  EXPECT_FALSE(IsOpen(w));

  w = &HistoryOn(T::tabQuotes, "QuoteNo", "Q3");
  w->grids[T::tabQuotes]->OnDblClick();
  EXPECT_EQ(dm_->cdsQuotations.FieldByName("QuoteNo").AsString(), "Q3");
  EXPECT_NE(FindFormOfClass("TfrmQuotations"), nullptr);
  EXPECT_FALSE(IsOpen(w));
  // HistoryOn clears the prompts on each call, so this speaks for the quotation alone.
  EXPECT_TRUE(Messages().empty());
}

// ---- Online, with the right to delete -----------------------------------------------------------

class HistoryDeletesOnlineTest : public NavigationFixture<CentralServer> {
 protected:
  void SetUp() override {
    NavigationFixture<CentralServer>::SetUp();
    RegisterAccountHistoryWindows();
    RegisterEMailWindows();
  }
  // Writes directly into the central folder, past the program. `date` is stored only when
  // `date_field` names a column, so callers without a date can leave both out.
  void AddCentralRow(const std::string& table,
                     const std::vector<std::pair<const char*, std::string>>& values,
                     TDateTime date = 0, const char* date_field = nullptr) {
    AddFolderRow(CentralFolder(), table, [&](marl::TMarlTable& row) {
      for (const auto& [field, value] : values) row.FieldByName(field).SetAsString(value);
      if (date_field != nullptr) row.FieldByName(date_field).SetAsDateTime(date);
    });
  }
  // Tells three outcomes apart: an empty state is a live row, "Deleted Record" is a row marked as
  // deleted, and "<gone>" means the row itself is missing, which a soft delete must not cause.
  std::string Central(const std::string& table, const std::string& key_field,
                      const std::string& key) {
    return FolderValue(CentralFolder(), table, key_field, key, "RecordState").value_or("<gone>");
  }
};

TEST_F(HistoryDeletesOnlineTest, DeletesAskOnceAndMarkEverySelectedRowAndHandOversClose) {
  PrepareOnline();
  {
    // The right to delete is stored with the user, so it is set before Alice signs on. The block
    // closes the table again before the program starts.
    marl::TMarlTable users;
    users.SetTableName(CentralFolder() + "Data/Marl/Users");
    users.Open();
    ASSERT_TRUE(users.Locate("UserName", Variant(std::string("ALICE")), 0));
    users.Edit();
    users.FieldByName("DeleteToDoHistory").SetAsBoolean(true);
    users.Post();
  }
  const TDateTime today = Date();
  AddCentralRow("Accounts", {{"AccountNo", "M1"},
                             {"AccountName", "Master Mills"},
                             {"MasterAccountNo", "M1"},
                             {"Region", "North"},
                             {"RecordState", ""}});
  AddCentralRow(
      "Contacts",
      {{"ContactNo", "CM1"}, {"AccountNo", "M1"}, {"FullName", "Cara Main"}, {"RecordState", ""}});
  // The rows are dated backwards from today: AL1 is yesterday's and AL2 is from the day before.
  for (int i = 1; i <= 2; ++i) {
    AddCentralRow("ActivityLog",
                  {{"ActivityLogID", "AL" + std::to_string(i)},
                   {"ContactNo", "CM1"},
                   {"EnteredBy", "Alice Archer"},
                   {"RecordState", ""}},
                  IncDay(today, -i), "Date");
  }
  for (int i = 1; i <= 4; ++i) {
    AddCentralRow("EMailHistory",
                  {{"EMailID", "E" + std::to_string(i)},
                   {"AccountNo", "M1"},
                   {"ContactNo", "CM1"},
                   {"Status", "Outgoing"},
                   {"Subject", "Mail " + std::to_string(i)},
                   {"RecordState", ""}},
                  IncDay(today, -i), "DateCreated");
  }
  // A file belonging to E1, there to show that deleting a message marks its attachment too.
  AddCentralRow(
      "EMailAttachments",
      {{"AttachmentID", "A1"}, {"EMailID", "E1"}, {"FileName", "quote.pdf"}, {"RecordState", ""}});
  for (const char* id : {"W1", "W2"}) {
    AddCentralRow("ContactDocs",
                  {{"ContactDocID", id},
                   {"AccountNo", "M1"},
                   {"ContactNo", "CM1"},
                   {"EnteredBy", "Alice Archer"},
                   {"Title", id},
                   {"RecordState", ""}},
                  IncDay(today, -1), "Date");
  }
  AddCentralRow("Projects",
                {{"ProjectID", "P1"},
                 {"AccountNo", "M1"},
                 {"MainContactNo", "CM1"},
                 {"EnteredBy", "Alice Archer"},
                 {"ProjectName", "Mill upgrade"},
                 {"RecordState", ""}},
                IncDay(today, -1), "StartDate");
  AddCentralRow("VisitReport",
                {{"VisitID", "V1"},
                 {"AccountNo", "M1"},
                 {"ContactNo", "CM1"},
                 {"EnteredBy", "Alice Archer"},
                 {"RecordState", ""}},
                IncDay(today, -1), "DateEntered");
  StartOnlineAsAlice();
  MakeWindow();
  ShowWindow();
  // Checks that the right set in the Users table has reached the program; without it the delete
  // steps below would prove nothing.
  ASSERT_TRUE(dm_->DeleteToDoHistory);

  HandOverHistoryScope("M1", "CM1");
  TfrmAccountHistory& w = OpenHistoryFromMenu(*window_);
  EXPECT_TRUE(w.cmdDeleteActivity->isEnabled());
  EXPECT_EQ(HistoryKeys(w, "ActivityLogID"), (std::vector<std::string>{"AL1", "AL2"}));

  // The Activity Log: No keeps the row and the dataset's statement; Yes marks it.
  const std::string activity_sql = dm_->cdsActivityLog.SQL();
  ASSERT_TRUE(w.HistoryList().Locate("ActivityLogID", Variant(std::string("AL1")), 0));
  // Refusing comes first, on the same row that is deleted afterwards, so a click that ignored the
  // answer would be seen at once.
  driver_->AnswerMessage(mrNo);
  w.cmdDeleteActivity->click();
  EXPECT_EQ(Central("ActivityLog", "ActivityLogID", "AL1"), "");
  EXPECT_EQ(dm_->cdsActivityLog.SQL(), activity_sql);
  driver_->AnswerMessage(mrYes);
  w.cmdDeleteActivity->click();
  // Two clicks, one refused and one accepted, give two identical questions: one per click and no
  // further message after the delete.
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"Are you sure you want to delete this Activity Log item",
                                      "Are you sure you want to delete this Activity Log item"}));
  EXPECT_EQ(driver_->Prompts().back().buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(Central("ActivityLog", "ActivityLogID", "AL1"), "Deleted Record");
  EXPECT_EQ(Central("ActivityLog", "ActivityLogID", "AL2"), "");
  EXPECT_EQ(dm_->cdsActivityLog.SQL(), activity_sql) << "the statement is put back";
  EXPECT_EQ(HistoryKeys(w, "ActivityLogID"), std::vector<std::string>{"AL2"});

  // Sent EMails: three of four rows selected, one question, all three marked with their files.
  ShowHistoryTab(w, T::tabSentEMails);
  TDBGrid& grid = *w.grids[T::tabSentEMails];
  EXPECT_EQ(HistoryKeys(w, "EMailID"), (std::vector<std::string>{"E1", "E2", "E3", "E4"}));
  driver_->ClearPrompts();
  // This delete works on the selected rows, and merely standing on a row does not count as
  // selecting it.
  w.cmdDeleteSentEMail->click();
  EXPECT_TRUE(Messages().empty()) << "nothing selected: nothing asked";
  TDataSet& list = w.HistoryList();
  // Selecting applies to the row the dataset stands on, so the list is walked and E4 is passed
  // over.
  for (list.First(); !list.Eof(); list.Next()) {
    if (list.FieldByName("EMailID").AsString() != "E4")
      grid.SelectedRows().SetCurrentRowSelected(true);
  }
  // Moves the cursor to the middle of the selection. A delete that handled just the current row,
  // or started from it, would then leave E1 or E3 unmarked.
  ASSERT_TRUE(list.Locate("EMailID", Variant(std::string("E2")), 0));
  ASSERT_EQ(grid.SelectedRows().Count(), 3);
  driver_->AnswerMessage(mrYes);
  w.cmdDeleteSentEMail->click();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Are you sure you want to delete this EMail from Dorvik ?"});
  for (const char* id : {"E1", "E2", "E3"}) {
    EXPECT_EQ(Central("EMailHistory", "EMailID", id), "Deleted Record") << id;
  }
  EXPECT_EQ(Central("EMailHistory", "EMailID", "E4"), "");
  // The attachment carries no selection of its own; it is marked because its message E1 was.
  EXPECT_EQ(Central("EMailAttachments", "AttachmentID", "A1"), "Deleted Record");
  EXPECT_EQ(HistoryKeys(w, "EMailID"), std::vector<std::string>{"E4"});

  // MS Word Docs: the selected row after its question; No keeps it.
  ShowHistoryTab(w, T::tabContactDocs);
  ASSERT_TRUE(w.HistoryList().Locate("ContactDocID", Variant(std::string("W2")), 0));
  w.grids[T::tabContactDocs]->SelectedRows().SetCurrentRowSelected(true);
  driver_->ClearPrompts();
  // The refusal tried here is Cancel, which must keep the row just as No does.
  driver_->AnswerMessage(mrCancel);
  w.cmdDeleteContactDoc->click();
  EXPECT_EQ(Central("ContactDocs", "ContactDocID", "W2"), "");
  driver_->AnswerMessage(mrYes);
  // Clicked again without selecting anew, so a refused delete has to leave the selection as it
  // was.
  w.cmdDeleteContactDoc->click();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"Are you sure you want to delete this contact document ?",
                                      "Are you sure you want to delete this contact document ?"}));
  EXPECT_EQ(Central("ContactDocs", "ContactDocID", "W2"), "Deleted Record");
  EXPECT_EQ(Central("ContactDocs", "ContactDocID", "W1"), "");
  EXPECT_EQ(HistoryKeys(w, "ContactDocID"), std::vector<std::string>{"W1"});

  // Projects and Visit Reports hand their row over and close the window.
  RecordedWindow projects("TfrmProjectsMainForm2", {{"ProjectsScreen", "ProjectName"}});
  // Set up only now, before the first double click that needs them; each lists the settings to be
  // noted when its window is made.
  RecordedWindow visits("TfrmVisitReport", {{"VisitReportOptions", "StartFromAHVisitReport"},
                                            {"VisitReportOptions", "AHVisitID"}});
  ShowHistoryTab(w, T::tabProjects);
  ASSERT_TRUE(w.HistoryList().Locate("ProjectID", Variant(std::string("P1")), 0));
  w.grids[T::tabProjects]->OnDblClick();
  ASSERT_EQ(projects.Made().size(), 1u);
  // The project's name is handed over and not its id P1, and the setting is blank again
  // afterwards.
  EXPECT_EQ(projects.Made()[0].at("ProjectName"), "Mill upgrade");
  EXPECT_EQ(TRegIniFile().ReadString("ProjectsScreen", "ProjectName", "x"), "");
  EXPECT_FALSE(IsOpen(&w));

  HandOverHistoryScope("M1", "CM1");
  // The project hand-over closed the first window, so the scope is handed over once more and a new
  // window opened, under its own reference.
  TfrmAccountHistory& again = OpenHistoryFromMenu(*window_);
  ShowHistoryTab(again, T::tabVisitReport);
  ASSERT_TRUE(again.HistoryList().Locate("VisitID", Variant(std::string("V1")), 0));
  again.grids[T::tabVisitReport]->OnDblClick();
  ASSERT_EQ(visits.Made().size(), 1u);
  EXPECT_EQ(visits.Made()[0].at("StartFromAHVisitReport"), "1");
  EXPECT_EQ(visits.Made()[0].at("AHVisitID"), "V1");
  EXPECT_FALSE(IsOpen(&again));
}

}  // namespace
}  // namespace dorvik

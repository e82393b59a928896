// The projects window: opening on an account, the ProjectsScreen hand-over, moving between
// projects, the tab rule, saving and deleting, the report and the export, and the list of every
// account's projects.
#include <QGroupBox>
#include <QTest>
#include <filesystem>

#include "client/core/base/dlg_date_select.h"
#include "client/core/data/navigation.h"
#include "client/sales/projects/rep_project.h"
#include "client/sales/projects/tests/projects_window_fixture.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

using setup::kSampleAccountNames;
using setup::kSampleInTrayActivities;
using setup::kSampleProjects;

// Opens the projects window over a real server with the sample data and follows how an account
// brings its projects and a project its details. The usual order is Start, GoToAccount,
// OpenWindow, because the window opens on the account that is current; a name handed over in the
// ProjectsScreen settings must also be written before the opening, which reads and clears it.
// Window and tests share the datasets of dm_, so a test compares the controls with Current and the
// stored rows with Rows. The later tests cover saving, deleting, export, the report and the list
// of all projects.
TEST_F(ProjectsWindowTest, OpensOnTheCurrentAccountsProjectWithItsDetailsAndContact) {
  Start();
  const std::string account_no = GoToAccount(kTwoProjects);
  TfrmProjectsMainForm2& w = OpenWindow();
  ASSERT_TRUE(dm_->cdsProjects.Active());
  EXPECT_EQ(dm_->cdsProjects.RecordCount(), 2);
  const std::string name = Current("ProjectName");
  EXPECT_EQ(w.Caption(), "Project Details for - " + name);
  EXPECT_EQ(w.dbLckLstProjectName->Text(), name);
  EXPECT_EQ(w.txtProjectName->text().toStdString(), name);
  EXPECT_EQ(w.pckProjectStatus->cboItemList->text().toStdString(), "Project Ongoing");
  EXPECT_EQ(w.dbLcklstAccountName->Text(), kSampleAccountNames[kTwoProjects - 1]);
  EXPECT_EQ(w.txtAccountName->text().toStdString(), kSampleAccountNames[kTwoProjects - 1]);
  // The main contact is the account's first contact, now current.
  const std::string main_contact = Current("MainContactNo");
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), main_contact);
  EXPECT_EQ(
      w.txtMainContact->text().toStdString(),
      Rows("select FullName from Contacts where ContactNo = " + QuotedStr(main_contact)).at(0));
  // Every detail dataset holds the current project's one row; the first sample project has the
  // demo user's In Tray activities as well.
  const int activities = 1 + (Current("ProjectName") == kSampleProjects[0].name
                                  ? static_cast<int>(kSampleInTrayActivities.size())
                                  : 0);
  for (TRelayClientDataSet* detail :
       {&dm_->cdsProjectParts, &dm_->cdsProjectTeam, &dm_->cdsProjectSalesTeam,
        &dm_->cdsProjectMilestones, &dm_->cdsProjectActivities}) {
    ASSERT_TRUE(detail->Active()) << detail->Name();
    // The activities are the one detail whose count can differ; the others have a single row for
    // the project.
    EXPECT_EQ(detail->RecordCount(), detail == &dm_->cdsProjectActivities ? activities : 1)
        << detail->Name();
    EXPECT_EQ(detail->FieldByName("ProjectID").AsString(), Current("ProjectID")) << detail->Name();
  }
  // The detail tabs list them read-only.
  EXPECT_TRUE(w.DbGrdProjectPartInfo->ReadOnly());
  EXPECT_EQ(w.DbGrdProjectPartInfo->DataSet(), &dm_->cdsProjectParts);
  EXPECT_EQ(w.dbGrdKeyMilestones->DataSet(), &dm_->cdsProjectMilestones);
  EXPECT_EQ(w.PageControl1->count(), 7);
  EXPECT_EQ(w.BasePgeCtrl->tabText(w.BasePgeCtrl->indexOf(w.BaseTsSummary)).toStdString(),
            "Account History");
  // The status box holds the six statuses and is never shown.
  EXPECT_EQ(w.DBLookupProjectStatus->count(), 6);
  EXPECT_FALSE(w.DBLookupProjectStatus->isVisibleTo(&w));
  EXPECT_TRUE(TRegIniFile().ReadString("ProjectsScreen", "ProjectName", "").empty());
  // The buttons and the two links below the project's fields stand apart.
  const auto gap = [](QWidget* left, QWidget* right) {
    return right->geometry().left() - left->geometry().right() - 1;
  };
  EXPECT_GE(gap(w.cmdNotes, w.cmdSendToSalesMeeting), 4);
  EXPECT_GE(gap(w.lblViewLinkedQuotations, w.lblViewLinkedVisitReports), 8);
}

// The Account Information boxes are narrower than many of their values: each shows its value
// from the start, not its last letters, on opening and after another account.
TEST_F(ProjectsWindowTest, AccountInformationShowsEachValueFromItsStart) {
  Start();
  GoToAccount(kTwoProjects);
  TfrmProjectsMainForm2& w = OpenWindow();
  // Called after the opening and again after another account is chosen; the text passed in tells
  // the two apart in a failure.
  const auto check = [&](const char* when) {
    int filled = 0;
    auto* panel = w.findChild<QGroupBox*>("grpAccountInformation");
    ASSERT_NE(panel, nullptr);
    for (TDBEdit* box : panel->findChildren<TDBEdit*>()) {
      // An empty box has its cursor at 0 whatever happens, and in the box with the focus the
      // cursor may stand elsewhere, so neither says anything about the rule.
      if (box->text().isEmpty() || box->hasFocus()) continue;
      ++filled;
      EXPECT_EQ(box->cursorPosition(), 0) << when << ": " << box->objectName().toStdString() << " '"
                                          << box->text().toStdString() << "'";
    }
    // Without a least number of filled boxes the loop could pass with nothing checked.
    EXPECT_GE(filled, 5) << when;
  };
  check("opened");
  // The telephone numbers and the market show whole beside their captions.
  for (TDBEdit* box : {w.txtSwitchboard, w.txtFax, w.txtAccInfoDirectline, w.txtMarket}) {
    if (box->text().isEmpty()) continue;
    // The 8 pixels leave room for the frame and margins around the text.
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()) + 8, box->width())
        << box->objectName().toStdString() << " '" << box->text().toStdString() << "'";
  }
  w.dbLcklstAccountName->SetKeyValue(Variant(SampleAccountNo(kOneProject)));
  w.dbLcklstAccountNameClick();
  ASSERT_EQ(w.txtAccountName->text().toStdString(), kSampleAccountNames[kOneProject - 1]);
  check("another account");
}

TEST_F(ProjectsWindowTest, AnAccountWithoutProjectsLeavesEverythingBlankAndKeepsProjectInfo) {
  Start();
  // The first sample account has no projects.
  GoToAccount(1);
  TfrmProjectsMainForm2& w = OpenWindow();
  EXPECT_TRUE(dm_->cdsProjects.IsEmpty());
  EXPECT_EQ(w.dbLckLstProjectName->Text(), "");
  EXPECT_EQ(w.txtProjectName->text().toStdString(), "");
  EXPECT_EQ(w.txtLocations[0]->DataSource(), nullptr) << "the project controls are unbound";
  EXPECT_EQ(w.txtMainContact->text().toStdString(), "");
  EXPECT_EQ(w.txtAccountName->text().toStdString(), kSampleAccountNames[0]);
  driver_->ClearPrompts();
  // The window turns this change back to Project Info and says why, since no project is chosen.
  w.PageControl1->setCurrentWidget(w.tsActivity);
  EXPECT_EQ(w.PageControl1->currentWidget(), w.tsProjectInfo);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"To create a new Project you must select an Account from the "
                                     "list and then press the New Record button"});
  // With a project chosen every tab may be shown.
  w.dbLcklstAccountName->SetKeyValue(Variant(SampleAccountNo(kOneProject)));
  w.dbLcklstAccountNameClick();
  EXPECT_EQ(Current("ProjectName"), kSampleProjects[2].name);
  // Cleared once for both tab changes that follow, so the check for no messages at the end covers
  // the two of them.
  driver_->ClearPrompts();
  w.PageControl1->setCurrentWidget(w.tsActivity);
  EXPECT_EQ(w.PageControl1->currentWidget(), w.tsActivity);
  EXPECT_TRUE(dm_->cdsProjectActivities.Filtered()) << "the activity tab filters its rows";
  w.PageControl1->setCurrentWidget(w.tsProductInfo);
  // The filter belongs to the activity tab: going to another tab takes it off again.
  EXPECT_FALSE(dm_->cdsProjectActivities.Filtered());
  EXPECT_TRUE(dm_->cdsProducts.Active()) << "Product Info opens the price list";
  EXPECT_TRUE(MessageTexts().empty());
}

// An account chosen in the window's account list shows its project with the project's parts
// and activities, whether the account before had projects or none.
TEST_F(ProjectsWindowTest, AnAccountChosenFromTheListShowsItsProjectsPartsAndActivities) {
  Start();
  // The first account has no projects and the second has one, so the parts and activities must be
  // filled both from unbound controls and from those of another project.
  for (int before : {1, kOneProject}) {
    SCOPED_TRACE(before);
    GoToAccount(before);
    TfrmProjectsMainForm2& w = OpenWindow();
    const int index = w.dbLcklstAccountName->findText(
        QString::fromUtf8(kSampleAccountNames[kTwoProjects - 1].data()));
    ASSERT_GE(index, 0);
    // Chooses by position in the list, where other tests set the key and call the handler
    // themselves.
    w.dbLcklstAccountName->ChooseItem(index);
    TApplication::ProcessMessages();
    ASSERT_FALSE(Current("ProjectID").empty());
    EXPECT_EQ(w.dbLckLstProjectName->Text(), Current("ProjectName"));
    // The first sample project has the demo user's In Tray activities besides its own.
    const int activities = 1 + (Current("ProjectName") == kSampleProjects[0].name
                                    ? static_cast<int>(kSampleInTrayActivities.size())
                                    : 0);
    for (TDBGrid* grid : {w.DbGrdProjectPartInfo, w.dbGrdProjectActivities}) {
      ASSERT_NE(grid->DataSet(), nullptr) << grid->objectName().toStdString();
      TDataSet& rows = *grid->DataSet();
      ASSERT_TRUE(rows.Active()) << grid->objectName().toStdString();
      EXPECT_EQ(rows.RecordCount(), grid == w.dbGrdProjectActivities ? activities : 1)
          << grid->objectName().toStdString();
      EXPECT_EQ(rows.FieldByName("ProjectID").AsString(), Current("ProjectID"))
          << grid->objectName().toStdString();
    }
    // One picture is enough, taken in the pass that starts from an account without projects.
    if (before == 1) {
      EXPECT_TRUE(SaveScreenshot(*window_, "walk-02-projects-chosen-account"));
    }
    // OpenWindow finds its form by class name, so this one must be gone before the next pass opens
    // another.
    w.Close();
    TApplication::ProcessMessages();
  }
}

// The hand-over names a project once: the window clears the name when it reads it, so a later
// opening shows the current project, not the stale one.
TEST_F(ProjectsWindowTest, TheHandedProjectIsChosenOnceAndTheNameCleared) {
  Start();
  GoToAccount(kTwoProjects);
  const std::string second = std::string(kSampleProjects[1].name);
  // Both projects of the account are handed over in turn. Whichever is current at the start, at
  // least one pass has to move to the other.
  for (const std::string& first_name : {std::string(kSampleProjects[0].name), second}) {
    TRegIniFile().WriteString("ProjectsScreen", "ProjectName", first_name);
    TfrmProjectsMainForm2& w = OpenWindow();
    EXPECT_EQ(Current("ProjectName"), first_name);
    EXPECT_EQ(w.Caption(), "Project Details for - " + first_name);
    // The default x tells a cleared value from a missing one.
    EXPECT_EQ(TRegIniFile().ReadString("ProjectsScreen", "ProjectName", "x"), "");
    w.Close();
    TApplication::ProcessMessages();
  }
  // Nothing handed: the project that is current stays so.
  TfrmProjectsMainForm2& w = OpenWindow();
  // The last pass handed over the second project, and an opening without a name must not go back
  // to the first.
  EXPECT_EQ(Current("ProjectName"), second);
  EXPECT_EQ(w.dbLckLstProjectName->Text(), second);
}

TEST_F(ProjectsWindowTest, TheSearchHandOverChoosesItsProjectAndResetsTheFlag) {
  Start();
  // No GoToAccount here: the account has to come from the search result along with the project.
  const std::string account_no = SampleAccountNo(kTwoProjects);
  TSearchResult result;
  result.Category = "Projects";
  result.AccountNo = account_no;
  result.ProjectName = std::string(kSampleProjects[1].name);
  window_->OpenSearchResult(result);
  TApplication::ProcessMessages();
  auto* w = dynamic_cast<TfrmProjectsMainForm2*>(FindFormOfClass("TfrmProjectsMainForm2"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Current("ProjectName"), kSampleProjects[1].name);
  EXPECT_EQ(w->dbLckLstProjectName->Text(), kSampleProjects[1].name);
  // Tells a flag set back to 0 from one that was never written.
  EXPECT_EQ(Setting("ProjectsScreen", "FromSearchScreen").value_or("missing"), "0");
  EXPECT_EQ(TRegIniFile().ReadString("ProjectsScreen", "ProjectName", "x"), "");
}

// Counts the fetches a move to another project causes. Two marker queries with texts of their own
// are sent around the move, and the part of the server's request log between them is searched for
// each provider.
TEST_F(ProjectsWindowTest, MovingToAnotherProjectFetchesOnlyTheDetailsOfTheOther) {
  // The logging server is started in the step before the client, so the log also holds the
  // requests of the opening.
  Start("Ada", "Lovelace", [this] { StartLoggingServer(); });
  GoToAccount(kTwoProjects);
  TfrmProjectsMainForm2& w = OpenWindow();
  const std::string first = Current("ProjectName");
  // Which project the opening shows is not assumed; the move goes to whichever of the two it is
  // not.
  const std::string other = first == kSampleProjects[0].name ? std::string(kSampleProjects[1].name)
                                                             : std::string(kSampleProjects[0].name);
  // The parts list already shows the other project's line; the milestones list is emptied.
  dm_->Navigation().OpenPartsOfProject(ProjectId(other));
  // A key that no project has leaves the milestones empty, so the move must fetch them, while the
  // parts opened just above are already the right ones.
  dm_->Navigation().OpenMilestonesOfProject("No Such Project");
  // Only the text of this query matters, as a mark in the log; its result is thrown away.
  Rows("select count(*) from Projects where ProjectName = 'moving starts'");
  w.dbLckLstProjectName->SetKeyValue(Variant(other));
  w.dbLckLstProjectNameClick();
  Rows("select count(*) from Projects where ProjectName = 'moving ended'");
  EXPECT_EQ(Current("ProjectName"), other);
  EXPECT_EQ(w.Caption(), "Project Details for - " + other);

  // This ends the client, so neither the window nor dm_ may be used after it.
  const std::string log = EndClientAndReadRequestLog();
  const std::size_t from = log.find("'moving starts'");
  const std::size_t to = log.find("'moving ended'");
  // Both marks must be found, and in this order, before the log is cut; substr would throw on a
  // start that was not found.
  ASSERT_NE(from, std::string::npos) << log;
  ASSERT_LT(from, to);
  const std::string moving = log.substr(from, to - from);
  // Shows that the provider text does appear in the log when projects are fetched. Without this, a
  // misspelt pattern would also give the count of 0 expected for APProjects below.
  ASSERT_NE(log.substr(0, from).find("Provider RelayDataModule.APProjects->"), std::string::npos)
      << "the opening fetched the projects through their provider\n"
      << log.substr(0, from);
  struct Case {
    const char* statement;
    int fetches;
  };
  // Parts need no fetch because they were opened for this project beforehand, and the projects
  // none because both rows are already in cdsProjects. The other four details are fetched once
  // each.
  for (const Case& c : {Case{"Provider RelayDataModule.APProjectParts->", 0},
                        Case{"Provider RelayDataModule.APProjectTeam->", 1},
                        Case{"Provider RelayDataModule.APProjectSalesTeam->", 1},
                        Case{"Provider RelayDataModule.APProjectMilestones->", 1},
                        Case{"Provider RelayDataModule.APProjectActivities->", 1},
                        Case{"Provider RelayDataModule.APProjects->", 0}}) {
    int count = 0;
    // Steps on by one character after a hit, so each occurrence is counted once and the loop ends
    // when nothing more is found.
    for (std::size_t at = moving.find(c.statement); at != std::string::npos;
         at = moving.find(c.statement, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.fetches) << c.statement << "\n" << moving;
  }
}

// An apply goes by the prime field ProjectID although the table declares ProjectId.
TEST_F(ProjectsWindowTest, EditsAreSavedToTheProjectRowAndARefusedSaveShowsWhy) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  const std::string id = Current("ProjectID");
  Type(w.txtProjectHQ, "Harbour Office");
  Type(w.txtLocations[2], "Dock 3");
  driver_->OnModal([](TForm& form) {
    auto* picker = dynamic_cast<TdlgDateSelect*>(&form);
    ASSERT_NE(picker, nullptr);
    picker->POCalendar->setSelectedDate(QDate(2026, 7, 1));
    picker->cmdOk->click();
  });
  // Taken before the button is pressed: typing alone has put the row into editing, so the date
  // joins changes already begun.
  const int state_before = static_cast<int>(dm_->cdsProjects.State());
  w.cmdCompletionDate->click();
  EXPECT_EQ(state_before, static_cast<int>(dsEdit));
  EXPECT_EQ(dm_->cdsProjects.FieldByName("CompletionDate").AsDateTime(), EncodeDate(2026, 7, 1));
  EXPECT_TRUE(IsEditing(dm_->cdsProjects)) << static_cast<int>(dm_->cdsProjects.State());
  // SaveRecord gives false on a save that worked too, so the state of the dataset and the stored
  // row are what show success.
  EXPECT_FALSE(w.SaveRecord());
  EXPECT_EQ(dm_->cdsProjects.State(), dsBrowse);
  // The three changes, two typed and one picked, were sent by the one save.
  EXPECT_EQ(Rows("select ProjectHQ, Location3, CompletionDate from Projects where ProjectId = " +
                 QuotedStr(id)),
            std::vector<std::string>{"Harbour Office|Dock 3|" + DateToStr(EncodeDate(2026, 7, 1))});
  EXPECT_TRUE(MessageTexts().empty());

  // Another project's key: the server refuses, the reason is shown and the row stays in editing.
  const std::string taken = ProjectId(std::string(kSampleProjects[0].name));
  // The save put the dataset back to browsing, so editing must be started again before a field is
  // set.
  dm_->cdsProjects.Edit();
  dm_->cdsProjects.FieldByName("ProjectID").SetAsString(taken);
  Type(w.txtProjectHQ, "Clash");
  driver_->ClearPrompts();
  w.SaveRecord();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_FALSE(MessageTexts()[0].empty());
  EXPECT_TRUE(IsEditing(dm_->cdsProjects));
  // The stored row still has the earlier value: a refused save writes none of its changes, not
  // even the HQ that was valid by itself.
  EXPECT_EQ(Rows("select ProjectHQ from Projects where ProjectId = " + QuotedStr(id)),
            std::vector<std::string>{"Harbour Office"});
  // The refused change is still pending and would be refused again, so it is dropped before the
  // window closes.
  DropUnsentChanges(dm_->cdsProjects);
}

TEST_F(ProjectsWindowTest, DeletingAProjectShowsTheNextAndMarksItsDetails) {
  Start();
  GoToAccount(kTwoProjects);
  TfrmProjectsMainForm2& w = OpenWindow();
  // Key and activity count are read before the delete, because Current speaks of the next project
  // afterwards.
  const std::string gone = Current("ProjectID");
  const std::size_t gone_activities =
      1 + (Current("ProjectName") == kSampleProjects[0].name ? kSampleInTrayActivities.size() : 0);
  // False is also the result of a delete that worked; the record count below shows that the row
  // went.
  EXPECT_FALSE(w.DeleteRecord());
  EXPECT_EQ(dm_->cdsProjects.RecordCount(), 1);
  EXPECT_EQ(w.dbLckLstProjectName->Text(), Current("ProjectName"));
  EXPECT_EQ(w.Caption(), "Project Details for - " + Current("ProjectName"));
  // Personal mode: the project row goes, its details are marked.
  EXPECT_EQ(Count("select count(*) from Projects where ProjectId = " + QuotedStr(gone)), 0);
  for (const char* detail : {"ProjectParts", "ProjectTeam", "ProjectSalesTeam", "ProjectMilestones",
                             "ProjectActivities"}) {
    // One marked text is expected for each detail row: a single row in four of the tables, and in
    // ProjectActivities as many as were counted before the delete.
    EXPECT_EQ(
        Rows(std::string("select RecordState from ") + detail +
             " where ProjectID = " + QuotedStr(gone)),
        std::vector<std::string>(std::string(detail) == "ProjectActivities" ? gone_activities : 1,
                                 "Deleted Record"))
        << detail;
  }
  // The last one: nothing left to show.
  EXPECT_FALSE(w.DeleteRecord());
  EXPECT_TRUE(dm_->cdsProjects.IsEmpty());
  EXPECT_EQ(w.dbLckLstProjectName->Text(), "");
  EXPECT_EQ(w.Caption(), "Project Details");
  EXPECT_FALSE(w.DeleteRecord()) << "nothing to delete";
  // A detail tab's delete on an empty list makes no row.
  EXPECT_FALSE(w.CancelEdit());
  EXPECT_EQ(dm_->cdsProjectParts.RecordCount(), 0);
}

TEST_F(ProjectsWindowTest, ExportNeedsTheProjectsAndDesignHasNoReport) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  // Closes the shared dataset beneath the open window, to reach the message for a table that is
  // not open.
  dm_->cdsProjects.Close();
  driver_->ClearPrompts();
  // Answers the question whether to export, which comes before the check of the table.
  driver_->AnswerMessage(mrYes);
  w.ExportUploadHtml();
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{
                "Are you sure you want to export all the Project data in the Account History "
                "grid to a HTML page ?",
                "The Projects table is not open yet\rYou need to have some data in the summary "
                "grid to do an export"}));
  // Open, without FTP settings: the settings message, nothing sent.
  dm_->Navigation().OpenProjectsOfAccount(SampleAccountNo(kOneProject));
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  w.ExportUploadHtml();
  ASSERT_EQ(MessageTexts().size(), 2u);
  // The settings text itself is not fixed here, only that the complaint about the closed table is
  // gone and another message has taken its place.
  EXPECT_NE(MessageTexts()[1],
            "The Projects table is not open yet\rYou need to have some data "
            "in the summary grid to do an export");
  // No answer but Yes goes on.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  w.ExportUploadHtml();
  // Only the question was shown, so nothing was tried after No.
  EXPECT_EQ(MessageTexts().size(), 1u);

  driver_->ClearPrompts();
  window_->actDesignPrint->Execute();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"There is no report available for this Module"});
}

TEST_F(ProjectsWindowTest, TheProjectReportHoldsTheLabelsAndTheCurrentProjectsValues) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  // Gives a value to fields of the current project, so that the report has a text to find that is
  // not in the sample data.
  dm_->cdsProjects.Edit();
  dm_->cdsProjects.FieldByName("Location5").SetAsString("Quay 5");
  dm_->cdsProjects.FieldByName("BusinessYTDValue").SetAsCurrency(Currency::FromRaw(12345000));
  dm_->cdsProjects.Post();
  // The file name must be set before printing, which writes the PDF to it.
  w.ReportPdfFileName = Root() + "RepProject.pdf";
  w.PrintProject(TReportDevice::kPdf);
  ASSERT_TRUE(std::filesystem::exists(w.ReportPdfFileName));
  // The size only shows that the file is not a bare shell; the contents are checked in the drawn
  // pages further down.
  EXPECT_GT(std::filesystem::file_size(w.ReportPdfFileName), 1000u);
  TReport* report = w.LastReport();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Page().paper, TPaperKind::kLetter);
  EXPECT_DOUBLE_EQ(report->Page().margin_left, 6.35);
  EXPECT_DOUBLE_EQ(report->Page().margin_top, 6.35);
  // Exactly one page, and an ASSERT because the first page is taken right after it.
  ASSERT_EQ(report->Pages().size(), 1u);
  const TDrawnPage& page = report->Pages()[0];
  EXPECT_TRUE(page.ContainsText("Project Report"));
  // Walks the table of the report's fields, so a field added there is looked for here as well.
  for (const TProjectReportField& f : kProjectReportFields) {
    EXPECT_TRUE(page.ContainsText(std::string(f.label))) << f.label;
  }
  for (const std::string& value :
       {std::string(kSampleProjects[2].name), std::string(kSampleProjects[2].description),
        std::string(kSampleAccountNames[kOneProject - 1]), std::string("Quay 5"),
        std::string("Project Ongoing"), std::string(kSampleProjects[2].customer_product),
        DateToStr(dm_->cdsProjects.FieldByName("StartDate").AsDateTime())}) {
    EXPECT_TRUE(page.ContainsText(value)) << value << "\n" << page.Text();
  }
  // The footer: print date, time and page number.
  EXPECT_TRUE(page.ContainsText(DateToStr(Date()))) << page.Text();
  EXPECT_TRUE(page.ContainsText("Page 1")) << page.Text();

  // Closing the preview switches the activity filter off.
  dm_->cdsProjectActivities.SetFiltered(true);
  bool previewed = false;
  driver_->OnModal([&previewed](TForm& form) {
    // Notes which form came up; the cancel that follows lets PrintPreview return.
    previewed = dynamic_cast<TReportPreview*>(&form) != nullptr;
    form.SetModalResult(mrCancel);
  });
  w.PrintPreview();
  EXPECT_TRUE(previewed);
  EXPECT_FALSE(dm_->cdsProjectActivities.Filtered());
}

TEST_F(ProjectsWindowTest, AllProjectHistoryListsAccountsAndProjectsInOrder) {
  Start("Ada", "Lovelace", [this] {
    marl::TMarlTable projects;
    projects.SetTableName(Tables() + "Projects");
    projects.Open();
    // Put in against the order of their names, so that Anchor Chains listed first shows real
    // sorting.
    for (const char* name : {"Quay Cranes", "Anchor Chains"}) {
      projects.Insert();
      projects.FieldByName("ProjectId").SetAsString(std::string("OB-") + name);
      projects.FieldByName("ProjectName").SetAsString(name);
      projects.FieldByName("AccountNo").SetAsString("OB-1");
      projects.FieldByName("AccountName").SetAsString("O'Brien Marine");
      projects.FieldByName("RecordState").SetAsString("");
      projects.Post();
    }
    // A deleted project of an account that has no other, so neither the account list nor the list
    // of all projects may show it.
    projects.Insert();
    projects.FieldByName("ProjectId").SetAsString("OB-gone");
    projects.FieldByName("ProjectName").SetAsString("Gone");
    projects.FieldByName("AccountName").SetAsString("Zenith Deleted");
    projects.FieldByName("RecordState").SetAsString("Deleted Record");
    projects.Post();
    // Closes the table before the client and its server start to use it.
    projects.Close();
  });
  GoToAccount(1);
  TfrmProjectsMainForm2& w = OpenWindow();
  w.BasePgeCtrl->setCurrentWidget(w.TabSheet1);
  std::vector<std::string> accounts;
  for (int i = 0; i < w.lstAccount->count(); ++i) {
    accounts.push_back(w.lstAccount->item(i)->text().toStdString());
  }
  // Accounts come from the live projects and are in order of name: O'Brien Marine appears once for
  // its two projects, and Zenith Deleted does not appear.
  EXPECT_EQ(accounts, (std::vector<std::string>{"Barnfield Motors", "Beacon Hill Printing",
                                                "O'Brien Marine"}));
  EXPECT_EQ(w.lblProjectList->text().toStdString(), "Projects For Selected Account");
  EXPECT_FALSE(w.dbGridProjectList->Columns().Find("AccountName")->Visible);

  // One account (its name has an apostrophe): its projects by name.
  w.lstAccount->setCurrentRow(2);
  w.lstAccountClick();
  // Reads the list from first row to last as account and project joined by a bar, then goes back
  // to the first row so that the walk leaves no odd position behind.
  auto listed = [&w] {
    std::vector<std::string> rows;
    TRelayClientDataSet& list = w.qryProjectList;
    for (list.First(); !list.Eof(); list.Next()) {
      rows.push_back(list.FieldByName("AccountName").AsString() + "|" +
                     list.FieldByName("ProjectName").AsString());
    }
    list.First();
    return rows;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"O'Brien Marine|Anchor Chains",
                                                "O'Brien Marine|Quay Cranes"}));
  EXPECT_EQ(dm_->cdsLiveQuery.SQL().find("Projects"), std::string::npos)
      << "the shared query is left to its other users";

  // Every live project of every account, by account name.
  w.cmdAllProjects->click();
  EXPECT_EQ(w.lblProjectList->text().toStdString(), "All Projects");
  EXPECT_TRUE(w.dbGridProjectList->Columns().Find("AccountName")->Visible);
  const std::vector<std::string> all = listed();
  // The three sample projects and the two of O'Brien Marine; the deleted one is left out.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(
      std::is_sorted(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        // Only the part before the bar is compared, so projects of one account may stand in any
        // order.
        return a.substr(0, a.find('|')) < b.substr(0, b.find('|'));
      }));

  // A double-click shows the project with its own account in the account panel.
  ASSERT_TRUE(
      w.qryProjectList.Locate("ProjectName", Variant(std::string(kSampleProjects[2].name)), 0));
  w.dbGridProjectListDblClick();
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsDetail);
  EXPECT_EQ(Current("ProjectName"), kSampleProjects[2].name);
  EXPECT_EQ(w.Caption(), "Project Details for - " + std::string(kSampleProjects[2].name));
  EXPECT_EQ(w.dbLcklstAccountName->Text(), kSampleAccountNames[kOneProject - 1]);
  // The window was opened on the first account, so the account box, the accounts dataset and the
  // panel must all have moved to the project's own.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), SampleAccountNo(kOneProject));
  EXPECT_EQ(w.txtAccountName->text().toStdString(), kSampleAccountNames[kOneProject - 1]);
  EXPECT_EQ(
      w.txtMainContact->text().toStdString(),
      Rows("select FullName from Contacts where ContactNo = " + QuotedStr(Current("MainContactNo")))
          .at(0));
}

// An empty account box leaves the client's current account alone.
TEST_F(ProjectsWindowTest, ShowingProjectsWithNoAccountChosenKeepsTheCurrentAccount) {
  Start();
  const std::string account_no = GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  // An empty value clears the account box without calling its handler, so the current account is
  // not touched yet.
  w.dbLcklstAccountName->SetKeyValue(Variant());
  w.ShowAccountProjects(SampleAccountNo(kTwoProjects));
  // The projects shown are now the two of the other account, while the accounts dataset and the
  // name in the panel stay with the account chosen before.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), account_no);
  EXPECT_EQ(dm_->cdsProjects.RecordCount(), 2);
  EXPECT_EQ(w.txtAccountName->text().toStdString(), kSampleAccountNames[kOneProject - 1]);
}

}  // namespace
}  // namespace dorvik

// The projects window's dialogs: a new project, its notes, and sending it to the sales meeting
// with the report type dialog.
#include <QTest>

#include "client/core/data/record_rules.h"
#include "client/sales/projects/frm_project_notes.h"
#include "client/sales/projects/tests/projects_window_fixture.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/rtl/date_time.h"

namespace dorvik {
namespace {

using setup::kSampleAccountNames;
using setup::kSampleProjects;

// Works the dialogs of the projects window and checks their outcome in the messages raised, the
// state of cdsProjects and the rows read back by SQL. A modal form holds up the call that shows
// it, so a test first queues its answer with OnModal or AnswerNewProject and only then presses the
// button or calls the method. The answer runs inside that call, and what it records, such as
// dialog_stayed_open_, is read once the call returns. ClearPrompts goes before a step whose
// messages are compared, so that earlier texts do not count.
TEST_F(ProjectsWindowTest, ANewProjectIsKeyedStampedAndShown) {
  Start();
  const std::string account_no = GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  // With an empty account name AnswerNewProject leaves the account box as the dialog filled it, so
  // the account in the stored row must come from the window's current one.
  AnswerNewProject("Ink Recovery", "", "Solvent recycling");
  // NewRecord gives false although the project is made, so its result does not tell success from
  // refusal; the stored row does.
  EXPECT_FALSE(w.NewRecord());
  EXPECT_FALSE(dialog_stayed_open_) << ::testing::PrintToString(MessageTexts());
  const std::vector<std::string> rows = Rows(
      "select AccountNo, AccountName, Description, EnteredBy, Status, IPLocation from "
      "Projects where ProjectName = 'Ink Recovery'");
  EXPECT_EQ(rows, std::vector<std::string>{account_no + "|" +
                                           std::string(kSampleAccountNames[kOneProject - 1]) +
                                           "|Solvent recycling|" + dm_->GetUserFullName() +
                                           "|Project Ongoing|" + dm_->Rules().IPLocationText()});
  // The null tests stand in the where clause, so a missing stamp gives no row at all and the size
  // check stops the test before element 0 is read.
  const std::vector<std::string> key_and_stamps = Rows(
      "select ProjectId, Insert_Date, ProjectNameOU_D, StatusOU_D from Projects where "
      "ProjectName = 'Ink Recovery' and Insert_Date is not null and ProjectNameOU_D is not "
      "null and StatusOU_D is not null");
  ASSERT_EQ(key_and_stamps.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this asks whether the row
  // begins with the user name followed by 4. ProjectId is the first selected column, which makes
  // it a test of the key.
  EXPECT_EQ(key_and_stamps[0].rfind(dm_->CurrentUserName + "4", 0), 0u) << key_and_stamps[0];
  // The new project is current and shown.
  EXPECT_EQ(Current("ProjectName"), "Ink Recovery");
  // One sample project and the new one.
  EXPECT_EQ(dm_->cdsProjects.RecordCount(), 2);
  EXPECT_EQ(w.Caption(), "Project Details for - Ink Recovery");
  EXPECT_EQ(w.dbLckLstProjectName->Text(), "Ink Recovery");
  EXPECT_EQ(w.txtProjectName->text().toStdString(), "Ink Recovery");
}

// A name is new unless it is exactly that of a live project of the same account; every refusal
// keeps the dialog open and leaves cdsProjects on the window's account.
TEST_F(ProjectsWindowTest, TheNewProjectDialogRefusesWhatItMustAndNothingElse) {
  Start();
  GoToAccount(kTwoProjects);
  TfrmProjectsMainForm2& w = OpenWindow();
  const std::string own = std::string(kSampleAccountNames[kTwoProjects - 1]);
  const std::string other = std::string(kSampleAccountNames[kOneProject - 1]);
  struct Case {
    std::string name, account;
    const char* message;  // null: made
  };
  // The cases share one window and one set of tables, so what a case makes is still there for the
  // next. The refused cases come first and add nothing; the last one also moves the window to the
  // other account.
  const Case cases[] = {
      {"", own, "You have not put in a name for this Project"},
      {"Bay Cranes", "No Such Account Ltd", "You have not selected an Account for this Project"},
      {std::string(kSampleProjects[0].name), own,
       "There is already a Project with this name\rEach Project needs a unique name"},
      {std::string(kSampleProjects[2].name), other,
       "There is already a Project with this name\rEach Project needs a unique name"},
      {"fleet telematics", own, nullptr},                      // another letter case
      {std::string(kSampleProjects[0].name), other, nullptr},  // the same name, another account
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.account);
    w.PageControl1->setCurrentWidget(w.tsProjectInfo);
    // In the fourth case the dialog names the other account while the window shows its own.
    // Looking for a duplicate there must not leave cdsProjects on that other account, which the
    // comparison with this value would show.
    const std::string window_account = Current("AccountNo");
    const int before = Count("select count(*) from Projects");
    driver_->ClearPrompts();
    // AnswerNewProject only ever sets this flag to true, so each pass has to clear it.
    dialog_stayed_open_ = false;
    AnswerNewProject(c.name, c.account);
    w.NewRecord();
    if (c.message != nullptr) {
      EXPECT_TRUE(dialog_stayed_open_);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
      EXPECT_EQ(Count("select count(*) from Projects"), before);
      EXPECT_EQ(Current("AccountNo"), window_account) << "the projects stay the window's";
      EXPECT_EQ(dm_->cdsProjects.State(), dsBrowse);
    } else {
      EXPECT_FALSE(dialog_stayed_open_);
      EXPECT_EQ(Count("select count(*) from Projects"), before + 1);
      EXPECT_EQ(Current("ProjectName"), c.name);
      EXPECT_EQ(w.dbLcklstAccountName->Text(), c.account);
      EXPECT_EQ(w.txtAccountName->text().toStdString(), c.account);
    }
  }
}

// New on the Relationship tab shows Project Info, and after OK the new project as there.
TEST_F(ProjectsWindowTest, NewOnTheRelationshipTabShowsTheNewProjectAndCancelWritesNothing) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  w.PageControl1->setCurrentWidget(w.tsRelationships);
  // A tab change can be turned back when no project is chosen. Were that to happen here, the check
  // for Project Info after NewRecord would hold without showing anything.
  ASSERT_EQ(w.PageControl1->currentWidget(), w.tsRelationships);
  AnswerNewProject("Plate Store", "");
  w.NewRecord();
  EXPECT_EQ(w.PageControl1->currentWidget(), w.tsProjectInfo);
  EXPECT_EQ(Current("ProjectName"), "Plate Store");
  EXPECT_EQ(w.Caption(), "Project Details for - Plate Store");
  EXPECT_EQ(w.dbLckLstProjectName->Text(), "Plate Store");

  const int before = Count("select count(*) from Projects");
  driver_->OnModal([](TForm& form) {
    auto* dialog = dynamic_cast<TdlgNewProject*>(&form);
    ASSERT_NE(dialog, nullptr);
    // A name is typed before Cancel so that there is something that could wrongly be written.
    dialog->txtProjectName->setText("Never Made");
    dialog->cmdCancel->click();
  });
  w.NewRecord();
  EXPECT_EQ(Count("select count(*) from Projects"), before);
  EXPECT_EQ(dm_->cdsProjects.State(), dsBrowse);
  EXPECT_EQ(Current("ProjectName"), "Plate Store");
}

TEST(ProjectNotesStamp, TwoDigitTwelveHourClockWithAmOrPm) {
  struct Case {
    int hour, minute;
    const char* expected;
  };
  // The cases lie around the turns of the clock: hour 0 is written as 12 am, hour 12 as 12 pm, and
  // from 13 on twelve is taken off, so 13:30 becomes 01:30 pm. Hour 9 shows the leading zero.
  for (const Case& c : {Case{0, 5, "12:05 am"}, Case{9, 7, "09:07 am"}, Case{12, 0, "12:00 pm"},
                        Case{13, 30, "01:30 pm"}, Case{23, 59, "11:59 pm"}}) {
    // A TDateTime counts days, with the time as a fraction, so date and time are simply added:
    // 13:30 adds 0.5625.
    const TDateTime moment = EncodeDate(2026, 3, 5) + EncodeTime(c.hour, c.minute, 0, 0);
    EXPECT_EQ(TfrmProjectNotes::DateStampText("Ada Lovelace", moment),
              std::string("Note put in by Ada Lovelace on 05 Mar 2026 at ") + c.expected);
  }
}

// Saves two stamps three hours apart through the dialog, then closes it with unsaved text. The
// expected stamps come from DateStampText under the same clock as the clicks, so the order of the
// clock overrides matters.
TEST_F(ProjectsWindowTest, NotesTakeStampsNewestFirstAndAskBeforeLosingChanges) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  const std::string id = Current("ProjectID");
  const std::string user = dm_->GetUserFullName();
  const std::string first = TfrmProjectNotes::DateStampText(user, Now());
  // From here to the end of the test the clock runs three hours ahead; the first stamp text is
  // taken before this and the second after it.
  ScopedClockOverride later(Now() + EncodeTime(3, 0, 0, 0));
  const std::string second = TfrmProjectNotes::DateStampText(user, Now());
  // Two stamps, saved; the newer is on top.
  driver_->OnModal([](TForm& form) {
    auto* notes = dynamic_cast<TfrmProjectNotes*>(&form);
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(notes->cmdSave->isEnabled());
    notes->cmdDateStamp->click();
    EXPECT_TRUE(notes->cmdSave->isEnabled());
    notes->cmdSave->click();
    EXPECT_FALSE(notes->cmdSave->isEnabled());
    notes->cmdClose->click();
  });
  {
    // Three hours back from the advanced clock is the starting time again, so this click writes
    // the first stamp. The override ends with the block, and the next click stamps the later time.
    ScopedClockOverride earlier(Now() - EncodeTime(3, 0, 0, 0));
    w.cmdNotes->click();
  }
  driver_->OnModal([](TForm& form) {
    auto* notes = dynamic_cast<TfrmProjectNotes*>(&form);
    ASSERT_NE(notes, nullptr);
    notes->cmdDateStamp->click();
    notes->cmdSave->click();
    notes->cmdClose->click();
  });
  w.cmdNotes->click();
  // A stamp is put in with a line holding > below it. The first save leaves the first stamp and
  // its >, and the second puts the newer pair above them.
  EXPECT_EQ(Rows("select Notes from Projects where ProjectId = " + QuotedStr(id)),
            std::vector<std::string>{second + "\n>\n" + first + "\n>"});

  // Closing with changes asks: Cancel keeps the dialog, No drops the changes.
  driver_->ClearPrompts();
  // The answers are used in the order they are queued: Cancel for the first press of Close, No for
  // the second.
  driver_->AnswerMessage(mrCancel);
  driver_->AnswerMessage(mrNo);
  bool kept_open = false;
  driver_->OnModal([&kept_open](TForm& form) {
    auto* notes = dynamic_cast<TfrmProjectNotes*>(&form);
    ASSERT_NE(notes, nullptr);
    notes->memNotes->SetTextAsUser("Scratch");
    notes->cmdClose->click();
    // Has to be read between the two presses, because the second one does close the dialog.
    kept_open = notes->ModalResult() == mrNone || notes->isVisible();
    notes->cmdClose->click();
  });
  w.cmdNotes->click();
  EXPECT_TRUE(kept_open);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{
                                "Do you want to save the changes made to the Project Notes ?",
                                "Do you want to save the changes made to the Project Notes ?"}));
  EXPECT_EQ(dm_->cdsProjects.State(), dsBrowse);
  EXPECT_EQ(Rows("select Notes from Projects where ProjectId = " + QuotedStr(id)),
            std::vector<std::string>{second + "\n>\n" + first + "\n>"});

  // Without a project chosen the button does nothing.
  w.EmptyProjectBox();
  w.cmdNotes->click();
}

// Runs the dialog by itself, without the projects window, once for each set of ticks.
TEST_F(ProjectsWindowTest, TheReportTypeDialogJoinsTheTickedKindsInTheirOrder) {
  Start();
  struct Case {
    bool weekly, monthly, sales_meeting;
    const char* expected;  // empty: refused
  };
  for (const Case& c :
       {Case{false, true, false, "Monthly/"},
        Case{true, true, true, "Weekly/Monthly/Sales Meeting/"},
        Case{true, false, true, "Weekly/Sales Meeting/"}, Case{false, false, false, ""}}) {
    driver_->ClearPrompts();
    // A new dialog for each case, so neither ticks nor ReportType carry over.
    TdlgOpportunityReportType dialog;
    EXPECT_EQ(dialog.Caption(), "Opportunity Report Type");
    driver_->OnModal([&c](TForm& form) {
      auto& d = static_cast<TdlgOpportunityReportType&>(form);
      d.chkWeekly->setChecked(c.weekly);
      d.chkMonthly->setChecked(c.monthly);
      d.chkSalesMeeting->setChecked(c.sales_meeting);
      d.cmdOK->click();
      // A refused OK leaves the result at mrNone and the dialog open; without this Cancel,
      // ShowModal would not return.
      if (d.ModalResult() == mrNone) d.cmdCancel->click();
    });
    const TModalResult result = dialog.ShowModal();
    SCOPED_TRACE(c.expected);
    if (*c.expected != '\0') {
      EXPECT_EQ(result, mrOk);
      // A ticked kind adds its name and a slash in the order of the boxes, so weekly and sales
      // meeting give Weekly/Sales Meeting/.
      EXPECT_EQ(dialog.ReportType, c.expected);
      EXPECT_EQ(dialog.property("ReportType").toString().toStdString(), c.expected);
      EXPECT_TRUE(MessageTexts().empty());
    } else {
      EXPECT_EQ(result, mrCancel);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You have not choosen a Report type"});
    }
  }
  EXPECT_TRUE(IsFormClassRegistered("TdlgOpportunityReportType"));
}

TEST_F(ProjectsWindowTest, SendingToTheSalesMeetingReplacesTheReportTypesOfASavedProject) {
  Start();
  GoToAccount(kOneProject);
  TfrmProjectsMainForm2& w = OpenWindow();
  const std::string id = Current("ProjectID");
  // Queues the answer for the next report type dialog. The ticks are captured by value because the
  // inner function runs only after this one has returned. There is no Cancel to fall back on, so a
  // call must tick at least one box or OK would be refused.
  auto answer = [this](bool weekly, bool monthly, bool sales_meeting) {
    driver_->OnModal([=](TForm& form) {
      auto* d = dynamic_cast<TdlgOpportunityReportType*>(&form);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Caption(), "Project Report Type");
      d->chkWeekly->setChecked(weekly);
      d->chkMonthly->setChecked(monthly);
      d->chkSalesMeeting->setChecked(sales_meeting);
      d->cmdOK->click();
    });
  };
  const std::string sql = "select ReportType from Projects where ProjectId = " + QuotedStr(id);
  answer(true, false, true);
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(Rows(sql), std::vector<std::string>{"Weekly/Sales Meeting/"});
  answer(false, true, false);
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(Rows(sql), std::vector<std::string>{"Monthly/"}) << "replaced, not added to";

  // Unsaved changes: refused until saved.
  Type(w.txtProjectHQ, "Pier 9");
  // Hands the typed text to the dataset; the ASSERT then makes sure there is an unsaved change for
  // the button to refuse.
  w.txtProjectHQ->UpdateRecord();
  ASSERT_TRUE(IsEditing(dm_->cdsProjects));
  driver_->ClearPrompts();
  // No dialog answer is queued, as the refusal comes before the report type dialog would show.
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You must save this Project before sending it to the Sales "
                                     "Meeting Module"});
  EXPECT_EQ(Rows(sql), std::vector<std::string>{"Monthly/"});
  w.SaveRecord();
  answer(true, true, true);
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(Rows(sql), std::vector<std::string>{"Weekly/Monthly/Sales Meeting/"});

  // Cancel changes nothing; a project without an account is not sent.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(Rows(sql), std::vector<std::string>{"Weekly/Monthly/Sales Meeting/"});
  // The first sample account has no projects, so once it is chosen no saved project is left to
  // send.
  GoToAccount(1);
  w.dbLcklstAccountName->SetKeyValue(Variant(SampleAccountNo(1)));
  w.dbLcklstAccountNameClick();
  driver_->ClearPrompts();
  w.cmdSendToSalesMeeting->click();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"There is no Account associated with this Project\rA valid "
                                     "Project must be created and saved before sending it to the "
                                     "Sales Meeting Module"});
}

}  // namespace
}  // namespace dorvik

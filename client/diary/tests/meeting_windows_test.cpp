// Meetings between users and diary sharing: the users log on in turn, from one program folder,
// to one central server stand-in; every dialog is scripted, the clock set once each client has
// started, the periodic checks ticked by hand, and the tables read back by SQL.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "client/core/data/dialogs/dlg_password_prompt.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/testing/navigation_fixture.h"
#include "client/diary/meetings/frm_diary_permissions.h"
#include "client/diary/meetings/frm_meeting_notices.h"
#include "client/diary/meetings/frm_new_meeting.h"
#include "client/diary/meetings/frm_receive_invite.h"
#include "client/diary/tests/diary_window_fixture.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "schema/table_schema.h"

namespace dorvik {
namespace {

// The central server's users besides the sample's.
const std::vector<CentralUser>& Users() {
  static const std::vector<CentralUser> users = {
      {"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}},
      {"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}},
      {"CAROL", "singer", "Carol", "Cole", false, false, false, false, {"East"}},
      {"DAVE", "diver", "Dave", "Dunn", false, false, false, false, {"East"}},
      // A full name that is not the first name and the surname.
      {"EVE", "evening", "Eve", "Evans", false, false, false, false, {"East"}, "Eve M. Evans"},
      // A user name longer than a diary permission holds.
      {"CHRISTOPHER1", "columbus", "Christopher", "Long", false, false, false, false, {"East"}},
  };
  return users;
}

class MeetingTest : public DiaryWindowTest {
 protected:
  // The program folder and the central stand-in (keeping its request log when asked).
  void Prepare(bool request_log = false, const std::function<void()>& before_start = {}) {
    MakeFolder(false, false);
    InstallServer();
    StartCentral(Users(), request_log, before_start);
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
  }

  // Online through the connection screen and the login dialog, the clock on 14 March 2026 08:00
  // from before the log-on; then the main window shown and the periodic timers stopped (the
  // tests tick them).
  TdmDbiSoloDorvik& LogOn(const std::string& user, const std::string& password) {
    AnswerOnlineLogin(user, password);
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    SetDay();
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    EXPECT_TRUE(dm_->IsOnline()) << user;
    Started();
    return *dm_;
  }
  // Offline from the connection screen as the user of the last log-on, typing `password` when
  // the offline password is asked.
  TdmDbiSoloDorvik& LogOnOffline(const std::string& password) {
    SetSetting("StartupOptions", "ShowOfflinePassword", "1");
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoBriefcase->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->OnModal([password](TForm& form) {
      auto& prompt = dynamic_cast<TdlgPasswordPrompt&>(form);
      prompt.txtPassword->setText(QString::fromStdString(password));
      prompt.cmdOK->Click();
    });
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    SetDay();
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    Started();
    return *dm_;
  }
  void Started() {
    LoggedOn();
    MakeWindow();
    ShowWindow();
    dm_->SuspendTimers();
    dm_->DeclineMeetingTimer.SetEnabled(false);
    driver_->ClearPrompts();
  }
  // The program closed: its windows, then the data module.
  void LogOff() {
    if (diary_ != nullptr) delete diary_.data();
    std::vector<QPointer<TForm>> pop_ups;
    for (TForm* form : Application().Forms()) {
      if (FormClassName(*form) == "TfrmReceiveInvite") pop_ups.emplace_back(form);
    }
    for (const QPointer<TForm>& form : pop_ups) delete form.data();
    Application().SetMainForm(nullptr);
    window_.reset();
    dm_.reset();
    day_clock_.reset();
    driver_->ClearPrompts();
  }

  // A meeting made in the open diary at `start`: the editor answered with `input`, the
  // invitation question with Yes, and the new-meeting dialog handed to `dialog`.
  void CreateMeetingAt(TDateTime start, EventInput input,
                       std::function<void(TfrmNewMeeting&)> dialog) {
    input.type = 1;
    diary_->MainDayView->SetDate(start);
    diary_->MainDayView->SelectTime(start - std::floor(start));
    diary_->MainDayView->SelectAppointment(-1);
    driver_->AnswerMessage(mrYes);
    AnswerEditor(input);
    driver_->OnModal([dialog](TForm& form) { dialog(dynamic_cast<TfrmNewMeeting&>(form)); });
    diary_->CreateDiaryEvent();
  }

  // Chooses the users (by user name) in a pair of user lists, each with "Add >>".
  static void Choose(TUserList& from, TButton& add, const std::vector<std::string>& users) {
    for (const std::string& user : users) {
      const int row = from.RowOf({"", user});
      ASSERT_GE(row, 0) << user;
      from.setCurrentRow(row);
      add.Click();
    }
  }

  // The first column of the first row of `sql` on the central server, empty when none.
  std::string Value(const std::string& sql) {
    std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? std::string() : rows.front();
  }

  // The request log the stand-in saved when it stopped.
  std::string StopCentralAndReadLog() {
    StopCentral();
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(CentralFolder() + "Requests")) {
      std::ifstream in(entry.path());
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
  }

  // A row written straight into a table of the central server's folder.
  void AddCentralRow(const std::string& table, const std::function<void(marl::TMarlTable&)>& fill) {
    AddFolderRow(CentralFolder(), table, fill);
  }
  // An invitation of ALICE's meeting `meeting` (on the test's day at `hour`) for `user`.
  void AddInvitation(const std::string& id, const std::string& meeting, const std::string& user,
                     TDateTime day, int hour, bool received, bool accepted,
                     const std::string& status = "", const std::string& reason = "") {
    AddCentralRow("DiaryInvitations", [&](marl::TMarlTable& t) {
      t.FieldByName("InviteID").SetAsString(id);
      t.FieldByName("UniqueDiaryID").SetAsString(meeting);
      t.FieldByName("InvitersName").SetAsString("ALICE");
      t.FieldByName("UserName").SetAsString(user);
      t.FieldByName("SendInvite").SetAsBoolean(true);
      t.FieldByName("AddToDiary").SetAsBoolean(true);
      t.FieldByName("InviteReceived").SetAsBoolean(received);
      t.FieldByName("Accepted").SetAsBoolean(accepted);
      t.FieldByName("DateSent").SetAsDateTime(day);
      t.FieldByName("DateOfMeeting").SetAsDateTime(day);
      t.FieldByName("TimeOfMeeting").SetAsDateTime(EncodeTime(hour, 0, 0, 0));
      t.FieldByName("Duration").SetAsInteger(60);
      t.FieldByName("Title").SetAsString("Meeting " + id);
      t.FieldByName("DecliningNotes").SetAsString(reason);
      t.FieldByName("RecordState").SetAsString("");
      t.FieldByName("Status").SetAsString(status);
    });
  }
  // An event of `user`'s diary on the test's day.
  void AddDiaryRow(const std::string& user, int hour, const std::string& title,
                   int image_index = 0) {
    AddCentralRow("Diary", [&](marl::TMarlTable& t) {
      t.FieldByName("DiaryID").SetAsString(user + "-" + title);
      t.FieldByName("ReminderID").SetAsString(ReminderIDOf(user, Day(hour, 0)));
      t.FieldByName("UserName").SetAsString(user);
      t.FieldByName("StartDate").SetAsDateTime(Day());
      t.FieldByName("StartTime").SetAsDateTime(EncodeTime(hour, 0, 0, 0));
      t.FieldByName("Duration").SetAsInteger(60);
      t.FieldByName("ImageIndex").SetAsInteger(image_index);
      t.FieldByName("Title").SetAsString(title);
      t.FieldByName("AccountName").SetAsString("Acme " + title);
      t.FieldByName("ContactName").SetAsString("Carla " + title);
      t.FieldByName("CreatedBy").SetAsString("Alice Archer");
      t.FieldByName("RecordState").SetAsString("");
    });
  }

  // One run of a periodic check; the timers the check starts again are stopped afterwards, so
  // that nothing ticks on real time in the middle of a test.
  void Tick(void (TDorvikPeriodicChecks::*check)()) {
    (dm_->Checks().*check)();
    TApplication::ProcessMessages();
    dm_->SuspendTimers();
    dm_->DeclineMeetingTimer.SetEnabled(false);
  }

  int OpenInvitationWindows() const {
    int count = 0;
    for (TForm* form : Application().Forms()) {
      count += FormClassName(*form) == "TfrmReceiveInvite" && form->isVisible();
    }
    return count;
  }
  TfrmReceiveInvite* InvitationWindow() const {
    return dynamic_cast<TfrmReceiveInvite*>(FindFormOfClass("TfrmReceiveInvite"));
  }
};

// ---- Sending --------------------------------------------------------------------------------

TEST_F(MeetingTest, ThreeInviteesGetThreeInvitationsInOneApplyAndACancelledDialogLeavesNothing) {
  Prepare(/*request_log=*/true);
  LogOn("ALICE", "wonderland");
  OpenDiary();

  std::vector<std::string> offered;
  std::vector<std::string> messages_while_open;
  CreateMeetingAt(Day(10, 0), {.title = "Plan", .hours = "1", .minutes = "30"},
                  [&](TfrmNewMeeting& dialog) {
                    driver_->ClearPrompts();
                    EXPECT_EQ(dialog.Caption(), "New Meeting");
                    for (const TUserEntry& entry : dialog.list1->Entries()) {
                      offered.push_back(entry.shown_name + "=" + entry.user_name);
                    }
                    EXPECT_EQ(dialog.txtSender->text().toStdString(), "Alice Archer");
                    EXPECT_EQ(dialog.txtDuration->text().toStdString(), "1 Hours 30 Minutes");
                    EXPECT_EQ(dialog.txtDate->text().toStdString(), DateToStr(Day()));
                    EXPECT_EQ(dialog.txtTime->text().toStdString(), TimeToStr(Day(10, 0)));
                    EXPECT_EQ(dialog.txtTitle->text().toStdString(), "Plan");
                    // Nobody chosen yet: Save says so and the dialog stays.
                    dialog.cmdSave->Click();
                    EXPECT_EQ(dialog.ModalResult(), mrNone);
                    Choose(*dialog.list1, *dialog.Buttons.add, {"BOB", "CAROL", "EVE"});
                    Choose(*dialog.list1, *dialog.Buttons.add, {"BOB"});
                    for (const std::string& text : MessageTexts())
                      messages_while_open.push_back(text);
                    EXPECT_GE(dialog.list1->RowOf({"", "BOB"}), 0) << "an added user stays offered";
                    dialog.txtTitle->setText("Quarterly plan");
                    dialog.txtLocation->setText("Room 4");
                    dialog.cmdSave->Click();
                    EXPECT_EQ(dialog.ModalResult(), mrOk);
                  });
  EXPECT_EQ(messages_while_open,
            (std::vector<std::string>{"You have not selected any people to invite to this "
                                      "meeting\rPlease select people from the list of users",
                                      "You already have that user in this list"}));
  // Everybody but the organiser, as first name and surname, in order.
  EXPECT_EQ(
      std::count_if(offered.begin(), offered.end(),
                    [](const std::string& o) { return o.find("=ALICE") != std::string::npos; }),
      0);
  EXPECT_NE(std::find(offered.begin(), offered.end(), "Eve Evans=EVE"), offered.end());
  EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));

  const std::string meeting = ReminderIDOf("ALICE", Day(10, 0));
  EXPECT_EQ(Rows("Select Title, Location From Diary Where ReminderID = " + QuotedStr(meeting)),
            std::vector<std::string>{"Quarterly plan|Room 4"});
  EXPECT_EQ(Rows("Select UserName, InvitersName, Title, Location, Duration From DiaryInvitations "
                 "Where UniqueDiaryID = " +
                 QuotedStr(meeting) +
                 " And SendInvite = TRUE And AddToDiary = TRUE And InviteReceived = FALSE And "
                 "Accepted = FALSE And DateSent = " +
                 QuotedStr(marl::DateToSqlStr(Day())) +
                 " And DateOfMeeting = " + QuotedStr(marl::DateToSqlStr(Day())) +
                 " And TimeOfMeeting = '10:00' Order By UserName"),
            (std::vector<std::string>{"BOB|ALICE|Quarterly plan|Room 4|90",
                                      "CAROL|ALICE|Quarterly plan|Room 4|90",
                                      "EVE|ALICE|Quarterly plan|Room 4|90"}));
  std::vector<std::string> ids = Rows("Select InviteID From DiaryInvitations");
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  // The reminder row follows what the dialog changed.
  marl::TMarlTable alarms;
  alarms.SetTableName(Tables() + TfrmMainDiary::kAlerterTableName);
  alarms.Open();
  ASSERT_TRUE(alarms.Locate("ReminderID", Variant(meeting), 0));
  EXPECT_EQ(alarms.FieldByName("Title").AsString(), "Quarterly plan");
  alarms.Close();

  // Cancelled: no invitation, no diary row, no reminder row.
  const std::string cancelled = ReminderIDOf("ALICE", Day(11, 0));
  CreateMeetingAt(Day(11, 0), {.title = "Lunch"}, [](TfrmNewMeeting& dialog) {
    Choose(*dialog.list1, *dialog.Buttons.add, {"DAVE"});
    dialog.cmdCancel->Click();
  });
  EXPECT_EQ(Value("Select Count(*) From DiaryInvitations"), "3");
  EXPECT_TRUE(Rows("Select DiaryID From Diary Where ReminderID = " + QuotedStr(cancelled)).empty());
  EXPECT_EQ(AlarmRowOf(cancelled).reminder_id, "");
  EXPECT_EQ(dm_->cdsDiaryInvitations.ChangeCount(), 0);

  // The three went to the server in one transaction of the invitations' dataset.
  LogOff();
  const std::string log = StopCentralAndReadLog();
  int applies = 0;
  for (std::size_t at = log.find("Start Transaction cdsDiaryInvitations"); at != std::string::npos;
       at = log.find("Start Transaction cdsDiaryInvitations", at + 1)) {
    ++applies;
    const std::size_t end = log.find("Transaction Committed", at);
    ASSERT_NE(end, std::string::npos);
    const std::string transaction = log.substr(at, end - at);
    int inserts = 0;
    for (std::size_t i = transaction.find("INSERT INTO DiaryInvitations"); i != std::string::npos;
         i = transaction.find("INSERT INTO DiaryInvitations", i + 1)) {
      ++inserts;
    }
    EXPECT_EQ(inserts, 3) << transaction;
  }
  EXPECT_EQ(applies, 1) << log;
}

TEST_F(MeetingTest, InvitationsThatCannotBeSentAreTakenBackAndTheDialogStaysOpen) {
  // This server refuses invitations without a location.
  Prepare(false, [this] {
    const std::string tables = CentralFolder() + "Data/Marl/";
    for (const auto& entry : std::filesystem::directory_iterator(tables)) {
      if (entry.path().stem() == "DiaryInvitations") std::filesystem::remove(entry.path());
    }
    TableSchema schema = *FindTableSchema("DiaryInvitations");
    for (FieldSchema& field : schema.fields) field.required = field.name == "Location";
    ASSERT_TRUE(CreateTableFromSchema(schema, tables));
  });
  LogOn("ALICE", "wonderland");
  OpenDiary();
  std::vector<std::string> shown;
  CreateMeetingAt(Day(10, 0), {.title = "Plan"}, [&](TfrmNewMeeting& dialog) {
    driver_->ClearPrompts();
    Choose(*dialog.list1, *dialog.Buttons.add, {"BOB", "CAROL"});
    dialog.cmdSave->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    EXPECT_EQ(dm_->cdsDiaryInvitations.ChangeCount(), 0) << "nothing left to send later";
    for (const std::string& text : MessageTexts()) shown.push_back(text);
    dialog.txtLocation->setText("Room 4");
    dialog.cmdSave->Click();
    EXPECT_EQ(dialog.ModalResult(), mrOk);
  });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("The invitations could not be sent:\r", 0), 0u) << shown[0];
  EXPECT_EQ(Rows("Select UserName, Location From DiaryInvitations Order By UserName"),
            (std::vector<std::string>{"BOB|Room 4", "CAROL|Room 4"}));
  EXPECT_EQ(Rows("Select Location From Diary Where ReminderID = " +
                 QuotedStr(ReminderIDOf("ALICE", Day(10, 0)))),
            std::vector<std::string>{"Room 4"});
}

// ---- Answering ------------------------------------------------------------------------------

TEST_F(MeetingTest, TheInviteeAnswersInThePopUpAndTheOrganiserSeesTheRefusalOnce) {
  Prepare();
  // Bob has an event of his own at 10:00, and an invitation of yesterday still unanswered.
  AddDiaryRow("BOB", 10, "Own call");
  AddInvitation("OLD-1", "ALICE-old", "BOB", Day() - 1, 9, false, false);
  LogOn("ALICE", "wonderland");
  OpenDiary();
  for (const auto& [hour, title] : {std::pair{10, "Budget"}, std::pair{14, "Review"}}) {
    CreateMeetingAt(Day(hour, 0), {.title = title, .hours = "1", .minutes = "0"},
                    [](TfrmNewMeeting& dialog) {
                      Choose(*dialog.list1, *dialog.Buttons.add, {"BOB"});
                      dialog.cmdSave->Click();
                    });
  }
  ASSERT_EQ(Value("Select Count(*) From DiaryInvitations Where InvitersName = 'ALICE' And "
                  "UserName = 'BOB' And DateOfMeeting = " +
                  QuotedStr(marl::DateToSqlStr(Day()))),
            "2");
  LogOff();

  TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary")
      .WriteString("Preferences", "ReminderMinutes", "15");
  LogOn("BOB", "builder");
  // Bob is typing somewhere when the tick comes.
  TForm typing;
  auto* edit = NewControl<QLineEdit>(typing.ClientArea(), "txtTyping");
  typing.Show();
  QApplication::setActiveWindow(&typing);
  edit->setFocus();
  TApplication::ProcessMessages();
  ASSERT_EQ(QApplication::focusWidget(), edit);

  Tick(&TDorvikPeriodicChecks::InvitesTimerTimer);
  ASSERT_EQ(OpenInvitationWindows(), 1);
  TfrmReceiveInvite& window = *InvitationWindow();
  EXPECT_EQ(window.Caption(), "Meeting Invitation");
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(QApplication::focusWidget(), edit) << "the pop-up took no keys";
  EXPECT_EQ(dm_->cdsDiaryInvitations.RecordCount(), 2) << "yesterday's invitation is not offered";
  EXPECT_EQ(window.lblSentBy->text().toStdString(), "Alice Archer");
  EXPECT_EQ(window.lblDuration->text().toStdString(), "1 Hours");

  // The 14:00 meeting: a reason typed in the pop-up, a second tick meanwhile.
  ASSERT_TRUE(dm_->cdsDiaryInvitations.Locate("Title", Variant("Review"), 0));
  QApplication::setActiveWindow(&window);
  window.memDecliningNotes->setFocus();
  QTest::keyClicks(window.memDecliningNotes, "On leave");
  TApplication::ProcessMessages();
  Tick(&TDorvikPeriodicChecks::InvitesTimerTimer);
  EXPECT_EQ(OpenInvitationWindows(), 1);
  EXPECT_EQ(dm_->cdsDiaryInvitations.State(), dsEdit) << "not queried again under the typing";
  EXPECT_EQ(QApplication::focusWidget(), window.memDecliningNotes);
  EXPECT_EQ(window.memDecliningNotes->Text(), "On leave");
  window.cmdDecline->Click();
  EXPECT_EQ(Rows("Select InviteReceived, Accepted, DecliningNotes From DiaryInvitations Where "
                 "Title = 'Review'"),
            std::vector<std::string>{"True|False|On leave"});
  EXPECT_EQ(Rows("Select UserName, InvitersName, Declined From DeclineMeeting"),
            std::vector<std::string>{"Bob Baker|ALICE|True"});

  // The 10:00 meeting is left: its day's events are Bob's own, and accepting moves its
  // identity past his event while its time stays as sent.
  ASSERT_EQ(dm_->cdsDiaryInvitations.RecordCount(), 1);
  EXPECT_EQ(dm_->cdsDiaryInvitations.FieldByName("Title").AsString(), "Budget");
  EXPECT_TRUE(dm_->cdsDiary.Filtered());
  EXPECT_EQ(dm_->cdsDiary.RecordCount(), 1);
  EXPECT_EQ(dm_->cdsDiary.FieldByName("Title").AsString(), "Own call");
  window.cmdAccept->Click();
  TApplication::ProcessMessages();
  EXPECT_EQ(OpenInvitationWindows(), 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"If you are currently in the diary module please Reload "
                                     "your appointments.\rThis can be done by selecting from the "
                                     "Diary View Menu"});
  EXPECT_FALSE(dm_->cdsDiary.Filtered());
  const std::string accepted = ReminderIDOf("BOB", Day(10, 1));
  EXPECT_EQ(Rows("Select UserName, ImageIndex, CreatedBy, Title, Duration, ReminderMinutes From "
                 "Diary Where ReminderID = " +
                 QuotedStr(accepted) +
                 " And StartTime = '10:00' And BeforeTime = '09:45' And Reminder = TRUE"),
            std::vector<std::string>{"BOB|1|Alice Archer|Budget|60|15"});
  EXPECT_EQ(Rows("Select InviteReceived, Accepted From DiaryInvitations Where Title = 'Budget'"),
            std::vector<std::string>{"True|True"});
  const AlarmRow alarm = AlarmRowOf(accepted);
  EXPECT_EQ(alarm.reminder_id, accepted);
  EXPECT_TRUE(alarm.reminder);
  EXPECT_EQ(MinuteIndex(alarm.before_time), MinuteIndex(EncodeTime(9, 45, 0, 0)));
  LogOff();

  // The organiser's next refusal check shows the notice once and removes its row.
  LogOn("ALICE", "wonderland");
  std::string declined_by, reason;
  driver_->OnModal([&](TForm& form) {
    auto& notice = dynamic_cast<TfrmDeclineMeeting&>(form);
    EXPECT_EQ(notice.Caption(), "Meeting Declined");
    declined_by = notice.lblDeclinedBy->text().toStdString();
    reason = notice.memDecliningNotes->toPlainText().toStdString();
    notice.cmdClose->Click();
  });
  Tick(&TDorvikPeriodicChecks::DeclineMeetingTimerTimer);
  EXPECT_EQ(declined_by, "This Meeting Has Been Declined By Bob Baker");
  EXPECT_EQ(reason, "On leave");
  EXPECT_EQ(Value("Select Count(*) From DeclineMeeting"), "0");
  // Nothing left: no further window (an unscripted one would fail the test).
  Tick(&TDorvikPeriodicChecks::DeclineMeetingTimerTimer);
}

TEST_F(MeetingTest, NoUserListCarriesPasswordsAndOfflineTheLogOnWorksAndNoInvitationShows) {
  Prepare();
  LogOn("ALICE", "wonderland");
  dm_->cdsAllUsers.Open();
  for (TRelayClientDataSet* list : {&dm_->cdsUsers, &dm_->cdsAllUsers}) {
    ASSERT_TRUE(list->Active()) << list->Name();
    EXPECT_EQ(list->FindField("Password"), nullptr) << list->Name();
    EXPECT_NE(list->FindField("FullName"), nullptr) << list->Name();
  }
  EXPECT_EQ(FolderValue(Root(), "Users", "UserName", "ALICE", "Password"), "wonderland")
      << "the offline log-in's copy of the own row";
  LogOff();
  // An unanswered invitation waits in the local tables too: offline it is never offered.
  AddFolderRow(Root(), "DiaryInvitations", [this](marl::TMarlTable& t) {
    t.FieldByName("InviteID").SetAsString("LOCAL-1");
    t.FieldByName("UserName").SetAsString("ALICE");
    t.FieldByName("SendInvite").SetAsBoolean(true);
    t.FieldByName("InviteReceived").SetAsBoolean(false);
    t.FieldByName("DateOfMeeting").SetAsDateTime(Day());
  });

  LogOnOffline("wonderland");
  ASSERT_EQ(terminations_, 0);
  EXPECT_EQ(dm_->ConnectionMode, "Offline");
  EXPECT_EQ(dm_->CurrentUserName, "ALICE");
  Tick(&TDorvikPeriodicChecks::InvitesTimerTimer);
  EXPECT_EQ(OpenInvitationWindows(), 0);
  // Offline the meeting dialog lists the users saved at the last log-on, without passwords.
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmNewMeeting", nullptr));
  auto& dialog = dynamic_cast<TfrmNewMeeting&>(*form);
  dialog.DiaryOwner = "ALICE";
  driver_->OnModal([](TForm& shown) { shown.SetModalResult(mrCancel); });
  dialog.ShowModal();
  EXPECT_EQ(dm_->cdsAllUsers.FindField("Password"), nullptr);
  EXPECT_GE(dialog.list1->RowOf({"", "BOB"}), 0);
  EXPECT_GE(dialog.list1->RowOf({"", "EVE"}), 0);
  EXPECT_LT(dialog.list1->RowOf({"", "ALICE"}), 0);
}

// ---- Cancelled meetings and the answers to one meeting ----------------------------------------

TEST_F(MeetingTest, TheOrganiserSeesTheAnswersAndTheAcceptedInviteeAcknowledgesTheCancellation) {
  Prepare(/*request_log=*/true);
  const std::string meeting = ReminderIDOf("ALICE", Day(15, 0));
  AddDiaryRow("ALICE", 15, "Kick-off", 1);
  AddInvitation("I-BOB", meeting, "BOB", Day(), 15, true, true);
  AddInvitation("I-CAROL", meeting, "CAROL", Day(), 15, true, false, "", "Too far");
  AddInvitation("I-DAVE", meeting, "DAVE", Day(), 15, false, false);
  // Another meeting Bob accepted was cancelled before.
  AddInvitation("I-BOB2", "ALICE-earlier", "BOB", Day(), 17, true, true, "DeletedByUser");
  LogOn("ALICE", "wonderland");
  TfrmMainDiary& diary = OpenDiary();
  diary.MainDayView->SetDate(Day());
  diary.MainDayView->SelectAppointment(AppointmentAt(Day(15, 0)));

  struct Answer {
    std::string user;
    QColor received, accepted;
    std::string notes;
  };
  std::vector<Answer> answers;
  std::vector<std::string> titles;
  driver_->OnModal([&](TForm& form) {
    auto& check = dynamic_cast<TfrmCheckInvites&>(form);
    EXPECT_EQ(check.Caption(), "Check Invites");
    TDBGrid& grid = *check.grdInvites;
    for (int i = 0; i < grid.Columns().Count(); ++i) {
      titles.push_back(grid.Columns()[i].Title + "/" + std::to_string(grid.Columns()[i].Width));
    }
    TDataSet& invites = dm_->cdsGetDiaryInvites;
    for (invites.First(); !invites.Eof(); invites.Next()) {
      answers.push_back(
          {invites.FieldByName("UserName").AsString(),
           TfrmCheckInvites::AnswerColour(grid.Columns()[2], grid.ColumnField(grid.Columns()[2])),
           TfrmCheckInvites::AnswerColour(grid.Columns()[3], grid.ColumnField(grid.Columns()[3])),
           check.memDecliningNotes->Text()});
    }
    EXPECT_FALSE(
        TfrmCheckInvites::AnswerColour(grid.Columns()[0], grid.ColumnField(grid.Columns()[0]))
            .isValid());
    check.cmdClose->Click();
  });
  diary.actCheckInvitesExecute();
  EXPECT_EQ(titles,
            (std::vector<std::string>{"User Name/150", "Title/175", "Received/64", "Accepted/64"}));
  ASSERT_EQ(answers.size(), 3u);
  std::sort(answers.begin(), answers.end(),
            [](const Answer& a, const Answer& b) { return a.user < b.user; });
  const QColor blue(Qt::blue), red(Qt::red);
  EXPECT_EQ(answers[0].user, "BOB");
  EXPECT_EQ(answers[0].received, blue);
  EXPECT_EQ(answers[0].accepted, blue);
  EXPECT_EQ(answers[1].user, "CAROL");
  EXPECT_EQ(answers[1].received, blue);
  EXPECT_EQ(answers[1].accepted, red);
  EXPECT_EQ(answers[1].notes, "Too far");
  EXPECT_EQ(answers[2].user, "DAVE");
  EXPECT_EQ(answers[2].received, red);
  EXPECT_EQ(answers[2].accepted, red);

  // Cancelled: the attendees listed by full name, sorted.
  std::vector<std::string> listed;
  driver_->OnModal([&listed](TForm& form) {
    auto& attendees = dynamic_cast<TfrmMeetingAttendees&>(form);
    EXPECT_EQ(attendees.Caption(), "Attendees");
    for (int i = 0; i < attendees.lstNames->count(); ++i) {
      listed.push_back(attendees.lstNames->item(i)->text().toStdString());
    }
    attendees.cmdClose->Click();
  });
  driver_->AnswerMessage(mrYes);
  diary.DeleteDiaryEvent();
  EXPECT_EQ(listed, (std::vector<std::string>{"Bob Baker", "Carol Cole", "Dave Dunn"}));
  LogOff();

  // Bob accepted both: his next invitations tick shows each cancellation until he presses OK.
  LogOn("BOB", "builder");
  std::vector<std::string> titles_shown;
  driver_->OnModal([&titles_shown](TForm& form) {
    auto& notice = dynamic_cast<TfrmDeletedMeetingDetails&>(form);
    EXPECT_EQ(notice.Caption(), "Deleted Meeting Details");
    for (int left = 2; left > 0; --left) {
      titles_shown.push_back(notice.txtTitle->text().toStdString());
      notice.cmdOK->Click();
      EXPECT_EQ(notice.ModalResult(), left == 1 ? mrOk : mrNone) << left;
    }
  });
  Tick(&TDorvikPeriodicChecks::InvitesTimerTimer);
  std::sort(titles_shown.begin(), titles_shown.end());
  EXPECT_EQ(titles_shown, (std::vector<std::string>{"Meeting I-BOB", "Meeting I-BOB2"}));
  EXPECT_EQ(Rows("Select InviteID, Status From DiaryInvitations Order By InviteID"),
            (std::vector<std::string>{"I-BOB|OK", "I-BOB2|OK", "I-CAROL|DeletedByUser",
                                      "I-DAVE|DeletedByUser"}));
  // Acknowledged: no second notice (an unscripted one would fail the test).
  Tick(&TDorvikPeriodicChecks::InvitesTimerTimer);
  LogOff();

  const std::string log = StopCentralAndReadLog();
  const std::size_t at = log.find("Start Transaction Acknowlege Meeting Deletion");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("Update DiaryInvitations Set Status = 'OK' Where InviteID = 'I-BOB'", at),
            std::string::npos)
      << log.substr(at);
}

// ---- Diary permissions ------------------------------------------------------------------------

TEST_F(MeetingTest, GrantsAreOverwrittenNeverDeletedAndTheProxyChoosesAnOpenedDiary) {
  Prepare();
  // A grant cut short long ago names a user who does not exist.
  AddCentralRow("Permissions", [](marl::TMarlTable& t) {
    t.FieldByName("Permission").SetAsString("Full");
    t.FieldByName("UserName").SetAsString("ALICE");
    t.FieldByName("RightToUser").SetAsString("CHRISTOPHE");
  });
  LogOn("ALICE", "wonderland");
  TfrmMainDiary& diary = OpenDiary();
  auto grants = [this] {
    return Rows(
        "Select RightToUser, Permission From Permissions Where UserName = 'ALICE' And "
        "RightToUser In ('BOB', 'CAROL', 'DAVE', 'CHRISTOPHE') Order By RightToUser");
  };
  auto count = [this] { return Value("Select Count(*) From Permissions"); };

  std::vector<std::string> proxies_shown;
  std::vector<std::string> messages;
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPermissions&>(form);
    driver_->ClearPrompts();
    EXPECT_EQ(dialog.Caption(), "Diary Permissions");
    for (const TUserEntry& entry : dialog.List2->Entries()) {
      proxies_shown.push_back(entry.shown_name + "=" + entry.user_name);
    }
    EXPECT_LT(dialog.list1->RowOf({"", "ALICE"}), 0) << "the owner is no proxy of himself";
    Choose(*dialog.list1, *dialog.Buttons.add, {"BOB", "CAROL", "BOB", "CHRISTOPHER1"});
    for (const std::string& text : MessageTexts()) messages.push_back(text);
    EXPECT_LT(dialog.List2->RowOf({"", "CHRISTOPHER1"}), 0);
    dialog.List2->item(dialog.List2->RowOf({"", "BOB"}))->setCheckState(Qt::Checked);
    dialog.cmdApply->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone) << "Apply leaves the dialog open";
  });
  diary.SetPermissionsExecute();
  EXPECT_EQ(proxies_shown, std::vector<std::string>{"=CHRISTOPHE"})
      << "a grant is the whole name's: Christopher's is not his";
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "You already have that user in this list");
  EXPECT_EQ(messages[1],
            "Christopher Long cannot be given access to this diary: the user name CHRISTOPHER1 "
            "is longer than the 10 characters a diary permission can hold");
  EXPECT_EQ(grants(),
            (std::vector<std::string>{"BOB|Full", "CAROL|Part", "CHRISTOPHE|Full", "DAVE|None"}));
  // Nothing is written for a name that does not fit: cut short, it would have overwritten the
  // grant of CHRISTOPHE.
  EXPECT_EQ(Value("Select Count(*) From Permissions Where RightToUser = 'CHRISTOPHE'"), "1");
  const std::string rows_after_first_save = count();

  // OK saves: Carol taken out gets "None", and nothing is added.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmDiaryPermissions&>(form);
    dialog.List2->setCurrentRow(dialog.List2->RowOf({"", "CAROL"}));
    dialog.Buttons.remove->Click();
    dialog.cmdOK->Click();
    EXPECT_EQ(dialog.ModalResult(), mrOk);
  });
  diary.SetPermissionsExecute();
  EXPECT_EQ(grants(),
            (std::vector<std::string>{"BOB|Full", "CAROL|None", "CHRISTOPHE|Full", "DAVE|None"}));
  EXPECT_EQ(count(), rows_after_first_save);
  LogOff();

  // Bob may read and write Alice's diary; Carol may not see it at all.
  LogOn("BOB", "builder");
  TfrmMainDiary& bobs = OpenDiary();
  std::vector<std::string> read_write;
  std::vector<std::string> refused;
  driver_->OnModal([&](TForm& form) {
    auto& chooser = dynamic_cast<TfrmOtherDiaries&>(form);
    driver_->ClearPrompts();
    EXPECT_EQ(chooser.Caption(), "Available Diaries");
    EXPECT_EQ(chooser.lstPart->count(), 0);
    for (int i = 0; i < chooser.lstFull->count(); ++i) {
      read_write.push_back(chooser.lstFull->item(i)->text().toStdString());
    }
    chooser.cmdOK->Click();
    EXPECT_EQ(chooser.ModalResult(), mrNone);
    refused = MessageTexts();
    chooser.lstFull->setCurrentRow(0);
    chooser.ChooseFrom(chooser.lstFull);
    chooser.cmdOK->Click();
  });
  bobs.ViewAnotherDiary();
  EXPECT_EQ(read_write, std::vector<std::string>{"Alice Archer"});
  EXPECT_EQ(refused, std::vector<std::string>{"You have not selected a User"});
  EXPECT_TRUE(bobs.OtherDiaryShown);
  EXPECT_EQ(bobs.ShownOwner, "ALICE");
  EXPECT_EQ(bobs.Access, "Full");
}

}  // namespace
}  // namespace dorvik

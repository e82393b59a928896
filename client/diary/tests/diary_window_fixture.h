// The diary window over a real local server: a program folder made by dorvik-setup, the data
// module's start-up (personal mode, or offline by the kel.ini marker), the main window, and the
// diary window made through the window registry as the main window opens it. The client's clock
// is set to 14 March 2026 08:00 before the client logs on (the log-on reads the diary from a year
// before its day), whatever the real date. `Diary` is read back by SQL through the
// server, the reminder table directly from Data/Marl/.
#pragma once

#include <signal.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/accounts/accounts/accounts_registry.h"
#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/testing/main_window_fixture.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/diary_registry.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "client/diary/meetings/meetings_registry.h"
#include "engine/include/marl/table.h"
#include "platform/os/processes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

// What a test types into the event editor before pressing OK.
struct EventInput {
  std::string title = "Sales call";
  std::string hours = "0";
  std::string minutes = "30";
  std::string reminder_minutes = "15";
  bool reminder = true;
  int type = 0;  // 0 Activity, 1 Meeting, 2 Post / EMail
};

class DiaryWindowTest : public MainWindowOnlineTest {
 protected:
  void SetUp() override {
    MainWindowOnlineTest::SetUp();
    InstallRelayLoginDialog();
    RegisterAccountWindows();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
    RegisterDiaryWindows();
    RegisterMeetingWindows();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_xdg_ = old != nullptr;
    if (had_xdg_) old_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (Root() + "config").c_str(), 1);
  }
  void TearDown() override {
    if (diary_ != nullptr) delete diary_.data();
    for (const RunningProcess& p : ListProcesses()) {
      if (p.program_path == Root() + "Ombrel") ::kill(p.pid, SIGTERM);
    }
    day_clock_.reset();
    MainWindowOnlineTest::TearDown();
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
    if (had_xdg_) {
      ::setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The client's day, 14 March 2026 at 08:00, from before the log-on on (LoggedOn() stops it
  // there once the client has started).
  void SetDay() {
    day_clock_.reset();
    day_clock_ = std::make_unique<test_support::ClockFromLogOn>(Day(8, 0));
  }
  void LoggedOn() {
    if (day_clock_) day_clock_->LoggedOn();
  }

  // A time of day as Rows reads it back: in the client's time format.
  static std::string TimeText(int hour, int minute) {
    return FormatDateTime("tt", EncodeTime(hour, minute, 0, 0));
  }

  // 14 March 2026 at hh:mm.
  static TDateTime Day(int hour = 0, int minute = 0) {
    return EncodeDateTime(2026, 3, 14, hour, minute, 0, 0);
  }
  std::string Tables() const { return Root() + "Data/Marl/"; }

  // Personal mode or offline from the connection screen; either way the user is the sample
  // data's first user, who has three events of the sample data.
  TfrmMainDiary& Start(bool personal = true, const std::function<void()>& prepare = {}) {
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    SetDay();
    if (personal) {
      StartDataModule(prepare);
    } else {
      MakeFolder(false, true);
      InstallServer();
      if (prepare) prepare();
      SetSetting("StartupOptions", "FirstTimeUse", "0");
      SetSetting("RunningOptions", "UserName", "SALES9");
      StartOfflineFromConnectionScreen();
      driver_->SetDefaultModalHandler(nullptr);
      driver_->ClearPrompts();
    }
    LoggedOn();
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
    return OpenDiary();
  }

  // Online with the central server stand-in as ALICE, who may look at BOB's diary.
  TfrmMainDiary& StartOnline() {
    MakeFolder(false, false);
    InstallServer();
    StartCentral({{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}},
                  {"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}}});
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoUpdateMode->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
      dialog.txtUserName->setText("alice");
      dialog.txtPassword->setText("wonderland");
      dialog.cmdOK->click();
    });
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    SetDay();
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    EXPECT_TRUE(dm_->IsOnline());
    LoggedOn();
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
    return OpenDiary();
  }

  TfrmMainDiary& OpenDiary() {
    // The data module's checks run on real time; under a loaded machine they would pop their
    // windows into the middle of a test.
    dm_->SuspendTimers();
    dm_->DeclineMeetingTimer.SetEnabled(false);
    window_->OpenDiary(false);
    TApplication::ProcessMessages();
    diary_ = dynamic_cast<TfrmMainDiary*>(FindFormOfClass("TfrmMainDiary"));
    if (diary_ == nullptr) {
      for (const auto& p : driver_->Prompts()) ADD_FAILURE() << "prompt: " << p.text;
    }
    EXPECT_NE(diary_, nullptr);
    diary_->AlarmProgramPath = Root() + "Ombrel";
    return *diary_;
  }

  // The alarm program's stand-in at Root()/Ombrel: a program that waits until it is ended.
  void InstallAlarmStandIn() {
    std::error_code error;
    std::filesystem::create_hard_link(DORVIK_ALARM_STAND_IN, Root() + "Ombrel", error);
    if (error) std::filesystem::copy_file(DORVIK_ALARM_STAND_IN, Root() + "Ombrel");
  }
  int AlarmProcesses() const {
    int count = 0;
    for (const RunningProcess& p : ListProcesses()) count += p.program_path == Root() + "Ombrel";
    return count;
  }

  // Answers the next editor with `input` and OK (and Yes/No to the invitation question when
  // asked outside personal mode for a meeting).
  void AnswerEditor(const EventInput& input, std::function<void(TfrmSetDiaryEvent&)> more = {}) {
    driver_->OnModal([this, input, more](TForm& form) {
      auto& editor = dynamic_cast<TfrmSetDiaryEvent&>(form);
      TDataSet& diary = dm_->cdsDiary;
      diary.FieldByName("Title").SetAsString(input.title);
      editor.txtHours->SetText(input.hours);
      editor.txtMins->SetText(input.minutes);
      editor.txtReminderMinutes->setText(QString::fromStdString(input.reminder_minutes));
      diary.FieldByName("Reminder").SetAsBoolean(input.reminder);
      (input.type == 1   ? editor.rdoMeeting
       : input.type == 2 ? editor.rdoMailReminder
                         : editor.rdoAlarm)
          ->setChecked(true);
      if (more) more(editor);
      editor.cmdOK->Click();
    });
  }

  // Creates an event at `start` through the day view's slot and the editor.
  void CreateAt(TDateTime start, const EventInput& input = {}) {
    diary_->MainDayView->SetDate(start);
    diary_->MainDayView->SelectTime(start - std::floor(start));
    diary_->MainDayView->SelectAppointment(-1);
    AnswerEditor(input);
    diary_->CreateDiaryEvent();
  }

  // The index in the appointment list of the event starting at `start`, -1 when none.
  int AppointmentAt(TDateTime start) const { return diary_->AppointmentList.IndexOfStart(start); }

  // Rows of `sql` run by the local server, each as its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    return ServerRows(dm_->cdsDiary.Socket(), sql);
  }

  struct AlarmRow {
    std::string reminder_id;
    bool reminder = false;
    TDateTime start_time = 0;
    TDateTime before_time = 0;
  };
  // The alarm row of that identity; reminder_id empty when there is none.
  AlarmRow AlarmRowOf(const std::string& identity) {
    for (const AlarmRow& row : AlarmRows()) {
      if (row.reminder_id == identity) return row;
    }
    return {};
  }
  std::vector<AlarmRow> AlarmRows() {
    marl::TMarlTable table;
    table.SetTableName(Tables() + TfrmMainDiary::kAlerterTableName);
    table.Open();
    std::vector<AlarmRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back({table.FieldByName("ReminderID").AsString(),
                      table.FieldByName("Reminder").AsBoolean(),
                      table.FieldByName("StartTime").AsDateTime(),
                      table.FieldByName("BeforeTime").AsDateTime()});
    }
    return rows;
  }
  // The alarm program's "Reminder Off" on the row of that identity.
  void SwitchOffInAlarmTable(const std::string& identity) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + TfrmMainDiary::kAlerterTableName);
    table.Open();
    ASSERT_TRUE(table.Locate("ReminderID", Variant(identity), 0)) << identity;
    table.Edit();
    table.FieldByName("Reminder").SetAsBoolean(false);
    table.Post();
  }

  std::string Owner() const { return dm_->CurrentUserName; }
  std::vector<std::string> MessageTexts() const {
    return driver_->Texts({ScriptedUiDriver::Kind::MessageBox});
  }

  QPointer<TfrmMainDiary> diary_;
  std::unique_ptr<test_support::ClockFromLogOn> day_clock_;

 private:
  bool had_xdg_ = false;
  std::string old_xdg_;
};

}  // namespace dorvik

// The to-do windows over a real local server on a folder dorvik-setup made with its sample data:
// personal mode (the sample's first user, "Anna Berg") or online as a user of the central server
// stand-in. The to-do windows are registered as the program registers them; every modal form and
// message is scripted, the client's clock is set before the client logs on, and ToDo and Diary
// are read back by SQL through the server.
#pragma once

#include <QTest>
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
#include "client/diary/intray/intray_registry.h"
#include "client/diary/todo/frm_todo_alerts.h"
#include "client/diary/todo/frm_todo_dialogs.h"
#include "client/diary/todo/frm_todo_main.h"
#include "client/diary/todo/frm_todo_retieve_data.h"
#include "client/diary/todo/todo_registry.h"
#include "platform/rtl/clock.h"

namespace dorvik {

// What a test puts into the details dialog before OK.
struct ToDoInput {
  std::string reference = "Call back";
  TDateTime date = 0;         // 0: the dialog's own (today)
  int hour = -1, minute = 0;  // -1: the dialog's own time
  bool commit_to_diary = false;
  std::string hours = "0", minutes = "15";
  bool alarm = false;
  std::string lead = "15", unit = "Minutes";
  char frequency = 'O';
  TDateTime end_date = 0;
};

inline QDate QDateOf(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

class ToDoWindowTest : public MainWindowOnlineTest {
 protected:
  void SetUp() override {
    MainWindowOnlineTest::SetUp();
    InstallRelayLoginDialog();
    RegisterAccountWindows();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
    RegisterToDoWindows();
    RegisterInTrayWindows();
  }
  void TearDown() override {
    if (todo_ != nullptr) delete todo_.data();
    clock_ = nullptr;
    start_clock_.reset();
    MainWindowOnlineTest::TearDown();
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
  }

  // Personal mode as "Anna Berg"; the start-up's outstanding-actions window is answered OK.
  void StartPersonal(TDateTime now) {
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    SetClock(now);
    StartDataModule();
    Started();
  }

  // Online as `user` of the central server stand-in (with ALICE "Alice Archer" of North and BOB
  // "Bob Baker" of East).
  void StartOnline(
      TDateTime now,
      const CentralUser& user = {
          "ALICE", "wonderland", "Alice", "Archer", false, false, false, false, {"North"}}) {
    MakeFolder(false, false);
    InstallServer();
    std::vector<CentralUser> users = {user};
    if (user.user_name != "BOB") {
      users.push_back({"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}});
    }
    StartCentral(users);
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoUpdateMode->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->OnModal([user](TForm& form) {
      auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
      dialog.txtUserName->setText(QString::fromStdString(user.user_name));
      dialog.txtPassword->setText(QString::fromStdString(user.password));
      dialog.cmdOK->click();
    });
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    SetClock(now);
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    ASSERT_TRUE(dm_->IsOnline());
    Started();
  }

  // The client's clock on `now` from before the log-on on, whatever the real date.
  void SetClock(TDateTime now) {
    clock_ = nullptr;
    start_clock_.reset();
    start_clock_ = std::make_unique<test_support::ClockFromLogOn>(now);
    clock_ = &start_clock_->Clock();
  }

  void Started() {
    start_clock_->LoggedOn();
    MakeWindow();
    ShowWindow();
    // The checks run on real time; a test drives them itself.
    dm_->SuspendTimers();
    dm_->DeclineMeetingTimer.SetEnabled(false);
    driver_->ClearPrompts();
  }

  // The entry window as the main window's "To Do" command opens it.
  TfrmToDoMain& OpenToDo() {
    EXPECT_TRUE(window_->actToDo->Execute());
    TApplication::ProcessMessages();
    todo_ = dynamic_cast<TfrmToDoMain*>(FindFormOfClass("TfrmToDoMain"));
    EXPECT_NE(todo_, nullptr);
    return *todo_;
  }

  // Chooses the account of that name in the entry window's lookup, as the user would.
  void ChooseAccount(const std::string& name) {
    TDBLookupComboBox& box = *todo_->DbCboLckupAccounts;
    const int index = box.findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    box.ChooseItem(index);
  }

  // Scripts the action selection with the button at `type_index` (or Cancel when negative).
  void AnswerSelection(int type_index) {
    driver_->OnModal([type_index](TForm& form) {
      auto& selection = dynamic_cast<TfrmToDoActionSelection&>(form);
      if (type_index < 0) {
        selection.cmdCancel->Click();
        return;
      }
      selection.rdoActionTypes[static_cast<std::size_t>(type_index)]->setChecked(true);
      selection.cmdOK->Click();
    });
  }

  // Scripts the details dialog (and the end-date dialog its frequency opens) and presses OK;
  // `more` runs before OK. When `cancel_after` is set, Cancel follows a refused OK.
  void AnswerDetails(const ToDoInput& in, std::function<void(TfrmToDoRetieveData&)> more = {},
                     bool cancel_after = false) {
    driver_->OnModal([this, in, more, cancel_after](TForm& form) {
      auto& d = dynamic_cast<TfrmToDoRetieveData&>(form);
      details_caption_ = d.Caption();
      Type(d.pckReference->cboItemList, in.reference);
      if (in.date != 0) d.DtpToDoDate->setDate(QDateOf(in.date));
      if (in.alarm) {
        d.chkAlarm->click();
        d.txtLeadTime->SetText(in.lead);
        d.cboLeadTimeUnits->setCurrentIndex(
            d.cboLeadTimeUnits->findText(QString::fromStdString(in.unit)));
      }
      if (in.commit_to_diary) {
        d.chkCommitToDiary->click();
        d.txtHours->SetText(in.hours);
        d.txtMins->SetText(in.minutes);
      }
      if (in.hour >= 0) d.dtpToDoTime->setTime(QTime(in.hour, in.minute));
      QRadioButton* frequency = in.frequency == 'D'   ? d.rdoDaily
                                : in.frequency == 'W' ? d.rdoWeekly
                                : in.frequency == 'M' ? d.rdoMonthly
                                : in.frequency == 'Q' ? d.rdoQuarterly
                                : in.frequency == 'Y' ? d.rdoYearly
                                                      : nullptr;
      if (frequency != nullptr) {
        const TDateTime end = in.end_date;
        driver_->OnModal([end](TForm& end_form) {
          auto& e = dynamic_cast<TfrmToDoEndDate&>(end_form);
          e.calEndDate->setSelectedDate(QDateOf(end));
          e.cmdOK->Click();
        });
        frequency->click();
      }
      if (more) more(d);
      d.cmdOk->Click();
      if (cancel_after && d.ModalResult() == mrNone) d.cmdCancel->Click();
    });
  }

  // One item through the whole entry window.
  void EnterItem(const ToDoInput& in, int type_index = 0) {
    AnswerSelection(type_index);
    AnswerDetails(in);
    todo_->cmdNext->Click();
    TApplication::ProcessMessages();
  }

  // Types into a data-aware edit as the user would: the box is entered first (offscreen, a
  // window the driver shows is not made active, and focus alone would not reach the box).
  static void Type(QWidget* edit, const std::string& text) {
    edit->setFocus();
    if (!edit->hasFocus()) {
      QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
      QApplication::sendEvent(edit, &in);
    }
    QTest::keyClicks(edit, QString::fromStdString(text));
  }

  std::vector<std::string> Rows(const std::string& sql) {
    return ServerRows(dm_->cdsToDo.Socket(), sql);
  }
  std::vector<std::string> MessageTexts() const {
    return driver_->Texts({ScriptedUiDriver::Kind::MessageBox});
  }

  QPointer<TfrmToDoMain> todo_;
  std::unique_ptr<test_support::ClockFromLogOn> start_clock_;
  ScopedClockOverride* clock_ = nullptr;  // the start clock's, stopped once the client started
  std::string details_caption_;
};

}  // namespace dorvik
